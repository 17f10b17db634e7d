// The safe layout of the extended form: braces in literals, comments and directives stay where
// they are, directives and continued lines are copied whole, and what compiled still compiles.
#include <gtest/gtest.h>

#include <string>

#include "indent/settle.h"
#include "split/splitter.h"
#include "support/layout.h"

namespace lorvi::test
{
   namespace
   {

      indent::settings safe()
      {
         // Everything but `safe` keeps its default, so the cases below show what this one setting
         // does.
         indent::settings s;
         s.safe = true;
         return s;
      }

      struct safe_case
      {
         const char* name;
         std::string input;
         // Given byte for byte, including blanks inside literals, comments and continued lines.
         std::string expected;  ///< the settled safe layout
      };

      void PrintTo(const safe_case& c, std::ostream* os)
      {
         *os << c.name;
      }

      class SafeLayout : public ::testing::TestWithParam<safe_case>
      {
      };

      TEST_P(SafeLayout, SettlesToExactly)
      {
         const safe_case& c = GetParam();
         // Settling has to reach a text that another pass leaves alone. The first check pins that
         // text, the second runs one more pass over it and expects no change, and the third
         // compares it with the input through squeeze(), so that a wrong `expected` cannot hide
         // lost code.
         const indent::settled_text settled = indent::settle(c.input, safe());
         EXPECT_EQ(settled.text, c.expected);
         EXPECT_EQ(indent::layout_once(settled.text, safe()), settled.text);
         EXPECT_EQ(squeeze(settled.text), squeeze(c.input));
      }

