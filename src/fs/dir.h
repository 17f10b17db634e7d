// A file named by a path, reached through its directory, held open: every later step on the file
// goes through that directory, so renaming a directory of the path meanwhile (to a link to some
// other place) sends no step elsewhere.
#pragma once

#include <optional>
#include <string>

#include "fs/fd.h"

namespace lorvi::fs {

struct located {
  unique_fd dir;     ///< the directory the path names the file in (O_PATH)
  std::string base;  ///< the file's name in it
};

/// The directory of `path` ("." when it has none), opened once, and the last component. Nothing
/// when the directory cannot be opened or the path names no entry ("x/", "x/..").
///
/// The first `trusted` bytes of the path (a directory named by the user) are followed as they
/// stand; each directory below them is opened without following a symbolic link, so that a
/// directory found by a walk and renamed to a link elsewhere since is not gone into.
std::optional<located> locate(const std::string& path, std::size_t trusted = std::string::npos);

/// True when `name` in `dir`, not followed if it is a symbolic link, is that very file.
bool names_file_at(int dir, const std::string& name, const file_id& id);

enum class swap_result {
  replaced,  ///< `to` holds the new file; the old one's name there is gone
  refused,   ///< a name did not hold what it should; everything is as it was
  failed,    ///< the rename failed (errno tells: EXDEV for another file system)
};

/// Puts the file `from_id`, named `from` in `from_dir`, under `to` in `to_dir`, where the file
/// `to_id` stands, in one exchange of the two names. Both names are checked afterwards; if
/// someone who can write a directory renamed another file under either name meanwhile, the
/// exchange is undone at once. Where the file system cannot exchange names, the names are
/// checked, then renamed, then checked again.
swap_result swap_into(int from_dir, const std::string& from, const file_id& from_id, int to_dir,
                      const std::string& to, const file_id& to_id);

/// A fresh name: ".lorvi-" and random letters; false when no randomness could be had.
bool unique_name(std::string& name);

/// A second link to `name` in `dir`, under a fresh name (see unique_name), set in `link_name`.
bool link_unique_at(int dir, const std::string& name, std::string& link_name);

/// Creates a new file in `dir` under a fresh name ".lorvi-" and random letters, exclusively,
/// mode 0600; sets `name`. An invalid descriptor when that fails.
unique_fd create_unique_at(int dir, std::string& name);

}  // namespace lorvi::fs
