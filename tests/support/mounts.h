// Small file systems of a test's own, where the machine allows mounting them.
#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace lorvi::test
{

   /// A tmpfs mounted on a directory for the length of a test. Mounting needs privileges that
   /// a test may not have: tests check mounted() and skip without it.
   class tmpfs_mount
   {
   public:
      tmpfs_mount(const std::filesystem::path& where, std::string size) : where_(where), size_(size)
      {
         std::filesystem::create_directories(where);
         const std::string options = "size=" + size_ + ",mode=0755";
         mounted_ = ::mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) == 0;
      }
      ~tmpfs_mount()
      {
         if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
      }
      tmpfs_mount(const tmpfs_mount&) = delete;
      tmpfs_mount& operator=(const tmpfs_mount&) = delete;

      bool mounted() const
      {
         return mounted_;
      }
      /// Makes it read-only; false when that is not possible.
      bool make_read_only()
      {
         const std::string options = "size=" + size_;
         return mounted_ &&
            ::mount("tmpfs", where_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, options.c_str()) == 0;
      }

   private:
      std::filesystem::path where_;
      std::string size_;
      bool mounted_ = false;
   };

}  // namespace lorvi::test
