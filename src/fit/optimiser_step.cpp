// One iteration of the Newton optimiser up to its step: the active
// parameters, the information inverted (and repaired where it cannot be),
// the direction and its tests, the endpoints' limit of the step, and the
// coordinates and sign rules of the points of a step.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fit/optimiser_state.hpp"
#include "frame/writers.hpp"

namespace tovik::optimiser_detail {

// ---------------------------------------------------------------------------
// One iteration

// Whether parameter j rests at zero (a fixed endpoint, a held scale).
bool Optimiser::held(std::int32_t j) const {
  if (has_left_ && j == left_at_) return !endpoint_free(1);
  if (has_right_ && j == npar_) return !endpoint_free(2);
  return held_scale_[static_cast<std::size_t>(j - 1)] != 0;
}

void Optimiser::hold(std::int32_t j, bool at_zero) {
  if (has_left_ && j == left_at_) {
    items_.iendpt(1) = at_zero ? 0 : 1;
  } else if (has_right_ && j == npar_) {
    items_.iendpt(2) = at_zero ? 0 : 1;
  } else {
    held_scale_[static_cast<std::size_t>(j - 1)] = at_zero ? 1 : 0;
  }
}

// Active parameters: all but those held at zero, whose score and
// information rows are left out of the leading block (the others move up
// in place; with both endpoints in the model and only the right one free,
// the right endpoint takes the left one's place). A held parameter whose
// score is positive is freed first, unless refree is false.
void Optimiser::set_active(bool refree) {
  if (refree) {
    for (std::int32_t j = 1; j <= npar_; ++j) {
      if (holds_at_zero(j) && held(j) && score(j) > 0.0) hold(j, false);
    }
  }
  const PackedView<double> H = hess();
  nv_ = 0;
  for (std::int32_t p = 1; p <= npar_; ++p) {
    if (holds_at_zero(p) && held(p)) continue;
    const std::int32_t j = ++nv_;
    map(j) = p;
    if (p == j) continue;
    score(j) = score(p);
    for (std::int32_t k = 1; k <= j; ++k) H(j, k) = H(p, map(k));
  }
  for (std::int32_t j = nv_ + 1; j <= npar_; ++j) map(j) = j;
}

// The Newton direction from the inverse in cov, with the orthogonality
// criterion omega (score . d / d . d) shown in the table and the cosine of
// the angle between the direction and the score in the parameters scaled by
// the diagonal of the inverted information, on which the repair decides: a
// cosine does not change with the units of the parameters, where omega
// does.
void Optimiser::direction(double& omega, double& cosine, bool& zero) {
  std::fill(dir_.begin(), dir_.end(), 0.0);
  const PackedView<double> C = cov();
  for (std::int32_t j = 1; j <= nv_; ++j) {
    double sum = 0.0;
    for (std::int32_t k = 1; k <= nv_; ++k) sum += C(j, k) * score(k);
    d(map(j)) = sum;
  }
  const bool pushed = push_off_zero();
  const PackedView<double> H = hess();
  double along = 0.0, norm2 = 0.0, scaled_d = 0.0, scaled_g = 0.0;
  along_ = 0.0;
  for (std::int32_t j = 1; j <= nv_; ++j) {
    const double dj = d(map(j));
    along += score(j) * dj;
    norm2 += dj * dj;
    const double u = scaled_ ? unit_[static_cast<std::size_t>(j - 1)] : 1.0;
    const double h = H(j, j) * u * u;
    if (h > 0.0 && std::lround(calias(j)) != 1) {
      scaled_d += h * dj * dj;
      scaled_g += score(j) * score(j) / h;
    }
  }
  // A zero direction (a zero score) gives nothing to repair: the search
  // then finds no change and the convergence test decides.
  zero = norm2 == 0.0;
  along_ = along;
  omega = zero ? 0.0 : along / norm2;
  const double lengths = std::sqrt(scaled_d) * std::sqrt(scaled_g);
  cosine = zero || !(lengths > 0.0) ? 0.0 : along / lengths;
  // A scale pushed off zero goes up a slope that the score does not see.
  if (pushed) cosine = 1.0;
}

// A scale at zero is a stationary point of the likelihood, which is even in
// it; where the likelihood curves upward there (the information of the
// scale is negative), the maximum lies away from zero but neither the score
// nor a repaired information points there. The direction then takes the
// scale one unit of its curvature off zero.
bool Optimiser::push_off_zero() {
  bool pushed = false;
  for (const SignFlip& g : flips_) {
    const std::int32_t p = g.members[0];
    if (p > nv_ || map(p) != p || (factor_.active() && p >= factor_.first)) continue;
    const double h = diag_[static_cast<std::size_t>(p - 1)];
    if (!(h < 0.0)) continue;
    const double unit = 1.0 / std::sqrt(-h);
    if (std::fabs(est(p)) >= 1e-3 * unit) continue;
    d(p) = est(p) < 0.0 ? -unit : unit;
    pushed = true;
  }
  return pushed;
}

bool Optimiser::score_nonzero() {
  for (std::int32_t j = 1; j <= nv_; ++j)
    if (score(j) != 0.0) return true;
  return false;
}

// The length of the score in score() in the metric of this iteration's
// inverse information, sqrt(g' C g), over the parameters the iteration
// moves: it bounds the distance to the maximum of a quadratic, in standard
// errors, of every parameter, whatever the units.
double Optimiser::scaled_gradient_norm() {
  const PackedView<double> C = cov();
  double ss = 0.0;
  for (std::int32_t j = 1; j <= nv_; ++j) {
    double row = 0.0;
    for (std::int32_t k = 1; k <= nv_; ++k) row += C(j, k) * score(map(k));
    ss += score(map(j)) * row;
  }
  return std::sqrt(std::fabs(ss));
}

// The repair loop: invert the active block of the information, scaling or
// shifting its diagonal until the inverse exists and gives a direction that
// is not orthogonal to the score.
Optimiser::Repair Optimiser::repair_and_direct(bool& row_pending, bool& mark) {
  const Repair r = repair_loop(row_pending, mark);
  unscale_information();
  return r;
}

// The shift of the diagonal is taken in the information scaled to a unit
// diagonal, so that it does not depend on the units of the parameters (the
// scaling of the diagonal does not anyway). The active block of hess is
// scaled in place; an inverse formed from it is brought back to the
// parameters' own units in cov at once.
void Optimiser::scale_information() {
  if (scaled_) return;
  const PackedView<double> H = hess();
  for (std::int32_t j = 1; j <= nv_; ++j) {
    const double h = std::fabs(H(j, j));
    unit_[static_cast<std::size_t>(j - 1)] = h > 0.0 && std::isfinite(h) ? std::sqrt(h) : 1.0;
  }
  for (std::int32_t i = 1; i <= nv_; ++i)
    for (std::int32_t j = 1; j <= i; ++j) H(i, j) /= unit_[static_cast<std::size_t>(i - 1)] * unit_[static_cast<std::size_t>(j - 1)];
  scaled_ = true;
}

void Optimiser::unscale_information() {
  if (!scaled_) return;
  const PackedView<double> H = hess();
  for (std::int32_t i = 1; i <= nv_; ++i)
    for (std::int32_t j = 1; j <= i; ++j) H(i, j) *= unit_[static_cast<std::size_t>(i - 1)] * unit_[static_cast<std::size_t>(j - 1)];
  scaled_ = false;
}

// The information at the accepted point as the central differences of the
// score, in the coordinates the search steps in, into hess (the score of the
// accepted point stays in score). Each step is a ten-thousandth of the
// parameter or of its standard error by the outer product, whichever is
// larger. False, with hess as it was, when a point cannot be evaluated.
bool Optimiser::numeric_information() {
  const std::size_t n = static_cast<std::size_t>(npar_);
  const std::vector<double> g0(items_.score.begin(), items_.score.begin() + npar_);
  const std::vector<double> outer(items_.hess.begin(), items_.hess.begin() + npack_);
  const double loglik = a_.loglik, gnorm = a_.gnorm;
  std::vector<double> base(n), point(n), plus(n), columns(n * n);
  to_coordinates(items_.est, base);
  const PackedView<const double> O(outer);
  bool ok = true;
  for (std::int32_t j = 1; j <= npar_ && ok; ++j) {
    const std::size_t jj = static_cast<std::size_t>(j - 1);
    const double o = O(j, j);
    const double h = 1e-4 * std::max(std::fabs(base[jj]), o > 0.0 ? 1.0 / std::sqrt(o) : 1.0);
    for (int side = 0; side < 2 && ok; ++side) {
      point = base;
      point[jj] += side == 0 ? h : -h;
      to_model(point);
      ok = evaluate(point, 2, 3, 1.0, FailureMessage::none);
      if (!ok) break;
      if (side == 0) {
        std::copy(items_.score.begin(), items_.score.begin() + npar_, plus.begin());
      } else {
        for (std::size_t k = 0; k < n; ++k) columns[jj * n + k] = -(plus[k] - items_.score[k]) / (2.0 * h);
      }
    }
  }
  std::copy(g0.begin(), g0.end(), items_.score.begin());
  a_.loglik = loglik;
  a_.gnorm = gnorm;
  a_.est = std::span<const double>(items_.est).subspan(0, n);
  const PackedView<double> H = hess();
  for (std::int32_t i = 1; i <= npar_; ++i) {
    for (std::int32_t j = 1; j <= i; ++j) {
      H(i, j) = ok ? 0.5 * (columns[static_cast<std::size_t>(j - 1) * n + static_cast<std::size_t>(i - 1)] +
                            columns[static_cast<std::size_t>(i - 1) * n + static_cast<std::size_t>(j - 1)])
                   : O(i, j);
    }
  }
  return ok;
}

// The inverse of the active information with its eigenvalues replaced by
// their absolute values (and none below a millionth of the largest), taken
// on the information scaled to a unit diagonal and brought back, into cov
// with no parameter aliased. False when the eigenvalues cannot be found.
bool Optimiser::turned_inverse() {
  const PackedView<double> H = hess();
  const std::size_t m = static_cast<std::size_t>(nv_);
  std::vector<double> unit(m), scaled(packed_length(nv_));
  for (std::int32_t j = 1; j <= nv_; ++j) {
    const double h = std::fabs(H(j, j));
    unit[static_cast<std::size_t>(j - 1)] = h > 0.0 && std::isfinite(h) ? std::sqrt(h) : 1.0;
  }
  const PackedView<double> S(scaled);
  for (std::int32_t i = 1; i <= nv_; ++i)
    for (std::int32_t j = 1; j <= i; ++j) S(i, j) = H(i, j) / (unit[static_cast<std::size_t>(i - 1)] * unit[static_cast<std::size_t>(j - 1)]);
  std::vector<double> values, vectors;
  if (!symmetric_eigen(scaled, nv_, values, vectors) || m == 0) return false;
  double largest = 0.0;
  for (double v : values) largest = std::max(largest, std::fabs(v));
  if (!(largest > 0.0)) return false;
  for (double& v : values) v = std::max(std::fabs(v), 1e-6 * largest);
  const PackedView<double> C = cov();
  for (std::int32_t i = 1; i <= nv_; ++i) {
    for (std::int32_t j = 1; j <= i; ++j) {
      double c = 0.0;
      for (std::size_t k = 0; k < m; ++k) {
        c += vectors[k * m + static_cast<std::size_t>(i - 1)] * vectors[k * m + static_cast<std::size_t>(j - 1)] / values[k];
      }
      C(i, j) = c / (unit[static_cast<std::size_t>(i - 1)] * unit[static_cast<std::size_t>(j - 1)]);
    }
    calias(i) = 0.0;
  }
  return true;
}

void Optimiser::unscale_inverse() {
  if (!scaled_) return;
  const PackedView<double> C = cov();
  for (std::int32_t i = 1; i <= nv_; ++i)
    for (std::int32_t j = 1; j <= i; ++j) C(i, j) /= unit_[static_cast<std::size_t>(i - 1)] * unit_[static_cast<std::size_t>(j - 1)];
}

Optimiser::Repair Optimiser::repair_loop(bool& row_pending, bool& mark) {
  // After searches that found no step, the diagonal starts scaled: the
  // direction turns from Newton's toward the scaled score, along which a
  // short enough step always climbs.
  double factor = std::ldexp(1.0, 2 * damping_), ridge = 0.0;
  if (damping_ > 0) modified_ = true;
  bool ridge_mode = false;
  for (int repairs = 0;; ++repairs) {
    if (repairs > most_repairs) {
      wrtlin("    *** ALGORITHM FAILED");
      wterse("    *** ALGORITHM FAILED");
      return Repair::failed;
    }
    std::int32_t ifault = 0;
    covmat(items_.hess, items_.cov, items_.calias, factor, nv_, work_, ridge_mode ? 1 : 0, ridge, items_.tol, ifault,
           arith());
    bool rescan = false;
    bool turned = false;
    if (ifault != 0 && ideriv_ == 3 && outer_poor_ && repairs == 0 && factor == 1.0) {
      // An observed information that is not definite, where the outer
      // product has proved a poor guide: its eigenvalues taken by their size,
      // so that the step climbs along the directions in which the likelihood
      // curves upward as well, each by its own curvature.
      turned = turned_inverse();
      if (turned) {
        if (row_pending) row(RowKind::not_psd, k_, mark, 0.0);
        row_pending = false;
        modified_ = true;
        ifault = 0;
      }
    }
    if (ifault != 0) {
      // An observed information that cannot be inverted gives way to the
      // outer-product one, unless that has proved a poor guide in this fit;
      // then it is repaired as that one would be.
      if (ideriv_ == 3 && !outer_poor_) {
        ideriv_ = 2;
        mark = true;
        return Repair::reevaluate;
      }
      if (row_pending) row(RowKind::not_psd, k_, mark, 0.0);
      row_pending = false;
      rescan = true;
    } else {
      if (!turned) unscale_inverse();
      cov_active_.assign(map_.begin(), map_.begin() + nv_);
      cov_modified_ = factor != 1.0 || ridge_mode || turned;
      double omega = 0.0, cosine = 0.0;
      bool zero = false;
      direction(omega, cosine, zero);
      // An outer-product information that leaves no direction for a score
      // that is not zero (one case, whose centred outer product vanishes,
      // or every parameter aliased) is no guide: the observed information
      // at the same point takes over.
      if (zero && ideriv_ == 2 && !outer_fixed() && !outer_poor_ && score_nonzero()) {
        outer_poor_ = true;
        ideriv_ = 3;
        mark = false;
        return Repair::reevaluate;
      }
      if (!zero && cosine < theta_) {
        if (row_pending) row(RowKind::orthogonal, k_, mark, omega);
        row_pending = false;
        rescan = true;
      } else {
        theta_ = items_.alpha;
        if (row_pending) row(RowKind::normal, k_, mark, omega);
        row_pending = false;
        return Repair::done;
      }
    }
    if (rescan) {
      const PackedView<double> H = hess();
      bool needs_shift = false;
      for (std::int32_t j = 1; j <= nv_; ++j) needs_shift = needs_shift || H(j, j) <= 0.0;
      if (needs_shift) scale_information();
      ridge_mode = false;
      ridge = -1.0;
      for (std::int32_t j = 1; j <= nv_; ++j) {
        const double h = H(j, j);
        if (h <= 0.0 && -h > ridge) {
          ridge = 1.0 - h;
          ridge_mode = true;
        }
      }
      if (!ridge_mode) factor *= 2.0;
      modified_ = true;
    }
  }
}

// The endpoint limit of the step: a free endpoint stays non-negative; one at
// zero (or so near it that no step of the search could move it) that wants
// to fall is fixed. True when an endpoint was fixed.
bool Optimiser::limit_by_endpoints() {
  limited_ = false;
  double r = 1.0;
  bool fixed = false;
  for (std::int32_t j = 1; j <= npar_; ++j) {
    if (!holds_at_zero(j) || held(j)) continue;
    const double x = est(j), delta = d(j);
    const double ratio = x + delta < 0.0 ? -x / delta : 1.0;
    if ((std::fabs(x) < 1e-9 && delta < 0.0) || ratio < smallest_step) {
      // A parameter that no step of the search could keep non-negative
      // goes to zero, where it is held (a positive score frees it again).
      est(j) = 0.0;
      hold(j, true);
      fixed = true;
      continue;
    }
    if (ratio < r) {
      r = ratio;
      limited_ = true;
    }
  }
  s_ = 2.0 * r;
  return fixed;
}

// ---------------------------------------------------------------------------
// Points

// The coordinates the search steps in, of the accepted point (model holds
// its parameters). The factor slots of an accepted trial point are kept as
// the search made them: at the edge of the correlation matrices (a
// correlation of 1, a matrix of rank 2) the correlations no longer give
// them back.
void Optimiser::to_coordinates(std::span<const double> model, std::vector<double>& c) const {
  std::copy(model.begin(), model.begin() + npar_, c.begin());
  if (!factor_.active()) return;
  Slots f{};
  if (!accepted_factor(model, f)) return;  // the start values are checked at the start
  for (int i = 0; i < factor_.count(); ++i) c[static_cast<std::size_t>(factor_.first - 1 + i)] = f[i];
}

bool Optimiser::accepted_factor(std::span<const double> model, Slots& f) const {
  if (kept_valid_) {
    f = kept_factor_;
    return true;
  }
  Slots m{};
  for (int i = 0; i < factor_.count(); ++i) m[i] = model[static_cast<std::size_t>(factor_.first - 1 + i)];
  return to_factor(factor_.kind, m, f);
}

void Optimiser::keep_factor(const Slots& f) {
  if (!factor_.active()) return;
  kept_factor_ = f;
  kept_valid_ = true;
}

Slots Optimiser::factor_slots(const std::vector<double>& c) const {
  Slots f{};
  for (int i = 0; i < factor_.count(); ++i) f[i] = c[static_cast<std::size_t>(factor_.first - 1 + i)];
  return f;
}

void Optimiser::to_model(std::vector<double>& point) const {
  if (!factor_.active()) return;
  Slots f{}, m{};
  for (int i = 0; i < factor_.count(); ++i) f[i] = point[static_cast<std::size_t>(factor_.first - 1 + i)];
  from_factor(factor_.kind, f, m);
  for (int i = 0; i < factor_.count(); ++i) point[static_cast<std::size_t>(factor_.first - 1 + i)] = m[i];
}

// The sign rules of a trial point, in factor coordinates where they apply:
// residual standard deviations and the scales of the random effects a fit
// estimates stay positive (the slot of the third trivariate scale, -l33,
// negative), endpoint masses non-negative.
bool Optimiser::breaks_sign_rule(std::vector<double>& c) const {
  const ParameterLayout& p = items_.layout;
  turn_signs(c);
  for (std::int32_t j = 1; j <= npar_; ++j) {
    const double v = c[static_cast<std::size_t>(j - 1)];
    switch (p.bound(j)) {
      case Bound::positive:
        if (!(v > 0.0)) return true;
        break;
      case Bound::negative:
        if (!(v < 0.0)) return true;
        break;
      case Bound::none:
      case Bound::non_negative:
        break;
    }
  }

  // Endpoint masses are probabilities, and the scales of a DEPENDENT model
  // loadings of one effect: never negative. A point on the step's limit may
  // land a rounding error below zero.
  for (std::int32_t j = 1; j <= npar_; ++j) {
    if (!holds_at_zero(j)) continue;
    double& v = c[static_cast<std::size_t>(j - 1)];
    if (v < 0.0 && v > -1e-12) v = 0.0;
    if (!(v >= 0.0)) return true;
  }
  return false;
}

// A random effect whose loadings stepped past zero: the same likelihood
// with the effect's sign turned, where the sign rules hold.
void Optimiser::turn_signs(std::vector<double>& c) const {
  const ParameterLayout& p = items_.layout;
  for (const SignFlip& g : flips_) {
    const std::int32_t k = g.members[0];
    const double v = c[static_cast<std::size_t>(k - 1)];
    const Bound b = p.bound(k);
    const bool past = (b == Bound::positive && v < 0.0) || (b == Bound::negative && v > 0.0);
    if (!past) continue;
    for (int i = 0; i < g.count; ++i) {
      double& v = c[static_cast<std::size_t>(g.members[static_cast<std::size_t>(i)] - 1)];
      v = -v;
    }
  }
}

void Optimiser::sort_cut_points(std::vector<double>& c) const {
  for (int r = 1; r <= 2; ++r) {
    const ParamRange& cuts = items_.layout.cuts(r);
    if (cuts.count < 2 || cuts.first < 1 || cuts.last() > npar_) continue;
    std::sort(c.begin() + (cuts.first - 1), c.begin() + cuts.last());
  }
}

}  // namespace tovik::optimiser_detail
