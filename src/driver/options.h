// The names and settings the command line gives.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "indent/state.h"

namespace lorvi::driver
{

   /// True when the name's extension (from the first "." of its last component) is ".bak" or
   /// ".BAK" exactly.
   bool has_backup_extension(std::string_view file_name);

   /// The backup name: everything from the first "." of the name's last component replaced by
   /// ".bak", or ".bak" appended when that component has no ".".
   std::string backup_name_for(std::string_view file_name);

   /// The width and tab settings from the arguments after the file name, in either order.
   /// Throws failure (exit 10) when the width is missing or out of range.
   indent::settings read_options(std::span<const std::string_view> args);

}  // namespace lorvi::driver
