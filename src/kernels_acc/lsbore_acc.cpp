// The extended-range twin of lsbore: the same code, instantiated with the
// extended-range number policy.
#include "kernels_acc/acc_policy.hpp"

#include "base/accurate_arithmetic.hpp"
#include "kernels/bivariate_ordered_kernel.hpp"
#include "kernels/kernels.hpp"

namespace tovik {

void lsbore_acc(KernelArgs& args) { kernel::run_kept<kernel::BivariateOrderedKernel<acc>>(args); }

}  // namespace tovik
