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

using Lshord = testing_kernel::KernelTest;

std::vector<OrdConfig> configs() {
  return {{'l', false, false, 4}, {'p', false, false, 4}, {'l', true, false, 2},
          {'p', true, false, 5},  {'l', false, false, 1}, {'p', false, false, 3}};
}

double cdf(char link, double t) { return link == 'p' ? 0.5 * std::erfc(-t / std::sqrt(2.0)) : 1.0 / (1.0 + std::exp(-t)); }

// The log-likelihood straight from the definition of the model.
double direct_loglik(const OrdModel& m) {
  const std::int32_t M = m.cfg.m;
  double ll = 0.0;
  for (std::int32_t i = 0; i < m.nobs; ++i) {
    const auto y = static_cast<std::int32_t>(m.y[static_cast<std::size_t>(i)]);
    const double eta = m.xb(i);
    const double hi = y < M ? cdf(m.cfg.link, m.est[static_cast<std::size_t>(m.nx + y - 1)] - eta) : 1.0;
    const double lo = y > 1 ? cdf(m.cfg.link, m.est[static_cast<std::size_t>(m.nx + y - 2)] - eta) : 0.0;
    ll += std::log(hi - lo);
  }
  return ll;
}

TEST_F(Lshord, LogLikelihoodIsThatOfTheModel) {
  for (const OrdConfig& cfg : configs()) {
    SCOPED_TRACE(cfg.name());
    OrdModel m = make_ord(cfg, 30, 11, false);
    KernelArgs a = m.args(1);
    lshord(a);
    ASSERT_EQ(a.ifail, 0);
    const double want = direct_loglik(m);
    EXPECT_NEAR(a.loglik, want, 1e-11 * std::fabs(want) + 1e-12);
  }
}

// The score against central differences of the log-likelihood, the
// observed information against central differences of the score.
TEST_F(Lshord, DerivativesMatchCentralDifferences) {
  for (const OrdConfig& cfg : configs()) {
    SCOPED_TRACE(cfg.name());
    OrdModel m = make_ord(cfg, 30, 5, false);
    testing_kernel::expect_derivatives_match(m, lshord);
  }
}

// FIT's initial homogeneous fit passes the random effect's scale too: the
// likelihood does not depend on it, its score and information are 0, and
// the rest is as without it.
TEST_F(Lshord, TrailingScaleIsCarriedWithZeroDerivatives) {
  OrdModel m = make_ord({'l', true, false, 4}, 25, 3, false);
  for (std::int32_t ideriv : {2, 3}) {
    KernelArgs a = m.args(ideriv);
    lshord(a);
    ASSERT_EQ(a.ifail, 0);
    const std::vector<double> s0 = m.score, h0 = m.hess;
    OrdModel w = m;
    w.est.push_back(0.9);
    KernelArgs b = w.args(ideriv);
    lshord(b);
    ASSERT_EQ(b.ifail, 0);
    EXPECT_EQ(b.loglik, a.loglik);
    const std::int32_t np = w.npar();
    for (std::int32_t j = 1; j < np; ++j) {
      EXPECT_EQ(w.score[static_cast<std::size_t>(j - 1)], s0[static_cast<std::size_t>(j - 1)]);
      for (std::int32_t l = 1; l <= j; ++l) EXPECT_EQ(w.hess[packed_offset(j, l)], h0[packed_offset(j, l)]);
    }
    EXPECT_EQ(w.score.back(), 0.0);
    for (std::int32_t l = 1; l <= np; ++l) EXPECT_EQ(w.hess[packed_offset(np, l)], 0.0);
  }
}

// Probabilities far out in either tail keep their digits: the top category
// is the upper tail itself, not 1 minus the distribution function.
TEST_F(Lshord, SmallProbabilitiesInBothTailsKeepTheirDigits) {
  for (char link : {'l', 'p'}) {
    SCOPED_TRACE(link);
    OrdModel m = make_ord({link, false, false, 3}, 1, 1, false, 2, 2);
    m.x = {1.0, -1.0, 0.0, 0.0, 0.0, 0.0};
    m.y = {1.0, 3.0};
    m.est = {12.0, 0.0, -1.0, 0.5};  // eta = +-12: both observations far in the tails
    KernelArgs a = m.args(2);
    lshord(a);
    ASSERT_EQ(a.ifail, 0);
    // log P(y = 1 | eta = 12) = log F(-1 - 12), log P(y = 3 | eta = -12) = log(1 - F(0.5 + 12)).
    const double want = link == 'p' ? std::log(0.5 * std::erfc(13.0 / std::sqrt(2.0))) + std::log(0.5 * std::erfc(12.5 / std::sqrt(2.0)))
                                    : -std::log1p(std::exp(13.0)) - std::log1p(std::exp(12.5));
    EXPECT_NEAR(a.loglik, want, 1e-12 * std::fabs(want));
    EXPECT_TRUE(std::isfinite(m.score[0]));
  }
}

