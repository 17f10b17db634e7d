#include "cli/walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace lorvi::cli {
namespace {

constexpr std::array<std::string_view, 9> source_extensions{".c",  ".h",   ".cc",  ".cpp", ".cxx",
                                                            ".hh", ".hpp", ".hxx", ".java"};

void walk(const std::string& dir, std::size_t named, std::vector<input>& found) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) {
    found.push_back({dir, "cannot read the directory", 21, 0, named});
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(d)) {
    if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  const std::string prefix = dir.ends_with('/') ? dir : dir + "/";
  for (const std::string& name : names) {
    const std::string path = prefix + name;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) continue;  // gone meanwhile
    if (S_ISDIR(info.st_mode)) {
      walk(path, named, found);
    } else if (S_ISREG(info.st_mode) && is_source_name(name)) {
      found.push_back({path, {}, 0, static_cast<long long>(info.st_size), named});
    }
  }
}

}  // namespace

bool is_source_name(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string_view ext = std::string_view(name).substr(dot);
  return std::find(source_extensions.begin(), source_extensions.end(), ext) !=
         source_extensions.end();
}

std::vector<input> expand(const std::vector<std::string>& paths) {
  std::vector<input> found;
  for (const std::string& path : paths) {
    struct stat info {};
    if (path != "-" && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      walk(path, path.size(), found);
    } else {
      // Whatever it is, the work on it tells.
      found.push_back({path, {}, 0, static_cast<long long>(info.st_size)});
    }
  }
  return found;
}

}  // namespace lorvi::cli
