// The only way the re-indenter gets its input: one character at a time, with a
// one-character push-back, carriage returns dropped, and the end of the input as
// a value of its own that every later call returns again.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <string_view>

#include "indent/formatter.h"
#include "io/scan.h"

namespace lorvi::indent
{

   /// Bytes that end a run taken at once. A carriage return always does: it is never handed out,
   /// and it is the sentinel that follows the buffered input.
   struct byte_set
   {
      std::array<std::uint8_t, 256> has{};  ///< 1 for a byte in the set
      std::array<char, 16> list{};          ///< the bytes of the set, when it has at most 16
      std::size_t count = 0;                ///< how many of `list` are used; 0: only `has` tells
      io::nibble_set nibbles{};             ///< the same bytes, when `list` holds them
      std::uint8_t operator[](char c) const
      {
         return has[static_cast<unsigned char>(c)];
      }
   };

   constexpr byte_set stops_at(std::string_view chars)
   {
      static_assert(io::input::sentinel == '\r');
      byte_set s{};
      s.has['\r'] = 1;
      for (const char c : chars) s.has[static_cast<unsigned char>(c)] = 1;
      std::size_t n = 0;
      for (const std::uint8_t b : s.has) n += b;
      if (n > s.list.size()) return s;  // too many for the list: the table alone tells
      for (std::size_t c = 0x80; c < s.has.size(); ++c)
      {
         if (s.has[c] != 0) return s;  // the vector tests take bytes below 0x80 only
      }
      for (std::size_t c = 0; c < s.has.size(); ++c)
      {
         if (s.has[c] != 0) s.list[s.count++] = static_cast<char>(c);
      }
      s.nibbles = io::nibbles_of({s.list.data(), s.count});
      return s;
   }

   /// The offset of the first byte of `stop` at or after p: the bytes up to the end of the block
   /// of 16 that holds it must be readable. `stop` must have its list.
   inline std::size_t find_first(const char* p, const byte_set& stop)
   {
      const std::string_view chars(stop.list.data(), stop.count);
      for (std::size_t n = 0;; n += io::block_size)
      {
         if (const std::uint32_t hits = io::match_mask(p + n, chars))
         {
            return n + static_cast<std::size_t>(std::countr_zero(hits));
         }
      }
   }

   /// The bytes that have a handler of their own; the others are appended as they come.
   inline constexpr byte_set special_bytes = stops_at(" \t\n\"'#()/:;?\\{}");
   /// What ends the text of a preprocessor line or a line comment.
   inline constexpr byte_set line_end = stops_at("\n");
   /// What ends the plain text of a literal: its quote, a backslash or a line feed.
   inline constexpr byte_set double_quoted = stops_at("\"\\\n");
   inline constexpr byte_set single_quoted = stops_at("'\\\n");
   inline const byte_set& quoted_text(int quote)
   {
      return quote == '"' ? double_quoted : single_quoted;
   }

   inline int formatter::read_char()
   {
      for (;;)
      {
         int c;
         if (pushback != no_char)
         {
            c = pushback;
            pushback = no_char;
         }
         else
         {
            // The history the newline handler needs: the last non-blank character of the line.
            if (last_char != ' ' && last_char != '\t') prev_sig_char = last_char;
            c = in_.get();
         }
         last_char = c;
         if (c != '\r') return c;
      }
   }

   /// Ordinary characters and blanks: what a line of code holds between the characters that have
   /// a handler of their own.
   inline constexpr byte_set code_text = stops_at("\n\"'#()/:;?\\{}");
   inline void formatter::take_code_run()
   {
      note_code(take_run<code_text>());
   }

   /// Every byte but `chars` (which never hold the carriage return), told by the table alone.
   constexpr byte_set all_but(std::string_view chars)
   {
      byte_set s{};
      for (auto& b : s.has) b = 1;
      for (const char c : chars) s.has[static_cast<unsigned char>(c)] = 0;
      return s;
   }

   /// Anything but a blank.
   inline constexpr byte_set non_blank = all_but(" \t");

   template <const byte_set& stop>
   inline std::size_t formatter::run_ahead() const
   {
      if (pushback != no_char) return 0;
      // Every set of stops holds the carriage returns that follow the buffered bytes, so the scan
      // needs no test for the end of the buffer.
      static_assert(io::input::padding >= io::block_size);
      const char* p = in_.buffered().data();
      if constexpr (stop.count != 0)
      {
         static_assert(io::input::padding >= 32);
         return wide_scan ? io::find_first_wide(p, stop.nibbles) : find_first(p, stop);
      }
      else
      {
         std::size_t n = 0;
         while (!(stop[p[n]] | stop[p[n + 1]] | stop[p[n + 2]] | stop[p[n + 3]])) n += 4;
         while (!stop[p[n]]) ++n;
         return n;
      }
   }

   inline std::size_t formatter::run_ahead(const byte_set& stop, std::size_t limit) const
   {
      if (pushback != no_char) return 0;
      const std::string_view ahead = in_.buffered();
      const std::size_t most = std::min(limit, ahead.size());
      std::size_t n = 0;
      while (n < most && !stop[ahead[n]]) ++n;
      return n;
   }

   inline std::size_t formatter::pass_over(std::size_t n)
   {
      if (n == 0) return 0;
      // The history as one read at a time would leave it: the last non-blank before the last byte.
      const std::string_view ahead = in_.buffered();
      std::size_t i = n - 1;
      while (i > 0 && (ahead[i - 1] == ' ' || ahead[i - 1] == '\t')) --i;
      if (i > 0)
      {
         prev_sig_char = static_cast<unsigned char>(ahead[i - 1]);
      }
      else if (last_char != ' ' && last_char != '\t')
      {
         prev_sig_char = last_char;
      }
      last_char = static_cast<unsigned char>(ahead[n - 1]);
      return n;
   }

   inline void formatter::drop_blanks()
   {
      const std::size_t n = run_ahead<non_blank>();
      if (n == 0) return;
      // Nothing but blanks: the last non-blank is what came before them, which pass_over() would
      // find only after looking back over all of them.
      if (last_char != ' ' && last_char != '\t') prev_sig_char = last_char;
      last_char = static_cast<unsigned char>(in_.buffered()[n - 1]);
      in_.skip(n);
   }

   /// What may begin a statement tail, or end the line after it.
   inline constexpr byte_set tail_start = stops_at(" \t/\n");

   inline bool formatter::absorb_tail(bool write_code_first)
   {
      if (pushback == no_char)
      {
         const std::string_view ahead = in_.buffered();
         if (!ahead.empty())
         {
            // Most statements end their line: the line feed is all there is.
            if (ahead[0] == '\n')
            {
               in_.skip(pass_over(1));
               return true;
            }
            // Code goes on after most closing parentheses: nothing to take.
            if (!tail_start[ahead[0]]) return false;
         }
      }
      return absorb_whole_tail(write_code_first);
   }

}  // namespace lorvi::indent
