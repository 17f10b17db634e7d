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
std::optional<located> locate(const std::string& path);

/// True when `name` in `dir`, not followed if it is a symbolic link, is that very file.
bool names_file_at(int dir, const std::string& name, const file_id& id);

/// True when `dir` holds no entry `name`.
bool name_is_free_at(int dir, const std::string& name);

/// A fresh name: ".lorvi-" and random letters; false when no randomness could be had.
bool unique_name(std::string& name);

/// A second link to `name` in `dir`, under a fresh name (see unique_name), set in `link_name`.
bool link_unique_at(int dir, const std::string& name, std::string& link_name);

/// Creates a new file in `dir` under a fresh name ".lorvi-" and random letters, exclusively,
/// mode 0600; sets `name`. An invalid descriptor when that fails.
unique_fd create_unique_at(int dir, std::string& name);

}  // namespace lorvi::fs
