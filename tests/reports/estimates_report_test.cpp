/*
 * Checks the estimates report both as printed text and as the table in estimatesmod that a host
 * program reads. A test enters variables, a fit list, settings and parameters through the fixture,
 * keeps a fit record as the driver would, and then runs disest, which prints the rows and fills
 * the table. The record has to be kept after the settings are complete, because the layout of the
 * rows is worked out from them at that moment. The table is global and outlives a test, so its
 * count is checked after a run and not assumed to start at zero. The last tests cover the table's
 * growth and the C functions through which the host copies it out.
 */
#include "reports/estimates_report.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fit/fit_record.hpp"
#include "base/model_kind.hpp"
#include "base/parameter_layout.hpp"
#include "reports/estimatesmod.hpp"
#include "report_fixture.hpp"

namespace tovik::testing {
namespace {

// Adds two ready-made fits and the step of keeping the record to the common report fixture. The
// order is variables, fit list, settings, parameters, keep_record and then run().
class EstimatesReport : public ReportTest {
 protected:
  // LFIT of a binary response on cons, x and a factor a of three levels in
  // columns 3..5; a's level 1 (its last column) is intrinsically aliased.
  // Keeps the record as the driver does, with the layout of the model the
  // settings describe; the fit's coefficients are the columns of its terms.
  void keep_record(RunState& r) {
    // Counts the columns of the design: each term is looked up by name among the variables and
    // adds its number of levels. For cons, x and a factor of three levels this gives 1 + 1 + 3 =
    // 5. A term that matches no variable adds nothing.
    std::int32_t nx = 0;
    for (std::int32_t t = 1; t <= r.nterm; ++t) {
      for (std::int32_t i = 1; i <= r.nvars; ++i) {
        if (arrays().name(i) == arrays().mnames(t)) {
          // A variable entered with no levels still takes one column, hence the lower bound of 1.
          nx += std::max<std::int32_t>(arrays().ilev(i), 1);
          break;
        }
      }
    }
    const ModelKind kind = kernel_kind(model_settings(r)).kind;
    // ifit 0 is the fit with random effects, so the same condition tells both the counts and the
    // layout whether there are scales to make room for.
    keep_fit_record(r, arrays(), make_layout(kind, r.ifit == 0, layout_counts(r, kind, nx, 0, 0, r.ifit == 0)));
  }

  void binary_lfit() {
    variable("cons", 1, 1);
    variable("x", 2, 1);
    variable("a", 3, 3);
    // y starts at column 6 because the three levels of a take columns 3 to 5.
    variable("y", 6, 1);
    fit_list({"cons", "x", "a"});
    rs().ifit = 1;
    // The arguments are the parameter's number, its estimate, its alias code and its standard
    // error. Code 0 is an estimated parameter; -1 is printed as ALIASED [I] and 1 as ALIASED [E].
    param(1, -0.5, 0, 0.2);
    param(2, 1.25, 0, 0.5);
    param(3, 0.75, 0, 0.3);
    param(4, -0.25, 0, 0.125);
    param(5, 0.0, -1, 0.0);
    keep_record(rs());
  }

  // LFIT of a linear response on cons and x; sigma comes from the fit.
  void linear_lfit() {
    variable("cons", 1, 1);
    variable("x", 2, 1);
    variable("y", 3, 1);
    fit_list({"cons", "x"});
    rs().ifit = 1;
    rs().family(1) = Family::linear;
    // The sigma row shows this value and not parameter 3, which is set to 0 below so that a mix-up
    // of the two would be seen.
    rs().sighat(1) = 2.5;
    param(1, 3.0, 0, 0.5);
    param(2, -1.5, 0, 0.25);
    param(3, 0.0, 0, 0.0);  // the sigma slot, not reported by LFIT
    keep_record(rs());
  }

