// DISPLAY's dispatch and the LIMITS and VARIABLES reports on states that the
// golden scripts cannot reach yet (results of fits, factors of many levels).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/blocks.hpp"
#include "frame/run_state.hpp"
#include "reports/display.hpp"
#include "reports/limits_report.hpp"
#include "reports/variables_report.hpp"

namespace tovik {
namespace {

// The piece from one newline to the next becomes one element, without its newline, so "a\nb\n"
// gives "a" and "b" and no empty element after the last newline. An empty text gives an empty
// vector.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Each test gets its own RunState, but chans and data_space are globals shared by the whole test
// program. SetUp therefore keeps copies of both and TearDown puts them back, or the small sizes
// set here would carry over into later tests.
class Reports : public ::testing::Test {
 protected:
  void SetUp() override {
    // The copy is taken before begin() and before terse is changed, so that TearDown restores the
    // channels as they were on entry.
    saved_chans_ = chans;
    begin();
    chans.terse = 0;  // the screen is what these tests read
    saved_ = data_space;
    // In the reports below these sizes come out as 1000 cells of data space, at most 20 variables
    // and at most 10 parameters. The parameter space of 150 follows from the last one, as 10 * (10
    // + 5).
    data_space = DataSpace{1000, 100, 20, 10};
    defalt(rs_);
  }
  void TearDown() override {
    data_space = saved_;
    chans = saved_chans_;
  }

  // Runs the LIMITS report alone, without DISPLAY's dispatch, and returns what it printed to
  // standard output line by line.
  std::vector<std::string> limits() {
    testing::internal::CaptureStdout();
    dislim(rs_);
    return lines_of(testing::internal::GetCapturedStdout());
  }

  RunState rs_;

