// The extended-range twins of the DEPENDENT and three-level kernels: equal
// to their double kernels on ordinary data, and still right where products
// of likelihoods leave the double range.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/packed.hpp"
#include "frame/blocks.hpp"
#include "kernels/kernels.hpp"
#include "kernels/three_level_kernel.hpp"
#include "kernels_acc/acc_policy.hpp"
#include "../kernels/multilevel_fixture.hpp"
#include "../kernels/kernel_probe.hpp"

namespace tovik {
namespace {

using testing_multilevel::Config;
using testing_multilevel::DepModel;
using testing_multilevel::make_dep_model;
using testing_multilevel::make_mlm_model;
using testing_multilevel::MlmModel;

using MultilevelAcc = testing_kernel::KernelTest;


// Every derivative order, and a single case; `last` is the case whose
// adapted points a full evaluation leaves in aquad.
template <class Model>
void expect_twins_agree(Model& m, void (*plain)(KernelArgs&), void (*twin)(KernelArgs&), std::int32_t last) {
  testing_kernel::expect_twin_equals_double(m, plain, twin, 1e-11);
  testing_kernel::expect_twin_equals_double_case(m, plain, twin, m.cfg.adaptive ? last : 2);
}

TEST_F(MultilevelAcc, DependentTwinAgreesWithDoubleKernel) {
  for (const Config& cfg : testing_multilevel::derivative_configs()) {
    SCOPED_TRACE(cfg.name());
    DepModel m = make_dep_model(cfg, 20, 41, false);
    expect_twins_agree(m, lshdep, lshdep_acc, m.ncase);
  }
}

TEST_F(MultilevelAcc, ThreeLevelTwinAgreesWithDoubleKernel) {
  for (const Config& cfg : testing_multilevel::derivative_configs()) {
    SCOPED_TRACE(cfg.name());
    MlmModel m = make_mlm_model(cfg, 10, 43);
    expect_twins_agree(m, lshmlm, lshmlm_acc, m.ncase3);
  }
}

// The twin walks the level-3 cases it can in double precision; walking
// them wholly in `acc` instead gives the same numbers to rounding.
void twin_walk(KernelArgs& a, bool in_double) { kernel::run_kept<kernel::ThreeLevelKernel<acc>>(a, in_double); }

void expect_walks_agree(MlmModel& m, std::int32_t isel = 0) {
  for (std::int32_t ideriv = 1; ideriv <= 3; ++ideriv) {
    SCOPED_TRACE(ideriv);
    KernelArgs a = m.args(ideriv);
    a.isel = isel;
    twin_walk(a, false);
    ASSERT_EQ(a.ifail, 0);
    const std::vector<double> s = m.score, h = m.hess;
    KernelArgs b = m.args(ideriv);
    b.isel = isel;
    twin_walk(b, true);
    ASSERT_EQ(b.ifail, 0);
    if (isel != 0) {
      EXPECT_NEAR(b.logsel, a.logsel, 1e-12 * std::fabs(a.logsel));
      EXPECT_EQ(b.sgnsel, a.sgnsel);
    }
    EXPECT_NEAR(b.loglik, a.loglik, 1e-12 * std::fabs(a.loglik));
    if (ideriv >= 2) {
      testing_kernel::expect_close(m.score, s, 1e-12);
      testing_kernel::expect_close(m.hess, h, 1e-12);
    }
  }
}

TEST_F(MultilevelAcc, ThreeLevelTwinDoubleWalkEqualsItsWalkInAcc) {
  for (const Config& cfg : testing_multilevel::derivative_configs()) {
    SCOPED_TRACE(cfg.name());
    MlmModel m = make_mlm_model(cfg, 12, 47);
    expect_walks_agree(m);
    if (cfg.adaptive) {
      KernelArgs fill = m.args(1);  // a full evaluation leaves the last case's points in aquad
      lshmlm_acc(fill);
    }
    expect_walks_agree(m, cfg.adaptive ? m.ncase3 : 3);
  }
}

// Cases beyond the bounds of the double walk beside ordinary ones: a
// predictor beyond +-700 (the double kernel's logit mean overflows there)
// or the probit bound in one level-3 case, a level-3 scale that takes the
// outer points beyond the complementary log-log bound in every case, and a
// linear response with a sigma beyond 1e40. The twin walks those in `acc`,
// with the same numbers as the walk wholly in `acc`.
TEST_F(MultilevelAcc, ThreeLevelTwinWalksCasesBeyondTheBoundsInAcc) {
  const struct {
    const char* what;
    Config cfg;
    void (*change)(MlmModel&);
    bool double_fails;
  } rows[] = {
      {"logit predictor beyond 700", {'b', 'l', false, false},
       [](MlmModel& m) { m.x[static_cast<std::size_t>(m.nobs) + 5] = 2000.0; }, true},
      {"Poisson predictor below -700", {'p', 'l', false, true},
       [](MlmModel& m) { m.x[static_cast<std::size_t>(m.nobs) + 7] = -1500.0; }, false},
      {"probit predictor beyond 28", {'b', 'p', false, false},
       [](MlmModel& m) { m.x[static_cast<std::size_t>(m.nobs) + 3] = 70.0; }, false},
      {"complementary log-log level-3 scale", {'b', 'c', false, false},
       [](MlmModel& m) { m.est.back() = 120.0; }, false},
      {"linear response and sigma beyond 1e40", {'g', 'l', false, false},
       [](MlmModel& m) {
         m.y[4] = 1e41;
         m.est[3] = 1e45;
       },
       false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    MlmModel m = make_mlm_model(row.cfg, 12, 53);
    row.change(m);
    if (row.double_fails) {
      KernelArgs d = m.args(1);
      lshmlm(d);
      EXPECT_EQ(d.ifail, 1);
    }
    expect_walks_agree(m);
  }
}

// A sigma so small that squared residuals over the variance leave the
// double range: no case can be walked in double precision.
TEST_F(MultilevelAcc, ThreeLevelTwinTinySigmaIsWalkedInAcc) {
  MlmModel m = make_mlm_model({'g', 'l', false, false}, 4, 59);
  m.est[3] = 1e-41;
  std::fill(m.y.begin(), m.y.end(), 0.0);
  std::fill(m.x.begin() + m.nobs, m.x.end(), 0.0);
  m.est[0] = 0.0;
  m.est[m.est.size() - 2] = 0.0;
  m.est.back() = 0.0;
  for (std::int32_t ideriv = 1; ideriv <= 3; ++ideriv) {
    KernelArgs a = m.args(ideriv);
    twin_walk(a, false);
    const double loglik = a.loglik;
    const std::int32_t ifail = a.ifail;
    const std::vector<double> s = m.score;
    KernelArgs b = m.args(ideriv);
    twin_walk(b, true);
    EXPECT_EQ(b.ifail, ifail);
    EXPECT_EQ(b.loglik, loglik);
    EXPECT_EQ(m.score, s);
  }
}

// One DEPENDENT case of 2,000 binary observations without random effect:
// its likelihood, near 0.5^2000, is 0 in double precision and fails; the
// twin returns the sum of the observations' log-likelihoods.
TEST_F(MultilevelAcc, LongDependentCaseSucceedsOnlyInExtendedRange) {
  DepModel m = make_dep_model({'b', 'l', false, false}, 1, 3, true);
  const std::int32_t n = 2000;
  testing_uni::Rng rng(8);
  m.nobs = n;
  m.icase = {n, 0};
  m.x.assign(5 * static_cast<std::size_t>(n), 0.0);
  m.y.assign(static_cast<std::size_t>(n), 0.0);
  m.risk.assign(static_cast<std::size_t>(n), 1);
  double expect = 0.0;
  for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
    const bool second = i % 3 == 0;
    m.risk[i] = second ? 2 : 1;
    const double v = rng.normal();
    m.x[(second ? 2 : 0) * static_cast<std::size_t>(n) + i] = 1.0;
    m.x[(second ? 3 : 1) * static_cast<std::size_t>(n) + i] = v;
    m.y[i] = rng.uniform() < 0.5 ? 1.0 : 0.0;
    const double eta = second ? m.est[2] + m.est[3] * v : m.est[0] + m.est[1] * v;
    expect += (m.y[i] != 0 ? eta : 0.0) - std::log1p(std::exp(eta));
  }
  m.nmass(1) = 1;
  fill_quadrature(m.quad, 1, 1);
  KernelArgs a = m.args(1);
  lshdep(a);
  EXPECT_EQ(a.ifail, 1);
  KernelArgs b = m.args(3);
  lshdep_acc(b);
  ASSERT_EQ(b.ifail, 0);
  EXPECT_NEAR(b.loglik, expect, 1e-11 * std::fabs(expect));
  EXPECT_LT(b.loglik, -706.9);
  for (double v : m.score) EXPECT_TRUE(std::isfinite(v));
}

// The log-likelihood and score of a binary DEPENDENT model (logit or
// probit link, the two blocks of columns, fixed points), by the log-sum-exp
// over the points in double precision.
void dependent_loglik_and_score(const DepModel& m, double& loglik, std::vector<double>& score) {
  const std::size_t np = m.est.size(), nx = static_cast<std::size_t>(m.nx);
  const std::size_t nobs = static_cast<std::size_t>(m.nobs);
  loglik = 0.0;
  score.assign(np, 0.0);
  std::size_t first = 0;
  for (std::int32_t c = 0; c < m.ncase; ++c) {
    const std::size_t n = static_cast<std::size_t>(m.icase[2 * static_cast<std::size_t>(c)]);
    std::vector<double> lk, gk;
    for (std::int32_t k = 1; k <= m.nmass(1); ++k) {
      const double z = m.quad.node(1, k);
      double s = 0.0;
      std::vector<double> g(np, 0.0);
      for (std::size_t at = first; at < first + n; ++at) {
        const std::size_t srow = nx + static_cast<std::size_t>(m.risk[at] - 1);
        double eta = m.est[srow] * z;
        for (std::size_t j = 0; j < nx; ++j) eta += m.est[j] * m.x[j * nobs + at];
        const bool success = m.y[at] != 0.0;
        double r = 0.0;
        if (m.cfg.link == 'p') {
          const double q = success ? eta : -eta;
          const double tail = 0.5 * std::erfc(-q / std::sqrt(2.0));
          s += std::log(tail);
          // The density with the root of 2 pi that the kernels use (2 pi
          // rounded to single precision).
          r = (success ? 1.0 : -1.0) * std::exp(-0.5 * eta * eta) / 2.5066283095076436 / tail;
        } else {
          s += (success ? eta : 0.0) - testing_kernel::softplus(eta);
          r = (success ? 1.0 : 0.0) - 1.0 / (1.0 + std::exp(-eta));
        }
        for (std::size_t j = 0; j < nx; ++j) g[j] += r * m.x[j * nobs + at];
        g[srow] += r * z;
      }
      lk.push_back(s + std::log(m.quad.weight(1, k)));
      gk.insert(gk.end(), g.begin(), g.end());
    }
    testing_kernel::add_log_sum_exp(lk, gk, np, loglik, score);
    first += n;
  }
}

// Predictors within the bounds of the twin's double pass, beyond them (and
// beyond the double range of exp) and crossing them between the points of
// a case: the twin's log-likelihood and score are those of the log-sum-exp
// throughout.
TEST_F(MultilevelAcc, DependentTwinOnEitherSideOfTheDoublePassBounds) {
  const struct {
    char link;
    double level, scale;
  } rows[] = {{'l', 0.0, 0.8},  {'l', 650.0, 2.0},  {'l', 690.0, 6.0}, {'l', 750.0, 2.0}, {'l', -650.0, 2.0},
              {'l', -690.0, 6.0}, {'l', -750.0, 2.0}, {'p', 0.0, 0.8},   {'p', 20.0, 3.0},  {'p', -20.0, 3.0},
              {'p', 30.0, 0.5},  {'p', -30.0, 0.5}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(1, row.link) + " " + std::to_string(row.level));
    DepModel m = make_dep_model({'b', row.link, false, false}, 12, 5);
    m.est[0] = m.est[2] = row.level;
    m.est[4] = row.scale;
    double loglik = 0.0;
    std::vector<double> score;
    dependent_loglik_and_score(m, loglik, score);
    KernelArgs a = m.args(2);
    lshdep_acc(a);
    testing_kernel::expect_loglik_and_score(a, m, loglik, score, 1e-12, 1e-10);
  }
}

// A DEPENDENT case of 2,000 binary observations with both scales: the
// double kernel fails, the twin runs the observations in double precision
// and gives the log-sum-exp value, with the score and information its own
// log-likelihood's derivatives.
TEST_F(MultilevelAcc, LongDependentCaseWithScalesInExtendedRange) {
  for (char link : {'l', 'p'}) {
    SCOPED_TRACE(link);
    DepModel m = make_dep_model({'b', link, false, false}, 1, 3, true);
    const std::size_t n = 2000;
    testing_uni::Rng rng(9);
    m.nobs = static_cast<std::int32_t>(n);
    m.icase = {m.nobs, 0};
    m.x.assign(5 * n, 0.0);
    m.y.assign(n, 0.0);
    m.risk.assign(n, 1);
    for (std::size_t i = 0; i < n; ++i) {
      const bool second = i % 3 == 0;
      m.risk[i] = second ? 2 : 1;
      m.x[(second ? 2 : 0) * n + i] = 1.0;
      m.x[(second ? 3 : 1) * n + i] = rng.normal();
      m.y[i] = rng.uniform() < 0.5 ? 1.0 : 0.0;
    }
    KernelArgs a = m.args(1);
    lshdep(a);
    EXPECT_EQ(a.ifail, 1);
    double loglik = 0.0;
    std::vector<double> score;
    dependent_loglik_and_score(m, loglik, score);
    KernelArgs b = m.args(3);
    lshdep_acc(b);
    EXPECT_LT(b.loglik, -706.9);
    testing_kernel::expect_loglik_and_score(b, m, loglik, score, 1e-11, 1e-9);
    testing_kernel::expect_derivatives_match(m, lshdep_acc);
  }
}

// A level-3 case of 900 level-2 cases: the product of their likelihoods
// falls far below the double range, so lshmlm fails where lshmlm_acc
// returns the log-likelihood. With s3 = 0 that is the sum over the level-2
// cases of their own log-likelihoods (the two-level model of the level-2
// cases), up to the rounding of the level-3 weights' sum.
TEST_F(MultilevelAcc, ManyLevelTwoCasesUnderflowOnlyInDouble) {
  MlmModel m = make_mlm_model({'b', 'l', false, false}, 1, 19, 900, 900, 3);
  m.est.back() = 0.0;
  KernelArgs a = m.args(1);
  lshmlm(a);
  EXPECT_EQ(a.ifail, 1);
  KernelArgs b = m.args(3);
  lshmlm_acc(b);
  ASSERT_EQ(b.ifail, 0);
  EXPECT_LT(b.loglik, -706.9);

  // The same observations as 900 separate level-3 cases stay in range.
  MlmModel split = m;
  for (std::int32_t c = 0; c < m.ncase2; ++c) split.icase[static_cast<std::size_t>(2 * c + 1)] = 1;
  split.ncase3 = m.ncase2;
  split.adaptive_points(split.ncase3, 2);
  KernelArgs c = split.args(1);
  lshmlm(c);
  ASSERT_EQ(c.ifail, 0);
  EXPECT_NEAR(b.loglik, c.loglik, 1e-7 * std::fabs(c.loglik));
}

}  // namespace
}  // namespace tovik
