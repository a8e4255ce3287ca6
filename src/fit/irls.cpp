#include "fit/irls.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <vector>

#include "base/accurate_arithmetic.hpp"
#include "base/packed.hpp"
#include "frame/blocks.hpp"
#include "frame/channels.hpp"
#include "frame/format.hpp"
#include "frame/mpi_stubs.hpp"
#include "frame/writers.hpp"

namespace tovik {
namespace {

// The working response of a binary observation before the first step: the
// logit of 0.919, where a first step of zero weight leaves every coefficient
// at 0.
constexpr double binary_start = 2.4319453041100045;
constexpr double sqrt2 = 1.4142135623730951;
constexpr double sqrt2pi = 2.5066283095076436;
// 2 pi as the profile likelihood of the linear model has always used it, at
// single precision.
constexpr double two_pi_single = 6.2831854820251465;

void both(std::string_view text) {
  wrtlin(text);
  wterse(text);
}

void blank_line_both() {
  newlin();
  if (chans.terse == 1) newlns();
}

bool all_finite(const double* v, std::int64_t n) {
  return std::all_of(v, v + n, [](double d) { return std::isfinite(d); });
}

// Adds the processes' partial sums (of a packed matrix, a vector or the
// log-likelihood totals) over all processes.
void sum_over_processes(double* v, std::int64_t n) {
  if (mpi_info.nprocs <= 1 || n <= 0) return;
  int ierr = 0;  // in place: the sum needs no room that one process could lack
  mpi_allreduce(v, v, static_cast<int>(n), mpi_double_precision, mpi_sum, mpi_comm_world, ierr);
}

// The observations whose weights, working responses and sums this process
// forms, 0-based and half open: one run of consecutive observations per
// process, process 0's first, so that the one-process sums are taken in
// the observations' order.
struct OwnObservations {
  std::int64_t first = 0, end = 0;
};

OwnObservations own_observations(std::int64_t n) {
  const std::int64_t nprocs = std::max<std::int32_t>(mpi_info.nprocs, 1);
  const std::int64_t rank = nprocs > 1 ? mpi_info.myrank : 0;
  return OwnObservations{rank * n / nprocs, (rank + 1) * n / nprocs};
}

// One observation's share of an iteration: its log-likelihood contribution
// and its new weight and working response.
struct Update {
  double l = 0.0;
  double weight = 0.0;
  double z = 0.0;
};

// The weight D^2/V and working response e/D + eta. Where the mean no longer
// moves with eta (D or V zero, or so small that the quotients leave the
// double range) the observation carries no weight, as in the limit.
void weigh(Update& u, double eta, double e, double d, double v) {
  if (d == 0.0 || v == 0.0) {
    u.weight = 0.0;
    u.z = eta;
    return;
  }
  u.weight = d * d / v;
  u.z = e / d + eta;
  if (!(u.weight > 0.0) || !std::isfinite(u.weight) || !std::isfinite(u.z)) {
    u.weight = 0.0;
    u.z = eta;
  }
}

// Binary response. p and q = 1 - p are both formed directly, so that neither
// loses its digits when the other is close to 1, and the logarithms are
// taken only of the probability the response selects, floored at `small`:
// a fitted probability that rounds to 0 or 1 never gives 0 log 0 or 0/0.
Update binary(double y, double eta, double g, Link link) {
  double p = 0.0, q = 0.0, d = 0.0;
  if (link == Link::cloglog) {
    p = -std::expm1(-g);
    q = std::exp(-g);
    d = g * q;  // -log(1 - p)(1 - p)
  } else if (link == Link::probit) {
    p = 0.5 * double_erfc(-eta / sqrt2);
    q = 0.5 * double_erfc(eta / sqrt2);
    d = std::exp(-eta * eta / 2.0) / sqrt2pi;
  } else {
    p = g / (1.0 + g);
    q = 1.0 / (1.0 + g);
    d = p * q;
  }
  Update u;
  if (y != 0.0) u.l += y * std::log(std::max(p, accmac.small));
  if (y != 1.0) u.l += (1.0 - y) * std::log(std::max(q, accmac.small));
  weigh(u, eta, y - p, d, p * q);
  return u;
}

Update poisson(double y, double eta, double g) {
  Update u;
  u.l = y * std::log(g) - g;
  weigh(u, eta, y - g, g, g);
  return u;
}

Update linear(double y, double eta) {
  const double e = y - eta;
  Update u;
  u.l = -e * e / 2.0;
  u.weight = 1.0;
  u.z = e + eta;
  return u;
}

// exp(eta) held within [small, big].
double guarded_exp(double eta) {
  if (eta > accmac.logbig) return accmac.big;
  if (eta < accmac.logsmall) return accmac.small;
  return std::exp(eta);
}

// The response kinds of the model and the columns of their coefficients.
class Blocks {
 public:
  explicit Blocks(const IrlsModel& m) : m_(m) {}
  int responses() const { return m_.responses; }
  int of_column(std::int32_t j) const {
    if (m_.responses == 1 || j <= m_.m1) return 1;
    if (m_.responses == 2 || j <= m_.m1 + m_.m2) return 2;
    return 3;
  }
  int of_observation(Span1<std::int32_t> risk, std::int64_t i) const { return m_.responses == 1 ? 1 : risk(i); }
  // Coefficients of response r in a multivariate model.
  std::int32_t size(int r) const {
    if (r == 1) return m_.m1;
    if (r == 2) return m_.responses == 2 ? m_.nx - m_.m1 : m_.m2;
    return m_.nx - m_.m1 - m_.m2;
  }

