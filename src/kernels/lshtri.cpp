#include "kernels/kernels.hpp"
#include "kernels/multivariate_kernel.hpp"

namespace tovik {

void lshtri(KernelArgs& args) { kernel::MultivariateKernel<double>(args, kernel::MultiModel::trivariate).run(); }

}  // namespace tovik
