#include "fs/replace.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/vfs.h>

#include <algorithm>
#include <cerrno>
#include <shared_mutex>

#include "fs/dir.h"
#include "fs/live.h"
#include "fs/metadata.h"

namespace lorvi::fs
{
   sibling_file::sibling_file(int dir, std::string target, live_names* live)
      : dir_(dir), target_(std::move(target)), live_(live)
   {
      if (live_ != nullptr)
      {
         fd_ = unique_fd(::openat(dir_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
         if (!fd_ && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return;
      }
      if (!fd_)
      {
         std::shared_lock<std::shared_mutex> hold;
         if (live_ != nullptr) hold = live_->hold();
         fd_ = create_unique_at(dir_, name_);
         if (!fd_)
         {
            name_.clear();
            return;
         }
         if (live_ != nullptr) live_->add(dir_, name_, id_of_fd(fd_.get()));
      }
      id_ = id_of_fd(fd_.get());
      if (id_ == file_id{})
      {
         // A file that cannot be told apart from another is of no use, and is removed by its name:
         // it was made a moment ago, under a name nobody else knew.
         const int error = errno;
         if (!name_.empty())
         {
            std::shared_lock<std::shared_mutex> hold;
            if (live_ != nullptr) hold = live_->hold();
            ::unlinkat(dir_, name_.c_str(), 0);
            if (live_ != nullptr) live_->remove(dir_, name_);
            name_.clear();
         }
         fd_ = unique_fd();
         errno = error;
         return;
      }
      // Fresh, so never held by anyone else; a file system without such locks is no hindrance.
      (void)::flock(fd_.get(), LOCK_EX | LOCK_NB);
   }

   sibling_file::~sibling_file()
   {
      std::shared_lock<std::shared_mutex> hold;
      if (live_ != nullptr) hold = live_->hold();
      if (!name_.empty() && names_file_at(dir_, name_, id_)) ::unlinkat(dir_, name_.c_str(), 0);
      if (live_ != nullptr && !name_.empty()) live_->remove(dir_, name_);
   }

   void sibling_file::forget_name()
   {
      if (live_ != nullptr) live_->remove(dir_, name_);
      name_.clear();
   }

   bool sibling_file::write(std::string_view text)
   {
      return write_all(fd(), text.data(), text.size());
   }

   bool sibling_file::finish(int original_fd, const struct stat& original)
   {
      if (!keep_properties(original_fd, original, fd())) return false;
      // Written out from now on, as a rename over a file would have ext4 do.
      (void)::sync_file_range(fd(), 0, 0, SYNC_FILE_RANGE_WRITE);
      // Closed now, since a failed close means lost data; a second descriptor keeps the lock.
      lock_ = unique_fd(::fcntl(fd(), F_DUPFD_CLOEXEC, 0));
      return lock_ && fd_.close();
   }

   bool sibling_file::make_durable()
   {
      if (durable_ == -1) return true;
      if (durable_ > 0)
      {
         errno = durable_;
         return false;
      }
      return ::fdatasync(open_fd()) == 0;
   }

   namespace
   {
      /// Whether a sync of the whole file system that `fd` is on writes out each file's data and
      /// metadata, and flushes the disk's cache, as fdatasync() of each would. A file system that
      /// answers it with less (FUSE without the call, network file systems) is left out.
      bool syncs_whole(int fd)
      {
         struct statfs fs {};
         if (::fstatfs(fd, &fs) != 0) return false;
         switch (static_cast<unsigned long>(fs.f_type))
         {
         case EXT4_SUPER_MAGIC:  // ext2 and ext3 as well
         case XFS_SUPER_MAGIC:
         case BTRFS_SUPER_MAGIC:
         case F2FS_SUPER_MAGIC:
         case TMPFS_MAGIC:
            return true;
         default:
            return false;
         }
      }
   }  // namespace

   void make_durable_together(std::span<sibling_file* const> files)
   {
      for (std::size_t first = 0; first < files.size(); ++first)
      {
         sibling_file& f = *files[first];
         if (f.durable_ != 0 || f.open_fd() < 0) continue;
         const dev_t dev = f.id_.dev;
         bool seen = false;
         for (std::size_t i = 0; i < first && !seen; ++i) seen = files[i]->id_.dev == dev;
         if (seen) continue;
         // For a few files, each one's own wait costs no more, and it waits for nothing else:
         // the sync of a file system waits for every other program's writes to it too.
         std::size_t on_it = 0;
         for (std::size_t i = first; i < files.size(); ++i) on_it += files[i]->id_.dev == dev ? 1 : 0;
         if (on_it < fewest_together) continue;
         // The sync, by the first of them made there, tells of a failed write-out of any file
         // there since then (any other program's too, which leaves the checks to each file).
         if (!syncs_whole(f.open_fd()) || ::syncfs(f.open_fd()) != 0) continue;
         for (std::size_t i = first; i < files.size(); ++i)
         {
            sibling_file& g = *files[i];
            if (g.id_.dev != dev || g.durable_ != 0 || g.open_fd() < 0) continue;
            // Its own write-out's failure, which this wait tells once: so it is kept for later.
            if (::sync_file_range(g.open_fd(), 0, 0, SYNC_FILE_RANGE_WAIT_BEFORE) == 0)
            {
               g.durable_ = -1;
            }
            else
            {
               g.durable_ = errno != 0 ? errno : EIO;
            }
         }
      }
   }

   bool sibling_file::give_name()
   {
      if (!name_.empty()) return true;
      const int fd = open_fd();
      const std::string proc = "/proc/self/fd/" + std::to_string(fd);
      for (int attempt = 0; attempt < 100; ++attempt)
      {
         std::string name;
         if (!unique_name(name)) return false;
         int linked = ::linkat(AT_FDCWD, proc.c_str(), dir_, name.c_str(), AT_SYMLINK_FOLLOW);
         if (linked != 0 && errno == ENOENT)
         {
            // No /proc here: a process that may look up any file can link it by its descriptor.
            linked = ::linkat(fd, "", dir_, name.c_str(), AT_EMPTY_PATH);
         }
         if (linked == 0)
         {
            name_ = name;
            if (live_ != nullptr) live_->add(dir_, name_, id_);
            return true;
         }
         if (errno != EEXIST) return false;
      }
      return false;
   }

   swap_outcome sibling_file::replace(const file_id& original,
      const std::function<bool(bool)>& unchanged)
   {
      swap_outcome out;
      if (!give_name())
      {
         out.error = errno;
         return out;
      }
      out = swap_into(dir_, name_, id_, dir_, target_, original, unchanged);
      if (out.result == swap_result::replaced) forget_name();
      return out;
   }

   bool sibling_file::replace_any()
   {
      if (!give_name() || ::renameat(dir_, name_.c_str(), dir_, target_.c_str()) != 0)
      {
         return false;
      }
      forget_name();
      // Someone who can write the directory may have renamed another file under our name between
      // the check and the rename: then the target holds that file, and this is no success.
      return names_file_at(dir_, target_, id_);
   }

   bool back_up(int dir, const std::string& name, const std::string& backup, int fd,
      const struct stat& info)
   {
      const file_id original = id_of(info);
      if (!names_file_at(dir, name, original)) return false;
      // A second link under a fresh name, checked, then renamed over the old backup in one step.
      std::string link_name;
      if (link_unique_at(dir, name, link_name))
      {
         if (names_file_at(dir, link_name, original) &&
            ::renameat(dir, link_name.c_str(), dir, backup.c_str()) == 0)
         {
            // Where the old backup was a link to the file already, the rename does nothing.
            if (names_file_at(dir, link_name, original)) ::unlinkat(dir, link_name.c_str(), 0);
            return names_file_at(dir, backup, original);
         }
         ::unlinkat(dir, link_name.c_str(), 0);  // a name of this run's own making
         return false;
      }
      // No hard links here (or none to a file of someone else's): a copy.
      sibling_file copy(dir, backup);
      return copy && copy_contents(fd, copy.fd()) && copy.finish(fd, info) && copy.replace_any();
   }

   bool write_all(int fd, const char* data, std::size_t n)
   {
      while (n > 0)
      {
         const ssize_t put = ::write(fd, data, n);
         if (put < 0)
         {
            if (errno == EINTR) continue;
            return false;
         }
         data += put;
         n -= static_cast<std::size_t>(put);
      }
      return true;
   }

   bool copy_contents(int from, int to)
   {
      if (::lseek(from, 0, SEEK_SET) != 0) return false;
      std::string buf(std::size_t{1} << 18, '\0');
      for (;;)
      {
         const ssize_t got = ::read(from, buf.data(), buf.size());
         if (got < 0 && errno == EINTR) continue;
         if (got < 0) return false;
         if (got == 0) return true;
         if (!write_all(to, buf.data(), static_cast<std::size_t>(got))) return false;
      }
   }

   bool read_all(int fd, std::string& text, std::size_t size)
   {
      // Read straight into the text: one read for a file of the expected size, one to see its end.
      std::size_t have = text.size();
      text.resize(have + (size > 0 ? size + 1 : std::size_t{1} << 16));
      for (;;)
      {
         if (have == text.size()) text.resize(text.size() * 2);
         const ssize_t got = ::read(fd, text.data() + have, text.size() - have);
         if (got < 0 && errno == EINTR) continue;
         if (got < 0)
         {
            text.resize(have);
            return false;
         }
         if (got == 0)
         {
            text.resize(have);
            return true;
         }
         have += static_cast<std::size_t>(got);
      }
   }

}  // namespace lorvi::fs
