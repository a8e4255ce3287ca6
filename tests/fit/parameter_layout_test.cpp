/*
 * Checks, through tables of cases, how a model's switches settle its kind and where the parameters
 * of that kind lie. model_kind takes the settings and gives either a kind or the text of a
 * refusal; make_layout takes a kind, whether random effects are fitted, and the counts of
 * parameters, and gives 1-based ranges that follow one another. The bounds, factor coordinates and
 * sign flips that are tested afterwards are read from that layout, so their expected positions
 * follow from the counts in the row. Each table loop traces the row's name, which a failure then
 * reports.
 */
#include "base/parameter_layout.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/model_kind.hpp"

namespace tovik {
namespace {

// Every combination of the switches either names a kind or is refused with
// a line of its own; fit types without random effects accept what only a
// random-effects fit cannot do.
// The switches of a case: MODEL, ORDERED, the case variables, DEPENDENT,
// EQSCALE, ENDPOINTS, the fit type, and whether some response is a count
// (the first) or linear (the last).
struct Switches {
  // The rows below fill these fields by position, so their order matters: {1, 0, 1, 1, 0, 1,
  // false, 0} sets ibiv, iord, ncasev and ieqs to 1. A row that stops after the fit type leaves
  // poisson and linear false.
  std::int32_t ibiv = 0, itri = 0, iord = 0, ncasev = 1, idep = 0, ieqs = 0;
  bool endpoints = false;
  std::int32_t ifit = 0;
  bool poisson = false, linear = false;

