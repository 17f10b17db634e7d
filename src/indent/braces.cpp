#include <algorithm>

#include "indent/formatter.h"

namespace lorvi::indent
{

   void formatter::on_open_brace()
   {
      // An `else` directly followed by a brace on the same line.
      if (match_keyword(kw_else)) restore_if_state();
      slot(saved_if_index, brace_depth) = if_index;
      slot(saved_if_active, brace_depth) = if_active;
      if_active = 0;
      brace_depth += 1;
      if_index = 0;
      int& pending_levels = slot(body_pending, body_top);
      if (at_line_start && pending_levels > 0)
      {
         // A brace on its own line after a header takes the place of the single statement.
         pending_levels -= 1;
         indent_level -= 1;
      }
      store_char('{');
      flush_line();
      absorb_tail();
      flush_line();
      end_tail_line();
      indent_level += 1;
      at_line_start = true;
      if (slot(body_pending, body_top) > 0)
      {
         // A block opened while a body level is pending: its closing brace takes that level back.
         slot(body_braced, body_top) = 1;
         body_top += 1;
         slot(body_depth, body_top) = brace_depth;
      }
   }

   void formatter::on_close_brace()
   {
      // With no brace open the depth stays 0 and the `if` bookkeeping is left as it is.
      if (brace_depth > 0)
      {
         brace_depth -= 1;
         if_index = std::max(slot(saved_if_index, brace_depth) - 1, 0);
         if_active = slot(saved_if_active, brace_depth);
      }
      flush_line();
      indent_level -= 1;
      // Text before the brace on its line may end in the indentation already.
      write_indent_once();
      if (peek() == ';')
      {
         put("};");
         take();
      }
      else
      {
         put('}');
      }
      absorb_tail();
      flush_line();
      end_tail_line();
      at_line_start = true;
      if (brace_depth < slot(body_depth, body_top) && body_top > 0) body_top -= 1;
      if (slot(body_braced, body_top) == 1)
      {
         indent_level -= slot(body_pending, body_top);
         slot(body_braced, body_top) = 0;
         slot(body_pending, body_top) = 0;
      }
   }

}  // namespace lorvi::indent
