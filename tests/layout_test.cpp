// The whole tool on text in memory: both passes, exact bytes, trailing blanks included.
#include "support/layout.h"

#include <gtest/gtest.h>

#include <string>

#include "split/splitter.h"

namespace lorvi::test
{
   namespace
   {

      /// Lines inside a function body.
      std::string in_body(const std::string& lines)
      {
         // The wrapper is already in the layout the tool produces, so the same call serves for
         // input and expected text, and the lines begin at level one. Each line given must end in
         // a line feed, or the closing brace would land behind the last statement.
         return "void f()\n{\n" + lines + "}\n";
      }

      // One input with the exact text it must become. It stays an aggregate so that a case can be
      // written as a braced list in the order name, input, expected, settings.
      struct layout_case
      {
         // Becomes part of the test's name, so it may hold letters, digits and underscores, and
         // must differ from the other names of its suite.
         const char* name;
         std::string input;
         std::string expected;
         // Last, so that most cases can leave it out. The default gives three blanks a level and
         // no tabs; `{4, false}` means four columns a level, written as blanks.
         indent::settings settings = {};
      };

      // GoogleTest finds this by argument-dependent lookup, so it must stand in the namespace of
      // the type. Without it a failing case would be shown as the raw bytes of the object.
      void PrintTo(const layout_case& c, std::ostream* os)
      {
         *os << c.name;
      }

      // Empty, as the cases need no common state. It ties the parameter type to the test, and the
      // suites Examples, EdgeCases and Widths all run through it.
      class Layout : public ::testing::TestWithParam<layout_case>
      {
      };

      // Runs once for each case of each suite below, under names such as
      // Examples/Layout.ComesOutExactly/Switch. A new case needs no new test body, just another
      // entry in one of the lists.
      TEST_P(Layout, ComesOutExactly)
      {
         EXPECT_LAYOUT(GetParam().input, GetParam().expected, GetParam().settings);
      }

      // Mixes what the splitter must break with what it must leave. The statements after `case 1:`
      // each get a line, while the semicolons within the parentheses of `for` break nothing. The
      // comment's second line has no star, so it gets a star and a blank in front of its own three
      // blanks.
      const std::string overview_input =
         "#include <stdio.h>\n"
         "/* compute\n"
         "   things */\n"
         "int f(int a, int b) {\n"
         "    if (a > b) {\n"
         "        return a; // larger\n"
         "    } else {\n"
         "        for (int i = 0; i < 10; i++) b += i;\n"
         "    }\n"
         "    switch (a) {\n"
         "        case 1: printf(\"one\\n\"); break;\n"
         "        default: break;\n"
         "    }\n"
         "    while (a--)\n"
         "        b++;\n"
         "    return b;\n"
         "}\n";

      // The function head, the if header, the brace before else, else, the switch header, both case
      // labels and the printf line end in one blank.
      const std::string overview_expected =
         "#include <stdio.h>\n"
         "/* compute\n"
         " *    things */\n"
         "int f(int a, int b) \n"
         "{\n"
         "   if (a > b) \n"
         "   {\n"
         "      return a; // larger\n"
         "   } \n"
         "   else \n"
         "   {\n"
         "      for (int i = 0; i < 10; i++) b += i;\n"
         "   }\n"
         "   switch (a) \n"
         "   {\n"
         "   case 1: \n"
         "      printf(\"one\\n\"); \n"
         "      break;\n"
         "   default: \n"
         "      break;\n"
         "   }\n"
         "   while (a--)\n"
         "      b++;\n"
         "   return b;\n"
         "}\n";

      // Puts a braced `while` under an `if` without braces, so both kinds of level are open at `x
      // = 1;`, which stands at level three. The closing brace must give back both the block's
      // level and the pending one of the `if`, so that `y = 2;` is at level one again. The input
      // has no leading blanks, so every blank at the start of an output line comes from the
      // settings.
      const std::string nested_input = "void f() {\nif (a)\nwhile (b) {\nx = 1;\n}\ny = 2;\n}\n";

