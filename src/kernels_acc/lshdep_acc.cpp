// The extended-range twin of the DEPENDENT kernel: the same code as lshdep,
// instantiated with the extended-range number policy.
#include "kernels_acc/acc_policy.hpp"

#include "base/accurate_arithmetic.hpp"
#include "kernels/dependent_kernel.hpp"
#include "kernels/kernels.hpp"

namespace tovik {

void lshdep_acc(KernelArgs& args) { kernel::run_kept<kernel::DependentKernel<acc>>(args); }

}  // namespace tovik
