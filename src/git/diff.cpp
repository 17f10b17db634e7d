/*
 * Runs libgit2's line diff over two buffers and collects its hunks, counted from 0. The vector in
 * line_hunks() travels as the callback's payload, and take_hunk() appends to it.
 */
#include "git/diff.h"

#include "git/library.h"

namespace lorvi::git
{
   namespace
   {

      /// A count of lines at `start` as libgit2 gives it: from 1, and for no lines the line after
      /// which they go.
      std::size_t from_zero(int start, int lines)
      {
         // Start 5 with 2 lines gives 4; start 5 with no lines stays 5, the place after the fifth
         // line.
         return lines == 0 ? static_cast<std::size_t>(start) : static_cast<std::size_t>(start) - 1;
      }

      int take_hunk(const git_diff_delta*, const git_diff_hunk* h, void* payload)
      {
         static_cast<std::vector<hunk>*>(payload)->push_back({from_zero(h->old_start, h->old_lines),
            static_cast<std::size_t>(h->old_lines), from_zero(h->new_start, h->new_lines),
            static_cast<std::size_t>(h->new_lines)
         });
         // Anything but 0 would end the diff early.
         return 0;
      }

   }  // namespace

   std::optional<std::vector<hunk>> line_hunks(std::string_view before, std::string_view after)
   {
      const api* git = library();
      if (git == nullptr) return std::nullopt;
      git_diff_options opts = GIT_DIFF_OPTIONS_INIT;
      opts.context_lines = 0;
      opts.interhunk_lines = 0;
      // Without this a text holding a NUL byte would count as binary and yield no hunks.
      opts.flags = GIT_DIFF_FORCE_TEXT;
      std::vector<hunk> hunks;
      if (git->diff_buffers(before.data(), before.size(), nullptr, after.data(), after.size(), nullptr,
            &opts, nullptr, nullptr, take_hunk, nullptr, &hunks) < 0)
      {
         return std::nullopt;
      }
      return hunks;
   }

}  // namespace lorvi::git
