// The first pass: copies the text line by line, strips trailing whitespace and moves
// the last brace of a line, when it opens, onto a line of its own.
#pragma once

#include <string>
#include <string_view>

#include "io/stream.h"

namespace lorvi::split
{

   /// Splits one line (its line feed, if any, included) and writes the result, every
   /// written line ending with a line feed.
   void split_line(std::string_view line, io::output& out);

   /// Runs the pass from in to out until the end of the input; every line of the result,
   /// the last included, ends with a line feed.
   void split_braces(io::source& in, io::sink& out, std::size_t chunk = io::default_chunk);

   /// The pass on text in memory.
   std::string split_text(std::string_view text);

}  // namespace lorvi::split
