// The tool on shared machines: what the result keeps of the file, who can hold up or steer a
// run, and what every early end leaves behind. Runs the real binary; some cases need root.
#if defined(LORVI_TEST_ACL)
#include <acl/libacl.h>
#endif
#include <fcntl.h>
#include <gtest/gtest.h>
#if defined(LORVI_TEST_ACL)
#include <sys/acl.h>
#endif
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "support/process.h"
#include "support/samples.h"
#include "support/tool.h"

namespace lorvi::test
{
   namespace
   {

      namespace fs = std::filesystem;
      using namespace std::chrono_literals;
      using names = std::vector<std::string>;

      bool is_there(const fs::path& p)
      {
         std::error_code ec;
         return fs::exists(fs::symlink_status(p, ec));
      }

      struct stat status_of(const fs::path& p)
      {
         struct stat info {};
         EXPECT_EQ(::lstat(p.c_str(), &info), 0) << p;
         return info;
      }

#if defined(LORVI_TEST_ACL)
      constexpr bool have_acl = true;

      /// The access ACL in its short text form, "" when there is none beyond the mode.
      std::string acl_text(const fs::path& p)
      {
         acl_t acl = acl_get_file(p.c_str(), ACL_TYPE_ACCESS);
         if (acl == nullptr) return "";
         std::string text;
         if (acl_equiv_mode(acl, nullptr) != 0)
         {
            char* t = acl_to_any_text(acl, nullptr, ',', TEXT_NUMERIC_IDS | TEXT_ABBREVIATE);
            text = t;
            acl_free(t);
         }
         acl_free(acl);
         return text;
      }

      void set_acl(const fs::path& p, const char* text)
      {
         acl_t acl = acl_from_text(text);
         ASSERT_NE(acl, nullptr);
         ASSERT_EQ(acl_set_file(p.c_str(), ACL_TYPE_ACCESS, acl), 0);
         acl_free(acl);
      }
#else
      constexpr bool have_acl = false;  // no libacl for the target: the ACL cases are skipped
      std::string acl_text(const fs::path&)
      {
         return "";
      }
      void set_acl(const fs::path&, const char*)
      {
      }
#endif

      std::string xattr_of(const fs::path& p, const char* name)
      {
         char value[256];
         const ssize_t n = ::getxattr(p.c_str(), name, value, sizeof value);
         return n < 0 ? std::string() : std::string(value, static_cast<std::size_t>(n));
      }

      /// A directory that `user` owns, inside a scratch directory others may pass through.
      fs::path user_dir(const scratch_dir& dir, mode_t mode = 0755)
      {
         fs::permissions(dir.path(), fs::perms(0711));
         const fs::path home = dir / "home";
         fs::create_directory(home);
         EXPECT_EQ(::chown(home.c_str(), user, user_group), 0);
         EXPECT_EQ(::chmod(home.c_str(), mode), 0);
         return home;
      }

      void write_owned(const fs::path& p, uid_t uid, gid_t gid, mode_t mode)
      {
         write_file(p, sample_input);
         ASSERT_EQ(::chown(p.c_str(), uid, gid), 0);
         ASSERT_EQ(::chmod(p.c_str(), mode), 0);
      }

      // ---- What the result keeps of the file.

      struct property_case
      {
         const char* name;
         bool as_user;  ///< run by `user`, else by root
         uid_t uid;     ///< the file's owner, group and mode before the run
         gid_t gid;
         mode_t mode;
         const char* acl;  ///< an access ACL to give the file first, or nullptr
         uid_t want_uid;   ///< the result's owner, group and mode
         gid_t want_gid;
         mode_t want_mode;
      };

      void PrintTo(const property_case& c, std::ostream* os)
      {
         *os << c.name;
      }

      class KeptProperties : public ::testing::TestWithParam<property_case>
      {
      };

      TEST_P(KeptProperties, TheResultHasTheFilesOwnerModeAclAndAttributes)
      {
         REQUIRE_ROOT();
         const property_case& c = GetParam();
         if (c.acl != nullptr && !have_acl) GTEST_SKIP() << "no libacl for this target";
         if (!library_available("libattr.so.1") || !library_available("libacl.so.1"))
         {
            GTEST_SKIP() << "no libacl or libattr for this target";
         }
         scratch_dir dir;
         const fs::path home = user_dir(dir);
         const fs::path file = home / "x.c";
         write_owned(file, c.uid, c.gid, c.mode);
         if (c.acl != nullptr) set_acl(file, c.acl);
         ASSERT_EQ(::setxattr(file.c_str(), "user.origin", "tree", 4, 0), 0);
         const std::string acl_before = acl_text(file);

         const process_result r = run_tool(home, {"x.c"}, {.env = {}, .as_user = c.as_user});
         ASSERT_EQ(r.exit_code, 0) << r.out;
         EXPECT_EQ(read_file(file), sample_output);
         EXPECT_EQ(read_file(home / "x.bak"), sample_input);
         const struct stat after = status_of(file);
         EXPECT_EQ(after.st_uid, c.want_uid);
         EXPECT_EQ(after.st_gid, c.want_gid);
         EXPECT_EQ(after.st_mode & 07777, c.want_mode) << std::oct << (after.st_mode & 07777);
         EXPECT_EQ(acl_text(file), acl_before);
         EXPECT_EQ(xattr_of(file, "user.origin"), "tree");
         EXPECT_EQ(names_in(home), (names{"x.bak", "x.c"}));
      }

