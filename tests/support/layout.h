// Runs text through the tool's two passes in memory and checks what came out.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "indent/reindent.h"

namespace lorvi::test
{

   /// Both passes, as the tool runs them on a file.
   std::string layout(std::string_view input, const indent::settings& s = {});

   /// The text without whitespace and stars: what no pass may change.
   std::string squeeze(std::string_view text);

   /// The layout of input is exactly expected, and keeps every byte of the input.
   ::testing::AssertionResult lays_out_as(std::string_view input, std::string_view expected,
      const indent::settings& s = {});

   inline indent::settings width(int w, bool tabs = false)
   {
      return {w, tabs};
   }

}  // namespace lorvi::test

#define EXPECT_LAYOUT(input, ...) EXPECT_TRUE(::lorvi::test::lays_out_as(input, __VA_ARGS__))
