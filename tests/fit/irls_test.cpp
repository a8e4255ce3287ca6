// The homogeneous fit, through LFIT: its iteration table, its failures, and
// what it does where fitted probabilities and weights leave the double range.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "model_fixture.hpp"

namespace tovik::testing_fit {
namespace {

using HomogeneousFit = ModelTest;

bool all_finite(const BetaRegions& b, int npar) {
  for (int k = 1; k <= npar; ++k) {
    if (!std::isfinite(b.est(k))) return false;
  }
  for (int e = 1; e <= npar * (npar + 1) / 2; ++e) {
    if (!std::isfinite(b.cov(e))) return false;
  }
  return true;
}

TEST_F(HomogeneousFit, TableStartsFromZeroCoefficients) {
  data(4);
  variate("y", {0, 1, 1, 0});
  variate("x", {0.5, 1.0, -1.0, 2.0});
  response("y");
  rs().conver = 1e-3;
  const std::string screen = lfit("cons x");
  // The first row is 4 log 0.5; no "Initial Homogeneous Fit:" for LFIT.
  const std::string head =
      " \n"
      "    Iteration       Log. lik.       Difference\n"
      "    __________________________________________\n"
      "        1          -2.7725887\n"
      "        2 ";
  EXPECT_EQ(screen.substr(0, head.size()), head);
  EXPECT_EQ(screen.find("Initial"), std::string::npos);
}

// Separated data drive the fitted probabilities to 0 and 1 and the
// estimates far out; the fit must stay finite with every link and end at
// its iteration bound or by its criterion, never with a NaN taken for
// convergence.
TEST_F(HomogeneousFit, SeparatedDataStayFinite) {
  for (const char* link : {"l", "p", "c"}) {
    for (double scale : {1.0, 1.0e3}) {
      SetUp();
      data(6);
      variate("y", {0, 0, 0, 1, 1, 1});
      variate("x", {-3 * scale, -2 * scale, -1.5 * scale, 1 * scale, 2 * scale, 3.5 * scale});
      response("y");
      rs().link(1) = code_of<Link>(*link);
      rs().conver = 1e-300;
      rs().maxit = 60;
      const std::string screen = lfit("cons x");
      EXPECT_EQ(screen.find("ERROR"), std::string::npos) << link << scale << screen;
      EXPECT_EQ(screen.find("nan"), std::string::npos) << link << scale << screen;
      EXPECT_TRUE(all_finite(beta(), 2)) << link << scale;
      EXPECT_TRUE(std::isfinite(rs().loglik)) << link << scale;
      EXPECT_LE(rs().loglik, 0.0);
      EXPECT_EQ(rs().invalid, 0);
    }
  }
}

TEST_F(HomogeneousFit, CountsFarFromTheirMeanStayFinite) {
  data(5);
  variate("y", {0, 0, 2147483647.0, 1, 0});
  variate("x", {-800, -700, 30, 0, -1});
  response("y");
  rs().family(1) = Family::poisson;
  rs().maxit = 40;
  const std::string screen = lfit("cons x");
  EXPECT_TRUE(all_finite(beta(), 2)) << screen;
  EXPECT_TRUE(std::isfinite(rs().loglik)) << screen;
}

TEST_F(HomogeneousFit, MaximumIterationsEndTheTableWithTheWarning) {
  data(6);
  variate("y", {0, 0, 0, 1, 1, 1});
  variate("x", {-3, -2, -1.5, 1, 2, 3.5});
  response("y");
  rs().maxit = 1;
  const std::string screen = lfit("cons x");
  EXPECT_NE(screen.find("        1          -4.1588831\n"
                        "    *** WARNING *** The maximum number of iterations has been reached\n \n"),
            std::string::npos)
      << screen;
  EXPECT_EQ(screen.find("        2 "), std::string::npos);
  EXPECT_EQ(rs().invalid, 0);
}

TEST_F(HomogeneousFit, NonFiniteValuesAreFailures) {
  data(4);
  variate("y", {0, 1, 1, 0});
  variate("x", {0.5, std::numeric_limits<double>::quiet_NaN(), -1.0, 2.0});
  response("y");
  rs().ifit = 1;
  EXPECT_NE(lfit("cons x").find("    *** ERROR *** NON-FINITE CROSS-PRODUCT MATRIX\n    *** FITTING ABANDONED\n"),
            std::string::npos);
  EXPECT_EQ(rs().invalid, 1);

  // A linear response that the model fits exactly has no finite
  // log-likelihood.
  SetUp();
  data(4);
  variate("y", {1, 3, 5, 7});
  variate("x", {0, 1, 2, 3});
  response("y");
  rs().family(1) = Family::linear;
  EXPECT_NE(lfit("cons x").find("    *** ERROR *** NON-FINITE LOG-LIKELIHOOD\n"), std::string::npos);
  EXPECT_EQ(rs().invalid, 1);
}

TEST_F(HomogeneousFit, DuplicatedColumnIsAliasedByTheFit) {
  data(6);
  variate("y", {0, 1, 0, 1, 1, 0});
  variate("x", {0.5, 1.0, -1.0, 2.0, 0.3, 0.1});
  variate("xcopy", {0.5, 1.0, -1.0, 2.0, 0.3, 0.1});
  response("y");
  lfit("cons x xcopy");
  BetaRegions b = beta();
  EXPECT_EQ(b.alias(3), 1.0);
  EXPECT_EQ(b.est(3), 0.0);
  EXPECT_EQ(b.calias(3), 1.0);
  for (int j = 1; j <= 3; ++j) EXPECT_EQ(PackedView<double>(leading(b.cov, 6))(3, j), 0.0);
  EXPECT_NE(b.est(2), 0.0);
  EXPECT_EQ(rs().dfx, 2);
}

// A bivariate model whose responses have their own columns (zero for the
// other response) fits each block as the univariate fit of its own
// observations: a binary and a linear response here.
TEST_F(HomogeneousFit, BivariateBlocksMatchSeparateFits) {
  const std::vector<double> y1 = {0, 1, 1, 0, 1, 0, 1}, x1 = {0.5, 1.0, -1.0, 2.0, 0.3, 0.1, 1.2};
  const std::vector<double> y2 = {1.2, 3.4, 2.2, 5.1, 0.3}, x2 = {0.1, 1.1, 0.7, 2.0, -0.5};

  auto separate = [&](const std::vector<double>& y, const std::vector<double>& x, const char* family) {
    SetUp();
    data(static_cast<std::int32_t>(y.size()));
    variate("y", y);
    variate("x", x);
    response("y");
    rs().family(1) = code_of<Family>(*family);
    rs().conver = 1e-12;
    lfit("cons x");
    BetaRegions b = beta();
    return std::vector<double>{b.est(1), b.est(2), se(1), se(2), rs().sighat(1)};
  };
  const std::vector<double> first = separate(y1, x1, "b");
  const std::vector<double> second = separate(y2, x2, "g");

  SetUp();
  data(12);
  std::vector<double> y, r, c1, xa, c2, xb;
  for (std::size_t i = 0; i < y1.size(); ++i) {
    y.push_back(y1[i]), r.push_back(1), c1.push_back(1), xa.push_back(x1[i]), c2.push_back(0), xb.push_back(0);
  }
  for (std::size_t i = 0; i < y2.size(); ++i) {
    y.push_back(y2[i]), r.push_back(2), c1.push_back(0), xa.push_back(0), c2.push_back(1), xb.push_back(x2[i]);
  }
  variate("y", y);
  variate("r", r);
  variate("c1", c1);
  variate("xa", xa);
  variate("c2", c2);
  variate("xb", xb);
  response("y");
  rs().rname = "r";
  rs().iuni = 0;
  rs().ibiv = 1;
  rs().nx1 = 2;
  rs().family(2) = Family::linear;
  rs().conver = 1e-12;
  const std::string screen = lfit("c1 xa c2 xb");
  ASSERT_EQ(screen.find("ERROR"), std::string::npos) << screen;
  BetaRegions b = beta();
  ASSERT_EQ(rs().npar, 5);
  EXPECT_NEAR(b.est(1), first[0], 1e-9);
  EXPECT_NEAR(b.est(2), first[1], 1e-9);
  // With a linear response among them the fit ends without the extra step
  // at the final weights, so the binary block's errors are those of the
  // weights one iteration before.
  EXPECT_NEAR(se(1), first[2], 1e-6);
  EXPECT_NEAR(se(2), first[3], 1e-6);
  EXPECT_NEAR(b.est(3), second[0], 1e-12);
  EXPECT_NEAR(b.est(4), second[1], 1e-12);
  EXPECT_NEAR(se(3), second[2], 1e-12);
  EXPECT_NEAR(se(4), second[3], 1e-12);
  EXPECT_NEAR(rs().sighat(2), second[4], 1e-12);
}

}  // namespace
}  // namespace tovik::testing_fit
