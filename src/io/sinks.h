// Sinks that hold less than the text written to them: one with a bound on what it keeps, one that
// compares what it is given with a text it expects and stops at the first difference, and one
// that keeps nothing.
#pragma once

#include <cstddef>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include "io/stream.h"

namespace lorvi::io
{

   /// A sink was given more than its bound allows: the writer stops.
   class past_bound : public std::exception
   {
   public:
      const char* what() const noexcept override
      {
         return "the text grew past its bound";
      }
   };

   /// A sink found the text it is given to differ from the one it expects: the writer stops.
   class differs : public std::exception
   {
   public:
      const char* what() const noexcept override
      {
         return "the text differs";
      }
   };

   /// Collects what is written, up to `limit` bytes; throws past_bound beyond.
   class bounded_string_sink final : public sink
   {
   public:
      explicit bounded_string_sink(std::size_t limit) : limit_(limit)
      {
      }
      void write(const char* data, std::size_t n) override
      {
         if (n > limit_ - text.size()) throw past_bound();
         text.append(data, n);
      }
      std::string text;

   private:
      std::size_t limit_;
   };

   /// Compares what is written with `expected`; throws differs at the first byte that differs, or
   /// at a byte past the expected text's end.
   class compare_sink final : public sink
   {
   public:
      explicit compare_sink(std::string_view expected) : expected_(expected)
      {
      }
      void write(const char* data, std::size_t n) override
      {
         if (n > expected_.size() - at_ || std::memcmp(data, expected_.data() + at_, n) != 0)
         {
            throw differs();
         }
         at_ += n;
      }
      /// True when all of the expected text was written, and nothing else.
      bool complete() const
      {
         return at_ == expected_.size();
      }

   private:
      std::string_view expected_;
      std::size_t at_ = 0;
   };

   /// Keeps nothing: for a run whose only interest is where it stops.
   class null_sink final : public sink
   {
   public:
      void write(const char*, std::size_t) override
      {
      }
   };

}  // namespace lorvi::io
