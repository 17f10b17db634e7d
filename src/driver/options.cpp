#include "driver/options.h"

#include <algorithm>

#include "driver/messages.h"

namespace lorvi::driver
{
   namespace
   {

      /// Where the extension is looked for: the last component, so that a name in another
      /// directory ("./x.c", "../src/x.c") keeps its backup beside it.
      std::size_t first_dot(std::string_view file_name)
      {
         const std::size_t slash = file_name.rfind('/');
         const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
         return file_name.find('.', start);
      }

      bool is_space(char c)
      {
         return c == ' ' || (c >= '\t' && c <= '\r');
      }

      /// A decimal number read the standard way: leading whitespace, an optional sign, digits up to
      /// the first other character; 0 when there are none. Large values saturate.
      long read_number(std::string_view text)
      {
         std::size_t i = 0;
         while (i < text.size() && is_space(text[i])) ++i;
         bool negative = false;
         if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
         long value = 0;
         for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
         {
            value = std::min(value * 10 + (text[i] - '0'), 1000000L);
         }
         return negative ? -value : value;
      }

      /// The first or the second character of an option is "t".
      bool asks_for_tabs(std::string_view option)
      {
         return option.substr(0, 2).find('t') != std::string_view::npos;
      }

   }  // namespace

   bool has_backup_extension(std::string_view file_name)
   {
      const std::size_t dot = first_dot(file_name);
      if (dot == std::string_view::npos) return false;
      const std::string_view extension = file_name.substr(dot);
      return extension == ".bak" || extension == ".BAK";
   }

   std::string backup_name_for(std::string_view file_name)
   {
      std::string name(file_name.substr(0, first_dot(file_name)));
      return name + ".bak";
   }

   indent::settings read_options(std::span<const std::string_view> args)
   {
      indent::settings s;
      const bool has_second = args.size() > 1;
      const bool has_third = args.size() > 2;
      if (has_second)
      {
         long v = read_number(args[1]);
         if (v == 0)
         {
            if (!has_third) throw failure(exit_code::bad_width, width_message());
            v = read_number(args[2]);
         }
         if (v < 0) v = -v;
         if (v < 1 || v > 8) throw failure(exit_code::bad_width, width_message());
         s.indent_width = static_cast<int>(v);
      }
      if (has_third) s.use_tabs = asks_for_tabs(args[2]) || asks_for_tabs(args[1]);
      return s;
   }

}  // namespace lorvi::driver
