// Names as the tool's output shows them, so that no name can pass for two, or break a line.
#pragma once

#include <string>
#include <string_view>

namespace lorvi::cli
{

   /// A name for a message or a list of names: as it is when it holds no control character, DEL or
   /// byte outside a valid UTF-8 sequence; otherwise quoted for a shell as GNU coreutils quote names,
   /// printable runs in single quotes and the other bytes as $'\n', $'\t', $'\302' and the like:
   /// "a<LF>b.c" is 'a'$'\n''b.c'.
   std::string quote(std::string_view name);

   /// A name as one word for a shell to read: as it is when it holds only letters, digits and
   /// "_./+,:@%=-"; otherwise quoted as `quote` does, or in single quotes ("my dir" is 'my dir').
   std::string shell_word(std::string_view name);

   /// A name for the labels of a diff, as diffutils and git write names that need it: in double
   /// quotes with C escapes ("a/n\tb.c") when it holds a control character, DEL, a byte outside a
   /// valid UTF-8 sequence, a double quote or a backslash; otherwise as it is.
   std::string c_quote(std::string_view name);

}  // namespace lorvi::cli
