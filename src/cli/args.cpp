/*
 * Turns the arguments of an extended command line into one options value, or throws usage_error
 * with the message for the user. getopt_long splits the arguments, the table gives each long name
 * its code, and a switch on that code stores the value, with small helpers that refuse malformed
 * numbers, line ranges and extension lists. Rules about single options are checked while they are
 * read; rules about combinations wait until the mode and the paths are known. getopt keeps its
 * state in process-wide variables, so two parses must not run at the same time. The help text
 * restates the same options, limits and exclusions by hand, so a change to one belongs in the
 * other.
 */
#include "cli/args.h"

#include <getopt.h>

#include <charconv>

namespace lorvi::cli
{
   namespace
   {

      // The codes getopt_long returns for long options. They share one switch with the short
      // options, whose codes are their characters, so they start far above any character: 'z' or
      // the '?' of an error can never be taken for a long flag.
      enum flag : int
      {
         width_flag = 1000,
         tabs_flag,
         backup_flag,
         jobs_flag,
         quiet_flag,
         check_flag,
         diff_flag,
         stdout_flag,
         help_flag,
         version_flag,
         assume_flag,
         tab_width_flag,
         lines_flag,
         since_flag,
         exclude_flag,
         no_ignore_flag,
         ext_flag,
         lsp_flag
      };

      // With nullptr as the third field getopt_long returns the code in the fourth instead of
      // storing it somewhere. The entry of nulls and zeros ends the table and has to stay last, as
      // the search has no other way to know where to stop.
      constexpr option long_options[] = {
         {"width", required_argument, nullptr, width_flag},
         {"tabs", no_argument, nullptr, tabs_flag},
         {"backup", no_argument, nullptr, backup_flag},
         {"jobs", required_argument, nullptr, jobs_flag},
         {"quiet", no_argument, nullptr, quiet_flag},
         {"check", no_argument, nullptr, check_flag},
         {"diff", no_argument, nullptr, diff_flag},
         {"stdout", no_argument, nullptr, stdout_flag},
         {"help", no_argument, nullptr, help_flag},
         {"version", no_argument, nullptr, version_flag},
         {"assume-filename", required_argument, nullptr, assume_flag},
         {"tab-width", required_argument, nullptr, tab_width_flag},
         {"lines", required_argument, nullptr, lines_flag},
         {"since", required_argument, nullptr, since_flag},
         {"exclude", required_argument, nullptr, exclude_flag},
         {"no-ignore", no_argument, nullptr, no_ignore_flag},
         {"ext", required_argument, nullptr, ext_flag},
         {"lsp", no_argument, nullptr, lsp_flag},
         {nullptr, 0, nullptr, 0},
      };

      /// A whole decimal number from lo to hi, or nothing.
      std::optional<int> number_in(std::string_view text, int lo, int hi)
      {
         int value = 0;
         // from_chars skips no spaces and takes no plus sign, so " 4" and "+4" fail as an empty
         // text does. A number too large for int comes back as an error, not as a wrapped value.
         const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
         // The comparison of end is what makes the number whole: "4x" parses as 4 but stops before
         // the x, and is refused. "-1" parses to its end and falls to the range test.
         if (error != std::errc() || end != text.data() + text.size() || value < lo || value > hi)
         {
            return std::nullopt;
         }
         return value;
      }

