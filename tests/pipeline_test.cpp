// The file pipeline under faults, odd names and parallel runs, on the real binary.
// Whatever happens, the file's original text stays under its name or its backup name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "split/splitter.h"
#include "support/layout.h"
#include "support/mounts.h"
#include "support/process.h"
#include "support/samples.h"

namespace lorvi::test
{
   namespace
   {

      namespace fs = std::filesystem;
      using namespace std::chrono_literals;
      using names = std::vector<std::string>;

      // The stem comes by value, so appending to it leaves the caller's string alone:
      // numbered("f", 3) gives "f3".
      std::string numbered(std::string stem, int i)
      {
         return stem.append(std::to_string(i));
      }

      /// Code of about `bytes` bytes, each function numbered so that no two pieces look alike.
      std::string code_of_size(std::size_t bytes)
      {
         std::string text;
         // The size is tested before each function is added, so the text ends with a whole
         // function and may overshoot `bytes` by less than one of them. The first functions take
         // 73 bytes each, so a request for 100 gives two functions and 146 bytes; a request for 0
         // gives an empty text.
         for (int i = 0; text.size() < bytes; ++i)
         {
            text += "int f" + std::to_string(i) + "(int a) {\n    if (a) {\n        return a + " +
               std::to_string(i) + ";\n    }\n    return 0;\n}\n";
         }
         return text;
      }

      // Looks at the name itself and does not follow a symbolic link, so a dangling link counts as
      // there. An error other than a missing file also gives false instead of an exception,
      // because the error code overload is used.
      bool is_there(const fs::path& p)
      {
         std::error_code ec;
         return fs::exists(fs::symlink_status(p, ec));
      }

      /// The original text is under the file's name or under its backup name.
      ::testing::AssertionResult original_kept(const fs::path& file, const fs::path& backup,
         const std::string& original)
      {
         // Existence is tested first so that read_file is not asked for a missing name. The two
         // names are looked at one after the other, so the tool must have ended before this is
         // called; a rename in between could hide the text from both lookups.
         if (is_there(file) && read_file(file) == original) return ::testing::AssertionSuccess();
         if (is_there(backup) && read_file(backup) == original) return ::testing::AssertionSuccess();
         return ::testing::AssertionFailure()
            << "the original text is neither in " << file << " nor in " << backup;
      }

      const char* const fiu_run = "/usr/bin/fiu-run";

      /// The tool run under libfiu with one failure point enabled.
      process_result run_with_fault(const fs::path& dir, const std::string& fault,
         const std::vector<std::string>& args)
      {
         // A sanitized build does not insist on being first in the list of preloaded libraries.
         std::vector<std::string> argv{"/usr/bin/env",
            "ASAN_OPTIONS=verify_asan_link_order=0",
            fiu_run,
            "-x",
            "-f",
            "",
            "-c",
            fault,
            lorvi_binary().string()
         };
         // env sets the variable and starts fiu-run, which starts the tool in turn. The arguments
         // therefore have to come after the tool's path, or fiu-run would take them for its own.
         argv.insert(argv.end(), args.begin(), args.end());
         return run_process(argv, dir);
      }

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
      constexpr bool sanitized = true;  // libfiu's preload library and the sanitizer's do not mix
#else
      constexpr bool sanitized = false;
#endif

// A macro and not a function, because GTEST_SKIP returns from the function it stands in: inside a
// helper it would end the helper and the test would go on. For the same reason it fits only in
// functions that return void. The last statement has no semicolon; the caller writes it.
#define REQUIRE_FIU()                                                                        \
  if (!fs::exists(fiu_run)) GTEST_SKIP() << "fiu-run (Debian's fiu-utils) is not installed"; \
  if (sanitized) GTEST_SKIP() << "libfiu does not run under AddressSanitizer";               \
  if (emulated) GTEST_SKIP() << "the host's libfiu cannot be preloaded into an emulated tool"

// Expands to a bare `if`, so it can follow another `if` as its single statement, as in the
// read-only tests. An `else` written after such a line would bind to the inner `if` of the macro.
#define REQUIRE_MOUNT(m) \
  if (!(m).mounted()) GTEST_SKIP() << "cannot mount a tmpfs here"

      // One row of the full disk table. The disk and file sizes together decide which of the
      // tool's writes runs out of room, and backed_up tells the test which outcome to expect.
      struct disk_full_case
      {
         const char* name;
         const char* disk;  ///< the size of the file system
         // Passed to code_of_size, so the real file is up to one function larger.
         std::size_t size;  ///< of the file
         bool backed_up;    ///< the first temporary file was written and the backup made
         int runs = 1;      ///< how often: the passes at once meet the full disk in either order
      };

