#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/packed.hpp"
#include "frame/blocks.hpp"
#include "frame/channels.hpp"
#include "frame/writers.hpp"
#include "kernels/kernels.hpp"
#include "ord_fixture.hpp"
#include "kernel_probe.hpp"

namespace tovik {
namespace {

using testing_ord::make_ord;
using testing_ord::OrdConfig;
using testing_ord::OrdModel;

using Lshore = testing_kernel::KernelTest;

std::vector<OrdConfig> configs() {
  // The third field is the adaptive flag and the fourth the number of categories. With one
  // category, as in the last entry, there are no cut points and the direct sum takes every
  // probability as 1 - 0, so the link plays no part in it.
  return {{'l', false, false, 4}, {'p', false, false, 4}, {'l', true, false, 2}, {'p', true, true, 5},
          {'l', false, true, 3},  {'c', false, false, 1}};
}

// Phi(t) is taken as erfc(-t/sqrt(2))/2, which keeps its digits in the lower tail. Any link other
// than 'p' is treated as logistic.
double cdf(char link, double t) { return link == 'p' ? 0.5 * std::erfc(-t / std::sqrt(2.0)) : 1.0 / (1.0 + std::exp(-t)); }

// sum over cases of log sum_k w_k prod_i P_i(x'b + s z_k), on the plain points.
double direct_loglik(const OrdModel& m) {
  const std::int32_t M = m.cfg.m;
  double ll = 0.0;
  std::int32_t i0 = 0;
  for (std::int32_t c = 0; c < m.ncase; ++c) {
    // icase has two entries per case, the first being its number of observations. The cases lie
    // one after another in y, so i0 is the sum of the counts before this one.
    const std::int32_t n = m.icase[static_cast<std::size_t>(2 * c)];
    double pc = 0.0;
    for (std::int32_t k = 1; k <= m.nmass; ++k) {
      // The product is formed in plain scale, so this reference holds only for cases short enough
      // not to underflow.
      double l = 1.0;
      for (std::int32_t i = i0; i < i0 + n; ++i) {
        const auto y = static_cast<std::int32_t>(m.y[static_cast<std::size_t>(i)]);
        const double eta = m.xb(i) + m.scale() * m.quad.node(1, k);
        // The cut points follow the nx coefficients. With nx = 2 and three categories, y = 2 lies
        // between est[2] and est[3]; the lowest and highest categories are bounded by 0 and 1
        // instead.
        const double hi = y < M ? cdf(m.cfg.link, m.est[static_cast<std::size_t>(m.nx + y - 1)] - eta) : 1.0;
        const double lo = y > 1 ? cdf(m.cfg.link, m.est[static_cast<std::size_t>(m.nx + y - 2)] - eta) : 0.0;
        l *= hi - lo;
      }
      pc += m.quad.weight(1, k) * l;
    }
    ll += std::log(pc);
    i0 += n;
  }
  return ll;
}

TEST_F(Lshore, LogLikelihoodIsThatOfTheModel) {
  for (const OrdConfig& cfg : configs()) {
    // The reference uses the plain points, and with few points an adapted rule gives a slightly
    // different approximation to the same integral.
    if (cfg.adaptive) continue;
    SCOPED_TRACE(cfg.name());
    OrdModel m = make_ord(cfg, 30, 21);
    KernelArgs a = m.args(1);
    lshore(a);
    ASSERT_EQ(a.ifail, 0);
    const double want = direct_loglik(m);
    EXPECT_NEAR(a.loglik, want, 1e-11 * std::fabs(want));
  }
}

// Adaptive points are a change of variable: with enough of them the
// integral is the plain one.
TEST_F(Lshore, AdaptivePointsIntegrateTheSameLikelihood) {
  OrdModel m = make_ord({'l', false, true, 4}, 20, 6);
  m.nmass = 40;
  // Nodes and weights belong to a rule of a given size, so they are filled again after nmass
  // changes.
  fill_quadrature(m.quad, 1, m.nmass);
  KernelArgs a = m.args(1);
  lshore(a);
  ASSERT_EQ(a.ifail, 0);
  m.cfg.adaptive = false;
  KernelArgs b = m.args(1);
  lshore(b);
  ASSERT_EQ(b.ifail, 0);
  EXPECT_NEAR(a.loglik, b.loglik, 1e-8 * std::fabs(b.loglik));
}

TEST_F(Lshore, DerivativesMatchCentralDifferences) {
  for (const OrdConfig& cfg : configs()) {
    SCOPED_TRACE(cfg.name());
    OrdModel m = make_ord(cfg, 30, 15);
    testing_kernel::expect_derivatives_match(m, lshore);
  }
}

// One point at node 0 is the homogeneous model, whatever the scale: the
// ordered kernel without random effect gives the same log-likelihood,
// score and information, and the scale's score and row vanish.
TEST_F(Lshore, OnePointAtZeroIsTheHomogeneousModel) {
  for (const OrdConfig& cfg : configs()) {
    if (cfg.adaptive) continue;
    SCOPED_TRACE(cfg.name());
    OrdModel m = make_ord(cfg, 25, 7);
    m.nmass = 1;
    fill_quadrature(m.quad, 1, 1);
    KernelArgs a = m.args(3);
    lshore(a);
    ASSERT_EQ(a.ifail, 0);
    // Copied because lshord writes its results to the same arrays.
    const std::vector<double> s = m.score, h = m.hess;
    KernelArgs b = m.args(3);
    lshord(b);
    ASSERT_EQ(b.ifail, 0);
    EXPECT_NEAR(a.loglik, b.loglik, 1e-12 * std::fabs(b.loglik));
    const std::int32_t np = m.npar();
    for (std::int32_t j = 1; j <= np; ++j) {
      EXPECT_NEAR(s[static_cast<std::size_t>(j - 1)], m.score[static_cast<std::size_t>(j - 1)], 1e-11);
      for (std::int32_t l = 1; l <= j; ++l) EXPECT_NEAR(h[packed_offset(j, l)], m.hess[packed_offset(j, l)], 1e-10);
    }
    // Exactly 0, not merely small: the derivative by the scale carries the node as a factor, and
    // the node is 0.
    EXPECT_EQ(s.back(), 0.0);
    for (std::int32_t l = 1; l <= np; ++l) EXPECT_EQ(h[packed_offset(np, l)], 0.0);
  }
}

TEST_F(Lshore, AdaptivePointsAreLeftInAquadForTheLastCase) {
  OrdModel m = make_ord({'p', false, true, 4}, 6, 8);
  testing_kernel::expect_last_case_points_left(m, lshore, {1});
}

TEST_F(Lshore, FailuresEndTheEvaluation) {
  {
    // Long cases whose point likelihoods all underflow in double precision.
    OrdModel m = make_ord({'l', false, false, 4}, 2, 3, true, 800, 800);
    // At roughly 1/4 per observation, 800 factors give about 1e-482, far below the smallest
    // double.
    KernelArgs a = m.args(1);
    lshore(a);
    EXPECT_EQ(a.ifail, 1);
  }
  {
    // A predictor above logbig, under the probit link.
    OrdModel m = make_ord({'p', false, false, 3}, 5, 3);
    // The scale is the last parameter; at 400, a node of 2 already adds 800 to the predictor.
    m.est.back() = 400.0;  // s z_k beyond logbig at the outer points
    KernelArgs a = m.args(1);
    lshore(a);
    EXPECT_EQ(a.ifail, 1);
  }
  {
    // A response that is no category, and cut points out of order.
    OrdModel m = make_ord({'l', false, false, 3}, 5, 3);
    m.y[4] = 7.0;
    KernelArgs a = m.args(1);
    lshore(a);
    EXPECT_EQ(a.ifail, 1);
    OrdModel w = make_ord({'l', false, false, 3}, 5, 3);
    // Entries 2 and 3 are the two cut points; swapped, they make the probability of category 2
    // negative.
    std::swap(w.est[2], w.est[3]);
    KernelArgs b = w.args(1);
    lshore(b);
    EXPECT_EQ(b.ifail, 1);
  }
  {
    // Parameters that are not those of the model.
    OrdModel m = make_ord({'l', false, false, 3}, 5, 3, false);
    // The model was made without the scale, which this kernel requires; that is reported as a
    // setup failure, distinct from the 1 of a failed calculation.
    KernelArgs a = m.args(1);
    lshore(a);
    EXPECT_EQ(a.ifail, ifail_setup);
  }
}

TEST_F(Lshore, TraceBlockEndsWithTheScale) {
  testing_kernel::TraceCapture trace("lshore");
  ASSERT_TRUE(trace.open());
  OrdModel m = make_ord({'l', false, false, 3}, 8, 3);
  m.est = {0.5, -0.4, -0.6, 0.75, 1.25};
  KernelArgs a = m.args(3);
  a.iterno = 5;
  a.istat = 4;
  lshore(a);
  ASSERT_EQ(a.ifail, 0);
  // One mass point still writes its block.
  m.nmass = 1;
  fill_quadrature(m.quad, 1, 1);
  KernelArgs b = m.args(2);
  b.iterno = 1;
  lshore(b);
  const std::vector<std::string> got = trace.lines();
  ASSERT_EQ(got.size(), 18u);
  EXPECT_EQ(got[0], "Iteration    5 (converged)");
  EXPECT_EQ(got[3].substr(0, 11), "cut(  1) = ");
  EXPECT_EQ(got[4].substr(0, 11), "cut(  2) = ");
  EXPECT_EQ(got[5].substr(0, 24), "scale =      1.250     [");
  EXPECT_EQ(got[9], "Iteration    1");
}

}  // namespace
}  // namespace tovik