  ModelSettings settings() const {
    ModelSettings s;
    s.ibiv = ibiv;
    s.itri = itri;
    s.iord = iord;
    s.ncasev = ncasev;
    s.idep = idep;
    s.ieqs = ieqs;
    // A row can ask for a left endpoint or none; the rules that tell left, right and both apart
    // are tested with full settings in the next test.
    s.endtyp = endpoints ? Endpoints::left : Endpoints::none;
    s.ifit = ifit;
    if (poisson) s.family(1) = Family::poisson;
    // The last response is found from the settings themselves, so the switches for two and three
    // responses have to be set before this line.
    if (linear) s.family(s.responses()) = Family::linear;
    return s;
  }
};

TEST(ModelKind, SwitchesGiveOneKindOrARefusal) {
  struct Case {
    const char* what;
    Switches s;
    // Compared for accepted rows alone. The refused rows hold univariate here just to fill the
    // place.
    ModelKind kind;
    std::string refusal;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {"univariate", {0, 0, 0, 1, 0, 0, false, 0}, ModelKind::univariate, ""},
      {"univariate, endpoints", {0, 0, 0, 1, 0, 0, true, 0}, ModelKind::univariate, ""},
      {"dependent", {0, 0, 0, 1, 1, 0, false, 0}, ModelKind::dependent, ""},
      {"three-level", {0, 0, 0, 2, 0, 0, false, 0}, ModelKind::three_level, ""},
      {"ordered", {0, 0, 1, 1, 0, 0, false, 0}, ModelKind::ordered, ""},
      {"bivariate", {1, 0, 0, 1, 0, 0, false, 0}, ModelKind::bivariate, ""},
      {"bivariate, one scale", {1, 0, 0, 1, 0, 1, false, 0}, ModelKind::bivariate_equal_scale, ""},
      {"bivariate ordered", {1, 0, 1, 1, 0, 0, false, 0}, ModelKind::bivariate_ordered, ""},
      {"trivariate", {0, 1, 0, 1, 0, 0, false, 0}, ModelKind::trivariate, ""},
      {"trivariate wins over bivariate", {1, 1, 0, 1, 0, 0, false, 0}, ModelKind::trivariate, ""},
      {"dependent, two case variables", {0, 0, 0, 2, 1, 0, false, 0}, ModelKind::univariate,
       "    *** ERROR *** DEPENDENT NOT ALLOWED IN THREE-LEVEL MODELS"},
      {"bivariate, two case variables", {1, 0, 0, 2, 0, 0, false, 0}, ModelKind::univariate,
       "    *** ERROR *** TWO CASE VARIABLES NOT ALLOWED IN BIVARIATE MODELS"},
      {"trivariate, two case variables", {0, 1, 0, 2, 0, 0, false, 0}, ModelKind::univariate,
       "    *** ERROR *** TWO CASE VARIABLES NOT ALLOWED IN TRIVARIATE MODELS"},
      {"ordered, two case variables", {0, 0, 1, 2, 0, 0, false, 0}, ModelKind::univariate,
       "    *** ERROR *** TWO CASE VARIABLES NOT ALLOWED IN ORDERED MODELS"},
      {"dependent ordered", {0, 0, 1, 1, 1, 0, false, 0}, ModelKind::univariate,
       "    *** ERROR *** DEPENDENT NOT ALLOWED IN ORDERED MODELS"},
      {"dependent bivariate", {1, 0, 0, 1, 1, 0, false, 0}, ModelKind::univariate,
       "    *** ERROR *** DEPENDENT NOT ALLOWED IN BIVARIATE MODELS"},
      {"bivariate ordered, one scale", {1, 0, 1, 1, 0, 1, false, 0}, ModelKind::univariate,
       "    *** ERROR *** EQUAL SCALES NOT ALLOWED IN BIVARIATE ORDERED MODELS"},
      {"trivariate ordered", {0, 1, 1, 1, 0, 0, false, 0}, ModelKind::univariate,
       "    *** ERROR *** ORDERED RESPONSES NOT ALLOWED IN TRIVARIATE MODELS"},
      {"dependent, endpoints", {0, 0, 0, 1, 1, 0, true, 0}, ModelKind::univariate,
       "    *** ERROR *** ENDPOINTS NOT ALLOWED IN DEPENDENT MODELS"},
      {"three-level, endpoints", {0, 0, 0, 2, 0, 0, true, 0}, ModelKind::univariate,
       "    *** ERROR *** ENDPOINTS NOT ALLOWED IN THREE-LEVEL MODELS"},
      // Without random effects the case variables, DEPENDENT and EQSCALE
      // change no kernel's work; the kernels still need their parameters.
      {"LFIT, bivariate, two case variables", {1, 0, 0, 2, 0, 0, false, 1}, ModelKind::bivariate, ""},
      {"LFIT, dependent, endpoints", {0, 0, 0, 1, 1, 0, true, 1}, ModelKind::dependent, ""},
      {"ordered LFIT, two case variables", {0, 0, 1, 2, 0, 0, false, 2}, ModelKind::ordered, ""},
      {"LFIT with offset, dependent, endpoints", {0, 0, 0, 1, 1, 0, true, 2}, ModelKind::univariate,
       "    *** ERROR *** ENDPOINTS NOT ALLOWED IN DEPENDENT MODELS"},
      {"trivariate ordered LFIT", {0, 1, 1, 1, 0, 0, false, 2}, ModelKind::univariate,
       "    *** ERROR *** ORDERED RESPONSES NOT ALLOWED IN TRIVARIATE MODELS"},
      {"FEFIT, dependent, endpoints", {0, 0, 0, 1, 1, 0, true, 3}, ModelKind::dependent, ""},
      // The ordered kernels take no family: counts and linear responses
      // would be fitted as categories.
      {"ordered counts", {0, 0, 1, 1, 0, 0, false, 0, true, false}, ModelKind::univariate,
       "    *** ERROR *** POISSON RESPONSES NOT ALLOWED IN ORDERED MODELS"},
      {"bivariate ordered, one linear", {1, 0, 1, 1, 0, 0, false, 2, false, true}, ModelKind::univariate,
       "    *** ERROR *** LINEAR RESPONSES NOT ALLOWED IN ORDERED MODELS"},
      {"counts, not ordered", {0, 0, 0, 1, 0, 0, false, 0, true, true}, ModelKind::univariate, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const KindCheck k = model_kind(c.s.settings());
    // The refusal is compared for every row, so an accepted model must give an empty text and a
    // refused one exactly its own line, leading spaces included.
    EXPECT_EQ(std::string(k.refusal), c.refusal);
    if (c.refusal.empty()) {
      EXPECT_EQ(k.kind, c.kind);
    }
  }
}

// The rules on the families, links and endpoints of the responses, and on
// the parameters of a kind, each refused with its own line; where several
// fail, the first in the order of the model checks' messages.
TEST(ModelKind, ResponseAndParameterRulesRefuseInTheirOrder) {
  struct Case {
    const char* what;
    ModelSettings s;
    std::string refusal;  // empty: accepted
    // Whether the refusal comes after the warnings of the model checks; the rows that don't give
    // it expect false.
    bool after_warnings = false;
  };
  // Starts from default settings and applies the row's change, so a row shows just what sets it
  // apart. The parameter is auto because each lambda has a type of its own.
  auto with = [](auto change) {
    ModelSettings s;
    change(s);
    return s;
  };
  const std::vector<Case> cases = {
      {"probit counts", with([](ModelSettings& s) {
         s.family(1) = Family::poisson;
         s.link(1) = Link::probit;
       }),
       "    *** ERROR *** NON-BINOMIAL/PROBIT OR CLOGLOG"},
      {"ordered probit", with([](ModelSettings& s) {
         // Accepted although the link is probit: the refusal in the row above speaks of
         // non-binomial responses, but an ordered response may have this link.
         s.family(1) = Family::ordered;
         s.iord = 1;
         s.link(1) = Link::probit;
       }),
       ""},
      {"third response linear cloglog, bivariate", with([](ModelSettings& s) {
         // A bivariate model has two responses, so the settings of the third must not be looked
         // at, even though a linear family with this link would break the link rule on a response
         // in use.
         s.ibiv = 1;
         s.family(3) = Family::linear;
         s.link(3) = Link::cloglog;
       }),
       ""},
      {"one ordered of two", with([](ModelSettings& s) {
         // The first response keeps its default family, which makes this a mixture of an ordered
         // and a non-ordered response.
         s.ibiv = 1;
         s.family(2) = Family::ordered;
       }),
       "    *** ERROR *** ORDERED/NON-ORDERED NOT ALLOWED"},
      {"counts, both endpoints", with([](ModelSettings& s) {
         s.family(1) = Family::poisson;
         s.endtyp = Endpoints::both;
       }),
       "    *** ERROR *** POISSON/ENDPOINTS"},
      {"counts, left endpoint", with([](ModelSettings& s) {
         // The left endpoint alone is accepted for counts, so the refusal in the row above is due
         // to the right one that comes with both.
         s.family(1) = Family::poisson;
         s.endtyp = Endpoints::left;
       }),
       ""},
      {"linear, right endpoint", with([](ModelSettings& s) {
         s.family(1) = Family::linear;
         s.endtyp = Endpoints::right;
       }),
       "    *** ERROR *** LINEAR/RIGHT ENDPOINT"},
      {"bivariate, endpoints", with([](ModelSettings& s) {
         s.ibiv = 1;
         s.endtyp = Endpoints::left;
       }),
       "    *** ERROR *** ENDPOINTS!"},
      {"ordered, endpoints", with([](ModelSettings& s) {
         s.iord = 1;
         s.endtyp = Endpoints::right;
       }),
       "    *** ERROR *** ENDPOINTS!"},
      {"one scale, univariate", with([](ModelSettings& s) { s.ieqs = 1; }),
       "    *** ERROR *** Equal scale parameters available for bivariate models only"},
      {"the link rule before the endpoints", with([](ModelSettings& s) {
         // These settings break two rules, the one on links and the one on a right endpoint for a
         // linear response. The text expected is that of the link rule, which pins the order of
         // the checks.
         s.family(1) = Family::linear;
         s.link(1) = Link::probit;
         s.endtyp = Endpoints::both;
       }),
       "    *** ERROR *** NON-BINOMIAL/PROBIT OR CLOGLOG"},
      {"FEFIT, two case variables", with([](ModelSettings& s) {
         // Fit type 3 takes one case variable. The table of the first test accepts two of them for
         // fit types 1 and 2, so this rule belongs to the fit type.
         s.ifit = 3;
         s.ncasev = 2;
       }),
       "    *** ERROR *** Fixed Effects available for univariate models only"},
      {"one scale, uncorrelated", with([](ModelSettings& s) {
         // The one row whose refusal is expected after the warnings: a single scale shared by two
         // responses needs the correlation that icorr = 0 switches off.
         s.ibiv = 1;
         s.ieqs = 1;
         s.icorr = 0;
       }),
       "    *** ERROR *** Constrained random effects models must be correlated", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const KindCheck k = model_kind(c.s);
    EXPECT_EQ(std::string(k.refusal), c.refusal);
    // The flag counts only together with a refusal; its value for accepted settings is left open.
    EXPECT_EQ(k.after_warnings && !k.refusal.empty(), c.after_warnings);
  }
}

// Builds the counts for the tables below. All coefficients go to the first response, as the tables
// depend on their total and not on how it is divided.
LayoutCounts counts(std::int32_t nx, std::int32_t nsig, std::int32_t nscale, std::int32_t ncorr) {
  LayoutCounts n;
  n.coefficients = {{nx, 0, 0}};
  // Response i gets sigma number i, so nsig may be at most 3. A zero entry means that the response
  // has no sigma.
  for (int i = 1; i <= nsig; ++i) n.sigma_of(i) = i;
  n.nscale = nscale;
  n.ncorr = ncorr;
  return n;
}

TEST(ParameterLayout, RangesFollowOneAnotherInParameterOrder) {
  LayoutCounts n;
  n.coefficients = {{3, 2, 0}};
  n.cuts = {{3, 2}};
  n.sigma_of = {{0, 0, 0}};
  // The counts are completed in a copy, with two scales and one correlation added, and the layout
  // is built from that copy.
  const ParameterLayout p = make_layout(ModelKind::bivariate_ordered, true, [&] {
    LayoutCounts c = n;
    c.nscale = 2;
    c.ncorr = 1;
    return c;
  }());
  // With 3 and 2 coefficients the second response starts at 4. The 3 cuts of the first take 6 to 8
  // and the 2 of the second 9 and 10; there are no sigmas, so the scales are 11 and 12 and the
  // correlation is 13.
  EXPECT_EQ(p.coefficients(2).first, 4);
  EXPECT_EQ(p.cuts(1).first, 6);
  EXPECT_EQ(p.cuts(2).first, 9);
  EXPECT_EQ(p.cuts(2).last(), 10);
  // An empty range takes up no position, so the scales follow the cuts directly.
  EXPECT_EQ(p.sigmas.count, 0);
  EXPECT_EQ(p.scales.first, 11);
  EXPECT_EQ(p.correlations.first, 13);
  EXPECT_EQ(p.npar, 13);

  // Two coefficients and one scale take 1 to 3, which leaves 4 for the left endpoint and 5 for the
  // right.
  LayoutCounts e = counts(2, 0, 1, 0);
  e.left = e.right = true;
  const ParameterLayout u = make_layout(ModelKind::univariate, true, e);
  EXPECT_EQ(u.left_endpoint(), 4);
  EXPECT_EQ(u.right_endpoint(), 5);
  // Without the left endpoint the right one moves up into position 4, so its position can't be
  // taken as fixed.
  e.left = false;
  EXPECT_EQ(make_layout(ModelKind::univariate, true, e).right_endpoint(), 4);
}

// The sign rules and factor coordinates of each kind, in the coordinates
// the optimiser steps in.
TEST(ParameterLayout, BoundsAndFactorCoordinatesByKind) {
  struct Case {
    const char* what;
    ModelKind kind;
    bool random_effects;
    LayoutCounts n;
    FactorKind factor;
    // Compared when the kind has factor coordinates; rows without them hold 0.
    std::int32_t factor_first;
    std::vector<Bound> bounds;  // of parameters 1..npar
  };
  using B = Bound;
  // One coefficient, one scale and an endpoint, at 1, 2 and 3. The scale must stay above zero,
  // while the endpoint may rest at it.
  LayoutCounts with_endpoint = counts(1, 0, 1, 0);
  with_endpoint.left = true;
  // In the correlated rows with several scales the factor starts at the second scale: at 6 for two
  // coefficients, two sigmas and scales 5 and 6, and at 4 where the scales are 3 to 5. With one
  // shared scale it starts at that scale, 3.
  const std::vector<Case> cases = {
      {"univariate linear", ModelKind::univariate, true, counts(2, 1, 1, 0), FactorKind::none, 0,
       {B::none, B::none, B::positive, B::positive}},
      {"univariate linear, homogeneous", ModelKind::univariate, false, counts(2, 1, 0, 0), FactorKind::none, 0,
       {B::none, B::none, B::positive}},
      {"univariate, endpoint", ModelKind::univariate, true, with_endpoint, FactorKind::none, 0,
       {B::none, B::positive, B::non_negative}},
      {"dependent", ModelKind::dependent, true, counts(2, 0, 2, 0), FactorKind::none, 0,
       {B::none, B::none, B::non_negative, B::non_negative}},
      {"bivariate correlated", ModelKind::bivariate, true, counts(2, 2, 2, 1), FactorKind::bivariate, 6,
       {B::none, B::none, B::positive, B::positive, B::positive, B::positive, B::none}},
      {"bivariate, initial homogeneous fit", ModelKind::bivariate, false, counts(2, 0, 2, 1), FactorKind::none, 0,
       {B::none, B::none, B::none, B::none, B::none}},
      {"bivariate, one scale", ModelKind::bivariate_equal_scale, true, counts(2, 0, 1, 1), FactorKind::bivariate,
       3, {B::none, B::none, B::positive, B::none}},
      {"trivariate correlated", ModelKind::trivariate, true, counts(1, 1, 3, 3), FactorKind::trivariate, 4,
       {B::none, B::positive, B::positive, B::positive, B::negative, B::none, B::none, B::none}},
      {"trivariate independent", ModelKind::trivariate, true, counts(1, 0, 3, 0), FactorKind::none, 0,
       {B::none, B::positive, B::positive, B::positive}},
      // Without scales the sigmas are the last parameters.
      {"trivariate linear, homogeneous", ModelKind::trivariate, false, counts(3, 3, 0, 0), FactorKind::none, 0,
       {B::none, B::none, B::none, B::positive, B::positive, B::positive}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without random effects the scales and correlations have no sign rule even when they are
    // counted: the initial bivariate fit has them at 3 to 5, all unbounded. Sigmas stay positive
    // in either case.
    const ParameterLayout p = make_layout(c.kind, c.random_effects, c.n);
    // Has to stop the test on a mismatch, because the loop below indexes the expected bounds by
    // parameter number up to npar.
    ASSERT_EQ(p.npar, static_cast<std::int32_t>(c.bounds.size()));
    EXPECT_EQ(p.factor().kind, c.factor);
    if (c.factor != FactorKind::none) {
      EXPECT_EQ(p.factor().first, c.factor_first);
    }
    for (std::int32_t k = 1; k <= p.npar; ++k) EXPECT_EQ(p.bound(k), c.bounds[static_cast<std::size_t>(k - 1)]) << k;
  }
}

// The loadings of each random effect, whose signs turn together: a scale
// alone, or in factor coordinates a column of the covariance factor (l11
// with l21 and l31, l22 with l32, l33). The scales of a DEPENDENT model
// load one effect and rest at zero instead.
TEST(ParameterLayout, SignFlipsByKind) {
  struct Case {
    const char* what;
    ModelKind kind;
    bool random_effects;
    LayoutCounts n;
    // The order within a group counts, since the members are compared one by one.
    std::vector<std::vector<std::int32_t>> groups;  // members, the lead first
  };
  // The endpoint at 3 is not expected in any group: the effect's sign turns with its scale at 2
  // alone.
  LayoutCounts with_endpoint = counts(1, 0, 1, 0);
  with_endpoint.left = true;
  // In the correlated bivariate row the scales are 5 and 6 and the correlation is 7, so 7 turns
  // with 5, and 6 stands alone. For three responses with scales 3 to 5 and correlations 6 to 8,
  // the first column is 3, 6, 7, the second 4, 8 and the third 5.
  const std::vector<Case> cases = {
      {"univariate, endpoint", ModelKind::univariate, true, with_endpoint, {{2}}},
      {"univariate, homogeneous", ModelKind::univariate, false, counts(2, 1, 0, 0), {}},
      {"three-level", ModelKind::three_level, true, counts(2, 0, 2, 0), {{3}, {4}}},
      {"dependent", ModelKind::dependent, true, counts(2, 0, 2, 0), {}},
      {"bivariate correlated", ModelKind::bivariate, true, counts(2, 2, 2, 1), {{5, 7}, {6}}},
      {"bivariate independent", ModelKind::bivariate, true, counts(2, 0, 2, 0), {{3}, {4}}},
      {"bivariate, one scale", ModelKind::bivariate_equal_scale, true, counts(2, 0, 1, 1), {{3}}},
      {"trivariate correlated", ModelKind::trivariate, true, counts(1, 1, 3, 3), {{3, 6, 7}, {4, 8}, {5}}},
      {"trivariate independent", ModelKind::trivariate, true, counts(1, 0, 3, 0), {{2}, {3}, {4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ParameterLayout p = make_layout(c.kind, c.random_effects, c.n);
    const std::vector<SignFlip> flips = p.sign_flips();
    // An expected list that is empty means that nothing may flip, so the number of groups is
    // checked before they are indexed.
    ASSERT_EQ(flips.size(), c.groups.size());
    for (std::size_t g = 0; g < flips.size(); ++g) {
      ASSERT_EQ(flips[g].count, static_cast<int>(c.groups[g].size())) << g;
      // Just the first count entries of members are read; what stands behind them is not part of
      // the group.
      for (int i = 0; i < flips[g].count; ++i) EXPECT_EQ(flips[g].members[static_cast<std::size_t>(i)], c.groups[g][static_cast<std::size_t>(i)]);
    }
  }
}

}  // namespace
}  // namespace tovik
