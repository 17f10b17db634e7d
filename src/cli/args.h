// The extended command line: its flags and paths.
#pragma once

#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "layout/state.h"

namespace lorvi::cli
{

   enum class mode
   {
      in_place,   ///< each file gets the settled layout
      to_stdout,  ///< the settled layout of one input on standard output
      check,      ///< the names of the files that would change
      diff,       ///< a unified diff for each file that would change
   };

   struct options
   {
      mode what = mode::in_place;
      std::optional<int> width;  ///< --width=N; else each file's .editorconfig, else 3
      std::optional<bool> tabs;  ///< --tabs; else each file's .editorconfig, else spaces
      std::optional<int> tab_width;  ///< --tab-width=N; else each file's .editorconfig, else 8
      bool backup = false;       ///< keep FILE.bak
      int jobs = 0;              ///< files at once; 0: the number of processors
      bool quiet = false;        ///< no line per changed file
      bool null_names = false;   ///< -z: --check's names end with a NUL byte, not a line feed
      bool input_closed = false;  ///< standard input was closed when the tool started
      /// --assume-filename: the name standard input's text is laid out as (its language, and the
      /// .editorconfig that applies to it)
      std::string assume_filename;
      /// --lines=A:B: only these lines of the one file may change
      std::optional<std::vector<layout::line_range>> lines;
      std::string since;  ///< --since=REV: only the lines that differ from REV may change
      std::vector<std::string> excludes;  ///< --exclude=PATTERN, gitignore patterns
      bool git_ignores = true;            ///< what git ignores is not walked into (--no-ignore)
      std::vector<std::string> extensions;  ///< --ext: more names the walk takes
      bool help = false;
      bool version = false;
      bool lsp = false;  ///< a language server on standard input and output
      std::vector<std::string> paths;  ///< files, directories, or "-" for standard input
   };

   /// A command line that cannot be run: the message says why.
   class usage_error : public std::runtime_error
   {
   public:
      using std::runtime_error::runtime_error;
   };

   /// The flags and paths of an extended command line (the arguments after the program's name).
   /// Throws usage_error.
   options parse(std::span<const std::string_view> args);

   /// The text of --help.
   std::string help_text();

}  // namespace lorvi::cli
