/*
 * Runs the multivariate kernel in double; correlated effects need rho12 strictly between -1 and 1.
 */
#include "kernels/kernels.hpp"
#include "kernels/multivariate_kernel.hpp"

namespace tovik {

void lshtri(KernelArgs& args) {
  kernel::run_kept<kernel::MultivariateKernel<double>>(args, ModelKind::trivariate);
}

}  // namespace tovik
