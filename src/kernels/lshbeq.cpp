/*
 * Runs the multivariate kernel in double; random effects take two slots, scale then rho.
 */
#include "kernels/kernels.hpp"
#include "kernels/multivariate_kernel.hpp"

namespace tovik {

void lshbeq(KernelArgs& args) {
  kernel::run_kept<kernel::MultivariateKernel<double>>(args, ModelKind::bivariate_equal_scale);
}

}  // namespace tovik
