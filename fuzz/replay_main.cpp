// Runs the fuzz target on the files and folders named on the command line, for builds without
// libFuzzer: the seed corpus and every input that once failed are replayed as a test.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace
{

   void replay(const std::filesystem::path& file, int& count)
   {
      std::ifstream in(file, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
      ++count;
   }

}  // namespace

int main(int argc, char** argv)
{
   int count = 0;
   for (int i = 1; i < argc; ++i)
   {
      const std::filesystem::path path(argv[i]);
      if (std::filesystem::is_directory(path))
      {
         std::vector<std::filesystem::path> files;
         for (const auto& entry : std::filesystem::directory_iterator(path))
         {
            if (entry.is_regular_file()) files.push_back(entry.path());
         }
         for (const auto& file : files) replay(file, count);
      }
      else
      {
         replay(path, count);
      }
   }
   std::printf("replayed %d inputs\n", count);
   return count > 0 ? 0 : 1;
}
