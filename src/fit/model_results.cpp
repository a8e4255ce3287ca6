// The results of a fit: the fitted parameters spread back over all of the
// model's parameters, the alias codes, and the degrees of freedom.
#include "fit/model_run.hpp"
#include "fit/fit_record.hpp"

namespace tovik {
namespace {

// The fit worked on the parameters with alias code 0; the intrinsically
// aliased ones come back with estimate 0 and zero rows and columns of the
// covariance. The expansion runs from the end, where every value lands at
// or after the place it is read from.
void expand(ModelRun& m) {
  const std::int32_t npar = m.n.npar;
  BetaRegions& b = m.beta;
  auto fitted = [&](std::int32_t k) { return alias_code(b.alias(k)) == 0; };

  std::int64_t from = static_cast<std::int64_t>(packed_length(m.n.fit_npar()));
  for (std::int32_t i = npar; i >= 1; --i) {
    for (std::int32_t j = i; j >= 1; --j) {
      const std::int64_t to = static_cast<std::int64_t>(packed_offset(i, j)) + 1;
      b.cov(to) = fitted(i) && fitted(j) ? b.cov(from--) : 0.0;
    }
  }
  std::int32_t k_from = m.n.fit_npar();
  for (std::int32_t k = npar; k >= 1; --k) {
    if (fitted(k)) {
      b.est(k) = b.est(k_from);
      b.calias(k) = b.calias(k_from);
      --k_from;
    } else {
      b.est(k) = 0.0;
      b.calias(k) = 0.0;
    }
  }
}

void count_degrees_of_freedom(ModelRun& m) {
  RunState& rs = m.rs;
  const ParameterLayout& p = m.layout;
  BetaRegions& b = m.beta;
  auto estimated = [&](std::int32_t first, std::int32_t last) {
    std::int32_t count = 0;
    for (std::int32_t k = first; k <= last; ++k) {
      if (alias_code(b.alias(k)) == 0) ++count;
    }
    return count;
  };
  auto estimated_in = [&](const ParamRange& r) { return estimated(r.first, r.last()); };

  rs.dfx = estimated_in(p.all_coefficients());
  // A cut point at exactly 0 has not moved from its place: it is aliased.
  const ParamRange cuts{p.cuts(1).first, p.cuts(1).count + p.cuts(2).count};
  for (std::int32_t k = cuts.first; k <= cuts.last(); ++k) {
    if (b.est(k) == 0.0) b.alias(k) = 1.0;
  }
  rs.dfcut = estimated_in(cuts);
  rs.dfsig = p.sigmas.count;
  // Everything between the sigmas and the endpoints.
  rs.dfscale = estimated(p.sigmas.last() + 1, p.endpoints.first - 1);
  rs.dfend = estimated_in(p.endpoints);
  rs.dfres = rs.nobs - rs.dfx - rs.dfcut - rs.dfsig - rs.dfscale - rs.dfend;
}

}  // namespace

void store_results(ModelRun& m) {
  expand(m);
  m.parked.restore();
  BetaRegions& b = m.beta;
  for (std::int32_t k = 1; k <= m.n.npar; ++k) {
    if (b.calias(k) == 1.0) {
      b.est(k) = 0.0;
      b.alias(k) = 1.0;
    }
  }
  count_degrees_of_freedom(m);
  keep_fit_record(m.rs, m.a, m.layout);
}

}  // namespace tovik