      // GoogleTest finds this overload by the argument's type, which is why it stands in the same
      // namespace as the struct. Without it a failing case would be shown as a dump of the
      // struct's bytes.
      void PrintTo(const disk_full_case& c, std::ostream* os)
      {
         *os << c.name;
      }

      // Empty on purpose: it carries the parameter and gives the suite its name.
      class DiskFull : public ::testing::TestWithParam<disk_full_case>
      {
      };

      TEST_P(DiskFull, StopsWithTheFileUntouched)
      {
         const disk_full_case& c = GetParam();
         const std::string original = code_of_size(c.size);
         for (int i = 0; i < c.runs; ++i)
         {
            // Each round gets a new directory and a new mount, so nothing left by the round before
            // takes up room. The mount is declared after the directory and so is destroyed before
            // it; swapping the two lines would reverse that.
            scratch_dir dir;
            tmpfs_mount small(dir / "disk", c.disk);
            REQUIRE_MOUNT(small);
            write_file(dir / "disk/x.c", original);
            // The tool runs inside the small file system, so its temporary files compete with x.c
            // for the same room.
            const process_result r = run_lorvi(dir / "disk", {"x.c"});
            // Both temporary files give the same exit code when they cannot be written; the
            // message tells them apart.
            EXPECT_EQ(r.exit_code, 22);
            if (c.backed_up)
            {
               // The progress line comes first because the backup was already made when the second
               // temporary file failed. The dollar signs are literal characters of the file name.
               EXPECT_EQ(r.out,
                  progress_line("x.bak") + "Could not write lorvi.$$1, the temp output file\n");
               EXPECT_TRUE(file_holds(dir / "disk/x.bak", original));
               // The lists are vectors and compare element by element, so the expected names must
               // stand in the order names_in gives them.
               EXPECT_EQ(names_in(dir / "disk"), (names{"x.bak", "x.c"})) << "the partial result is deleted";
            }
            else
            {
               EXPECT_EQ(r.out, "Could not write lorvi.$$0, the temp input file\n");
               EXPECT_EQ(names_in(dir / "disk"), names{"x.c"}) << "the partial split text is deleted";
            }
            EXPECT_TRUE(file_holds(dir / "disk/x.c", original));
         }
      }

      // The sizes choose the write that fails, taking a temporary file to be about as large as the
      // source. On 1m, which is 1024 KiB, a source of 600 KiB leaves 424 KiB, too little for the
      // first file. A source of 420 KiB leaves 604 KiB, enough for one file but not for two. In
      // the same way 1100 KiB leaves 948 KiB of 2m and 1200 KiB of 2300k.
      INSTANTIATE_TEST_SUITE_P(
         Writes, DiskFull,
         ::testing::Values(
            disk_full_case{"TheFirstTemporaryFile", "1m", 600 * 1024, false},
            disk_full_case{"TheSecondTemporaryFile", "1m", 420 * 1024, true},
            // The passes at once: the result takes room while the split text is written.
            disk_full_case{"TheFirstTemporaryFileOfALargeFile", "2m", 1100 * 1024, false},
            // Here the split text fits only where the result has not yet taken the room: the run
            // ends as the passes in turn end it, whichever write meets the full disk first.
            disk_full_case{"TheSecondTemporaryFileOfALargeFile", "2300k", 1100 * 1024, true, 6}),
         [](const auto& info)
         {
            // The name becomes part of the test's name, where GoogleTest takes just letters,
            // digits and underscores, and it must be unique within the suite.
            return std::string(info.param.name);
         });

      // One row of the fault table: what is made to fail, and all that the run may then print and
      // leave behind.
      struct fault_case
      {
         const char* name;
         std::string fault;  ///< the libfiu failure point and its settings
         // Also selects the expected text of x.c when file_text is not set: 0 stands for the
         // formatted sample, any other code for the untouched one.
         int exit_code;
         std::string message;  ///< all the run prints
         bool backed_up;       ///< the backup exists afterwards, holding the original
         std::optional<std::string> file_text = {};  ///< the file afterwards, when not the plain result
      };

      void PrintTo(const fault_case& c, std::ostream* os)
      {
         *os << c.name;
      }

      class InjectedFault : public ::testing::TestWithParam<fault_case>
      {
      };

