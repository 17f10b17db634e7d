// The only function that returns a number to the operating system.
#include <signal.h>

#include <iostream>
#include <string_view>
#include <vector>

#include "cli/cli.h"
#include "driver/pipeline.h"

namespace {

/// A run whose messages were lost still does its work, then says so where it can.
int with_messages_checked(lorvi::driver::exit_code code) {
  std::cout << std::flush;
  if (!std::cout) {
    std::cerr << lorvi::driver::print_error_message() << std::flush;
    if (code == lorvi::driver::exit_code::success || code == lorvi::driver::exit_code::usage) {
      code = lorvi::driver::exit_code::cannot_print;
    }
  }
  return static_cast<int>(code);
}

}  // namespace

int main(int argc, char** argv) {
  // A closed pipe on standard output must not end the run half way: the write fails instead.
  ::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (lorvi::cli::is_extended(args)) {
    return with_messages_checked(
        static_cast<lorvi::driver::exit_code>(lorvi::cli::run(args, std::cout, std::cerr)));
  }
  try {
    return with_messages_checked(lorvi::driver::run(args, std::cout));
  } catch (const lorvi::driver::failure& f) {
    std::cout << f.message();  // messages go to standard output, exactly as written
    return with_messages_checked(f.code());
  }
}
