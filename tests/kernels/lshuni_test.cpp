#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/packed.hpp"
#include "frame/blocks.hpp"
#include "frame/channels.hpp"
#include "frame/writers.hpp"
#include "kernels/kernels.hpp"
#include "kernels/univariate_kernel.hpp"
#include "uni_fixture.hpp"
#include "kernel_probe.hpp"

namespace tovik {
namespace {

using testing_uni::Config;
using testing_uni::make_model;
using testing_uni::UniModel;

using Lshuni = testing_kernel::KernelTest;

// The score against central differences of the log-likelihood, and the
// observed information against central differences of the score.
TEST_F(Lshuni, DerivativesMatchCentralDifferences) {
  for (const Config& cfg : testing_uni::derivative_configs()) {
    SCOPED_TRACE(cfg.name());
    UniModel m = make_model(cfg, 40, 17);
    testing_kernel::expect_derivatives_match(m, lshuni);
  }
}

// Independent closed forms of one observation's log-likelihood.
double homogeneous_term(char family, char link, double y, double eta, double sigma) {
  switch (family) {
    case 'b':
      if (link == 'l') return (y != 0 ? eta : 0.0) - std::log1p(std::exp(eta));
      if (link == 'p') return std::log(0.5 * std::erfc((y != 0 ? -eta : eta) / std::sqrt(2.0)));
      return y != 0 ? std::log(-std::expm1(-std::exp(eta))) : -std::exp(eta);
    case 'p':
      return y * eta - std::exp(eta) - std::lgamma(y + 1);
    default: {
      const double r = y - eta;
      return -0.5 * (r * r / (sigma * sigma) + std::log(6.2831854820251465 * sigma * sigma));
    }
  }
}

// One point at node 0 with scale 0 (and a model with no scale at all) is the
// homogeneous model, endpoints mixed in per case.
TEST_F(Lshuni, OnePointWithoutScaleIsHomogeneousLikelihood) {
  for (const Config& cfg : testing_uni::derivative_configs()) {
    if (cfg.adaptive) continue;
    SCOPED_TRACE(cfg.name());
    UniModel m = make_model(cfg, 30, 23);
    m.nmass = 1;
    fill_quadrature(m.quad, 1, 1);
    const std::size_t sp = static_cast<std::size_t>(m.nx + m.nsig());
    m.est[sp] = 0.0;
    const double p0 = m.nl() ? m.est[sp + 1] : 0.0;
    const double p1 = m.nr() ? m.est.back() : 0.0;
    double expect = 0.0;
    std::size_t i = 0;
    for (std::int32_t c = 0; c < m.ncase; ++c) {
      double l = 0.0;
      for (std::int32_t k = 0; k < m.icase[static_cast<std::size_t>(2 * c)]; ++k, ++i) {
        double eta = m.est[0] + m.est[1] * m.x[m.nobs + i] + m.est[2] * m.x[2 * m.nobs + i];
        if (cfg.offset) eta += m.x[3 * m.nobs + i];
        l += homogeneous_term(cfg.family, cfg.link, m.y[i], eta, m.nsig() ? m.est[3] : 0.0);
      }
      const double pc = p0 * m.endind[static_cast<std::size_t>(c)] + std::exp(l) +
                        p1 * m.endind[static_cast<std::size_t>(m.ncase + c)];
      expect += std::log(pc) - std::log(1.0 + p0 + p1);
    }
    KernelArgs a = m.args(3);
    lshuni(a);
    ASSERT_EQ(a.ifail, 0);
    EXPECT_NEAR(a.loglik, expect, 1e-10 * std::fabs(expect));
    // The scale's score and its row of the information vanish at node 0.
    EXPECT_EQ(m.score[sp], 0.0);
    for (std::int32_t l = 1; l <= m.npar(); ++l) EXPECT_EQ(m.hess[packed_offset(static_cast<std::int32_t>(sp) + 1, l)], 0.0);

    // Without the scale parameter the same log-likelihood.
    m.est.erase(m.est.begin() + static_cast<std::ptrdiff_t>(sp));
    KernelArgs b = m.args(3);
    lshuni(b);
    ASSERT_EQ(b.ifail, 0);
    EXPECT_NEAR(b.loglik, expect, 1e-10 * std::fabs(expect));
  }
}

// A caller that does not read the information (the optimiser's trial
// points) gets the same log-likelihood, score and gradient norm, bit for bit,
// and hess as zeros; in both arithmetics and for both derivative orders.
TEST_F(Lshuni, InformationNotWantedLeavesEverythingElseUnchanged) {
  for (const Config& cfg : {Config{'b', 'l', true, 'b', false}, Config{'p', 'l', false, 'l', true},
                            Config{'g', 'l', true, 'n', false}, Config{'b', 'p', false, 'r', true}}) {
    SCOPED_TRACE(cfg.name());
    UniModel m = make_model(cfg, 25, 13);
    for (auto kernel : {&lshuni, &lshuni_acc}) {
      for (std::int32_t ideriv : {2, 3}) {
        SCOPED_TRACE(ideriv);
        KernelArgs a = m.args(ideriv);
        a.istat = 2;
        kernel(a);
        ASSERT_EQ(a.ifail, 0);
        const std::vector<double> s = m.score;
        KernelArgs b = m.args(ideriv);
        b.istat = 2;
        b.information_wanted = false;
        kernel(b);
        ASSERT_EQ(b.ifail, 0);
        EXPECT_EQ(b.loglik, a.loglik);
        EXPECT_EQ(b.gnorm, a.gnorm);
        EXPECT_EQ(m.score, s);
        for (double v : m.hess) EXPECT_EQ(v, 0.0);
      }
    }
  }
}

// A fourth coefficient (a covariate of its own), so that the coefficients
// fill a whole vector and the scale's entry starts the next.
void add_covariate(UniModel& m, std::uint64_t seed) {
  testing_uni::Rng rng(seed);
  std::vector<double> col(static_cast<std::size_t>(m.nobs));
  for (double& v : col) v = rng.normal();
  m.x.insert(m.x.begin() + static_cast<std::ptrdiff_t>(m.nx) * m.nobs, col.begin(), col.end());
  m.est.insert(m.est.begin() + m.nx, 0.15);
  ++m.nx;
}

// A case too long to keep its observations' terms gathers them per point;
// both ways give the same information. The log-likelihood and score are
// formed by the same operations either way (in rows per point or per
// parameter), so they are the same to the last bit, also with point counts
// and parameter counts that do not fill whole vectors, or fill them exactly,
// with one point, and for one case alone; so is the score of an evaluation
// without the information.
TEST_F(Lshuni, LongCasesGatherCurvaturePerPointToTheSameResult) {
  int compared = 0;
  for (const Config& cfg : testing_uni::derivative_configs()) {
    for (const std::int32_t points : {8, 5, 1, 13}) {
      for (const bool scale : {true, false}) {
        for (const std::int32_t nx : {3, 4}) {
          for (const std::int32_t ideriv : {3, 2}) {
            for (const std::int32_t isel : {0, 3}) {
              SCOPED_TRACE(cfg.name() + " points " + std::to_string(points) + (scale ? " scale" : " no scale") +
                           " nx " + std::to_string(nx) + " ideriv " + std::to_string(ideriv) + " case " +
                           std::to_string(isel));
              UniModel m = make_model(cfg, 20, 41, 0, 3);
              if (nx == 4) add_covariate(m, 7);
              m.nmass = points;
              fill_quadrature(m.quad, 1, points);
              if (!scale) m.est.erase(m.est.begin() + m.nx + m.nsig());
              KernelArgs a = m.args(ideriv);
              a.isel = isel;
              kernel::run_kept<kernel::UnivariateKernel<double>>(a);
              const std::vector<double> h = m.hess, g = m.score;
              const double l = a.loglik;
              KernelArgs b = m.args(ideriv);
              b.isel = isel;
              kernel::run_kept<kernel::UnivariateKernel<double>>(b, std::size_t{0});
              // One case alone may be unusable (its endpoint terms); then both ways say so.
              ASSERT_EQ(b.ifail, a.ifail);
              if (isel == 0) {
                ASSERT_EQ(a.ifail, 0);
              }
              if (a.ifail != 0) continue;
              ++compared;
              EXPECT_EQ(b.loglik, l);
              EXPECT_EQ(m.score, g);
              for (std::size_t p = 0; p < h.size(); ++p)
                EXPECT_NEAR(m.hess[p], h[p], 1e-12 * (1 + std::fabs(h[p])));
            }
          }
        }
      }
    }
  }
  EXPECT_GT(compared, 900);  // of 1,024
}

TEST_F(Lshuni, OneCaseEqualsThatCaseAlone) {
  UniModel m = make_model({'b', 'l', false, 'n', false}, 1, 4, 5, 5);
  KernelArgs a = m.args(1);
  lshuni(a);
  KernelArgs b = m.args(1);
  b.isel = 1;
  lshuni(b);
  ASSERT_EQ(a.ifail, 0);
  ASSERT_EQ(b.ifail, 0);
  EXPECT_DOUBLE_EQ(a.loglik, b.logsel);
  EXPECT_EQ(b.sgnsel, 1);
  EXPECT_EQ(b.loglik, 0.0);
}

// Faults that must end as a failed evaluation rather than a number.
TEST_F(Lshuni, UnusableResultsFailTheEvaluation) {
  {
    UniModel m = make_model({'b', 'l', false, 'n', false}, 10, 1);
    m.est[1] = std::nan("");
    KernelArgs a = m.args(3);
    lshuni(a);
    EXPECT_EQ(a.ifail, 1) << "NaN parameter";
  }
  {
    UniModel m = make_model({'g', 'l', false, 'n', false}, 10, 1);
    m.est[3] = 0.0;  // sigma 0
    KernelArgs a = m.args(3);
    lshuni(a);
    EXPECT_EQ(a.ifail, 1) << "zero sigma";
  }
  {
    // A probit success far in the lower tail at every point: P_c = 0.
    UniModel m = make_model({'b', 'p', false, 'n', false}, 5, 1);
    m.est[0] = -100.0;
    std::fill(m.y.begin(), m.y.end(), 1.0);
    KernelArgs a = m.args(1);
    lshuni(a);
    EXPECT_EQ(a.ifail, 1) << "zero case likelihood";
  }
  {
    // A logit mean that overflows.
    UniModel m = make_model({'b', 'l', false, 'n', false}, 5, 1);
    m.est[0] = 800.0;
    KernelArgs a = m.args(1);
    lshuni(a);
    EXPECT_EQ(a.ifail, 1) << "overflow";
  }
  {
    // Negative endpoint masses make some case likelihood negative.
    UniModel m = make_model({'b', 'l', false, 'b', false}, 30, 2);
    m.est[m.est.size() - 2] = -3.0;
    KernelArgs a = m.args(3);
    lshuni(a);
    EXPECT_EQ(a.ifail, 1) << "negative endpoints";
  }
  {
    // Items that do not describe the data are refused, not read past.
    UniModel m = make_model({'b', 'l', false, 'n', false}, 5, 1);
    KernelArgs a = m.args(1);
    a.nobs += 3;
    lshuni(a);
    EXPECT_EQ(a.ifail, ifail_setup) << "short data";
    KernelArgs b = m.args(3);
    b.npar += 1;
    lshuni(b);
    EXPECT_EQ(b.ifail, ifail_setup) << "parameter count";
  }
}

TEST_F(Lshuni, SingleCaseWithNegativeLikelihoodGivesItsSign) {
  UniModel m = make_model({'b', 'l', false, 'l', false}, 30, 2);
  std::int32_t c = 0;
  for (std::int32_t k = 1; k <= m.ncase && c == 0; ++k)
    if (m.endind[static_cast<std::size_t>(k - 1)] == 1) c = k;
  ASSERT_GT(c, 0);
  m.est.back() = -5.0;
  KernelArgs a = m.args(1);
  a.isel = c;
  lshuni(a);
  ASSERT_EQ(a.ifail, 0);
  EXPECT_EQ(a.sgnsel, -1);
  // P_c = -5 + sum_k w_k L_k, so |P_c| is a little below 5.
  EXPECT_LT(a.logsel, std::log(5.0));
  EXPECT_GT(a.logsel, std::log(4.0));
}

// The upper probit tail is taken from erfc, not as 1 - Phi.
TEST_F(Lshuni, ProbitFailureFarInUpperTailKeepsItsDigits) {
  UniModel m = make_model({'b', 'p', false, 'n', false}, 1, 1, 1, 1);
  m.y[0] = 0.0;
  m.x[m.nobs] = 0.0;
  m.x[2 * m.nobs] = 0.0;
  m.est = {10.0, 0.0, 0.0, 0.0};
  m.nmass = 1;
  fill_quadrature(m.quad, 1, 1);
  KernelArgs a = m.args(3);
  lshuni(a);
  ASSERT_EQ(a.ifail, 0);
  EXPECT_NEAR(a.loglik, -53.23128515051247, 1e-9);
  // d/d eta log(1 - Phi) = -phi/(1 - Phi), close to -eta - 1/eta.
  EXPECT_NEAR(m.score[0], -10.0981, 1e-3);
}

// A complementary log-log success at a point where the mean underflows has
// a zero point likelihood and finite derivative terms.
TEST_F(Lshuni, CloglogUnderflowedMeanKeepsDerivativesFinite) {
  UniModel m = make_model({'b', 'c', false, 'n', false}, 1, 1, 1, 1);
  m.y[0] = 1.0;
  m.x[m.nobs] = 0.0;
  m.x[2 * m.nobs] = 0.0;
  m.est = {-100.0, 0.0, 0.0, 700.0};
  m.nmass = 2;
  fill_quadrature(m.quad, 1, 2);  // nodes +-1: predictors 600 and -800
  KernelArgs a = m.args(3);
  lshuni(a);
  ASSERT_EQ(a.ifail, 0);
  EXPECT_NEAR(a.loglik, std::log(0.5), 1e-12);
  for (double v : m.score) EXPECT_TRUE(std::isfinite(v));
  for (double v : m.hess) EXPECT_TRUE(std::isfinite(v));
}

TEST_F(Lshuni, AdaptivePointsAreLeftInAquadForTheLastCase) {
  UniModel m = make_model({'b', 'l', false, 'n', true}, 6, 8);
  testing_kernel::expect_last_case_points_left(m, lshuni, {1});
}

// The point log-likelihoods of a single case make up its likelihood, and a
// case likelihood of 0 under weights the caller chose is not a failure then.
TEST_F(Lshuni, PointLogLikelihoodsOfOneCase) {
  for (const Config& cfg : {Config{'b', 'l', true, 'n', true}, Config{'b', 'p', false, 'n', true},
                            Config{'p', 'l', false, 'n', true}, Config{'g', 'l', false, 'n', true}}) {
    SCOPED_TRACE(cfg.name());
    UniModel m = make_model(cfg, 5, 12);
    KernelArgs full = m.args(1);
    lshuni(full);  // leaves case 5's adapted points in aquad
    ASSERT_EQ(full.ifail, 0);
    std::vector<double> lk(static_cast<std::size_t>(m.nmass));
    KernelArgs a = m.args(1);
    a.isel = 5;
    a.point_logl = lk;
    lshuni(a);
    ASSERT_EQ(a.ifail, 0);
    double p = 0.0;
    for (std::int32_t k = 1; k <= m.nmass; ++k) p += m.aquad.weight(1, k) * std::exp(lk[static_cast<std::size_t>(k - 1)]);
    EXPECT_NEAR(std::log(p), a.logsel, 1e-12 * std::fabs(a.logsel));

    for (std::int32_t k = 1; k <= m.nmass; ++k) m.aquad.weight(1, k) = 0.0;
    KernelArgs b = m.args(1);
    b.isel = 5;
    lshuni(b);
    EXPECT_EQ(b.ifail, 1);
    std::vector<double> lk0(static_cast<std::size_t>(m.nmass));
    KernelArgs c = m.args(1);
    c.isel = 5;
    c.point_logl = lk0;
    lshuni(c);
    EXPECT_EQ(c.ifail, 0);
    EXPECT_EQ(lk0, lk);
  }
}

TEST_F(Lshuni, TraceBlockListsParametersWithTheirLabels) {
  testing_kernel::TraceCapture trace("lshuni");
  ASSERT_TRUE(trace.open());
  UniModel m = make_model({'g', 'l', false, 'b', false}, 8, 3);
  m.est = {-0.3, 0.5, -0.4, 1.3, 0.7, 0.15, 0.1};
  KernelArgs a = m.args(3);
  a.iterno = 4;
  a.istat = 2;
  a.step = 0.5;
  lshuni(a);
  ASSERT_EQ(a.ifail, 0);
  // One mass point writes no trace block.
  m.nmass = 1;
  fill_quadrature(m.quad, 1, 1);
  KernelArgs b = m.args(3);
  b.istat = 4;
  lshuni(b);
  const std::vector<std::string> got = trace.lines();
  ASSERT_EQ(got.size(), 11u);
  EXPECT_EQ(got[0], "Iteration    4 (step = 0.5000)");
  EXPECT_EQ(got[1].substr(0, 12), "beta(  1) = ");
  EXPECT_EQ(got[4].substr(0, 12), "sigma_e   = ");
  EXPECT_EQ(got[5].substr(0, 12), "scale     = ");
  EXPECT_EQ(got[6], "endpt 0   =     0.1500");
  EXPECT_EQ(got[7], "endpt 1   =     0.1000");
  EXPECT_EQ(got[8].substr(0, 16), "gradient norm = ");
  EXPECT_EQ(got[9].substr(0, 17), "log likelihood = ");
  EXPECT_EQ(got[10], " ");
}

}  // namespace
}  // namespace tovik
