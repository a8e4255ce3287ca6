// The extended-range twin of the univariate kernel: the same code as lshuni,
// instantiated with the extended-range number policy.
#include "kernels_acc/acc_policy.hpp"

#include "base/accurate_arithmetic.hpp"
#include "kernels/kernels.hpp"
#include "kernels/univariate_kernel.hpp"

namespace tovik {

void lshuni_acc(KernelArgs& args) { kernel::run_kept<kernel::UnivariateKernel<acc>>(args); }

}  // namespace tovik
