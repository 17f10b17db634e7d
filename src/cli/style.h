// The width and tab settings of one file: the command line's, else its .editorconfig's.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "cli/args.h"
#include "fs/fd.h"
#include "layout/state.h"

namespace lorvi::cli
{

   /// The .editorconfig files that apply to the files of a run, each read once, for all of them.
   ///
   /// Each is opened without following a link and without waiting (a FIFO or a device planted under
   /// the name holds nothing up), checked on its descriptor to be a regular file of a disk's file
   /// system (not /proc or the like) of at most a megabyte, and read once a run; one that is not is
   /// not read, and a notice says so. The parser, Debian's libeditorconfig, never opens one of them:
   /// it reads private copies, in a directory of this run's own that mirrors the directories above
   /// the files, made when a first .editorconfig is found and removed at the end of the run.
   class editorconfig_finder
   {
   public:
      editorconfig_finder();
      ~editorconfig_finder();
      editorconfig_finder(const editorconfig_finder&) = delete;
      editorconfig_finder& operator=(const editorconfig_finder&) = delete;

      /// The absolute name of a path given relative to the current directory.
      std::string absolute(const std::string& path) const;

      /// What the .editorconfig files say of the file whose absolute name is `abs_file`, as name and
      /// value pairs; nothing with `error` set when one of them cannot be read as above.
      std::optional<std::vector<std::pair<std::string, std::string>>> properties_of(
         const std::string& abs_file, std::string& error);

      /// Removes the private copies; safe from another thread, at any time (at a signal).
      void remove_copies();

      /// The notices of .editorconfig files not read, each once: those found since the last call.
      std::vector<std::string> take_notices();

   private:
      enum class found
      {
         none, some, refused
      };
      struct directory
      {
         found state = found::none;
         std::string error;  ///< why it is refused
      };
      /// Whether a .editorconfig stands in `abs_dir` or above it; each that does is copied.
      directory state_of(const std::string& abs_dir);
      directory state_under_lock(const std::string& abs_dir);
      /// The copy of one .editorconfig under the mirror; false with `error` set. Under m_.
      bool copy_in(const std::string& abs_dir, const std::string& text, std::string& error);

      std::string cwd_;
      std::mutex m_;
      std::unordered_map<std::string, directory> known_;  ///< by directory, under m_
      std::string private_dir_;                           ///< the private directory, once made
      fs::unique_fd private_fd_;                          ///< open on it
      std::string mirror_;                                ///< its name through /proc
      std::vector<std::string> made_;                     ///< its files and directories, in order
      std::vector<std::string> notices_;                  ///< not yet taken
   };

   /// The settings for the file at `path` ("-" for standard input: the command line's and the
   /// defaults only). A setting given on the command line wins; the others come from the
   /// `indent_style`, `indent_size` and `tab_width` that .editorconfig gives the file, else from the
   /// defaults (3 columns, spaces, tab stops 8 columns apart, unless `defaults` says otherwise).
   /// Nothing, with `error` set, when a .editorconfig that applies to the file cannot be read.
   std::optional<layout::options> settings_for(const std::string& path, const options& o,
      editorconfig_finder& finder, std::string& error, const layout::options& defaults = {});

}  // namespace lorvi::cli
