// Preloaded into the tool by the pipeline tests, to make calls fail that no other tool can make
// fail, and to change a directory at a chosen moment of a run, as another user could.
//
//   LORVI_FAIL=call[@name],...   each call fails: flock, fchmod, fchown, linkat (EPERM/ENOLCK),
//                                or unlink, read (pread too), pread alone, renameat and
//                                renameat2 (EIO, by the new name) where the file's name ends
//                                in `name`
//   LORVI_SWAP_AT=[call:]name    when the tool opens a path that ends in `name` (with openat:,
//                                a name relative to a directory; with linkat: or renameat:,
//                                links from or renames to it), first...
//   LORVI_SWAP_FROM, LORVI_SWAP_TO  ...renames LORVI_SWAP_FROM to LORVI_SWAP_TO, once, and then
//   LORVI_SWAP_THEN_FROM, ..._TO     this second pair, if given
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

namespace {

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

/// The name of the file open on fd.
std::string name_of(int fd) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[PATH_MAX];
  const ssize_t n = readlink(link, target, sizeof target);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

/// True when LORVI_FAIL names the call, alone or for a name that `name` ends in.
bool fails(std::string_view call, std::string_view name = {}) {
  const char* list = getenv("LORVI_FAIL");
  if (list == nullptr) return false;
  std::string_view rest(list);
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string_view item = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    const std::size_t at = item.find('@');
    if (item.substr(0, at) != call) continue;
    if (at == std::string_view::npos || ends_with(name, item.substr(at + 1))) return true;
  }
  return false;
}

void swap_if_due(std::string_view call, const char* path) {
  static bool done = false;
  const char* setting = getenv("LORVI_SWAP_AT");
  if (done || setting == nullptr || path == nullptr) return;
  std::string_view at(setting);
  std::string_view at_call = "open";
  if (const std::size_t colon = at.find(':'); colon != std::string_view::npos) {
    at_call = at.substr(0, colon);
    at = at.substr(colon + 1);
  }
  if (at_call != call || !ends_with(path, at)) return;
  done = true;
  rename(getenv("LORVI_SWAP_FROM"), getenv("LORVI_SWAP_TO"));
  if (getenv("LORVI_SWAP_THEN_FROM") != nullptr) {
    rename(getenv("LORVI_SWAP_THEN_FROM"), getenv("LORVI_SWAP_THEN_TO"));
  }
}

template <typename F>
F real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

int open_with(const char* fn, const char* path, int flags, va_list ap) {
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(ap, mode_t) : 0;
  swap_if_due("open", path);
  return real<int (*)(const char*, int, ...)>(fn)(path, flags, mode);
}

/// A read at an offset of fd fails: LORVI_FAIL names read, or pread alone, for its file.
bool pread_fails(int fd) {
  if (getenv("LORVI_FAIL") == nullptr) return false;
  const std::string name = name_of(fd);
  return fails("read", name) || fails("pread", name);
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const int fd = open_with("open", path, flags, ap);
  va_end(ap);
  return fd;
}

int open64(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const int fd = open_with("open64", path, flags, ap);
  va_end(ap);
  return fd;
}

int openat(int dir, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(ap, mode_t) : 0;
  va_end(ap);
  swap_if_due("openat", path);
  return real<int (*)(int, const char*, int, ...)>("openat")(dir, path, flags, mode);
}

int flock(int fd, int op) {
  if (fails("flock")) {
    errno = ENOLCK;
    return -1;
  }
  return real<int (*)(int, int)>("flock")(fd, op);
}

int fchmod(int fd, mode_t mode) {
  if (fails("fchmod")) {
    errno = EPERM;
    return -1;
  }
  return real<int (*)(int, mode_t)>("fchmod")(fd, mode);
}

int fchown(int fd, uid_t uid, gid_t gid) {
  if (fails("fchown")) {
    errno = EPERM;
    return -1;
  }
  return real<int (*)(int, uid_t, gid_t)>("fchown")(fd, uid, gid);
}

int unlink(const char* path) {
  if (fails("unlink", path)) {
    errno = EIO;
    return -1;
  }
  return real<int (*)(const char*)>("unlink")(path);
}

int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  swap_if_due("linkat", from);
  if (fails("linkat")) {
    errno = EPERM;
    return -1;
  }
  return real<int (*)(int, const char*, int, const char*, int)>("linkat")(from_dir, from, to_dir,
                                                                          to, flags);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  swap_if_due("renameat", to);
  if (fails("renameat", to)) {
    errno = EIO;
    return -1;
  }
  return real<int (*)(int, const char*, int, const char*)>("renameat")(from_dir, from, to_dir, to);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
  swap_if_due("renameat", to);
  if (fails("renameat", to)) {
    errno = EIO;
    return -1;
  }
  return real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(
      from_dir, from, to_dir, to, flags);
}

ssize_t read(int fd, void* buf, size_t n) {
  if (getenv("LORVI_FAIL") != nullptr && fails("read", name_of(fd))) {
    errno = EIO;
    return -1;
  }
  return real<ssize_t (*)(int, void*, size_t)>("read")(fd, buf, n);
}

ssize_t pread(int fd, void* buf, size_t n, off_t offset) {
  if (pread_fails(fd)) return errno = EIO, -1;
  return real<ssize_t (*)(int, void*, size_t, off_t)>("pread")(fd, buf, n, offset);
}

ssize_t pread64(int fd, void* buf, size_t n, off_t offset) {
  if (pread_fails(fd)) return errno = EIO, -1;
  return real<ssize_t (*)(int, void*, size_t, off_t)>("pread64")(fd, buf, n, offset);
}

}  // extern "C"
