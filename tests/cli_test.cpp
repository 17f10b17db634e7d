// The real binary in a scratch directory: what it prints, its exit code, the files it leaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/layout.h"
#include "support/process.h"
#include "support/samples.h"

namespace lorvi::test
{
   namespace
   {

      namespace fs = std::filesystem;
      using names = std::vector<std::string>;

      // Compared with the whole of standard output, the leading blank line included, so a change
      // to one character of the program's usage text must be made here too.
      const std::string usage =
         "\nUSAGE: lorvi input.fil\n\n"
         "       input.fil - source file in current directory\n\n"
         "EXAMPLES:\n  lorvi hello.c\n  lorvi hello.cpp\n  lorvi hello.java\n\n"
         "NOTES:\n"
         "- original file is backed up as input.bak\n"
         "- if end normally, lorvi'd file has original filename\n"
         "- if abnormal end, file bearing original filename may contain anything\n"
         "- if abnormal end, file(s) lorvi.$$0 and/or lorvi.$$1 may be left on disk\n"
         "- many files, trees, --check and --diff: lorvi --help\n";

      TEST(CommandLine, NoArgumentsPrintsTheUsageText)
      {
         scratch_dir dir;
         const process_result r = run_lorvi(dir.path(), {});
         EXPECT_EQ(r.exit_code, 1);
         EXPECT_EQ(r.out, usage);
         EXPECT_EQ(names_in(dir.path()), names{});
      }

      TEST(CommandLine, ASuccessfulRun)
      {
         scratch_dir dir;
         write_file(dir / "hello.c", sample_input);
         const process_result r = run_lorvi(dir.path(), {"hello.c"});
         EXPECT_EQ(r.exit_code, 0);
         EXPECT_EQ(r.out, progress_line("hello.bak") + success_line("hello.c"));
         EXPECT_EQ(read_file(dir / "hello.c"), sample_output);
         EXPECT_EQ(read_file(dir / "hello.bak"), sample_input);
         // Vectors compare element by element, so the expected names stand in the order in which
         // names_in() gives them, here alphabetical.
         EXPECT_EQ(names_in(dir.path()), (names{"hello.bak", "hello.c"})) << "no temporary file is left";
      }

      TEST(CommandLine, ASecondRunReplacesTheBackup)
      {
         scratch_dir dir;
         write_file(dir / "hello.c", sample_input);
         ASSERT_EQ(run_lorvi(dir.path(), {"hello.c"}).exit_code, 0);
         ASSERT_EQ(run_lorvi(dir.path(), {"hello.c"}).exit_code, 0);
         // The second run strips the trailing blanks the first one left.
         EXPECT_EQ(read_file(dir / "hello.c"), layout(sample_output));
         // The backup holds the input of the latest run, not of the first: the sample_input saved
         // by the first run is overwritten.
         EXPECT_EQ(read_file(dir / "hello.bak"), sample_output);
      }

      TEST(CommandLine, WidthAndTabsReachTheLayout)
      {
         scratch_dir dir;
         write_file(dir / "hello.c", "void f() {\nif (a)\nb;\n}\n");
         const process_result r = run_lorvi(dir.path(), {"hello.c", "t", "4"});
         EXPECT_EQ(r.exit_code, 0);
         // With a width of 4 the if stands at column 4, written as blanks, and b; at column 8,
         // written as one tab. The blank after f() stays, because the first pass cuts the line
         // just before the brace and does not trim what comes before it.
         EXPECT_EQ(read_file(dir / "hello.c"), "void f() \n{\n    if (a)\n\tb;\n}\n");
      }

      class BackupExtension : public ::testing::TestWithParam<std::string>
      {
      };

