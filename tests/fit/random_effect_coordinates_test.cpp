/*
 * Checks the mapping between the model's scales and correlations and the Cholesky elements used as
 * factor coordinates. to_factor goes forward and may refuse its input, from_factor goes back, and
 * back_jacobian gives the derivatives of the way back at a factor point. The tests tie the three
 * together by round trips, by the matrix identity, by numerical differences and by closed-form
 * variances, then try the singular and impossible inputs.
 */
#include "base/random_effect_coordinates.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace tovik {
namespace {

struct Case {
  FactorKind kind;
  Slots model;
};

// The trivariate order is s2, s3, r12, r13, r23. The last row is nearly singular, its correlation
// determinant being about 0.05, which tries the mapping close to the edge where it must refuse.
const Case cases[] = {
    {FactorKind::bivariate, {1.3, 0.4}},
    {FactorKind::bivariate, {0.2, -0.95}},
    {FactorKind::bivariate, {2.5, 0.0}},
    {FactorKind::trivariate, {0.8, 1.7, 0.3, -0.2, 0.5}},
    {FactorKind::trivariate, {2.0, 0.4, -0.7, 0.6, -0.1}},
    {FactorKind::trivariate, {1.0, 1.0, 0.0, 0.0, 0.0}},
    {FactorKind::trivariate, {0.5, 3.0, 0.9, 0.85, 0.8}},
};

// A bivariate model uses the first two slots only, so loops must stop there and not run over the
// whole array.
int slots(FactorKind k) { return k == FactorKind::bivariate ? 2 : 5; }

TEST(FactorCoordinates, RoundTripGivesTheModelParametersBack) {
  for (const Case& c : cases) {
    Slots f{}, back{};
    ASSERT_TRUE(to_factor(c.kind, c.model, f));
    from_factor(c.kind, f, back);
    for (int i = 0; i < slots(c.kind); ++i) EXPECT_NEAR(back[i], c.model[i], 1e-13) << "slot " << i;
  }
}

// The factor coordinates are the elements of the Cholesky factor of the
// covariance matrix of the random effects (first scale 1): L L' must give
// the covariances back, and the -l33 slot is negative.
TEST(FactorCoordinates, AreTheCholeskyFactorOfTheCovariance) {
  const Slots m{0.8, 1.7, 0.3, -0.2, 0.5};
  Slots f{};
  ASSERT_TRUE(to_factor(FactorKind::trivariate, m, f));
  const double s2 = m[0], s3 = m[1], r12 = m[2], r13 = m[3], r23 = m[4];
  // The slots are not in matrix order: l22 comes first, then -l33, l21, l31 and l32. For these
  // values l21 = 0.8 * 0.3 = 0.24 and l31 = 1.7 * -0.2 = -0.34.
  const double l21 = f[2], l22 = f[0], l31 = f[3], l32 = f[4], l33 = -f[1];
  EXPECT_LT(f[1], 0.0);
  EXPECT_NEAR(l21, s2 * r12, 1e-14);  // with l11 = 1
  EXPECT_NEAR(l21 * l21 + l22 * l22, s2 * s2, 1e-14);
  EXPECT_NEAR(l31, s3 * r13, 1e-14);
  EXPECT_NEAR(l31 * l21 + l32 * l22, s2 * s3 * r23, 1e-14);
  EXPECT_NEAR(l31 * l31 + l32 * l32 + l33 * l33, s3 * s3, 1e-13);
}

TEST(FactorCoordinates, JacobianMatchesCentralDifferences) {
  for (const Case& c : cases) {
    Slots f{};
    ASSERT_TRUE(to_factor(c.kind, c.model, f));
    SlotJacobian jac{};
    back_jacobian(c.kind, f, jac);
    const int n = slots(c.kind);
    for (int j = 0; j < n; ++j) {
      // The step grows with the element but never falls below 1e-6, so a zero element still gets a
      // usable difference.
      const double h = 1e-6 * std::max(1.0, std::fabs(f[j]));
      Slots up = f, down = f, mu{}, md{};
      up[j] += h;
      down[j] -= h;
      from_factor(c.kind, up, mu);
      from_factor(c.kind, down, md);
      for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(jac[i][j], (mu[i] - md[i]) / (2 * h), 1e-7) << "d model " << i << " / d factor " << j;
      }
    }
  }
}

