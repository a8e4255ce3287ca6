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

#include "fit/adaptive_quadrature.hpp"
#include "fit/lshess.hpp"
#include "fit/packed.hpp"
#include "fit/random_effect_coordinates.hpp"
#include "frame/blocks.hpp"
#include "frame/channels.hpp"
#include "frame/format.hpp"
#include "frame/writers.hpp"

namespace tovik {
namespace {

// Steps shorter than this end the search as a failure.
constexpr double smallest_step = 0.0001;
// An information matrix that still cannot be used after this many repairs
// has no usable direction (its diagonal has long overflowed by then).
constexpr int most_repairs = 100;
// Searches in a row that find no step before the fit gives up: the first
// retries take the observed information, the later ones damp it four times
// more each.
constexpr int most_short_searches = 8;

std::string time_label(std::int32_t k) { return Line().A("FIT iteration ").I(3, k).str(); }

enum class RowKind { normal, not_psd, orthogonal, final };

class Optimiser {
 public:
  Optimiser(KernelArgs& args, OptimiserItems& items);
  void run();

 private:
  // ---- set-up and evaluation ----
  bool start_values_valid();
  bool evaluate(std::span<const double> at, std::int32_t ideriv, std::int32_t istat, double step,
                FailureMessage message = FailureMessage::write);
  enum class Trial { evaluated, too_far, failed };
  Trial evaluate_trial(std::span<const double> at, std::int32_t ideriv, std::int32_t istat, double step);
  void settle_trial(bool taken);
  void header() const;
  void row(RowKind kind, std::int32_t k, bool mark, double omega) const;

  // ---- one iteration ----
  void set_active(bool refree);
  enum class Repair { done, reevaluate, failed };
  Repair repair_and_direct(bool& row_pending, bool& mark);
  Repair repair_loop(bool& row_pending, bool& mark);
  void scale_information();
  void unscale_information();
  void unscale_inverse();
  bool turned_inverse();
  bool numeric_information();
  void direction(double& omega, double& cosine, bool& zero);
  bool push_off_zero();
  bool score_nonzero();
  double scaled_gradient_norm();
  bool limit_by_endpoints();
  enum class Search { accepted, converged, stalled, too_short, failed };
  Search search();

  // ---- point arithmetic ----
  void to_coordinates(std::span<const double> model, std::vector<double>& c) const;
  bool accepted_factor(std::span<const double> model, Slots& f) const;
  void keep_factor(const Slots& f);
  Slots factor_slots(const std::vector<double>& c) const;
  void to_model(std::vector<double>& point) const;
  bool breaks_sign_rule(std::vector<double>& c) const;
  void turn_signs(std::vector<double>& c) const;
  void sort_cut_points(std::vector<double>& c) const;
  // ---- results ----
  void finish_covariance(const std::vector<std::int32_t>& active);
  void final_phase(bool stalled = false);
  void warn_if_modified() const;
  void warn_at_bounds();
  std::string scale_name(int i) const;
  void fail() { items_.ifail = 1; }

  double& est(std::int32_t j) { return items_.est[static_cast<std::size_t>(j - 1)]; }
  double& score(std::int32_t j) { return items_.score[static_cast<std::size_t>(j - 1)]; }
  double& calias(std::int32_t j) { return items_.calias[static_cast<std::size_t>(j - 1)]; }
  PackedView<double> hess() { return PackedView<double>(items_.hess); }
  PackedView<double> cov() { return PackedView<double>(items_.cov); }
  double& d(std::int32_t j) { return dir_[static_cast<std::size_t>(j - 1)]; }
  std::int32_t& map(std::int32_t j) { return map_[static_cast<std::size_t>(j - 1)]; }

  bool endpoint_free(int e) const { return items_.iendpt(e) == 1; }
  std::int32_t endpoint_position(int e) const { return e == 1 ? left_at_ : npar_; }
  // The parameters that may rest on their bound of zero: the endpoints the
  // model has, and the scales of a DEPENDENT model (whose signs cannot turn
  // one at a time). One at zero whose direction points below it is held
  // there, out of the active set, until its score turns positive.
  bool holds_at_zero(std::int32_t j) const { return zero_bounded_[static_cast<std::size_t>(j - 1)] != 0; }
  bool held(std::int32_t j) const;
  void hold(std::int32_t j, bool at_zero);

  KernelArgs& a_;
  OptimiserItems& items_;
  const std::int32_t npar_;
  const std::int32_t npack_;
  // The endpoint parameters the model has, whatever their state.
  const bool has_left_, has_right_;
  const std::int32_t nend_;
  const std::int32_t left_at_;
  // The arithmetic of the inversions follows that of the evaluations,
  // which may move to the extended range during the fit.
  char arith() const { return a_.arith == "f" ? 'f' : 'a'; }
  FactorCoordinates factor_;
  Slots kept_factor_{};  // the factor slots of the accepted point, once a search has taken one
  bool kept_valid_ = false;
  std::vector<SignFlip> flips_;
  double tau_ = 0.0;
  double theta_ = 0.0;

