#pragma once
// The state of one fit of the Newton optimiser, shared by its units:
// optimiser.cpp (the fit's course: evaluations, the step search, the
// results) and optimiser_step.cpp (one iteration's direction: the active
// parameters, the repair of the information, the points of a step).

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/packed.hpp"
#include "base/random_effect_coordinates.hpp"
#include "fit/adaptive_quadrature.hpp"
#include "fit/lshess.hpp"
#include "fit/optimiser.hpp"

namespace tovik::optimiser_detail {

// Steps shorter than this end the search as a failure.
constexpr double smallest_step = 0.0001;
// An information matrix that still cannot be used after this many repairs
// has no usable direction (its diagonal has long overflowed by then).
constexpr int most_repairs = 100;
// Searches in a row that find no step before the fit gives up: the first
// retries take the observed information, the later ones damp it four times
// more each.
constexpr int most_short_searches = 8;


enum class RowKind { normal, not_psd, orthogonal, final };

class Optimiser {
 public:
  Optimiser(const KernelFit& fit, OptimiserItems& items);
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

  KernelArgs a_;  // the fit's items, this fit's requests and their results
  OptimiserItems& items_;
  const std::int32_t npar_;
  const std::int32_t npack_;
  // The endpoint parameters the model has, whatever their state.
  const bool has_left_, has_right_;
  const std::int32_t nend_;
  const std::int32_t left_at_;
  // The arithmetic of the inversions follows that of the evaluations,
  // which may move to the extended range during the fit.
  Arithmetic arith() const { return a_.arith; }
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

}  // namespace tovik::optimiser_detail
