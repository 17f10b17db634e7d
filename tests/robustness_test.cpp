// Odd input: deep nesting, huge lines, unterminated constructs, random bytes. Every run ends,
// stays in bounds and keeps every non-blank byte.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "indent/formatter.h"
#include "split/splitter.h"
#include "support/layout.h"

namespace lorvi::test
{
   namespace
   {

      std::string repeat(const std::string& text, int n)
      {
         std::string out;
         for (int i = 0; i < n; ++i) out += text;
         return out;
      }

      std::string indent(int level)
      {
         // Three blanks a level. `level` must not be negative: the cast would turn it into a huge
         // length.
         return std::string(3 * static_cast<std::size_t>(level), ' ');
      }

      TEST(DeepNesting, TwoThousandNestedBraces)
      {
         // The indent grows with each brace, so about 8 KB of input gives some 12 million blanks
         // of output. `x;` sits at level 2000, behind 6000 blanks, and the closing braces walk
         // back down to column 0.
         const int depth = 2000;
         const std::string out = layout(repeat("{\n", depth) + "x;\n" + repeat("}\n", depth));
         std::string expected;
         for (int i = 0; i < depth; ++i) expected += indent(i) + "{\n";
         expected += indent(depth) + "x;\n";
         for (int i = depth - 1; i >= 0; --i) expected += indent(i) + "}\n";
         EXPECT_EQ(out, expected);
      }

      // No braces here: each `if` is the whole body of the one before. `x;` ends all 2000 at once,
      // so `y;` drops from level 2001 straight back to level 1.
      TEST(DeepNesting, TwoThousandIfLines)
      {
         const int depth = 2000;
         const std::string out = layout("void f() {\n" + repeat("if (a)\n", depth) + "x;\ny;\n}\n");
         std::string expected = "void f() \n{\n";
         for (int i = 1; i <= depth; ++i) expected += indent(i) + "if (a)\n";
         expected += indent(depth + 1) + "x;\n" + indent(1) + "y;\n}\n";
         EXPECT_EQ(out, expected);
      }

      // Braces, `if` slots and body-stack slots twenty levels beyond the ten a fixed table would hold.
      TEST(DeepNesting, IfElseThirtyBracesDeep)
      {
         const int depth = 30;
         std::string input;
         std::string expected;
         for (int i = 0; i < depth; ++i)
         {
            input += "if (a) {\n";
            expected += indent(i) + "if (a) \n" + indent(i) + "{\n";
         }
         input += "x;\n";
         expected += indent(depth) + "x;\n";
         for (int i = depth - 1; i >= 0; --i)
         {
            input += "} else {\ny;\n}\n";
            // One input line, `} else {`, comes out as three, and the blanks that stood before the
            // cuts stay at the line ends, hence "} " and "else ".
            expected += indent(i) + "} \n" + indent(i) + "else \n" + indent(i) + "{\n" + indent(i + 1) +
               "y;\n" + indent(i) + "}\n";
         }
         EXPECT_LAYOUT(input, expected);
      }

      TEST(DeepNesting, ThirtyIfSlotsAtOneDepth)
      {
         const int n = 30;
         std::string input = "void f() {\n";
         std::string expected = "void f() \n{\n";
         for (int i = 0; i < n; ++i)
         {
            input += "if (a)\n";
            expected += indent(i + 1) + "if (a)\n";
         }
         input += "x;\n";
         expected += indent(n + 1) + "x;\n";
         // Counts down because an `else` belongs to the innermost `if` still open. The first one
         // pairs with the thirtieth `if`, at level 30, with its `y;` at 31; each later one lands a
         // level further out.
         for (int i = n - 1; i >= 0; --i)
         {
            input += "else\ny;\n";
            expected += indent(i + 1) + "else\n" + indent(i + 2) + "y;\n";
         }
         input += "z;\n}\n";
         expected += indent(1) + "z;\n}\n";
         EXPECT_LAYOUT(input, expected);
      }

      TEST(DeepNesting, TwentyBodyStackSlots)
      {
         const int n = 20;
         std::string input = "void f() {\n";
         std::string expected = "void f() \n{\n";
         // Each round opens two levels but one brace: `if (a)` at 2i+1, then `if (b)` and its
         // brace at 2i+2. A closing brace therefore also ends the unbraced `if (a)` around it, and
         // the next one stands two levels further out, at 40, 38 and so on down to 2.
         for (int i = 0; i < n; ++i)
         {
            input += "if (a)\nif (b)\n{\n";
            expected +=
               indent(2 * i + 1) + "if (a)\n" + indent(2 * i + 2) + "if (b)\n" + indent(2 * i + 2) + "{\n";
         }
         input += "x;\n";
         expected += indent(2 * n + 1) + "x;\n";
         for (int i = n - 1; i >= 0; --i)
         {
            input += "}\n";
            expected += indent(2 * i + 2) + "}\n";
         }
         input += "y;\n}\n";
         expected += indent(1) + "y;\n}\n";
         EXPECT_LAYOUT(input, expected);
      }

