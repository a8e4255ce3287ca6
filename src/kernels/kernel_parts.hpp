#pragma once
// Small pieces shared by the kernels built on the frame: the estimates in
// the kernel's number type, the rows of a run of consecutive observations (a
// case, or a level-2 case of the three-level model) read from the fit's
// layout or copied out of x, and the choice of the response kind once per
// evaluation, so that the point loops are compiled for each family and link.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "kernels/kernel_frame.hpp"
#include "kernels/kernel_interface.hpp"
#include "kernels/kernel_parameters.hpp"
#include "kernels/response_terms.hpp"
#include "kernels/vector_math.hpp"

namespace tovik::kernel {

// The set-up of a kernel of one response (univariate, DEPENDENT,
// three-level): the response of the first family and link, the counts of
// its coefficients and sigma, whether the random-effect scales are there,
// and where the parameters of the kernel's kind sit; false when npar fits
// no layout of the items.
struct OneResponse {
  Response kind = Response::none;
  bool log_form = true;
  std::int32_t nx = 0, nsig = 0;
  bool has_scales = false;
  KernelLayout layout;

  bool set_up(const KernelArgs& a, ModelKind model) {
    kind = response_kind(a.family(1), a.link(1));
    log_form = in_log_form(a.link(1));
    if (!layout.update(a, model)) return false;
    nx = a.nx;
    nsig = at().sigmas.count;
    has_scales = at().scales.count > 0;
    return true;
  }
  const ParameterLayout& at() const { return layout.at(); }
};

// The npar estimates in number type S (a twin keeps a double copy beside
// its own).
template <class S>
void copy_estimates(const KernelArgs& a, S* to) {
  for (std::int32_t j = 0; j < a.npar; ++j) to[j] = S(a.est[static_cast<std::size_t>(j)]);
}
template <class S>
void copy_estimates(const KernelArgs& a, std::vector<S>& to) {
  to.resize(static_cast<std::size_t>(a.npar));
  copy_estimates(a, to.data());
}

// Calls f(std::integral_constant<Response, kind>, std::bool_constant<D>),
// D telling whether the derivative terms are wanted.
template <bool D, class F>
void with_response_kind(Response kind, F& f) {
  using B = std::bool_constant<D>;
  switch (kind) {
    case Response::logit:
      f(std::integral_constant<Response, Response::logit>{}, B{});
      break;
    case Response::probit:
      f(std::integral_constant<Response, Response::probit>{}, B{});
      break;
    case Response::cloglog:
      f(std::integral_constant<Response, Response::cloglog>{}, B{});
      break;
    case Response::poisson:
      f(std::integral_constant<Response, Response::poisson>{}, B{});
      break;
    case Response::linear:
      f(std::integral_constant<Response, Response::linear>{}, B{});
      break;
    case Response::none:
      f(std::integral_constant<Response, Response::none>{}, B{});
      break;
  }
}

template <class F>
void with_response(Response kind, bool derivatives, F&& f) {
  if (derivatives)
    with_response_kind<true>(kind, f);
  else
    with_response_kind<false>(kind, f);
}

// Logit responses in double precision defer their logarithms (see
// logit_term_deferred); in extended range every term is a call anyway.
template <class T>
inline constexpr bool defers_logit = std::is_same_v<T, double>;

// The point accumulators (and the deferred logit products) before a run of
// observations.
template <Response R, class T>
inline void start_points(bool log_form, std::int32_t K, T* acc, double* prod) {
  const T start = log_form ? T(0.0) : T(1.0);
  for (std::int32_t k = 0; k < K; ++k) acc[k] = start;
  if constexpr (R == Response::logit && defers_logit<T>)
    for (std::int32_t k = 0; k < K; ++k) prod[k] = 1.0;
}

// After the run: the accumulators hold the logarithms (or products) of the
// point likelihoods.
template <Response R, class T>
inline void close_points(std::int32_t K, T* acc, double* prod) {
  if constexpr (R == Response::logit && defers_logit<T>)
    for (std::int32_t k = 0; k < K; ++k) logit_point_close(acc[k], prod[k]);
}

// The random-effect terms shift_k of the K points of a case (null: every
// point's predictor is the observation's base), with what the point loops of
// a double kernel derive from them once per case: growth_k = exp(shift_k),
// so that the mean exp(base + shift_k) of an observation is exp(base) *
// growth_k, one exponential per observation and one product per point. The
// product agrees with the direct exponential to a few units in the last
// place; bases or shifts beyond factor_limit take the direct exponential, so
// that neither factor leaves the double range.
inline constexpr double factor_limit = 300.0;

template <class T>
struct PointShifts {
  const T* shift = nullptr;
  const double* growth = nullptr;
  bool factored = false;
  double high = 0.0, low = 0.0;  // the largest and smallest shift, 0 without shifts (double kernels)

