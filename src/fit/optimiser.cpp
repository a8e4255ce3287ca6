// The Newton optimiser. One call is one fit; the phases of an iteration
// follow one another as the methods of Optimiser: evaluate at the current
// point, choose the active parameters, invert the information (repairing
// it where needed) into the direction, limit the step by the endpoints,
// and search along the direction by halving.
#include "fit/optimiser.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/packed.hpp"
#include "base/random_effect_coordinates.hpp"
#include "fit/adaptive_quadrature.hpp"
#include "fit/lshess.hpp"
#include "fit/optimiser_state.hpp"
#include "frame/blocks.hpp"
#include "frame/channels.hpp"
#include "frame/format.hpp"
#include "frame/writers.hpp"

namespace tovik {
namespace optimiser_detail {

namespace {
std::string time_label(std::int32_t k) { return Line().A("FIT iteration ").I(3, k).str(); }
}  // namespace

Optimiser::Optimiser(const KernelFit& fit, OptimiserItems& items)
    : a_{fit, {}, {}}, items_(items), npar_(fit.npar), npack_(fit.npack), has_left_(items.iendpt(1) == 1),
      has_right_(items.iendpt(2) == 1), nend_(items.iendpt(1) + items.iendpt(2)),
      left_at_(fit.npar - items.iendpt(2)),
      factor_(items.layout.factor()), flips_(items.layout.sign_flips()) {
  const std::size_t n = static_cast<std::size_t>(std::max(npar_, 1));
  dir_.assign(n, 0.0);
  trial_.assign(n, 0.0);
  half_.assign(n, 0.0);
  unit_.assign(n, 1.0);
  zero_bounded_.assign(n, 0);
  held_scale_.assign(n, 0);
  for (std::int32_t j = 1; j <= npar_; ++j) {
    zero_bounded_[static_cast<std::size_t>(j - 1)] = items_.layout.bound(j) == Bound::non_negative ? 1 : 0;
  }
  diag_.assign(n, 0.0);
  coords_.assign(n, 0.0);
  map_.assign(n, 0);
  flags_.assign(n, 0.0);
  work_.assign(2 * packed_length(npar_) + n, 0.0);
  a_.score = items_.score;
  a_.hess = items_.hess;
  a_.gnorm = 0.0;
}

// ---------------------------------------------------------------------------
// Set-up and evaluation

bool Optimiser::start_values_valid() {
  if (!factor_.active()) return true;
  Slots model{}, c{};
  for (int i = 0; i < factor_.count(); ++i) model[i] = est(factor_.first + i);
  if (to_factor(factor_.kind, model, c)) return true;
  wrtlin("    *** ERROR *** THE INITIAL CORRELATIONS DO NOT FORM A CORRELATION MATRIX");
  return false;
}

bool Optimiser::evaluate(std::span<const double> at, std::int32_t ideriv, std::int32_t istat, double step,
                         FailureMessage message) {
  a_.est = at.subspan(0, static_cast<std::size_t>(npar_));
  a_.ideriv = ideriv;
  a_.isel = 0;
  a_.iterno = k_;
  a_.istat = istat;
  a_.step = step;
  a_.iadapt = variant_;
  // Only the score of a trial point is read (its gradient norm and the
  // trace), and of the points of a numerical information: the next
  // iteration evaluates the information afresh at the accepted point.
  a_.information_wanted = istat != 2 && istat != 3;
  failure_ = lshess(a_, message);
  return a_.ifail == 0;
}

// An evaluation at a point of the step search. A failure of the arithmetic
// there (a case likelihood out of range, as after a step that takes a scale
// far down) is a step that went too far: the search goes on with a shorter
// one, and the table keeps the gradient norm of the last point that was
// evaluated. In double precision the point is first evaluated in the
// extended range: when the search accepts it, the fit goes on there
// (accept_trial); otherwise it stays in double. An inconsistent set-up ends
// the fit wherever it is met.
Optimiser::Trial Optimiser::evaluate_trial(std::span<const double> at, std::int32_t ideriv, std::int32_t istat,
                                           double step) {
  const double gnorm = a_.gnorm;
  follow_.follow(points_, at);
  if (evaluate(at, ideriv, istat, step, FailureMessage::none)) return Trial::evaluated;
  if (failure_ == EvaluationFailure::arithmetic && a_.arith == Arithmetic::fast && a_.fallback != nullptr && istat == 2) {
    a_.arith = Arithmetic::accurate;
    trial_accurate_ = true;
    if (evaluate(at, ideriv, istat, step, FailureMessage::none)) return Trial::evaluated;
    a_.arith = Arithmetic::fast;
    trial_accurate_ = false;
  }
  a_.gnorm = gnorm;
  return failure_ == EvaluationFailure::setup ? Trial::failed : Trial::too_far;
}

// The trial point of the search is taken (or dropped): one evaluated in the
// extended range moves the fit there for good (or leaves it in double).
void Optimiser::settle_trial(bool taken) {
  if (!trial_accurate_) return;
  trial_accurate_ = false;
  if (taken) {
    take_accurate_arithmetic(a_);
  } else {
    a_.arith = Arithmetic::fast;
  }
}

void Optimiser::header() const {
  auto both = [](std::string_view text) {
    wrtlin(text);
    wterse(text);
  };
  newlin();
  if (nend_ > 0) {
    both("                      Log           Step       Endpoints     Orthogonality");
    both("    Iteration      likelihood      length     0         1      criterion");
  } else {
    both("                      Log           Step       Gradient      Orthogonality");
    both("    Iteration      likelihood      length        norm          criterion");
  }
  both("    _______________________________________________________________________");
}

void Optimiser::row(RowKind kind, std::int32_t k, bool mark, double omega) const {
  Line line;
  line.A("  ").I(7, k).A(mark && kind != RowKind::not_psd ? "*   " : "    ").G(20, 8, row_ll_).A("  ").F(6, 4, s_);
  if (nend_ > 0) {
    auto state = [&](int e) { return items_.iendpt(e) == 1 ? "free " : "fixed"; };
    line.A("     ").A(state(1)).A(" ").A(state(2));
  } else {
    line.A("      ").G(12, 6, a_.gnorm);
  }
  switch (kind) {
    case RowKind::normal:
      line.A(nend_ > 0 ? "      " : "    ").G(12, 6, omega);
      break;
    case RowKind::not_psd:
      line.A("      not psd");
      break;
    case RowKind::orthogonal:
      line.A(nend_ > 0 ? "      orthogonal" : "    orthogonal");
      break;
    case RowKind::final:
      break;
  }
  const std::string text = pad_to(line.str(), 80);
  wrtlin(text);
  wterse(text);
}

// The step search along the direction from the accepted point, halving the
// step until the log-likelihood does not fall and the trial point can be
// evaluated. The accepted point changes only when a trial is accepted.
Optimiser::Search Optimiser::search() {
  to_coordinates(items_.est, coords_);
  bool rejected = false;
  // How far a step may lower the log-likelihood and still be taken (the
  // rounding of a point at the maximum): the criterion itself, also where
  // first derivatives end on its square root, whose width would let the fit
  // swing between two points about a flat maximum and end on the lower.
  const double fall = std::min(tau_, items_.conver);
  for (;;) {
    s_ /= 2.0;
    // A direction of the outer-product information that does not climb
    // within a sixteenth of its length is no guide: the observed
    // information takes over at once.
    if (approximate_ && !outer_fixed() && !outer_poor_ && rejected && s_ < 1.0 / 16.0 && !limited_) {
      return Search::too_short;
    }
    if (s_ < smallest_step) {
      // At the maximum but for rounding (the full Newton step of an
      // information that needed no repair promises a gain below 1e-6, the
      // maximum of its quadratic model a thousandth of a standard error
      // away), a search that cannot move has found the estimates: what
      // stops it is the noise of the last digits, not the model.
      if (!modified_ && along_ < 1e-6) return Search::stalled;
      return Search::too_short;
    }
    for (std::int32_t j = 1; j <= npar_; ++j) trial_[static_cast<std::size_t>(j - 1)] = coords_[j - 1] + s_ * d(j);
    if (breaks_sign_rule(trial_)) continue;
    sort_cut_points(trial_);
    const Slots trial_factor = factor_slots(trial_);
    to_model(trial_);
    const Trial at_trial = evaluate_trial(trial_, 2, 2, s_);
    if (at_trial == Trial::failed) return Search::failed;
    if (at_trial == Trial::too_far) {
      rejected = true;
      if (approximate_ && !outer_fixed()) outer_poor_ = true;
      continue;
    }
    const double l_new = a_.loglik;
    row_ll_ = l_new;
    const double change = l_new - l_old_;

    if (change < tau_ && change > -fall && !limited_) {
      settle_trial(true);
      const double s_trial = s_;
      if (!rejected) s_ /= 2.0;
      for (std::int32_t j = 1; j <= npar_; ++j) half_[static_cast<std::size_t>(j - 1)] = coords_[j - 1] + s_ * d(j);
      breaks_sign_rule(half_);  // lies between two valid points; only tidies a rounded endpoint
      sort_cut_points(half_);
      const Slots half_factor = factor_slots(half_);
      to_model(half_);
      // The trial point's distance to the maximum, in standard errors: a
      // hundredth of the criterion, so that the estimates are the maximum's
      // to their last printed digit, in whatever units.
      const double distance = scaled_gradient_norm();
      // Where the half step cannot be evaluated, the trial point stands and
      // the next iteration decides on convergence.
      const Trial at_half = evaluate_trial(half_, 1, 3, s_);
      if (at_half == Trial::failed) return Search::failed;
      const bool half_valid = at_half == Trial::evaluated;
      const double l_half = half_valid ? a_.loglik : l_new;
      const bool converged = half_valid && l_half - l_old_ <= tau_ && distance < 0.01 * tau_;
      if (l_half > l_new) {
        std::copy(half_.begin(), half_.begin() + npar_, items_.est.begin());
        keep_factor(half_factor);
        row_ll_ = l_half;
      } else {
        std::copy(trial_.begin(), trial_.begin() + npar_, items_.est.begin());
        keep_factor(trial_factor);
        s_ = s_trial;
        row_ll_ = l_new;
      }
      return converged ? Search::converged : Search::accepted;
    }
    if (change >= -fall) {
      settle_trial(true);
      // A full step of the outer-product information that gains half as
      // much again as its quadratic model promises (score . d / 2) was
      // too short: that matrix overstates the curvature here, and the
      // observed information takes over.
      if (approximate_ && !outer_fixed() && !rejected && s_ == 1.0 && change > 0.75 * along_) outer_poor_ = true;
      std::copy(trial_.begin(), trial_.begin() + npar_, items_.est.begin());
      keep_factor(trial_factor);
      return Search::accepted;
    }
    settle_trial(false);
    rejected = true;
    if (approximate_ && !outer_fixed()) outer_poor_ = true;
  }
}

// ---------------------------------------------------------------------------
// Results

// The covariance of the model's own parameters from the last inversion:
// rows of parameters left out of it are cleared, the variances of
// scales and correlations stepped in factor coordinates come back by the
// delta method, and an endpoint shift is undone.
void Optimiser::finish_covariance(const std::vector<std::int32_t>& active) {
  const PackedView<double> C = cov();
  // The rows of the active block back to their parameters, from the end so
  // that nothing is overwritten before it is moved; the held parameters
  // have neither variance nor covariances.
  const std::int32_t nv = static_cast<std::int32_t>(active.size());
  std::vector<char> in(static_cast<std::size_t>(npar_ + 1), 0);
  for (std::int32_t i = nv; i >= 1; --i) {
    const std::int32_t p = active[static_cast<std::size_t>(i - 1)];
    in[static_cast<std::size_t>(p)] = 1;
    calias(p) = calias(i);
    for (std::int32_t j = i; j >= 1; --j) C(p, active[static_cast<std::size_t>(j - 1)]) = C(i, j);
  }
  for (std::int32_t i = 1; i <= npar_; ++i) {
    if (in[static_cast<std::size_t>(i)] != 0) continue;
    calias(i) = 0.0;
    for (std::int32_t j = 1; j <= npar_; ++j) C(i, j) = 0.0;
  }
  bool factor_active = factor_.active();
  for (int i = 0; i < factor_.count(); ++i) factor_active = factor_active && in[static_cast<std::size_t>(factor_.first + i)] != 0;
  if (factor_active) {
    Slots f{};
    if (accepted_factor(items_.est, f)) {
      SlotJacobian jac{};
      back_jacobian(factor_.kind, f, jac);
      const int n = factor_.count();
      std::array<double, 5> var{};
      for (int p = 0; p < n; ++p) {
        double v = 0.0;
        for (int i = 0; i < n; ++i) {
          for (int j = 0; j < n; ++j) v += jac[p][i] * jac[p][j] * C(factor_.first + i, factor_.first + j);
        }
        var[p] = std::fabs(v);
      }
      for (int p = 0; p < n; ++p) C(factor_.first + p, factor_.first + p) = var[p];
    }
  }
}

// The name of a random-effect parameter as the estimates report shows it:
// the i-th scale, or a correlation.
std::string Optimiser::scale_name(int i) const {
  const ParameterLayout& p = items_.layout;
  if (p.kind == ModelKind::three_level) return i == 1 ? "scale2" : "scale3";
  if (p.scales.count == 1) return "scale";
  return "scale" + std::to_string(i);
}

// A maximum on a bound: a random effect whose loadings are all but zero at
// the estimates (a scale at 0, or correlations at the edge of a correlation
// matrix), measured against the curvature of the likelihood there.
void Optimiser::warn_at_bounds() {
  to_coordinates(items_.est, coords_);
  const PackedView<double> H = hess();
  const ParameterLayout& p = items_.layout;
  std::vector<std::string> lines;
  for (const SignFlip& g : flips_) {
    const std::int32_t k = g.members[0];
    const double h = H(k, k);
    if (!(h > 0.0) || std::fabs(coords_[static_cast<std::size_t>(k - 1)]) * std::sqrt(h) >= 1e-3) continue;
    std::string what;
    if (!factor_.active() || k < factor_.first) {
      what = scale_name(k - p.scales.first + 1) + " at 0";
    } else {
      // A factor slot on the diagonal: the scale it belongs to is 0, or its
      // correlations lie on the edge.
      const bool third = factor_.kind == FactorKind::trivariate && k == factor_.first + 1;
      const std::int32_t scale_at = factor_.kind == FactorKind::bivariate ? factor_.first : factor_.first + (third ? 1 : 0);
      const bool scale_zero = std::fabs(est(scale_at)) * std::sqrt(h) < 1e-3;
      if (scale_zero) {
        what = scale_name(scale_at - p.scales.first + 1) + " at 0";
      } else if (factor_.kind == FactorKind::bivariate) {
        what = est(p.correlations.first) < 0.0 ? "corr at -1" : "corr at 1";
      } else if (!third) {
        what = est(p.correlations.first) < 0.0 ? "corr12 at -1" : "corr12 at 1";
      } else {
        what = "corr12, corr13 and corr23 at the edge of a correlation matrix";
      }
    }
    lines.push_back("    *** WARNING *** The maximum lies on a bound: " + what);
  }
  for (std::int32_t j = p.scales.first; j <= p.scales.last(); ++j) {
    if (holds_at_zero(j) && held(j)) {
      lines.push_back("    *** WARNING *** The maximum lies on a bound: " + scale_name(j - p.scales.first + 1) + " at 0");
    }
  }
  for (const std::string& line : lines) {
    wrtlin(line);
    wterse(line);
  }
  if (!lines.empty()) newlin();
}

// Standard errors taken from an inversion whose diagonal was scaled or
// shifted are not those of the information: the listing says so.
void Optimiser::warn_if_modified() const {
  if (!cov_modified_) return;
  wrtlin("    *** WARNING *** The standard errors come from a modified information matrix");
  wterse("    *** WARNING *** The standard errors come from a modified information matrix");
  newlin();
}

void Optimiser::final_phase(bool stalled) {
  row(RowKind::final, k_, mark_, 0.0);
  if (stalled) {
    wrtlin("    *** WARNING *** The convergence criterion could not be reached");
    wterse("    *** WARNING *** The convergence criterion could not be reached");
  }
  newlin();
  if (!evaluate(items_.est, items_.der1 == 1 ? 2 : 3, 4, 1.0)) return fail();
  items_.loglik = a_.loglik;
  warn_at_bounds();
  if (variant_ > 0 && !points_.settled) {
    // The last adaptation ended with cases whose likelihood had not settled.
    constexpr const char* line = "    *** WARNING *** The adapted points did not settle: refit with more MASS points";
    wrtlin(line);
    wterse(line);
    newlin();
  }
  set_active(false);
  std::int32_t ifault = 0;
  std::span<double> flags(flags_.data(), flags_.size());
  covmat(items_.hess, items_.cov, flags, 1.0, nv_, work_, 0, 0.0, items_.tol, ifault, arith());
  if (ifault != 0) {
    wrtlin("    *** WARNING *** The final Hessian matrix is not positive semi-definite");
    newlin();
    warn_if_modified();
    finish_covariance(cov_active_);
    return;
  }
  std::copy(flags_.begin(), flags_.begin() + nv_, items_.calias.begin());
  finish_covariance(std::vector<std::int32_t>(map_.begin(), map_.begin() + nv_));
  if (chans.timflag != 0 && a_.ifit == 0) {
    wrtflq(pad_to(time_label(k_), 80));
    clock("", timer_, 2);
  }
}

void Optimiser::run() {
  items_.ifail = 0;
  const bool timed = chans.timflag != 0 && a_.ifit == 0;
  if (timed) {
    clock(time_label(1), timer_, 1);
    newliq();
  }
  k_ = 1;
  s_ = 1.0;
  theta_ = items_.alpha;
  tau_ = items_.der1 == 1 ? std::sqrt(items_.conver) : items_.conver;
  // The sign rules and the factor coordinates come from the layout: one
  // that describes other parameters would step the wrong ones.
  if (items_.layout.npar != npar_) {
    wrtlin(inconsistent_setup_line);
    wterse(inconsistent_setup_line);
    return fail();
  }
  if (!start_values_valid()) return fail();
  header();

  variant_ = 0;
  // A fit without random effects evaluates on one point (lshess).
  if (!(a_.nmass(1) == 1 || a_.ifit == 2)) variant_ = adaptive_variant(items_.cquad);
  if (variant_ > 0) {
    points_.size_for(adaptive_cases(a_));
    points_.attach(a_);
  }
  // The case structure and the model's columns, once per fit: every
  // evaluation of one case then costs that case's work alone.
  layout_ = build_case_layout(a_);
  if (layout_.ncase > 0) a_.layout = &layout_;
  a_.workspace = &workspace_;
  if (variant_ == 1) follow_ = FollowingPoints(a_, layout_, items_.layout.scales.first);
  numeric_ = a_.kind == ModelKind::bivariate_ordered;

  for (;;) {
    ideriv_ = (k_ <= items_.approx && !outer_poor_) || items_.der1 == 1 ? 2 : 3;
    mark_ = ideriv_ == 2;
    modified_ = false;
    if (variant_ > 0 && (k_ == 1 || variant_ <= 2)) {
      // The points follow the posteriors at the accepted point (the items
      // may still point at the last trial of a search).
      a_.est = std::span<const double>(items_.est).subspan(0, static_cast<std::size_t>(npar_));
      if (!adapt_quadrature(a_, points_, variant_, k_, tau_)) return fail();
      follow_.adapted_at(points_, items_.est);
    }
    bool row_pending = true;
    bool refree = true;
    for (;;) {  // evaluate at the accepted point, then repair until a direction exists
      if (!evaluate(items_.est, ideriv_, 1, 1.0)) return fail();
      l_old_ = a_.loglik;
      items_.loglik = l_old_;
      if (numeric_ && outer_poor_ && numeric_information()) {
        ideriv_ = 3;
        mark_ = false;
      }
      for (std::int32_t j = 1; j <= npar_; ++j) diag_[static_cast<std::size_t>(j - 1)] = hess()(j, j);
      if (k_ == 1) row_ll_ = l_old_;
      Repair r = Repair::done;
      for (;;) {
        set_active(refree);
        r = repair_and_direct(row_pending, mark_);
        if (r != Repair::done) break;
        for (std::int32_t j = 1; j <= nv_; ++j) {
          if (std::lround(calias(j)) == 1) d(map(j)) = 0.0;
        }
        if (!limit_by_endpoints()) break;
        refree = false;  // an endpoint was just fixed: choose again without freeing it
      }
      if (r == Repair::failed) return fail();
      if (r == Repair::done) break;
    }

    approximate_ = ideriv_ == 2;
    if (timed) {
      wrtflq(pad_to(time_label(k_), 80));
      clock("", timer_, 2);
    }
    ++k_;
    if (timed) {
      clock(time_label(k_), timer_, 1);
      newliq();
    }
    if (k_ > items_.maxit) {
      wrtlin("    *** WARNING *** The maximum number of iterations has been reached");
      newlin();
      warn_if_modified();
      finish_covariance(cov_active_);
      return;
    }

    const Search result = search();
    if (result == Search::failed) return fail();
    // The points now follow the accepted point (or return to it).
    follow_.follow(points_, items_.est);
    if (result == Search::stalled) return final_phase(true);
    if (result == Search::too_short) {
      // No step of this direction climbs: the next iteration stays at the
      // same point with a better guide: the information damped (its
      // diagonal scaled up, which shortens the step and turns it towards the
      // scaled score); an outer-product information that fails again so,
      // the observed one in its place.
      if (++short_searches_ > most_short_searches) {
        wrtlin("    *** ALGORITHM FAILED, step length too small");
        wterse("    *** ALGORITHM FAILED, step length too small");
        return fail();
      }
      if (approximate_ && !outer_fixed() && !outer_poor_ && damping_ > 0) {
        outer_poor_ = true;
        damping_ = 0;
      } else {
        ++damping_;
      }
      s_ = 0.0;
      row_ll_ = l_old_;
      continue;
    }
    short_searches_ = 0;
    if (damping_ > 0) --damping_;
    const bool converged = result == Search::converged;
    for (std::int32_t j = 1; j <= npar_; ++j) {
      if (!holds_at_zero(j)) continue;
      double& v = est(j);
      if (std::fabs(v) < 1e-10) {
        v = 0.0;
        if (!converged) hold(j, true);
      }
    }
    if (!converged) continue;
    if (modified_) {
      // A step from a repaired information is no proof of a maximum.
      theta_ = 1e-9;
      modified_ = false;
      damping_ = 0;
      continue;
    }
    return final_phase();
  }
}

}  // namespace optimiser_detail

void fit(const KernelFit& fit, OptimiserItems& items) {
  optimiser_detail::Optimiser o(fit, items);
  o.run();
}

}  // namespace tovik
