/*
 * Checks the model report, which sums up a fit as a table of its variables, lines on the kind of
 * model, the counts of observations and cases, the degrees of freedom and the log likelihood. Each
 * test sets the results of a fit directly in the run state, without making one, then runs dismod
 * and compares the listing line by line. Settings a test leaves alone keep the fixture's values,
 * which describe a univariate logit model. The final tests look only at parts of the listing: cut
 * names, the lines on kind and structure, and the warning given when there is no fit.
 */
#include "reports/model_report.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "report_fixture.hpp"

namespace tovik::testing {
namespace {

// run() prints the report from the current state and returns its lines, so a test has to finish
// its settings first. No fit record is kept here, unlike in the tests of the estimates.
class ModelReport : public ReportTest {
 protected:
  std::vector<std::string> run() {
    dismod(rs(), arrays());
    return listing();
  }
};

// The x-variables take one row each, and the y-variate stands in the first of them. With no
// offsets and ifit 1 the table ends after the second column, and its underline with it.
TEST_F(ModelReport, BinaryLfit) {
  fit_list({"cons", "x", "a"});
  RunState& r = rs();
  r.ifit = 1;
  r.yname = "y";
  r.nobs = 20;
  r.dfx = 4;
  r.dfres = 16;
  // Printed with eight significant digits as -12.345679. The other tests show the same rule:
  // -250.5 becomes -250.50000 and -1234.5678 keeps its four decimals.
  r.loglik = -12.345678901;
  expect_lines(run(), {
                          " ",
                          "    X-vars            Y-var",
                          "    ______________________________",
                          "    cons              y",
                          "    x",
                          "    a",
                          " ",
                          "    Univariate model",
                          "    Standard logit",
                          " ",
                          "    Number of observations             =      20",
                          " ",
                          "    X-var df           =     4",
                          " ",
                          "    Log likelihood =     -12.345679     on      16 residual degrees of freedom",
                          " ",
                      });
}

// The line on robust errors brings a blank line of its own, so two stand before the number of
// observations. The sigma line appears under the x-variables because the response is linear, and
// the residual degrees of freedom are 150 - 2 - 1 = 147.
TEST_F(ModelReport, RobustLinearLfitShowsSigmaDf) {
  fit_list({"cons", "age"});
  RunState& r = rs();
  r.ifit = 1;
  r.robust = 1;
  r.family(1) = Family::linear;
  r.yname = "weight";
  r.nobs = 150;
  r.dfx = 2;
  r.dfsig = 1;
  r.dfres = 147;
  r.loglik = -250.5;
  expect_lines(run(), {
                          " ",
                          "    X-vars            Y-var",
                          "    ______________________________",
                          "    cons              weight",
                          "    age",
                          " ",
                          "    Univariate model",
                          "    Standard linear",
                          "    Robust standard errors",
                          " ",
                          " ",
                          "    Number of observations             =     150",
                          " ",
                          "    X-var df           =     2",
                          "    Sigma df           =     1",
                          " ",
                          "    Log likelihood =     -250.50000     on     147 residual degrees of freedom",
                          " ",
                      });
}

// Without a case variable the offset is the third column and starts at 4 + 18 + 18 + 1 = 41.
// Offsets are matched to rows by their index: off1 stands beside x and off2 beside z, whatever the
// terms are.
TEST_F(ModelReport, OrderedLfitWithOffsetsPutsThemInColumn41) {
  fit_list({"x", "z", "w"});
  RunState& r = rs();
  r.ifit = 2;
  r.iord = 1;
  r.family(1) = Family::ordered;
  r.link(1) = Link::probit;
  r.ioff(1) = 1;
  r.ioff(2) = 1;
  r.offnam(1) = "off1";
  r.offnam(2) = "off2";
  // A name alone is not enough: ioff(3) is not set, so the row of w ends after its own name.
  r.offnam(3) = "off3";  // not set as an offset: not shown
  r.yname = "grade";
  r.nobs = 30;
  r.dfx = 3;
  r.dfcut = 2;
  // The cut points count as parameters too: 30 - 3 - 2 = 25.
  r.dfres = 25;
  r.loglik = -12.345678901;
  expect_lines(run(), {
                          " ",
                          "    X-vars            Y-var             Offset",
                          "    ________________________________________________________",
                          "    x                 grade             off1",
                          "    z                                   off2",
                          "    w",
                          " ",
                          "    Univariate model",
                          "    Standard ordered probit",
                          " ",
                          "    Number of observations             =      30",
                          " ",
                          "    X-var df           =     3",
                          "    Cutpoint df        =     2",
                          " ",
                          "    Log likelihood =     -12.345679     on      25 residual degrees of freedom",
                          " ",
                      });
}

// Two case variables fill the third column from the top, the first beside the first term and the
// second beside the second. With ncasev 2 the counts are labelled by level, 2 and 3, where a fit
// with one case variable has the single line for the number of cases. The residual degrees of
// freedom are 400 - 2 - 2 - 2 = 394.
TEST_F(ModelReport, ThreeLevelFitWithBothEndpoints) {
  fit_list({"cons", "x"});
  RunState& r = rs();
  r.ifit = 0;
  r.ncasev = 2;
  r.casnam(1) = "school";
  r.casnam(2) = "class";
  r.endtyp = Endpoints::both;
  r.yname = "y";
  r.nobs = 400;
  r.ncase(1) = 40;
  r.ncase(2) = 8;
  r.dfx = 2;
  r.dfscale = 2;
  r.dfend = 2;
  r.dfres = 394;
  r.loglik = -1234.5678;
  expect_lines(run(), {
                          " ",
                          "    X-vars            Y-var             Case-var",
                          "    ________________________________________________",
                          "    cons              y                 school",
                          "    x                                   class",
                          " ",
                          "    Univariate model",
                          "    Multilevel logit",
                          "    Gaussian random effects, with endpoints",
                          " ",
                          "    Number of observations             =     400",
                          "    Number of level 2 cases            =      40",
                          "    Number of level 3 cases            =       8",
                          " ",
                          "    X-var df           =     2",
                          "    Scale df           =     2",
                          "    Endpoint df        =     2",
                          " ",
                          "    Log likelihood =     -1234.5678     on     394 residual degrees of freedom",
                          " ",
                      });
}

// With a case variable as well as offsets all four columns are shown, and the offsets move one
// column width to the right, to column 59. A model with several responses has a blank line between
// its structure and its families, which are joined by a slash. The residual degrees of freedom are
// 200 - 4 - 1 - 3 = 192.
TEST_F(ModelReport, CorrelatedBivariateFitOfPoissonAndLinearResponses) {
  fit_list({"cons", "x", "cons2", "z"});
  RunState& r = rs();
  r.ifit = 0;
  // The univariate flag has to be cleared by hand, because the structure is held in separate flags
  // and setting ibiv does not change iuni.
  r.iuni = 0;
  r.ibiv = 1;
  r.icorr = 1;
  r.ncasev = 1;
  r.family(1) = Family::poisson;
  r.family(2) = Family::linear;
  r.ioff(1) = 1;
  r.ioff(2) = 1;
  r.offnam(1) = "exposure";
  r.offnam(2) = "lexp2";
  r.casnam(1) = "id";
  r.yname = "y";
  r.nobs = 200;
  r.ncase(1) = 50;
  r.dfx = 4;
  r.dfsig = 1;
  r.dfscale = 3;
  r.dfres = 192;
  r.loglik = -500.0;
  expect_lines(run(), {
                          " ",
                          "    X-vars            Y-var             Case-var          Offset",
                          "    __________________________________________________________________________",
                          "    cons              y                 id                exposure",
                          "    x                                                     lexp2",
                          "    cons2",
                          "    z",
                          " ",
                          "    Correlated bivariate model",
                          " ",
                          "    Standard Poisson/linear",
                          "    Gaussian random effects",
                          " ",
                          "    Number of observations             =     200",
                          "    Number of cases                    =      50",
                          " ",
                          "    X-var df           =     4",
                          "    Sigma df           =     1",
                          "    Scale df           =     3",
                          " ",
                          "    Log likelihood =     -500.00000     on     192 residual degrees of freedom",
                          " ",
                      });
}

// ifit 3 is the fixed effects fit. Its table has no column for the case variable although the
// cases are counted below, and the listing ends after the degrees of freedom of the x-variables,
// with no log likelihood line.
TEST_F(ModelReport, FefitShowsCasesAndNoLogLikelihood) {
  fit_list({"x"});
  RunState& r = rs();
  r.ifit = 3;
  r.family(1) = Family::linear;
  r.ncasev = 2;  // one term: there is no row 2 for a second case variable
  r.casnam(2) = "class";
  // The flag of the second offset is enough for the heading to appear, but its name belongs to row
  // 2, which a list of one term does not have.
  r.ioff(2) = 1;
  r.offnam(2) = "o2";
  r.yname = "y";
  r.nobs = 60;
  r.ncase(1) = 12;
  r.ncase(2) = 3;
  r.dfx = 1;
  // Set so that the test shows that the fixed effects report prints no sigma line, even for a
  // linear response with a sigma.
  r.dfsig = 1;
  expect_lines(run(), {
                          " ",
                          "    X-vars            Y-var             Offset",
                          "    ________________________________________________________",
                          "    x                 y",
                          " ",
                          "    Univariate model",
                          "    Multilevel linear",
                          "    Fixed effects",
                          " ",
                          "    Number of observations             =      60",
                          "    Number of level 2 cases            =      12",
                          "    Number of level 3 cases            =       3",
                          " ",
                          "    X-var df           =     1",
                          " ",
                      });
}

// Names are cut at 12 characters in a column 18 wide, which leaves six blanks before the next
// column. The cut is silent, so two names with the same first 12 characters look alike in this
// report.
TEST_F(ModelReport, LongNamesAreCutToTheirColumns) {
  fit_list({"a_name_longer_than_12"});
  rs().ifit = 1;
  rs().yname = "response_longer";
  std::vector<std::string> got = run();
  // The first row of variables is the fourth line, after the blank, the heading and the underline.
  // A shorter listing stops the test here, before got[3] is read.
  ASSERT_GE(got.size(), 4u);
  EXPECT_EQ(got[3], "    a_name_longe      response_lon");
}

// The kind and structure lines, found right after the variable table.
struct KindCase {
  const char* what;
  // Flags and counts that are copied to the members of the same name in RunState. At most one of
  // the first three is set in a case.
  int iuni, ibiv, itri, icorr, idep, ncasev;
  // One-letter codes for the families and links of up to three responses. All six are set in each
  // case, so that nothing carries over from the case before.
  const char *fam1, *fam2, *fam3, *link1, *link2, *link3;
  std::vector<std::string> lines;
};

// The name of a binary or ordered response comes from its link, as in logit or ordered probit,
// while Poisson and linear are named by the family whatever the link. Two ordered responses are
// both named by the first link, so p and l print ordered probit twice. An ordered third response
// adds no name of its own. Without a structure flag the structure line is left out and two names
// are printed.
TEST_F(ModelReport, KindAndStructureLinesFollowFamiliesAndLinks) {
  const std::vector<KindCase> cases = {
      {"probit", 1, 0, 0, 0, 0, 1, "b", "b", "b", "p", "l", "l", {"    Univariate model", "    Standard probit"}},
      {"cloglog", 1, 0, 0, 0, 0, 1, "b", "b", "b", "c", "l", "l",
       {"    Univariate model", "    Standard complementary log-log"}},
      {"Poisson", 1, 0, 0, 0, 0, 1, "p", "b", "b", "p", "l", "l", {"    Univariate model", "    Standard Poisson"}},
      {"dependent", 1, 0, 0, 0, 1, 1, "b", "b", "b", "l", "l", "l", {"    Univariate model", "    Dependent logit"}},
      {"independent bivariate", 0, 1, 0, 0, 0, 1, "b", "b", "b", "l", "c", "l",
       {"    Independent bivariate model", " ", "    Standard logit/complementary log-log"}},
      {"bivariate ordered", 0, 1, 0, 1, 0, 1, "o", "o", "b", "p", "l", "l",
       {"    Correlated bivariate model", " ", "    Standard ordered probit/ordered probit"}},
      {"correlated trivariate", 0, 0, 1, 1, 0, 1, "b", "p", "g", "l", "l", "l",
       {"    Correlated trivariate model", " ", "    Standard logit/Poisson/linear"}},
      {"independent trivariate, ordered third", 0, 0, 1, 0, 0, 1, "b", "b", "o", "l", "p", "l",
       {"    Independent trivariate model", " ", "    Standard logit/probit"}},
      {"no kind flag", 0, 0, 0, 0, 0, 1, "b", "b", "b", "l", "l", "l", {"    Standard logit/logit"}},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The list is entered again with its single term for each case, so the table keeps one row and
    // the kind lines start at the same place.
    fit_list({"cons"});
    RunState& r = rs();
    r.ifit = 1;
    r.iuni = c.iuni;
    r.ibiv = c.ibiv;
    r.itri = c.itri;
    r.icorr = c.icorr;
    r.idep = c.idep;
    r.ncasev = c.ncasev;
    r.family(1) = code_of<Family>(*c.fam1);
    r.family(2) = code_of<Family>(*c.fam2);
    r.family(3) = code_of<Family>(*c.fam3);
    r.link(1) = code_of<Link>(*c.link1);
    r.link(2) = code_of<Link>(*c.link2);
    r.link(3) = code_of<Link>(*c.link3);
    std::vector<std::string> got = run();
    // " ", heading, underline, one row, " ", then the kind lines.
    ASSERT_GE(got.size(), 5 + c.lines.size());
    // Five lines come before the kind lines, so these are got[5] onwards. A univariate case takes
    // got[5] and got[6], a trivariate one got[5] to got[7].
    std::vector<std::string> kind(got.begin() + 5, got.begin() + 5 + static_cast<std::ptrdiff_t>(c.lines.size()));
    EXPECT_EQ(kind, c.lines);
    // The blank line has to follow directly; otherwise an extra line about the model would pass
    // unnoticed behind the expected ones.
    EXPECT_EQ(got[5 + c.lines.size()], " ");
  }
}

// The fit list is filled, so it is ifit -1 that stops the report. The whole listing is compared,
// so the warning stands alone, with no heading and no blank line around it.
TEST_F(ModelReport, NoFitGivesTheWarningOnly) {
  fit_list({"cons"});
  rs().ifit = -1;
  expect_lines(run(), {"    *** WARNING *** THE CURRENT MODEL IS INVALID"});
}

}  // namespace
}  // namespace tovik::testing
