#include "base/parameter_layout.hpp"

#include "frame/run_state.hpp"

namespace tovik {

ParameterLayout make_layout(ModelKind kind, bool random_effects, const LayoutCounts& n) {
  ParameterLayout p;
  p.kind = kind;
  p.random_effects = random_effects;
  std::int32_t next = 1;
  auto take = [&next](std::int32_t count) {
    ParamRange r{next, count > 0 ? count : 0};
    next += r.count;
    return r;
  };
  for (int r = 1; r <= 3; ++r) p.coefficients(r) = take(n.coefficients(r));
  for (int r = 1; r <= 2; ++r) p.cuts(r) = take(n.cuts(r));
  std::int32_t nsig = 0;
  for (int i = 1; i <= 3; ++i) {
    if (n.sigma_of(i) != 0) p.sigma_of(++nsig) = n.sigma_of(i);
  }
  p.sigmas = take(nsig);
  p.scales = take(n.nscale);
  p.correlations = take(n.ncorr);
  p.left = n.left;
  p.right = n.right;
  p.endpoints = take((n.left ? 1 : 0) + (n.right ? 1 : 0));
  p.npar = next - 1;
  return p;
}

LayoutCounts layout_counts(const CountItems& c, bool random_effects) {
  LayoutCounts n;
  const int responses = tovik::responses(c.kind);
  if (responses == 3) {
    n.coefficients = {{c.m1, c.m2, c.nx - c.m1 - c.m2}};
  } else if (responses == 2 || c.kind == ModelKind::dependent) {
    // The two kinds of observation of a DEPENDENT model have a coefficient
    // block each, as two responses have.
    n.coefficients = {{c.m1, c.nx - c.m1, 0}};
  } else {
    n.coefficients = {{c.nx, 0, 0}};
  }
  if (c.ordered) {
    n.cuts(1) = c.ncat(1) - 1;
    n.cuts(2) = c.ncat(2) - 1;
  }
  int i = 0;
  for (int r = 1; r <= responses; ++r) {
    if (c.family(r) == Family::linear) n.sigma_of(++i) = r;
  }
  if (random_effects) {
    n.nscale = scale_count(c.kind);
    n.ncorr = correlation_count(c.kind, c.icorr);
  }
  n.left = has_left(c.endtyp);
  n.right = has_right(c.endtyp);
  return n;
}

LayoutCounts layout_counts(const RunState& rs, ModelKind kind, std::int32_t nx, std::int32_t m1, std::int32_t m2,
                           bool random_effects) {
  return layout_counts(CountItems{kind, nx, m1, m2, rs.iord == 1, rs.ncat, rs.family, rs.endtyp, rs.icorr},
                       random_effects);
}

FactorCoordinates ParameterLayout::factor() const {
  FactorCoordinates f;
  if (!random_effects) return f;
  if (kind == ModelKind::trivariate && correlations.count == 3 && scales.count == 3) {
    f.kind = FactorKind::trivariate;
    f.first = scales.first + 1;  // s2, s3, r12, r13, r23
  } else if (is_bivariate(kind) && correlations.count == 1 && scales.count >= 1) {
    f.kind = FactorKind::bivariate;
    f.first = scales.last();  // the second (or common) scale and the correlation
  }
  return f;
}

Bound ParameterLayout::bound(std::int32_t k) const {
  if (sigmas.contains(k)) return Bound::positive;
  if (endpoints.contains(k)) return Bound::non_negative;
  if (!random_effects || !scales.contains(k)) return Bound::none;
  // The two scales of a DEPENDENT model load one effect, so neither can
  // turn its sign alone: each may rest at zero.
  if (kind == ModelKind::dependent) return Bound::non_negative;
  // In factor coordinates the slot of the third trivariate scale is -l33,
  // negative; every other scale or scale slot stays positive.
  if (factor().kind == FactorKind::trivariate && k == scales.last()) return Bound::negative;
  return Bound::positive;
}

std::vector<SignFlip> ParameterLayout::sign_flips() const {
  std::vector<SignFlip> flips;
  if (!random_effects || scales.count == 0) return flips;
  auto one = [&flips](std::int32_t k) { flips.push_back({{k, 0, 0}, 1}); };
  const FactorCoordinates f = factor();
  switch (f.kind) {
    case FactorKind::none:
      // Every scale is the loading of an effect of its own; the two scales of
      // a DEPENDENT model load one effect and rest at zero instead (bound).
      if (kind == ModelKind::dependent) break;
      for (std::int32_t i = 1; i <= scales.count; ++i) one(scales.at(i));
      break;
    case FactorKind::bivariate:
      // Slots (l22, l21) at f.first. With two scales the first, l11, loads
      // the first effect together with l21; the common scale of an
      // equal-scale model is in the slots, and only l22 turns alone.
      if (scales.count == 2) flips.push_back({{scales.at(1), f.first + 1, 0}, 2});
      one(f.first);
      break;
    case FactorKind::trivariate:
      // Slots (l22, -l33, l21, l31, l32) at f.first, l11 the first scale.
      flips.push_back({{scales.at(1), f.first + 2, f.first + 3}, 3});
      flips.push_back({{f.first, f.first + 4, 0}, 2});
      one(f.first + 1);
      break;
  }
  return flips;
}

}  // namespace tovik
