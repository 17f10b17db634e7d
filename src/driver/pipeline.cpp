#include "driver/pipeline.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "driver/options.h"
#include "indent/reindent.h"
#include "split/splitter.h"

namespace lorvi::driver {
namespace {

/// A file descriptor closed when it goes out of scope, unless close() reported on it first.
class unique_fd {
 public:
  unique_fd() = default;
  explicit unique_fd(int fd) : fd_(fd) {}
  unique_fd(unique_fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  unique_fd& operator=(unique_fd&&) = delete;
  ~unique_fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  /// Closes now; false when the close reports an error (buffered data may be lost).
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_ = -1;
};

/// Reads a file; a read error ends the run instead of passing for the end of the file.
class fd_source final : public io::source {
 public:
  fd_source(int fd, std::string_view file_name) : fd_(fd), file_name_(file_name) {}
  std::size_t read(char* buf, std::size_t n) override {
    for (;;) {
      const ssize_t got = ::read(fd_, buf, n);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) throw failure(exit_code::cannot_read, read_error_message(file_name_));
    }
  }

 private:
  int fd_;
  std::string_view file_name_;
};

/// Writes a temporary file; every short or failed write ends the run.
class fd_sink final : public io::sink {
 public:
  fd_sink(int fd, std::string_view temp_name) : fd_(fd), temp_name_(temp_name) {}
  void write(const char* data, std::size_t n) override {
    while (n > 0) {
      const ssize_t put = ::write(fd_, data, n);
      if (put < 0) {
        if (errno == EINTR) continue;
        throw failure(exit_code::cannot_write, write_message(temp_name_));
      }
      data += put;
      n -= static_cast<std::size_t>(put);
    }
  }

