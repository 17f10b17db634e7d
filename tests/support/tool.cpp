/*
 * Builds one command line in which each program starts the next: setpriv if the user changes, env
 * for the variables, then the tool, run by run_process.
 */
#include "support/tool.h"

namespace lorvi::test
{

   process_result run_tool(const std::filesystem::path& dir, const std::vector<std::string>& args,
      const launch& how, std::chrono::milliseconds timeout)
   {
      std::vector<std::string> argv;
      if (how.as_user)
      {
         argv = {"/usr/bin/setpriv", "--reuid=" + std::to_string(user),
            "--regid=" + std::to_string(user_group),
            "--groups=" + std::to_string(user_group) + "," + std::to_string(shared_group), "--"
         };
      }
      argv.push_back("/usr/bin/env");
      // Set through env, so the library is loaded into the tool and not into setpriv or env.
      if (!how.env.empty()) argv.push_back("LD_PRELOAD=" LORVI_INTERPOSE);
      argv.insert(argv.end(), how.env.begin(), how.env.end());
      argv.push_back(lorvi_binary().string());
      argv.insert(argv.end(), args.begin(), args.end());
      return run_process(argv, dir, timeout);
   }

}  // namespace lorvi::test
