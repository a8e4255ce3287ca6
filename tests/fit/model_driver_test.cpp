// The model driver: arrangement of the columns, intrinsic aliasing, the
// expansion of the results, and what every exit leaves behind.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "fit/model_run.hpp"
#include "model_fixture.hpp"

namespace tovik::testing_fit {
namespace {

using Driver = ModelTest;

// A one-way layout whose estimates and covariance are known in closed form.
TEST_F(Driver, LinearOneWayLayoutExpandsAroundTheAliasedLevel) {
  data(7);
  const std::vector<double> y = {1.0, 2.0, 4.0, 5.0, 6.0, 9.0, 10.0};
  variate("y", y);
  // Columns run from the highest level down, so g takes columns 3 to 5 as levels 3, 2 and 1.
  factor("g", 3, {1, 1, 2, 2, 2, 3, 3});
  response("y");
  rs().family(1) = Family::linear;
  // Set beforehand so that the zero expected at the end shows the fit clearing the flag, not the
  // flag never having been raised.
  rs().invalid = 1;
  const std::string screen = lfit("cons g");
  EXPECT_EQ(screen.find("ERROR"), std::string::npos) << screen;

  // Group means 1.5, 5 and 9.5; residual sum of squares 0.5 + 2 + 0.5 on
  // 7 - 3 degrees of freedom.
  const double s2 = 3.0 / 4.0;
  BetaRegions b = beta();
  ASSERT_EQ(rs().npar, 5);  // cons, three levels, sigma
  EXPECT_EQ(rs().nx, 4);
  // With level 1 dropped, the constant is its mean, 1.5, and the other coefficients are
  // differences from it: 9.5 - 1.5 = 8 and 5 - 1.5 = 3.5.
  EXPECT_NEAR(b.est(1), 1.5, 1e-12);
  EXPECT_NEAR(b.est(2), 8.0, 1e-12);  // column 2 is level 3
  EXPECT_NEAR(b.est(3), 3.5, 1e-12);  // column 3 is level 2
  EXPECT_EQ(b.est(4), 0.0);
  // Code -1 is intrinsic aliasing, decided from the terms alone. A column found dependent on its
  // values has code 1 instead, as the duplicated column of the homogeneous fit tests does.
  EXPECT_EQ(b.alias(4), -1.0);
  EXPECT_NEAR(rs().sighat(1), std::sqrt(s2), 1e-12);

  // (i, j) -> expected covariance, with n = 2, 2, 3 in levels 1, 3, 2.
  PackedView<double> cov(leading(b.cov, 15));
  // The constant is a mean of two observations, so its variance is 0.75 / 2 = 0.375. Each
  // difference subtracts that same mean, hence -0.375 against the constant and +0.375 between the
  // two differences.
  EXPECT_NEAR(cov(1, 1), s2 / 2, 1e-12);
  EXPECT_NEAR(cov(2, 1), -s2 / 2, 1e-12);
  EXPECT_NEAR(cov(3, 1), -s2 / 2, 1e-12);
  EXPECT_NEAR(cov(2, 2), s2 * (1.0 / 2 + 1.0 / 2), 1e-12);
  EXPECT_NEAR(cov(3, 3), s2 * (1.0 / 2 + 1.0 / 3), 1e-12);
  EXPECT_NEAR(cov(3, 2), s2 / 2, 1e-12);
  // Row 4 is the dropped level and row 5 is sigma. Both must be exactly zero after the expansion,
  // so no tolerance is allowed.
  for (int j = 1; j <= 5; ++j) EXPECT_EQ(cov(4, j), 0.0) << j;
  for (int j = 1; j <= 5; ++j) EXPECT_EQ(cov(5, j), 0.0) << j;

  // Three of the four columns are estimated. The residual count also takes off one for sigma and
  // gives 3, whereas the variance above divides by 7 - 3 = 4.
  EXPECT_EQ(rs().dfx, 3);
  EXPECT_EQ(rs().dfsig, 1);
  EXPECT_EQ(rs().dfres, 7 - 3 - 1);
  // A successful LFIT leaves the model valid.
  EXPECT_EQ(rs().invalid, 0);
  EXPECT_EQ(rs().ifit, 1);
}

// Which factor levels are dropped, by the terms before the factor.
TEST_F(Driver, IntrinsicAliasingFollowsTheTermsBefore) {
  struct Case {
    const char* list;
    std::vector<double> alias;  // codes of the coefficients, in column order
    std::vector<std::string> order;
  };
  // A factor loses its level 1, the last of its columns, when a constant or another factor comes
  // before it. A variate before it costs nothing, so "b a" keeps all three levels. In "a cons" the
  // factor is whole and the constant, column 4, is dropped instead.
  const Case cases[] = {
      {"cons a b", {0, 0, 0, -1, 0}, {"cons", "a", "b"}},
      {"a cons", {0, 0, 0, -1}, {"cons", "a"}},
      {"a f", {0, 0, 0, 0, -1}, {"a", "f"}},
      {"b a", {0, 0, 0, 0}, {"b", "a"}},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh store and run record, because a fit rearranges the columns and
    // names that the next case would otherwise inherit.
    SetUp();
    data(6);
    variate("y", {0, 1, 0, 1, 1, 0});
    factor("a", 3, {1, 2, 3, 1, 2, 3});
    variate("b", {0.5, 1.0, -1.0, 2.0, 0.3, 0.1});
    factor("f", 2, {1, 1, 2, 2, 1, 2});
    response("y");
    lfit(c.list);
    BetaRegions b = beta();
    for (std::size_t k = 0; k < c.alias.size(); ++k) {
      // A zero in the table only means "not intrinsically aliased": any code other than -1 passes.
      if (c.alias[k] == -1.0) {
        EXPECT_EQ(b.alias(static_cast<std::int64_t>(k) + 1), -1.0) << c.list << " column " << k + 1;
      } else {
        EXPECT_NE(b.alias(static_cast<std::int64_t>(k) + 1), -1.0) << c.list << " column " << k + 1;
      }
    }
    for (std::size_t t = 0; t < c.order.size(); ++t) EXPECT_EQ(mnames_[t], c.order[t]) << c.list;
  }
}

// Every exit puts the parked factor level back, abandonment included, so
// each variable's columns hold its own values afterwards.
TEST_F(Driver, ParkedColumnsGoBackOnEveryExit) {
  data(6);
  variate("y", {0, 1, 0, 1, 1, 0});
  factor("a", 3, {1, 2, 3, 1, 2, 3});
  variate("k", {1, 1, 2, 2, 3, 3});
  variate("z", {0.5, 1.0, -1.0, 2.0, 0.3, 0.1});
  response("y");
  const std::vector<double> level1 = {1, 0, 0, 1, 0, 0};
  const std::vector<double> z = {0.5, 1.0, -1.0, 2.0, 0.3, 0.1};

  auto check_store = [&](const std::string& when) {
    // The position is looked up again after each fit, since a fit may move whole variables. Within
    // the factor, the third column is level 1 wherever the block lies.
    const std::int32_t a = position("a");
    EXPECT_EQ(column(a + 2), level1) << when;
    EXPECT_EQ(column(position("z")), z) << when;
    EXPECT_EQ(column(position("y")), std::vector<double>({0, 1, 0, 1, 1, 0})) << when;
  };
  lfit("cons a z");
  check_store("after LFIT");

  // Too little work space abandons the fit after the level was parked.
  rs().ifit = 1;
  // The data still fit, but only two columns are left over for the work space.
  rs().maxcol = rs().ncol + 2;
  std::string screen = lfit("cons a z");
  EXPECT_NE(screen.find("    *** FITTING ABANDONED"), std::string::npos) << screen;
  check_store("after an abandoned LFIT");
  EXPECT_EQ(rs().ifit, 1);
  EXPECT_EQ(rs().invalid, 1);

  // An offset that is no longer a variable stops it there too.
  rs().maxcol = maxdat / rs().nobs - 1;
  // This is the limit data() sets, 20000 / 6 - 1 = 3332 columns, so that the offset and not the
  // work space stops the next fit.
  rs().ioff(1) = 1;
  rs().offnam(1) = "gone";
  rs().casnam(1) = "k";
  rs().cgiven(1) = 1;
  screen = lfit("cons a z");
  EXPECT_NE(screen.find("OFFSET `gone` IS NOT A VARIABLE"), std::string::npos) << screen;
  check_store("after a stopped LFIT");
}

// The default split of a bivariate model counts a factor's columns with its
// term, so response 2's constant lands after all of response 1's columns.
TEST_F(Driver, BivariateDefaultSplitKeepsFactorsWhole) {
  data(6);
  variate("y", {0, 1, 0, 1, 1, 0});
  variate("r", {1, 2, 1, 2, 1, 2});
  variate("c1", {1, 0, 1, 0, 1, 0});
  // Level 0 matches no indicator column, so the rows of response 2 are zero throughout the factor.
  factor("f", 3, {1, 0, 2, 0, 3, 0});
  variate("z", {0, 0.5, 0, 1.5, 0, -1.0});
  variate("c2", {0, 1, 0, 1, 0, 1});
  response("y");
  rs().rname = "r";
  rs().rgiven = 1;
  rs().iuni = 0;
  rs().ibiv = 1;
  // The name marks response 2's constant. It is listed last, yet it must end up ahead of z, at the
  // start of response 2's terms.
  rs().connam(2) = "c2";
  lfit("c1 f z c2");
  // The split counts terms, not columns: c1 and f are two terms filling columns 1 to 4, which puts
  // c2 in column 5.
  EXPECT_EQ(rs().nx1, 2);
  EXPECT_EQ(mnames_[2], "c2");
  EXPECT_EQ(mnames_[3], "z");
  EXPECT_EQ(position("c1"), 1);
  EXPECT_EQ(position("f"), 2);
  EXPECT_EQ(position("c2"), 5);
  EXPECT_EQ(position("z"), 6);
  // The factor's block is whole: its level-1 indicator is its last column.
  EXPECT_EQ(column(4), std::vector<double>({1, 0, 0, 0, 0, 0}));
}

TEST_F(Driver, ResponsesAFamilyCannotHaveAreRefused) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* family;
    std::vector<double> y;
    bool refused;
  };
  // Binary responses must be 0 or 1, and counts must be whole and not negative. The value 3e9 is
  // whole but exceeds 2147483647, the largest 32-bit signed integer. A linear response may be any
  // finite number, negative ones included.
  const Case cases[] = {
      {"b", {0, 1, 2, 0}, true},       {"b", {0, 1, 0.5, 0}, true},   {"b", {0, 1, nan, 1}, true},
      {"p", {0, 3, 1.5, 2}, true},     {"p", {0, 3, -1, 2}, true},    {"p", {0, 3e9, 1, 2}, true},
      {"p", {0, 3, 1, 2}, false},      {"g", {0.1, 3, inf, 2}, true}, {"g", {0.1, nan, 1, 2}, true},
      {"g", {0.1, -3, 1, 2.5}, false},
  };
  for (const Case& c : cases) {
    SetUp();
    data(4);
    variate("y", c.y);
    variate("x", {0.5, 1.0, -1.0, 2.0});
    response("y");
    rs().family(1) = code_of<Family>(*c.family);
    rs().ifit = 1;
    const std::string screen = lfit("cons x");
    const bool refused =
        screen.find("    *** ERROR *** INVALID Y-VARIATE VALUES\n    *** FITTING ABANDONED") != std::string::npos;
    EXPECT_EQ(refused, c.refused) << c.family << " " << c.y[2] << "\n" << screen;
    if (refused) {
      EXPECT_EQ(rs().ifit, 1);
      // A refused response leaves the flag down, unlike a shortage of work space or a non-finite
      // fit, which raise it.
      EXPECT_EQ(rs().invalid, 0);
    }
  }
}