      // Ordinary code, one group of rules to a case. In Headers, the `else` after two nested `if`s
      // goes with the inner one and stands at level two, its statement at level three. The
      // condition split before `&& b` gets one level for the continuation, and its body is also
      // one level in, not two. In CommentsWidth4, the line comment keeps the three blanks before
      // it, while the block comment after a statement gets the four blanks of the level.
      INSTANTIATE_TEST_SUITE_P(
         Examples, Layout,
         ::testing::Values(
            layout_case{"WholeFile", overview_input, overview_expected},
            // Case labels one level out; the blank after each label or statement is kept.
            layout_case{"Switch",
               "int f(int a)\n{\nswitch (a) {\ncase 1: a++; break;\n"
               "default: a = b ? 1 : 2;\n}\nreturn a;\n}\n",
               "int f(int a)\n{\n   switch (a) \n   {\n   case 1: \n      a++; \n"
               "      break;\n   default: \n      a = b ? 1 : 2;\n   }\n   return a;\n}\n"
            },
            layout_case{"CommentsWidth4",
               "void f()\n{\nx = 1;   // set x\n/* first\n   second\n * third\n*/\n"
               "x = 1; /* note */\n}\n",
               "void f()\n{\n    x = 1;   // set x\n    /* first\n     *    second\n"
               "     * third\n     */\n    x = 1;    /* note */\n}\n",
               {4, false}
            },
            // A block opened while the if's level is pending gives it back at its closing brace.
            layout_case{"BlockUnderASingleStatementHeader",
               "void f()\n{\nif (a)\nwhile (b)\n{\nx = 1;\n}\ny = 2;\n}\n",
               "void f()\n{\n   if (a)\n      while (b)\n      {\n         x = 1;\n"
               "      }\n   y = 2;\n}\n"
            },
            layout_case{"BracesInsideALine",
               in_body("int a[] = {1, 2};\n{}\ndo\n{\nx = 1;\n} while (x);\n"),
               in_body("   int a[] = {\n      1, 2   };\n   {\n   }\n   do\n   {\n"
                  "      x = 1;\n   } \n   while (x);\n")
            },
            layout_case{"Headers",
               "int f(int a)\n{\nif (a)\nx = 1;\nif (a) x = 1;\nif (a)\nif (b)\nx = 1;\n"
               "else\nx = 2;\nfor (i = f(a); i < g(b, (c)); i++)\nx++;\ncall(a,\nb);\n"
               "if ((a)\n&& b)\nx = 1;\n}\n",
               "int f(int a)\n{\n   if (a)\n      x = 1;\n   if (a) x = 1;\n   if (a)\n"
               "      if (b)\n         x = 1;\n      else\n         x = 2;\n"
               "   for (i = f(a); i < g(b, (c)); i++)\n      x++;\n   call(a,\n   b);\n"
               "   if ((a)\n      && b)\n      x = 1;\n}\n"
            }),
         [](const auto& info)
         {
            // Replaces the running number GoogleTest would use with the case's name, so that a
            // filter can pick a case and adding one in the middle renames no other. GoogleTest
            // stops the run if two names in a suite are equal.
            return std::string(info.param.name);
         });

