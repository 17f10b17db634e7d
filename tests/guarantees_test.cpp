// The extended form's promises to a file that others work on too: an editor's save is never
// lost, nothing is left behind by a failure or a signal, two runs at once each see the other's
// result, and every failure is named. Runs the real binary; a library preloaded into it makes
// calls fail, renames files or saves one in place at a chosen moment of the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "layout/layout.h"
#include "support/process.h"
#include "support/samples.h"
#include "support/tool.h"

namespace lorvi::test
{
   namespace
   {

      namespace fs = std::filesystem;
      using names = std::vector<std::string>;

      // Worked out in this process by the library's own formatter with default options, so the
      // tests compare the binary with the library and not with a layout written down by hand.
      const std::string laid_out = layout::format_text(sample_input, {});
      const std::string saved = "int saved;\n";  ///< what an editor saves meanwhile

      /// f0.c, f1.c and so on.
      std::string numbered(int i)
      {
         std::string name = "f";
         name += std::to_string(i);
         name += ".c";
         return name;
      }

      /// The names in dir, with the random letters of a kept text's name written as "*".
      names kept_names_in(const fs::path& dir)
      {
         // Works on a copy of the listing, so the files keep their real names; the expected lists
         // are written in name order, with dot files first.
         names found = names_in(dir);
         for (std::string& name : found)
         {
            // The pattern is anchored and wants exactly eight letters or digits.
            // ".lorvi-kept-AbCd1234" becomes ".lorvi-kept-*", while a name of any other shape
            // stays as it is and so fails the comparison.
            name = std::regex_replace(name, std::regex("^\\.lorvi-kept-[A-Za-z0-9]{8}$"), ".lorvi-kept-*");
         }
         return found;
      }

      // ---- A file changed or replaced while it was laid out.

      struct race_case
      {
         // Becomes the end of the test's name, so it may hold only letters, digits and underscores
         // and must differ from the others of its suite.
         const char* name;
         std::vector<std::string> env;  ///< for the preloaded library; "x.c" is the file, ".x.c.swp"
         ///< an editor's new file, made before the run
         int exit_code;
         // The whole of standard error, compared as one string, with the random letters of a kept
         // text's name written as "*".
         std::string err;
         std::string file_after;  ///< what x.c holds afterwards
         names after;             ///< the directory afterwards
         std::string kept = {};   ///< what the kept text holds, where one is left
      };

      // googletest finds this overload through the argument's namespace and shows the case by its
      // name; without it a failure would print the bytes of the struct.
      void PrintTo(const race_case& c, std::ostream* os)
      {
         *os << c.name;
      }

      class EditorRace : public ::testing::TestWithParam<race_case>
      {
      };

      // One run on x.c while the preloaded library plays the editor at the moment the case names.
      // The four checks belong together: the message may be right while the text is lost, or the
      // text right while a temporary file stays behind.
      TEST_P(EditorRace, TheEditorsTextKeepsTheName)
      {
         REQUIRE_PRELOAD();
         const race_case& c = GetParam();
         scratch_dir dir;
         write_file(dir / "x.c", sample_input);
         // Written for every case, whether or not it is used. A save in place leaves it there, so
         // those cases list it afterwards; a save by rename moves it onto x.c, and it is gone from
         // the list.
         write_file(dir / ".x.c.swp", saved);
         // The "--" asks for the extended form; a bare file name, as in the classic cases further
         // down, does not. The run starts in the scratch directory, so "x.c" and the names in the
         // environment are relative to it.
         const process_result r = run_tool(dir.path(), {"--", "x.c"}, {.env = c.env});
         EXPECT_EQ(r.exit_code, c.exit_code);
         // Not anchored, unlike the pattern in kept_names_in, because here the name stands in the
         // middle of a message.
         EXPECT_EQ(std::regex_replace(r.err, std::regex("kept-[A-Za-z0-9]{8}"), "kept-*"), c.err);
         EXPECT_EQ(read_file(dir / "x.c"), c.file_after);
         EXPECT_EQ(kept_names_in(dir.path()), c.after);
         // An empty string means that no text is expected to be kept. Should one be left all the
         // same, the comparison of the directory above has already failed.
         if (!c.kept.empty())
         {
            // The real names are needed to open the file, so the directory is listed again without
            // the "*".
            for (const std::string& name : names_in(dir.path()))
            {
               if (name.starts_with(".lorvi-kept-"))
               {
                  EXPECT_EQ(read_file(dir / name), c.kept);
               }
            }
         }
      }

      // What to save and where; each case adds the moment with LORVI_EDIT_AT.
      const std::vector<std::string> save_in_place = {"LORVI_EDIT_FILE=x.c", "LORVI_EDIT_TEXT=" + saved};
      // Takes env by value, so the additions go into a copy and the shared save_in_place stays the
      // same for the next case.
      std::vector<std::string> with(std::vector<std::string> env, const std::vector<std::string>& more)
      {
         env.insert(env.end(), more.begin(), more.end());
         return env;
      }
      const std::string changed = "lorvi: x.c: changed while it was laid out; left as it is\n";

