// The console program.
#include <string>
#include <vector>

#include "frame/options.hpp"

int main(int argc, char** argv) {
  // The program's own name, argv[0], is left out of args.
  std::vector<std::string> args(argv + 1, argv + argc);
  return tovik::main_program(args);
}
