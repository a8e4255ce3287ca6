#include "fit/quadrature_check.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "base/packed.hpp"
#include "fit/adaptive_quadrature.hpp"
#include "fit/lshess.hpp"
#include "frame/blocks.hpp"
#include "frame/format.hpp"
#include "frame/writers.hpp"

namespace tovik {
namespace {

// The trace and time channels hear nothing of the check.
class QuietChannels {
 public:
  QuietChannels() : trace_(chans.trcflag), time_(chans.timflag) {
    chans.trcflag = 0;
    chans.timflag = 0;
  }
  QuietChannels(const QuietChannels&) = delete;
  QuietChannels& operator=(const QuietChannels&) = delete;
  ~QuietChannels() {
    chans.trcflag = trace_;
    chans.timflag = time_;
  }

 private:
  std::int32_t trace_, time_;
};

// The smallest allowed rule of at least m points (the largest rule when
// none is).
std::int32_t finer_rule(std::int32_t m) {
  for (std::int32_t n = std::max<std::int32_t>(m, 1); n < max_mass_points; ++n) {
    if (allowed_mass_count(n)) return n;
  }
  return max_mass_points;
}

struct CheckRule {
  bool adapt = false;          // points adapted to each case's posterior at the estimates
  std::int32_t level2 = 0;     // three-level: the points of the level-2 effects (0: as fitted)
};

CheckRule rule_for(const KernelArgs& a, QuadratureRule cquad) {
  CheckRule r;
  const bool adapts = a.nmass(1) > 1;  // as the optimiser decides
  if (a.kind == ModelKind::three_level) {
    r.adapt = adapts;
    r.level2 = finer_rule(2 * a.nmass(1));
    if (r.level2 <= a.nmass(1)) r.level2 = 0;
    return r;
  }
  // Points adapted at every iteration are adapted at the estimates
  // already; fixed points, or points adapted at the start values only, are
  // not.
  r.adapt = adapts && (cquad == QuadratureRule::gaussian || cquad == QuadratureRule::adaptive_c ||
                       cquad == QuadratureRule::adaptive_d);
  return r;
}

// The check rule's log-likelihood, score and information at the estimates,
// into a (score and hess pointing at the caller's scratch).
bool evaluate_rule(KernelArgs& a, const CheckRule& rule, double tau) {
  AdaptivePoints points;
  if (rule.adapt) {
    points.size_for(adaptive_cases(a));
    points.attach(a);
    if (!adapt_quadrature(a, points, 1, 1, tau, FailureMessage::none, 100)) return false;
  }
  a.iadapt = rule.adapt ? 1 : 0;
  a.isel = 0;
  a.ideriv = 3;
  a.istat = 3;  // no gradient norm, no trace
  a.iterno = 2;
  a.step = 1.0;
  a.information_wanted = true;
  return lshess(a, FailureMessage::none) == EvaluationFailure::none;
}

// The largest |d_j| / se_j of the Newton step d = C g, C the inverse of the
// check rule's information (or, where that cannot be inverted, the fit's
// covariance), over the parameters that the fit moved.
double largest_step(std::span<const double> score, std::span<const double> hess, std::span<const double> fit_cov,
                    std::int32_t npar, std::span<const std::int32_t> fixed, Arithmetic arith) {
  const std::size_t npack = packed_length(npar);
  std::vector<double> h(hess.begin(), hess.begin() + static_cast<std::ptrdiff_t>(npack));
  std::vector<double> c(npack, 0.0), flags(static_cast<std::size_t>(npar), 0.0),
      work(2 * npack + static_cast<std::size_t>(npar), 0.0);
  std::int32_t ifault = 0;
  covmat(h, c, flags, 1.0, npar, work, 0, 0.0, 1.0e-6, ifault, arith);
  if (ifault != 0) {
    std::copy(fit_cov.begin(), fit_cov.begin() + static_cast<std::ptrdiff_t>(npack), c.begin());
    std::fill(flags.begin(), flags.end(), 0.0);
  }
  const PackedView<const double> C(c);
  double largest = 0.0;
  for (std::int32_t j = 1; j <= npar; ++j) {
    if (fixed[static_cast<std::size_t>(j - 1)] != 0 || flags[static_cast<std::size_t>(j - 1)] != 0.0) continue;
    const double v = C(j, j);
    if (!(v > 0.0)) continue;
    double step = 0.0;
    for (std::int32_t k = 1; k <= npar; ++k) {
      if (fixed[static_cast<std::size_t>(k - 1)] == 0) step += C(j, k) * score[static_cast<std::size_t>(k - 1)];
    }
    largest = std::max(largest, std::fabs(step) / std::sqrt(v));
  }
  return largest;
}

void warn(const QuadratureCheck& q, const CheckRule& rule) {
  auto both = [](const std::string& text) {
    wrtlin(text);
    wterse(text);
  };
  newlin();
  both("    *** WARNING *** Too few quadrature points for these estimates");
  const char* with = rule.level2 != 0 ? "    Log likelihood with twice the level-2 points"
                                      : "    Log likelihood with points adapted to each case";
  auto row = [&both](const char* label, const std::string& value) { both(pad_to(label, 52) + value); };
  row("    Log likelihood with the fit's points", Line().G(20, 8, q.loglik).str());
  row(with, Line().G(20, 8, q.checked).str());
  row("    Largest move of an estimate, in standard errors", Line().F(20, 2, q.shift).str());
  both(rule.level2 != 0 ? "    Refit with more MASS points for the level-2 cases"
                        : "    Refit with QUADRATURE a, or with more MASS points");
  newlin();
}

}  // namespace

QuadratureCheck check_quadrature(const KernelArgs& fitted, QuadratureRule cquad, const ParameterLayout& layout, double loglik,
                                 double tau, std::span<const double> fit_cov, std::span<const std::int32_t> fixed) {
  QuadratureCheck out;
  out.loglik = loglik;
  if (!layout.random_effects || fitted.quad == nullptr) return out;
  const CheckRule rule = rule_for(fitted, cquad);
  if (!rule.adapt && rule.level2 == 0) return out;

  const QuietChannels quiet;
  const std::size_t npar = static_cast<std::size_t>(std::max(fitted.npar, 0));
  std::vector<double> score(npar, 0.0), hess(packed_length(fitted.npar), 0.0);
  KernelArgs a = fitted;
  a.score = score;
  a.hess = hess;
  a.fallback = nullptr;
  KernelWorkspace workspace;
  a.workspace = &workspace;
  const CaseLayout cases = build_case_layout(a);
  a.layout = cases.ncase > 0 ? &cases : nullptr;
  Quad finer = *fitted.quad;
  if (rule.level2 != 0) {
    fill_quadrature(finer, 1, rule.level2);
    a.nmass(1) = rule.level2;
  }
  a.quad = &finer;

  bool ok = evaluate_rule(a, rule, tau);
  if (!ok && a.arith == Arithmetic::fast) {
    // Out of the range of double precision: the extended range decides.
    a.arith = Arithmetic::accurate;
    ok = evaluate_rule(a, rule, tau);
  }
  if (!ok) return out;
  out.ran = true;
  out.checked = a.loglik;
  out.shift = largest_step(score, hess, fit_cov, fitted.npar, fixed, a.arith);
  out.accurate = std::fabs(out.checked - out.loglik) <= quadrature_loglik_limit && out.shift <= quadrature_shift_limit;
  if (!out.accurate) warn(out, rule);
  return out;
}

}  // namespace tovik
