#include "cli/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <set>
#include <string_view>
#include <utility>

#include "fs/dir.h"
#include "fs/fd.h"

namespace lorvi::cli
{
   namespace
   {

      constexpr std::array<std::string_view, 9> source_extensions{".c",  ".h",   ".cc",  ".cpp", ".cxx",
         ".hh", ".hpp", ".hxx", ".java"
      };
      constexpr int cannot_read = 21;

      /// Everything one expansion has found so far.
      struct walk_state
      {
         expansion& result;
         std::set<std::pair<dev_t, ino_t>> seen;  ///< the files taken, by device and inode
         std::set<std::string> directories;       ///< those in result.temporaries

         void add_file(const std::string& path, const struct stat& info, std::size_t named)
         {
            if (!seen.emplace(info.st_dev, info.st_ino).second) return;  // reached before
            result.inputs.push_back({path, {}, 0, static_cast<long long>(info.st_size), named});
         }
         void add_error(const std::string& path, const std::string& what, int error, std::size_t named)
         {
            result.inputs.push_back(
               {path, what + ": " + std::strerror(error), cannot_read, 0, named});
         }
         void add_temporaries(const std::string& dir, std::size_t named,
            std::vector<std::string> names = {})
         {
            if (directories.insert(dir).second)
            {
               result.temporaries.push_back({dir, named, std::move(names)});
            }
         }
      };

      /// The names in the directory open on fd, sorted; those of a run's temporary files apart.
      /// False with errno set when the directory cannot be read to its end.
      bool list(fs::unique_fd fd, std::vector<std::string>& names, std::vector<std::string>& temporaries)
      {
         DIR* d = ::fdopendir(fd.get());
         if (d == nullptr) return false;
         (void)fd.release();
         bool complete = true;
         for (;;)
         {
            errno = 0;
            const dirent* entry = ::readdir(d);
            if (entry == nullptr)
            {
               complete = errno == 0;
               break;
            }
            if (entry->d_name[0] != '.')
            {
               names.emplace_back(entry->d_name);
            }
            else if (fs::is_temporary_name(entry->d_name))
            {
               temporaries.emplace_back(entry->d_name);
            }
         }
         const int error = errno;
         ::closedir(d);
         errno = error;
         std::sort(names.begin(), names.end());
         return complete;
      }

      /// Walks the directory open on `fd`, named `dir`: its files and, one by one, the directories in
      /// it, each opened through this one and never through a symbolic link, so that a directory
      /// swapped for a link while the walk goes on is not gone into. Paths longer than the system's
      /// limit are no hindrance: nothing is looked up by its whole path.
      void walk(fs::unique_fd fd, const std::string& dir, std::size_t named, walk_state& state)
      {
         const fs::unique_fd here(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
         if (!here)
         {
            state.add_error(dir, "cannot read the directory", errno, named);
            return;
         }
         std::vector<std::string> names;
         std::vector<std::string> temporaries;
         if (!list(std::move(fd), names, temporaries))
         {
            state.add_error(dir, "cannot read the directory", errno, named);
            return;
         }
         if (!temporaries.empty()) state.add_temporaries(dir, named, std::move(temporaries));
         const std::string prefix = dir.ends_with('/') ? dir : dir + "/";
         for (const std::string& name : names)
         {
            const std::string path = prefix + name;
            struct stat info {};
            if (::fstatat(here.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            {
               if (errno != ENOENT) state.add_error(path, "cannot look at it", errno, named);
               continue;  // else gone meanwhile
            }
            if (S_ISDIR(info.st_mode))
            {
               fs::unique_fd sub(::openat(here.get(), name.c_str(),
                     O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
               if (sub)
               {
                  walk(std::move(sub), path, named, state);
               }
               else if (errno == ELOOP || errno == ENOTDIR)
               {
                  state.result.inputs.push_back(
                     {path, "became something else than a directory while walked; not followed",
                        cannot_read, 0, named
                     });
               }
               else if (errno != ENOENT)
               {
                  state.add_error(path, "cannot read the directory", errno, named);
               }
            }
            else if (S_ISREG(info.st_mode) && is_source_name(name))
            {
               state.add_file(path, info, named);
            }
         }
      }

      /// The directory part of a path named by the user, "." when it has none.
      std::string directory_of(const std::string& path)
      {
         const std::size_t slash = path.rfind('/');
         if (slash == std::string::npos) return ".";
         return slash == 0 ? "/" : path.substr(0, slash);
      }

   }  // namespace

   bool is_source_name(const std::string& name)
   {
      const std::size_t dot = name.rfind('.');
      if (dot == std::string::npos || dot == 0) return false;
      const std::string_view ext = std::string_view(name).substr(dot);
      return std::find(source_extensions.begin(), source_extensions.end(), ext) !=
         source_extensions.end();
   }

   expansion expand(const std::vector<std::string>& paths)
   {
      expansion result;
      walk_state state{result, {}, {}};
      for (const std::string& path : paths)
      {
         struct stat info {};
         if (path != "-" && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
         {
            fs::unique_fd fd(
               ::openat(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
            if (!fd)
            {
               state.add_error(path, "cannot read the directory", errno, path.size());
               continue;
            }
            walk(std::move(fd), path, path.size(), state);
            continue;
         }
         if (path != "-" && ::lstat(path.c_str(), &info) == 0)
         {
            state.add_temporaries(directory_of(path), directory_of(path).size());
            if (S_ISREG(info.st_mode))
            {
               state.add_file(path, info, std::string::npos);
               continue;
            }
         }
         // Whatever it is, the work on it tells.
         result.inputs.push_back({path, {}, 0, 0});
      }
      return result;
   }

}  // namespace lorvi::cli
