// Compiled once for each build, with `lorvi` renamed (-Dlorvi=...) so that both fit in one
// program, and SPLIT and PASS named after the build.
#include "side.h"

#include <string>

#include "indent/reindent.h"
#include "split/splitter.h"

namespace
{

   struct keeping final : lorvi::io::sink
   {
      explicit keeping(std::string& s) : text(s)
      {
      }
      void write(const char* data, std::size_t n) override
      {
         text.append(data, n);
      }
      std::string& text;
   };

}  // namespace

std::string SPLIT(const std::string& text)
{
   lorvi::io::string_source in(text);
   lorvi::io::string_sink out;
   lorvi::split::split_braces(in, out);
   return out.text;
}

void PASS(const std::string& split, std::string& out)
{
   out.clear();
   lorvi::io::string_source in(split);
   keeping sink(out);
   lorvi::indent::reindent(in, {}, sink, lorvi::io::default_chunk);
}
