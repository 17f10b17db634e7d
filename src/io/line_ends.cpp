/*
 * Converts between LF and CR LF on copies of the text; taking the carriage returns off undoes
 * putting them on, even for text that already had some.
 */
#include "io/line_ends.h"

#include <algorithm>

namespace lorvi::io
{

   std::string with_crlf(std::string_view text)
   {
      std::string out;
      out.reserve(text.size() + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
      for (const char c : text)
      {
         if (c == '\n') out += '\r';
         out += c;
      }
      return out;
   }

   std::string without_crlf(std::string_view text)
   {
      std::string out;
      out.reserve(text.size());
      for (std::size_t i = 0; i < text.size(); ++i)
      {
         if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
         out += text[i];
      }
      return out;
   }

   bool uses_crlf(std::string_view text)
   {
      const std::size_t lf = text.find('\n');
      // Only the first line feed counts, and lf > 0 keeps the look-back inside the text when it
      // starts with one.
      return lf != std::string_view::npos && lf > 0 && text[lf - 1] == '\r';
   }

}  // namespace lorvi::io
