/*
 * Runs the two-response ordered model in double precision through run_kept.
 */
#include "kernels/kernels.hpp"
#include "kernels/bivariate_ordered_kernel.hpp"

namespace tovik {

void lsbore(KernelArgs& args) { kernel::run_kept<kernel::BivariateOrderedKernel<double>>(args); }

}  // namespace tovik
