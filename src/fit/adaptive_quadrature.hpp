#pragma once
// Adaptive quadrature: before a Newton iteration, every top-level case's
// quadrature points are moved to the posterior mean of its random effects
// and scaled by their posterior standard deviation, found from the
// posterior moments of a single-case evaluation and repeated until the
// cases' log-likelihoods settle. Where the random effects are correlated,
// the points follow the posterior covariance of the case (its Cholesky
// factor), so that a posterior that couples the effects is not integrated
// on a grid that ignores it.

#include <cstdint>
#include <span>
#include <vector>

#include "base/quadrature.hpp"
#include "fit/lshess.hpp"
#include "kernels/kernel_interface.hpp"

namespace tovik {

// The adapted centres and scales of one fit, per top-level case and
// dimension, and the points the kernels write back.
struct AdaptivePoints {
  std::int32_t ncases = 0;
  std::vector<double> aqmean;  // aqmean(3, cases)
  std::vector<double> aqscal;  // aqscal(3, cases)
  // aqshear(3, cases): l21, l31, l32 of a case whose posterior couples its
  // effects (models with correlated effects), 0 otherwise.
  std::vector<double> aqshear;
  Quad aquad;
  // False after a run of the loop that ended at its 100th pass with cases
  // whose likelihood had not settled (they keep the points of that pass).
  bool settled = true;

  void size_for(std::int32_t cases);
  // The kernel items that read these points.
  void attach(KernelArgs& a) {
    a.aqmean = aqmean;
    a.aqscal = aqscal;
    a.aqshear = aqshear;
    a.aquad = &aquad;
  }
  double& mean(int d, std::int64_t c) { return aqmean[static_cast<std::size_t>((c - 1) * 3 + d - 1)]; }
  double& scale(int d, std::int64_t c) { return aqscal[static_cast<std::size_t>((c - 1) * 3 + d - 1)]; }
  // Shear j = 1, 2, 3 (l21, l31, l32) of case c.
  double& shear(int j, std::int64_t c) { return aqshear[static_cast<std::size_t>((c - 1) * 3 + j - 1)]; }
  void clear_shears(std::int64_t c) {
    for (int j = 1; j <= 3; ++j) shear(j, c) = 0.0;
  }
};

// The top-level cases (level-3 cases of a three-level model) and the
// dimensions that adapt for the model of args.
std::int32_t adaptive_cases(const KernelArgs& args);
std::vector<int> adapted_dimensions(const KernelArgs& args);

// One run of the loop for Newton iteration iterno with the variant (1..4 for
// QUADRATURE a..d) and tolerance tau. The loop makes its single-case
// evaluations through a record of its own (a model without the endpoints,
// no derivatives, the adapted points); of args it changes only the
// arithmetic, when its evaluations moved the fit to the extended range.
// False after a failed evaluation (its message written by the dispatcher);
// after 100 passes without settling the points stay as the last pass left
// them and points.settled is false. With
// FailureMessage::none the loop writes no message of its own either. The
// passes end when every case has settled, or when more than half have and
// the count no longer grows; with complete_within set, only when every case
// has settled, and the loop fails (without a message) after that many
// passes.
bool adapt_quadrature(KernelArgs& args, AdaptivePoints& points, std::int32_t variant, std::int32_t iterno,
                      double tau, FailureMessage message = FailureMessage::write, std::int32_t complete_within = 0);

// The points of a univariate two-level model carried from the parameters
// they were adapted at to others near them, without evaluating anything:
// each case's posterior of its standardised effect u, taken as normal with
// the adapted centre and scale, is the prior N(0, 1) times a likelihood of
// the case's linear predictor that does not depend on the parameters; a
// change of the coefficients moves the predictor's fixed part by the mean
// of the case's covariates times the change, and a change of the scale
// stretches u. A point where a case's posterior is narrow (long cases, large
// counts) is then integrated on points that cover it, where the points of
// the accepted point would miss it, and a step that climbs is not taken for
// one that falls.
class FollowingPoints {
 public:
  FollowingPoints() = default;
  // Set up for a fit whose items are args (case structure in cases, the
  // coefficients 1..nx and the scale at scale_at); inactive for any other
  // model.
  FollowingPoints(const KernelArgs& args, const CaseLayout& cases, std::int32_t scale_at);
  bool active() const { return active_; }
  // The points adapted at est become the ones the others follow from.
  void adapted_at(const AdaptivePoints& points, std::span<const double> est);
  // points: those adapted at the base, carried to the parameters `to`.
  void follow(AdaptivePoints& points, std::span<const double> to) const;

 private:
  bool active_ = false;
  std::int32_t ncase_ = 0, nx_ = 0, scale_at_ = 0;
  std::vector<double> means_;  // ncase x nx: each case's mean covariates
  std::vector<char> owned_;    // the cases this process evaluates
  std::vector<double> base_est_, base_mean_, base_scale_;
};

}  // namespace tovik
