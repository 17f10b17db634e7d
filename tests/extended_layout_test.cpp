// The extended layout, construct by construct: exact input and output bytes, each output its own
// fixed point and the input's text but for whitespace.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "layout/layout.h"

namespace lorvi::test
{
   namespace
   {

      using layout::language;

      // One construct with the one output that is right for it. There is no field for options
      // other than the language, so these cases run with the defaults, which show in the expected
      // texts as three columns a level and braces of blocks on lines of their own. A case that
      // needs line ranges or tabs belongs in kept_case further down.
      struct layout_case
      {
         // Ends up as the last part of the test's name, so it has to be unique in its list and
         // made of letters, digits and underscores; GoogleTest stops the program at registration
         // otherwise.
         const char* name;
         // The same word can be laid out differently by language. As a Java word, operator is an
         // ordinary parameter name. With language::unknown the characters behind it decide: in
         // f(operator, 0) it is a name followed by a comma, while in A operator,(A) the comma
         // belongs to the operator, because a parenthesis follows it.
         language lang;
         // Much of the input has no indentation, so that the blanks in the result must come from
         // the layout. Where the input is indented, the columns can matter and should not be
         // tidied. An if that stands at column 2 below an else at column 2 goes on the chain; an
         // if at column 12 below an else at column 8 is the else's body. Comments before case
         // labels are placed by their columns in the same way.
         std::string input;
         // Compared byte for byte, the last line feed included: the input "class*{(x{} }{" has
         // none, and its result has one. The text must also be a finished layout in its own right,
         // since the test lays it out a second time and expects no change.
         std::string expected;
      };

      // Puts the case's name into failure messages in place of a dump of the object's bytes. The
      // input and the result need no printing here, as the comparisons in the test show the
      // strings that differ.
      void PrintTo(const layout_case& c, std::ostream* os)
      {
         *os << c.name;
      }

      /// The text without whitespace, and without the stars the layout gives a comment's lines.
      std::string text_of(std::string text)
      {
         // Removes the characters in place. The parameter is a copy, so the caller's string, which
         // the test still needs for its other checks, is not touched.
         std::erase_if(text, [](char c)
         {
            return c == ' ' || c == '\t' || c == '\n' || c == '*';
         });
         return text;
      }

      // Empty, as the cases need no shared setup; the class ties the parameter type to the test
      // and gives the instantiation below a name to refer to.
      class ExtendedLayout : public ::testing::TestWithParam<layout_case>
      {
      };

      // Each case is held to three conditions: the exact result, no change when that result is
      // laid out again, and the same characters as the input once whitespace and stars are left
      // out. They use EXPECT and not ASSERT, so one run reports each condition that fails. That
      // helps to tell a wrong column, where the first one fails alone, from lost text, where the
      // last one fails too.
      TEST_P(ExtendedLayout, LaysOutTheConstructAsAPersonWould)
      {
         // A reference is enough here: GoogleTest keeps the parameter for as long as the test
         // runs.
         const layout_case& c = GetParam();
         // Made anew for each case, so nothing set for one can reach the next. The same object
         // serves both passes below, which matters for the second: with other options a changed
         // result would say nothing about stability.
         layout::options o;
         o.lang = c.lang;
         // Kept in a variable because it is both the result to check and the input of the second
         // pass. For ParametersOverTwoLines the steps are these: "int b)" goes one level in for
         // the open parenthesis, to column 3; the brace moves from the end of that line to a line
         // of its own at column 0; return stands at column 3 inside the block; and "b);" at column
         // 6, one level for the block and one for the parenthesis of g.
         const std::string once = layout::format_text(c.input, o);
         // Exact bytes, so blanks at the end of a line, a missing line feed and a tab in place of
         // blanks all count as differences.
         EXPECT_EQ(once, c.expected);
         // A rule that looks at its input's columns or line breaks must come to the same decision
         // on its own output. The star added to a comment line has to be recognised the second
         // time and not doubled. An if laid out at its else's column must read as part of the
         // chain again, and one laid out three columns further in must read as the else's body
         // again. A rule that moved something by one level on each pass would pass the check above
         // and fail here.
         EXPECT_EQ(layout::format_text(once, o), once) << "not its own fixed point";
         // Guards the table as well as the layout. If the exact comparison holds and this one
         // fails, the input and the expected text of the case were typed with different
         // characters. If both fail, the layout dropped, added or reordered something other than
         // whitespace and stars.
         EXPECT_EQ(text_of(once), text_of(c.input)) << "text changed";
      }

