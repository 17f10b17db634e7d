// The only function that returns a number to the operating system.
#include <iostream>
#include <string_view>
#include <vector>

#include "driver/pipeline.h"

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  try {
    const lorvi::driver::exit_code code = lorvi::driver::run(args, std::cout);
    std::cout << std::flush;
    return static_cast<int>(code);
  } catch (const lorvi::driver::failure& f) {
    std::cout << f.message() << std::flush;  // messages go to standard output, exactly as written
    return static_cast<int>(f.code());
  }
}
