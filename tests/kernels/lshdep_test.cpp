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
using testing_multilevel::DepModel;
using testing_multilevel::make_dep_model;

using Lshdep = testing_kernel::KernelTest;

// Both column layouts: the usual two blocks, and columns shared by the two
// kinds, where only sums kept per kind give the right information.
TEST_F(Lshdep, DerivativesMatchCentralDifferences) {
  for (const bool blocks : {true, false}) {
    for (const Config& cfg : testing_multilevel::derivative_configs()) {
      SCOPED_TRACE(cfg.name() + (blocks ? " blocks" : " shared columns"));
      DepModel m = make_dep_model(cfg, 30, 11, blocks);
      testing_kernel::expect_derivatives_match(m, lshdep);
    }
  }
}

// The univariate kernel on the same data, with its one scale in place of
// the DEPENDENT model's two.
struct UniResult {
  double loglik = 0.0;
  std::vector<double> score, hess;
};
UniResult univariate(DepModel& m, double scale) {
  std::vector<double> est(m.est.begin(), m.est.end() - 2);
  est.push_back(scale);
  std::vector<std::int32_t> endind(2 * static_cast<std::size_t>(m.ncase), 0);
  UniResult r;
  r.score.assign(est.size(), 0.0);
  r.hess.assign(est.size() * (est.size() + 1) / 2, 0.0);
  KernelArgs a = m.args(3);
  a.est = est;
  a.npar = static_cast<std::int32_t>(est.size());
  a.npack = static_cast<std::int32_t>(r.hess.size());
  a.score = r.score;
  a.hess = r.hess;
  a.endind = endind;
  a.endtyp = Endpoints::none;
  lshuni(a);
  EXPECT_EQ(a.ifail, 0);
  r.loglik = a.loglik;
  return r;
}

// Equal scales: one random intercept with that scale for every observation,
// the univariate model; its scale's derivatives are the sums over the two.
TEST_F(Lshdep, EqualScalesAreTheUnivariateModel) {
  for (const Config& cfg : testing_multilevel::derivative_configs()) {
    SCOPED_TRACE(cfg.name());
    DepModel m = make_dep_model(cfg, 25, 3, false);
    // Zero-based positions of the two scales; s1 is also the number of parameters that both models
    // share, and the position of the single scale in the univariate result.
    const std::size_t s1 = m.est.size() - 2, s2 = s1 + 1;
    m.est[s2] = m.est[s1];
    KernelArgs a = m.args(3);
    lshdep(a);
    ASSERT_EQ(a.ifail, 0);
    const std::vector<double> score = m.score, hess = m.hess;
    const UniResult u = univariate(m, m.est[s1]);
    EXPECT_NEAR(a.loglik, u.loglik, 1e-11 * std::fabs(u.loglik));
    for (std::size_t j = 0; j < s1; ++j) EXPECT_NEAR(score[j], u.score[j], 1e-9) << j;
    // Chain rule: moving one common scale moves s1 and s2 together, so its derivative is the sum
    // of the two partial ones.
    EXPECT_NEAR(score[s1] + score[s2], u.score[s1], 1e-9);
    // Takes zero-based indices and shifts them for packed_offset, which counts from 1. The calls
    // below keep the row at or above the column, as the lower triangle is stored.
    const auto h = [&](std::size_t j, std::size_t l) {
      return hess[packed_offset(static_cast<std::int32_t>(j + 1), static_cast<std::int32_t>(l + 1))];
    };
    const auto hu = [&](std::size_t j, std::size_t l) {
      return u.hess[packed_offset(static_cast<std::int32_t>(j + 1), static_cast<std::int32_t>(l + 1))];
    };
    for (std::size_t j = 0; j < s1; ++j) {
      for (std::size_t l = 0; l <= j; ++l) EXPECT_NEAR(h(j, l), hu(j, l), 1e-8) << j << "," << l;
      EXPECT_NEAR(h(s1, j) + h(s2, j), hu(s1, j), 1e-8) << j;
    }
    // The same chain rule applied twice counts the cross term twice: entries 3, -1 and 2 for
    // (s1,s1), (s2,s1) and (s2,s2) would give 3 - 2 + 2 = 3.
    EXPECT_NEAR(h(s1, s1) + 2 * h(s2, s1) + h(s2, s2), hu(s1, s1), 1e-8);
  }
}

