// Preloaded into the tool by the pipeline tests, to make calls fail that no other tool can make
// fail, and to change a directory at a chosen moment of a run, as another user could.
//
//   LORVI_FAIL=call[@name],...   each call fails (LORVI_FAIL_ONCE: the first one only; @^prefix:
//                                where the last component begins with prefix): flock, fchmod,
//                                fchown, linkat (EPERM/ENOLCK),
//                                or unlink (unlinkat too), read (pread too), pread alone,
//                                renameat and renameat2 (EIO, by the new name), fdatasync and
//                                syncfs (EIO) where the file's name ends in `name`; `writeout`:
//                                the write-out of a new text fails, which the first wait for it
//                                (fdatasync, or sync_file_range's) tells once, as the kernel
//                                does; and these, which stand for
//                                a file system that lacks something: `lease` (F_SETLEASE fails
//                                with EINVAL), `tmpfile` (O_TMPFILE with EOPNOTSUPP), `exchange`
//                                (renameat2 with any flag, EINVAL)
//   LORVI_SWAP_AT=[call:]name    when the tool opens a path that ends in `name` (with openat:,
//                                a name relative to a directory; with linkat: or renameat:,
//                                links from or renames to it; with renameat-from:, renames from
//                                it; with renameat-after:, just after it renamed to it; with
//                                durable: and no name, when the new text is made durable),
//                                first...
//   LORVI_SWAP_FROM, LORVI_SWAP_TO  ...renames LORVI_SWAP_FROM to LORVI_SWAP_TO, once, and then
//   LORVI_SWAP_THEN_FROM, ..._TO     this second pair, if given
//   LORVI_EDIT_AT=call           at the first such call (linkat, or durable: fdatasync or
//                                syncfs, when the new text is made durable), another process
//   LORVI_EDIT_FILE, _TEXT       writes the text into the file in place, as an editor saving
//                                in place does, and the tool goes on a moment later
//   LORVI_SIGNAL_AT=call         at the first such call (durable, linkat), a signal to the tool,
//                                and the call waits up to 2 s for the tool to end by it, so that
//                                the thread does not go on meanwhile (the signal thread may be
//                                slow to run, under qemu or a loaded machine):
//   LORVI_SIGNAL=number          this one, else SIGINT
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

namespace
{

   bool ends_with(std::string_view text, std::string_view tail)
   {
      return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
   }

   /// The name of the file open on fd.
   std::string name_of(int fd)
   {
      char link[64];
      snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
      char target[PATH_MAX];
      const ssize_t n = readlink(link, target, sizeof target);
      return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
   }

   /// True when LORVI_FAIL names the call, alone or for a name that `name` ends in.
   /// True when the list in `var` names the call, alone or for a name that `name` ends in (or, for
   /// `@^prefix`, whose last component begins with prefix).
   bool listed(const char* var, std::string_view call, std::string_view name)
   {
      const char* list = getenv(var);
      if (list == nullptr) return false;
      std::string_view rest(list);
      while (!rest.empty())
      {
         const std::size_t comma = rest.find(',');
         const std::string_view item = rest.substr(0, comma);
         rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
         const std::size_t at = item.find('@');
         if (item.substr(0, at) != call) continue;
         if (at == std::string_view::npos) return true;
         const std::string_view pattern = item.substr(at + 1);
         if (pattern.starts_with('^'))
         {
            const std::size_t slash = name.rfind('/');
            const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
            if (last.starts_with(pattern.substr(1))) return true;
         }
         else if (ends_with(name, pattern))
         {
            return true;
         }
      }
      return false;
   }

   /// True when LORVI_FAIL names the call; or LORVI_FAIL_ONCE does, and it has not failed yet.
   bool fails(std::string_view call, std::string_view name = {})
   {
      static bool failed_once = false;
      if (listed("LORVI_FAIL", call, name)) return true;
      if (!failed_once && listed("LORVI_FAIL_ONCE", call, name))
      {
         failed_once = true;
         return true;
      }
      return false;
   }

