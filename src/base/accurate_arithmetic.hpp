#pragma once
// Extended-range arithmetic. Case likelihoods of random-effects models are
// long products of probabilities that leave the double range long before they
// lose their meaning, so the extended-range kernels and the extended-range
// Cholesky routines compute with `acc`: a double mantissa and a separate
// power-of-ten exponent.
//
// Every operation is a named routine; the C++ operators below only forward to
// them, so that a kernel can be written once as a template over the number
// type (`double` or `acc`) and reads like the double version. The routines of
// the kernels' inner loops (assignment, conversion, comparison, sums,
// products, quotients, normalisation) are defined inline at the end of this
// header: an extended-range kernel makes several of them per observation and
// point, and a call for each would cost more than the work.
//
// Exponents saturate at +-acc_exponent_limit instead of wrapping round: a
// value whose exponent would leave the 32-bit range keeps the limit and its
// (normalised) mantissa. The double conversion clamps far tighter anyway.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "frame/blocks.hpp"

namespace tovik {

// Largest exponent magnitude an `acc` carries. Symmetric, so that negating an
// exponent can never overflow.
inline constexpr std::int32_t acc_exponent_limit = std::numeric_limits<std::int32_t>::max();

struct acc;

// The flag pair of a guarded exponential. `over` is raised on overflow;
// `under` is only ever cleared (an argument that underflows gives 0 quietly).
struct FlowFlag {
  std::int32_t under = 0;
  std::int32_t over = 0;
  void clear() { under = over = 0; }
  bool raised() const { return over != 0; }
};

// ---- Engine routines -------------------------------------------------------

// Normalises the pair m x 10^e. A mantissa that is infinite or not a number
// is left as it is.
inline void manexp(double& m, std::int32_t& e);
// Converts the pair to a double; the exponent is clamped to the range that
// converts (+-307 for the limits of `accmac`) and the clamped value written
// back into e.
inline void normal(double m, std::int32_t& e, double& out);
// Sum of two pairs, normalised (a zero operand returns the other unchanged).
inline void addnum(double m1, std::int32_t e1, double m2, std::int32_t e2, double& m, std::int32_t& e);
// Product of two pairs, normalised.
inline void multip(double m1, std::int32_t e1, double m2, std::int32_t e2, double& m, std::int32_t& e);
// exp(x) as a pair, mantissa between 0.1 and 10 (not normalised).
void emexp(double x, double& m, std::int32_t& e);

// ---- Assignment and conversion ---------------------------------------------

inline acc acc_int_assign(std::int32_t i);
inline acc acc_real_assign(float r);
inline acc acc_double_assign(double d);
inline void double_acc_assign(double& d, const acc& a);
inline double acc_dble(const acc& a);

// ---- Comparisons (on the clamped double value of a) -------------------------

inline bool acc_int_eq(const acc& a, std::int32_t i);
inline bool acc_real_eq(const acc& a, float r);
inline bool acc_double_eq(const acc& a, double d);
inline bool acc_int_ne(const acc& a, std::int32_t i);
inline bool acc_real_ne(const acc& a, float r);
inline bool acc_double_ne(const acc& a, double d);
inline bool acc_double_lt(const acc& a, double d);
inline bool acc_double_le(const acc& a, double d);
inline bool acc_int_gt(const acc& a, std::int32_t i);
inline bool acc_double_gt(const acc& a, double d);
inline bool acc_double_ge(const acc& a, double d);

// ---- Arithmetic --------------------------------------------------------------

inline acc acc_acc_mult(const acc& a, const acc& b);
inline acc acc_double_mult(const acc& a, double d);
inline acc double_acc_mult(double d, const acc& a);
inline acc acc_int_mult(const acc& a, std::int32_t i);
inline acc int_acc_mult(std::int32_t i, const acc& a);

inline acc acc_acc_div(const acc& a, const acc& b);
inline acc acc_double_div(const acc& a, double d);
inline acc acc_int_div(const acc& a, std::int32_t i);
inline acc double_acc_div(double d, const acc& a);
inline acc int_acc_div(std::int32_t i, const acc& a);

inline acc acc_acc_plus(const acc& a, const acc& b);
inline acc acc_double_plus(const acc& a, double d);
inline acc double_acc_plus(double d, const acc& a);
inline acc acc_int_plus(const acc& a, std::int32_t i);
inline acc int_acc_plus(std::int32_t i, const acc& a);

inline acc acc_acc_minus(const acc& a, const acc& b);
inline acc acc_double_minus(const acc& a, double d);
inline acc double_acc_minus(double d, const acc& a);
inline acc acc_int_minus(const acc& a, std::int32_t i);
inline acc int_acc_minus(std::int32_t i, const acc& a);

inline acc unary_minus(const acc& a);
inline acc acc_dabs(const acc& a);
acc acc_int_power(const acc& a, std::int32_t n);

acc acc_dlog(const acc& a);
acc acc_dlog10(const acc& a);
acc acc_sqrt(const acc& a);

// Saturated exponential: arguments beyond +-acc_exp_bound give the bound's
// exponential, no flag.
acc acc_exp(const acc& a);
// Guarded exponential: 0 beyond the bounds, with `over` raised above the
// upper one; both members cleared when the result is in range.
acc acc_fexp(const acc& a, FlowFlag& flowflag);
acc acc_erfc(const acc& a);

// The far bound of the extended-range exponentials (ln 10 x (2^31 - 1) as a
// single-precision number).
inline constexpr double acc_exp_bound = 4944763904.0;

// ---- Double-precision routines of the same module -----------------------------

// erfc(x), by the classic rational approximations of the freely distributable
// math library, with a few departures of this system's own.
double double_erfc(double x);
// exp(x) guarded by the limits of `accmac`: 0 below `logsmall` (quietly) and
// above `logbig` (with flowflag.over raised).
double fexp(double x, FlowFlag& flowflag);

// ---- The number type --------------------------------------------------------

// The value is mantissa x 10^exponent. Normal form: 1 <= |mantissa| < 10, or
// mantissa 0 with exponent 0. Assigned numbers and the results of erfc, exp,
// negation and absolute value are not normalised.
struct acc {
  double mantissa = 0.0;
  std::int32_t exponent = 0;

