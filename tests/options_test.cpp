// The command line: file names and their backups, widths and the tab option.
#include "driver/options.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "driver/messages.h"

namespace lorvi::driver
{
   namespace
   {

      // Filled by position in the table below, so the order of the fields matters.
      struct name_case
      {
         std::string file_name;
         bool refused;        ///< exit 20: a backup extension
         std::string backup;  ///< the backup name when accepted
      };

      void PrintTo(const name_case& c, std::ostream* os)
      {
         *os << c.file_name;
      }

      // No function that names the cases is given for this fixture, so GoogleTest numbers them,
      // and the file name printed by PrintTo tells which one failed.
      class FileNames : public ::testing::TestWithParam<name_case>
      {
      };

      TEST_P(FileNames, GiveThisBackupName)
      {
         const name_case& c = GetParam();
         EXPECT_EQ(has_backup_extension(c.file_name), c.refused) << c.file_name;
         // A refused name has no backup name to compare; the empty strings in those rows are only
         // placeholders.
         if (!c.refused)
         {
            EXPECT_EQ(backup_name_for(c.file_name), c.backup) << c.file_name;
         }
      }

      // The extension starts at the first dot of the last path component: "a.b.c" becomes "a.bak",
      // and "hello.c.bak" is accepted because its extension is ".c.bak". Dots in directories don't
      // count, so "v1.2/makefile" only gets ".bak" added. Just the spellings "bak" and "BAK" are
      // refused; "Bak" and "bAK" pass. A name that starts with its only dot has nothing before it
      // to keep, so ".profile" becomes ".bak".
      INSTANTIATE_TEST_SUITE_P(
         Cases, FileNames,
         ::testing::Values(
            name_case{"hello.bak", true, ""}, name_case{"hello.BAK", true, ""},
            name_case{"hello.Bak", false, "hello.bak"}, name_case{"hello.bAK", false, "hello.bak"},
            name_case{"hello.c.bak", false, "hello.bak"}, name_case{"hello.c", false, "hello.bak"},
            name_case{"a.b.c", false, "a.bak"}, name_case{"makefile", false, "makefile.bak"},
            name_case{"x.", false, "x.bak"}, name_case{".profile", false, ".bak"},
            // A name in a directory keeps its backup beside it.
            name_case{"./x.c", false, "./x.bak"}, name_case{"../src/x.c", false, "../src/x.bak"},
            name_case{"v1.2/x.c", false, "v1.2/x.bak"},
            name_case{"v1.2/makefile", false, "v1.2/makefile.bak"}, name_case{"src/x.bak", true, ""},
            name_case{"src/x.BAK", true, ""}));

      // When width is empty the value of tabs is not looked at, because read_options must throw
      // and gives no settings.
      struct option_case
      {
         // These are views of string literals in the table, which live as long as the program, so
         // nothing has to own the text.
         std::vector<std::string_view> options;  ///< the arguments after the file name
         std::optional<int> width;               ///< empty: exit 10
         bool tabs;
      };

      void PrintTo(const option_case& c, std::ostream* os)
      {
         // The brackets make empty arguments visible: {"5", ""} prints as [5][], which a plain
         // list would not show.
         for (const std::string_view o : c.options) *os << '[' << o << ']';
      }

      class Options : public ::testing::TestWithParam<option_case>
      {
      };

      TEST_P(Options, GiveTheseSettings)
      {
         const option_case& c = GetParam();
         // read_options expects the file name first, so one is put before the options of the case.
         std::vector<std::string_view> args{"hello.c"};
         args.insert(args.end(), c.options.begin(), c.options.end());
         if (!c.width)
         {
            try
            {
               read_options(args);
               // Reached only when nothing was thrown. FAIL also returns from the test, and since
               // it throws nothing itself the handler below does not catch it.
               FAIL() << "accepted";
            }
            catch (const failure& f)
            {
               EXPECT_EQ(f.code(), exit_code::bad_width);
               EXPECT_EQ(f.message(), "Indent option value out of range, valid from 1 to 8.");
            }
            // Without this return a refused case would run on and read the width that it doesn't
            // have.
            return;
         }
         const indent::settings s = read_options(args);
         EXPECT_EQ(s.indent_width, *c.width);
         EXPECT_EQ(s.use_tabs, c.tabs);
      }