   void swap_if_due(std::string_view call, const char* path)
   {
      static bool done = false;
      const char* setting = getenv("LORVI_SWAP_AT");
      if (done || setting == nullptr || path == nullptr) return;
      std::string_view at(setting);
      std::string_view at_call = "open";
      if (const std::size_t colon = at.find(':'); colon != std::string_view::npos)
      {
         at_call = at.substr(0, colon);
         at = at.substr(colon + 1);
      }
      if (at_call != call || !ends_with(path, at)) return;
      done = true;
      rename(getenv("LORVI_SWAP_FROM"), getenv("LORVI_SWAP_TO"));
      if (getenv("LORVI_SWAP_THEN_FROM") != nullptr)
      {
         rename(getenv("LORVI_SWAP_THEN_FROM"), getenv("LORVI_SWAP_THEN_TO"));
      }
   }

   /// The first call named by the setting `var`: once.
   bool first_at(const char* var, std::string_view call, bool& done)
   {
      const char* setting = getenv(var);
      if (done || setting == nullptr || call != setting) return false;
      done = true;
      return true;
   }

   /// At the call LORVI_EDIT_AT names: another process saves the file in place. Its open for
   /// writing may have to wait for a lease of the tool's to be given up, so the tool goes on.
   void edit_if_due(std::string_view call)
   {
      static bool done = false;
      if (!first_at("LORVI_EDIT_AT", call, done)) return;
      const char* file = getenv("LORVI_EDIT_FILE");
      const char* text = getenv("LORVI_EDIT_TEXT");
      if (file == nullptr || text == nullptr) return;
      static pid_t editor = 0;
      editor = fork();
      if (editor == 0)
      {
         const int fd = open(file, O_WRONLY | O_TRUNC);
         if (fd >= 0)
         {
            (void)!write(fd, text, strlen(text));
            close(fd);
         }
         _exit(0);
      }
      // The tool's end waits for the save, so that whoever started the tool finds it done.
      atexit([]
      {
         waitpid(editor, nullptr, 0);
      });
      usleep(200 * 1000);
   }

   void signal_if_due(std::string_view call)
   {
      static bool done = false;
      if (!first_at("LORVI_SIGNAL_AT", call, done)) return;
      const char* number = getenv("LORVI_SIGNAL");
      kill(getpid(), number != nullptr ? atoi(number) : SIGINT);
      // A tool that does not end by it goes on after the wait, and the test sees what it did.
      usleep(2000 * 1000);
   }

   template <typename F>
   F real(const char* name)
   {
      return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
   }

   int open_with(const char* fn, const char* path, int flags, va_list ap)
   {
      const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(ap, mode_t) : 0;
      if ((flags & O_TMPFILE) == O_TMPFILE && fails("tmpfile")) return errno = EOPNOTSUPP, -1;
      swap_if_due("open", path);
      return real<int (*)(const char*, int, ...)>(fn)(path, flags, mode);
   }

   /// The write-out of the new text failed: told by the first wait for it, and only by that one.
   bool write_out_fails()
   {
      static bool told = false;
      if (told || !fails("writeout")) return false;
      told = true;
      return true;
   }

   /// A read at an offset of fd fails: LORVI_FAIL names read, or pread alone, for its file.
   bool pread_fails(int fd)
   {
      if (getenv("LORVI_FAIL") == nullptr) return false;
      const std::string name = name_of(fd);
      return fails("read", name) || fails("pread", name);
   }

}  // namespace

