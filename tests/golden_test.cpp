// Golden pairs: every tests/golden/NAME.in comes out as NAME.out with the default settings.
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

      // Only the .in files are listed, so a .out without its .in is never run. "a.b.in" gives
      // "a.b".
      std::vector<std::string> golden_names()
      {
         std::vector<std::string> found;
         for (const auto& entry : fs::directory_iterator(LORVI_GOLDEN_DIR))
         {
            if (entry.path().extension() == ".in") found.push_back(entry.path().stem().string());
         }
         // A directory is read in no fixed order; sorting keeps the order of the cases the same
         // from run to run.
         std::sort(found.begin(), found.end());
         return found;
      }

      class Golden : public ::testing::TestWithParam<std::string>
      {
      };

      TEST_P(Golden, MatchesItsExpectedOutput)
      {
         const fs::path base = fs::path(LORVI_GOLDEN_DIR) / GetParam();
         // The ending is appended as text, so a dot within the name stays: "a.b" becomes "a.b.in".
         const std::string input = read_file(base.string() + ".in");
         const std::string expected = read_file(base.string() + ".out");
         EXPECT_LAYOUT(input, expected);
      }

      INSTANTIATE_TEST_SUITE_P(Files, Golden, ::testing::ValuesIn(golden_names()), [](const auto& info)
      {
         std::string name;
         // googletest takes only letters, digits and underscores here: "if-else" becomes
         // "if_else".
         for (const char c : info.param) name += std::isalnum(c) ? c : '_';
         return name;
      });

   }  // namespace
}  // namespace lorvi::test