 private:
  const IrlsModel& m_;
};

void write_head(const IrlsModel& m) {
  if (m.ifit == 0) {
    newlin();
    wrtlin("    Initial Homogeneous Fit:");
  }
  blank_line_both();
  both("    Iteration       Log. lik.       Difference");
  both("    __________________________________________");
}

void write_row(std::int32_t iteration, double loglik, double difference) {
  Line row;
  row.A("    ").I(5, iteration).A("    ").G(20, 8, loglik);
  if (iteration > 1) row.G(13, 4, difference);
  both(row);
}

}  // namespace

std::int64_t lfit_workspace(std::int32_t nx, std::int32_t nobs) {
  return 2 * static_cast<std::int64_t>(nobs) + static_cast<std::int64_t>(nx) * (nx + 2);
}

bool wls(Span1<double> x, std::int32_t nx, std::int32_t nobs, const double* W, const double* z, Span1<double> est,
         Span1<double> calias, double* scratch, Span1<double> cov, double tol, Arithmetic arith) {
  const std::int64_t n = nobs;
  const std::size_t npk = packed_length(nx);
  double* a = scratch;
  double* inverse = a + npk;
  double* vec = inverse + npk;
  auto column = [&](std::int32_t j) { return x.data() + static_cast<std::int64_t>(j - 1) * n; };

  const OwnObservations own = own_observations(n);
  for (std::int32_t i = 1; i <= nx; ++i) {
    const double* xi = column(i);
    for (std::int32_t j = 1; j <= i; ++j) {
      const double* xj = column(j);
      double sum = 0.0;
      for (std::int64_t k = own.first; k < own.end; ++k) sum += xj[k] * W[k] * xi[k];
      a[packed_offset(i, j)] = sum;
    }
  }
  sum_over_processes(a, static_cast<std::int64_t>(npk));
  if (!all_finite(a, static_cast<std::int64_t>(npk))) {
    wrtlin("    *** ERROR *** NON-FINITE CROSS-PRODUCT MATRIX");
    return false;
  }

  std::int32_t ifault = 0;
  syminv(std::span<const double>(a, npk), nx, std::span<double>(inverse, npk),
         std::span<double>(vec, static_cast<std::size_t>(nx)),
         std::span<double>(calias.data(), static_cast<std::size_t>(nx)), tol, ifault, arith);
  if (ifault != 0) {
    wrtlin("    *** ERROR *** HESSIAN MATRIX NOT POSITIVE SEMI-DEFINITE");
    return false;
  }
  std::copy(inverse, inverse + npk, cov.data());

  for (std::int32_t i = 1; i <= nx; ++i) {
    const double* xi = column(i);
    double sum = 0.0;
    for (std::int64_t k = own.first; k < own.end; ++k) sum += xi[k] * W[k] * z[k];
    vec[i - 1] = sum;
  }
  sum_over_processes(vec, nx);

  PackedView<double> c(std::span<double>(inverse, npk));
  for (std::int32_t i = 1; i <= nx; ++i) {
    double sum = 0.0;
    for (std::int32_t j = 1; j <= nx; ++j) sum += c(i, j) * vec[j - 1];
    est(i) = sum;
  }
  if (!all_finite(est.data(), nx) || !all_finite(cov.data(), static_cast<std::int64_t>(npk))) {
    wrtlin("    *** ERROR *** NON-FINITE ESTIMATES");
    return false;
  }
  return true;
}

bool lfit(Span1<double> x, Span1<double> xwork, Span1<double> y, Span1<std::int32_t> risk, const IrlsModel& m,
          Span1<double> est, Span1<double> calias, Span1<double> cov, double& loglik, Array1<double, 3>& sighat) {
  const std::int64_t nobs = m.nobs;
  const std::int32_t nx = m.nx;
  if (xwork.size() < lfit_workspace(nx, m.nobs)) {
    wrtlin("    *** ERROR *** NOT ENOUGH WORKSPACE");
    return false;
  }
  double* W = xwork.data();
  double* z = W + nobs;
  double* scratch = z + nobs;
  const Blocks blocks(m);
  const int responses = blocks.responses();
  // The family of each response, looked up per observation.
  const std::array<Family, 4> family{Family::binary, m.family(1), m.family(2), m.family(3)};
  // The weights and working responses of the iterations are formed only
  // for this process's observations, which are all that its sums read.
  const OwnObservations own = own_observations(nobs);

  std::int32_t timer = 0;
  if (chans.timflag == 1) clock("LFIT", timer, 1);

  // The observations of each response; then, for this process's
  // observations, the start values and the log(y!) terms of the Poisson
  // responses, which its sums subtract.
  Array1<std::int64_t, 3> count{};
  if (responses == 1) {
    count(1) = nobs;
  } else {
    for (std::int64_t i = 1; i <= nobs; ++i) ++count(blocks.of_observation(risk, i));
  }
  Array1<double, 3> constant{};
  for (std::int64_t i = own.first + 1; i <= own.end; ++i) {
    const int r = blocks.of_observation(risk, i);
    const double v = y(i);
    if (family[r] == Family::poisson) constant(r) += std::lgamma(std::nearbyint(v) + 1.0);
    if (family[r] == Family::binary) {
      W[i - 1] = 0.0;
      z[i - 1] = v != 0.0 ? binary_start : -binary_start;
    } else if (family[r] == Family::linear) {
      W[i - 1] = 1.0;
      z[i - 1] = v;
    } else {
      W[i - 1] = v;
      z[i - 1] = v != 0.0 ? std::log(v) : -binary_start;
    }
  }

  write_head(m);
  const bool all_linear = m.nsig == responses;
  std::int32_t iteration = 1;
  double previous = 1.0e20;
  double total_loglik = 0.0;
  for (;;) {
    if (!wls(x, nx, m.nobs, W, z, est, calias, scratch, cov, m.tol, m.arith)) return false;

    // Linear predictors, column by column, into z (free until the new
    // working responses replace them).
    std::fill(z + own.first, z + own.end, 0.0);
    for (std::int32_t j = 1; j <= nx; ++j) {
      const double b = est(j);
      const int block = blocks.of_column(j);
      const double* xj = x.data() + static_cast<std::int64_t>(j - 1) * nobs;
      for (std::int64_t i = own.first; i < own.end; ++i) {
        if (blocks.of_observation(risk, i + 1) == block) z[i] += b * xj[i];
      }
    }

    // Each process sums its own observations, from the constants of its own.
    Array1<double, 3> total{};
    for (int r = 1; r <= 3; ++r) total(r) = -constant(r);
    for (std::int64_t i = own.first + 1; i <= own.end; ++i) {
      const int r = blocks.of_observation(risk, i);
      const double eta = z[i - 1];
      Update u;
      if (family[r] == Family::binary) {
        u = binary(y(i), eta, guarded_exp(eta), m.link(r));
      } else if (family[r] == Family::linear) {
        u = linear(y(i), eta);
      } else {
        u = poisson(y(i), eta, guarded_exp(eta));
      }
      W[i - 1] = u.weight;
      z[i - 1] = u.z;
      total(r) += u.l;
    }
    sum_over_processes(total.v.data(), 3);

    // Linear responses: the residual standard deviation and the profile
    // log-likelihood.
    for (int r = 1; r <= responses; ++r) {
      if (m.family(r) != Family::linear) continue;
      const double rss = -2.0 * total(r);
      std::int64_t p = 0;
      if (m.responses == 1) {
        p = nx - std::count_if(calias.begin(), calias.begin() + nx, [](double f) { return f == 1.0; });
      } else {
        p = blocks.size(r);
      }
      const std::int64_t df = count(r) - p;
      if (df <= 0) {
        wrtlin("    *** ERROR *** NO RESIDUAL DEGREES OF FREEDOM FOR A LINEAR RESPONSE");
        return false;
      }
      const double n = static_cast<double>(count(r));
      sighat(r) = std::sqrt(rss / static_cast<double>(df));
      total(r) = -(n / 2.0) * (1.0 + std::log(two_pi_single * rss / n));
    }
    total_loglik = total(1) + total(2) + total(3);
    if (!std::isfinite(total_loglik)) {
      wrtlin("    *** ERROR *** NON-FINITE LOG-LIKELIHOOD");
      return false;
    }

    // The covariance rows of each linear response take its variance.
    for (std::int32_t i = 1; i <= nx; ++i) {
      const int r = blocks.of_column(i);
      if (m.family(r) != Family::linear) continue;
      const double s2 = sighat(r) * sighat(r);
      for (std::int32_t j = 1; j <= i; ++j) cov(static_cast<std::int64_t>(packed_offset(i, j)) + 1) *= s2;
    }

    const double difference = total_loglik - previous;
    write_row(iteration, total_loglik, difference);
    if (all_linear || std::abs(difference) < m.conver) break;
    if (iteration >= m.maxit) {
      wrtlin("    *** WARNING *** The maximum number of iterations has been reached");
      break;
    }
    ++iteration;
    previous = total_loglik;
  }
  newlin();
  loglik = total_loglik;

  // Without linear responses a last step at the final weights gives the
  // estimates and their covariance.
  if (m.nsig == 0 && !wls(x, nx, m.nobs, W, z, est, calias, scratch, cov, m.tol, m.arith)) return false;
  if (chans.timflag == 1) clock("", timer, 2);
  return true;
}

}  // namespace tovik
