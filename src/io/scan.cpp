/*
 * Finds the first byte that belongs to a set, 32 at a time with AVX2 or singly on other
 * processors. Neither loop has an end test, so a member of the set must follow the text within
 * readable memory.
 */
#include "io/scan.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <bit>

#include "io/processor.h"

namespace lorvi::io
{

#if defined(__x86_64__)

#if defined(CPU_FEATURE_ACTIVE)
   bool wide_scan_available()
   {
      return CPU_FEATURE_ACTIVE(AVX2);
   }
#else
   bool wide_scan_available()
   {
      return false;
   }
#endif

   // Each byte is split into two nibbles: low[] gives the high nibbles that are in the set for
   // this low nibble, as bits. For '/' (0x2f), entry 15 is tested against bit 2, value 4. The
   // caller must have checked wide_scan_available().
   __attribute__((target("avx2"))) std::size_t find_first_wide(const char* p, const nibble_set& set)
   {
      // The shuffle looks up within each 128-bit half, so both halves need the table.
      const __m256i low_table = _mm256_broadcastsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(set.low.data())));
      // Bit h for a high nibble h below 8; none for the bytes from 0x80 up.
      const __m256i high_bits = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0,
            1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0);
      const __m256i nibble = _mm256_set1_epi8(0x0f);
      const __m256i zero = _mm256_setzero_si256();
      for (std::size_t n = 0;; n += 32)
      {
         const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + n));
         const __m256i low = _mm256_shuffle_epi8(low_table, _mm256_and_si256(bytes, nibble));
         // The shift works on 16-bit units and drags in bits of the neighbouring byte; the mask
         // removes them.
         const __m256i high =
            _mm256_shuffle_epi8(high_bits, _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble));
         const __m256i misses = _mm256_cmpeq_epi8(_mm256_and_si256(low, high), zero);
         // Inverted, a set bit is a hit, and the lowest one is the earliest byte.
         if (const auto hits = ~static_cast<std::uint32_t>(_mm256_movemask_epi8(misses)))
         {
            return n + static_cast<std::size_t>(std::countr_zero(hits));
         }
      }
   }

#else

   bool wide_scan_available()
   {
      return false;
   }

   std::size_t find_first_wide(const char* p, const nibble_set& set)
   {
      for (std::size_t n = 0;; ++n)
      {
         const auto b = static_cast<unsigned char>(p[n]);
         if (b < 0x80 && (set.low[b & 15] >> (b >> 4) & 1) != 0) return n;
      }
   }

#endif

}  // namespace lorvi::io
