// The extended command line on the real binary: argument lines, their exit codes, messages and
// files; standard input; check and diff; the walk; .editorconfig; jobs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "indent/state.h"
#include "layout/layout.h"
#include "support/process.h"
#include "support/samples.h"

namespace lorvi::test
{
   namespace
   {

      namespace fs = std::filesystem;
      using names = std::vector<std::string>;
      using files = std::map<std::string, std::string>;

      /// The extended form's layout.
      std::string settled(const std::string& text, indent::settings s = {})
      {
         // Only the indent width and the tab choice come from s; the other options keep the
         // defaults of layout::options. The expected text is thus computed in the test process by
         // layout::format_text, and the cases compare what the binary writes with it. A case with
         // indent_size = 8 and tabs, for instance, expects settled(sample_input, {8, true}).
         layout::options o;
         o.indent_width = s.indent_width;
         o.use_tabs = s.use_tabs;
         return layout::format_text(text, o);
      }

      // The sample at the default settings. It serves both as the expected result and as input
      // that needs no change, as good.c does in the check cases.
      const std::string laid_out = settled(sample_input);
      // The quote opened in puts( has no partner on its line. The literal ends there, so the brace
      // on the third line still closes the function and the text can be laid out like other code.
      const std::string unterminated = "int f() {\n    puts(\"hello);\n}\n";

      // Runs the binary with dir as the place that relative names in args start from, so messages
      // can be compared without the scratch path in them. The input is empty unless a test hands
      // some over.
      process_result run_extended(const fs::path& dir, const std::vector<std::string>& args,
         const std::string& input = {})
      {
         // The program's own path has to be the first element; args holds only what follows it on
         // the command line.
         std::vector<std::string> argv{lorvi_binary().string()};
         argv.insert(argv.end(), args.begin(), args.end());
         return run_with_input(argv, dir, input);
      }

      // Writes each entry of f below dir. Names may contain directories, such as src/sub/b.java,
      // and files already there under other names are left alone, so a test can call this on a
      // directory in use.
      void make_files(const fs::path& dir, const files& f)
      {
         // The map hands out the names in sorted order, whatever order the case listed them in.
         for (const auto& [name, text] : f)
         {
            // The parent has to exist before the file can be written. For a plain name such as a.c
            // the parent is dir itself, and create_directories does nothing for a directory that
            // exists.
            fs::create_directories((dir / name).parent_path());
            write_file(dir / name, text);
         }
      }

      /// Every regular file below dir with its text, by relative name.
      files files_in(const fs::path& dir)
      {
         // A map makes the result independent of the order in which the directory iterator yields
         // entries, which the standard leaves unspecified. Two trees can then be compared with a
         // plain ==.
         files f;
         for (const auto& entry : fs::recursive_directory_iterator(dir))
         {
            // Directories come up in the iteration too and have no text to read. An empty
            // directory therefore leaves no trace in the result.
            if (entry.is_regular_file())
            {
               // The key is relative to dir, so it has the same form as the names given to
               // make_files, and trees from two different scratch directories compare equal when
               // their contents do. Hidden names are included.
               f[fs::relative(entry.path(), dir).string()] = read_file(entry.path());
            }
         }
         return f;
      }

      // One row of the tables below: what to run, on which files, and what must come of it. Rows
      // are filled by position, so the order of the fields matters. The last two may be left out,
      // but a row that gives input has to write after as well, if only as {}.
      struct line_case
      {
         // Becomes the last part of the test's name, so it may hold only letters, digits and
         // underscores and must be unique within its table.
         const char* name;
         std::vector<std::string> args;
         // The tree written before the run, and also the tree expected after it when after is left
         // empty. Because of that, a row cannot express that the run should leave no files at all.
         files before;
         // The rows expect 0 for success, also when files were rewritten; 1 when --check or --diff
         // finds something to change; 2 for a command line that is refused; and 21 when a named
         // file is not found.
         int exit_code;
         // Standard output and standard error are held apart and compared whole: laid-out text,
         // diffs and the names from --check belong here, messages and the summary in err.
         std::string out;
         std::string err;
         files after = {};  ///< the files afterwards; empty: as before
         // What the program reads as standard input; needed where no path is named or the path is
         // a lone dash.
         std::string input = {};
      };

      // GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
      // line_case. Without it a failing row would be shown as a dump of its bytes instead of by
      // name.
      void PrintTo(const line_case& c, std::ostream* os)
      {
         *os << c.name;
      }

      // Holds no state of its own: each row makes its scratch directory inside the test body. Both
      // tables below, Lines and OnlySomeLines, instantiate this one suite.
      class ExtendedLine : public ::testing::TestWithParam<line_case>
      {
      };

      // Runs one row from start to end: write the tree, run the binary, then compare exit code,
      // both outputs and the whole tree. EXPECT is used throughout, so one failure still shows the
      // other differences of the same run.
      TEST_P(ExtendedLine, ExitCodeMessagesAndFiles)
      {
         const line_case& c = GetParam();
         // Rows with an .editorconfig at the top of their tree depend on a library that may not be
         // there for the target under test. They are skipped then, and the other rows still run.
         // The lookup is by that exact name, so a row that put the file in a subdirectory would
         // not be covered.
         if (c.before.count(".editorconfig") != 0 && !library_available("libeditorconfig.so.0"))
         {
            GTEST_SKIP() << "no libeditorconfig for this target";
         }
         // A fresh directory for each row, so that no file of an earlier row can turn up in the
         // comparison of trees.
         scratch_dir dir;
         make_files(dir.path(), c.before);
         const process_result r = run_extended(dir.path(), c.args, c.input);
         EXPECT_EQ(r.exit_code, c.exit_code);
         EXPECT_EQ(r.out, c.out);
         EXPECT_EQ(r.err, c.err);
         // The whole tree is compared, not just the files named on the command line, so a stray
         // temporary or backup file fails the row. In CheckNamesWhatWouldChange after is empty, so
         // a.c and good.c must both still have the text they started with.
         EXPECT_EQ(files_in(dir.path()), c.after.empty() ? c.before : c.after);
      }

      // Ends the message of each refused command line, the rows with exit code 2. It starts with a
      // line break because it completes the line of the message before it. Those rows leave after
      // empty: a refused line must not touch a file.
      const std::string usage_hint = "\nTry 'lorvi --help'.\n";

