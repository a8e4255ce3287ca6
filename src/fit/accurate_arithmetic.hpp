#pragma once
// Extended-range arithmetic. Case likelihoods of random-effects models are
// long products of probabilities that leave the double range long before they
// lose their meaning, so the extended-range kernels and the extended-range
// Cholesky routines compute with `acc`: a double mantissa and a separate
// power-of-ten exponent.
//
// Every operation is a named routine; the C++ operators below only forward to
// them, so that a kernel can be written once as a template over the number
// type (`double` or `acc`) and reads like the double version.
//
// Exponents saturate at +-acc_exponent_limit instead of wrapping round: a
// value whose exponent would leave the 32-bit range keeps the limit and its
// (normalised) mantissa. The double conversion clamps far tighter anyway.

#include <cstdint>
#include <limits>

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
void manexp(double& m, std::int32_t& e);
// Converts the pair to a double; the exponent is clamped to the range that
// converts (+-307 for the limits of `accmac`) and the clamped value written
// back into e.
void normal(double m, std::int32_t& e, double& out);
// Sum of two pairs, normalised (a zero operand returns the other unchanged).
void addnum(double m1, std::int32_t e1, double m2, std::int32_t e2, double& m, std::int32_t& e);
// Product of two pairs, normalised.
void multip(double m1, std::int32_t e1, double m2, std::int32_t e2, double& m, std::int32_t& e);
// exp(x) as a pair, mantissa between 0.1 and 10 (not normalised).
void emexp(double x, double& m, std::int32_t& e);

// ---- Assignment and conversion ---------------------------------------------

acc acc_int_assign(std::int32_t i);
acc acc_real_assign(float r);
acc acc_double_assign(double d);
void double_acc_assign(double& d, const acc& a);
double acc_dble(const acc& a);

// ---- Comparisons (on the clamped double value of a) -------------------------

bool acc_int_eq(const acc& a, std::int32_t i);
bool acc_real_eq(const acc& a, float r);
bool acc_double_eq(const acc& a, double d);
bool acc_int_ne(const acc& a, std::int32_t i);
bool acc_real_ne(const acc& a, float r);
bool acc_double_ne(const acc& a, double d);
bool acc_double_lt(const acc& a, double d);
bool acc_double_le(const acc& a, double d);
bool acc_int_gt(const acc& a, std::int32_t i);
bool acc_double_gt(const acc& a, double d);
bool acc_double_ge(const acc& a, double d);

// ---- Arithmetic --------------------------------------------------------------

acc acc_acc_mult(const acc& a, const acc& b);
acc acc_double_mult(const acc& a, double d);
acc double_acc_mult(double d, const acc& a);
acc acc_int_mult(const acc& a, std::int32_t i);
acc int_acc_mult(std::int32_t i, const acc& a);

acc acc_acc_div(const acc& a, const acc& b);
acc acc_double_div(const acc& a, double d);
acc acc_int_div(const acc& a, std::int32_t i);
acc double_acc_div(double d, const acc& a);
acc int_acc_div(std::int32_t i, const acc& a);

acc acc_acc_plus(const acc& a, const acc& b);
acc acc_double_plus(const acc& a, double d);
acc double_acc_plus(double d, const acc& a);
acc acc_int_plus(const acc& a, std::int32_t i);
acc int_acc_plus(std::int32_t i, const acc& a);

acc acc_acc_minus(const acc& a, const acc& b);
acc acc_double_minus(const acc& a, double d);
acc double_acc_minus(double d, const acc& a);
acc acc_int_minus(const acc& a, std::int32_t i);
acc int_acc_minus(std::int32_t i, const acc& a);

acc unary_minus(const acc& a);
acc acc_dabs(const acc& a);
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
  acc(std::int32_t i);  // NOLINT: implicit by design, acc_int_assign
  acc(float r);         // NOLINT: acc_real_assign
  acc(double d);        // NOLINT: acc_double_assign
  explicit operator double() const;  // acc_dble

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

}  // namespace tovik
