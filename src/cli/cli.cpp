#include "cli/cli.h"

#include <malloc.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <optional>
#include <thread>

#include "cli/args.h"
#include "cli/jobs.h"
#include "cli/modes.h"
#include "cli/quote.h"
#include "cli/signals.h"
#include "cli/walk.h"
#include "fs/dir.h"
#include "fs/live.h"
#include "fs/stale.h"
#include "git/repository.h"

namespace lorvi::cli
{
   namespace
   {

      /// The jobs --jobs asks for, else one for each processor.
      int jobs_asked(const options& o)
      {
         return o.jobs > 0 ? o.jobs : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
      }

      /// --stdout and --lines are for one text: a directory is more than one.
      void refuse_directory_for_one(const options& o)
      {
         if (o.what != mode::to_stdout && !o.lines) return;
         struct stat info {};
         if (o.paths[0] != "-" && ::stat(o.paths[0].c_str(), &info) == 0 && S_ISDIR(info.st_mode))
         {
            throw usage_error(o.lines ? "--lines is for one file, not a directory"
               : "--stdout takes one file, not a directory");
         }
      }

      /// What runs killed before this one left in the directories of this one's files.
      void remove_stale_temporaries(const std::vector<leftovers>& places)
      {
         for (const leftovers& place : places)
         {
            int error = 0;
            const fs::unique_fd dir = fs::open_directory(place.dir, place.named, error);
            if (dir) fs::remove_stale(dir.get(), place.names);
         }
      }

      /// What became of the files of a run.
      struct counts
      {
         std::size_t changed = 0;
         std::size_t unchanged = 0;
         std::size_t failed = 0;
      };

      std::string files(std::size_t n)
      {
         return std::to_string(n) + (n == 1 ? " file" : " files");
      }

      /// The line that ends a run in place or a check.
      std::string summary(mode what, const counts& c)
      {
         if (c.changed + c.unchanged + c.failed == 0) return "lorvi: no C, C++ or Java file found\n";
         std::string line = "lorvi: " + files(c.changed) +
            (what == mode::check ? " would be reformatted, " : " reformatted, ") +
            std::to_string(c.unchanged) + " already laid out";
         if (c.failed > 0)
         {
            line += ", " + files(c.failed) + (what == mode::check ? " could not be checked" : " failed");
         }
         return line + "\n";
      }

      /// The repository of the current directory's work tree, comparing with `revision`; nothing with
      /// `error` set where there is none or the revision is not in it.
      std::unique_ptr<git::repository> repository_for_since(const std::string& revision, std::string& error)
      {
         const std::string top = git::directory_with_git(".");
         std::unique_ptr<git::repository> repo = top.empty() ? nullptr : git::repository::open(top, error);
         if (!repo)
         {
            if (error.empty()) error = "not inside a git work tree";
            return nullptr;
         }
         if (!repo->compare_with(revision, error)) return nullptr;
         return repo;
      }

   }  // namespace

   bool is_extended(std::string_view first)
   {
      return first.starts_with("--") || first == "-h" || first == "-V";
   }

   std::string classic_hint(std::string_view name)
   {
      const std::string path(name);
      struct stat info {};
      if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
      {
         return "lorvi: to lay out a tree, run: lorvi -- " + shell_word(path) + "\n";
      }
      if (name == "-") return "lorvi: to lay out standard input, run: lorvi --stdout -\n";
      if (name.starts_with('-')) return "lorvi: options begin with --; see: lorvi --help\n";
      return {};
   }

