/*
 * Decides whether an open file still holds the text read from it: fstat is compared with a stamp,
 * and where the times are too recent to prove anything, the bytes are read again. The stamp has to
 * be taken before the read, so that a change during the read shows as a difference. A status
 * change of the run's own is folded into the stamp, while a read lease tells of writers that come
 * later.
 */
#include "fs/original.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace lorvi::fs
{
   namespace
   {

      /// The coarsest clock of a file system's times: FAT's two seconds.
      constexpr time_t coarsest_tick = 2;

      bool same_time(const struct timespec& a, const struct timespec& b)
      {
         return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
      }

      /// A time that a change made after `read_at` could have been given too.
      bool too_close(const struct timespec& t, const struct timespec& read_at)
      {
         // For a read at second 100, a time in second 98 or later is too close and 97 is not.
         return t.tv_sec >= read_at.tv_sec - coarsest_tick;
      }

      /// True when the file open on fd holds exactly `text`.
      bool holds(int fd, std::string_view text)
      {
         // The extra byte lets a file that has grown show its surplus, and keeps the buffer
         // non-empty for an empty text, where a zero-byte read would look like the end.
         std::vector<char> buf(std::min<std::size_t>(text.size() + 1, std::size_t{1} << 18));
         std::size_t at = 0;
         for (;;)
         {
            const ssize_t got = ::pread(fd, buf.data(), buf.size(), static_cast<off_t>(at));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return false;
            if (got == 0) return at == text.size();
            const std::size_t n = static_cast<std::size_t>(got);
            // The length is tested first, so memcmp stays inside the text and `at` never passes
            // its end.
            if (n > text.size() - at || std::memcmp(buf.data(), text.data() + at, n) != 0) return false;
            at += n;
         }
      }

   }  // namespace

   bool stamp_before_read(int fd, read_stamp& stamp)
   {
      ::clock_gettime(CLOCK_REALTIME, &stamp.at);
      return ::fstat(fd, &stamp.info) == 0;
   }

   bool still_as_read(int fd, const read_stamp& stamp, std::string_view text, bool renamed,
      bool compare_bytes)
   {
      struct stat now {};
      if (::fstat(fd, &now) != 0) return false;
      const struct stat& then = stamp.info;
      if (now.st_dev != then.st_dev || now.st_ino != then.st_ino || now.st_size != then.st_size ||
         static_cast<std::size_t>(now.st_size) != text.size() ||
         !same_time(now.st_mtim, then.st_mtim) ||
         (!renamed && !same_time(now.st_ctim, then.st_ctim)))
      {
         return false;
      }
      if (compare_bytes &&
         (too_close(now.st_mtim, stamp.at) || (!renamed && too_close(now.st_ctim, stamp.at))))
      {
         return holds(fd, text);
      }
      return true;
   }

   bool restamp_after_own_change(int fd, read_stamp& stamp)
   {
      struct stat now {};
      if (::fstat(fd, &now) != 0) return false;
      const struct stat& then = stamp.info;
      if (now.st_dev != then.st_dev || now.st_ino != then.st_ino || now.st_size != then.st_size ||
         !same_time(now.st_mtim, then.st_mtim))
      {
         return false;
      }
      // stamp.at stays as it was, so a change time from after the read is too close and
      // still_as_read() compares bytes.
      stamp.info.st_ctim = now.st_ctim;
      return true;
   }

   // The descriptor is borrowed and has to stay open until the destructor has given the lease
   // back.
   read_lease::read_lease(int fd) : fd_(fd)
   {
      if (::fcntl(fd_, F_SETLEASE, F_RDLCK) == 0)
      {
         held_ = true;
      }
      else
      {
         busy_ = errno == EAGAIN;
      }
   }

   read_lease::~read_lease()
   {
      if (held_) (void)::fcntl(fd_, F_SETLEASE, F_UNLCK);
   }

   bool read_lease::broken() const
   {
      // While a break is pending, the kernel answers with the lease the holder must go down to.
      return held_ && ::fcntl(fd_, F_GETLEASE) != F_RDLCK;
   }

}  // namespace lorvi::fs
