#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/blocks.hpp"
#include "kernels/kernel_parts.hpp"
#include "kernels/response_terms.hpp"

namespace tovik {
namespace {

using kernel::LinearScale;
using kernel::PointShifts;
using kernel::Response;

// The terms of one observation at every point, from the vector blocks
// (shifts prepared once, as a kernel does per case) and point by point
// through response_term.
struct Terms {
  bool ok = true;
  std::vector<double> acc, e, d;
};

template <Response R>
Terms blocks(double y, double logfact, double base, const std::vector<double>& shift) {
  const std::int32_t K = static_cast<std::int32_t>(shift.size());
  PointShifts<double> ps;
  std::vector<double> room(shift.size());
  ps.set(shift.data(), K, room.data());
  Terms t;
  const bool log_form = true;
  t.acc.assign(shift.size(), 0.0);
  std::vector<double> prod(shift.size(), 1.0), h(shift.size()), u(shift.size()), tt(shift.size());
  t.e.assign(shift.size(), 0.0);
  t.d.assign(shift.size(), 0.0);
  kernel::start_points<R>(log_form, K, t.acc.data(), prod.data());
  FlowFlag flag;
  const LinearScale<double> lin{};
  t.ok = kernel::observation_terms<R, true>(y, logfact, base, ps, K, lin, t.acc.data(), prod.data(), t.e.data(),
                                              t.d.data(), h.data(), u.data(), tt.data(), flag);
  kernel::close_points<R>(K, t.acc.data(), prod.data());
  return t;
}

template <Response R>
Terms points(double y, double logfact, double base, const std::vector<double>& shift) {
  Terms t;
  t.acc.assign(shift.size(), 0.0);
  t.e.assign(shift.size(), 0.0);
  t.d.assign(shift.size(), 0.0);
  FlowFlag flag;
  const LinearScale<double> lin{};
  for (std::size_t k = 0; k < shift.size(); ++k) {
    double h = 0.0, u = 0.0, tt = 0.0, prod = 1.0;
    // The logit term as the double kernels take it point by point, its
    // logarithm deferred to the end of the point.
    bool ok = true;
    if constexpr (R == Response::logit) {
      ok = kernel::logit_term_deferred<true>(y != 0.0, base + shift[k], t.acc[k], prod, t.e[k], t.d[k], flag);
      kernel::logit_point_close(t.acc[k], prod);
    } else {
      ok = kernel::response_term<R, true>(y, logfact, base + shift[k], lin, t.acc[k], t.e[k], t.d[k], h, u, tt, flag);
    }
    if (!ok) {
      t.ok = false;
      break;
    }
  }
  return t;
}

// Relative agreement; `floor` is the least scale, so that log-likelihood
// terms that cancel to nearly 0 are compared in absolute terms.
void expect_relative(const std::vector<double>& a, const std::vector<double>& b, const char* what,
                     double floor = 0.0) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t k = 0; k < a.size(); ++k) {
    const double scale = std::max({std::fabs(a[k]), std::fabs(b[k]), floor});
    EXPECT_LE(std::fabs(a[k] - b[k]), 1e-12 * scale) << what << " at point " << k << ": " << a[k] << " vs " << b[k];
  }
}

// Shifts of K points spread over [-width, width], as s z_k of a case.
std::vector<double> spread(std::int32_t K, double width) {
  std::vector<double> s(static_cast<std::size_t>(K));
  for (std::int32_t k = 0; k < K; ++k) s[static_cast<std::size_t>(k)] = width * (2.0 * k / (K - 1) - 1.0) + 0.013 * k;
  return s;
}

struct Case {
  std::string name;
  double y;
  double base;
  std::int32_t K;
  double width;
};

// Ordinary predictors, block boundaries (more points than one block),
// predictors whose means underflow at some points, logit predictors beyond
// the direct bound, and bases or shifts too large for the factored means.
const std::vector<Case> cases = {
    {"ordinary success", 1.0, 0.4, 12, 2.5},
    {"ordinary failure", 0.0, -1.3, 12, 2.5},
    {"count", 3.0, 0.7, 12, 2.5},
    {"two blocks and a rest", 1.0, 0.2, 150, 4.0},
    {"some means underflow", 0.0, -650.0, 12, 100.0},
    {"large predictor", 1.0, 340.0, 12, 20.0},
    {"base beyond the factored range", 0.0, -420.0, 12, 1.0},
    {"shifts beyond the factored range", 2.0, 1.0, 12, 320.0},
};

TEST(ObservationTerms, VectorBlocksAgreeWithPointByPointTerms) {
  begin();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> shift = spread(c.K, c.width);
    {
      const Terms v = blocks<Response::logit>(c.y, 0.0, c.base, shift);
      const Terms p = points<Response::logit>(c.y, 0.0, c.base, shift);
      ASSERT_TRUE(v.ok && p.ok);
      expect_relative(v.acc, p.acc, "logit log-likelihood", 1.0);
      expect_relative(v.e, p.e, "logit e");
      expect_relative(v.d, p.d, "logit d");
    }
    {
      const double lf = std::lgamma(c.y + 1.0);
      const Terms v = blocks<Response::poisson>(c.y, lf, c.base, shift);
      const Terms p = points<Response::poisson>(c.y, lf, c.base, shift);
      ASSERT_EQ(v.ok, p.ok);
      if (!p.ok) continue;
      expect_relative(v.acc, p.acc, "Poisson log-likelihood", 1.0);
      expect_relative(v.e, p.e, "Poisson e");
      expect_relative(v.d, p.d, "Poisson d");
    }
  }
}

// A predictor beyond the overflow bound at one point fails the observation
// in the blocks as it does point by point.
TEST(ObservationTerms, OverflowAtOnePointFailsTheObservation) {
  begin();
  std::vector<double> shift = spread(12, 1.0);
  shift[7] = 30.0;
  for (const double base : {680.0, 700.0}) {
    SCOPED_TRACE(base);
    const bool over = base + shift[7] > accmac.logbig;
    EXPECT_EQ(blocks<Response::logit>(1.0, 0.0, base, shift).ok, !over);
    EXPECT_EQ(blocks<Response::poisson>(1.0, 0.0, base, shift).ok, !over);
    EXPECT_EQ(points<Response::poisson>(1.0, 0.0, base, shift).ok, !over);
  }
}

}  // namespace
}  // namespace tovik
