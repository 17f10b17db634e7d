// Each pass on a buffer in memory, without the file system: a change to a handler can be
// measured here. LORVI_BENCH_INPUT names a file to use; otherwise a generated C-like text is.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "indent/reindent.h"
#include "split/splitter.h"

namespace
{

   std::string generated_code()
   {
      std::string text;
      for (int i = 0; text.size() < (8u << 20); ++i)
      {
         const std::string n = std::to_string(i);
         text += "#include <header" + n + ".h>\n/* function " + n + "\n   does things */\n";
         text += "static int f" + n + "(int a, const char *s) {\n";
         text += "    if (a > " + n + ") {\n        return a; // larger\n    } else {\n";
         text += "        for (int i = 0; i < 10; i++) a += s[i] * 3;\n    }\n";
         text += "    switch (a) {\n        case 1: puts(\"one\"); break;\n        default: break;\n";
         text += "    }\n    return a ? a : -1;\n}\n";
      }
      return text;
   }

   /// Counts what it is given and keeps nothing, so that the figures are the pass's own and not
   /// those of growing a string (page faults on fresh memory, copies).
   class counting_sink final : public lorvi::io::sink
   {
   public:
      void write(const char* data, std::size_t n) override
      {
         benchmark::DoNotOptimize(data);
         bytes += n;
      }
      std::size_t bytes = 0;
   };

   const std::string& input()
   {
      static const std::string text = []
      {
         if (const char* path = std::getenv("LORVI_BENCH_INPUT"))
         {
            std::ifstream in(path, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
         }
         return generated_code();
      }();
      return text;
   }

   void BM_Split(benchmark::State& state)
   {
      const std::string& text = input();
      for (auto _ : state)
      {
         lorvi::io::string_source in(text);
         counting_sink out;
         lorvi::split::split_braces(in, out);
         benchmark::DoNotOptimize(out.bytes);
      }
      state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
   }

   void BM_Reindent(benchmark::State& state)
   {
      const std::string split = lorvi::split::split_text(input());
      for (auto _ : state)
      {
         lorvi::io::string_source in(split);
         counting_sink out;
         try
         {
            lorvi::indent::reindent(in, {}, out);
         }
         catch (const lorvi::indent::overflow_stop&)
         {
            state.SkipWithError("the input ends in the overflow stop");
            break;
         }
         benchmark::DoNotOptimize(out.bytes);
      }
      state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * split.size()));
   }

   BENCHMARK(BM_Split)->Unit(benchmark::kMillisecond);
   BENCHMARK(BM_Reindent)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
