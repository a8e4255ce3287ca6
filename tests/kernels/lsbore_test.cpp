#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fit/lshess.hpp"
#include "base/packed.hpp"
#include "frame/blocks.hpp"
#include "frame/channels.hpp"
#include "frame/writers.hpp"
#include "kernels/kernels.hpp"
#include "ord_fixture.hpp"
#include "kernel_probe.hpp"

namespace tovik {
namespace {

using testing_ord::BivConfig;
using testing_ord::BivModel;
using testing_ord::make_biv;
using testing_ord::OrdModel;

using Lsbore = testing_kernel::KernelTest;

std::vector<BivConfig> configs() {
  return {{'l', 'p', true, false, false, 3, 4}, {'p', 'l', false, true, false, 4, 2},
          {'l', 'l', true, true, true, 2, 3},   {'p', 'p', false, false, true, 3, 3},
          {'c', 'p', true, false, false, 1, 4},  {'l', 'p', true, false, true, 3, 4, true},
          {'p', 'l', true, true, true, 4, 2, true}};
}

double loglik(BivModel& m) {
  KernelArgs a = m.args(1);
  lsbore(a);
  EXPECT_EQ(a.ifail, 0);
  return a.loglik;
}

// Every slot against central differences; the slots of s2 and rho of a
// correlated model in the factor's elements l22 and l21. The information is
// the outer-product one (outer_product_test).
TEST_F(Lsbore, ScoreMatchesCentralDifferences) {
  for (const BivConfig& cfg : configs()) {
    SCOPED_TRACE(cfg.name());
    BivModel m = make_biv(cfg, 30, 13);
    testing_kernel::expect_derivatives_match(m, lsbore, {.information = 0.0});
  }
}

// The observed information asked for is the outer-product one as well.
TEST_F(Lsbore, ObservedInformationIsTheOuterProductOne) {
  for (const BivConfig& cfg : {configs()[0], configs()[2]}) {
    SCOPED_TRACE(cfg.name());
    BivModel m = make_biv(cfg, 20, 4);
    KernelArgs a = m.args(2);
    lsbore(a);
    ASSERT_EQ(a.ifail, 0);
    const std::vector<double> h2 = m.hess;
    KernelArgs b = m.args(3);
    lsbore(b);
    ASSERT_EQ(b.ifail, 0);
    EXPECT_EQ(b.ideriv, 3);
    EXPECT_EQ(m.hess, h2);
  }
}

double univariate_loglik(OrdModel u, std::vector<double>* score) {
  KernelArgs a = u.args(2);
  lshore(a);
  EXPECT_EQ(a.ifail, 0);
  if (score != nullptr) *score = u.score;
  return a.loglik;
}

// Independent random effects (or correlated ones at rho = 0) factor each
// case's likelihood into the two responses': the log-likelihood is the sum
// of the two univariate ordered models', and so are the scores, response by
// response.
TEST_F(Lsbore, UncorrelatedModelIsTheSumOfTwoUnivariateModels) {
  for (const BivConfig& base : {BivConfig{'l', 'p', false, true, false, 3, 4}, BivConfig{'p', 'l', false, false, false, 2, 5}}) {
    SCOPED_TRACE(base.name());
    BivModel m = make_biv(base, 35, 17);
    KernelArgs a = m.args(2);
    lsbore(a);
    ASSERT_EQ(a.ifail, 0);
    const std::vector<double> g = m.score;
    std::vector<double> g1, g2;
    const double l1 = univariate_loglik(m.response(1), &g1);
    const double l2 = univariate_loglik(m.response(2), &g2);
    // A case without observations of one response integrates that
    // response's dimension to the sum of its weights, which the rules hold
    // to 8 digits only.
    double missing = 0.0;
    for (std::int32_t r = 1; r <= 2; ++r) {
      double wsum = 0.0;
      for (std::int32_t k = 1; k <= (r == 1 ? m.nmass1 : m.nmass2); ++k) wsum += m.quad.weight(r, k);
      missing += (m.ncase - m.response(r).ncase) * std::log(wsum);
    }
    EXPECT_NEAR(a.loglik, l1 + l2 + missing, 1e-11 * std::fabs(l1 + l2));
    const std::size_t K = static_cast<std::size_t>(m.K());
    const std::size_t c1 = 4, c2 = 4 + static_cast<std::size_t>(base.m1 - 1);
    EXPECT_NEAR(g[0], g1[0], 1e-9);
    EXPECT_NEAR(g[1], g1[1], 1e-9);
    EXPECT_NEAR(g[2], g2[0], 1e-9);
    EXPECT_NEAR(g[3], g2[1], 1e-9);
    for (std::size_t k = 0; k + 1 < static_cast<std::size_t>(base.m1); ++k) EXPECT_NEAR(g[c1 + k], g1[2 + k], 1e-9);
    for (std::size_t k = 0; k + 1 < static_cast<std::size_t>(base.m2); ++k) EXPECT_NEAR(g[c2 + k], g2[2 + k], 1e-9);
    EXPECT_NEAR(g[K], g1.back(), 1e-9);
    EXPECT_NEAR(g[K + 1], g2.back(), 1e-9);

    // The correlated model at rho = 0: the same likelihood, and a slot of
    // rho (l21) that is in general not 0.
    BivConfig cc = base;
    cc.corr = true;
    BivModel w = m;
    w.cfg = cc;
    w.est.push_back(0.0);
    KernelArgs b = w.args(2);
    lsbore(b);
    ASSERT_EQ(b.ifail, 0);
    EXPECT_NEAR(b.loglik, a.loglik, 1e-12 * std::fabs(a.loglik));
    EXPECT_NEAR(w.score[K + 1], g[K + 1], 1e-10);
    EXPECT_GT(std::fabs(w.score[K + 2]), 1e-6);
  }
}

// Without random effects (no scale parameters, one point at node 0) each
// response is a homogeneous ordered model.
TEST_F(Lsbore, WithoutRandomEffectsIsTheSumOfTwoHomogeneousModels) {
  BivModel m = make_biv({'p', 'l', false, true, false, 4, 3}, 30, 8, false);
  m.nmass1 = m.nmass2 = 1;
  fill_quadrature(m.quad, 1, 1);
  fill_quadrature(m.quad, 2, 1);
  KernelArgs a = m.args(2);
  lsbore(a);
  ASSERT_EQ(a.ifail, 0);
  double want = 0.0;
  for (std::int32_t r = 1; r <= 2; ++r) {
    OrdModel u = m.response(r);
    KernelArgs b = u.args(1);
    lshord(b);
    ASSERT_EQ(b.ifail, 0);
    want += b.loglik;
  }
  EXPECT_NEAR(a.loglik, want, 1e-11 * std::fabs(want));
}

// rho = +-1: response 2's random part is +-s2 z1, z2 drops out.
TEST_F(Lsbore, FullCorrelationLeavesOneRandomEffect) {
  for (double rho : {1.0, -1.0}) {
    BivModel m = make_biv({'l', 'p', true, false, false, 3, 3}, 20, 5);
    const std::size_t K = static_cast<std::size_t>(m.K());
    m.est[K + 2] = rho;
    const double full = loglik(m);
    double wsum = 0.0;
    for (std::int32_t k = 1; k <= m.nmass2; ++k) wsum += m.quad.weight(2, k);
    // The same model on dimension 2's single point at node 0 cannot tell,
    // but for the sum of dimension 2's weights (held to 8 digits).
    m.nmass2 = 1;
    fill_quadrature(m.quad, 2, 1);
    EXPECT_NEAR(loglik(m) + m.ncase * std::log(wsum), full, 1e-12 * std::fabs(full)) << rho;
  }
}

// Through the dispatcher, a fit without random effects sees one point at
// node 0 with weight 1 in both dimensions, and finds nmass and quad as they
// were afterwards.
TEST_F(Lsbore, DispatcherRunsFitsWithoutRandomEffectsOnOnePoint) {
  BivModel m = make_biv({'l', 'p', true, false, false, 3, 4}, 20, 6);
  const Quad keep = m.quad;
  KernelArgs a = m.args(2);
  a.ifit = 2;
  lshess(a);
  ASSERT_EQ(a.ifail, 0);
  EXPECT_EQ(a.nmass(1), m.nmass1);
  EXPECT_EQ(a.nmass(2), m.nmass2);
  EXPECT_EQ(m.quad.values, keep.values);
  const std::int32_t K = m.K();
  for (std::int32_t j = K + 1; j <= m.npar(); ++j) {
    EXPECT_EQ(m.score[static_cast<std::size_t>(j - 1)], 0.0);
    for (std::int32_t l = 1; l <= m.npar(); ++l) EXPECT_EQ(m.hess[packed_offset(j, l)], 0.0);
  }
  BivModel h = make_biv({'l', 'p', true, false, false, 3, 4}, 20, 6, false);
  h.nmass1 = h.nmass2 = 1;
  fill_quadrature(h.quad, 1, 1);
  fill_quadrature(h.quad, 2, 1);
  EXPECT_NEAR(a.loglik, loglik(h), 1e-12 * std::fabs(a.loglik));
}

TEST_F(Lsbore, FailuresEndTheEvaluation) {
  {
    BivModel m = make_biv({'l', 'p', true, false, false, 3, 3}, 10, 2);
    m.est.back() = 1.5;  // |rho| > 1
    KernelArgs a = m.args(1);
    lsbore(a);
    EXPECT_EQ(a.ifail, 1);
  }
  {
    BivModel m = make_biv({'l', 'p', true, false, false, 3, 3}, 10, 2);
    m.y[3] = 9.0;
    KernelArgs a = m.args(1);
    lsbore(a);
    EXPECT_EQ(a.ifail, 1);
  }
  {
    BivModel m = make_biv({'l', 'p', true, false, false, 3, 3}, 10, 2);
    KernelArgs a = m.args(1);
    a.npar -= 1;
    lsbore(a);
    EXPECT_EQ(a.ifail, ifail_setup);
    KernelArgs b = m.args(1);
    b.risk = b.risk.first(3);
    lsbore(b);
    EXPECT_EQ(b.ifail, ifail_setup);
  }
}

TEST_F(Lsbore, TraceBlockNumbersEachResponsesCutPoints) {
  testing_kernel::TraceCapture trace("lsbore");
  ASSERT_TRUE(trace.open());
  BivModel m = make_biv({'p', 'l', true, false, false, 2, 4}, 8, 3);
  KernelArgs a = m.args(3);
  a.iterno = 1;
  lsbore(a);
  ASSERT_EQ(a.ifail, 0);
  const std::vector<std::string> got = trace.lines();
  ASSERT_EQ(m.npar(), 4 + 1 + 3 + 3);
  ASSERT_EQ(got.size(), 15u);
  EXPECT_EQ(got[4].substr(0, 12), "beta(  4) = ");
  EXPECT_EQ(got[5].substr(0, 12), "cut1(  1) = ");
  EXPECT_EQ(got[6].substr(0, 12), "cut2(  1) = ");
  EXPECT_EQ(got[8].substr(0, 12), "cut2(  3) = ");
  EXPECT_EQ(got[9].substr(0, 19), "scale1           = ");
  EXPECT_EQ(got[10].substr(0, 19), "scale2           = ");
  EXPECT_EQ(got[11].substr(0, 28), "rho        =     0.4000     ");
  EXPECT_EQ(got[12].substr(0, 16), "gradient norm = ");
}

// The adaptive loop on a correlated model leaves points that follow each
// case's posterior (sheared where it couples the effects), and 10 x 10 of
// them integrate as a fine grid of plain points does (a case's log error
// without the shears is up to 30 times larger here).
TEST_F(Lsbore, AdaptedPointsOfCorrelatedEffectsIntegrateAsAFineGrid) {
  for (const BivConfig& cfg : {configs()[5], configs()[6]}) {
    SCOPED_TRACE(cfg.name());
    BivModel m = make_biv(cfg, 24, 29);
    const std::size_t K = static_cast<std::size_t>(m.K());
    m.est[K] = 1.4;
    m.est[K + 1] = 1.2;
    m.est[K + 2] = 0.85;
    m.nmass1 = m.nmass2 = 10;
    fill_quadrature(m.quad, 1, 10);
    fill_quadrature(m.quad, 2, 10);
    AdaptivePoints pts;
    ASSERT_TRUE(testing_kernel::adapt_from_the_start(m.args(1), pts, m.ncase, 1e-10));
    std::int32_t sheared = 0;
    for (std::int32_t c = 1; c <= m.ncase; ++c) sheared += pts.shear(1, c) != 0.0;
    EXPECT_GT(sheared, m.ncase / 2);
    m.aqmean = pts.aqmean;
    m.aqscal = pts.aqscal;
    m.aqshear = pts.aqshear;
    const double adapted = loglik(m);

    BivModel fine = m;
    fine.cfg.adaptive = false;
    fine.aqshear.clear();
    fine.nmass1 = fine.nmass2 = 80;
    fill_quadrature(fine.quad, 1, 80);
    fill_quadrature(fine.quad, 2, 80);
    EXPECT_NEAR(adapted, loglik(fine), 1e-7 * std::fabs(adapted));
  }
}

}  // namespace
}  // namespace tovik