      // In each case that ends with 23, x.c holds the editor's text afterwards and not the laid
      // out one. The two that end with 0 have no editor at work: a call is taken away, and the run
      // must reach the usual result by other means. The cases without a lease repeat the saves in
      // place, so a save must also be noticed where the kernel gives no warning of it.
      INSTANTIATE_TEST_SUITE_P(
         Saves, EditorRace,
         ::testing::Values(
            race_case{"InPlaceWhileTheNewTextIsWritten",
               with(save_in_place, {"LORVI_EDIT_AT=durable"}), 23, changed + one_failed, saved,
               {".x.c.swp", "x.c"}
            },
            race_case{"InPlaceWhileTheNewTextIsWrittenWithoutALease",
               with(save_in_place, {"LORVI_EDIT_AT=durable", "LORVI_FAIL=lease"}), 23,
               changed + one_failed, saved, {".x.c.swp", "x.c"}
            },
            // After the proof and before the exchange: the save's open breaks the lease, and waits
            // for the exchange to be undone.
            race_case{"InPlaceJustBeforeTheExchange", with(save_in_place, {"LORVI_EDIT_AT=linkat"}),
               23, changed + one_failed, saved, {".x.c.swp", "x.c"}
            },
            race_case{"InPlaceJustBeforeTheExchangeWithoutALease",
               with(save_in_place, {"LORVI_EDIT_AT=linkat", "LORVI_FAIL=lease"}), 23, changed + one_failed,
               saved, {".x.c.swp", "x.c"}
            },
            race_case{"ByRenameWhileTheNewTextIsWritten",
               {"LORVI_SWAP_AT=durable:", "LORVI_SWAP_FROM=.x.c.swp", "LORVI_SWAP_TO=x.c"},
               23, "lorvi: x.c: another file took its name meanwhile; that file stays\n" + one_failed, saved,
               {"x.c"}
            },
            // Between the last look at the name and the exchange: the exchange puts the editor's
            // file under the temporary name, and is undone.
            race_case{"ByRenameJustBeforeTheExchange",
               {"LORVI_SWAP_AT=renameat:x.c", "LORVI_SWAP_FROM=.x.c.swp", "LORVI_SWAP_TO=x.c"},
               23, "lorvi: x.c: another file took its name meanwhile; that file stays\n" + one_failed, saved,
               {"x.c"}
            },
            // The exchange is not undone: that would put the old text over the editor's. The text
            // that was read is kept beside it.
            race_case{"ByRenameJustAfterTheExchange",
               {"LORVI_SWAP_AT=renameat-after:x.c", "LORVI_SWAP_FROM=.x.c.swp",
                  "LORVI_SWAP_TO=x.c"
               },
               23,
               "lorvi: x.c: another file took its name meanwhile; that file stays; a text it "
               "held is kept in .lorvi-kept-*\n" + one_failed,
               saved,
               {".lorvi-kept-*", "x.c"},
               sample_input
            },
            race_case{"NoExchangeOnThisFileSystem", {"LORVI_FAIL=exchange"}, 0,
               "lorvi: x.c: reformatted\n" + one_reformatted, laid_out, {".x.c.swp", "x.c"}
            },
            race_case{"NoExchangeNorLinks", {"LORVI_FAIL=exchange,linkat,tmpfile"}, 0,
               "lorvi: x.c: reformatted\n" + one_reformatted, laid_out, {".x.c.swp", "x.c"}
            },
            // Without an exchange the file is moved aside first: a file renamed under the name just
            // before is what is moved, and it goes back.
            race_case{"NoExchangeByRenameBeforeTheMoveAside",
               {"LORVI_FAIL=exchange", "LORVI_SWAP_AT=renameat-from:x.c",
                  "LORVI_SWAP_FROM=.x.c.swp", "LORVI_SWAP_TO=x.c"
               },
               23, "lorvi: x.c: another file took its name meanwhile; that file stays\n" + one_failed, saved,
               {"x.c"}
            },
            race_case{"NoExchangeInPlaceJustBefore",
               with(save_in_place, {"LORVI_FAIL=exchange", "LORVI_EDIT_AT=linkat"}), 23,
               changed + one_failed, saved, {".x.c.swp", "x.c"}
            }),
         [](const auto& info)
         {
            // Without this function googletest would number the cases, and a failure would read
            // "Saves/EditorRace.TheEditorsTextKeepsTheName/3".
            return std::string(info.param.name);
         });

      // ---- Failures at each step leave the file as it was and nothing beside it.

      struct fault_case
      {
         const char* name;
         std::vector<std::string> env;
         // 22 where the new text could not be written, 23 where it was written but could not take
         // the file's place.
         int exit_code;
         // Compared to the letter, so it also fixes which system error is told: the cases expect
         // the error of the call that failed, not one from the clearing up after it.
         std::string err;
      };

      void PrintTo(const fault_case& c, std::ostream* os)
      {
         *os << c.name;
      }

      class InPlaceFault : public ::testing::TestWithParam<fault_case>
      {
      };

      // The same checks serve for a fault before, during and after the exchange: wherever the run
      // stops, x.c must hold its old bytes under its old name.
      TEST_P(InPlaceFault, LeavesTheFileAsItWasAndNothingBesideIt)
      {
         REQUIRE_PRELOAD();
         const fault_case& c = GetParam();
         scratch_dir dir;
         write_file(dir / "x.c", sample_input);
         const process_result r = run_tool(dir.path(), {"--", "x.c"}, {.env = c.env});
         EXPECT_EQ(r.exit_code, c.exit_code);
         EXPECT_EQ(r.err, c.err);
         EXPECT_EQ(read_file(dir / "x.c"), sample_input);
         // A temporary file or a kept text left behind would show here as a second name.
         EXPECT_EQ(names_in(dir.path()), names{"x.c"});
      }

      // The unlink fault strikes once and only for names that begin with ".lorvi-". The case
      // expects no such name at the end, so a later removal has to succeed; a lasting fault would
      // leave the file there whatever the run did.
      INSTANTIATE_TEST_SUITE_P(
         Steps, InPlaceFault,
         ::testing::Values(
            fault_case{"TheTextCannotBeMadeDurable", {"LORVI_FAIL=fdatasync"}, 22,
               "lorvi: x.c: cannot write the new text beside it: Input/output error\n" + one_failed
            },
            fault_case{"TheNewTextCannotBeNamed", {"LORVI_FAIL=linkat"}, 23,
               "lorvi: x.c: cannot be replaced: Operation not permitted; left as it is\n" + one_failed
            },
            // The old text's name cannot be removed after the exchange: it is undone.
            fault_case{"TheOldNameCannotBeRemoved", {"LORVI_FAIL_ONCE=unlink@^.lorvi-"}, 23,
               "lorvi: x.c: cannot be replaced: Input/output error; left as it is\n" + one_failed
            },
            fault_case{"TheExchangeFails", {"LORVI_FAIL=renameat@x.c"}, 23,
               "lorvi: x.c: cannot be replaced: Input/output error; left as it is\n" + one_failed
            }),
         [](const auto& info)
         {
            return std::string(info.param.name);
         });

