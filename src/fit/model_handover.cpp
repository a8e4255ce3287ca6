// The driver's hand-over to the fixed-effects fit `fefit` (the hand-over to
// the Newton optimiser is model_optimiser.cpp). The driver arrives here
// with the case structure in m.cases and rs.ncase and the offset columns in
// place.
#include <string_view>

#include "base/packed.hpp"
#include "fit/fefit.hpp"
#include "fit/model_run.hpp"
#include "frame/writers.hpp"

namespace tovik {

// The fixed-effects fit. An offset of a linear model is a known part of the
// response, so the fit is given the response less the offset. fefit leaves
// its failure in invalid after its own message; the fit then ends without
// the dummy listing, whose rows would show no results.
Ending run_fefit(ModelRun& m) {
  RunState& rs = m.rs;
  if (rs.ioff(1) == 1 && m.offcol(1) != 0) {
    for (std::int64_t i = 1; i <= rs.nobs; ++i) m.work.y(i) -= m.xv(i, m.offcol(1));
  }
  FefitOptions options;
  options.calias = m.beta.calias;
  options.tol = rs.tol;
  fefit(m.beta.est, m.beta.cov, m.work.y, m.a.x, rs.ncase, rs.nobs,
        Span1<std::int32_t>(m.cases.icase.data(), static_cast<std::int64_t>(m.cases.icase.size())), m.n.fit_nx(),
        m.cases.nsingle, rs.invalid, rs.maxcol, m.work.feest, m.work.fese, rs.sighat, options);
  if (rs.invalid != 0) {
    // A failed fixed-effects fit is not abandoned: the listing and the results
    // step still run, and nothing they keep may be a value fefit never wrote.
    const std::int64_t nx = m.n.fit_nx();
    for (std::int64_t j = 1; j <= nx && j <= m.beta.est.size(); ++j) m.beta.est(j) = 0.0;
    for (std::int64_t k = 1; k <= static_cast<std::int64_t>(packed_length(nx)) && k <= m.beta.cov.size(); ++k) {
      m.beta.cov(k) = 0.0;
    }
    rs.sighat.fill(0.0);
  }
  return Ending::go_on;
}

}  // namespace tovik
