#include "fs/replace.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

#include "fs/dir.h"
#include "fs/metadata.h"

namespace lorvi::fs {
sibling_file::sibling_file(int dir, std::string target) : dir_(dir), target_(std::move(target)) {
  fd_ = create_unique_at(dir_, name_);
  if (!fd_) {
    name_.clear();
  } else {
    id_ = id_of_fd(fd_.get());
  }
}

sibling_file::~sibling_file() {
  if (!name_.empty() && names_file_at(dir_, name_, id_)) ::unlinkat(dir_, name_.c_str(), 0);
}

bool sibling_file::write(std::string_view text) {
  return write_all(fd(), text.data(), text.size());
}

bool sibling_file::finish(int original_fd, const struct stat& original) {
  // Written out from now on, as a rename over a file would have ext4 do: the text is on its way
  // to the disk when it takes the file's place.
  (void)::sync_file_range(fd(), 0, 0, SYNC_FILE_RANGE_WRITE);
  return keep_properties(original_fd, original, fd()) && fd_.close();
}

bool sibling_file::replace(const file_id& original) {
  if (name_.empty()) return false;
  if (swap_into(dir_, name_, id_, dir_, target_, original) != swap_result::replaced) return false;
  name_.clear();
  return true;
}

bool sibling_file::replace_any() {
  if (name_.empty() || ::renameat(dir_, name_.c_str(), dir_, target_.c_str()) != 0) {
    return false;
  }
  name_.clear();
  // Someone who can write the directory may have renamed another file under our name between
  // the check and the rename: then the target holds that file, and this is no success.
  return names_file_at(dir_, target_, id_);
}

bool back_up(int dir, const std::string& name, const std::string& backup, int fd,
             const struct stat& info) {
  const file_id original = id_of(info);
  if (!names_file_at(dir, name, original)) return false;
  // A second link under a fresh name, checked, then renamed over the old backup in one step.
  std::string link_name;
  if (link_unique_at(dir, name, link_name)) {
    if (names_file_at(dir, link_name, original) &&
        ::renameat(dir, link_name.c_str(), dir, backup.c_str()) == 0) {
      // Where the old backup was a link to the file already, the rename does nothing.
      if (names_file_at(dir, link_name, original)) ::unlinkat(dir, link_name.c_str(), 0);
      return names_file_at(dir, backup, original);
    }
    ::unlinkat(dir, link_name.c_str(), 0);  // a name of this run's own making
    return false;
  }
  // No hard links here (or none to a file of someone else's): a copy.
  sibling_file copy(dir, backup);
  return copy && copy_contents(fd, copy.fd()) && copy.finish(fd, info) && copy.replace_any();
}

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

bool read_all(int fd, std::string& text, std::size_t size) {
  // Read straight into the text: one read for a file of the expected size, one to see its end.
  std::size_t have = text.size();
  text.resize(have + (size > 0 ? size + 1 : std::size_t{1} << 16));
  for (;;) {
    if (have == text.size()) text.resize(text.size() * 2);
    const ssize_t got = ::read(fd, text.data() + have, text.size() - have);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      text.resize(have);
      return false;
    }
    if (got == 0) {
      text.resize(have);
      return true;
    }
    have += static_cast<std::size_t>(got);
  }
}

}  // namespace lorvi::fs
