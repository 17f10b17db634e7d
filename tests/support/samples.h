// Texts shared by the tests of the real binary.
#pragma once

#include <string>

namespace lorvi::test
{

   /// A small C file and what the tool makes of it with the default width.
   inline const std::string sample_input =
      "#include <stdio.h>\n"
      "int main(void) {\n"
      "    if (1) {\n"
      "        puts(\"hi\"); return 0;\n"
      "    }\n"
      "}\n";

   inline const std::string sample_output =
      "#include <stdio.h>\n"
      "int main(void) \n"
      "{\n"
      "   if (1) \n"
      "   {\n"
      "      puts(\"hi\"); \n"
      "      return 0;\n"
      "   }\n"
      "}\n";

   /// The line that ends a run in place of one file.
   inline const std::string one_reformatted = "lorvi: 1 file reformatted, 0 already laid out\n";
   inline const std::string one_already = "lorvi: 0 files reformatted, 1 already laid out\n";
   inline const std::string one_failed =
      "lorvi: 0 files reformatted, 0 already laid out, 1 file failed\n";
   /// The line that ends a check of one file.
   inline const std::string one_unchecked =
      "lorvi: 0 files would be reformatted, 0 already laid out, 1 file could not be checked\n";

   inline std::string progress_line(const std::string& backup)
   {
      return "Original file has been backed up as " + backup + " ...\n";
   }

   inline std::string success_line(const std::string& file)
   {
      return file + " now has code that has been lorvi'd.\n";
   }

}  // namespace lorvi::test
