// The layout run again and again until it no longer changes the text: the fixed point that a
// check ("is this file formatted?") and repeated runs agree on.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "indent/reindent.h"
#include "io/stream.h"

namespace lorvi::indent
{

   /// The layout did not reach its fixed point within the bound: the caller leaves the file as it is.
   class unsettled : public std::exception
   {
   public:
      explicit unsettled(int runs) : runs_(runs)
      {
      }
      /// How many runs were made.
      int runs() const
      {
         return runs_;
      }
      const char* what() const noexcept override
      {
         return "the layout did not settle";
      }

   private:
      int runs_;
   };

   /// One whole run of the tool on text in memory: the brace splitter, then the re-indenter.
   /// Throws overflow_stop.
   std::string layout_once(std::string_view text, const settings& s);

   /// The same, written to `out`; throws what `out` throws too.
   void layout_once(std::string_view text, const settings& s, io::sink& out);

   /// True when one run leaves `text` as it is. The run stops at the first byte that differs:
   /// nothing of the layout is kept. Throws overflow_stop.
   bool is_laid_out(std::string_view text, const settings& s);

   /// How many runs the settled layout may take: a line with n opening braces gives up one of them
   /// a run, and every other change settles within a few runs.
   int settle_bound(std::string_view text);

   struct settled_text
   {
      std::string text;  ///< L^k(input), with L(text) == text
      int runs = 0;      ///< k: the runs that changed the text (0 when the input was settled already)
   };

   /// Runs the layout until it changes nothing. Throws unsettled when that takes more than
   /// settle_bound(text) runs, overflow_stop when a run stops on a literal, and io::past_bound
   /// when a run's text would be longer than `limit` bytes (each level of nesting indents every
   /// line in it further, so that a small text of deep nesting can have a layout of any size).
   settled_text settle(std::string_view text, const settings& s,
      std::size_t limit = std::string::npos);

   /// The bound settle() is given for a text of `size` bytes where memory must stay bounded: 64
   /// times the text, and a megabyte more for small texts.
   constexpr std::size_t layout_limit(std::size_t size)
   {
      constexpr std::size_t floor = std::size_t{1} << 20;
      return size > (std::string::npos - floor) / 64 ? std::string::npos : size * 64 + floor;
   }

}  // namespace lorvi::indent
