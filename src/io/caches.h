// A buffer that one thread fills and another reads, over and over: the reader lets its lines go.
#pragma once

#include <cstddef>

namespace lorvi::io
{

   /// Writes back and drops from every cache the lines that hold the n bytes at p, where the
   /// processor can do it without waiting for each line (x86-64 with CLFLUSHOPT); elsewhere it does
   /// nothing. Called by a thread that has read a buffer another thread fills next: that filling then
   /// takes the lines from memory, at the speed of a stream, and not one at a time back from a
   /// processor that may be far away.
   void drop_from_caches(const char* p, std::size_t n);

}  // namespace lorvi::io