      TEST_P(InjectedFault, StopsTheRunAndKeepsTheOriginal)
      {
         // Stands before the scratch directory and the run, so a machine without libfiu reports a
         // skip and not a failure.
         REQUIRE_FIU();
         const fault_case& c = GetParam();
         scratch_dir dir;
         write_file(dir / "x.c", sample_input);
         const process_result r = run_with_fault(dir.path(), c.fault, {"x.c"});
         EXPECT_EQ(r.exit_code, c.exit_code);
         // Compares the whole output, so an extra message fails the case just as a missing one
         // does.
         EXPECT_EQ(r.out, c.message);
         EXPECT_EQ(read_file(dir / "x.c"),
            c.file_text.value_or(c.exit_code == 0 ? sample_output : sample_input));
         // Checked in both directions: a backup that appears where none is expected fails the case
         // too.
         EXPECT_EQ(is_there(dir / "x.bak"), c.backed_up);
         if (c.backed_up)
         {
            EXPECT_EQ(read_file(dir / "x.bak"), sample_input);
         }
      }

      // `enable` makes a failure point fire at every call. The plain points make the call fail;
      // those ending in /reduce let it succeed with fewer bytes than asked, so the tool must go on
      // from where the short transfer stopped, and the run has to end like a normal one. The
      // backed_up column shows how far a run got: the write fails before the backup, the checked
      // close after it.
      INSTANTIATE_TEST_SUITE_P(
         Faults, InjectedFault,
         ::testing::Values(
            // A failed write is never a success, whatever the disk.
            fault_case{"Write", "enable name=posix/io/rw/write", 22,
               "Could not write lorvi.$$0, the temp input file\n", false
            },
            fault_case{"ShortWrites", "enable name=posix/io/rw/write/reduce", 0,
               progress_line("x.bak") + success_line("x.c"), true
            },
            // The first close that is checked is the result's: a failed one loses nothing.
            fault_case{"Close", "enable name=posix/io/oc/close", 22,
               progress_line("x.bak") + "Could not write lorvi.$$1, the temp output file\n",
               true
            },
            // A read error is never taken for the end of the file.
            fault_case{"Read", "enable name=posix/io/rw/read", 21, "Could not read x.c\n", false},
            fault_case{"ShortReads", "enable name=posix/io/rw/read/reduce", 0,
               progress_line("x.bak") + success_line("x.c"), true
            }),
         [](const auto& info)
         {
            return std::string(info.param.name);
         });

      // A user other than root cannot remove entries from a directory without its write bit, so
      // the tests put the bit back once the tool has run. For root the directory may be a
      // read-only mount, where changing the mode fails; the error code takes that failure and it
      // is dropped.
      void restore_write_permission(const fs::path& dir)
      {
         std::error_code ec;
         fs::permissions(dir, fs::perms::owner_write, fs::perm_options::add, ec);
      }

      /// Makes dir read-only for the tool: a read-only mount, or, for a user other than root, the
      /// permission bits. Skips when neither is possible.
#define MAKE_READ_ONLY(dir, mount)                                                  \
  if (::geteuid() == 0) {                                                           \
    if (!(mount).make_read_only()) GTEST_SKIP() << "cannot remount read-only here"; \
  } else {                                                                          \
    fs::permissions(dir, fs::perms::owner_write, fs::perm_options::remove);         \
  }

      TEST(ReadOnlyDirectory, ACurrentDirectoryThatCannotBeWritten)
      {
         scratch_dir dir;
         tmpfs_mount ro(dir / "ro", "1m");
         // Root is not held back by permission bits, so root needs the mount. Other users go on
         // without it, because MAKE_READ_ONLY then clears the write bit instead.
         if (::geteuid() == 0) REQUIRE_MOUNT(ro);
         write_file(dir / "ro/x.c", sample_input);
         // Has to follow write_file, which could not create x.c in a read-only directory.
         MAKE_READ_ONLY(dir / "ro", ro);
         const process_result r = run_lorvi(dir / "ro", {"x.c"});
         restore_write_permission(dir / "ro");
         EXPECT_EQ(r.exit_code, 22);
         // The tool's own working directory is the read-only one, so it stops at creating the
         // first temporary file, before any backup. The full disk cases say "write" here, because
         // there the file could be created.
         EXPECT_EQ(r.out, "Could not create lorvi.$$0, the temp input file\n");
         EXPECT_EQ(read_file(dir / "ro/x.c"), sample_input);
      }

