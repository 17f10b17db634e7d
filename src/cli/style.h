// The width and tab settings of one file: the command line's, else its .editorconfig's.
#pragma once

#include <string>

#include "cli/args.h"
#include "indent/state.h"

namespace lorvi::cli {

/// The settings for the file at `path` ("-" for standard input: the command line's and the
/// defaults only). A setting given on the command line wins; the others come from the
/// `indent_style`, `indent_size` and `tab_width` that .editorconfig gives the file, else from the
/// defaults (3 columns, spaces).
indent::settings settings_for(const std::string& path, const options& o);

}  // namespace lorvi::cli
