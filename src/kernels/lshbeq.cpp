/*
 * Runs the multivariate kernel in double precision with its equal-scale model.
 */
#include "kernels/kernels.hpp"
#include "kernels/multivariate_kernel.hpp"

namespace tovik {

void lshbeq(KernelArgs& args) {
  kernel::run_kept<kernel::MultivariateKernel<double>>(args, kernel::MultiModel::equal_scale);
}

}  // namespace tovik
