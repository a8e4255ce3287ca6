#pragma once
// The console program's command-line options.

#include <cstdint>
#include <string>
#include <vector>

namespace tovik {

struct ConsoleOptions {
  std::int32_t dat = 100000000;
  std::int32_t obs = 500000;
  std::int32_t var = 200;
  std::int32_t par = 200;
  std::int32_t version = 0;
  std::int32_t terse = 0;
  std::int32_t input = 0;
  std::string file;
};

// Reads the arguments (without the program name). Returns false after
// writing the message on the standard error stream when an option has no
// valid value; then no run takes place.
bool read_options(const std::vector<std::string>& args, ConsoleOptions& options);

// The whole console program: returns the process's exit status.
int main_program(const std::vector<std::string>& args);

}  // namespace tovik
