// The bivariate, bivariate equal-scale and trivariate kernels.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "fit/lshess.hpp"
#include "base/packed.hpp"
#include "frame/blocks.hpp"
#include "frame/channels.hpp"
#include "frame/format.hpp"
#include "frame/writers.hpp"
#include "kernels/kernels.hpp"
#include "multi_fixture.hpp"
#include "kernel_probe.hpp"
#include "uni_fixture.hpp"

namespace tovik {
namespace {

using testing_multi::Config;
using testing_multi::call;
using testing_multi::factor_rows;
using testing_multi::Kind;
using testing_multi::make_data;
using testing_multi::MultiData;

using MultivariateKernel = testing_kernel::KernelTest;

std::vector<Config> derivative_configs() {
  const bool corr = true, indep = false, off = true, plain = false, adapt = true;
  return {
      {Kind::biv, {'b', 'b', 'b'}, {'l', 'l', 'l'}, corr, plain, plain},
      {Kind::biv, {'b', 'p', 'b'}, {'p', 'l', 'l'}, corr, off, plain},
      {Kind::biv, {'b', 'g', 'b'}, {'c', 'l', 'l'}, indep, plain, plain},
      {Kind::biv, {'g', 'g', 'b'}, {'l', 'l', 'l'}, corr, plain, adapt},
      {Kind::biv, {'p', 'b', 'b'}, {'l', 'p', 'l'}, indep, off, adapt},
      {Kind::biv, {'g', 'b', 'b'}, {'l', 'c', 'l'}, corr, off, plain},
      {Kind::beq, {'b', 'b', 'b'}, {'l', 'l', 'l'}, corr, plain, plain},
      {Kind::beq, {'g', 'p', 'b'}, {'l', 'l', 'l'}, corr, off, plain},
      {Kind::beq, {'b', 'g', 'b'}, {'p', 'l', 'l'}, corr, plain, adapt},
      {Kind::tri, {'b', 'b', 'b'}, {'l', 'l', 'l'}, corr, plain, plain},
      {Kind::tri, {'g', 'b', 'p'}, {'l', 'p', 'l'}, corr, off, plain},
      {Kind::tri, {'b', 'g', 'b'}, {'c', 'l', 'l'}, indep, plain, plain},
      {Kind::tri, {'p', 'g', 'g'}, {'l', 'l', 'l'}, corr, plain, adapt},
      {Kind::tri, {'g', 'b', 'g'}, {'l', 'l', 'l'}, indep, off, adapt},
      // Adaptive points that follow a correlated posterior.
      {Kind::biv, {'b', 'p', 'b'}, {'l', 'l', 'l'}, corr, plain, adapt, true},
      {Kind::beq, {'g', 'b', 'b'}, {'l', 'p', 'l'}, corr, off, adapt, true},
      {Kind::tri, {'p', 'b', 'g'}, {'l', 'l', 'l'}, corr, plain, adapt, true},
  };
}

MultiData small_data(const Config& cfg, std::uint64_t seed) {
  MultiData m = make_data(cfg, cfg.kind == Kind::tri ? 12 : 20, seed);
  if (cfg.kind == Kind::tri) m.set_mass({6, 4, 4});
  return m;
}

// The score against central differences of the log-likelihood and the
// observed information against central differences of the score, both in
// the coordinates of the factor of the covariance matrix.
TEST_F(MultivariateKernel, DerivativesMatchCentralDifferencesInFactorCoordinates) {
  for (const Config& cfg : derivative_configs()) {
    SCOPED_TRACE(cfg.name());
    MultiData m = small_data(cfg, 11);
    testing_kernel::expect_derivatives_match(m, [&cfg](KernelArgs& a) { call(cfg.kind, false, a); });
  }
}

// Response r of the data as a univariate model of its own, with the scale
// s and dimension r's rule.
testing_uni::UniModel univariate_part(const MultiData& m, std::int32_t r, double scale) {
  testing_uni::UniModel u;
  const std::size_t ri = static_cast<std::size_t>(r - 1);
  u.cfg = {m.cfg.family[ri], m.cfg.link[ri], m.cfg.offset, 'n', false};
  u.nx = 2;
  std::vector<double> c0, c1, off;
  std::size_t i = 0;
  for (std::int32_t c = 0; c < m.ncase; ++c) {
    std::int32_t n = 0;
    for (std::int32_t k = 0; k < m.icase[static_cast<std::size_t>(2 * c)]; ++k, ++i) {
      if (m.risk[i] != r) continue;
      ++n;
      c0.push_back(m.x[(2 * ri) * static_cast<std::size_t>(m.nobs) + i]);
      c1.push_back(m.x[(2 * ri + 1) * static_cast<std::size_t>(m.nobs) + i]);
      off.push_back(m.x[(static_cast<std::size_t>(m.nx) + ri) * static_cast<std::size_t>(m.nobs) + i]);
      u.y.push_back(m.y[i]);
    }
    u.icase.insert(u.icase.end(), {n, 0});
  }
  u.ncase = m.ncase;
  u.nobs = static_cast<std::int32_t>(u.y.size());
  u.x = c0;
  u.x.insert(u.x.end(), c1.begin(), c1.end());
  u.x.insert(u.x.end(), off.begin(), off.end());
  u.endind.assign(static_cast<std::size_t>(2 * u.ncase), 0);
  u.nmass = m.nmass[ri];
  fill_quadrature(u.quad, 1, u.nmass);
  u.est = {m.est[2 * ri], m.est[2 * ri + 1]};
  if (m.cfg.family[ri] == 'g') {
    std::int32_t slot = m.nx;
    for (std::int32_t q = 0; q < r; ++q) slot += m.cfg.family[static_cast<std::size_t>(q)] == 'g';
    u.est.push_back(m.est[static_cast<std::size_t>(slot - 1)]);
  }
  u.est.push_back(scale);
  return u;
}

// Independent random effects, or correlated ones at zero correlation, give
// the sum of the responses' univariate log-likelihoods, with each
// response's coefficients, sigma and scale scored as in its own model and no
// information between the responses. The correlated trivariate model's
// third scale slot is -l33, scored with the opposite sign.
TEST_F(MultivariateKernel, UncorrelatedEffectsGiveSumsOfUnivariateModels) {
  const std::vector<Config> configs = {
      {Kind::biv, {'b', 'g', 'b'}, {'l', 'l', 'l'}, false, true, false},
      {Kind::biv, {'p', 'b', 'b'}, {'l', 'p', 'l'}, true, false, false},
      {Kind::tri, {'b', 'g', 'b'}, {'c', 'l', 'l'}, false, false, false},
      {Kind::tri, {'g', 'b', 'p'}, {'l', 'l', 'l'}, true, true, false},
  };
  for (const Config& cfg : configs) {
    SCOPED_TRACE(cfg.name());
    MultiData m = make_data(cfg, 15, 29, 1, 3);
    m.set_mass({8, 6, 4});
    const std::int32_t R = m.R();
    const std::int32_t b = m.b();
    if (cfg.corr) {
      for (std::int32_t k = b + R; k < m.npar(); ++k) m.est[static_cast<std::size_t>(k)] = 0.0;
    }
    KernelArgs a = m.args(3);
    call(cfg.kind, false, a);
    ASSERT_EQ(a.ifail, 0);
    double sum = 0.0;
    std::vector<std::int32_t> slot_of;  // multivariate slot of each univariate parameter, per response
    for (std::int32_t r = 1; r <= R; ++r) {
      testing_uni::UniModel u = univariate_part(m, r, m.est[static_cast<std::size_t>(b + r - 1)]);
      KernelArgs ua = u.args(3);
      lshuni(ua);
      ASSERT_EQ(ua.ifail, 0);
      sum += ua.loglik;
      std::vector<std::int32_t> slots = {2 * (r - 1), 2 * (r - 1) + 1};
      if (cfg.family[static_cast<std::size_t>(r - 1)] == 'g') {
        std::int32_t s = m.nx;
        for (std::int32_t q = 0; q < r; ++q) s += cfg.family[static_cast<std::size_t>(q)] == 'g';
        slots.push_back(s - 1);
      }
      slots.push_back(b + r - 1);
      const double sign_scale = (cfg.kind == Kind::tri && cfg.corr && r == 3) ? -1.0 : 1.0;
      for (std::size_t p = 0; p < slots.size(); ++p) {
        const double sg = p + 1 == slots.size() ? sign_scale : 1.0;
        EXPECT_NEAR(m.score[static_cast<std::size_t>(slots[p])], sg * u.score[p], 1e-9)
            << "response " << r << " slot " << slots[p] + 1;
        for (std::size_t q = 0; q <= p; ++q) {
          const double sq = q + 1 == slots.size() ? sign_scale : 1.0;
          EXPECT_NEAR(
              m.hess[packed_offset(slots[p] + 1, slots[q] + 1)],
              sg * sq * u.hess[packed_offset(static_cast<std::int32_t>(p) + 1, static_cast<std::int32_t>(q) + 1)], 1e-8)
              << "response " << r;
        }
        slot_of.push_back(slots[p]);
      }
      // Nothing between this response's parameters and the earlier ones'.
      for (std::int32_t s : slots)
        for (std::int32_t t : slot_of)
          if (std::find(slots.begin(), slots.end(), t) == slots.end()) {
            EXPECT_NEAR(m.hess[packed_offset(s + 1, t + 1)], 0.0, 1e-9);
          }
    }
    EXPECT_NEAR(a.loglik, sum, 1e-10 * std::fabs(sum));
  }
}

// The equal-scale model is the bivariate model with both scales tied.
TEST_F(MultivariateKernel, EqualScaleIsBivariateWithTiedScales) {
  for (const Config& cfg : {Config{Kind::beq, {'b', 'b', 'b'}, {'l', 'p', 'l'}, true, true, false},
                            Config{Kind::beq, {'g', 'p', 'b'}, {'l', 'l', 'l'}, true, false, true}}) {
    SCOPED_TRACE(cfg.name());
    MultiData e = make_data(cfg, 20, 41);
    Config bc = cfg;
    bc.kind = Kind::biv;
    MultiData v = e;
    v.cfg = bc;
    const std::int32_t b = e.b();
    const double s = e.est[static_cast<std::size_t>(b)], rho = e.est[static_cast<std::size_t>(b + 1)];
    v.est.resize(static_cast<std::size_t>(b));
    v.est.insert(v.est.end(), {s, s, rho});
    KernelArgs ea = e.args(3);
    lshbeq(ea);
    KernelArgs va = v.args(3);
    lshbiv(va);
    ASSERT_EQ(ea.ifail, 0);
    ASSERT_EQ(va.ifail, 0);
    EXPECT_NEAR(ea.loglik, va.loglik, 1e-12 * std::fabs(va.loglik));
    for (std::int32_t j = 1; j <= b; ++j) {
      EXPECT_NEAR(e.score[static_cast<std::size_t>(j - 1)], v.score[static_cast<std::size_t>(j - 1)], 1e-10);
      for (std::int32_t l = 1; l <= j; ++l)
        EXPECT_NEAR(e.hess[packed_offset(j, l)], v.hess[packed_offset(j, l)], 1e-10);
    }
    // A step of the common scale along its own direction moves l22 and l21
    // of both models alike; the bivariate model also moves l11 = s.
    const double root = std::sqrt(1 - rho * rho);
    EXPECT_NEAR(e.score[static_cast<std::size_t>(b)] * root + e.score[static_cast<std::size_t>(b + 1)] * rho,
                v.score[static_cast<std::size_t>(b)] + v.score[static_cast<std::size_t>(b + 1)] * root +
                    v.score[static_cast<std::size_t>(b + 2)] * rho,
                1e-10);
  }
}

// ---- the linear models in closed form -----------------------------------------

// Cholesky factor of a symmetric positive definite matrix in place (lower
// triangle); the log determinant.
double cholesky(std::vector<double>& a, std::size_t n) {
  double logdet = 0.0;
  for (std::size_t j = 0; j < n; ++j) {
    double d = a[j * n + j];
    for (std::size_t k = 0; k < j; ++k) d -= a[j * n + k] * a[j * n + k];
    const double l = std::sqrt(d);
    a[j * n + j] = l;
    logdet += 2.0 * std::log(l);
    for (std::size_t i = j + 1; i < n; ++i) {
      double s = a[i * n + j];
      for (std::size_t k = 0; k < j; ++k) s -= a[i * n + k] * a[j * n + k];
      a[i * n + j] = s / l;
    }
  }
  return logdet;
}

// The marginal log-likelihood of a linear multivariate model with normal
// random effects: each case's responses are jointly normal with covariance
// Z G Z' + diag(sigma^2), G the random effects' covariance. 2 pi as the
// kernels take it (single precision).
double exact_gaussian_loglik(const MultiData& m, const std::vector<double>& est) {
  const std::int32_t R = m.R();
  const std::int32_t b = m.b();
  std::array<double, 3> s{}, sig{};
  std::array<std::array<double, 3>, 3> rho{};
  for (std::int32_t r = 0; r < R; ++r) {
    rho[static_cast<std::size_t>(r)][static_cast<std::size_t>(r)] = 1.0;
    sig[static_cast<std::size_t>(r)] = est[static_cast<std::size_t>(m.nx + r)];
  }
  if (m.cfg.kind == Kind::beq) {
    s = {est[static_cast<std::size_t>(b)], est[static_cast<std::size_t>(b)], 0.0};
    rho[0][1] = rho[1][0] = est[static_cast<std::size_t>(b + 1)];
  } else {
    for (std::int32_t r = 0; r < R; ++r) s[static_cast<std::size_t>(r)] = est[static_cast<std::size_t>(b + r)];
    if (m.cfg.corr && R == 2) rho[0][1] = rho[1][0] = est[static_cast<std::size_t>(b + 2)];
    if (m.cfg.corr && R == 3) {
      rho[0][1] = rho[1][0] = est[static_cast<std::size_t>(b + 3)];
      rho[0][2] = rho[2][0] = est[static_cast<std::size_t>(b + 4)];
      rho[1][2] = rho[2][1] = est[static_cast<std::size_t>(b + 5)];
    }
  }
  const std::size_t nobs = static_cast<std::size_t>(m.nobs);
  double total = 0.0;
  std::size_t first = 0;
  for (std::int32_t c = 0; c < m.ncase; ++c) {
    const std::size_t n = static_cast<std::size_t>(m.icase[static_cast<std::size_t>(2 * c)]);
    std::vector<double> cov(n * n), res(n);
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t oi = first + i;
      const std::size_t ri = static_cast<std::size_t>(m.risk[oi] - 1);
      double eta = est[2 * ri] * m.x[2 * ri * nobs + oi] + est[2 * ri + 1] * m.x[(2 * ri + 1) * nobs + oi];
      if (m.cfg.offset) eta += m.x[(static_cast<std::size_t>(m.nx) + ri) * nobs + oi];
      res[i] = m.y[oi] - eta;
      for (std::size_t j = 0; j < n; ++j) {
        const std::size_t rj = static_cast<std::size_t>(m.risk[first + j] - 1);
        cov[i * n + j] = s[ri] * s[rj] * rho[ri][rj] + (i == j ? sig[ri] * sig[ri] : 0.0);
      }
    }
    const double logdet = cholesky(cov, n);
    // Forward substitution: |L^-1 r|^2 = r' cov^-1 r.
    double quad = 0.0;
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i) {
      double t = res[i];
      for (std::size_t k = 0; k < i; ++k) t -= cov[i * n + k] * v[k];
      v[i] = t / cov[i * n + i];
      quad += v[i] * v[i];
    }
    total += -0.5 * (static_cast<double>(n) * std::log(6.2831854820251465) + logdet + quad);
    first += n;
  }
  return total;
}

