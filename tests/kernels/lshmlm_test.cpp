/*
 * Checks the three-level kernel lshmlm against results reached by other routes: central
 * differences, the two-level kernel lshuni, the exact normal likelihood and a plain Poisson sum. A
 * test builds an MlmModel, adjusts it, takes a KernelArgs from it and calls the kernel; loglik and
 * ifail come back in the arguments, score and hess in the model. Counts sit in icase in pairs:
 * slot 2c holds the observations of level-2 case c, slot 2c+1 the number of level-2 cases in
 * level-3 case c. When the model has scales, s2 and s3 are the last two parameters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/packed.hpp"
#include "frame/blocks.hpp"
#include "frame/channels.hpp"
#include "frame/writers.hpp"
#include "kernels/kernels.hpp"
#include "multilevel_fixture.hpp"
#include "kernel_probe.hpp"

namespace tovik {
namespace {

using testing_multilevel::Config;
using testing_multilevel::make_mlm_model;
using testing_multilevel::MlmModel;

using Lshmlm = testing_kernel::KernelTest;

// Adaptive configurations are not skipped here, unlike in the two tests that reduce the model to
// two levels.
TEST_F(Lshmlm, DerivativesMatchCentralDifferences) {
  for (const Config& cfg : testing_multilevel::derivative_configs()) {
    SCOPED_TRACE(cfg.name());
    MlmModel m = make_mlm_model(cfg, 15, 7);
    testing_kernel::expect_derivatives_match(m, lshmlm);
  }
}

// Holds its own copies of the results, because the model that univariate evaluates is local and
// gone when it returns.
struct Evaluation {
  double loglik = 0.0;
  std::vector<double> score, hess;
};

// The univariate two-level kernel with scale s on the same observations,
// grouped by level-2 cases (level 2) or by level-3 cases (level 3).
Evaluation univariate(const MlmModel& m, int level, double s) {
  MlmModel u = m;
  // Both scales come off the end and s goes on, so the scale is the last parameter and the ones
  // before it keep their positions.
  u.est.resize(u.est.size() - 2);
  u.est.push_back(s);
  std::int32_t ncase = m.ncase2;
  if (level == 3) {
    ncase = m.ncase3;
    // Level-3 grouping adds up the observation counts of consecutive level-2 cases. With level-2
    // sizes 3, 2, 4 and level-3 counts 2, 1 the new sizes are 5 and 4. The odd slots stay 0.
    std::vector<std::int32_t> icase(2 * static_cast<std::size_t>(m.ncase3), 0);
    std::int32_t c2 = 0;
    for (std::int32_t c3 = 0; c3 < m.ncase3; ++c3)
      for (std::int32_t j = 0; j < m.icase[static_cast<std::size_t>(2 * c3 + 1)]; ++j, ++c2)
        icase[static_cast<std::size_t>(2 * c3)] += m.icase[static_cast<std::size_t>(2 * c2)];
    u.icase = icase;
  }
  // The two-level kernel integrates over dimension 1, so for level 3 the point count of dimension
  // 2 moves there. Equal numbers of points make both kernels form the same sums, which is why the
  // callers can use tight tolerances.
  u.nmass(1) = level == 2 ? m.nmass(1) : m.nmass(2);
  fill_quadrature(u.quad, 1, u.nmass(1));
  std::vector<std::int32_t> endind(2 * static_cast<std::size_t>(ncase), 0);
  KernelArgs a = u.base_args(3);
  a.ncase(1) = ncase;
  a.endind = endind;
  a.iadapt = 0;
  lshuni(a);
  EXPECT_EQ(a.ifail, 0);
  return {a.loglik, u.score, u.hess};
}

// Compares the shared parameters' triangle and the row of one scale. The scale's row is passed
// twice because its place can differ: with 6 parameters s3 is row 6 of the three-level information
// but row 5 of the two-level one. Rows and columns count from 1, as packed_offset expects.
void expect_same_block(const std::vector<double>& hess, const std::vector<double>& uni, std::int32_t nshared,
                       std::int32_t row_of_s, std::int32_t uni_row_of_s) {
  for (std::int32_t j = 1; j <= nshared; ++j) {
    for (std::int32_t l = 1; l <= j; ++l) EXPECT_NEAR(hess[packed_offset(j, l)], uni[packed_offset(j, l)], 1e-8) << j << "," << l;
    EXPECT_NEAR(hess[packed_offset(row_of_s, j)], uni[packed_offset(uni_row_of_s, j)], 1e-8) << "scale," << j;
  }
  EXPECT_NEAR(hess[packed_offset(row_of_s, row_of_s)], uni[packed_offset(uni_row_of_s, uni_row_of_s)], 1e-8);
}

// One level-3 point at node 0: z3 drops out and the model is the two-level
// model of the level-2 cases with scale s2; s3's score and row are 0.
TEST_F(Lshmlm, OneLevelThreePointIsTheTwoLevelModelOfLevelTwoCases) {
  for (const Config& cfg : testing_multilevel::derivative_configs()) {
    // With adaptive points node 0 moves to the case's centre, so z3 would not drop out.
    if (cfg.adaptive) continue;
    SCOPED_TRACE(cfg.name());
    MlmModel m = make_mlm_model(cfg, 15, 13);
    m.nmass(2) = 1;
    fill_quadrature(m.quad, 2, 1);
    KernelArgs a = m.args(3);
    lshmlm(a);
    ASSERT_EQ(a.ifail, 0);
    const std::vector<double> score = m.score, hess = m.hess;
    const std::int32_t np = m.npar();
    const Evaluation u = univariate(m, 2, m.est[static_cast<std::size_t>(np - 2)]);
    EXPECT_NEAR(a.loglik, u.loglik, 1e-11 * std::fabs(u.loglik));
    for (std::int32_t j = 0; j < np - 1; ++j) EXPECT_NEAR(score[static_cast<std::size_t>(j)], u.score[static_cast<std::size_t>(j)], 1e-9);
    // Exact equality is meant: s3 enters the predictor only through s3 * z3, and z3 is 0, so its
    // derivatives have a factor 0.
    EXPECT_EQ(score[static_cast<std::size_t>(np - 1)], 0.0);
    for (std::int32_t l = 1; l <= np; ++l) EXPECT_EQ(hess[packed_offset(np, l)], 0.0);
    expect_same_block(hess, u.hess, np - 2, np - 1, np - 1);
  }
}

// One level-2 point at node 0: z2 drops out and the model is the two-level
// model of the level-3 cases with scale s3; s2's score and row are 0.
TEST_F(Lshmlm, OneLevelTwoPointIsTheTwoLevelModelOfLevelThreeCases) {
  for (const Config& cfg : testing_multilevel::derivative_configs()) {
    // univariate uses the plain points, so a kernel that moves its level-3 points would give a
    // different quadrature sum.
    if (cfg.adaptive) continue;
    SCOPED_TRACE(cfg.name());
    MlmModel m = make_mlm_model(cfg, 15, 17);
    m.nmass(1) = 1;
    fill_quadrature(m.quad, 1, 1);
    KernelArgs a = m.args(3);
    lshmlm(a);
    ASSERT_EQ(a.ifail, 0);
    const std::vector<double> score = m.score, hess = m.hess;
    const std::int32_t np = m.npar();
    const Evaluation u = univariate(m, 3, m.est[static_cast<std::size_t>(np - 1)]);
    EXPECT_NEAR(a.loglik, u.loglik, 1e-11 * std::fabs(u.loglik));
    for (std::int32_t j = 0; j < np - 2; ++j) EXPECT_NEAR(score[static_cast<std::size_t>(j)], u.score[static_cast<std::size_t>(j)], 1e-9);
    // s3 is the last parameter here but has index np - 2 in the two-level fit, which lacks s2.
    EXPECT_NEAR(score[static_cast<std::size_t>(np - 1)], u.score[static_cast<std::size_t>(np - 2)], 1e-9);
    EXPECT_EQ(score[static_cast<std::size_t>(np - 2)], 0.0);
    for (std::int32_t l = 1; l <= np; ++l) EXPECT_EQ(hess[packed_offset(np - 1, l)], 0.0);
    expect_same_block(hess, u.hess, np - 2, np, np - 1);
  }
}

// The log-likelihood of the linear model in closed form: per level-3 case
// the responses are normal with covariance sigma^2 I + s2^2 Z Z' + s3^2 J.
double exact_linear_loglik(const MlmModel& m) {
  // These fixed positions hold for the linear model with three coefficients: sigma follows them,
  // then the two scales.
  const double sig = m.est[3], s2 = m.est[4], s3 = m.est[5];
  double total = 0.0;
  std::size_t obs = 0, c2 = 0;
  const std::size_t n = static_cast<std::size_t>(m.nobs);
  for (std::int32_t c3 = 0; c3 < m.ncase3; ++c3) {
    // Gives the level-2 case of each observation, so that V can tell pairs sharing z2 from pairs
    // sharing z3 alone. c2 runs on across level-3 cases and must not restart at 0.
    std::vector<std::size_t> group;
    for (std::int32_t j = 0; j < m.icase[static_cast<std::size_t>(2 * c3 + 1)]; ++j, ++c2)
      for (std::int32_t i = 0; i < m.icase[2 * c2]; ++i) group.push_back(c2);
    const std::size_t k = group.size();
    std::vector<double> V(k * k), r(k);
    for (std::size_t i = 0; i < k; ++i) {
      const std::size_t at = obs + i;
      r[i] = m.y[at] - (m.est[0] + m.est[1] * m.x[n + at] + m.est[2] * m.x[2 * n + at]);
      for (std::size_t l = 0; l < k; ++l)
        V[i * k + l] = s3 * s3 + (group[i] == group[l] ? s2 * s2 : 0.0) + (i == l ? sig * sig : 0.0);
    }
    // Cholesky V = L L', then log det and r' V^-1 r by forward substitution.
    double logdet = 0.0;
    // The factor overwrites the lower triangle of V row by row; entries above the diagonal are not
    // read. Since det V is the product of the squared diagonal of L, each pivot adds 2 log L(i,i).
    for (std::size_t i = 0; i < k; ++i) {
      for (std::size_t l = 0; l <= i; ++l) {
        double s = V[i * k + l];
        for (std::size_t p = 0; p < l; ++p) s -= V[i * k + p] * V[l * k + p];
        V[i * k + l] = i == l ? std::sqrt(s) : s / V[l * k + l];
      }
      logdet += 2 * std::log(V[i * k + i]);
    }
    double q = 0.0;
    // Solves L w = r in place. Row i needs the entries already solved before it, so the order
    // matters, and r' V^-1 r is then the sum of the squares of w.
    for (std::size_t i = 0; i < k; ++i) {
      double s = r[i];
      for (std::size_t p = 0; p < i; ++p) s -= V[i * k + p] * r[p];
      r[i] = s / V[i * k + i];
      q += r[i] * r[i];
    }
    total -= 0.5 * (logdet + q + static_cast<double>(k) * std::log(6.2831854820251465));
    obs += k;
  }
  return total;
}

TEST_F(Lshmlm, LinearModelMatchesItsClosedForm) {
  // Moving the points changes the quadrature rule but not the integral, so both variants must
  // reach the same closed form. The tolerance is wider than in the two-level comparisons because
  // quadrature only approximates that integral.
  for (const bool adaptive : {false, true}) {
    MlmModel m = make_mlm_model({'g', 'l', false, adaptive}, 20, 29, 1, 5);
    m.nmass(1) = 32;
    m.nmass(2) = 32;
    fill_quadrature(m.quad, 1, 32);
    fill_quadrature(m.quad, 2, 32);
    KernelArgs a = m.args(1);
    lshmlm(a);
    ASSERT_EQ(a.ifail, 0);
    const double want = exact_linear_loglik(m);
    EXPECT_NEAR(a.loglik, want, 5e-9 * std::fabs(want)) << (adaptive ? "adaptive" : "fixed");
  }
}

// Only the level-3 points adapt: aquad keeps dimension 1 as it was and
// holds the last level-3 case's points in dimension 2.
TEST_F(Lshmlm, AdaptiveQuadratureMovesOnlyTheLevelThreePoints) {
  MlmModel m = make_mlm_model({'b', 'l', false, true}, 6, 3);
  // Fills dimension 1 with marker values no kernel result should leave behind, so a write to one
  // of these entries shows up as a changed marker.
  for (std::int32_t k = 1; k <= 256; ++k) {
    m.aquad.node(1, k) = 99.0;
    m.aquad.weight(1, k) = -99.0;
  }
  KernelArgs a = m.args(3);
  lshmlm(a);
  ASSERT_EQ(a.ifail, 0);
  for (std::int32_t k = 1; k <= 256; ++k) {
    EXPECT_EQ(m.aquad.node(1, k), 99.0);
    EXPECT_EQ(m.aquad.weight(1, k), -99.0);
  }
  // Centres and scales are stored three to a level-3 case, with dimension 2 at offset 1. For 6
  // cases the last one is at 3 * 5 + 1 = 16.
  const std::size_t last = static_cast<std::size_t>(3 * (m.ncase3 - 1) + 1);
  for (std::int32_t k = 1; k <= m.nmass(2); ++k) {
    const double z = m.quad.node(2, k);
    const double zp = m.aqscal[last] * z + m.aqmean[last];
    EXPECT_DOUBLE_EQ(m.aquad.node(2, k), zp);
  }
  // Centre 0 and scale 1 are the plain points.
  std::fill(m.aqmean.begin(), m.aqmean.end(), 0.0);
  std::fill(m.aqscal.begin(), m.aqscal.end(), 1.0);
  KernelArgs b = m.args(1);
  lshmlm(b);
  // The switch comes before args, so that c is built as a fixed-quadrature evaluation of the same
  // data.
  m.cfg.adaptive = false;
  KernelArgs c = m.args(1);
  lshmlm(c);
  EXPECT_NEAR(b.loglik, c.loglik, 1e-12 * std::fabs(c.loglik));
}

// Without scales (a fit without random effects): the homogeneous model.
TEST_F(Lshmlm, WithoutScalesIsTheHomogeneousModel) {
  MlmModel m = make_mlm_model({'p', 'l', true, false}, 10, 2);
  double expect = 0.0;
  const std::size_t n = static_cast<std::size_t>(m.nobs);
  for (std::size_t i = 0; i < n; ++i) {
    const double eta = m.est[0] + m.est[1] * m.x[n + i] + m.est[2] * m.x[2 * n + i] + m.x[3 * n + i];
    // Poisson log probability; lgamma(y + 1) is log y!, for example log 6 at y = 3. The fourth
    // column of x enters eta with no coefficient.
    expect += m.y[i] * eta - std::exp(eta) - std::lgamma(m.y[i] + 1);
  }
  // Keeps the three coefficients; the Poisson model has no sigma, so nothing but the scales is
  // dropped.
  m.est.resize(3);
  m.nmass(1) = m.nmass(2) = 1;
  fill_quadrature(m.quad, 1, 1);
  fill_quadrature(m.quad, 2, 1);
  KernelArgs a = m.args(3);
  lshmlm(a);
  ASSERT_EQ(a.ifail, 0);
  EXPECT_NEAR(a.loglik, expect, 1e-11 * std::fabs(expect));
}

TEST_F(Lshmlm, FailuresAndStructuresThatDoNotFitTheData) {
  // A spoil function changes the model or the arguments of an otherwise valid call. Entries
  // without a code of their own expect ifail_setup; the numeric failures give 1.
  struct Case {
    const char* what;
    Config cfg;
    void (*spoil)(MlmModel&, KernelArgs&);
    std::int32_t ifail = ifail_setup;  // 1 for a numeric failure
  };
  const Config logit{'b', 'l', false, false};
  const Case cases[] = {
      {"level-3 counts short of the level-2 cases", logit, [](MlmModel& m, KernelArgs&) { m.icase[1] -= 1; }},
      {"level-3 counts beyond the level-2 cases", logit, [](MlmModel& m, KernelArgs&) { m.icase[1] += 1; }},
      {"negative level-3 count", logit, [](MlmModel& m, KernelArgs&) { m.icase[3] = -1; }},
      {"no level-3 cases", logit, [](MlmModel&, KernelArgs& a) { a.ncase(2) = 0; }},
      {"selected case beyond the level-3 cases", logit, [](MlmModel& m, KernelArgs& a) { a.isel = m.ncase3 + 1; }},
      {"level-2 observations beyond the data", logit, [](MlmModel& m, KernelArgs&) { m.icase[0] += m.nobs; }},
      {"parameter count", logit, [](MlmModel&, KernelArgs& a) { a.npar -= 1; }},
      {"Poisson mean overflows", {'p', 'l', false, false}, [](MlmModel& m, KernelArgs&) { m.est[0] = 800.0; }, 1},
      {"every point of a probit case has likelihood 0", {'b', 'p', false, false},
       [](MlmModel& m, KernelArgs&) {
         // The probit probability of y = 1 near eta = -60 is about exp(-1800), far below the
         // smallest double, so each observation contributes 0 at every point.
         m.est[0] = -60.0;
         std::fill(m.y.begin(), m.y.end(), 1.0);
       },
       1},
  };
  for (const Case& c : cases) {
    // A fresh model for each entry keeps one spoiled item from reaching the next. Spoiling follows
    // args, so changes to the model must alter elements in place and not resize vectors the
    // arguments refer to.
    MlmModel m = make_mlm_model(c.cfg, 8, 1, 2, 4);
    KernelArgs a = m.args(3);
    c.spoil(m, a);
    lshmlm(a);
    EXPECT_EQ(a.ifail, c.ifail) << c.what;
  }
}

TEST_F(Lshmlm, TraceBlockListsBothScales) {
  testing_kernel::TraceCapture trace("lshmlm");
  ASSERT_TRUE(trace.open());
  MlmModel m = make_mlm_model({'g', 'l', false, false}, 5, 3);
  // One point in each dimension is enough: the block is written without regard to the number of
  // points.
  m.nmass(1) = m.nmass(2) = 1;
  fill_quadrature(m.quad, 1, 1);
  fill_quadrature(m.quad, 2, 1);
  KernelArgs a = m.args(2);
  a.iterno = 1;
  lshmlm(a);
  ASSERT_EQ(a.ifail, 0);
  const std::vector<std::string> got = trace.lines();
  // One header, three coefficients, sigma_e, two scales, the gradient norm, the log likelihood and
  // a blank line make 10. The checks on the value lines compare labels alone, so the numbers may
  // change freely.
  ASSERT_EQ(got.size(), 10u);
  EXPECT_EQ(got[0], "Iteration    1");
  EXPECT_EQ(got[3].substr(0, 12), "beta(  3) = ");
  EXPECT_EQ(got[4].substr(0, 12), "sigma_e   = ");
  EXPECT_EQ(got[5].substr(0, 12), "scale2    = ");
  EXPECT_EQ(got[6].substr(0, 12), "scale3    = ");
  EXPECT_EQ(got[7].substr(0, 16), "gradient norm = ");
  EXPECT_EQ(got[8].substr(0, 17), "log likelihood = ");
  EXPECT_EQ(got[9], " ");
}

// The fit's layout of the level-2 cases' rows serves the kernel as well as
// its own copies of x.
}  // namespace
}  // namespace tovik