extern "C"
{

   int open(const char* path, int flags, ...)
   {
      va_list ap;
      va_start(ap, flags);
      const int fd = open_with("open", path, flags, ap);
      va_end(ap);
      return fd;
   }

   int open64(const char* path, int flags, ...)
   {
      va_list ap;
      va_start(ap, flags);
      const int fd = open_with("open64", path, flags, ap);
      va_end(ap);
      return fd;
   }

   int openat(int dir, const char* path, int flags, ...)
   {
      va_list ap;
      va_start(ap, flags);
      const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(ap, mode_t) : 0;
      va_end(ap);
      if ((flags & O_TMPFILE) == O_TMPFILE && fails("tmpfile")) return errno = EOPNOTSUPP, -1;
      swap_if_due("openat", path);
      return real<int (*)(int, const char*, int, ...)>("openat")(dir, path, flags, mode);
   }

   int fcntl_with(const char* fn, int fd, int cmd, va_list ap)
   {
      // Every command the tool uses takes an int or nothing.
      const int arg = va_arg(ap, int);
      if (cmd == F_SETLEASE && arg != F_UNLCK && fails("lease")) return errno = EINVAL, -1;
      return real<int (*)(int, int, ...)>(fn)(fd, cmd, arg);
   }

   int fcntl(int fd, int cmd, ...)
   {
      va_list ap;
      va_start(ap, cmd);
      const int r = fcntl_with("fcntl", fd, cmd, ap);
      va_end(ap);
      return r;
   }

   int fcntl64(int fd, int cmd, ...)
   {
      va_list ap;
      va_start(ap, cmd);
      const int r = fcntl_with("fcntl64", fd, cmd, ap);
      va_end(ap);
      return r;
   }

   int fdatasync(int fd)
   {
      swap_if_due("durable", "");
      edit_if_due("durable");
      signal_if_due("durable");
      if (fails("fdatasync") || write_out_fails()) return errno = EIO, -1;
      return real<int (*)(int)>("fdatasync")(fd);
   }

   int syncfs(int fd)
   {
      swap_if_due("durable", "");
      edit_if_due("durable");
      signal_if_due("durable");
      if (fails("syncfs")) return errno = EIO, -1;
      return real<int (*)(int)>("syncfs")(fd);
   }

   int sync_file_range(int fd, off64_t offset, off64_t n, unsigned int flags)
   {
      if ((flags & SYNC_FILE_RANGE_WAIT_BEFORE) != 0 && write_out_fails()) return errno = EIO, -1;
      return real<int (*)(int, off64_t, off64_t, unsigned int)>("sync_file_range")(fd, offset, n, flags);
   }

   int unlinkat(int dir, const char* path, int flags)
   {
      if (fails("unlink", path)) return errno = EIO, -1;
      return real<int (*)(int, const char*, int)>("unlinkat")(dir, path, flags);
   }

   int flock(int fd, int op)
   {
      if (fails("flock"))
      {
         errno = ENOLCK;
         return -1;
      }
      return real<int (*)(int, int)>("flock")(fd, op);
   }

   int fchmod(int fd, mode_t mode)
   {
      if (fails("fchmod"))
      {
         errno = EPERM;
         return -1;
      }
      return real<int (*)(int, mode_t)>("fchmod")(fd, mode);
   }

   int fchown(int fd, uid_t uid, gid_t gid)
   {
      if (fails("fchown"))
      {
         errno = EPERM;
         return -1;
      }
      return real<int (*)(int, uid_t, gid_t)>("fchown")(fd, uid, gid);
   }

   int unlink(const char* path)
   {
      if (fails("unlink", path))
      {
         errno = EIO;
         return -1;
      }
      return real<int (*)(const char*)>("unlink")(path);
   }

   int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags)
   {
      edit_if_due("linkat");
      signal_if_due("linkat");
      swap_if_due("linkat", from);
      if (fails("linkat"))
      {
         errno = EPERM;
         return -1;
      }
      return real<int (*)(int, const char*, int, const char*, int)>("linkat")(from_dir, from, to_dir,
         to, flags);
   }

   int renameat(int from_dir, const char* from, int to_dir, const char* to)
   {
      swap_if_due("renameat-from", from);
      swap_if_due("renameat", to);
      if (fails("renameat", to))
      {
         errno = EIO;
         return -1;
      }
      return real<int (*)(int, const char*, int, const char*)>("renameat")(from_dir, from, to_dir, to);
   }

   int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags)
   {
      if (flags != 0 && fails("exchange")) return errno = EINVAL, -1;
      swap_if_due("renameat-from", from);
      swap_if_due("renameat", to);
      if (fails("renameat", to))
      {
         errno = EIO;
         return -1;
      }
      const int r = real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(
            from_dir, from, to_dir, to, flags);
      swap_if_due("renameat-after", to);
      return r;
   }

   ssize_t read(int fd, void* buf, size_t n)
   {
      if (getenv("LORVI_FAIL") != nullptr && fails("read", name_of(fd)))
      {
         errno = EIO;
         return -1;
      }
      return real<ssize_t (*)(int, void*, size_t)>("read")(fd, buf, n);
   }

   ssize_t pread(int fd, void* buf, size_t n, off_t offset)
   {
      if (pread_fails(fd)) return errno = EIO, -1;
      return real<ssize_t (*)(int, void*, size_t, off_t)>("pread")(fd, buf, n, offset);
   }

   ssize_t pread64(int fd, void* buf, size_t n, off_t offset)
   {
      if (pread_fails(fd)) return errno = EIO, -1;
      return real<ssize_t (*)(int, void*, size_t, off_t)>("pread64")(fd, buf, n, offset);
   }

}  // extern "C"