// A linear bivariate (and trivariate) model with correlated random
// intercepts against its Gaussian marginal likelihood: the log-likelihood,
// and the score against differences of the exact log-likelihood in the
// factor coordinates. The quadrature rule's rounded nodes and weights bound
// the agreement.
TEST_F(MultivariateKernel, LinearModelsMatchTheirGaussianMarginalLikelihood) {
  struct Case {
    Config cfg;
    std::vector<double> re;  // the random-effect parameters, after the sigmas
    std::array<std::int32_t, 3> mass;
  };
  const std::vector<Case> cases = {
      {{Kind::biv, {'g', 'g', 'b'}, {'l', 'l', 'l'}, true, true, false}, {0.7, 0.5, 0.45}, {20, 20, 1}},
      {{Kind::biv, {'g', 'g', 'b'}, {'l', 'l', 'l'}, true, false, false}, {0.6, 0.8, -0.7}, {24, 24, 1}},
      {{Kind::biv, {'g', 'g', 'b'}, {'l', 'l', 'l'}, false, false, false}, {0.6, 0.8}, {20, 40, 1}},
      // rho = 1: response 2 follows z1 alone.
      {{Kind::biv, {'g', 'g', 'b'}, {'l', 'l', 'l'}, true, false, false}, {0.6, 0.5, 1.0}, {20, 4, 1}},
      {{Kind::beq, {'g', 'g', 'b'}, {'l', 'l', 'l'}, true, false, false}, {0.6, 0.3}, {20, 20, 1}},
      {{Kind::tri, {'g', 'g', 'g'}, {'l', 'l', 'l'}, true, false, false},
       {0.6, 0.5, 0.7, 0.4, -0.3, 0.35},
       {20, 20, 20}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.cfg.name());
    MultiData m = make_data(tc.cfg, 25, 61, 0, 3);
    m.set_mass(tc.mass);
    m.est.resize(static_cast<std::size_t>(m.b()));
    m.est.insert(m.est.end(), tc.re.begin(), tc.re.end());
    KernelArgs a = m.args(2);
    call(tc.cfg.kind, false, a);
    ASSERT_EQ(a.ifail, 0);
    const double exact = exact_gaussian_loglik(m, m.est);
    EXPECT_NEAR(a.loglik, exact, 2e-7 * std::fabs(exact));
    if (tc.re.back() == 1.0) continue;  // no factor coordinates to differ in on the boundary
    const std::vector<double> c = m.to_coordinates(m.est);
    for (std::int32_t j = 0; j < m.npar(); ++j) {
      const double h = 1e-5;
      std::vector<double> up = c, dn = c;
      up[static_cast<std::size_t>(j)] += h;
      dn[static_cast<std::size_t>(j)] -= h;
      const double fd = (exact_gaussian_loglik(m, m.to_model(up)) - exact_gaussian_loglik(m, m.to_model(dn))) / (2 * h);
      EXPECT_NEAR(m.score[static_cast<std::size_t>(j)], fd, 2e-5 * (1 + std::fabs(fd))) << "score " << j + 1;
    }
  }
}

