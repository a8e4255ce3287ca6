/*
 * Finds the parameter layout whose length equals npar, and keeps the answer until one of the keyed
 * items changes.
 */
#include "kernels/kernel_parameters.hpp"

namespace tovik::kernel {

LayoutCounts item_counts(const KernelArgs& a, ModelKind kind, bool random_effects) {
  return layout_counts(CountItems{kind, a.nx, a.nx1, a.nx2, is_ordered(kind), a.ncat, a.family, a.endtyp, a.icorr},
                       random_effects);
}

bool kernel_layout(const KernelArgs& a, ModelKind kind, ParameterLayout& out, bool carried_correlations) {
  const auto fits = [&](bool random_effects, std::int32_t icorr) {
    LayoutCounts n = item_counts(a, kind, random_effects);
    // item_counts used a.icorr, but the carried attempt passes 1 while a.icorr is 0.
    if (random_effects) n.ncorr = correlation_count(kind, icorr);
    ParameterLayout p = make_layout(kind, random_effects, n);
    if (p.npar != a.npar) return false;
    out = p;
    return true;
  };
  // The first match wins, so a layout with random effects is preferred to one without.
  return fits(true, a.icorr) || (carried_correlations && a.icorr == 0 && fits(true, 1)) || fits(false, 0);
}

bool KernelLayout::update(const KernelArgs& a, ModelKind kind, bool carried_correlations) {
  const Key key{kind,
                carried_correlations,
                {a.npar, a.nx, a.nx1, a.nx2, a.ncat(1), a.ncat(2), a.icorr},
                {a.family(1), a.family(2), a.family(3)},
                a.endtyp};
  // A failed match is remembered too; layout_ then keeps its earlier contents, so read it only
  // after true.
  if (!known_ || !(key == key_)) {
    key_ = key;
    known_ = true;
    fits_ = kernel_layout(a, kind, layout_, carried_correlations);
  }
  return fits_;
}

}  // namespace tovik::kernel
