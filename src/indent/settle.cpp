/*
 * Applies split and re-indent as one layout step and builds the check and the fixed point on it.
 * The check streams a layout against the text itself, while settle() feeds each result back in
 * until a run returns its own input.
 */
#include "indent/settle.h"

#include <algorithm>

#include "io/sinks.h"
#include "split/splitter.h"

namespace lorvi::indent
{

   std::string layout_once(std::string_view text, const settings& s)
   {
      return reindent_text(split::split_text(text), s);
   }

   void layout_once(std::string_view text, const settings& s, io::sink& out)
   {
      const std::string split = split::split_text(text);
      io::string_source in(split);
      reindent(in, s, out, io::chunk_for(split.size()));
   }

   bool is_laid_out(std::string_view text, const settings& s)
   {
      io::compare_sink expected(text);
      try
      {
         layout_once(text, s, expected);
      }
      catch (const io::differs&)
      {
         return false;
      }
      // A layout that is only a beginning of text differs at no byte, so completeness has to be
      // asked for separately.
      return expected.complete();
   }

   int settle_bound(std::string_view text)
   {
      int most = 0;
      int on_line = 0;
      for (const char c : text)
      {
         if (c == '{') most = std::max(most, ++on_line);
         if (c == '\n') on_line = 0;
      }
      // For "{{\n{" the first line counts 2 and the second 1, so the bound is 4 + 2 = 6.
      return 4 + most;
   }

   settled_text settle(std::string_view text, const settings& s, std::size_t limit)
   {
      const int bound = settle_bound(text);
      settled_text result{std::string(text), 0};
      for (;;)
      {
         io::bounded_string_sink next(limit);
         layout_once(result.text, s, next);
         if (next.text == result.text) return result;
         // Reached only when this run changed the text again: with a bound of 4, the fifth
         // changing run throws unsettled(5).
         if (result.runs == bound) throw unsettled(result.runs + 1);
         result.text = std::move(next.text);
         result.runs += 1;
      }
   }

}  // namespace lorvi::indent
