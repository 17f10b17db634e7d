#include "fs/dir.h"

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/random.h>

#include <algorithm>
#include <cerrno>

namespace lorvi::fs {

std::optional<located> locate(const std::string& path, std::size_t trusted) {
  const std::size_t slash = path.rfind('/');
  located where;
  where.base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (where.base.empty() || where.base == "." || where.base == "..") return std::nullopt;
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : path.substr(0, slash);
  const std::size_t start = std::min(trusted, dir.size());
  where.dir = unique_fd(
      ::open(start == 0 ? "." : dir.substr(0, start).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  // The rest, one directory at a time, never through a link.
  for (std::size_t at = start; where.dir && at < dir.size();) {
    while (at < dir.size() && dir[at] == '/') ++at;
    const std::size_t end = std::min(dir.find('/', at), dir.size());
    if (end > at) {
      const std::string part = dir.substr(at, end - at);
      where.dir = unique_fd(
          ::openat(where.dir.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    at = end;
  }
  if (!where.dir) return std::nullopt;
  return where;
}

bool names_file_at(int dir, const std::string& name, const file_id& id) {
  struct stat info {};
  return ::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && id_of(info) == id;
}

swap_result swap_into(int from_dir, const std::string& from, const file_id& from_id, int to_dir,
                      const std::string& to, const file_id& to_id) {
  if (::renameat2(from_dir, from.c_str(), to_dir, to.c_str(), RENAME_EXCHANGE) == 0) {
    if (names_file_at(to_dir, to, from_id) && names_file_at(from_dir, from, to_id)) {
      ::unlinkat(from_dir, from.c_str(), 0);  // the old file's name, now in the new one's place
      return swap_result::replaced;
    }
    ::renameat2(from_dir, from.c_str(), to_dir, to.c_str(), RENAME_EXCHANGE);
    return swap_result::refused;
  }
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return swap_result::failed;
  if (!names_file_at(from_dir, from, from_id) || !names_file_at(to_dir, to, to_id)) {
    return swap_result::refused;
  }
  if (::renameat(from_dir, from.c_str(), to_dir, to.c_str()) != 0) return swap_result::failed;
  return names_file_at(to_dir, to, from_id) ? swap_result::replaced : swap_result::refused;
}

bool unique_name(std::string& name) {
  static constexpr char letters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char random[8];
  if (::getrandom(random, sizeof random, 0) != sizeof random) return false;
  name = ".lorvi-";
  for (const unsigned char r : random) name += letters[r % (sizeof letters - 1)];
  return true;
}

unique_fd create_unique_at(int dir, std::string& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (!unique_name(name)) return unique_fd();
    unique_fd fd(
        ::openat(dir, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd || errno != EEXIST) return fd;
  }
  return unique_fd();
}

bool link_unique_at(int dir, const std::string& name, std::string& link_name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (!unique_name(link_name)) return false;
    if (::linkat(dir, name.c_str(), dir, link_name.c_str(), 0) == 0) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

}  // namespace lorvi::fs