  std::vector<std::string> run() {
    disest(rs(), arrays());
    return listing();
  }
};

const std::string heading = "    Parameter              Estimate         Std. Err.        Z-score";
const std::string underline = "    ____________________________________________________________________";

// The levels of a factor are listed in the reverse of their columns: level 1 is parameter 5, level
// 2 is parameter 4 with -0.25, and level 3 is parameter 3 with 0.75. The Z-score is the estimate
// over its error, as in -0.5 / 0.2 = -2.5, and an aliased row has neither error nor score.
const std::vector<std::string> binary_listing = {
    " ",
    heading,
    underline,
    "    cons                  -0.50000          0.20000          -2.5000",
    "    x                       1.2500          0.50000           2.5000",
    "    a           (   1)      0.0000          ALIASED [I]",
    "    a           (   2)    -0.25000          0.12500          -2.0000",
    "    a           (   3)     0.75000          0.30000           2.5000",
    " ",
};

TEST_F(EstimatesReport, BinaryLfitListsVariatesAndFactorLevels) {
  binary_lfit();
  expect_lines(run(), binary_listing);
}

// The table follows the order of the printed rows, not that of the parameters, so 0.75 comes last.
// An aliased row keeps its place with zeros, and a level's row carries the name of the factor
// without the level number.
TEST_F(EstimatesReport, BinaryLfitFillsTheExportedTableRowByRow) {
  binary_lfit();
  run();
  ASSERT_EQ(estimatesmod.estimate_count, 5);
  const std::vector<std::string> names = {"cons", "x", "a", "a", "a"};
  const std::vector<double> est = {-0.5, 1.25, 0.0, -0.25, 0.75};
  const std::vector<double> se = {0.2, 0.5, 0.0, 0.125, 0.3};
  for (std::size_t r = 0; r < names.size(); ++r) {
    EXPECT_EQ(estimatesmod.model_names[r].str(), names[r]) << "row " << r + 1;
    EXPECT_DOUBLE_EQ(estimatesmod.model_estimates[r], est[r]) << "row " << r + 1;
    EXPECT_DOUBLE_EQ(estimatesmod.model_errors[r], se[r]) << "row " << r + 1;
  }
}

// The sigma row has no error and no score. The count of 2 stands for cons and x alone.
TEST_F(EstimatesReport, LinearLfitEndsWithSigmaRowThatIsNotExported) {
  linear_lfit();
  expect_lines(run(), {
                          " ",
                          heading,
                          underline,
                          "    cons                    3.0000          0.50000           6.0000",
                          "    x                      -1.5000          0.25000          -6.0000",
                          "    sigma                   2.5000",
                          " ",
                      });
  EXPECT_EQ(estimatesmod.estimate_count, 2);
}

// With a name this long the name column grows from 12 to 20 characters and every line by 8. The
// print cuts the name at 20, while the table keeps all 25. Setting robust changes only the heading
// of the error column.
TEST_F(EstimatesReport, LongNameSetsWidthTwentyAndIsExportedWhole) {
  const std::string long_name = "a_rather_long_name_of_25";
  ASSERT_EQ(long_name.size(), 24u);
  const std::string name25 = long_name + "x";
  variable("cons", 1, 1);
  variable(name25, 2, 2);
  fit_list({"cons", name25.c_str()});
  rs().ifit = 1;
  rs().robust = 1;
  param(1, 1.0, 0, 0.5);
  param(2, -0.5, 0, 0.25);
  param(3, 0.0, -1, 0.0);
  keep_record(rs());
  std::vector<std::string> got = run();
  expect_lines(got, {
                        " ",
                        "    Parameter                      Estimate         Rob. S.E.        Z-score",
                        "    ____________________________________________________________________________",
                        "    cons                            1.0000          0.50000           2.0000",
                        "    a_rather_long_name_o(   1)      0.0000          ALIASED [I]",
                        "    a_rather_long_name_o(   2)    -0.50000          0.25000          -2.0000",
                        " ",
                    });
  // The usual heading is 68 characters long and its underline 72, so both are 8 longer here.
  EXPECT_EQ(got[1].size(), 76u);
  EXPECT_EQ(got[2].size(), 80u);
  ASSERT_EQ(estimatesmod.estimate_count, 3);
  EXPECT_EQ(estimatesmod.model_names[1].str(), name25);
  EXPECT_EQ(estimatesmod.model_names[2].str(), name25);
}

// The slots are cons, x, scale, endpoint 0 and endpoint 1. The probability of an endpoint is its
// estimate over one plus the sum of both: 0.25 / (1 + 0.25 + 0) = 0.2 for the left one and 0 for
// the right one.
TEST_F(EstimatesReport, RandomEffectsFitWithEndpointsShowsProbabilities) {
  variable("cons", 1, 1);
  variable("x", 2, 1);
  fit_list({"cons", "x"});
  rs().ifit = 0;
  rs().endtyp = Endpoints::both;
  rs().iendpt(1) = 1;
  // With endtyp still at both, the right endpoint keeps its row, and the 0 here makes the row say
  // FIXED in place of a standard error.
  rs().iendpt(2) = 0;  // the right endpoint was fixed at zero by the fit
  param(1, 0.5, 0, 0.25);
  param(2, 0.0, 1, 0.0);
  param(3, 1.5, 0, 0.3);
  param(4, 0.25, 0, 0.05);
  param(5, 0.0, 0, 0.0);
  keep_record(rs());
  expect_lines(run(), {
                          " ",
                          heading,
                          underline,
                          "    cons                   0.50000          0.25000           2.0000",
                          "    x                       0.0000          ALIASED [E]",
                          "    scale                   1.5000          0.30000           5.0000",
                          "                                                             PROBABILITY",
                          "                                                             ___________",
                          "    endpoint 0             0.25000          0.50000E-01      0.20000",
                          "    endpoint 1             0.00000          FIXED            0.00000",
                          " ",
                      });
  ASSERT_EQ(estimatesmod.estimate_count, 5);
  EXPECT_EQ(estimatesmod.model_names[3].str(), "endpoint 0");
  // The stored name is padded with blanks to its full width; view() shows the padding that str()
  // removes.
  EXPECT_EQ(estimatesmod.model_names[3].view().substr(0, 11), "endpoint 0 ");
  EXPECT_DOUBLE_EQ(estimatesmod.model_errors[1], 0.0);  // aliased
  EXPECT_DOUBLE_EQ(estimatesmod.model_errors[3], 0.05);
  EXPECT_DOUBLE_EQ(estimatesmod.model_errors[4], 0.0);  // fixed
}

// Four categories give three cut points, which follow the coefficient of x. The aliased cut2 is
// given an error of 0.125, so that a table that passes the error on can be told from one that puts
// zero there; the print shows no number in either case.
TEST_F(EstimatesReport, OrderedFitListsCutPointsAndExportsAliasedCutError) {
  variable("x", 1, 1);
  fit_list({"x"});
  rs().ifit = 2;
  rs().iord = 1;
  rs().family(1) = Family::ordered;
  rs().ncat(1) = 4;
  param(1, 0.5, 0, 0.25);
  param(2, -1.0, 0, 0.4);
  param(3, 0.0, 1, 0.125);
  param(4, 1.0, 0, 0.4);
  keep_record(rs());
  expect_lines(run(), {
                          " ",
                          heading,
                          underline,
                          "    x                      0.50000          0.25000           2.0000",
                          "    cut1                   -1.0000          0.40000          -2.5000",
                          "    cut2                    0.0000          ALIASED [E]",
                          "    cut3                    1.0000          0.40000           2.5000",
                          " ",
                      });
  ASSERT_EQ(estimatesmod.estimate_count, 4);
  EXPECT_EQ(estimatesmod.model_names[2].str(), "cut2");
  EXPECT_DOUBLE_EQ(estimatesmod.model_errors[2], 0.125);
}

// ncasev 2 means two levels of cases above the observations. The scales are named after levels 2
// and 3, not numbered from 1.
TEST_F(EstimatesReport, ThreeLevelScalesHaveTheirOwnLayout) {
  variable("cons", 1, 1);
  fit_list({"cons"});
  rs().ifit = 0;
  rs().ncasev = 2;
  param(1, 0.5, 0, 0.25);
  param(2, 0.8, 0, 0.2);
  param(3, 0.0, 1, 0.0);
  keep_record(rs());
  expect_lines(run(), {
                          " ",
                          heading,
                          underline,
                          "    cons                   0.50000          0.25000           2.0000",
                          "    scale2                 0.80000          0.20000           4.0000",
                          "    scale3                  0.0000          ALIASED [E]",
                          " ",
                      });
  EXPECT_EQ(estimatesmod.model_names[1].str(), "scale2");
  EXPECT_EQ(estimatesmod.model_names[2].str(), "scale3");
}

// The names of the rows after the coefficients, by model structure.
struct StructureCase {
  const char* what;
  // These are copied to the members of the same name in RunState, ncat1 and ncat2 to ncat(1) and
  // ncat(2). The families and endtyp below are one-letter codes, of which the first character is
  // used.
  int ifit, iuni, ibiv, itri, icorr, ieqs, idep, ncasev, iord, ncat1, ncat2;
  const char* fam1;
  const char* fam2;
  const char* fam3;
  const char* endtyp;
  std::vector<std::string> names;  // after the single coefficient "cons"
};

TEST_F(EstimatesReport, RowNamesFollowTheModelStructure) {
  // After the coefficients come the sigmas of linear responses, the scales, the correlations and
  // the endpoints, each group only where the model has it. Two ordered responses with 4 and 3
  // categories give 3 and 2 cuts, named by response and cut. The number of a cut is a single
  // character counted on from '0', so after cut9 come cut: and cut;, the next two characters in
  // ASCII.
  const std::vector<StructureCase> cases = {
      {"univariate", 0, 1, 0, 0, 0, 0, 0, 1, 0, 1, 1, "b", "b", "b", "n", {"scale"}},
      {"linear univariate", 0, 1, 0, 0, 0, 0, 0, 1, 0, 1, 1, "g", "b", "b", "n", {"sigma", "scale"}},
      {"dependent", 0, 1, 0, 0, 0, 0, 1, 1, 0, 1, 1, "b", "b", "b", "n", {"scale1", "scale2"}},
      {"bivariate correlated", 0, 0, 1, 0, 1, 0, 0, 1, 0, 1, 1, "g", "g", "b", "n",
       {"sigma1", "sigma2", "scale1", "scale2", "corr"}},
      {"bivariate eqscale", 0, 0, 1, 0, 1, 1, 0, 1, 0, 1, 1, "b", "b", "b", "n", {"scale", "corr"}},
      {"bivariate independent", 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 1, "b", "p", "b", "n", {"scale1", "scale2"}},
      {"trivariate", 0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 1, "b", "b", "g", "n",
       {"sigma3", "scale1", "scale2", "scale3", "corr12", "corr13", "corr23"}},
      {"left endpoint", 0, 1, 0, 0, 0, 0, 0, 1, 0, 1, 1, "b", "b", "b", "l", {"scale", "endpoint 0"}},
      {"right endpoint", 0, 1, 0, 0, 0, 0, 0, 1, 0, 1, 1, "b", "b", "b", "r", {"scale", "endpoint 1"}},
      {"bivariate ordered", 2, 0, 1, 0, 1, 0, 0, 1, 1, 4, 3, "o", "o", "b", "n",
       {"cut1_1", "cut1_2", "cut1_3", "cut2_1", "cut2_2"}},
      {"twelve categories", 2, 1, 0, 0, 0, 0, 0, 1, 1, 12, 1, "o", "b", "b", "n",
       {"cut1", "cut2", "cut3", "cut4", "cut5", "cut6", "cut7", "cut8", "cut9", "cut:", "cut;"}},
      {"linear LFIT", 1, 1, 0, 0, 0, 0, 0, 1, 0, 1, 1, "g", "b", "b", "n", {}},
  };
  for (const StructureCase& c : cases) {
    SCOPED_TRACE(c.what);
    RunState& r = rs();
    // All cases work on the same state, so both counts return to zero before the variable and the
    // parameters of the next case are entered.
    r.nvars = 0;
    r.npar = 0;
    variable("cons", 1, 1);
    fit_list({"cons"});
    r.ifit = c.ifit;
    r.iuni = c.iuni;
    r.ibiv = c.ibiv;
    r.itri = c.itri;
    r.icorr = c.icorr;
    r.ieqs = c.ieqs;
    r.idep = c.idep;
    r.ncasev = c.ncasev;
    r.iord = c.iord;
    r.ncat(1) = c.ncat1;
    r.ncat(2) = c.ncat2;
    r.family(1) = code_of<Family>(*c.fam1);
    r.family(2) = code_of<Family>(*c.fam2);
    r.family(3) = code_of<Family>(*c.fam3);
    r.endtyp = code_of<Endpoints>(*c.endtyp);
    // The flags follow from endtyp: left gives 1 and 0, right gives 0 and 1, both gives 1 and 1,
    // and none gives 0 and 0.
    r.iendpt(1) = r.endtyp == Endpoints::left || r.endtyp == Endpoints::both;
    r.iendpt(2) = r.endtyp == Endpoints::right || r.endtyp == Endpoints::both;
    // One for cons, one for each expected name, and one more for the sigma slot of a linear LFIT,
    // which is a parameter without an exported row. The linear LFIT therefore has 2 parameters and
    // a count of 1.
    const int npar = 1 + static_cast<int>(c.names.size()) + (c.ifit == 1 && c.fam1[0] == 'g' ? 1 : 0);
    // Parameter k has the estimate 0.1 * k, so a row that takes its value from a neighbouring slot
    // is noticed even when its name is right.
    for (int k = 1; k <= npar; ++k) param(k, 0.1 * k, 0, 0.5);
    keep_record(r);
    std::vector<std::string> got = run();
    // This stops the test on a wrong count, before the loop below reads rows that were not filled.
    ASSERT_EQ(estimatesmod.estimate_count, npar - (c.ifit == 1 && c.fam1[0] == 'g' ? 1 : 0));
    for (std::size_t i = 0; i < c.names.size(); ++i) {
      EXPECT_EQ(estimatesmod.model_names[i + 1].str(), c.names[i]) << "row " << i + 2;
      EXPECT_DOUBLE_EQ(estimatesmod.model_estimates[i + 1], 0.1 * static_cast<double>(i + 2));
    }
    EXPECT_EQ(got.back(), " ");
  }
}

// A good report comes first so that the table holds five rows. The refused one has to set the
// count back to 0, or the host would go on reading the estimates of the earlier fit.
TEST_F(EstimatesReport, NoFitGivesTheWarningOnlyAndAnEmptyTable) {
  binary_lfit();
  run();
  ASSERT_EQ(estimatesmod.estimate_count, 5);
  rs().ifit = -1;
  expect_lines(run(), {"    *** WARNING *** THE CURRENT MODEL IS INVALID"});
  EXPECT_EQ(estimatesmod.estimate_count, 0);
}

// ifit claims a fit and a parameter is present, but the record is a fresh one that keep_record
// never filled. Validity is thus judged from the record as well as from ifit.
TEST_F(EstimatesReport, FitWithoutKeptRecordIsReportedInvalid) {
  variable("cons", 1, 1);
  fit_list({"cons"});
  rs().ifit = 1;
  param(1, 1.0, 0, 0.5);
  rs().fitrec = std::make_shared<FitRecord>();
  expect_lines(run(), {"    *** WARNING *** THE CURRENT MODEL IS INVALID"});
  EXPECT_EQ(estimatesmod.estimate_count, 0);
}

// After the fit the user reworks the data and the settings, and a later fit
// refused early has rewritten the fit list: the report still shows the fit
// that was made, and reads nothing of what changed.
TEST_F(EstimatesReport, ChangesAfterTheFitDoNotReachTheReport) {
  binary_lfit();
  RunState& r = rs();
  r.endtyp = Endpoints::both;
  r.iord = 1;
  r.ncat(1) = 9;
  r.ncat(2) = 9;
  r.iuni = 0;
  r.itri = 1;
  r.family.fill(Family::linear);
  r.robust = 1;
  // With no variables, fifty levels for each and a full list of unknown long names, a report that
  // looked at the present state would lose its rows or widen its columns.
  r.nvars = 0;
  ipos_.assign(ipos_.size(), 0);
  ilev_.assign(ilev_.size(), 50);
  for (int t = 0; t < maxvar; ++t) mnames_[static_cast<std::size_t>(t)] = "a_name_much_longer_than_twenty";
  r.nterm = maxvar;
  r.npar = maxpar;
  // A copy of the estimates, compared after the run to show that reporting leaves them as they
  // were.
  std::vector<double> before(beta_.begin(), beta_.begin() + maxpar);
  expect_lines(run(), binary_listing);
  EXPECT_EQ(estimatesmod.estimate_count, 5);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), beta_.begin()));
}

