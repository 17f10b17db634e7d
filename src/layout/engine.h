// The extended layout at work on one text: fed a line at a time, it writes each line's layout as
// soon as the line is read. The structure (structure.cpp) decides where lines break and how deep
// each is; the printer (printer.cpp) writes them; layout.cpp reads the lines and the directives.
#pragma once

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io/stream.h"
#include "layout/lexer.h"
#include "layout/state.h"

namespace lorvi::layout
{

   class engine
   {
   public:
      /// Writes to `out` in pieces of `chunk` bytes.
      engine(const options& o, io::sink& out, std::size_t chunk = io::default_chunk);
      engine(const engine&) = delete;
      engine& operator=(const engine&) = delete;

      /// One line of the input, without its line feed; `whole` is false for a last line that has
      /// none.
      void line(std::string_view text, bool whole = true);
      /// After the last line: writes what is pending.
      void finish();

      /// All the engine knows between two lines: an engine given another's state goes on as that
      /// one would.
      const layout_state& state() const
      {
         return s_;
      }
      void restore(const layout_state& s)
      {
         s_ = s;
      }
      /// True between two statements outside every brace, parenthesis and #if, with nothing that
      /// goes on over a line's end: where a layout begun inside a text may have come to the state of
      /// one begun at its start.
      bool at_rest() const;
      /// Takes the open #if branches out of the state but the innermost `keep`, and puts them back
      /// under those the state then has: a layout begun inside a text lacks the branches opened
      /// before it began, and goes on as one that has them until an #else or #endif of theirs.
      std::vector<layout_state::if_branch> take_branches_below(std::size_t keep)
      {
         std::vector<layout_state::if_branch> below;
         if (s_.ifs.size() <= keep) return below;
         const auto top = s_.ifs.begin() + static_cast<std::ptrdiff_t>(s_.ifs.size() - keep);
         below.assign(std::make_move_iterator(s_.ifs.begin()), std::make_move_iterator(top));
         s_.ifs.erase(s_.ifs.begin(), top);
         return below;
      }
      void put_branches_below(std::vector<layout_state::if_branch>&& below)
      {
         below.insert(below.end(), std::make_move_iterator(s_.ifs.begin()),
            std::make_move_iterator(s_.ifs.end()));
         s_.ifs = std::move(below);
      }
      /// Hands everything written so far to the sink.
      void flush()
      {
         out_.flush();
      }
      /// Drops what is written and not yet handed on (after a failure, before other work).
      void discard_output() noexcept
      {
         out_.discard();
      }

   private:
      // ---- layout.cpp: lines, directives, #if branches, lines kept as they stand
      void code_line(std::string_view text);
      /// True when the line is one of those asked for.
      bool asked_for(std::size_t number);
      /// Follows the markers in the comments of the lexed line; true when one turns the layout off.
      bool follow_markers(std::string_view text);
      void directive_line(std::string_view text, bool continued);
      void dead_line(std::string_view text);
      void enter_if(bool dead);
      void next_branch(bool dead);
      void leave_if();

      // ---- structure.cpp: what each token is, where lines break, how deep they are
      void code(std::string_view text, std::size_t first_token);
      /// Marks what is open as going on past the output line just ended.
      void mark_rows_below();
      /// The level of a line that begins with token `i` of the line.
      int level_of_line(std::size_t i);
      /// False where the output line surely goes on before token `t`: most tokens.
      bool may_break_before(const token& t) const;
      /// True when the output line must end before token `i` (where it may).
      bool breaks_before(std::size_t i, std::string_view text) const;
      /// Takes token `i` into the structure: a name or number inside a statement at once, else by
      /// take_other.
      void take(std::size_t i, std::string_view text);
      void take_other(std::size_t i, std::string_view text);
      /// Token `t` of code is the last one: what the one before said of the line is over.
      void follows_code(const token& t);
      void take_open_brace(block kind, const token& before);
      void take_close(const token& t);
      void take_colon(const token& t);
      void end_statement();
      void resolve_done_controls(const token& t);
      void start_statement(const token& t, const token& before, std::size_t i);
      bool is_label_line(std::size_t i) const;
      /// Whether the `operator` at token i of the line is a name, not C++'s keyword.
      bool operator_is_a_name(std::size_t i) const;
      bool ends_without_semicolon(const token& next) const;
      block classify_brace(std::size_t i) const;
      int innermost_block() const;
      /// True when no parenthesis, bracket or initialiser is open in the innermost block.
      bool at_block_depth() const;
      /// Finds the innermost block again, after frames went.
      void find_innermost_block();
      int base_level() const;
      int continuation_level() const;
      bool in_initializer() const;
      /// The else of the innermost block whose body is still to come, or null.
      const control* pending_else() const;
      /// True when a parenthesis is open, at whatever depth of braces.
      bool in_parentheses() const;

      // ---- printer.cpp: the output lines
      void begin_line(int level);
      void begin_columns(int columns);
      void end_line(bool keep_blanks = false);
      void write(std::string_view text);
      void blank_line();
      void comment_inner_line(std::string_view text, std::size_t end);
      int column_of_end() const;
      /// The columns of the blanks that begin `text`, tabs at the tab stops.
      int indentation_of(std::string_view text) const;

      layout_state s_;
      io::output out_;
      lexed_line lexed_;  ///< the tokens of the line being read: made anew for each line
   };

}  // namespace lorvi::layout
