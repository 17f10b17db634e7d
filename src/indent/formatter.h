// The second pass as a state machine: the state record, the streams it reads and writes,
// and the routines and handlers that act on them. Each group of routines lives in the
// file named after it: reader, state, comments, dispatch, braces, headers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "indent/state.h"
#include "io/scan.h"
#include "io/stream.h"

namespace lorvi::indent
{

   struct byte_set;

   class formatter : public formatter_state
   {
   public:
      /// A formatter that reads src and writes dst, buffered in pieces of `chunk` bytes.
      formatter(io::source& src, io::sink& dst, const settings& s,
         std::size_t chunk = io::default_chunk)
         : in_(src, chunk), out_(dst, chunk)
      {
         indent_width = s.indent_width;
         use_tabs = s.use_tabs;
      }

      /// The buffered output, which the caller flushes.
      io::output& output()
      {
         return out_;
      }

      /// The main loop: handles every character up to the end of the input.
      void run();

      // Reader (reader.h).
      int read_char();
      /// Reads a character and puts it back at once.
      int peek()
      {
         return pushback = read_char();
      }
      /// Consumes the character that was only looked at.
      void take()
      {
         pushback = no_char;
      }
      /// Takes the bytes ahead up to the first one in `stop` and appends them, exactly as read_char()
      /// and store_char() one at a time would; answers how many. Takes none when a character is put
      /// back or the buffered input is used up.
      template <const byte_set& stop>
      std::size_t take_run()
      {
         return take_ahead(run_ahead<stop>());
      }
      /// The same, but no more than `limit` bytes.
      std::size_t take_run(const byte_set& stop, std::size_t limit)
      {
         return take_ahead(run_ahead(stop, limit));
      }
      /// Drops the blanks ahead, leaving the history as read_char() one at a time would.
      void drop_blanks();
      /// Appends the rest of the line and consumes its line feed; the end of the input ends it too.
      void take_rest_of_line();

      // Pending line and line output (state.cpp).
      void store_char(int c)
      {
         if (line_buf.size() - line_len <= slack) line_buf.resize(line_buf.size() * 2);
         line_buf[line_len++] = static_cast<char>(c);
      }
      std::string_view pending() const
      {
         return {line_buf.data(), line_len};
      }
      /// Columns of indentation at the current level; a level below 0 counts as 0.
      std::size_t indent_columns() const
      {
         return static_cast<std::size_t>(indent_width) *
            static_cast<std::size_t>(std::max(indent_level, 0));
      }
      void write_indent()
      {
         if (indent_level < 0) indent_level = 0;
         auto n = indent_columns();
         if (use_tabs)
         {
            // Tab stops are 8 columns apart whatever the width.
            out_.fill('\t', n / 8);
            n %= 8;
         }
         out_.fill(' ', n);
      }
      /// The text write_indent() would write now, without writing it; valid until the next call.
      std::string_view indent_string() const
      {
         const std::size_t columns = indent_columns();
         // Most calls ask for the text of the call before: the lines of one comment, one block.
         if (columns == indent_text_columns_ && use_tabs == indent_text_tabs_) return indent_text_;
         return build_indent_string(columns);
      }
      /// write_indent(), unless the output line already ends with that indentation.
      void write_indent_once();
      /// indent_string() for `columns` of indentation, built anew.
      std::string_view build_indent_string(std::size_t columns) const;
      /// True when the pending text already begins with the indentation it would get now.
      bool pending_holds_indent() const
      {
         // Only a literal's piece can begin with a blank: the blank handler drops all others.
         if (line_len == 0 || (line_buf[0] != ' ' && line_buf[0] != '\t')) return false;
         return pending_begins_with_indent();
      }
      /// write_indent(), unless the pending text already begins with that indentation.
      void write_indent_unless_held();
      /// The line feed after a statement tail; left out when the tail was a block comment that the
      /// end of the input closed, and that already ended with the input's last line feed.
      void end_tail_line();
      /// Writes the pending text, after the indentation at a line start, and ends the line start.
      void flush_line()
      {
         if (line_len == 0 && !at_line_start) return;  // most second calls for the same text
         flush_pending_line();
      }
      /// flush_line() once there is something to do.
      void flush_pending_line();
      bool match_keyword(keyword_list list) const
      {
         // Most pending lines start neither with a blank nor with a keyword's first letter.
         if (line_len == 0) return false;
         const char first = line_buf[0];
         bool may_match = first == ' ';
         for (const std::string_view word : list) may_match |= first == word[0];
         return may_match && match_keyword_at_start(list);
      }
      /// match_keyword() without its quick answer.
      bool match_keyword_at_start(keyword_list list) const;
      void restore_if_state();
      void put(char c)
      {
         out_.put(c);
      }
      void put(std::string_view text)
      {
         out_.write(text);
      }

