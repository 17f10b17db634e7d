/*
 * Settles the indentation for one file from the command line, then .editorconfig, then the
 * defaults. settings_for() asks the finder for the file's properties; the finder walks up from the
 * file's directory, reads each .editorconfig itself and copies it into a private tree that mirrors
 * the real directories. libeditorconfig is then given the file's name inside that tree, so it
 * parses the copies and not the originals. What was learned of a directory is kept in known_,
 * shared by the threads under m_. remove_copies() belongs after the last lookup, since known_
 * still counts on the copies it deletes.
 */
#include "cli/style.h"

#include <editorconfig/editorconfig.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>  // free, mkdtemp
#include <sys/stat.h>
#include <unistd.h>  // getcwd

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "cli/quote.h"
#include "fs/fd.h"
#include "fs/lazy_library.h"
#include "fs/plain_file.h"
#include "fs/replace.h"

namespace lorvi::cli
{
   namespace
   {

      /// Debian's libeditorconfig, loaded for the first file that has a .editorconfig above it.
      struct editorconfig_api
      {
         // decltype takes only the type from the library's header and makes no reference to the
         // function, so the program does not have to be linked with the library.
         decltype(&editorconfig_handle_init) init;
         decltype(&editorconfig_handle_destroy) destroy;
         decltype(&editorconfig_parse) parse;
         decltype(&editorconfig_handle_get_name_value_count) count;
         decltype(&editorconfig_handle_get_name_value) name_value;
         bool usable() const
         {
            // One function not found makes the whole table unusable; properties_of() tests this
            // before it calls through any of them.
            return init && destroy && parse && count && name_value;
         }
      };

      const editorconfig_api& editorconfig()
      {
         // Both statics are set up once, at the first call, even when several threads arrive
         // together. The library object is static too, so that it lasts as long as the pointers
         // taken from it.
         static fs::lazy_library library("libeditorconfig.so.0");
         static const editorconfig_api api{
            library.function<decltype(&editorconfig_handle_init)>("editorconfig_handle_init"),
            library.function<decltype(&editorconfig_handle_destroy)>("editorconfig_handle_destroy"),
            library.function<decltype(&editorconfig_parse)>("editorconfig_parse"),
            library.function<decltype(&editorconfig_handle_get_name_value_count)>(
               "editorconfig_handle_get_name_value_count"),
            library.function<decltype(&editorconfig_handle_get_name_value)>(
               "editorconfig_handle_get_name_value")
         };
         return api;
      }

      // A whole number from 1 to `most`, or nothing. With the default of 8, "4" gives 4, while "",
      // "0", "9", "+4" and "4x" give nothing.
      std::optional<int> width_value(std::string_view text, int most = 8)
      {
         int value = 0;
         const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
         // from_chars stops at the first character that is no digit and calls that success, so the
         // end must be compared as well.
         if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > most)
         {
            return std::nullopt;
         }
         return value;
      }

      /// What .editorconfig says of the file; nothing where it is silent or names values the tool
      /// cannot follow.
      struct editorconfig_style
      {
         std::optional<int> width;
         std::optional<bool> tabs;
         std::optional<int> tab_width;
      };

      // The sizes are gathered first and combined after the loop, because indent_size = tab
      // depends on tab_width, whichever of the two comes first.
      editorconfig_style style_from(const std::vector<std::pair<std::string, std::string>>& pairs)
      {
         editorconfig_style style;
         std::optional<int> size;
         std::optional<int> tab_width;
         bool size_is_tab = false;
         for (const auto& [n, v] : pairs)
         {
            if (n == "indent_style" && (v == "tab" || v == "space")) style.tabs = v == "tab";
            if (n == "indent_size")
            {
               size_is_tab = v == "tab";
               size = width_value(v);
            }
            // tab_width is read twice with different limits: up to 8 as a possible indent step, up
            // to 16 as the width of a tab. A value of 12 sets only the second.
            if (n == "tab_width") tab_width = width_value(v, 8);
            if (n == "tab_width") style.tab_width = width_value(v, 16);
         }
         // With indent_size = tab the step is the tab width: tab_width = 4 gives 4, and a missing
         // one, or one over 8, gives 8.
         style.width = size_is_tab ? tab_width.value_or(8) : size;
         // Tabs asked for without a usable indent_size also step by the tab width: indent_style =
         // tab with tab_width = 4 gives a width of 4.
         if (!style.width && !size_is_tab && style.tabs.value_or(false) && tab_width)
         {
            style.width = tab_width;
         }
         return style;
      }

