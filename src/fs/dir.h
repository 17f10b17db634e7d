// A file named by a path, reached through its directory, held open: every later step on the file
// goes through that directory, so renaming a directory of the path meanwhile (to a link to some
// other place) sends no step elsewhere.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "fs/fd.h"

namespace lorvi::fs
{

   struct located
   {
      unique_fd dir;     ///< the directory the path names the file in (O_PATH)
      std::string base;  ///< the file's name in it
   };

   /// The directory `dir` (O_PATH): its first `trusted` bytes followed as they stand, each directory
   /// below them opened without following a symbolic link. Invalid, with `error` set, on failure.
   unique_fd open_directory(const std::string& dir, std::size_t trusted, int& error);

   /// The directory of `path` ("." when it has none), opened once, and the last component. Nothing
   /// when the directory cannot be opened or the path names no entry ("x/", "x/.."); `error` then
   /// tells why (ENOENT for no entry, ELOOP for a directory below the trusted part that is a link).
   ///
   /// The first `trusted` bytes of the path (a directory named by the user) are followed as they
   /// stand; each directory below them is opened without following a symbolic link, so that a
   /// directory found by a walk and renamed to a link elsewhere since is not gone into.
   std::optional<located> locate(const std::string& path, std::size_t trusted, int& error);

   /// True when `name` in `dir`, not followed if it is a symbolic link, is that very file.
   bool names_file_at(int dir, const std::string& name, const file_id& id);

   enum class swap_result
   {
      replaced,  ///< `to` holds the new file; the old one's name there is gone
      refused,   ///< a name did not hold what it should, or the old file changed: see the outcome
      failed,    ///< a rename failed (the outcome's error tells: EXDEV for another file system)
   };

   /// What swap_into() came to. On a refusal or a failure, the file `to` stood for is under `to`
   /// again and the new one under `from`, unless `kept` names where one of them, or another file
   /// that took one of their names meanwhile, was left instead.
   struct swap_outcome
   {
      swap_result result = swap_result::failed;
      int error = 0;         ///< errno of the rename that failed
      bool changed = false;  ///< refused: the old file was changed meanwhile
      bool moved = false;    ///< refused: another file took the name `to`, and keeps it
      /// A name in to_dir that holds a text of a refused or failed replacement other than where it
      /// belongs: the old file, left beside the file that took its name; or someone else's file that
      /// could not be put back. Empty when there is none.
      std::string kept;
   };

   /// Puts the file `from_id`, named `from` in `from_dir`, under `to` in `to_dir`, where the file
   /// `to_id` stands, and removes the old one's name. `unchanged`, when given, tells whether the
   /// file `to_id` still holds what its replacement was made from; it is asked before and after,
   /// with true once the file has been renamed (which moves its change time).
   ///
   /// The two names are exchanged in one step, then both are checked. If another file took the
   /// name `to` meanwhile, it keeps the name; if the old file changed, the exchange is undone; the
   /// old text is never put over a file that came after it. Where the file system cannot exchange
   /// names, the old file is first moved aside, checked, and the new one then given the name only
   /// where nothing holds it (a rename that replaces nothing, else a second link).
   swap_outcome swap_into(int from_dir, const std::string& from, const file_id& from_id, int to_dir,
      const std::string& to, const file_id& to_id,
      const std::function<bool(bool)>& unchanged = {});

   /// Renames `from` in `from_dir` to `to` in `to_dir` only where `to` does not exist; false with
   /// errno set otherwise (EEXIST when it does).
   bool rename_no_replace(int from_dir, const std::string& from, int to_dir, const std::string& to);

   /// The absolute name of `path` with its links resolved; empty where it cannot be had.
   std::string real_path(const std::string& path);

   /// A fresh name: ".lorvi-" and random letters; false when no randomness could be had.
   bool unique_name(std::string& name);

   /// True for a name that unique_name() could have made: the name of a run's temporary file.
   bool is_temporary_name(std::string_view name);

   /// A fresh name for a text that a refused replacement leaves beside the file, for its owner to
   /// look at: ".lorvi-kept-" and random letters. No run ever removes it.
   bool kept_name(std::string& name);

   /// A second link to `name` in `dir`, under a fresh name (see unique_name), set in `link_name`.
   bool link_unique_at(int dir, const std::string& name, std::string& link_name);

   /// Creates a new file in `dir` under a fresh name ".lorvi-" and random letters, exclusively,
   /// mode 0600; sets `name`. An invalid descriptor when that fails.
   unique_fd create_unique_at(int dir, std::string& name);

}  // namespace lorvi::fs
