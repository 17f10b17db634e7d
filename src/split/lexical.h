// What both passes of the safe layout need to tell of the text just before a quote.
#pragma once

#include <cctype>
#include <string_view>

namespace lorvi::split
{

   inline bool is_ident(char c)
   {
      return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
   }

   /// True when the text ends in a raw string's prefix (R, LR, uR, UR or u8R, not the end of a
   /// longer name), so that a '"' after it opens a raw string.
   inline bool ends_in_raw_prefix(std::string_view text)
   {
      if (text.empty() || text.back() != 'R') return false;
      std::size_t start = text.size() - 1;
      if (start >= 2 && text.substr(start - 2, 2) == "u8")
      {
         start -= 2;
      }
      else if (start >= 1 &&
         (text[start - 1] == 'L' || text[start - 1] == 'u' || text[start - 1] == 'U'))
      {
         start -= 1;
      }
      return start == 0 || !is_ident(text[start - 1]);
   }

}  // namespace lorvi::split
