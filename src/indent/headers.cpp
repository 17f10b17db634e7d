#include "indent/formatter.h"

namespace lorvi::indent
{
   namespace
   {

      constexpr byte_set header_text = stops_at("\\\"'\n;()");

      // The same where line feeds no longer matter.
      constexpr byte_set header_text_as_is = stops_at("\\\"';()");
      constexpr byte_set double_quoted_as_is = stops_at("\"\\");
      constexpr byte_set single_quoted_as_is = stops_at("'\\");

   }  // namespace

   void formatter::on_open_paren()
   {
      store_char('(');
      paren_depth += 1;
      if (match_keyword(kw_for))
      {
         // A `for` header is read whole, so that its semicolons do not end the statement.
         read_for_header();
         paren_depth -= 1;
         flush_line();
         if (absorb_tail())
         {
            pushback = '\n';
            slot(body_braced, body_top) = 0;
            slot(body_pending, body_top) += 1;
            indent_level += 1;
         }
         return;
      }
      if (match_keyword(kw_if))
      {
         flush_line();
         if_active = 1;
         // Recorded for a later `else`, which returns to this indentation.
         const int d = brace_depth;
         const int i = if_index;
         if_level.at(d, i) = indent_level;
         if_pending.at(d, i) = slot(body_pending, body_top);
         if_braced.at(d, i) = slot(body_braced, body_top);
         if_index += 1;
      }
   }

   void formatter::read_for_header()
   {
      int c = scan_header_char();
      // Up to the first semicolon, then up to a parenthesis that closes more than the header opened
      // after it.
      while (c != ';' && c != end_of_input) c = scan_header_char();
      int nested = 0;
      while (c != end_of_input)
      {
         c = scan_header_char();
         if (c == '(') nested += 1;
         if (c == ')')
         {
            if (nested == 0) return;
            nested -= 1;
         }
      }
   }

   int formatter::scan_header_char()
   {
      for (;;)
      {
         // Bytes that the scan neither acts on nor hands back go at once. Once a line feed has made
         // the rest of the header a continuation, later ones change nothing.
         if (header_copied_as_is() && continuation)
         {
            copy_run<header_text_as_is>();
         }
         else
         {
            take_run<header_text>();
         }
         const int c = read_char();
         if (c == end_of_input) return c;
         store_char(c);
         if (c == '\\')
         {
            if (!take_escaped()) return end_of_input;
         }
         else if (c == '"' || c == '\'')
         {
            if (!take_literal(c)) return end_of_input;
         }
         else if (c == '\n')
         {
            // The header's later lines keep their own blanks and get no indentation of their own.
            flush_line();
            continuation = true;
         }
         else
         {
            return c;
         }
      }
   }

   bool formatter::take_escaped()
   {
      const int c = read_char();
      if (c == end_of_input) return false;
      store_char(c);
      return true;
   }

   bool formatter::take_literal(int quote)
   {
      for (;;)
      {
         if (header_copied_as_is())
         {
            quote == '"' ? copy_run<double_quoted_as_is>() : copy_run<single_quoted_as_is>();
         }
         else if (quote == '"')
         {
            take_run<double_quoted>();
         }
         else
         {
            take_run<single_quoted>();
         }
         const int c = read_char();
         if (c == end_of_input) return false;
         store_char(c);
         if (c == quote) return true;
         // The text so far goes out at each line feed, so that a quote that never closes holds no more
         // than a line. Nothing reads the pending text before the header's next write, so the bytes
         // written are the same.
         if (c == '\n') flush_line();
         // An escaped quote does not end the literal.
         if (c == '\\' && !take_escaped()) return false;
      }
   }

   void formatter::on_close_paren()
   {
      paren_depth -= 1;
      store_char(')');
      flush_line();
      if (!absorb_tail()) return;
      pushback = '\n';
      if (paren_depth != 0)
      {
         // An argument list or expression goes on on the next line.
         continuation = true;
         return;
      }
      if (indent_level > 0)
      {
         // The next line is the single-statement body of a header.
         slot(body_braced, body_top) = 0;
         slot(body_pending, body_top) += 1;
         indent_level += 1;
      }
   }

}  // namespace lorvi::indent
