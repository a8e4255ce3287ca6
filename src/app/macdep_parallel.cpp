// The console program.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "app/options.hpp"

namespace {

// A standard stream that the caller closed keeps its number taken, by
// /dev/null opened for reading only: no file of the run can take the number
// over (the screen's lines would land in it), and writing to a closed screen
// fails and is reported.
void hold_closed_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) ::open("/dev/null", O_RDONLY);
  }
}

}  // namespace

int main(int argc, char** argv) {
  hold_closed_standard_streams();
  std::vector<std::string> args(argv + 1, argv + argc);
  return tovik::main_program(args);
}