      // ---- Failures where many new texts are made durable at once, by one sync of their file
      // system: f0.c to f4.c on one thread.

      struct together_case
      {
         const char* name;
         std::vector<std::string> env;
         int exit_code;
         std::string err;
         // Its length also decides how many files the test writes: {true, true, true} makes f0.c,
         // f1.c and f2.c, and element i tells whether file i must hold the new layout.
         std::vector<bool> replaced;  ///< of each file
      };

      void PrintTo(const together_case& c, std::ostream* os)
      {
         *os << c.name;
      }

      class TogetherFault : public ::testing::TestWithParam<together_case>
      {
      };

      // Writes as many equal files as the case has entries, names them all in one run and then
      // looks at each by itself, since a failure of one must neither stop the others nor be hidden
      // by them.
      TEST_P(TogetherFault, LeavesEachFileWhoseTextDidNotReachTheDisk)
      {
         REQUIRE_PRELOAD();
         const together_case& c = GetParam();
         scratch_dir dir;
         // Standard error is compared as one string, so its lines need a fixed order; one job
         // takes the files one after the other.
         std::vector<std::string> args = {"--jobs=1", "--"};
         for (std::size_t i = 0; i < c.replaced.size(); ++i)
         {
            write_file(dir / numbered(static_cast<int>(i)), sample_input);
            args.push_back(numbered(static_cast<int>(i)));
         }
         const process_result r = run_tool(dir.path(), args, {.env = c.env});
         EXPECT_EQ(r.exit_code, c.exit_code);
         EXPECT_EQ(r.err, c.err);
         names all;
         for (std::size_t i = 0; i < c.replaced.size(); ++i)
         {
            const std::string name = numbered(static_cast<int>(i));
            all.push_back(name);
            // Checked for the failed files as well: they must hold the old text whole, not merely
            // lack the new one.
            EXPECT_EQ(read_file(dir / name), c.replaced[i] ? laid_out : sample_input) << name;
         }
         // The names were added in counting order, which is also name order only up to ten files:
         // f10.c sorts before f2.c.
         EXPECT_EQ(names_in(dir.path()), all);
      }

      // Starts with the colon, so that it can follow any file's name in the messages below.
      const std::string cannot_write = ": cannot write the new text beside it: Input/output error\n";
      const std::string f1_to_f3_reformatted =
         "lorvi: f1.c: reformatted\nlorvi: f2.c: reformatted\nlorvi: f3.c: reformatted\n";

      // Four files are enough for the shared sync, three are not. A failed syncfs alone goes
      // unreported and ends with 0, because the files can still be synced one by one; only when
      // fdatasync fails too are all four refused. One failed file is enough for exit code 22, even
      // if the other three were replaced, and the summary counts both kinds.
      INSTANTIATE_TEST_SUITE_P(
         Steps, TogetherFault,
         ::testing::Values(
            // Each is then made durable by itself.
            together_case{"NoSyncOfTheWholeFileSystem", {"LORVI_FAIL=syncfs"}, 0,
               "lorvi: f0.c: reformatted\n" + f1_to_f3_reformatted +
               "lorvi: 4 files reformatted, 0 already laid out\n",
               {true, true, true, true}
            },
            // The sync went well, but the wait for the first file's own write-out tells that it
            // failed, and a later wait would not tell it again.
            together_case{"TheWriteOutOfOneFailed", {"LORVI_FAIL=writeout"}, 22,
               "lorvi: f0.c" + cannot_write + f1_to_f3_reformatted +
               "lorvi: 3 files reformatted, 0 already laid out, 1 file failed\n",
               {false, true, true, true}
            },
            together_case{"NoneCanBeMadeDurable", {"LORVI_FAIL=syncfs,fdatasync"}, 22,
               "lorvi: f0.c" + cannot_write + "lorvi: f1.c" + cannot_write + "lorvi: f2.c" +
               cannot_write + "lorvi: f3.c" + cannot_write +
               "lorvi: 0 files reformatted, 0 already laid out, 4 files failed\n",
               {false, false, false, false}
            },
            // Too few to be worth a sync of their file system, which would wait for others' writes.
            together_case{"TooFewForASyncOfTheirFileSystem", {"LORVI_FAIL=syncfs"}, 0,
               "lorvi: f0.c: reformatted\nlorvi: f1.c: reformatted\nlorvi: f2.c: reformatted\n"
               "lorvi: 3 files reformatted, 0 already laid out\n",
               {true, true, true}
            }),
         [](const auto& info)
         {
            return std::string(info.param.name);
         });

      // ---- Signals: the run's temporary files go with it.

      struct signal_case
      {
         const char* name;
         // Used twice: handed to the preloaded library as the signal to raise, and expected back
         // as what ended the process.
         int sig;
         std::vector<std::string> env;
      };

      void PrintTo(const signal_case& c, std::ostream* os)
      {
         *os << c.name;
      }

      class Signal : public ::testing::TestWithParam<signal_case>
      {
      };

      // The signal comes at the moment "durable", when the new text is being written but has not
      // yet taken the name, so x.c must still hold the old text.
      TEST_P(Signal, EndsTheRunByItWithNothingLeft)
      {
         REQUIRE_PRELOAD();
         const signal_case& c = GetParam();
         scratch_dir dir;
         write_file(dir / "x.c", sample_input);
         std::vector<std::string> env = {"LORVI_SIGNAL_AT=durable",
            "LORVI_SIGNAL=" + std::to_string(c.sig)
         };
         // The case's own settings are added to the two above, so a signal can be combined with a
         // fault.
         env.insert(env.end(), c.env.begin(), c.env.end());
         const process_result r = run_tool(dir.path(), {"--", "x.c"}, {.env = env});
         // The run must die of the signal itself and not exit with a code after clearing up, so
         // that the shell or build that started it can tell an interruption from a failure.
         EXPECT_EQ(r.signal, c.sig);
         EXPECT_EQ(read_file(dir / "x.c"), sample_input);
         EXPECT_EQ(names_in(dir.path()), names{"x.c"});
      }

