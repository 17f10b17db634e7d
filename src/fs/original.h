// The file a run read, and whether it still holds what was read: the proof a run needs before
// its result may take the file's place, and again once it has.
#pragma once

#include <sys/stat.h>
#include <time.h>

#include <string_view>

#include "fs/fd.h"

namespace lorvi::fs
{

   /// What a file was as it was read.
   struct read_stamp
   {
      struct stat info {};     ///< the descriptor's status before the read
      struct timespec at {};   ///< the clock before that
   };

   /// Takes the stamp of the file open on fd, just before it is read; false when fstat fails.
   bool stamp_before_read(int fd, read_stamp& stamp);

   /// True when the file open on fd still holds `text`, the bytes read after `stamp` was taken:
   /// the same file, size, modification and change times. A change within the resolution of the
   /// file system's clock leaves the times as they were; so when they are that close to the read
   /// (two seconds, the coarsest there is), the bytes are read again and compared. Once the run has
   /// renamed the file itself (`renamed`), its change time tells nothing, and only the size and the
   /// modification time are compared, with the bytes where that time is recent.
   /// Where `compare_bytes` is false, the times alone tell (the file has been proven to hold the
   /// text since, and a lease held ever after).
   bool still_as_read(int fd, const read_stamp& stamp, std::string_view text, bool renamed = false,
      bool compare_bytes = true);

   /// After a change of the file's status that the run made itself (a second link to it, which
   /// moves its change time): takes the new change time into the stamp, if nothing else changed.
   /// False when the file changed otherwise.
   bool restamp_after_own_change(int fd, read_stamp& stamp);

   /// A read lease on a file open for reading only: the kernel breaks it when any process opens
   /// the file for writing or truncates it, and refuses it while one has it open for writing. Where
   /// the file system or the file's owner allows no lease, none is held, and only the stamp tells.
   class read_lease
   {
   public:
      explicit read_lease(int fd);
      ~read_lease();
      read_lease(const read_lease&) = delete;
      read_lease& operator=(const read_lease&) = delete;

      /// Some process has the file open for writing: the lease was refused for that.
      bool file_is_being_written() const
      {
         return busy_;
      }
      /// True while the lease is held: nobody can change the file unseen.
      bool held() const
      {
         return held_;
      }
      /// True when a lease was held and some process has since opened the file for writing.
      bool broken() const;

   private:
      int fd_;
      bool held_ = false;
      bool busy_ = false;
   };

}  // namespace lorvi::fs
