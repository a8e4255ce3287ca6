/*
 * Checks acc, a number held as a double mantissa and a separate 32-bit power of ten, so that
 * products far outside the range of double survive. The tests start at manexp and normal, which
 * put a pair into normal form and turn it into a plain double, then go on to the sums, products,
 * powers, comparisons and exponentials. Expected values come from long double, from the standard
 * library or from tables. Several tests compare bits exactly, because the rounding itself is part
 * of what must stay the same.
 */
#include "base/accurate_arithmetic.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "frame/blocks.hpp"

namespace tovik {
namespace {

// Exponents saturate at emax and -emax, a symmetric range, so a bound can change sign without
// overflowing.
constexpr std::int32_t emax = std::numeric_limits<std::int32_t>::max();
const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

class AccTest : public ::testing::Test {
 protected:
  void SetUp() override { begin(); }
};

// The value of a pair in long double, whose range covers every exponent the
// tests below use.
long double value_of(const acc& a) { return a.mantissa * std::pow(10.0L, static_cast<long double>(a.exponent)); }

// Normal form is a mantissa with 1 <= |m| < 10, or exactly 0 with exponent 0. It gives each value
// one representation.
void expect_normal_form(const acc& a) {
  if (a.mantissa == 0.0) {
    EXPECT_EQ(a.exponent, 0);
  } else {
    EXPECT_GE(std::fabs(a.mantissa), 1.0);
    EXPECT_LT(std::fabs(a.mantissa), 10.0);
  }
}

// The bound is relative to want, so a want of 0 demands an exact 0. A NaN in got fails too, as the
// comparison is then false.
void expect_close(long double got, long double want, long double rel) {
  EXPECT_LE(std::fabs(got - want), rel * std::fabs(want)) << "got " << got << " want " << want;
}

// ---- manexp / normal -------------------------------------------------------

struct ManexpCase {
  double m;
  std::int32_t e;
  double want_m;
  std::int32_t want_e;
};

class AccManexp : public AccTest, public ::testing::WithParamInterface<ManexpCase> {};

TEST_P(AccManexp, Normalises) {
  const ManexpCase c = GetParam();
  double m = c.m;
  std::int32_t e = c.e;
  manexp(m, e);
  // For the rows with a zero mantissa the tolerance is 0, so they must come back exactly zero.
  EXPECT_NEAR(m, c.want_m, 1e-14 * std::fabs(c.want_m));
  EXPECT_EQ(e, c.want_e);
}

// Each place the decimal point moves is paid for in the exponent: 123.4 with exponent 5 moves two
// places and becomes 1.234 with exponent 7. At the ends the mantissa is still normalised but the
// exponent stops: 5e-5 needs five places down, only two are left above -emax, and the result is
// 5.0 with exponent -emax.
INSTANTIATE_TEST_SUITE_P(AccTable, AccManexp,
                         ::testing::Values(ManexpCase{0.0, 5, 0.0, 0}, ManexpCase{0.0, -9, 0.0, 0},
                                           ManexpCase{123.4, 5, 1.234, 7}, ManexpCase{-0.05, 0, -5.0, -2},
                                           ManexpCase{1.0, 3, 1.0, 3}, ManexpCase{9.5, -3, 9.5, -3},
                                           ManexpCase{10.0, 0, 1.0, 1}, ManexpCase{1e308, 0, 1.0, 308},
                                           ManexpCase{-2.5e-300, 4, -2.5, -296},
                                           // exponents at the ends of the 32-bit range saturate
                                           ManexpCase{50.0, emax, 5.0, emax}, ManexpCase{0.5, -emax, 5.0, -emax},
                                           ManexpCase{5e-5, -emax + 2, 5.0, -emax}));

// No scaling brings an infinity or a NaN between 1 and 10, so a loop that scales until it fits
// would not finish. Such a mantissa and its exponent must come back as they were.
TEST_F(AccTest, ManexpLeavesNonFiniteMantissaAndEnds) {
  for (double m0 : {inf, -inf, nan}) {
    double m = m0;
    std::int32_t e = 12;
    manexp(m, e);
    EXPECT_EQ(e, 12);
    if (std::isnan(m0)) {
      EXPECT_TRUE(std::isnan(m));
    } else {
      EXPECT_EQ(m, m0);
    }
  }
}

// The smallest subnormal needs 324 places, and 1e324 is not a double, so the scaling cannot be
// done with a single factor.
TEST_F(AccTest, ManexpOfSubnormalMantissa) {
  double m = 4.9406564584124654e-324;
  std::int32_t e = 0;
  manexp(m, e);
  EXPECT_EQ(e, -324);
  EXPECT_NEAR(m, 4.94065645841, 1e-6);
}

// The exponent is clamped to -307..307 before scaling and the clamped value is written back to the
// caller's variable: 2.5 with exponent 400 gives 2.5e307 and leaves 307 in e. Inside the range e
// keeps its value although out is already scaled, as with -1.5 and 3, which give -1500 and 3. The
// smallest 32-bit integer is in the table because its negation does not fit in 32 bits.
TEST_F(AccTest, NormalClampsAndWritesBack) {
  struct Case {
    double m;
    std::int32_t e;
    double want;
    std::int32_t want_e;
  };
  const Case cases[] = {{2.5, 400, 2.5e307, 307},  {2.5, -400, 2.5e-307, -307}, {2.5, 0, 2.5, 0},
                        {-1.5, 3, -1500.0, 3},     {1.5, -5, 1.5e-5, -5},       {7.0, emax, 7e307, 307},
                        {7.0, -emax, 7e-307, -307}, {3.0, std::numeric_limits<std::int32_t>::min(), 3e-307, -307}};
  for (const Case& c : cases) {
    std::int32_t e = c.e;
    double out = 0.0;
    normal(c.m, e, out);
    EXPECT_NEAR(out, c.want, 1e-13 * std::fabs(c.want)) << c.m << " e" << c.e;
    EXPECT_EQ(e, c.want_e);
  }
  // An exponent of 0 passes anything through.
  std::int32_t e = 0;
  double out = 0.0;
  normal(nan, e, out);
  EXPECT_TRUE(std::isnan(out));
}

// normal overwrites the exponent it is handed, so a conversion has to work on a copy. Otherwise
// reading a as a double would turn its 400 into 307 for good.
TEST_F(AccTest, ConversionLeavesOperandAlone) {
  const acc a(2.5, 400);
  EXPECT_NEAR(acc_dble(a), 2.5e307, 1e295);
  EXPECT_EQ(a.exponent, 400);
  double d = 0.0;
  double_acc_assign(d, a);
  EXPECT_NEAR(d, 2.5e307, 1e295);
  EXPECT_NEAR(static_cast<double>(acc(2.5, -400)), 2.5e-307, 1e-319);
}

// ---- addnum and sums -----------------------------------------------------------

TEST_F(AccTest, AddnumAlignsAtMost307Places) {
  double m = 0.0;
  std::int32_t e = 0;
  // The gap of 400 is cut to 307 places, and 5e-307 still vanishes beside 3.0, so the limit does
  // not change the sum.
  addnum(5.0, 0, 3.0, 400, m, e);
  EXPECT_EQ(e, 400);
  EXPECT_NEAR(m, 3.0, 1e-15);
  addnum(3.0, 400, 5.0, 0, m, e);
  EXPECT_EQ(e, 400);
  EXPECT_NEAR(m, 3.0, 1e-15);
}

// A zero operand bypasses alignment and normalisation: 250.0 with exponent 3 stays as it is,
// outside normal form. The zero's own exponent must not count either, or the 9 below would replace
// the 2.
TEST_F(AccTest, AddnumWithZeroReturnsOtherUnchanged) {
  double m = 0.0;
  std::int32_t e = 0;
  addnum(0.0, 0, 250.0, 3, m, e);
  EXPECT_EQ(m, 250.0);
  EXPECT_EQ(e, 3);
  addnum(-0.07, 2, 0.0, 9, m, e);
  EXPECT_EQ(m, -0.07);
  EXPECT_EQ(e, 2);
  const acc s = acc(0.0, 0) + 250.0;
  EXPECT_EQ(s.mantissa, 250.0);
  EXPECT_EQ(s.exponent, 0);
}

// A plain number becomes the mantissa with exponent 0, whatever its size. Single precision is
// widened exactly, so 0.1f must equal its own double value and not 0.1.
TEST_F(AccTest, AssignmentsAreNotNormalised) {
  acc a = 250.0;
  EXPECT_EQ(a.mantissa, 250.0);
  EXPECT_EQ(a.exponent, 0);
  a = 0.25f;
  EXPECT_EQ(a.mantissa, 0.25);
  a = std::int32_t{-4000};
  EXPECT_EQ(a.mantissa, -4000.0);
  EXPECT_EQ(a.exponent, 0);
  EXPECT_EQ(acc_double_assign(1e-5).mantissa, 1e-5);
  EXPECT_EQ(acc_real_assign(0.1f).mantissa, static_cast<double>(0.1f));
  EXPECT_EQ(acc_int_assign(7).mantissa, 7.0);
}

TEST_F(AccTest, SumOfFarExponentsDoesNotWrap) {
  // e1 - e2 is beyond 32 bits here; the larger operand must win.
  const acc big(1.0, emax);
  const acc tiny(1.0, -emax);
  const acc s = big + tiny;
  EXPECT_EQ(s.exponent, emax);
  EXPECT_DOUBLE_EQ(s.mantissa, 1.0);
  // With the larger number on the right its sign has to flip: nearly nothing minus 1 gives -1 at
  // the top exponent.
  const acc t = tiny - big;
  EXPECT_EQ(t.exponent, emax);
  EXPECT_DOUBLE_EQ(t.mantissa, -1.0);
}

// The mantissas cancel at exponent 50, and that 50 must not stay behind on a zero.
TEST_F(AccTest, CancellationGivesZeroInNormalForm) {
  const acc a(3.0, 50);
  const acc d = a - a;
  EXPECT_EQ(d.mantissa, 0.0);
  EXPECT_EQ(d.exponent, 0);
}

// ---- products, quotients, powers: saturation ------------------------------------

TEST_F(AccTest, ExponentArithmeticSaturates) {
  const acc hi(5.0, 2000000000);
  const acc lo(5.0, -2000000000);
  struct Case {
    acc got;
    double m;
    std::int32_t e;
  };
  // The mantissa is computed as usual even when the exponent saturates: hi * hi is 25 with
  // exponent 4000000000, which becomes 2.5 at emax. The reciprocal of 2.0 at -emax is 0.5 at emax,
  // and normalising it to 5.0 brings the exponent back to emax - 1, so that row is exact and not
  // saturated.
  const Case cases[] = {
      {hi * hi, 2.5, emax},
      {lo * lo, 2.5, -emax},
      {hi / lo, 1.0, emax},
      {lo / hi, 1.0, -emax},
      {acc_int_power(hi, 3), 1.25, emax},
      {acc_int_power(lo, 3), 1.25, -emax},
      {acc_int_power(hi, -2), 4.0, -emax},
      {1.0 / acc(2.0, -emax), 5.0, emax - 1},
      {std::int32_t{1} / acc(1.0, -emax), 1.0, emax},
      {acc(1.0, emax) * 20.0, 2.0, emax},
      {acc(1.0, -emax) * 0.5, 5.0, -emax},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(c.got.mantissa, c.m, 1e-12);
    EXPECT_EQ(c.got.exponent, c.e);
  }
}

// ---- operations against long double ------------------------------------------------

TEST_F(AccTest, OperationsMatchLongDouble) {
  // The pairs 250.0 and 0.004 are not in normal form on purpose: products and quotients must be
  // normalised whatever their operands look like.
  const std::vector<acc> values = {acc(1.5, 0),   acc(-7.25, 3),   acc(2.0, -12),    acc(9.99, 400),
                                   acc(-1.0, -800), acc(3.14159, 1000), acc(250.0, 0), acc(0.004, 2)};
  for (const acc& a : values) {
    for (const acc& b : values) {
      const long double va = value_of(a);
      const long double vb = value_of(b);
      const acc p = a * b;
      expect_normal_form(p);
      expect_close(value_of(p), va * vb, 1e-14L);
      const acc q = a / b;
      expect_normal_form(q);
      expect_close(value_of(q), va / vb, 1e-14L);
      const acc s = a + b;
      const acc d = a - b;
      // Beyond 307 places the smaller operand is no longer seen at all.
      const long double scale = std::fmax(std::fabs(va), std::fabs(vb));
      // The error is measured against the larger operand and not against the sum. When a and b
      // nearly cancel, a rounding error that is small beside them can be large beside the result.
      EXPECT_LE(std::fabs(value_of(s) - (va + vb)), 1e-14L * scale);
      EXPECT_LE(std::fabs(value_of(d) - (va - vb)), 1e-14L * scale);
    }
  }
}

TEST_F(AccTest, MixedOperandsTakeTheNumberAsPair) {
  const acc a(4.0, 5);  // 400000
  struct Case {
    acc got;
    long double want;
  };
  // Subtraction and division appear in both orders, so an overload that swaps its operands shows:
  // a / 8 is 5e4 but 8 / a is 2e-5.
  const Case cases[] = {
      {a * 2.5, 1.0e6L},        {2.5 * a, 1.0e6L},          {a * std::int32_t{3}, 1.2e6L},
      {std::int32_t{3} * a, 1.2e6L}, {a / 8.0, 5.0e4L},        {a / std::int32_t{-2}, -2.0e5L},
      {8.0 / a, 2.0e-5L},       {std::int32_t{2} / a, 5.0e-6L}, {a + 0.5, 400000.5L},
      {0.5 + a, 400000.5L},     {a + std::int32_t{1}, 400001.0L}, {std::int32_t{1} + a, 400001.0L},
      {a - 0.5, 399999.5L},     {0.5 - a, -399999.5L},       {a - std::int32_t{1}, 399999.0L},
      {std::int32_t{1} - a, -399999.0L}, {-a, -400000.0L},   {acc_dabs(acc(-4.0, 5)), 400000.0L},
  };
  for (const Case& c : cases) expect_close(value_of(c.got), c.want, 1e-15L);
  // Sign changes keep the exponent and do not normalise.
  const acc n = -acc(25.0, 3);
  EXPECT_EQ(n.mantissa, -25.0);
  EXPECT_EQ(n.exponent, 3);
  EXPECT_EQ(int_acc_minus(1, acc(0.0, 0)).mantissa, 1.0);
}

TEST_F(AccTest, PowerLogRootMatchLongDouble) {
  // The values are positive, as the roots and logarithms below need. Odd and even exponents of
  // both signs are among them.
  const std::vector<acc> values = {acc(1.5, 0), acc(2.0, -12), acc(9.99, 400), acc(3.14159, 1000), acc(7.0, -333)};
  for (const acc& a : values) {
    const long double va = value_of(a);
    // A power of 0 must give 1, and a negative power the reciprocal of the positive one.
    for (std::int32_t n : {0, 1, 2, 3, 4, -1, -3}) {
      const acc p = acc_int_power(a, n);
      expect_normal_form(p);
      expect_close(value_of(p), std::pow(va, static_cast<long double>(n)), 1e-13L);
    }
    const acc r = acc_sqrt(a);
    expect_normal_form(r);
    expect_close(value_of(r), std::sqrt(va), 1e-15L);
    expect_close(value_of(acc_dlog(a)), std::log(va), 1e-14L);
    expect_close(value_of(acc_dlog10(a)), std::log10(va), 1e-14L);
    expect_close(value_of(acc_int_power(a, 2)), value_of(a * a), 1e-15L);
  }
}

TEST_F(AccTest, PowerBeyondDoubleRangeOfMantissa) {
  // 9.5^400 alone overflows a double; the value itself is an ordinary acc.
  const acc p = acc_int_power(acc(9.5, 0), 400);
  expect_normal_form(p);
  // 400 times log10(9.5) is about 391.1, so the result lies near 1.2e391. The bound is looser than
  // for small powers to leave room for the rounding that gathers on the way.
  expect_close(value_of(p), std::pow(9.5L, 400.0L), 1e-12L);
  const acc q = acc_int_power(acc(9.5, 0), -400);
  expect_normal_form(q);
  expect_close(value_of(q), std::pow(9.5L, -400.0L), 1e-12L);
}

// An odd exponent cannot be halved, so one place moves into the mantissa first: 4e3 is 40e2, with
// root sqrt(40) and exponent 1. For a negative exponent the step goes down to the next even
// number, 9e-3 being 90e-4, which gives -2; an integer division of -3 by 2 would give -1.
TEST_F(AccTest, SqrtOfOddExponent) {
  const acc r = acc_sqrt(acc(4.0, 3));
  EXPECT_DOUBLE_EQ(r.mantissa, std::sqrt(40.0));
  EXPECT_EQ(r.exponent, 1);
  const acc s = acc_sqrt(acc(9.0, -3));
  EXPECT_DOUBLE_EQ(s.mantissa, std::sqrt(90.0));
  EXPECT_EQ(s.exponent, -2);
}

// The infinite mantissa has to pass through normalisation unchanged, so the logarithm of zero and
// a division by zero end with an infinity instead of looping.
TEST_F(AccTest, LogOfZeroEndsWithInfiniteMantissa) {
  const acc l = acc_dlog(acc(0.0, 0));
  EXPECT_TRUE(std::isinf(l.mantissa));
  EXPECT_LT(l.mantissa, 0.0);
  const acc q = acc(1.0, 0) / acc(0.0, 0);
  EXPECT_TRUE(std::isinf(q.mantissa));
}

// ---- comparisons ---------------------------------------------------------------------

TEST_F(AccTest, ComparisonsUseClampedDouble) {
  // The pair is compared through its clamped double, so 2.5e400 ranks as 2.5e307. Beyond 307
  // places the order is no longer exact, but the sign and the distinction from zero survive.
  const acc huge(2.5, 400);
  const acc tiny(2.5, -400);
  EXPECT_TRUE(huge > 1e300);
  EXPECT_TRUE(huge >= 2.4e307);
  EXPECT_TRUE(huge == acc_dble(acc(2.5, 307)));  // the clamp makes it equal to its bound
  EXPECT_TRUE(tiny < 1e-300);
  EXPECT_TRUE(tiny <= 2.6e-307);
  // As a plain double 2.5e-400 would underflow to 0; the clamp at -307 keeps it positive.
  EXPECT_TRUE(tiny > 0);
  EXPECT_TRUE(tiny != 0);
  EXPECT_FALSE(tiny == 0);
  EXPECT_TRUE(acc(0.0, 0) == 0);
  EXPECT_TRUE(acc(1.0, 0) == 1.0f);
  EXPECT_TRUE(acc(0.1f) != 0.1);  // single precision converts exactly, 0.1 does not
  EXPECT_FALSE(acc(0.1f) != 0.1f);
  EXPECT_TRUE(acc_int_gt(acc(5.0, -1), 0));
  // 5.0 with exponent -1 converts to exactly 0.5, so this pair of checks separates the strict
  // comparison from the one that allows equality.
  EXPECT_FALSE(acc_double_lt(acc(5.0, -1), 0.5));
  EXPECT_TRUE(acc_double_le(acc(5.0, -1), 0.5));
}

// Comparisons follow the IEEE rule for NaN: unequal is true, even against another NaN, and the
// others are false. The last check puts the NaN on the right side.
TEST_F(AccTest, NotANumberIsUnequalToEverything) {
  const acc a(nan, 3);
  EXPECT_TRUE(acc_int_ne(a, 0));
  EXPECT_TRUE(acc_real_ne(a, 0.0f));
  EXPECT_TRUE(acc_double_ne(a, nan));
  EXPECT_FALSE(acc_int_eq(a, 0));
  EXPECT_FALSE(acc_double_eq(a, nan));
  EXPECT_FALSE(acc_double_lt(a, 1.0));
  EXPECT_FALSE(acc_double_ge(a, 1.0));
  EXPECT_TRUE(acc_real_ne(acc(1.0, 0), std::numeric_limits<float>::quiet_NaN()));
}

// ---- exponentials -------------------------------------------------------------------

TEST_F(AccTest, EmexpMantissaBetweenTenthAndTen) {
  for (double x : {-1000.0, -50.5, -1.0, 0.0, 0.3, 2.302585092994046, 700.0, 5000.0}) {
    double m = 0.0;
    std::int32_t e = 0;
    emexp(x, m, e);
    // The mantissa of emexp may lie below 1, so its result is not always in normal form.
    EXPECT_GT(m, 0.1 * (1 - 1e-15));
    EXPECT_LT(m, 10.0);
    // The error grows with the argument, since the rounding of x turns into a relative error of
    // exp(x): at 5000 the bound is 2e-12.
    expect_close(m * std::pow(10.0L, static_cast<long double>(e)), std::exp(static_cast<long double>(x)),
                 std::fmax(1e-13L, std::fabs(x) * 4e-16L));
  }
  double m = 0.0;
  std::int32_t e = 0;
  emexp(-1000.0, m, e);
  // -1000 times log10(e) is about -434.29. The exponent is cut toward zero to -434, which leaves a
  // mantissa near 0.51; normal form would have -435.
  EXPECT_EQ(e, -434);
}

TEST_F(AccTest, ExponentialsNearTheFarBoundStayIn32Bits) {
  double m = 0.0;
  std::int32_t e = 0;
  emexp(4944763800.0, m, e);
  EXPECT_EQ(e, 2147483632);
  // A product near 2e9 keeps only about seven decimals in a double, so the mantissa taken from its
  // fraction cannot be checked more closely.
  EXPECT_NEAR(m, std::pow(10.0, 4944763800.0 * 0.4342944819032518 - 2147483632.0), 1e-6);
  // Just below the bound the decimal exponent exceeds the 32-bit range.
  emexp(4944763900.0, m, e);
  // The argument grew by 100 and the decimal exponent by about 43, which takes it past emax, so it
  // must saturate instead of wrapping to a negative number.
  EXPECT_EQ(e, emax);
  EXPECT_TRUE(std::isfinite(m));
  const acc top = acc_exp(acc(1.0, 10));
  EXPECT_EQ(top.exponent, emax);
  EXPECT_GT(top.mantissa, 0.0);
  const acc bottom = acc_exp(acc(-1.0, 10));
  EXPECT_EQ(bottom.exponent, -emax);
  EXPECT_GT(bottom.mantissa, 0.0);
  // Here a NaN argument ends at the bottom, while the guarded acc_fexp below treats it as too
  // large.
  EXPECT_EQ(acc_exp(acc(nan, 0)).exponent, -emax);
  // Normalising a saturated exponential keeps it at the top.
  const acc doubled = top * 2.0;
  EXPECT_EQ(doubled.exponent, emax);
  expect_normal_form(doubled);
}

TEST_F(AccTest, GuardedExtendedExponential) {
  struct Case {
    acc a;
    FlowFlag before;
    long double want;  // < 0: the result must be exactly (0, 0)
    FlowFlag after;
  };
  // Flags are listed as under, over. An argument in range clears both. One that is too large, the
  // bound 4944763904 included, or a NaN gives zero and raises over but leaves under as it was. One
  // that is too small gives zero and touches neither flag. 710 counts as in range here, although
  // exp(710) is beyond a double.
  const Case cases[] = {
      {acc(-1000.0), {1, 1}, std::exp(-1000.0L), {0, 0}},
      {acc(7.1, 2), {1, 1}, std::exp(710.0L), {0, 0}},
      {acc(0.0, 0), {0, 1}, 1.0L, {0, 0}},
      {acc(1.0, 10), {1, 0}, -1, {1, 1}},
      {acc(4944763904.0), {0, 0}, -1, {0, 1}},
      {acc(nan, 0), {0, 0}, -1, {0, 1}},
      {acc(-1.0, 10), {1, 0}, -1, {1, 0}},
      {acc(-4944763904.0), {0, 1}, -1, {0, 1}},
  };
  for (const Case& c : cases) {
    FlowFlag f = c.before;
    const acc r = acc_fexp(c.a, f);
    if (c.want < 0) {
      EXPECT_EQ(r.mantissa, 0.0);
      EXPECT_EQ(r.exponent, 0);
    } else {
      expect_close(value_of(r), c.want, 1e-12L);
    }
    EXPECT_EQ(f.under, c.after.under);
    EXPECT_EQ(f.over, c.after.over);
  }
}

// Overflow returns 0 and raises the flag, so a caller has to look at the flag to tell it from a
// true zero. Underflow returns 0 silently. Unlike acc_fexp, a later call in range does not clear
// the flag, so one check after a series of calls is enough.
TEST_F(AccTest, GuardedDoubleExponential) {
  FlowFlag f;
  EXPECT_EQ(fexp(710.0, f), 0.0);
  EXPECT_TRUE(f.raised());
  f.clear();
  EXPECT_EQ(fexp(-710.0, f), 0.0);
  EXPECT_FALSE(f.raised());
  EXPECT_EQ(fexp(0.0, f), 1.0);
  EXPECT_EQ(fexp(accmac.logbig, f), std::exp(accmac.logbig));
  EXPECT_EQ(fexp(accmac.logsmall, f), std::exp(accmac.logsmall));
  EXPECT_FALSE(f.raised());
  // Both limits are inclusive; the very next double above logbig is already refused.
  EXPECT_EQ(fexp(std::nextafter(accmac.logbig, 1000.0), f), 0.0);
  EXPECT_TRUE(f.raised());
  // The guarded exponential raises; it never clears.
  EXPECT_EQ(fexp(1.0, f), std::exp(1.0));
  EXPECT_TRUE(f.raised());
}

// ---- erfc --------------------------------------------------------------------------------

TEST_F(AccTest, ErfcEndsOfTheRange) {
  struct Case {
    double x;
    double want;
  };
  // Far out the function returns its limits 0 and 2 exactly. A NaN gives 2.0 and is not passed on,
  // so a caller cannot recognise it from the result.
  const Case cases[] = {{30.0, 0.0}, {28.0, 0.0}, {-7.0, 2.0}, {-6.5, 2.0}, {-28.0, 2.0}, {-40.0, 2.0},
                        {inf, 0.0}, {-inf, 2.0}, {nan, 2.0}, {0.0, 1.0}, {1e-17, 1.0}, {-1e-17, 1.0}};
  for (const Case& c : cases) EXPECT_EQ(double_erfc(c.x), c.want) << c.x;
  // 1 - 2^-53 is the nearest double below 1, so this is about the smallest argument that can still
  // move the result away from 1.
  EXPECT_EQ(double_erfc(0x1p-53), 1.0 - 0x1p-53);
}

TEST_F(AccTest, ErfcMatchesLibraryAcrossIntervals) {
  // Every interval of the approximation, both signs, and the points between
  // them; the exponential factor carries the rounding of x^2 far out.
  for (double x = -6.0; x <= 27.9; x += 0.01713) {
    const double want = std::erfc(x);
    // An error in x^2 becomes a relative error of the exponential, so the tolerance grows with
    // x^2, to about 3e-13 at 27. The absolute term covers subnormal results, which have too few
    // bits for a relative bound.
    const double tol = 4e-16 * std::fmax(1.0, x * x) * want + 1e-322;
    EXPECT_NEAR(double_erfc(x), want, tol) << x;
  }
  for (double x : {0.25, 0.84375, -0.84375, 1.25, -1.25, 2.857143, 2.857142, -2.857143, 6.0, -5.999, 27.999}) {
    const double want = std::erfc(x);
    // At 27.999 the library value has already underflowed to 0, so the tolerance is 0 and an exact
    // zero is required.
    EXPECT_NEAR(double_erfc(x), want, 4e-16 * std::fmax(1.0, x * x) * want) << x;
  }
}

// The argument is converted with the clamp, so 3e400 still gives 0. The result is stored as a bare
// mantissa with exponent 0, which for 0.5 is about 0.48 and thus not in normal form.
TEST_F(AccTest, ExtendedErfcIsDoubleErfcUnnormalised) {
  const acc r = acc_erfc(acc(5.0, -1));
  EXPECT_EQ(r.mantissa, double_erfc(0.5));
  EXPECT_EQ(r.exponent, 0);
  EXPECT_EQ(acc_erfc(acc(3.0, 400)).mantissa, 0.0);
}

// ---- written once over the number type -------------------------------------------------

template <typename T>
T likelihood_of(const std::vector<double>& probabilities) {
  T product = 1.0;
  for (double p : probabilities) product *= p;
  return product;
}

template <typename T>
T polynomial(T x) {
  // sqrt is called without std:: so that the argument type selects the version for double or for
  // acc.
  return 2.0 * x * x - x / 4.0 + 1.0 - 0.5 * sqrt(x * x);
}

TEST_F(AccTest, TemplateKernelsAgreeAndExtendedSurvivesUnderflow) {
  for (double x : {0.5, 3.0, -2.25, 1e5}) {
    const double d = polynomial(x);
    const acc a = polynomial(acc(x));
    EXPECT_NEAR(acc_dble(a), d, 1e-14 * std::fabs(d)) << x;
  }
  // 500 factors of 1e-3 make 1e-1500, far below the smallest double, so the double product ends at
  // 0 while the extended one keeps its exponent.
  const std::vector<double> probabilities(500, 1e-3);
  EXPECT_EQ(likelihood_of<double>(probabilities), 0.0);
  const acc l = likelihood_of<acc>(probabilities);
  EXPECT_EQ(l.exponent, -1500);
  EXPECT_NEAR(l.mantissa, 1.0, 1e-12);
  EXPECT_NEAR(acc_dble(log(l)), -1500 * std::log(10.0), 1e-9);
  double total = 1.0;
  // Adding a logarithm to a double goes through the conversion to double, which is harmless here
  // because about -3454 lies well within its range.
  total += log(l);
  EXPECT_NEAR(total, 1.0 - 1500 * std::log(10.0), 1e-9);
  FlowFlag f;
  EXPECT_NEAR(acc_dble(fexp(acc(2.0), f) * exp(acc(-2.0))), 1.0, 1e-14);
}

// The rounding of sums and conversions is part of the results: a fit in
// extended range must give the same digits from one build to the next. The
// reference forms below are the plain definitions (one division or
// multiplication by 10 at a time).
double aligned_by_steps(double x, std::int64_t n) {
  // Each division rounds, so a single division by 10^n could differ in the last bit.
  for (std::int64_t k = 0; k < n; ++k) x /= 10.0;
  return x;
}

TEST_F(AccTest, SumsAcrossExponentGapsRoundAsStepwiseAlignment) {
  // No 0.0 belongs in this list: a zero operand skips normalisation, so 123.0 + 0.0 stays 123.0
  // while the expected value below would be 1.23.
  const std::vector<double> mantissas = {1.0, -1.0, 9.999999999999998, 1.0000000000000002, 5.5, -3.25,
                                         0.37, 123.0, 4.9e-324, -2.2e-308};
  for (double m1 : mantissas) {
    for (double m2 : mantissas) {
      // The gaps around 16 are where the smaller operand drops below the last digit of the larger;
      // 306 to 400 lie around the limit of 307 places.
      for (std::int32_t gap : {0, 1, 2, 15, 16, 17, 18, 19, 22, 40, 306, 307, 308, 400}) {
        for (std::int32_t e2 : {-5, 0, 12}) {
          const std::int32_t e1 = e2 + gap;
          for (int order = 0; order < 2; ++order) {
            const acc a = order == 0 ? acc(m1, e1) : acc(m2, e2);
            const acc b = order == 0 ? acc(m2, e2) : acc(m1, e1);
            // The operand of the smaller exponent is the one aligned, in
            // either order.
            const double shifted = aligned_by_steps(m2, std::min(gap, 307));
            double m = order == 0 ? m1 + shifted : shifted + m1;
            std::int32_t e = e1;
            manexp(m, e);
            const acc r = a + b;
            EXPECT_EQ(r.mantissa, m) << m1 << "e" << e1 << " + " << m2 << "e" << e2;
            EXPECT_EQ(r.exponent, m == 0.0 ? 0 : e);
          }
        }
      }
    }
  }
}

TEST_F(AccTest, ConversionScalesByStepwisePowersOfTen) {
  for (double m : {1.0, 3.7, -9.99, 1.2345678901234567}) {
    for (std::int32_t e = -307; e <= 307; ++e) {
      double p = 1.0;
      for (int k = 0; k < (e < 0 ? -e : e); ++k) p *= 10.0;
      // A negative exponent divides by 10^|e| and does not multiply by its rounded inverse. The
      // power is built by repeated multiplication and is inexact above 1e22, and that rounding is
      // part of the expected bits. The loop stops at 307 on both sides, where the clamp does not
      // yet act.
      EXPECT_EQ(acc_dble(acc(m, e)), e >= 0 ? m * p : m / p) << m << "e" << e;
    }
  }
}

}  // namespace
}  // namespace tovik
