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

// Captures what disset prints and splits it at newlines, so a test compares whole rows, leading
// spaces and column padding included. A row holding one space stays " " and is not an empty
// string.
std::vector<std::string> report_lines(const RunState& rs) {
  // Both lines run before the capture starts, so nothing begin() might print can end up among the
  // returned rows. Setting terse on each call keeps one case from depending on the last.
  begin();
  chans.terse = 0;
  ::testing::internal::CaptureStdout();
  disset(rs);
  std::istringstream screen(::testing::internal::GetCapturedStdout());
  std::vector<std::string> lines;
  for (std::string line; std::getline(screen, line);) lines.push_back(line);
  return lines;
}

// One change to the default settings, the full row it must produce, and a label that identifies
// the case when it fails.
struct WordCase {
  const char* what;
  std::function<void(RunState&)> set;
  std::string row;
};

TEST(SettingsReport, EveryCodeHasItsWord) {
  const std::vector<WordCase> cases = {
      {"accurate", [](RunState& r) { r.arith = "a"; }, "    Arithmetic                 ACCURATE"},
      {"adaptive", [](RunState& r) { r.cquad = "a"; }, "    Quadrature                 ADAPTIVE"},
      {"adaptive b", [](RunState& r) { r.cquad = "b"; }, "    Quadrature                 ADAPTIVE-B"},
      {"adaptive c", [](RunState& r) { r.cquad = "c"; }, "    Quadrature                 ADAPTIVE-C"},
      {"adaptive d", [](RunState& r) { r.cquad = "d"; }, "    Quadrature                 ADAPTIVE-D"},
      {"probit", [](RunState& r) { r.link(1) = "p"; }, "    Link                       PROBIT"},
      {"cloglog", [](RunState& r) { r.link(1) = "c"; }, "    Link                       COMPLEMENTARY LOG-LOG"},
      {"ordered probit",
       [](RunState& r) {
         // The link code "p" is used here and in the next case with different families: ordered
         // gives PROBIT, poisson gives LOG. The pair pins down that the word depends on both
         // codes.
         r.family(1) = "o";
         r.link(1) = "p";
       },
       "    Link                       PROBIT"},
      {"poisson link",
       [](RunState& r) {
         r.family(1) = "p";
         r.link(1) = "p";
       },
       "    Link                       LOG"},
      {"ordered", [](RunState& r) { r.family(1) = "o"; }, "    Family                     ORDERED"},
      {"poisson", [](RunState& r) { r.family(1) = "p"; }, "    Family                     POISSON"},
      {"third offset", [](RunState& r) { r.ioff(3) = 1; }, "    Offset                     ON"},
      {"dependent", [](RunState& r) { r.idep = 1; }, "    Dependent                  ON"},
      {"left", [](RunState& r) { r.endtyp = "l"; }, "    Endpoints                  LEFT ONLY"},
      {"right", [](RunState& r) { r.endtyp = "r"; }, "    Endpoints                  RIGHT ONLY"},
      {"both", [](RunState& r) { r.endtyp = "b"; }, "    Endpoints                  BOTH"},
      {"second family",
       [](RunState& r) {
         r.iuni = 0;
         r.ibiv = 1;
         r.family(2) = "g";
       },
       "    Link [2]                   IDENTITY"},
  };
  for (const auto& c : cases) {
    // A fresh state per case keeps settings from leaking into the next one. The case's change goes
    // in after defalt, on top of the defaults.
    auto rs = std::make_unique<RunState>();
    defalt(*rs);
    c.set(*rs);
    auto lines = report_lines(*rs);
    // The row may stand anywhere in the report. EXPECT lets the remaining cases run after a
    // mismatch.
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.row), lines.end()) << c.what;
  }
}

TEST(SettingsReport, StartValuesFollowTheModel) {
  auto rs = std::make_unique<RunState>();
  defalt(*rs);
  rs->iuni = 0;
  rs->itri = 1;
  rs->family(3) = "g";
  rs->sigma(3) = 2.5;
  rs->icorr = 0;
  auto lines = report_lines(*rs);
  // Comparing the last six rows as a block also checks order and absence: a blank row directly
  // precedes Sigma [3], and nothing stands between it and the three scales.
  std::vector<std::string> tail(lines.end() - 6, lines.end());
  EXPECT_EQ(tail, (std::vector<std::string>{
                      " ", "    Initial Sigma [3]           2.5000", "    Initial Scale [1]           1.0000",
                      "    Initial Scale [2]           1.0000", "    Initial Scale [3]           1.0000", " "}));
}

}  // namespace
}  // namespace tovik
