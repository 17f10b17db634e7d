// Replacing a file with new text: a new file beside it, with the original's properties, renamed
// over it only while its name still holds the original; and the backup of a file. Both command
// lines replace files so.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "fs/fd.h"

namespace lorvi::fs {

/// A new file in `dir` beside the file `target` (a name in `dir`). Removed when it goes out of
/// scope, unless it replaced the target.
class sibling_file {
 public:
  sibling_file(int dir, std::string target);
  sibling_file(const sibling_file&) = delete;
  sibling_file& operator=(const sibling_file&) = delete;
  ~sibling_file();

  /// False when the file could not be created.
  explicit operator bool() const { return static_cast<bool>(fd_); }
  int fd() const { return fd_.get(); }

  /// Writes all of text; false on any error.
  bool write(std::string_view text);
  /// Gives it the properties of the original (see keep_properties) and closes it; false when
  /// either fails.
  bool finish(int original_fd, const struct stat& original);
  /// Renames it over the target, if the target's name still holds `original`, and checks that
  /// the name then holds this file. False otherwise, or when the rename fails.
  bool replace(const file_id& original);
  /// Renames it over the target, whatever the target's name held.
  bool replace_any();

 private:
  int dir_;
  std::string target_;
  std::string name_;
  unique_fd fd_;
  file_id id_;
};

/// Puts the text of the file open on `fd` (whose status is `info`, and which `name` in `dir`
/// stood for when it was read) under `backup` in `dir` as well: a second link to it where
/// possible, else a copy with its properties. An old backup is replaced only by a complete
/// one, and only while `name` still holds that file. False when the backup was not made.
bool back_up(int dir, const std::string& name, const std::string& backup, int fd,
             const struct stat& info);

/// Writes all n bytes from data, through short writes and interruptions; false on an error.
bool write_all(int fd, const char* data, std::size_t n);

/// Copies everything from a descriptor's start to another descriptor; false on any error.
bool copy_contents(int from, int to);

/// Reads the whole file open on fd into text, `size` bytes expected; false on a read error.
bool read_all(int fd, std::string& text, std::size_t size = 0);

}  // namespace lorvi::fs
