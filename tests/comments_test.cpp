// Comments and statement tails: the copiers and absorb_tail on their own, then in the pass.
#include <gtest/gtest.h>

#include <string>

#include "indent/reindent.h"
#include "support/harness.h"

namespace lorvi::indent
{
   namespace
   {

      using test::harness;

      // The opener is pended by hand, so the input starts just behind it. The first line gets the
      // four blanks of level 1; the lines below stand one column further in, which puts their
      // stars under the opener's star. A line without a star keeps its own blanks after the new
      // one: the three blanks before second come out as star, blank, three blanks. A line that
      // already begins with a star gets no second one.
      TEST(CopyBlockComment, ReindentsEveryLineAndStarsTheInnerOnes)
      {
         harness h(" first\n   second\n * third\n*/rest", {4, false});
         h.f.indent_level = 1;
         h.pend("/*");
         h.f.copy_block_comment();
         EXPECT_EQ(h.written(), "    /* first\n     *    second\n     * third\n     */");
         // Nothing may stay buffered on return: a leftover length would put part of the comment in
         // front of the next code.
         EXPECT_EQ(h.f.line_len, 0u);
         EXPECT_TRUE(h.f.at_line_start) << "the line start it began with is put back";
         // Reading stops right behind the closing slash, so the r of rest is still there for the
         // caller.
         EXPECT_EQ(h.f.read_char(), 'r');
      }

      // After code, the blanks pended before the opener are replaced and not added to: one blank
      // goes in, and the four of level 1 come out. Since the comment closes on the line it began
      // on, the line is still open for the semicolon.
      TEST(CopyBlockComment, AfterCodeKeepsTheLineOpen)
      {
         harness h(" note */;", {4, false});
         h.f.indent_level = 1;
         h.f.at_line_start = false;
         h.pend(" /*");
         h.f.copy_block_comment();
         EXPECT_EQ(h.written(), "    /* note */");
         EXPECT_FALSE(h.f.at_line_start);
         EXPECT_EQ(h.f.read_char(), ';');
      }

      // A star that turns out not to close the comment can itself be followed by the slash. Each
      // star in the run has to be tried as the possible closer, or this comment would run on to
      // the end of the input.
      TEST(CopyBlockComment, StarsBeforeTheSlashCloseIt)
      {
         harness h("***/x");
         h.pend("/*");
         h.f.copy_block_comment();
         EXPECT_EQ(h.written(), "/****/");
         EXPECT_EQ(h.f.read_char(), 'x');
      }

      // The end of the input stands in for the closer: no closing mark is made up, and the last
      // line still gets its star. The one blank before b stays behind the star and its blank,
      // hence two blanks in the result.
      TEST(CopyBlockComment, UnterminatedAtTheEndOfTheInputKeepsEverything)
      {
         harness h(" a\n b", {4, false});
         h.f.indent_level = 1;
         h.f.at_line_start = false;
         h.pend("/*");
         h.f.copy_block_comment();
         EXPECT_EQ(h.written(), "    /* a\n     *  b");
         EXPECT_FALSE(h.f.at_line_start);
         EXPECT_EQ(h.f.read_char(), end_of_input);
      }

      // The line feed is consumed but is not part of what is written; at_line_start is what tells
      // that the line is over.
      TEST(CopyLineComment, CopiesToTheEndOfTheLineAndTakesTheLineFeed)
      {
         harness h(" note\nx", {4, false});
         h.f.indent_level = 1;
         h.pend("//");
         h.f.copy_line_comment();
         EXPECT_EQ(h.written(), "    // note");
         EXPECT_TRUE(h.f.at_line_start);
         EXPECT_EQ(h.f.read_char(), 'x');
      }

      // Unlike a block comment, a line comment after code keeps the blanks pended before it: three
      // stay three, although level 2 is set. The continuation flag is neither used for the
      // indentation nor cleared.
      TEST(CopyLineComment, KeepsTheSpacingAfterCodeAndIgnoresContinuation)
      {
         harness h(" note\n");
         h.f.indent_level = 2;
         h.f.at_line_start = false;
         h.f.continuation = true;
         h.pend("   //");
         h.f.copy_line_comment();
         EXPECT_EQ(h.written(), "   // note");
         EXPECT_TRUE(h.f.continuation);
      }

      TEST(CopyLineComment, EndOfTheInputEndsIt)
      {
         harness h(" last");
         h.pend("//");
         h.f.copy_line_comment();
         EXPECT_EQ(h.written(), "// last");
         EXPECT_EQ(h.f.read_char(), end_of_input);
      }

      struct tail_case
      {
         const char* name;
         // What the input holds directly behind a statement that has already been written.
         std::string rest_of_line;
         // The expected result of absorb_tail: true when a line feed was reached and taken.
         bool line_ends;
         // Blanks, or a slash that began no comment, which were read ahead and must be left for
         // whoever goes on with the line.
         std::string pending_after;
         std::string written;
         // An int, so that it can hold end_of_input as well as a character.
         int next;
      };

      // GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
      // its type. Without it a failure would show the struct as raw bytes.
      void PrintTo(const tail_case& c, std::ostream* os)
      {
         *os << c.name;
      }

