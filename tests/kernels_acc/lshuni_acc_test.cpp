#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/packed.hpp"
#include "frame/blocks.hpp"
#include "kernels/kernels.hpp"
#include "../kernels/uni_fixture.hpp"
#include "../kernels/kernel_probe.hpp"

namespace tovik {
namespace {

using testing_uni::Config;
using testing_uni::make_model;
using testing_uni::UniModel;

using LshuniAcc = testing_kernel::KernelTest;


TEST_F(LshuniAcc, AgreesWithDoubleKernelOnOrdinaryData) {
  for (const Config& cfg : testing_uni::derivative_configs()) {
    SCOPED_TRACE(cfg.name());
    UniModel m = make_model(cfg, 30, 31);
    testing_kernel::expect_twin_equals_double(m, lshuni, lshuni_acc);
    if (cfg.adaptive) {
      KernelArgs fill = m.args(1);  // a full evaluation leaves the last case's points in aquad
      lshuni(fill);
    }
    testing_kernel::expect_twin_equals_double_case(m, lshuni, lshuni_acc, cfg.adaptive ? m.ncase : 3);
  }
}

// log sum_k w_k exp(sum_i log l_ik) for a logit model, by the log-sum-exp
// trick in double precision.
double logit_case_loglik(const UniModel& m, std::size_t first, std::int32_t n) {
  std::vector<double> lk;
  for (std::int32_t k = 1; k <= m.nmass; ++k) {
    double s = 0.0;
    for (std::int32_t i = 0; i < n; ++i) {
      const std::size_t at = first + static_cast<std::size_t>(i);
      const double eta = m.est[0] + m.est[1] * m.x[m.nobs + at] + m.est[2] * m.x[2 * m.nobs + at] +
                         m.est[3] * m.quad.node(1, k);
      s += (m.y[at] != 0 ? eta : 0.0) - std::log1p(std::exp(eta));
    }
    lk.push_back(s + std::log(m.quad.weight(1, k)));
  }
  const double top = *std::max_element(lk.begin(), lk.end());
  double sum = 0.0;
  for (double v : lk) sum += std::exp(v - top);
  return top + std::log(sum);
}

// Six short cases and, after them, one case of `length` binary
// observations, of the model cfg.
UniModel with_long_case(const Config& cfg, std::int32_t length) {
  UniModel m = make_model(cfg, 6, 77, 3, 6);
  UniModel longm = make_model(cfg, 1, 78, length, length);
  const std::int32_t n0 = m.nobs;
  std::vector<double> x;
  for (std::int32_t j = 0; j < 3; ++j) {
    x.insert(x.end(), m.x.begin() + j * n0, m.x.begin() + (j + 1) * n0);
    x.insert(x.end(), longm.x.begin() + j * longm.nobs, longm.x.begin() + (j + 1) * longm.nobs);
  }
  m.x = x;
  m.y.insert(m.y.end(), longm.y.begin(), longm.y.end());
  m.icase.insert(m.icase.end(), {longm.nobs, 0});
  // The endpoint flags of the short cases stay; the long case has both
  // outcomes.
  std::vector<std::int32_t> endind(m.endind.begin(), m.endind.begin() + m.ncase);
  endind.push_back(0);
  endind.insert(endind.end(), m.endind.begin() + m.ncase, m.endind.end());
  endind.push_back(0);
  m.endind = endind;
  m.ncase += 1;
  m.nobs += longm.nobs;
  m.aqmean.assign(static_cast<std::size_t>(3 * m.ncase), 0.0);
  m.aqscal.assign(static_cast<std::size_t>(3 * m.ncase), 1.0);
  return m;
}

// A case of a few thousand binary observations has a likelihood far below
// the double range: the double kernel fails, the twin does not.
TEST_F(LshuniAcc, LongCaseSucceedsWhereDoubleKernelUnderflows) {
  constexpr std::int32_t long_n = 3000;
  UniModel m = with_long_case({'b', 'l', false, 'n', false}, long_n);
  const std::int32_t n0 = m.nobs - long_n;

  KernelArgs a = m.args(3);
  lshuni(a);
  EXPECT_EQ(a.ifail, 1);

  double expect = 0.0;
  std::size_t first = 0;
  for (std::int32_t c = 0; c < m.ncase; ++c) {
    const std::int32_t n = m.icase[static_cast<std::size_t>(2 * c)];
    expect += logit_case_loglik(m, first, n);
    first += static_cast<std::size_t>(n);
  }
  KernelArgs b = m.args(3);
  lshuni_acc(b);
  ASSERT_EQ(b.ifail, 0);
  EXPECT_LT(b.loglik, -1000.0);
  EXPECT_NEAR(b.loglik, expect, 1e-10 * std::fabs(expect));

  // The score of the twin against central differences of its own
  // log-likelihood.
  testing_kernel::expect_derivatives_match(m, lshuni_acc, {.h = 1e-6, .score = 2e-5, .information = 0.0});

  // The long case alone: its log-likelihood is an ordinary number below the
  // logarithm of the smallest double.
  KernelArgs s = m.args(1);
  s.isel = m.ncase;
  lshuni_acc(s);
  ASSERT_EQ(s.ifail, 0);
  EXPECT_EQ(s.sgnsel, 1);
  EXPECT_LT(s.logsel, -706.9);
  EXPECT_NEAR(s.logsel, logit_case_loglik(m, static_cast<std::size_t>(n0), long_n), 1e-9 * std::fabs(s.logsel));
}

// Beside such a case the twin's observed information is minus the
// derivative of its score, and the outer-product information the centred
// sum of its case scores, with endpoints and the links in product form too.
TEST_F(LshuniAcc, LongCaseInformationMatchesItsOwnScore) {
  // With the left endpoint, the long case is also counted at zero: its
  // likelihood is then p0 to all digits and its posterior weights are far
  // below the double range.
  for (const Config& cfg : {Config{'b', 'l', false, 'n', false}, Config{'b', 'p', false, 'b', false},
                            Config{'b', 'c', false, 'r', false}, Config{'b', 'l', false, 'l', false}}) {
    SCOPED_TRACE(cfg.name());
    UniModel m = with_long_case(cfg, 2500);
    if (cfg.endtyp == 'l') m.endind[static_cast<std::size_t>(m.ncase - 1)] = 1;
    KernelArgs a = m.args(3);
    lshuni(a);
    EXPECT_EQ(a.ifail, cfg.endtyp == 'l' ? 0 : 1);  // p0 keeps the double case likelihood in range
    KernelArgs b = m.args(3);
    lshuni_acc(b);
    ASSERT_EQ(b.ifail, 0);
    testing_kernel::expect_derivatives_match(m, lshuni_acc, {.h = 1e-6, .score = 0.0, .information = 1e-5});

    std::vector<std::vector<double>> g;
    for (std::int32_t c = 1; c <= m.ncase; ++c) {
      KernelArgs e = m.args(2);
      e.isel = c;
      lshuni_acc(e);
      ASSERT_EQ(e.ifail, 0);
      g.push_back(m.score);
    }
    KernelArgs o = m.args(2);
    lshuni_acc(o);
    ASSERT_EQ(o.ifail, 0);
    testing_kernel::expect_outer_product_identity(m.score, m.hess, g, m.npar(), m.ncase);
  }
}

TEST_F(LshuniAcc, ZeroCaseLikelihoodFailsTheTwinToo) {
  UniModel m = make_model({'b', 'p', false, 'n', false}, 5, 1);
  m.est[0] = -100.0;
  std::fill(m.y.begin(), m.y.end(), 1.0);
  KernelArgs a = m.args(1);
  lshuni_acc(a);
  EXPECT_EQ(a.ifail, 1);
}

TEST_F(LshuniAcc, OverflowOfTheDoubleMeanIsOrdinaryInTheTwin) {
  // exp(800) overflows a double; in extended range it is a mean like any
  // other, and a success at such a predictor has likelihood ~1: each case's
  // likelihood is the sum of the (rounded) weights.
  UniModel m = make_model({'b', 'l', false, 'n', false}, 5, 1);
  m.est[0] = 800.0;
  std::fill(m.y.begin(), m.y.end(), 1.0);
  KernelArgs a = m.args(1);
  lshuni(a);
  EXPECT_EQ(a.ifail, 1);
  KernelArgs b = m.args(3);
  lshuni_acc(b);
  ASSERT_EQ(b.ifail, 0);
  double wsum = 0.0;
  for (std::int32_t k = 1; k <= m.nmass; ++k) wsum += m.quad.weight(1, k);
  EXPECT_NEAR(b.loglik, m.ncase * std::log(wsum), 1e-12);
}

// The log-likelihood and score of a logit model with fixed points, by the
// log-sum-exp trick in double precision.
void logit_loglik_and_score(const UniModel& m, double& loglik, std::vector<double>& score) {
  loglik = 0.0;
  score.assign(4, 0.0);
  std::size_t first = 0;
  for (std::int32_t c = 0; c < m.ncase; ++c) {
    const std::int32_t n = m.icase[2 * static_cast<std::size_t>(c)];
    std::vector<double> lk, gk(4 * static_cast<std::size_t>(m.nmass), 0.0);
    for (std::int32_t k = 1; k <= m.nmass; ++k) {
      const double z = m.quad.node(1, k);
      double s = 0.0;
      for (std::int32_t i = 0; i < n; ++i) {
        const std::size_t at = first + static_cast<std::size_t>(i);
        const double x1 = m.x[m.nobs + at], x2 = m.x[2 * m.nobs + at];
        const double eta = m.est[0] + m.est[1] * x1 + m.est[2] * x2 + m.est[3] * z;
        s += (m.y[at] != 0 ? eta : 0.0) - testing_kernel::softplus(eta);
        const double r = m.y[at] - 1.0 / (1.0 + std::exp(-eta));
        const double dv[4] = {1.0, x1, x2, z};
        for (std::size_t j = 0; j < 4; ++j) gk[4 * static_cast<std::size_t>(k - 1) + j] += r * dv[j];
      }
      lk.push_back(s + std::log(m.quad.weight(1, k)));
    }
    testing_kernel::add_log_sum_exp(lk, gk, 4, loglik, score);
    first += static_cast<std::size_t>(n);
  }
}

// Predictors beyond the double range of exp and within it, and cases whose
// predictors cross the bound of the double range between their points: the
// twin's log-likelihood and score are those of the log-sum-exp throughout.
TEST_F(LshuniAcc, ExtremePredictorsGiveTheLogSumExpValues) {
  const struct {
    double level, scale;
  } rows[] = {{0.0, 0.8}, {650.0, 2.0}, {690.0, 6.0}, {750.0, 2.0}, {-650.0, 2.0}, {-690.0, 6.0}, {-750.0, 2.0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.level);
    UniModel m = make_model({'b', 'l', false, 'n', false}, 12, 5);
    m.est[0] = row.level;
    m.est[3] = row.scale;
    double loglik = 0.0;
    std::vector<double> score;
    logit_loglik_and_score(m, loglik, score);
    KernelArgs a = m.args(2);
    lshuni_acc(a);
    testing_kernel::expect_loglik_and_score(a, m, loglik, score, 1e-12, 1e-10);
  }
}

TEST_F(LshuniAcc, NegativeEndpointsFailAFullEvaluation) {
  UniModel m = make_model({'b', 'l', false, 'b', false}, 30, 2);
  m.est[m.est.size() - 2] = -3.0;
  KernelArgs a = m.args(3);
  lshuni_acc(a);
  EXPECT_EQ(a.ifail, 1);
}

}  // namespace
}  // namespace tovik
