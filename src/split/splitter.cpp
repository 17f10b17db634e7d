#include "split/splitter.h"

#include <string.h>  // memrchr

#include <algorithm>
#include <bit>
#include <cstdint>

#include "io/scan.h"

namespace lorvi::split {
namespace {

// Bytes from 128 up are never whitespace, whatever the locale.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
/// The bytes for which is_space() holds, but the line feed.
constexpr std::string_view blank_bytes = " \t\v\f\r";

std::string_view trim_end(std::string_view line) {
  std::size_t n = line.size();
  while (n > 0 && is_space(line[n - 1])) --n;
  return line.substr(0, n);
}

/// The index of the last "{" or "}", or npos.
std::size_t last_brace(std::string_view text) {
  const auto* open = static_cast<const char*>(::memrchr(text.data(), '{', text.size()));
  const auto* close = static_cast<const char*>(::memrchr(text.data(), '}', text.size()));
  if (open == nullptr && close == nullptr) return std::string_view::npos;
  const char* last = open == nullptr ? close : close == nullptr ? open : std::max(open, close);
  return static_cast<std::size_t>(last - text.data());
}

}  // namespace

void split_line(std::string_view line, io::output& out) {
  const std::string_view text = trim_end(line);
  if (text.empty()) {
    out.put('\n');
    return;
  }
  const std::size_t last = text.size() - 1;
  if (text[last] == '{') {
    // A line that ends in a brace: its leading whitespace goes, the blank before the brace stays.
    std::size_t first = 0;
    while (is_space(text[first])) ++first;
    if (first < last) {
      out.write(text.substr(first, last - first));
      out.put('\n');
    }
    out.write("{\n");
    return;
  }
  const std::size_t brace = last_brace(text);
  if (brace == std::string_view::npos || text[brace] == '}') {
    out.write(text);
    out.put('\n');
    return;
  }
  // The last brace opens inside the line: the text before it, the brace, the rest, each on a line.
  out.write(text.substr(0, brace));
  out.write("\n{\n");
  out.write(text.substr(brace + 1));
  out.put('\n');
}

namespace {

/// Splits the whole lines buffered in the reader and takes them. A line without an opening brace
/// and without trailing whitespace leaves the pass as it came, so runs of such lines are copied
/// at once; only the others go through split_line(). Line feeds, braces and blanks are found 64
/// bytes at a time (the bytes that follow the buffered ones are none of the first two), and a
/// stretch of 64 bytes in which no line changes needs no look at its lines.
void split_buffered_lines(io::input& reader, io::output& writer) {
  constexpr std::size_t stretch = 64;
  static_assert(io::input::padding >= stretch && io::input::sentinel != '\n' &&
                io::input::sentinel != '{');
  const std::string_view ahead = reader.buffered();
  const char* const begin = ahead.data();
  const char* const end = begin + ahead.size();
  const char* line = begin;        // start of the line looked at
  const char* unchanged = begin;   // start of the lines not yet written
  bool line_has_open = false;      // a "{" on this line, in the stretches before this one
  std::uint64_t blank_before = 0;  // the stretch before this one ended in whitespace
  for (const char* at = begin; at < end; at += stretch) {
    std::uint64_t feeds = io::match_mask64(at, "\n");
    std::uint64_t opens = io::match_mask64(at, "{");
    const std::uint64_t blanks = io::match_mask64(at, blank_bytes);
    // Line feeds that end a line in whitespace. (A line feed before one ends an empty line.)
    const std::uint64_t blank_ends = feeds & (blanks << 1 | blank_before);
    blank_before = blanks >> (stretch - 1);
    if ((opens | blank_ends) == 0 && !(line_has_open && feeds != 0)) {
      if (feeds != 0) line = at + stretch - std::countl_zero(feeds);
      continue;
    }
    while (feeds != 0) {
      const int bit = std::countr_zero(feeds);
      const char* lf = at + bit;
      const std::uint64_t below = (std::uint64_t{1} << bit) - 1;
      if (line_has_open || (opens & below) != 0 || (blank_ends >> bit & 1) != 0) {
        writer.write({unchanged, static_cast<std::size_t>(line - unchanged)});
        split_line({line, static_cast<std::size_t>(lf + 1 - line)}, writer);
        unchanged = lf + 1;
      }
      line = lf + 1;
      line_has_open = false;
      opens &= ~below;
      feeds &= feeds - 1;
    }
    if (opens != 0) line_has_open = true;
  }
  writer.write({unchanged, static_cast<std::size_t>(line - unchanged)});
  reader.skip(static_cast<std::size_t>(line - begin));
}

}  // namespace

void split_braces(io::source& in, io::sink& out, std::size_t chunk) {
  io::input reader(in, chunk);
  io::output writer(out, chunk);
  try {
    for (;;) {
      split_buffered_lines(reader, writer);
      // A line that goes on past the buffer, or the last one without a line feed.
      const std::string_view line = reader.get_line();
      if (line.empty()) break;
      split_line(line, writer);
    }
  } catch (...) {
    io::flush_quietly(writer);
    throw;
  }
  writer.flush();
}

std::string split_text(std::string_view text) {
  io::string_source in(text);
  io::string_sink out;
  split_braces(in, out);
  return std::move(out.text);
}

}  // namespace lorvi::split
