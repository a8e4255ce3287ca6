// The extended-range twins of the bivariate, bivariate equal-scale and
// trivariate kernels.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "kernels_acc/acc_policy.hpp"

#include "../kernels/multi_fixture.hpp"
#include "../kernels/kernel_probe.hpp"
#include "base/accurate_arithmetic.hpp"
#include "base/packed.hpp"
#include "frame/blocks.hpp"
#include "kernels/kernels.hpp"
#include "kernels/multivariate_kernel.hpp"

namespace tovik {
namespace {

using testing_multi::Config;
using testing_multi::call;
using testing_multi::Kind;
using testing_multi::make_data;
using testing_multi::MultiData;

using MultivariateAcc = testing_kernel::KernelTest;

// The twin as the `_acc` entry points run it, or with its double pass off
// (every case wholly in extended range).
void run_twin(Kind kind, bool double_pass, KernelArgs& a) {
  const ModelKind model = kind == Kind::biv   ? ModelKind::bivariate
                                   : kind == Kind::beq ? ModelKind::bivariate_equal_scale
                                                       : ModelKind::trivariate;
  kernel::MultivariateKernel<acc> k;
  k.bind(a, model);
  k.set_double_pass(double_pass);
  k.run();
}

// Every result of the two paths, bit for bit.
void expect_same_bits(MultiData& m, Kind kind, std::int32_t ideriv) {
  testing_kernel::expect_same_bits(
      m, [kind](KernelArgs& a) { run_twin(kind, false, a); }, [kind](KernelArgs& a) { run_twin(kind, true, a); },
      ideriv);
}

TEST_F(MultivariateAcc, TwinsAgreeWithDoubleKernelsOnOrdinaryData) {
  const bool corr = true, indep = false, off = true, plain = false, adapt = true;
  const std::vector<Config> configs = {
      {Kind::biv, {'b', 'b', 'b'}, {'l', 'l', 'l'}, corr, plain, plain},
      {Kind::biv, {'b', 'p', 'b'}, {'p', 'l', 'l'}, corr, off, adapt},
      {Kind::biv, {'b', 'g', 'b'}, {'c', 'l', 'l'}, indep, plain, plain},
      {Kind::beq, {'g', 'b', 'b'}, {'l', 'c', 'l'}, corr, off, plain},
      {Kind::beq, {'p', 'b', 'b'}, {'l', 'p', 'l'}, corr, plain, adapt},
      {Kind::tri, {'g', 'b', 'p'}, {'l', 'p', 'l'}, corr, off, plain},
      {Kind::tri, {'b', 'g', 'b'}, {'l', 'l', 'c'}, indep, plain, adapt},
  };
  for (const Config& cfg : configs) {
    SCOPED_TRACE(cfg.name());
    MultiData m = make_data(cfg, 12, 31);
    if (cfg.kind == Kind::tri) m.set_mass({6, 4, 4});
    const auto plain = [&](KernelArgs& a) { call(cfg.kind, false, a); };
    const auto twin = [&](KernelArgs& a) { call(cfg.kind, true, a); };
    testing_kernel::expect_twin_equals_double(m, plain, twin, 1e-11);
    if (cfg.adaptive) m.adapt_points_of(4);
    testing_kernel::expect_twin_equals_double_case(m, plain, twin, 4);
  }
}

double log_logit(double y, double eta) { return y != 0.0 ? -std::log1p(std::exp(-eta)) : -std::log1p(std::exp(eta)); }

// log sum over the product grid of w exp(log L), by the log-sum-exp trick in
// double precision, for the correlated logit models of the test below.
double logit_loglik(const MultiData& m) {
  const std::int32_t R = m.R();
  const auto L = testing_multi::factor_rows(m);
  const std::size_t nobs = static_cast<std::size_t>(m.nobs);
  const std::array<std::int32_t, 3> n{m.nmass[0], m.nmass[1], R == 3 ? m.nmass[2] : 1};
  double total = 0.0;
  std::size_t first = 0;
  for (std::int32_t c = 0; c < m.ncase; ++c) {
    const std::size_t cnt = static_cast<std::size_t>(m.icase[static_cast<std::size_t>(2 * c)]);
    std::vector<double> terms;
    for (std::int32_t k0 = 1; k0 <= n[0]; ++k0)
      for (std::int32_t k1 = 1; k1 <= n[1]; ++k1)
        for (std::int32_t k2 = 1; k2 <= n[2]; ++k2) {
          const std::array<double, 3> z{m.quad.node(1, k0), m.quad.node(2, k1), R == 3 ? m.quad.node(3, k2) : 0.0};
          double lw = std::log(m.quad.weight(1, k0)) + std::log(m.quad.weight(2, k1));
          if (R == 3) lw += std::log(m.quad.weight(3, k2));
          for (std::size_t i = first; i < first + cnt; ++i) {
            const std::size_t r = static_cast<std::size_t>(m.risk[i] - 1);
            double eta = m.est[2 * r] * m.x[2 * r * nobs + i] + m.est[2 * r + 1] * m.x[(2 * r + 1) * nobs + i];
            for (std::size_t d = 0; d < 3; ++d) eta += L[r][d] * z[d];
            lw += log_logit(m.y[i], eta);
          }
          terms.push_back(lw);
        }
    const double top = *std::max_element(terms.begin(), terms.end());
    double s = 0.0;
    for (double t : terms) s += std::exp(t - top);
    total += top + std::log(s);
    first += cnt;
  }
  return total;
}

// Cases long enough for every point likelihood to fall below the double
// range: the double kernels fail the evaluation, the twins return the
// log-likelihood with finite derivatives.
TEST_F(MultivariateAcc, LongCasesBeyondTheDoubleRange) {
  for (Kind kind : {Kind::biv, Kind::beq, Kind::tri}) {
    Config cfg{kind, {'b', 'b', 'b'}, {'l', 'l', 'l'}, true, false, false};
    SCOPED_TRACE(cfg.name());
    MultiData m = make_data(cfg, 3, 77, 700, 800);
    m.set_mass({6, 4, 4});
    KernelArgs a = m.args(3);
    call(kind, false, a);
    EXPECT_EQ(a.ifail, 1);
    KernelArgs b = m.args(3);
    call(kind, true, b);
    ASSERT_EQ(b.ifail, 0);
    const double want = logit_loglik(m);
    ASSERT_LT(want / m.ncase, -706.9);
    EXPECT_NEAR(b.loglik, want, 1e-11 * std::fabs(want));
    for (double v : m.score) EXPECT_TRUE(std::isfinite(v));
    for (double v : m.hess) EXPECT_TRUE(std::isfinite(v));
    KernelArgs c = m.args(1);
    c.isel = 2;
    call(kind, true, c);
    ASSERT_EQ(c.ifail, 0);
    EXPECT_LT(c.logsel, -706.9);
  }
}

// The observations run in double precision give what the extended range
// gives, for every family and link, with and without correlation, with
// offsets, adaptive points and sheared adaptive points.
TEST_F(MultivariateAcc, DoublePassAgreesWithTheExtendedRangePath) {
  const bool corr = true, indep = false, off = true, plain = false, adapt = true;
  const std::vector<Config> configs = {
      {Kind::biv, {'b', 'b', 'b'}, {'l', 'l', 'l'}, corr, plain, plain},
      {Kind::biv, {'b', 'p', 'b'}, {'p', 'l', 'l'}, corr, off, adapt},
      {Kind::biv, {'g', 'b', 'b'}, {'l', 'c', 'l'}, corr, plain, adapt, true},
      {Kind::biv, {'b', 'g', 'b'}, {'c', 'l', 'l'}, indep, plain, plain},
      {Kind::beq, {'g', 'b', 'b'}, {'l', 'c', 'l'}, corr, off, plain},
      {Kind::beq, {'p', 'b', 'b'}, {'l', 'p', 'l'}, corr, plain, adapt, true},
      {Kind::tri, {'g', 'b', 'p'}, {'l', 'p', 'l'}, corr, off, plain},
      {Kind::tri, {'b', 'p', 'g'}, {'c', 'l', 'l'}, corr, plain, adapt, true},
      {Kind::tri, {'b', 'g', 'b'}, {'l', 'l', 'c'}, indep, plain, adapt},
  };
  for (const Config& cfg : configs) {
    SCOPED_TRACE(cfg.name());
    MultiData m = make_data(cfg, 12, 41);
    if (cfg.kind == Kind::tri) m.set_mass({6, 4, 4});
    const auto all_acc = [&](KernelArgs& a) { run_twin(cfg.kind, false, a); };
    const auto twin = [&](KernelArgs& a) { run_twin(cfg.kind, true, a); };
    testing_kernel::expect_twin_equals_double(m, all_acc, twin, 1e-12);
    if (cfg.adaptive) m.adapt_points_of(4);
    testing_kernel::expect_twin_equals_double_case(m, all_acc, twin, 4);
  }
}

// Predictors beyond the bounds of the double pass (logit and Poisson 700,
// probit 28, complementary log-log 230, a linear response's sigma above
// 1e40) send the cases through the extended range: the results are its
// own, bit for bit.
TEST_F(MultivariateAcc, PredictorsBeyondTheBoundsTakeTheExtendedRangePath) {
  const struct {
    Config cfg;
    double level;  // added to every response's constant
  } rows[] = {
      {{Kind::biv, {'b', 'b', 'b'}, {'l', 'l', 'l'}, true, false, false}, 705.0},
      {{Kind::biv, {'b', 'b', 'b'}, {'p', 'p', 'l'}, true, false, true, true}, -30.0},
      {{Kind::beq, {'b', 'p', 'b'}, {'l', 'l', 'l'}, true, false, false}, -710.0},
      {{Kind::tri, {'b', 'b', 'b'}, {'l', 'c', 'l'}, false, false, true}, -720.0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.cfg.name());
    MultiData m = make_data(row.cfg, 8, 53, 1, 3);
    if (row.cfg.kind == Kind::tri) m.set_mass({6, 4, 4});
    for (std::int32_t r = 0; r < m.R(); ++r) m.est[static_cast<std::size_t>(2 * r)] += row.level;
    for (std::int32_t ideriv = 1; ideriv <= 3; ++ideriv) expect_same_bits(m, row.cfg.kind, ideriv);
  }
  Config lin{Kind::biv, {'g', 'g', 'b'}, {'l', 'l', 'l'}, true, false, false};
  MultiData m = make_data(lin, 8, 54, 1, 3);
  m.est[static_cast<std::size_t>(m.nx)] = 1e41;
  m.est[static_cast<std::size_t>(m.nx + 1)] = 2e41;
  for (std::int32_t ideriv = 1; ideriv <= 3; ++ideriv) expect_same_bits(m, lin.kind, ideriv);
}

// Cases of a few thousand observations, whose likelihoods lie far below the
// double range: the double pass runs them and agrees with the extended
// range in the log-likelihood and score to the last digits. Their Hessian is
// a difference of sums some thousand times its size, which neither path
// forms to more than about ten digits.
TEST_F(MultivariateAcc, LongCasesRunInDoubleAgreeWithTheExtendedRange) {
  for (Kind kind : {Kind::biv, Kind::tri}) {
    Config cfg{kind, {'b', 'p', 'g'}, {'l', 'l', 'l'}, true, false, true, true};
    SCOPED_TRACE(cfg.name());
    MultiData m = make_data(cfg, 2, 91, 1500, 1700);
    m.set_mass({5, 4, 3});
    const auto all_acc = [&](KernelArgs& a) { run_twin(kind, false, a); };
    const auto twin = [&](KernelArgs& a) { run_twin(kind, true, a); };
    testing_kernel::expect_twin_equals_double(m, all_acc, twin, 1e-9);
    KernelArgs a = m.args(1);
    run_twin(kind, true, a);
    EXPECT_LT(a.loglik / m.ncase, -1000.0);
    KernelArgs d = m.args(1);
    call(kind, false, d);
    EXPECT_EQ(d.ifail, 1);
  }
}

}  // namespace
}  // namespace tovik