      // Many inputs hold a character that would mislead a plain scan. Were the quote in 1'000
      // taken as the start of a literal, it would run on to the quote before `;'` and the
      // statements between would not be split. In u8R"x(a)" {, the )" is still content, as )x"
      // alone ends that string. The #error line has an odd apostrophe and an open parenthesis that
      // must not count towards the `for` header around it. Where a brace moves to its own line,
      // the literal's second line before it keeps its two blanks.
      INSTANTIATE_TEST_SUITE_P(
         KeptWhole, SafeLayout,
         ::testing::Values(
            safe_case{"BraceInAString", "void f() {\n    printf(\"{\");\n    if (x) { y(); }\n}\n",
               "void f()\n{\n   printf(\"{\");\n   if (x)\n   {\n      y();\n   }\n}\n"
            },
            safe_case{"BracesInCommentsAndCharacters",
               "void f() {\n    char c = '{';\n    /* { */ x();\n}\n",
               "void f()\n{\n   char c = '{';\n   /* { */ x();\n}\n"
            },
            safe_case{"ContinuedMacro", "#define F(x) do { \\\n    x; \\\n  } while (0)\nint a;\n",
               "#define F(x) do { \\\n    x; \\\n  } while (0)\nint a;\n"
            },
            safe_case{"DigitSeparators",
               "void f() {\n    long a = 1'000; char c = ';'; long b = 2'000;\n}\n",
               "void f()\n{\n   long a = 1'000;\n   char c = ';';\n   long b = 2'000;\n}\n"
            },
            safe_case{"StringContinuedByABackslash", "void f() {\n    s = \"ab\\\ncd\";\n}\n",
               "void f()\n{\n   s = \"ab\\\ncd\";\n}\n"
            },
            safe_case{"RawString", "void f() {\n    s = R\"(a {\n  b)\";\n}\n",
               "void f()\n{\n   s = R\"(a {\n  b)\";\n}\n"
            },
            safe_case{"RawStringWithADelimiter", "void f() {\n    s = u8R\"x(a)\" {\n  b)x\";\n}\n",
               "void f()\n{\n   s = u8R\"x(a)\" {\n  b)x\";\n}\n"
            },
            safe_case{"LineCommentContinuedByABackslash",
               "int f() {\n    // note \\\n    x = 2; return 9;\n    return 1;\n}\n",
               "int f()\n{\n   // note \\\n    x = 2; return 9;\n   return 1;\n}\n"
            },
            safe_case{"CommentInAForHeader",
               "void f() {\n    for (i = 0; i < n; /* :) ; */ ++i) x = 1;\n}\n",
               "void f()\n{\n   for (i = 0; i < n; /* :) ; */ ++i) x = 1;\n}\n"
            },
            safe_case{"LineCommentInAForHeader",
               "void f() {\n    for (i = 0; i < n; // up to n) ; {\n         ++i) x = 1;\n}\n",
               "void f()\n{\n   for (i = 0; i < n; // up to n) ; {\n         ++i) x = 1;\n}\n"
            },
            safe_case{"DigitSeparatorsInAForHeader",
               "void f() {\n    for (i = 1'000; i < n; ++i) { c = ')'; d = 1; }\n}\n",
               "void f()\n{\n   for (i = 1'000; i < n; ++i)\n   {\n      c = ')';\n      d = "
               "1;\n   }\n}\n"
            },
            safe_case{"RawStringInAForHeader",
               "void f() {\n    for (auto c : R\"x(a\")b;)x\") x = c;\n}\n",
               "void f()\n{\n   for (auto c : R\"x(a\")b;)x\") x = c;\n}\n"
            },
            safe_case{"RangeBasedForEndsAtItsParenthesis",
               "void f() {\n    for (auto &x : v) {\n        use(x);\n    }\n    if (y) {\n"
               "        z();\n    }\n}\n",
               "void f()\n{\n   for (auto &x : v)\n   {\n      use(x);\n   }\n   if (y)\n   {\n"
               "      z();\n   }\n}\n"
            },
            safe_case{"JavaForEachWithCallsInItsHeader",
               "class A {\n  void f() {\n    for (String s : names(a, (b)))\n      use(s);\n"
               "    done();\n  }\n}\n",
               "class A\n{\n   void f()\n   {\n      for (String s : names(a, (b)))\n"
               "         use(s);\n      done();\n   }\n}\n"
            },
            safe_case{"DirectiveInAForHeader",
               "void f() {\n    for (i = 0;\n#error it's odd (\n         i < n; ++i) {\n"
               "        s = \"a;b\";\n    }\n}\n",
               "void f()\n{\n   for (i = 0;\n#error it's odd (\ni < n; ++i)\n   {\n"
               "      s = \"a;b\";\n   }\n}\n"
            },
            safe_case{"ContinuedStringBeforeAMovedBrace",
               "void f() {\n    for (int i = puts(\"a\\\n  b\"); i < 0; ) {}\n}\n",
               "void f()\n{\n   for (int i = puts(\"a\\\n  b\"); i < 0; )\n   {\n   }\n}\n"
            },
            safe_case{"RawStringLineBeforeAMovedBrace",
               "void f() {\n    switch (puts(R\"(a\n  b)\")) {}\n}\n",
               "void f()\n{\n   switch (puts(R\"(a\n  b)\"))\n   {\n   }\n}\n"
            },
            safe_case{"TrailingBlanksInARawString", "void f() {\n    puts(R\"(a \n  )\");\n}\n",
               "void f()\n{\n   puts(R\"(a \n  )\");\n}\n"
            },
            safe_case{"BlockCommentOverLines", "void f() {\n/* a {\n   b { */ x();\n}\n",
               "void f()\n{\n   /* a {\n    *    b { */ x();\n}\n"
            }),
         [](const auto& info)
         {
            // The name becomes part of the test's name, so it has to be unique among these cases
            // and made of letters, digits and underscores.
            return std::string(info.param.name);
         });

      // Pins the difference between the two first passes on the same input. The classic one cuts
      // around a brace even inside a string, turning one line into three; the safe one returns the
      // line unchanged. Code that relies on the classic result is why a change to the safe
      // splitter must not leak into it.
      TEST(SafeLayout, TheClassicLayoutStillSplitsWhatItSplits)
      {
         EXPECT_EQ(split::split_text("printf(\"{\");\n"), "printf(\"\n{\n\");\n");
         EXPECT_EQ(split::split_text_safe("printf(\"{\");\n"), "printf(\"{\");\n");
      }

      // The sample has no literal, comment or directive, so the safe rules have nothing to protect
      // and both passes must agree byte for byte. It includes `} else {` and the initializer `{ 1,
      // 2 }`, where braces are cut or kept for other reasons than quoting.
      TEST(SafeLayout, OutsideLiteralsCommentsAndDirectivesItIsTheClassicFirstPass)
      {
         const std::string code =
            "int main(int argc, char **argv) {\n    if (argc > 1) {\n        return 0;\n    } else {\n"
            "        x = { 1, 2 };\n    }\n}\n";
         EXPECT_EQ(split::split_text_safe(code), split::split_text(code));
      }

   }  // namespace
}  // namespace lorvi::test