      // These pin the output as it is, also where it looks odd, so a change in any of them is a
      // change users will see. A colon counts as the end of a label unless it is doubled or
      // belongs to a `?`: the bit field `int x : 3;` is therefore broken after its colon and its
      // first part goes to the first column. Surplus closing braces do not take the level below
      // zero: after two of them `x;` is in the first column, and the next block is still one level
      // in.
      INSTANTIATE_TEST_SUITE_P(
         EdgeCases, Layout,
         ::testing::Values(
            layout_case{"TwoStatementsOnALine", in_body("a = 1; b = 2;\n"),
               in_body("   a = 1; \n   b = 2;\n")
            },
            layout_case{"PreprocessorLineInTheFirstColumn",
               in_body("if (a) {\n    #ifdef X\nb;\n  #endif\n}\n"),
               in_body("   if (a) \n   {\n#ifdef X\n      b;\n#endif\n   }\n")
            },
            layout_case{"CodeBeforeADirectiveGoesWithItToTheFirstColumn",
               in_body("a = b #if X\n   #define A 1\r\n\tint b;\n"),
               in_body("a = b #if X\n#define A 1\n   int b;\n")
            },
            layout_case{"GotoLabelInTheFirstColumn", in_body("again:\nx;\n"),
               in_body("again:\n   x;\n")
            },
            layout_case{"AccessSpecifierInTheFirstColumn", "class A {\npublic:\nint x;\n};\n",
               "class A \n{\npublic:\n   int x;\n};\n"
            },
            layout_case{"LabelAndStatementOnALine", in_body("done: return;\n"),
               in_body("done: \n   return;\n")
            },
            layout_case{"ScopeOperatorKeepsTheLine", in_body("a::b(c);\nstd::string s;\n"),
               in_body("   a::b(c);\n   std::string s;\n")
            },
            layout_case{"ConditionalColon", in_body("x = a ? b : c;\n"),
               in_body("   x = a ? b : c;\n")
            },
            layout_case{"BitFieldColon", "struct s {\nint x : 3;\n};\n",
               "struct s \n{\nint x : \n   3;\n};\n"
            },
            layout_case{"ContinuationAfterAnOperator", in_body("x = a +\nb;\n"),
               in_body("   x = a +\n      b;\n")
            },
            layout_case{"NoContinuationAfterSemicolonCommaBrace",
               in_body("x;\ny;\ng(a,\nb);\nint a[] = {\n1};\n"),
               in_body("   x;\n   y;\n   g(a,\n   b);\n   int a[] = \n   {\n      1   };\n")
            },
            // A parenthesis that ends a line inside a function makes the next line a body.
            layout_case{"ParenthesisEndingALineMakesABody", in_body("f(a)\n;\ng;\n"),
               in_body("   f(a)\n      ;\n   g;\n")
            },
            layout_case{"ContinuationAfterALiteral", in_body("s = \"a\"\n\"b\";\n"),
               in_body("   s = \"a\"\n      \"b\";\n")
            },
            layout_case{"LoneElse", in_body("if (a)\nx = 1;\nelse\nx = 2;\ny;\n"),
               in_body("   if (a)\n      x = 1;\n   else\n      x = 2;\n   y;\n")
            },
            layout_case{"ElseWithItsStatement", in_body("if (a)\nx = 1;\nelse x = 2;\n"),
               in_body("   if (a)\n      x = 1;\n   else x = 2;\n")
            },
            layout_case{"WordsThatBeginLikeElse",
               in_body("if (b)\nx;\nelse_x = 1;\nextern int e, g;\nelsewhere = 2; z;\n"
                  "els e;\n"),
               in_body("   if (b)\n      x;\n   else_x = 1;\n   extern int e, g;\n"
                  "   elsewhere = 2; \n   z;\n   els e;\n")
            },
            layout_case{"ElseWithItsStatementInANestedIf",
               in_body("while (a)\nif (b)\nx;\nelse y;\nz;\nextern int e;\n"),
               in_body("   while (a)\n      if (b)\n         x;\n      else y;\n   z;\n"
                  "   extern int e;\n")
            },
            layout_case{"ElseIf", in_body("if (a)\nx;\nelse if (b)\ny;\nelse\nz;\n"),
               in_body("   if (a)\n      x;\n   else if (b)\n      y;\n   else\n      z;\n")
            },
            layout_case{"ElseAfterABracedIf", in_body("if (a) {\nx;\n}\nelse {\ny;\n}\n"),
               in_body("   if (a) \n   {\n      x;\n   }\n   else \n   {\n      y;\n   }\n")
            },
            // forEach is taken for a `for` header: the scan runs to the next ";" and ")".
            layout_case{"ForEachIsAForHeader", in_body("forEach(x);\ny);\nz;\n"),
               in_body("   forEach(x);\ny);\n      z;\n")
            },
            // A header without a semicolon is read on past its own parenthesis; the lines crossed
            // stay as they are, and the end of the input ends the scan.
            layout_case{"ForHeaderWithoutASemicolon",
               "void f()\n{\nfor (String s : list)\n  use(s);\ndone();\n}\n",
               "void f()\n{\n   for (String s : list)\n  use(s);\ndone();\n}\n"
            },
            // The line after a header that spans lines is also a continuation line.
            layout_case{"ForHeaderOverTwoLines", in_body("for (i = 0;\n  i < n; i++)\nx;\n"),
               in_body("   for (i = 0;\n  i < n; i++)\n         x;\n")
            },
            layout_case{"ForHeaderWithLiterals", in_body("for (c = ';'; s != \")\"; )\nx;\n"),
               in_body("   for (c = ';'; s != \")\"; )\n      x;\n")
            },
            layout_case{"ForAtLevelZeroStillIndentsItsBody", "for (;;)\nx;\ny;\n",
               "for (;;)\n   x;\ny;\n"
            },
            layout_case{"EscapedQuoteInALiteral", in_body("s = \"a\\\"b; c\";\n"),
               in_body("   s = \"a\\\"b; c\";\n")
            },
            layout_case{"LiteralOverTwoLines", in_body("s = \"a\\\nb\";\n"),
               in_body("   s = \"a\\\n   b\";\n")
            },
            // The splitter knows no literals: the brace goes to a line of its own, inside the literal.
            layout_case{"CharacterLiterals", in_body("c = '{'; d = ';';\n"),
               in_body("   c = '\n   {\n   '; \n   d = ';';\n")
            },
            layout_case{"OperatorSlash", in_body("x = a / b;\n"), in_body("   x = a / b;\n")},
            layout_case{"LineCommentAfterCode", in_body("x = 1 // c\n;\n"),
               in_body("   x = 1 // c\n   ;\n")
            },
            layout_case{"BlockCommentAfterCode", in_body("x /* c */ = 1;\n"),
               in_body("   x    /* c */ = 1;\n")
            },
            layout_case{"EmptyLinesStay", in_body("x;\n\n\ny;\n"), in_body("   x;\n\n\n   y;\n")},
            layout_case{"MoreClosingBracesThanOpening", "}\n}\nx;\n{\ny;\n}\n",
               "}\n}\nx;\n{\n   y;\n}\n"
            },
            layout_case{"CarriageReturnLineFeeds", "int f() {\r\nreturn 0;\r\n}\r\n",
               "int f() \n{\n   return 0;\n}\n"
            },
            layout_case{"NoFinalLineFeed", "int x;", "int x;\n"}, layout_case{"EmptyFile", "", ""},
            layout_case{"BackslashEndsTheLastLine", "x = 1; \\\n", "x = 1; \n\\\n"}),
         [](const auto& info)
         {
            return std::string(info.param.name);
         });