// ---- edge cases -----------------------------------------------------------------

// One point per dimension at node 0: the random effects drop out, their
// slots get zero score and information, and the log-likelihood is that of
// the model without random-effect slots (the fits without random effects).
TEST_F(MultivariateKernel, OnePointIsTheHomogeneousModel) {
  for (const Config& cfg : {derivative_configs()[1], derivative_configs()[2], derivative_configs()[7],
                            derivative_configs()[10], derivative_configs()[11]}) {
    SCOPED_TRACE(cfg.name());
    Config plain = cfg;
    plain.adaptive = false;
    MultiData m = make_data(plain, 15, 3);
    m.set_mass({1, 1, 1});
    KernelArgs a = m.args(3);
    call(cfg.kind, false, a);
    ASSERT_EQ(a.ifail, 0);
    for (std::int32_t j = m.b() + 1; j <= m.npar(); ++j) {
      EXPECT_EQ(m.score[static_cast<std::size_t>(j - 1)], 0.0) << j;
      for (std::int32_t l = 1; l <= m.npar(); ++l) EXPECT_EQ(m.hess[packed_offset(j, l)], 0.0) << j << "," << l;
    }
    const std::vector<double> s = m.score;
    const double ll = a.loglik;
    m.est.resize(static_cast<std::size_t>(m.b()));
    KernelArgs b = m.args(3);
    call(cfg.kind, false, b);
    ASSERT_EQ(b.ifail, 0);
    EXPECT_NEAR(b.loglik, ll, 1e-12 * std::fabs(ll));
    for (std::int32_t j = 0; j < m.b(); ++j)
      EXPECT_NEAR(m.score[static_cast<std::size_t>(j)], s[static_cast<std::size_t>(j)], 1e-12);
  }
}

