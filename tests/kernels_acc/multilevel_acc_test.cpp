// The extended-range twins of the DEPENDENT and three-level kernels: equal
// to their double kernels on ordinary data, and still right where products
// of likelihoods leave the double range.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "fit/packed.hpp"
#include "frame/blocks.hpp"
#include "kernels/kernels.hpp"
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