 private:
  DataSpace saved_;
  Chans saved_chans_;
};

// An amount line: the label padded to 42 columns and the amount in 9.
std::string row(std::string label, long long value) {
  label.resize(42, ' ');
  std::string number = std::to_string(value);
  // The size is compared before the subtraction because both are unsigned: 9 - 10 would wrap to a
  // huge count of blanks. The amount 200 gets six blanks before it; an amount of nine digits or
  // more gets none.
  return label + std::string(number.size() < 9 ? 9 - number.size() : 0, ' ') + number;
}

// An amount that does not fit its nine columns.
std::string stars(std::string label) {
  label.resize(42, ' ');
  return label + "*********";
}

// One fit type and the part of the report that depends on it, from the first amount to the last.
// An empty string in lines stands for a separator line, which the report prints as a single blank.
struct LimitsCase {
  int ifit;
  char family;
  std::vector<std::string> lines;
};

// The amounts follow from the settings: data 40 * 5 = 200, estimates 6, aliasing 2 * 6 = 12, and
// Hessian and covariances 6 * 7 / 2 = 21 each. What is left is the installed space less the lines
// above it, as in 150 - 6 - 12 - 6 - 21 - 21 = 84 for a fit with scores and a Hessian, and 150 - 6
// - 12 = 132 for ifit 3, which lists neither these nor covariances.
TEST_F(Reports, LimitsShowWhatEachFitTypeUses) {
  rs_.nobs = 40;
  rs_.ncol = 5;
  rs_.npar = 6;
  rs_.ncase(1) = 8;
  const std::string installed = "    Space installed:______________________";
  const std::string left = "    Space left:___________________________";
  // data 1000 - 200; response 400; parameters 10 * 15 = 150
  const LimitsCase cases[] = {
      {1, 'b', {row(installed, 1000), row("    Space used by data:", 200),
                row("    Workspace for irls algorithm:", 128), row(left, 672), "",
                "    Response array", "    ______________", row(installed, 400),
                row("    Space used by y-variate:", 40), row(left, 360), "",
                "    Parameter array", "    _______________", row(installed, 150),
                row("    Space used by estimates:", 6),
                row("    Space used by aliasing:", 12),
                row("    Space used by covariances:", 21), row(left, 111)}},
      {0, 'p', {row(installed, 1000), row("    Space used by data:", 200), row(left, 800), "",
                "    Response array", "    ______________", row(installed, 400),
                row("    Space used by y-variate:", 40),
                row("    Space used by case structure:", 8),
                row("    Space used by y-variate products:", 8), row(left, 352), "",
                "    Parameter array", "    _______________", row(installed, 150),
                row("    Space used by estimates:", 6),
                row("    Space used by aliasing:", 12),
                row("    Space used by scores:", 6),
                row("    Space used by Hessian:", 21),
                row("    Space used by covariances:", 21), row(left, 84)}},
      {0, 'b', {row(installed, 1000), row("    Space used by data:", 200), row(left, 800), "",
                "    Response array", "    ______________", row(installed, 400),
                row("    Space used by y-variate:", 40),
                row("    Space used by case structure:", 8),
                row("    Space used by y-variate products:", 16), row(left, 344), "",
                "    Parameter array", "    _______________", row(installed, 150),
                row("    Space used by estimates:", 6),
                row("    Space used by aliasing:", 12),
                row("    Space used by scores:", 6),
                row("    Space used by Hessian:", 21),
                row("    Space used by covariances:", 21), row(left, 84)}},
      {2, 'b', {row(installed, 1000), row("    Space used by data:", 200), row(left, 800), "",
                "    Response array", "    ______________", row(installed, 400),
                row("    Space used by y-variate:", 40), row(left, 400), "",
                "    Parameter array", "    _______________", row(installed, 150),
                row("    Space used by estimates:", 6),
                row("    Space used by aliasing:", 12),
                row("    Space used by scores:", 6),
                row("    Space used by Hessian:", 21),
                row("    Space used by covariances:", 21), row(left, 84)}},
      {3, 'b', {row(installed, 1000), row("    Space used by data:", 200), row(left, 800), "",
                "    Response array", "    ______________", row(installed, 400),
                row("    Space used by y-variate:", 40), row(left, 400), "",
                "    Parameter array", "    _______________", row(installed, 150),
                row("    Space used by estimates:", 6),
                row("    Space used by aliasing:", 12), row(left, 132)}},
  };
  // rs_ is reused from case to case, and only ifit and the first family change. The heading and
  // the two maxima are the same for every case, so they are added here and not repeated in the
  // table.
  for (const auto& c : cases) {
    rs_.ifit = c.ifit;
    rs_.family(1) = code_of<Family>(c.family);
    std::vector<std::string> expected = {" ", "    Data array", "    __________"};
    for (const auto& l : c.lines) expected.push_back(l.empty() ? " " : l);
    for (const char* l : {" ", "    Maximum number of variables  =     20", "    Maximum number of parameters =     10",
                          " "}) {
      expected.emplace_back(l);
    }
    EXPECT_EQ(limits(), expected) << "ifit " << c.ifit << " family " << c.family;
  }
}

// ifit 2 is used because its report lists both the Hessian and the covariances, the amounts that
// grow with the square of npar.
TEST_F(Reports, LimitsWorkOutLargeAmountsWithoutOverflow) {
  // 50000 parameters: npar(npar + 1) passes 2^31, and so does the installed
  // space; amounts beyond nine digits show as asterisks, never wrapped.
  data_space.maxpar = 50000;
  // Still within 32 bits, but ten digits long. The data take 1000000 * 1999 = 1999000000, also ten
  // digits and so asterisks, while the 1000000 left over fits its columns again.
  data_space.maxdat = 2000000000;
  rs_.ifit = 2;
  rs_.npar = 50000;
  rs_.nobs = 1000000;
  rs_.ncol = 1999;
  std::vector<std::string> out = limits();
  // Looks for the line anywhere in the report. The arrays share the label of their remaining
  // space, so a match shows that one of them has that amount, not which one.
  auto has = [&](const std::string& line) {
    for (const auto& l : out) {
      if (l == line) return true;
    }
    return false;
  };
  EXPECT_TRUE(has(stars("    Space used by data:")));
  EXPECT_TRUE(has(row("    Space left:___________________________", 1000000)));
  // 50000 * 50001 / 2 = 1250025000 has ten digits, one more than the columns hold.
  EXPECT_TRUE(has(stars("    Space used by Hessian:")));
  EXPECT_TRUE(has(row("    Space used by aliasing:", 100000)));
  // 50000 * 50005 - 3 * 50000 - 50000 * 50002 = 0
  EXPECT_TRUE(has(row("    Space left:___________________________", 0)));
}

// Levels are set right-aligned in two columns: 1 and 12 fit, and 100 comes out as two asterisks
// instead of a cut number that could be taken for a real one.
TEST_F(Reports, VariablesShowTheLevelsInTwoColumns) {
  std::vector<Name50> names = {Name50("cons"), Name50("region"), Name50("town")};
  std::vector<std::int32_t> ilev = {1, 12, 100};
  RunArrays arrays;
  arrays.name = Span1<Name50>(names.data(), 3);
  arrays.ilev = Span1<std::int32_t>(ilev.data(), 3);
  rs_.nvars = 3;
  rs_.iread = 1;
  testing::internal::CaptureStdout();
  disvar(rs_, arrays);
  std::vector<std::string> out = lines_of(testing::internal::GetCapturedStdout());
  std::vector<std::string> expected = {" ",
                                       "    Name            Levels    Type",
                                       "    ________________________________",
                                       "    cons               1      X",
                                       "    region            12      X",
                                       "    town              **      X",
                                       " "};
  EXPECT_EQ(out, expected);
}

// The arrays stay empty, so the message has to come from the invalid flag before any variable or
// estimate is needed. The whole output is compared, which also rules out a heading or a blank line
// around the message.
TEST_F(Reports, ModelAndEstimatesOfAnInvalidModelSayOnlySo) {
  rs_.invalid = 1;
  RunArrays arrays;
  for (const char* line : {"display models", "display e"}) {
    rs_.comlin = line;
    testing::internal::CaptureStdout();
    disp(rs_, arrays);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "    Current model invalid\n") << line;
  }
}

}  // namespace
}  // namespace tovik
