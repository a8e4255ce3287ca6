#include "kernels/kernels.hpp"
#include "kernels/bivariate_ordered_kernel.hpp"

namespace tovik {

void lsbore(KernelArgs& args) { kernel::BivariateOrderedKernel<double>(args).run(); }

}  // namespace tovik
