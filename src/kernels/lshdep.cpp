/*
 * Runs the dependent-observations kernel in double precision through run_kept.
 */
#include "kernels/dependent_kernel.hpp"
#include "kernels/kernels.hpp"

namespace tovik {

void lshdep(KernelArgs& args) { kernel::run_kept<kernel::DependentKernel<double>>(args); }

}  // namespace tovik
