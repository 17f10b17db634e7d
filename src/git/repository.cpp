/*
 * Answers questions about a work tree through libgit2: where its .git stands, which paths are
 * ignored, and which lines differ from a revision. The files libgit2 would read are checked by
 * stat before the repository is opened or asked for rules. A repository keeps the tree that
 * compare_with() chose, and changed_lines() diffs against it, so that call must have succeeded
 * first. The pattern matcher uses the same ignore engine on an empty repository of its own. In
 * both classes a mutex guards the libgit2 objects.
 */
#include "git/repository.h"

#include <fcntl.h>
#include <sys/mman.h>  // memfd_create
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fs/dir.h"
#include "fs/fd.h"
#include "fs/replace.h"
#include "git/diff.h"
#include "git/library.h"
#include "io/line_ends.h"

namespace lorvi::git
{
   namespace
   {

      /// Larger than any ignore file or config people write.
      constexpr off_t largest_read = off_t{4} << 20;

      /// The whole of a small regular file, or nothing.
      std::optional<std::string> small_file(const std::string& path, std::size_t most)
      {
         // O_NOFOLLOW refuses a link as the last part of the path, and O_NONBLOCK keeps a FIFO
         // from holding up the open before its type is known.
         fs::unique_fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
         struct stat info {};
         if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
            static_cast<std::size_t>(info.st_size) > most)
         {
            return std::nullopt;
         }
         std::string text;
         // The length is checked again because the file may have grown since fstat().
         if (!fs::read_all(fd.get(), text, static_cast<std::size_t>(info.st_size)) || text.size() > most)
         {
            return std::nullopt;
         }
         return text;
      }

      std::string trimmed(std::string_view text)
      {
         while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
         {
            text.remove_suffix(1);
         }
         return std::string(text);
      }

      /// `path` read from a file in `base`: as it is where absolute, else under `base`.
      std::string under(const std::string& base, const std::string& path)
      {
         return path.starts_with('/') ? path : base + "/" + path;
      }

