// Two builds of the second pass in one program, timed in turn on the same split text: what one
// process sees of both, in the same stretch of the machine, which runs of separate processes do
// not give on a machine whose speed changes from one second to the next.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "side.h"

namespace
{

   double cpu_ms()
   {
      timespec t{};
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
      return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
   }

   double median(std::vector<double> v)
   {
      std::sort(v.begin(), v.end());
      return v[v.size() / 2];
   }

}  // namespace

int main(int argc, char** argv)
{
   if (argc != 3)
   {
      std::fprintf(stderr, "usage: pair FILE ROUNDS\n");
      return 2;
   }
   std::ifstream in(argv[1], std::ios::binary);
   const std::string text((std::istreambuf_iterator<char>(in)), {});
   const int rounds = std::max(1, std::atoi(argv[2]));
   const std::string split = split_a(text);
   std::string out_a, out_b;
   out_a.reserve(split.size() * 2);
   out_b.reserve(split.size() * 2);
   pass_a(split, out_a);  // a warm-up of each
   pass_b(split, out_b);
   std::vector<double> ta, tb, ratio;
   for (int r = 0; r < rounds; ++r)
   {
      // A first in even rounds, B first in odd ones.
      double a = 0, b = 0;
      for (int k = 0; k < 2; ++k)
      {
         const bool run_a = (k == 0) == (r % 2 == 0);
         const double t = cpu_ms();
         run_a ? pass_a(split, out_a) : pass_b(split, out_b);
         (run_a ? a : b) = cpu_ms() - t;
      }
      ta.push_back(a);
      tb.push_back(b);
      ratio.push_back(b / a);
   }
   std::printf("%s: A %.2f ms, B %.2f ms (medians, %d rounds), B/A %.3f, paired B/A %.3f%s\n",
      argv[1], median(ta), median(tb), rounds, median(tb) / median(ta), median(ratio),
      out_a == out_b ? "" : ", OUTPUTS DIFFER");
   return out_a == out_b ? 0 : 1;
}
