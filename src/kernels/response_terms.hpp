#pragma once
// The conditional likelihood of one observation at one mass point, for every
// family and link, with the derivatives the score and information need:
//   e = d log l / d eta,  d = -d2 log l / d eta2,
// and for a linear response also the terms of its residual standard
// deviation sigma:
//   h = d log l / d sigma,  u = -d2 log l / d eta d sigma,  t = -d2 log l / d sigma2.
//
// A response in log form adds log l to the point's accumulator (the point
// likelihood is then one guarded exponential of the sum); one in product form
// multiplies l into it. Every term returns false when a guarded exponential
// overflows, which fails the case.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/accurate_arithmetic.hpp"
#include "frame/blocks.hpp"
#include "frame/codes.hpp"
#include "kernels/number_policy.hpp"

namespace tovik::kernel {

enum class Response { none, logit, probit, cloglog, poisson, linear };

inline Response response_kind(Family family, Link link) {
  switch (family) {
    case Family::binary:
      switch (link) {
        case Link::logit:
          return Response::logit;
        case Link::probit:
          return Response::probit;
        case Link::cloglog:
          return Response::cloglog;
      }
      return Response::logit;
    case Family::poisson:
      return Response::poisson;
    case Family::linear:
      return Response::linear;
    case Family::ordered:
      return Response::none;
  }
  return Response::none;
}

// Probit and complementary log-log responses are multiplied into the point
// likelihood; the others are summed in logs.
inline bool in_log_form(Link link) { return link == Link::logit; }

inline constexpr double sqrt_two = 1.4142135623730951;
// 2 pi and its root as the kernels have always used them (2 pi rounded to
// single precision), so that log-likelihoods stay comparable between fits.
inline constexpr double two_pi_single = 6.2831854820251465;
inline constexpr double root_two_pi_single = 2.5066283095076436;
// Below this mean the complementary log-log probability is the mean itself.
inline constexpr double cloglog_small_mean = 1e-8;

// What the terms of a linear response need from its sigma, formed once per
// evaluation.
template <class T>
struct LinearScale {
  T sigma{};
  T v{};         // sigma squared
  T log_2pi_v{}; // log(2 pi v)
  T inverse_v{}; // 1 / v, the curvature d of every observation at every point

