/*
 * Opens a name for reading only after looking at what stands behind it. open_plain_file() takes an
 * O_PATH descriptor, uses it to turn away links, non-regular files and kernel file systems, then
 * opens the file for reading and compares identities. Each early return leaves fd empty, so a
 * caller has a readable descriptor only with `opened`.
 */
#include "fs/plain_file.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace lorvi::fs
{
   namespace
   {

      constexpr std::array<unsigned long, 16> kernel_file_systems{
         PROC_SUPER_MAGIC,    SYSFS_MAGIC,      DEBUGFS_MAGIC,      TRACEFS_MAGIC,
         SECURITYFS_MAGIC,    SELINUX_MAGIC,    SMACK_MAGIC,        CGROUP_SUPER_MAGIC,
         CGROUP2_SUPER_MAGIC, BPF_FS_MAGIC,     PSTOREFS_MAGIC,     EFIVARFS_MAGIC,
         DEVPTS_SUPER_MAGIC,  BINFMTFS_MAGIC,   0x65735543 /* fusectl */, 0x62656570 /* configfs */
      };

   }  // namespace

   bool on_kernel_file_system(int fd)
   {
      struct statfs info {};
      if (::fstatfs(fd, &info) != 0) return false;
      const auto type = static_cast<unsigned long>(info.f_type);
      return std::find(kernel_file_systems.begin(), kernel_file_systems.end(), type) !=
         kernel_file_systems.end();
   }

   plain_file open_plain_file(int dir, const std::string& name)
   {
      plain_file f;
      // With O_PATH, O_NOFOLLOW gives a descriptor for the link itself instead of an error, which
      // is how S_ISLNK below gets to see one.
      const unique_fd path(::openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
      if (!path || ::fstat(path.get(), &f.info) != 0)
      {
         f.error = errno;
         f.status = f.error == ENOENT || f.error == ENOTDIR ? plain_status::absent : plain_status::failed;
         return f;
      }
      if (S_ISLNK(f.info.st_mode))
      {
         f.status = plain_status::link;
         return f;
      }
      if (!S_ISREG(f.info.st_mode))
      {
         f.status = plain_status::not_regular;
         return f;
      }
      if (on_kernel_file_system(path.get()))
      {
         f.status = plain_status::kernel;
         return f;
      }
      // The very file looked at, opened again through /proc; where there is no /proc, by its name,
      // without waiting, and checked to be the same.
      const std::string proc = "/proc/self/fd/" + std::to_string(path.get());
      // No O_NOFOLLOW here: the /proc entry is itself a link that has to be followed.
      f.fd = unique_fd(::open(proc.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
      if (!f.fd && errno == ENOENT)
      {
         f.fd = unique_fd(
               ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
      }
      struct stat now {};
      if (!f.fd || ::fstat(f.fd.get(), &now) != 0)
      {
         f.error = errno;
         f.status = plain_status::failed;
         f.fd = unique_fd();
         return f;
      }
      // `path` is still open and pins its inode, so the number cannot have been reused and an
      // equal pair means the same file.
      if (now.st_dev != f.info.st_dev || now.st_ino != f.info.st_ino)
      {
         f.status = plain_status::not_regular;  // swapped for something else meanwhile
         f.fd = unique_fd();
         return f;
      }
      f.status = plain_status::opened;
      return f;
   }

}  // namespace lorvi::fs
