#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/packed.hpp"
#include "frame/blocks.hpp"
#include "kernels/kernels.hpp"
#include "../kernels/ord_fixture.hpp"
#include "../kernels/kernel_probe.hpp"

namespace tovik {
namespace {

using testing_ord::BivConfig;
using testing_ord::BivModel;
using testing_ord::make_biv;
using testing_ord::make_ord;
using testing_ord::OrdConfig;
using testing_ord::OrdModel;

using OrderedAcc = testing_kernel::KernelTest;


// Full evaluations, and with `single` the last case alone (a full
// evaluation first leaves its adaptive points in aquad).
template <class Model>
void expect_twins_agree(Model& m, void (*plain)(KernelArgs&), void (*twin)(KernelArgs&), bool single) {
  testing_kernel::expect_twin_equals_double(m, plain, twin);
  if (!single) return;
  KernelArgs fill = m.args(1);
  plain(fill);
  testing_kernel::expect_twin_equals_double_case(m, plain, twin, m.ncase);
}

TEST_F(OrderedAcc, TwinsAgreeWithDoubleKernelsOnOrdinaryData) {
  for (const OrdConfig& cfg : {OrdConfig{'l', false, false, 4}, OrdConfig{'p', true, false, 3},
                               OrdConfig{'l', true, true, 2}, OrdConfig{'p', false, true, 5}}) {
    SCOPED_TRACE(cfg.name());
    OrdModel h = make_ord(cfg, 30, 41, false);
    {
      SCOPED_TRACE("lshord");
      expect_twins_agree(h, lshord, lshord_acc, false);
    }
    OrdModel r = make_ord(cfg, 30, 41);
    {
      SCOPED_TRACE("lshore");
      expect_twins_agree(r, lshore, lshore_acc, true);
    }
  }
  for (const BivConfig& cfg : {BivConfig{'l', 'p', true, true, false, 3, 4}, BivConfig{'p', 'l', false, false, true, 4, 2}}) {
    SCOPED_TRACE(cfg.name());
    BivModel m = make_biv(cfg, 25, 43);
    expect_twins_agree(m, lsbore, lsbore_acc, true);
  }
}

double log_sum_exp(const std::vector<double>& v) {
  const double top = *std::max_element(v.begin(), v.end());
  double s = 0.0;
  for (double x : v) s += std::exp(x - top);
  return top + std::log(s);
}

double log_category(char link, double lo_t, double hi_t, bool has_lo, bool has_hi) {
  auto F = [&](double t) { return link == 'p' ? 0.5 * std::erfc(-t / std::sqrt(2.0)) : 1.0 / (1.0 + std::exp(-t)); };
  return std::log((has_hi ? F(hi_t) : 1.0) - (has_lo ? F(lo_t) : 0.0));
}

// Each case's rows repeated `times` over within the case.
BivModel repeat_cases(const BivModel& m, int times) {
  BivModel r = m;
  std::vector<std::vector<double>> cols(6);
  r.y.clear();
  r.risk.clear();
  r.icase.clear();
  std::int32_t at = 0;
  for (std::int32_t c = 0; c < m.ncase; ++c) {
    const std::int32_t n = m.icase[static_cast<std::size_t>(2 * c)];
    for (int copy = 0; copy < times; ++copy) {
      for (std::int32_t i = at; i < at + n; ++i) {
        for (std::size_t j = 0; j < 6; ++j) cols[j].push_back(m.x[j * static_cast<std::size_t>(m.nobs) + static_cast<std::size_t>(i)]);
        r.y.push_back(m.y[static_cast<std::size_t>(i)]);
        r.risk.push_back(m.risk[static_cast<std::size_t>(i)]);
      }
    }
    r.icase.push_back(times * n);
    r.icase.push_back(0);
    at += n;
  }
  r.nobs = static_cast<std::int32_t>(r.y.size());
  r.x.clear();
  for (const auto& col : cols) r.x.insert(r.x.end(), col.begin(), col.end());
  return r;
}

// Cases so long that their likelihoods leave the double range: the double
// kernels fail, the twins return the log-likelihood that a log-sum-exp
// over the points gives.
TEST_F(OrderedAcc, LongCasesSucceedOnlyInExtendedRange) {
  for (char link : {'l', 'p'}) {
    SCOPED_TRACE(link);
    OrdModel m = make_ord({link, false, false, 4}, 2, 19, true, 700, 900);
    std::vector<double> case_ll;
    std::vector<double> homogeneous(2, 0.0);
    std::int32_t i0 = 0;
    for (std::int32_t c = 0; c < m.ncase; ++c) {
      const std::int32_t n = m.icase[static_cast<std::size_t>(2 * c)];
      std::vector<double> lk;
      for (std::int32_t k = 1; k <= m.nmass; ++k) {
        double l = std::log(m.quad.weight(1, k));
        for (std::int32_t i = i0; i < i0 + n; ++i) {
          const auto y = static_cast<std::int32_t>(m.y[static_cast<std::size_t>(i)]);
          const double eta0 = m.xb(i);
          const double eta = eta0 + m.scale() * m.quad.node(1, k);
          const double lo = y > 1 ? m.est[static_cast<std::size_t>(m.nx + y - 2)] : 0.0;
          const double hi = y < 4 ? m.est[static_cast<std::size_t>(m.nx + y - 1)] : 0.0;
          l += log_category(link, lo - eta, hi - eta, y > 1, y < 4);
          if (k == 1) homogeneous[static_cast<std::size_t>(c)] += log_category(link, lo - eta0, hi - eta0, y > 1, y < 4);
        }
        lk.push_back(l);
      }
      case_ll.push_back(log_sum_exp(lk));
      i0 += n;
    }
    KernelArgs a = m.args(3);
    lshore(a);
    EXPECT_EQ(a.ifail, 1);
    KernelArgs b = m.args(3);
    lshore_acc(b);
    ASSERT_EQ(b.ifail, 0);
    EXPECT_NEAR(b.loglik, case_ll[0] + case_ll[1], 1e-10 * std::fabs(b.loglik));
    for (double v : m.score) EXPECT_TRUE(std::isfinite(v));
    // The case sums of such likelihoods, formed in double precision from
    // the posterior weights, are the derivatives of the log-likelihood.
    testing_kernel::expect_derivatives_match(m, lshore_acc);

    // Single-case mode returns the logarithm as an ordinary number.
    KernelArgs s = m.args(1);
    s.isel = 2;
    lshore_acc(s);
    ASSERT_EQ(s.ifail, 0);
    EXPECT_LT(s.logsel, -706.9);
    EXPECT_NEAR(s.logsel, case_ll[1], 1e-10 * std::fabs(case_ll[1]));

    // The homogeneous model of the same data.
    OrdModel h = m;
    h.est.pop_back();
    KernelArgs c = h.args(2);
    lshord(c);
    EXPECT_EQ(c.ifail, 1);
    KernelArgs d = h.args(2);
    lshord_acc(d);
    ASSERT_EQ(d.ifail, 0);
    EXPECT_NEAR(d.loglik, homogeneous[0] + homogeneous[1], 1e-10 * std::fabs(d.loglik));
  }

  // Both responses of a bivariate model in long cases.
  BivModel longer = repeat_cases(make_biv({'l', 'p', true, false, false, 3, 3}, 3, 23), 250);
  KernelArgs a = longer.args(2);
  lsbore(a);
  EXPECT_EQ(a.ifail, 1);
  KernelArgs b = longer.args(2);
  lsbore_acc(b);
  ASSERT_EQ(b.ifail, 0);
  EXPECT_LT(b.loglik, -3 * 706.9);
  for (double v : longer.score) EXPECT_TRUE(std::isfinite(v));
}

// The highest cut point enters only the probabilities of the two highest
// categories. Without observations there it can stand far out, at 800,
// which puts every case outside the bounds of the twin's double pass (they
// take the whole range of the cut points): the evaluation in `acc` then
// gives what the double pass gives with that cut point in an ordinary place.
TEST_F(OrderedAcc, FarUnusedCutPointTakesTheAccPathToTheSameResults) {
  for (const OrdConfig& cfg : {OrdConfig{'l', true, false, 5}, OrdConfig{'p', false, true, 5}}) {
    SCOPED_TRACE(cfg.name());
    OrdModel near = make_ord(cfg, 30, 53);
    for (double& y : near.y) y = std::min(y, 3.0);
    OrdModel far = near;
    far.est[static_cast<std::size_t>(far.nx + 3)] = 800.0;
    for (std::int32_t ideriv = 1; ideriv <= 3; ++ideriv) {
      SCOPED_TRACE(ideriv);
      KernelArgs a = near.args(ideriv);
      lshore_acc(a);
      ASSERT_EQ(a.ifail, 0);
      KernelArgs b = far.args(ideriv);
      lshore_acc(b);
      ASSERT_EQ(b.ifail, 0);
      EXPECT_NEAR(b.loglik, a.loglik, 1e-12 * std::fabs(a.loglik));
      if (ideriv == 1) continue;
      testing_kernel::expect_close(far.score, near.score, 1e-12);
      testing_kernel::expect_close(far.hess, near.hess, 1e-12);
    }
  }
}

TEST_F(OrderedAcc, ZeroProbabilityCountsAsTheRootOfSmall) {
  OrdModel m = make_ord({'l', false, false, 3}, 1, 1, true, 1, 1);
  m.x = {0.0, 0.0, 0.0};
  m.y = {2.0};
  m.est = {0.0, 0.0, 0.3, 0.3, 0.5};
  m.nmass = 1;
  fill_quadrature(m.quad, 1, 1);
  KernelArgs a = m.args(1);
  lshore_acc(a);
  ASSERT_EQ(a.ifail, 0);
  EXPECT_NEAR(a.loglik, std::log(3.1622776601683795e-154), 1e-9);
  OrdModel h = m;
  h.est.pop_back();
  KernelArgs b = h.args(1);
  lshord_acc(b);
  ASSERT_EQ(b.ifail, 0);
  EXPECT_NEAR(b.loglik, std::log(3.1622776601683795e-154), 1e-9);
}

}  // namespace
}  // namespace tovik