      INSTANTIATE_TEST_SUITE_P(
         Owners, KeptProperties,
         ::testing::Values(
            // Root working in a user's tree hands every file back to its owner, set-ID bits and all.
            property_case{"RootKeepsAUsersFile", false, user, shared_group, 04755, nullptr, user,
               shared_group, 04755
            },
            property_case{"RootKeepsGroupAndAcl", false, user, shared_group, 0640,
               "u::rw-,u:1234:rw-,g::---,m::rw-,o::---", user, shared_group, 0660
            },
            // A user keeps a group of theirs, and the ACL with it.
            property_case{"UserKeepsTheirGroup", true, user, shared_group, 0640, nullptr, user,
               shared_group, 0640
            },
            property_case{"UserKeepsTheAcl", true, user, user_group, 0600,
               "u::rw-,u:1234:rw-,g::---,m::rw-,o::---", user, user_group, 0660
            },
            // Another user's file cannot stay theirs: the set-ID bits go with the owner and group.
            property_case{"ForeignOwnerDropsSetIdBits", true, other_user, other_user, 06755, nullptr,
               user, user_group, 0755
            }),
         [](const auto& info)
         {
            return std::string(info.param.name);
         });

      TEST(KeptProperties, AFailedModeIsAFailedRun)
      {
         REQUIRE_PRELOAD();
         scratch_dir dir;
         write_file(dir / "x.c", sample_input);
         const process_result r = run_tool(dir.path(), {"x.c"}, {.env = {"LORVI_FAIL=fchmod"}});
         EXPECT_EQ(r.exit_code, 22);
         EXPECT_EQ(r.out, progress_line("x.bak") + "Could not write lorvi.$$1, the temp output file\n");
         EXPECT_EQ(read_file(dir / "x.c"), sample_input);
         EXPECT_EQ(names_in(dir.path()), (names{"x.bak", "x.c"}));
      }

      // ---- Who can hold up a run.

