// What git knows of the files of a run, through libgit2: which of them git ignores, and which of
// their lines differ from a revision. libgit2 opens the repository's files itself; those it would
// read for these answers are looked at first, so that nothing planted in a tree (a FIFO named
// .gitignore, a device for the config) can make the run wait or read without end.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "layout/state.h"

struct git_repository;
struct git_object;

namespace lorvi::git
{

   struct api;

   /// Why `path` (a file libgit2 would read) may not be read (without the name), or nothing: it is absent, or a
   /// regular file of a sensible size (links followed, as libgit2 follows them).
   std::optional<std::string> unreadable(const std::string& path);

   /// The directory at or above `dir` (open on `dir_fd` where one is given) in which a `.git`
   /// stands, on the same file system, as git looks for it: its absolute name, links resolved;
   /// empty where none does.
   std::string directory_with_git(const std::string& dir, int dir_fd = -1);

   /// A repository with a work tree. Safe to share between threads.
   class repository
   {
   public:
      /// The repository whose `.git` stands in `abs_dir`. Nothing with `error` empty where what
      /// stands there is no repository; nothing with `error` set where it is one that cannot be
      /// read safely, or that another user owns.
      static std::unique_ptr<repository> open(const std::string& abs_dir, std::string& error);

      ~repository();
      repository(const repository&) = delete;
      repository& operator=(const repository&) = delete;

      /// Its work tree: absolute, with its links resolved, without a trailing slash.
      const std::string& work_tree() const
      {
         return work_tree_;
      }

      /// Whether git ignores `relative` (a path in the work tree; a directory's ends with "/"), by
      /// the .gitignore files on its way, .git/info/exclude and the user's excludes file. The
      /// .gitignore files on its way must have been found readable by `unreadable`.
      std::optional<bool> ignores(const std::string& relative, std::string& error);

      /// Takes `revision` (HEAD, a branch, a commit) as the one changed_lines compares with.
      bool compare_with(const std::string& revision, std::string& error);

      /// The lines of `text`, the file at `relative` in the work tree, that differ from the
      /// revision's: ranges of the lines added or changed since (a line only taken away changes
      /// none). `whole` is set where the revision has no such file: every line is new.
      std::optional<std::vector<layout::line_range>> changed_lines(const std::string& relative,
         std::string_view text, bool& whole, std::string& error);

   private:
      repository(const api& git, git_repository* repo, std::string work_tree);

      const api& git_;
      std::mutex m_;
      git_repository* repo_;
      git_object* tree_ = nullptr;
      std::string work_tree_;
   };

   /// --exclude patterns: gitignore patterns matched against paths relative to the current
   /// directory, in a repository of their own that has nothing else.
   class patterns
   {
   public:
      /// The patterns of `list`; nothing with `error` set where libgit2 cannot take them.
      static std::unique_ptr<patterns> make(const std::vector<std::string>& list, std::string& error);

      ~patterns();
      patterns(const patterns&) = delete;
      patterns& operator=(const patterns&) = delete;

      /// True when a pattern takes `relative` (a directory's ends with "/") or a directory above it.
      bool match(const std::string& relative);

   private:
      patterns(const api& git, git_repository* repo);

      const api& git_;
      std::mutex m_;
      git_repository* repo_;
   };

}  // namespace lorvi::git
