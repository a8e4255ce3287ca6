#pragma once
// The probability of one category of an ordered response, and its
// derivatives, shared by the three ordered kernels. With cut points
// c_1 .. c_{m-1} and the predictor eta, category y of 1 .. m has
//   P = F(c_y - eta) - F(c_{y-1} - eta),   F(c_0 - eta) = 0, F(c_m - eta) = 1,
// F the logistic or the standard normal distribution function. Only the one
// or two cut points next to y enter.
//
// A category high up the scale, whose two distribution values both lie near
// 1, is taken as the difference of the upper tails 1 - F instead, each
// formed without cancellation, so that a small probability there keeps its
// digits exactly as one low down the scale does.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/accurate_arithmetic.hpp"
#include "frame/blocks.hpp"
#include "kernels/kernel_interface.hpp"
#include "kernels/number_policy.hpp"
#include "kernels/response_terms.hpp"

namespace tovik::kernel {

// The category of a response value: the whole number y in 1 .. m, or 0 when
// the value is none of them.
inline std::int32_t response_category(double y, std::int32_t m) {
  if (!(y >= 1.0) || !(y <= static_cast<double>(m))) return 0;
  const auto c = static_cast<std::int32_t>(y);
  return static_cast<double>(c) == y ? c : 0;
}

// What stands in for a category probability of exactly 0, so that its
// logarithm and the derivatives stay finite.
inline double zero_probability_substitute() { return std::sqrt(accmac.small); }

// A category probability and the derivatives of its logarithm:
//   a = d log P / d eta,  blo, bhi = d log P / d c_{y-1}, d log P / d c_y,
// and the negative second derivatives
//   d = -d2/d eta2,  qlo, qhi = -d2/d eta d c,  rlo, rhi, rhl = -d2/d c d c
// (rhl for the pair c_y, c_{y-1}). A missing neighbour's terms are 0.
template <class T>
struct CategoryTerm {
  bool has_lo = false;  // y > 1: c_{y-1} enters
  bool has_hi = false;  // y < m: c_y enters
  T P{}, a{}, blo{}, bhi{};
  T d{}, qlo{}, qhi{}, rlo{}, rhi{}, rhl{};
};

namespace detail {

// Distribution function F, its upper tail S = 1 - F, the density f and its
// derivative fp at t = c - eta.
template <class T>
struct CutValues {
  T F{}, S{}, f{}, fp{};
};

template <class T>
inline bool logistic_at(const T& t, CutValues<T>& v, FlowFlag& flag) {
  using N = NumberPolicy<T>;
  const T e = N::guarded_exp(-t, flag);
  if (flag.raised()) return false;
  v.F = 1.0 / (e + 1.0);
  v.S = e * v.F;
  v.f = v.F * v.S;
  v.fp = v.f * (v.S - v.F);
  return true;
}

// Only the side of the distribution that the probability is taken from is
// formed: one erfc per cut point.
template <class T>
inline bool normal_at(const T& t, bool upper, CutValues<T>& v, FlowFlag& flag) {
  using N = NumberPolicy<T>;
  if (upper)
    v.S = N::erfc(t / sqrt_two) * 0.5;
  else
    v.F = N::erfc(-(t / sqrt_two)) * 0.5;
  v.f = N::guarded_exp(-(N::square(t) * 0.5), flag) / root_two_pi_single;
  if (flag.raised()) return false;
  v.fp = -t * v.f;
  return true;
}

}  // namespace detail

// Category y of m at predictor eta; cut[k - 1] is c_k. ideriv 1 forms P only,
// 2 also a, blo and bhi, 3 everything. False when a guarded exponential
// overflows, or when the probability is negative or not a number (cut points
// out of order), which fails the case.
template <class T>
inline bool category_term(bool probit, std::int32_t y, std::int32_t m, const T* cut, const T& eta,
                          std::int32_t ideriv, CategoryTerm<T>& o, FlowFlag& flag) {
  detail::CutValues<T> lo;
  detail::CutValues<T> hi;
  lo.F = 0.0;
  lo.S = 1.0;
  hi.F = 1.0;
  hi.S = 0.0;
  o.has_lo = y > 1;
  o.has_hi = y < m;
  T tlo(0.0);
  T thi(0.0);
  if (o.has_lo) tlo = cut[y - 2] - eta;
  if (o.has_hi) thi = cut[y - 1] - eta;
  // Upper tails once the lower cut point lies above the median.
  const bool upper = o.has_lo && tlo > 0.0;
  if (probit) {
    if (o.has_lo && !detail::normal_at(tlo, upper, lo, flag)) return false;
    if (o.has_hi && !detail::normal_at(thi, upper, hi, flag)) return false;
  } else {
    if (o.has_lo && !detail::logistic_at(tlo, lo, flag)) return false;
    if (o.has_hi && !detail::logistic_at(thi, hi, flag)) return false;
  }
  T P = upper ? T(lo.S - hi.S) : T(hi.F - lo.F);
  if (P == 0.0) P = T(zero_probability_substitute());
  if (!(P > 0.0)) return false;
  o.P = P;
  if (ideriv < 2) return true;

  const T inv = 1.0 / P;
  o.bhi = o.has_hi ? T(hi.f * inv) : T(0.0);
  o.blo = o.has_lo ? T(-(lo.f * inv)) : T(0.0);
  o.a = -(o.bhi + o.blo);
  if (ideriv < 3) return true;

  const T phi = o.has_hi ? T(hi.fp * inv) : T(0.0);
  const T plo = o.has_lo ? T(lo.fp * inv) : T(0.0);
  o.d = o.a * o.a - (phi - plo);
  o.qhi = o.a * o.bhi + phi;
  o.qlo = o.a * o.blo - plo;
  o.rhi = o.bhi * o.bhi - phi;
  o.rlo = o.blo * o.blo + plo;
  o.rhl = o.bhi * o.blo;
  return true;
}

}  // namespace tovik::kernel
