// The files an extended command line names: files as given, directories walked.
#pragma once

#include <string>
#include <vector>

namespace lorvi::git
{
   class patterns;
}

namespace lorvi::cli
{

   /// One file to work on, in the order of the arguments and of the walk.
   struct input
   {
      std::string path;    ///< as named, or found under a named directory; "-" for stdin
      std::string error;   ///< why it cannot be worked on, found while walking; or empty
      int error_code = 0;  ///< the exit code of that error
      long long size = 0;  ///< as the walk found it: the largest files are started first
      /// How much of `path` was named by the user; the directories below were found by the walk.
      std::size_t named = std::string::npos;
   };

   /// Names in one directory that look like the temporary files of a run of the tool, where
   /// those that no live run holds are to be removed.
   struct leftovers
   {
      std::string dir;                 ///< the directory, as a path
      std::size_t named = 0;           ///< how much of `dir` the user named
      std::vector<std::string> names;  ///< as the walk found them; none: the directory is to be read
   };

   /// What the paths of a command line come to.
   struct expansion
   {
      std::vector<input> inputs;
      /// The directories of named files, and those where a walk found such names, each once.
      std::vector<leftovers> temporaries;
   };

   /// What a walk leaves out, beyond hidden entries and links.
   struct walk_rules
   {
      std::vector<std::string> extensions;   ///< more extensions the walk takes (".inl")
      git::patterns* excludes = nullptr;     ///< --exclude: for named files and walks alike
      bool git_ignores = true;               ///< what git ignores is not walked into
   };

   /// The source files under each path: a file as it is, whatever its name; a directory walked
   /// in name order for C, C++ and Java files, hidden entries and symbolic links skipped, and
   /// what the rules leave out: paths that an exclude pattern takes (relative to the current
   /// directory), and, inside a git work tree, what git ignores (a named file is taken all the
   /// same). A directory or an entry that cannot be read or looked at is an input with its error,
   /// as is a directory whose ignore rules cannot be read safely; an entry that is gone meanwhile is
   /// skipped. A file reached twice (named twice, or named and found by a walk) is taken once,
   /// where it comes first.
   expansion expand(const std::vector<std::string>& paths, const walk_rules& rules);

   /// True for the extensions the walk takes, and for those of `more`.
   bool is_source_name(const std::string& name, const std::vector<std::string>& more = {});

}  // namespace lorvi::cli
