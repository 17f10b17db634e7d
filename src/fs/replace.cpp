#include "fs/replace.h"

#include <fcntl.h>
#include <stdlib.h>  // mkostemp

#include <cerrno>
#include <cstdio>

#include "fs/metadata.h"

namespace lorvi::fs {
namespace {

bool write_all(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t put = ::write(fd, data, n);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace

sibling_file::sibling_file(const std::string& target) : target_(target) {
  const std::size_t slash = target.rfind('/');
  name_ =
      (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + ".lorvi-XXXXXX";
  fd_ = unique_fd(::mkostemp(name_.data(), O_CLOEXEC));
  if (!fd_) name_.clear();
}

sibling_file::~sibling_file() {
  if (!name_.empty()) ::unlink(name_.c_str());
}

bool sibling_file::write(std::string_view text) {
  return write_all(fd(), text.data(), text.size());
}

bool sibling_file::finish(int original_fd, const struct stat& original) {
  return keep_properties(original_fd, original, fd()) && fd_.close();
}

bool sibling_file::replace(std::optional<file_id> original) {
  struct stat info {};
  const bool unchanged = original ? names_file(target_.c_str(), *original)
                                  : ::lstat(target_.c_str(), &info) != 0 && errno == ENOENT;
  if (name_.empty() || !unchanged || ::rename(name_.c_str(), target_.c_str()) != 0) return false;
  name_.clear();
  return true;
}

bool copy_contents(int from, int to) {
  if (::lseek(from, 0, SEEK_SET) != 0) return false;
  std::string buf(std::size_t{1} << 18, '\0');
  for (;;) {
    const ssize_t got = ::read(from, buf.data(), buf.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    if (!write_all(to, buf.data(), static_cast<std::size_t>(got))) return false;
  }
}

bool read_all(int fd, std::string& text) {
  struct stat info {};
  if (::fstat(fd, &info) == 0 && info.st_size > 0) {
    text.reserve(static_cast<std::size_t>(info.st_size));
  }
  char buf[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    text.append(buf, static_cast<std::size_t>(got));
  }
}

}  // namespace lorvi::fs