      // Exit code 20 sets this refusal apart from a missing file, which gives 21. The file exists
      // and holds text that other tests lay out, so only its name can be the cause.
      TEST_P(BackupExtension, IsRefusedBeforeAnythingIsTouched)
      {
         scratch_dir dir;
         write_file(dir / GetParam(), sample_input);
         const process_result r = run_lorvi(dir.path(), {GetParam()});
         EXPECT_EQ(r.exit_code, 20);
         EXPECT_EQ(r.out, "Input file can not be a .bak file!\n");
         EXPECT_EQ(read_file(dir / GetParam()), sample_input);
         EXPECT_EQ(names_in(dir.path()), names{GetParam()});
      }

      // The extension in all lower and all upper case. The mixed hello.Bak is not refused:
      // BackupName lays it out.
      INSTANTIATE_TEST_SUITE_P(Names, BackupExtension, ::testing::Values("hello.bak", "hello.BAK"));

      struct backup_case
      {
         std::string file_name;
         std::string backup_name;
      };

      // GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
      // backup_case; without it a failure would show the struct's raw bytes.
      void PrintTo(const backup_case& c, std::ostream* os)
      {
         *os << c.file_name;
      }

      class BackupName : public ::testing::TestWithParam<backup_case>
      {
      };

      TEST_P(BackupName, HoldsTheOriginalText)
      {
         const backup_case& c = GetParam();
         scratch_dir dir;
         // Makes src or v1.2 for the names that have a directory; for a plain name the parent is
         // the scratch directory itself, and creating what exists is no error.
         fs::create_directories((dir / c.file_name).parent_path());
         write_file(dir / c.file_name, sample_input);
         const process_result r = run_lorvi(dir.path(), {c.file_name});
         EXPECT_EQ(r.exit_code, 0) << r.out;
         EXPECT_EQ(r.out, progress_line(c.backup_name) + success_line(c.file_name));
         EXPECT_EQ(read_file(dir / c.file_name), sample_output);
         EXPECT_EQ(read_file(dir / c.backup_name), sample_input);
      }

      // The backup's name is cut at the first dot of the last path component: a.b.c gives a.bak,
      // while the dot in the directory v1.2 does not count. Without a dot, .bak is appended.
      // hello.Bak and hello.bak differ only in case, so that row needs a file system that tells
      // them apart.
      INSTANTIATE_TEST_SUITE_P(
         Names, BackupName,
         ::testing::Values(backup_case{"hello.Bak", "hello.bak"},
            backup_case{"hello.c.bak", "hello.bak"}, backup_case{"hello.c", "hello.bak"},
            backup_case{"a.b.c", "a.bak"}, backup_case{"makefile", "makefile.bak"},
            backup_case{"./x.c", "./x.bak"}, backup_case{"src/x.c", "src/x.bak"},
            backup_case{"v1.2/x.c", "v1.2/x.bak"}));

      TEST(CommandLine, AMissingFileStopsBeforeAnyTemporaryFile)
      {
         scratch_dir dir;
         const process_result r = run_lorvi(dir.path(), {"missing.c"});
         EXPECT_EQ(r.exit_code, 21);
         EXPECT_EQ(r.out, "File not found: missing.c\n");
         EXPECT_EQ(names_in(dir.path()), names{});
      }

      // What a newcomer types first: the classic answer, byte for byte, on standard output, and on
      // standard error what was probably meant.
      struct hint_case
      {
         // Becomes the end of the test's name, for which GoogleTest accepts only letters, digits
         // and underscores, and which must differ from row to row.
         const char* name;
         std::vector<std::string> args;
         std::string out;
         std::string err;
      };

      void PrintTo(const hint_case& c, std::ostream* os)
      {
         *os << c.name;
      }

      class ClassicHint : public ::testing::TestWithParam<hint_case>
      {
      };