      // Continuation lines show how levels add up. Below "rc = call(a, b," the c stands at column
      // 6, one level for the value after the equals sign and one for the open parenthesis; below
      // "int x =" the 5 stands at column 3, for the value alone. In the body of a function, the
      // second parameter line of "auto g = [&](int a," stands at column 9: three for the block,
      // then the same two levels. The lambda's brace goes back to the statement's column 3. A new
      // construct is added as one more layout_case with its own name.
      INSTANTIATE_TEST_SUITE_P(
         Constructs, ExtendedLayout,
         ::testing::Values(
            layout_case{"ParametersOverTwoLines", language::c_family,
               "int f(int a,\n"
               "int b) {\n"
               "return g(a,\n"
               "b);\n"
               "}\n",
               "int f(int a,\n"
               "   int b)\n"
               "{\n"
               "   return g(a,\n"
               "      b);\n"
               "}\n"
            },
            layout_case{"NestedParenthesesGoFurtherIn", language::c_family,
               "if (a &&\n"
               "(b ||\n"
               "c))\n"
               "x();\n",
               "if (a &&\n"
               "   (b ||\n"
               "      c))\n"
               "   x();\n"
            },
            layout_case{"ValueAfterEquals", language::c_family,
               "rc = call(a, b,\n"
               "c);\n"
               "int x =\n"
               "5;\n",
               "rc = call(a, b,\n"
               "      c);\n"
               "int x =\n"
               "   5;\n"
            },
            layout_case{"StringPiecesAfterEquals", language::c_family,
               "const char *s =\n"
               "\"a\"\n"
               "\"b\";\n",
               "const char *s =\n"
               "   \"a\"\n"
               "   \"b\";\n"
            },
            layout_case{"AnnotationsBelongToTheDeclaration", language::java,
               "@Override\n"
               "@Deprecated\n"
               "public String toString() {\n"
               "return \"x\";\n"
               "}\n",
               "@Override\n"
               "@Deprecated\n"
               "public String toString()\n"
               "{\n"
               "   return \"x\";\n"
               "}\n"
            },
            layout_case{"InitialisersOnOneLineStayAsWritten", language::c_family,
               "int a[] = {1, 2, 3};\n"
               "Point p{1, 2};\n"
               "auto v = std::vector<int>{1, 2};\n",
               "int a[] = {1, 2, 3};\n"
               "Point p{1, 2};\n"
               "auto v = std::vector<int>{1, 2};\n"
            },
            layout_case{"RowsOfAnInitialiser", language::c_family,
               "static const struct kv t[] = {\n"
               "{\"assert\", f},\n"
               "{\"b\", g}, };\n",
               "static const struct kv t[] = {\n"
               "   {\"assert\", f},\n"
               "   {\"b\", g},\n"
               "};\n"
            },
            layout_case{"JavaArrayInitialiser", language::java,
               "int[] a = new int[] {2, 3};\n"
               "@SuppressWarnings({\"a\", \"b\"})\n"
               "class A {}\n",
               "int[] a = new int[] {2, 3};\n"
               "@SuppressWarnings({\"a\", \"b\"})\n"
               "class A\n"
               "{\n"
               "}\n"
            },
            layout_case{"EnumIsABlock", language::java,
               "enum Color { RED, GREEN }\n",
               "enum Color\n"
               "{\n"
               "   RED, GREEN\n"
               "}\n"
            },
            layout_case{"IfBranchesEachOpeningABrace", language::c_family,
               "#if A\n"
               "void f(int a) {\n"
               "#else\n"
               "void f(int a, int b) {\n"
               "#endif\n"
               "body();\n"
               "}\n"
               "int after;\n",
               "#if A\n"
               "void f(int a)\n"
               "{\n"
               "#else\n"
               "void f(int a, int b)\n"
               "{\n"
               "#endif\n"
               "   body();\n"
               "}\n"
               "int after;\n"
            },
            // A text that begins inside a branch, or inside a block (a fragment, a piece of a
            // file): what follows is laid out as the first branch and the braces before it leave
            // it.
            layout_case{"ElseWithoutItsIfKeepsTheBranchBefore", language::c_family,
               "int a;\n"
               "#else\n"
               "namespace b {\n"
               "#endif\n"
               "int c;\n",
               "int a;\n"
               "#else\n"
               "namespace b\n"
               "{\n"
               "#endif\n"
               "int c;\n"
            },
            layout_case{"CloseBraceWithoutItsOpenEndsTheStatement", language::c_family,
               "int x = a\n"
               "}\n"
               "+ b;\n",
               "int x = a\n"
               "}\n"
               "+ b;\n"
            },
            // The layout breaks the initialiser's line after the block's {: its } then has rows
            // above it, and a line of its own, as it does when the layout is read again. A class
            // head goes on into an initialiser and a parenthesis: a brace there opens no class
            // (whose braces, put on lines, would make the initialiser one of rows).
            layout_case{"ClassHeadCarriedIntoParentheses", language::c_family,
               "class*{(x{} }{",
               "class*{(x{} }{\n"
            },
            // Inside the parenthesis left open, the block after ] keeps its touching braces.
            layout_case{"InitialiserClosedAfterABlockOnItsLine", language::c_family,
               "f{(]{} }\n",
               "f{(]{} }\n"
            },
            layout_case{"AccessSpecifiersOneLevelOut", language::c_family,
               "class A : public B {\n"
               "public:\n"
               "A(int v) : v_(v) {}\n"
               "private:\n"
               "int v_;\n"
               "};\n",
               "class A : public B\n"
               "{\n"
               "public:\n"
               "   A(int v) : v_(v)\n"
               "   {\n"
               "   }\n"
               "private:\n"
               "   int v_;\n"
               "};\n"
            },
            layout_case{"LineAfterTemplate", language::c_family,
               "template <typename T, typename U = int>\n"
               "struct X {\n"
               "T a;\n"
               "};\n",
               "template <typename T, typename U = int>\n"
               "struct X\n"
               "{\n"
               "   T a;\n"
               "};\n"
            },
            layout_case{"StructBodyThenTypedefName", language::c_family,
               "typedef struct {\n"
               "int a;\n"
               "} foo_t;\n",
               "typedef struct\n"
               "{\n"
               "   int a;\n"
               "} foo_t;\n"
            },
            layout_case{"ForHeaderOverSeveralLines", language::c_family,
               "for (int i = 0;\n"
               "i < n;\n"
               "i++) {\n"
               "x;\n"
               "}\n",
               "for (int i = 0;\n"
               "   i < n;\n"
               "   i++)\n"
               "{\n"
               "   x;\n"
               "}\n"
            },
            layout_case{"CaseLabelsOfAnyExpression", language::c_family,
               "switch (c) {\n"
               "case Color::Red: x(); break;\n"
               "case ('a'): y();\n"
               "default: z();\n"
               "}\n",
               "switch (c)\n"
               "{\n"
               "case Color::Red:\n"
               "   x();\n"
               "   break;\n"
               "case ('a'):\n"
               "   y();\n"
               "default:\n"
               "   z();\n"
               "}\n"
            },
            layout_case{"BitFieldsAreCode", language::c_family,
               "struct s {\n"
               "unsigned a : 1;\n"
               "unsigned b : 2;\n"
               "};\n",
               "struct s\n"
               "{\n"
               "   unsigned a : 1;\n"
               "   unsigned b : 2;\n"
               "};\n"
            },
            layout_case{"LineEndingInParenthesisBeforeABrace", language::c_family,
               "static const op t[] = {\n"
               "opmode(1, 2),\n"
               "opmode(3, 4)\n"
               "};\n"
               "int x;\n",
               "static const op t[] = {\n"
               "   opmode(1, 2),\n"
               "   opmode(3, 4)\n"
               "};\n"
               "int x;\n"
            },
            layout_case{"MacroCallsWithoutSemicolons", language::c_family,
               "DEFINE_X(a, b)\n"
               "DEFINE_Y(c)\n"
               "namespace n {\n"
               "int a;\n"
               "} // namespace n\n",
               "DEFINE_X(a, b)\n"
               "DEFINE_Y(c)\n"
               "namespace n\n"
               "{\n"
               "   int a;\n"
               "} // namespace n\n"
            },
            layout_case{"LambdaBodies", language::c_family,
               "auto f = [](int x) {\n"
               "return x;\n"
               "};\n"
               "std::sort(v.begin(), v.end(), [](int a, int b) { return a < b; });\n",
               "auto f = [](int x)\n"
               "{\n"
               "   return x;\n"
               "};\n"
               "std::sort(v.begin(), v.end(), [](int a, int b)\n"
               "{\n"
               "   return a < b;\n"
               "});\n"
            },
            layout_case{"NoBlankAddedInsideParentheses", language::c_family,
               "REQUIRE( T<U>{}.size() < 2 );\n"
               "foo([]{ f(); });\n",
               "REQUIRE( T<U>{}.size() < 2 );\n"
               "foo([]{\n"
               "   f();\n"
               "});\n"
            },
            // In the blocks of a lambda's body inside parentheses too: the } of an initialiser over
            // two lines keeps touching what it touched.
            layout_case{"NoBlankAddedInABlockInsideParentheses", language::c_family,
               "each([&](int i) {\n"
               "if (i) {\n"
               "v &= T{1,\n"
               "2};\n"
               "}\n"
               "});\n",
               "each([&](int i)\n"
               "{\n"
               "   if (i)\n"
               "   {\n"
               "      v &= T{1,\n"
               "         2};\n"
               "   }\n"
               "});\n"
            },
            // An if on the line after an else goes on the chain, at the else's level: no line is
            // joined to another.
            layout_case{"ElseThenIfOnTheNextLineGoesOnTheChain", language::c_family,
               "void f(void){\n"
               "  if( a ){\n"
               "    x();\n"
               "  }else\n"
               "  if( b ){\n"
               "    y();\n"
               "  }else{\n"
               "    z();\n"
               "  }\n"
               "}\n",
               "void f(void)\n"
               "{\n"
               "   if( a )\n"
               "   {\n"
               "      x();\n"
               "   }\n"
               "   else\n"
               "   if( b )\n"
               "   {\n"
               "      y();\n"
               "   }\n"
               "   else\n"
               "   {\n"
               "      z();\n"
               "   }\n"
               "}\n"
            },
            // An if on the line after an else and further in than it is the else's body.
            layout_case{"ElseThenIfFurtherInIsItsBody", language::c_family,
               "int f(int a, int b, int c) {\n"
               "    if (a)\n"
               "        if (b) return 1;\n"
               "        else\n"
               "            if (c) return 2;\n"
               "            else return 3;\n"
               "    else {\n"
               "        return 4;\n"
               "    }\n"
               "}\n",
               "int f(int a, int b, int c)\n"
               "{\n"
               "   if (a)\n"
               "      if (b) return 1;\n"
               "      else\n"
               "         if (c) return 2;\n"
               "         else return 3;\n"
               "   else\n"
               "   {\n"
               "      return 4;\n"
               "   }\n"
               "}\n"
            },
            // A comment before the first case label, or no further in than the last label stood,
            // goes with the label that follows; one further in stays with the statements above.
            layout_case{"CommentsBeforeCaseLabels", language::c_family,
               "int f(int v)\n"
               "{\n"
               "  switch (v) {\n"
               "  /* first */\n"
               "  case 1:\n"
               "    x();\n"
               "    /* on to two */\n"
               "  case 2:\n"
               "    /* two */\n"
               "    y();\n"
               "    break;\n"
               "  /* the rest */\n"
               "  default:\n"
               "    break;\n"
               "  }\n"
               "}\n",
               "int f(int v)\n"
               "{\n"
               "   switch (v)\n"
               "   {\n"
               "   /* first */\n"
               "   case 1:\n"
               "      x();\n"
               "      /* on to two */\n"
               "   case 2:\n"
               "      /* two */\n"
               "      y();\n"
               "      break;\n"
               "   /* the rest */\n"
               "   default:\n"
               "      break;\n"
               "   }\n"
               "}\n"
            },
            // synchronized heads a block only where ( follows it; an empty body inside parentheses
            // keeps its line.
            layout_case{"JavaSynchronizedMethodsAndEmptyBodiesInACall", language::java,
               "class A {\n"
               "  synchronized void f() throws E {\n"
               "    x();\n"
               "  }\n"
               "  void g() {\n"
               "    synchronized (this) {\n"
               "      y();\n"
               "    }\n"
               "    assertEquals(new T<String>() {}, t);\n"
               "  }\n"
               "}\n",
               "class A\n"
               "{\n"
               "   synchronized void f() throws E\n"
               "   {\n"
               "      x();\n"
               "   }\n"
               "   void g()\n"
               "   {\n"
               "      synchronized (this)\n"
               "      {\n"
               "         y();\n"
               "      }\n"
               "      assertEquals(new T<String>() {}, t);\n"
               "   }\n"
               "}\n"
            },
            // An enum constant's body without arguments is a class body; an annotation element's
            // default is an initialiser.
            layout_case{"JavaEnumConstantBodyAndAnnotationDefault", language::java,
               "enum State {\n"
               "  CLOSED {\n"
               "    State opposite() {\n"
               "      return OPEN;\n"
               "    }\n"
               "  },\n"
               "  OPEN;\n"
               "}\n"
               "@interface Req {\n"
               "  int[] more() default {1, 2};\n"
               "}\n",
               "enum State\n"
               "{\n"
               "   CLOSED\n"
               "   {\n"
               "      State opposite()\n"
               "      {\n"
               "         return OPEN;\n"
               "      }\n"
               "   },\n"
               "   OPEN;\n"
               "}\n"
               "@interface Req\n"
               "{\n"
               "   int[] more() default {1, 2};\n"
               "}\n"
            },
            // In C, operator is a name where what follows cannot follow C++'s operator; final can
            // be a goto label.
            layout_case{"OperatorAsANameAndALabelNamedFinal", language::c_family,
               "int f(int operator)\n"
               "{\n"
               "  switch (operator) {\n"
               "  case 1:\n"
               "    goto final;\n"
               "  }\n"
               "final:\n"
               "  return operator;\n"
               "}\n",
               "int f(int operator)\n"
               "{\n"
               "   switch (operator)\n"
               "   {\n"
               "   case 1:\n"
               "      goto final;\n"
               "   }\n"
               "final:\n"
               "   return operator;\n"
               "}\n"
            },
            // And C++'s operator keeps its names: operator= in a using declaration and a member.
            layout_case{"OperatorNamesInAClass", language::c_family,
               "struct S {\n"
               "  using B::operator=;\n"
               "  S& operator=(const S&) {\n"
               "    return *this;\n"
               "  }\n"
               "};\n",
               "struct S\n"
               "{\n"
               "   using B::operator=;\n"
               "   S& operator=(const S&)\n"
               "   {\n"
               "      return *this;\n"
               "   }\n"
               "};\n"
            },
            // static on a line of its own: the declaration after it begins at its level.
            layout_case{"StorageClassOnALineOfItsOwn", language::c_family,
               "static\n"
               "int f(int a,\n"
               "      int b) {\n"
               "\treturn a;\n"
               "}\n"
               "static\n"
               "int g(void) { return 0; }\n",
               "static\n"
               "int f(int a,\n"
               "   int b)\n"
               "{\n"
               "   return a;\n"
               "}\n"
               "static\n"
               "int g(void)\n"
               "{\n"
               "   return 0;\n"
               "}\n"
            },
            // A lambda's body after a macro in capitals (an attribute); one whose parameters went
            // on over lines, at the statement's level.
            layout_case{"LambdaBodiesAfterAMacroOrParametersOverLines", language::c_family,
               "void f() {\n"
               "  auto d = []() NO_ANALYSIS {\n"
               "    x();\n"
               "  };\n"
               "  auto g = [&](int a,\n"
               "      int b) {\n"
               "    return a;\n"
               "  };\n"
               "}\n",
               "void f()\n"
               "{\n"
               "   auto d = []() NO_ANALYSIS\n"
               "   {\n"
               "      x();\n"
               "   };\n"
               "   auto g = [&](int a,\n"
               "         int b)\n"
               "   {\n"
               "      return a;\n"
               "   };\n"
               "}\n"
            },
            // An anonymous class whose arguments went on over lines: its body one level in from the
            // statement.
            layout_case{"JavaAnonymousClassAfterArgumentsOverLines", language::java,
               "class A {\n"
               "  Iterator<E> f() {\n"
               "    return new Wrapped<E>(\n"
               "        delegate()) {\n"
               "      E next() {\n"
               "        return x;\n"
               "      }\n"
               "    };\n"
               "  }\n"
               "}\n",
               "class A\n"
               "{\n"
               "   Iterator<E> f()\n"
               "   {\n"
               "      return new Wrapped<E>(\n"
               "         delegate())\n"
               "      {\n"
               "         E next()\n"
               "         {\n"
               "            return x;\n"
               "         }\n"
               "      };\n"
               "   }\n"
               "}\n"
            },
            // In a row of an initialiser, one level further in for each parenthesis open.
            layout_case{"ContinuationInAnInitialisersRow", language::c_family,
               "static struct option o[] = {\n"
               "\tOPT(0, \"x\",\n"
               "\t    h(a,\n"
               "\t      b),\n"
               "\t    z),\n"
               "};\n",
               "static struct option o[] = {\n"
               "   OPT(0, \"x\",\n"
               "      h(a,\n"
               "         b),\n"
               "      z),\n"
               "};\n"
            },
            // The arguments of a call whose parenthesis begins the line below the name go on at
            // that line's level; the lines inside a group's parenthesis that begins a line, one
            // further in.
            layout_case{"ArgumentsBelowTheName", language::c_family,
               "extern struct cmd_list_element *add_cmd\n"
               "\t\t\t(const char *name, enum command_class theclass,\n"
               "\t\t\t cmd_simple_func_ftype *fun);\n"
               "int f(void)\n"
               "{\n"
               "  return\n"
               "    ((a == 1) &&\n"
               "     b(x)) ||\n"
               "    c;\n"
               "}\n",
               "extern struct cmd_list_element *add_cmd\n"
               "   (const char *name, enum command_class theclass,\n"
               "   cmd_simple_func_ftype *fun);\n"
               "int f(void)\n"
               "{\n"
               "   return\n"
               "      ((a == 1) &&\n"
               "         b(x)) ||\n"
               "      c;\n"
               "}\n"
            },
            // What goes on inside the group after return goes one further in, as a value after =.
            layout_case{"GroupAfterReturn", language::c_family,
               "int h(void)\n"
               "{\n"
               "    return (a\n"
               "            ? b\n"
               "            : c);\n"
               "}\n",
               "int h(void)\n"
               "{\n"
               "   return (a\n"
               "         ? b\n"
               "         : c);\n"
               "}\n"
            },
            // A class with a macro of any case before its name, or one after it and a base list, is
            // a class; a struct with two names and braces is a variable with its initialiser.
            layout_case{"ClassHeadsWithAMacroBeforeOrAfterTheName", language::c_family,
               "class Net_API A {\n"
               "public:\n"
               "    void f() { a(); b(); }\n"
               "};\n"
               "class socket_t ZMQ_FINAL : public base_t {\n"
               "public:\n"
               "    int fd;\n"
               "};\n"
               "struct stat st {};\n",
               "class Net_API A\n"
               "{\n"
               "public:\n"
               "   void f()\n"
               "   {\n"
               "      a();\n"
               "      b();\n"
               "   }\n"
               "};\n"
               "class socket_t ZMQ_FINAL : public base_t\n"
               "{\n"
               "public:\n"
               "   int fd;\n"
               "};\n"
               "struct stat st {};\n"
            },
            // A macro in capitals alone before a brace among statements heads a block; a comment
            // inside a value that goes on stays with it.
            layout_case{"AMacroHeadingABlockAndACommentInAValue", language::c_family,
               "void f(void) {\n"
               "    Q_FOREVER {\n"
               "        g(); h();\n"
               "    }\n"
               "    X y {1};\n"
               "    s = \"a\"\n"
               "        // note\n"
               "        \"b\";\n"
               "}\n",
               "void f(void)\n"
               "{\n"
               "   Q_FOREVER\n"
               "   {\n"
               "      g();\n"
               "      h();\n"
               "   }\n"
               "   X y {1};\n"
               "   s = \"a\"\n"
               "      // note\n"
               "      \"b\";\n"
               "}\n"
            },
            // else switch, while (a) for: the inner control's body one level further in, as on a
            // line of its own.
            layout_case{"AControlOnTheLineOfTheOneWhoseBodyItIs", language::c_family,
               "void f(int a, int b) {\n"
               "    if (a) g();\n"
               "    else switch (b) {\n"
               "    case 1:\n"
               "        h();\n"
               "    }\n"
               "    while (a) for (;;) {\n"
               "        x();\n"
               "    }\n"
               "}\n",
               "void f(int a, int b)\n"
               "{\n"
               "   if (a) g();\n"
               "   else switch (b)\n"
               "      {\n"
               "      case 1:\n"
               "         h();\n"
               "      }\n"
               "   while (a) for (;;)\n"
               "      {\n"
               "         x();\n"
               "      }\n"
               "}\n"
            },
            // What follows a macro in capitals alone on its line begins anew, whatever its first
            // word; a comment after an else, no further in than it, goes with the if on the chain.
            layout_case{"AfterALoneMacroAndACommentInAnElseChain", language::c_family,
               "SQLITE_EXTENSION_INIT1\n"
               "#if A\n"
               "# define X 0\n"
               "#else\n"
               "  const int one = 1;\n"
               "#endif\n"
               "void f(void){\n"
               "  if( a ){\n"
               "    x();\n"
               "  }else\n"
               "  /* c */\n"
               "  if( b ){\n"
               "    y();\n"
               "  }\n"
               "}\n",
               "SQLITE_EXTENSION_INIT1\n"
               "#if A\n"
               "# define X 0\n"
               "#else\n"
               "const int one = 1;\n"
               "#endif\n"
               "void f(void)\n"
               "{\n"
               "   if( a )\n"
               "   {\n"
               "      x();\n"
               "   }\n"
               "   else\n"
               "   /* c */\n"
               "   if( b )\n"
               "   {\n"
               "      y();\n"
               "   }\n"
               "}\n"
            },
            layout_case{"DoWhile", language::c_family,
               "do {\n"
               "x++;\n"
               "} while (x < 10);\n",
               "do\n"
               "{\n"
               "   x++;\n"
               "}\n"
               "while (x < 10);\n"
            },
            layout_case{"JavaSwitchExpression", language::java,
               "int y = switch (k) {\n"
               "case A -> 1;\n"
               "case B, C -> {\n"
               "yield 2;\n"
               "}\n"
               "default -> 3;\n"
               "};\n",
               "int y = switch (k)\n"
               "{\n"
               "case A -> 1;\n"
               "case B, C ->\n"
               "   {\n"
               "      yield 2;\n"
               "   }\n"
               "default -> 3;\n"
               "};\n"
            },
            layout_case{"JavaTextBlockKeepsItsBytes", language::java,
               "String s = \"\"\"\n"
               "    \"{0}\": {1}\n"
               "    \"\"\";\n"
               "int a;\n",
               "String s = \"\"\"\n"
               "    \"{0}\": {1}\n"
               "    \"\"\";\n"
               "int a;\n"
            },
            layout_case{"RawStringKeepsItsBytes", language::c_family,
               "auto s = R\"(a {\n"
               "  b)\";\n"
               "int a;\n",
               "auto s = R\"(a {\n"
               "  b)\";\n"
               "int a;\n"
            },
            layout_case{"MemberChain", language::java,
               "list.stream()\n"
               ".map(x -> x + 1)\n"
               ".filter(y -> {\n"
               "return y > 0;\n"
               "})\n"
               ".count();\n",
               "list.stream()\n"
               "   .map(x -> x + 1)\n"
               "   .filter(y ->\n"
               "   {\n"
               "      return y > 0;\n"
               "   })\n"
               "   .count();\n"
            },
            layout_case{"AnonymousClass", language::java,
               "Runnable r = new Runnable() {\n"
               "public void run() {\n"
               "x();\n"
               "}\n"
               "};\n",
               "Runnable r = new Runnable()\n"
               "{\n"
               "   public void run()\n"
               "   {\n"
               "      x();\n"
               "   }\n"
               "};\n"
            },
            layout_case{"ElseIfChainAndTryCatch", language::c_family,
               "if (a) x(); else if (b) y(); else { z(); }\n"
               "try {\n"
               "a();\n"
               "} catch (E e) {\n"
               "b();\n"
               "} finally {\n"
               "c();\n"
               "}\n",
               "if (a) x();\n"
               "else if (b) y();\n"
               "else\n"
               "{\n"
               "   z();\n"
               "}\n"
               "try\n"
               "{\n"
               "   a();\n"
               "}\n"
               "catch (E e)\n"
               "{\n"
               "   b();\n"
               "}\n"
               "finally\n"
               "{\n"
               "   c();\n"
               "}\n"
            },
            layout_case{"OneStatementALine", language::c_family,
               "void f(void) {\n"
               "again:\n"
               "if (x) goto again;\n"
               "a = 1; b = 2;\n"
               "{ x; }\n"
               "}\n",
               "void f(void)\n"
               "{\n"
               "again:\n"
               "   if (x) goto again;\n"
               "   a = 1;\n"
               "   b = 2;\n"
               "   {\n"
               "      x;\n"
               "   }\n"
               "}\n"
            },
            layout_case{"BlockCommentStarsAndDirectives", language::c_family,
               "/* a\n"
               "   b\n"
               "\t * c\n"
               " */\n"
               "#define M(x) \\\n"
               "    do { x; } \\\n"
               "    while (0)\n"
               "#if 0\n"
               "  { broken\n"
               "#endif\n"
               "int z;\n",
               "/* a\n"
               " *    b\n"
               " * c\n"
               " */\n"
               "#define M(x) \\\n"
               "    do { x; } \\\n"
               "    while (0)\n"
               "#if 0\n"
               "  { broken\n"
               "#endif\n"
               "int z;\n"
            },
            layout_case{"LineCommentOfADirectiveGoesOnOverLines", language::c_family,
               // The `/*` is in the comment, which the backslashes go on with: the code after it
               // is code.
               "#define X 1 // a \\\n"
               "  b \\\n"
               "  c /*\n"
               "int x; int y;\n"
               "#define Y /* d \\\n"
               "  */ 2 // e\n"
               "int z;\n",
               "#define X 1 // a \\\n"
               "  b \\\n"
               "  c /*\n"
               "int x;\n"
               "int y;\n"
               "#define Y /* d \\\n"
               "  */ 2 // e\n"
               "int z;\n"
            },
            layout_case{"ExternCInIfdef", language::c_family,
               "#ifdef __cplusplus\n"
               "extern \"C\" {\n"
               "#endif\n"
               "int f(void);\n"
               "#ifdef __cplusplus\n"
               "}\n"
               "#endif\n",
               "#ifdef __cplusplus\n"
               "extern \"C\"\n"
               "{\n"
               "#endif\n"
               "int f(void);\n"
               "#ifdef __cplusplus\n"
               "}\n"
               "#endif\n"
            },
            layout_case{"ThrowsGoesOn", language::java,
               "public void f()\n"
               "throws IOException {\n"
               "x();\n"
               "}\n",
               "public void f()\n"
               "   throws IOException\n"
               "{\n"
               "   x();\n"
               "}\n"
            },
            layout_case{"ReturnTypeOnALineOfItsOwn", language::c_family,
               "static void *\n"
               "xalloc(size_t n)\n"
               "{\n"
               "return 0;\n"
               "}\n",
               "static void *\n"
               "xalloc(size_t n)\n"
               "{\n"
               "   return 0;\n"
               "}\n"
            },
            // Attribute macros between a function's head and its body, the last a name alone.
            layout_case{"MacrosAfterAFunctionsHead", language::c_family,
               "void\n"
               "lock(struct lock *l)\n"
               "    ACQUIRES(l)\n"
               "    NO_THREAD_SAFETY_ANALYSIS\n"
               "{\n"
               "    switch (l->depth) {\n"
               "    case 0:\n"
               "        take(l);\n"
               "    }\n"
               "}\n",
               "void\n"
               "lock(struct lock *l)\n"
               "ACQUIRES(l)\n"
               "NO_THREAD_SAFETY_ANALYSIS\n"
               "{\n"
               "   switch (l->depth)\n"
               "   {\n"
               "   case 0:\n"
               "      take(l);\n"
               "   }\n"
               "}\n"
            },
            // A trailing return type that ends in * or &, then the body on its own line.
            layout_case{"TrailingReturnTypeOfAPointer", language::c_family,
               "auto find() -> Node&\n"
               "{\n"
               "if (a)\n"
               "return b;\n"
               "Node* const n = [&]() -> Node*\n"
               "{\n"
               "if (!x)\n"
               "return nullptr;\n"
               "return y;\n"
               "}();\n"
               "}\n",
               "auto find() -> Node&\n"
               "{\n"
               "   if (a)\n"
               "      return b;\n"
               "   Node* const n = [&]() -> Node*\n"
               "   {\n"
               "      if (!x)\n"
               "         return nullptr;\n"
               "      return y;\n"
               "   }();\n"
               "}\n"
            },
            // >>> closes three template arguments at once.
            layout_case{"ThreeAnglesCloseATemplateHeader", language::c_family,
               "template<typename A,\n"
               "   typename B = allocator<pair<const A, B>>>\n"
               "   class map {\n"
               "      int x;\n"
               "   public:\n"
               "      int y;\n"
               "   };\n",
               "template<typename A,\n"
               "   typename B = allocator<pair<const A, B>>>\n"
               "class map\n"
               "{\n"
               "   int x;\n"
               "public:\n"
               "   int y;\n"
               "};\n"
            },
            layout_case{"ThreeAnglesCloseJavaGenerics", language::java,
               "class Foo extends Bar<List<List<X>>> {\n"
               "void f() {\n"
               "h = new Base<Event<List<Integer>>>() {\n"
               "@Override protected void run() { }\n"
               "};\n"
               "}\n"
               "}\n",
               "class Foo extends Bar<List<List<X>>>\n"
               "{\n"
               "   void f()\n"
               "   {\n"
               "      h = new Base<Event<List<Integer>>>()\n"
               "      {\n"
               "         @Override protected void run()\n"
               "         {\n"
               "         }\n"
               "      };\n"
               "   }\n"
               "}\n"
            },
            // Java has no operator overloading: `operator` names a parameter.
            layout_case{"JavaOperatorIsAName", language::java,
               "class A {\n"
               "void replaceAll(UnaryOperator<E> operator) {\n"
               "f(operator);\n"
               "}\n"
               "void g() {\n"
               "}\n"
               "}\n",
               "class A\n"
               "{\n"
               "   void replaceAll(UnaryOperator<E> operator)\n"
               "   {\n"
               "      f(operator);\n"
               "   }\n"
               "   void g()\n"
               "   {\n"
               "   }\n"
               "}\n"
            },
            // Without a name to tell, what follows `operator` tells.
            layout_case{"OperatorAsANameWhereNoLanguageIsKnown", language::unknown,
               "void replaceAll(UnaryOperator<E> operator) {\n"
               "f(operator, 0);\n"
               "}\n"
               "bool operator==(const A&) const;\n"
               "A operator,(A);\n"
               "void g() {\n"
               "}\n",
               "void replaceAll(UnaryOperator<E> operator)\n"
               "{\n"
               "   f(operator, 0);\n"
               "}\n"
               "bool operator==(const A&) const;\n"
               "A operator,(A);\n"
               "void g()\n"
               "{\n"
               "}\n"
            },
            // The requirements of a requires expression are no blocks: { e } -> C; keeps its line.
            layout_case{"RequirementsOfARequiresExpression", language::c_family,
               "template<typename I>\n"
               "concept bidi = fwd<I>\n"
               "&& requires(I it)\n"
               "{\n"
               "{ --it } -> same_as<I&>;\n"
               "*it--;\n"
               "};\n"
               "template<typename T>\n"
               "concept has_type = requires { typename T::type; };\n",
               "template<typename I>\n"
               "concept bidi = fwd<I>\n"
               "   && requires(I it)\n"
               "{\n"
               "   { --it } -> same_as<I&>;\n"
               "   *it--;\n"
               "};\n"
               "template<typename T>\n"
               "concept has_type = requires { typename T::type; };\n"
            },
            // The declaration after a template header begins at its level, whatever its first word.
            layout_case{"LineAfterTemplateBeginningWithAnyWord", language::c_family,
               "template<typename T>\n"
               "  const typename A<T>::size_type\n"
               "  A<T>::npos;\n"
               "template<typename T>\n"
               "  [[nodiscard]] constexpr int\n"
               "  f(T x);\n"
               "template <class A> class P<A, void>\n"
               "{\n"
               "public:\n"
               "  int y;\n"
               "};\n",
               "template<typename T>\n"
               "const typename A<T>::size_type\n"
               "A<T>::npos;\n"
               "template<typename T>\n"
               "[[nodiscard]] constexpr int\n"
               "f(T x);\n"
               "template <class A> class P<A, void>\n"
               "{\n"
               "public:\n"
               "   int y;\n"
               "};\n"
            },
            // After an annotation whole on its line, the declaration begins, whatever its first
            // word.
            layout_case{"DeclarationAfterAnAnnotationBeginningWithAnyWord", language::java,
               "class A {\n"
               "@ForceInline\n"
               "final void run() {\n"
               "}\n"
               "@SuppressWarnings(\"unchecked\")\n"
               "<I> Node<I> eval() {\n"
               "}\n"
               "@Override public void f()\n"
               "throws X {\n"
               "}\n"
               "}\n",
               "class A\n"
               "{\n"
               "   @ForceInline\n"
               "   final void run()\n"
               "   {\n"
               "   }\n"
               "   @SuppressWarnings(\"unchecked\")\n"
               "   <I> Node<I> eval()\n"
               "   {\n"
               "   }\n"
               "   @Override public void f()\n"
               "      throws X\n"
               "   {\n"
               "   }\n"
               "}\n"
            },
            // A cast at a line's end after return: what is cast goes on, one level in. The throw()
            // after a declarator lists what it throws, and a body follows.
            layout_case{"CastAfterReturnAtALinesEnd", language::c_family,
               "Object* f() {\n"
               "return (Object*)\n"
               "make(c);\n"
               "}\n"
               "A& operator=(A& a) throw()\n"
               "{\n"
               "return *this;\n"
               "}\n",
               "Object* f()\n"
               "{\n"
               "   return (Object*)\n"
               "      make(c);\n"
               "}\n"
               "A& operator=(A& a) throw()\n"
               "{\n"
               "   return *this;\n"
               "}\n"
            },
            // A member function's ref-qualifier before its body.
            layout_case{"RefQualifiedMemberFunction", language::c_family,
               "struct S {\n"
               "string\n"
               "str() &&\n"
               "{\n"
               "if (a)\n"
               "b();\n"
               "}\n"
               "const string& str() const & { return s; }\n"
               "};\n",
               "struct S\n"
               "{\n"
               "   string\n"
               "   str() &&\n"
               "   {\n"
               "      if (a)\n"
               "         b();\n"
               "   }\n"
               "   const string& str() const &\n"
               "   {\n"
               "      return s;\n"
               "   }\n"
               "};\n"
            },
            // Arguments of a call that a continuation line opened go one in from that line.
            layout_case{"ArgumentsOfACallOnAContinuationLine", language::c_family,
               "int f() {\n"
               "return (Object*)\n"
               "make(\n"
               "a,\n"
               "b);\n"
               "}\n",
               "int f()\n"
               "{\n"
               "   return (Object*)\n"
               "      make(\n"
               "         a,\n"
               "         b);\n"
               "}\n"
            },
            // Members initialised with braces in a constructor's initialisers, then its body.
            layout_case{"BracedMembersOfAConstructorsInitialisers", language::c_family,
               "struct X {\n"
               "X(B* t)\n"
               ": to_{t}, off_{-1, -1}\n"
               "{\n"
               "if (a)\n"
               "b();\n"
               "}\n"
               "Y() : base<T>{1}, n_(2) {}\n"
               "};\n",
               "struct X\n"
               "{\n"
               "   X(B* t)\n"
               "      : to_{t}, off_{-1, -1}\n"
               "   {\n"
               "      if (a)\n"
               "         b();\n"
               "   }\n"
               "   Y() : base<T>{1}, n_(2)\n"
               "   {\n"
               "   }\n"
               "};\n"
            },
            // A T{...} in a call after another call in the statement is a T's; a lambda with a
            // trailing return type is a lambda, in a call or after =.
            layout_case{"BracesAfterAGroupAndLambdasWithAReturnType", language::c_family,
               "void g() {\n"
               "std::cout << f(1) << g(T{2});\n"
               "sort(v.begin(), v.end(), [](int a, int b) -> bool {\n"
               "if (a)\n"
               "return a < b;\n"
               "return false;\n"
               "});\n"
               "auto h = [](int a) -> bool { return a; };\n"
               "if (f()->ok) g(T{1});\n"
               "}\n",
               "void g()\n"
               "{\n"
               "   std::cout << f(1) << g(T{2});\n"
               "   sort(v.begin(), v.end(), [](int a, int b) -> bool\n"
               "   {\n"
               "      if (a)\n"
               "         return a < b;\n"
               "      return false;\n"
               "   });\n"
               "   auto h = [](int a) -> bool\n"
               "   {\n"
               "      return a;\n"
               "   };\n"
               "   if (f()->ok) g(T{1});\n"
               "}\n"
            },
            layout_case{"ClosingParenthesisAlone", language::c_family,
               "if (a ||\n"
               "b\n"
               ")\n"
               "{\n"
               "x();\n"
               "}\n",
               "if (a ||\n"
               "   b\n"
               ")\n"
               "{\n"
               "   x();\n"
               "}\n"
            },
            layout_case{"IfConstexpr", language::c_family,
               "if constexpr (N == 1)\n"
               "return a;\n"
               "else\n"
               "return b;\n",
               "if constexpr (N == 1)\n"
               "   return a;\n"
               "else\n"
               "   return b;\n"
            },
            layout_case{"OperatorNames", language::c_family,
               "struct A {\n"
               "A& operator=(const A&) { return *this; }\n"
               "bool operator<(A b) const { return 1; }\n"
               "using B::operator=;\n"
               "};\n",
               "struct A\n"
               "{\n"
               "   A& operator=(const A&)\n"
               "   {\n"
               "      return *this;\n"
               "   }\n"
               "   bool operator<(A b) const\n"
               "   {\n"
               "      return 1;\n"
               "   }\n"
               "   using B::operator=;\n"
               "};\n"
            },
            layout_case{"UnterminatedLiteralEndsWithItsLine", language::c_family,
               "int f() {\n"
               "puts(\"hello);\n"
               "}\n",
               "int f()\n"
               "{\n"
               "   puts(\"hello);\n"
               "}\n"
            },
            layout_case{"TrailingCommentKeepsItsColumn", language::c_family,
               "int a;      // one\n"
               "int bb;     // two\n",
               "int a;      // one\n"
               "int bb;     // two\n"
            },
            layout_case{"StructVariableWithInitialiser", language::c_family,
               "void f() {\n"
               "struct rlimit space {};\n"
               "}\n"
               "class DLL_EXPORT Foo {\n"
               "int a;\n"
               "};\n"
               "namespace a::b {\n"
               "int c;\n"
               "}\n"
               "template <class T> struct X<T*> {\n"
               "T z;\n"
               "};\n",
               "void f()\n"
               "{\n"
               "   struct rlimit space {};\n"
               "}\n"
               "class DLL_EXPORT Foo\n"
               "{\n"
               "   int a;\n"
               "};\n"
               "namespace a::b\n"
               "{\n"
               "   int c;\n"
               "}\n"
               "template <class T> struct X<T*>\n"
               "{\n"
               "   T z;\n"
               "};\n"
            },
            layout_case{"JavaClassHeads", language::java,
               "public class A extends B implements C, D {\n"
               "int x;\n"
               "}\n"
               "interface E extends F, G {\n"
               "}\n",
               "public class A extends B implements C, D\n"
               "{\n"
               "   int x;\n"
               "}\n"
               "interface E extends F, G\n"
               "{\n"
               "}\n"
            }),
         [](const auto& info)
         {
            // Gives tests such as
            // Constructs/ExtendedLayout.LaysOutTheConstructAsAPersonWould/DoWhile, so that one
            // construct can be picked with a filter. Without this function the cases would be
            // numbered, and a number would shift whenever a case is put in before it.
            return std::string(info.param.name);
         });