      INSTANTIATE_TEST_SUITE_P(
         Lines, ExtendedLine,
         ::testing::Values(
            line_case{"Version", {"--version"}, {}, 0, "lorvi " LORVI_VERSION "\n", ""},
            line_case{"UnknownFlag",
               {"--bogus", "x.c"},
               {{"x.c", sample_input}},
               2,
               "",
               "lorvi: unknown or incomplete option: --bogus" + usage_hint
            },
            line_case{"WidthOutOfRange",
               {"--width=9", "x.c"},
               {{"x.c", sample_input}},
               2,
               "",
               "lorvi: --width takes a number from 1 to 8" + usage_hint
            },
            line_case{"TwoModes",
               {"--check", "--diff", "x.c"},
               {{"x.c", sample_input}},
               2,
               "",
               "lorvi: --check, --diff and --stdout exclude each other" + usage_hint
            },
            line_case{
               "NoPath", {"--quiet"}, {}, 2, "", "lorvi: no file or directory named" + usage_hint
            },
            line_case{"StdoutOfADirectory",
               {"--stdout", "src"},
               {{"src/a.c", sample_input}, {"src/b.c", sample_input}},
               2,
               "",
               "lorvi: --stdout takes one file, not a directory" + usage_hint
            },
            line_case{"NulSeparatedNamesAreForCheck",
               {"--diff", "-z", "a.c"},
               {{"a.c", sample_input}},
               2,
               "",
               "lorvi: -z is for --check" + usage_hint
            },
            line_case{"StandardInputInPlace",
               {"--", "-"},
               {},
               2,
               "",
               "lorvi: standard input needs --stdout, --check or --diff" + usage_hint
            },
            line_case{"ManyFilesInPlace",
               {"--", "a.c", "b.c"},
               {{"a.c", sample_input}, {"b.c", sample_input}},
               0,
               "",
               "lorvi: a.c: reformatted\nlorvi: b.c: reformatted\n"
               "lorvi: 2 files reformatted, 0 already laid out\n",
               {{"a.c", laid_out}, {"b.c", laid_out}}
            },
            line_case{"Quiet",
               {"--quiet", "--", "a.c"},
               {{"a.c", sample_input}},
               0,
               "",
               "",
               {{"a.c", laid_out}}
            },
            line_case{"WalkTakesSourcesOnly",
               {"--", "src"},
               {{"src/a.c", sample_input},
                  {"src/sub/b.java", sample_input},
                  {"src/.hidden/c.c", sample_input},
                  {"src/notes.txt", sample_input}
               },
               0,
               "",
               "lorvi: src/a.c: reformatted\nlorvi: src/sub/b.java: reformatted\n"
               "lorvi: 2 files reformatted, 0 already laid out\n",
               {{"src/a.c", laid_out},
                  {"src/sub/b.java", laid_out},
                  {"src/.hidden/c.c", sample_input},
                  {"src/notes.txt", sample_input}
               }
            },
            line_case{"NamedFileWhateverItsName",
               {"--", "notes.txt"},
               {{"notes.txt", sample_input}},
               0,
               "",
               "lorvi: notes.txt: reformatted\n" + one_reformatted,
               {{"notes.txt", laid_out}}
            },
            line_case{"CheckNamesWhatWouldChange",
               {"--check", "a.c", "good.c"},
               {{"a.c", sample_input}, {"good.c", laid_out}},
               1,
               "a.c\n",
               "lorvi: 1 file would be reformatted, 1 already laid out\n"
            },
            line_case{"CheckOfLaidOutFiles", {"--check", "good.c"}, {{"good.c", laid_out}}, 0, "",
               "lorvi: 0 files would be reformatted, 1 already laid out\n"
            },
            line_case{"StdoutFromStandardInput", {"--stdout"}, {}, 0, laid_out, "", {}, sample_input},
            line_case{"CheckOfStandardInput", {"--check", "-"}, {}, 1, "-\n",
               "lorvi: 1 file would be reformatted, 0 already laid out\n", {}, sample_input
            },
            // The name standard input is laid out as: its language, and its .editorconfig.
            line_case{"AssumedNameChoosesTheEditorconfig",
               {"--stdout", "--assume-filename=src/x.c"},
               {{".editorconfig", "root = true\n[src/*.c]\nindent_size = 6\n"}},
               0,
               "int f()\n{\n      return 1;\n}\n",
               "",
               {},
               "int f() { return 1; }\n"
            },
            line_case{"AssumedNameChoosesTheLanguage",
               {"--stdout", "--assume-filename=T.java"},
               {},
               0,
               "String s = \"\"\"\n  {a}\n  \"\"\";\n",
               "",
               {},
               "String s = \"\"\"\n  {a}\n  \"\"\";\n"
            },
            line_case{"AFailureDoesNotStopTheOthers",
               {"--", "missing.c", "a.c"},
               {{"a.c", sample_input}},
               21,
               "",
               "lorvi: missing.c: not found\nlorvi: a.c: reformatted\n"
               "lorvi: 1 file reformatted, 0 already laid out, 1 file failed\n",
               {{"a.c", laid_out}}
            },
            // A literal that never ends ends with its line, as the language has it.
            line_case{"AnUnterminatedLiteralIsNoError",
               {"--", "bad.c"},
               {{"bad.c", unterminated}},
               0,
               "",
               "lorvi: bad.c: reformatted\n" + one_reformatted,
               {{"bad.c", "int f()\n{\n   puts(\"hello);\n}\n"}}
            },
            line_case{"BackupsDoNotShareAName",
               {"--backup", "--quiet", "--", "x.c", "x.h"},
               {{"x.c", sample_input}, {"x.h", sample_input + "int h;\n"}},
               0,
               "",
               "",
               {{"x.c", laid_out},
                  {"x.c.bak", sample_input},
                  {"x.h", settled(sample_input + "int h;\n")},
                  {"x.h.bak", sample_input + "int h;\n"}
               }
            },
            // The lines of a raw string are copied whole, carriage returns and all: none is added.
            line_case{"CrLfOfARawStringKept",
               {"--quiet", "--", "r.cpp"},
               {{"r.cpp", "auto s = R\"(a {\r\n  b)\";\r\n"}},
               0,
               "",
               "",
               {{"r.cpp", "auto s = R\"(a {\r\n  b)\";\r\n"}}
            },
            line_case{"CrLfKept",
               {"--quiet", "--", "w.c"},
               {{"w.c", "int f() {\r\n  return 1;\r\n}\r\n"}},
               0,
               "",
               "",
               {{"w.c", "int f()\r\n{\r\n   return 1;\r\n}\r\n"}}
            },
            line_case{
               "EditorconfigWidth",
               {"--quiet", "--", "e.c"},
               {{".editorconfig", "root = true\n[*.c]\nindent_size = 4\n"}, {"e.c", sample_input}},
               0,
               "",
               "",
               {{".editorconfig", "root = true\n[*.c]\nindent_size = 4\n"},
                  {"e.c", settled(sample_input, {4, false})}
               }
            },
            line_case{"EditorconfigTabs",
               {"--quiet", "--", "e.c"},
               {{".editorconfig", "root = true\n[*]\nindent_style = tab\nindent_size = 8\n"},
                  {"e.c", sample_input}
               },
               0,
               "",
               "",
               {{".editorconfig", "root = true\n[*]\nindent_style = tab\nindent_size = 8\n"},
                  {"e.c", settled(sample_input, {8, true})}
               }
            },
            line_case{"LinesAreForOneFile",
               {"--lines=1:2", "--", "src"},
               {{"src/a.c", sample_input}},
               2,
               "",
               "lorvi: --lines is for one file, not a directory" + usage_hint
            },
            line_case{"LinesTakeFirstToLast",
               {"--lines=5:2", "--", "a.c"},
               {{"a.c", sample_input}},
               2,
               "",
               "lorvi: --lines takes FIRST:LAST, line numbers from 1, FIRST no more than LAST" + usage_hint
            },
            line_case{"LinesAndSinceExcludeEachOther",
               {"--lines=1:2", "--since=HEAD", "--", "a.c"},
               {{"a.c", sample_input}},
               2,
               "",
               "lorvi: --lines and --since exclude each other" + usage_hint
            },
            line_case{"ExtensionsAddedToTheWalk",
               {"--check", "--ext=.inl,.ipp", "--", "src"},
               {{"src/a.inl", sample_input}, {"src/b.ipp", sample_input}, {"src/c.tcc", sample_input}},
               1,
               "src/a.inl\nsrc/b.ipp\n",
               "lorvi: 2 files would be reformatted, 0 already laid out\n"
            },
            line_case{"NothingToLayOut",
               {"--check", "--", "src"},
               {{"src/notes.txt", sample_input}},
               0,
               "",
               "lorvi: no C, C++ or Java file found\n"
            },
            line_case{"TabStopsOnTheCommandLine",
               {"--stdout", "--tabs", "--tab-width=4", "--width=4", "a.c"},
               {{"a.c", "int f() { if (a) { b(); } }\n"}},
               0,
               "int f()\n{\n\tif (a)\n\t{\n\t\tb();\n\t}\n}\n",
               ""
            },
            line_case{"TabStopsOfTheEditorconfig",
               {"--stdout", "a.c"},
               {{".editorconfig", "root = true\n[*]\nindent_style = tab\ntab_width = 4\n"},
                  {"a.c", "int f() { if (a) { b(); } }\n"}
               },
               0,
               "int f()\n{\n\tif (a)\n\t{\n\t\tb();\n\t}\n}\n",
               ""
            },
            line_case{"TabWidthOutOfRange",
               {"--tab-width=0", "a.c"},
               {{"a.c", sample_input}},
               2,
               "",
               "lorvi: --tab-width takes a number from 1 to 16" + usage_hint
            },
            line_case{
               "CommandLineOverEditorconfig",
               {"--quiet", "--width=2", "--", "e.c"},
               {{".editorconfig", "root = true\n[*.c]\nindent_size = 4\n"}, {"e.c", sample_input}},
               0,
               "",
               "",
               {{".editorconfig", "root = true\n[*.c]\nindent_size = 4\n"},
                  {"e.c", settled(sample_input, {2, false})}
               }
            }),
         [](const auto& info)
         {
            // Names the test after its row rather than by its index, so adding a row does not
            // rename the others and a single one can be picked with a filter.
            return std::string(info.param.name);
         });