      // With the tmpfile fault the temporary file has a name in the directory while the signal
      // arrives, so the run has something to remove before it dies.
      INSTANTIATE_TEST_SUITE_P(
         Kinds, Signal,
         ::testing::Values(signal_case{"Interrupt", SIGINT, {}}, signal_case{"Terminate", SIGTERM, {}},
            signal_case{"HangUp", SIGHUP, {}},
            // Where a new file must have a name from the start, the name is removed.
            signal_case{"InterruptWithANamedTemporary", SIGINT, {"LORVI_FAIL=tmpfile"}},
            signal_case{"TerminateWithANamedTemporary", SIGTERM, {"LORVI_FAIL=tmpfile"}}),
         [](const auto& info)
         {
            return std::string(info.param.name);
         });

      // ---- Temporary files of runs that were killed: removed by the next run, if nobody holds them.

      struct leftover_case
      {
         const char* name;
         std::vector<std::string> args;  ///< in the scratch directory, where d/x.c is to be laid out
         // Given to a file of a few bytes; the run has to judge it by its name, its owner and its
         // lock, not by what it holds.
         std::string leftover;           ///< a name in d
         bool held = false;              ///< a live process holds a lock on it
         bool others = false;            ///< it belongs to another user
         // Has no default and comes last, so each case must spell out held and others before it.
         bool removed;
      };

      void PrintTo(const leftover_case& c, std::ostream* os)
      {
         *os << c.name;
      }

      class Leftover : public ::testing::TestWithParam<leftover_case>
      {
      };

      // Leaves a file in d as a killed run would, runs the tool once and looks whether the file is
      // still there. The exit code must be 0 either way: a leftover that has to stay is no
      // failure.
      TEST_P(Leftover, IsRemovedWhereNobodyHoldsIt)
      {
         const leftover_case& c = GetParam();
         // Only root can give a file away, so this case alone is skipped for an ordinary user.
         if (c.others && ::geteuid() != 0) GTEST_SKIP() << "needs root to own a file as another user";
         scratch_dir dir;
         fs::create_directory(dir / "d");
         // Already laid out, so the run has nothing else to do and ends with 0 even under --check,
         // which would end with 1 for a file still to be laid out.
         write_file(dir / "d/x.c", laid_out);
         write_file(dir / "d" / c.leftover, "int half");
         if (c.others)
         {
            ASSERT_EQ(::chown((dir / "d" / c.leftover).c_str(), other_user, other_user), 0);
         }
         // Opened in every case, locked only in some. An open descriptor alone must not count as
         // holding the file: the cases that expect the removal have it open as well.
         const int held = ::open((dir / "d" / c.leftover).c_str(), O_RDONLY | O_CLOEXEC);
         ASSERT_GE(held, 0);
         if (c.held)
         {
            // A flock belongs to the open file, not to the process or the path, so it stands
            // against a lock the tool asks for through its own open. A shared lock is enough to
            // refuse an exclusive one.
            ASSERT_EQ(::flock(held, LOCK_SH), 0);
         }
         // The lock must last until the run is over, so the descriptor is closed only after this;
         // O_CLOEXEC keeps the tool from inheriting it.
         const process_result r = run_tool(dir.path(), c.args);
         ::close(held);
         EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
         EXPECT_EQ(fs::exists(dir / "d" / c.leftover), !c.removed);
      }

      // Three ways of naming the file lead to the removal: a walk, a single name and the classic
      // form. The other five each change one thing that must save the leftover. ".lorvi-notes" has
      // five letters after the prefix where ".lorvi-AbCd1234" has eight characters; a kept text
      // may be the only copy of what somebody wrote; and --check must not change the directory at
      // all.
      INSTANTIATE_TEST_SUITE_P(
         Kinds, Leftover,
         ::testing::Values(
            leftover_case{"FoundByAWalk", {"--quiet", "--", "d"}, ".lorvi-AbCd1234", false, false, true},
            leftover_case{"BesideANamedFile", {"--quiet", "--", "d/x.c"}, ".lorvi-AbCd1234", false,
               false, true
            },
            leftover_case{"BesideTheFileOfTheClassicForm", {"d/x.c"}, ".lorvi-AbCd1234", false, false,
               true
            },
            leftover_case{"HeldByALiveRun", {"--quiet", "--", "d"}, ".lorvi-AbCd1234", true, false,
               false
            },
            leftover_case{"AnotherUsers", {"--quiet", "--", "d"}, ".lorvi-AbCd1234", false, true,
               false
            },
            leftover_case{"AKeptText", {"--quiet", "--", "d"}, ".lorvi-kept-AbCd1234", false, false,
               false
            },
            leftover_case{"NotOfTheRunsMaking", {"--quiet", "--", "d"}, ".lorvi-notes", false, false,
               false
            },
            leftover_case{"NotInPlace", {"--check", "--", "d"}, ".lorvi-AbCd1234", false, false,
               false
            }),
         [](const auto& info)
         {
            return std::string(info.param.name);
         });

      // ---- Runs at once.

      TEST(RunsAtOnce, TwoRunsOnOneTreeLayOutEveryFileOnceAndLeaveNothing)
      {
         scratch_dir dir;
         // The more files there are, the longer both runs are at work on the same tree and the
         // more often they meet at one file.
         constexpr int files = 300;
         for (int i = 0; i < files; ++i) write_file(dir / numbered(i), sample_input);
         const std::vector<std::string> argv{lorvi_binary().string(), "--jobs=8", "--", "."};
         // Started in the background before the second run and waited for after it; waiting any
         // earlier would make the two run one after the other and test nothing.
         background_process first(argv, dir.path());
         const process_result second = run_process(argv, dir.path());
         const process_result one = first.wait();
         // A file that the other run has already replaced or still holds must not count as a
         // failure in either of them.
         EXPECT_EQ(one.exit_code, 0);
         EXPECT_EQ(second.exit_code, 0) << second.err;
         for (int i = 0; i < files; ++i)
         {
            EXPECT_TRUE(file_holds(dir / numbered(i), laid_out));
         }
         // Each of the 300 names was read just above, so a count of 300 proves that there is no
         // other file.
         EXPECT_EQ(names_in(dir.path()).size(), static_cast<std::size_t>(files));
      }

