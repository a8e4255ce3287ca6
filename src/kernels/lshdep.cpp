#include "kernels/dependent_kernel.hpp"
#include "kernels/kernels.hpp"

namespace tovik {

void lshdep(KernelArgs& args) { kernel::DependentKernel<double>(args).run(); }

}  // namespace tovik
