// The extended-range twin of the three-level kernel: the same code as
// lshmlm, instantiated with the extended-range number policy, so that the
// product of many level-2 likelihoods keeps its value.
#include "kernels_acc/acc_policy.hpp"

#include "base/accurate_arithmetic.hpp"
#include "kernels/kernels.hpp"
#include "kernels/three_level_kernel.hpp"

namespace tovik {

void lshmlm_acc(KernelArgs& args) { kernel::run_kept<kernel::ThreeLevelKernel<acc>>(args); }

}  // namespace tovik