      /// FIRST:LAST, line numbers from 1.
      std::optional<layout::line_range> range_in(std::string_view text)
      {
         // The first colon divides the text. In "1:2:3" the second part is "2:3", which stops at
         // its own colon and is refused by the test for a whole number.
         const std::size_t colon = text.find(':');
         if (colon == std::string_view::npos) return std::nullopt;
         const auto number = [](std::string_view t) -> std::optional<std::size_t>
         {
            // Unsigned, so from_chars takes no minus sign: "-2" is an error and not a huge line
            // number.
            std::size_t value = 0;
            const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), value);
            if (t.empty() || error != std::errc() || end != t.data() + t.size() || value < 1)
            {
               return std::nullopt;
            }
            return value;
         };
         const std::optional<std::size_t> first = number(text.substr(0, colon));
         const std::optional<std::size_t> last = number(text.substr(colon + 1));
         // Both ends belong to the range, so "7:7" is one line and passes, while "9:3" is refused
         // here. An open end such as "5:" fails earlier, as its second part is empty.
         if (!first || !last || *last < *first) return std::nullopt;
         return layout::line_range{*first, *last};
      }

      /// ".inl,.ipp": each a dot and a name's end, no slash.
      void add_extensions(options& o, std::string_view list)
      {
         // For ".inl,.ipp" the first round finds the comma at 4, takes ".inl" and leaves ".ipp";
         // the second finds no comma, so substr takes all that is left and the loop returns. A
         // list that ends in a comma has an empty last piece, which is refused.
         for (;;)
         {
            const std::size_t comma = list.find(',');
            const std::string_view ext = list.substr(0, comma);
            // The size is tested first, so ext[0] is not read from an empty piece. A lone dot is
            // refused too, having no name after it.
            if (ext.size() < 2 || ext[0] != '.' || ext.find('/') != std::string_view::npos ||
               ext.find('\0') != std::string_view::npos)
            {
               throw usage_error("--ext takes extensions such as .inl,.ipp");
            }
            // Added to what earlier --ext options gave, since the option may be repeated.
            o.extensions.emplace_back(ext);
            if (comma == std::string_view::npos) return;
            list = list.substr(comma + 1);
         }
      }

      // The mode in options starts as in_place, so its value alone can't tell a first mode flag
      // from a second, different one; mode_given does. Giving the same flag twice is accepted:
      // --check --check passes, --check --diff throws.
      void set_mode(options& o, mode m, bool& mode_given)
      {
         if (mode_given && o.what != m)
         {
            throw usage_error("--check, --diff and --stdout exclude each other");
         }
         o.what = m;
         mode_given = true;
      }

   }  // namespace

   // Works in two stages: the loop reads the options, then the tests after it judge them together.
   // An option with a single value takes the last one given, so --width=2 --width=4 ends with 4,
   // while --lines, --exclude and --ext add up.
   options parse(std::span<const std::string_view> args)
   {
      // getopt_long wants writable strings that end in a NUL, and a string_view promises neither,
      // so the arguments are copied. The first word stands for the program's name, which getopt
      // skips.
      std::vector<std::string> words{"lorvi"};
      words.insert(words.end(), args.begin(), args.end());
      std::vector<char*> argv;
      // These pointers lead into the strings of words, so words must not grow or change from here
      // on. optarg points there as well, which is why text kept in the options is copied into
      // their own strings.
      for (std::string& w : words) argv.push_back(w.data());
      argv.push_back(nullptr);

      options o;
      bool mode_given = false;
      opterr = 0;  // the messages are ours
      optind = 0;  // a full start, whatever an earlier parse left
      for (;;)
      {
         // No colon in "zhV": none of the short options takes a value. Long names may be shortened
         // while they stay unique, so a new entry in the table can make a short form that worked
         // ambiguous.
         const int c =
            getopt_long(static_cast<int>(words.size()), argv.data(), "zhV", long_options, nullptr);
         if (c == -1) break;
         switch (c)
         {
         case width_flag:
            {
               // The optional is assigned before it is tested; a refused value leaves it empty,
               // but the throw discards the options anyway.
               o.width = number_in(optarg, 1, 8);
               if (!o.width) throw usage_error("--width takes a number from 1 to 8");
               break;
            }
         case jobs_flag:
            {
               // Goes through a local because jobs is a plain int in which 0 means the number of
               // processors. The lower limit of 1 keeps --jobs=0 from asking for that by accident.
               const std::optional<int> jobs = number_in(optarg, 1, 1024);
               if (!jobs) throw usage_error("--jobs takes a number from 1 to 1024");
               o.jobs = *jobs;
               break;
            }
         case tab_width_flag:
            {
               o.tab_width = number_in(optarg, 1, 16);
               if (!o.tab_width) throw usage_error("--tab-width takes a number from 1 to 16");
               break;
            }
         case lines_flag:
            {
               const std::optional<layout::line_range> range = range_in(optarg);
               if (!range)
               {
                  throw usage_error("--lines takes FIRST:LAST, line numbers from 1, FIRST no more than LAST");
               }
               // The list comes into being with the first --lines, so that an empty optional still
               // means no limit on the lines. Ranges are kept in the order given, neither sorted
               // nor merged.
               if (!o.lines) o.lines.emplace();
               o.lines->push_back(*range);
               break;
            }
         case since_flag:
            o.since = optarg;
            // An empty string in since means the option was not given, so without this test
            // --since= would be ignored in silence and whole files would be changed.
            if (o.since.empty()) throw usage_error("--since takes a revision, such as HEAD");
            break;
         case exclude_flag:
            if (optarg[0] == '\0') throw usage_error("--exclude takes a pattern");
            o.excludes.emplace_back(optarg);
            break;
         case no_ignore_flag:
            o.git_ignores = false;
            break;
         case ext_flag:
            add_extensions(o, optarg);
            break;
         case tabs_flag:
            o.tabs = true;
            break;
         case backup_flag:
            o.backup = true;
            break;
         case quiet_flag:
            o.quiet = true;
            break;
         case 'z':
            o.null_names = true;
            break;
         case check_flag:
            set_mode(o, mode::check, mode_given);
            break;
         case diff_flag:
            set_mode(o, mode::diff, mode_given);
            break;
         case stdout_flag:
            set_mode(o, mode::to_stdout, mode_given);
            break;
         case help_flag:
         case 'h':
            o.help = true;
            break;
         case version_flag:
         case 'V':
            o.version = true;
            break;
         case lsp_flag:
            o.lsp = true;
            break;
         case assume_flag:
            o.assume_filename = optarg;
            // Empty likewise stands for a name not given, so an empty one is an error and not a
            // quiet fallback.
            if (o.assume_filename.empty()) throw usage_error("--assume-filename takes a file's name");
            break;
         // getopt_long returns '?' for an unknown option, an ambiguous short form, a missing
         // value, and a value given to an option that takes none. Its own message is turned off,
         // so the exception has to carry one.
         default:
            {
               const std::string word = optind > 0 && optind <= static_cast<int>(words.size())
                  ? words[static_cast<std::size_t>(optind - 1)]
                  : std::string("?");
               throw usage_error("unknown or incomplete option: " + word);
            }
         }
      }
      for (int i = optind; i < static_cast<int>(words.size()); ++i)
      {
         o.paths.push_back(words[static_cast<std::size_t>(i)]);
      }
      // Leaves before the tests of combinations, so --help works with no path and beside options
      // that would clash. A malformed option still throws, since the loop has run by now.
      if (o.help || o.version) return o;
      // Alone, it never comes here: the server is started before the command line is read.
      if (o.lsp) throw usage_error("--lsp takes no other option and no file");
      // Has to come before the test for no paths, or --stdout alone, which means standard input,
      // would be refused. It also makes the count of one hold for the tests below.
      if (o.what == mode::to_stdout && o.paths.empty()) o.paths.push_back("-");
      if (o.paths.empty()) throw usage_error("no file or directory named");
      if (o.what == mode::to_stdout && o.paths.size() != 1)
      {
         throw usage_error("--stdout takes one input");
      }
      // in_place is also what remains when no mode flag was given, so a bare "-" ends up here:
      // standard input has no file that could be replaced.
      if (o.what == mode::in_place)
      {
         for (const std::string& p : o.paths)
         {
            if (p == "-") throw usage_error("standard input needs --stdout, --check or --diff");
         }
      }
      if (o.backup && o.what != mode::in_place)
         throw usage_error("--backup is for files changed in place");
      if (o.null_names && o.what != mode::check) throw usage_error("-z is for --check");
      if (o.lines && !o.since.empty()) throw usage_error("--lines and --since exclude each other");
      // Counts names only; a single name that is a directory passes here and is refused by run()
      // afterwards.
      if (o.lines && o.paths.size() != 1) throw usage_error("--lines is for one file");
      return o;
   }

   // Built from adjacent literals that the compiler joins into one, so each line needs its own \n;
   // where a literal ends without one, as after "on standard ", the next continues the same line.
   // It describes the classic form as well, which parse() does not handle.
   std::string help_text()
   {
      return "Usage:\n"
         "  lorvi FILE [WIDTH] [t]\n"
         "  lorvi -h | --help | -V | --version\n"
         "  lorvi --lsp\n"
         "  lorvi [--check [-z] | --diff | --stdout] [--width=N] [--tabs] [--tab-width=N]\n"
         "        [--backup] [--jobs=N] [--quiet] [--assume-filename=NAME] [--lines=A:B]...\n"
         "        [--since=REV] [--exclude=PATTERN]... [--no-ignore] [--ext=LIST] [--] PATH...\n"
         "\n"
         "Re-lays-out C, C++ and Java source files: an opening brace that ends a line moves to a\n"
         "line of its own, every statement, label and brace ends its line, every line is\n"
         "re-indented by its nesting.\n"
         "\n"
         "The classic form formats FILE in place with one run of the layout, keeps the old text\n"
         "as its backup (the name from its first \".\" replaced by \".bak\") and works through\n"
         "lorvi.$$0 and lorvi.$$1 in the current directory; WIDTH is 1 to 8 columns a level\n"
         "(3), \"t\" indents with tabs. Its messages go to standard output.\n"
         "\n"
         "The extended form (first argument beginning with --, or -h, -V) gives each file the\n"
         "extended layout, by what each construct of C, C++ or Java is; it changes only\n"
         "whitespace, and laying out its result changes nothing. PATH is a file, a directory\n"
         "(walked for .c .h .cc .cpp .cxx .hh .hpp .hxx .java files and those of --ext), or -\n"
         "for standard input. A file that is already laid out is not touched; one that changes\n"
         "while it is laid out is left as it is.\n"
         "\n"
         "  --check      touch nothing; name each file that would change\n"
         "  -z           with --check: end each name with a NUL byte, not a line feed\n"
         "  --diff       touch nothing; print a unified diff for each file that would change\n"
         "  --stdout     the layout of one file (standard input without a PATH) on standard "
         "output\n"
         "  --width=N    1 to 8 columns a level; else .editorconfig's indent_size, else 3\n"
         "  --tabs       indent with tabs; else .editorconfig's indent_style\n"
         "  --tab-width=N  tab stops N columns apart, 1 to 16; else .editorconfig's tab_width,\n"
         "               else 8\n"
         "  --lines=A:B  change only lines A to B (from 1), laid out as in the whole file;\n"
         "               repeatable; one file\n"
         "  --since=REV  change only the lines that differ from git revision REV (a file REV\n"
         "               does not have: all of it); not with --lines\n"
         "  --exclude=PATTERN  skip what PATTERN takes (.gitignore syntax, from the current\n"
         "               directory), walked or named; repeatable\n"
         "  --no-ignore  do not skip what git ignores\n"
         "  --ext=LIST   more extensions for walks: --ext=.inl,.ipp; repeatable\n"
         "  --backup     keep the old text as FILE.bak\n"
         "  --jobs=N     files at once (the number of processors)\n"
         "  --quiet      no line for each changed file, no summary line\n"
         "  --assume-filename=NAME  standard input is laid out as the file NAME: its language\n"
         "               (.java, else C and C++), its .editorconfig and, for --since, its lines\n"
         "  --lsp        alone: a language server (LSP) on standard input and output that\n"
         "               formats documents, whole or a range, as the files their URIs name\n"
         "  -h, --help; -V, --version\n"
         "\n"
         "A walk skips .git, hidden entries, links and, in a git work tree, what git ignores\n"
         "(.gitignore files, .git/info/exclude, the global excludes file; a submodule by its\n"
         "own); a file named on the command line is laid out all the same. The lines from a\n"
         "comment \"lorvi off\" to one \"lorvi on\" (or \"clang-format off\"/\"on\", "
         "\"*INDENT-OFF*\"/\n"
         "\"*INDENT-ON*\") keep their bytes; their braces still count.\n"
         "\n"
         "Messages go to standard error: \"lorvi: FILE: what happened\", and after --check or a\n"
         "run in place one summary line. Names with control characters are quoted as a shell\n"
         "would read them.\n"
         "\n"
         "Exit status of the extended form: 0 done, nothing to report; 1 --check or --diff found\n"
         "a file that would change; 2 a usage error (--since outside a git work tree or with an\n"
         "unknown revision too); 25 standard output could not be written (or was closed);\n"
         "otherwise the code of the first file that failed, after all were tried: 21 cannot be\n"
         "read (or a .gitignore that is not a regular file or is over 4 MB), 22 cannot be\n"
         "written, 23 cannot be replaced (it changed meanwhile), 24 out of memory or a layout too\n"
         "large; 129, 130 or 143 ended by SIGHUP, SIGINT or SIGTERM. The classic form's codes:\n"
         "0, 1 usage, 10 bad width, 20 a .bak file, 21 cannot be read, 22 temporary file, 23\n"
         "backup or replacement, 24 out of memory, 25 messages lost, 90 a literal outgrew the\n"
         "line buffer.\n";
   }

}  // namespace lorvi::cli