      // Looks for each word as a substring of standard output, so the help text may be reworded or
      // put in another order as long as these pieces stay in it. A new flag needs its own entry in
      // the list to be covered.
      TEST(ExtendedForm, HelpNamesBothFormsAndEveryFlag)
      {
         scratch_dir dir;
         const process_result r = run_extended(dir.path(), {"--help"});
         EXPECT_EQ(r.exit_code, 0);
         for (const char* word : {"lorvi FILE [WIDTH] [t]", "--check", "--diff", "--stdout", "--width=N",
            "--tabs", "--backup", "--jobs=N", "--quiet", "--version",
            "--assume-filename=NAME", "-z", "25", "--tab-width=N", "--lines=A:B", "--since=REV",
            "--exclude=PATTERN", "--no-ignore", "--ext=LIST", "-h", "-V", "lorvi off"
         })
         {
            // Adds the word to the failure, since the loop would otherwise not tell which one was
            // not found.
            EXPECT_NE(r.out.find(word), std::string::npos) << word;
         }
      }

      // ---- Only some lines: those before, inside and after the ranges keep their bytes, in every
      // mode.

      const std::string five_lines =
         "int f() {\n"
         "   int a;\n"
         "  int b;\n"
         "    int c; int d;\n"
         "if (a) { b(); }\n"
         "}\n";
      const std::string three_and_four_laid_out =
         "int f() {\n"
         "   int a;\n"
         "   int b;\n"
         "   int c;\n"
         "   int d;\n"
         "if (a) { b(); }\n"
         "}\n";

