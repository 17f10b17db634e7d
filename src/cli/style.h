// The width and tab settings of one file: the command line's, else its .editorconfig's.
#pragma once

#include <mutex>
#include <string>
#include <unordered_map>

#include "cli/args.h"
#include "indent/state.h"

namespace lorvi::cli {

/// Where .editorconfig files may apply, found once a directory for all the files of a run: most
/// trees have none, or one at the top, and looking for them costs more than the layout.
class editorconfig_finder {
 public:
  editorconfig_finder();
  /// The absolute name of a path given relative to the current directory.
  std::string absolute(const std::string& path) const;
  /// True when a .editorconfig stands in the directory `abs_dir` or in one above it, and each
  /// that stands there is a regular file.
  bool any_for(const std::string& abs_dir);

 private:
  enum class found { none, some, blocked };
  found state_of(const std::string& abs_dir);

  std::string cwd_;
  std::mutex m_;
  std::unordered_map<std::string, found> known_;  ///< by directory, under m_
};

/// The settings for the file at `path` ("-" for standard input: the command line's and the
/// defaults only). A setting given on the command line wins; the others come from the
/// `indent_style`, `indent_size` and `tab_width` that .editorconfig gives the file, else from the
/// defaults (3 columns, spaces).
indent::settings settings_for(const std::string& path, const options& o,
                              editorconfig_finder& finder);

}  // namespace lorvi::cli