      TEST(Exclusion, ARunOfTheSameUserWaitsForTheLockOnTheTemporaryFile)
      {
         scratch_dir dir;
         write_file(dir / "x.c", sample_input);
         const int held = ::open((dir / "lorvi.$$0").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
         ASSERT_GE(held, 0);
         ASSERT_EQ(::flock(held, LOCK_EX), 0);
         auto run = std::async(std::launch::async, [&dir]
         {
            return run_tool(dir.path(), {"x.c"});
         });
         EXPECT_EQ(run.wait_for(300ms), std::future_status::timeout) << "the run did not wait";
         EXPECT_EQ(read_file(dir / "x.c"), sample_input);
         // The holder removes the name before it lets go, as a run does.
         ::unlink((dir / "lorvi.$$0").c_str());
         ::close(held);
         const process_result r = run.get();
         EXPECT_EQ(r.exit_code, 0) << r.out;
         EXPECT_EQ(read_file(dir / "x.c"), sample_output);
         EXPECT_EQ(names_in(dir.path()), (names{"x.bak", "x.c"}));
      }

      TEST(Exclusion, ALockOnTheDirectoryHoldsNothingUp)
      {
         scratch_dir dir;
         write_file(dir / "x.c", sample_input);
         const int held = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
         ASSERT_GE(held, 0);
         ASSERT_EQ(::flock(held, LOCK_EX), 0);
         const process_result r = run_tool(dir.path(), {"x.c"}, {}, 20s);
         ::close(held);
         EXPECT_FALSE(r.timed_out);
         EXPECT_EQ(r.exit_code, 0) << r.out;
      }

      struct planted_case
      {
         const char* name;
         uid_t owner;  ///< of the file planted as "lorvi.$$0"
         mode_t mode;
      };

      void PrintTo(const planted_case& c, std::ostream* os)
      {
         *os << c.name;
      }

      class PlantedLockFile : public ::testing::TestWithParam<planted_case>
      {
      };

      // A file that another user can hold a lock on stops the run at once, even while they hold it.
      TEST_P(PlantedLockFile, StopsTheRunAtOnceAndIsLeftAlone)
      {
         const planted_case& c = GetParam();
         if (c.owner != ::geteuid()) REQUIRE_ROOT();
         scratch_dir dir;
         write_file(dir / "x.c", sample_input);
         const fs::path planted = dir / "lorvi.$$0";
         write_file(planted, "theirs\n");
         ASSERT_EQ(::chown(planted.c_str(), c.owner, c.owner), 0);
         ASSERT_EQ(::chmod(planted.c_str(), c.mode), 0);
         const int held = ::open(planted.c_str(), O_RDONLY | O_CLOEXEC);
         ASSERT_GE(held, 0);
         ASSERT_EQ(::flock(held, LOCK_EX), 0);
         const process_result r = run_tool(dir.path(), {"x.c"}, {}, 20s);
         ::close(held);
         EXPECT_FALSE(r.timed_out);
         EXPECT_EQ(r.exit_code, 22);
         EXPECT_EQ(r.out,
            "Could not use lorvi.$$0, the temp input file: it belongs to another user or others "
            "can open it\n");
         EXPECT_EQ(read_file(dir / "x.c"), sample_input);
         EXPECT_EQ(read_file(planted), "theirs\n");
         EXPECT_EQ(names_in(dir.path()), (names{"lorvi.$$0", "x.c"}));
      }

      INSTANTIATE_TEST_SUITE_P(Owners, PlantedLockFile,
         ::testing::Values(planted_case{"OfAnotherUser", other_user, 0600},
            planted_case{"ReadableByOthers", ::geteuid(), 0644}),
         [](const auto& info)
         {
            return std::string(info.param.name);
         });

      TEST(Exclusion, ALockThatCannotBeHadStopsBeforeAnythingIsTouched)
      {
         REQUIRE_PRELOAD();
         scratch_dir dir;
         write_file(dir / "x.c", sample_input);
         const process_result r = run_tool(dir.path(), {"x.c"}, {.env = {"LORVI_FAIL=flock"}});
         EXPECT_EQ(r.exit_code, 22);
         EXPECT_EQ(r.out, "Could not lock lorvi.$$0, the temp input file\n");
         EXPECT_EQ(read_file(dir / "x.c"), sample_input);
         EXPECT_EQ(names_in(dir.path()), names{"x.c"});
      }

      TEST(Exclusion, ACurrentDirectoryThatCannotBeReadIsNoHindrance)
      {
         REQUIRE_ROOT();
         scratch_dir dir;
         const fs::path home = user_dir(dir, 0300);
         write_owned(home / "x.c", user, user_group, 0644);
         const process_result r = run_tool(home, {"x.c"}, {.env = {}, .as_user = true});
         EXPECT_EQ(r.exit_code, 0) << r.out;
         EXPECT_EQ(read_file(home / "x.c"), sample_output);
      }

      // ---- A name changed under the run, as another user who can write the directory could.

      struct swap_case
      {
         const char* name;
         const char* at;  ///< the temporary file at whose opening the file's name is replaced
         int exit_code;
         std::string message;
         bool backed_up;
      };

      void PrintTo(const swap_case& c, std::ostream* os)
      {
         *os << c.name;
      }

      class SwappedName : public ::testing::TestWithParam<swap_case>
      {
      };

      TEST_P(SwappedName, NothingOfAnotherFileReachesTheResult)
      {
         REQUIRE_PRELOAD();
         const swap_case& c = GetParam();
         scratch_dir dir;
         write_file(dir / "x.c", sample_input);
         write_file(dir / "secret", "int secret = 42;\n");
         ASSERT_EQ(::chmod((dir / "secret").c_str(), 0600), 0);
         fs::create_symlink("secret", dir / "link");
         const process_result r = run_tool(
               dir.path(), {"x.c"},
               {.env = {std::string("LORVI_SWAP_AT=") + c.at, "LORVI_SWAP_FROM=link", "LORVI_SWAP_TO=x.c"}});
         EXPECT_EQ(r.exit_code, c.exit_code);
         EXPECT_EQ(r.out, c.message);
         EXPECT_TRUE(fs::is_symlink(dir / "x.c")) << "the name holds what was put there";
         EXPECT_EQ(read_file(dir / "secret"), "int secret = 42;\n");
         EXPECT_EQ(status_of(dir / "secret").st_mode & 07777, 0600u);
         EXPECT_EQ(is_there(dir / "x.bak"), c.backed_up);
         if (c.backed_up)
         {
            EXPECT_EQ(read_file(dir / "x.bak"), sample_input);
         }
         EXPECT_FALSE(is_there(dir / "lorvi.$$0"));
         EXPECT_FALSE(is_there(dir / "lorvi.$$1"));
      }

      INSTANTIATE_TEST_SUITE_P(
         Moments, SwappedName,
         ::testing::Values(
            // While the run waits for its lock: it looks again, and a link is never read.
            swap_case{"BeforeTheFirstPass", "lorvi.$$0", 21, "Not a regular file: x.c\n", false},
            // Between the passes: the second pass reads its own split text; the result does not
            // replace what the name now holds.
            swap_case{"BetweenThePasses", "lorvi.$$1", 23,
               progress_line("x.bak") + "Could not replace x.c; its original text is in x.bak\n",
               true
            }),
         [](const auto& info)
         {
            return std::string(info.param.name);
         });

      // At the last moment another file is renamed under the temporary name, so that the exchange puts
      // it under the file's name: that cannot be told from a file renamed there just after the
      // exchange (an editor's save), which keeps the name, so it is not moved again. The original is in
      // the backup, and under the temporary name, and the run says so.
      TEST(SwappedName, AResultSwappedAtTheLastMomentIsNoSuccess)
      {
         REQUIRE_PRELOAD();
         scratch_dir dir;
         write_file(dir / "x.c", sample_input);
         write_file(dir / "evil", "int evil;\n");
         const process_result r = run_tool(
               dir.path(), {"x.c"},
               {.env = {"LORVI_SWAP_AT=renameat:x.c", "LORVI_SWAP_FROM=evil", "LORVI_SWAP_TO=lorvi.$$1"}});
         EXPECT_EQ(r.exit_code, 23);
         EXPECT_EQ(r.out, progress_line("x.bak") + "Could not replace x.c; its original text is in x.bak\n");
         EXPECT_EQ(read_file(dir / "x.c"), "int evil;\n") << "nothing is put over the name's file";
         EXPECT_EQ(read_file(dir / "x.bak"), sample_input);
         EXPECT_EQ(read_file(dir / "lorvi.$$1"), sample_input);
      }

      // A directory of the file's path renamed to a link elsewhere mid-run sends nothing there: every
      // step goes through the directory the run opened.
      TEST(SwappedName, ADirectoryOfThePathSwappedForALink)
      {
         REQUIRE_PRELOAD();
         scratch_dir dir;
         fs::create_directory(dir / "src");
         fs::create_directory(dir / "etc");
         write_file(dir / "src/passwd", sample_input);
         write_file(dir / "etc/passwd", "root:x:0:0\n");
         fs::create_directory_symlink("etc", dir / "link");
         const process_result r =
            run_tool(dir.path(), {"src/passwd"},
               {.env = {"LORVI_SWAP_AT=lorvi.$$1", "LORVI_SWAP_FROM=src", "LORVI_SWAP_TO=src.old",
                  "LORVI_SWAP_THEN_FROM=link", "LORVI_SWAP_THEN_TO=src"
               }
               });
         EXPECT_EQ(r.exit_code, 0) << r.out;
         EXPECT_EQ(read_file(dir / "etc/passwd"), "root:x:0:0\n");
         EXPECT_EQ(names_in(dir / "etc"), names{"passwd"});
         EXPECT_EQ(read_file(dir / "src.old/passwd"), sample_output);
         EXPECT_EQ(read_file(dir / "src.old/passwd.bak"), sample_input);
      }

      // The extended form: a directory found by the walk and renamed to a link elsewhere before its
      // file is worked on is not gone into.
      /// A tree proj/sub/x.c to walk, a file victim/x.c outside it, and a link to victim's directory,
      /// ready to be put in the place of proj/sub.
      void make_tree_and_victim(const scratch_dir& dir)
      {
         fs::create_directories(dir / "proj/sub");
         fs::create_directory(dir / "victim");
         write_file(dir / "proj/sub/x.c", sample_input);
         write_file(dir / "victim/x.c", sample_input);
         fs::create_directory_symlink("../victim", dir / "link");
      }

      TEST(SwappedName, AWalkedDirectorySwappedForALink)
      {
         REQUIRE_PRELOAD();
         scratch_dir dir;
         make_tree_and_victim(dir);
         const process_result r = run_tool(
               dir.path(), {"--backup", "--jobs=1", "--", "proj"},
               {.env = {"LORVI_SWAP_AT=proj", "LORVI_SWAP_FROM=proj/sub", "LORVI_SWAP_TO=proj/sub.old",
                  "LORVI_SWAP_THEN_FROM=link", "LORVI_SWAP_THEN_TO=proj/sub"
               }
               });
         EXPECT_EQ(r.exit_code, 21);
         EXPECT_EQ(r.err, "lorvi: proj/sub/x.c: a directory on its way is a symbolic link; not followed\n" + one_failed);
         EXPECT_EQ(read_file(dir / "victim/x.c"), sample_input);
         EXPECT_EQ(names_in(dir / "victim"), names{"x.c"});
         EXPECT_EQ(read_file(dir / "proj/sub.old/x.c"), sample_input);
      }

      // The same while the walk itself goes down into the directory: it is not walked, and the run
      // says so.
      TEST(SwappedName, ADirectorySwappedForALinkWhileWalked)
      {
         REQUIRE_PRELOAD();
         scratch_dir dir;
         make_tree_and_victim(dir);
         const process_result r = run_tool(
               dir.path(), {"--jobs=1", "--", "proj"},
               {.env = {"LORVI_SWAP_AT=openat:sub", "LORVI_SWAP_FROM=proj/sub",
                  "LORVI_SWAP_TO=proj/sub.old", "LORVI_SWAP_THEN_FROM=link",
                  "LORVI_SWAP_THEN_TO=proj/sub"
               }
               });
         EXPECT_EQ(r.exit_code, 21);
         EXPECT_EQ(r.err,
            "lorvi: proj/sub: became something else than a directory while walked; not "
            "followed\n" + one_failed);
         EXPECT_EQ(read_file(dir / "victim/x.c"), sample_input);
         EXPECT_EQ(names_in(dir / "victim"), names{"x.c"});
      }

      TEST(SwappedName, ASymbolicLinkIsNeverFollowed)
      {
         scratch_dir dir;
         write_file(dir / "secret", "int secret = 42;\n");
         fs::create_symlink("secret", dir / "x.c");
         const process_result r = run_tool(dir.path(), {"x.c"});
         EXPECT_EQ(r.exit_code, 21);
         EXPECT_EQ(r.out, "Not a regular file: x.c\n");
         EXPECT_EQ(names_in(dir.path()), (names{"secret", "x.c"}));
      }

      // ---- Every early end after the backup leaves the file as it was.

      struct early_end_case
      {
         const char* name;
         std::vector<std::string> args;
         std::vector<std::string> env;  ///< for the preloaded library
         const char* planted_link;      ///< a dangling link planted under this name first, or nullptr
         int exit_code;
         std::string message;  ///< after the progress line
         names left;           ///< the directory afterwards
      };

      void PrintTo(const early_end_case& c, std::ostream* os)
      {
         *os << c.name;
      }

      /// The sample input over and over, to a size at which the two passes run at once, or its
      /// output as many times.
      std::string large(const std::string& sample)
      {
         const std::size_t copies = (std::size_t{3} << 19) / sample_input.size() + 1;
         std::string text;
         for (std::size_t i = 0; i < copies; ++i) text += sample;
         return text;
      }

      /// Each case on the small sample and on a large file.
      class EarlyEnd : public ::testing::TestWithParam<std::tuple<early_end_case, bool>>
      {
      };

      TEST_P(EarlyEnd, LeavesTheFileAsItWasAndTheBackup)
      {
         const auto& [c, is_large] = GetParam();
         if (!c.env.empty()) REQUIRE_PRELOAD();
         scratch_dir dir;
         const std::string original = is_large ? large(sample_input) : sample_input;
         write_file(dir / "x.c", original);
         fs::permissions(dir / "x.c", fs::perms(0754));
         if (c.planted_link != nullptr) fs::create_symlink("nowhere", dir / c.planted_link);
         std::vector<std::string> args{"x.c"};
         args.insert(args.end(), c.args.begin(), c.args.end());
         const process_result r = run_tool(dir.path(), args, {.env = c.env});
         EXPECT_EQ(r.exit_code, c.exit_code);
         EXPECT_EQ(r.out, progress_line("x.bak") + c.message);
         EXPECT_TRUE(file_holds(dir / "x.c", original));
         EXPECT_EQ(fs::status(dir / "x.c").permissions(), fs::perms(0754));
         EXPECT_TRUE(file_holds(dir / "x.bak", original));
         EXPECT_EQ(names_in(dir.path()), c.left);
         // The natural rerun then backs up the original again, not some text of the run's own.
         if (c.planted_link != nullptr) fs::remove(dir / c.planted_link);
         EXPECT_EQ(run_tool(dir.path(), {"x.c"}).exit_code, 0);
         EXPECT_TRUE(file_holds(dir / "x.c", is_large ? large(sample_output) : sample_output));
         EXPECT_TRUE(file_holds(dir / "x.bak", original));
         EXPECT_EQ(names_in(dir.path()), (names{"x.bak", "x.c"}));
      }

      INSTANTIATE_TEST_SUITE_P(
         Ends, EarlyEnd,
         ::testing::Combine(
            ::testing::Values(early_end_case{"BadWidth",
               {"9"},
               {},
               nullptr,
               10,
               "Indent option value out of range, valid from 1 to 8.",
               {"x.bak", "x.c"}
            },
               early_end_case{"SecondTempPlanted",
                  {},
                  {},
                  "lorvi.$$1",
                  22,
                  "Could not create lorvi.$$1, the temp output file\n",
                  {"lorvi.$$1", "x.bak", "x.c"}
               },
               early_end_case{"SplitTextUnreadable",
                  {},
                  {"LORVI_FAIL=read@lorvi.$$0"},
                  nullptr,
                  21,
                  "Could not read x.c\n",
                  {"x.bak", "x.c"}
               },
               early_end_case{"ModeNotSet",
                  {},
                  {"LORVI_FAIL=fchmod"},
                  nullptr,
                  22,
                  "Could not write lorvi.$$1, the temp output file\n",
                  {"x.bak", "x.c"}
               },
               // The result's rename fails: the file has kept its text all along.
               early_end_case{"ResultNotRenamed",
                  {},
                  {"LORVI_FAIL=renameat@x.c"},
                  nullptr,
                  23,
                  "Could not replace x.c; its original text is in x.c\n",
                  {"x.bak", "x.c"}
               }),
            ::testing::Bool()),
         [](const auto& info)
         {
            return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) ? "OnALargeFile" : "");
         });