// The initial fits of correlated models run with independent effects and
// keep the correlation slots, on which nothing depends.
TEST_F(MultivariateKernel, CorrelationSlotsOfIndependentEvaluationsAreInert) {
  for (Kind kind : {Kind::biv, Kind::tri}) {
    Config cfg{kind, {'b', 'g', 'p'}, {'l', 'l', 'l'}, false, false, false};
    MultiData m = make_data(cfg, 15, 8);
    KernelArgs a = m.args(3);
    call(kind, false, a);
    ASSERT_EQ(a.ifail, 0);
    const double ll = a.loglik;
    const std::vector<double> s = m.score, h = m.hess;
    const std::int32_t np = m.npar();
    const std::int32_t extra = kind == Kind::biv ? 1 : 3;
    for (std::int32_t k = 0; k < extra; ++k) m.est.push_back(0.3);
    KernelArgs b = m.args(3);
    call(kind, false, b);
    ASSERT_EQ(b.ifail, 0);
    EXPECT_EQ(b.loglik, ll);
    for (std::int32_t j = 1; j <= m.npar(); ++j) {
      EXPECT_EQ(m.score[static_cast<std::size_t>(j - 1)], j <= np ? s[static_cast<std::size_t>(j - 1)] : 0.0);
      for (std::int32_t l = 1; l <= j; ++l)
        EXPECT_EQ(m.hess[packed_offset(j, l)], j <= np ? h[packed_offset(j, l)] : 0.0) << j << "," << l;
    }
  }
}

