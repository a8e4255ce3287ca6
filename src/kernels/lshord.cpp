#include "kernels/kernels.hpp"
#include "kernels/ordered_kernel.hpp"

namespace tovik {

void lshord(KernelArgs& args) { kernel::OrderedKernel<double>(args).run(); }

}  // namespace tovik
