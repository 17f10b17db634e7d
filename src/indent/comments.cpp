#include <algorithm>

#include "indent/formatter.h"

namespace lorvi::indent
{
   namespace
   {

      bool is_blank(int c)
      {
         return c == ' ' || c == '\t';
      }

      constexpr byte_set comment_text = stops_at("*\n");
      /// Anything but a star.
      constexpr byte_set star_row = all_but("*");

   }  // namespace

   void formatter::take_rest_of_line()
   {
      for (;;)
      {
         take_run<line_end>();
         const int c = read_char();
         if (c == '\n' || c == end_of_input) return;
         store_char(c);
      }
   }

   void formatter::copy_line_comment()
   {
      // The end of the input ends the comment as a line feed would.
      take_rest_of_line();
      flush_comment_text();
      at_line_start = true;
   }

   void formatter::flush_comment_text()
   {
      if (line_len == 0) return;
      if (at_line_start)
      {
         write_indent_unless_held();
         at_line_start = false;
      }
      write_pending(0);
   }

   void formatter::copy_block_comment()
   {
      const bool started_at_line_start = at_line_start;
      bool after_star = false;
      for (;;)
      {
         // Text without stars or line ends goes at once; each of its bytes would start a line.
         if (!after_star && take_run<comment_text>() > 0) at_line_start = true;
         const int c = read_char();
         if (c == end_of_input)
         {
            ended_in_comment = true;
            break;  // an unterminated comment: keep all of it
         }
         store_char(c);
         if (c == '*')
         {
            // A row of stars goes at once: only a "/" after the last one ends the comment.
            take_run<star_row>();
            after_star = true;
            continue;
         }
         if (c == '/' && after_star) break;
         after_star = false;
         // Every line of the comment, the first included, is written after the indentation.
         at_line_start = true;
         if (c == '\n') write_comment_line();
      }
      at_line_start = true;
      write_comment_line();
      at_line_start = started_at_line_start;
   }

   void formatter::write_comment_line()
   {
      if (line_len == 0) return;
      if (at_line_start)
      {
         // After code on the same output line, the blanks before the comment may hold it already.
         write_indent_once();
         at_line_start = false;
      }
      const std::string_view text = pending();
      // A comment that opens after code drops the blanks before it, tabs as well as spaces.
      std::size_t opening = 0;
      while (opening < text.size() && is_blank(text[opening])) ++opening;
      if (text.substr(opening).starts_with("/*"))
      {
         write_pending(opening);
         return;
      }
      // An inner line is aligned to one blank before its star, or gets " * " in front of it.
      std::size_t star = 0;
      if (use_tabs)
      {
         // The tabs of an indentation written by an earlier run stand before the star.
         const std::string_view indent = indent_string();
         if (indent.find('\t') != std::string_view::npos && text.starts_with(indent))
         {
            star = indent.size();
         }
      }
      while (star < text.size() && text[star] == ' ') ++star;
      if (text.substr(star).starts_with('*'))
      {
         put(' ');
         write_pending(star);
      }
      else
      {
         put(" * ");
         write_pending(0);
      }
   }

   bool formatter::absorb_whole_tail(bool write_code_first)
   {
      const int saved_level = indent_level;
      std::size_t blanks = 0;
      int c = read_char();
      while (is_blank(c))
      {
         store_char(c);
         ++blanks;
         c = read_char();
      }
      pushback = c;
      if (c == '/')
      {
         take();
         const int next = peek();
         if (next == '*')
         {
            take();
            if (write_code_first)
            {
               // The code goes first, on its own, so that the comment writer never takes it for a
               // comment line. The blanks before the comment would be dropped by the writer anyway.
               line_len -= blanks;
               flush_line();
            }
            store_char('/');
            store_char('*');
            copy_block_comment();
         }
         else
         {
            store_char('/');
            if (next == '/')
            {
               take();
               store_char('/');
               copy_line_comment();
               return true;
            }
         }
      }
      const bool line_ends = peek() == '\n';
      if (line_ends) take();
      indent_level = saved_level;
      return line_ends;
   }

}  // namespace lorvi::indent