      // ---- What the layout is told to leave alone, and how it writes tabs.

      struct kept_case
      {
         // Used as the test's suffix and in failure messages, under the same rules for names as in
         // layout_case.
         const char* name;
         // Set on the options after the function below has made them, so a language chosen in that
         // function would be overwritten by this one.
         language lang;
         // A plain function pointer, which takes both the named functions below and lambdas
         // written in the list. A lambda converts to it if it captures nothing; one that needs
         // values must have them written in its body, as the tab cases do. It is called without a
         // check for null, so a case with nothing to set passes defaults.
         layout::options (*with)();  ///< the options beyond the language
         // Line numbers in a range count the lines of this text, from 1, and not those of the
         // result. Adding or removing a line here therefore changes what an existing range covers.
         std::string input;
         // Mixes lines copied from the input as they are with lines that are laid out. It need not
         // be a fixed point: most of a text may be kept in a form the layout would change if it
         // were asked to.
         std::string expected;
      };

      // An overload for this case type. It is chosen by the type of the parameter, so the one for
      // layout_case above does not serve here.
      void PrintTo(const kept_case& c, std::ostream* os)
      {
         *os << c.name;
      }

      // A fixture of its own, because a parameterised fixture has one parameter type and these
      // cases carry options that layout_case has no place for.
      class KeptLines : public ::testing::TestWithParam<kept_case>
      {
      };

