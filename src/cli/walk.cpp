#include "cli/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <utility>

#include "fs/dir.h"
#include "fs/fd.h"
#include "git/repository.h"

namespace lorvi::cli
{
   namespace
   {

      constexpr std::array<std::string_view, 9> source_extensions{".c",  ".h",   ".cc",  ".cpp", ".cxx",
         ".hh", ".hpp", ".hxx", ".java"
      };
      constexpr int cannot_read = 21;

      /// Where a directory of a walk stands: for the exclude patterns, and in git's work tree.
      struct place
      {
         std::string excluded_as;             ///< its path for the patterns, with a final "/"
         git::repository* repo = nullptr;     ///< the work tree it is in, where git's rules count
         std::string in_repo;                 ///< its path in the work tree, with a final "/"
      };

      /// Everything one expansion has found so far.
      struct walk_state
      {
         expansion& result;
         const walk_rules& rules;
         std::set<std::pair<dev_t, ino_t>> seen;  ///< the files taken, by device and inode
         std::set<std::string> directories;       ///< those in result.temporaries
         /// The repositories opened, by the directory that holds their .git; nothing where none
         /// is there, with the error where one cannot be read.
         std::map<std::string, std::pair<std::unique_ptr<git::repository>, std::string>> repos;
         std::string cwd;  ///< the current directory, for the patterns

         /// The repository whose .git stands in `abs_dir`, opened once a run.
         std::pair<git::repository*, std::string> repository_in(const std::string& abs_dir)
         {
            auto known = repos.find(abs_dir);
            if (known == repos.end())
            {
               std::string error;
               std::unique_ptr<git::repository> repo = git::repository::open(abs_dir, error);
               known = repos.emplace(abs_dir, std::make_pair(std::move(repo), error)).first;
            }
            return {known->second.first.get(), known->second.second};
         }
         /// True where an exclude pattern takes the path (a directory's ends with "/").
         bool excluded(const std::string& as) const
         {
            return rules.excludes != nullptr && rules.excludes->match(as);
         }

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

      /// What a directory holds for the walk.
      struct listing
      {
         std::vector<std::string> names;        ///< sorted, hidden ones left out
         std::vector<std::string> temporaries;  ///< the names of a run's temporary files
         bool git = false;                      ///< a .git is there
         bool gitignore = false;                ///< a .gitignore is there
      };

      /// The names in the directory open on fd. False with errno set when the directory cannot be
      /// read to its end.
      bool list(fs::unique_fd fd, listing& found)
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
            const std::string_view name = entry->d_name;
            if (name[0] != '.')
            {
               found.names.emplace_back(name);
            }
            else if (fs::is_temporary_name(entry->d_name))
            {
               found.temporaries.emplace_back(name);
            }
            found.git |= name == ".git";
            found.gitignore |= name == ".gitignore";
         }
         const int error = errno;
         ::closedir(d);
         errno = error;
         std::sort(found.names.begin(), found.names.end());
         return complete;
      }

      /// Whether git ignores `name` in the directory at `where` (a directory's name ends with
      /// "/"); nothing where the rules cannot be read, with the input that says so added.
      std::optional<bool> git_ignores(const place& where, const std::string& name,
         const std::string& path, std::size_t named, walk_state& state)
      {
         if (where.repo == nullptr) return false;
         std::string error;
         const std::optional<bool> ignored = where.repo->ignores(where.in_repo + name, error);
         if (!ignored) state.result.inputs.push_back({path, error, cannot_read, 0, named});
         return ignored;
      }

      /// The place of the directory `name` in the directory at `where`.
      place below(const place& where, const std::string& name)
      {
         place sub = where;
         sub.excluded_as += name + "/";
         if (sub.repo != nullptr) sub.in_repo += name + "/";
         return sub;
      }

