// A long text laid out in pieces, several at once. Each piece is laid out from the state at a
// text's start, as if it began the text, and the states it passes through are noted where they are
// small (between statements, outside every brace and #if). Once the piece before is done, the start
// of the piece is laid out again from where that one ended, up to the first noted state it comes
// to, since from equal states two layouts of the same lines go on alike. The pieces' results are
// then joined in order: the layout that went on from the text's start takes a piece over from the
// first line at which its own state is the one noted there (the #if branches it holds from before
// the piece aside, up to a line that would close one). Before that line, and all through a piece
// with no such line, the layout is the one from the start. The output is that of one layout from
// the start, byte for byte.
#pragma once

#include <cstddef>

#include "io/stream.h"
#include "layout/state.h"

namespace lorvi::layout
{

   /// The size of the pieces of a long text.
   inline constexpr std::size_t default_piece = std::size_t{1} << 18;

   /// Lays out the text from `in` into `out`, as format() does, with up to `workers` threads laying
   /// out pieces of about `piece` bytes (whole lines) at once. A text of one piece is laid out here
   /// alone, a line at a time, and so is every text with one worker or where no thread can be
   /// started. With `o.lines`, one worker only.
   void format_in_pieces(io::source& in, const options& o, io::sink& out, unsigned workers,
      std::size_t piece = default_piece);

}  // namespace lorvi::layout
