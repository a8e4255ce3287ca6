#include "kernels/kernels.hpp"
#include "kernels/three_level_kernel.hpp"

namespace tovik {

void lshmlm(KernelArgs& args) { kernel::ThreeLevelKernel<double>(args).run(); }

}  // namespace tovik