// The table is global and may already be larger from an earlier test, so the sizes are checked
// with at least and not with equality.
TEST_F(EstimatesReport, TableGrowsWhenALaterRunAllowsMoreParameters) {
  estimates_allocate(4);
  estimates_allocate(30);
  EXPECT_GE(estimatesmod.model_names.size(), 30u);
  EXPECT_GE(estimatesmod.model_estimates.size(), 30u);
  EXPECT_GE(estimatesmod.model_errors.size(), 30u);
  // Marks the table as full, so that the append below meets the limit whatever size the table has.
  estimatesmod.estimate_count = static_cast<std::int32_t>(estimatesmod.model_names.size());
  estimates_append("beyond", 1.0, 1.0);  // no room: dropped, not written past the end
  EXPECT_EQ(estimatesmod.estimate_count, static_cast<std::int32_t>(estimatesmod.model_names.size()));
  // Returns the table to empty, since the count set above covers rows that no report has filled.
  estimatesmod.estimate_count = 0;
}

// The host's readers, as R calls them with .C.
TEST_F(EstimatesReport, HostReadersNeverWritePastTheLengthGiven) {
  binary_lfit();
  run();
  int n = -1;
  tovik_estimate_count(&n);
  EXPECT_EQ(n, 5);

  // The value 99 marks cells that were not written. Room for 3 copies three of the five rows, room
  // for 6 copies five and leaves the sixth cell, and a negative room copies nothing and returns 0.
  std::vector<double> est(6, 99.0), se(6, 99.0);
  n = 3;
  tovik_estimates(est.data(), se.data(), &n);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(est, (std::vector<double>{-0.5, 1.25, 0.0, 99.0, 99.0, 99.0}));
  EXPECT_EQ(se, (std::vector<double>{0.2, 0.5, 0.0, 99.0, 99.0, 99.0}));
  n = 6;
  tovik_estimates(est.data(), se.data(), &n);
  EXPECT_EQ(n, 5);
  EXPECT_EQ(est[4], 0.75);
  EXPECT_EQ(est[5], 99.0);
  n = -2;
  tovik_estimates(est.data(), se.data(), &n);
  EXPECT_EQ(n, 0);

  std::string room(50, ' ');
  char* buf = room.data();
  // Rows are numbered from 1 for the host, while the vectors of the table start at 0.
  int i = 1;
  tovik_estimate_name(&i, &buf);
  EXPECT_STREQ(buf, "cons");
  EXPECT_EQ(i, 1);
  // The room for a name is the length of the string already in the buffer: two characters here, so
  // cons is cut to co and the terminating null stays where it was.
  std::string small = "ab";
  char* sbuf = small.data();
  tovik_estimate_name(&i, &sbuf);
  EXPECT_EQ(std::string(small.c_str()), "co");
  EXPECT_EQ(small.size(), 2u);
  // The table has rows 1 to 5, so these lie just below it, just above it and far below it. Each
  // gives an empty name and sets i to 0.
  for (int bad : {0, 6, -3}) {
    // The blanks are put back each time, because the call before has ended the string at its first
    // character and so left no room.
    room.assign(50, ' ');
    buf = room.data();
    i = bad;
    tovik_estimate_name(&i, &buf);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(i, 0);
  }

  // Seven buffers for five names: n comes back as 5 and the sixth buffer keeps all its blanks.
  std::vector<std::string> store(7, std::string(50, ' '));
  std::vector<char*> names;
  for (auto& s : store) names.push_back(s.data());
  n = 7;
  tovik_estimate_names(names.data(), &n);
  EXPECT_EQ(n, 5);
  EXPECT_STREQ(names[2], "a");
  EXPECT_EQ(store[5], std::string(50, ' '));
}

}  // namespace
}  // namespace tovik::testing
