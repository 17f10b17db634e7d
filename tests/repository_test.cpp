// Runs inside a git work tree: what git ignores is not walked into, --exclude, and --since's lines.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "layout/layout.h"
#include "support/process.h"
#include "support/samples.h"

namespace lorvi::test
{
   namespace
   {

      namespace fs = std::filesystem;
      using files = std::map<std::string, std::string>;

// GTEST_SKIP() returns from the function it is expanded in, so this has to stand in the test body
// itself, ahead of the first use of git; inside a helper it would end the helper and let the test
// run on.
#define REQUIRE_LIBGIT2() \
  if (!library_available("libgit2.so.1.5") || !fs::exists("/usr/bin/git")) \
  GTEST_SKIP() << "no libgit2 or git for this target"

      void make_files(const fs::path& dir, const files& f)
      {
         for (const auto& [name, text] : f)
         {
            // A name without a slash, such as mine.c, has `dir` itself as its parent; a directory
            // that already exists is accepted, so files may share one and a later call may add to
            // the tree.
            fs::create_directories((dir / name).parent_path());
            write_file(dir / name, text);
         }
      }

      process_result git(const fs::path& dir, std::vector<std::string> args)
      {
         // git takes its own options before the subcommand, so they go in front of what the caller
         // passed. The identity lets `commit` work where none is configured, and the branch name
         // is what the `--since=main` case resolves.
         args.insert(args.begin(), {"/usr/bin/git", "-c", "user.name=t", "-c", "user.email=t@t.invalid",
            "-c", "init.defaultBranch=main", "-c", "safe.directory=*"
         });
         return run_process(args, dir, std::chrono::seconds(30));
      }

      process_result lorvi(const fs::path& dir, const std::vector<std::string>& args,
         const std::string& input = {})
      {
         std::vector<std::string> argv{lorvi_binary().string()};
         argv.insert(argv.end(), args.begin(), args.end());
         return run_with_input(argv, dir, input, std::chrono::seconds(30));
      }

      /// A work tree with ignore rules at two levels, in .git/info/exclude and in an excludes file
      /// the repository's config names; every file in it would change.
      void make_work_tree(const fs::path& dir)
      {
         // ASSERT_ macros return from the enclosing function, which is why this one has to stay
         // void. A failure here ends the set-up, not the calling test.
         ASSERT_EQ(git(dir, {"init", "-q"}).exit_code, 0);
         // The top rules take build/ and src/x.gen.c, while the `!` line gives keep.gen.c back. In
         // src/.gitignore, /local/ is anchored to src, but scratch.c has no slash and so matches
         // in src/deep too. With mine.c and theirs.c taken by the two other sources, a walk from
         // the top is left with deps/lib/v.c, src/a.c, src/deep/b.h and src/keep.gen.c.
         make_files(dir,
            {
               {".gitignore", "build/\n*.gen.c\n!keep.gen.c\n"},
               {"src/.gitignore", "/local/\nscratch.c\n"},
               {"build/CMakeCCompilerId.c", sample_input},
               {"src/a.c", sample_input},
               {"src/x.gen.c", sample_input},
               {"src/keep.gen.c", sample_input},
               {"src/local/l.c", sample_input},
               {"src/scratch.c", sample_input},
               {"src/deep/scratch.c", sample_input},
               {"src/deep/b.h", sample_input},
               {"deps/lib/v.c", sample_input},
               {"mine.c", sample_input},
               {"theirs.c", sample_input},
               {"excludes", "theirs.c\n"}
            });
         // Written after `git init`, which sets up .git. No other rule names mine.c, and theirs.c
         // is named just by the excludes file, so a source that is not honoured shows up as one
         // extra name in the listing.
         write_file(dir / ".git/info/exclude", "mine.c\n");
         ASSERT_EQ(git(dir, {"config", "core.excludesFile", (dir / "excludes").string()}).exit_code, 0);
      }

