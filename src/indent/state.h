// The re-indenter's state: one record of counters, flags, stacks and tables that the
// handlers read and change, value-initialised to the state at the start of a run.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace lorvi::indent
{

   /// Length of the pending line at which a literal stops the run (with ten bytes to spare).
   inline constexpr int MAXLEN = 256;

   /// What read_char() hands out at the end of the input, and on every later call.
   inline constexpr int end_of_input = -1;
   /// `pushback` holds no character.
   inline constexpr int no_char = -2;

   /// The indentation settings of a run.
   struct settings
   {
      int indent_width = 3;   ///< columns per level, 1 to 8
      bool use_tabs = false;  ///< indent with tabs, tab stops 8 columns apart
   };

   /// The slot i of a stack that grows as needed; a slot not yet written reads 0.
   inline int& slot(std::vector<int>& v, int i)
   {
      const auto n = static_cast<std::size_t>(i);
      if (n >= v.size()) v.resize(n + 1);
      return v[n];
   }

   /// Rows by brace depth, columns by `if` slot; both grow as needed, unwritten cells read 0.
   class table
   {
   public:
      int& at(int row, int col)
      {
         const auto r = static_cast<std::size_t>(row);
         if (r >= rows_.size()) rows_.resize(r + 1);
         return slot(rows_[r], col);
      }

   private:
      std::vector<std::vector<int>> rows_;
   };

   /// A list of keywords matched at the start of the pending line.
   using keyword_list = std::span<const std::string_view>;

   inline constexpr std::array<std::string_view, 1> kw_if{"if"};
   inline constexpr std::array<std::string_view, 1> kw_else{"else"};
   inline constexpr std::array<std::string_view, 1> kw_for{"for"};
   inline constexpr std::array<std::string_view, 2> kw_case{"case", "default"};

   /// Everything the re-indenter knows between two characters.
   struct formatter_state
   {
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
      int body_top = 0;               ///< the current slot
      std::vector<int> body_pending;  ///< per slot, levels added after a header or `else`
      std::vector<int> body_braced;   ///< per slot, 1 when a block took over the pending levels
      std::vector<int> body_depth;    ///< per slot from 1 up, `brace_depth` just after its brace

      // `if` bookkeeping.
      int if_index = 0;                  ///< next free `if` slot at the current brace depth
      int if_active = -1;                ///< 1 while the latest `if` waits for its ";"
      std::vector<int> saved_if_index;   ///< by brace depth: `if_index` of the enclosing depth
      std::vector<int> saved_if_active;  ///< by brace depth: `if_active` of the enclosing depth
      table if_level;                    ///< [depth][slot]: `indent_level` at the `if`'s "("
      table if_pending;                  ///< [depth][slot]: `body_pending[body_top]` then
      table if_braced;                   ///< [depth][slot]: `body_braced[body_top]` then

      // Settings.
      int indent_width = 3;
      bool use_tabs = false;
   };

}  // namespace lorvi::indent
