/*
 * Flushes a byte range one 64-byte cache line at a time when the processor offers the instruction,
 * and compiles to a no-op elsewhere.
 */
#include "io/caches.h"

#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "io/processor.h"

namespace lorvi::io
{
   namespace
   {

#if defined(__x86_64__) && defined(CPU_FEATURE_ACTIVE)

      constexpr std::uintptr_t line_size = 64;

      __attribute__((target("clflushopt"))) void flush_lines(const char* p, std::size_t n)
      {
         const auto first = reinterpret_cast<std::uintptr_t>(p) & ~(line_size - 1);
         const auto end = reinterpret_cast<std::uintptr_t>(p) + n;
         for (std::uintptr_t line = first; line < end; line += line_size)
         {
            _mm_clflushopt(reinterpret_cast<void*>(line));
         }
         // The flushes are done before the buffer goes back to the thread that fills it.
         _mm_sfence();
      }

      bool can_flush_lines()
      {
         return CPU_FEATURE_ACTIVE(CLFLUSHOPT);
      }

#else

      void flush_lines(const char*, std::size_t)
      {
      }
      bool can_flush_lines()
      {
         return false;
      }

#endif

   }  // namespace

   void drop_from_caches(const char* p, std::size_t n)
   {
      // With n == 0 and p inside a line, the loop would still flush that line. The feature test
      // must come first, since the instruction faults where it is unsupported.
      if (n > 0 && can_flush_lines()) flush_lines(p, n);
   }

}  // namespace lorvi::io