      // The default width is 3, but only with no options at all: "t" alone is refused for want of
      // a width. A sign is dropped, so "-5" gives 5 and "-9" is out of range. A zero counts as no
      // width yet, so {"0", "5"} gives 5, while {"3", "7"} keeps the first. Text after the digits
      // is ignored, as in "4x", and a t anywhere in an option turns tabs on, as in "xt". In {"2",
      // "3", "t"} the t comes third and has no effect.
      INSTANTIATE_TEST_SUITE_P(
         Cases, Options,
         ::testing::Values(option_case{{}, 3, false}, option_case{{"5"}, 5, false},
            option_case{{"-5"}, 5, false}, option_case{{"0"}, std::nullopt, false},
            option_case{{"0", "5"}, 5, false}, option_case{{"9"}, std::nullopt, false},
            option_case{{"t"}, std::nullopt, false}, option_case{{"t", "4"}, 4, true},
            option_case{{"4", "t"}, 4, true}, option_case{{"-t", "4"}, 4, true},
            option_case{{"4", "-t"}, 4, true}, option_case{{"4", "x"}, 4, false},
            option_case{{"xt", "2"}, 2, true}, option_case{{"3", "7"}, 3, false},
            option_case{{"1"}, 1, false}, option_case{{"8"}, 8, false},
            option_case{{"-9"}, std::nullopt, false}, option_case{{" +7"}, 7, false},
            option_case{{"4x"}, 4, false},
            option_case{{"99999999999999999999"}, std::nullopt, false},
            option_case{{"t", "t"}, std::nullopt, false},
            option_case{{"0", "-6"}, 6, false}, option_case{{"tab", "3"}, 3, true},
            option_case{{"5", ""}, 5, false}, option_case{{"2", "3", "t"}, 2, false}));

      TEST(Messages, UsageTextByteForByte)
      {
         // The neighbouring literals form one string, so a line feed lost at the end of a piece
         // would run two lines together. The text begins with an empty line.
         EXPECT_EQ(usage_text(),
            "\nUSAGE: lorvi input.fil\n\n"
            "       input.fil - source file in current directory\n\n"
            "EXAMPLES:\n"
            "  lorvi hello.c\n"
            "  lorvi hello.cpp\n"
            "  lorvi hello.java\n\n"
            "NOTES:\n"
            "- original file is backed up as input.bak\n"
            "- if end normally, lorvi'd file has original filename\n"
            "- if abnormal end, file bearing original filename may contain anything\n"
            "- if abnormal end, file(s) lorvi.$$0 and/or lorvi.$$1 may be left on disk\n"
            "- many files, trees, --check and --diff: lorvi --help\n");
      }

      TEST(Messages, EveryMessageByteForByte)
      {
         EXPECT_EQ(success_message("hello.c"), "hello.c now has code that has been lorvi'd.\n");
         EXPECT_EQ(progress_message("hello.bak"), "Original file has been backed up as hello.bak ...\n");
         EXPECT_EQ(backup_extension_message(), "Input file can not be a .bak file!\n");
         EXPECT_EQ(not_found_message("x.c"), "File not found: x.c\n");
         EXPECT_EQ(create_message(temp_input), "Could not create lorvi.$$0, the temp input file\n");
         EXPECT_EQ(create_message(temp_output), "Could not create lorvi.$$1, the temp output file\n");
         // The pending text is repeated first, and as it has no line feed of its own, the two that
         // follow end its line and leave an empty one.
         EXPECT_EQ(overflow_message("s = \"ab"), "s = \"ab\n\nString exceeding MAXLEN=256\n");
         EXPECT_EQ(self_name_message("x.c"), "Input file can not be its own backup or a temp file: x.c\n");
         EXPECT_EQ(not_regular_message("d"), "Not a regular file: d\n");
         EXPECT_EQ(read_error_message("x.c"), "Could not read x.c\n");
         EXPECT_EQ(write_message(temp_input), "Could not write lorvi.$$0, the temp input file\n");
         EXPECT_EQ(write_message(temp_output), "Could not write lorvi.$$1, the temp output file\n");
         EXPECT_EQ(backup_message("x.c", "x.bak"), "Could not back up x.c as x.bak\n");
         EXPECT_EQ(replace_message("x.c", "x.bak"),
            "Could not replace x.c; its original text is in x.bak\n");
      }

   }  // namespace
}  // namespace lorvi::driver
