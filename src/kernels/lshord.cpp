/*
 * Runs the fixed-effects ordered kernel in double precision through run_kept.
 */
#include "kernels/kernels.hpp"
#include "kernels/ordered_kernel.hpp"

namespace tovik {

void lshord(KernelArgs& args) { kernel::run_kept<kernel::OrderedKernel<double>>(args); }

}  // namespace tovik