      // Covers the two ways to leave lines alone, markers in comments and a list of line ranges,
      // and then the writing of indentation with tabs. The three share this test because they
      // differ in their options and texts and not in the steps.
      TEST_P(KeptLines, LaysOutOnlyWhatItIsAskedTo)
      {
         const kept_case& c = GetParam();
         // Calls the case's function, which returns a new options object. Each test thus starts
         // from its own copy, and the assignment below changes nothing that another case can see.
         layout::options o = c.with();
         // Has to follow the call above: the call supplies the whole object, so a language set
         // earlier would be lost with it.
         o.lang = c.lang;
         EXPECT_EQ(layout::format_text(c.input, o), c.expected);
      }

      // For cases that rely on markers in the text, or on having none. The list of ranges is left
      // unset here, and then the whole text is laid out except for marked regions. That differs
      // from an empty list, which no_lines below sets.
      layout::options defaults()
      {
         return {};
      }

      layout::options lines_3_to_4()
      {
         layout::options o;
         // The outer braces hold the list and the inner ones a single range, its first line and
         // its last.
         o.lines = std::vector<layout::line_range>{{3, 4}};
         return o;
      }

      layout::options lines_5_and_1()
      {
         layout::options o;
         o.lines = std::vector<layout::line_range>{{5, 5}, {1, 1}};
         return o;
      }

