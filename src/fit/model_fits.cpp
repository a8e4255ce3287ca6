// The driver's fitting phases: offsets and work space, the homogeneous fit,
// the case structure and quadrature of the random-effects fits, their start
// values, and the fits themselves.
#include <algorithm>
#include <vector>

#include "fit/irls.hpp"
#include "fit/model_run.hpp"
#include "frame/blocks.hpp"
#include "frame/channels.hpp"
#include "frame/format.hpp"
#include "frame/writers.hpp"

namespace tovik {
namespace {

// Steers the start values: an offset makes a FIT skip the homogeneous fit, and optimiser_fits may
// then run a one-point fit in its place.
bool any_offset(const RunState& rs) { return rs.ioff(1) == 1 || rs.ioff(2) == 1 || rs.ioff(3) == 1; }

// Both callers return Ending::abandon after this, which makes the driver put the previous fit type
// back.
void not_enough_workspace(ModelRun& m) {
  wrtlin("    *** ERROR *** NOT ENOUGH WORKSPACE");
  m.rs.invalid = 1;
}

IrlsModel irls_model(const ModelRun& m) {
  const RunState& rs = m.rs;
  IrlsModel h;
  h.nx = m.n.fit_nx();
  h.nobs = rs.nobs;
  h.m1 = m.n.fit_m1;
  h.m2 = m.n.fit_m2;
  h.nsig = m.n.nsig;
  h.responses = m.responses();
  h.ifit = rs.ifit;
  h.maxit = rs.maxit;
  h.conver = rs.conver;
  h.tol = rs.tol;
  h.arith = rs.arith;
  h.family = rs.family;
  h.link = rs.link;
  return h;
}

}  // namespace

Ending find_offsets(ModelRun& m) {
  RunState& rs = m.rs;
  // Column 0 stands for no offset, and run_fefit tests for it before it subtracts anything.
  m.offcol.fill(0);
  for (int r = 1; r <= m.responses(); ++r) {
    if (rs.ioff(r) != 1) continue;
    // Looked up after arrange_columns has run, because the result is a position in x and moving
    // columns changes positions.
    m.offcol(r) = variable_column(m, rs.offnam(r));
    if (m.offcol(r) == 0) {
      missing_variable("OFFSET", rs.offnam(r));
      rs.invalid = 1;
      return Ending::stop;
    }
  }
  return Ending::go_on;
}

Ending check_workspace(ModelRun& m) {
  RunState& rs = m.rs;
  rs.invalid = 1;
  const std::int64_t nx = m.n.fit_nx();
  // The cast comes before the multiplication, so a large data set cannot overflow 32 bits. With
  // maxcol 100, ncol 10 and nobs 50 the room is 88 * 50 = 4400; nx = 20 needs 22 * 20 = 440 of it.
  // The second test covers what lfit itself takes from the space behind the used columns.
  const std::int64_t room = (static_cast<std::int64_t>(rs.maxcol) - rs.ncol - 2) * rs.nobs;
  if (room < (nx + 2) * nx || m.xwork().size() < lfit_workspace(m.n.fit_nx(), rs.nobs)) {
    not_enough_workspace(m);
    return Ending::abandon;
  }
  return Ending::go_on;
}

Ending homogeneous_fit(ModelRun& m) {
  RunState& rs = m.rs;
  // An LFIT always fits; a FIT takes its start values from here unless they
  // are given or the model needs the optimiser for them.
  const bool runs = rs.ifit == 1 || (rs.iinit == 0 && rs.iord != 1 && !any_offset(rs));
  if (!runs) return Ending::go_on;
  if (!lfit(m.a.x, m.xwork(), m.work.y, m.work.risk, irls_model(m), m.beta.est, m.beta.calias, m.beta.cov, rs.loglik,
            rs.sighat)) {
    rs.invalid = 1;
    return Ending::abandon;
  }
  rs.invalid = 0;
  // Tells set_start_values that rs.sighat comes from this call and not from an earlier fit.
  m.homogeneous_ran = true;
  return Ending::go_on;
}

Ending build_cases(ModelRun& m) {
  RunState& rs = m.rs;
  Array1<std::int32_t, 2> casecol{};
  // With one case variable casecol(2) stays 0 and its name is never looked up.
  const int levels = rs.ncasev == 2 ? 2 : 1;
  for (int l = 1; l <= levels; ++l) {
    casecol(l) = variable_column(m, rs.casnam(l));
    if (casecol(l) == 0) {
      missing_variable("CASE VARIABLE", rs.casnam(l));
      rs.invalid = 1;
      return Ending::stop;
    }
  }
  switch (build_case_structure(m.a.x, rs.nobs, rs.ncasev, casecol, rs.ncase, m.work.y, m.cases)) {
    case CaseEnding::built:
      return Ending::go_on;
    case CaseEnding::stop:
      return Ending::stop;
    case CaseEnding::abandon:
      break;
  }
  return Ending::abandon;
}

Ending check_random_effects_data(ModelRun& m) {
  RunState& rs = m.rs;
  const std::int64_t nf = m.n.fit_npar();
  if ((nf + 2) * nf > static_cast<std::int64_t>(data_space.maxdat) - static_cast<std::int64_t>(rs.nobs) * rs.ncol) {
    not_enough_workspace(m);
    return Ending::abandon;
  }
  if (rs.ifit != 0 || rs.family(1) == Family::poisson) return Ending::go_on;
  if (!m.multivariate() && rs.ncase(1) == rs.nobs) {
    wrtlin("    *** ERROR *** One observation per case");
    wrtlin("    Random effects model cannot be fitted");
    rs.invalid = 1;
    return Ending::stop;
  }
  if (is_bivariate(m.kind) && m.kind != ModelKind::bivariate_equal_scale && rs.ncase(1) == m.nobs_first) {
    wrtlin("    *** ERROR *** Initial conditions");
    rs.invalid = 1;
    return Ending::stop;
  }
  return Ending::go_on;
}

Ending set_up_quadrature(ModelRun& m) {
  RunState& rs = m.rs;
  set_endpoint_flags(m.work.y, rs.nobs, rs.family(1), rs.ncase(1), m.cases);
  if (!fill_quad(m.quad, rs.nmass)) {
    wrtlin("    *** ERROR *** NO QUADRATURE RULE FOR THE NUMBER OF MASS POINTS");
    return Ending::abandon;
  }
  return Ending::go_on;
}

void set_start_values(ModelRun& m) {
  RunState& rs = m.rs;
  const ModelCounts& n = m.n;
  Span1<double> est = m.beta.est;
  const ParameterLayout at = fitted_layout(m, true);
  const std::int32_t given = Array1<double, 1000>::size();

  if (rs.iinit == 1) {
    for (std::int32_t k = 1; k <= std::min(n.fit_nx(), given); ++k) est(k) = rs.initv(k);
  }
  if (is_ordered(m.kind)) {
    if (rs.icutg == 1) {
      const std::int32_t ncut = at.cuts(1).count + at.cuts(2).count;
      for (std::int32_t k = 1; k <= std::min(ncut, given); ++k) est(at.cuts(1).first - 1 + k) = rs.cutv(k);
    } else {
      for (int r = 1; r <= 2; ++r) {
        const ParamRange& cuts = at.cuts(r);
        const double first = -static_cast<double>(cuts.count / 2);
        for (std::int32_t c = 1; c <= cuts.count; ++c) est(cuts.at(c)) = first + (c - 1);
      }
    }
  }
  // A linear response's sigma: as SIGMA gave it, else from this call's
  // homogeneous fit, else the SIGMA default.
  if (rs.ifit == 0 || rs.ifit == 2) {
    for (std::int32_t i = 1; i <= at.sigmas.count; ++i) {
      const int r = at.sigma_of(i);
      est(at.sigmas.at(i)) = rs.sigg(r) == 1 || !m.homogeneous_ran ? rs.sigma(r) : rs.sighat(r);
    }
  }
  if (rs.ifit == 0) {
    for (std::int32_t k = 1; k <= at.scales.count; ++k) est(at.scales.at(k)) = rs.scale(k);
    for (std::int32_t k = 1; k <= at.correlations.count; ++k) est(at.correlations.at(k)) = rs.rho(k);
  }
  if (at.left) est(at.left_endpoint()) = rs.endpt0;
  if (at.right) est(at.right_endpoint()) = rs.endpt1;
  linear_start_values(m, at);
  offset_start_values(m, at);
}

Ending optimiser_fits(ModelRun& m) {
  RunState& rs = m.rs;
  std::int32_t timer = 0;
  auto initial_fit = [&](const OptimiserRun& how) {
    newlin();
    wrtlin("    Initial Homogeneous Fit:");
    if (chans.timflag == 1) clock("LFIT", timer, 1);
    const bool ok = run_optimiser(m, how);
    if (ok && chans.timflag == 1) clock("", timer, 2);
    return ok;
  };
  if (rs.ifit == 0) {
    bool ok = true;
    if (is_ordered(m.kind) && rs.icutg == 0) {
      ok = initial_fit(OptimiserRun{.initial = true});
    } else if (any_offset(rs) && rs.iinit == 0) {
      ok = initial_fit(OptimiserRun{.initial = true, .no_endpoints = true, .uncorrelated = m.multivariate()});
    }
    if (!ok) return Ending::abandon;
  }

  // A fit of type 2 runs the model's own kernel with every random effect
  // held at zero (on one point, lshess), a multivariate one with offsets or
  // ordered responses as if the effects were uncorrelated.
  const bool uncorrelated =
      rs.ifit == 2 && (any_offset(rs) || m.kind == ModelKind::bivariate_ordered) && m.multivariate();
  const bool ok = run_optimiser(m, OptimiserRun{.uncorrelated = uncorrelated});
  return ok ? Ending::go_on : Ending::abandon;
}

Ending fixed_effects_fit(ModelRun& m) {
  const Ending e = run_fefit(m);
  if (e != Ending::go_on) return e;

  // One row per case dummy: the case code at the case's first observation,
  // the dummy's estimate and its standard error. Cases of one observation
  // have no dummy. After a failed fit there are no dummies to show.
  wrtfit("       FEFIT Dummy variables");
  newlit();
  wrtfit("       Case         Estimate      Std. Err.");
  newlit();
  RunState& rs = m.rs;
  if (rs.invalid != 0) return Ending::go_on;
  const std::int32_t casecol = variable_column(m, rs.casnam(1));
  // For cases of 3, 1 and 2 observations, first takes the values 1, 4 and 5, while dummy becomes 1
  // for the first case and 2 for the third.
  std::int64_t first = 1, dummy = 0;
  for (std::int64_t c = 1; c <= rs.ncase(1); ++c) {
    const std::int32_t size = m.cases.counts(1, c);
    if (size >= 2 && casecol != 0 && dummy < m.work.feest.size()) {
      ++dummy;
      wrtfit(Line().F(13, 3, m.xv(first, casecol)).F(13, 3, m.work.feest(dummy)).F(13, 3, m.work.fese(dummy)).str());
    }
    // Outside the condition, because a case without a dummy still takes up its rows in x.
    first += size;
  }
  return Ending::go_on;
}

}  // namespace tovik