      // On a large file the second pass reads the split text while the first writes it, through the
      // same descriptor; on a small one it reads it afterwards. Either way a read error of it is
      // reported after the backup, and the file is left as it was.
      TEST(AtOnce, TheSecondPassReadsBesideTheFirstOnlyOnALargeFile)
      {
         REQUIRE_PRELOAD();
         for (const bool is_large : {false, true})
         {
            scratch_dir dir;
            const std::string original = is_large ? large(sample_input) : sample_input;
            write_file(dir / "x.c", original);
            const process_result r = run_tool(dir.path(), {"x.c"}, {.env = {"LORVI_FAIL=pread@lorvi.$$0"}});
            if (is_large)
            {
               EXPECT_EQ(r.exit_code, 21);
               EXPECT_EQ(r.out, progress_line("x.bak") + "Could not read x.c\n");
               EXPECT_TRUE(file_holds(dir / "x.c", original));
            }
            else
            {
               EXPECT_EQ(r.exit_code, 0) << r.out;
               EXPECT_TRUE(file_holds(dir / "x.c", sample_output));
            }
            EXPECT_TRUE(file_holds(dir / "x.bak", original));
            EXPECT_EQ(names_in(dir.path()), (names{"x.bak", "x.c"}));
         }
      }

      // A first pass that fails while the second runs beside it: nothing is backed up and no
      // temporary file is left, as when the passes run in turn.
      TEST(AtOnce, AFirstPassThatFailsLeavesNothing)
      {
         REQUIRE_PRELOAD();
         for (const bool is_large : {false, true})
         {
            scratch_dir dir;
            const std::string original = is_large ? large(sample_input) : sample_input;
            write_file(dir / "x.c", original);
            const process_result r = run_tool(dir.path(), {"x.c"}, {.env = {"LORVI_FAIL=read@x.c"}});
            EXPECT_EQ(r.exit_code, 21);
            EXPECT_EQ(r.out, "Could not read x.c\n");
            EXPECT_TRUE(file_holds(dir / "x.c", original));
            EXPECT_EQ(names_in(dir.path()), names{"x.c"});
         }
      }