TEST_F(Lshord, TwoCategoriesUseTheirOneCutPoint) {
  OrdModel m = make_ord({'l', false, false, 2}, 1, 1, false, 2, 2);
  m.x = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  m.y = {1.0, 2.0};
  m.est = {0.0, 0.0, 0.7};
  KernelArgs a = m.args(3);
  lshord(a);
  ASSERT_EQ(a.ifail, 0);
  const double F = 1.0 / (1.0 + std::exp(-0.7));
  EXPECT_NEAR(a.loglik, std::log(F) + std::log(1.0 - F), 1e-14);
  // d/dc [log F(c) + log(1 - F(c))] = (1 - F) - F.
  EXPECT_NEAR(m.score[2], 1.0 - 2.0 * F, 1e-14);
  EXPECT_NEAR(m.hess[packed_offset(3, 3)], 2.0 * F * (1.0 - F), 1e-14);
}

// What ends an evaluation as a failure, and what does not.
TEST_F(Lshord, FailuresAndTheZeroProbability) {
  OrdModel base = make_ord({'p', false, false, 3}, 1, 1, false, 1, 1);
  base.x = {0.0, 0.0, 0.0};
  base.y = {2.0};
  {
    // Two equal cut points: category 2 has probability exactly 0, which
    // counts as the square root of `small` and is no failure.
    OrdModel m = base;
    m.est = {0.0, 0.0, 0.3, 0.3};
    KernelArgs a = m.args(2);
    lshord(a);
    ASSERT_EQ(a.ifail, 0);
    EXPECT_NEAR(a.loglik, std::log(3.1622776601683795e-154), 1e-9);
  }
  {
    // Cut points out of order: a negative probability.
    OrdModel m = base;
    m.est = {0.0, 0.0, 0.5, -0.5};
    KernelArgs a = m.args(1);
    lshord(a);
    EXPECT_EQ(a.ifail, 1);
  }
  {
    // A predictor above logbig fails under the probit link too.
    OrdModel m = base;
    m.x = {1.0, 0.0, 0.0};
    m.est = {710.0, 0.0, -1.0, 1.0};
    KernelArgs a = m.args(1);
    lshord(a);
    EXPECT_EQ(a.ifail, 1);
  }
  {
    // Logit with c - eta below -logbig: the logistic exponential overflows.
    OrdModel m = base;
    m.cfg.link = 'l';
    m.x = {1.0, 0.0, 0.0};
    m.est = {0.0, 0.0, -800.0, 1.0};
    KernelArgs a = m.args(1);
    lshord(a);
    EXPECT_EQ(a.ifail, 1);
  }
  {
    // A response that is no category.
    for (double bad : {0.0, 4.0, 1.5, std::nan("")}) {
      OrdModel m = base;
      m.y = {bad};
      m.est = {0.0, 0.0, -1.0, 1.0};
      KernelArgs a = m.args(1);
      lshord(a);
      EXPECT_EQ(a.ifail, 1) << bad;
    }
  }
  {
    // Items that do not describe the model.
    OrdModel m = make_ord({'l', false, false, 4}, 5, 1, false);
    KernelArgs a = m.args(3);
    a.npar += 2;
    a.npack = a.npar * (a.npar + 1) / 2;
    lshord(a);
    EXPECT_EQ(a.ifail, ifail_setup);
    KernelArgs b = m.args(1);
    b.nobs += 4;
    lshord(b);
    EXPECT_EQ(b.ifail, ifail_setup);
  }
  {
    // A long case whose product of probabilities underflows.
    OrdModel m = make_ord({'l', false, false, 4}, 1, 2, false, 900, 900);
    KernelArgs a = m.args(1);
    lshord(a);
    EXPECT_EQ(a.ifail, 1);
  }
}

// Single cases are not an item of this kernel: a caller's isel is ignored
// and given back.
TEST_F(Lshord, AlwaysEvaluatesEveryCase) {
  OrdModel m = make_ord({'l', false, false, 4}, 10, 4, false);
  KernelArgs a = m.args(1);
  lshord(a);
  KernelArgs b = m.args(1);
  b.isel = 3;
  b.quad = nullptr;
  lshord(b);
  ASSERT_EQ(b.ifail, 0);
  EXPECT_EQ(b.loglik, a.loglik);
  EXPECT_EQ(b.isel, 3);
}

TEST_F(Lshord, TraceBlockListsCoefficientsAndCutPoints) {
  testing_kernel::TraceCapture trace("lshord");
  ASSERT_TRUE(trace.open());
  OrdModel m = make_ord({'l', false, false, 3}, 8, 3, false);
  m.est = {0.5, -0.4, -0.6, 0.75};
  KernelArgs a = m.args(2);
  a.iterno = 1;
  lshord(a);
  ASSERT_EQ(a.ifail, 0);
  const std::vector<std::string> got = trace.lines();
  ASSERT_EQ(got.size(), 8u);
  EXPECT_EQ(got[0], "Iteration    1");
  EXPECT_EQ(got[1].substr(0, 12), "beta(  1) = ");
  EXPECT_EQ(got[2].substr(0, 12), "beta(  2) = ");
  EXPECT_EQ(got[3].substr(0, 27), "cut(  1) =    -0.6000     [");
  EXPECT_EQ(got[4].substr(0, 26), "cut(  2) =     0.7500     ");
  EXPECT_EQ(got[5].substr(0, 16), "gradient norm = ");
  EXPECT_EQ(got[6].substr(0, 17), "log likelihood = ");
  EXPECT_EQ(got[7], " ");
}

}  // namespace
}  // namespace tovik
