// The extended-range twin of lshore: the same code, instantiated with the
// extended-range number policy.
#include "kernels_acc/acc_policy.hpp"

#include "base/accurate_arithmetic.hpp"
#include "kernels/kernels.hpp"
#include "kernels/ordered_random_kernel.hpp"

namespace tovik {

void lshore_acc(KernelArgs& args) { kernel::run_kept<kernel::OrderedRandomKernel<acc>>(args); }

}  // namespace tovik