// The delta-method variance g'Cg of the bivariate parameters equals the
// closed forms in s and r.
TEST(FactorCoordinates, BivariateVariancesMatchTheClosedForms) {
  const Slots m{1.3, 0.4};
  Slots f{};
  ASSERT_TRUE(to_factor(FactorKind::bivariate, m, f));
  const double C11 = 0.04, C22 = 0.09, C12 = -0.012;
  SlotJacobian jac{};
  back_jacobian(FactorKind::bivariate, f, jac);
  auto quad_form = [&](int i) {
    // Row i of the Jacobian is the gradient g; the cross term is doubled because C12 stands on
    // both sides of the diagonal.
    return jac[i][0] * jac[i][0] * C11 + jac[i][1] * jac[i][1] * C22 + 2 * jac[i][0] * jac[i][1] * C12;
  };
  // Here c1 = s * sqrt(1 - r * r), about 1.19, and c2 = s * r = 0.52, so c1 and c2 squared add up
  // to s squared.
  const double c1 = f[0], c2 = f[1], s = m[0], r = m[1];
  EXPECT_NEAR(quad_form(0), (c1 * c1 * C11 + c2 * c2 * C22 + 2 * c1 * c2 * C12) / (s * s), 1e-15);
  EXPECT_NEAR(quad_form(1), (c2 * c2 * C11 + c1 * c1 * C22 - 2 * c1 * c2 * C12) * (1 - r * r) / (s * s * s * s),
              1e-15);
}

TEST(FactorCoordinates, RejectsStartCorrelationsThatAreNoCorrelationMatrix) {
  // The determinant is 1 + 2 * r12 * r13 * r23 less the three squares; the second row gives 1 -
  // 1.458 - 2.43 = -2.888.
  const Slots bad[] = {
      {1.0, 1.0, 1.0, 0.2, 0.2},    // |r12| = 1: the factor divides by zero
      {1.0, 1.0, 0.9, -0.9, 0.9},   // negative determinant
      {1.0, 1.0, -1.0, 0.0, 0.0},
  };
  for (const Slots& m : bad) {
    Slots f{7, 7, 7, 7, 7};
    EXPECT_FALSE(to_factor(FactorKind::trivariate, m, f));
    EXPECT_EQ(f[0], 7.0);  // untouched
  }
  Slots f{};
  EXPECT_FALSE(to_factor(FactorKind::bivariate, Slots{1.0, 1.5}, f));
  // A correlation of exactly -1 is accepted for two effects: 1 - r * r is 0, its root exists and
  // nothing is divided by it. With 1.5 the root would be of -1.25.
  EXPECT_TRUE(to_factor(FactorKind::bivariate, Slots{1.0, -1.0}, f));
  EXPECT_EQ(f[0], 0.0);
}

TEST(FactorCoordinates, ZeroScaleGivesZeroCorrelations) {
  Slots back{};
  from_factor(FactorKind::bivariate, Slots{0.0, 0.0}, back);
  EXPECT_EQ(back[0], 0.0);
  EXPECT_EQ(back[1], 0.0);
  // Slots 0 and 2 are l22 and l21, so the second scale is zero and r12 and r23 would be 0 / 0; the
  // -1.0 keeps the third scale at 1.
  from_factor(FactorKind::trivariate, Slots{0.0, -1.0, 0.0, 0.0, 0.0}, back);
  EXPECT_EQ(back[2], 0.0);
  EXPECT_EQ(back[4], 0.0);
}

}  // namespace
}  // namespace tovik
