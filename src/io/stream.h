// Byte sources and sinks shared by both passes, and the buffered reader and
// writer that the passes use on them. Nothing here opens a file: the driver
// supplies sources and sinks over file descriptors, tests over strings.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lorvi::io
{

   /// Size of the chunks read from a source and written to a sink.
   inline constexpr std::size_t default_chunk = std::size_t{1} << 18;

   /// The size of the buffers for a text of `size` bytes: no larger than the text needs, so that a
   /// small text costs no more than it is.
   constexpr std::size_t chunk_for(std::size_t size)
   {
      constexpr std::size_t page = 4096;
      const std::size_t wanted = size < default_chunk ? size + 1 : default_chunk;
      return std::min(default_chunk, (wanted + page - 1) / page * page);
   }

   /// Where a pass reads its bytes from.
   class source
   {
   public:
      virtual ~source() = default;
      /// Reads up to n bytes into buf and returns how many; 0 only at the end of the input.
      /// A read error is thrown, never returned as a short read.
      virtual std::size_t read(char* buf, std::size_t n) = 0;
   };

   /// Where a pass writes its bytes to.
   class sink
   {
   public:
      virtual ~sink() = default;
      /// Writes all n bytes or throws.
      virtual void write(const char* data, std::size_t n) = 0;
      /// Writes the first n bytes of a writer's buffer of `size` bytes, as write() does. A sink may
      /// keep the buffer while it writes it and give the writer another one of the same size in its
      /// place; after a throw the writer still holds a buffer.
      virtual void write_buffer(std::unique_ptr<char[]>& buffer, std::size_t size, std::size_t n)
      {
         (void)size;
         write(buffer.get(), n);
      }
   };

   /// A source over text in memory, handing it out in pieces of at most max_piece bytes.
   class string_source final : public source
   {
   public:
      explicit string_source(std::string_view text, std::size_t max_piece = default_chunk)
         : text_(text), max_piece_(max_piece == 0 ? 1 : max_piece)
      {
      }
      std::size_t read(char* buf, std::size_t n) override;

   private:
      std::string_view text_;
      std::size_t pos_ = 0;
      std::size_t max_piece_;
   };

   /// A sink that collects everything written to it.
   class string_sink final : public sink
   {
   public:
      void write(const char* data, std::size_t n) override
      {
         text.append(data, n);
      }
      std::string text;
   };

   /// Buffered reading from a source: one byte at a time, or what is buffered at once.
   class input
   {
   public:
      static constexpr int end = -1;  ///< returned by get() at the end, and on every later call

      /// The byte that always follows the buffered bytes, `padding` times, so that a scan for a set
      /// of bytes that holds it needs no test of its own for the end of the buffer.
      static constexpr char sentinel = '\r';
      static constexpr std::size_t padding = 64;

      explicit input(source& src, std::size_t chunk = default_chunk)
         : src_(src), chunk_(chunk == 0 ? 1 : chunk), buf_(new char[chunk_ + padding])
      {
         // Only the padding is set: filling the whole buffer would cost a page fault a page before a
         // byte is read, which on a small file is most of a run's time.
         std::memset(buf_.get(), sentinel, padding);
      }

      /// The next byte (0 to 255), or `end`.
      int get()
      {
         if (pos_ == len_ && !refill()) return end;
         return static_cast<unsigned char>(buf_[pos_++]);
      }

      /// The bytes buffered and not yet taken, followed by `padding` sentinels; empty only when a
      /// refill is due.
      std::string_view buffered() const
      {
         return {buf_.get() + pos_, len_ - pos_};
      }
      /// Takes n bytes of buffered().
      void skip(std::size_t n)
      {
         pos_ += n;
      }
      /// How many bytes of the source were taken.
      std::size_t offset() const
      {
         return before_ + pos_;
      }
      /// Reads more of the source when the buffer is used up; false at the end of the input.
      bool refill();

   private:
      source& src_;
      std::size_t chunk_;
      std::unique_ptr<char[]> buf_;  ///< chunk_ + padding bytes, never filled all at once
      std::size_t pos_ = 0;
      std::size_t len_ = 0;
      std::size_t before_ = 0;  ///< bytes of the source read into the buffer before its contents
      bool at_end_ = false;
   };

   /// Buffered writing to a sink. Nothing reaches the sink until the buffer fills or flush() runs.
   class output
   {
   public:
      /// Room past the buffer's end, so that a short text goes in as one move of this many bytes.
      static constexpr std::size_t slack = 64;

      explicit output(sink& dst, std::size_t chunk = default_chunk)
         : dst_(dst), capacity_(chunk == 0 ? 1 : chunk), buf_(new char[capacity_ + slack])
      {
      }

      void put(char c)
      {
         if (len_ == capacity_) drain();
         buf_[len_++] = c;
      }
      void write(std::string_view text)
      {
         if (text.size() <= capacity_ - len_)
         {
            std::memcpy(buf_.get() + len_, text.data(), text.size());
            len_ += text.size();
         }
         else
         {
            write_long(text);
         }
      }
      /// The same, for a text followed by at least `slack` readable bytes.
      void write_padded(std::string_view text)
      {
         if (text.size() <= slack && text.size() <= capacity_ - len_)
         {
            std::memcpy(buf_.get() + len_, text.data(), slack);
            len_ += text.size();
         }
         else
         {
            write(text);
         }
      }
      /// Writes n copies of c.
      void fill(char c, std::size_t n)
      {
         if (n <= slack && n <= capacity_ - len_)
         {
            std::memset(buf_.get() + len_, c, slack);
            len_ += n;
         }
         else
         {
            fill_long(c, n);
         }
      }
      /// Hands everything buffered to the sink.
      void flush()
      {
         drain();
      }
      /// Drops what is buffered and what was noted of what went before it: a writer as new, to the
      /// same sink.
      void discard() noexcept
      {
         len_ = 0;
         drained_blanks_.clear();
         drained_last_ = 0;
      }

      /// True when everything written so far ends with `blanks`, a text of spaces and tabs. Exact
      /// for runs of blanks up to `blank_memory` bytes, whatever has reached the sink already.
      bool ends_with_blanks(std::string_view blanks) const;
      /// The last byte written, or 0 before any.
      char last_byte() const
      {
         return len_ > 0 ? buf_[len_ - 1] : drained_last_;
      }
      static constexpr std::size_t blank_memory = std::size_t{1} << 20;

   private:
      void drain();
      void write_long(std::string_view text);
      void fill_long(char c, std::size_t n);
      /// Remembers what ends_with_blanks() and last_byte() need of text that goes to the sink.
      void note_drained(std::string_view text);

      sink& dst_;
      std::size_t capacity_;
      std::unique_ptr<char[]> buf_;  ///< capacity_ + slack bytes, never filled all at once
      std::size_t len_ = 0;
      std::string drained_blanks_;  ///< the blanks that end what reached the sink
      char drained_last_ = 0;       ///< the last byte that reached the sink
   };

   /// Writes out what is buffered before a failure is passed on; a second failure is dropped, the
   /// first one is what the caller reports.
   inline void flush_quietly(output& out) noexcept
   {
      try
      {
         out.flush();
      }
      catch (...)
      {
      }
   }

}  // namespace lorvi::io