      // The same input at several widths. With tabs on, each full eight columns of indentation
      // become one tab and the rest stays blanks. At width 3, level two is 6 columns, all blanks,
      // and level three is 9, a tab and one blank. At width 4, level two is 8 columns, one tab,
      // and level three is 12, a tab and four blanks.
      INSTANTIATE_TEST_SUITE_P(
         Widths, Layout,
         ::testing::Values(
            layout_case{"Width1",
               nested_input,
               "void f() \n{\n if (a)\n  while (b) \n  {\n   x = 1;\n  }\n y = 2;\n}\n",
               {1, false}
            },
            layout_case{"Width8",
               nested_input,
               "void f() \n{\n        if (a)\n                while (b) \n"
               "                {\n                        x = 1;\n"
               "                }\n        y = 2;\n}\n",
               {8, false}
            },
            layout_case{"TabsWidth8",
               nested_input,
               "void f() \n{\n\tif (a)\n\t\twhile (b) \n\t\t{\n\t\t\tx = 1;\n\t\t}\n"
               "\ty = 2;\n}\n",
               {8, true}
            },
            layout_case{"TabsWidth4",
               nested_input,
               "void f() \n{\n    if (a)\n\twhile (b) \n\t{\n\t    x = 1;\n\t}\n"
               "    y = 2;\n}\n",
               {4, true}
            },
            layout_case{"TabsWidth3",
               nested_input,
               "void f() \n{\n   if (a)\n      while (b) \n      {\n\t x = 1;\n      }\n"
               "   y = 2;\n}\n",
               {3, true}
            }),
         [](const auto& info)
         {
            return std::string(info.param.name);
         });

