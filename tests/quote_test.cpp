// How names are shown in messages, lists and diff labels.
#include <gtest/gtest.h>

#include <string>

#include "cli/quote.h"

namespace lorvi::test
{
   namespace
   {

      // One name with both of its spellings, since the two functions quote by different rules.
      struct quote_case
      {
         const char* name;
         std::string in;
         std::string shell;  ///< as messages and --check show it
         std::string c;      ///< as diff labels show it
      };

      void PrintTo(const quote_case& c, std::ostream* os)
      {
         *os << c.name;
      }

      class Quote : public ::testing::TestWithParam<quote_case>
      {
      };

      TEST_P(Quote, NoNameCanPassForAnother)
      {
         EXPECT_EQ(cli::quote(GetParam().in), GetParam().shell);
         EXPECT_EQ(cli::c_quote(GetParam().in), GetParam().c);
      }

      // Names without control characters or invalid bytes keep their look in the shell form, even
      // with blanks; the C form also quotes a double quote or a backslash. Bytes that are not
      // valid UTF-8 are shown one by one in octal: 0xC0 0xAF, an overlong form of the slash,
      // becomes \300\257. In new cases, mind that a \x escape takes in all hex digits that follow
      // it.
      INSTANTIATE_TEST_SUITE_P(
         Names, Quote,
         ::testing::Values(
            quote_case{"Plain", "src/x.c", "src/x.c", "src/x.c"},
            quote_case{"Blanks", "my dir/x y.c", "my dir/x y.c", "my dir/x y.c"},
            quote_case{"Utf8", "caf\xc3\xa9.c", "caf\xc3\xa9.c", "caf\xc3\xa9.c"},
            quote_case{"LineFeed", "a\nb.c", "'a'$'\\n''b.c'", "\"a\\nb.c\""},
            quote_case{"TabAtTheStart", "\tx.c", "$'\\t''x.c'", "\"\\tx.c\""},
            quote_case{"TwoControlsInARow", "a\r\x01.c", "'a'$'\\r\\001''.c'", "\"a\\r\\001.c\""},
            quote_case{"Delete", "a\x7f", "'a'$'\\177'", "\"a\\177\""},
            quote_case{"InvalidByte", "bad\xff.c", "'bad'$'\\377''.c'", "\"bad\\377.c\""},
            quote_case{"OverlongForm", "\xc0\xaf", "$'\\300\\257'", "\"\\300\\257\""},
            quote_case{"TruncatedSequence", "x\xe2\x82", "'x'$'\\342\\202'", "\"x\\342\\202\""},
            quote_case{"SingleQuoteBesideAControl", "it's\n", "'it'\\''s'$'\\n'", "\"it's\\n\""},
            quote_case{"DoubleQuoteAndBackslash", "a\"b\\c", "a\"b\\c", "\"a\\\"b\\\\c\""}),
         [](const auto& info)
         {
            return std::string(info.param.name);
         });

      // Unlike quote_case, this is about text that a shell is to read back, so looking right is
      // not enough.
      struct word_case
      {
         const char* name;
         std::string in;
         std::string word;
      };

      void PrintTo(const word_case& c, std::ostream* os)
      {
         *os << c.name;
      }

      class ShellWord : public ::testing::TestWithParam<word_case>
      {
      };

      TEST_P(ShellWord, ReadsBackAsOneWord)
      {
         EXPECT_EQ(cli::shell_word(GetParam().in), GetParam().word);
      }

      // Stricter than the table above: a blank is enough for quotes here. A single quote cannot
      // stand inside single quotes, so it's closes them, adds \' and opens them again. The empty
      // word needs its two quotes, or the shell would see no argument at all.
      INSTANTIATE_TEST_SUITE_P(
         Words, ShellWord,
         ::testing::Values(word_case{"Plain", "src/x-1.c", "src/x-1.c"},
            word_case{"Blank", "my dir", "'my dir'"},
            word_case{"Quote", "it's", "'it'\\''s'"},
            word_case{"Dollar", "$HOME", "'$HOME'"},
            word_case{"Empty", "", "''"},
            word_case{"ControlCharacter", "a\nb", "'a'$'\\n''b'"}),
         [](const auto& info)
         {
            return std::string(info.param.name);
         });

   }  // namespace
}  // namespace lorvi::test
