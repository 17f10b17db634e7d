#include "fs/dir.h"

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <stdlib.h>  // realpath
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace lorvi::fs
{

   unique_fd open_directory(const std::string& dir, std::size_t trusted, int& error)
   {
      const std::size_t start = std::min(trusted, dir.size());
      unique_fd fd(
         ::open(start == 0 ? "." : dir.substr(0, start).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      // The rest, one directory at a time, never through a link.
      for (std::size_t at = start; fd && at < dir.size();)
      {
         while (at < dir.size() && dir[at] == '/') ++at;
         const std::size_t end = std::min(dir.find('/', at), dir.size());
         if (end > at)
         {
            const std::string part = dir.substr(at, end - at);
            unique_fd next(
               ::openat(fd.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!next)
            {
               // A link is no directory to O_DIRECTORY: say which it is.
               error = errno;
               struct stat info {};
               if (error == ENOTDIR && ::fstatat(fd.get(), part.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                  S_ISLNK(info.st_mode))
               {
                  error = ELOOP;
               }
               return next;
            }
            fd = std::move(next);
         }
         at = end;
      }
      error = fd ? 0 : errno;
      return fd;
   }

   std::optional<located> locate(const std::string& path, std::size_t trusted, int& error)
   {
      error = 0;
      const std::size_t slash = path.rfind('/');
      located where;
      where.base = slash == std::string::npos ? path : path.substr(slash + 1);
      if (where.base.empty() || where.base == "." || where.base == "..")
      {
         error = ENOENT;
         return std::nullopt;
      }
      const std::string dir = slash == std::string::npos ? "."
         : slash == 0               ? "/"
         : path.substr(0, slash);
      where.dir = open_directory(dir, trusted, error);
      if (!where.dir) return std::nullopt;
      return where;
   }

   bool names_file_at(int dir, const std::string& name, const file_id& id)
   {
      struct stat info {};
      // An error that says nothing of the name (EIO, ENOMEM) is asked about once more.
      for (int attempt = 0; attempt < 2; ++attempt)
      {
         if (::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return id_of(info) == id;
         if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP || errno == ENAMETOOLONG) break;
      }
      return false;
   }

   namespace
   {

      /// The file system has no such rename.
      bool not_supported(int error)
      {
         return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
      }

      bool exchange(int from_dir, const std::string& from, int to_dir, const std::string& to)
      {
         return ::renameat2(from_dir, from.c_str(), to_dir, to.c_str(), RENAME_EXCHANGE) == 0;
      }

      /// After the exchange: both names checked, the old one's name removed, or the exchange undone
      /// where that puts nothing over a file that came after the old one.
      swap_outcome after_exchange(int from_dir, const std::string& from, const file_id& from_id,
         int to_dir, const std::string& to, const file_id& to_id,
         const std::function<bool(bool)>& unchanged)
      {
         swap_outcome out;
         out.result = swap_result::refused;
         const bool new_in_place = names_file_at(to_dir, to, from_id);
         const bool old_aside = names_file_at(from_dir, from, to_id);
         if (!new_in_place)
         {
            // Another file took the name since the exchange: it stays. The old text, or whatever took
            // the temporary name, is the caller's to keep.
            out.moved = true;
            return out;
         }
         if (!old_aside)
         {
            // Another file came under one of the names just before the exchange, and the exchange put
            // it under the other: it goes back under the file's name, where it keeps it.
            out.moved = true;
            if (!exchange(from_dir, from, to_dir, to) || !names_file_at(from_dir, from, from_id))
            {
               out.kept = from;
            }
            return out;
         }
         out.changed = unchanged && !unchanged(true);
         if (!out.changed)
         {
            if (::unlinkat(from_dir, from.c_str(), 0) == 0)
            {
               out.result = swap_result::replaced;
               return out;
            }
            out.result = swap_result::failed;  // the old text would be left beside the file
            out.error = errno;
         }
         // Undone: only the two files of this run change names, and both are checked again.
         if (!exchange(from_dir, from, to_dir, to) || !names_file_at(to_dir, to, to_id) ||
            !names_file_at(from_dir, from, from_id))
         {
            out.kept = from;
         }
         return out;
      }

      /// Where names cannot be exchanged: the old file moved aside under a kept name, checked, the new
      /// file given the name only where nothing holds it, the old one's name then removed.
      swap_outcome by_moving_aside(int from_dir, const std::string& from, const file_id& from_id,
         int to_dir, const std::string& to, const file_id& to_id,
         const std::function<bool(bool)>& unchanged)
      {
         swap_outcome out;
         std::string aside;
         if (!kept_name(aside))
         {
            out.error = EAGAIN;
            return out;
         }
         if (::renameat(to_dir, to.c_str(), to_dir, aside.c_str()) != 0)
         {
            out.error = errno;
            return out;
         }
         out.result = swap_result::refused;
         const auto put_back = [&]
         {
            if (!rename_no_replace(to_dir, aside, to_dir, to)) out.kept = aside;
         };
         if (!names_file_at(to_dir, aside, to_id))
         {
            out.moved = true;  // another file stood under the name: it goes back
            put_back();
            return out;
         }
         if (unchanged && !unchanged(true))
         {
            out.changed = true;
            put_back();
            return out;
         }
         if (!rename_no_replace(from_dir, from, to_dir, to))
         {
            const int error = errno;
            if (error == EEXIST)
            {
               out.moved = true;  // another file took the name meanwhile
               out.kept = aside;
            }
            else
            {
               out.result = swap_result::failed;
               out.error = error;
               put_back();
            }
            return out;
         }
         out.changed = unchanged && !unchanged(true);
         if (!out.changed && ::unlinkat(to_dir, aside.c_str(), 0) == 0)
         {
            out.result = swap_result::replaced;
            return out;
         }
         // Written through a descriptor opened before, or its name cannot be removed: the old file goes
         // back over the new one, which nobody else can have seen by any other name.
         if (!out.changed)
         {
            out.result = swap_result::failed;
            out.error = errno;
         }
         if (!names_file_at(to_dir, to, from_id) ||
            ::renameat(to_dir, aside.c_str(), to_dir, to.c_str()) != 0)
         {
            out.kept = aside;
         }
         return out;
      }

   }  // namespace

   swap_outcome swap_into(int from_dir, const std::string& from, const file_id& from_id, int to_dir,
      const std::string& to, const file_id& to_id,
      const std::function<bool(bool)>& unchanged)
   {
      swap_outcome out;
      out.result = swap_result::refused;
      if (unchanged && !unchanged(false))
      {
         out.changed = true;
         return out;
      }
      if (!names_file_at(to_dir, to, to_id) || !names_file_at(from_dir, from, from_id)) return out;
      if (exchange(from_dir, from, to_dir, to))
      {
         return after_exchange(from_dir, from, from_id, to_dir, to, to_id, unchanged);
      }
      if (!not_supported(errno))
      {
         out.result = swap_result::failed;
         out.error = errno;
         return out;
      }
      return by_moving_aside(from_dir, from, from_id, to_dir, to, to_id, unchanged);
   }

   bool rename_no_replace(int from_dir, const std::string& from, int to_dir, const std::string& to)
   {
      if (::renameat2(from_dir, from.c_str(), to_dir, to.c_str(), RENAME_NOREPLACE) == 0) return true;
      if (!not_supported(errno)) return false;
      // A second link fails where the name is taken; then the first name goes.
      if (::linkat(from_dir, from.c_str(), to_dir, to.c_str(), 0) == 0)
      {
         ::unlinkat(from_dir, from.c_str(), 0);
         return true;
      }
      if (errno == EEXIST || errno == EXDEV) return false;
      // Neither: a file system without links (FAT). The name is checked to be free just before.
      struct stat info {};
      if (::fstatat(to_dir, to.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
      {
         errno = EEXIST;
         return false;
      }
      return ::renameat(from_dir, from.c_str(), to_dir, to.c_str()) == 0;
   }

   namespace
   {
      constexpr std::string_view temporary_prefix = ".lorvi-";
      constexpr std::size_t random_letters = 8;
      constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
   }  // namespace

   bool unique_name(std::string& name)
   {
      unsigned char random[random_letters];
      if (::getrandom(random, sizeof random, 0) != sizeof random) return false;
      name = temporary_prefix;
      for (const unsigned char r : random) name += letters[r % (sizeof letters - 1)];
      return true;
   }

   bool kept_name(std::string& name)
   {
      if (!unique_name(name)) return false;
      name.insert(temporary_prefix.size(), "kept-");
      return true;
   }

   bool is_temporary_name(std::string_view name)
   {
      if (name.size() != temporary_prefix.size() + random_letters || !name.starts_with(temporary_prefix))
         return false;
      const std::string_view tail = name.substr(temporary_prefix.size());
      return std::all_of(tail.begin(), tail.end(), [](char c)
      {
         return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      });
   }

   unique_fd create_unique_at(int dir, std::string& name)
   {
      for (int attempt = 0; attempt < 100; ++attempt)
      {
         if (!unique_name(name)) return unique_fd();
         unique_fd fd(
            ::openat(dir, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
         if (fd || errno != EEXIST) return fd;
      }
      return unique_fd();
   }

   bool link_unique_at(int dir, const std::string& name, std::string& link_name)
   {
      for (int attempt = 0; attempt < 100; ++attempt)
      {
         if (!unique_name(link_name)) return false;
         if (::linkat(dir, name.c_str(), dir, link_name.c_str(), 0) == 0) return true;
         if (errno != EEXIST) return false;
      }
      return false;
   }

   std::string real_path(const std::string& path)
   {
      const std::unique_ptr<char, decltype(&::free)> real(::realpath(path.c_str(), nullptr), &::free);
      return real ? std::string(real.get()) : std::string();
   }

}  // namespace lorvi::fs
