/*
 * Feeds text through split_text and then reindent_text, and turns the outcome into a gtest
 * assertion. lays_out_as compares the result with the expected text byte for byte, then compares
 * result and input again through squeeze. On failure it prints the texts through shown, which
 * makes line ends and tabs visible.
 */
#include "support/layout.h"

#include "split/splitter.h"

namespace lorvi::test
{

   std::string layout(std::string_view input, const indent::settings& s)
   {
      return indent::reindent_text(split::split_text(input), s);
   }

   std::string squeeze(std::string_view text)
   {
      std::string kept;
      for (const char c : text)
      {
         if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f' && c != '*')
         {
            kept += c;
         }
      }
      return kept;
   }

   namespace
   {

      std::string shown(std::string_view text)
      {
         std::string out;
         for (const char c : text)
         {
            if (c == '\n')
            {
               out += "$\n";
            }
            else if (c == '\t')
            {
               out += "^I";
            }
            else
            {
               out += c;
            }
         }
         return out;
      }

   }  // namespace

   ::testing::AssertionResult lays_out_as(std::string_view input, std::string_view expected,
      const indent::settings& s)
   {
      const std::string actual = layout(input, s);
      if (actual != expected)
      {
         return ::testing::AssertionFailure() << "input:\n"
            << shown(input) << "expected ($ ends a line):\n"
            << shown(expected) << "actual:\n"
            << shown(actual);
      }
      // Reached only when the output equals expected, so this catches an expected text that itself
      // drops or adds something: input "a b;" laid out as "a;" gives "ab;" against "a;".
      if (squeeze(actual) != squeeze(input))
      {
         return ::testing::AssertionFailure() << "the layout lost or added text:\n" << shown(actual);
      }
      return ::testing::AssertionSuccess();
   }

}  // namespace lorvi::test
