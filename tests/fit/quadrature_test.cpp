/*
 * Checks the stored normal quadrature table and the functions that read it, against known values
 * and by exact mathematics. Table indices, single points from quadrature_point and whole rules
 * copied by fill_quadrature into a Quad are compared with one another, so a wrong offset, sign or
 * weight shows in more than one test. The table holds half of each rule, the nodes from zero
 * upwards, and the other half is had by mirroring. The list of allowed counts drives the loops
 * over the rules, and refused calls must leave their targets as they were.
 */
#include "base/quadrature.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "frame/blocks.hpp"

namespace tovik {
namespace {

// The counts rise by 2 up to 16, by 4 up to 48, by 8 up to 112 and by 16 up to 256. Keep the list
// ascending: the running totals of the table offsets are added up in this order.
const std::vector<std::int32_t> allowed = {1,  2,  4,  6,  8,   10,  12,  14,  16,  20,  24,  28,
                                           32, 36, 40, 44, 48,  56,  64,  72,  80,  88,  96,  104,
                                           112, 128, 144, 160, 176, 192, 208, 224, 240, 256};

// GoogleTest builds a new fixture for each test, so begin() runs again before each body and not
// once for the suite.
class QuadratureTest : public ::testing::Test {
 protected:
  void SetUp() override { begin(); }
};

TEST_F(QuadratureTest, PublishedExamples) {
  struct Case {
    std::int32_t m;
    std::int32_t k;
    double node;
    double weight;
  };
  // A weight of 0.0 marks a row whose weight is not compared, as in the two 12-point rows; no rule
  // has a true weight of zero.
  const Case cases[] = {
      {1, 1, 0.0, 1.0},
      {2, 1, 1.0, 0.5},
      {2, 2, -1.0, 0.5},
      {4, 1, 2.33441424369812, 0.045875855},
      {4, 2, 0.741963803768158, 0.45412415},
      {4, 3, -0.741963803768158, 0.45412415},
      {4, 4, -2.33441424369812, 0.045875855},
      {12, 1, 5.500901699066162, 0.0},
      {12, 12, -5.500901699066162, 0.0},
  };
  for (const Case& c : cases) {
    // 99.0 matches no expected value, so a call that returned true without writing its outputs
    // would fail below.
    double node = 99.0;
    double weight = 99.0;
    ASSERT_TRUE(quadrature_point(c.m, c.k, node, weight));
    EXPECT_NEAR(node, c.node, 1e-14) << c.m << " " << c.k;
    if (c.weight != 0.0) {
      EXPECT_DOUBLE_EQ(weight, c.weight) << c.m << " " << c.k;
    }
  }
  // Single-precision values of 2.3344142183... and 0.7419637843...
  EXPECT_EQ(quadrature_nodes[2], static_cast<double>(2.3344142183f));
  // Index 3 is 1 + rule_start(4) + (k - 1) with k = 2: the 1-point rule takes entry 0, the 2-point
  // rule entry 1, and the 4-point rule entries 2 and 3.
  EXPECT_EQ(quadrature_nodes[3], static_cast<double>(0.7419637843f));
}

TEST_F(QuadratureTest, RuleStartsAreRunningTotalsOfHalfRules) {
  std::int32_t total = 0;
  for (std::int32_t m : allowed) {
    // The 1-point rule has one entry of its own ahead of the others, which m / 2 = 0 would not
    // count; the final 1 + total adds it. The starts then run 0 for m = 2, 1 for m = 4, 3 for m =
    // 6.
    if (m == 1) continue;
    EXPECT_EQ(rule_start(m), total) << m;
    total += m / 2;
  }
  EXPECT_EQ(1 + total, static_cast<std::int32_t>(quadrature_table_length));
}

TEST_F(QuadratureTest, AllowedCounts) {
  // The range runs past both ends of the list, so zero, negative, odd and too large counts are
  // tried as well as the gaps between allowed ones.
  for (std::int32_t m = -3; m <= 300; ++m) {
    const bool want = std::find(allowed.begin(), allowed.end(), m) != allowed.end();
    EXPECT_EQ(allowed_mass_count(m), want) << m;
  }
}

// Every rule integrates the even moments of the standard normal up to its
// degree: E z^2 = 1, E z^4 = 3, E z^6 = 15, within the rounding of its table
// entries; and it is symmetric with the nodes decreasing.
TEST_F(QuadratureTest, EveryRuleIsSymmetricAndIntegratesMoments) {
  for (std::int32_t m : allowed) {
    Quad quad;
    // Three dimensions are filled with the same rule because the loop below compares dimensions 2
    // and 3 with dimension 1.
    for (std::int32_t d = 1; d <= 3; ++d) ASSERT_TRUE(fill_quadrature(quad, d, m));
    long double moments[4] = {0, 0, 0, 0};
    for (std::int32_t k = 1; k <= m; ++k) {
      const long double z = quad.node(1, k);
      const long double w = quad.weight(1, k);
      EXPECT_GT(w, 0.0L);
      EXPECT_EQ(quad.node(2, k), quad.node(1, k));
      EXPECT_EQ(quad.weight(3, k), quad.weight(1, k));
      // Point k pairs with m + 1 - k, for example 1 with 4 when m = 4. With m = 1 the point is its
      // own partner, which holds because 0.0 equals -0.0.
      EXPECT_EQ(quad.node(1, k), -quad.node(1, m + 1 - k));
      EXPECT_EQ(quad.weight(1, k), quad.weight(1, m + 1 - k));
      if (k > 1) {
        EXPECT_LT(quad.node(1, k), quad.node(1, k - 1)) << m;
      }
      long double zp = 1.0L;
      for (int j = 0; j < 4; ++j) {
        // zp is z to the power 2j here, so the four sums are the moments of order 0, 2, 4 and 6.
        moments[j] += w * zp;
        zp *= z * z;
      }
    }
    // Each weight carries up to half a unit in its 8th digit.
    EXPECT_NEAR(static_cast<double>(moments[0]), 1.0, 1e-7) << m;
    if (m >= 2) {
      EXPECT_NEAR(static_cast<double>(moments[1]), 1.0, 1e-6) << m;
    }
    if (m >= 3) {
      EXPECT_NEAR(static_cast<double>(moments[2]), 3.0, 3e-6) << m;
    }
    // An m-point Gauss rule is exact up to degree 2m - 1, so z^6 needs m = 4, which reaches degree
    // 7; the 2-point rule would give 1 and not 15.
    if (m >= 4) {
      EXPECT_NEAR(static_cast<double>(moments[3]), 15.0, 2e-5) << m;
    }
  }
}

TEST_F(QuadratureTest, RulesIntegrateSmoothFunctions) {
  // E cos z = exp(-1/2) and E exp(z/2) = exp(1/8) for a standard normal z.
  for (std::int32_t m : allowed) {
    // These functions are no polynomials, so small rules carry a real truncation error: the
    // 2-point rule gives cos 1 = 0.540 where the integral is 0.607.
    if (m < 12) continue;
    Quad quad;
    ASSERT_TRUE(fill_quadrature(quad, 1, m));
    double c = 0.0;
    double e = 0.0;
    for (std::int32_t k = 1; k <= m; ++k) {
      c += quad.weight(1, k) * std::cos(quad.node(1, k));
      e += quad.weight(1, k) * std::exp(0.5 * quad.node(1, k));
    }
    EXPECT_NEAR(c, std::exp(-0.5), 1e-7) << m;
    EXPECT_NEAR(e, std::exp(0.125), 1e-7) << m;
  }
}

TEST_F(QuadratureTest, TableEntriesAreRoundedAsStored) {
  char text[32];
  for (std::size_t i = 0; i < quadrature_table_length; ++i) {
    const double node = quadrature_nodes[i];
    // The trip through float gives the same number back only when the node is exactly a
    // single-precision value.
    EXPECT_EQ(static_cast<double>(static_cast<float>(node)), node) << i;
    const double weight = quadrature_weights[i];
    // Seven decimals after the leading digit make eight significant digits, so 0.045875855 prints
    // as 4.5875855e-02 and reads back as the same double. A weight stored with more digits would
    // not.
    std::snprintf(text, sizeof text, "%.7e", weight);
    EXPECT_EQ(std::strtod(text, nullptr), weight) << i;
    EXPECT_GT(weight, 0.0);
    EXPECT_GE(node, 0.0);
  }
  // The 256-point rule reaches far into the tails: its outermost weight is
  // tiny but still an ordinary double.
  double node = 0.0;
  double weight = 0.0;
  ASSERT_TRUE(quadrature_point(256, 1, node, weight));
  EXPECT_GT(node, 30.0);
  EXPECT_LT(weight, 1e-200);
  // isnormal is false for zero and for subnormal numbers, so it rules out a weight that has
  // underflowed.
  EXPECT_TRUE(std::isnormal(weight));
}

TEST_F(QuadratureTest, CountsWithoutRuleAndPointsOutOfRangeAreRefused) {
  Quad quad;
  // The value 7.0 marks the whole array, so even a partial write by a refused call is found by the
  // loop below.
  quad.values.fill(7.0);
  for (std::int32_t m : {0, -2, 3, 18, 50, 257, 512}) EXPECT_FALSE(fill_quadrature(quad, 1, m)) << m;
  EXPECT_FALSE(fill_quadrature(quad, 0, 4));
  EXPECT_FALSE(fill_quadrature(quad, 4, 4));
  for (double v : quad.values) EXPECT_EQ(v, 7.0);
  double node = 3.0;
  double weight = 3.0;
  EXPECT_FALSE(quadrature_point(4, 0, node, weight));
  EXPECT_FALSE(quadrature_point(4, 5, node, weight));
  EXPECT_FALSE(quadrature_point(5, 1, node, weight));
  EXPECT_EQ(node, 3.0);
  EXPECT_EQ(weight, 3.0);
}

TEST_F(QuadratureTest, FillingOneDimensionLeavesTheOthers) {
  Quad quad;
  ASSERT_TRUE(fill_quadrature(quad, 1, 256));
  ASSERT_TRUE(fill_quadrature(quad, 2, 1));
  ASSERT_TRUE(fill_quadrature(quad, 3, 12));
  EXPECT_EQ(quad.node(2, 1), 0.0);
  EXPECT_EQ(quad.weight(2, 1), 1.0);
  // The 1-point rule fills point 1 alone; this zero comes from the default construction of Quad,
  // on which the check depends.
  EXPECT_EQ(quad.node(2, 2), 0.0);  // never written
  EXPECT_EQ(quad.node(3, 1), 5.500901699066162);
  EXPECT_EQ(quad.node(1, 256), -quad.node(1, 1));
  // The layout is that of quad(3, 2, 256): dimension fastest, then node or
  // weight, then the point.
  EXPECT_EQ(&quad.weight(1, 1) - &quad.node(1, 1), 3);
  // Three dimensions times two kinds give a step of 6 from point to point. Weight(2, 3) thus lies
  // 1 + 3 + 12 = 16 places after node(1, 1).
  EXPECT_EQ(&quad.node(1, 2) - &quad.node(1, 1), 6);
  EXPECT_EQ(&quad.node(3, 1) - &quad.node(1, 1), 2);
}

}  // namespace
}  // namespace tovik
