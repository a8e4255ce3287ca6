/*
 * Holds the out-of-line part of the extended-range arithmetic: powers, logarithms, roots and
 * exponentials of mantissa and exponent pairs, and the double-precision erfc and guarded
 * exponential. Powers, logarithms and roots work on the two parts separately, so they never need
 * the whole value as a double. The exponentials and erfc first convert their argument to a double,
 * and the exponentials then build a new pair from it. The limits in `accmac` are shared state:
 * they set the conversion range and the bounds of the double exponential.
 */
#include "base/accurate_arithmetic.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "frame/blocks.hpp"

namespace tovik {

namespace {

constexpr double ln10 = 2.302585092994046;
constexpr double log10e = 0.4342944819032518;

// m^n by repeated squaring, as the language's integer power does it.
double integer_power(double m, std::int32_t n) {
  // The magnitude is formed in unsigned arithmetic, because the most negative 32-bit integer has
  // no positive counterpart.
  std::uint32_t u = n < 0 ? 0u - static_cast<std::uint32_t>(n) : static_cast<std::uint32_t>(n);
  double x = m;
  double r = (u & 1u) ? x : 1.0;
  // x runs through m^2, m^4, m^8 and so on, and r collects those whose bit is set. For n = 5
  // (binary 101), r starts as m, skips m^2 and takes m^4.
  while ((u >>= 1) != 0u) {
    x *= x;
    if (u & 1u) r *= x;
  }
  return n < 0 ? 1.0 / r : r;
}

// The same power with the pair normalised after every step: used only when
// the plain mantissa power leaves the double range, where the result would
// otherwise be infinite or 0 although the value itself is representable.
acc integer_power_by_pairs(const acc& a, std::int32_t n) {
  std::uint32_t u = n < 0 ? 0u - static_cast<std::uint32_t>(n) : static_cast<std::uint32_t>(n);
  acc x = acc_engine::normalised(a.mantissa, a.exponent);
  acc r = (u & 1u) ? x : acc(1.0, 0);
  while ((u >>= 1) != 0u) {
    x = acc_acc_mult(x, x);
    if (u & 1u) r = acc_acc_mult(r, x);
  }
  // The reciprocal is taken last, also in pairs, so a negative power may have a value far outside
  // the double range.
  return n < 0 ? acc_acc_div(acc(1.0, 0), r) : r;
}

}  // namespace

acc_engine::ConversionRange acc_engine::conversion_range_of_limits() {
  // A run that has not set the limits yet gets the values `begin` would set.
  const double big = (accmac.big > 1.0 && std::isfinite(accmac.big)) ? accmac.big : 1.0e308;
  const double small = (accmac.small > 0.0 && accmac.small < 1.0) ? accmac.small : 1.0e-307;
  // One below the limit's own power of ten, because a normalised mantissa can be almost 10: 9.9 x
  // 10^307 is still a double, 9.9 x 10^308 is not.
  const int top = static_cast<int>(std::trunc(std::log10(big))) - 1;
  const int bottom = static_cast<int>(std::trunc(std::log10(small)));
  return {top, bottom, -bottom};
}

// ---- Engine routines -------------------------------------------------------

void emexp(double x, double& m, std::int32_t& e) {
  const double y = x * log10e;
  // Near the far bound of the exponentials the decimal exponent is one the
  // 32-bit range cannot hold; it saturates and the mantissa takes the rest.
  const double limit = acc_exponent_limit;
  // Truncation is towards zero, so a negative x gives a mantissa of at most 1. For x = 1000, y is
  // about 434.29, which gives exponent 434 and mantissa about 1.97; for x = -1 the exponent is 0
  // and the mantissa about 0.368.
  const double t = std::trunc(y);
  // Converting a NaN to an integer is undefined, so the exponent is set to 0 and the mantissa
  // carries the NaN on.
  if (std::isnan(y)) {
    e = 0;
  } else {
    e = static_cast<std::int32_t>(std::clamp(t, -limit, limit));
  }
  m = std::pow(10.0, y - static_cast<double>(e));
}

// ---- Powers, logarithms, roots ----------------------------------------------------

acc acc_int_power(const acc& a, std::int32_t n) {
  // The mantissa is raised and the exponent multiplied: (5 x 10^2)^3 gives 125 and 6, normalised
  // to 1.25 x 10^8.
  const double p = integer_power(a.mantissa, n);
  const bool lost = !std::isfinite(p) || p == 0.0;
  // A mantissa such as 9 to the power 400 overflows a double although the pair can hold it, so the
  // slower routine takes over. A mantissa that was already 0 or not finite has nothing to recover
  // and goes on below.
  if (lost && std::isfinite(a.mantissa) && a.mantissa != 0.0) return integer_power_by_pairs(a, n);
  return acc_engine::normalised(p, std::int64_t{a.exponent} * std::int64_t{n});
}

// Uses log(m x 10^e) = log(m) + e ln 10, so 10^400 gives about 921.03 without ever being formed as
// a double.
acc acc_dlog(const acc& a) { return acc_engine::normalised(std::log(a.mantissa) + a.exponent * ln10, 0); }
acc acc_dlog10(const acc& a) { return acc_engine::normalised(std::log10(a.mantissa) + a.exponent, 0); }

acc acc_sqrt(const acc& a) {
  double m = a.mantissa;
  std::int64_t e = a.exponent;
  // The exponent must be even to be halved exactly, so an odd one lends a factor 10 to the
  // mantissa: 4 x 10^3 becomes 40 x 10^2, with root 6.32 x 10^1. Subtracting 1 is right for
  // negative odd exponents as well.
  if (e % 2 != 0) {
    m *= 10.0;
    e -= 1;
  }
  return acc_engine::normalised(std::sqrt(m), e / 2);
}

// ---- Exponentials and erfc ------------------------------------------------------------

acc acc_exp(const acc& a) {
  const double x = acc_engine::converted(a);
  acc r;
  if (-acc_exp_bound < x && x < acc_exp_bound) {
    emexp(x, r.mantissa, r.exponent);
  } else if (x >= acc_exp_bound) {
    emexp(acc_exp_bound, r.mantissa, r.exponent);
  } else {
    emexp(-acc_exp_bound, r.mantissa, r.exponent);
  }
  return r;
}

acc acc_fexp(const acc& a, FlowFlag& flowflag) {
  const double x = acc_engine::converted(a);
  acc r;
  if (-acc_exp_bound < x && x < acc_exp_bound) {
    emexp(x, r.mantissa, r.exponent);
    // A result in range wipes a flag raised by an earlier call, so callers must test the flag
    // after each call. The quiet underflow below leaves it as it was.
    flowflag.clear();
  } else if (x <= -acc_exp_bound) {
    r = acc(0.0, 0);
  } else {
    flowflag.over = 1;
    r = acc(0.0, 0);
  }
  return r;
}

acc acc_erfc(const acc& a) { return {double_erfc(acc_engine::converted(a)), 0}; }

// ---- Complementary error function -------------------------------------------------------

namespace {

// The offset for erf near 1, where erf(x) is taken as erx + P/Q. At x = 1 the quotient is just
// pa0, giving 0.84506 - 0.00236 = 0.84270.
constexpr double erx = 8.45062911510467529297e-01;
// |x| < 0.84375
constexpr double pp0 = 1.28379167095512558561e-01, pp1 = -3.25042107247001499370e-01,
                 pp2 = -2.84817495755985104766e-02, pp3 = -5.77027029648944159157e-03,
                 pp4 = -2.37630166566501626084e-05;
// The denominator tables start at the first power; their constant term is the 1.0 written out
// where they are evaluated.
constexpr double qq1 = 3.97917223959155352819e-01, qq2 = 6.50222499887672944485e-02,
                 qq3 = 5.08130628187576562776e-03, qq4 = 1.32494738004321644526e-04,
                 qq5 = -3.96022827877536812320e-06;
// 0.84375 <= |x| < 1.25
constexpr double pa0 = -2.36211856075265944077e-03, pa1 = 4.14856118683748331666e-01,
                 pa2 = -3.72207876035701323847e-01, pa3 = 3.18346619901161753674e-01,
                 pa4 = -1.10894694282396677476e-01, pa5 = 3.54783043256182359371e-02,
                 pa6 = -2.16637559486879084300e-03;
constexpr double qa1 = 1.06420880400844228286e-01, qa2 = 5.40397917702171048937e-01,
                 qa3 = 7.18286544141962662868e-02, qa4 = 1.26171219808761642112e-01,
                 qa5 = 1.36370839120290507362e-02, qa6 = 1.19844998467991074170e-02;
// 1.25 <= |x| < 1/0.35
constexpr double ra0 = -9.86494403484714822705e-03, ra1 = -6.93858572707181764372e-01,
                 ra2 = -1.05586262253232909814e+01, ra3 = -6.23753324503260060396e+01,
                 ra4 = -1.62396669462573470355e+02, ra5 = -1.84605092906711035994e+02,
                 ra6 = -8.12874355063065934246e+01, ra7 = -9.81432934416914548592e+00;
constexpr double sa1 = 1.96512716674392571292e+01, sa2 = 1.37657754143519042600e+02,
                 sa3 = 4.34565877475229228821e+02, sa4 = 6.45387271733267880336e+02,
                 sa5 = 4.29008140027567833386e+02, sa6 = 1.08635005541779435134e+02,
                 sa7 = 6.57024977031928170135e+00, sa8 = -6.04244152148580987438e-02;
// 1/0.35 <= |x| < 28
constexpr double rb0 = -9.86494292470009928597e-03, rb1 = -7.99283237680523006574e-01,
                 rb2 = -1.77579549177547519889e+01, rb3 = -1.60636384855821916062e+02,
                 rb4 = -6.37566443368389627722e+02, rb5 = -1.02509513161107724954e+03,
                 rb6 = -4.83519191608651397019e+02;
constexpr double sb1 = 3.03380607434824582924e+01, sb2 = 3.25792512996573918826e+02,
                 sb3 = 1.53672958608443695994e+03, sb4 = 3.19985821950859553908e+03,
                 sb5 = 2.55305040643316442583e+03, sb6 = 4.74528541206955367215e+02,
                 sb7 = -2.24409524465858183362e+01;

}  // namespace

// Chooses an approximation by |x|. The interval bounds belong to the coefficient tables above, so
// neither can be changed without the other.
double double_erfc(double x) {
  const double ax = std::fabs(x);
  if (ax < 0.84375) {
    if (ax < 0x1p-52) return 1.0 - x;
    const double z = x * x;
    const double r = pp0 + z * (pp1 + z * (pp2 + z * (pp3 + z * pp4)));
    const double s = 1.0 + z * (qq1 + z * (qq2 + z * (qq3 + z * (qq4 + z * qq5))));
    const double y = r / s;
    if (x < 0.25) return 1.0 - (x + x * y);
    // The two halves together make the 1 of 1 - erf(x). For x = 0.5, erf is about 0.5205 and the
    // result is 0.5 - 0.0205 = 0.4795.
    return 0.5 - ((x + x * y) - 0.5);
  }
  if (ax < 1.25) {
    const double s = ax - 1.0;
    const double p = pa0 + s * (pa1 + s * (pa2 + s * (pa3 + s * (pa4 + s * (pa5 + s * pa6)))));
    const double q = 1.0 + s * (qa1 + s * (qa2 + s * (qa3 + s * (qa4 + s * (qa5 + s * qa6)))));
    if (x >= 0.0) return (1.0 - erx) - p / q;
    return 1.0 + (erx + p / q);
  }
  if (ax < 28.0) {
    const double s = 1.0 / (ax * ax);
    double r = 0.0;
    double q = 0.0;
    if (ax < 2.857143) {
      r = ra0 + s * (ra1 + s * (ra2 + s * (ra3 + s * (ra4 + s * (ra5 + s * (ra6 + s * ra7))))));
      q = 1.0 + s * (sa1 + s * (sa2 + s * (sa3 + s * (sa4 + s * (sa5 + s * (sa6 + s * (sa7 + s * sa8)))))));
    } else {
      // Here erfc differs from 2 by less than a double can show. On the positive side the small
      // tail is itself the result, so it is still computed.
      if (x < -6.0) return 2.0;
      r = rb0 + s * (rb1 + s * (rb2 + s * (rb3 + s * (rb4 + s * (rb5 + s * rb6)))));
      q = 1.0 + s * (sb1 + s * (sb2 + s * (sb3 + s * (sb4 + s * (sb5 + s * (sb6 + s * sb7))))));
    }
    // r/q is a correction to the exponent, and 0.5625 is part of the same fit as the ra and rb
    // tables.
    const double e = std::exp(-ax * ax - 0.5625) * std::exp(r / q);
    if (x > 0.0) return e / x;
    // x is negative here, so the sum takes the tail away from 2: at x = -2 it is 2 - 0.00468 =
    // 1.99532.
    return 2.0 + e / x;
  }
  // Far tails, and an argument that is not a number.
  return x > 0.0 ? 0.0 : 2.0;
}

// Unlike the extended-range version, this one never clears the flag: an overflow stays recorded
// over later calls until the caller clears it.
double fexp(double x, FlowFlag& flowflag) {
  if (x < accmac.logsmall) return 0.0;
  if (x > accmac.logbig) {
    flowflag.over = 1;
    return 0.0;
  }
  return std::exp(x);
}

}  // namespace tovik