      // A range-based `for` has no semicolon of its own: its header runs on to the first semicolon and
      // then to a parenthesis that closes more than it opened (here the end of the input, inside a
      // quote that a character literal left open), and the lines it takes keep their own blanks,
      // whatever the pieces the input comes in.
      TEST(ForHeader, ARangeBasedForTakesTheLinesAfterItAsTheyStand)
      {
         // The quoted `;` and `(` must not count for the header, so the first semicolon that does
         // is the one after `use(...)`. The apostrophe of `it's` then pairs with the first quote
         // of `'q'`, and the second quote opens a literal that is still open at the end of the
         // input.
         const std::string input =
            "void f() {\n    for (String s : list) {\n        use(s, \"a;(b\");\n"
            "  // it's here\r\n      x = 'q';\n    }\n    g();\n}\n";
         // The brace is on a line of its own because the splitter put it there, yet in the first
         // column because the re-indenter took it as part of the header. Even so, the carriage
         // return is dropped.
         const std::string expected =
            "void f() \n{\n   for (String s : list) \n{\n        use(s, \"a;(b\");\n"
            "  // it's here\n      x = 'q';\n    }\n    g();\n}\n";
         EXPECT_LAYOUT(input, expected);
         // Split once, as only the second pass is fed in pieces. The variable may share the
         // namespace's name: before `::` the language looks for namespaces and types and passes
         // over variables.
         const std::string split = split::split_text(input);
         // Size 1 puts a boundary between every two bytes, so also between the carriage return and
         // the line feed. The odd sizes move the boundaries against the text, and 64 lets whole
         // lines arrive together.
         for (const std::size_t chunk : {1, 2, 3, 7, 64})
         {
            // Made anew for each size: the run reads the source to its end, and the sink must hold
            // this round's text alone.
            io::string_source in(split, chunk);
            io::string_sink out;
            indent::reindent(in, {}, out, chunk);
            EXPECT_EQ(out.text, expected) << chunk;
         }
      }

      // Some text goes straight from the buffered input at once (a directive, a row of leading
      // blanks); input that comes in pieces of a few bytes goes a byte at a time instead, and must come
      // out the same, in both layouts.
      TEST(Pieces, TheLayoutIsTheSameWhateverThePiecesTheInputComesIn)
      {
         // Has directives with blanks before and after the `#`, one continued by a backslash, one
         // in the middle of a line, and one that ends the input without a line feed, next to rows
         // of mixed tabs and blanks before code and comments.
         const std::string input =
            "#include <a.h>\n#define LONG_NAME_OF_A_MACRO(x, y) ((x) + (y) * 2)\n"
            "\t  #  if defined(A) \\\n   && B\n#endif\r\nint f(int a) {\n\t\t  if (a)\n"
            "    \t x = 1; /* why */\n  else  y = 2;\n  z = a #pragma once\n"
            "        /*\n         * one\n         ** two */\n  return (a);\n}\n#define LAST 1";
         const indent::settings classic{};
         // With levels of 4 columns, one level is written as blanks and two as a tab, so both ways
         // of writing indentation occur.
         const indent::settings tabs{4, true};
         for (const indent::settings& s : {classic, tabs})
         {
            const std::string split = split::split_text(input);
            // The yardstick for all sizes. No expected text is written out here, so this test
            // shows that the pieces make no difference, not that the layout is right; the Layout
            // cases do that.
            const std::string whole = indent::reindent_text(split, s);
            for (const std::size_t chunk : {1, 2, 3, 7, 64})
            {
               io::string_source in(split, chunk);
               io::string_sink out;
               indent::reindent(in, s, out, chunk);
               EXPECT_EQ(out.text, whole) << "chunk " << chunk << ", tabs " << s.use_tabs;
            }
         }
      }

      // The pending line starts at 256 bytes and grows as a line needs, a byte at a time (the opening
      // parentheses) or a run at a time (words and blanks), and keeps every byte.
      TEST(PendingLine, GrowsForALongLine)
      {
         // 1500 times four bytes, so the first line is over 6000 bytes long. The 600 opening
         // parentheses of the second take it past 256 before one of them is closed. Neither line
         // holds a quote: a long line by itself does not stop the run, while a long literal does,
         // as the next tests show.
         std::string words;
         for (int i = 0; i < 1500; ++i) words += "a + ";
         const std::string opens(600, '(');
         const std::string closes(600, ')');
         EXPECT_LAYOUT(in_body("x = " + words + "b;\ng(" + opens + closes + ");\n"),
            in_body("   x = " + words + "b;\n   g(" + opens + closes + ");\n"));
      }

      // The limit counts the whole pending text, not just the literal: `x = "` is 5 bytes, so the
      // stop comes with 242 of the 300 letters taken, 5 + 242 = 247.
      TEST(OverflowStop, ALiteralOf300CharactersStopsAt247Pending)
      {
         const std::string literal(300, 'a');
         try
         {
            layout(in_body("x = \"" + literal + "\";\n"));
            // Reached when nothing was thrown. FAIL() records the failure and returns from the
            // test; it throws nothing by default, so the handler below does not take it for the
            // stop.
            FAIL() << "no overflow stop";
         }
         catch (const indent::overflow_stop& stop)
         {
            // The three blanks of the level are not part of what pending() gives, though the line
            // is inside a body.
            EXPECT_EQ(stop.pending(), "x = \"" + std::string(242, 'a'));
         }
      }