  static LinearScale make(const T& s) {
    LinearScale ls;
    ls.sigma = s;
    ls.v = s * s;
    ls.log_2pi_v = NumberPolicy<T>::log(two_pi_single * ls.v);
    ls.inverse_v = 1.0 / ls.v;
    return ls;
  }
};

template <class T, bool D = true>
inline bool logit_term(bool success, const T& eta, T& accum, T& e, T& d, FlowFlag& flag) {
  using N = NumberPolicy<T>;
  const T mu = N::guarded_exp(eta, flag);
  if (flag.raised()) return false;
  const T opm = 1.0 + mu;
  if (success) {
    accum += N::log(mu / opm);
    if constexpr (D) e = 1.0 / opm;
  } else {
    accum -= N::log(opm);
    if constexpr (D) e = -mu / opm;
  }
  if constexpr (D) d = mu / N::square(opm);
  return true;
}

// The logit term in double precision with its logarithm deferred: a
// success adds eta (= log mu) and every observation multiplies 1 + mu into
// prod, whose logarithm is taken only when it grows large and once at the
// end of the point (logit_point_close). One logarithm per point instead of
// one per observation; the sum is the same to rounding.
inline constexpr double logit_prod_limit = 1e150;

template <bool D>
inline bool logit_term_deferred(bool success, double eta, double& accum, double& prod, double& e, double& d,
                                FlowFlag& flag) {
  const double mu = NumberPolicy<double>::guarded_exp(eta, flag);
  if (flag.raised()) return false;
  const double opm = 1.0 + mu;
  if (success) accum += eta;
  if (opm > logit_prod_limit) {
    accum -= std::log(opm);
  } else {
    prod *= opm;
    if (prod > logit_prod_limit) {
      accum -= std::log(prod);
      prod = 1.0;
    }
  }
  if constexpr (D) {
    e = success ? 1.0 / opm : -mu / opm;
    d = mu / (opm * opm);
  }
  return true;
}

// The terms of one observation at n points (n <= point_block) in double
// precision, eta_j = base + shift[j], written so that the compiler turns the
// point loops into vector instructions. The caller tests the predictors
// against the overflow bound once for the observation (the largest shift
// gives the largest eta_j); here a mean whose predictor is below logsmall is
// 0, as in fexp. With growth set, mu_j = eb * growth[j] where eb = exp(base)
// and growth[j] = exp(shift[j]) (see PointShifts): one product per point in
// place of an exponential.
inline constexpr std::int32_t point_block = 64;

// The means of a block, 0 below logsmall (where clear_small says that a
// predictor may lie below it). The products are formed first and the small
// ones cleared after, and the terms read the means back from memory: a
// select whose arm holds an operation (or a constant the compiler can fold
// into the division of the terms) becomes a branch, which keeps the loops
// out of vector instructions.
inline void block_means(double base, double eb, const double* shift, const double* growth, std::int32_t n,
                        bool clear_small, double* mu) {
  if (growth != nullptr) {
#pragma omp simd
    for (std::int32_t j = 0; j < n; ++j) mu[j] = eb * growth[j];
  } else {
    for (std::int32_t j = 0; j < n; ++j) mu[j] = std::exp(base + shift[j]);
  }
  if (!clear_small) return;
  const double logsmall = accmac.logsmall;
#pragma omp simd
  for (std::int32_t j = 0; j < n; ++j) mu[j] = base + shift[j] < logsmall ? 0.0 : mu[j];
}

// Beyond this predictor 1 + mu may pass logit_prod_limit: an observation
// reaching it takes the point-by-point terms, which handle it.
inline constexpr double logit_direct_above = 345.0;

// The deferred logit terms of successes (S) or failures, the means mu_j =
// scale * src[j] (src the means themselves with scale 1, or the growths with
// scale exp(base)). Returns the largest product.
template <bool S, bool D>
inline double logit_block(double base, const double* shift, double scale, const double* src, std::int32_t n,
                          double* accum, double* prod, double* e, double* d) {
  double largest = 0.0;
#pragma omp simd reduction(max : largest)
  for (std::int32_t j = 0; j < n; ++j) {
    const double m = scale * src[j];
    const double opm = 1.0 + m;
    if constexpr (S) accum[j] += base + shift[j];
    const double p = prod[j] * opm;
    prod[j] = p;
    largest = largest > p ? largest : p;
    if constexpr (D) {
      const double r = 1.0 / opm;
      const double mr = m * r;
      e[j] = S ? r : -mr;
      d[j] = mr * r;
    }
  }
  return largest;
}

// With growths and no predictor below logsmall the means are formed in the
// terms' own loop.
template <bool D>
inline void logit_terms_deferred(bool success, double base, double eb, const double* shift, const double* growth,
                                 std::int32_t n, bool clear_small, double* accum, double* prod, double* e,
                                 double* d) {
  double mu[point_block];
  double scale = eb;
  const double* src = growth;
  if (growth == nullptr || clear_small) {
    block_means(base, eb, shift, growth, n, clear_small, mu);
    scale = 1.0;
    src = mu;
  }
  // Rarely is any product that large: one test for the block.
  const double largest = success ? logit_block<true, D>(base, shift, scale, src, n, accum, prod, e, d)
                                 : logit_block<false, D>(base, shift, scale, src, n, accum, prod, e, d);
  if (!(largest > logit_prod_limit)) return;
  for (std::int32_t j = 0; j < n; ++j) {
    if (prod[j] > logit_prod_limit) {
      accum[j] -= std::log(prod[j]);
      prod[j] = 1.0;
    }
  }
}

template <bool D>
inline void poisson_terms(double y, double logfact, double base, double eb, const double* shift,
                          const double* growth, std::int32_t n, bool clear_small, double* accum, double* e,
                          double* d) {
  double mu[point_block];
  block_means(base, eb, shift, growth, n, clear_small, mu);
#pragma omp simd
  for (std::int32_t j = 0; j < n; ++j) {
    const double eta = base + shift[j];
    const double m = mu[j];
    accum[j] += y * eta - m - logfact;
    if constexpr (D) {
      e[j] = y - m;
      d[j] = m;
    }
  }
}

inline void logit_point_close(double& accum, double& prod) {
  if (prod != 1.0) accum -= std::log(prod);
  prod = 1.0;
}

// Both tails come from erfc: 1 - Phi by subtraction would lose all its
// digits in the upper tail, where a failure at a large predictor lives.
template <class T, bool D = true>
inline bool probit_term(bool success, const T& eta, T& accum, T& e, T& d, FlowFlag& flag) {
  using N = NumberPolicy<T>;
  const T tail = success ? N::erfc(-(eta / sqrt_two)) * 0.5 : N::erfc(eta / sqrt_two) * 0.5;
  if (tail == 0.0) {
    // A zero point likelihood: any finite e will do, it is weighted by 0.
    accum = 0.0;
    if constexpr (D) e = 1.0;
  } else {
    accum *= tail;
    if constexpr (D) {
      const T phi = N::guarded_exp(-(eta * eta * 0.5), flag) / root_two_pi_single;
      if (flag.raised()) return false;
      e = success ? phi / tail : -phi / tail;
    }
  }
  if constexpr (D) d = e * (eta + e);
  return true;
}

// p = 1 - exp(-mu) and its complement exp(-mu) are each formed without
// cancellation; a mean that underflowed to 0 takes the limits e -> 1, d -> 0
// of its terms instead of 0/0.
template <class T, bool D = true>
inline bool cloglog_term(bool success, const T& eta, T& accum, T& e, T& d, FlowFlag& flag) {
  using N = NumberPolicy<T>;
  const T mu = N::guarded_exp(eta, flag);
  if (flag.raised()) return false;
  const bool small = mu < cloglog_small_mean;
  if (!success) {
    // The failure's probability exp(-mu); -mu cannot overflow.
    accum *= small ? T(1.0 - mu) : N::guarded_exp(-mu, flag);
    if constexpr (D) {
      e = -mu;
      d = mu;
    }
    return true;
  }
  const T p = small ? mu : T(-std::expm1(-N::to_double(mu)));
  accum *= p;
  if constexpr (D) {
    if (p == 0.0) {
      e = 1.0;
      d = 0.0;
    } else {
      const T q = small ? T(1.0 - mu) : N::guarded_exp(-mu, flag);
      e = mu * q / p;
      d = (mu - p) * e / p;
    }
  }
  return true;
}

template <class T, bool D = true>
inline bool poisson_term(double y, double logfact, const T& eta, T& accum, T& e, T& d, FlowFlag& flag) {
  using N = NumberPolicy<T>;
  const T mu = N::guarded_exp(eta, flag);
  if (flag.raised()) return false;
  accum += y * eta - mu - logfact;
  if constexpr (D) {
    e = y - mu;
    d = mu;
  }
  return true;
}

// D2: the second-order terms d, u and t as well (without them only e and h
// are written).
template <class T, bool D = true, bool D2 = D>
inline void linear_term(double y, const T& eta, const LinearScale<T>& ls, T& accum, T& e, T& d, T& h, T& u,
                        T& t) {
  const T r = y - eta;
  accum -= (r * r / ls.v + ls.log_2pi_v) * 0.5;
  if constexpr (!D) return;
  e = r / ls.v;
  h = (r * e - 1.0) / ls.sigma;
  if constexpr (!D2) return;
  d = ls.inverse_v;
  u = (e + e) / ls.sigma;
  t = (3.0 * e * r - 1.0) * d;
}

// One observation at one point. y is the response, logfact its log(y!)
// (Poisson only). D: the derivative terms are wanted.
template <Response R, bool D = true, class T>
inline bool response_term(double y, double logfact, const T& eta, const LinearScale<T>& ls, T& accum, T& e,
                          T& d, T& h, T& u, T& t, FlowFlag& flag) {
  if constexpr (R == Response::logit) {
    return logit_term<T, D>(y != 0.0, eta, accum, e, d, flag);
  } else if constexpr (R == Response::probit) {
    return probit_term<T, D>(y != 0.0, eta, accum, e, d, flag);
  } else if constexpr (R == Response::cloglog) {
    return cloglog_term<T, D>(y != 0.0, eta, accum, e, d, flag);
  } else if constexpr (R == Response::poisson) {
    return poisson_term<T, D>(y, logfact, eta, accum, e, d, flag);
  } else if constexpr (R == Response::linear) {
    linear_term<T, D>(y, eta, ls, accum, e, d, h, u, t);
    return true;
  } else {
    e = 0.0;
    d = 0.0;
    return true;
  }
}

}  // namespace tovik::kernel