      TEST_P(ClassicHint, KeepsTheMessageAndSaysWhatWasMeant)
      {
         const hint_case& c = GetParam();
         scratch_dir dir;
         // src and my dir must exist for the rows that name them, and missing.c must not. The
         // listing at the end shows that a hint creates nothing.
         std::filesystem::create_directory(dir / "src");
         std::filesystem::create_directory(dir / "my dir");
         const process_result r = run_lorvi(dir.path(), c.args);
         EXPECT_EQ(r.exit_code, 21);
         EXPECT_EQ(r.out, c.out);
         EXPECT_EQ(r.err, c.err);
         EXPECT_EQ(names_in(dir.path()), (names{"my dir", "src"}));
      }

      // The suggestion quotes a name with a blank, so that a shell takes it as one argument, and
      // leaves out the 4 given after it. The classic answers differ for src and for the current
      // directory, though both are directories.
      INSTANTIATE_TEST_SUITE_P(
         FirstCommands, ClassicHint,
         ::testing::Values(
            hint_case{"ADirectory", {"src"}, "Not a regular file: src\n",
               "lorvi: to lay out a tree, run: lorvi -- src\n"
            },
            hint_case{"TheCurrentDirectory", {"."}, "File not found: .\n",
               "lorvi: to lay out a tree, run: lorvi -- .\n"
            },
            hint_case{"ADirectoryWithABlank", {"my dir", "4"}, "Not a regular file: my dir\n",
               "lorvi: to lay out a tree, run: lorvi -- 'my dir'\n"
            },
            hint_case{"StandardInput", {"-"}, "File not found: -\n",
               "lorvi: to lay out standard input, run: lorvi --stdout -\n"
            },
            hint_case{"AShortOption", {"-q"}, "File not found: -q\n",
               "lorvi: options begin with --; see: lorvi --help\n"
            },
            hint_case{"AMissingFileHasNone", {"missing.c"}, "File not found: missing.c\n", ""}),
         [](const auto& info)
         {
            return std::string(info.param.name);
         });

      TEST(CommandLine, ShortHelpAndVersionAreTheLongOnes)
      {
         scratch_dir dir;
         const process_result help = run_lorvi(dir.path(), {"--help"});
         const process_result version = run_lorvi(dir.path(), {"--version"});
         // Each pair sets a short option against the finished run of its long form, so the outputs
         // are compared with each other and the help text need not be repeated here.
         for (const auto& [short_name, long_run] : {std::pair{"-h", help}, std::pair{"-V", version}})
         {
            const process_result r = run_lorvi(dir.path(), {short_name});
            EXPECT_EQ(r.exit_code, 0) << short_name;
            EXPECT_EQ(r.out, long_run.out) << short_name;
            EXPECT_EQ(r.err, "") << short_name;
         }
         // LORVI_VERSION must be a macro for a string literal, since it is joined with its
         // neighbours at compile time.
         EXPECT_EQ(version.out, "lorvi " LORVI_VERSION "\n");
         EXPECT_EQ(names_in(dir.path()), names{});
      }

      // The parameter holds the arguments that follow the file name.
      class BadWidth : public ::testing::TestWithParam<std::vector<std::string>>
      {
      };

      // The width is read after the backup and the first pass; the file keeps its text.
      TEST_P(BadWidth, StopsWithTheFileAsItWas)
      {
         scratch_dir dir;
         write_file(dir / "hello.c", sample_input);
         std::vector<std::string> args{"hello.c"};
         args.insert(args.end(), GetParam().begin(), GetParam().end());
         const process_result r = run_lorvi(dir.path(), args);
         EXPECT_EQ(r.exit_code, 10);
         // The message ends without a line feed, and no success line follows it.
         EXPECT_EQ(r.out,
            progress_line("hello.bak") + "Indent option value out of range, valid from 1 to 8.");
         EXPECT_EQ(read_file(dir / "hello.c"), sample_input);
         EXPECT_EQ(read_file(dir / "hello.bak"), sample_input);
         EXPECT_EQ(names_in(dir.path()), (names{"hello.bak", "hello.c"}));
      }

