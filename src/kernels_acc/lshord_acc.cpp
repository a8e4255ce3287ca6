// The extended-range twin of lshord: the same code, instantiated with the
// extended-range number policy.
#include "kernels_acc/acc_policy.hpp"

#include "base/accurate_arithmetic.hpp"
#include "kernels/kernels.hpp"
#include "kernels/ordered_kernel.hpp"

namespace tovik {

void lshord_acc(KernelArgs& args) { kernel::run_kept<kernel::OrderedKernel<acc>>(args); }

}  // namespace tovik
