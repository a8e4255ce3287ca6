#include "kernels/kernels.hpp"
#include "kernels/ordered_random_kernel.hpp"

namespace tovik {

void lshore(KernelArgs& args) { kernel::OrderedRandomKernel<double>(args).run(); }

}  // namespace tovik
