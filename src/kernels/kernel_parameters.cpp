#include "kernels/kernel_parameters.hpp"

namespace tovik::kernel {

LayoutCounts item_counts(const KernelArgs& a, ModelKind kind, bool random_effects) {
  return layout_counts(CountItems{kind, a.nx, a.nx1, a.nx2, is_ordered(kind), a.ncat, a.family, a.endtyp, a.icorr},
                       random_effects);
}

bool kernel_layout(const KernelArgs& a, ModelKind kind, ParameterLayout& out) {
  for (const bool random_effects : {true, false}) {
    ParameterLayout p = make_layout(kind, random_effects, item_counts(a, kind, random_effects));
    if (p.npar == a.npar) {
      out = p;
      return true;
    }
  }
  return false;
}

}  // namespace tovik::kernel
