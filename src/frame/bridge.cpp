// The host entry: R loads the library and calls fortfunc with the name of a
// command script, either through .Fortran (symbol fortfunc_, the name's
// characters) or through .C (symbol fortfunc, a vector of strings). The run
// is terse; nothing here may end the host process or let an exception out.

#include <cstdio>
#include <cstring>
#include <string>

#include "frame/mpi_stubs.hpp"
#include "frame/tovik_main.hpp"

namespace {

void run_host_script(const char* file, int n) {
  try {
    int ierror = 0;
    tovik::mpi_init(ierror);
    if (ierror != 0) {
      std::fprintf(stderr, " Error in mpi_init, ierror = %9d\n", ierror);
      return;
    }
    std::size_t len = (file == nullptr || n <= 0) ? 0 : strnlen(file, static_cast<std::size_t>(n));
    std::string name(file == nullptr ? "" : file, len);
    std::int32_t done = 0;
    tovik::tovik_main(done, 100000000, 500000, 200, 200, 0, 1, 1, name);
  } catch (...) {
    std::fputs(" The run ended on an internal error\n", stderr);
  }
  std::fflush(stdout);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void fortfunc_(const char* file, const int* n) {
  run_host_script(file, n == nullptr ? 0 : *n);
}

__attribute__((visibility("default"))) void fortfunc(char** file, int* n) {
  run_host_script(file == nullptr ? nullptr : file[0], n == nullptr ? 0 : *n);
}

}  // extern "C"
