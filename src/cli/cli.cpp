#include "cli/cli.h"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <numeric>
#include <optional>
#include <thread>

#include "cli/args.h"
#include "cli/jobs.h"
#include "cli/modes.h"
#include "cli/signals.h"
#include "cli/walk.h"
#include "fs/dir.h"
#include "fs/live.h"
#include "fs/stale.h"

namespace lorvi::cli
{
   namespace
   {

      /// --stdout lays out one text: a directory is more than one.
      void refuse_directory_for_stdout(const options& o)
      {
         if (o.what != mode::to_stdout) return;
         struct stat info {};
         if (o.paths[0] != "-" && ::stat(o.paths[0].c_str(), &info) == 0 && S_ISDIR(info.st_mode))
         {
            throw usage_error("--stdout takes one file, not a directory");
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

   }  // namespace

   bool is_extended(std::span<const std::string_view> args)
   {
      return !args.empty() && args[0].starts_with("--");
   }

   int run(std::span<const std::string_view> args, io::text_out& out, io::text_out& err,
      bool input_closed)
   {
      options o;
      try
      {
         o = parse(args);
         if (!o.help && !o.version) refuse_directory_for_stdout(o);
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
         cleanup.emplace(live, finder);
         ::signal(SIGIO, SIG_IGN);
      }
      const expansion found = expand(o.paths);
      if (o.what == mode::in_place) remove_stale_temporaries(found.temporaries);
      const std::vector<input>& inputs = found.inputs;
      const int jobs = jobs_that_fit(
            o.jobs > 0 ? o.jobs : static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
      int first_failure = 0;
      bool any_changed = false;
      std::vector<std::size_t> start(inputs.size());
      std::iota(start.begin(), start.end(), std::size_t{0});
      std::stable_sort(start.begin(), start.end(),
         [&](std::size_t a, std::size_t b)
         {
            return inputs[a].size > inputs[b].size;
         });
      run_in_order<file_outcome>(
         start, jobs,
         [&](std::size_t i)
         {
            // The one input of --stdout is laid out on this thread, straight to standard output.
            return work_on(inputs[i], o, finder, live, o.what == mode::to_stdout ? &out : nullptr);
         },
         [&](file_outcome& r)
         {
            out << r.out;
            err << r.err;
            err.flush();
            if (r.code != 0 && first_failure == 0) first_failure = r.code;
            any_changed |= r.changed;
         });
      out.flush();
      if (first_failure != 0) return first_failure;
      return (o.what == mode::check || o.what == mode::diff) && any_changed ? 1 : 0;
   }

}  // namespace lorvi::cli
