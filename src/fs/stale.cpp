/*
 * Gathers candidate names, the caller's or those found by a scan of the directory, and unlinks
 * each that proves to be a left-over. The scan looks at names alone; type, owner and lock are
 * checked on a descriptor opened for each name, so one that has vanished since is skipped.
 */
#include "fs/stale.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fs/dir.h"
#include "fs/fd.h"

namespace lorvi::fs
{
   namespace
   {

      /// The names in dir that are names of temporary files.
      std::vector<std::string> temporary_names_in(int dir)
      {
         std::vector<std::string> names;
         const unique_fd fd(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
         if (!fd) return names;
         // closedir() closes the descriptor the stream was made from, so the stream gets a
         // duplicate, given up by `listed` only once fdopendir() has succeeded.
         unique_fd listed(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
         DIR* d = listed ? ::fdopendir(listed.get()) : nullptr;
         if (d == nullptr) return names;
         (void)listed.release();  // the directory stream's now
         while (const dirent* entry = ::readdir(d))
         {
            if (is_temporary_name(entry->d_name)) names.emplace_back(entry->d_name);
         }
         ::closedir(d);
         return names;
      }

      bool remove_if_stale(int dir, const std::string& name)
      {
         // O_NONBLOCK keeps a FIFO under such a name from blocking the open until a writer comes.
         const unique_fd fd(
            ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
         struct stat info {};
         if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != ::geteuid())
         {
            return false;
         }
         // Held by nobody, and the name still stands for it: the lock is ours while it is removed.
         if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 || !names_file_at(dir, name, id_of(info)))
         {
            return false;
         }
         // The lock lasts until `fd` closes on return, after the name is gone.
         return ::unlinkat(dir, name.c_str(), 0) == 0;
      }

   }  // namespace

   int remove_stale(int dir, const std::vector<std::string>& names)
   {
      int removed = 0;
      for (const std::string& name : names.empty() ? temporary_names_in(dir) : names)
      {
         if (is_temporary_name(name) && remove_if_stale(dir, name)) ++removed;
      }
      return removed;
   }

}  // namespace lorvi::fs
