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
