// The second pass as a state machine: the state record, the streams it reads and writes,
// and the routines and handlers that act on them. Each group of routines lives in the
// file named after it: reader, state, comments, dispatch, braces, headers.
#pragma once

#include "indent/state.h"
#include "io/stream.h"

namespace lorvi::indent {

class formatter : public formatter_state {
 public:
  formatter(io::input& in, io::output& out, const settings& s) : in_(in), out_(out) {
    indent_width = s.indent_width;
    use_tabs = s.use_tabs;
  }

  /// The main loop: handles every character up to the end of the input.
  void run();

  // Reader (reader.h).
  int read_char();
  /// Reads a character and puts it back at once.
  int peek() { return pushback = read_char(); }
  /// Consumes the character that was only looked at.
  void take() { pushback = no_char; }

  // Pending line and line output (state.cpp).
  void store_char(int c) {
    if (line_len == line_buf.size()) line_buf.resize(line_buf.size() * 2);
    line_buf[line_len++] = static_cast<char>(c);
  }
  std::string_view pending() const { return {line_buf.data(), line_len}; }
  void write_indent();
  void flush_line();
  bool match_keyword(keyword_list list) const;
  void restore_if_state();
  void put(char c) { out_.put(c); }
  void put(std::string_view text) { out_.write(text); }

  // Comments and statement tails (comments.cpp).
  void copy_line_comment();
  void copy_block_comment();
  bool absorb_tail();
  void flush_comment_text();
  void write_comment_line();

  // Main loop and line handlers (dispatch.cpp).
  void dispatch(int c);
  void on_ordinary(int c);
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
  int scan_header_char();

 private:
  void write_pending(std::size_t from);
  /// The character after a backslash in a `for` header, appended; false at the end of the input.
  bool take_escaped();
  /// A literal in a `for` header up to its closing quote, appended; false at the end of the input.
  bool take_literal(int quote);
  [[noreturn]] void stop_on_overflow();

  io::input& in_;
  io::output& out_;
};

}  // namespace lorvi::indent

#include "indent/reader.h"