      TEST(ReadOnlyDirectory, AFileInADirectoryThatCannotBeWrittenIsNotBackedUp)
      {
         scratch_dir dir;
         tmpfs_mount ro(dir / "ro", "1m");
         if (::geteuid() == 0) REQUIRE_MOUNT(ro);
         write_file(dir / "ro/x.c", sample_input);
         MAKE_READ_ONLY(dir / "ro", ro);
         // The tool runs one level above the read-only directory. Its temporary files can be
         // created there, so the run gets as far as the backup, which belongs beside x.c, and ends
         // with 23 instead of 22. No progress line is expected, as no backup was made.
         const process_result r = run_lorvi(dir.path(), {"ro/x.c"});
         restore_write_permission(dir / "ro");
         EXPECT_EQ(r.exit_code, 23);
         EXPECT_EQ(r.out, "Could not back up ro/x.c as ro/x.bak\n");
         EXPECT_EQ(read_file(dir / "ro/x.c"), sample_input);
      }

      /// A directory on another file system than dir, or nothing.
      fs::path other_file_system(const scratch_dir& dir, std::optional<tmpfs_mount>& mount)
      {
         // The mount is built inside the caller's optional, so it lasts as long as the caller's
         // variable and not just for this call. When mounting fails, the optional still holds an
         // object and the empty path is the sign to skip.
         mount.emplace(dir / "other", "1m");
         if (mount->mounted()) return dir / "other";
         return {};
      }

      // A rename cannot cross from one file system to another, so a result made in "work" has to
      // reach "other" as a copy. The test checks that this path gives the same text, backup,
      // messages and permission bits as a run in a single directory.
      TEST(OtherFileSystem, TheResultIsCopiedAcross)
      {
         scratch_dir dir;
         std::optional<tmpfs_mount> mount;
         const fs::path other = other_file_system(dir, mount);
         if (other.empty()) GTEST_SKIP() << "no second file system";
         fs::create_directory(dir / "work");
         write_file(other / "x.c", sample_input);
         // A mode that a newly created file would not get by itself, so a copy that forgets the
         // permission bits shows up.
         fs::permissions(other / "x.c", fs::perms(0754));
         const process_result r = run_lorvi(dir / "work", {"../other/x.c"});
         EXPECT_EQ(r.exit_code, 0) << r.out;
         EXPECT_EQ(r.out, progress_line("../other/x.bak") + success_line("../other/x.c"));
         EXPECT_EQ(read_file(other / "x.c"), sample_output);
         EXPECT_EQ(read_file(other / "x.bak"), sample_input);
         EXPECT_EQ(fs::status(other / "x.c").permissions(), fs::perms(0754));
         EXPECT_EQ(names_in(dir / "work"), names{}) << "no temporary file is left";
         EXPECT_EQ(names_in(other), (names{"x.bak", "x.c"}));
      }

      TEST(OtherFileSystem, AFailedCopyPutsTheOriginalBack)
      {
         scratch_dir dir;
         // The original takes a little over 40 KiB of the 64, so the result, of about the same
         // size, cannot fit beside it. The temporary files are in "work", outside this mount, and
         // do have room. So the run passes the backup and fails at the last step, the copy.
         tmpfs_mount small(dir / "small", "64k");
         REQUIRE_MOUNT(small);
         fs::create_directory(dir / "work");
         const std::string original = code_of_size(40 * 1024);
         write_file(dir / "small/x.c", original);
         const process_result r = run_lorvi(dir / "work", {"../small/x.c"});
         EXPECT_EQ(r.exit_code, 23);
         // The message names x.c itself as the place of the original text, which means the backup
         // was moved or copied back; the read below confirms it.
         EXPECT_EQ(r.out, progress_line("../small/x.bak") +
            "Could not replace ../small/x.c; its original text is in ../small/x.c\n");
         EXPECT_EQ(read_file(dir / "small/x.c"), original);
      }

      class SelfNamedFile : public ::testing::TestWithParam<std::string>
      {
      };

      // Here the input bears the name of one of the tool's temporary files, so writing that file
      // would destroy the input.
      TEST_P(SelfNamedFile, IsRefusedBeforeAnythingIsTouched)
      {
         scratch_dir dir;
         write_file(dir / GetParam(), sample_input);
         const process_result r = run_lorvi(dir.path(), {GetParam()});
         EXPECT_EQ(r.exit_code, 20);
         EXPECT_EQ(r.out, "Input file can not be its own backup or a temp file: " + GetParam() + "\n");
         EXPECT_EQ(read_file(dir / GetParam()), sample_input);
         // The single name left shows that neither a backup nor the other temporary file was made.
         EXPECT_EQ(names_in(dir.path()), names{GetParam()});
      }