      // Where no hard link can be made (a file system without them, or a file of someone else's), the
      // backup is a copy with the file's properties, and the file never leaves its name.
      TEST(Backup, IsACopyWhereNoLinkCanBeMade)
      {
         REQUIRE_PRELOAD();
         scratch_dir dir;
         write_file(dir / "x.c", sample_input);
         fs::permissions(dir / "x.c", fs::perms(0640));
         write_file(dir / "x.bak", "an older backup\n");
         const process_result r = run_tool(dir.path(), {"x.c", "9"}, {.env = {"LORVI_FAIL=linkat"}});
         EXPECT_EQ(r.exit_code, 10);
         EXPECT_EQ(read_file(dir / "x.c"), sample_input);
         EXPECT_EQ(read_file(dir / "x.bak"), sample_input);
         EXPECT_NE(status_of(dir / "x.bak").st_ino, status_of(dir / "x.c").st_ino);
         EXPECT_EQ(status_of(dir / "x.bak").st_mode & 07777, 0640u);
         EXPECT_EQ(run_tool(dir.path(), {"x.c"}, {.env = {"LORVI_FAIL=linkat"}}).exit_code, 0);
         EXPECT_EQ(read_file(dir / "x.c"), sample_output);
         EXPECT_EQ(read_file(dir / "x.bak"), sample_input);
         EXPECT_EQ(names_in(dir.path()), (names{"x.bak", "x.c"}));
      }