  std::vector<double> dir_, trial_, half_, coords_;
  std::vector<double> diag_;  // diagonal of the information evaluated at the accepted point
  std::vector<double> unit_;  // square roots of |diagonal| of the active information, while scaled
  bool scaled_ = false;
  std::vector<std::int32_t> map_;
  std::vector<double> work_;   // for the inversions
  std::vector<double> flags_;  // alias flags of the final inversion
  AdaptivePoints points_;
  // The points of the trial points of a search, carried from those adapted
  // at the accepted point (QUADRATURE a and b, univariate models).
  FollowingPoints follow_;
  CaseLayout layout_;
  KernelWorkspace workspace_;
  std::int32_t variant_ = 0;
  std::int32_t timer_ = 0;
  EvaluationFailure failure_ = EvaluationFailure::none;  // of the last evaluation
  bool trial_accurate_ = false;  // the current trial point was evaluated in the extended range
  // A step of the outer-product information went too far: far from the
  // maximum of few or long cases, or where a scale comes near 0 (where
  // every case's score of the scale vanishes with it), that matrix is a poor
  // guide, and the iterations it was set for take the observed information.
  bool outer_poor_ = false;

  // The state of one iteration.
  std::int32_t k_ = 1;
  double s_ = 1.0;        // step of the accepted point (shown in the table)
  double row_ll_ = 0.0;   // log-likelihood shown in the table
  double l_old_ = 0.0;
  std::int32_t ideriv_ = 2;
  std::int32_t nv_ = 0;
  std::vector<char> zero_bounded_;  // holds_at_zero(j)
  std::vector<char> held_scale_;    // a DEPENDENT scale held at zero
  bool limited_ = false;
  bool modified_ = false;
  bool mark_ = false;  // the iteration is approximate (also shown on the final row)
  bool approximate_ = false;  // this iteration's information is the outer-product one
  // The kernel gives the outer product alone (the bivariate ordered model,
  // whose fits take first derivatives): where that proves a poor guide, the
  // information of an iteration is the score's differences.
  bool numeric_ = false;
  bool outer_fixed() const { return items_.der1 == 1 && !numeric_; }
  int damping_ = 0;           // the diagonal starts scaled by 4^damping_
  int short_searches_ = 0;    // searches in a row that found no step
  // What the last successful inversion in cov was made of.
  // The active parameters of the last successful inversion, in the order of
  // the rows of cov.
  std::vector<std::int32_t> cov_active_;
  bool cov_modified_ = false;  // with a scaled or shifted diagonal
  double along_ = 0.0;         // score . direction of the last direction
};

Optimiser::Optimiser(KernelArgs& args, OptimiserItems& items)
    : a_(args), items_(items), npar_(args.npar), npack_(args.npack), has_left_(items.iendpt(1) == 1),
      has_right_(items.iendpt(2) == 1), nend_(items.iendpt(1) + items.iendpt(2)),
      left_at_(args.npar - items.iendpt(2)),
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
  if (failure_ == EvaluationFailure::arithmetic && a_.arith == "f" && a_.fallback != nullptr && istat == 2) {
    a_.arith = "a";
    trial_accurate_ = true;
    if (evaluate(at, ideriv, istat, step, FailureMessage::none)) return Trial::evaluated;
    a_.arith = "f";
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
    a_.arith = "f";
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

// ---------------------------------------------------------------------------
// One iteration

// Active parameters: all but the fixed endpoints. With both endpoints in
// the model and only the right one free, the right endpoint takes the
// left one's place in score and information.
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

// The step search along the direction from the accepted point, halving the
// step until the log-likelihood does not fall and the trial point can be
// evaluated. The accepted point changes only when a trial is accepted.
Optimiser::Search Optimiser::search() {
  to_coordinates(items_.est, coords_);
  bool rejected = false;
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

    if (std::fabs(change) < tau_ && !limited_) {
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
    if (change >= -tau_) {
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

  const char q = items_.cquad(1);
  variant_ = 0;
  const bool ordered = a_.kind == ModelKind::ordered || a_.kind == ModelKind::bivariate_ordered;
  if (!(q == 'g' || a_.nmass(1) == 1 || (ordered && a_.ifit == 2))) {
    variant_ = q == 'a' ? 1 : q == 'b' ? 2 : q == 'c' ? 3 : q == 'd' ? 4 : 0;
  }
  if (variant_ > 0) {
    points_.size_for(adaptive_cases(a_));
    points_.attach(a_);
  }
  // The case structure and the model's columns, once per fit: every
  // evaluation of one case then costs that case's work alone.
  layout_ = build_case_layout(a_);
  if (layout_.ncase > 0) a_.layout = &layout_;
  a_.workspace = &workspace_;
  if (variant_ == 1 || variant_ == 2) follow_ = FollowingPoints(a_, layout_, items_.layout.scales.first);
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

}  // namespace

void fit(KernelArgs& args, OptimiserItems& items) {
  // The fit points the items at its own work arrays; none of them outlives it.
  const KernelArgs before = args;
  {
    Optimiser o(args, items);
    o.run();
  }
  args.est = before.est;
  args.layout = before.layout;
  args.workspace = before.workspace;
  args.aqmean = before.aqmean;
  args.aqscal = before.aqscal;
  args.aqshear = before.aqshear;
  args.aquad = before.aquad;
  args.iadapt = before.iadapt;
  args.information_wanted = before.information_wanted;
}

}  // namespace tovik