      // 0 and 9 lie just outside the range of 1 to 8. A t alone fails, though
      // WidthAndTabsReachTheLayout passes t with a 4 after it.
      INSTANTIATE_TEST_SUITE_P(Options, BadWidth,
         ::testing::Values(std::vector<std::string>{"0"},
            std::vector<std::string>{"9"},
            std::vector<std::string>{"t"},
            std::vector<std::string>{"-12"}));

      TEST(OverflowStop, AnUnterminatedLiteral)
      {
         scratch_dir dir;
         const std::string input = "int main(void) {\n    puts(\"hello);\n    return 0;\n}\n";
         write_file(dir / "hello.c", input);
         const process_result r = run_lorvi(dir.path(), {"hello.c"});
         EXPECT_EQ(r.exit_code, 90);
         // The literal's lines were written as they came, so nothing is pending at the end.
         EXPECT_EQ(r.out, progress_line("hello.bak") + "\n\nString exceeding MAXLEN=256\n");
         EXPECT_EQ(read_file(dir / "hello.c"), input);
         EXPECT_EQ(read_file(dir / "hello.bak"), input);
         // The partial result shows where the literal opens: puts is re-indented from four blanks
         // to three, while return 0; lies inside the open literal and keeps its four.
         EXPECT_EQ(read_file(dir / "lorvi.$$1"),
            "int main(void) \n{\n   puts(\"hello);\n    return 0;\n   }\n");
         // A stop leaves lorvi.$$1 behind, but no lorvi.$$0.
         EXPECT_EQ(names_in(dir.path()), (names{"hello.bak", "hello.c", "lorvi.$$1"}));
      }

      TEST(OverflowStop, ALiteralOf300Characters)
      {
         scratch_dir dir;
         const std::string literal(300, 'x');
         const std::string input = "a = 1;\ns = \"" + literal + "\";\n";
         write_file(dir / "long.c", input);
         const process_result r = run_lorvi(dir.path(), {"long.c"});
         EXPECT_EQ(r.exit_code, 90);
         // The unfinished line goes to standard output and not to the partial file: the five
         // characters up to the quote and 242 of the 300 x, 247 in all.
         const std::string pending = "s = \"" + std::string(242, 'x');
         EXPECT_EQ(r.out, progress_line("long.bak") + pending + "\n\nString exceeding MAXLEN=256\n");
         EXPECT_EQ(read_file(dir / "long.c"), input);
         EXPECT_EQ(read_file(dir / "long.bak"), input);
         EXPECT_EQ(read_file(dir / "lorvi.$$1"), "a = 1;\n") << "the partial result is kept";
      }

      TEST(CommandLine, ALargeRealFile)
      {
         // Large headers that ship with the compiler; the first one found is used.
         const std::vector<fs::path> candidates{
            "/usr/include/c++/12/bits/basic_string.h", "/usr/include/c++/12/bits/stl_algo.h",
            "/usr/include/c++/12/bits/regex_compiler.tcc", "/usr/include/unistd.h"
         };
         // Ends at the first header that exists; with none, the test is reported as skipped, not
         // as passed.
         for (const fs::path& header : candidates)
         {
            if (!fs::exists(header)) continue;
            scratch_dir dir;
            const std::string text = read_file(header);
            write_file(dir / "big.h", text);
            const process_result r = run_lorvi(dir.path(), {"big.h"});
            EXPECT_EQ(r.exit_code, 0) << header << "\n" << r.out.substr(0, 400);
            EXPECT_EQ(r.out, progress_line("big.bak") + success_line("big.h"));
            // The exact layout of a system header is not known in advance, so a coarse bound has
            // to do: a result of half the size or less would point to lost text.
            EXPECT_GT(fs::file_size(dir / "big.h"), text.size() / 2);
            EXPECT_EQ(read_file(dir / "big.bak"), text);
            return;
         }
         GTEST_SKIP() << "no large header on this machine";
      }

   }  // namespace
}  // namespace lorvi::test
