// Where two texts differ, line by line, by libgit2's diff of two buffers.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace lorvi::git
{

   /// Lines of the first text replaced by lines of the second: from 0, a count of each.
   struct hunk
   {
      std::size_t old_start = 0;
      std::size_t old_lines = 0;
      std::size_t new_start = 0;
      std::size_t new_lines = 0;
   };

   /// The hunks that make `after` of `before`, in order, without context; nothing where libgit2
   /// cannot be loaded or fails.
   std::optional<std::vector<hunk>> line_hunks(std::string_view before, std::string_view after);

}  // namespace lorvi::git
