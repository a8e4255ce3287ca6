// The words of the SETTINGS report for every code; the layout itself is
// checked by the golden scripts.
#include "reports/settings_report.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "frame/blocks.hpp"

namespace tovik {
namespace {

// Runs the report with standard output captured and splits the text at newlines. Blank rows stay
// in the result as elements of their own, so callers can match a row by its exact text or count
// back from the end.
std::vector<std::string> report_lines(const RunState& rs) {
  begin();
  // With terse set to 1 the listing would go to the output file only, and the capture would hold
  // no report rows.
  chans.terse = 0;
  ::testing::internal::CaptureStdout();
  disset(rs);
  std::istringstream screen(::testing::internal::GetCapturedStdout());
  std::vector<std::string> lines;
  for (std::string line; std::getline(screen, line);) lines.push_back(line);
  return lines;
}

// One change to a defaulted run state and the complete row it must produce. The row is matched
// exactly, leading and inner spaces included; the label only names the case in a failure message.
struct WordCase {
  const char* what;
  std::function<void(RunState&)> set;
  std::string row;
};

TEST(SettingsReport, EveryCodeHasItsWord) {
  const std::vector<WordCase> cases = {
      {"accurate", [](RunState& r) { r.arith = Arithmetic::accurate; }, "    Arithmetic                 ACCURATE"},
      {"adaptive", [](RunState& r) { r.cquad = QuadratureRule::adaptive_a; }, "    Quadrature                 ADAPTIVE"},
      {"adaptive b", [](RunState& r) { r.cquad = QuadratureRule::adaptive_b; }, "    Quadrature                 ADAPTIVE-B"},
      {"adaptive c", [](RunState& r) { r.cquad = QuadratureRule::adaptive_c; }, "    Quadrature                 ADAPTIVE-C"},
      {"adaptive d", [](RunState& r) { r.cquad = QuadratureRule::adaptive_d; }, "    Quadrature                 ADAPTIVE-D"},
      {"probit", [](RunState& r) { r.link(1) = Link::probit; }, "    Link                       PROBIT"},
      {"cloglog", [](RunState& r) { r.link(1) = Link::cloglog; }, "    Link                       COMPLEMENTARY LOG-LOG"},
      {"ordered probit",
       [](RunState& r) {
         r.family(1) = Family::ordered;
         r.link(1) = Link::probit;
       },
       "    Link                       PROBIT"},
      {"poisson link",
       [](RunState& r) {
         // The link code is set to probit on purpose: the expected row still says LOG, so for this
         // family the word must not follow the link code. In the ordered case above it does.
         r.family(1) = Family::poisson;
         r.link(1) = Link::probit;
       },
       "    Link                       LOG"},
      {"ordered", [](RunState& r) { r.family(1) = Family::ordered; }, "    Family                     ORDERED"},
      {"poisson", [](RunState& r) { r.family(1) = Family::poisson; }, "    Family                     POISSON"},
      {"third offset", [](RunState& r) { r.ioff(3) = 1; }, "    Offset                     ON"},
      {"dependent", [](RunState& r) { r.idep = 1; }, "    Dependent                  ON"},
      {"left", [](RunState& r) { r.endtyp = Endpoints::left; }, "    Endpoints                  LEFT ONLY"},
      {"right", [](RunState& r) { r.endtyp = Endpoints::right; }, "    Endpoints                  RIGHT ONLY"},
      {"both", [](RunState& r) { r.endtyp = Endpoints::both; }, "    Endpoints                  BOTH"},
      {"second family",
       [](RunState& r) {
         // With two equations the row label carries the equation number, hence "Link [2]". The
         // linear family is expected to read IDENTITY although the case sets no link.
         r.iuni = 0;
         r.ibiv = 1;
         r.family(2) = Family::linear;
       },
       "    Link [2]                   IDENTITY"},
  };
  for (const auto& c : cases) {
    auto rs = std::make_unique<RunState>();
    // Defaults go in before the case's change, which they could otherwise overwrite. A new state
    // per case keeps one case's codes out of the next.
    defalt(*rs);
    c.set(*rs);
    auto lines = report_lines(*rs);
    // The row may stand anywhere in the report, and a missing one does not stop the remaining
    // cases.
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.row), lines.end()) << c.what;
  }
}

// Three equations with only the third linear: one sigma row, for equation 3, but a scale row for
// each equation.
TEST(SettingsReport, StartValuesFollowTheModel) {
  auto rs = std::make_unique<RunState>();
  defalt(*rs);
  rs->iuni = 0;
  rs->itri = 1;
  rs->family(3) = Family::linear;
  rs->sigma(3) = 2.5;
  rs->icorr = 0;
  auto lines = report_lines(*rs);
  // Comparing the closing block whole, not searching for rows, also shows that no sigma row for
  // equation 1 or 2 stands between the blank row and "Initial Sigma [3]".
  std::vector<std::string> tail(lines.end() - 6, lines.end());
  EXPECT_EQ(tail, (std::vector<std::string>{
                      " ", "    Initial Sigma [3]           2.5000", "    Initial Scale [1]           1.0000",
                      "    Initial Scale [2]           1.0000", "    Initial Scale [3]           1.0000", " "}));
}

}  // namespace
}  // namespace tovik
