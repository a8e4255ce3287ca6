#pragma once
// What the extended-range twins share for running a case's observations in
// double precision. While every predictor of a case lies well inside the
// bounds below, the logarithms of its observations' likelihoods, their sums
// and the per-point derivative sums all stay far inside the double range:
// only the point likelihoods exp(sum of logs), the case likelihood and what
// is divided by it need the extended range. The case sums follow in double
// as well when the largest posterior weight converts to double without
// loss; otherwise they are formed in `acc`. A case outside the bounds, or
// whose double sums come out beyond the range all the same, runs wholly in
// `acc`.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernels/kernel_frame.hpp"
#include "kernels/kernel_parts.hpp"
#include "kernels/response_terms.hpp"

namespace tovik::kernel {

inline constexpr double twin_double_eta = 700.0;
inline constexpr double twin_double_weight = 1e-200;
// Probit tails stay above 1e-175 within these arguments, and complementary
// log-log means below 1e100.
inline constexpr double twin_probit_eta = 28.0;
inline constexpr double twin_cloglog_eta = 230.0;
// The bivariate ordered twin's predictors and their distances to the cut
// points: logistic tails stay above 1e-260 within these.
inline constexpr double twin_ordered_eta = 600.0;
// The linear response's residuals and sigma in double precision: within
// 1e40 and at least 1e-40, so that squared residuals over the variance stay
// below 1e200.
inline constexpr double twin_linear_bound = 1e40;
inline constexpr double twin_linear_bound_inverse = 1e-40;

// The predictors [low, high] of one response kind that the double pass
// takes.
struct PredictorBounds {
  double low = -twin_double_eta, high = twin_double_eta;
  bool holds(double lo, double hi) const { return hi <= high && lo >= low; }
};

template <Response R>
constexpr PredictorBounds twin_predictor_bounds() {
  if constexpr (R == Response::linear) return {-twin_linear_bound, twin_linear_bound};
  if constexpr (R == Response::probit) return {-twin_probit_eta, twin_probit_eta};
  if constexpr (R == Response::cloglog) return {-twin_double_eta, twin_cloglog_eta};
  return {};
}

// A linear response's sigma, and one response, within the double pass's
// bounds.
inline bool twin_sigma_fits(double sigma) {
  return std::fabs(sigma) >= twin_linear_bound_inverse && std::fabs(sigma) <= twin_linear_bound;
}
inline bool twin_response_fits(double y) { return std::fabs(y) <= twin_linear_bound; }

// A linear response's sigma and its n responses y within the bounds.
inline bool twin_linear_fits(double sigma, const double* y, std::int32_t n) {
  if (!twin_sigma_fits(sigma)) return false;
  for (std::int32_t i = 0; i < n; ++i)
    if (!twin_response_fits(y[i])) return false;
  return true;
}

// One observation at the K points in the double pass: the logarithm of its
// likelihood added to each point's accumulator. Probit and complementary
// log-log responses sum the logarithms of their probabilities, in place of
// the product the kernels form for them otherwise. `second` as for
// observation_terms.
template <Response R, bool D>
inline void twin_observation_terms(double y, double logfact, double base, const PointShifts<double>& shifts,
                                   std::int32_t K, const LinearScale<double>& lin, double* acc, double* prod,
                                   double* e, double* d, double* h, double* u, double* t, FlowFlag& flag,
                                   bool second = true) {
  if constexpr (R == Response::probit || R == Response::cloglog) {
    for (std::int32_t k = 0; k < K; ++k) {
      const double eta = shifts.shift != nullptr ? base + shifts.shift[k] : base;
      double l = 1.0;
      response_term<R, D>(y, logfact, eta, lin, l, e[k], d[k], h[k], u[k], t[k], flag);
      // A complementary log-log failure far out has probability exp(-mu)
      // below the double range, and logarithm -mu.
      acc[k] += R == Response::cloglog && !(l > 0.0) ? -std::exp(eta) : std::log(l);
    }
  } else {
    observation_terms<R, D>(y, logfact, base, shifts, K, lin, acc, prod, e, d, h, u, t, flag, second);
  }
}

// The double pass's sums into `acc`.
template <class T>
void carry_into(const std::vector<double>& from, std::vector<T>& to) {
  for (std::size_t j = 0; j < from.size(); ++j) to[j] = T(from[j]);
}
template <class T>
void carry_into(const PointSums<double>& from, PointSums<T>& to) {
  carry_into(from.G, to.G);
  carry_into(from.Q, to.Q);
}

inline bool all_finite(const double* v, std::size_t n) {
  bool finite = true;
  for (std::size_t i = 0; i < n; ++i) finite = finite && std::isfinite(v[i]);
  return finite;
}

// The K point accumulators and the point sums of the double pass all
// finite: covariates far out of the ordinary can still take a sum beyond
// the double range.
inline bool twin_sums_finite(const double* acc, std::int32_t K, const PointSums<double>& s) {
  return all_finite(acc, static_cast<std::size_t>(K)) && all_finite(s.G.data(), s.G.size()) &&
         all_finite(s.Q.data(), s.Q.size());
}

// A scale whose predictor derivative is the node: its row srow of the point
// sums gets z_k, and with `second` its entries with the first `cols`
// parameters z_k and its diagonal z_k^2, once the observations are summed.
template <class S>
void scale_row_times_nodes(PointSums<S>& s, std::int32_t srow, std::int32_t cols, const S* z, bool second) {
  const std::int32_t K = s.n;
  S* g = s.g_row(srow);
  for (std::int32_t k = 0; k < K; ++k) g[k] = z[k] * g[k];
  if (!second) return;
  for (std::int32_t l = 0; l < cols; ++l) {
    S* q = s.q_row(srow, l);
    for (std::int32_t k = 0; k < K; ++k) q[k] = z[k] * q[k];
  }
  S* q = s.q_row(srow, srow);
  for (std::int32_t k = 0; k < K; ++k) q[k] = z[k] * z[k] * q[k];
}

// Posterior weights of a twin in double precision, those below 1e-300 as 0;
// returns the largest.
template <class T>
inline double weights_in_double(const T* pi, std::size_t K, double* pd) {
  double top = 0.0;
  for (std::size_t k = 0; k < K; ++k) {
    pd[k] = pi[k].exponent < -300 ? 0.0 : NumberPolicy<T>::to_double(pi[k]);
    top = std::max(top, std::fabs(pd[k]));
  }
  return top;
}

// The case score over the point parameters of sd (and with ideriv 3 their
// Hessian block) from the double pass's point sums sd and the posterior
// weights pi, into res: in double when the largest weight converts without
// loss and the products of the case scores stay in the double range, else
// through the `acc` sums (same shape as sd). scratch: K + sd.m doubles.
template <class T>
void twin_case_sums(PointSums<double>& sd, PointSums<T>& sums, const std::vector<T>& pi, std::int32_t ideriv,
                    double* scratch, CaseResult<T>& res) {
  const std::size_t K = static_cast<std::size_t>(sd.n);
  const auto in_acc = [&] {
    carry_into(sd, sums);
    point_score(sums, pi, res.g);
    if (ideriv == 3) point_hessian(sums, pi, res.g, res.C);
  };
  double* pd = scratch;
  if (!(weights_in_double(pi.data(), K, pd) >= twin_double_weight)) return in_acc();
  double* gd = pd + K;
  for (std::int32_t r = 0; r < sd.m; ++r) {
    const double* row = sd.g_row(r);
    double sum = 0.0;
    for (std::size_t k = 0; k < K; ++k) sum += pd[k] * row[k];
    gd[r] = sum;
    res.g[static_cast<std::size_t>(r)] = T(sum);
  }
  if (ideriv < 3) return;
  bool finite = true;
  for (std::int32_t r = 0; r < sd.m; ++r) {
    const double* gr = sd.g_row(r);
    for (std::int32_t c = 0; c <= r; ++c) {
      const double* gc = sd.g_row(c);
      const double* q = sd.q_row(r, c);
      double sum = 0.0;
      for (std::size_t k = 0; k < K; ++k) sum += pd[k] * (gr[k] * gc[k] - q[k]);
      const double v = sum - gd[r] * gd[c];
      res.C[packed_index0(r, c)] = v;
      finite = finite && std::isfinite(v);
    }
  }
  if (!finite) in_acc();
}

}  // namespace tovik::kernel