      /// Walks the directory open on `fd`, named `dir`: its files and, one by one, the directories in
      /// it, each opened through this one and never through a symbolic link, so that a directory
      /// swapped for a link while the walk goes on is not gone into. Paths longer than the system's
      /// limit are no hindrance: nothing is looked up by its whole path.
      void walk(fs::unique_fd fd, const std::string& dir, std::size_t named, place where,
         walk_state& state)
      {
         const fs::unique_fd here(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
         if (!here)
         {
            state.add_error(dir, "cannot read the directory", errno, named);
            return;
         }
         listing found;
         if (!list(std::move(fd), found))
         {
            state.add_error(dir, "cannot read the directory", errno, named);
            return;
         }
         if (!found.temporaries.empty()) state.add_temporaries(dir, named, std::move(found.temporaries));
         const std::string prefix = dir.ends_with('/') ? dir : dir + "/";
         if (state.rules.git_ignores && found.git && (where.repo == nullptr || !where.in_repo.empty()))
         {
            // A repository of its own (a submodule, a project checked out inside another): its
            // rules, from here down.
            const std::string real = fs::real_path(dir);
            const auto [repo, error] =
               !real.empty() ? state.repository_in(real) : std::pair<git::repository*, std::string>();
            if (!error.empty())
            {
               state.result.inputs.push_back({dir, error, cannot_read, 0, named});
               return;
            }
            if (repo != nullptr)
            {
               where.repo = repo;
               where.in_repo.clear();
            }
         }
         if (where.repo != nullptr && found.gitignore)
         {
            // libgit2 reads it: it must be a file that can be read to its end.
            if (const std::optional<std::string> why = git::unreadable(prefix + ".gitignore"))
            {
               state.result.inputs.push_back({prefix + ".gitignore", *why, cannot_read, 0, named});
               return;
            }
         }
         for (const std::string& name : found.names)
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
               if (state.excluded(where.excluded_as + name + "/")) continue;
               const std::optional<bool> ignored = git_ignores(where, name + "/", path, named, state);
               if (!ignored || *ignored) continue;
               fs::unique_fd sub(::openat(here.get(), name.c_str(),
                     O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
               if (sub)
               {
                  walk(std::move(sub), path, named, below(where, name), state);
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
            else if (S_ISREG(info.st_mode) && is_source_name(name, state.rules.extensions))
            {
               if (state.excluded(where.excluded_as + name)) continue;
               const std::optional<bool> ignored = git_ignores(where, name, path, named, state);
               if (!ignored || *ignored) continue;
               state.add_file(path, info, named);
            }
         }
      }

      /// The path a pattern is matched against: relative to the current directory, without "." and
      /// ".." parts; outside it, the absolute name without its first "/".
      std::string excluded_as(const std::string& path, const std::string& cwd)
      {
         const std::filesystem::path absolute =
            (path.starts_with('/') ? std::filesystem::path(path) : std::filesystem::path(cwd) / path)
            .lexically_normal();
         std::string relative = absolute.lexically_relative(cwd).string();
         if (relative.empty() || relative.starts_with("..")) relative = absolute.string().substr(1);
         if (relative == ".") relative.clear();
         while (relative.ends_with('/')) relative.pop_back();
         return relative;
      }

      /// The place of a directory named by the user: where it stands for the patterns and in git's
      /// work tree. Nothing where git's rules for it cannot be read, with the input that says so
      /// added.
      std::optional<place> place_of(const std::string& dir, int dir_fd, walk_state& state)
      {
         place where;
         where.excluded_as = excluded_as(dir, state.cwd);
         if (!where.excluded_as.empty()) where.excluded_as += "/";
         if (!state.rules.git_ignores) return where;
         const std::string top = git::directory_with_git(dir, dir_fd);
         if (top.empty()) return where;
         std::string real = fs::real_path(dir);
         if (real.empty()) return where;
         if (real == "/") real.clear();
         const auto [repo, error] = state.repository_in(top);
         if (!error.empty())
         {
            state.result.inputs.push_back({dir, error, cannot_read, 0, dir.size()});
            return std::nullopt;
         }
         if (repo == nullptr) return where;
         const std::string& tree = repo->work_tree();
         if (real != tree && !real.starts_with(tree + "/")) return where;
         // The .gitignore files above it, which libgit2 reads for every path in it.
         for (std::size_t at = tree.size(); at < real.size(); at = real.find('/', at + 1))
         {
            const std::string file = real.substr(0, at) + "/.gitignore";
            if (const std::optional<std::string> why = git::unreadable(file))
            {
               state.result.inputs.push_back({file, *why, cannot_read, 0, dir.size()});
               return std::nullopt;
            }
         }
         where.repo = repo;
         where.in_repo = real.substr(std::min(real.size(), tree.size() + 1));
         if (!where.in_repo.empty()) where.in_repo += "/";
         return where;
      }

      /// The directory part of a path named by the user, "." when it has none.
      std::string directory_of(const std::string& path)
      {
         const std::size_t slash = path.rfind('/');
         if (slash == std::string::npos) return ".";
         return slash == 0 ? "/" : path.substr(0, slash);
      }

   }  // namespace

   bool is_source_name(const std::string& name, const std::vector<std::string>& more)
   {
      const std::size_t dot = name.rfind('.');
      if (dot == std::string::npos || dot == 0) return false;
      const std::string_view ext = std::string_view(name).substr(dot);
      return std::find(source_extensions.begin(), source_extensions.end(), ext) !=
         source_extensions.end() || std::find(more.begin(), more.end(), ext) != more.end();
   }

   expansion expand(const std::vector<std::string>& paths, const walk_rules& rules)
   {
      expansion result;
      walk_state state{result, rules, {}, {}, {}, {}};
      if (rules.excludes != nullptr)
      {
         std::unique_ptr<char, decltype(&::free)> cwd(::getcwd(nullptr, 0), &::free);
         if (cwd) state.cwd = cwd.get();
      }
      for (const std::string& path : paths)
      {
         struct stat info {};
         const bool directory = path != "-" && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
         if (rules.excludes != nullptr && path != "-")
         {
            const std::string as = excluded_as(path, state.cwd);
            if (!as.empty() && state.excluded(directory ? as + "/" : as)) continue;
         }
         if (directory)
         {
            fs::unique_fd fd(
               ::openat(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
            if (!fd)
            {
               state.add_error(path, "cannot read the directory", errno, path.size());
               continue;
            }
            std::optional<place> where = place_of(path, fd.get(), state);
            if (!where) continue;
            walk(std::move(fd), path, path.size(), std::move(*where), state);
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
