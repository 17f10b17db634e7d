#include "driver/pipeline.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <optional>
#include <string>

#include "driver/options.h"
#include "fs/dir.h"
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
    if (!fs::write_all(fd_, data, n)) {
      throw failure(exit_code::cannot_write, write_message(temp_name_));
    }
  }

 private:
  int fd_;
  std::string_view temp_name_;
};

const std::string split_name(temp_input);
const std::string result_name(temp_output);

/// The size of the buffers for a file of `size` bytes.
std::size_t chunk_for(off_t size) {
  return io::chunk_for(static_cast<std::size_t>(std::max<off_t>(size, 0)));
}

/// The last component of a name.
std::string base_of(const std::string& name) { return name.substr(name.rfind('/') + 1); }

/// The file the run works on, reached through its directory: see fs::locate.
struct the_file {
  const std::string& name;  ///< as given, for messages
  fs::located at;           ///< its directory and its name there
  unique_fd fd;             ///< open for reading
  struct stat info {};      ///< its status when opened
  file_id id() const { return fs::id_of(info); }
  /// True while its name still holds the file that was opened.
  bool in_place() const { return fs::names_file_at(at.dir.get(), at.base, id()); }
};

/// Opens the file for reading. A symbolic link, a FIFO or a device is refused before it is
/// ever read: what the run reads and replaces is the file the name itself holds.
void open_input(the_file& f) {
  f.fd = unique_fd(::openat(f.at.dir.get(), f.at.base.c_str(),
                            O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!f.fd) {
    if (errno == ELOOP) throw failure(exit_code::cannot_read, not_regular_message(f.name));
    throw failure(exit_code::cannot_read, not_found_message(f.name));
  }
  if (::fstat(f.fd.get(), &f.info) != 0) {
    throw failure(exit_code::cannot_read, read_error_message(f.name));
  }
  if (!S_ISREG(f.info.st_mode)) throw failure(exit_code::cannot_read, not_regular_message(f.name));
  // O_NONBLOCK, which kept a FIFO from blocking the open, means nothing to a regular file.
}

bool same_file(const std::string& name, const struct stat& info) {
  struct stat other {};
  return ::stat(name.c_str(), &other) == 0 && fs::id_of(other) == fs::id_of(info);
}

/// True when the backup name is the file's own entry (a file system that ignores case) or a
/// symbolic link to it. A second hard link is no such name: it is what an early end leaves, the
/// original under both names, and replacing it loses nothing.
bool backup_is_the_file(const the_file& f, const std::string& backup_base) {
  struct stat entry {};
  if (::fstatat(f.at.dir.get(), backup_base.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
    return false;
  }
  if (S_ISLNK(entry.st_mode)) {
    struct stat target {};
    return ::fstatat(f.at.dir.get(), backup_base.c_str(), &target, 0) == 0 &&
           fs::id_of(target) == f.id();
  }
  return fs::id_of(entry) == f.id() && entry.st_nlink == 1;
}

/// Deleting an old backup or temporary file must never delete the file itself.
void refuse_self_names(const the_file& f, const std::string& backup_base) {
  if (backup_is_the_file(f, backup_base) || same_file(split_name, f.info) ||
      same_file(result_name, f.info)) {
    throw failure(exit_code::bad_name, self_name_message(f.name));
  }
}

/// The temporary files of one run in the current directory. The first one is also the run's
/// lock on both names; the second is locked too, so that a run that finds it can tell a live
/// one from one left by a run that was killed. Whatever way the run ends, the names are removed
/// (the second one's after its rename, or kept on purpose), the second before the first, so
/// that no other run can take the names before this one has left them.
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
    split_id_ = taken.id;
  }
  int split() const { return split_.get(); }
  /// True while the first temporary file is still this run's, and so the names are.
  bool still_locked() const { return fs::names_file(split_name.c_str(), split_id_); }

  /// Creates the second temporary file afresh. An old one of this user's that no live run
  /// holds is deleted first; anything else under the name (a link, another user's file, the
  /// file of a run that still goes on) stops the run.
  void create_result() {
    struct stat info {};
    if (::lstat(result_name.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        info.st_uid == ::geteuid()) {
      const unique_fd old(
          ::open(result_name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
      if (old && ::flock(old.get(), LOCK_EX | LOCK_NB) != 0) {
        throw failure(exit_code::cannot_write, lock_message(temp_output));
      }
      if (old && fs::names_file(result_name.c_str(), fs::id_of_fd(old.get()))) {
        ::unlink(result_name.c_str());
      }
    }
    result_ = unique_fd(
        ::open(result_name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!result_) throw failure(exit_code::cannot_write, create_message(temp_output));
    result_id_ = fs::id_of_fd(result_.get());
    result_named_ = true;
    (void)::flock(result_.get(), LOCK_EX | LOCK_NB);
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

/// The name that holds the original text after a failed replacement.
const std::string& holder(const the_file& f, const std::string& backup_name) {
  return f.in_place() ? f.name : backup_name;
}

/// Puts the result under the file's name, but only while the name holds the file that was read
/// and the temporary names are still this run's: nothing else is ever replaced. On another file
/// system than the current directory, the result is copied into a new file beside the file,
/// which then replaces it.
void put_result_in_place(const the_file& f, const std::string& backup_name, temp_files& files) {
  // Written out from now on, as a rename over the file would have ext4 do; closed before the
  // names change, since a failed close means lost data.
  (void)::sync_file_range(files.result(), 0, 0, SYNC_FILE_RANGE_WRITE);
  if (!fs::keep_properties(f.fd.get(), f.info, files.result()) || !files.close_result()) {
    throw failure(exit_code::cannot_write, write_message(temp_output));
  }
  if (!files.still_locked()) {
    throw failure(exit_code::cannot_rename, replace_message(f.name, holder(f, backup_name)));
  }
  const int dir = f.at.dir.get();
  switch (fs::swap_into(AT_FDCWD, result_name, files.result_id(), dir, f.at.base, f.id())) {
    case fs::swap_result::replaced:
      files.release_result();
      return;
    case fs::swap_result::refused:
      throw failure(exit_code::cannot_rename, replace_message(f.name, holder(f, backup_name)));
    case fs::swap_result::failed:
      break;
  }
  // On another file system: the result, opened again and checked to be this run's, is copied.
  const unique_fd copy_source(
      errno == EXDEV ? ::open(result_name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC) : -1);
  if (copy_source && fs::id_of_fd(copy_source.get()) == files.result_id()) {
    fs::sibling_file copy(dir, f.at.base);
    if (copy && fs::copy_contents(copy_source.get(), copy.fd()) &&
        copy.finish(f.fd.get(), f.info) && copy.replace(f.id())) {
      return;
    }
  }
  throw failure(exit_code::cannot_rename, replace_message(f.name, holder(f, backup_name)));
}

exit_code run_on_file(std::span<const std::string_view> args, const std::string& file_name,
                      const std::string& backup_name, io::text_out& out) {
  // Every message is made before the file is touched: running out of memory later cannot
  // leave a step half done for the sake of a message.
  const std::string progress = progress_message(backup_name);
  const std::string success = success_message(file_name);
  const std::string backup_base = base_of(backup_name);

  std::optional<fs::located> at = fs::locate(file_name);
  if (!at) throw failure(exit_code::cannot_read, not_found_message(file_name));
  the_file f{file_name, std::move(*at), unique_fd(), {}};
  open_input(f);
  refuse_self_names(f, backup_base);
  temp_files files;
  files.lock();
  // A run that waited for the lock may find the file replaced by the run before it: it takes
  // the text that is there now.
  if (!f.in_place()) {
    open_input(f);
    refuse_self_names(f, backup_base);
  }

  // The first pass, from the file into the first temporary file.
  {
    fd_source src(f.fd.get(), file_name);
    fd_sink dst(files.split(), temp_input);
    split::split_braces(src, dst, chunk_for(f.info.st_size));
  }
  // The file keeps its name and text until the result replaces it: every early end from here
  // on leaves it as it was.
  if (!fs::back_up(f.at.dir.get(), f.at.base, backup_base, f.fd.get(), f.info)) {
    throw failure(exit_code::cannot_rename, backup_message(file_name, backup_name));
  }
  out << progress;
  out.flush();

  files.create_result();
  const indent::settings settings = read_options(args);
  // The second pass reads what the first one wrote, through the descriptor it wrote with.
  const off_t split_size = ::lseek(files.split(), 0, SEEK_CUR);
  if (split_size < 0 || ::lseek(files.split(), 0, SEEK_SET) != 0) {
    throw failure(exit_code::cannot_read, read_error_message(file_name));
  }
  {
    fd_source src(files.split(), file_name);
    fd_sink dst(files.result(), temp_output);
    try {
      indent::reindent(src, settings, dst, chunk_for(split_size));
    } catch (const indent::overflow_stop& stop) {
      files.release_result();  // the output written up to the stop stays for the user
      if (!files.close_result()) throw failure(exit_code::cannot_write, write_message(temp_output));
      throw failure(exit_code::overflow, overflow_message(stop.pending()));
    }
  }
  put_result_in_place(f, backup_name, files);
  if (!files.remove_split()) throw failure(exit_code::cannot_write, delete_message(temp_input));
  out << success;
  out.flush();
  return exit_code::success;
}

}  // namespace

exit_code run(std::span<const std::string_view> args, io::text_out& out) {
  if (args.empty()) {
    out << usage_text();
    return exit_code::usage;
  }
  const std::string file_name(args[0]);
  if (has_backup_extension(file_name)) {
    throw failure(exit_code::bad_name, backup_extension_message());
  }
  const std::string backup_name = backup_name_for(file_name);
  // Running out of memory is passed on as it is: the caller reports it without asking for more.
  return run_on_file(args, file_name, backup_name, out);
}

}  // namespace lorvi::driver
