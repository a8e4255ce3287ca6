#include "kernels/kernels.hpp"
#include "kernels/univariate_kernel.hpp"

namespace tovik {

void lshuni(KernelArgs& args) { kernel::UnivariateKernel<double>(args).run(); }

}  // namespace tovik
