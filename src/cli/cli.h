// The extended command line: many files, directories, standard input, check and diff.
#pragma once

#include <span>
#include <string_view>

#include "io/text_out.h"

namespace lorvi::cli
{

   /// True when the arguments (after the program's name) are the extended form's: the first one
   /// begins with "--".
   bool is_extended(std::span<const std::string_view> args);

   /// Runs the extended form and returns its exit code. The settled layout or check and diff
   /// output goes to out, messages to err. `input_closed`: standard input was closed when the
   /// process started (and stands on /dev/null).
   int run(std::span<const std::string_view> args, io::text_out& out, io::text_out& err,
      bool input_closed = false);

}  // namespace lorvi::cli
