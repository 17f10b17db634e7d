#include "io/stream.h"

#include <algorithm>

namespace lorvi::io {

std::size_t string_source::read(char* buf, std::size_t n) {
  const std::size_t count = std::min({n, max_piece_, text_.size() - pos_});
  std::memcpy(buf, text_.data() + pos_, count);
  pos_ += count;
  return count;
}

bool input::refill() {
  if (at_end_) return false;
  pos_ = 0;
  len_ = src_.read(buf_.data(), chunk_);
  std::fill_n(buf_.begin() + static_cast<std::ptrdiff_t>(len_), input::padding, sentinel);
  if (len_ == 0) at_end_ = true;
  return len_ != 0;
}

std::string_view input::get_line() {
  if (pos_ == len_ && !refill()) return {};
  const char* start = buf_.data() + pos_;
  std::size_t avail = len_ - pos_;
  if (const void* lf = std::memchr(start, '\n', avail)) {
    const auto n = static_cast<std::size_t>(static_cast<const char*>(lf) - start) + 1;
    pos_ += n;
    return {start, n};
  }
  // The line goes on past the buffer: gather it whole, however long it is.
  long_line_.assign(start, avail);
  pos_ = len_;
  while (refill()) {
    start = buf_.data();
    avail = len_;
    if (const void* lf = std::memchr(start, '\n', avail)) {
      const auto n = static_cast<std::size_t>(static_cast<const char*>(lf) - start) + 1;
      long_line_.append(start, n);
      pos_ = n;
      return long_line_;
    }
    long_line_.append(start, avail);
    pos_ = len_;
  }
  return long_line_;
}

void output::drain() {
  if (len_ == 0) return;
  // Empty the buffer before writing, so that a failed write is not repeated by a later flush.
  const std::size_t n = len_;
  len_ = 0;
  dst_.write(buf_.data(), n);
}

void output::write_long(std::string_view text) {
  drain();
  if (text.size() >= capacity_) {
    dst_.write(text.data(), text.size());
    return;
  }
  std::memcpy(buf_.data(), text.data(), text.size());
  len_ = text.size();
}

void output::fill_long(char c, std::size_t n) {
  while (n > 0) {
    if (len_ == capacity_) drain();
    const std::size_t k = std::min(n, capacity_ - len_);
    std::memset(buf_.data() + len_, c, k);
    len_ += k;
    n -= k;
  }
}

}  // namespace lorvi::io