      // A range beyond the last line is no error and is not pulled back onto the text. It matches
      // nothing, and the text comes back unchanged.
      layout::options lines_past_the_end()
      {
         layout::options o;
         // Both ends lie far behind the six lines of the text it is used with, so no line falls
         // inside, not even the last.
         o.lines = std::vector<layout::line_range>{{100, 200}};
         return o;
      }

      // The counterpart of defaults: a list that is there but empty asks for no lines, and the
      // text comes back as it was. If an empty list were taken for an unset one, a caller with
      // nothing to lay out would get the whole text changed.
      layout::options no_lines()
      {
         layout::options o;
         // This assignment is what makes the difference. Without it the function would return the
         // same options as defaults, and the expected text, which equals the input, would no
         // longer hold.
         o.lines = std::vector<layout::line_range>{};
         return o;
      }

      // Indentation is counted in columns first and then written as tabs with blanks for what is
      // left over. Three levels of three columns are 9; with tab stops eight apart that is one tab
      // and one blank. Both parameters are plain ints, so swapped arguments would still compile:
      // the width of a level comes first, the distance between tab stops second. As it takes
      // arguments, it cannot stand in a case directly and is called from a small lambda there.
      layout::options tabs_of(int indent_width, int tab_width)
      {
         layout::options o;
         // Needed for the widths to show as tabs: the cases that leave it alone expect blanks.
         o.use_tabs = true;
         // Columns for one level, independent of the tab stops. It may be a multiple of their
         // distance, equal to it, or no multiple at all, and the three tab cases take one of each.
         o.indent_width = indent_width;
         // Decides how many columns one written tab stands for. It changes how an indentation is
         // spelled, not how deep it is: a level of 8 columns is two tabs with stops four apart.
         o.tab_width = tab_width;
         return o;
      }