  // The largest and smallest of the K shifts s.
  void set_range(const double* s, std::int32_t K) {
    high = -HUGE_VAL;
    low = HUGE_VAL;
    for (std::int32_t k = 0; k < K; ++k) {
      high = std::max(high, s[k]);
      low = std::min(low, s[k]);
    }
  }

  // room: K doubles for the exponentials, kept by the caller.
  void set(const T* s, std::int32_t K, double* room) {
    shift = s;
    growth = nullptr;
    factored = false;
    if constexpr (std::is_same_v<T, double>) {
      if (s == nullptr) {  // every predictor its base alone
        high = low = 0.0;
        return;
      }
      set_range(s, K);
      factored = std::fabs(high) <= factor_limit && std::fabs(low) <= factor_limit;
      if (!factored) return;
#pragma omp simd
      for (std::int32_t k = 0; k < K; ++k) room[k] = std::exp(s[k]);
      growth = room;
    }
  }
};

// One observation at the K points, eta_k = base + shifts.shift[k]; false
// when a guarded exponential overflows. Logit and Poisson responses in double
// precision run in point blocks of vector instructions, after one test of the
// largest predictor for the whole observation (rounding is monotonic, so
// base + high is the largest eta_k); the others go point by point. Without
// `second` a linear response in double precision may leave d, u and t
// unwritten.
template <Response R, bool D, class T>
inline bool observation_terms(double y, double logfact, const T& base, const PointShifts<T>& shifts,
                              std::int32_t K, const LinearScale<T>& lin, T* acc, double* prod, T* e, T* d, T* h,
                              T* u, T* t, FlowFlag& flag, bool second = true) {
  const T* shift = shifts.shift;
  constexpr bool blocks =
      std::is_same_v<T, double> && (R == Response::poisson || (R == Response::logit && defers_logit<T>));
  if constexpr (blocks) {
    const double hi = base + shifts.high;
    const bool direct = R == Response::logit && hi > logit_direct_above;
    if (shift != nullptr && !direct && !(hi > accmac.logbig)) {
      const bool factored = shifts.factored && std::fabs(base) <= factor_limit;
      const double eb = factored ? std::exp(base) : 0.0;
      // Rounding is monotonic: base + low is the smallest eta_k.
      const bool clear_small = !(base + shifts.low >= accmac.logsmall);
      for (std::int32_t k0 = 0; k0 < K; k0 += point_block) {
        const std::int32_t n = std::min(point_block, K - k0);
        const double* gr = factored ? shifts.growth + k0 : nullptr;
        if constexpr (R == Response::logit)
          logit_terms_deferred<D>(y != 0.0, base, eb, shift + k0, gr, n, clear_small, acc + k0, prod + k0, e + k0,
                                  d + k0);
        else
          poisson_terms<D>(y, logfact, base, eb, shift + k0, gr, n, clear_small, acc + k0, e + k0, d + k0);
      }
      return true;
    }
  }
  if constexpr (R == Response::linear && std::is_same_v<T, double>) {
    // No exponential and no branch: the same operations at every point, so
    // vector instructions give the point-by-point numbers exactly.
    if (shift != nullptr) {
      const LinearScale<T> ls = lin;  // in registers: the rows written cannot alias it
      if (!D || second) {
#pragma omp simd
        for (std::int32_t k = 0; k < K; ++k)
          linear_term<T, D>(y, base + shift[k], ls, acc[k], e[k], d[k], h[k], u[k], t[k]);
      } else {
#pragma omp simd
        for (std::int32_t k = 0; k < K; ++k)
          linear_term<T, D, false>(y, base + shift[k], ls, acc[k], e[k], d[k], h[k], u[k], t[k]);
      }
      return true;
    }
  }
  for (std::int32_t k = 0; k < K; ++k) {
    const T eta = shift != nullptr ? base + shift[k] : base;
    if (!response_term<R, D>(y, logfact, eta, lin, acc[k], e[k], d[k], h[k], u[k], t[k], flag)) return false;
  }
  return true;
}

// The same for a kernel that forms the shifts itself at each call.
template <Response R, bool D, class T>
inline bool observation_terms(double y, double logfact, const T& base, const T* shift, std::int32_t K,
                              const LinearScale<T>& lin, T* acc, double* prod, T* e, T* d, T* h, T* u, T* t,
                              FlowFlag& flag, bool second = true) {
  PointShifts<T> plain;
  plain.shift = shift;
  // Only the block loops read the largest and smallest shifts.
  if constexpr (std::is_same_v<T, double> && (R == Response::poisson || R == Response::logit)) {
    if (shift != nullptr) plain.set_range(shift, K);
  }
  return observation_terms<R, D>(y, logfact, base, plain, K, lin, acc, prod, e, d, h, u, t, flag, second);
}

// Adds one observation's terms at the K points to the point sums: rows
// 0..nx-1 of the coefficients (columns xi), row nx of a linear response's
// sigma, and, when srow >= 0, the row of a scale whose predictor derivative
// is the node (the sum of e here; the kernel multiplies by the node once the
// observations are summed). `second`: the second-order sums as well; with
// `rows_of_d` false the rows of d are left to the caller (LinearCurvature).
template <Response R, class T>
inline void add_observation(PointSums<T>& s, const double* xi, std::int32_t nx, std::int32_t srow, bool second,
                            const T* e, const T* d, const T* h, const T* u, const T* t, std::int32_t K,
                            bool rows_of_d = true) {
  for (std::int32_t j = 0; j < nx; ++j) add_scaled(s.g_row(j), e, xi[j], K);
  if constexpr (R == Response::linear) add_row(s.g_row(nx), h, K);
  if (srow >= 0) add_row(s.g_row(srow), e, K);
  if (!second) return;
  if (rows_of_d)
    for (std::int32_t j = 0; j < nx; ++j)
      for (std::int32_t l = 0; l <= j; ++l) add_scaled(s.q_row(j, l), d, xi[l] * xi[j], K);
  if constexpr (R == Response::linear) {
    for (std::int32_t l = 0; l < nx; ++l) add_scaled(s.q_row(nx, l), u, xi[l], K);
    add_row(s.q_row(nx, nx), t, K);
  }
  if (srow >= 0) {
    if (rows_of_d)
      for (std::int32_t l = 0; l < nx; ++l) add_scaled(s.q_row(srow, l), d, xi[l], K);
    if constexpr (R == Response::linear) add_row(s.q_row(srow, nx), u, K);
    if (rows_of_d) add_row(s.q_row(srow, srow), d, K);
  }
}

class CaseRows;

// A linear response's curvature d = 1/v is the same at every point, and so
// are the rows of the second-order sums it alone makes (the coefficient
// pairs, and a scale with the coefficients and itself): summed once for a
// run of observations in the order add_observation sums them, and written
// into every point, they are its numbers exactly.
template <class T>
struct LinearCurvature {
  std::vector<T> q;  // packed over the coefficients, then the scale's row (its sigma entry unused)

