// The null filter: every file operation the classic form makes on FILE (the lock and the first
// temporary file, the backup, the second temporary file, the properties, the rename), with the
// bytes copied unchanged instead of laid out. What it costs is the floor of lorvi's own runs.
//
//   lorvi_null FILE
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "fs/dir.h"
#include "fs/lock.h"
#include "fs/metadata.h"
#include "fs/replace.h"

namespace
{

   int fail(const char* what)
   {
      std::fprintf(stderr, "lorvi_null: %s\n", what);
      return 1;
   }

}  // namespace

int main(int argc, char** argv)
{
   using namespace lorvi;
   if (argc != 2) return fail("usage: lorvi_null FILE");
   const std::string name = argv[1];
   int error = 0;
   std::optional<fs::located> at = fs::locate(name, std::string::npos, error);
   if (!at) return fail("no such file");
   const fs::unique_fd in(::openat(at->dir.get(), at->base.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
   struct stat info {};
   if (!in || ::fstat(in.get(), &info) != 0) return fail("cannot open the file");
   fs::locked_file split = fs::lock_temp_file("lorvi.$$0");
   if (split.status != fs::lock_status::locked) return fail("cannot lock lorvi.$$0");
   if (!fs::copy_contents(in.get(), split.fd.get())) return fail("cannot write lorvi.$$0");
   const std::string backup = at->base.substr(0, at->base.find('.')) + ".bak";
   if (!fs::back_up(at->dir.get(), at->base, backup, in.get(), info)) return fail("no backup");
   fs::unique_fd result(
      ::open("lorvi.$$1", O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
   if (!result || !fs::copy_contents(split.fd.get(), result.get()) ||
      !fs::keep_properties(in.get(), info, result.get()) || !result.close())
   {
      return fail("cannot write lorvi.$$1");
   }
   if (::renameat(AT_FDCWD, "lorvi.$$1", at->dir.get(), at->base.c_str()) != 0)
   {
      return fail("cannot replace the file");
   }
   ::unlink("lorvi.$$0");
   return 0;
}
