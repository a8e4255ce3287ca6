/*
 * Runs the histogram command on small data sets held in memory and compares the screen text with
 * the expected chart, character for character where spacing matters. The helpers build a store
 * with one variate or one factor, and run_hist parses a command, hands hist a view of that store
 * and returns what was printed. One test calls hisfrq directly with ready-made counts to check the
 * scaling of the bars. The tests share no data: each builds its own store, and each captured run
 * resets the program state first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/data_commands.hpp"
#include "data/histogram.hpp"
#include "listing_store.hpp"

namespace {

using namespace tovik;
using testing_store::lines;
using testing_store::screen_of;
using testing_store::Store;

// The command line is built inside the captured body, so it is parsed after screen_of has reset
// the state, and messages from parsing would land in the result as well. An iread of 0 makes a
// filled store look as if no data had been read.
std::string run_hist(Store& s, const std::string& command, std::int32_t iread = 1) {
  return screen_of([&] {
    CommandLine line(command);
    // The view refers to the vectors and counters inside s, so s must outlive the call. Each call
    // to view sets the counters afresh, so the iread of one run does not carry over to the next.
    hist(line, s.view(iread));
  });
}

// The number of rows is taken from v, which must hold at least one value because the store divides
// by its row count. The store puts a column of ones named cons first, so "v" is the second
// variable.
Store variate_store(const std::vector<double>& v) {
  Store s(static_cast<std::int32_t>(v.size()));
  s.add_variate("v", v);
  return s;
}

// A factor whose level j is taken by counts[j-1] observations.
Store factor_store(const std::vector<std::int32_t>& counts) {
  std::vector<std::int32_t> level_of_row;
  // Levels count from 1, hence j + 1. Counts of {2, 0, 1} give the rows {1, 1, 3}; a zero count
  // adds no row.
  for (std::size_t j = 0; j < counts.size(); ++j) level_of_row.insert(level_of_row.end(), counts[j], j + 1);
  Store s(static_cast<std::int32_t>(level_of_row.size()));
  // The number of levels comes from the length of counts and not from the highest level in use, so
  // a level without observations still exists and must show up in the chart.
  s.add_factor("f", static_cast<std::int32_t>(counts.size()), level_of_row);
  return s;
}

std::vector<double> one_to(int n) {
  std::vector<double> v;
  for (int i = 1; i <= n; ++i) v.push_back(i);
  return v;
}

// Mid-points run from 0 to 100 in steps of 10, and a value on a boundary belongs to the upper
// class. The first class therefore holds 1 to 4, the second 5 to 14, and the last 95 to 100, which
// gives 4, nine times 10, and 6. The labels alternate between the two bottom lines, so INTERVAL
// carries the 1st, 3rd and 5th mid-points and MID-POINT the ones between.
TEST(Histogram, ElevenClassesOfOneToHundred) {
  Store s = variate_store(one_to(100));
  EXPECT_EQ(run_hist(s, "histogram v"), lines({" ",
              "    FREQUENCY      4    10    10    10    10    10    10    10    10    10     6",
              "    ____________________________________________________________________________",
              "           10       [XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX]",
              "            9       [XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX]",
              "            8       [XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX]",
              "            7       [XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX]",
              "            6       [XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX]",
              "            5       [XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX]",
              "            4 [XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX]",
              "            3 [XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX]",
              "            2 [XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX]",
              "            1 [XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX]",
              "    ____________________________________________________________________________",
              "    INTERVAL    0.00       20.00       40.00       60.00       80.00      100.00",
              "    MID-POINT        10.00       30.00       50.00       70.00       90.00",
              " "}));
}

// Two values 10 apart get the mid-points 0 and 10, one value in each class. With two classes, each
// label line holds a single number.
TEST(Histogram, SecondAttemptForTwoClasses) {
  Store s = variate_store({0.0, 10.0});
  EXPECT_EQ(run_hist(s, "histogram v 2"), lines({" ",
              "    FREQUENCY      1     1",
              "    ______________________",
              "            1 [XXXX][XXXX]",
              "    ______________________",
              "    INTERVAL    0.00",
              "    MID-POINT        10.00",
              " "}));
}

TEST(Histogram, SmallMidPointsArePrintedScaled) {
  std::vector<double> v;
  // Each value lies at the middle of its own class of width 0.001, so the rounding error in 0.001
  // * i cannot push it over a boundary.
  for (int i = 1; i <= 11; ++i) v.push_back(0.001 * i);
  Store s = variate_store(v);
  // Two decimals could not tell 0.001 from 0.002, so the labels are printed ten times larger with
  // a line giving the factor: 0.01 stands for 0.001 and 0.11 for 0.011.
  EXPECT_EQ(run_hist(s, "histogram v"), lines({" ",
              "    FREQUENCY      1     1     1     1     1     1     1     1     1     1     1",
              "    ____________________________________________________________________________",
              "            1 [XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX]",
              "    ____________________________________________________________________________",
              "    INTERVAL    0.01        0.03        0.05        0.07        0.09        0.11",
              "    MID-POINT         0.02        0.04        0.06        0.08        0.10",
              "    THE PRINTED VALUES MUST BE MULTIPLIED BY 10^-1",
              " "}));
}

// The mid-points 0, 10000 and 20000 are printed as 0.00, 100.00 and 200.00, to be multiplied by
// 10^2. The blank before the 2 in the exponent is part of the expected text, in the place where a
// negative power has its minus sign.
TEST(Histogram, LargeMidPointsArePrintedScaled) {
  Store s = variate_store({0.0, 10000.0, 20000.0});
  EXPECT_EQ(run_hist(s, "histogram v 3"), lines({" ",
              "    FREQUENCY      1     1     1",
              "    ____________________________",
              "            1 [XXXX][XXXX][XXXX]",
              "    ____________________________",
              "    INTERVAL    0.00      200.00",
              "    MID-POINT       100.00",
              "    THE PRINTED VALUES MUST BE MULTIPLIED BY 10^ 2",
              " "}));
}

TEST(Histogram, ClassSearchDownToOneClassEndsWithAWarning) {
  // Comparing the whole screen with this one line also shows that no part of a chart is printed
  // before or after the warning.
  const std::string unable =
      lines({"    *** warning *** unable to produce histogram for specified number of classes"});
  // The same two values do get a chart when three classes are asked for, as a later test shows;
  // starting from two leaves no smaller usable number to try.
  Store s = variate_store({-13.2, -21.84});
  EXPECT_EQ(run_hist(s, "histogram v 2"), unable);
  // Values that span more than the range of doubles cannot be classed either.
  Store wide = variate_store({-1.0e308, 1.0e308});
  EXPECT_EQ(run_hist(wide, "histogram v"), unable);
}

TEST(Histogram, AValueBeyondTheLastClassCostsAClass) {
  // Nine classes leave 26.35 beyond the ninth; eight classes of width 8 fit.
  Store s = variate_store({-28.16, -28.47, 2.48, 26.35});
  EXPECT_EQ(run_hist(s, "histogram v 9"),
            lines({" ",
                   "    FREQUENCY      2     0     0     0     1     0     0     1",
                   "    __________________________________________________________",
                   "            2 [XXXX]",
                   "            1 [XXXX]                  [XXXX]            [XXXX]",
                   "    __________________________________________________________",
                   "    INTERVAL  -32.00      -16.00        0.00       16.00",
                   "    MID-POINT       -24.00       -8.00        8.00       24.00",
                   " "}));
  // Empty classes at the top are not drawn, empty ones at the bottom are.
  Store two = variate_store({-13.2, -21.84});
  // The line end in the searched text matters: it pins the row to exactly three classes, the first
  // of them empty.
  EXPECT_NE(run_hist(two, "histogram v 3").find("    FREQUENCY      0     1     1\n"), std::string::npos);
  // With a width of 5 the mid-points are -25, -20, -15 and -10. A fifth class around -5 would be
  // empty, so the chart stops after four, while the two empty classes in the middle keep their
  // columns.
  Store top = variate_store({-24.5, -8.3});
  EXPECT_EQ(run_hist(top, "histogram v 5"),
            lines({" ",
                   "    FREQUENCY      1     0     0     1",
                   "    __________________________________",
                   "            1 [XXXX]            [XXXX]",
                   "    __________________________________",
                   "    INTERVAL  -25.00      -15.00",
                   "    MID-POINT       -20.00      -10.00",
                   " "}));
}

TEST(Histogram, SmallestValueIsNeverBelowTheFirstClass) {
  // The lower bound -7 truncates to an origin of 0 in steps of 8, which
  // would leave -7 more than half a class below the first mid-point, in no
  // class at all; the origin moves down a class instead.
  Store s = variate_store({-7.0, 15.0});
  EXPECT_EQ(run_hist(s, "histogram v 4"),
            lines({" ",
                   "    FREQUENCY      1     0     0     1",
                   "    __________________________________",
                   "            1 [XXXX]            [XXXX]",
                   "    __________________________________",
                   "    INTERVAL   -8.00        8.00",
                   "    MID-POINT         0.00       16.00",
                   " "}));
}

TEST(Histogram, FactorLevels) {
  // The counts are uneven on purpose of order: the store keeps the column of the highest level
  // first, while the chart must start with level 1. Level 2 has no rows but keeps a blank column.
  Store s = factor_store({2, 0, 1});
  EXPECT_EQ(run_hist(s, "histogram f"), lines({" ",
              "    FREQUENCY      2     0     1",
              "    ____________________________",
              "            2 [XXXX]",
              "            1 [XXXX]      [XXXX]",
              "    ____________________________",
              "    LEVEL          1     2     3",
              " "}));
  // A number of classes is refused for a factor, but the chart still comes.
  EXPECT_EQ(run_hist(s, "histogram f 4"),
            lines({"    *** WARNING *** YOU CANNOT SPECIFY GROUPS WHEN PLOTTING A FACTOR",
                   "    Number of groups set to the number of factor levels"}) +
                lines({" ",
              "    FREQUENCY      2     0     1",
              "    ____________________________",
              "            2 [XXXX]",
              "            1 [XXXX]      [XXXX]",
              "    ____________________________",
              "    LEVEL          1     2     3",
              " "}));
}

// Levels are grouped by the smallest size that needs no more than eleven columns. For 25 levels,
// pairs would need 13 columns and threes need 9, the last group holding level 25 alone.
TEST(Histogram, ManyFactorLevelsAreCombined) {
  Store s25 = factor_store(std::vector<std::int32_t>(25, 1));
  EXPECT_EQ(run_hist(s25, "histogram f"), lines({" ",
              "    FACTOR LEVELS COMBINED 3 AT A TIME TO FIT WIDTH",
              " ",
              "    FREQUENCY      3     3     3     3     3     3     3     3     1",
              "    ________________________________________________________________",
              "            3 [XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX]",
              "            2 [XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX]",
              "            1 [XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX]",
              "    ________________________________________________________________",
              "    LEVELS      1- 3  4- 6  7- 9 10-12 13-15 16-18 19-21 22-24 25-25",
              " "}));
  // Twelve levels are one more than fit singly, so they are paired into six full groups.
  Store s12 = factor_store(std::vector<std::int32_t>(12, 1));
  EXPECT_EQ(run_hist(s12, "histogram f"), lines({" ",
              "    FACTOR LEVELS COMBINED 2 AT A TIME TO FIT WIDTH",
              " ",
              "    FREQUENCY      2     2     2     2     2     2",
              "    ______________________________________________",
              "            2 [XXXX][XXXX][XXXX][XXXX][XXXX][XXXX]",
              "            1 [XXXX][XXXX][XXXX][XXXX][XXXX][XXXX]",
              "    ______________________________________________",
              "    LEVELS      1- 2  3- 4  5- 6  7- 8  9-10 11-12",
              " "}));
  // Five at a time would still need twelve columns, so sixty levels are taken six at a time,
  // giving ten.
  Store s60 = factor_store(std::vector<std::int32_t>(60, 1));
  EXPECT_EQ(run_hist(s60, "histogram f"), lines({" ",
              "    FACTOR LEVELS COMBINED 6 AT A TIME TO FIT WIDTH",
              " ",
              "    FREQUENCY      6     6     6     6     6     6     6     6     6     6",
              "    ______________________________________________________________________",
              "            6 [XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX]",
              "            5 [XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX]",
              "            4 [XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX]",
              "            3 [XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX]",
              "            2 [XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX]",
              "            1 [XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX]",
              "    ______________________________________________________________________",
              "    LEVELS      1- 6  7-12 13-18 19-24 25-30 31-36 37-42 43-48 49-54 55-60",
              " "}));
}

TEST(Histogram, FactorRowsWithoutIndicatorAreNotCounted) {
  Store s(3);
  // The second row has level 0, so both of its indicators are 0 and it belongs to no level. The
  // frequencies add up to 2 for three rows, and the empty level 2 still gets its column.
  s.add_factor("f", 2, {1, 0, 1});
  std::string out = run_hist(s, "histogram f");
  EXPECT_NE(out.find("    FREQUENCY      2     0\n"), std::string::npos);
}

// A count of 40 is too tall for one line per observation, so each line stands for 3 of them: 40/3
// rounds to 13 lines. The FREQUENCY row keeps the unscaled counts.
TEST(Histogram, BarsScaleAboveSixteen) {
  std::vector<std::int32_t> counts = {40, 20};
  // The array is filled up to eleven entries, while k says that just the first two are in use.
  counts.resize(11, 0);
  std::int32_t k = 2;
  std::string out = screen_of([&] {
    hisfrq(Span1<std::int32_t>(counts.data(), 11), Span1<const double>(), 0, k, 0);
  });
  std::vector<std::string> want = {" ", "    FREQUENCY     40    20", "    ______________________"};
  for (int h = 13; h >= 1; --h) {
    std::string label = std::to_string(3 * h);
    // Right-aligns the label to 13 characters, as the chart does: "39" gets 11 blanks and "3" gets
    // 12. The labels have at most two digits, so the unsigned subtraction cannot wrap round.
    std::string bar = std::string(13 - label.size(), ' ') + label + " [XXXX]";
    if (h <= 7) bar += "[XXXX]";  // 20/3 rounds to 7
    want.push_back(bar);
  }
  want.push_back("    ______________________");
  want.push_back("    LEVEL          1     2");
  want.push_back(" ");
  // Joined by hand because lines takes an initializer list, and these rows are collected in a
  // vector.
  std::string expected;
  for (const auto& l : want) expected += l + "\n";
  EXPECT_EQ(out, expected);
  // The number of classes is passed as a variable and must come back unchanged when no levels are
  // combined.
  EXPECT_EQ(k, 2);
}

TEST(Histogram, ErrorsAndTheirEffect) {
  Store s = variate_store(one_to(100));
  struct Case {
    const char* command;
    std::string screen;
  };
  // Two kinds of outcome are listed. A missing argument, an unknown name or a class count outside
  // the limits prints the error and stops. A count that cannot be read as an integer, such as 2.5
  // or 99999999999, which exceeds 32 bits, is reported and then ignored, so the chart with eleven
  // classes follows.
  const std::vector<Case> cases = {
      {"histogram", lines({"    *** ERROR *** MISSING ARGUMENT"})},
      {"histogram w",
       lines({"    *** ERROR *** VARIATE DOES NOT EXIST", "    Use DISPLAY VARIABLES to check spelling"})},
      {"histogram v 1", lines({"    *** ERROR *** THERE MUST BE AT LEAST TWO HISTOGRAM BINS"})},
      {"histogram v 0", lines({"    *** ERROR *** THERE MUST BE AT LEAST TWO HISTOGRAM BINS"})},
      {"histogram v -3", lines({"    *** ERROR *** THERE MUST BE AT LEAST TWO HISTOGRAM BINS"})},
      {"histogram v 12", lines({"    *** ERROR *** TOO MANY CLASSES"})},
      {"histogram v 2.5", lines({"    *** ERROR *** ARGUMENT IS NOT AN INTEGER"}) + lines({" ",
              "    FREQUENCY      4    10    10    10    10    10    10    10    10    10     6",
              "    ____________________________________________________________________________",
              "           10       [XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX]",
              "            9       [XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX]",
              "            8       [XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX]",
              "            7       [XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX]",
              "            6       [XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX]",
              "            5       [XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX]",
              "            4 [XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX]",
              "            3 [XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX]",
              "            2 [XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX]",
              "            1 [XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX]",
              "    ____________________________________________________________________________",
              "    INTERVAL    0.00       20.00       40.00       60.00       80.00      100.00",
              "    MID-POINT        10.00       30.00       50.00       70.00       90.00",
              " "})},
      {"histogram v 99999999999", lines({"    *** ERROR *** ARGUMENT IS NOT AN INTEGER"}) + lines({" ",
              "    FREQUENCY      4    10    10    10    10    10    10    10    10    10     6",
              "    ____________________________________________________________________________",
              "           10       [XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX]",
              "            9       [XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX]",
              "            8       [XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX]",
              "            7       [XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX]",
              "            6       [XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX]",
              "            5       [XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX]",
              "            4 [XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX]",
              "            3 [XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX]",
              "            2 [XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX]",
              "            1 [XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX][XXXX]",
              "    ____________________________________________________________________________",
              "    INTERVAL    0.00       20.00       40.00       60.00       80.00      100.00",
              "    MID-POINT        10.00       30.00       50.00       70.00       90.00",
              " "})},
  };
  // The cases run in order on one store, so a command that altered the data would spoil the charts
  // expected later. The command is added to the failure message to tell the cases apart.
  for (const Case& c : cases) EXPECT_EQ(run_hist(s, c.command), c.screen) << c.command;
  // The store still holds its 100 values here; iread alone decides that no data counts as read.
  EXPECT_EQ(run_hist(s, "histogram v", 0), lines({"    *** ERROR *** NO DATA READ"}));
}

TEST(Histogram, EqualValues) {
  Store same = variate_store({5.0, 5.0, 5.0});
  EXPECT_EQ(run_hist(same, "histogram v"), lines({"    *** ERROR *** ALL VALUES ARE EQUAL"}));
  // The test is against the number of classes: 1e-6 per class.
  Store close = variate_store({0.0, 5.0e-6});
  EXPECT_EQ(run_hist(close, "histogram v"), lines({"    *** ERROR *** ALL VALUES ARE EQUAL"}));
  EXPECT_NE(run_hist(close, "histogram v 2").find("FREQUENCY"), std::string::npos);
}

}  // namespace