  void sum(const CaseRows& rows, std::int32_t n, std::int32_t nx, std::int32_t srow, const T& d);
  void write(PointSums<T>& s, std::int32_t nx, std::int32_t srow, std::int32_t K) const {
    for (std::int32_t j = 0; j < nx; ++j)
      for (std::int32_t l = 0; l <= j; ++l) std::fill_n(s.q_row(j, l), K, q[packed_index0(j, l)]);
    if (srow < 0) return;
    for (std::int32_t l = 0; l < nx; ++l) std::fill_n(s.q_row(srow, l), K, q[packed_index0(srow, l)]);
    std::fill_n(s.q_row(srow, srow), K, q[packed_index0(srow, srow)]);
  }
};

// The point likelihoods w_k L_k into wl and their sum; false when a log-form
// point overflows. With V the double exponentials run as vectors (after one
// overflow test for the case), through the vector exp of vector_math.hpp;
// it differs from the scalar function in the last bit or two, so a kernel
// that switches changes its results at that level, and the kernels that do
// not ask keep the scalar function.
template <bool V = false, class T>
inline bool point_likelihoods(bool log_form, std::int32_t K, const T* acc, const T* w, T* wl, T& sum,
                              FlowFlag& flag) {
  if constexpr (V && std::is_same_v<T, double>) {
    if (log_form) {
      double top = -HUGE_VAL;
      for (std::int32_t k = 0; k < K; ++k) top = acc[k] > top ? acc[k] : top;
      if (top > accmac.logbig) {
        flag.over = 1;
        return false;
      }
      const double logsmall = accmac.logsmall;
#pragma omp simd
      for (std::int32_t k = 0; k < K; ++k) wl[k] = w[k] * (acc[k] < logsmall ? 0.0 : std::exp(acc[k]));
      sum = 0.0;
      for (std::int32_t k = 0; k < K; ++k) sum += wl[k];
      return true;
    }
  }
  sum = T(0.0);
  for (std::int32_t k = 0; k < K; ++k) {
    T L;
    if (log_form) {
      L = NumberPolicy<T>::guarded_exp(acc[k], flag);
      if (flag.raised()) return false;
    } else {
      L = acc[k];
    }
    wl[k] = w[k] * L;
    sum += wl[k];
  }
  return true;
}

// The model's nx columns of a run of observations, row by row, with the
// offset and log(y!) of each observation. A layout built for the fit serves
// any run of observations it covers; without one the rows are copied into
// scratch sized once per evaluation.
class CaseRows {
 public:
  // largest: the most observations of one run that will be fetched.
  void prepare(const KernelArgs& a, const CaseLayout* lay, std::int32_t largest) {
    a_ = &a;
    lay_ = lay;
    nx_ = std::max(a.nx, 0);
    offset_ = a.ioff(1) != 0;
    poisson_ = a.family(1) == Family::poisson;
    if (lay_ != nullptr) return;
    const std::size_t n = static_cast<std::size_t>(std::max(largest, 1));
    rows_.resize(n * static_cast<std::size_t>(std::max(nx_, 1)));
    offs_.assign(n, 0.0);
    if (poisson_) logf_.resize(n);
  }