// Responses in log form share one exponential per point: a linear response
// with a log-likelihood far above the overflow limit and a logit one far
// below it stay in range together. With a probit second response the
// linear one takes its own exponential, which overflows.
TEST_F(MultivariateKernel, LogFormResponsesShareOneExponentialPerPoint) {
  for (char link2 : {'l', 'p'}) {
    Config cfg{Kind::biv, {'g', 'b', 'b'}, {'l', link2, 'l'}, false, false, false};
    MultiData m = make_data(cfg, 1, 4, 0, 0);
    // One case: 130 exact linear responses with sigma 0.001 (log density
    // about 5.99 each), 40 logit failures at eta = 20.
    m.x.clear();
    m.y.clear();
    m.risk.clear();
    std::vector<double> c0, c1, c2, c3;
    for (std::int32_t i = 0; i < 170; ++i) {
      const bool lin = i < 130;
      c0.push_back(lin ? 1.0 : 0.0);
      c1.push_back(0.0);
      c2.push_back(lin ? 0.0 : 1.0);
      c3.push_back(0.0);
      m.y.push_back(lin ? 0.25 : 0.0);
      m.risk.push_back(lin ? 1 : 2);
    }
    for (auto* col : {&c0, &c1, &c2, &c3}) m.x.insert(m.x.end(), col->begin(), col->end());
    m.nobs = 170;
    m.icase = {170, 0};
    m.set_mass({1, 1, 1});
    m.est = {0.25, 0.0, link2 == 'l' ? 20.0 : 4.0, 0.0, 0.001, 0.5, 0.5, 0.2};
    KernelArgs a = m.args(1);
    lshbiv(a);
    if (link2 == 'l') {
      ASSERT_EQ(a.ifail, 0);
      const double lin = -0.5 * std::log(6.2831854820251465 * 1e-6);
      EXPECT_NEAR(a.loglik, 130 * lin - 40 * (20.0 + std::log1p(std::exp(-20.0))), 1e-8);
    } else {
      EXPECT_EQ(a.ifail, 1);
    }
  }
}

// Values the correlated predictors cannot take fail the evaluation, as do
// items that do not describe the data.
TEST_F(MultivariateKernel, UnusableParametersAndItemsFailTheEvaluation) {
  struct Bad {
    const char* what;
    Kind kind;
    bool corr;
    void (*change)(MultiData&, KernelArgs&);
    std::int32_t ifail = 1;  // ifail_setup for items that do not describe the model
  };
  const std::vector<Bad> bad = {
      {"biv |rho| > 1", Kind::biv, true, [](MultiData& m, KernelArgs&) { m.est.back() = 1.2; }},
      {"beq |rho| > 1", Kind::beq, true, [](MultiData& m, KernelArgs&) { m.est.back() = -1.01; }},
      {"tri |rho12| = 1", Kind::tri, true, [](MultiData& m, KernelArgs&) { m.est[m.est.size() - 3] = 1.0; }},
      {"tri not a correlation matrix", Kind::tri, true,
       [](MultiData& m, KernelArgs&) {
         m.est[m.est.size() - 3] = 0.9;
         m.est[m.est.size() - 2] = 0.9;
         m.est[m.est.size() - 1] = -0.9;
       }},
      {"NaN parameter", Kind::biv, true, [](MultiData& m, KernelArgs&) { m.est[1] = std::nan(""); }},
      {"NaN correlation", Kind::tri, true, [](MultiData& m, KernelArgs&) { m.est.back() = std::nan(""); }},
      {"risk out of range", Kind::biv, true, [](MultiData& m, KernelArgs&) { m.risk[3] = 3; }, ifail_setup},
      {"risk 0", Kind::tri, false, [](MultiData& m, KernelArgs&) { m.risk[0] = 0; }, ifail_setup},
      {"short risk", Kind::biv, false, [](MultiData&, KernelArgs& a) { a.risk = a.risk.first(a.risk.size() - 1); }, ifail_setup},
      {"nx1 beyond nx", Kind::biv, true, [](MultiData&, KernelArgs& a) { a.nx1 = a.nx + 1; }, ifail_setup},
      {"nx1 + nx2 beyond nx", Kind::tri, true, [](MultiData&, KernelArgs& a) { a.nx2 = a.nx; }, ifail_setup},
      {"npar of neither model", Kind::biv, true,
       [](MultiData&, KernelArgs& a) {
         a.npar -= 1;
         a.npack = a.npar * (a.npar + 1) / 2;
       }, ifail_setup},
      {"correlated with independent slots", Kind::tri, true,
       [](MultiData&, KernelArgs& a) {
         a.npar -= 3;
         a.npack = a.npar * (a.npar + 1) / 2;
       }, ifail_setup},
      {"nsig not the linear count", Kind::biv, true, [](MultiData&, KernelArgs& a) { a.nsig = 0; }, ifail_setup},
      {"offset column outside x", Kind::tri, true,
       [](MultiData& m, KernelArgs& a) {
         a.ioff(3) = 1;
         a.offcol(3) = m.nx + 4;
       }, ifail_setup},
      {"zero sigma", Kind::beq, true, [](MultiData& m, KernelArgs&) { m.est[static_cast<std::size_t>(m.nx)] = 0.0; }},
  };
  for (const Bad& t : bad) {
    SCOPED_TRACE(t.what);
    Config cfg{t.kind, {'g', 'b', 'p'}, {'l', 'l', 'l'}, t.corr, false, false};
    MultiData m = make_data(cfg, 10, 2);
    KernelArgs a = m.args(3);
    t.change(m, a);  // in place: the items still see the data
    call(t.kind, false, a);
    EXPECT_EQ(a.ifail, t.ifail);
  }
}