      /// The user's own excludes file where the config names none, as git finds it.
      std::string default_excludes_file()
      {
         const char* xdg = std::getenv("XDG_CONFIG_HOME");
         // A variable set to the empty string counts as unset, here and for HOME.
         if (xdg != nullptr && xdg[0] != '\0') return std::string(xdg) + "/git/ignore";
         const char* home = std::getenv("HOME");
         if (home != nullptr && home[0] != '\0') return std::string(home) + "/.config/git/ignore";
         return {};
      }

   }  // namespace

   std::optional<std::string> unreadable(const std::string& path)
   {
      struct stat info {};
      // stat() looks without opening, so a FIFO or a device cannot block here.
      if (::stat(path.c_str(), &info) != 0) return std::nullopt;  // absent: nothing to read
      if (!S_ISREG(info.st_mode)) return "not a regular file; not read";
      // The limit is 4 << 20, or 4194304 bytes; a file of just that size still passes.
      if (info.st_size > largest_read) return "larger than 4 megabytes; not read";
      return std::nullopt;
   }

   // Climbs one directory a turn, keeping `path` in step with the descriptor: from "a/b" with the
   // .git two levels up, `path` ends as "a/b/../..", and only then is it resolved to an absolute
   // name.
   std::string directory_with_git(const std::string& dir, int dir_fd)
   {
      // Up through "..", on descriptors: nothing is resolved by name (a link read, a path built)
      // until a .git is found, so that a walk outside git costs a few stat calls.
      fs::unique_fd here(dir_fd >= 0 ? ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0)
         : ::openat(AT_FDCWD, dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      struct stat start {};
      if (!here || ::fstat(here.get(), &start) != 0) return {};
      std::string path = dir;
      for (int depth = 0; depth < 4096; ++depth)
      {
         struct stat info {};
         // A link named .git ends the walk too; open() then turns it down with an error, as it is
         // neither a directory nor a regular file.
         if (::fstatat(here.get(), ".git", &info, AT_SYMLINK_NOFOLLOW) == 0) return fs::real_path(path);
         fs::unique_fd up(::openat(here.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
         struct stat above {};
         struct stat now {};
         if (!up || ::fstat(up.get(), &above) != 0 || ::fstat(here.get(), &now) != 0) return {};
         // The root, or where the file system ends: git stops there.
         if ((above.st_dev == now.st_dev && above.st_ino == now.st_ino) || above.st_dev != start.st_dev)
         {
            return {};
         }
         here = std::move(up);
         path += "/..";
      }
      return {};
   }

   repository::repository(const api& git, git_repository* repo, std::string work_tree)
      : git_(git), repo_(repo), work_tree_(std::move(work_tree))
   {
   }

   // The tree belongs to the repository, so it is freed first.
   repository::~repository()
   {
      if (tree_ != nullptr) git_.object_free(tree_);
      git_.repository_free(repo_);
   }

   // Follows the .git entry to the git directory and from there to the common directory, checking
   // each config before libgit2 gets to read it. The order matters: libgit2 is loaded and the
   // repository opened only once these checks have passed.
   std::unique_ptr<repository> repository::open(const std::string& abs_dir, std::string& error)
   {
      error.clear();
      const std::string dot_git = (abs_dir == "/" ? "" : abs_dir) + "/.git";
      struct stat info {};
      // No .git here: null with `error` left empty, which tells the caller that this is no
      // repository and not a failure.
      if (::lstat(dot_git.c_str(), &info) != 0) return nullptr;
      // The files libgit2 reads as it opens the repository, and those it reads for ignore rules.
      std::string git_dir = dot_git;
      if (S_ISREG(info.st_mode))
      {
         // A work tree of its own, or a submodule's: "gitdir: PATH".
         const std::optional<std::string> link = small_file(dot_git, 4096);
         if (!link || !link->starts_with("gitdir:"))
         {
            error = dot_git + ": not a file that names a git directory; not read";
            return nullptr;
         }
         // "gitdir: ../.git/modules/x" and a newline lose the first 7 characters, then the line
         // end, then the leading space; the relative rest is taken from `abs_dir`.
         std::string named = trimmed(std::string_view(*link).substr(7));
         named.erase(0, named.find_first_not_of(' '));
         git_dir = under(abs_dir, named);
      }
      else if (!S_ISDIR(info.st_mode))
      {
         error = dot_git + ": neither a directory nor a file; not read";
         return nullptr;
      }
      std::string common_dir = git_dir;
      // `commondir` is checked here because small_file() returns nothing for a file it refuses,
      // which below would look the same as having none.
      for (const std::string& file : {git_dir + "/config", git_dir + "/commondir"})
      {
         if (auto why = unreadable(file))
         {
            error = file + ": " + *why;
            return nullptr;
         }
      }
      // A linked work tree keeps its config and info/exclude in the main git directory. With
      // "../.." in `commondir`, they are looked for under git_dir + "/../..". Without that file
      // both directories are the same.
      if (const std::optional<std::string> common = small_file(git_dir + "/commondir", 4096))
      {
         common_dir = under(git_dir, trimmed(*common));
      }
      for (const std::string& file : {common_dir + "/config", common_dir + "/info/exclude"})
      {
         if (auto why = unreadable(file))
         {
            error = file + ": " + *why;
            return nullptr;
         }
      }
      const api* git = library();
      if (git == nullptr)
      {
         error = "cannot load libgit2 to read git's ignore rules (--no-ignore walks without them)";
         return nullptr;
      }
      git_repository* repo = nullptr;
      // GIT_REPOSITORY_OPEN_NO_SEARCH keeps libgit2 from climbing to a parent's repository, whose
      // files have not been checked here.
      const int opened =
         git->repository_open_ext(&repo, abs_dir.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr);
      if (opened < 0)
      {
         struct stat owner {};
         // The owner is compared only after the open has failed, to replace libgit2's message with
         // one that names the remedy.
         if (::stat(git_dir.c_str(), &owner) == 0 && owner.st_uid != ::geteuid())
         {
            error = "a git repository that another user owns; git's rules for it are not read"
               " (git config --global --add safe.directory " + abs_dir + ")";
            return nullptr;
         }
         // GIT_ENOTFOUND leaves `error` empty: whatever stands there is not a repository.
         if (opened != GIT_ENOTFOUND) error = "cannot open its git repository: " + last_error(*git);
         return nullptr;
      }
      const char* work_tree = git->repository_workdir(repo);
      const std::string real = work_tree == nullptr ? std::string() : fs::real_path(work_tree);
      if (real.empty())
      {
         // Freed by hand, as no object owns `repo` yet; from the construction below on, the
         // destructor does it on every return.
         git->repository_free(repo);
         return nullptr;  // bare: no work tree
      }
      // A work tree at "/" is kept as the empty string, so that appending "/" and a relative path
      // gives no double slash.
      std::unique_ptr<repository> r(new repository(*git, repo, real == "/" ? std::string() : real));
      // The user's excludes file, which libgit2 reads for the first ignore rule asked for.
      git_config* config = nullptr;
      std::string excludes = default_excludes_file();
      if (git->repository_config_snapshot(&config, repo) == 0)
      {
         git_buf path = GIT_BUF_INIT;
         // The config's value replaces the default; where the key is not set the call fails and
         // the default stays.
         if (git->config_get_path(&path, config, "core.excludesfile") == 0) excludes = path.ptr;
         git->buf_dispose(&path);
         git->config_free(config);
      }
      if (!excludes.empty())
      {
         if (auto why = unreadable(excludes))
         {
            error = excludes + ": " + *why;
            return nullptr;
         }
      }
      return r;
   }

   std::optional<bool> repository::ignores(const std::string& relative, std::string& error)
   {
      // Taken for the whole call: threads share this object, and an ignore query can load rules
      // into the repository's caches.
      std::lock_guard lock(m_);
      int ignored = 0;
      if (git_.ignore_path_is_ignored(&ignored, repo_, relative.c_str()) < 0)
      {
         error = "cannot read git's ignore rules: " + last_error(git_);
         return std::nullopt;
      }
      return ignored != 0;
   }

   // Resolves the revision to an object and peels that to its tree, so a commit, or a tag of one,
   // will do. `tree_` changes only when both steps succeed; after a failure the earlier revision
   // stays in use.
   bool repository::compare_with(const std::string& revision, std::string& error)
   {
      std::lock_guard lock(m_);
      git_object* named = nullptr;
      if (git_.revparse_single(&named, repo_, revision.c_str()) < 0)
      {
         error = "unknown revision: " + revision;
         return false;
      }
      git_object* tree = nullptr;
      const int peeled = git_.object_peel(&tree, named, GIT_OBJECT_TREE);
      // The peeled tree is an object with a reference of its own, so `named` can go whether or not
      // peeling worked.
      git_.object_free(named);
      if (peeled < 0)
      {
         error = revision + " names no commit: " + last_error(git_);
         return false;
      }
      if (tree_ != nullptr) git_.object_free(tree_);
      tree_ = tree;
      return true;
   }

   // Nothing is returned only on an error, with `error` set. An empty list has two meanings that
   // `whole` tells apart: true for a file the revision lacks, false for one with no added or
   // changed lines.
   std::optional<std::vector<layout::line_range>> repository::changed_lines(const std::string& relative,
      std::string_view text, bool& whole, std::string& error)
   {
      std::lock_guard lock(m_);
      whole = false;
      git_tree_entry* entry = nullptr;
      const int found = git_.tree_entry_bypath(&entry, reinterpret_cast<git_tree*>(tree_), relative.c_str());
      if (found == GIT_ENOTFOUND)
      {
         whole = true;
         return std::vector<layout::line_range>{};
      }
      if (found < 0)
      {
         error = "cannot read the revision's tree: " + last_error(git_);
         return std::nullopt;
      }
      // Frees the entry on each return below; the deleter is the pointer from the loaded table, as
      // libgit2 is not linked directly.
      const std::unique_ptr<git_tree_entry, decltype(git_.tree_entry_free)> held(entry, git_.tree_entry_free);
      if (git_.tree_entry_type(entry) != GIT_OBJECT_BLOB)
      {
         whole = true;  // a directory or a submodule then: the file is new
         return std::vector<layout::line_range>{};
      }
      git_blob* blob = nullptr;
      if (git_.blob_lookup(&blob, repo_, git_.tree_entry_id(entry)) < 0)
      {
         error = "cannot read the file as the revision has it: " + last_error(git_);
         return std::nullopt;
      }
      const std::unique_ptr<git_blob, decltype(git_.blob_free)> held_blob(blob, git_.blob_free);
      // Lines compared without their carriage returns: a checkout that gave them CR LF ends has
      // not changed them.
      const std::string before = io::without_crlf(std::string_view(
               static_cast<const char*>(git_.blob_rawcontent(blob)),
               static_cast<std::size_t>(git_.blob_rawsize(blob))));
      // Both sides are treated alike; stripping just one would make each line with a CR LF end in
      // the other count as changed.
      const std::string after = io::without_crlf(text);
      const std::optional<std::vector<hunk>> hunks = line_hunks(before, after);
      if (!hunks)
      {
         error = "cannot compare it with the revision: " + last_error(git_);
         return std::nullopt;
      }
      std::vector<layout::line_range> ranges;
      for (const hunk& h : *hunks)
      {
         // Hunks count from 0, ranges from 1 with both ends included: new_start 4 with 2 new lines
         // gives 5 to 6. A pure deletion has no new lines and so adds no range.
         if (h.new_lines > 0) ranges.push_back({h.new_start + 1, h.new_start + h.new_lines});
      }
      return ranges;
   }

   patterns::patterns(const api& git, git_repository* repo) : git_(git), repo_(repo)
   {
   }

   patterns::~patterns()
   {
      git_.repository_free(repo_);
   }

   // Builds an in-memory repository, gives it the config and work tree described below, then adds
   // the patterns in the order of `list`, which counts because a later gitignore rule can undo an
   // earlier one.
   std::unique_ptr<patterns> patterns::make(const std::vector<std::string>& list, std::string& error)
   {
      const api* git = library();
      if (git == nullptr)
      {
         error = "cannot load libgit2 to match --exclude patterns";
         return nullptr;
      }
      // A repository with no ignore rules but these: its config, a snapshot of a file in memory,
      // names an excludes file that is empty (else the user's own would count), its work tree no
      // directory, so that no .gitignore can be found in it.
      const std::string config_text = "[core]\n\texcludesFile = /dev/null\n";
      const fs::unique_fd memory(::memfd_create("lorvi-exclude", MFD_CLOEXEC));
      if (!memory || !fs::write_all(memory.get(), config_text.data(), config_text.size()))
      {
         error = std::string("cannot set up the --exclude patterns: ") + std::strerror(errno);
         return nullptr;
      }
      // libgit2 takes a config by file name, and this one names the memory file. It works only
      // while `memory` is open, and opening it anew starts reading at offset 0, though the write
      // left the descriptor at the end.
      const std::string config_name = "/proc/self/fd/" + std::to_string(memory.get());
      git_repository* repo = nullptr;
      if (git->repository_new(&repo) < 0)
      {
         error = "cannot set up the --exclude patterns: " + last_error(*git);
         return nullptr;
      }
      // From here `p` owns `repo`, so the failure return below frees it.
      std::unique_ptr<patterns> p(new patterns(*git, repo));
      git_config* config = nullptr;
      git_config* snapshot = nullptr;
      // The chain stops at the first failure, and the pointers not reached stay null, which the
      // two frees below test for.
      bool ready = git->config_new(&config) == 0 &&
         git->config_add_file_ondisk(config, config_name.c_str(), GIT_CONFIG_LEVEL_LOCAL, repo, 0) == 0 &&
         git->config_snapshot(&snapshot, config) == 0 && git->repository_set_config(repo, snapshot) == 0 &&
         git->repository_set_workdir(repo, "/dev/null", 0) == 0;
      // The repository holds its own reference to the snapshot, so this one can be dropped.
      if (snapshot != nullptr) git->config_free(snapshot);
      if (config != nullptr) git->config_free(config);
      for (const std::string& pattern : list)
      {
         // After a failure no further rule is added, which keeps libgit2's last error the one
         // reported.
         ready = ready && git->ignore_add_rule(repo, pattern.c_str()) == 0;
      }
      if (!ready)
      {
         error = "cannot set up the --exclude patterns: " + last_error(*git);
         return nullptr;
      }
      return p;
   }

   bool patterns::match(const std::string& relative)
   {
      std::lock_guard lock(m_);
      int ignored = 0;
      // An error from libgit2 counts as no match, so the path is not excluded.
      return git_.ignore_path_is_ignored(&ignored, repo_, relative.c_str()) == 0 && ignored != 0;
   }

}  // namespace lorvi::git
