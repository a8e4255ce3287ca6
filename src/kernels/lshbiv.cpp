#include "kernels/kernels.hpp"
#include "kernels/multivariate_kernel.hpp"

namespace tovik {

void lshbiv(KernelArgs& args) { kernel::MultivariateKernel<double>(args, kernel::MultiModel::bivariate).run(); }

}  // namespace tovik
