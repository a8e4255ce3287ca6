#pragma once
// Where the kernel items put each group of a model's parameters: the layout
// the driver builds for the fit (make_layout), worked out once from the
// items' counts (kind, nx, nx1, nx2, ncat, the families, endtyp, icorr) and
// npar, which says whether the random-effect parameters are there (a fit
// without random effects passes none). A kernel's set-up, its trace labels
// and the callers that evaluate a model without some of its parameters read
// the positions from here, not from arithmetic on npar.

#include <array>
#include <cstdint>

#include "base/parameter_layout.hpp"
#include "kernels/kernel_interface.hpp"

namespace tovik::kernel {

// The counts of the items for a model of the given kind (that of the
// kernel that reads them), with or without the random-effect parameters.
LayoutCounts item_counts(const KernelArgs& a, ModelKind kind, bool random_effects);

// The layout of the items' parameters for a model of the given kind; false
// when npar is neither the count with the random-effect parameters nor the
// count without them. With carried_correlations, uncorrelated effects
// (icorr 0) may come with the correlation slots of the correlated model as
// well, as the initial fits of a correlated multivariate model pass them.
bool kernel_layout(const KernelArgs& a, ModelKind kind, ParameterLayout& out, bool carried_correlations = false);

// The layout of a kept kernel's items, worked out again only when the
// items' counts differ from the last call's (the calls of one fit, a
// single-case evaluation each, have the same counts).
class KernelLayout {
 public:
  bool update(const KernelArgs& a, ModelKind kind, bool carried_correlations = false);
  const ParameterLayout& at() const { return layout_; }

 private:
  struct Key {
    ModelKind kind = ModelKind::univariate;
    bool carried = false;
    std::array<std::int32_t, 7> counts{};  // npar, nx, nx1, nx2, ncat(1), ncat(2), icorr
    std::array<Family, 3> family{};
    Endpoints endtyp = Endpoints::none;
    bool operator==(const Key&) const = default;
  };
  Key key_;
  bool known_ = false;  // key_ describes the last call
  bool fits_ = false;
  ParameterLayout layout_;
};

}  // namespace tovik::kernel
