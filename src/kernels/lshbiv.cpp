/*
 * Runs the multivariate kernel in double; correlated effects take three slots, rho last.
 */
#include "kernels/kernels.hpp"
#include "kernels/multivariate_kernel.hpp"

namespace tovik {

void lshbiv(KernelArgs& args) {
  kernel::run_kept<kernel::MultivariateKernel<double>>(args, ModelKind::bivariate);
}

}  // namespace tovik
