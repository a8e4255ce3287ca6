// The driver's first phases: the checks of the command and the settings, the
// responses and their indices, and the count of the parameters.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "base/parameter_layout.hpp"
#include "data/column_tools.hpp"
#include "fit/model_checks.hpp"
#include "fit/model_run.hpp"
#include "frame/blocks.hpp"
#include "frame/format.hpp"
#include "frame/writers.hpp"

namespace tovik {
namespace {

// Coefficient columns of the first nx1 terms and of the next nx2.
void coefficient_counts(ModelRun& m) {
  m.n.m1 = m.n.m2 = 0;
  for (std::int32_t t = 1; t <= m.rs.nterm; ++t) {
    const std::int32_t levels = m.levels[static_cast<std::size_t>(t - 1)];
    if (t <= m.rs.nx1) {
      m.n.m1 += levels;
    } else if (t <= m.rs.nx1 + m.rs.nx2) {
      m.n.m2 += levels;
    }
  }
}

// A value that is a whole number within the 32-bit range.
bool whole(double v) {
  return std::isfinite(v) && v == std::trunc(v) && std::abs(v) <= static_cast<double>(accmac.maxint);
}

// The response index an R-variate value gives, 0 when it gives none.
std::int32_t response_index(double v) {
  if (!(std::abs(v) < 2147483648.0)) return 0;
  return static_cast<std::int32_t>(std::trunc(v));
}

void invalid_values() { wrtlin("    *** ERROR *** INVALID Y-VARIATE VALUES"); }

// Smallest and largest response of each response index.
struct ResponseRange {
  Array1<double, 3> smallest{{1.0e8, 1.0e8, 1.0e8}};
  Array1<double, 3> largest{{0.0, 0.0, 0.0}};
};

// Whether observation i's response may be fitted. Non-finite responses are
// refused for every family; the range rules of the families do not apply to
// the fixed-effects fit, but an ordered response must always be a whole
// category, as the cut points are counted from it.
bool acceptable(const ModelRun& m, double v, Family family) {
  if (!std::isfinite(v)) return false;
  const RunState& rs = m.rs;
  if (rs.iord == 1) return whole(v);
  if (rs.ifit == 3) return true;
  if (family == Family::binary) return v == 0.0 || v == 1.0;
  if (family == Family::poisson) return v >= 0.0 && whole(v);
  return true;
}

// Ordered responses: 0/1 data become categories 1/2, and every response must
// then be a category 1..ncat. A univariate model has one set of categories,
// a multivariate one a set for each of its first two responses (the cut
// points have room for no more).
Ending count_categories(ModelRun& m, const ResponseRange& range) {
  RunState& rs = m.rs;
  rs.ncat(1) = rs.ncat(2) = 1;
  m.n.maxcat = 1;
  if (rs.iord != 1) return Ending::go_on;
  for (std::int64_t i = 1; i <= rs.nobs; ++i) {
    const int s = m.multivariate() ? std::min(m.work.risk(i), 2) : 1;
    double& v = m.work.y(i);
    if (range.smallest(s) == 0.0 && range.largest(s) == 1.0) v += 1.0;
    if (v < 1.0) {
      invalid_values();
      return Ending::abandon;
    }
    rs.ncat(s) = std::max(rs.ncat(s), static_cast<std::int32_t>(v));
  }
  m.n.maxcat = std::max(rs.ncat(1), rs.ncat(2));
  return Ending::go_on;
}

}  // namespace

Ending check_model(ModelRun& m) {
  RunState& rs = m.rs;
  if (rs.iread != 1 || rs.nobs < 1) {
    wrtlin("    *** ERROR *** NO DATA READ");
    return Ending::abandon;
  }
  if (rs.nobs > data_space.maxobs) {
    wrtlin("    *** ERROR *** TOO MANY OBSERVATIONS");
    return Ending::abandon;
  }
  rs.iendpt(1) = has_left(rs.endtyp) ? 1 : 0;
  rs.iendpt(2) = has_right(rs.endtyp) ? 1 : 0;

  if (!fitchk(m.a.mnames, rs.ygiven, rs.cgiven, rs.comlin, rs.nterm, rs.nx, m.a.ilev, m.a.name, rs.nvars, rs.yname,
              rs.casnam, rs.ifit, rs.offnam, rs.nx1, rs.nx2, m.n.m1, m.n.m2, rs.iord, rs.connam, rs.iuni)) {
    return Ending::stop;
  }
  m.n.nx = rs.nx;
  m.levels.assign(static_cast<std::size_t>(rs.nterm), 0);
  for (std::int32_t t = 1; t <= rs.nterm; ++t) {
    fndlev(rs.nvars, m.a.mnames(t), m.a.name, m.levels[static_cast<std::size_t>(t - 1)], m.a.ilev);
  }

  modchk(model_settings(rs), rs.invalid, rs.casnam, rs.yname, rs.rname, rs.offnam, rs.rgiven, rs.cquad, m.kind);
  if (rs.invalid == 1) return Ending::stop;
  return Ending::go_on;
}

Ending prepare_responses(ModelRun& m) {
  RunState& rs = m.rs;
  const bool dependent = rs.iuni == 1 && rs.idep == 1;

  // NVAR defaults. The coefficient counts follow the terms, so that a factor
  // term's columns stay with its response.
  if ((rs.ibiv == 1 || dependent) && rs.nx1 == 0) rs.nx1 = rs.nterm / 2;
  if (rs.itri == 1 && rs.nx1 == 0 && rs.nx2 == 0) rs.nx1 = rs.nx2 = rs.nterm / 3;
  coefficient_counts(m);

  m.ycol = variable_column(m, rs.yname);
  if (m.ycol == 0) {
    missing_variable("Y-VARIATE", rs.yname);
    rs.invalid = 1;
    return Ending::stop;
  }
  m.rcol = variable_column(m, rs.rname);
  if (m.multivariate() && m.rcol == 0) {
    wrtlin("    *** ERROR *** multivariate model with univariate data");
    rs.invalid = 1;
    return Ending::stop;
  }
  if (dependent && m.rcol == 0) {
    missing_variable("R-VARIATE", rs.rname);
    rs.invalid = 1;
    return Ending::stop;
  }
  if (rs.idep == 1) {
    rs.family(2) = rs.family(1);
    rs.link(2) = rs.link(1);
  }

  const bool indexed = m.multivariate() || dependent;
  const std::int32_t most_index = rs.itri == 1 ? 3 : 2;
  ResponseRange range;
  std::int32_t highest = 0;
  // The family of each response index, looked up per observation.
  const std::array<Family, 4> family{Family::binary, rs.family(1), rs.family(2), rs.family(3)};
  m.nobs_first = 0;
  for (std::int64_t i = 1; i <= rs.nobs; ++i) {
    std::int32_t r = 1;
    if (indexed) {
      r = response_index(m.xv(i, m.rcol));
      if (r < 1 || r > most_index) {
        wrtlin(rs.itri == 1 ? "    *** ERROR *** INVALID trivariate risk VALUES"
                            : "    *** ERROR *** INVALID bivariate risk VALUES");
        return Ending::abandon;
      }
    }
    m.work.risk(i) = r;
    double v = m.xv(i, m.ycol);
    if (family[static_cast<std::size_t>(r)] == Family::poisson && v > static_cast<double>(accmac.maxint)) v = -1.0;
    m.work.y(i) = v;
    if (!acceptable(m, v, family[static_cast<std::size_t>(r)])) {
      invalid_values();
      return Ending::abandon;
    }
    const int s = rs.iord == 1 && !m.multivariate() ? 1 : r;
    range.smallest(s) = std::min(range.smallest(s), v);
    range.largest(s) = std::max(range.largest(s), v);
    if (r == 1) ++m.nobs_first;
    highest = std::max(highest, r);
  }
  if (rs.itri == 1 && highest < 3) {
    wrtlin("    *** ERROR *** trivariate model with non-trivariate data");
    rs.invalid = 1;
    return Ending::stop;
  }

  m.n.nsig = 0;
  for (int r = 1; r <= m.responses(); ++r) {
    if (rs.family(r) == Family::linear) ++m.n.nsig;
  }
  return count_categories(m, range);
}

Ending count_parameters(ModelRun& m) {
  RunState& rs = m.rs;
  ModelCounts& n = m.n;
  const LayoutCounts counts = layout_counts(rs, m.kind, n.nx, n.m1, n.m2, rs.ifit == 0);
  // Counted wide: the categories of an ordered response are not bounded.
  const std::int64_t ncut = std::max<std::int64_t>(counts.cuts(1), 0) + std::max<std::int64_t>(counts.cuts(2), 0);
  const std::int32_t nend = (counts.left ? 1 : 0) + (counts.right ? 1 : 0);
  const std::int64_t npar = static_cast<std::int64_t>(n.nx) + ncut + n.nsig + counts.nscale + counts.ncorr + nend;
  if (npar == 0) {
    wrtlin("    *** ERROR *** THE NULL MODEL CANNOT BE FITTED IN THIS WAY");
    wrtlin("    Fit a model with a single variable which is identically zero");
    return Ending::abandon;
  }
  if (npar > data_space.maxpar) {
    wrtlin("    *** ERROR *** TOO MANY PARAMETERS");
    wrtlin(Line().A("    The maximum is ").I(3, data_space.maxpar).A(" - you want to estimate ").I(10, npar).str());
    return Ending::abandon;
  }
  n.npar = static_cast<std::int32_t>(npar);
  m.layout = make_layout(m.kind, rs.ifit == 0, counts);
  rs.npar = n.npar;
  return Ending::go_on;
}

}  // namespace tovik