      TEST(RunsAtOnce, ARunWaitsForTheLockOfAnotherAndReadsWhatItLeft)
      {
         scratch_dir dir;
         write_file(dir / "x.c", sample_input);
         // The lock is on the file that has the name x.c now. After the rename below the same name
         // leads to another file, which nobody has locked.
         const int held = ::open((dir / "x.c").c_str(), O_RDONLY | O_CLOEXEC);
         // Must come before the thread is started: a failed ASSERT returns from the test, and
         // leaving with a thread not yet joined would end the whole program.
         ASSERT_EQ(::flock(held, LOCK_EX), 0);
         // The pause gives the tool time to reach the lock. If it is slower than that, it finds
         // the finished file at once and the expected result is the same, so a busy machine does
         // not make the test fail.
         std::thread other_run([&]
         {
            // Another run's work on the file: its result takes the name, then the lock goes.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            write_file(dir / "x.c.next", laid_out);
            // The rename puts the whole new text under the name in one step, and the lock goes
            // only afterwards. In the other order the tool could wake up and read the old text.
            fs::rename(dir / "x.c.next", dir / "x.c");
            ::close(held);
         });
         const process_result r = run_tool(dir.path(), {"--", "x.c"});
         other_run.join();
         EXPECT_EQ(r.exit_code, 0);
         // Were the tool to go on with the file it had opened before the wait, it would read the
         // old text and report it as reformatted.
         EXPECT_EQ(r.err, one_already) << "the file was laid out by the time the lock was had";
         EXPECT_EQ(read_file(dir / "x.c"), laid_out);
      }

      TEST(RunsAtOnce, AFileNamedTwiceIsDoneOnce)
      {
         scratch_dir dir;
         fs::create_directory(dir / "d");
         write_file(dir / "d/x.c", sample_input);
         // The walk of d, the plain name and the one with "./" all lead to the same file, so they
         // must be matched by more than their spelling.
         const process_result r = run_tool(dir.path(), {"--", "d", "d/x.c", "./d/x.c"});
         EXPECT_EQ(r.exit_code, 0);
         // A second pass would add a line or count a file as already laid out; the summary speaks
         // of one file only.
         EXPECT_EQ(r.err, "lorvi: d/x.c: reformatted\n" + one_reformatted);
         EXPECT_EQ(read_file(dir / "d/x.c"), laid_out);
      }

      // ---- Limits of the machine.

      TEST(Limits, ThreadsThatCannotBeMadeMeanFewerJobs)
      {
         // Root is needed to give the files away and to start the tool as another user.
         REQUIRE_ROOT();
         if (emulated) GTEST_SKIP() << "the emulator makes threads of its own";
         scratch_dir dir;
         // The other user may pass through the scratch directory to reach the tree, but not list
         // it.
         fs::permissions(dir.path(), fs::perms(0711));
         const fs::path tree = dir / "tree";
         fs::create_directory(tree);
         for (int i = 0; i < 100; ++i) write_file(tree / numbered(i), sample_input);
         for (const auto& entry : fs::directory_iterator(tree))
         {
            ASSERT_EQ(::chown(entry.path().c_str(), user, user_group), 0);
         }
         // The directory must be the user's too: replacing a file means making and removing names
         // in it, which the files' own mode does not allow.
         ASSERT_EQ(::chown(tree.c_str(), user, user_group), 0);
         // A user's processes and threads, all of them, three at most: the tool itself and two more.
         const process_result r = run_process(
               {"/usr/bin/setpriv", "--reuid=" + std::to_string(user), "--regid=" + std::to_string(user_group),
                  "--clear-groups", "--", "/bin/bash", "-c",
                  "ulimit -u 3 && exec " + lorvi_binary().string() + " --quiet --jobs=16 -- ."
               },
               tree);
         // Sixteen jobs are asked for where three processes and threads are allowed. The exec lets
         // the tool take the shell's place, so the shell does not use up one of the three.
         EXPECT_EQ(r.exit_code, 0) << r.err;
         for (int i = 0; i < 100; ++i) EXPECT_TRUE(file_holds(tree / numbered(i), laid_out));
         // The contents were checked under each of the 100 names, so the count shows that no
         // temporary file was left.
         EXPECT_EQ(names_in(tree).size(), 100u);
      }

      TEST(Limits, ASmallAddressSpaceMeansFewerJobs)
      {
         if (shadowed) GTEST_SKIP() << "the sanitizer's shadow memory does not fit the limit";
         if (emulated) GTEST_SKIP() << "the emulator needs more address space";
         scratch_dir dir;
         for (int i = 0; i < 200; ++i) write_file(dir / numbered(i), sample_input);
         // The shell counts this limit in units of 1024 bytes, so it is about 195 MiB. If each
         // thread reserved a stack of 8 MiB, 24 of them would fill it (192 MiB), far from the 1024
         // asked for.
         const process_result r = run_process(
               {"/bin/sh", "-c", "ulimit -v 200000 && exec " + lorvi_binary().string() +
                  " --quiet --jobs=1024 -- ."
               },
               dir.path());
         // Being refused a thread or its memory must only make the run slower, not fail it or
         // leave out a file.
         EXPECT_EQ(r.exit_code, 0) << r.err;
         for (int i = 0; i < 200; ++i)
         {
            EXPECT_TRUE(file_holds(dir / numbered(i), laid_out));
         }
      }

