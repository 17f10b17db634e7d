// The printer: output lines with their indentation, their trailing blanks taken off, and the inner
// lines of block comments with their stars.
#include <algorithm>

#include "layout/engine.h"

namespace lorvi::layout
{
   namespace
   {

      bool is_blank(char c)
      {
         return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
      }

   }  // namespace

   void engine::begin_line(int level)
   {
      const int shift = s_.muted ? 0 : s_.context_shift;
      begin_columns(std::max(std::max(level, 0) * s_.opts.indent_width + shift, 0));
   }

   void engine::begin_columns(int columns)
   {
      s_.pending.clear();
      const int stop = s_.opts.tab_width;
      if (s_.opts.use_tabs) s_.pending.append(static_cast<std::size_t>(columns / stop), '\t');
      s_.pending.append(static_cast<std::size_t>(s_.opts.use_tabs ? columns % stop : columns), ' ');
      s_.line_open = true;
      s_.line_has_code = false;
   }

   void engine::end_line(bool keep_blanks)
   {
      if (!keep_blanks)
      {
         std::size_t end = s_.pending.size();
         while (end > 0 && is_blank(s_.pending[end - 1])) --end;
         s_.pending.resize(end);
      }
      s_.pending += '\n';
      if (!s_.muted) out_.write(s_.pending);
      s_.pending.clear();
      s_.line_open = false;
      s_.line_has_code = false;
   }

   void engine::write(std::string_view text)
   {
      s_.pending.append(text);
   }

   void engine::blank_line()
   {
      if (!s_.muted) out_.put('\n');
   }

   int engine::column_of_end() const
   {
      const int stop = s_.opts.tab_width;
      int column = 0;
      for (const char c : s_.pending) column = c == '\t' ? (column / stop + 1) * stop : column + 1;
      return column;
   }

   int engine::indentation_of(std::string_view text) const
   {
      const int stop = s_.opts.tab_width;
      int column = 0;
      for (const char c : text)
      {
         if (c == '\t')
         {
            column = (column / stop + 1) * stop;
         }
         else if (c == ' ')
         {
            ++column;
         }
         else
         {
            break;
         }
      }
      return column;
   }

   void engine::comment_inner_line(std::string_view text, std::size_t end)
   {
      // One column in from the comment's /*, under its star; a line without a star of its own gets
      // one, and keeps what it had after it.
      begin_columns(s_.comment_column + 1);
      std::size_t from = 0;
      while (from < end && is_blank(text[from])) ++from;
      if (from < end && text[from] == '*')
      {
         write(text.substr(from, end - from));
      }
      else if (from == end)
      {
         write("*");
      }
      else
      {
         write("* ");
         write(text.substr(0, end));
      }
   }

}  // namespace lorvi::layout
