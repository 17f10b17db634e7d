#include "driver/pipeline.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <optional>
#include <string>

#include "driver/options.h"
#include "fs/fd.h"
#include "fs/lock.h"
#include "fs/metadata.h"
#include "fs/replace.h"
#include "indent/reindent.h"
#include "split/splitter.h"

namespace lorvi::driver {
namespace {

using lorvi::fs::file_id;
using lorvi::fs::unique_fd;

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

const std::string split_name(temp_input);
const std::string result_name(temp_output);

/// Opens the file for reading. A symbolic link, a FIFO or a device is refused before it is
/// ever read: what the run reads and replaces is the file the name itself holds.
unique_fd open_input(const std::string& file_name, struct stat& info) {
  unique_fd fd(
      ::open(file_name.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    if (errno == ELOOP) throw failure(exit_code::cannot_read, not_regular_message(file_name));
    throw failure(exit_code::cannot_read, not_found_message(file_name));
  }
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
  return ::stat(name.c_str(), &other) == 0 && fs::id_of(other) == fs::id_of(info);
}

bool name_is_free(const std::string& name) {
  struct stat info {};
  return ::lstat(name.c_str(), &info) != 0 && errno == ENOENT;
}

/// True when the backup name is the file's own entry (a file system that ignores case) or a
/// symbolic link to it. A second hard link is no such name: it is what an early end leaves, the
/// original under both names, and replacing it loses nothing.
bool backup_is_the_file(const std::string& backup_name, const struct stat& info) {
  struct stat entry {};
  if (::lstat(backup_name.c_str(), &entry) != 0) return false;
  if (S_ISLNK(entry.st_mode)) return same_file(backup_name, info);
  return fs::id_of(entry) == fs::id_of(info) && entry.st_nlink == 1;
}

/// Deleting an old backup or temporary file must never delete the file itself.
void refuse_self_names(const std::string& file_name, const std::string& backup_name,
                       const struct stat& info) {
  if (backup_is_the_file(backup_name, info) || same_file(split_name, info) ||
      same_file(result_name, info)) {
    throw failure(exit_code::bad_name, self_name_message(file_name));
  }
}

/// The temporary files of one run in the current directory. The first one is also the run's
/// lock on both names. Whatever way the run ends, the names are removed (the second one's
/// after its rename, or kept on purpose), the second before the first, so that no other run
/// can take the names before this one has left them.
class temp_files {
 public:
  temp_files() = default;
  temp_files(const temp_files&) = delete;
  temp_files& operator=(const temp_files&) = delete;
  ~temp_files() {
    drop_result();
    remove_split();
  }

  /// Takes the first temporary file, empty, waiting for a run of this user before this one.
  void lock() {
    fs::locked_file taken = fs::lock_temp_file(split_name.c_str());
    switch (taken.status) {
      case fs::lock_status::locked:
        break;
      case fs::lock_status::cannot_lock:
        throw failure(exit_code::cannot_write, lock_message(temp_input));
      case fs::lock_status::not_ours:
        throw failure(exit_code::cannot_write, foreign_temp_message(temp_input));
      case fs::lock_status::cannot_create:
        throw failure(exit_code::cannot_write, create_message(temp_input));
    }
    split_ = std::move(taken.fd);
    split_id_ = fs::id_of_fd(split_.get());
  }
  int split() const { return split_.get(); }
  /// True while the first temporary file is still this run's, and so the names are.
  bool still_locked() const { return fs::names_file(split_name.c_str(), split_id_); }

  /// Creates the second temporary file afresh. An old one of this user is deleted first;
  /// anything else under the name (a link, another user's file) stops the run.
  void create_result() {
    struct stat info {};
    if (::lstat(result_name.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        info.st_uid == ::geteuid()) {
      ::unlink(result_name.c_str());
    }
    result_ = unique_fd(
        ::open(result_name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!result_) throw failure(exit_code::cannot_write, create_message(temp_output));
    result_id_ = fs::id_of_fd(result_.get());
    result_named_ = true;
  }
  int result() const { return result_.get(); }
  const file_id& result_id() const { return result_id_; }
  /// Closes the second temporary file; false when the close reports lost data.
  bool close_result() { return result_.close(); }
  /// The second temporary file is no longer under its name, or is to stay there.
  void release_result() { result_named_ = false; }

  /// Removes the first temporary file and lets the lock go; false when the name stays.
  bool remove_split() {
    if (!split_) return true;
    bool removed = true;
    if (still_locked() && ::unlink(split_name.c_str()) != 0) {
      removed = false;
      (void)::ftruncate(split_.get(), 0);  // no copy of the text is left behind
    }
    split_.close();
    return removed;
  }

 private:
  void drop_result() {
    if (result_named_ && fs::names_file(result_name.c_str(), result_id_)) {
      ::unlink(result_name.c_str());
    }
    result_named_ = false;
  }

  unique_fd split_;
  file_id split_id_;
  unique_fd result_;
  file_id result_id_;
  bool result_named_ = false;
};

/// How the original text came to be under the backup name as well.
enum class backup_kind {
  link,    ///< a second name: the file keeps its own name and text until the result replaces it
  rename,  ///< no hard links here: the file was renamed, and an early end renames it back
};

/// Makes the backup of the file the run has read, and checks that it is that very file.
backup_kind make_backup(const std::string& file_name, const std::string& backup_name,
                        const file_id& original) {
  struct stat info {};
  if (::lstat(backup_name.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
    ::unlink(backup_name.c_str());
  }
  if (::link(file_name.c_str(), backup_name.c_str()) == 0) {
    if (fs::names_file(backup_name.c_str(), original)) return backup_kind::link;
    ::unlink(backup_name.c_str());  // the name came to stand for another file meanwhile
  } else if (::rename(file_name.c_str(), backup_name.c_str()) == 0) {
    if (fs::names_file(backup_name.c_str(), original)) return backup_kind::rename;
    ::rename(backup_name.c_str(), file_name.c_str());
  }
  throw failure(exit_code::cannot_rename, backup_message(file_name, backup_name));
}

/// The original under the file's name after an early end, where the backup took it away.
/// Answers the name that holds it.
std::string put_original_back(backup_kind kind, const std::string& file_name,
                              const std::string& backup_name, const file_id& original) {
  if (kind == backup_kind::link) {
    return fs::names_file(file_name.c_str(), original) ? file_name : backup_name;
  }
  if (name_is_free(file_name) && fs::names_file(backup_name.c_str(), original) &&
      ::rename(backup_name.c_str(), file_name.c_str()) == 0) {
    return file_name;
  }
  return backup_name;
}

/// True when the file's name still holds what the run left there: the original, or nothing
/// when the backup took it away.
bool file_name_unchanged(backup_kind kind, const std::string& file_name, const file_id& original) {
  return kind == backup_kind::link ? fs::names_file(file_name.c_str(), original)
                                   : name_is_free(file_name);
}

/// Everything the run needs to put the result under the file's name.
struct replacement {
  const std::string& file_name;
  const std::string& backup_name;
  int original_fd;
  const struct stat& original;
  backup_kind backup;
};

/// On another file system than the current directory: the result, read through `result`, is
/// copied into a new file beside the file, which then replaces it in one rename. False when any
/// step failed.
bool copy_over(const replacement& r, int result) {
  fs::sibling_file copy(r.file_name);
  if (!copy || !fs::copy_contents(result, copy.fd()) || !copy.finish(r.original_fd, r.original)) {
    return false;
  }
  return copy.replace(r.backup == backup_kind::link ? std::optional(fs::id_of(r.original))
                                                    : std::nullopt);
}

/// Puts the result under the file's name, but only while the name holds what this run left
/// there and the temporary names are still this run's: nothing else is ever replaced.
void put_result_in_place(const replacement& r, temp_files& files) {
  const file_id original = fs::id_of(r.original);
  // Closed before the rename, since a failed close means lost data; the copy across file
  // systems, if one is needed, reads through a second descriptor.
  const unique_fd copy_source(::dup(files.result()));
  if (!fs::keep_properties(r.original_fd, r.original, files.result()) || !files.close_result()) {
    throw failure(exit_code::cannot_write, write_message(temp_output));
  }
  if (!files.still_locked() || !fs::names_file(result_name.c_str(), files.result_id()) ||
      !file_name_unchanged(r.backup, r.file_name, original)) {
    const std::string holder = put_original_back(r.backup, r.file_name, r.backup_name, original);
    throw failure(exit_code::cannot_rename, replace_message(r.file_name, holder));
  }
  if (::rename(result_name.c_str(), r.file_name.c_str()) == 0) {
    files.release_result();
    return;
  }
  if (errno != EXDEV || !copy_source || !copy_over(r, copy_source.get())) {
    const std::string holder = put_original_back(r.backup, r.file_name, r.backup_name, original);
    throw failure(exit_code::cannot_rename, replace_message(r.file_name, holder));
  }
}

exit_code run_on_file(std::span<const std::string_view> args, const std::string& file_name,
                      const std::string& backup_name, std::ostream& out) {
  struct stat original {};
  unique_fd in = open_input(file_name, original);
  refuse_self_names(file_name, backup_name, original);
  temp_files files;
  files.lock();
  // A run that waited for the lock may find the file replaced by the run before it: it takes
  // the text that is there now.
  if (!fs::names_file(file_name.c_str(), fs::id_of(original))) {
    in = open_input(file_name, original);
    refuse_self_names(file_name, backup_name, original);
  }

  // The first pass, from the file into the first temporary file.
  {
    fd_source src(in.get(), file_name);
    fd_sink dst(files.split(), temp_input);
    split::split_braces(src, dst);
  }
  const backup_kind backup = make_backup(file_name, backup_name, fs::id_of(original));
  out << progress_message(backup_name) << std::flush;

  // From here on, every early end leaves the original text under the file's name.
  try {
    files.create_result();
    const indent::settings settings = read_options(args);
    // The second pass reads what the first one wrote, through the descriptor it wrote with.
    if (::lseek(files.split(), 0, SEEK_SET) != 0) {
      throw failure(exit_code::cannot_read, read_error_message(file_name));
    }
    fd_source src(files.split(), file_name);
    fd_sink dst(files.result(), temp_output);
    try {
      indent::reindent(src, settings, dst);
    } catch (const indent::overflow_stop& stop) {
      files.release_result();  // the output written up to the stop stays for the user
      if (!files.close_result()) throw failure(exit_code::cannot_write, write_message(temp_output));
      throw failure(exit_code::overflow, overflow_message(stop.pending()));
    }
    put_result_in_place({file_name, backup_name, in.get(), original, backup}, files);
  } catch (...) {
    put_original_back(backup, file_name, backup_name, fs::id_of(original));
    throw;
  }
  if (!files.remove_split()) throw failure(exit_code::cannot_write, delete_message(temp_input));
  out << success_message(file_name) << std::flush;
  return exit_code::success;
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
  try {
    return run_on_file(args, file_name, backup_name, out);
  } catch (const std::bad_alloc&) {
    // Everything the run made is gone by now, and the file is as it was.
    throw failure(exit_code::out_of_memory, memory_message(file_name));
  }
}

}  // namespace lorvi::driver