  acc() = default;
  constexpr acc(double m, std::int32_t e) : mantissa(m), exponent(e) {}
  // Assignments from ordinary numbers keep the value as the mantissa.
  acc(std::int32_t i) : mantissa(static_cast<double>(i)) {}  // NOLINT: implicit by design, acc_int_assign
  acc(float r) : mantissa(static_cast<double>(r)) {}         // NOLINT: acc_real_assign
  acc(double d) : mantissa(d) {}                             // NOLINT: acc_double_assign
  explicit operator double() const;                          // acc_dble

  acc& operator+=(const acc& b);
  acc& operator-=(const acc& b);
  acc& operator*=(const acc& b);
  acc& operator/=(const acc& b);
  acc& operator+=(double d);
  acc& operator-=(double d);
  acc& operator*=(double d);
  acc& operator/=(double d);

  // The operators and functions below are found only through an `acc`
  // operand (argument-dependent lookup), so they never capture a call on
  // plain numbers, and code templated over the number type can call
  // log, sqrt, abs, exp, pow and fexp unqualified.
  friend acc operator*(const acc& a, const acc& b) { return acc_acc_mult(a, b); }
  friend acc operator*(const acc& a, double d) { return acc_double_mult(a, d); }
  friend acc operator*(double d, const acc& a) { return double_acc_mult(d, a); }
  friend acc operator*(const acc& a, std::int32_t i) { return acc_int_mult(a, i); }
  friend acc operator*(std::int32_t i, const acc& a) { return int_acc_mult(i, a); }

  friend acc operator/(const acc& a, const acc& b) { return acc_acc_div(a, b); }
  friend acc operator/(const acc& a, double d) { return acc_double_div(a, d); }
  friend acc operator/(const acc& a, std::int32_t i) { return acc_int_div(a, i); }
  friend acc operator/(double d, const acc& a) { return double_acc_div(d, a); }
  friend acc operator/(std::int32_t i, const acc& a) { return int_acc_div(i, a); }

  friend acc operator+(const acc& a, const acc& b) { return acc_acc_plus(a, b); }
  friend acc operator+(const acc& a, double d) { return acc_double_plus(a, d); }
  friend acc operator+(double d, const acc& a) { return double_acc_plus(d, a); }
  friend acc operator+(const acc& a, std::int32_t i) { return acc_int_plus(a, i); }
  friend acc operator+(std::int32_t i, const acc& a) { return int_acc_plus(i, a); }

