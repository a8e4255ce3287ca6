/*
 * Runs the random-intercept ordered kernel in double precision through run_kept.
 */
#include "kernels/kernels.hpp"
#include "kernels/ordered_random_kernel.hpp"

namespace tovik {

void lshore(KernelArgs& args) { kernel::run_kept<kernel::OrderedRandomKernel<double>>(args); }

}  // namespace tovik
