// The character reader: what it hands out, what it keeps of the past, and putting back.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "io/scan.h"
#include "support/harness.h"

namespace lorvi::indent
{
   namespace
   {

      using namespace std::string_literals;
      using test::harness;

      struct step
      {
         int c;              ///< what read_char() answers
         int prev_sig_char;  ///< and `prev_sig_char` after it
      };

      struct reader_case
      {
         const char* name;
         std::string input;
         std::vector<step> steps;
      };

      void PrintTo(const reader_case& c, std::ostream* os)
      {
         *os << c.name;
      }

      class CharacterReader : public ::testing::TestWithParam<reader_case>
      {
      };

      TEST_P(CharacterReader, HandsOutTheseCharacters)
      {
         harness h(GetParam().input);
         int n = 0;
         for (const step& s : GetParam().steps)
         {
            EXPECT_EQ(h.f.read_char(), s.c) << "character " << n;
            EXPECT_EQ(h.f.prev_sig_char, s.prev_sig_char) << "character " << n;
            ++n;
         }
      }

      constexpr int end = end_of_input;

      INSTANTIATE_TEST_SUITE_P(
         Cases, CharacterReader,
         ::testing::Values(
            reader_case{"EndOfInputEveryTime", "ab", {{'a', 0}, {'b', 'a'}, {end, 'b'}, {end, end}}},
            reader_case{"EmptyInput", "", {{end, 0}, {end, end}, {end, end}}},
            reader_case{
               "BlanksAreNotSignificant", "x \t\n", {{'x', 0}, {' ', 'x'}, {'\t', 'x'}, {'\n', 'x'}}
            },
            // A carriage return is never handed out, but it is seen as the last character.
            reader_case{"CarriageReturnLineFeed", "a\r\nb", {{'a', 0}, {'\n', '\r'}, {'b', '\n'}}},
            reader_case{"LoneCarriageReturn", "a\rb", {{'a', 0}, {'b', '\r'}, {end, 'b'}}},
            reader_case{"CarriageReturnAtTheEnd", "a\r", {{'a', 0}, {end, '\r'}}},
            reader_case{"CarriageReturnsInARow", "\r\r\rx", {{'x', '\r'}}},
            // Byte 26 is data like any other; the end is a value of its own.
            reader_case{"Byte26IsData", "\x1a\x1a", {{26, 0}, {26, 26}, {end, 26}}},
            reader_case{"HighBytes", "\x80\xff\xfe", {{128, 0}, {255, 128}, {254, 255}, {end, 254}}},
            reader_case{"NulByte", "\0a"s, {{0, 0}, {'a', 0}}}),
         [](const auto& info)
         {
            return std::string(info.param.name);
         });

      TEST(CharacterReaderPushback, AnyByteComesBackOnceAndLeavesTheHistory)
      {
         for (const int c : std::initializer_list<int>{0, 'x', '\n', 26, 128, 200, 255})
         {
            harness h("ab");
            EXPECT_EQ(h.f.read_char(), 'a');
            h.f.pushback = c;
            EXPECT_EQ(h.f.read_char(), c);
            EXPECT_EQ(h.f.last_char, c);
            EXPECT_EQ(h.f.prev_sig_char, 0) << "a character put back does not move the history";
            EXPECT_EQ(h.f.read_char(), 'b');
         }
      }

      TEST(CharacterReaderPushback, PeekAndTake)
      {
         harness h("xy");
         EXPECT_EQ(h.f.peek(), 'x');
         EXPECT_EQ(h.f.peek(), 'x');
         h.f.take();
         EXPECT_EQ(h.f.read_char(), 'y');
         EXPECT_EQ(h.f.peek(), end);
         EXPECT_EQ(h.f.read_char(), end);
         EXPECT_EQ(h.f.read_char(), end);
      }

      TEST(CharacterReaderPushback, LineFeedPutBackKeepsTheLinesLastCharacter)
      {
         harness h("f(x)  \n");
         for (int i = 0; i < 7; ++i) h.f.read_char();
         EXPECT_EQ(h.f.last_char, '\n');
         EXPECT_EQ(h.f.prev_sig_char, ')');
         h.f.pushback = '\n';
         EXPECT_EQ(h.f.read_char(), '\n');
         EXPECT_EQ(h.f.prev_sig_char, ')');
      }

      TEST(CharacterReaderStreaming, SameCharactersWhateverTheChunkSize)
      {
         const std::string text = "a\r\n\x1a\xff b\r\r";
         for (const std::size_t chunk : {1, 2, 3, 4096})
         {
            harness h(text, {}, chunk);
            std::string seen;
            for (int c = h.f.read_char(); c != end; c = h.f.read_char()) seen += static_cast<char>(c);
            EXPECT_EQ(seen, "a\n\x1a\xff b") << chunk;
         }
      }

      // Runs end at the first byte of a set, found by testing 16 bytes at once: the vector test and
      // the plain one agree on every byte value, for sets of one to sixteen bytes.
      TEST(BlockScan, VectorTestAgreesWithBytewise)
      {
         std::mt19937 random(11);
         const std::string sets[] = {"\n",
            "{",
            "\r\n",
            "\r\n*",
            "\r\\\"\n",
            std::string("\0\xff\x80", 3),
            "\t\n\r \"#'()/:;?\\{}"
         };
         for (const std::string& set : sets)
         {
            for (int round = 0; round < 2000; ++round)
            {
               char block[io::block_size];
               for (char& b : block)
               {
                  b = random() % 2 == 0 ? set[random() % set.size()] : static_cast<char>(random() % 256);
               }
               EXPECT_EQ(io::match_mask(block, set), io::match_mask_bytewise(block, set));
            }
         }
      }

      // Where the processor has it, runs are found 32 bytes at a time; the first byte of the set is
      // the one the plain test finds, wherever it lies in the block or after it, whatever the bytes.
      TEST(BlockScan, WideScanFindsTheFirstByteOfTheSet)
      {
         if (!io::wide_scan_available()) GTEST_SKIP() << "no 32-byte test on this processor";
         std::mt19937 random(12);
         const std::string sets[] = {
            "\r\n", "\r\n*", "\r\\\"\n", "\r\t\n \"#'()/:;?\\{}", "\r\n\"'#()/:;?\\{}", "\r\x7f\x01"
         };
         for (const std::string& set : sets)
         {
            const io::nibble_set nibbles = io::nibbles_of(set);
            for (int round = 0; round < 3000; ++round)
            {
               // The first byte of the set at any offset up to three blocks on, after bytes of every value.
               std::vector<char> text(96 + 32);
               const std::size_t first = random() % 96;
               for (std::size_t i = 0; i < text.size(); ++i)
               {
                  char b;
                  do
                  {
                     b = static_cast<char>(random() % 256);
                  }
                  while (i < first && set.find(b) != std::string::npos);
                  text[i] = i == first ? set[random() % set.size()] : b;
               }
               EXPECT_EQ(io::find_first_wide(text.data(), nibbles), first) << round;
            }
         }
      }

   }  // namespace
}  // namespace lorvi::indent