  friend acc operator-(const acc& a, const acc& b) { return acc_acc_minus(a, b); }
  friend acc operator-(const acc& a, double d) { return acc_double_minus(a, d); }
  friend acc operator-(double d, const acc& a) { return double_acc_minus(d, a); }
  friend acc operator-(const acc& a, std::int32_t i) { return acc_int_minus(a, i); }
  friend acc operator-(std::int32_t i, const acc& a) { return int_acc_minus(i, a); }

  friend acc operator-(const acc& a) { return unary_minus(a); }

  friend bool operator==(const acc& a, std::int32_t i) { return acc_int_eq(a, i); }
  friend bool operator==(const acc& a, float r) { return acc_real_eq(a, r); }
  friend bool operator==(const acc& a, double d) { return acc_double_eq(a, d); }
  friend bool operator!=(const acc& a, std::int32_t i) { return acc_int_ne(a, i); }
  friend bool operator!=(const acc& a, float r) { return acc_real_ne(a, r); }
  friend bool operator!=(const acc& a, double d) { return acc_double_ne(a, d); }
  friend bool operator<(const acc& a, double d) { return acc_double_lt(a, d); }
  friend bool operator<=(const acc& a, double d) { return acc_double_le(a, d); }
  friend bool operator>(const acc& a, std::int32_t i) { return acc_int_gt(a, i); }
  friend bool operator>(const acc& a, double d) { return acc_double_gt(a, d); }
  friend bool operator>=(const acc& a, double d) { return acc_double_ge(a, d); }

  // A mixed sum into a double (the log-likelihood and score totals of the
  // extended-range kernels): formed in `acc`, then converted.
  friend double& operator+=(double& d, const acc& a) {
    double_acc_assign(d, double_acc_plus(d, a));
    return d;
  }
  friend double& operator-=(double& d, const acc& a) {
    double_acc_assign(d, double_acc_minus(d, a));
    return d;
  }

