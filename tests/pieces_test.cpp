// A long text laid out in pieces at once: the output is the layout of the whole, byte for byte,
// wherever the pieces begin (inside a comment, a literal, a struct, an #if, a directive).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "io/stream.h"
#include "layout/layout.h"
#include "layout/pieces.h"

namespace lorvi::test
{
   namespace
   {

      using layout::language;

      // Does with the pieces what format_text does in one pass; workers is the number of threads
      // and piece the size in bytes asked for.
      std::string in_pieces(const std::string& text, const layout::options& o, unsigned workers,
         std::size_t piece)
      {
         io::string_source in(text, 3000);  // read in short pieces, as from a pipe
         io::string_sink out;
         layout::format_in_pieces(in, o, out, workers, piece);
         return out.text;
      }

      /// Every piece size from one byte up to past the text, on two and on five threads.
      void expect_whole_layout(const std::string& text, language lang)
      {
         layout::options o;
         o.lang = lang;
         // Laid out once in a single pass; this is the reference for all 16 runs below, eight
         // piece sizes on two numbers of threads.
         const std::string whole = layout::format_text(text, o);
         // Sizes of a few bytes are shorter than nearly every line, so the text is split as finely
         // as the code allows. The last size is larger than the text, which leaves one piece and
         // covers the path with nothing to join; for the empty text it is 1.
         for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{16},
            std::size_t{40}, std::size_t{100}, std::size_t{333}, text.size() + 1
         })
         {
            for (const unsigned workers : {2u, 5u})
            {
               // Stops at the first difference, as the other sizes would mostly repeat the same
               // long output. This assertion returns from the function, which therefore has to
               // return void.
               ASSERT_EQ(in_pieces(text, o, workers, piece), whole)
                  << "pieces of " << piece << " bytes on " << workers << " threads";
            }
         }
      }

      struct pieces_case
      {
         const char* name;
         language lang;
         std::string text;
      };

      void PrintTo(const pieces_case& c, std::ostream* os)
      {
         *os << c.name;
      }

      // The cases are numbered by GoogleTest, as no naming function is given; the name that
      // PrintTo writes tells them apart.
      class Pieces : public ::testing::TestWithParam<pieces_case>
      {
      };

      TEST_P(Pieces, GiveTheLayoutOfTheWhole)
      {
         expect_whole_layout(GetParam().text, GetParam().lang);
      }

      // Hard to lay out from the middle: the brace of extern "C" opens in one #ifdef and closes in
      // another, both branches of #if defined(A) open a function that a single brace closes, and
      // the first comment holds brackets that must not count.
      const std::string header_file =
         "/* a header\n"
         "   over lines { ( */\n"
         "#ifndef X_H\n"
         "#define X_H\n"
         "#ifdef __cplusplus\n"
         "extern \"C\" {\n"
         "#endif\n"
         "struct point { int x; int y; };\n"
         "typedef struct {\n"
         "int a;\n"
         "} pair_t;\n"
         "int f(int a,\n"
         "int b);\n"
         "#if defined(A)\n"
         "int g(void) {\n"
         "#else\n"
         "int g(int x) {\n"
         "#endif\n"
         "return 0; }\n"
         "#ifdef __cplusplus\n"
         "}\n"
         "#endif\n"
         "#endif /* X_H */\n";

      // Each text has places where a piece can't know its state from its own lines. In
      // BranchesOpenAtTheStart there are #else, #endif and a closing brace with nothing open
      // before them, so the whole text is unbalanced too. In FormatOffRegions the second region is
      // never switched on again and runs to the end. CommentsAndLiterals hides braces and
      // directives inside a comment, a continued string and a raw string, where a piece that
      // starts there would take them for code.
      INSTANTIATE_TEST_SUITE_P(
         Texts, Pieces,
         ::testing::Values(
            pieces_case{"Empty", language::c_family, ""},
            pieces_case{"OneLineWithoutLineFeed", language::c_family, "int x = 1; int y = 2;"},
            pieces_case{"HeadersOneAfterAnother", language::c_family,
               header_file + header_file + "\n" + header_file
            },
            pieces_case{"Functions", language::c_family,
               "static int f(int a) {\n"
               "if (a) { return 1; } else { return 2; }\n"
               "}\n"
               "\n"
               "int main(void) {\n"
               "switch (x) { case 1: y(); break; default: break; }\n"
               "do { z(); } while (0);\n"
               "for (int i = 0;\n"
               "i < 3; ++i) { w(i); }\n"
               "return 0;\n"
               "}\n"
            },
            pieces_case{"CommentsAndLiterals", language::c_family,
               "/*\n"
               " * } { ( #endif\n"
               " */\n"
               "const char *s = \"a { \\\n"
               "b } c\";\n"
               "const char *r = R\"x(\n"
               "} ) #else\n"
               ")x\";\n"
               "// a comment that goes on \\\n"
               "   { over the line\n"
               "int a[] = {\n"
               "1, 2,\n"
               "3 };\n"
            },
            pieces_case{"DirectivesThatGoOn", language::c_family,
               "#define M(a) \\\n"
               "   do { a; } \\\n"
               "   while (0)\n"
               "#if 0\n"
               "int dead( {\n"
               "#else\n"
               "int live;\n"
               "#endif\n"
               "#define N /* a comment\n"
               "   in a directive */ 1\n"
               "int n = N;\n"
            },
            pieces_case{"BranchesOpenAtTheStart", language::c_family,
               "int a;\n"
               "#else\n"
               "int b;\n"
               "#endif\n"
               "}\n"
               "int c;\n"
               "#endif\n"
               "int d;\n"
            },
            pieces_case{"FormatOffRegions", language::c_family,
               "int a;\n"
               "// lorvi off\n"
               "int   b;  {\n"
               "// lorvi on\n"
               "}\n"
               "/* clang-format off */\n"
               "int   c;\n"
            },
            pieces_case{"Java", language::java,
               "package a;\n"
               "\n"
               "@Deprecated\n"
               "public class A {\n"
               "   String s = \"\"\"\n"
               "      { text\n"
               "      \"\"\";\n"
               "   void f() { g(x -> { return 1; }); }\n"
               "}\n"
               "class B extends A {\n"
               "   int[] a = {1, 2};\n"
               "}\n"
            },
            pieces_case{"AnyLanguage", language::unknown,
               "String s = \"\"\"\n"
               "{\n"
               "\"\"\";\n"
               "#define X 1\n"
               "int y;\n"
            }));

      // An empty file, or one that can't be opened, gives an empty string and no error, so the
      // caller has to check that it got enough text.
      std::string file_text(const std::filesystem::path& p)
      {
         // Binary mode keeps the bytes as they are on disk, with no change to line ends.
         std::ifstream f(p, std::ios::binary);
         std::ostringstream s;
         s << f.rdbuf();
         return s.str();
      }

      /// Real code: this project's sources one after another, and the fuzzer's inputs.
      TEST(Pieces, GiveTheLayoutOfTheWholeOnRealCode)
      {
         std::vector<std::filesystem::path> files;
         for (const char* dir : {LORVI_SOURCE_DIR "/src/layout", LORVI_SOURCE_DIR "/src/cli",
            LORVI_FUZZ_CORPUS_DIR
         })
         {
            // Throws if the directory doesn't exist, which fails the test instead of quietly
            // testing less.
            for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
            {
               if (entry.is_regular_file()) files.push_back(entry.path());
            }
         }
         // The order in which a directory is listed is unspecified. Sorting makes the joined text,
         // and with it the places where the pieces begin, the same from run to run for the same
         // files.
         std::sort(files.begin(), files.end());
         std::string text;
         for (const auto& p : files) text += file_text(p);
         // Guards against an almost empty set of files: with over 100,000 bytes even the largest
         // piece size below, 30,000, splits the text into at least four.
         ASSERT_GT(text.size(), std::size_t{100000});
         layout::options o;
         const std::string whole = layout::format_text(text, o);
         for (const std::size_t piece : {std::size_t{700}, std::size_t{4096}, std::size_t{30000}})
         {
            // Goes on after a difference, unlike the helper above, so the output shows which of
            // the three sizes fail.
            EXPECT_EQ(in_pieces(text, o, 4, piece), whole) << "pieces of " << piece << " bytes";
         }
         o.use_tabs = true;
         o.indent_width = 4;
         o.tab_width = 4;
         // The options have changed since whole was made, so the reference has to be laid out
         // anew.
         EXPECT_EQ(in_pieces(text, o, 3, 2048), layout::format_text(text, o)) << "with tabs";
      }

      /// A layout far larger than its piece (nesting ever deeper) is left to the one from the start.
      TEST(Pieces, GiveTheLayoutOfTheWholeWhereItIsHuge)
      {
         // The input is 2,000 bytes, 800 of braces that are never closed and 1,200 of statements.
         // At only one column a level, the 400 statements at depth 400 would already need 160,000
         // columns of indent, far more than a piece's own size suggests.
         std::string text;
         for (int i = 0; i < 400; ++i) text += "{\n";
         for (int i = 0; i < 400; ++i) text += "x;\n";
         expect_whole_layout(text, language::c_family);
      }

   }  // namespace
}  // namespace lorvi::test
