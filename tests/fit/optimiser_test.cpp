// The Newton optimiser through FIT, the adaptive-quadrature loop on cases
// whose posterior is known by brute-force integration, and the dispatcher's
// test of the kernels' results.
#include <cmath>
#include <string>
#include <vector>

#include "fit/adaptive_quadrature.hpp"
#include "fit/lshess.hpp"
#include "fit/optimiser.hpp"
#include "base/parameter_layout.hpp"
#include "base/quadrature.hpp"
#include "model_fixture.hpp"

namespace tovik::testing_fit {
namespace {

// A deterministic stream of uniforms (the standard distributions differ
// between libraries).
class Stream {
 public:
  explicit Stream(std::uint64_t seed) : s_(seed) {}
  double uniform() {
    s_ = s_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return (static_cast<double>(s_ >> 11) + 0.5) / 9007199254740992.0;
  }
  double normal() { return std::sqrt(-2.0 * std::log(uniform())) * std::cos(6.283185307179586 * uniform()); }

 private:
  std::uint64_t s_;
};

// A binary panel: 40 cases of 4 to 8 observations, a random intercept of
// spread 0.9; `ones` cases answer 1 throughout (a mass at one).
struct Panel {
  std::vector<double> case_code, y, x;
};
Panel binary_panel(std::uint64_t seed, int ones = 0) {
  Stream r(seed);
  Panel p;
  for (int c = 1; c <= 40; ++c) {
    const int n = 4 + static_cast<int>(r.uniform() * 5);
    const double b = 0.9 * r.normal();
    for (int i = 0; i < n; ++i) {
      const double x = r.normal();
      const double eta = -0.3 + 0.8 * x + b;
      p.case_code.push_back(c);
      p.x.push_back(x);
      p.y.push_back(c <= ones || r.uniform() < 1.0 / (1.0 + std::exp(-eta)) ? 1.0 : 0.0);
    }
  }
  return p;
}

class OptimiserFit : public ModelTest {
 protected:
  void panel(const Panel& p) {
    data(static_cast<std::int32_t>(p.y.size()));
    variate("case", p.case_code);
    variate("y", p.y);
    variate("x", p.x);
    response("y");
    rs().casnam(1) = "case";
    rs().cgiven(1) = 1;
    rs().ncasev = 1;
  }
  std::string fit_cons_x() { return fit("fit", "cons x", 0); }
};

TEST_F(OptimiserFit, AdaptiveAndFixedQuadratureFindTheSameMaximum) {
  const Panel p = binary_panel(17);
  std::vector<double> adaptive;
  for (const char* q : {"a", "g"}) {
    SetUp();
    panel(p);
    rs().cquad = code_of<QuadratureRule>(*q);
    rs().nmass(1) = *q == 'a' ? 24 : 64;
    rs().conver = 1e-10;
    const std::string screen = fit_cons_x();
    ASSERT_EQ(rs().invalid, 0) << screen;
    ASSERT_EQ(rs().npar, 3);
    for (int k = 1; k <= 3; ++k) {
      EXPECT_LT(std::fabs(beta().score(k)), 1e-6) << q << " score " << k;
      EXPECT_GT(beta().cov(k * (k + 1) / 2), 0.0);
    }
    if (*q == 'a') {
      for (int k = 1; k <= 3; ++k) adaptive.push_back(beta().est(k));
    } else {
      for (int k = 1; k <= 3; ++k) EXPECT_NEAR(beta().est(k), adaptive[k - 1], 1e-6) << "parameter " << k;
    }
  }
}

// With both endpoints and the left one fixed at zero, the right endpoint
// stands in the left one's place during the fit; the results put it back,
// and the fixed endpoint has neither variance nor covariances.
TEST_F(OptimiserFit, FixedLeftEndpointLeavesTheRightOnesResultsInPlace) {
  const Panel p = binary_panel(5, 8);
  panel(p);
  rs().nmass(1) = 12;
  rs().conver = 1e-9;
  rs().endtyp = Endpoints::right;
  rs().endpt1 = 0.1;
  ASSERT_EQ(fit_cons_x().find("ERROR"), std::string::npos);
  ASSERT_EQ(rs().npar, 4);
  std::vector<double> right_only;
  for (int k = 1; k <= 4; ++k) right_only.push_back(beta().est(k));
  const double right_variance = beta().cov(10);
  ASSERT_GT(right_only[3], 0.01);

  rs().endtyp = Endpoints::both;
  rs().endpt0 = 0.05;
  const std::string screen = fit_cons_x();
  ASSERT_EQ(rs().invalid, 0) << screen;
  ASSERT_EQ(rs().npar, 5);
  EXPECT_EQ(rs().iendpt(1), 0) << screen;
  EXPECT_EQ(rs().iendpt(2), 1);
  EXPECT_EQ(beta().est(4), 0.0);
  for (int k = 1; k <= 3; ++k) EXPECT_NEAR(beta().est(k), right_only[k - 1], 1e-6);
  EXPECT_NEAR(beta().est(5), right_only[3], 1e-6);
  EXPECT_NEAR(beta().cov(15), right_variance, 1e-6 * right_variance);
  for (int j = 1; j <= 4; ++j) EXPECT_EQ(beta().cov(6 + j), 0.0) << "cov(4, " << j << ")";
  EXPECT_EQ(beta().cov(14), 0.0);  // (5, 4)
  EXPECT_EQ(beta().calias(4), 0.0);
}

TEST_F(OptimiserFit, IterationLimitKeepsTheLastAcceptedPoint) {
  panel(binary_panel(3));
  rs().nmass(1) = 8;
  rs().maxit = 1;
  const std::string screen = fit_cons_x();
  // The homogeneous fit's warning, then the table's one row and its own.
  const std::string warning = "    *** WARNING *** The maximum number of iterations has been reached";
  const auto first = screen.find(warning);
  ASSERT_NE(first, std::string::npos) << screen;
  const auto row = screen.find("        1*  ", first);
  ASSERT_NE(row, std::string::npos) << screen;
  EXPECT_NE(screen.find(warning, row), std::string::npos) << screen;
  EXPECT_EQ(screen.find("        2*  "), std::string::npos);
  EXPECT_EQ(rs().invalid, 0);
  EXPECT_EQ(beta().est(3), 1.0);  // the start scale: no step was taken
  EXPECT_GT(beta().cov(6), 0.0);
}

// A criterion below the rounding of the log-likelihood: the search cannot
// move, but the fit is at the maximum but for rounding, so it ends there as
// the iteration limit does: the estimates and standard errors at that
// point, and a warning in place of a failure.
TEST_F(OptimiserFit, CriterionBelowRoundingKeepsTheMaximum) {
  panel(binary_panel(3));
  rs().nmass(1) = 16;
  rs().cquad = QuadratureRule::adaptive_a;
  rs().conver = 1e-9;
  ASSERT_EQ(fit_cons_x().find("WARNING"), std::string::npos);
  const std::vector<double> est{beta().est(1), beta().est(2), beta().est(3)};
  const std::vector<double> var{beta().cov(1), beta().cov(3), beta().cov(6)};
  rs().conver = 1e-15;
  const std::string screen = fit_cons_x();
  EXPECT_NE(screen.find("    *** WARNING *** The convergence criterion could not be reached"), std::string::npos)
      << screen;
  EXPECT_EQ(screen.find("FAILED"), std::string::npos) << screen;
  EXPECT_EQ(rs().invalid, 0);
  for (int k = 1; k <= 3; ++k) EXPECT_NEAR(beta().est(k), est[k - 1], 1e-7) << "parameter " << k;
  const int diag[] = {1, 3, 6};
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(beta().cov(diag[k]), var[k], 1e-6 * var[k]);
}

// A zero start scale sits on a stationary point of the likelihood (it is
// even in the scale), where the score of every parameter is zero but for
// rounding; there the likelihood curves upward in the scale, and the fit
// leaves zero for the maximum that the default start reaches.
TEST_F(OptimiserFit, ZeroStartScaleIsLeftForTheMaximum) {
  panel(binary_panel(3));
  rs().nmass(1) = 12;
  rs().conver = 1e-9;
  ASSERT_EQ(fit_cons_x().find("ERROR"), std::string::npos);
  const std::vector<double> from_one{beta().est(1), beta().est(2), beta().est(3)};
  ASSERT_GT(from_one[2], 0.1);
  SetUp();
  panel(binary_panel(3));
  rs().nmass(1) = 12;
  rs().conver = 1e-9;
  rs().scale(1) = 0.0;
  const std::string screen = fit_cons_x();
  EXPECT_EQ(screen.find("FAILED"), std::string::npos) << screen;
  EXPECT_EQ(rs().invalid, 0);
  for (int k = 1; k <= 3; ++k) EXPECT_NEAR(beta().est(k), from_one[k - 1], 1e-5) << "parameter " << k << screen;
}

// ---------------------------------------------------------------------------
// Adaptive quadrature on one-case models with known posteriors

struct OneCase {
  std::vector<double> x, y;
  std::vector<std::int32_t> icase;
  std::vector<double> est, score, hess;
  Quad quad;
  KernelArgs args;

