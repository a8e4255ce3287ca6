// Start values of the random-effect scales and residual standard deviations
// of linear responses, from the homogeneous fit's residuals: the one-way
// analysis of variance of each response's residuals by case splits their
// variance into a part within cases (the residual standard deviation) and a
// part between them (the scale). These are in the units of the response,
// as the maximum is, so that a fit starts as near to it whatever the units;
// a fixed start such as 1 lies next to the zero scale (where every
// direction of the scale is flat) for a response in large units.
#include <algorithm>
#include <cmath>
#include <vector>

#include "fit/model_run.hpp"

namespace tovik {
namespace {

struct Spread {
  bool ok = false;
  double within = 0.0;   // standard deviation within groups
  double between = 0.0;  // standard deviation of the group effects (0 when the groups explain nothing)
};

// The analysis of variance of the residuals e(i) (NaN: not of the response)
// in the runs of consecutive observations of the given sizes.
Spread one_way(const std::vector<double>& e, const std::vector<std::int64_t>& sizes) {
  double total = 0.0, n = 0.0, sum_n2 = 0.0, ss_within = 0.0;
  std::vector<double> mean(sizes.size(), 0.0), count(sizes.size(), 0.0);
  std::size_t i = 0;
  for (std::size_t g = 0; g < sizes.size(); ++g) {
    for (std::int64_t k = 0; k < sizes[g]; ++k, ++i) {
      if (std::isnan(e[i])) continue;
      mean[g] += e[i];
      count[g] += 1.0;
    }
    if (count[g] > 0.0) mean[g] /= count[g];
  }
  i = 0;
  std::size_t groups = 0;
  for (std::size_t g = 0; g < sizes.size(); ++g) {
    for (std::int64_t k = 0; k < sizes[g]; ++k, ++i) {
      if (!std::isnan(e[i])) ss_within += (e[i] - mean[g]) * (e[i] - mean[g]);
    }
    if (count[g] > 0.0) {
      ++groups;
      total += count[g] * mean[g];
      n += count[g];
      sum_n2 += count[g] * count[g];
    }
  }
  Spread s;
  if (groups < 2 || n <= static_cast<double>(groups)) return s;
  const double grand = total / n;
  double ss_between = 0.0;
  for (std::size_t g = 0; g < sizes.size(); ++g) {
    if (count[g] > 0.0) ss_between += count[g] * (mean[g] - grand) * (mean[g] - grand);
  }
  const double ms_within = ss_within / (n - static_cast<double>(groups));
  const double ms_between = ss_between / static_cast<double>(groups - 1);
  const double n0 = (n - sum_n2 / n) / static_cast<double>(groups - 1);
  if (!(ms_within > 0.0) || !(n0 > 0.0)) return s;
  s.ok = true;
  s.within = std::sqrt(ms_within);
  s.between = std::sqrt(std::max(0.0, (ms_between - ms_within) / n0));
  return s;
}

// The residuals of response r (1-based) from the homogeneous estimates, NaN
// for the observations of other responses.
std::vector<double> residuals(const ModelRun& m, const ParameterLayout& at, int r, bool multivariate) {
  const RunState& rs = m.rs;
  const ParamRange& coef = at.coefficients(r);
  std::vector<double> e(static_cast<std::size_t>(rs.nobs), std::nan(""));
  for (std::int64_t i = 1; i <= rs.nobs; ++i) {
    if (multivariate && m.work.risk(i) != r) continue;
    double fitted = 0.0;
    for (std::int32_t k = coef.first; k <= coef.last(); ++k) fitted += m.xv(i, k) * m.beta.est(k);
    if (rs.ioff(r) == 1 && m.offcol(r) > 0) fitted += m.xv(i, m.offcol(r));
    e[static_cast<std::size_t>(i - 1)] = m.work.y(i) - fitted;
  }
  return e;
}

}  // namespace

// Counts with an exposure offset, which no homogeneous fit starts: the
// constant of each Poisson response with an offset starts where the
// expected total count equals the observed one, log(sum y / sum exp(offset)).
// From zero coefficients the expected counts exp(offset) can lie orders of
// magnitude from the counts, where the first steps crawl and a case's
// likelihood leaves the range of double precision.
void offset_start_values(ModelRun& m, const ParameterLayout& at) {
  RunState& rs = m.rs;
  if (rs.iinit == 1) return;
  const bool multivariate = m.multivariate();
  for (int r = 1; r <= m.responses(); ++r) {
    if (rs.family(r) != Family::poisson || rs.ioff(r) != 1 || m.offcol(r) <= 0 || at.coefficients(r).count == 0) continue;
    const std::int32_t k = at.coefficients(r).first;
    double counts = 0.0, expected = 0.0;
    bool constant = true;
    for (std::int64_t i = 1; i <= rs.nobs && constant; ++i) {
      if (multivariate && m.work.risk(i) != r) continue;
      constant = m.xv(i, k) == 1.0;
      counts += m.work.y(i);
      expected += std::exp(m.xv(i, m.offcol(r)));
    }
    if (constant && counts > 0.0 && expected > 0.0 && std::isfinite(expected)) {
      m.beta.est(k) = std::log(counts / expected);
    }
  }
}

void linear_start_values(ModelRun& m, const ParameterLayout& at) {
  RunState& rs = m.rs;
  if (rs.ifit != 0 || !m.homogeneous_ran || at.scales.count == 0) return;
  const bool multivariate = m.multivariate();
  const bool three_level = m.kind == ModelKind::three_level;
  const std::int32_t n2 = rs.ncase(1);
  std::vector<std::int64_t> level2(static_cast<std::size_t>(std::max(n2, 0)));
  for (std::int32_t c = 1; c <= n2; ++c) level2[static_cast<std::size_t>(c - 1)] = m.cases.counts(1, c);

  // The scale of a response's effect, and which sigma is the response's.
  auto sigma_at = [&](int r) {
    for (std::int32_t i = 1; i <= at.sigmas.count; ++i)
      if (at.sigma_of(i) == r) return at.sigmas.at(i);
    return 0;
  };
  auto start = [&](int r, std::int32_t scale_at, const Spread& s, int scale_given) {
    if (!s.ok) return;
    // Off the zero scale, where the likelihood is flat in the scale.
    if (scale_given == 0) m.beta.est(scale_at) = std::max(s.between, 0.1 * s.within);
    const std::int32_t sig = sigma_at(r);
    if (sig != 0 && rs.sigg(r) == 0) m.beta.est(sig) = s.within;
  };

  if (three_level) {
    if (rs.family(1) != Family::linear || at.scales.count < 2) return;
    const std::vector<double> e = residuals(m, at, 1, false);
    const Spread s2 = one_way(e, level2);
    std::vector<std::int64_t> level3(static_cast<std::size_t>(std::max(rs.ncase(2), 0)));
    std::int32_t c2 = 0;
    for (std::int32_t c = 1; c <= rs.ncase(2); ++c) {
      std::int64_t size = 0;
      for (std::int32_t j = 0; j < m.cases.counts(2, c); ++j) size += m.cases.counts(1, ++c2);
      level3[static_cast<std::size_t>(c - 1)] = size;
    }
    const Spread s3 = one_way(e, level3);
    start(1, at.scales.at(1), s2, rs.scag(1));
    if (s3.ok && rs.scag(2) == 0) m.beta.est(at.scales.at(2)) = std::max(s3.between, 0.1 * s2.within);
    return;
  }
  const int responses = m.responses();
  for (int r = 1; r <= responses; ++r) {
    if (rs.family(r) != Family::linear) continue;
    const Spread s = one_way(residuals(m, at, r, multivariate), level2);
    if (m.kind == ModelKind::bivariate_equal_scale) {
      // One scale for both responses: the first linear response's.
      start(r, at.scales.at(1), s, rs.scag(1));
      break;
    }
    if (m.kind == ModelKind::dependent) {
      start(r, at.scales.at(1), s, rs.scag(1));
      if (at.scales.count > 1 && rs.scag(2) == 0 && s.ok) m.beta.est(at.scales.at(2)) = m.beta.est(at.scales.at(1));
      break;
    }
    if (r <= at.scales.count) start(r, at.scales.at(r), s, rs.scag(r));
  }
}

}  // namespace tovik
