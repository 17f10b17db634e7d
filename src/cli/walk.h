// The files an extended command line names: files as given, directories walked.
#pragma once

#include <string>
#include <vector>

namespace lorvi::cli {

/// One file to work on, in the order of the arguments and of the walk.
struct input {
  std::string path;    ///< as named, or found under a named directory; "-" for stdin
  std::string error;   ///< why it cannot be worked on, found while walking; or empty
  int error_code = 0;  ///< the exit code of that error
  long long size = 0;  ///< as the walk found it: the largest files are started first
  /// How much of `path` was named by the user; the directories below were found by the walk.
  std::size_t named = std::string::npos;
};

/// The source files under each path: a file as it is, whatever its name; a directory walked
/// in name order for C, C++ and Java files, hidden entries and symbolic links skipped.
std::vector<input> expand(const std::vector<std::string>& paths);

/// True for the extensions the walk takes.
bool is_source_name(const std::string& name);

}  // namespace lorvi::cli
