#include "fs/dir.h"

#include <fcntl.h>
#include <sys/random.h>

#include <cerrno>

namespace lorvi::fs {

std::optional<located> locate(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  located where;
  where.base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (where.base.empty() || where.base == "." || where.base == "..") return std::nullopt;
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : path.substr(0, slash);
  where.dir = unique_fd(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!where.dir) return std::nullopt;
  return where;
}

bool names_file_at(int dir, const std::string& name, const file_id& id) {
  struct stat info {};
  return ::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && id_of(info) == id;
}

bool name_is_free_at(int dir, const std::string& name) {
  struct stat info {};
  return ::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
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
