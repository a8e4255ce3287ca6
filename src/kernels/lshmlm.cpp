/*
 * Runs the three-level kernel in double precision through run_kept.
 */
#include "kernels/kernels.hpp"
#include "kernels/three_level_kernel.hpp"

namespace tovik {

void lshmlm(KernelArgs& args) { kernel::run_kept<kernel::ThreeLevelKernel<double>>(args); }

}  // namespace tovik