      INSTANTIATE_TEST_SUITE_P(TempNames, SelfNamedFile, ::testing::Values("lorvi.$$0", "lorvi.$$1"),
         [](const auto& info)
         {
            // The parameter itself holds a dot and dollar signs, which a test name may not
            // contain, so the position in the list picks the name.
            return info.index == 0 ? "First" : "Second";
         });

      // One row per second name of x.c that the tool must refuse to write to or replace.
      struct alias_case
      {
         const char* name;
         std::string alias;  ///< a second name for x.c
         bool symbolic;
      };

      void PrintTo(const alias_case& c, std::ostream* os)
      {
         *os << c.name;
      }

      class FileUnderASecondName : public ::testing::TestWithParam<alias_case>
      {
      };

      // The input's name looks harmless here; the clash shows when the files themselves are
      // compared, not their names. The message still names x.c, as the user gave it.
      TEST_P(FileUnderASecondName, IsRefusedBeforeAnythingIsTouched)
      {
         scratch_dir dir;
         write_file(dir / "x.c", sample_input);
         if (GetParam().symbolic)
         {
            // The target of a symbolic link is resolved from the link's own directory, so the bare
            // name is enough. The hard link below needs the full path, because it is resolved at
            // once from the test's working directory.
            fs::create_symlink("x.c", dir / GetParam().alias);
         }
         else
         {
            fs::create_hard_link(dir / "x.c", dir / GetParam().alias);
         }
         const process_result r = run_lorvi(dir.path(), {"x.c"});
         EXPECT_EQ(r.exit_code, 20);
         EXPECT_EQ(r.out, "Input file can not be its own backup or a temp file: x.c\n");
         EXPECT_EQ(read_file(dir / "x.c"), sample_input);
         // Just x.c and its alias are left, so nothing was created or deleted before the refusal.
         EXPECT_EQ(names_in(dir.path()).size(), 2u);
      }

      // A hard link named x.bak is not in this list, since the test below expects it to be
      // accepted. A symbolic link there differs: it holds the name x.c and no text, so after x.c
      // is replaced it would show the result and not the original.
      INSTANTIATE_TEST_SUITE_P(Aliases, FileUnderASecondName,
         ::testing::Values(alias_case{"HardLinkAsFirstTemp", "lorvi.$$0", false},
            alias_case{"HardLinkAsSecondTemp", "lorvi.$$1", false},
            alias_case{"SymlinkAsFirstTemp", "lorvi.$$0", true},
            alias_case{"SymlinkAsBackup", "x.bak", true}),
         [](const auto& info)
         {
            return std::string(info.param.name);
         });

      // What an early end leaves: the original under both names. The run takes it as any backup.
      TEST(FileUnderASecondName, AHardLinkAsTheBackupIsReplaced)
      {
         scratch_dir dir;
         write_file(dir / "x.c", sample_input);
         fs::create_hard_link(dir / "x.c", dir / "x.bak");
         const process_result r = run_lorvi(dir.path(), {"x.c"});
         EXPECT_EQ(r.exit_code, 0) << r.out;
         EXPECT_EQ(read_file(dir / "x.c"), sample_output);
         // Both names start out as one file. Had the result been written into x.c in place, x.bak
         // would have changed with it; the original found here shows that x.c became a separate
         // file.
         EXPECT_EQ(read_file(dir / "x.bak"), sample_input);
      }

      // The link leads to a file other than x.c, so this is not the refusal with exit code 20. The
      // run stops when it tries to create the temporary file, and both the link and the file it
      // points to stay as they were.
      TEST(PlantedLink, ASymbolicLinkAsTheFirstTemporaryFileIsNotWrittenThrough)
      {
         scratch_dir dir;
         write_file(dir / "x.c", sample_input);
         write_file(dir / "victim", "precious\n");
         fs::create_symlink("victim", dir / "lorvi.$$0");
         const process_result r = run_lorvi(dir.path(), {"x.c"});
         EXPECT_EQ(r.exit_code, 22);
         EXPECT_EQ(r.out, "Could not create lorvi.$$0, the temp input file\n");
         EXPECT_EQ(read_file(dir / "victim"), "precious\n");
         EXPECT_EQ(read_file(dir / "x.c"), sample_input);
         EXPECT_TRUE(fs::is_symlink(dir / "lorvi.$$0"));
      }