// Correlations on the boundary of the correlation matrices, as the
// optimiser's conversion from the factor can leave them, are evaluated even
// where rounding puts 1 - rho^2 or the determinant a little below 0; beyond
// rounding they fail.
TEST_F(MultivariateKernel, CorrelationsOnTheBoundaryWithinRounding) {
  {
    Config cfg{Kind::biv, {'g', 'b', 'b'}, {'l', 'l', 'l'}, true, false, false};
    MultiData m = make_data(cfg, 10, 2);
    m.est.back() = 1.0;
    KernelArgs a = m.args(1);
    lshbiv(a);
    ASSERT_EQ(a.ifail, 0);
    m.est.back() = std::nextafter(1.0, 2.0);
    KernelArgs b = m.args(1);
    lshbiv(b);
    ASSERT_EQ(b.ifail, 0);
    EXPECT_NEAR(b.loglik, a.loglik, 1e-12 * std::fabs(a.loglik));
    m.est.back() = 1.0 + 1e-9;
    KernelArgs c = m.args(1);
    lshbiv(c);
    EXPECT_EQ(c.ifail, 1);
  }
  {
    // r23 = r12 r13 + sqrt((1 - r12^2)(1 - r13^2)): a singular matrix.
    Config cfg{Kind::tri, {'g', 'b', 'b'}, {'l', 'l', 'l'}, true, false, false};
    MultiData m = make_data(cfg, 10, 2);
    const std::size_t n = m.est.size();
    for (double r23 : {0.96, std::nextafter(0.96, 1.0), std::nextafter(std::nextafter(0.96, 1.0), 1.0)}) {
      m.est[n - 3] = 0.6;
      m.est[n - 2] = 0.8;
      m.est[n - 1] = r23;
      KernelArgs a = m.args(3);
      lshtri(a);
      EXPECT_EQ(a.ifail, 0) << r23;
    }
    m.est[n - 1] = 0.97;
    KernelArgs b = m.args(1);
    lshtri(b);
    EXPECT_EQ(b.ifail, 1);
  }
}

TEST_F(MultivariateKernel, OneCaseEqualsThatCaseAlone) {
  for (const Config& cfg : {derivative_configs()[0], derivative_configs()[7], derivative_configs()[10]}) {
    SCOPED_TRACE(cfg.name());
    MultiData m = make_data(cfg, 1, 4, 2, 3);
    KernelArgs a = m.args(1);
    call(cfg.kind, false, a);
    KernelArgs b = m.args(1);
    b.isel = 1;
    call(cfg.kind, false, b);
    ASSERT_EQ(a.ifail, 0);
    ASSERT_EQ(b.ifail, 0);
    EXPECT_DOUBLE_EQ(a.loglik, b.logsel);
    EXPECT_EQ(b.sgnsel, 1);
    EXPECT_EQ(b.loglik, 0.0);
  }
}

// Trial points of the optimiser want no information: the log-likelihood
// and score are those of a full evaluation, the information stays zero.
TEST_F(MultivariateKernel, InformationNotWantedLeavesItZero) {
  for (const Config& cfg : {derivative_configs()[1], derivative_configs()[7], derivative_configs()[12]}) {
    SCOPED_TRACE(cfg.name());
    MultiData m = small_data(cfg, 9);
    for (std::int32_t ideriv : {2, 3}) {
      KernelArgs a = m.args(ideriv);
      call(cfg.kind, false, a);
      ASSERT_EQ(a.ifail, 0);
      const std::vector<double> s = m.score;
      KernelArgs b = m.args(ideriv);
      b.information_wanted = false;
      call(cfg.kind, false, b);
      ASSERT_EQ(b.ifail, 0);
      EXPECT_EQ(b.loglik, a.loglik);
      EXPECT_EQ(m.score, s);
      for (double v : m.hess) EXPECT_EQ(v, 0.0);
    }
  }
}

TEST_F(MultivariateKernel, AdaptivePointsOfEveryDimensionAreLeftForTheLastCase) {
  for (const Config& cfg : {derivative_configs()[3], derivative_configs()[12]}) {
    SCOPED_TRACE(cfg.name());
    MultiData m = small_data(cfg, 8);
    const auto kernel = [&cfg](KernelArgs& a) { call(cfg.kind, false, a); };
    if (cfg.kind == Kind::tri)
      testing_kernel::expect_last_case_points_left(m, kernel, {1, 2, 3});
    else
      testing_kernel::expect_last_case_points_left(m, kernel, {1, 2});
  }
}

// The dispatcher takes these kernels by the model flags, and their twins
// for any arithmetic letter but "f".
TEST_F(MultivariateKernel, DispatcherChoosesTheseKernels) {
  for (const Config& cfg : {derivative_configs()[0], derivative_configs()[6], derivative_configs()[9]}) {
    SCOPED_TRACE(cfg.name());
    MultiData m = make_data(cfg, 10, 6);
    KernelArgs a = m.args(1);
    call(cfg.kind, false, a);
    ASSERT_EQ(a.ifail, 0);
    KernelArgs b = m.args(1);
    lshess(b);
    ASSERT_EQ(b.ifail, 0);
    EXPECT_EQ(b.loglik, a.loglik);
    KernelArgs c = m.args(1);
    c.arith = Arithmetic::accurate;
    lshess(c);
    ASSERT_EQ(c.ifail, 0);
    EXPECT_NEAR(c.loglik, a.loglik, 1e-12 * std::fabs(a.loglik));
  }
}

