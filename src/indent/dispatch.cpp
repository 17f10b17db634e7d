#include <cctype>

#include "indent/formatter.h"
#include "indent/reindent.h"

namespace lorvi::indent
{

   [[gnu::always_inline]] inline void formatter::on_ordinary(int c)
   {
      store_char(c);
      if (c != ',') last_code_char = c;
      // The ordinary characters that follow are taken at once, and the blanks among them too once
      // the blank handler could only append them.
      if (else_ruled_out())
      {
         take_code_run();
      }
      else
      {
         note_code(take_run<special_bytes>());
      }
   }

   void formatter::note_code(std::size_t n)
   {
      // As the ordinary character handler would have for each of the last n bytes.
      for (std::size_t i = line_len; i > line_len - n; --i)
      {
         const char d = line_buf[i - 1];
         if (d != ',' && d != ' ' && d != '\t')
         {
            last_code_char = static_cast<unsigned char>(d);
            break;
         }
      }
   }

   void formatter::on_question()
   {
      store_char('?');
      in_ternary = true;
   }

   void formatter::on_backslash()
   {
      store_char('\\');
      // The escaped character is taken whatever it is; the end of the input is left to the main loop.
      const int c = read_char();
      if (c != end_of_input) store_char(c);
   }

   [[gnu::always_inline]] inline void formatter::on_blank(int c)
   {
      if (match_keyword(kw_else))
      {
         // "else " is written at once, at the indentation recorded for its `if`.
         restore_if_state();
         store_char(c);
         flush_line();
         return;
      }
      if (at_line_start && line_len == 0)
      {
         // Leading blanks are dropped, all of them: the indentation replaces them.
         drop_blanks();
         return;
      }
      store_char(c);
      // Blanks and ordinary characters after it would only be appended, each by its handler.
      if (else_ruled_out()) take_code_run();
   }

   [[gnu::always_inline]] inline void formatter::on_newline()
   {
      else_line = match_keyword(kw_else);
      if (else_line) restore_if_state();
      flush_line();
      put('\n');
      at_line_start = true;
      if (else_line)
      {
         // The statement after a lone `else` is its body, one level deeper.
         slot(body_pending, body_top) += 1;
         indent_level += 1;
         return;
      }
      // A line that ended in an ordinary character (an identifier, an operator) goes on.
      if (prev_sig_char == last_code_char) continuation = true;
   }

   [[gnu::always_inline]] inline void formatter::on_semicolon()
   {
      store_char(';');
      flush_line();
      int& pending_levels = slot(body_pending, body_top);
      if (pending_levels > 0 && slot(body_braced, body_top) == 0)
      {
         // The single statement that those levels waited for has ended.
         indent_level -= pending_levels;
         pending_levels = 0;
      }
      absorb_tail();
      flush_line();
      end_tail_line();
      at_line_start = true;
      if (if_index > 0)
      {
         if (if_active == 1)
         {
            if_active = 0;
            if_index -= 1;
         }
         else
         {
            if_index = 0;
         }
      }
   }

   void formatter::on_colon()
   {
      store_char(':');
      if (peek() == ':')
      {
         // A scope operator: the line goes on.
         flush_line();
         put(':');
         take();
         return;
      }
      if (in_ternary)
      {
         in_ternary = false;
         return;
      }
      if (match_keyword(kw_case))
      {
         // Case labels stand one level out from the statements they label.
         indent_level -= 1;
         flush_line();
         indent_level += 1;
      }
      else
      {
         // A label, an access specifier or a bit-field width: written in the first column.
         at_line_start = false;
         flush_line();
      }
      if (peek() == ';')
      {
         put(';');
         take();
      }
      absorb_tail();
      flush_line();
      end_tail_line();
      at_line_start = true;
   }

   void formatter::on_preprocessor()
   {
      store_char('#');
      if (pushback == no_char)
      {
         // Most directives are one line, all of it buffered: written straight from the input, after
         // what is pending.
         const std::size_t n = run_ahead<line_end>();
         const std::string_view ahead = in_.buffered();
         // The byte that ended the run: a line feed, or a carriage return, in the text or the one that
         // follows the buffered bytes (so read past the view's end).
         if (ahead.data()[n] == '\n')
         {
            write_pending(0);
            out_.write_padded(ahead.substr(0, pass_over(n) + 1));
            in_.skip(n);
            read_char();  // the line feed, with the history it leaves
            at_line_start = true;
            return;
         }
      }
      // The end of the input ends the line as a line feed would.
      take_rest_of_line();
      at_line_start = false;
      store_char('\n');
      flush_line();
      at_line_start = true;
   }

   void formatter::on_literal(int quote)
   {
      literal_start = in_.offset() - 1;
      store_char(quote);
      const std::size_t most = MAXLEN - 10;  // the pending length that a literal may not pass
      for (;;)
      {
         // Plain text goes at once, as far as the length test would let it.
         take_run(quoted_text(quote), line_len <= most ? most + 1 - line_len : 0);
         int c = read_char();
         if (c == quote) break;
         if (line_len > most || c == end_of_input) stop_on_overflow();
         store_char(c);
         if (c == '\\')
         {
            // An escaped quote does not end the literal.
            c = read_char();
            if (c == end_of_input) stop_on_overflow();
            store_char(c);
         }
         if (c == '\n')
         {
            // A literal that spans lines is written line by line.
            flush_line();
            at_line_start = true;
         }
      }
      store_char(quote);
      if (absorb_tail(/*write_code_first=*/true))
      {
         pushback = '\n';
         // A line that ends in a literal makes the next line a continuation line.
         last_code_char = quote;
      }
   }

   [[gnu::always_inline]] inline void formatter::on_slash()
   {
      store_char('/');
      int c = peek();
      if (c == '/')
      {
         // Code pending before a line comment is written with it, as one line.
         take();
         store_char('/');
         copy_line_comment();
         put('\n');
         return;
      }
      c = peek();
      if (c != '*') return;  // an operator
      line_len -= 1;
      flush_line();
      take();
      store_char('/');
      store_char('*');
      copy_block_comment();
   }

   void formatter::stop_on_overflow()
   {
      throw lorvi::indent::overflow_stop(std::string(pending()), literal_start);
   }

   // Inlined into the main loop, so that each character costs one indirect jump and no call; the
   // handlers that most characters go to (ordinary text, blanks, line feeds, semicolons, slashes) are
   // inlined into it too, which spares each of them its prologue and the reloading of the state.
   [[gnu::always_inline]] inline void formatter::dispatch(int c)
   {
      switch (c)
      {
      case ' ':
      case '\t':
         return on_blank(c);
      case '\n':
         return on_newline();
      case '"':
      case '\'':
         return on_literal(c);
      case '#':
         return on_preprocessor();
      case '(':
         return on_open_paren();  // headers.cpp
      case ')':
         return on_close_paren();  // headers.cpp
      case '/':
         return on_slash();
      case ':':
         return on_colon();
      case ';':
         return on_semicolon();
      case '?':
         return on_question();
      case '\\':
         return on_backslash();
      case '{':
         return on_open_brace();  // braces.cpp
      case '}':
         return on_close_brace();  // braces.cpp
      default:
         return on_ordinary(c);
      }
   }

   void formatter::run()
   {
      for (int c = read_char(); c != end_of_input; c = read_char()) dispatch(c);
      // Text left pending by a last line that ends in a backslash.
      flush_line();
   }

}  // namespace lorvi::indent
