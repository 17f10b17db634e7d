// Replacing a file with new text: a new file beside it, with the original's properties, renamed
// over it only while its name still holds the original. Both command lines replace files so.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

#include "fs/fd.h"

namespace lorvi::fs {

/// A new file in the directory of `target`, under a name of its own (".lorvi-XXXXXX", created
/// exclusively, mode 0600). Removed when it goes out of scope, unless it replaced the target.
class sibling_file {
 public:
  explicit sibling_file(const std::string& target);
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
  /// Renames it over the target, if the target's name still holds `original` (or nothing, when
  /// there is no original); false otherwise, or when the rename fails.
  bool replace(std::optional<file_id> original);

 private:
  std::string target_;
  std::string name_;
  unique_fd fd_;
};

/// Copies everything from a descriptor's start to another descriptor; false on any error.
bool copy_contents(int from, int to);

/// Reads the whole file open on fd into text; false on a read error.
bool read_all(int fd, std::string& text);

}  // namespace lorvi::fs
