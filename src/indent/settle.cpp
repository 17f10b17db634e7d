#include "indent/settle.h"

#include <algorithm>

#include "split/splitter.h"

namespace lorvi::indent {

std::string layout_once(std::string_view text, const settings& s) {
  return reindent_text(s.safe ? split::split_text_safe(text) : split::split_text(text), s);
}

int settle_bound(std::string_view text) {
  int most = 0;
  int on_line = 0;
  for (const char c : text) {
    if (c == '{') most = std::max(most, ++on_line);
    if (c == '\n') on_line = 0;
  }
  return 4 + most;
}

settled_text settle(std::string_view text, const settings& s) {
  const int bound = settle_bound(text);
  settled_text result{std::string(text), 0};
  for (;;) {
    std::string next = layout_once(result.text, s);
    if (next == result.text) return result;
    if (result.runs == bound) throw unsettled(result.runs + 1);
    result.text = std::move(next);
    result.runs += 1;
  }
}

}  // namespace lorvi::indent