      // A file of exactly 1048576 bytes is still read; one byte more and it is ignored with a
      // notice.
      constexpr std::size_t largest_editorconfig = std::size_t{1} << 20;

      /// The directory `abs_dir`; one component at a time where the path is too long to open at once.
      fs::unique_fd open_directory(const std::string& abs_dir)
      {
         // PATH_MAX counts the terminating null, hence "less than" and not "at most".
         if (abs_dir.size() < PATH_MAX)
         {
            // O_PATH is enough to look names up from the directory, and needs no read permission
            // on it.
            return fs::unique_fd(::open(abs_dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
         }
         fs::unique_fd dir(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
         // Each part is opened from the directory before it, so the kernel never gets the long
         // path. The first failure empties `dir`, which ends the loop and is what the caller
         // receives.
         for (std::size_t at = 1; dir && at < abs_dir.size();)
         {
            const std::size_t end = std::min(abs_dir.find('/', at), abs_dir.size());
            // An empty part, from a doubled or a final slash, is skipped.
            if (end > at)
            {
               const std::string part = abs_dir.substr(at, end - at);
               dir = fs::unique_fd(::openat(dir.get(), part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            }
            at = end + 1;
         }
         return dir;
      }

      // Both `absent` and `ignored` leave the directory without a copy, and the search goes on
      // above it; `ignored` also leaves a notice for the user.
      enum class config_read
      {
         absent, text, ignored
      };

      /// The .editorconfig of `abs_dir`, read as the finder's comment says; `why` tells why one that
      /// stands there is not read.
      config_read read_config(const std::string& abs_dir, std::string& text, std::string& why)
      {
         // A directory that cannot be looked into holds nothing that could be read.
         const fs::unique_fd dir = open_directory(abs_dir);
         if (!dir) return config_read::absent;
         fs::plain_file f = fs::open_plain_file(dir.get(), ".editorconfig");
         // The root is special only to avoid a name that begins with two slashes.
         const std::string name = (abs_dir == "/" ? "" : abs_dir) + "/.editorconfig";
         switch (f.status)
         {
         case fs::plain_status::absent:
            return config_read::absent;
         case fs::plain_status::link:
            why = quote(name) + ": a symbolic link; not followed, not read";
            return config_read::ignored;
         case fs::plain_status::not_regular:
            why = quote(name) + ": not a regular file; not read";
            return config_read::ignored;
         case fs::plain_status::kernel:
            why = quote(name) + ": a file of the kernel's, not of a disk; not read";
            return config_read::ignored;
         case fs::plain_status::failed:
            why = quote(name) + ": cannot open: " + std::strerror(f.error) + "; not read";
            return config_read::ignored;
         case fs::plain_status::opened:
            break;
         }
         // The spare byte is how a file over the limit shows itself. It also means read() is never
         // asked for zero bytes, whose answer of 0 would look like the end of the file: a full
         // buffer has already returned below.
         text.resize(largest_editorconfig + 1);
         std::size_t have = 0;
         for (;;)
         {
            const ssize_t got = ::read(f.fd.get(), text.data() + have, text.size() - have);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0)
            {
               why = quote(name) + ": cannot read: " + std::strerror(errno) + "; not read";
               return config_read::ignored;
            }
            if (got == 0) break;
            have += static_cast<std::size_t>(got);
            if (have > largest_editorconfig)
            {
               why = quote(name) + ": larger than a megabyte; not read";
               return config_read::ignored;
            }
         }
         text.resize(have);
         return config_read::text;
      }

      /// True when the text declares itself the top one (`root = true` before its first section):
      /// the files above it do not count.
      bool declares_root(std::string_view text)
      {
         // Works line by line; a last line without a line feed counts too, since substr() takes a
         // length of npos as "to the end".
         while (!text.empty())
         {
            const std::size_t lf = text.find('\n');
            std::string line(text.substr(0, lf));
            text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
            // Blanks and letter case do not matter: "Root = TRUE<CR>" becomes "root=true".
            std::erase_if(line, [](char c)
            {
               return c == ' ' || c == '\t' || c == '\r';
            });
            // Past the first section header a root line no longer has this meaning, so the search
            // ends there.
            if (line.starts_with('[')) return false;
            for (char& c : line) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (line == "root=true") return true;
         }
         return false;
      }

      /// A private directory for the copies: in the user's runtime directory where there is one,
      /// else in the temporary directory.
      std::string make_private_directory()
      {
         for (const char* var : {"XDG_RUNTIME_DIR", "TMPDIR"})
         {
            const char* base = std::getenv(var);
            // A variable that is unset or not an absolute path is passed over, as is a directory
            // where mkdtemp() fails.
            if (base == nullptr || base[0] != '/') continue;
            std::string templ = std::string(base) + "/lorvi-XXXXXX";
            if (::mkdtemp(templ.data()) != nullptr) return templ;
         }
         std::string templ = "/tmp/lorvi-XXXXXX";
         // mkdtemp() writes the final name into `templ` and makes the directory with access for
         // its owner only. An empty result tells the caller that no place worked.
         return ::mkdtemp(templ.data()) != nullptr ? templ : std::string();
      }

      // O_EXCL makes this fail on a name that already exists, so nothing is overwritten. The close
      // counts towards success because some file systems report a failed write only then.
      bool write_whole(const std::string& name, std::string_view text)
      {
         fs::unique_fd fd(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
         return fd && fs::write_all(fd.get(), text.data(), text.size()) && fd.close();
      }

   }  // namespace

   editorconfig_finder::editorconfig_finder()
   {
      // Given no buffer, getcwd() allocates one of the needed size, which must go back through
      // free(). On failure cwd_ stays empty.
      std::unique_ptr<char, decltype(&::free)> cwd(::getcwd(nullptr, 0), &::free);
      if (cwd) cwd_ = cwd.get();
   }

   editorconfig_finder::~editorconfig_finder()
   {
      remove_copies();
   }

   std::string editorconfig_finder::absolute(const std::string& path) const
   {
      const std::filesystem::path p =
         path.starts_with('/') ? std::filesystem::path(path) : std::filesystem::path(cwd_) / path;
      // Works on the text alone, without a look at the disk: with /w as the current directory,
      // "src/../a.c" becomes /w/a.c. The mirror is built from these components, so "." and ".."
      // must be gone by then.
      return p.lexically_normal().string();
   }

   void editorconfig_finder::remove_copies()
   {
      std::lock_guard lock(m_);
      // Newest first, so that a directory is empty by the time its turn comes. The list mixes
      // files and directories: what unlink() refuses is tried as a directory.
      for (auto name = made_.rbegin(); name != made_.rend(); ++name)
      {
         if (::unlink(name->c_str()) != 0) ::rmdir(name->c_str());
      }
      made_.clear();
      if (!private_dir_.empty()) ::rmdir(private_dir_.c_str());
      private_dir_.clear();
      mirror_.clear();
      // Closed last, because the names in made_ lead through this descriptor. With everything
      // reset, a second call, such as the destructor's, finds nothing to do.
      private_fd_ = fs::unique_fd();
   }

   // Call with m_ held: it changes mirror_ and made_. The first call also sets up the private
   // directory, so a run that meets no .editorconfig makes none.
   bool editorconfig_finder::copy_in(const std::string& abs_dir, const std::string& text,
      std::string& error)
   {
      if (mirror_.empty())
      {
         // The parser opens a .editorconfig in every directory above the file it is given, not only
         // in the copies: so it is given the copies through a name whose directories nobody else can
         // write, the private directory's descriptor in /proc.
         private_dir_ = make_private_directory();
         if (!private_dir_.empty())
         {
            private_fd_ = fs::unique_fd(::open(private_dir_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
         }
         struct stat info {};
         const std::string through = "/proc/self/fd/" + std::to_string(private_fd_.get());
         // The stat() proves that /proc is mounted and that the descriptor can be reached through
         // it, before any copy depends on that.
         if (!private_fd_ || ::stat(through.c_str(), &info) != 0)
         {
            error = "cannot make a private copy of .editorconfig (it needs /proc)";
            return false;
         }
         mirror_ = through;
         // The top of the copies says so: the parser takes nothing from above it.
         if (!write_whole(mirror_ + "/.editorconfig", "root = true\n"))
         {
            error = std::string("cannot make a private copy of .editorconfig: ") + std::strerror(errno);
            return false;
         }
         made_.push_back(mirror_ + "/.editorconfig");
      }
      // The real root is mirrored at /r, apart from the top of the copies.
      const std::string full = mirror_ + "/r" + (abs_dir == "/" ? "" : abs_dir);
      // Makes the missing directories from the top down. It starts at the slash after the mirror's
      // name, so for /src it makes "/r" and then "/r/src" below the mirror.
      for (std::size_t at = mirror_.size(); at <= full.size();)
      {
         const std::size_t end = std::min(full.find('/', at + 1), full.size());
         const std::string part = full.substr(0, end);
         // An existing directory is normal, as copies share their upper directories. Only those
         // made here are recorded, so each is listed once.
         if (::mkdir(part.c_str(), 0700) == 0)
         {
            made_.push_back(part);
         }
         else if (errno != EEXIST)
         {
            error = std::string("cannot make a private copy of .editorconfig: ") + std::strerror(errno);
            return false;
         }
         at = end;
         if (end == full.size()) break;
      }
      // The file is created anew, so a second copy for the same directory would fail; known_
      // prevents that by having each directory read once.
      if (!write_whole(full + "/.editorconfig", text))
      {
         error = std::string("cannot make a private copy of .editorconfig: ") + std::strerror(errno);
         return false;
      }
      made_.push_back(full + "/.editorconfig");
      return true;
   }

   editorconfig_finder::directory editorconfig_finder::state_of(const std::string& abs_dir)
   {
      // Taken once for the whole walk up; the recursion calls state_under_lock() directly and does
      // not lock again.
      std::lock_guard lock(m_);
      return state_under_lock(abs_dir);
   }

   // The answer covers the directory and those above it: with a .editorconfig in /w and none in
   // /w/src, both come out as `some`. Call with m_ held.
   editorconfig_finder::directory editorconfig_finder::state_under_lock(const std::string& abs_dir)
   {
      // Results are final for the run, failures included, so a directory's notice is given once
      // and a .editorconfig changed later is not read again.
      if (const auto known = known_.find(abs_dir); known != known_.end()) return known->second;
      directory state;
      std::string text;
      bool root = false;
      std::string why;
      switch (read_config(abs_dir, text, why))
      {
      case config_read::absent:
         break;
      case config_read::ignored:
         notices_.push_back(why);
         break;
      case config_read::text:
         state.state = copy_in(abs_dir, text, state.error) ? found::some : found::refused;
         root = declares_root(text);
         break;
      }
      const std::size_t slash = abs_dir.rfind('/');
      // The walk ends at a refusal, at a file that declares itself the top, or at the root
      // directory.
      if (state.state != found::refused && !root && abs_dir != "/" && slash != std::string::npos)
      {
         const directory above = state_under_lock(slash == 0 ? "/" : abs_dir.substr(0, slash));
         if (above.state == found::refused)
         {
            // A refusal above replaces even a good copy here, with its error: without the upper
            // file the settings would be incomplete.
            state = above;
         }
         else if (above.state == found::some)
         {
            state.state = found::some;
         }
      }
      known_.emplace(abs_dir, state);
      return state;
   }

   std::vector<std::string> editorconfig_finder::take_notices()
   {
      std::lock_guard lock(m_);
      // Hands over the notices and leaves the list empty, so each is reported once.
      return std::exchange(notices_, {});
   }

   // No value means failure, with `error` set; an empty list means that no .editorconfig applies.
   // The path must be absolute.
   std::optional<std::vector<std::pair<std::string, std::string>>> editorconfig_finder::properties_of(
      const std::string& abs_file, std::string& error)
   {
      std::vector<std::pair<std::string, std::string>> pairs;
      const std::size_t slash = abs_file.rfind('/');
      const directory dir = state_of(slash == 0 ? "/" : abs_file.substr(0, slash));
      if (dir.state == found::refused)
      {
         error = dir.error;
         return std::nullopt;
      }
      // Returning here, before editorconfig() is called, lets files without a .editorconfig do
      // without the library.
      if (dir.state == found::none) return pairs;
      const editorconfig_api& api = editorconfig();
      if (!api.usable())
      {
         error = "cannot load libeditorconfig to read .editorconfig";
         return std::nullopt;
      }
      std::string copy;
      {
         // The lock covers only the reading of mirror_. Parsing runs outside it, with a handle for
         // each call, so threads do not wait for one another.
         std::lock_guard lock(m_);
         copy = mirror_ + "/r" + abs_file;
      }
      const editorconfig_handle h = api.init();
      if (h == nullptr)
      {
         error = "cannot read .editorconfig: out of memory";
         return std::nullopt;
      }
      const int parsed = api.parse(copy.c_str(), h);
      if (parsed == 0)
      {
         for (int i = 0; i < api.count(h); ++i)
         {
            const char* name = nullptr;
            const char* value = nullptr;
            api.name_value(h, i, &name, &value);
            // The strings belong to the handle, so they are copied into the pairs before destroy()
            // below.
            pairs.emplace_back(name, value);
         }
      }
      else
      {
         // A positive result is the number of the line that could not be parsed; a negative one is
         // some other failure and gets no number.
         error = "cannot read .editorconfig" +
            (parsed > 0 ? " (a line it cannot parse: " + std::to_string(parsed) + ")"
               : std::string());
      }
      api.destroy(h);
      if (parsed != 0) return std::nullopt;
      return pairs;
   }

   std::optional<layout::options> settings_for(const std::string& path, const options& o,
      editorconfig_finder& finder, std::string& error, const layout::options& defaults)
   {
      layout::options s;
      editorconfig_style style;
      // The search is skipped when the options already give all three values, so a .editorconfig
      // that cannot be read does not fail such a run.
      if (path != "-" && (!o.width || !o.tabs || !o.tab_width))
      {
         const auto pairs = finder.properties_of(finder.absolute(path), error);
         if (!pairs) return std::nullopt;
         style = style_from(*pairs);
      }
      // The innermost value_or() has the least say: with no option, indent_size = 2 and a default
      // of 4, the width is 2. Each setting is settled by itself, so the three may come from
      // different sources.
      s.indent_width = o.width.value_or(style.width.value_or(defaults.indent_width));
      s.use_tabs = o.tabs.value_or(style.tabs.value_or(defaults.use_tabs));
      s.tab_width = o.tab_width.value_or(style.tab_width.value_or(defaults.tab_width));
      return s;
   }

}  // namespace lorvi::cli