      INSTANTIATE_TEST_SUITE_P(
         OnlySomeLines, ExtendedLine,
         ::testing::Values(
            line_case{"InPlace",
               {"--lines=3:4", "--", "x.c"},
               {{"x.c", five_lines}},
               0,
               "",
               "lorvi: x.c: reformatted\n" + one_reformatted,
               {{"x.c", three_and_four_laid_out}}
            },
            line_case{"Stdout", {"--stdout", "--lines=3:4", "x.c"}, {{"x.c", five_lines}}, 0,
               three_and_four_laid_out, ""
            },
            line_case{"StdoutOfStandardInput", {"--stdout", "--lines=3:4"}, {}, 0,
               three_and_four_laid_out, "", {}, five_lines
            },
            line_case{"Check", {"--check", "--lines=3:4", "x.c"}, {{"x.c", five_lines}}, 1, "x.c\n",
               "lorvi: 1 file would be reformatted, 0 already laid out\n"
            },
            line_case{"CheckOfLinesAlreadyLaidOut", {"--check", "--lines=6:6", "x.c"},
               {{"x.c", five_lines}}, 0, "",
               "lorvi: 0 files would be reformatted, 1 already laid out\n"
            },
            line_case{"DiffOfTwoRanges",
               {"--diff", "--lines=3:3", "--lines=4:4", "x.c"},
               {{"x.c", five_lines}},
               1,
               "--- a/x.c\n"
               "+++ b/x.c\n"
               "@@ -1,6 +1,7 @@\n"
               " int f() {\n"
               "    int a;\n"
               "-  int b;\n"
               "-    int c; int d;\n"
               "+   int b;\n"
               "+   int c;\n"
               "+   int d;\n"
               " if (a) { b(); }\n"
               " }\n",
               ""
            },
            line_case{"CrLfLinesOutsideKeepTheirBytes",
               {"--stdout", "--lines=2:2", "x.c"},
               {{"x.c", "int f() {\r\nint a;   \r\n  int b; int c;\r\n}\r\n"}},
               0,
               "int f() {\r\n   int a;\r\n  int b; int c;\r\n}\r\n",
               ""
            }),
         [](const auto& info)
         {
            // Row names need to be unique only within their own table, since the prefix is part of
            // the full test name.
            return std::string(info.param.name);
         });