// The trace block: a line per parameter with its label, written whatever
// the number of mass points.
TEST_F(MultivariateKernel, TraceBlocksLabelEveryParameter) {
  struct Case {
    Config cfg;
    std::vector<std::string> labels;  // after the beta lines
  };
  const std::vector<Case> cases = {
      {{Kind::biv, {'g', 'g', 'b'}, {'l', 'l', 'l'}, true, false, false},
       {"sigma1           = ", "sigma2           = ", "scale1           = ", "scale2           = ", "rho        = "}},
      {{Kind::biv, {'b', 'g', 'b'}, {'l', 'l', 'l'}, false, false, false},
       {"sigma2           = ", "scale1           = ", "scale2           = "}},
      {{Kind::beq, {'g', 'b', 'b'}, {'l', 'p', 'l'}, true, false, false},
       {"sigma1           = ", "scale           = ", "rho        = "}},
      {{Kind::tri, {'g', 'b', 'g'}, {'l', 'l', 'l'}, true, false, false},
       {"sigma1     = ", "sigma3     = ", "scale1     = ", "scale2     = ", "scale3     = ", "rho12   = ", "rho13   = ",
        "rho23   = "}},
      {{Kind::tri, {'b', 'g', 'b'}, {'l', 'l', 'l'}, false, false, false},
       {"sigma2     = ", "scale1     = ", "scale2     = ", "scale3     = "}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.cfg.name());
    testing_kernel::TraceCapture trace("multivariate");
    ASSERT_TRUE(trace.open());
    MultiData m = make_data(tc.cfg, 6, 3);
    m.set_mass({1, 1, 1});
    KernelArgs a = m.args(3);
    a.iterno = 1;
    call(tc.cfg.kind, false, a);
    ASSERT_EQ(a.ifail, 0);
    const std::vector<std::string> got = trace.lines();
    const std::size_t nx = static_cast<std::size_t>(m.nx);
    ASSERT_EQ(got.size(), 1 + nx + tc.labels.size() + 3);
    EXPECT_EQ(got[0], "Iteration    1");
    for (std::size_t j = 0; j < nx; ++j) EXPECT_EQ(got[1 + j].substr(0, 5), "beta(");
    for (std::size_t k = 0; k < tc.labels.size(); ++k) {
      const std::string& l = got[1 + nx + k];
      EXPECT_EQ(l.substr(0, tc.labels[k].size()), tc.labels[k]);
      // The estimate shown is the model's own parameter, the score that of
      // the kernel's coordinate.
      const std::size_t j = nx + k;
      EXPECT_EQ(l, Line().A(tc.labels[k]).G(14, 4, m.est[j]).A(" [").F(14, 4, m.score[j]).A("]").str());
    }
    EXPECT_EQ(got[got.size() - 3].substr(0, 16), "gradient norm = ");
    EXPECT_EQ(got[got.size() - 2].substr(0, 17), "log likelihood = ");
  }
}

// ---- adaptive points that follow the posterior covariance ------------------------

// The lower Cholesky factor of the symmetric n x n matrix S (n <= 3).
std::array<std::array<double, 3>, 3> lower_factor(const std::array<std::array<double, 3>, 3>& S, std::size_t n) {
  std::vector<double> a(n * n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) a[i * n + j] = S[i][j];
  cholesky(a, n);
  std::array<std::array<double, 3>, 3> L{};
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j <= i; ++j) L[i][j] = a[i * n + j];
  return L;
}

struct Posterior {
  std::vector<double> mean, scale, shear;  // (3, cases) each, as aqmean, aqscal, aqshear
  std::vector<double> marginal;            // (3, cases): the posterior standard deviations
};

// Each case's posterior of the independent effects u of a linear model:
// precision I + sum_i l_r l_r' / sigma_r^2 over its observations (l_r the
// factor row of the observation's response), mean the covariance times
// sum_i l_r e_i / sigma_r^2 with e_i the residual of the fixed part.
Posterior exact_posterior(const MultiData& m) {
  const std::size_t R = static_cast<std::size_t>(m.R());
  const auto L = factor_rows(m);
  const std::size_t nobs = static_cast<std::size_t>(m.nobs);
  Posterior p;
  std::size_t first = 0;
  for (std::int32_t c = 0; c < m.ncase; ++c) {
    std::array<std::array<double, 3>, 3> prec{};
    std::array<double, 3> h{};
    for (std::size_t d = 0; d < R; ++d) prec[d][d] = 1.0;
    const std::size_t n = static_cast<std::size_t>(m.icase[static_cast<std::size_t>(2 * c)]);
    for (std::size_t i = first; i < first + n; ++i) {
      const std::size_t r = static_cast<std::size_t>(m.risk[i] - 1);
      const double sig = m.est[static_cast<std::size_t>(m.nx) + r];
      double res = m.y[i] - m.est[2 * r] * m.x[2 * r * nobs + i] - m.est[2 * r + 1] * m.x[(2 * r + 1) * nobs + i];
      if (m.cfg.offset) res -= m.x[(static_cast<std::size_t>(m.nx) + r) * nobs + i];
      for (std::size_t d = 0; d < R; ++d) {
        h[d] += L[r][d] * res / (sig * sig);
        for (std::size_t e = 0; e < R; ++e) prec[d][e] += L[r][d] * L[r][e] / (sig * sig);
      }
    }
    first += n;
    // The covariance: the inverse of the precision, column by column
    // through its factor.
    const auto F = lower_factor(prec, R);
    std::array<std::array<double, 3>, 3> cov{};
    for (std::size_t col = 0; col < R; ++col) {
      std::array<double, 3> v{};
      for (std::size_t i = 0; i < R; ++i) {
        double t = i == col ? 1.0 : 0.0;
        for (std::size_t k = 0; k < i; ++k) t -= F[i][k] * v[k];
        v[i] = t / F[i][i];
      }
      for (std::size_t i = R; i-- > 0;) {
        double t = v[i];
        for (std::size_t k = i + 1; k < R; ++k) t -= F[k][i] * cov[k][col];
        cov[i][col] = t / F[i][i];
      }
    }
    const auto C = lower_factor(cov, R);
    for (std::size_t d = 0; d < 3; ++d) {
      double mu = 0.0;
      for (std::size_t e = 0; e < R; ++e) mu += cov[d][e] * h[e];
      p.mean.push_back(d < R ? mu : 0.0);
      p.scale.push_back(d < R ? C[d][d] : 1.0);
      p.marginal.push_back(d < R ? std::sqrt(cov[d][d]) : 1.0);
    }
    p.shear.insert(p.shear.end(), {C[1][0], R > 2 ? C[2][0] : 0.0, R > 2 ? C[2][1] : 0.0});
  }
  return p;
}