      TEST(OverflowStop, ALiteralThatFitsPasses)
      {
         const std::string literal(241, 'a');  // with `x = "` 246 pending, the most that passes
         EXPECT_LAYOUT("x = \"" + literal + "\";\n", "x = \"" + literal + "\";\n");
      }

      // The missing quote turns the rest of the input, closing brace and `int g;` included, into
      // literal. Far fewer than 247 bytes are pending, so here it is the end of the input within a
      // literal that raises the stop.
      TEST(OverflowStop, AnUnterminatedLiteralStopsAtTheEnd)
      {
         try
         {
            layout(in_body("puts(\"abc);\n") + "int g;\n");
            FAIL() << "no overflow stop";
         }
         catch (const indent::overflow_stop& stop)
         {
            EXPECT_EQ(stop.pending(), "") << "the literal's lines were written as they came";
         }
      }

      // Goes to the re-indenter directly. The backslash announces one more byte and the input ends
      // instead; the backslash must still be in the pending text, which is the whole input.
      TEST(OverflowStop, TheEndRightAfterABackslashInALiteral)
      {
         try
         {
            indent::reindent_text("x = \"ab\\");
            FAIL() << "no overflow stop";
         }
         catch (const indent::overflow_stop& stop)
         {
            EXPECT_EQ(stop.pending(), "x = \"ab\\");
         }
      }

      // The exception does not take back what was written: a caller is left with the two finished
      // lines in the sink, and the unfinished `c = 'x` is not among them. Single quotes open a
      // literal just as double quotes do.
      TEST(OverflowStop, OutputBeforeTheStopReachesTheSink)
      {
         io::string_source in("a;\nb;\nc = 'x");
         io::string_sink out;
         EXPECT_THROW(indent::reindent(in, {}, out), indent::overflow_stop);
         EXPECT_EQ(out.text, "a;\nb;\n");
      }

      // Like layout_case but without settings, as these cases all run with the default ones.
      struct raw_case
      {
         const char* name;
         std::string input;
         std::string expected;
      };

      void PrintTo(const raw_case& c, std::ostream* os)
      {
         *os << c.name;
      }

      // A fixture of its own, because a parameterized fixture is bound to one parameter type and
      // these cases skip the splitter.
      class EndOfInput : public ::testing::TestWithParam<raw_case>
      {
      };

      // Text that never came out of the splitter: the re-indenter on its own.
      TEST_P(EndOfInput, EndsTheRunAndKeepsEverything)
      {
         const std::string out = indent::reindent_text(GetParam().input);
         EXPECT_EQ(out, GetParam().expected);
         // Compares output and input without the hand-written text, so a loss that was also
         // written into `expected` would still show. Both sides go through squeeze() because the
         // run may add a line feed, as when `x:` comes out as `x:` and a line feed.
         EXPECT_EQ(squeeze(out), squeeze(GetParam().input));
      }

      // Each input breaks off in a different state of the re-indenter. A directive, a label, a
      // closing brace and a line comment get the line feed they lack; a `for` header, a lone
      // backslash and plain pending text come out as they are. A literal left open in a `for`
      // header is no overflow stop, unlike one left open elsewhere. Byte 26 passes through like
      // any other and the line after it is still read.
      INSTANTIATE_TEST_SUITE_P(
         Cases, EndOfInput,
         ::testing::Values(raw_case{"InAForHeader", "for (i = 0", "for (i = 0"},
            raw_case{"InAForHeaderLiteral", "for (s = \"ab", "for (s = \"ab"},
            raw_case{"InAForHeaderAfterABackslash", "for (c = \\", "for (c = \\"},
            raw_case{"InAPreprocessorLine", "#define X 1", "#define X 1\n"},
            raw_case{"AfterABackslash", "a\\", "a\\"},
            raw_case{"AfterAColon", "x:", "x:\n"},
            raw_case{"AfterAClosingBrace", "{\n}", "{\n}\n"},
            raw_case{"PendingText", "abc", "abc"},
            raw_case{"InALineComment", "x; // c", "x; // c\n"},
            raw_case{"Byte26IsData", "a\x1a;\nb;\n", "a\x1a;\nb;\n"}),
         [](const auto& info)
         {
            return std::string(info.param.name);
         });

   }  // namespace
}  // namespace lorvi::test
