// The extended form's layout: C, C++ and Java laid out by what their constructs are. One pass over
// the text, a line at a time; a second pass over its result changes nothing.
#pragma once

#include <string>
#include <string_view>

#include "io/stream.h"
#include "layout/state.h"

namespace lorvi::layout
{

   /// Lays out the text from `in` into `out`. Only whitespace changes: the indentation of each line,
   /// the blanks at line ends, line breaks added between tokens of code (never inside a literal, a
   /// comment or a directive), and a star at the start of a block comment's inner line that has
   /// none. Lines of any length; no input is refused. Up to `workers` threads lay out a long text
   /// in pieces at once (layout/pieces.h), where not only some lines are asked for; the output is
   /// the same.
   void format(io::source& in, const options& o, io::sink& out, unsigned workers = 1);

   /// The same, on text in memory.
   std::string format_text(std::string_view text, const options& o);

}  // namespace lorvi::layout
