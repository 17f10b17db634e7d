// Repeated runs: nothing grows from one run to the next, and the settled layout is a fixed
// point of one whole run.
#include "indent/settle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/layout.h"
#include "support/process.h"

namespace lorvi::test
{
   namespace
   {

      namespace fs = std::filesystem;

      struct rerun_case
      {
         const char* name;
         std::string input;
         std::string first_run;  ///< the text one run makes
         int runs;               ///< how many runs change the text before it settles
         indent::settings settings = {};
      };

      void PrintTo(const rerun_case& c, std::ostream* os)
      {
         *os << c.name;
      }

      class Rerun : public ::testing::TestWithParam<rerun_case>
      {
      };

      TEST_P(Rerun, FirstRunAsExpectedAndNothingGrowsAfterIt)
      {
         const rerun_case& c = GetParam();
         EXPECT_LAYOUT(c.input, c.first_run, c.settings);
         const indent::settled_text settled = indent::settle(c.input, c.settings);
         EXPECT_EQ(settled.runs, c.runs);
         EXPECT_EQ(indent::layout_once(settled.text, c.settings), settled.text);
         if (c.runs == 1)
         {
            EXPECT_EQ(settled.text, c.first_run) << "the second run changes the first one's text";
         }
      }

      const indent::settings tabs8{8, true};

      INSTANTIATE_TEST_SUITE_P(
         Mends, Rerun,
         ::testing::Values(
            // A closing brace after text that ends in the indentation already.
            rerun_case{"CloseBraceAfterIndentation", "{{a}", "{\n   {\n      a   }\n", 1},
            rerun_case{"CloseBraceInInitialiser", "void f() {\n    char s[] = {'\\0'};\n}\n",
               "void f() \n{\n   char s[] = {\n      '\\0'   };\n}\n", 3
            },
            rerun_case{"CloseBraceAfterFewerBlanks", "void f() {\nint a[] = { 1, 2 };\n}\n",
               "void f() \n{\n   int a[] = { \n      1, 2    };\n}\n", 3
            },
            rerun_case{"CloseBraceAfterATab", "{{a\t}", "{\n\t{\n\t\ta\t}\n", 1, tabs8},
            // A block comment after code: the blanks before it may hold the indentation.
            rerun_case{"CommentAfterTwoBlanks", "{\n a,  /* c */\n}\n", "{\n   a,     /* c */\n}\n", 1},
            rerun_case{"CommentAfterOneBlank", "{\n a, /* c */\n}\n", "{\n   a,    /* c */\n}\n", 1},
            rerun_case{"CommentAfterTheIndentation", "{\n a,   /* c */\n}\n", "{\n   a,   /* c */\n}\n",
               1
            },
            // A literal's piece that begins with the indentation.
            rerun_case{"CharacterLiteralOverALine", "{'\n'", "\n{\n   '\n   '\n", 1},
            rerun_case{"ContinuedString", "{\n x = \"a\\\n b\";\n}\n", "{\n   x = \"a\\\n    b\";\n}\n",
               1
            },
            rerun_case{"ContinuedStringHoldingIt", "{\n x = \"a\\\n    b\";\n}\n",
               "{\n   x = \"a\\\n    b\";\n}\n", 1
            },
            rerun_case{"PieceBeforeALineComment", "{\n x = 'a\n   b' // c\n}\n",
               "{\n   x = 'a\n   b' // c\n}\n", 1
            },
            // A comment line that holds only a brace is not split again.
            rerun_case{"BraceInAComment", "/*{", "/*\n * {\n", 1},
            rerun_case{"JavadocCodeSample", "/**\n * <pre>{@code\n * f();\n * }</pre>\n */\n",
               "/**\n * <pre>\n * {\n * @code\n * f();\n * }</pre>\n */\n", 1
            },
            // Tabs of the indentation before a comment's star.
            rerun_case{"StarAfterTabs", "{/*\n}", "\n{\n\t/*\n\t * }\n", 1, tabs8},
            rerun_case{"AlignedCommentWithTabs", "f() {\n/* compute\n   things */\n}\n",
               "f() \n{\n\t/* compute\n\t *    things */\n}\n", 2, tabs8
            },
            rerun_case{"KernelStyleComment", "f() {\n\t/*\n\t * c\n\t */\n}\n",
               "f() \n{\n\t/*\n\t * c\n\t */\n}\n", 2, tabs8
            },
            // The end of the input inside a comment after a statement: no empty line after it.
            rerun_case{"UnterminatedCommentAfterBrace", "}/*", "}/*\n", 1},
            rerun_case{"UnterminatedCommentAfterStatement", "x; /* c\nd", "x;/* c\n * d\n", 1},
            // A literal followed by a block comment: the code never gets a comment's star.
            rerun_case{
               "LiteralThenComment",
               "void f() {\n g(\"a\" /* c */);\n h(\"a\" /* c */, 2);\n s = \"z\" /* e */\n "
               "\"y\";\n}\n",
               "void f() \n{\n   g(\"a\"   /* c */);\n   h(\"a\"   /* c */, 2);\n   s = \"z\"   "
               "/* e */\n   \"y\";\n}\n",
               2
            }),
         [](const auto& info)
         {
            return std::string(info.param.name);
         });

      TEST(Settle, ALineOfBracesGivesUpOneARun)
      {
         // Braces inside a line comment peel off one per run, within the bound.
         const indent::settled_text settled = indent::settle("// x{{{\n", {});
         EXPECT_GE(settled.runs, 3);
         EXPECT_LE(settled.runs, indent::settle_bound("// x{{{\n"));
         EXPECT_EQ(indent::layout_once(settled.text, {}), settled.text);
      }

      TEST(Settle, SettledTextIsReturnedUnchanged)
      {
         const std::string settled = indent::settle("int f()\n{\n   return 0;\n}\n", {}).text;
         const indent::settled_text again = indent::settle(settled, {});
         EXPECT_EQ(again.runs, 0);
         EXPECT_EQ(again.text, settled);
      }

      /// The inputs of the fuzz corpus and the golden files: real code and its odd corners.
      std::vector<fs::path> sample_files()
      {
         std::vector<fs::path> files;
         for (const char* dir : {LORVI_FUZZ_CORPUS_DIR, LORVI_GOLDEN_DIR})
         {
            for (const auto& entry : fs::directory_iterator(dir))
            {
               if (entry.path().extension() != ".out") files.push_back(entry.path());
            }
         }
         return files;
      }

      TEST(Settle, EverySampleReachesAFixedPointAtEveryWidth)
      {
         for (const fs::path& file : sample_files())
         {
            const std::string text = read_file(file);
            for (const indent::settings s :
               {indent::settings{}, width(8, true), width(4, true), width(1)})
            {
               try
               {
                  const indent::settled_text settled = indent::settle(text, s);
                  EXPECT_EQ(indent::layout_once(settled.text, s), settled.text) << file;
                  EXPECT_EQ(squeeze(settled.text), squeeze(text)) << file;
               }
               catch (const indent::overflow_stop&)
               {
                  // A literal that never ends stops the first run already; nothing to settle.
                  EXPECT_THROW(layout(text, s), indent::overflow_stop) << file;
               }
            }
         }
      }

   }  // namespace
}  // namespace lorvi::test