      // A walk of "." must label the file a/src/a.c, not a/./src/a.c. For a named path just the
      // leading "./" goes: in ./src/../src/a.c the ".." in the middle stays as typed, so the path
      // is not otherwise normalized.
      TEST(ExtendedForm, DiffLabelsHaveNoDotSlash)
      {
         scratch_dir dir;
         make_files(dir.path(), {{"src/a.c", sample_input}});
         const process_result r = run_extended(dir.path(), {"--diff", "--", "."});
         EXPECT_EQ(r.exit_code, 1);
         EXPECT_TRUE(r.out.starts_with("--- a/src/a.c\n+++ b/src/a.c\n@@ ")) << r.out;
         const process_result named = run_extended(dir.path(), {"--diff", "--", "./src/../src/a.c"});
         EXPECT_TRUE(named.out.starts_with("--- a/src/../src/a.c\n+++ b/src/../src/a.c\n@@ ")) << named.out;
      }

      // Follows one file through both outcomes: exit code 1 with a diff while it needs changes,
      // then 0 and no output once the laid-out text has been written over it.
      TEST(ExtendedForm, DiffIsUnifiedAndTouchesNothing)
      {
         scratch_dir dir;
         write_file(dir / "a.c", sample_input);
         const process_result r = run_extended(dir.path(), {"--diff", "a.c"});
         EXPECT_EQ(r.exit_code, 1);
         EXPECT_TRUE(r.out.starts_with("--- a/a.c\n+++ b/a.c\n@@ ")) << r.out;
         EXPECT_NE(r.out.find("+int main(void)\n"), std::string::npos) << r.out;
         EXPECT_EQ(read_file(dir / "a.c"), sample_input);
         // A second run has to print the same diff, which holds only if the first one left the
         // file as it was and the output does not vary from run to run.
         EXPECT_EQ(run_extended(dir.path(), {"--diff", "a.c"}).out, r.out);
         write_file(dir / "a.c", laid_out);
         const process_result clean = run_extended(dir.path(), {"--diff", "a.c"});
         EXPECT_EQ(clean.exit_code, 0);
         EXPECT_EQ(clean.out, "");
      }

