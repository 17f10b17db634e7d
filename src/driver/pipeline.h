// The file pipeline: the file through the first pass into "lorvi.$$0", the backup, the
// split text under the file's name, the second pass into "lorvi.$$1", and the result
// under the file's name. All file input and output of the tool happens here.
#pragma once

#include <span>
#include <string_view>

#include "driver/messages.h"
#include "io/text_out.h"

namespace lorvi::driver
{

   /// Runs the tool on the arguments after the program's name and returns the exit code of a
   /// run that ended normally (0, or 1 for the usage text). Progress and success messages go to
   /// out. Every failure is thrown as `failure`, after the files are in the state its message
   /// describes.
   exit_code run(std::span<const std::string_view> args, io::text_out& out);

}  // namespace lorvi::driver