      class AbsorbTail : public ::testing::TestWithParam<tail_case>
      {
      };

      TEST_P(AbsorbTail, TakesTheRestOfTheLine)
      {
         const tail_case& c = GetParam();
         harness h(c.rest_of_line, {4, false});
         h.f.indent_level = 1;
         h.f.at_line_start = false;  // the statement is already written
         // This call comes first because the checks below look at the state it leaves behind.
         EXPECT_EQ(h.f.absorb_tail(), c.line_ends);
         EXPECT_EQ(std::string(h.f.pending()), c.pending_after);
         EXPECT_EQ(h.written(), c.written);
         EXPECT_EQ(h.f.indent_level, 1);
         // Reading consumes a character, so this check stands last.
         EXPECT_EQ(h.f.read_char(), c.next);
      }

      // To tell a comment from a division, the slash must be read before the character after it is
      // known. In " / 2" the slash therefore ends up pending with its blank, and the blank before
      // the 2 is next. A block comment followed by a line feed ends the line; one followed by more
      // code does not, and the blank behind it stays unread. Running out of input gives false, as
      // no line feed was seen.
      INSTANTIATE_TEST_SUITE_P(
         Cases, AbsorbTail,
         ::testing::Values(
            tail_case{"OnlyBlanks", " \t \nx", true, " \t ", "", 'x'},
            tail_case{"NothingButTheLineFeed", "\nx", true, "", "", 'x'},
            tail_case{"CodeFollows", "  y;", false, "  ", "", 'y'},
            tail_case{"LineComment", "  // why\nx", true, "", "  // why", 'x'},
            tail_case{"BlockCommentEndsTheLine", " /* c */\nx", true, "", "    /* c */", 'x'},
            tail_case{"TabBeforeABlockComment", "\t/* c */ y", false, "", "    /* c */", ' '},
            tail_case{"Operator", " / 2", false, " /", "", ' '},
            tail_case{"SlashEndsTheLine", " /\nx", true, " /", "", 'x'},
            tail_case{"EndOfInput", "  ", false, "  ", "", end_of_input}),
         [](const auto& info)
         {
            return std::string(info.param.name);
         });

      // One text taken through the whole pass, where the tests above call a single function with
      // its state set by hand.
      struct comment_case
      {
         const char* name;
         std::string split_input;
         std::string expected;
         // Columns for one level of indentation.
         int width;
      };

      void PrintTo(const comment_case& c, std::ostream* os)
      {
         *os << c.name;
      }

      class CommentLayout : public ::testing::TestWithParam<comment_case>
      {
      };

      TEST_P(CommentLayout, ComesOutAs)
      {
         const comment_case& c = GetParam();
         EXPECT_EQ(reindent_text(c.split_input, {c.width, false}), c.expected);
      }

      // The blanks before a block comment after code depend on the level, not on the input: with a
      // width of 4, the comment behind x = 1; gets four blanks inside the function and none at
      // level zero. An empty comment line comes out as a star and a blank. A line that begins with
      // a tab gets a star in front of the tab, even where another star follows it.
      INSTANTIATE_TEST_SUITE_P(
         Cases, CommentLayout,
         ::testing::Values(
            comment_case{"CommentsInAFunction",
               "void f()\n{\nx = 1;   // set x\n/* first\n   second\n * third\n*/\n"
               "x = 1; /* note */\n}\n",
               "void f()\n{\n    x = 1;   // set x\n    /* first\n     *    second\n"
               "     * third\n     */\n    x = 1;    /* note */\n}\n",
               4
            },
            comment_case{"AfterAStatementAtLevelZero", "x = 1; /* note */\n", "x = 1;/* note */\n", 4},
            comment_case{"EmptyCommentLine", "{\n/* a\n\n*/\n}\n", "{\n   /* a\n    * \n    */\n}\n",
               3
            },
            comment_case{"TabBeforeAStar", "{\n/* a\n\t* b\n*/\n}\n",
               "{\n   /* a\n    * \t* b\n    */\n}\n", 3
            },
            // The blanks before a comment that follows code go, a tab as well as a space.
            comment_case{"AfterAStatementAndATab", "{\nint x;\t/* count */\n}\n",
               "{\n   int x;   /* count */\n}\n", 3
            },
            comment_case{"LineCommentOnItsOwnLine", "{\n// note\n}\n", "{\n   // note\n}\n", 3},
            comment_case{"BlanksBeforeTheLineFeed", "{\nx;   \n}\n", "{\n   x;   \n}\n", 3},
            comment_case{"UnterminatedAtTheEnd", "{\nx;\n/* open\nstill\n",
               "{\n   x;\n   /* open\n    * still\n", 3
            },
            comment_case{"UnterminatedWithoutALineFeed", "/* open\nstill", "/* open\n * still", 3}),
         [](const auto& info)
         {
            // GoogleTest accepts letters, digits and underscores here, and the names in one list
            // must differ.
            return std::string(info.param.name);
         });

   }  // namespace
}  // namespace lorvi::indent