      // Shows that a file already laid out is not written at all. Replacing it by a new file would
      // change the inode, and writing the same bytes into it would change the modification time,
      // so both are compared.
      TEST(ExtendedForm, AnUnchangedFileKeepsItsInodeAndTime)
      {
         scratch_dir dir;
         write_file(dir / "a.c", laid_out);
         // The word struct is needed here, because the function stat hides the type of the same
         // name.
         struct stat before {};
         // ASSERT rather than EXPECT: if stat fails, the zeroed structure would make the later
         // comparisons meaningless.
         ASSERT_EQ(::stat((dir / "a.c").c_str(), &before), 0);
         const process_result r = run_extended(dir.path(), {"--", "a.c"});
         EXPECT_EQ(r.exit_code, 0);
         EXPECT_EQ(r.err, one_already);
         struct stat after {};
         ASSERT_EQ(::stat((dir / "a.c").c_str(), &after), 0);
         EXPECT_EQ(after.st_ino, before.st_ino);
         EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
         // Seconds alone would not notice a rewrite within the same second, which is likely in a
         // test this short.
         EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
      }

      // The layout must be stable: what an in-place run wrote may not be something that --check
      // would change again. The brace initializer added to a.c puts braces that are not a block
      // into the text. The walk also lays out b.c, with its unterminated literal, but the check is
      // for a.c alone.
      TEST(ExtendedForm, ThenCheckPassesOnWhatItWrote)
      {
         scratch_dir dir;
         make_files(dir.path(), {{"a.c", sample_input + "char s[] = {'x'};\n"}, {"b.c", unterminated}});
         run_extended(dir.path(), {"--quiet", "--", "."});
         EXPECT_EQ(run_extended(dir.path(), {"--check", "a.c"}).exit_code, 0);
      }

      // Runs the same tree with one job and with eight, then compares files and messages. The
      // messages have to match as one string, so the reports must come out in the same order
      // however the work is divided.
      TEST(ExtendedForm, JobsChangeNeitherTheFilesNorTheOrder)
      {
         std::vector<files> results;
         std::vector<std::string> messages;
         for (const char* jobs : {"--jobs=1", "--jobs=8"})
         {
            // Made anew in each round. In a shared directory the second run would find the files
            // already laid out and report something else.
            scratch_dir dir;
            files f;
            for (int i = 0; i < 40; ++i)
            {
               // The files with i = 3, 10, 17, 24, 31 and 38 get the unterminated literal, and the
               // other 34 a declaration of their own, so text written to the wrong one of those
               // would show up in the comparison.
               f["d/f" + std::to_string(i) + ".c"] =
                  i % 7 == 3 ? unterminated : sample_input + "int v" + std::to_string(i) + ";\n";
            }
            make_files(dir.path(), f);
            const process_result r = run_extended(dir.path(), {jobs, "--", "d"});
            EXPECT_EQ(r.exit_code, 0);
            results.push_back(files_in(dir.path()));
            messages.push_back(r.err);
         }
         EXPECT_EQ(results[0], results[1]);
         EXPECT_EQ(messages[0], messages[1]);
      }

      /// A text of many pieces, each beginning inside a header of its own or inside a function.
      std::string long_text()
      {
         // Grows until it has reached 3 << 20 = 3145728 bytes. The size is tested before a piece
         // is added, so the last piece is always whole and its #endif is there. The counter only
         // gives each guard and struct a different name.
         std::string text;
         for (int i = 0; text.size() < (std::size_t{3} << 20); ++i)
         {
            text += "#ifndef H" + std::to_string(i) + "\n#define H" + std::to_string(i) + "\n" + sample_input +
               "struct s" + std::to_string(i) + " { int a;\nint b; };\n#endif\n";
         }
         return text;
      }

