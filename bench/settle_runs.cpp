// How many runs real files take to settle: reads file names on standard input, one a line, and
// prints how many files settled after k runs, for each k, and how many stopped or did not settle.
// With "safe", the layout of the extended form.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>

#include "indent/settle.h"

int main(int argc, char** argv)
{
   // lorvi_settle_runs [WIDTH [t|-] [safe]]
   lorvi::indent::settings s{argc > 1 ? std::atoi(argv[1]) : 3,
      argc > 2 && std::string_view(argv[2]) == "t",
      argc > 3 && std::string_view(argv[3]) == "safe"
   };
   std::map<int, int> by_runs;
   int stopped = 0;
   int unsettled = 0;
   std::string name;
   while (std::getline(std::cin, name))
   {
      std::ifstream in(name, std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      try
      {
         by_runs[lorvi::indent::settle(text.str(), s).runs] += 1;
      }
      catch (const lorvi::indent::overflow_stop&)
      {
         stopped += 1;
      }
      catch (const lorvi::indent::unsettled&)
      {
         unsettled += 1;
         std::cerr << "unsettled: " << name << "\n";
      }
   }
   for (const auto& [k, n] : by_runs) std::printf("k=%d: %d files\n", k, n);
   std::printf("overflow stop: %d, unsettled: %d\n", stopped, unsettled);
}