      struct ignore_case
      {
         const char* name;
         std::vector<std::string> args;  ///< after --check
         std::string listed;             ///< what --check names
      };

      void PrintTo(const ignore_case& c, std::ostream* os)
      {
         *os << c.name;
      }

      class IgnoreRules : public ::testing::TestWithParam<ignore_case>
      {
      };

      TEST_P(IgnoreRules, TheWalkSkipsWhatTheyTake)
      {
         REQUIRE_LIBGIT2();
         const ignore_case& c = GetParam();
         scratch_dir dir;
         make_work_tree(dir.path());
         std::vector<std::string> args{"--check"};
         args.insert(args.end(), c.args.begin(), c.args.end());
         const process_result r = lorvi(dir.path(), args);
         EXPECT_EQ(r.exit_code, 1) << r.err;
         EXPECT_EQ(r.out, c.listed);
      }

      // Listed names keep the spelling of the argument they were reached by: ./src/a.c from a walk
      // of `.`, src/a.c from a walk of `src`. In ExcludeForWalksAndNamedFiles, --exclude drops a.c
      // both from the walk and as a named file, while mine.c, which git ignores, is still taken
      // because it is named. NoIgnore switches off git's rules but not --exclude, so deps stays
      // out.
      INSTANTIATE_TEST_SUITE_P(
         InAWorkTree, IgnoreRules,
         ::testing::Values(
            ignore_case{"EveryLevelAndFile", {"--", "."},
               "./deps/lib/v.c\n./src/a.c\n./src/deep/b.h\n./src/keep.gen.c\n"
            },
            // The rules of the directories above count for a walk that starts below them.
            ignore_case{"AWalkBelowTheTop", {"--", "src/deep"}, "src/deep/b.h\n"},
            // What the user names is laid out: pre-commit and editors name files.
            ignore_case{"NamedFilesAreTaken", {"--", "build/CMakeCCompilerId.c", "mine.c", "src/x.gen.c"},
               "build/CMakeCCompilerId.c\nmine.c\nsrc/x.gen.c\n"
            },
            ignore_case{"ExcludeForWalksAndNamedFiles",
               {"--exclude=deps/", "--exclude=a.c", "--", ".", "src/a.c", "mine.c"},
               "./src/deep/b.h\n./src/keep.gen.c\nmine.c\n"
            },
            ignore_case{"ExcludeRelativeToTheCurrentDirectory", {"--exclude=/src/deep", "--", "src"},
               "src/a.c\nsrc/keep.gen.c\n"
            },
            ignore_case{"NoIgnore", {"--no-ignore", "--exclude=deps", "--", "."},
               "./build/CMakeCCompilerId.c\n./mine.c\n./src/a.c\n./src/deep/b.h\n./src/deep/scratch.c\n"
               "./src/keep.gen.c\n./src/local/l.c\n./src/scratch.c\n./src/x.gen.c\n./theirs.c\n"
            }),
         [](const auto& info)
         {
            return std::string(info.param.name);
         });

      // The outer rule build/ would take vendor/lib/build, but the inner repository starts afresh
      // with its own rules: gen/g.c is skipped and build/b.c is listed, although the walk began at
      // vendor, in the outer tree.
      TEST(IgnoreRules, ARepositoryInsideAnotherHasItsOwn)
      {
         REQUIRE_LIBGIT2();
         scratch_dir dir;
         make_work_tree(dir.path());
         fs::create_directories(dir / "vendor/lib");
         ASSERT_EQ(git(dir / "vendor/lib", {"init", "-q"}).exit_code, 0);
         make_files(dir.path(),
            {{"vendor/lib/.gitignore", "gen/\n"}, {"vendor/lib/gen/g.c", sample_input},
               {"vendor/lib/build/b.c", sample_input}
            });
         const process_result r = lorvi(dir.path(), {"--check", "--", "vendor"});
         EXPECT_EQ(r.out, "vendor/lib/build/b.c\n");
      }