      // Lays out one long file with one job and with six; the results must agree byte for byte.
      // Standard output and the file written in place must also agree with each other, which the
      // last comparison adds.
      TEST(ExtendedForm, ALongFileAloneIsLaidOutInPiecesAsOneLineAtATime)
      {
         const std::string text = long_text();
         files results[2];
         std::string printed[2];
         const char* const jobs[] = {"--jobs=1", "--jobs=6"};
         for (int k = 0; k < 2; ++k)
         {
            scratch_dir dir;
            make_files(dir.path(), {{"a.c", text}});
            // The order of the four runs matters. --stdout and --diff need the file in its first
            // state and leave it so; the in-place run then changes it, and --check can pass only
            // after that.
            printed[k] = run_extended(dir.path(), {jobs[k], "--stdout", "a.c"}).out;
            const process_result diff = run_extended(dir.path(), {jobs[k], "--diff", "a.c"});
            EXPECT_EQ(diff.exit_code, 1);
            EXPECT_EQ(run_extended(dir.path(), {jobs[k], "--quiet", "--", "a.c"}).exit_code, 0);
            results[k] = files_in(dir.path());
            EXPECT_EQ(run_extended(dir.path(), {jobs[k], "--check", "a.c"}).exit_code, 0);
         }
         EXPECT_EQ(printed[0], printed[1]);
         EXPECT_EQ(results[0], results[1]);
         EXPECT_EQ(results[0].at("a.c"), printed[0]);
      }

      // The 200 short files differ in their function names, so a diff printed out of turn, or
      // mixed with another, makes the two outputs differ. Both runs can share one directory
      // because --diff writes to no file.
      TEST(ExtendedForm, DiffsOfManyFilesAtOnceAreThoseOfOneAtATime)
      {
         scratch_dir dir;
         files f;
         for (int i = 0; i < 200; ++i)
         {
            f["t/f" + std::to_string(i) + ".c"] = "int f" + std::to_string(i) + "(){if(1){return 1;}}\n";
         }
         make_files(dir.path(), f);
         const process_result one = run_extended(dir.path(), {"--diff", "--jobs=1", "t"});
         const process_result many = run_extended(dir.path(), {"--diff", "--jobs=16", "t"});
         EXPECT_EQ(one.exit_code, 1);
         EXPECT_EQ(many.out, one.out);
      }

      // Opening a FIFO for reading normally blocks until something opens it for writing, and
      // nothing here ever does. The program therefore has to notice that .editorconfig is no
      // regular file before it opens it, say so, and go on to check a.c with the usual result.
      TEST(ExtendedForm, AnEditorconfigThatIsNoFileHoldsNothingUp)
      {
         scratch_dir dir;
         ASSERT_EQ(::mkfifo((dir / ".editorconfig").c_str(), 0644), 0);
         write_file(dir / "a.c", sample_input);
         std::vector<std::string> argv{lorvi_binary().string(), "--check", "a.c"};
         // Calls run_with_input directly because run_extended has no parameter for a time limit.
         // With the limit of 20 seconds, a program that hangs fails the test instead of stalling
         // the whole suite.
         const process_result r = run_with_input(argv, dir.path(), "", std::chrono::seconds(20));
         EXPECT_FALSE(r.timed_out);
         EXPECT_EQ(r.exit_code, 1);
         EXPECT_EQ(r.out, "a.c\n");
         // The message gives the resolved path, so the expected one goes through canonical too;
         // the two would differ if the scratch directory were reached through a symbolic link.
         EXPECT_EQ(r.err, "lorvi: " + fs::canonical(dir.path()).string() +
            "/.editorconfig: not a regular file; not read\n"
            "lorvi: 1 file would be reformatted, 0 already laid out\n");
      }

      // With "./" in front the argument no longer begins with a dash, so it is taken as a path.
      // The line has neither a flag nor a separating "--", which makes it the plain FILE form that
      // the help text names, and the expected text is sample_output rather than laid_out.
      TEST(ExtendedForm, AFileNamedLikeAFlagIsReachedAsAPath)
      {
         scratch_dir dir;
         write_file(dir / "--x.c", sample_input);
         const process_result r = run_extended(dir.path(), {"./--x.c"});
         EXPECT_EQ(r.exit_code, 0) << r.out;
         EXPECT_EQ(read_file(dir / "--x.c"), sample_output);
      }

   }  // namespace
}  // namespace lorvi::test