struct GaussianCase {
  Config cfg;
  std::vector<double> re;  // the random-effect parameters, after the sigmas
  std::array<std::int32_t, 3> mass;
};

// Linear models whose cases have posteriors with correlated effects.
std::vector<GaussianCase> gaussian_cases() {
  return {
      {{Kind::biv, {'g', 'g', 'b'}, {'l', 'l', 'l'}, true, false, true, true}, {0.9, 1.3, 0.8}, {4, 4, 1}},
      {{Kind::beq, {'g', 'g', 'b'}, {'l', 'l', 'l'}, true, true, true, true}, {1.1, -0.75}, {4, 4, 1}},
      {{Kind::tri, {'g', 'g', 'g'}, {'l', 'l', 'l'}, true, false, true, true},
       {0.9, 1.2, 1.0, 0.7, -0.5, -0.2},
       {4, 4, 4}},
  };
}

MultiData gaussian_data(const GaussianCase& tc) {
  MultiData m = make_data(tc.cfg, 6, 73, 2, 6);
  m.set_mass(tc.mass);
  m.est.resize(static_cast<std::size_t>(m.b()));
  m.est.insert(m.est.end(), tc.re.begin(), tc.re.end());
  return m;
}

// On a Gaussian posterior, points that follow its mean and the Cholesky
// factor of its covariance make the integrand a constant: four points a
// dimension integrate the marginal likelihood as well as the rule's
// rounded nodes allow (about 2e-9 relative), in double and in the extended
// range alike, where the points of the marginal standard deviations alone
// miss it by 1e-4 to 2e-3.
TEST_F(MultivariateKernel, ShearedPointsIntegrateAGaussianPosteriorWithFewPoints) {
  for (const GaussianCase& tc : gaussian_cases()) {
    SCOPED_TRACE(tc.cfg.name());
    MultiData m = gaussian_data(tc);
    const Posterior p = exact_posterior(m);
    m.aqmean = p.mean;
    m.aqscal = p.scale;
    m.aqshear = p.shear;
    const double exact = exact_gaussian_loglik(m, m.est);
    KernelArgs a = m.args(1);
    call(tc.cfg.kind, false, a);
    ASSERT_EQ(a.ifail, 0);
    EXPECT_NEAR(a.loglik, exact, 2e-8 * std::fabs(exact));
    KernelArgs t = m.args(1);
    call(tc.cfg.kind, true, t);
    ASSERT_EQ(t.ifail, 0);
    EXPECT_NEAR(t.loglik, a.loglik, 1e-12 * std::fabs(exact));

    m.aqscal = p.marginal;
    m.aqshear.clear();
    KernelArgs u = m.args(1);
    call(tc.cfg.kind, false, u);
    ASSERT_EQ(u.ifail, 0);
    EXPECT_GT(std::fabs(u.loglik - exact), 1e-5 * std::fabs(exact));
  }
}

// The adaptive loop finds each case's posterior mean and the Cholesky
// factor of its covariance: exact, to the rule's rounding, on a Gaussian
// posterior.
TEST_F(MultivariateKernel, AdaptiveLoopFollowsEachCasesPosteriorCovariance) {
  for (const GaussianCase& tc : gaussian_cases()) {
    SCOPED_TRACE(tc.cfg.name());
    MultiData m = gaussian_data(tc);
    m.set_mass({8, 8, tc.cfg.kind == Kind::tri ? 8 : 1});
    const Posterior p = exact_posterior(m);
    AdaptivePoints pts;
    ASSERT_TRUE(testing_kernel::adapt_from_the_start(m.args(1), pts, m.ncase, 1e-12));
    for (std::size_t i = 0; i < p.mean.size(); ++i) {
      if (static_cast<std::int32_t>(i % 3) >= m.R()) continue;
      EXPECT_NEAR(pts.aqmean[i], p.mean[i], 1e-6) << "mean " << i;
      EXPECT_NEAR(pts.aqscal[i], p.scale[i], 1e-6) << "scale " << i;
      EXPECT_NEAR(pts.aqshear[i], p.shear[i], 1e-6) << "shear " << i;
    }
    // The points found give the likelihood of the exact ones.
    KernelArgs f = m.args(1);
    f.aqmean = pts.aqmean;
    f.aqscal = pts.aqscal;
    f.aqshear = pts.aqshear;
    call(tc.cfg.kind, false, f);
    ASSERT_EQ(f.ifail, 0);
    const double exact = exact_gaussian_loglik(m, m.est);
    EXPECT_NEAR(f.loglik, exact, 2e-7 * std::fabs(exact));
  }
}

}  // namespace
}  // namespace tovik
