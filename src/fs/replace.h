// Replacing a file with new text: a new file beside it, with the original's properties, renamed
// over it only while its name still holds the original; and the backup of a file. Both command
// lines replace files so.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "fs/dir.h"
#include "fs/fd.h"

namespace lorvi::fs
{

   class live_names;

   /// A new file in `dir` beside the file `target` (a name in `dir`), held under an exclusive lock
   /// for as long as it lives, so that a later run can tell it from the left-over of a run that was
   /// killed. Where the file system allows, it has no name until name() gives it one, just before
   /// it replaces the target: a run that ends meanwhile, however it ends, leaves nothing. Removed
   /// when it goes out of scope, unless it replaced the target.
   class sibling_file
   {
   public:
      /// `live`, when given, lists the names this file has, for the clean-up after a signal.
      sibling_file(int dir, std::string target, live_names* live = nullptr);
      sibling_file(const sibling_file&) = delete;
      sibling_file& operator=(const sibling_file&) = delete;
      ~sibling_file();

      /// False when the file could not be created (errno tells).
      explicit operator bool() const
      {
         return static_cast<bool>(fd_);
      }
      int fd() const
      {
         return fd_.get();
      }
      /// Its name in `dir`; empty before name() for a file that has none yet.
      const std::string& name() const
      {
         return name_;
      }

      /// Writes all of text; false on any error.
      bool write(std::string_view text);
      /// Gives it the properties of the original (see keep_properties), starts the write-out of its
      /// text (make_durable() waits for it), and closes it; false when any of that fails. The lock
      /// stays.
      bool finish(int original_fd, const struct stat& original);
      /// Waits until the text that finish() began to write out is on the disk; false when that
      /// fails (errno tells). At once where make_durable_together() found it there.
      bool make_durable();
      /// Gives a file that has no name yet a fresh one; false with errno set when that fails. Under
      /// the hold of `live`, when there is one.
      bool give_name();
      /// Puts it under the target's name, if the name still holds `original`, as swap_into() does,
      /// asking `unchanged` before and after. Under the hold of `live`, when there is one.
      swap_outcome replace(const file_id& original, const std::function<bool(bool)>& unchanged = {});
      /// Renames it over the target, whatever the target's name held.
      bool replace_any();

   private:
      friend void make_durable_together(std::span<sibling_file* const> files);

      void forget_name();
      int open_fd() const
      {
         return fd_ ? fd_.get() : lock_.get();
      }

      int dir_;
      std::string target_;
      std::string name_;
      unique_fd fd_;
      unique_fd lock_;  ///< a second descriptor of the file, holding the lock after finish()
      file_id id_;
      live_names* live_;
      /// What make_durable_together() found: 0 not known, -1 on the disk, else the error.
      int durable_ = 0;
   };

   /// Puts the texts that finish() began to write out on the disk at once, in order of their
   /// making: one sync of each file system that holds `fewest_together` of them or more, for the
   /// file systems whose sync writes out everything and tells of every failed write-out since the
   /// first of the files was made, then each file's own check of its write-out. A text not found
   /// on the disk so is left to its own make_durable(), which tells of a failure found here too.
   inline constexpr std::size_t fewest_together = 4;
   void make_durable_together(std::span<sibling_file* const> files);

   /// Puts the text of the file open on `fd` (whose status is `info`, and which `name` in `dir`
   /// stood for when it was read) under `backup` in `dir` as well: a second link to it where
   /// possible, else a copy with its properties. An old backup is replaced only by a complete
   /// one, and only while `name` still holds that file. False when the backup was not made.
   bool back_up(int dir, const std::string& name, const std::string& backup, int fd,
      const struct stat& info);

   /// Writes all n bytes from data, through short writes and interruptions; false on an error.
   bool write_all(int fd, const char* data, std::size_t n);

   /// Copies everything from a descriptor's start to another descriptor; false on any error.
   bool copy_contents(int from, int to);

   /// Reads the whole file open on fd into text, `size` bytes expected; false on a read error.
   bool read_all(int fd, std::string& text, std::size_t size = 0);

}  // namespace lorvi::fs