      TEST(PlantedLink, ADanglingLinkAsTheSecondTemporaryFileCreatesNothing)
      {
         scratch_dir dir;
         write_file(dir / "x.c", sample_input);
         // The target does not exist. A plain open with O_CREAT follows such a link and creates
         // the target, which is what the check for "planted" rules out.
         fs::create_symlink("planted", dir / "lorvi.$$1");
         const process_result r = run_lorvi(dir.path(), {"x.c"});
         EXPECT_EQ(r.exit_code, 22);
         // The backup is already made when the second temporary file is created, hence the
         // progress line and the x.bak checked below.
         EXPECT_EQ(r.out, progress_line("x.bak") + "Could not create lorvi.$$1, the temp output file\n");
         EXPECT_FALSE(is_there(dir / "planted"));
         EXPECT_EQ(read_file(dir / "x.bak"), sample_input);
      }

      TEST(NotARegularFile, ADirectory)
      {
         scratch_dir dir;
         fs::create_directory(dir / "d.c");
         const process_result r = run_lorvi(dir.path(), {"d.c"});
         EXPECT_EQ(r.exit_code, 21);
         EXPECT_EQ(r.out, "Not a regular file: d.c\n");
         EXPECT_EQ(names_in(dir.path()), names{"d.c"});
      }

      TEST(NotARegularFile, AFifoIsNeverOpenedForAWait)
      {
         scratch_dir dir;
         // An assertion that ends the test, as without the fifo the run would say nothing about
         // it.
         ASSERT_EQ(::mkfifo((dir / "p.c").c_str(), 0600), 0);
         // Opening a fifo for reading waits until some process opens it for writing, and here none
         // does. The limit of ten seconds turns such a wait into a failure instead of a test that
         // hangs.
         const process_result r = run_lorvi(dir.path(), {"p.c"}, 10s);
         EXPECT_FALSE(r.timed_out);
         EXPECT_EQ(r.exit_code, 21);
         EXPECT_EQ(r.out, "Not a regular file: p.c\n");
         EXPECT_EQ(names_in(dir.path()), names{"p.c"});
      }

      TEST(NotARegularFile, ADevice)
      {
         scratch_dir dir;
         // The input lies outside the scratch directory, so the directory must stay empty: the
         // tool has to refuse before it creates its temporary files there.
         const process_result r = run_lorvi(dir.path(), {"/dev/null"});
         EXPECT_EQ(r.exit_code, 21);
         EXPECT_EQ(r.out, "Not a regular file: /dev/null\n");
         EXPECT_EQ(names_in(dir.path()), names{});
      }

      class PermissionBits : public ::testing::TestWithParam<int>
      {
      };

      TEST_P(PermissionBits, AreKeptByTheResultAndTheBackup)
      {
         scratch_dir dir;
         write_file(dir / "x.c", sample_input);
         fs::permissions(dir / "x.c", fs::perms(GetParam()));
         const process_result r = run_lorvi(dir.path(), {"x.c"});
         EXPECT_EQ(r.exit_code, 0);
         // Result and backup are checked apart, because at least one of them has to be a new file
         // whose mode must be set on purpose.
         EXPECT_EQ(fs::status(dir / "x.c").permissions(), fs::perms(GetParam()));
         EXPECT_EQ(fs::status(dir / "x.bak").permissions(), fs::perms(GetParam()));
      }

      // Octal modes. 0400 has no write bit even for the owner, yet the run must succeed, so the
      // tool may not depend on opening the source for writing.
      INSTANTIATE_TEST_SUITE_P(Modes, PermissionBits, ::testing::Values(0754, 0600, 0644, 0400));

      // A plain TEST can share the name, because the parameterized cases run under
      // Modes/PermissionBits. The argument "9" makes the run end with code 10, and the assertion
      // makes sure it did end early before the mode is compared.
      TEST(PermissionBits, AnEarlyEndLeavesThemAsTheyWere)
      {
         scratch_dir dir;
         write_file(dir / "x.c", sample_input);
         fs::permissions(dir / "x.c", fs::perms(0754));
         ASSERT_EQ(run_lorvi(dir.path(), {"x.c", "9"}).exit_code, 10);
         EXPECT_EQ(fs::status(dir / "x.c").permissions(), fs::perms(0754));
      }

