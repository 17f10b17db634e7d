// The edits that turn a document's text into its layout: the changed lines only, so that an
// editor keeps its cursor and marks everywhere else.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lorvi::lsp
{

   /// A place in a document as the protocol counts it: a line from 0, and the UTF-16 code units
   /// before it on that line.
   struct position
   {
      std::size_t line = 0;
      std::size_t character = 0;
   };

   struct text_edit
   {
      position start;
      position end;
      std::string text;  ///< what stands there afterwards
   };

   /// The UTF-16 code units of UTF-8 `text` (a byte that begins no valid sequence counts as one).
   std::size_t utf16_length(std::string_view text);

   /// Edits, in order and apart, that make `after` of `before`: each replaces whole lines.
   std::vector<text_edit> edits_between(std::string_view before, std::string_view after);

}  // namespace lorvi::lsp
