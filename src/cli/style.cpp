#include "cli/style.h"

#include <editorconfig/editorconfig.h>
#include <stdlib.h>  // free
#include <sys/stat.h>
#include <unistd.h>  // getcwd

#include <charconv>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "fs/lazy_library.h"

namespace lorvi::cli {
namespace {

/// Debian's libeditorconfig, loaded for the first file that has a .editorconfig above it.
struct editorconfig_api {
  decltype(&editorconfig_handle_init) init;
  decltype(&editorconfig_handle_destroy) destroy;
  decltype(&editorconfig_parse) parse;
  decltype(&editorconfig_handle_get_name_value_count) count;
  decltype(&editorconfig_handle_get_name_value) name_value;
  bool usable() const { return init && destroy && parse && count && name_value; }
};

const editorconfig_api& editorconfig() {
  static fs::lazy_library library("libeditorconfig.so.0");
  static const editorconfig_api api{
      library.function<decltype(&editorconfig_handle_init)>("editorconfig_handle_init"),
      library.function<decltype(&editorconfig_handle_destroy)>("editorconfig_handle_destroy"),
      library.function<decltype(&editorconfig_parse)>("editorconfig_parse"),
      library.function<decltype(&editorconfig_handle_get_name_value_count)>(
          "editorconfig_handle_get_name_value_count"),
      library.function<decltype(&editorconfig_handle_get_name_value)>(
          "editorconfig_handle_get_name_value")};
  return api;
}

std::optional<int> width_value(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > 8) {
    return std::nullopt;
  }
  return value;
}

/// What .editorconfig says of the file; nothing where it is silent or names values the tool
/// cannot follow.
struct editorconfig_style {
  std::optional<int> width;
  std::optional<bool> tabs;
};

editorconfig_style read_editorconfig(const std::string& full) {
  editorconfig_style style;
  const editorconfig_api& api = editorconfig();
  if (!api.usable()) return style;
  const editorconfig_handle h = api.init();
  if (h == nullptr) return style;
  if (api.parse(full.c_str(), h) == 0) {
    std::optional<int> size;
    std::optional<int> tab_width;
    bool size_is_tab = false;
    for (int i = 0; i < api.count(h); ++i) {
      const char* name = nullptr;
      const char* value = nullptr;
      api.name_value(h, i, &name, &value);
      const std::string_view n(name);
      const std::string_view v(value);
      if (n == "indent_style" && (v == "tab" || v == "space")) style.tabs = v == "tab";
      if (n == "indent_size") {
        size_is_tab = v == "tab";
        size = width_value(v);
      }
      if (n == "tab_width") tab_width = width_value(v);
    }
    style.width = size_is_tab ? tab_width.value_or(8) : size;
    if (!style.width && !size_is_tab && style.tabs.value_or(false) && tab_width) {
      style.width = tab_width;
    }
  }
  api.destroy(h);
  return style;
}

}  // namespace

editorconfig_finder::editorconfig_finder() {
  std::unique_ptr<char, decltype(&::free)> cwd(::getcwd(nullptr, 0), &::free);
  if (cwd) cwd_ = cwd.get();
}

std::string editorconfig_finder::absolute(const std::string& path) const {
  const std::filesystem::path p =
      path.starts_with('/') ? std::filesystem::path(path) : std::filesystem::path(cwd_) / path;
  return p.lexically_normal().string();
}

bool editorconfig_finder::any_for(const std::string& abs_dir) {
  return state_of(abs_dir) == found::some;
}

editorconfig_finder::found editorconfig_finder::state_of(const std::string& abs_dir) {
  {
    std::lock_guard lock(m_);
    if (const auto known = known_.find(abs_dir); known != known_.end()) return known->second;
  }
  // Anything but a regular file under the name (a FIFO, a device) would hold the parser up:
  // where one stands, .editorconfig is not read for the files below it.
  struct stat info {};
  found state = found::none;
  if (::stat((abs_dir + "/.editorconfig").c_str(), &info) == 0) {
    state = S_ISREG(info.st_mode) ? found::some : found::blocked;
  }
  const std::size_t slash = abs_dir.rfind('/');
  if (state != found::blocked && slash != std::string::npos && abs_dir != "/") {
    const found above = state_of(slash == 0 ? "/" : abs_dir.substr(0, slash));
    if (above != found::none) state = above == found::blocked ? found::blocked : found::some;
  }
  std::lock_guard lock(m_);
  known_.emplace(abs_dir, state);
  return state;
}

indent::settings settings_for(const std::string& path, const options& o,
                              editorconfig_finder& finder) {
  indent::settings s;
  s.safe = true;  // the extended form never turns code that compiles into code that does not
  editorconfig_style style;
  if (path != "-" && (!o.width || !o.tabs)) {
    const std::string full = finder.absolute(path);
    const std::size_t slash = full.rfind('/');
    const std::string dir = slash == 0 ? "/" : full.substr(0, slash);
    if (finder.any_for(dir)) style = read_editorconfig(full);
  }
  s.indent_width = o.width.value_or(style.width.value_or(s.indent_width));
  s.use_tabs = o.tabs.value_or(style.tabs.value_or(s.use_tabs));
  return s;
}

}  // namespace lorvi::cli
