/*
 * Turns two texts into the edits that lead from the first to the second. Both are cut into lines,
 * libgit2 or a plain comparison of common head and tail finds the line ranges that differ, and
 * each range becomes a start, an end and a replacement. The lines are views into the caller's
 * texts; the replacements are copies, so the result outlives its inputs.
 */
#include "lsp/edits.h"

#include <optional>

#include "git/diff.h"

namespace lorvi::lsp
{
   namespace
   {

      /// The lines of a text, each with its line feed (the last one may have none).
      std::vector<std::string_view> lines_of(std::string_view text)
      {
         std::vector<std::string_view> lines;
         for (std::size_t at = 0; at < text.size();)
         {
            const std::size_t lf = text.find('\n', at);
            // The line feed stays with its line, so "b" and "b\n" compare as different lines and a
            // missing final line feed shows up as a change.
            const std::size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
            lines.push_back(text.substr(at, end - at));
            at = end;
         }
         return lines;
      }

      /// Where line `index` of `lines` begins; past the last one, where the text ends.
      position start_of(const std::vector<std::string_view>& lines, std::size_t index)
      {
         if (index < lines.size() || lines.empty() || lines.back().ends_with('\n')) return {index, 0};
         return {lines.size() - 1, utf16_length(lines.back())};
      }

      std::string joined(const std::vector<std::string_view>& lines, std::size_t from, std::size_t count)
      {
         std::string text;
         for (std::size_t i = from; i < from + count; ++i) text += lines[i];
         return text;
      }

   }  // namespace

   std::size_t utf16_length(std::string_view text)
   {
      std::size_t units = 0;
      for (std::size_t i = 0; i < text.size();)
      {
         const auto c = static_cast<unsigned char>(text[i]);
         // The first byte gives the length of the sequence; 0 marks a byte that cannot begin one,
         // such as a stray continuation byte.
         const std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
         bool valid = length > 0 && i + length <= text.size();
         for (std::size_t k = 1; valid && k < length; ++k)
         {
            valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
         }
         if (!valid)
         {
            ++units;
            ++i;
            continue;
         }
         units += length == 4 ? 2 : 1;  // beyond the first plane: a surrogate pair
         i += length;
      }
      return units;
   }

   std::vector<text_edit> edits_between(std::string_view before, std::string_view after)
   {
      const std::vector<std::string_view> old_lines = lines_of(before);
      const std::vector<std::string_view> new_lines = lines_of(after);
      std::vector<git::hunk> hunks;
      if (const std::optional<std::vector<git::hunk>> found = git::line_hunks(before, after))
      {
         hunks = *found;
      }
      else if (before != after)
      {
         // Without libgit2: one edit, of what lies between the lines both begin and end with.
         std::size_t head = 0;
         while (head < old_lines.size() && head < new_lines.size() && old_lines[head] == new_lines[head]) ++head;
         std::size_t tail = 0;
         // The tail may only use lines the head left over. From "a\n" to "a\na\n" the head takes 1
         // line, none is left in the old text, and the hunk {1, 0, 1, 1} inserts one line;
         // counting "a\n" twice would make the subtraction below wrap around.
         while (tail < old_lines.size() - head && tail < new_lines.size() - head &&
            old_lines[old_lines.size() - 1 - tail] == new_lines[new_lines.size() - 1 - tail])
         {
            ++tail;
         }
         hunks.push_back({head, old_lines.size() - head - tail, head, new_lines.size() - head - tail});
      }
      std::vector<text_edit> edits;
      for (const git::hunk& h : hunks)
      {
         // The end is the start of the first line after the hunk. With no old lines start and end
         // meet and the edit inserts; with no new lines the text is empty and the edit deletes.
         edits.push_back({start_of(old_lines, h.old_start), start_of(old_lines, h.old_start + h.old_lines),
            joined(new_lines, h.new_start, h.new_lines)
         });
      }
      return edits;
   }

}  // namespace lorvi::lsp
