// The extended-range twin of lshbeq: the same code, instantiated with the
// extended-range number policy.
#include "kernels_acc/acc_policy.hpp"

#include "base/accurate_arithmetic.hpp"
#include "kernels/kernels.hpp"
#include "kernels/multivariate_kernel.hpp"

namespace tovik {

void lshbeq_acc(KernelArgs& args) {
  kernel::run_kept<kernel::MultivariateKernel<acc>>(args, ModelKind::bivariate_equal_scale);
}

}  // namespace tovik