      // 20000 opening braces, none of them closed, in 40000 bytes. Each line lies one level deeper
      // than the last, so the indentation grows with the square of the depth: 0 + 1 + ... + 19999
      // is 199,990,000 blanks for each column of indent width.
      const std::string nested = []
      {
         std::string text;
         for (int i = 0; i < 20000; ++i) text += "{\n";
         return text;
      }();

      TEST(Limits, DeepNestingIsCheckedInLittleMemory)
      {
         if (shadowed) GTEST_SKIP() << "the sanitizer's shadow memory does not fit the limit";
         if (emulated) GTEST_SKIP() << "the emulator needs more address space";
         scratch_dir dir;
         write_file(dir / "nest.c", nested);
         // Its layout would take about a gigabyte.
         const process_result r = run_process(
               {"/bin/sh", "-c",
                  "ulimit -v 300000 && exec " + lorvi_binary().string() + " --check -- nest.c"
               },
               dir.path());
         // The limit is about 293 MiB, so the answer has to be found without holding the whole
         // layout. The code is 1, the same as for any other file still to be laid out, and not a
         // failure.
         EXPECT_EQ(r.exit_code, 1) << r.err;
         EXPECT_EQ(r.out, "nest.c\n");
      }

      // The same text that --check could answer for is refused here, because now the layout would
      // have to be written out.
      TEST(Limits, ALayoutFarLargerThanItsFileIsRefused)
      {
         scratch_dir dir;
         write_file(dir / "nest.c", nested);
         const process_result r = run_tool(dir.path(), {"--", "nest.c"});
         // 64 times 40000 bytes is 2,560,000, which the indentation passes long before the last
         // line. The refusal has a code of its own, apart from 22 for a failed write and 23 for a
         // failed replacement.
         EXPECT_EQ(r.exit_code, 24);
         EXPECT_EQ(r.err,
            "lorvi: nest.c: its layout would be over 64 times its size (nesting too deep); left "
            "as it is\n" + one_failed);
         EXPECT_EQ(read_file(dir / "nest.c"), nested);
         EXPECT_EQ(names_in(dir.path()), names{"nest.c"});
      }

      TEST(Limits, NoDescriptorLeftIsNamedForWhatItIs)
      {
         // The sanitizers' runtime needs descriptors of its own to look at memory.
         if (shadowed) GTEST_SKIP() << "the sanitizer's runtime does not fit the limit";
         if (emulated) GTEST_SKIP() << "the emulator needs descriptors of its own";
         scratch_dir dir;
         // More files than the limit has descriptors, so that several jobs want one at the same
         // time.
         for (int i = 0; i < 50; ++i) write_file(dir / numbered(i), sample_input);
         const process_result r = run_process(
               {"/bin/sh", "-c",
                  "ulimit -n 9 && exec " + lorvi_binary().string() + " --quiet --jobs=16 -- ."
               },
               dir.path());
         // Only some failure is asked for, not a certain code or a number of files: which open is
         // refused depends on how the threads happen to run.
         EXPECT_NE(r.exit_code, 0);
         // With a limit of 9 the descriptors are 0 to 8, and the standard streams take three of
         // them. The six that are left do not serve 16 jobs.
         EXPECT_NE(r.err.find("Too many open files"), std::string::npos) << r.err;
         // A file or directory that could not be opened for want of a descriptor must not be
         // reported as if it did not exist.
         EXPECT_EQ(r.err.find("not found"), std::string::npos) << r.err;
      }

      TEST(Limits, AnImmutableFileIsNamedForWhatItIs)
      {
         REQUIRE_ROOT();
         scratch_dir dir;
         write_file(dir / "x.c", sample_input);
         // Whether the flag can be set depends on the file system, so the command is simply tried,
         // and a refusal skips the test.
         if (run_process({"/usr/bin/chattr", "+i", "x.c"}, dir.path()).exit_code != 0)
         {
            GTEST_SKIP() << "no immutable files on this file system";
         }
         const process_result r = run_tool(dir.path(), {"--", "x.c"});
         // Taken off before the first check and before the scratch directory is cleared: not even
         // root can remove an immutable file.
         run_process({"/usr/bin/chattr", "-i", "x.c"}, dir.path());
         EXPECT_EQ(r.exit_code, 23);
         // Reading the file and writing the new text beside it both work; only taking its place is
         // refused, so this is the message of the replacement and code 23.
         EXPECT_EQ(r.err, "lorvi: x.c: cannot be replaced: Operation not permitted; left as it is\n" + one_failed);
         EXPECT_EQ(read_file(dir / "x.c"), sample_input);
         // The new text was already written when the replacement was refused, so this also shows
         // that it was removed again.
         EXPECT_EQ(names_in(dir.path()), names{"x.c"});
      }

      // ---- Walks that cannot go everywhere say so.