// Ordered responses are categories: 0/1 data count as 1/2, anything else
// must start at 1.
TEST_F(Driver, OrderedResponsesAreCategories) {
  struct Case {
    std::vector<double> y;
    std::int32_t ncat;  // 0: refused
  };
  // The third list mixes 0 with 2, so it is neither 0/1 data nor categories counted from 1. The
  // last two fail on a negative and on a fractional value.
  const Case cases[] = {
      {{0, 1, 1, 0, 1}, 2}, {{1, 2, 4, 3, 1}, 4}, {{0, 1, 2, 1, 0}, 0}, {{1, 2, -1, 1, 2}, 0}, {{1, 2, 2.5, 1, 2}, 0},
  };
  for (const Case& c : cases) {
    SetUp();
    data(5);
    variate("y", c.y);
    variate("x", {0.5, 1.0, -1.0, 2.0, 0.3});
    variate("k", {1, 2, 3, 4, 5});
    response("y");
    rs().family(1) = Family::ordered;
    // This also makes lfit() send type 2 instead of 1. The case variable k gives each observation
    // a case of its own.
    rs().iord = 1;
    rs().casnam(1) = "k";
    rs().cgiven(1) = 1;
    const std::string screen = lfit("x");
    if (c.ncat == 0) {
      EXPECT_NE(screen.find("INVALID Y-VARIATE VALUES"), std::string::npos) << screen;
    } else {
      EXPECT_EQ(screen.find("INVALID Y-VARIATE VALUES"), std::string::npos) << screen;
      EXPECT_EQ(rs().ncat(1), c.ncat);
      // One slope and ncat - 1 cutpoints: four categories give 1 + 3 = 4 parameters.
      EXPECT_EQ(rs().npar, 1 + c.ncat - 1);
    }
  }
}