      // A file changed between the first pass and its backup (another run, from another directory,
      // finished it meanwhile) stops the run, and the older backup stays as it was.
      TEST(Backup, AFileChangedMeanwhileKeepsTheOldBackup)
      {
         REQUIRE_PRELOAD();
         scratch_dir dir;
         write_file(dir / "x.c", sample_input);
         write_file(dir / "x.bak", "an older backup\n");
         write_file(dir / "newer", "int newer;\n");
         const process_result r =
            run_tool(dir.path(), {"x.c"},
               {.env = {"LORVI_SWAP_AT=linkat:x.c", "LORVI_SWAP_FROM=newer", "LORVI_SWAP_TO=x.c"}});
         EXPECT_EQ(r.exit_code, 23);
         EXPECT_EQ(r.out, "Could not back up x.c as x.bak\n");
         EXPECT_EQ(read_file(dir / "x.bak"), "an older backup\n");
         EXPECT_EQ(read_file(dir / "x.c"), "int newer;\n");
         EXPECT_EQ(names_in(dir.path()), (names{"x.bak", "x.c"}));
      }

      // Even root does not delete a file another user put under the second temporary name.
      TEST(Exclusion, ASecondTemporaryFileOfAnotherUserIsLeftAlone)
      {
         REQUIRE_ROOT();
         scratch_dir dir;
         write_file(dir / "x.c", sample_input);
         write_file(dir / "lorvi.$$1", "theirs\n");
         ASSERT_EQ(::chown((dir / "lorvi.$$1").c_str(), other_user, other_user), 0);
         const process_result r = run_tool(dir.path(), {"x.c"});
         EXPECT_EQ(r.exit_code, 22);
         EXPECT_EQ(r.out, progress_line("x.bak") + "Could not create lorvi.$$1, the temp output file\n");
         EXPECT_EQ(read_file(dir / "x.c"), sample_input);
         EXPECT_EQ(read_file(dir / "lorvi.$$1"), "theirs\n");
      }

