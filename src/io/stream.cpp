/*
 * Moves bytes between sources, sinks and the buffers of input and output. On the reading side,
 * refill() replaces a used-up buffer with the next chunk. On the writing side, drain() and
 * write_long() pass text to note_drained() before the sink gets it, so that ends_with_blanks() can
 * still judge a run of blanks that is partly gone from the buffer.
 */
#include "io/stream.h"

#include <algorithm>

namespace lorvi::io
{

   std::size_t string_source::read(char* buf, std::size_t n)
   {
      const std::size_t count = std::min({n, max_piece_, text_.size() - pos_});
      std::memcpy(buf, text_.data() + pos_, count);
      pos_ += count;
      return count;
   }

   bool input::refill()
   {
      if (at_end_) return false;
      // Added before len_ changes: with the old bytes all taken, offset() stays the same across
      // the refill.
      before_ += len_;
      pos_ = 0;
      len_ = src_.read(buf_.get(), chunk_);
      // A short read ends before chunk_, so the sentinels are set again right behind the new
      // bytes.
      std::memset(buf_.get() + len_, sentinel, input::padding);
      if (len_ == 0) at_end_ = true;
      return len_ != 0;
   }

   namespace
   {

      bool is_blank(char c)
      {
         return c == ' ' || c == '\t';
      }

      /// How many blanks end the text.
      std::size_t trailing_blanks(std::string_view text)
      {
         std::size_t n = 0;
         while (n < text.size() && is_blank(text[text.size() - 1 - n])) ++n;
         return n;
      }

   }  // namespace

   void output::note_drained(std::string_view text)
   {
      if (text.empty()) return;
      drained_last_ = text.back();
      const std::size_t n = trailing_blanks(text);
      // A text of blanks alone lengthens the remembered run; any other byte in it starts the run
      // anew.
      if (n < text.size()) drained_blanks_.clear();
      drained_blanks_.append(text.substr(text.size() - n));
      if (drained_blanks_.size() > blank_memory)
      {
         drained_blanks_.erase(0, drained_blanks_.size() - blank_memory);
      }
   }

   bool output::ends_with_blanks(std::string_view blanks) const
   {
      // Most output ends in a line feed here.
      if (!blanks.empty() && !is_blank(last_byte())) return false;
      const std::string_view buffered(buf_.get(), len_);
      const std::size_t in_buffer = trailing_blanks(buffered);
      // Only a buffer of nothing but blanks lets the run reach back into the drained text.
      const std::size_t run = in_buffer < len_ ? in_buffer : in_buffer + drained_blanks_.size();
      if (run < blanks.size()) return false;
      // The last bytes of the run: from the buffer, then from what was drained before it.
      const std::size_t from_buffer = std::min(blanks.size(), len_);
      // With two spaces buffered and a tab and two spaces asked for, tail is the two spaces and
      // head the tab, which must end drained_blanks_.
      const std::string_view tail = blanks.substr(blanks.size() - from_buffer);
      if (buffered.substr(len_ - from_buffer) != tail) return false;
      const std::string_view head = blanks.substr(0, blanks.size() - from_buffer);
      return std::string_view(drained_blanks_).ends_with(head);
   }

   void output::drain()
   {
      if (len_ == 0) return;
      // Empty the buffer before writing, so that a failed write is not repeated by a later flush.
      const std::size_t n = len_;
      len_ = 0;
      // Noted first, since the sink may exchange buf_ during the write.
      note_drained({buf_.get(), n});
      dst_.write_buffer(buf_, capacity_ + slack, n);
   }

   void output::write_long(std::string_view text)
   {
      drain();
      if (text.size() >= capacity_)
      {
         note_drained(text);
         dst_.write(text.data(), text.size());
         return;
      }
      std::memcpy(buf_.get(), text.data(), text.size());
      len_ = text.size();
   }

   void output::fill_long(char c, std::size_t n)
   {
      while (n > 0)
      {
         if (len_ == capacity_) drain();
         // At least 1, as a full buffer was just drained: with capacity 100, 90 bytes held and n
         // 150, the rounds take 10, 100 and 40.
         const std::size_t k = std::min(n, capacity_ - len_);
         std::memset(buf_.get() + len_, c, k);
         len_ += k;
         n -= k;
      }
   }

}  // namespace lorvi::io