      // The temporary names are the same for every run, so eight runs in one directory would
      // overwrite each other's files if the tool did not keep them apart.
      TEST(ParallelRuns, EightRunsInOneDirectoryEachKeepTheirOwnText)
      {
         scratch_dir dir;
         std::vector<std::string> originals;
         for (int i = 0; i < 8; ++i)
         {
            // The texts differ in length by about 1000 bytes from one to the next and end in their
            // own number, "int end0;" to "int end7;". A result built from another run's text
            // therefore cannot pass.
            originals.push_back(code_of_size(200 * 1024 + 1000 * i) + numbered("int end", i) + ";\n");
            write_file(dir / (numbered("f", i) + ".c"), originals.back());
         }
         std::vector<std::future<process_result>> runs;
         for (int i = 0; i < 8; ++i)
         {
            // The async policy forces a thread for each run; the default policy may put the work
            // off until get() and run the files one by one. `i` is captured by value because the
            // loop goes on changing it. `dir` may be captured by reference, since the futures are
            // destroyed before it and wait for their threads.
            runs.push_back(std::async(std::launch::async, [&dir, i]
            {
               return run_lorvi(dir.path(), {numbered("f", i) + ".c"});
            }));
         }
         for (int i = 0; i < 8; ++i)
         {
            const std::string name = numbered("f", i);
            const process_result r = runs[i].get();
            EXPECT_EQ(r.exit_code, 0) << r.out;
            EXPECT_EQ(r.out, progress_line(name + ".bak") + success_line(name + ".c"));
            // The expected text is computed by layout() from this file's own original, so no
            // stored result is needed.
            EXPECT_EQ(read_file(dir / (name + ".c")), layout(originals[i])) << name;
            EXPECT_EQ(read_file(dir / (name + ".bak")), originals[i]) << name;
         }
         // Eight sources and eight backups make 16 names.
         EXPECT_EQ(names_in(dir.path()).size(), 16u) << "no temporary file is left";
      }

      // ---- On a large file the passes run at once; the user sees what the passes in turn show.

      /// Code of about `bytes` bytes with comments, literals, labels, directives, `for` headers,
      /// continued statements and carriage returns, each piece numbered.
      std::string varied_code_of_size(std::size_t bytes)
      {
         std::string text;
         for (int i = 0; text.size() < bytes; ++i)
         {
            const std::string n = std::to_string(i);
            text += "/* piece " + n + "\n   of the text */\n#define N" + n + " " + n + "\n";
            text += "static int g" + n + "(const char *s) {\n  int k = 0; // count\n";
            // The quoted semicolon and brace, and the semicolons of the `for` header, are not ends
            // of statements or blocks. They are there to catch a pass that takes them for such.
            text += "  for (int j = 0; s[j] != ';'; j++) { k += s[j] == '{'; }\n";
            // The statement breaks off after the plus sign and goes on in the next line, which
            // ends in a carriage return and a line feed while the other lines end in a line feed
            // alone.
            text += "  switch (k) {\n  case 1: puts(\"{one}\"); break;\n  default:\n    k = k +\n";
            text += "      " + n + ";\r\n  }\n  if (k) return k; else\n    return -1;\n}\n";
         }
         return text;
      }

      // Holds no expected text or messages: the test gets those by running the same case a second
      // time with the passes in turn.
      struct at_once_case
      {
         const char* name;
         std::string text;
         std::vector<std::string> args;
         int exit_code;
      };

      void PrintTo(const at_once_case& c, std::ostream* os)
      {
         *os << c.name;
      }

      /// What a run shows and leaves: its exit code, its messages and every file in its directory.
      struct outcome
      {
         int exit_code = -1;
         std::string out;
         std::vector<std::pair<std::string, std::string>> files;
      };

      // Runs one case in a directory of its own, so the two runs of a comparison share no files.
      // `in_turn` changes nothing but the old temporary file put there beforehand.
      outcome outcome_of(const at_once_case& c, bool in_turn)
      {
         scratch_dir dir;
         write_file(dir / "x.c", c.text);
         // An old second temporary file of the user's, which the run deletes only after the backup,
         // has the passes run in turn.
         if (in_turn) write_file(dir / "lorvi.$$1", "left by a run that was killed\n");
         std::vector<std::string> args{"x.c"};
         args.insert(args.end(), c.args.begin(), c.args.end());
         const process_result r = run_lorvi(dir.path(), args);
         outcome o{r.exit_code, r.out, {}};
         // Every file left behind is collected, so a forgotten temporary file or a missing backup
         // makes the two outcomes differ. The order of names_in is kept, which lets the test
         // compare the lists by index.
         for (const std::string& name : names_in(dir.path()))
         {
            o.files.emplace_back(name, read_file(dir / name));
         }
         return o;
      }

      class PassesAtOnce : public ::testing::TestWithParam<at_once_case>
      {
      };