      TEST(Exclusion, TheSecondTemporaryFileOfALiveRunIsNotTaken)
      {
         scratch_dir dir;
         write_file(dir / "x.c", sample_input);
         const int held = ::open((dir / "lorvi.$$1").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
         ASSERT_GE(held, 0);
         ASSERT_EQ(::flock(held, LOCK_EX), 0);
         const process_result r = run_tool(dir.path(), {"x.c"}, {}, 20s);
         ::close(held);
         EXPECT_EQ(r.exit_code, 22);
         EXPECT_EQ(r.out, progress_line("x.bak") + "Could not lock lorvi.$$1, the temp output file\n");
         EXPECT_EQ(read_file(dir / "x.c"), sample_input);
         EXPECT_TRUE(is_there(dir / "lorvi.$$1"));
      }

      TEST(StandardOutput, ClosedDescriptorsNeverTakeTheMessagesIntoAFile)
      {
         scratch_dir dir;
         write_file(dir / "x.c", sample_input);
         const process_result r = run_process(
               {"/bin/sh", "-c", "exec " + lorvi_binary().string() + " x.c 0<&- 1>&-"}, dir.path());
         EXPECT_EQ(r.exit_code, 0);
         EXPECT_EQ(read_file(dir / "x.c"), sample_output);
      }

      TEST(EarlyEnd, ATempFileThatCannotBeDeletedIsEmptiedAndReported)
      {
         REQUIRE_PRELOAD();
         scratch_dir dir;
         write_file(dir / "x.c", sample_input);
         const process_result r = run_tool(dir.path(), {"x.c"}, {.env = {"LORVI_FAIL=unlink@lorvi.$$0"}});
         EXPECT_EQ(r.exit_code, 22);
         EXPECT_EQ(r.out, progress_line("x.bak") + "Could not delete lorvi.$$0, the temp input file\n");
         EXPECT_EQ(read_file(dir / "x.c"), sample_output);
         EXPECT_EQ(read_file(dir / "lorvi.$$0"), "") << "no copy of the text is left behind";
      }

      // ---- Memory and standard output.

      /// The tool under a limit of its address space, through the shell's ulimit.
      process_result run_limited(const fs::path& dir, const std::string& file, int kilobytes)
      {
         return run_process({"/bin/sh", "-c",
            "ulimit -v " + std::to_string(kilobytes) + " && exec " +
            lorvi_binary().string() + " " + file
         },
            dir);
      }

      TEST(Memory, ALongLineIsHeldOnce)
      {
         if (shadowed) GTEST_SKIP() << "the sanitizer's shadow memory does not fit a small limit";
         if (emulated) GTEST_SKIP() << "under an emulator a small address space fits no emulator";
         scratch_dir dir;
         // One line of 40 MiB for the first pass; short statements for the second.
         std::string line;
         for (int i = 0; i < (20 << 20); ++i) line += "x;";
         write_file(dir / "long.c", line + "\n");
         const process_result r = run_limited(dir.path(), "long.c", 64 << 10);
         EXPECT_EQ(r.exit_code, 0) << r.out.substr(0, 200);
         EXPECT_EQ(names_in(dir.path()), (names{"long.bak", "long.c"}));
         EXPECT_EQ(fs::file_size(dir / "long.c"), std::uintmax_t{3} * (20 << 20));
      }

      TEST(Memory, RunningOutEndsCleanlyWithTheFileUntouched)
      {
         if (shadowed) GTEST_SKIP() << "the sanitizer's shadow memory does not fit a small limit";
         if (emulated) GTEST_SKIP() << "under an emulator a small address space fits no emulator";
         scratch_dir dir;
         const std::string original = std::string(64 << 20, 'x') + ";\n";
         write_file(dir / "long.c", original);
         const process_result r = run_limited(dir.path(), "long.c", 48 << 10);
         EXPECT_EQ(r.signal, 0);
         EXPECT_EQ(r.exit_code, 24);
         EXPECT_EQ(r.out, "Not enough memory for long.c\n");
         EXPECT_EQ(read_file(dir / "long.c"), original);
         EXPECT_EQ(names_in(dir.path()), names{"long.c"});
      }

      // Under a limit of the address space a large file gets the passes in turn, as a small one does:
      // threads, buffers held at the same time and another order of allocations would have the
      // passes at once run out where the passes in turn do not, or the other way round.
      struct limited_case
      {
         const char* name;
         std::string text;
         std::vector<int> kilobytes;  ///< the limits tried
      };

      void PrintTo(const limited_case& c, std::ostream* os)
      {
         *os << c.name;
      }

      class UnderAMemoryLimit : public ::testing::TestWithParam<limited_case>
      {
      };

      TEST_P(UnderAMemoryLimit, ALargeFileEndsAsThePassesInTurnEnd)
      {
         if (shadowed) GTEST_SKIP() << "the sanitizer's shadow memory does not fit a small limit";
         if (emulated) GTEST_SKIP() << "under an emulator a small address space fits no emulator";
         const limited_case& c = GetParam();
         for (const int kilobytes : c.kilobytes)
         {
            std::vector<process_result> results;
            for (const bool in_turn : {false, true})
            {
               scratch_dir dir;
               write_file(dir / "long.c", c.text);
               // An old second temporary file of the user's has the passes run in turn.
               if (in_turn) write_file(dir / "lorvi.$$1", "");
               results.push_back(run_limited(dir.path(), "long.c", kilobytes));
            }
            EXPECT_EQ(results[0].exit_code, results[1].exit_code) << "under " << kilobytes << " kB";
            EXPECT_EQ(results[0].out, results[1].out) << "under " << kilobytes << " kB";
         }
      }

      INSTANTIATE_TEST_SUITE_P(
         Texts, UnderAMemoryLimit,
         ::testing::Values(
            // A line that the second pass holds whole.
            limited_case{"ALineOf60MiB",
               std::string(std::size_t{60} << 20, 'x') + "\n",
               {140000, 148000, 156000, 164000}
            },
            // A comment of a megabyte, and short statements with long tails, at tight limits.
            limited_case{"AWideComment", "/*" + std::string(1100000, ' ') + "*/\n", {8000, 12000}},
            limited_case{"LongTails",
               [] {
                  std::string text;
                  for (int i = 0; i < 1100; ++i) text += "x;" + std::string(1000, ' ') + "\n";
                  return text;
               }(),
               {4000, 8000, 12000}
            }),
         [](const auto& info)
         {
            return std::string(info.param.name);
         });

      TEST(Limits, AFileSizeLimitEndsTheRunCleanly)
      {
         // Below the limit of the passes at once and above it, where both temporary files grow at
         // the same time.
         for (const auto& [size, kilobytes] : {std::pair{300 << 10, 100}, std::pair{3 << 20, 1024}})
         {
            scratch_dir dir;
            std::string original;
            while (original.size() < static_cast<std::size_t>(size)) original += sample_input;
            write_file(dir / "x.c", original);
            const process_result r = run_process(
                  {"/bin/sh", "-c",
                     "ulimit -f " + std::to_string(kilobytes) + " && exec " + lorvi_binary().string() + " x.c"
                  },
                  dir.path());
            EXPECT_EQ(r.signal, 0);
            EXPECT_EQ(r.exit_code, 22);
            EXPECT_EQ(r.out, "Could not write lorvi.$$0, the temp input file\n");
            EXPECT_TRUE(file_holds(dir / "x.c", original));
            EXPECT_EQ(names_in(dir.path()), names{"x.c"});
         }
      }

      TEST(StandardOutput, AFailedWriteOfTheMessagesIsNotASuccess)
      {
         scratch_dir dir;
         write_file(dir / "x.c", sample_input);
         const process_result r = run_process(
               {"/bin/sh", "-c", "exec " + lorvi_binary().string() + " x.c >/dev/full 2>&1"}, dir.path());
         EXPECT_EQ(r.exit_code, 25);
         EXPECT_EQ(read_file(dir / "x.c"), sample_output) << "the file is done all the same";
         EXPECT_EQ(names_in(dir.path()), (names{"x.bak", "x.c"}));
      }

   }  // namespace
}  // namespace lorvi::test
