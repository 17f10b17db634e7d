// The re-indenter's state: one record of counters, flags, stacks and tables that the
// handlers read and change, value-initialised to the state at the start of a run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace lorvi::indent {

/// Length of the pending line at which a literal stops the run (with ten bytes to spare).
inline constexpr int MAXLEN = 256;

/// What read_char() hands out at the end of the input, and on every later call.
inline constexpr int end_of_input = -1;
/// `pushback` holds no character.
inline constexpr int no_char = -2;

/// The indentation settings of a run.
struct settings {
  int indent_width = 3;   ///< columns per level, 1 to 8
  bool use_tabs = false;  ///< indent with tabs, tab stops 8 columns apart
  /// The extended form's layout: literals, comments and preprocessor directives are kept whole,
  /// so that code that compiles still does.
  bool safe = false;
};

/// A stack of counters that grows as needed: a slot not yet written reads 0.
///
/// A pass on the later part of a text (later_part) cannot know what the text before it left in
/// the slots. It tracks them: it takes each one for 0 and notes those it uses before it writes
/// them, so that what it assumed can be checked against what the earlier part left.
class counters {
 public:
  /// Slot i, to read or to change.
  int& operator[](int i) {
    const auto n = static_cast<std::size_t>(i);
    if (n >= values_.size()) grow(n);
    if (tracked_ && written_[n] == 0) {
      written_[n] = 1;
      assumed_.push_back(n);
    }
    return values_[n];
  }
  /// Sets slot i, whatever it held before.
  void set(int i, int value) {
    const auto n = static_cast<std::size_t>(i);
    if (n >= values_.size()) grow(n);
    if (tracked_) written_[n] = 1;
    values_[n] = value;
  }
  /// What slot i holds, changing nothing.
  int value(std::size_t i) const { return i < values_.size() ? values_[i] : 0; }
  /// From now on, the slots not yet written are unknown: see the class.
  void track() {
    tracked_ = true;
    written_.assign(values_.size(), 1);
  }
  /// The slots used before they were written, while tracked.
  const std::vector<std::size_t>& assumed() const { return assumed_; }

 private:
  void grow(std::size_t n) {
    values_.resize(n + 1);
    if (tracked_) written_.resize(n + 1);
  }

  std::vector<int> values_;
  std::vector<std::uint8_t> written_;
  std::vector<std::size_t> assumed_;
  bool tracked_ = false;
};

/// The slot i of a stack, to read or to change.
inline int& slot(counters& v, int i) { return v[i]; }

/// Rows by brace depth, columns by `if` slot; both grow as needed, unwritten cells read 0.
class table {
 public:
  /// A cell, to read or to change.
  int& at(int row, int col) { return row_at(row)[col]; }
  /// Sets a cell, whatever it held before.
  void set(int row, int col, int value) { row_at(row).set(col, value); }
  /// From now on, the cells not yet written are unknown: see counters.
  void track() {
    tracked_ = true;
    for (counters& r : rows_) r.track();
  }
  /// The cells used before they were written, while tracked, are all 0 in `earlier`.
  bool assumed_as_in(const table& earlier) const {
    for (std::size_t r = 0; r < rows_.size(); ++r) {
      for (const std::size_t c : rows_[r].assumed()) {
        if (r < earlier.rows_.size() && earlier.rows_[r].value(c) != 0) return false;
      }
    }
    return true;
  }

 private:
  counters& row_at(int row) {
    const auto r = static_cast<std::size_t>(row);
    if (r >= rows_.size()) {
      const std::size_t old = rows_.size();
      rows_.resize(r + 1);
      if (tracked_) {
        for (std::size_t i = old; i <= r; ++i) rows_[i].track();
      }
    }
    return rows_[r];
  }

  std::vector<counters> rows_;
  bool tracked_ = false;
};

/// A list of keywords matched at the start of the pending line.
using keyword_list = std::span<const std::string_view>;

inline constexpr std::array<std::string_view, 1> kw_if{"if"};
inline constexpr std::array<std::string_view, 1> kw_else{"else"};
inline constexpr std::array<std::string_view, 1> kw_for{"for"};
inline constexpr std::array<std::string_view, 2> kw_case{"case", "default"};

/// Everything the re-indenter knows between two characters.
struct formatter_state {
  // Reader.
  int pushback = no_char;  ///< next character read_char() hands out instead of reading
  int last_char = 0;       ///< last character taken, before carriage returns are skipped
  int prev_sig_char = 0;   ///< last non-blank `last_char` seen when the input was read

  // Pending line: its first `line_len` bytes are read and accepted but not yet written.
  std::vector<char> line_buf = std::vector<char>(MAXLEN);
  std::size_t line_len = 0;

  // Line flags.
  bool at_line_start = true;  ///< nothing written on this output line yet
  bool continuation = false;  ///< the next output line continues the statement: one level deeper
  bool else_line = false;     ///< the line just ended by the newline handler began with `else`
  bool ended_in_comment = false;  ///< the end of the input came inside a block comment

  // Nesting counters.
  int indent_level = 0;     ///< may dip below 0 between writes; write_indent() clamps it
  int brace_depth = 0;      ///< braces open and not yet closed; never below 0
  int paren_depth = 0;      ///< parentheses open and not yet closed
  bool in_ternary = false;  ///< after a "?" until the next single ":"
  int last_code_char = 0;   ///< last ordinary character other than a comma, or a line-ending quote
  std::size_t literal_start = 0;  ///< bytes of the input read before the current literal's quote

  // Body stack: levels added for single-statement bodies and not yet taken back.
  int body_top = 0;       ///< the current slot
  counters body_pending;  ///< per slot, levels added after a header or `else`
  counters body_braced;   ///< per slot, 1 when a block took over the pending levels
  counters body_depth;    ///< per slot from 1 up, `brace_depth` just after its brace

  // `if` bookkeeping.
  int if_index = 0;          ///< next free `if` slot at the current brace depth
  int if_active = -1;        ///< 1 while the latest `if` waits for its ";"
  counters saved_if_index;   ///< by brace depth: `if_index` of the enclosing depth
  counters saved_if_active;  ///< by brace depth: `if_active` of the enclosing depth
  table if_level;            ///< [depth][slot]: `indent_level` at the `if`'s "("
  table if_pending;          ///< [depth][slot]: `body_pending[body_top]` then
  table if_braced;           ///< [depth][slot]: `body_braced[body_top]` then

  // Settings.
  int indent_width = 3;
  bool use_tabs = false;
  bool safe_layout = false;  ///< see settings::safe
};

}  // namespace lorvi::indent
