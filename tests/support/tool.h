// The tool started as the tests of its guarantees start it: with a library preloaded that makes
// calls fail or changes names at a chosen moment (support/interpose.cpp), and as another user.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/process.h"

namespace lorvi::test
{

#if defined(__SANITIZE_ADDRESS__)
   inline constexpr bool sanitized = true;  // a preloaded library and the sanitizer's runtime do not mix
#else
   inline constexpr bool sanitized = false;
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
   inline constexpr bool shadowed = true;  // the sanitizer's shadow memory does not fit a small limit
#else
   inline constexpr bool shadowed = false;
#endif

   inline constexpr uid_t user = 1000;  ///< an ordinary user, member of the groups below
   inline constexpr gid_t user_group = 1000;
   inline constexpr gid_t shared_group = 2000;
   inline constexpr uid_t other_user = 1001;

#define REQUIRE_ROOT() \
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to own files as other users"

#define REQUIRE_PRELOAD() \
  if (::lorvi::test::sanitized)  \
  GTEST_SKIP() << "the preloaded test library does not run under AddressSanitizer"

   /// How the tool is started: with calls made to fail or a directory changed mid-run, and as
   /// which user.
   struct launch
   {
      std::vector<std::string> env;  ///< NAME=value settings for the preloaded library
      bool as_user = false;          ///< run as `user`, with the groups `user_group`, `shared_group`
   };

   /// Runs the tool with `args` in dir, as `how` says.
   process_result run_tool(const std::filesystem::path& dir, const std::vector<std::string>& args,
      const launch& how = {},
      std::chrono::milliseconds timeout = std::chrono::seconds(60));

}  // namespace lorvi::test
