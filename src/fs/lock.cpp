#include "fs/lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <utility>

namespace lorvi::fs
{
   namespace
   {

      locked_file refused(lock_status why)
      {
         return {unique_fd(), why, file_id{}};
      }

   }  // namespace

   locked_file lock_temp_file(const char* name)
   {
      // Each new start means the name changed hands while this run waited; a run that has to start
      // again this often is being played with.
      constexpr int max_starts = 1000;
      for (int start = 0; start < max_starts; ++start)
      {
         constexpr int open_flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
         bool created = true;
         unique_fd fd(::open(name, open_flags | O_CREAT | O_EXCL, 0600));
         if (!fd && errno == EEXIST)
         {
            created = false;
            fd = unique_fd(::open(name, open_flags));
            if (!fd && errno == ENOENT) continue;  // gone again meanwhile
         }
         if (!fd) return refused(lock_status::cannot_create);
         struct stat info {};
         if (::fstat(fd.get(), &info) != 0) return refused(lock_status::cannot_create);
         // Checked before the wait: a file that others can open is a lock that others can hold.
         if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
         {
            return refused(lock_status::not_ours);
         }
         while (::flock(fd.get(), LOCK_EX) != 0)
         {
            if (errno == EINTR) continue;
            // Where locks cannot be had, nobody holds this one: a name this run made goes again.
            if (created && names_file(name, id_of(info))) ::unlink(name);
            return refused(lock_status::cannot_lock);
         }
         struct stat now {};
         if (::lstat(name, &now) != 0 || id_of(now) != id_of(info))
         {
            continue;  // the run before this one removed it
         }
         if (now.st_size != 0 || now.st_nlink != 1)
         {
            // Left by a run that was killed, maybe as a second name for some other text: never
            // emptied, but removed, and a fresh file made. (Emptying a file has ext4 write it out
            // when it is closed, text that is about to be deleted.)
            ::unlink(name);
            continue;
         }
         if ((info.st_mode & 07777) != 0600 && ::fchmod(fd.get(), 0600) != 0)
         {
            return refused(lock_status::cannot_create);
         }
         // O_NONBLOCK, which kept a FIFO under the name from blocking the open, means nothing to a
         // regular file.
         return {std::move(fd), lock_status::locked, id_of(now)};
      }
      return refused(lock_status::cannot_lock);
   }

}  // namespace lorvi::fs