      // Three blocks deep, so that the call inside reaches level 3. That depth matters for levels
      // of three columns, where levels 1 and 2, at columns 3 and 6, lie before the first tab stop
      // at 8 and level 3, at column 9, lies behind it. The three closing braces share a line with
      // the call, and each must come out on its own line, one level further out than the last.
      const std::string nested_blocks = "int f() {\nif (a) {\nif (b) {\nc(); } } }\n";
      const std::string five_lines =
         "int f() {\n"
         "   int a;\n"
         "  int b;\n"
         "    int c; int d;\n"
         "if (a) { b(); }\n"
         "}\n";

      // A marker's own line is kept too: "  // lorvi on" stays at column 2, and the layout takes
      // up again on the line after it. Nesting is followed through a kept region, but columns are
      // not: after "        int a;" at column 8 between markers, "int b;" goes to column 3. A word
      // after off makes no difference when a colon comes between, while offx is no marker. Lines
      // kept by a range do count as context, as two of the cases show.
      INSTANTIATE_TEST_SUITE_P(
         Regions, KeptLines,
         ::testing::Values(
            kept_case{"LorviOffToLorviOn", language::c_family, defaults,
               "int f() {\n"
               "// lorvi off\n"
               "int   table[] = { 1,2,\n"
               "                  3,4 };\n"
               "  // lorvi on\n"
               "int x; }\n",
               "int f()\n"
               "{\n"
               "// lorvi off\n"
               "int   table[] = { 1,2,\n"
               "                  3,4 };\n"
               "  // lorvi on\n"
               "   int x;\n"
               "}\n"
            },
            // The brace opened inside the region still counts for the lines after it.
            kept_case{"ClangFormatOffWithABraceInside", language::c_family, defaults,
               "void g() {\n"
               "  /* clang-format off */\n"
               "  if (x) {\n"
               "      y();\n"
               "  /* clang-format on */\n"
               "  }\n"
               "z(); }\n",
               "void g()\n"
               "{\n"
               "  /* clang-format off */\n"
               "  if (x) {\n"
               "      y();\n"
               "  /* clang-format on */\n"
               "   }\n"
               "   z();\n"
               "}\n"
            },
            // After code, and never closed: the rest of the file as it is, to its last byte.
            kept_case{"IndentOffAfterCodeLeftOpen", language::c_family, defaults,
               "void g() {\n"
               "   int a; /* *INDENT-OFF* */\n"
               "     int   b;\n"
               "int c; }\n"
               "int d;",
               "void g()\n"
               "{\n"
               "   int a; /* *INDENT-OFF* */\n"
               "     int   b;\n"
               "int c; }\n"
               "int d;"
            },
            kept_case{"AReasonAfterTheMarkerAndAWordThatIsNone", language::c_family, defaults,
               "int a;\n"
               "// clang-format off: a table\n"
               "  int    b;\n"
               "// clang-format on\n"
               "  int c;\n"
               "//lorvi offx\n"
               "  int d;\n",
               "int a;\n"
               "// clang-format off: a table\n"
               "  int    b;\n"
               "// clang-format on\n"
               "int c;\n"
               "//lorvi offx\n"
               "int d;\n"
            },
            // Not a comment the compiler sees, not a comment at all.
            kept_case{"NoMarkerInADeadBranchOrAString", language::c_family, defaults,
               "int f() {\n"
               "#if 0\n"
               "// lorvi off\n"
               "#endif\n"
               "    int a;\n"
               "const char *s = \"// lorvi off\";\n"
               "  int b; }\n",
               "int f()\n"
               "{\n"
               "#if 0\n"
               "// lorvi off\n"
               "#endif\n"
               "   int a;\n"
               "   const char *s = \"// lorvi off\";\n"
               "   int b;\n"
               "}\n"
            },
            kept_case{"JavaRegion", language::java, defaults,
               "class A {\n"
               "  // lorvi off\n"
               "  int[]   t = {1,\n"
               "      2};\n"
               "  // lorvi on\n"
               "  void f() { g(); }\n"
               "}\n",
               "class A\n"
               "{\n"
               "  // lorvi off\n"
               "  int[]   t = {1,\n"
               "      2};\n"
               "  // lorvi on\n"
               "   void f()\n"
               "   {\n"
               "      g();\n"
               "   }\n"
               "}\n"
            },
            kept_case{"LinesInsideARange", language::c_family, lines_3_to_4, five_lines,
               "int f() {\n"
               "   int a;\n"
               "   int b;\n"
               "   int c;\n"
               "   int d;\n"
               "if (a) { b(); }\n"
               "}\n"
            },
            // Line 5 follows the kept line 4, one column further in than its layout.
            kept_case{"TwoRangesOutOfOrder", language::c_family, lines_5_and_1, five_lines,
               "int f()\n"
               "{\n"
               "   int a;\n"
               "  int b;\n"
               "    int c; int d;\n"
               "    if (a)\n"
               "    {\n"
               "       b();\n"
               "    }\n"
               "}\n"
            },
            // Lines laid out among kept ones are indented as those are, by their nesting: a file of
            // another style is not left with lines of two.
            kept_case{"IndentedAsTheKeptLinesAround", language::c_family,
               []
               {
                  layout::options o;
                  o.lines = std::vector<layout::line_range>{{4, 4}};
                  return o;
               },
               "namespace n {\n"
               "int f(int a,\n"
               "      int b) {\n"
               "  if (a) { return b; }\n"
               "  return 0;\n"
               "}\n"
               "}\n",
               "namespace n {\n"
               "int f(int a,\n"
               "      int b) {\n"
               "   if (a)\n"
               "   {\n"
               "      return b;\n"
               "   }\n"
               "  return 0;\n"
               "}\n"
               "}\n"
            },
            // A region kept by a marker is no context: the lines after it are laid out as the
            // file's own.
            kept_case{"ARegionIsNoContext", language::c_family, defaults,
               "int f() {\n"
               "// lorvi off\n"
               "        int a;\n"
               "// lorvi on\n"
               "int b; }\n",
               "int f()\n"
               "{\n"
               "// lorvi off\n"
               "        int a;\n"
               "// lorvi on\n"
               "   int b;\n"
               "}\n"
            },
            kept_case{"ARangePastTheEnd", language::c_family, lines_past_the_end, five_lines, five_lines},
            kept_case{"NoRangeAtAll", language::c_family, no_lines, five_lines, five_lines},
            kept_case{"TabStopsFourApartOneTabALevel", language::c_family,
               []
               {
                  // A level is exactly one tab stop wide, so the number of tabs equals the depth:
                  // the innermost call has three, and no blanks are left over.
                  return tabs_of(4, 4);
               },
               nested_blocks,
               "int f()\n{\n\tif (a)\n\t{\n\t\tif (b)\n\t\t{\n\t\t\tc();\n\t\t}\n\t}\n}\n"
            },
            kept_case{"TabStopsFourApartTwoTabsALevel", language::c_family,
               []
               {
                  // Each level takes two tabs, 8 columns at 4 a tab, so the innermost call, at
                  // column 24, is written with six. A layout that wrote one tab for each level
                  // whatever the widths would pass the case before this one and fail here.
                  return tabs_of(8, 4);
               },
               nested_blocks,
               "int f()\n{\n\t\tif (a)\n\t\t{\n\t\t\t\tif (b)\n\t\t\t\t{\n\t\t\t\t\t\tc();\n"
               "\t\t\t\t}\n\t\t}\n}\n"
            },
            kept_case{"TabStopsEightApartThreeColumnsALevel", language::c_family,
               []
               {
                  // The level is narrower than a tab, so tabs and blanks mix. Columns 3 and 6 are
                  // written as blanks, since neither reaches the stop at 8; column 9 becomes one
                  // tab and one blank.
                  return tabs_of(3, 8);
               },
               nested_blocks,
               "int f()\n{\n   if (a)\n   {\n      if (b)\n      {\n\t c();\n      }\n   }\n}\n"
            }),
         [](const auto& info)
         {
            // Names the tests after their cases, as in Constructs above. The two lists are
            // separate, so a name used there may be used here again.
            return std::string(info.param.name);
         });

   }  // namespace
}  // namespace lorvi::test
