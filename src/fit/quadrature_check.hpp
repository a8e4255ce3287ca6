#pragma once
// The check of a converged random-effects fit's quadrature: at the
// estimates, the likelihood is evaluated once more with a rule that is
// accurate where the fit's may not be (points adapted to each case's
// posterior in place of fixed points, or adapted again at the estimates
// where they were adapted at the start values only, and twice the points
// of the level-2 effects of a three-level model, which are never adapted).
// Where the two rules disagree, the listing says so; the fit's estimates,
// standard errors and log-likelihood stay as they are.

#include <cstdint>
#include <span>

#include "base/parameter_layout.hpp"
#include "kernels/kernel_interface.hpp"

namespace tovik {

struct QuadratureCheck {
  bool ran = false;        // a check rule exists for the fit and was evaluated
  double loglik = 0.0;     // the fit's log-likelihood at the estimates
  double checked = 0.0;    // with the check rule
  double shift = 0.0;      // the largest Newton step of the check rule, in standard errors
  bool accurate = true;    // no warning
};

// The check of a fit whose items are args (est at the estimates, loglik the
// fit's) with the quadrature rule cquad and the fit's layout; tau is the
// fit's tolerance, fit_cov its covariance (packed, npar rows; for the
// standard errors where the check rule's information cannot be inverted)
// and fixed(j) 1 for a parameter the fit held at a bound. Writes the warning
// where the rules disagree. Leaves every result of the fit alone; a check
// that cannot be evaluated is left out.
QuadratureCheck check_quadrature(const KernelArgs& args, QuadratureRule cquad, const ParameterLayout& layout, double loglik,
                                 double tau, std::span<const double> fit_cov, std::span<const std::int32_t> fixed);

// The thresholds: a warning when an estimate would move by more than
// shift_limit standard errors, or the log-likelihood at the estimates
// differs by more than loglik_limit.
inline constexpr double quadrature_shift_limit = 0.2;
inline constexpr double quadrature_loglik_limit = 0.2;

}  // namespace tovik