      // Comments and statement tails (comments.cpp).
      void copy_line_comment();
      void copy_block_comment();
      /// Takes the statement tail. With write_code_first, code pending before a block comment in
      /// the tail is written before the comment is read.
      bool absorb_tail(bool write_code_first = false);
      /// absorb_tail() where the bytes ahead are not known to hold no tail.
      bool absorb_whole_tail(bool write_code_first);
      void flush_comment_text();
      void write_comment_line();

      // Main loop and line handlers (dispatch.cpp).
      void dispatch(int c);
      void on_ordinary(int c);
      /// Takes the blanks and ordinary characters ahead, once no blank can start an `else`.
      void take_code_run();
      /// What the last n bytes appended, ordinary characters and blanks, tell of the code.
      void note_code(std::size_t n);
      void on_blank(int c);
      void on_newline();
      void on_semicolon();
      void on_colon();
      void on_question();
      void on_backslash();
      void on_preprocessor();
      void on_literal(int quote);
      void on_slash();

      // Braces (braces.cpp).
      void on_open_brace();
      void on_close_brace();

      // Parenthesised headers (headers.cpp).
      void on_open_paren();
      void on_close_paren();
      /// Takes a `for` header up to its end, after its "(".
      void read_for_header();
      int scan_header_char();

   private:
      /// Appends text that is followed by at least `slack` readable bytes (a run from the input).
      void store_text(std::string_view text)
      {
         if (line_buf.size() - line_len < text.size() + slack)
         {
            line_buf.resize(std::max(line_buf.size() * 2, line_len + text.size() + slack));
         }
         char* to = line_buf.data() + line_len;
         if (text.size() <= slack)
         {
            std::memcpy(to, text.data(), slack);  // one fixed move for the short runs most are
         }
         else
         {
            std::memcpy(to, text.data(), text.size());
         }
         line_len += text.size();
      }
      /// Room kept past the pending line and past the buffered input, so that a short text is copied
      /// as one fixed move.
      static constexpr std::size_t slack = io::output::slack;
      static_assert(io::input::padding >= slack);
      /// How many bytes ahead a run takes.
      template <const byte_set& stop>
      std::size_t run_ahead() const;
      std::size_t run_ahead(const byte_set& stop, std::size_t limit) const;
      /// Moves the reader's history over the next n bytes ahead; answers n.
      std::size_t pass_over(std::size_t n);
      /// Appends the next n bytes ahead and takes them; answers n.
      std::size_t take_ahead(std::size_t n)
      {
         if (n == 0) return 0;  // an empty run: nothing to append
         store_text(in_.buffered().substr(0, pass_over(n)));
         in_.skip(n);
         return n;
      }
      /// Writes the bytes ahead up to the first one in `stop` straight to the output, after the
      /// pending text, as take_run() and then writing the pending text would; answers how many. Only
      /// where the pending text would be written as it stands (no indentation to come before it).
      template <const byte_set& stop>
      std::size_t copy_run()
      {
         if (line_len > 0) write_pending(0);
         const std::size_t n = run_ahead<stop>();
         out_.write_padded(in_.buffered().substr(0, pass_over(n)));
         in_.skip(n);
         return n;
      }
      /// In the classic layout, a header's text after its first line feed is copied as it stands,
      /// line feeds and all, and nothing looks back at it: it goes straight to the output.
      bool header_copied_as_is() const
      {
         return !at_line_start;
      }
      /// No blank can start an `else` on this line any more: its text after the leading blanks
      /// begins with something else than "else" not followed by a lower-case letter (`extern`,
      /// `elsewhere`), and what comes later cannot change that.
      bool else_ruled_out() const
      {
         std::size_t i = 0;
         while (i < line_len && line_buf[i] == ' ') ++i;
         const std::string_view text(line_buf.data() + i, line_len - i);
         if (text.empty()) return false;
         if (text[0] != 'e') return true;  // most lines
         constexpr std::string_view word = "else";
         const std::size_t known = std::min(text.size(), word.size());
         if (text.substr(0, known) != word.substr(0, known)) return true;
         return text.size() > word.size() && text[word.size()] >= 'a' && text[word.size()] <= 'z';
      }
      void write_pending(std::size_t from)
      {
         // The pending line always has room after it.
         out_.write_padded(pending().substr(from));
         line_len = 0;
      }
      /// pending_holds_indent() once the pending text is known to begin with a blank.
      bool pending_begins_with_indent() const;
      /// The character after a backslash in a `for` header, appended; false at the end of the input.
      bool take_escaped();
      /// A literal in a `for` header up to its closing quote, appended; false at the end of the input.
      bool take_literal(int quote);
      [[noreturn]] void stop_on_overflow();

      io::input in_;
      io::output out_;
      /// Runs are found 32 bytes at a time.
      const bool wide_scan = io::wide_scan_available();
      /// Where indent_string() builds its text, kept from one call to the next, and what it holds.
      mutable std::string indent_text_;
      mutable std::size_t indent_text_columns_ = 0;
      mutable bool indent_text_tabs_ = false;
   };

}  // namespace lorvi::indent

#include "indent/reader.h"
