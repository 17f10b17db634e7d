#include "fs/metadata.h"

#include <acl/libacl.h>
#include <attr/error_context.h>
#include <attr/libattr.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>

#include "fs/lazy_library.h"

namespace lorvi::fs
{
   namespace
   {

      /// Debian's libacl and libattr, loaded for the first file that has attributes to copy.
      lazy_library& acl_library()
      {
         static lazy_library library("libacl.so.1");
         return library;
      }
      lazy_library& attr_library()
      {
         static lazy_library library("libattr.so.1");
         return library;
      }

      /// Collects whether the libraries met an error that counts: one where the file system of the
      /// target can hold the property but refused it.
      struct error_record
      {
         error_context ctx{&on_error, nullptr, nullptr};
         bool failed = false;

         static void on_error(error_context* ctx, const char*, ...)
         {
            if (errno == ENOTSUP || errno == ENOSYS) return;
            // ctx is the first member of the record, so the two share one address.
            reinterpret_cast<error_record*>(ctx)->failed = true;
         }
      };

   }  // namespace

   bool keep_properties(int from, const struct stat& from_info, int to)
   {
      struct stat now {};
      if (::fstat(to, &now) != 0) return false;
      // The owner first: a change of owner clears the set-ID bits, which the mode then sets.
      if (now.st_uid != from_info.st_uid || now.st_gid != from_info.st_gid)
      {
         if (::fchown(to, from_info.st_uid, from_info.st_gid) != 0)
         {
            (void)::fchown(to, static_cast<uid_t>(-1), from_info.st_gid);
         }
         if (::fstat(to, &now) != 0) return false;
      }
      mode_t mode = from_info.st_mode & 07777;
      if (now.st_uid != from_info.st_uid) mode &= ~mode_t{S_ISUID | S_ISGID};
      if (now.st_gid != from_info.st_gid) mode &= ~mode_t{S_ISGID};

      // ACLs are extended attributes: a file without any has only its mode to give.
      const ssize_t attributes = ::flistxattr(from, nullptr, 0);
      if (attributes != 0)
      {
         const auto copy_acl = acl_library().function<decltype(&perm_copy_fd)>("perm_copy_fd");
         if (copy_acl == nullptr) return false;
         error_record acl_errors;
         const bool acl_copied = copy_acl("", from, "", to, &acl_errors.ctx) == 0;
         if (!acl_copied && acl_errors.failed) return false;
      }
      // A file made in a directory with a default ACL has an ACL of its own from the start, which
      // would let in whoever the original's mode keeps out: it goes where the original has none.
      bool acl_removed = false;
      if (attributes == 0)
      {
         if (::fremovexattr(to, "system.posix_acl_access") == 0)
         {
            acl_removed = true;
         }
         else if (errno != ENODATA && errno != ENOTSUP && errno != ENOSYS)
         {
            return false;
         }
      }
      // The ACL copy sets the mode from the original, set-ID bits and all; this sets what stays.
      // With an extended ACL the group bits are its mask, the same as the original's.
      if ((now.st_mode & 07777) != mode || attributes != 0 || acl_removed)
      {
         if (::fchmod(to, mode) != 0) return false;
      }
      if (attributes != 0)
      {
         const auto copy_attrs = attr_library().function<decltype(&attr_copy_fd)>("attr_copy_fd");
         if (copy_attrs == nullptr) return false;
         error_record attr_errors;
         if (copy_attrs("", from, "", to, nullptr, &attr_errors.ctx) != 0 && attr_errors.failed)
         {
            return false;
         }
      }
      return true;
   }

}  // namespace lorvi::fs
