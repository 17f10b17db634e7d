#include <algorithm>

#include "indent/formatter.h"

namespace lorvi::indent
{

   std::string_view formatter::build_indent_string(std::size_t columns) const
   {
      auto n = columns;
      indent_text_.clear();
      if (use_tabs)
      {
         indent_text_.assign(n / 8, '\t');
         n %= 8;
      }
      indent_text_.append(n, ' ');
      indent_text_columns_ = columns;
      indent_text_tabs_ = use_tabs;
      return indent_text_;
   }

   // Where the text already holds the indentation (written by an earlier run), it is not written a
   // second time: otherwise every run would add one more.
   void formatter::write_indent_once()
   {
      // Most lines start after a line feed or other text: no blanks to hold the indentation.
      if (const char last = out_.last_byte(); last != ' ' && last != '\t') return write_indent();
      const std::string_view text = indent_string();
      if (text.empty() || !out_.ends_with_blanks(text))
      {
         write_indent();
      }
      else if (indent_level < 0)
      {
         indent_level = 0;
      }
   }

   bool formatter::pending_begins_with_indent() const
   {
      const std::string_view text = indent_string();
      return !text.empty() && pending().starts_with(text);
   }

   void formatter::write_indent_unless_held()
   {
      if (!pending_holds_indent())
      {
         write_indent();
      }
      else if (indent_level < 0)
      {
         indent_level = 0;
      }
   }

   void formatter::end_tail_line()
   {
      if (!ended_in_comment || out_.last_byte() != '\n') put('\n');
   }

   void formatter::flush_pending_line()
   {
      if (line_len > 0)
      {
         if (at_line_start)
         {
            // A continuation line stands one level deeper, but not at level 0 nor when it opens a block.
            const int raise = int{indent_level > 0} & int{line_buf[0] != '{'} & int{continuation};
            indent_level += raise;
            write_indent_unless_held();
            at_line_start = false;
            indent_level -= raise;
            continuation = false;
         }
         write_pending(0);
      }
      else if (at_line_start)
      {
         // Flushing nothing still ends the line start: later blanks are kept and get no indentation.
         at_line_start = false;
         continuation = false;
      }
   }

   bool formatter::match_keyword_at_start(keyword_list list) const
   {
      std::size_t start = 0;
      while (start < line_len && line_buf[start] == ' ') ++start;
      const std::string_view text(line_buf.data() + start, line_len - start);
      for (const std::string_view word : list)
      {
         if (text.size() < word.size() || text[0] != word[0] || text.substr(0, word.size()) != word)
         {
            continue;
         }
         // Only a lower-case letter continues the word: if_ok and forEach match, iffy does not.
         if (text.size() == word.size() || text[word.size()] < 'a' || text[word.size()] > 'z')
         {
            return true;
         }
      }
      return false;
   }

   void formatter::restore_if_state()
   {
      if_active = 1;
      const int d = brace_depth;
      const int i = if_index;
      indent_level = if_level.at(d, i);
      slot(body_pending, body_top) = if_pending.at(d, i);
      slot(body_braced, body_top) = if_braced.at(d, i);
   }

}  // namespace lorvi::indent
