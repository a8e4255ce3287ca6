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
  const ModelCounts& n = m.n;
  BetaRegions& b = m.beta;
  auto estimated = [&](std::int32_t first, std::int32_t last) {
    std::int32_t count = 0;
    for (std::int32_t k = first; k <= last; ++k) {
      if (alias_code(b.alias(k)) == 0) ++count;
    }
    return count;
  };

  rs.dfx = estimated(1, n.nx);
  // A cut point at exactly 0 has not moved from its place: it is aliased.
  for (std::int32_t k = n.nx + 1; k <= n.nx + n.ncut; ++k) {
    if (b.est(k) == 0.0) b.alias(k) = 1.0;
  }
  rs.dfcut = estimated(n.nx + 1, n.nx + n.ncut);
  rs.dfsig = n.nsig;
  rs.dfscale = estimated(n.nx + n.ncut + n.nsig + 1, n.npar - n.nend);
  const bool left = rs.endtyp == "l" || rs.endtyp == "b";
  const bool right = rs.endtyp == "r" || rs.endtyp == "b";
  rs.dfend = 0;
  if (left) rs.dfend += estimated(right ? n.npar - 1 : n.npar, right ? n.npar - 1 : n.npar);
  if (right) rs.dfend += estimated(n.npar, n.npar);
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
