/*
 * Runs the single-response two-level kernel in double precision through run_kept.
 */
#include "kernels/kernels.hpp"
#include "kernels/univariate_kernel.hpp"

namespace tovik {

void lshuni(KernelArgs& args) { kernel::run_kept<kernel::UnivariateKernel<double>>(args); }

}  // namespace tovik