 private:
  int fd_;
  std::string_view temp_name_;
};

std::string to_string(std::string_view name) { return std::string(name); }

/// Holds an exclusive lock on the current directory, where the temporary files live, so that
/// runs at once in one directory take turns. Without a readable directory there is no lock.
unique_fd lock_current_directory() {
  unique_fd dir(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) {
    while (::flock(dir.get(), LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  return dir;
}

/// Opens the file for reading; a FIFO or a device is refused before it is ever read.
unique_fd open_input(const std::string& file_name, struct stat& info) {
  unique_fd fd(::open(file_name.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) throw failure(exit_code::cannot_read, not_found_message(file_name));
  if (::fstat(fd.get(), &info) != 0) {
    throw failure(exit_code::cannot_read, read_error_message(file_name));
  }
  if (!S_ISREG(info.st_mode)) throw failure(exit_code::cannot_read, not_regular_message(file_name));
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

bool same_file(const std::string& name, const struct stat& info) {
  struct stat other {};
  return ::stat(name.c_str(), &other) == 0 && other.st_dev == info.st_dev &&
         other.st_ino == info.st_ino;
}

/// Deleting an old backup or temporary file must never delete the file itself.
void refuse_self_names(const std::string& file_name, const std::string& backup_name,
                       const struct stat& info) {
  for (const std::string& name : {backup_name, to_string(temp_input), to_string(temp_output)}) {
    if (same_file(name, info)) throw failure(exit_code::bad_name, self_name_message(file_name));
  }
}

/// Creates a temporary file afresh. An old temporary file is deleted first; anything else under
/// the name (a link planted there, a name that appeared meanwhile) stops the run.
unique_fd create_temp(std::string_view temp_name) {
  const std::string name(temp_name);
  struct stat info {};
  if (::lstat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode)) ::unlink(name.c_str());
  unique_fd fd(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) throw failure(exit_code::cannot_write, create_message(temp_name));
  return fd;
}

/// Closes a temporary file, giving it the original's permission bits when it is to become the
/// file; a failed close means lost data.
void finish_temp(unique_fd& fd, std::string_view temp_name, std::optional<mode_t> mode) {
  if (mode) ::fchmod(fd.get(), *mode);
  if (!fd.close()) throw failure(exit_code::cannot_write, write_message(temp_name));
}

/// Makes the backup. A hard link keeps the original under the file's name as well, so that
/// the name is never missing; where links are not possible, the file is renamed.
void make_backup(const std::string& file_name, const std::string& backup_name) {
  struct stat info {};
  if (::lstat(backup_name.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
    ::unlink(backup_name.c_str());
  }
  if (::link(file_name.c_str(), backup_name.c_str()) == 0) return;
  if (::rename(file_name.c_str(), backup_name.c_str()) == 0) return;
  throw failure(exit_code::cannot_rename, backup_message(file_name, backup_name));
}

/// Copies a temporary file to the file's name on another file system. The name gets a new file
/// of its own, so that the original, which may share the old one with the backup, is untouched.
bool copy_into(std::string_view temp_name, const std::string& file_name, mode_t mode) {
  const std::string temp(temp_name);
  unique_fd in(::open(temp.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return false;
  ::unlink(file_name.c_str());
  unique_fd out(
      ::open(file_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out) return false;
  try {
    fd_source src(in.get(), temp_name);
    fd_sink dst(out.get(), temp_name);
    std::string buf(io::default_chunk, '\0');
    for (std::size_t n = src.read(buf.data(), buf.size()); n > 0;
         n = src.read(buf.data(), buf.size())) {
      dst.write(buf.data(), n);
    }
  } catch (const failure&) {
    return false;
  }
  ::fchmod(out.get(), mode);
  return out.close();
}

/// After a failed replacement: the original back under the file's name where possible.
/// Answers the name that holds the original.
std::string restore_original(const std::string& file_name, const std::string& backup_name) {
  struct stat info {};
  if (::stat(backup_name.c_str(), &info) == 0 && same_file(file_name, info)) return file_name;
  if (::rename(backup_name.c_str(), file_name.c_str()) == 0) return file_name;
  return backup_name;
}

/// Puts a temporary file under the file's name in one rename, or by a copy across file systems.
/// The split text, which the result replaces soon, is swapped with the file instead where the
/// file system allows it: a rename over a file has ext4 write the renamed text out at once. The
/// temporary name then holds a second link to the original (the backup is the first) and goes.
void put_under_name(std::string_view temp_name, const std::string& file_name,
                    const std::string& backup_name, mode_t mode, bool is_result = true) {
  const std::string temp(temp_name);
  if (!is_result &&
      ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, file_name.c_str(), RENAME_EXCHANGE) == 0) {
    ::unlink(temp.c_str());  // if it stays, the next run deletes it as an old temporary file
    return;
  }
  if (::rename(temp.c_str(), file_name.c_str()) == 0) return;
  if (errno == EXDEV && copy_into(temp_name, file_name, mode)) {
    ::unlink(temp.c_str());
    return;
  }
  const std::string holder = restore_original(file_name, backup_name);
  throw failure(exit_code::cannot_rename, replace_message(file_name, holder));
}

}  // namespace

exit_code run(std::span<const std::string_view> args, std::ostream& out) {
  if (args.empty()) {
    out << usage_text();
    return exit_code::usage;
  }
  const std::string file_name(args[0]);
  if (has_backup_extension(file_name)) {
    throw failure(exit_code::bad_name, backup_extension_message());
  }
  const std::string backup_name = backup_name_for(file_name);
  const unique_fd lock = lock_current_directory();

  // The first pass, from the file into the first temporary file.
  struct stat original {};
  {
    unique_fd in = open_input(file_name, original);
    refuse_self_names(file_name, backup_name, original);
    unique_fd split = create_temp(temp_input);
    fd_source src(in.get(), file_name);
    fd_sink dst(split.get(), temp_input);
    split::split_braces(src, dst);
    finish_temp(split, temp_input, original.st_mode & 07777);
  }
  make_backup(file_name, backup_name);
  out << progress_message(backup_name) << std::flush;
  put_under_name(temp_input, file_name, backup_name, original.st_mode & 07777, /*is_result=*/false);

  // The second pass, from the split text into the second temporary file.
  struct stat split_info {};
  unique_fd in = open_input(file_name, split_info);
  unique_fd result = create_temp(temp_output);
  const indent::settings settings = read_options(args);
  fd_source src(in.get(), file_name);
  fd_sink dst(result.get(), temp_output);
  try {
    indent::reindent(src, settings, dst);
  } catch (const indent::overflow_stop& stop) {
    finish_temp(result, temp_output, std::nullopt);  // the partial result stays for the user
    throw failure(exit_code::overflow, overflow_message(stop.pending()));
  }
  finish_temp(result, temp_output, original.st_mode & 07777);
  in.close();
  put_under_name(temp_output, file_name, backup_name, original.st_mode & 07777);
  out << success_message(file_name) << std::flush;
  return exit_code::success;
}

}  // namespace lorvi::driver