  // Observations f+1 .. f+n (f counted from 0).
  void fetch(std::int32_t f, std::int32_t n) {
    if (lay_ != nullptr) {
      const std::size_t r = lay_->row_of(f);
      rows = lay_->xrow.data() + r * static_cast<std::size_t>(nx_);
      offs = lay_->offset.data() + r;
      logf = poisson_ ? lay_->logfact.data() + r : nullptr;
      return;
    }
    const KernelArgs& a = *a_;
    const std::size_t nobs = static_cast<std::size_t>(a.nobs);
    for (std::int32_t j = 0; j < nx_; ++j) {
      const double* col = a.x.data() + static_cast<std::size_t>(j) * nobs + f;
      for (std::int32_t i = 0; i < n; ++i) rows_[static_cast<std::size_t>(i) * static_cast<std::size_t>(nx_) + static_cast<std::size_t>(j)] = col[i];
    }
    if (offset_) {
      const double* col = a.x.data() + static_cast<std::size_t>(a.offcol(1) - 1) * nobs + f;
      for (std::int32_t i = 0; i < n; ++i) offs_[static_cast<std::size_t>(i)] = col[i];
    }
    if (poisson_)
      for (std::int32_t i = 0; i < n; ++i) logf_[static_cast<std::size_t>(i)] = log_factorial(a.y[static_cast<std::size_t>(f + i)]);
    rows = rows_.data();
    offs = offs_.data();
    logf = poisson_ ? logf_.data() : nullptr;
  }

  // x'b of each fetched observation, offset included.
  template <class T>
  void linear_predictors(const T* est, std::int32_t n, T* xb) const {
    for (std::int32_t i = 0; i < n; ++i) {
      const double* xi = rows + static_cast<std::size_t>(i) * static_cast<std::size_t>(nx_);
      T s(0.0);
      for (std::int32_t j = 0; j < nx_; ++j) s += est[j] * xi[j];
      if (offset_) s += offs[i];
      xb[i] = s;
    }
  }

  const double* row(std::int32_t i) const { return rows + static_cast<std::size_t>(i) * static_cast<std::size_t>(nx_); }

  const double* rows = nullptr;
  const double* offs = nullptr;
  const double* logf = nullptr;  // Poisson only

 private:
  const KernelArgs* a_ = nullptr;
  const CaseLayout* lay_ = nullptr;
  std::int32_t nx_ = 0;
  bool offset_ = false;
  bool poisson_ = false;
  std::vector<double> rows_, offs_, logf_;
};

template <class T>
void LinearCurvature<T>::sum(const CaseRows& rows, std::int32_t n, std::int32_t nx, std::int32_t srow, const T& d) {
  q.assign(packed_index0(std::max(nx, srow + 1), 0), T(0.0));
  for (std::int32_t i = 0; i < n; ++i) {
    const double* xi = rows.row(i);
    for (std::int32_t j = 0; j < nx; ++j)
      for (std::int32_t l = 0; l <= j; ++l) q[packed_index0(j, l)] += d * (xi[l] * xi[j]);
    if (srow < 0) continue;
    for (std::int32_t l = 0; l < nx; ++l) q[packed_index0(srow, l)] += d * xi[l];
    q[packed_index0(srow, srow)] += d;
  }
}

}  // namespace tovik::kernel
