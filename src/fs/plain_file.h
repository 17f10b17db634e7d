// Opening a file that someone else may have put in place: only a regular file of a disk's file
// system is opened at all, so that nothing planted under the name can make the run wait or act.
#pragma once

#include <sys/stat.h>

#include <string>

#include "fs/fd.h"

namespace lorvi::fs
{

   enum class plain_status
   {
      opened,       ///< open for reading
      absent,       ///< no such name
      link,         ///< a symbolic link: not followed
      not_regular,  ///< a directory, FIFO, socket or device: never opened for reading
      kernel,       ///< a file of /proc, /sys or another of the kernel's own file systems
      failed,       ///< some other error: `error` tells
   };

   struct plain_file
   {
      plain_status status = plain_status::failed;
      unique_fd fd;
      struct stat info {};
      int error = 0;  ///< errno, where status is failed
   };

   /// `name` in `dir`, looked at through a descriptor that opens nothing (O_PATH), then opened for
   /// reading through that descriptor only where it is a regular file of a disk's file system.
   plain_file open_plain_file(int dir, const std::string& name);

   /// True when the file open on fd is on one of the kernel's own file systems (procfs, sysfs,
   /// debugfs and the like), whose regular files may block a read or change what they hold by it.
   bool on_kernel_file_system(int fd);

}  // namespace lorvi::fs