// A case of kind-1 observations only does not see s2: its score is 0 and
// so is its row of the information, and the case is the univariate case
// with scale s1.
TEST_F(Lshdep, CaseOfOneKindIgnoresTheOtherScale) {
  for (const Config& cfg : {Config{'b', 'p', false, false}, Config{'g', 'l', true, false}}) {
    SCOPED_TRACE(cfg.name());
    DepModel m = make_dep_model(cfg, 12, 9, true);
    // Case 4 becomes all kind 1, in the block layout.
    std::int32_t first = 0;
    // Observation counts sit in the even slots of icase, so counts of 3, 2 and 4 in slots 0, 2 and
    // 4 put the start of case 4 at observation 9.
    for (std::int32_t c = 0; c < 3; ++c) first += m.icase[static_cast<std::size_t>(2 * c)];
    for (std::int32_t i = first; i < first + m.icase[6]; ++i) {
      const std::size_t n = static_cast<std::size_t>(m.nobs);
      const std::size_t at = static_cast<std::size_t>(i);
      m.risk[at] = 1;
      // x is stored by column. The covariate is in column 1 or column 3 depending on the kind,
      // with 0 in the other, so the sum finds it for both. It has to be taken before those columns
      // are overwritten; the row then becomes 1, v, 0, 0.
      const double v = m.x[n + at] + m.x[3 * n + at];
      m.x[at] = 1.0;
      m.x[n + at] = v;
      m.x[2 * n + at] = 0.0;
      m.x[3 * n + at] = 0.0;
    }
    KernelArgs a = m.args(3);
    a.isel = 4;
    lshdep(a);
    ASSERT_EQ(a.ifail, 0);
    const std::int32_t s2 = m.npar();
    // Exact zeros are expected, not small numbers: no term for s2 may be added at all.
    EXPECT_EQ(m.score[static_cast<std::size_t>(s2 - 1)], 0.0);
    for (std::int32_t l = 1; l <= s2; ++l) EXPECT_EQ(m.hess[packed_offset(s2, l)], 0.0) << l;
    // The coefficients of kind 2 do not act on the case either.
    EXPECT_EQ(m.score[2], 0.0);
    EXPECT_EQ(m.score[3], 0.0);
  }
}

// Every observation of kind 1: the univariate model with scale s1, whatever
// s2 is.
TEST_F(Lshdep, AllOfKindOneIsTheUnivariateModel) {
  // The columns are shared by both kinds, so risk can be overwritten without making the design
  // disagree with it.
  DepModel m = make_dep_model({'p', 'l', true, true}, 15, 21, false);
  std::fill(m.risk.begin(), m.risk.end(), 1);
  KernelArgs a = m.args(1);
  lshdep(a);
  ASSERT_EQ(a.ifail, 0);
  const UniResult u = univariate(m, m.est[m.est.size() - 2]);
  EXPECT_NEAR(a.loglik, u.loglik, 1e-11 * std::fabs(u.loglik));
}

