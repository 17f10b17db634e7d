#include "split/splitter.h"

namespace lorvi::split {
namespace {

// Bytes from 128 up are never whitespace, whatever the locale.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view trim_end(std::string_view line) {
  std::size_t n = line.size();
  while (n > 0 && is_space(line[n - 1])) --n;
  return line.substr(0, n);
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
  const std::size_t brace = text.find_last_of("{}");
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

void split_braces(io::source& in, io::sink& out, std::size_t chunk) {
  io::input reader(in, chunk);
  io::output writer(out, chunk);
  try {
    for (std::string_view line = reader.get_line(); !line.empty(); line = reader.get_line()) {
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