      TEST(HugeInput, AOneMegabyteLine)
      {
         const std::string line(1 << 20, 'x');
         EXPECT_LAYOUT("void f() {\n" + line + ";\n}\n", "void f() \n{\n   " + line + ";\n}\n");
      }

      TEST(HugeInput, AOneMegabyteLineComment)
      {
         const std::string text(1 << 20, 'c');
         EXPECT_LAYOUT("{\nx; //" + text + "\n}\n", "{\n   x; //" + text + "\n}\n");
      }

      TEST(Unterminated, ABlockComment)
      {
         const std::string input = "int x;\n/* open\n" + repeat("  more {\n", 500);
         const std::string out = layout(input);
         EXPECT_EQ(squeeze(out), squeeze(input));
         EXPECT_EQ(out.substr(0, 15), "int x;\n/* open\n");
      }

      TEST(Unterminated, AForHeader)
      {
         const std::string input = "void f() {\nfor (\n" + repeat("x = (y;\n", 500);
         const std::string out = layout(input);
         EXPECT_EQ(squeeze(out), squeeze(input));
      }

      TEST(Unterminated, AForHeaderInsideALiteral)
      {
         const std::string input = "for (s = \"abc;\n" + repeat("x;\n", 100);
         EXPECT_EQ(squeeze(layout(input)), squeeze(input));
      }

      TEST(Unterminated, AQuoteInAForHeaderSpanningManyLines)
      {
         // The scan reads on through the quoted text; its lines come out as they stand.
         const std::string input =
            "void f() {\nfor (c = 'x;\n" + repeat("  if (a) { b; }\n", 3) + "'; )\ny;\n}\n";
         // The quoted lines keep their own two blanks and their braces stay in place. Once the
         // header closes, `y;` is indented as its body, at level 2.
         EXPECT_LAYOUT(input, "void f() \n{\n   for (c = 'x;\n" + repeat("  if (a) { b; }\n", 3) +
            "'; )\n      y;\n}\n");
      }

      TEST(Unterminated, AQuoteInAForHeaderHoldsNoMoreThanALine)
      {
         const std::string input = "for (c = '\n" + repeat(std::string(1000, 'x') + "\n", 2000);
         // The two passes are run by hand because the test has to look at the formatter's
         // `line_buf` afterwards. The input is about 2 MB in lines of 1001 bytes, so a bound of
         // 4096 leaves room for a few lines but not for the whole literal. The flush comes before
         // `out.text` is read, so that its tail is there.
         const std::string split = split::split_text(input);
         io::string_source in(split);
         io::string_sink out;
         indent::formatter f(in, out, {});
         f.run();
         f.output().flush();
         EXPECT_EQ(squeeze(out.text), squeeze(input));
         EXPECT_LT(f.line_buf.size(), 4096u) << "the pending line grew with the file";
      }

      TEST(Unbalanced, OnlyClosingBraces)
      {
         // With nothing open, the level must stay at zero instead of going negative, so each brace
         // stays in column 0.
         const std::string input = repeat("}\n", 5000);
         EXPECT_LAYOUT(input, input);
      }

      TEST(Unbalanced, ClosingParenthesesAndColons)
      {
         const std::string input = repeat(")\n:\n)) :: ? ;\n", 1000);
         EXPECT_EQ(squeeze(layout(input)), squeeze(input));
      }

      TEST(RandomBytes, EndWithTheTextKeptOrWithTheOverflowStop)
      {
         // A fixed seed gives the same bytes on every run, so a failing round can be repeated.
         std::mt19937 rng(20261222);
         for (int round = 0; round < 20; ++round)
         {
            std::string input(64 * 1024, '\0');
            for (char& c : input) c = static_cast<char>(rng());
            try
            {
               EXPECT_EQ(squeeze(layout(input)), squeeze(input)) << "round " << round;
            }
            catch (const indent::overflow_stop&)
            {
               // The formatter gave up, so there is no layout to compare; the first pass must
               // still have kept the text. Another kind of exception is not caught and fails the
               // test.
               EXPECT_EQ(squeeze(split::split_text(input)), squeeze(input)) << "round " << round;
            }
         }
      }

      TEST(RandomBytes, CodeLikeNoiseWithoutQuotes)
      {
         // Only the characters the handlers react to, so that long runs never end in a literal.
         const std::string alphabet = "{}();:?/*\\#\n\n\n \tifelsforcasedefault_x";
         // Unlike the test above, this one catches nothing, so an overflow stop is a failure here.
         // The letters can spell if, else, for, case and default by chance, and the line feed is
         // listed three times to come up more often.
         std::mt19937 rng(7);
         for (int round = 0; round < 50; ++round)
         {
            std::string input;
            for (int i = 0; i < 20000; ++i) input += alphabet[rng() % alphabet.size()];
            EXPECT_EQ(squeeze(layout(input)), squeeze(input)) << "round " << round;
         }
      }

   }  // namespace
}  // namespace lorvi::test
