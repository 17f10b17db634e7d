#include "cli/cli.h"

#include <algorithm>
#include <numeric>
#include <thread>

#include "cli/args.h"
#include "cli/jobs.h"
#include "cli/modes.h"
#include "cli/walk.h"

namespace lorvi::cli {

bool is_extended(std::span<const std::string_view> args) {
  return !args.empty() && args[0].starts_with("--");
}

int run(std::span<const std::string_view> args, io::text_out& out, io::text_out& err) {
  options o;
  try {
    o = parse(args);
  } catch (const usage_error& e) {
    err << "lorvi: " << e.what() << "\nTry 'lorvi --help'.\n";
    return 2;
  }
  if (o.help) {
    out << help_text();
    return 0;
  }
  if (o.version) {
    out << "lorvi " << LORVI_VERSION << "\n";
    return 0;
  }
  const std::vector<input> inputs = expand(o.paths);
  const int jobs =
      o.jobs > 0 ? o.jobs : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  editorconfig_finder finder;
  int first_failure = 0;
  bool any_changed = false;
  std::vector<std::size_t> start(inputs.size());
  std::iota(start.begin(), start.end(), std::size_t{0});
  std::stable_sort(start.begin(), start.end(),
                   [&](std::size_t a, std::size_t b) { return inputs[a].size > inputs[b].size; });
  run_in_order<file_outcome>(
      start, jobs, [&](std::size_t i) { return work_on(inputs[i], o, finder); },
      [&](file_outcome& r) {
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
