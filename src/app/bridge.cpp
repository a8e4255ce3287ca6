// The host entry: R loads the library and calls fortfunc with the name of a
// command script, either through .Fortran (symbol fortfunc_, the name's
// characters) or through .C (symbol fortfunc, a vector of strings). The run
// is terse; nothing here may end the host process or let an exception out.
// fortfunc returns nothing, so the host asks tovik_status how the run went.

#include <cstdio>
#include <cstring>
#include <string>

#include "app/tovik_main.hpp"
#include "frame/mpi_stubs.hpp"
#include "reports/estimatesmod.hpp"

namespace {

// The last host call's status; 1 until a run has ended in order.
int last_status = 1;

int run_host_script(const char* file, int n) {
  tovik::estimates_clear();
  try {
    int ierror = 0;
    tovik::mpi_init(ierror);
    if (ierror != 0) {
      std::fprintf(stderr, " Error in mpi_init, ierror = %9d\n", ierror);
      return 1;
    }
    std::size_t len = (file == nullptr || n <= 0) ? 0 : strnlen(file, static_cast<std::size_t>(n));
    std::string name(file == nullptr ? "" : file, len);
    std::int32_t done = 0;
    int status = tovik::tovik_main(done, 100000000, 500000, 200, 200, 0, 1, 1, name);
    std::fflush(stdout);
    return status;
  } catch (...) {
    std::fputs(" The run ended on an internal error\n", stderr);
  }
  std::fflush(stdout);
  return 1;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void fortfunc_(const char* file, const int* n) {
  last_status = run_host_script(file, n == nullptr ? 0 : *n);
}

__attribute__((visibility("default"))) void fortfunc(char** file, int* n) {
  last_status = run_host_script(file == nullptr ? nullptr : file[0], n == nullptr ? 0 : *n);
}

// *status = 0 when the last fortfunc call's run ended in order; 1 when it
// could not start (the script could not be opened, the arrays could not be
// allocated), ended on an error that stops a run, or failed to write some of
// its output.
__attribute__((visibility("default"))) void tovik_status(int* status) {
  if (status != nullptr) *status = last_status;
}

}  // extern "C"
