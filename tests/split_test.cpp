// The brace splitter, on exact input and output bytes.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "split/splitter.h"

namespace lorvi::split
{
   namespace
   {

      using namespace std::string_literals;

      struct split_case
      {
         const char* name;
         std::string input;
         std::string expected;
      };

      void PrintTo(const split_case& c, std::ostream* os)
      {
         *os << c.name;
      }

      class BraceSplitter : public ::testing::TestWithParam<split_case>
      {
      };

      TEST_P(BraceSplitter, WritesExactlyTheseLines)
      {
         EXPECT_EQ(split_text(GetParam().input), GetParam().expected);
      }

      const std::string long_line(2500, 'x');
      const std::string line_of_1000(999, 'y');  // with its line feed, 1000 characters

      INSTANTIATE_TEST_SUITE_P(
         Cases, BraceSplitter,
         ::testing::Values(
            // A header that ends in a brace: the blank before the brace stays.
            split_case{"HeaderBrace", "int main() {\n", "int main() \n{\n"},
            split_case{"LoneBraceLosesItsIndent", "    {\n", "{\n"},
            split_case{"CloseElseOpen", "} else {\n", "} else \n{\n"},
            split_case{"IndentedHeaderBrace", "    if (x) {\n", "if (x) \n{\n"},
            split_case{"BraceOpensTheLine", "{ int x;\n", "\n{\n int x;\n"},
            split_case{"IndentedBraceOpensTheLine", "    { int x;\n", "    \n{\n int x;\n"},
            split_case{"OnlyTheLastBraceCounts", "if (a) { b; } else { c;\n",
               "if (a) { b; } else \n{\n c;\n"
            },
            split_case{"LastBraceCloses", "x = {1, 2};\n", "x = {1, 2};\n"},
            split_case{"BracesInTheMiddleClose", "a { b } c\n", "a { b } c\n"},
            split_case{"NoBrace", "  return 0;\n", "  return 0;\n"},
            split_case{"BraceInALiteral", "printf(\"{\");\n", "printf(\"\n{\n\");\n"},
            split_case{"BraceEndsALineComment", "x; // open {\n", "x; // open \n{\n"},
            split_case{"TrailingBlanksAndTabs", "x = 1; \t \n", "x = 1;\n"},
            split_case{"OnlyBlanksAndTabs", " \t \n", "\n"},
            split_case{"TrailingVerticalTabAndFormFeed", "x;\v\f\n", "x;\n"},
            split_case{"EmptyLine", "\n", "\n"},
            split_case{"LastLineWithoutLineFeed", "a;\nb;", "a;\nb;\n"},
            split_case{"EmptyFile", "", ""},
            split_case{"CarriageReturnLineFeed", "if (a) {\r\nb;\r\n", "if (a) \n{\nb;\n"},
            split_case{"CarriageReturnInsideALine", "a\rb;\n", "a\rb;\n"},
            split_case{"HighBytesAreNotWhitespace", "x\xa0\x85\n", "x\xa0\x85\n"},
            // A NUL or a byte 26 is an ordinary byte: nothing after it is dropped.
            split_case{"NulInsideALine", "a\0b {\n"s, "a\0b \n{\n"s},
            split_case{"NulOpensALine", "\0x;\n"s, "\0x;\n"s},
            split_case{"Byte26InsideALine", "a\x1a b;\nc;\n", "a\x1a b;\nc;\n"},
            // A line is handled whole, whatever its length.
            split_case{"LongLineStaysWhole", long_line + " {\n", long_line + " \n{\n"},
            split_case{"LongLineBraceInside", long_line + "{" + long_line + "\n",
               long_line + "\n{\n" + long_line + "\n"
            },
            split_case{"LineOfExactly1000", line_of_1000 + "\nz;\n", line_of_1000 + "\nz;\n"}),
         [](const auto& info)
         {
            return std::string(info.param.name);
         });

      std::string split_in_pieces(const std::string& text, std::size_t piece, std::size_t chunk)
      {
         io::string_source in(text, piece);
         io::string_sink out;
         split_braces(in, out, chunk);
         return out.text;
      }

      TEST(BraceSplitterStreaming, SameResultWhateverTheChunkSize)
      {
         const std::string text = "int f() {\n  if (a) { b;\r\n" + long_line + " {\n\n  }   \n}";
         const std::string whole = split_text(text);
         for (const std::size_t chunk : {1, 2, 3, 7, 64, 1000, 4096})
         {
            for (const std::size_t piece : {1, 5, 4096})
            {
               EXPECT_EQ(split_in_pieces(text, piece, chunk), whole) << chunk << " " << piece;
            }
         }
      }

      /// The pass line by line, as split_line() defines it.
      std::string split_each_line(std::string_view text)
      {
         io::string_sink out;
         {
            io::output writer(out);
            while (!text.empty())
            {
               const std::size_t lf = text.find('\n');
               const std::size_t n = lf == std::string_view::npos ? text.size() : lf + 1;
               split_line(text.substr(0, n), writer);
               text.remove_prefix(n);
            }
            writer.flush();
         }
         return out.text;
      }

      // Whole runs of lines are tested many bytes at a time; whatever the line lengths, and wherever a
      // brace, a trailing blank or a line feed falls in those runs, each line comes out as it would
      // alone.
      TEST(BraceSplitterStreaming, SameResultAsLineByLine)
      {
         std::mt19937 random(7);
         const std::string pieces[] = {"x", "ab", " ", "\t", "{", "}", "\r", "\f", ";", "\n", "\n", "\n"};
         for (int round = 0; round < 300; ++round)
         {
            std::string text;
            const int length = static_cast<int>(random() % 400);
            for (int i = 0; i < length; ++i)
            {
               // Mostly plain text, so that long lines and runs of unchanged lines occur too.
               text += random() % 3 == 0 ? pieces[random() % std::size(pieces)] : "abcdefg";
            }
            const std::string expected = split_each_line(text);
            EXPECT_EQ(split_text(text), expected) << text;
            for (const std::size_t chunk : {1, 17, 64, 100})
            {
               EXPECT_EQ(split_in_pieces(text, 1000, chunk), expected) << chunk << " " << text;
            }
         }
      }

   }  // namespace
}  // namespace lorvi::split
