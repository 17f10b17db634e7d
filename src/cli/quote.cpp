/*
 * Turns file names into text for messages, diffs and shell commands. One pass over a name marks
 * the bytes that need an escape; quote() and c_quote() build on those marks and hand back a name
 * unchanged when nothing in it calls for quotes. shell_word() lets plain words through, then
 * relies on quote(), and adds single quotes itself only where quote() changed nothing. No state is
 * kept between calls.
 */
#include "cli/quote.h"

#include <cstddef>
#include <vector>

namespace lorvi::cli
{
   namespace
   {

      /// For each byte of text: true where it must be written as an escape (a control character, DEL,
      /// or a byte that is no part of a valid UTF-8 sequence).
      std::vector<bool> bytes_to_escape(std::string_view text, bool& any)
      {
         std::vector<bool> escape(text.size(), false);
         any = false;
         for (std::size_t i = 0; i < text.size();)
         {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c < 0x20 || c == 0x7f)
            {
               escape[i++] = any = true;
               continue;
            }
            if (c < 0x80)
            {
               ++i;
               continue;
            }
            // A lead byte and its continuation bytes; overlong forms and surrogates are not valid.
            std::size_t len = c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3
               : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
            // A length of 0 marks a byte that cannot begin a sequence, such as 0x80 or 0xc0. The
            // size test keeps the loop below inside the text: a name that is just 0xe2 0x82 needs
            // 3 bytes, has 2, and is not valid.
            bool valid = len > 0 && i + len <= text.size();
            for (std::size_t k = 1; valid && k < len; ++k)
            {
               valid = (static_cast<unsigned char>(text[i + k]) & 0xc0) == 0x80;
            }
            if (valid && len >= 3)
            {
               const auto second = static_cast<unsigned char>(text[i + 1]);
               // The second byte decides what the lead byte leaves open: ed a0 80 would be the
               // surrogate U+D800, and f4 90 80 80 would be U+110000, past the last code point.
               valid = !(c == 0xe0 && second < 0xa0) && !(c == 0xed && second >= 0xa0) &&
                  !(c == 0xf0 && second < 0x90) && !(c == 0xf4 && second >= 0x90);
            }
            if (!valid)
            {
               // Only this byte is marked and the scan resumes at the next, so in e2 28 the "("
               // stays readable.
               escape[i++] = any = true;
               continue;
            }
            i += len;
         }
         return escape;
      }

      /// The escape of one byte as C and the shell's $'...' write it.
      void append_escape(std::string& out, unsigned char c)
      {
         switch (c)
         {
         case '\a':
            out += "\\a";
            return;
         case '\b':
            out += "\\b";
            return;
         case '\t':
            out += "\\t";
            return;
         case '\n':
            out += "\\n";
            return;
         case '\v':
            out += "\\v";
            return;
         case '\f':
            out += "\\f";
            return;
         case '\r':
            out += "\\r";
            return;
         default:
            // Three octal digits, even for small values, so that a digit after the escape is not
            // read as part of it: 0xc2 is 3, 0, 2 and gives \302.
            out += '\\';
            out += static_cast<char>('0' + (c >> 6));
            out += static_cast<char>('0' + ((c >> 3) & 7));
            out += static_cast<char>('0' + (c & 7));
         }
      }

   }  // namespace

   std::string quote(std::string_view name)
   {
      bool any = false;
      const std::vector<bool> escape = bytes_to_escape(name, any);
      if (!any) return std::string(name);
      std::string out;
      for (std::size_t i = 0; i < name.size();)
      {
         if (escape[i])
         {
            out += "$'";
            for (; i < name.size() && escape[i]; ++i) append_escape(out, static_cast<unsigned char>(name[i]));
            out += '\'';
            continue;
         }
         out += '\'';
         for (; i < name.size() && !escape[i]; ++i)
         {
            if (name[i] == '\'')
            {
               // Nothing can be escaped inside single quotes, so they are closed, an escaped quote
               // is added, and they open again: it's<LF> gives 'it'\''s'$'\n'.
               out += "'\\''";
            }
            else
            {
               out += name[i];
            }
         }
         out += '\'';
      }
      return out;
   }

   std::string c_quote(std::string_view name)
   {
      bool any = false;
      const std::vector<bool> escape = bytes_to_escape(name, any);
      if (!any && name.find_first_of("\"\\") == std::string_view::npos) return std::string(name);
      std::string out = "\"";
      for (std::size_t i = 0; i < name.size(); ++i)
      {
         if (escape[i])
         {
            append_escape(out, static_cast<unsigned char>(name[i]));
         }
         else if (name[i] == '"' || name[i] == '\\')
         {
            // Doubling a real backslash keeps a name holding a backslash and an n apart from one
            // holding a line feed.
            out += '\\';
            out += name[i];
         }
         else
         {
            out += name[i];
         }
      }
      return out + "\"";
   }

   std::string shell_word(std::string_view name)
   {
      // An empty name is not plain: it must come out as '' or the shell would see no word at all.
      const bool plain = !name.empty() && name.find_first_not_of(
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_./+,:@%=-") ==
         std::string_view::npos;
      if (plain) return std::string(name);
      const std::string quoted = quote(name);
      if (quoted != name) return quoted;  // in quotes already, control characters and all
      std::string out = "'";
      for (const char c : name)
      {
         if (c == '\'')
         {
            out += "'\\''";
         }
         else
         {
            out += c;
         }
      }
      return out + "'";
   }

}  // namespace lorvi::cli