// The start values of the parameters after the coefficients, in the
// fitted order (one intrinsically aliased coefficient left out).
TEST_F(Driver, StartValuesFollowTheParameterOrder) {
  struct Case {
    std::int32_t ifit, ncat1, ncat2, nsig, nscale, ncorr;
    bool cutpoints_given, sigma_given, homogeneous_ran, left, right;
    std::vector<double> after_coefficients;
  };
  // Cutpoints not given start one apart from -((ncat - 1) / 2) in whole-number division: five
  // categories give -2, -1, 0, 1. A given sigma wins over the 2.5 of the homogeneous fit, which is
  // used only if that fit ran; otherwise sigma starts at 1. The last case fixes the order: scales,
  // correlation, left endpoint, right endpoint.
  const Case cases[] = {
      {2, 4, 1, 0, 0, 0, false, false, false, false, false, {-1, 0, 1}},
      {2, 5, 3, 0, 0, 0, false, false, false, false, false, {-2, -1, 0, 1, -1, 0}},
      {2, 3, 1, 0, 0, 0, true, false, false, false, false, {0.25, 0.75}},
      {0, 1, 1, 1, 1, 0, false, false, true, false, false, {2.5, 0.7}},
      {0, 1, 1, 1, 1, 0, false, true, true, false, false, {1.5, 0.7}},
      {2, 1, 1, 1, 0, 0, false, false, false, false, false, {1.0}},
      {0, 1, 1, 0, 2, 1, false, false, false, true, true, {0.7, 0.8, 0.3, 0.05, 0.1}},
  };
  for (const Case& c : cases) {
    SetUp();
    data(2);
    RunState& r = rs();
    r.ifit = c.ifit;
    r.iord = c.ncat1 > 1 ? 1 : 0;
    r.ncat(1) = c.ncat1;
    r.ncat(2) = c.ncat2;
    r.iuni = c.ncat2 > 1 || c.ncorr > 0 ? 0 : 1;
    r.ibiv = 1 - r.iuni;
    r.family(1) = c.nsig > 0 ? Family::linear : Family::binary;
    r.icutg = c.cutpoints_given ? 1 : 0;
    r.cutv(1) = 0.25;
    r.cutv(2) = 0.75;
    r.sigg(1) = c.sigma_given ? 1 : 0;
    r.sigma(1) = c.sigma_given ? 1.5 : 1.0;
    r.sighat(1) = 2.5;
    r.scale(1) = 0.7;
    r.scale(2) = 0.8;
    r.rho(1) = 0.3;
    r.iendpt(1) = c.left ? 1 : 0;
    r.iendpt(2) = c.right ? 1 : 0;
    r.endtyp = c.left ? (c.right ? Endpoints::both : Endpoints::left) : (c.right ? Endpoints::right : Endpoints::none);
    r.icorr = c.ncorr > 0 ? 1 : 0;
    r.endpt0 = 0.05;
    r.endpt1 = 0.1;
    // The run is built by hand, without a fit, so that the column counts and the homogeneous_ran
    // flag can be set freely. The record is filled first because the kernel kind is worked out
    // from its settings.
    ModelRun m(r, arrays_, work_);
    m.kind = kernel_kind(model_settings(r)).kind;
    m.n.nx = 3;
    m.n.nalias = 1;
    m.n.nsig = c.nsig;
    m.homogeneous_ran = c.homogeneous_ran;
    const ParameterLayout layout = fitted_layout(m, true);
    EXPECT_EQ(layout.scales.count, c.nscale);
    EXPECT_EQ(layout.correlations.count, c.ncorr);
    set_start_values(m);
    std::vector<double> got;
    // Three columns less one aliased leave two fitted coefficients, so the parameters after them
    // begin at index 3.
    for (std::size_t k = 0; k < c.after_coefficients.size(); ++k) got.push_back(m.beta.est(3 + k));
    EXPECT_EQ(got, c.after_coefficients) << "ifit " << c.ifit << " ncat " << c.ncat1 << "," << c.ncat2;
  }
}