  OneCase(const std::vector<double>& responses, const std::vector<double>& eta0, double scale) {
    y = responses;
    const auto n = static_cast<std::int32_t>(y.size());
    // Column 1 the constant, column 2 the offset that gives each
    // observation its own fixed part.
    x.assign(y.size(), 1.0);
    x.insert(x.end(), eta0.begin(), eta0.end());
    icase = {n, 0};
    est = {0.0, scale};
    score.assign(2, 0.0);
    hess.assign(3, 0.0);
    fill_quadrature(quad, 1, 24);
    args.x = x;
    args.y = y;
    args.nobs = n;
    args.icase = icase;
    args.ncase(1) = 1;
    args.ioff(1) = 1;
    args.offcol(1) = 2;
    args.est = est;
    args.npar = 2;
    args.npack = 3;
    args.nx = 1;
    args.family(1) = Family::binary;
    args.link(1) = Link::logit;
    args.endtyp = Endpoints::none;
    args.quad = &quad;
    args.nmass(1) = 24;
    args.score = score;
    args.hess = hess;
  }

  // Posterior mean and standard deviation of the standard-normal random
  // effect by the trapezoidal rule on a fine grid.
  void posterior(double& mean, double& sd) const {
    double m0 = 0, m1 = 0, m2 = 0;
    for (int g = -40000; g <= 40000; ++g) {
      const double z = g * 2.5e-4;
      double logl = -0.5 * z * z;
      for (std::size_t i = 0; i < y.size(); ++i) {
        const double eta = x[y.size() + i] + est[1] * z;
        logl += y[i] != 0.0 ? -std::log1p(std::exp(-eta)) : -std::log1p(std::exp(eta));
      }
      const double w = std::exp(logl);
      m0 += w;
      m1 += w * z;
      m2 += w * z * z;
    }
    mean = m1 / m0;
    sd = std::sqrt(m2 / m0 - mean * mean);
  }
};

class AdaptiveQuadrature : public ::testing::Test {
 protected:
  void SetUp() override {
    begin();
    filini();
    data_space = DataSpace{1000, 100, 10, 10};
  }
};

TEST_F(AdaptiveQuadrature, FindsThePosteriorMeanAndScale) {
  OneCase c({1, 1, 0, 1, 1, 0, 1}, {0.3, -0.2, 0.5, 0.1, 0.0, 0.4, -0.6}, 1.4);
  AdaptivePoints points;
  points.size_for(1);
  ASSERT_TRUE(adapt_quadrature(c.args, points, 1, 1, 1e-10));
  double mean = 0, sd = 0;
  c.posterior(mean, sd);
  EXPECT_NEAR(points.mean(1, 1), mean, 1e-7);
  EXPECT_NEAR(points.scale(1, 1), sd, 1e-7);
  // The loop makes its single-case evaluations through a record of its
  // own: the caller's items are as they were.
  EXPECT_EQ(c.args.isel, 0);
  EXPECT_EQ(c.args.npar, 2);
}

// A posterior symmetric about zero has a first moment of exactly zero, and
// a case with many observations a posterior variance below the tolerance:
// neither is a failure, and the scale is the posterior's own.
TEST_F(AdaptiveQuadrature, ZeroMeanAndSmallVarianceAreOrdinaryCases) {
  std::vector<double> y, eta0;
  for (int i = 0; i < 400; ++i) {
    y.push_back(i % 2);
    eta0.push_back(0.0);
  }
  OneCase c(y, eta0, 2.0);
  AdaptivePoints points;
  points.size_for(1);
  ::testing::internal::CaptureStdout();
  const double tau = 1e-2;
  const bool ok = adapt_quadrature(c.args, points, 1, 1, tau);
  const std::string screen = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(ok) << screen;
  EXPECT_EQ(screen, "");
  EXPECT_NEAR(points.mean(1, 1), 0.0, 1e-9);
  double mean = 0, sd = 0;
  c.posterior(mean, sd);
  ASSERT_LT(sd * sd, tau);  // below the tolerance that used to halve it
  EXPECT_NEAR(points.scale(1, 1), sd, 1e-6 * sd + 1e-9);
}

// ---------------------------------------------------------------------------
// The dispatcher

// A failed evaluation is reported unless the caller can recover from it
// and asked for no message; it fails all the same.
TEST_F(AdaptiveQuadrature, DispatcherFailsOnResultsThatAreNotNumbers) {
  const struct {
    FailureMessage message;
    const char* arith;
    const char* screen;
  } cases[] = {
      {FailureMessage::write, "f",
       " \n    *** ERROR *** Overflow/Underflow. Use the `ARITHMETIC ACCURATE` command.\n"},
      {FailureMessage::write, "a", " \n    *** ALGORITHM FAILED\n"},
      {FailureMessage::none, "f", ""},
      {FailureMessage::none, "a", ""},
  };
  for (const auto& t : cases) {
    OneCase c({1, 0, 1}, {0.0, 0.0, 0.0}, 1.0);
    c.est[0] = std::nan("");
    c.args.ideriv = 2;
    c.args.arith = code_of<Arithmetic>(*t.arith);
    ::testing::internal::CaptureStdout();
    lshess(c.args, t.message);
    const std::string screen = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.args.ifail, 1) << t.arith;
    EXPECT_EQ(screen, t.screen) << t.arith;
  }
}

// An evaluation without random effects (fit type 2) holds the effect at
// zero: the dispatcher evaluates it on one point at node 0 with weight 1,
// whatever the fit's rule, through a call of its own that leaves the
// caller's quadrature and mass points as they were.
TEST_F(AdaptiveQuadrature, DispatcherEvaluatesFitsWithoutRandomEffectsOnOnePoint) {
  OneCase c({1, 0, 1, 1}, {0.2, -0.4, 0.1, 0.6}, 1.3);
  c.args.ifit = 2;
  c.args.ideriv = 3;
  const Quad keep = c.quad;
  ASSERT_EQ(lshess(c.args, FailureMessage::write), EvaluationFailure::none);
  EXPECT_EQ(c.args.nmass(1), 24);
  EXPECT_EQ(c.quad.values, keep.values);
  EXPECT_EQ(c.args.quad, &c.quad);
  // The scale then moves nothing: its score and row of the information are
  // 0, and the log-likelihood is that of the fixed parts alone.
  double expected = 0.0;
  for (std::size_t i = 0; i < c.y.size(); ++i) {
    const double eta = c.x[c.y.size() + i];
    expected += c.y[i] != 0.0 ? -std::log1p(std::exp(-eta)) : -std::log1p(std::exp(eta));
  }
  EXPECT_NEAR(c.args.loglik, expected, 1e-12);
  EXPECT_EQ(c.score[1], 0.0);
  EXPECT_EQ(c.hess[1], 0.0);
  EXPECT_EQ(c.hess[2], 0.0);
}

// Items a kernel finds inconsistent with its model are a fault of the
// program, reported as such rather than as an overflow.
TEST_F(AdaptiveQuadrature, DispatcherReportsAnInconsistentSetUpAsAnInternalError) {
  for (const char* arith : {"f", "a"}) {
    SCOPED_TRACE(arith);
    OneCase c({1, 0, 1}, {0.0, 0.0, 0.0}, 1.0);
    c.args.arith = code_of<Arithmetic>(*arith);
    c.args.nsig = 1;  // a linear sigma for a binary response
    ::testing::internal::CaptureStdout();
    lshess(c.args);
    const std::string screen = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.args.ifail, 1);
    EXPECT_NE(screen.find(inconsistent_setup_line), std::string::npos);
    EXPECT_EQ(screen.find("Overflow"), std::string::npos);
    EXPECT_EQ(screen.find("ALGORITHM FAILED"), std::string::npos);
  }
}

// A layout that describes other parameters than the fit's would put the
// sign rules and factor coordinates on the wrong ones: the fit ends as an
// internal error before its first evaluation.
TEST_F(AdaptiveQuadrature, OptimiserRefusesALayoutOfOtherParameters) {
  OneCase c({1, 0, 1}, {0.0, 0.0, 0.0}, 1.0);
  OptimiserItems items;
  std::vector<double> calias(2, 0.0), cov(3, 0.0);
  items.est = c.est;
  items.calias = calias;
  items.score = c.score;
  items.hess = c.hess;
  items.cov = cov;
  LayoutCounts n;
  n.coefficients(1) = 1;
  items.layout = make_layout(ModelKind::univariate, true, n);  // no scale: one parameter
  ::testing::internal::CaptureStdout();
  fit(c.args, items);
  const std::string screen = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(items.ifail, 1);
  EXPECT_NE(screen.find(inconsistent_setup_line), std::string::npos);
  EXPECT_EQ(screen.find("Iteration"), std::string::npos);

  n.nscale = 1;
  items.layout = make_layout(ModelKind::univariate, true, n);
  ::testing::internal::CaptureStdout();
  fit(c.args, items);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(items.ifail, 0);
}

}  // namespace
}  // namespace tovik::testing_fit