   int run(std::span<const std::string_view> args, io::text_out& out, io::text_out& err,
      bool input_closed)
   {
      options o;
      try
      {
         o = parse(args);
         if (!o.help && !o.version) refuse_directory_for_one(o);
      }
      catch (const usage_error& e)
      {
         err << "lorvi: " << e.what() << "\nTry 'lorvi --help'.\n";
         return 2;
      }
      if (o.help)
      {
         out << help_text();
         return 0;
      }
      if (o.version)
      {
         out << "lorvi " << LORVI_VERSION << "\n";
         return 0;
      }
      o.input_closed = input_closed;
      editorconfig_finder finder;
      fs::live_names live;
      std::optional<signal_cleanup> cleanup;
      if (o.what == mode::in_place)
      {
         // Before any other thread: they all inherit the signals it takes. A lease broken by another
         // process's open is looked for, not signalled.
         make_room_for_descriptors(jobs_asked(o));
         cleanup.emplace(live, finder);
         ::signal(SIGIO, SIG_IGN);
      }
      std::string error;
      std::unique_ptr<git::repository> since;
      if (!o.since.empty() && !(since = repository_for_since(o.since, error)))
      {
         err << "lorvi: --since: " << error << "\n";
         return 2;
      }
      std::unique_ptr<git::patterns> excludes;
      if (!o.excludes.empty() && !(excludes = git::patterns::make(o.excludes, error)))
      {
         err << "lorvi: --exclude: " << error << "\n";
         return 2;
      }
      const expansion found = expand(o.paths, walk_rules{o.extensions, excludes.get(), o.git_ignores});
      if (o.what == mode::in_place) remove_stale_temporaries(found.temporaries);
      const std::vector<input>& inputs = found.inputs;
      const int jobs = jobs_that_fit(jobs_asked(o));
      int first_failure = 0;
      bool any_changed = false;
      counts tally;
      std::vector<std::size_t> start(inputs.size());
      std::iota(start.begin(), start.end(), std::size_t{0});
      // The largest first, so that none is left to run alone at the end; one job takes them in
      // order, and what it tells of each comes out as it goes. So do the diffs, which are as
      // large as the files: those that wait for the ones before them are bounded.
      waiting_bound<file_outcome> bound;
      if (o.what == mode::diff)
      {
         bound.most_bytes = std::size_t{16} << 20;
         bound.bytes = [](const file_outcome& r)
         {
            return r.out.size() + r.err.size();
         };
      }
      else if (jobs > 1)
      {
         std::stable_sort(start.begin(), start.end(),
            [&](std::size_t a, std::size_t b)
            {
               return inputs[a].size > inputs[b].size;
            });
      }
      // One file alone is laid out on the jobs' threads, a long text in pieces at once.
      const unsigned threads = inputs.size() == 1 ? static_cast<unsigned>(std::min(jobs, 12)) : 1;
      // The pieces' buffers are made on one thread and let go on others; from glibc's own heaps
      // (where its moving threshold puts such buffers after the first are let go) the room they
      // leave would stay with the process, and memory would creep up with the file (37 MB at 1 GB
      // of --stdout, 24 at 200 MB). Buffers of 128 kB and more are mapped for themselves instead.
      if (threads > 1) ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
      // In place, each new text goes to the disk while the thread goes on with the next files, and
      // takes its file's place once it is there: one wait for the disk at a time would take most of
      // the run.
      finished_later<file_outcome> later;
      if (o.what == mode::in_place)
      {
         later.window = replacements_held(jobs);
         later.most_bytes = std::size_t{4} << 20;  // the texts a thread holds, when it holds more than one
         later.bytes = held_bytes;
         later.held = [](const file_outcome& r)
         {
            return r.rest != nullptr;
         };
         later.settle = finish_replacement;
         later.together = make_durable_together;
      }
      run_in_order<file_outcome>(
         start, jobs,
         [&](std::size_t i)
         {
            // The one input of --stdout is laid out on this thread, straight to standard output.
            return work_on(inputs[i], o, finder, live, o.what == mode::to_stdout ? &out : nullptr,
               since.get(), threads);
         },
         [&](file_outcome& r)
         {
            out << r.out;
            err << r.err;
            err.flush();
            if (r.code != 0 && first_failure == 0) first_failure = r.code;
            any_changed |= r.changed;
            ++(r.code != 0 ? tally.failed : r.changed ? tally.changed : tally.unchanged);
         },
         later, bound);
      out.flush();
      // Where the listing itself was lost, a count of it would mislead.
      if ((o.what == mode::check || o.what == mode::in_place) && !o.quiet && out.good())
      {
         err << summary(o.what, tally);
         err.flush();
      }
      if (first_failure != 0) return first_failure;
      return (o.what == mode::check || o.what == mode::diff) && any_changed ? 1 : 0;
   }

}  // namespace lorvi::cli
