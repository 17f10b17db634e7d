// The extended command line: many files, directories, standard input, check and diff.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "io/text_out.h"

namespace lorvi::cli
{

   /// True when a command line whose first argument (after the program's name) is `first` is the
   /// extended form's: it begins with "--", or is -h or -V.
   bool is_extended(std::string_view first);

   /// For a classic command line whose file could not be read: a line for standard error that
   /// says what was probably meant, where the name is a directory or begins with "-"; else
   /// nothing.
   std::string classic_hint(std::string_view name);

   /// Runs the extended form and returns its exit code. The settled layout or check and diff
   /// output goes to out, messages to err. `input_closed`: standard input was closed when the
   /// process started (and stands on /dev/null).
   int run(std::span<const std::string_view> args, io::text_out& out, io::text_out& err,
      bool input_closed = false);

}  // namespace lorvi::cli
