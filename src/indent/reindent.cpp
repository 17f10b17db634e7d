#include "indent/reindent.h"

#include "indent/formatter.h"

namespace lorvi::indent {

void reindent(io::source& in, const settings& s, io::sink& out, std::size_t chunk) {
  formatter f(in, out, s, chunk);
  run_to_end(f);
}

std::string reindent_text(std::string_view text, const settings& s) {
  io::string_source in(text);
  io::string_sink out;
  reindent(in, s, out, io::chunk_for(text.size()));
  return std::move(out.text);
}

}  // namespace lorvi::indent
