// Tests of 16 bytes at a time for a few byte values: both passes look for their next line feed,
// brace or handled character this way. SSE2 on x86-64, NEON on arm64, bytewise elsewhere.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__ARM_NEON) && defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace lorvi::io
{

   /// How many bytes one test covers.
   inline constexpr std::size_t block_size = 16;

   /// Bit i is set when p[i] is one of `chars`, for the 16 bytes from p; plain code, the reference
   /// for the vector form.
   inline std::uint32_t match_mask_bytewise(const char* p, std::string_view chars)
   {
      std::uint32_t mask = 0;
      for (std::size_t i = 0; i < block_size; ++i)
      {
         if (chars.find(p[i]) != std::string_view::npos) mask |= std::uint32_t{1} << i;
      }
      return mask;
   }

   /// Bit i is set when p[i] is one of `chars` (at most 16 of them), for the 16 bytes from p, all
   /// of which must be readable. With `chars` known where it is called, the test of each byte
   /// value is one vector compare.
   inline std::uint32_t match_mask(const char* p, std::string_view chars)
   {
#if defined(__SSE2__)
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      __m128i hits = _mm_setzero_si128();
      for (const char c : chars) hits = _mm_or_si128(hits, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)));
      return static_cast<std::uint32_t>(_mm_movemask_epi8(hits));
#elif defined(__ARM_NEON) && defined(__aarch64__)
      const uint8x16_t bytes = vld1q_u8(reinterpret_cast<const std::uint8_t*>(p));
      uint8x16_t hits = vdupq_n_u8(0);
      for (const char c : chars)
      {
         hits = vorrq_u8(hits, vceqq_u8(bytes, vdupq_n_u8(static_cast<std::uint8_t>(c))));
      }
      // NEON has no movemask: each lane keeps its own bit, and the halves add up to one byte each.
      static constexpr std::uint8_t bit[16] = {1, 2, 4, 8, 16, 32, 64, 128,
         1, 2, 4, 8, 16, 32, 64, 128
      };
      const uint8x16_t bits = vandq_u8(hits, vld1q_u8(bit));
      return std::uint32_t{vaddv_u8(vget_low_u8(bits))} | std::uint32_t{vaddv_u8(vget_high_u8(bits))}
         << 8;
#else
      return match_mask_bytewise(p, chars);
#endif
   }

   /// A set of byte values below 0x80 as a table by low nibble: byte b is in the set when
   /// `low[b & 15]` has bit `b >> 4`. Two table lookups then test 32 bytes at once.
   struct nibble_set
   {
      std::array<std::uint8_t, 16> low{};
   };

   constexpr nibble_set nibbles_of(std::string_view chars)
   {
      nibble_set s{};
      for (const char c : chars)
      {
         const auto b = static_cast<unsigned char>(c);
         if (b < 0x80) s.low[b & 15] = static_cast<std::uint8_t>(s.low[b & 15] | 1u << (b >> 4));
      }
      return s;
   }

   /// True where this processor tests 32 bytes at once (x86-64 with AVX2).
   bool wide_scan_available();

   /// The offset of the first byte of `set` at or after p, found 32 bytes at a time: the bytes up to
   /// the end of the block of 32 that holds it must be readable. Only where wide_scan_available();
   /// elsewhere it tests one byte at a time.
   std::size_t find_first_wide(const char* p, const nibble_set& set);

   /// The same for the 64 bytes from p: bit i for p[i].
   inline std::uint64_t match_mask64(const char* p, std::string_view chars)
   {
      std::uint64_t mask = 0;
      for (std::size_t i = 0; i < 64; i += block_size)
      {
         mask |= std::uint64_t{match_mask(p + i, chars)} << i;
      }
      return mask;
   }

}  // namespace lorvi::io