      // There is no `git init` here, so --exclude has to work without a repository. y.c matches at
      // any depth, and b/ drops a directory even though it is named as an argument. Excluded files
      // appear in neither count of the summary.
      TEST(IgnoreRules, ExcludeOutsideAWorkTree)
      {
         REQUIRE_LIBGIT2();
         scratch_dir dir;
         make_files(dir.path(), {{"a/x.c", sample_input}, {"a/y.c", sample_input}, {"b/z.c", sample_input}});
         const process_result r = lorvi(dir.path(), {"--check", "--exclude=y.c", "--exclude=b/", "--", "a", "b"});
         EXPECT_EQ(r.exit_code, 1);
         EXPECT_EQ(r.out, "a/x.c\n");
         EXPECT_EQ(r.err, "lorvi: 1 file would be reformatted, 0 already laid out\n");
      }

      // libgit2 would read a FIFO planted as .gitignore until someone writes into it: the directory
      // is refused, and the rest of the walk goes on.
      TEST(IgnoreRules, AGitignoreThatIsNoFileIsNotRead)
      {
         REQUIRE_LIBGIT2();
         scratch_dir dir;
         make_work_tree(dir.path());
         // Opening a FIFO for reading blocks until a writer turns up, and none does here. Both
         // files in src/deep are missing from the listing, and exit code 21 takes precedence over
         // the 1 that the three listed files would give.
         ASSERT_EQ(::mkfifo((dir / "src/deep/.gitignore").c_str(), 0644), 0);
         const process_result r = lorvi(dir.path(), {"--check", "--", "."});
         EXPECT_FALSE(r.timed_out);
         EXPECT_EQ(r.exit_code, 21);
         EXPECT_EQ(r.out, "./deps/lib/v.c\n./src/a.c\n./src/keep.gen.c\n");
         EXPECT_EQ(r.err,
            "lorvi: ./src/deep/.gitignore: not a regular file; not read\n"
            "lorvi: 3 files would be reformatted, 0 already laid out, 1 file could not be checked\n");
         // Above a walk's start, as well.
         make_files(dir.path(), {{"src/deep/inner/c.c", sample_input}});
         // The walk starts one level below the FIFO, whose rules would apply to it, so c.c is not
         // checked either. This time the message carries the full path, compared in canonical form
         // because the scratch directory may be reached through a symbolic link.
         const process_result below = lorvi(dir.path(), {"--check", "--", "src/deep/inner"});
         EXPECT_FALSE(below.timed_out);
         EXPECT_EQ(below.exit_code, 21);
         EXPECT_EQ(below.out, "");
         EXPECT_EQ(below.err, "lorvi: " + fs::canonical(dir.path()).string() +
            "/src/deep/.gitignore: not a regular file; not read\n"
            "lorvi: 0 files would be reformatted, 0 already laid out, 1 file could not be checked\n");
      }

      // ---- --since: the lines that differ from a revision, and only those.

      std::string laid_out_sample()
      {
         // The text comes without a file name, so the language is set by hand to the one new.c
         // stands for.
         layout::options o;
         o.lang = layout::language::c_family;
         return layout::format_text(sample_input, o);
      }

      const std::string committed =
         "int f() { return 1; }\n"
         "int g() { return 2; }\n"
         "int h() { return 3; }\n";
      const std::string edited =
         "int f() { return 1; }\n"
         "int g() { return 22; }\n"
         "int h() { return 3; }\n";
      const std::string edited_laid_out =
         "int f() { return 1; }\n"
         "int g()\n"
         "{\n"
         "   return 22;\n"
         "}\n"
         "int h() { return 3; }\n";

      struct since_case
      {
         const char* name;
         std::vector<std::string> args;
         int exit_code;
         std::string out;
         std::string err;
         std::string after;  ///< x.c afterwards
         std::string input = {};
      };

      void PrintTo(const since_case& c, std::ostream* os)
      {
         *os << c.name;
      }

      class Since : public ::testing::TestWithParam<since_case>
      {
      };