      TEST_P(PassesAtOnce, ShowsAndLeavesWhatThePassesInTurnDo)
      {
         const at_once_case& c = GetParam();
         const outcome at_once = outcome_of(c, false);
         const outcome in_turn = outcome_of(c, true);
         // The one value that is fixed in advance. Without it, two runs that failed in the same
         // way would count as a success.
         EXPECT_EQ(at_once.exit_code, c.exit_code);
         EXPECT_EQ(at_once.exit_code, in_turn.exit_code);
         EXPECT_EQ(at_once.out, in_turn.out);
         // Has to end the test when the counts differ, as the loop below uses one index for both
         // lists.
         ASSERT_EQ(at_once.files.size(), in_turn.files.size());
         for (std::size_t i = 0; i < at_once.files.size(); ++i)
         {
            EXPECT_EQ(at_once.files[i].first, in_turn.files[i].first);
            // Compared as a whole: a diff of megabytes would take minutes.
            EXPECT_TRUE(at_once.files[i].second == in_turn.files[i].second) << at_once.files[i].first;
         }
      }

      // About 3 MiB. It must stay above half_way, because variables in one source file are
      // initialized in the order of their definitions. half_way is the first start of a piece at
      // or after byte 1572864, which is 3 << 19. The text goes on for as long again, so the search
      // always finds one.
      const std::string varied = varied_code_of_size(3 << 20);
      /// Where a piece begins half way through.
      const std::size_t half_way = varied.find("/* piece", 3 << 19);

      // Cutting at the start of a piece puts the added assignment between two functions and not
      // inside a comment or a literal. Its string of 300 characters makes the run end with 90
      // while about half of the text is still to come.
      INSTANTIATE_TEST_SUITE_P(
         LargeFiles, PassesAtOnce,
         ::testing::Values(at_once_case{"Code", varied, {}, 0},
            at_once_case{"WidthAndTabs", varied, {"5", "t"}, 0},
            // The second pass stops half way: what it wrote up to there stays.
            at_once_case{"OverflowStopHalfWay",
               varied.substr(0, half_way) + "s = \"" + std::string(300, 'x') +
               "\";\n" + varied.substr(half_way),
               {},
               90
            },
            // The split text ends inside a comment that the end of the input closes.
            at_once_case{"EndsInAComment", varied + "/* never closed {\n", {}, 0}),
         [](const auto& info)
         {
            return std::string(info.param.name);
         });

      TEST(Kill, AtAnyPointTheOriginalTextIsKept)
      {
         scratch_dir dir;
         const std::string original = code_of_size(8 * 1024 * 1024);
         // Leaves big.c with the original text as the one file, so that each round starts alike.
         // Used before the timed run and before each kill.
         const auto fresh_start = [&]
         {
            for (const std::string& name : names_in(dir.path())) fs::remove(dir / name);
            write_file(dir / "big.c", original);
         };
         fresh_start();
         const auto start = std::chrono::steady_clock::now();
         // The run must succeed, or the time measured around it would be no guide for the kill
         // points.
         ASSERT_EQ(run_lorvi(dir.path(), {"big.c"}).exit_code, 0);
         const auto whole = std::chrono::steady_clock::now() - start;
         const int points = 40;
         std::set<std::string> states;
         for (int i = 0; i < points; ++i)
         {
            fresh_start();
            background_process run({lorvi_binary().string(), "big.c"}, dir.path());
            // Spreads the kills from the start to beyond the end: i = 0 waits for nothing, i = 15
            // for half the measured time, i = 30 for all of it and i = 39 for 1.3 times as long.
            // The product is formed first; i / 30 alone would be cut down to 0 or 1.
            std::this_thread::sleep_for(whole * i / (points - 10));
            run.kill();
            // The process must be gone before the directory is read, or the files could still
            // change during the checks.
            const process_result r = run.wait();
            // A late kill may come after the run has ended by itself, so a normal success is
            // accepted beside an end by a signal.
            EXPECT_TRUE(r.exit_code == 0 || r.signal != 0);
            EXPECT_TRUE(original_kept(dir / "big.c", dir / "big.bak", original)) << "kill point " << i;
            std::string state;
            // A state is the list of names joined into one string, such as "big.bak big.c " after
            // a finished run. The set drops repeats, so its size counts the different states met.
            for (const std::string& name : names_in(dir.path())) state += name + " ";
            states.insert(state);
         }
         // Killed before the backup, while the second pass ran, and after the end, at the least.
         EXPECT_GE(states.size(), 3u);
         int n = 0;
         // The number makes each key different, since a property recorded twice under one key
         // keeps just the last value.
         for (const std::string& state : states) RecordProperty("state" + std::to_string(n++), state);
      }

   }  // namespace
}  // namespace lorvi::test