TEST_F(Driver, NamesThatAreNoLongerVariablesStopTheFit) {
  data(4);
  variate("y", {0, 1, 0, 1});
  variate("x", {0.5, 1.0, -1.0, 2.0});
  response("y");
  rs().yname = "gone";
  // The whole screen is compared, so the message must stand alone, without the abandonment line
  // that later failures add.
  EXPECT_EQ(lfit("cons x"), "    *** ERROR *** Y-VARIATE `gone` IS NOT A VARIABLE\n");
  EXPECT_EQ(rs().invalid, 1);

  response("y");
  rs().idep = 1;
  rs().rname = Name50();
  EXPECT_EQ(lfit("cons x"), "    *** ERROR *** R-VARIATE NOT SET\n");
  // Cleared so that the missing r-variate does not mask the offset error tested next.
  rs().idep = 0;

  rs().ioff(1) = 1;
  rs().offnam(1) = "off";
  rs().casnam(1) = "x";
  rs().cgiven(1) = 1;
  EXPECT_EQ(lfit("cons"), "    *** ERROR *** OFFSET `off` IS NOT A VARIABLE\n");
}

TEST_F(Driver, HomogeneousFitFailureAbandons) {
  data(3);
  variate("y", {1.0, 2.5, 2.0});
  variate("x", {1, 2, 3});
  response("y");
  rs().family(1) = Family::linear;
  const std::string screen = lfit("cons x x2");
  EXPECT_NE(screen.find("VARIABLE `x2"), std::string::npos);
  // The three columns are linearly independent, so none is aliased and three observations less
  // three coefficients leave zero degrees of freedom.
  variate("x2", {4, 3, 7});
  rs().ifit = 1;
  EXPECT_NE(lfit("cons x x2")
                .find("NO RESIDUAL DEGREES OF FREEDOM FOR A LINEAR RESPONSE\n"
                      "    *** FITTING ABANDONED\n"),
            std::string::npos);
  EXPECT_EQ(rs().ifit, 1);
  EXPECT_EQ(rs().invalid, 1);
}

TEST_F(Driver, WorkspaceIsCheckedBeforeTheFit) {
  data(4);
  variate("y", {0, 1, 0, 1});
  variate("x", {0.5, 1.0, -1.0, 2.0});
  response("y");
  // Three columns are in use, so the limit is five. The exact comparison below also shows that no
  // iteration table was begun.
  rs().maxcol = rs().ncol + 2;
  EXPECT_EQ(lfit("cons x"), "    *** ERROR *** NOT ENOUGH WORKSPACE\n    *** FITTING ABANDONED\n");
  EXPECT_EQ(rs().invalid, 1);
}

TEST_F(Driver, NoDataNoFit) {
  data(4);
  variate("y", {0, 1, 0, 1});
  response("y");
  // The values are in the store, but the flag alone decides whether data count as read.
  rs().iread = 0;
  EXPECT_EQ(lfit("cons"), "    *** ERROR *** NO DATA READ\n    *** FITTING ABANDONED\n");
}

}  // namespace
}  // namespace tovik::testing_fit