      TEST(Walk, ATreeDeeperThanAPathCanBeIsWalkedWhole)
      {
         scratch_dir dir;
         // 25 levels of 200 letters: far more than PATH_MAX, reached one directory at a time.
         int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
         // Everything from here on is made relative to an open directory, since a full path to the
         // lower levels would be refused as too long.
         ASSERT_EQ(::mkdirat(fd, "deep", 0755), 0);
         int level = ::openat(fd, "deep", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
         ::close(fd);
         // One name must stay below the usual limit of 255 bytes. With its slash each level adds
         // 201, so 25 levels make 5025, more than the 4096 of PATH_MAX on Linux.
         const std::string long_name(200, 'd');
         for (int i = 0; i < 25; ++i)
         {
            ASSERT_EQ(::mkdirat(level, long_name.c_str(), 0755), 0);
            const int next = ::openat(level, long_name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(level);
            // The next level is opened before the current one is closed, so two descriptors at
            // most are in use however deep the tree gets.
            level = next;
            // One file on each side of the limit: the first has a path of 1214 bytes from "deep"
            // on, the second one of 5033.
            if (i == 5 || i == 24)
            {
               const int f = ::openat(level, "x.c", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
               ASSERT_EQ(::write(f, sample_input.data(), sample_input.size()),
                  static_cast<ssize_t>(sample_input.size()));
               ::close(f);
            }
         }
         ::close(level);
         const process_result check = run_tool(dir.path(), {"--check", "--", "deep"});
         EXPECT_EQ(check.exit_code, 1);
         // One line for each of the two files. A walk that stopped at the limit would list only
         // the upper one.
         EXPECT_EQ(std::count(check.out.begin(), check.out.end(), '\n'), 2) << check.err;
         const process_result in_place = run_tool(dir.path(), {"--quiet", "--", "deep"});
         EXPECT_EQ(in_place.exit_code, 0) << in_place.err;
         // A second check finds nothing left to do, which proves that the run in place also
         // replaced the file whose path is too long to open here.
         EXPECT_EQ(run_tool(dir.path(), {"--check", "--", "deep"}).exit_code, 0);
         fs::remove_all(dir / "deep");
      }

      TEST(Walk, ADirectoryThatCannotBeSearchedIsNamed)
      {
         // Root is needed to give the directories away, but the tool itself then runs as the user,
         // since the mode of a directory does not stop root.
         REQUIRE_ROOT();
         scratch_dir dir;
         // The user must be able to get through the scratch directory, or the run would fail
         // before it came to the directory in question.
         fs::permissions(dir.path(), fs::perms(0755));
         fs::create_directories(dir / "t/nox");
         write_file(dir / "t/nox/x.c", sample_input);
         ASSERT_EQ(::chown((dir / "t").c_str(), user, user_group), 0);
         ASSERT_EQ(::chown((dir / "t/nox").c_str(), user, user_group), 0);
         // Reading without searching: the names in the directory can be listed, but nothing can be
         // learnt about the files behind them. That is why the walk finds x.c and then fails on
         // it.
         ASSERT_EQ(::chmod((dir / "t/nox").c_str(), 0644), 0);
         const process_result r = run_tool(dir.path(), {"--check", "--", "t"}, {.env = {}, .as_user = true});
         ::chmod((dir / "t/nox").c_str(), 0755);
         EXPECT_EQ(r.exit_code, 21);
         // A file that could not be looked at must not appear among those that need a new layout;
         // it is told on standard error only.
         EXPECT_EQ(r.out, "");
         EXPECT_EQ(r.err, "lorvi: t/nox/x.c: cannot look at it: Permission denied\n" + one_unchecked);
      }

      // ---- What the result keeps: no more access than the file gave.

      TEST(KeptAccess, ADefaultAclOfTheDirectoryGivesTheResultNone)
      {
         if (!library_available("libacl.so.1")) GTEST_SKIP() << "no libacl for this target";
         scratch_dir dir;
         write_file(dir / "x.c", sample_input);
         // Two files, because each goes through a different form of the command: x.c through the
         // extended one, y.c through the classic one.
         write_file(dir / "y.c", sample_input);
         ::chmod((dir / "x.c").c_str(), 0640);
         ::chmod((dir / "y.c").c_str(), 0640);
         // A default ACL is handed to files made in the directory from now on and leaves those
         // already there alone. x.c and y.c therefore have to exist before it is set, and only a
         // new file that takes their place could bring the extra access in.
         const process_result acl = run_process(
               {"/usr/bin/setfacl", "-m", "d:u:" + std::to_string(other_user) + ":rwx", dir.path().string()},
               dir.path());
         if (acl.exit_code != 0) GTEST_SKIP() << "no ACLs on this file system";
         EXPECT_EQ(run_tool(dir.path(), {"--quiet", "--", "x.c"}).exit_code, 0);
         EXPECT_EQ(run_tool(dir.path(), {"y.c"}).exit_code, 0);
         for (const char* name : {"x.c", "y.c"})
         {
            // Shows first that the file really was replaced; an untouched file would have kept its
            // access in any case.
            EXPECT_EQ(read_file(dir / name), name[0] == 'x' ? laid_out : sample_output);
            const process_result get =
               run_process({"/usr/bin/getfacl", "--omit-header", "--numeric", name}, dir.path());
            // Just the 0640 set above. Had the entry been inherited, a line for the other user and
            // a mask would stand among these.
            EXPECT_EQ(get.out, "user::rw-\ngroup::r--\nother::---\n\n") << name;
         }
      }

      // ---- Standard output and input that cannot be used.

      struct stream_case
      {
         const char* name;
         // Put after the arguments, but carried out by the shell before the tool starts, so the
         // tool finds its stream already closed or full.
         std::string redirections;  ///< for the shell
         // One string, which the shell splits at the blanks.
         std::string args;
         int exit_code;
         std::string err;
      };

      void PrintTo(const stream_case& c, std::ostream* os)
      {
         *os << c.name;
      }

      class LostStream : public ::testing::TestWithParam<stream_case>
      {
      };

      // None of these commands is to write the file itself, so x.c must be unchanged whatever
      // becomes of the stream.
      TEST_P(LostStream, IsAFailure)
      {
         const stream_case& c = GetParam();
         if (emulated && c.redirections == "<&-")
         {
            GTEST_SKIP() << "the emulator takes the closed descriptor for a file of its own";
         }
         scratch_dir dir;
         write_file(dir / "x.c", sample_input);
         // The exec makes the exit code and the messages the tool's own, with no shell in between.
         const process_result r = run_process(
               {"/bin/sh", "-c", "exec " + lorvi_binary().string() + " " + c.args + " " + c.redirections},
               dir.path());
         EXPECT_EQ(r.exit_code, c.exit_code);
         EXPECT_EQ(r.err, c.err);
         EXPECT_EQ(read_file(dir / "x.c"), sample_input);
      }

      const std::string lost = "lorvi: could not write to standard output\n";

      // /dev/full accepts the open and refuses each write for lack of space, so with buffered
      // output the error may show only when the buffer is written out at the end. --check must
      // then give 25 and not its usual 1, because whoever reads the list did not get it. The last
      // case names no file and so reads standard input.
      INSTANTIATE_TEST_SUITE_P(
         Streams, LostStream,
         ::testing::Values(
            stream_case{"DiffIntoAFullDevice", ">/dev/full", "--diff -- x.c", 25, lost},
            stream_case{"CheckIntoAFullDevice", ">/dev/full", "--check -- x.c", 25, lost},
            stream_case{"StdoutIntoAFullDevice", ">/dev/full", "--stdout x.c", 25, lost},
            stream_case{"StdoutClosed", ">&-", "--stdout x.c", 25, lost},
            stream_case{"CheckClosed", ">&-", "--check -- x.c", 25, lost},
            stream_case{"StandardInputClosed", "<&-", "--stdout", 21,
               "lorvi: -: cannot read standard input: it is closed\n"
            }),
         [](const auto& info)
         {
            return std::string(info.param.name);
         });

      // ---- Names that would break a line.

      TEST(Names, ControlCharactersAreQuotedInTheListAndTheDiff)
      {
         scratch_dir dir;
         fs::create_directory(dir / "n");
         // The runs below go from those that only report to the one that replaces the files, so
         // each still finds both files to be laid out.
         write_file(dir / "n/a\nb.c", sample_input);
         write_file(dir / "n/tab\there.c", sample_input);
         const process_result check = run_tool(dir.path(), {"--check", "--", "n"});
         // Quoted so that a shell reads the name back: 'n/a', $'\n' and 'b.c' stand side by side
         // and join into one word. Each name thus stays on one line.
         EXPECT_EQ(check.out, "'n/a'$'\\n''b.c'\n'n/tab'$'\\t''here.c'\n");
         const process_result zero = run_tool(dir.path(), {"--check", "-z", "--", "n"});
         // With -z the names come as they are, each ended by a zero byte. The zeros are added as
         // single characters here, since one inside a literal would cut the string short.
         EXPECT_EQ(zero.out, std::string("n/a\nb.c") + '\0' + "n/tab\there.c" + '\0');
         const process_result diff = run_tool(dir.path(), {"--diff", "--", "n/tab\there.c"});
         // Only the two header lines are compared, up to the "@" that opens the first hunk. A diff
         // has its own way of quoting, with double quotes around the name and its prefix, which
         // patch tools read.
         EXPECT_EQ(diff.out.substr(0, diff.out.find('@')),
            "--- \"a/n/tab\\there.c\"\n+++ \"b/n/tab\\there.c\"\n");
         const process_result in_place = run_tool(dir.path(), {"--", "n"});
         EXPECT_EQ(in_place.err,
            "lorvi: 'n/a'$'\\n''b.c': reformatted\nlorvi: 'n/tab'$'\\t''here.c': reformatted\n"
            "lorvi: 2 files reformatted, 0 already laid out\n");
      }

      // ---- .editorconfig files that someone else may have put there.

      TEST(Editorconfig, ALinkIsNotFollowed)
      {
         scratch_dir dir;
         // Eight columns would show in the result if the link were followed after all.
         write_file(dir / "shared.ini", "root = true\n[*]\nindent_size = 8\n");
         // A relative target is looked up from the link's own directory, so the link does work and
         // would be read by a program that follows it.
         fs::create_symlink("shared.ini", dir / ".editorconfig");
         write_file(dir / "x.c", sample_input);
         const process_result r = run_tool(dir.path(), {"--quiet", "--", "x.c"});
         EXPECT_EQ(r.exit_code, 0);
         // The message names the directory by its real path, which may differ from the scratch
         // directory's if a part of that is itself a link.
         EXPECT_EQ(r.err, "lorvi: " + fs::canonical(dir.path()).string() +
            "/.editorconfig: a symbolic link; not followed, not read\n");
         // Laid out with the default settings: the link is reported and passed over, and the run
         // still ends with 0.
         EXPECT_EQ(read_file(dir / "x.c"), laid_out);
      }

      TEST(Editorconfig, IsReadOnceARunFromACopyOfItsOwn)
      {
         REQUIRE_PRELOAD();
         if (!library_available("libeditorconfig.so.0")) GTEST_SKIP() << "no libeditorconfig";
         scratch_dir dir;
         // Given to the run as TMPDIR, so that whatever it puts there can be listed afterwards.
         fs::create_directory(dir / "tmp");
         write_file(dir / ".editorconfig", "root = true\n[*.c]\nindent_size = 5\n");
         write_file(dir / "a.c", sample_input);
         write_file(dir / "b.c", sample_input);
         // Opening a FIFO to read waits until somebody writes to it, and here nobody does. A
         // second look at .editorconfig would hang, which the limit of 20 seconds turns into a
         // failure.
         ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
         // Swapped for a FIFO once the first file is read: the run goes on with what it read.
         const process_result r = run_tool(
               dir.path(), {"--quiet", "--jobs=1", "--", "a.c", "b.c"},
               {.env = {"LORVI_SWAP_AT=openat:b.c", "LORVI_SWAP_FROM=fifo", "LORVI_SWAP_TO=.editorconfig",
                  "TMPDIR=" + (dir / "tmp").string(), "XDG_RUNTIME_DIR="
               }
               },
               std::chrono::seconds(20));
         EXPECT_FALSE(r.timed_out);
         EXPECT_EQ(r.exit_code, 0) << r.err;
         // The expected text comes from the same formatter with the width set by hand, so it does
         // not depend on the reading of .editorconfig.
         layout::options five;
         five.indent_width = 5;
         const std::string wide = layout::format_text(sample_input, five);
         EXPECT_EQ(read_file(dir / "a.c"), wide);
         // This is the file that counts: it is opened when the FIFO has already taken the name, so
         // a width of 5 can only come from what was read before.
         EXPECT_EQ(read_file(dir / "b.c"), wide);
         EXPECT_EQ(names_in(dir / "tmp"), names{}) << "the private copies are gone";
      }

   }  // namespace
}  // namespace lorvi::test