  // Mathematical functions under their usual names.
  friend acc abs(const acc& a) { return acc_dabs(a); }
  friend acc log(const acc& a) { return acc_dlog(a); }
  friend acc log10(const acc& a) { return acc_dlog10(a); }
  friend acc sqrt(const acc& a) { return acc_sqrt(a); }
  friend acc exp(const acc& a) { return acc_exp(a); }
  friend acc pow(const acc& a, std::int32_t n) { return acc_int_power(a, n); }
  friend acc fexp(const acc& a, FlowFlag& flowflag) { return acc_fexp(a, flowflag); }
};

// ---- Inline definitions ------------------------------------------------------

namespace acc_engine {

// Exponent arithmetic is done in 64 bits and brought back here, so that a
// product or quotient of extreme values saturates instead of wrapping round.
inline std::int32_t saturate(std::int64_t e) {
  constexpr std::int64_t limit = acc_exponent_limit;
  if (e > limit) return acc_exponent_limit;
  if (e < -limit) return -acc_exponent_limit;
  return static_cast<std::int32_t>(e);
}

// manexp on a 64-bit exponent, saturated only at the end: a product of two
// huge values stays at the top of the range instead of being normalised back
// below it.
inline std::int32_t settle(double& m, std::int64_t e) {
  const double a = std::fabs(m);
  if (a >= 1.0 && a < 10.0) return saturate(e);
  if (m == 0.0) return 0;
  // An infinite mantissa can never be brought into range; like one that is
  // not a number it is left for the caller's range tests to see.
  if (!std::isfinite(m)) return saturate(e);
  if (a < 1.0) {
    while (std::fabs(m) < 1.0) {
      m *= 10.0;
      --e;
    }
  } else {
    while (std::fabs(m) >= 10.0) {
      m /= 10.0;
      ++e;
    }
  }
  return saturate(e);
}

inline acc normalised(double m, std::int64_t e) {
  const std::int32_t e32 = settle(m, e);
  return {m, e32};
}

// The exponent range that converts to double precision and the most alignment
// divisions in a sum all follow from the limits of `accmac`.
struct ConversionRange {
  int top;        // largest exponent that converts
  int bottom;     // smallest exponent that converts
  int max_shift;  // most divisions by 10 when aligning two exponents
};

// Limits other than those `begin` sets (or none set yet).
ConversionRange conversion_range_of_limits();

inline ConversionRange conversion_range() {
  if (accmac.big == 1.0e308 && accmac.small == 1.0e-307) return {307, -307, 307};
  return conversion_range_of_limits();
}

// 10^n as the conversion forms it, by n multiplications by 10 from 1.
inline constexpr int tabled_powers = 308;
inline constexpr std::array<double, tabled_powers + 1> powers_of_ten = [] {
  std::array<double, tabled_powers + 1> t{};
  double p = 1.0;
  for (int k = 0; k <= tabled_powers; ++k) {
    t[static_cast<std::size_t>(k)] = p;
    if (k < tabled_powers) p *= 10.0;
  }
  return t;
}();

inline double power_of_ten(int n) {
  if (n <= tabled_powers) return powers_of_ten[static_cast<std::size_t>(n)];
  double p = powers_of_ten[tabled_powers];
  for (int k = tabled_powers; k < n; ++k) p *= 10.0;
  return p;
}

// x divided n times by 10, one division after the other as the alignment of
// a sum does it. Stops early once x can no longer change the sum with
// `other`: from then on the divisions only shrink what rounds away anyway.
inline double aligned(double x, std::int64_t n, double other) {
  const double negligible = std::fabs(other) * 0x1p-54;
  for (std::int64_t k = 0; k < n; ++k) {
    x /= 10.0;
    if (std::fabs(x) < negligible) break;
  }
  return x;
}

inline double converted(const acc& a) {
  std::int32_t e = a.exponent;
  double out = 0.0;
  normal(a.mantissa, e, out);
  return out;
}

}  // namespace acc_engine

inline void manexp(double& m, std::int32_t& e) { e = acc_engine::settle(m, e); }

inline void normal(double m, std::int32_t& e, double& out) {
  if (e == 0) {
    out = m;
    return;
  }
  const acc_engine::ConversionRange range = acc_engine::conversion_range();
  e = std::clamp<std::int32_t>(e, range.bottom, range.top);
  const int n = e < 0 ? -e : e;
  const double p = acc_engine::power_of_ten(n);
  out = e > 0 ? m * p : m / p;
}

inline void addnum(double m1, std::int32_t e1, double m2, std::int32_t e2, double& m, std::int32_t& e) {
  if (m1 == 0.0) {
    m = m2;
    e = e2;
    return;
  }
  if (m2 == 0.0) {
    m = m1;
    e = e1;
    return;
  }
  const std::int64_t gap = std::int64_t{e1} - std::int64_t{e2};
  if (gap > 0) {
    e = e1;
    m2 = acc_engine::aligned(m2, std::min<std::int64_t>(gap, acc_engine::conversion_range().max_shift), m1);
  } else {
    e = e2;
    if (gap < 0)
      m1 = acc_engine::aligned(m1, std::min<std::int64_t>(-gap, acc_engine::conversion_range().max_shift), m2);
  }
  m = m1 + m2;
  e = acc_engine::settle(m, e);
}

inline void multip(double m1, std::int32_t e1, double m2, std::int32_t e2, double& m, std::int32_t& e) {
  m = m1 * m2;
  e = acc_engine::settle(m, std::int64_t{e1} + std::int64_t{e2});
}

inline acc acc_int_assign(std::int32_t i) { return {static_cast<double>(i), 0}; }
inline acc acc_real_assign(float r) { return {static_cast<double>(r), 0}; }
inline acc acc_double_assign(double d) { return {d, 0}; }
inline void double_acc_assign(double& d, const acc& a) { d = acc_engine::converted(a); }
inline double acc_dble(const acc& a) { return acc_engine::converted(a); }
inline acc::operator double() const { return acc_dble(*this); }

inline bool acc_int_eq(const acc& a, std::int32_t i) { return acc_engine::converted(a) == static_cast<double>(i); }
inline bool acc_real_eq(const acc& a, float r) { return acc_engine::converted(a) == static_cast<double>(r); }
inline bool acc_double_eq(const acc& a, double d) { return acc_engine::converted(a) == d; }
inline bool acc_int_ne(const acc& a, std::int32_t i) { return acc_engine::converted(a) != static_cast<double>(i); }
inline bool acc_real_ne(const acc& a, float r) { return acc_engine::converted(a) != static_cast<double>(r); }
inline bool acc_double_ne(const acc& a, double d) { return acc_engine::converted(a) != d; }
inline bool acc_double_lt(const acc& a, double d) { return acc_engine::converted(a) < d; }
inline bool acc_double_le(const acc& a, double d) { return acc_engine::converted(a) <= d; }
inline bool acc_int_gt(const acc& a, std::int32_t i) { return acc_engine::converted(a) > static_cast<double>(i); }
inline bool acc_double_gt(const acc& a, double d) { return acc_engine::converted(a) > d; }
inline bool acc_double_ge(const acc& a, double d) { return acc_engine::converted(a) >= d; }

inline acc acc_acc_mult(const acc& a, const acc& b) {
  acc r;
  multip(a.mantissa, a.exponent, b.mantissa, b.exponent, r.mantissa, r.exponent);
  return r;
}
inline acc acc_double_mult(const acc& a, double d) { return acc_acc_mult(a, acc(d, 0)); }
inline acc double_acc_mult(double d, const acc& a) { return acc_acc_mult(acc(d, 0), a); }
inline acc acc_int_mult(const acc& a, std::int32_t i) { return acc_acc_mult(a, acc(static_cast<double>(i), 0)); }
inline acc int_acc_mult(std::int32_t i, const acc& a) { return acc_acc_mult(acc(static_cast<double>(i), 0), a); }

inline acc acc_acc_div(const acc& a, const acc& b) {
  return acc_engine::normalised(a.mantissa / b.mantissa, std::int64_t{a.exponent} - std::int64_t{b.exponent});
}
inline acc acc_double_div(const acc& a, double d) { return acc_engine::normalised(a.mantissa / d, a.exponent); }
inline acc acc_int_div(const acc& a, std::int32_t i) {
  return acc_engine::normalised(a.mantissa / static_cast<double>(i), a.exponent);
}
inline acc double_acc_div(double d, const acc& a) {
  return acc_engine::normalised(d / a.mantissa, -std::int64_t{a.exponent});
}
inline acc int_acc_div(std::int32_t i, const acc& a) {
  return acc_engine::normalised(static_cast<double>(i) / a.mantissa, -std::int64_t{a.exponent});
}

inline acc acc_acc_plus(const acc& a, const acc& b) {
  acc r;
  addnum(a.mantissa, a.exponent, b.mantissa, b.exponent, r.mantissa, r.exponent);
  return r;
}
inline acc acc_double_plus(const acc& a, double d) { return acc_acc_plus(a, acc(d, 0)); }
inline acc double_acc_plus(double d, const acc& a) { return acc_acc_plus(acc(d, 0), a); }
inline acc acc_int_plus(const acc& a, std::int32_t i) { return acc_acc_plus(a, acc(static_cast<double>(i), 0)); }
inline acc int_acc_plus(std::int32_t i, const acc& a) { return acc_acc_plus(acc(static_cast<double>(i), 0), a); }

inline acc acc_acc_minus(const acc& a, const acc& b) { return acc_acc_plus(a, acc(-b.mantissa, b.exponent)); }
inline acc acc_double_minus(const acc& a, double d) { return acc_acc_plus(a, acc(-d, 0)); }
inline acc double_acc_minus(double d, const acc& a) {
  return acc_acc_plus(acc(d, 0), acc(-a.mantissa, a.exponent));
}
inline acc acc_int_minus(const acc& a, std::int32_t i) { return acc_acc_plus(a, acc(-static_cast<double>(i), 0)); }
inline acc int_acc_minus(std::int32_t i, const acc& a) {
  return acc_acc_plus(acc(static_cast<double>(i), 0), acc(-a.mantissa, a.exponent));
}

inline acc unary_minus(const acc& a) { return {-a.mantissa, a.exponent}; }
inline acc acc_dabs(const acc& a) { return {std::fabs(a.mantissa), a.exponent}; }

inline acc& acc::operator+=(const acc& b) { return *this = acc_acc_plus(*this, b); }
inline acc& acc::operator-=(const acc& b) { return *this = acc_acc_minus(*this, b); }
inline acc& acc::operator*=(const acc& b) { return *this = acc_acc_mult(*this, b); }
inline acc& acc::operator/=(const acc& b) { return *this = acc_acc_div(*this, b); }
inline acc& acc::operator+=(double d) { return *this = acc_double_plus(*this, d); }
inline acc& acc::operator-=(double d) { return *this = acc_double_minus(*this, d); }
inline acc& acc::operator*=(double d) { return *this = acc_double_mult(*this, d); }
inline acc& acc::operator/=(double d) { return *this = acc_double_div(*this, d); }

}  // namespace tovik