// One point at node 0, and a model without scales: the homogeneous model.
TEST_F(Lshdep, WithoutRandomEffectIsTheHomogeneousModel) {
  DepModel m = make_dep_model({'b', 'l', false, false}, 20, 4, true);
  double expect = 0.0;
  for (std::int32_t i = 0; i < m.nobs; ++i) {
    double eta = 0.0;
    for (std::int32_t j = 0; j < m.nx; ++j)
      eta += m.est[static_cast<std::size_t>(j)] * m.x[static_cast<std::size_t>(j) * static_cast<std::size_t>(m.nobs) + static_cast<std::size_t>(i)];
    // One Bernoulli term, y * eta - log(1 + exp(eta)); at eta = 0 it is -log 2 for either
    // response.
    expect += (m.y[static_cast<std::size_t>(i)] != 0 ? eta : 0.0) - std::log1p(std::exp(eta));
  }
  // The count and the points change together. With the node at 0 the scales multiply 0, which is
  // why their scores and rows below are exactly 0.
  m.nmass(1) = 1;
  fill_quadrature(m.quad, 1, 1);
  KernelArgs a = m.args(3);
  lshdep(a);
  ASSERT_EQ(a.ifail, 0);
  EXPECT_NEAR(a.loglik, expect, 1e-11 * std::fabs(expect));
  for (std::int32_t s = m.npar() - 1; s <= m.npar(); ++s) {
    EXPECT_EQ(m.score[static_cast<std::size_t>(s - 1)], 0.0);
    for (std::int32_t l = 1; l <= m.npar(); ++l) EXPECT_EQ(m.hess[packed_offset(s, l)], 0.0);
  }
  // Cutting both scales off est changes the parameter count, so new arguments are built rather
  // than reusing a.
  m.est.resize(m.est.size() - 2);
  KernelArgs b = m.args(3);
  lshdep(b);
  ASSERT_EQ(b.ifail, 0);
  EXPECT_NEAR(b.loglik, expect, 1e-11 * std::fabs(expect));
}

TEST_F(Lshdep, ItemsThatDoNotDescribeTheDataFail) {
  struct Case {
    const char* what;
    // Applied after the arguments are built, so an entry can damage either the data they refer to
    // or the arguments themselves.
    void (*spoil)(DepModel&, KernelArgs&);
    std::int32_t ifail = ifail_setup;  // 1 for a numeric failure
  };
  const Case cases[] = {
      {"risk 3", [](DepModel& m, KernelArgs&) { m.risk[5] = 3; }},
      {"risk 0", [](DepModel& m, KernelArgs&) { m.risk[0] = 0; }},
      {"risk too short", [](DepModel&, KernelArgs& a) { a.risk = a.risk.first(a.risk.size() - 1); }},
      {"parameter count", [](DepModel&, KernelArgs& a) { a.npar += 1; }},
      {"more observations than data", [](DepModel&, KernelArgs& a) { a.nobs += 2; }},
      {"selected case out of range", [](DepModel& m, KernelArgs& a) { a.isel = m.ncase + 1; }},
      {"logit mean overflows", [](DepModel& m, KernelArgs&) { m.est[0] = 800.0; }, 1},
  };
  for (const Case& c : cases) {
    // A new model for each entry keeps one entry's damage out of the next.
    DepModel m = make_dep_model({'b', 'l', false, false}, 10, 1, true);
    KernelArgs a = m.args(3);
    c.spoil(m, a);
    lshdep(a);
    EXPECT_EQ(a.ifail, c.ifail) << c.what;
  }
}

// The trace block has no condition on the number of points.
TEST_F(Lshdep, TraceBlockListsBothScales) {
  testing_kernel::TraceCapture trace("lshdep");
  ASSERT_TRUE(trace.open());
  DepModel m = make_dep_model({'g', 'l', false, false}, 8, 3);
  m.nmass(1) = 1;
  fill_quadrature(m.quad, 1, 1);
  KernelArgs a = m.args(3);
  a.iterno = 5;
  a.istat = 4;
  lshdep(a);
  ASSERT_EQ(a.ifail, 0);
  const std::vector<std::string> got = trace.lines();
  ASSERT_EQ(got.size(), 11u);
  EXPECT_EQ(got[0], "Iteration    5 (converged)");
  EXPECT_EQ(got[4].substr(0, 12), "beta(  4) = ");
  EXPECT_EQ(got[5].substr(0, 12), "sigma_e   = ");
  EXPECT_EQ(got[6].substr(0, 12), "scale1    = ");
  EXPECT_EQ(got[7].substr(0, 12), "scale2    = ");
  EXPECT_EQ(got[8].substr(0, 16), "gradient norm = ");
  EXPECT_EQ(got[9].substr(0, 17), "log likelihood = ");
  EXPECT_EQ(got[10], " ");
}

}  // namespace
}  // namespace tovik
