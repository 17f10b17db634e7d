// File descriptors owned by one object, and the identity of a file behind a name.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

namespace lorvi::fs
{

   /// A file descriptor closed when it goes out of scope, unless close() reported on it first.
   class unique_fd
   {
   public:
      unique_fd() = default;
      explicit unique_fd(int fd) : fd_(fd)
      {
      }
      unique_fd(unique_fd&& other) noexcept : fd_(other.fd_)
      {
         other.fd_ = -1;
      }
      unique_fd& operator=(unique_fd&& other) noexcept
      {
         if (this != &other)
         {
            reset();
            fd_ = other.fd_;
            other.fd_ = -1;
         }
         return *this;
      }
      unique_fd(const unique_fd&) = delete;
      unique_fd& operator=(const unique_fd&) = delete;
      ~unique_fd()
      {
         reset();
      }

      int get() const
      {
         return fd_;
      }
      explicit operator bool() const
      {
         return fd_ >= 0;
      }
      /// Gives the descriptor up without closing it: its new owner closes it.
      int release()
      {
         const int fd = fd_;
         fd_ = -1;
         return fd;
      }
      /// Closes now; false when the close reports an error (written data may be lost).
      bool close()
      {
         const int fd = fd_;
         fd_ = -1;
         return fd < 0 || ::close(fd) == 0;
      }

   private:
      void reset()
      {
         if (fd_ >= 0) ::close(fd_);
         fd_ = -1;
      }
      int fd_ = -1;
   };

   /// Which file a name or a descriptor stands for.
   struct file_id
   {
      dev_t dev = 0;
      ino_t ino = 0;
      bool operator==(const file_id&) const = default;
   };

   inline file_id id_of(const struct stat& info)
   {
      return {info.st_dev, info.st_ino};
   }

   /// The file a descriptor is open on; a zero id when fstat fails.
   inline file_id id_of_fd(int fd)
   {
      struct stat info {};
      return ::fstat(fd, &info) == 0 ? id_of(info) : file_id{};
   }

   /// True when the name, not followed if it is a symbolic link, is that very file.
   inline bool names_file(const char* name, const file_id& id)
   {
      struct stat info {};
      return ::lstat(name, &info) == 0 && id_of(info) == id;
   }

}  // namespace lorvi::fs
