// CR LF line ends: taken off for the layout, which works on line feeds, and put back after it.
#pragma once

#include <string>
#include <string_view>

namespace lorvi::io
{

   /// True when the text's first line ends in CR LF: it is laid out without them and gets them
   /// back.
   bool uses_crlf(std::string_view text);

   /// The text with every line feed preceded by a carriage return.
   std::string with_crlf(std::string_view text);

   /// The text with the carriage return before each line feed taken out (one: "\r\r\n" keeps one).
   std::string without_crlf(std::string_view text);

}  // namespace lorvi::io
