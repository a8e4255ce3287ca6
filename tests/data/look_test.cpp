/*
 * Runs the look command on small in-memory data sets and compares the whole screen text, blanks
 * included, with the expected lines. Each test fills a store, may adjust the model roles, and
 * passes a command string to the runner, which parses it, calls look and returns what was
 * captured. Variables are listed in 12-column fields, and the roles decide whether a variate is
 * shown as a number or as a rounded code. The remaining tests cover row markers, unknown names,
 * and the limits of six variables and fifty rows.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/data_commands.hpp"
#include "listing_store.hpp"

namespace {

using namespace tovik;
using testing_store::lines;
using testing_store::screen_of;
using testing_store::Store;

// Three observations of a variate, a factor, a case code and a response.
Store small_store() {
  Store s(3);
  // The values pick three number forms: plain decimal, a negative zero that must print as 0.0
  // without its sign, and one large enough for the exponent form, 0.1235E+06.
  s.add_variate("a", {1.5, -0.0, 123456.0});
  s.add_factor("f", 3, {1, 3, 2});
  // The last code is not whole, so the listing shows that codes are rounded: 9.4 appears as 9.
  s.add_variate("id", {7.0, 8.0, 9.4});
  // Halves of both signs show rounding away from zero: 2.5 is listed as 3 and -2.5 as -3, while
  // 0.4 becomes 0.
  s.add_variate("y", {2.5, -2.5, 0.4});
  return s;
}

// Owns the variables from which roles() builds a ModelRoles. By default y is the response and id
// the single case variable, matching the names in small_store.
struct Markers {
  Name50 yname{"y"};
  Name50 rname;
  Array1<Name50, 2> casnam;
  std::int32_t ncasev = 1;
  std::int32_t ygiven = 0, rgiven = 0, iuni = 1, ibiv = 0, itri = 0;
  Array1<std::int32_t, 2> cgiven{};
  Markers() { casnam(1) = "id"; }
  ModelRoles roles() { return ModelRoles{yname, ygiven, rname, rgiven, casnam, cgiven, ncasev, iuni, ibiv, itri}; }
};

// The caller's markers are const and roles() is not, so the lambda works on its own copy, which
// also outlives the call to look. An iread of 0 stands for a session in which no data has been
// read.
std::string run_look(Store& s, const std::string& command, const Markers& m = Markers(), std::int32_t iread = 1) {
  return screen_of([&] {
    CommandLine line(command);
    Markers roles_of = m;
    look(line, s.view(iread), roles_of.roles());
  });
}

// Names start in column 11 and then every 12 columns. The underline has 12 * n - 1 characters, so
// 47 for these four variables.
const std::string small_heading = "          a           f           id          y";
const std::string small_underline = "        _______________________________________________";

TEST(Look, ListsEachKindOfVariableInItsOwnField) {
  Store s = small_store();
  EXPECT_EQ(run_look(s, "look a f id y"), lines({" ", small_heading, small_underline,
                                                 "      1   1.500       1              7           3",
                                                 "      2    0.0        3              8          -3",
                                                 "      3  0.1235E+06   2              9           0", " "}));
}

// Both markers are inclusive, and rows keep their original numbers: 2 3 lists observations 2 and
// 3, not 1 and 2.
TEST(Look, MarkersChooseTheRows) {
  Store s = small_store();
  EXPECT_EQ(run_look(s, "look a f id y 2 3"), lines({" ", small_heading, small_underline,
                                                     "      2    0.0        3              8          -3",
                                                     "      3  0.1235E+06   2              9           0", " "}));
}

TEST(Look, CodesOfTheSecondCaseVariableAndTheResponseIndex) {
  Store s(2);
  s.add_variate("r", {1.5, 2.0});
  s.add_variate("c2", {-0.5, 4.49});
  Markers m;
  m.casnam(2) = "c2";
  m.rname = "r";
  // Only with two case variables is the second one a case code.
  std::string one_level = run_look(s, "look r c2", m);
  // With ncasev still 1, c2 prints as an ordinary variate although casnam(2) names it. The
  // response r is already a code, so 1.5 shows as 2.
  EXPECT_EQ(one_level, lines({" ", "          r           c2", "        _______________________",
                              "      1      2      -0.5000", "      2      2        4.490", " "}));
  // Raising the count alone turns c2 into a code column: -0.5 rounds to -1 and 4.49 to 4.
  m.ncasev = 2;
  EXPECT_EQ(run_look(s, "look r c2", m), lines({" ", "          r           c2", "        _______________________",
                                                "      1      2          -1", "      2      2           4", " "}));
}

TEST(Look, SixVariablesFillTheWholeLine) {
  Store s(1);
  for (const char* n : {"v1", "v2", "v3", "v4", "v5", "avariablename"}) s.add_variate(n, {123456.0});
  std::string out = run_look(s, "look v1 v2 v3 v4 v5 avariablename");
  std::string heading = std::string(10, ' ');
  for (const char* n : {"v1", "v2", "v3", "v4", "v5"}) heading += std::string(n) + std::string(10, ' ');
  // The 13-letter name is cut to the 12 characters of its field, which gives a heading of 10 + 5 *
  // 12 + 12 = 82 characters.
  heading += "avariablenam";
  std::string row = "      1 ";
  // Each field is 12 wide, so the row is 8 + 6 * 12 = 80 characters before the trailing blank
  // goes, and 79 after, level with the end of the underline.
  for (int i = 0; i < 6; ++i) row += " 0.1235E+06 ";
  row.pop_back();  // the writer drops the last field's trailing blank
  std::string underline = std::string(8, ' ') + std::string(71, '_');
  EXPECT_EQ(heading.size(), 82u);
  EXPECT_EQ(row.size(), 79u);
  EXPECT_EQ(out, lines({" ", heading, underline, row, " "}));
}

TEST(Look, WritesNothingWithoutAVariable) {
  Store s = small_store();
  // Markers without a name select nothing and are not reported. An unknown name is warned about,
  // but with no variable left there is no heading and no rows.
  for (const char* command : {"look", "look 1 2", "look 1", "look xx 1 2"}) {
    std::string out = run_look(s, command);
    if (std::string(command) == "look xx 1 2") {
      EXPECT_EQ(out, lines({"    *** WARNING *** VARIATE `xx` DOES NOT EXIST"}));
    } else {
      EXPECT_EQ(out, "") << command;
    }
  }
}

TEST(Look, RefusesBadMarkersWithoutAListing) {
  struct Case {
    const char* command;
    const char* message;
  };
  // The store has three observations, so 4 is the first marker out of range. A single message is
  // expected even when both markers are bad, as in 4 4. The name y is refused as a second marker
  // although such a variate exists, and 99999999999 does not fit in 32 bits.
  const std::vector<Case> cases = {
      {"look a 4 4", "    *** ERROR *** FIRST LINE MARKER IS LARGER THAN THE NUMBER OF OBSERVATIONS"},
      {"look a 0 2", "    *** ERROR *** FIRST LINE MARKER IS LESS THAN 1"},
      {"look a -2 2", "    *** ERROR *** FIRST LINE MARKER IS LESS THAN 1"},
      {"look a 2", "    *** ERROR *** YOU NEED TWO LINE MARKERS"},
      {"look a 2 y", "    *** ERROR *** SECOND LINE MARKER IS NOT AN INTEGER"},
      {"look a 2 2.5", "    *** ERROR *** SECOND LINE MARKER IS NOT AN INTEGER"},
      {"look a 2 99999999999", "    *** ERROR *** SECOND LINE MARKER IS NOT AN INTEGER"},
      {"look a 2 4", "    *** ERROR *** SECOND LINE MARKER IS LARGER THAN THE NUMBER OF OBSERVATIONS"},
      {"look a 2 0", "    *** ERROR *** SECOND LINE MARKER IS LESS THAN 1"},
      {"look a 3 2", "    *** ERROR *** SECOND LINE MARKER IS SMALLER THAN FIRST"},
  };
  Store s = small_store();
  for (const Case& c : cases) EXPECT_EQ(run_look(s, c.command), lines({c.message})) << c.command;
}

TEST(Look, NoDataRead) {
  Store s = small_store();
  EXPECT_EQ(run_look(s, "look a", Markers(), 0), lines({"    *** ERROR *** NO DATA READ"}));
}

TEST(Look, UnknownNamesAreWarnedAboutAndSkipped) {
  Store s = small_store();
  // At 36 characters the name is one too long for the one-line warning, so it gets a line of its
  // own. With 35 characters that warning is exactly 80 columns wide.
  const std::string long_name(36, 'q');
  std::string out = run_look(s, "look nosuch a " + long_name);
  EXPECT_EQ(out, lines({"    *** WARNING *** VARIATE `nosuch` DOES NOT EXIST", "    *** WARNING *** VARIATE", long_name,
                        "DOES NOT EXIST", " ", "          a", "        ___________", "      1   1.500",
                        "      2    0.0", "      3  0.1235E+06", " "}));
  // A name is cut to 50 characters before it is shown.
  std::string out60 = run_look(s, "look " + std::string(60, 'z') + " a 1 1");
  EXPECT_EQ(out60, lines({"    *** WARNING *** VARIATE", std::string(50, 'z'), "DOES NOT EXIST", " ", "          a",
                          "        ___________", "      1   1.500", " "}));
  // 35 characters still fit the one-line warning.
  EXPECT_EQ(run_look(s, "look " + std::string(35, 'w')),
            lines({"    *** WARNING *** VARIATE `" + std::string(35, 'w') + "` DOES NOT EXIST"}));
}

TEST(Look, SeventhNameEndsTheSelection) {
  Store s = small_store();
  // The seventh name stops the parsing: nosuch gets no warning of its own, and the markers 2 3
  // after it are ignored, so all three rows appear.
  std::string out = run_look(s, "look a a a a a a nosuch 2 3");
  std::string heading = std::string(10, ' ');
  for (int i = 0; i < 5; ++i) heading += "a" + std::string(11, ' ');
  heading += "a";
  EXPECT_EQ(out, lines({"    *** WARNING *** YOU ASKED FOR TOO MANY VARIATES", "    Only the first 6 will be displayed",
                        " ", heading, std::string(8, ' ') + std::string(71, '_'),
                        "      1   1.500       1.500       1.500       1.500       1.500       1.500",
                        "      2    0.0         0.0         0.0         0.0         0.0         0.0",
                        "      3  0.1235E+06  0.1235E+06  0.1235E+06  0.1235E+06  0.1235E+06  0.1235E+06", " "}));
}

TEST(Look, AtMostFiftyLines) {
  std::vector<double> v(200);
  for (int i = 0; i < 200; ++i) v[static_cast<std::size_t>(i)] = i + 1;
  Store s(200);
  s.add_variate("v", v);
  // Picks out the data rows by their shape: the row number is right-aligned and ends at index 6,
  // with a blank at index 7. Headings, underlines and warnings do not match.
  auto listed_rows = [](const std::string& out) {
    std::vector<std::string> rows;
    std::size_t start = 0;
    for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
      std::string l = out.substr(start, end - start);
      if (l.size() > 7 && l[7] == ' ' && l[6] >= '0' && l[6] <= '9') rows.push_back(l);
    }
    return rows;
  };
  // Markers 100 to 200 ask for 101 rows. The listing keeps the first marker and is cut after fifty
  // rows, at 149.
  std::string warned = run_look(s, "look v 100 200");
  EXPECT_EQ(warned.substr(0, 90), "    *** WARNING *** TOO MANY LINES REQUESTED\n    Only  50 will be displayed\n \n"
                                  "          v\n");
  auto rows = listed_rows(warned);
  ASSERT_EQ(rows.size(), 50u);
  EXPECT_EQ(rows.front(), "    100   100.0");
  EXPECT_EQ(rows.back(), "    149   149.0");

  // 151 to 200 is exactly fifty rows, the largest request that passes without a warning.
  std::string quiet = run_look(s, "look v 151 200");
  EXPECT_EQ(quiet.find("WARNING"), std::string::npos);
  EXPECT_EQ(listed_rows(quiet).size(), 50u);

  rows = listed_rows(run_look(s, "look v"));
  ASSERT_EQ(rows.size(), 50u);
  EXPECT_EQ(rows.back(), "     50   50.00");
}

TEST(Look, FactorRowWithoutIndicatorStopsTheListing) {
  Store s(3);
  // The 0 in the second row is no level of the factor. Row 1 is already on the screen when it is
  // met, so the error follows that row, and neither row 3 nor the closing blank line is written.
  s.add_factor("f", 2, {2, 0, 1});
  EXPECT_EQ(run_look(s, "look f"), lines({" ", "          f", "        ___________", "      1   2",
                                          "    *** ERROR *** MISTAKE IN FACTOR STORAGE"}));
}

TEST(Look, CodesTooLargeForTheirFieldShowAsterisks) {
  Store s(2);
  // As the response, y is listed as rounded codes in a field of six characters. Neither 1.0e300
  // nor -999999.5, which needs at least a sign and six digits, fits there, and the listing still
  // goes on to its end.
  s.add_variate("y", {1.0e300, -999999.5});
  EXPECT_EQ(run_look(s, "look y"),
            lines({" ", "          y", "        ___________", "      1 ******", "      2 ******", " "}));
}

}  // namespace