      TEST_P(Since, ChangesOnlyTheLinesThatChanged)
      {
         REQUIRE_LIBGIT2();
         const since_case& c = GetParam();
         scratch_dir dir;
         ASSERT_EQ(git(dir.path(), {"init", "-q"}).exit_code, 0);
         make_files(dir.path(), {{"x.c", committed}, {"sub/y.c", sample_input}});
         ASSERT_EQ(git(dir.path(), {"add", "."}).exit_code, 0);
         ASSERT_EQ(git(dir.path(), {"commit", "-q", "-m", "first"}).exit_code, 0);
         // This comes after the commit and is never added, so the comparison has to be with the
         // work tree. new.c is unknown to HEAD, while sub/y.c still equals it and must keep its
         // unformatted text in each mode.
         make_files(dir.path(), {{"x.c", edited}, {"new.c", sample_input}});
         const process_result r = lorvi(dir.path(), c.args, c.input);
         EXPECT_EQ(r.exit_code, c.exit_code);
         EXPECT_EQ(r.out, c.out);
         EXPECT_EQ(r.err, c.err);
         EXPECT_EQ(read_file(dir / "x.c"), c.after);
         EXPECT_EQ(read_file(dir / "sub/y.c"), sample_input);
      }

      INSTANTIATE_TEST_SUITE_P(
         Modes, Since,
         ::testing::Values(
            since_case{"InPlace", {"--since=HEAD", "--", "."}, 0, "",
               "lorvi: ./new.c: reformatted\nlorvi: ./x.c: reformatted\n"
               "lorvi: 2 files reformatted, 1 already laid out\n",
               edited_laid_out
            },
            since_case{"Stdout", {"--stdout", "--since=HEAD", "x.c"}, 0, edited_laid_out, "", edited},
            since_case{"StdoutOfStandardInput",
               {"--stdout", "--since=main", "--assume-filename=x.c"}, 0, edited_laid_out, "", edited,
               edited
            },
            since_case{"Check", {"--check", "--since=HEAD", "--", "x.c", "sub"}, 1, "x.c\n",
               "lorvi: 1 file would be reformatted, 1 already laid out\n", edited
            },
            since_case{"Diff", {"--diff", "--since=HEAD", "x.c"}, 1,
               "--- a/x.c\n"
               "+++ b/x.c\n"
               "@@ -1,3 +1,6 @@\n"
               " int f() { return 1; }\n"
               "-int g() { return 22; }\n"
               "+int g()\n"
               "+{\n"
               "+   return 22;\n"
               "+}\n"
               " int h() { return 3; }\n",
               "", edited
            },
            // A file the revision does not have is new in every line.
            since_case{"ANewFileIsLaidOutWhole", {"--stdout", "--since=HEAD", "new.c"}, 0,
               laid_out_sample(), "", edited
            },
            since_case{"AnUnknownRevision", {"--check", "--since=nowhere", "x.c"}, 2, "",
               "lorvi: --since: unknown revision: nowhere\n", edited
            },
            since_case{"StandardInputWithoutAName", {"--stdout", "--since=HEAD"}, 2, "",
               "lorvi: -: --since compares a file: name it with --assume-filename\n", edited, edited
            }),
         [](const auto& info)
         {
            return std::string(info.param.name);
         });

      TEST(Since, OutsideAWorkTreeIsAUsageError)
      {
         REQUIRE_LIBGIT2();
         scratch_dir dir;
         write_file(dir / "x.c", sample_input);
         const process_result r = lorvi(dir.path(), {"--check", "--since=HEAD", "x.c"});
         // The run is refused with nothing listed; it does not fall back to checking the whole
         // file.
         EXPECT_EQ(r.exit_code, 2);
         EXPECT_EQ(r.out, "");
         EXPECT_EQ(r.err, "lorvi: --since: not inside a git work tree\n");
      }

   }  // namespace
}  // namespace lorvi::test
