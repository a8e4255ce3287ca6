// The per-response list readers and the handlers whose effect no report
// shows: the "given" flags of CASE, OFFSET and SCALE, NVAR, INITIAL.
#include "frame/model_commands.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "frame/blocks.hpp"
#include "frame/run_state.hpp"
#include "frame/settings_commands.hpp"

namespace tovik {
namespace {

// What the commands run inside `body` write on the screen.
template <class Body>
std::string screen_of(Body body) {
  begin();
  // With terse at 1 the listing stays off the screen, and the error texts expected below would
  // never reach the capture.
  chans.terse = 0;
  ::testing::internal::CaptureStdout();
  body();
  return ::testing::internal::GetCapturedStdout();
}

// These texts are compared whole, so the four leading blanks and the line end count as much as the
// words.
const std::string missing = "    *** ERROR *** MISSING ARGUMENT\n";
const std::string not_integer = "    *** ERROR *** ARGUMENT IS NOT AN INTEGER\n";

// One row of the table: nlabels is how many of the response labels the reader accepts, and an
// empty screen means that it must print nothing.
struct IntListCase {
  std::string line;
  int nlabels;
  std::vector<std::pair<int, int>> want;  // (response, value) in the order given
  std::string screen;
};

TEST(ListReaders, IntegerListsInEveryForm) {
  // A label may repeat, and each use is an entry of its own: third=4 first=2 third=6 gives three
  // entries in that order. The list holds at most nlabels entries, so with three labels the fourth
  // item, first=4, is dropped without a message. An error ends the reading but keeps the entries
  // before it: second=2 first returns (2, 2) and reports the missing argument.
  const std::vector<IntListCase> cases = {
      {"mas 12", 3, {{1, 12}}, ""},
      {"mas 12 16", 3, {{1, 12}}, ""},  // a plain value ends the list
      {"mas first=8 second=7", 3, {{1, 8}, {2, 7}}, ""},
      {"mas fir= 8", 3, {{1, 8}}, ""},
      {"mas first =8", 3, {{1, 8}}, ""},
      {"mas first = 8", 3, {{1, 8}}, ""},
      {"mas first 8", 3, {{1, 8}}, ""},
      {"mas thing 5", 3, {{3, 5}}, ""},  // three letters make a label
      {"mas third=4 first=2 third=6", 3, {{3, 4}, {1, 2}, {3, 6}}, ""},
      {"mas first=1 second=2 third=3 first=4", 3, {{1, 1}, {2, 2}, {3, 3}}, ""},
      {"mas first=1 second=2 third=3", 2, {{1, 1}, {2, 2}}, ""},
      {"mas first=2 5", 3, {{1, 2}}, "    *** ERROR *** Invalid argument\n"},
      {"mas first=1 second=y third=3", 3, {{1, 1}}, not_integer},
      {"mas third=4", 2, {}, not_integer},  // not a label when two are accepted
      {"mas x", 3, {}, not_integer},
      {"mas", 3, {}, missing},
      {"mas first", 3, {}, missing},
      {"mas first =", 3, {}, missing},
      {"mas second=2 first", 3, {{2, 2}}, missing},
  };
  for (const auto& c : cases) {
    CommandLine line(c.line);
    ResponseList<std::int32_t> got;
    std::string screen = screen_of([&] { got = multi_int(line, response_labels(), c.nlabels); });
    // Copying the entries into pairs lets one comparison check count, order and repeats together.
    std::vector<std::pair<int, int>> pairs;
    for (const auto& v : got) pairs.emplace_back(v.response, v.value);
    EXPECT_EQ(pairs, c.want) << c.line;
    EXPECT_EQ(screen, c.screen) << c.line;
  }
}

// multi_int reports a missing argument for a bare command, but multi_real returns an empty list
// without a word. The SCALE handler needs this, since a bare "sca" is a valid command that clears
// its flags.
TEST(ListReaders, RealListWithoutValuesIsSilent) {
  CommandLine line("sca");
  ResponseList<double> got;
  EXPECT_EQ(screen_of([&] { got = multi_real(line, response_labels(), 3); }), "");
  EXPECT_TRUE(got.empty());

  CommandLine labelled("sca second=1.5e-3 third = .5");
  EXPECT_EQ(screen_of([&] { got = multi_real(labelled, response_labels(), 3); }), "");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].response, 2);
  EXPECT_DOUBLE_EQ(got[0].value, 1.5e-3);
  EXPECT_EQ(got[1].response, 3);
  EXPECT_DOUBLE_EQ(got[1].value, 0.5);
}

// A small variable table as READ leaves it.
struct Table {
  std::vector<Name50> names{Name50("cons"), Name50("y"), Name50("pupil"), Name50("school"), Name50("z")};
  // The span points into names, so the table must outlive the command call and must not grow while
  // the span is in use.
  Span1<Name50> span() { return {names.data(), static_cast<std::int64_t>(names.size())}; }
  std::int32_t nvars() const { return static_cast<std::int32_t>(names.size()); }
};

TEST(CaseCommand, LabelledNameMarksItsOwnLevel) {
  Table t;
  RunState rs;
  // Level 1 already has a name, which shows that a command naming only level 2 neither erases it
  // nor flags it as given.
  rs.casnam(1) = "pupil";
  CommandLine line("case second=school");
  EXPECT_EQ(screen_of([&] {
              case_command(line, rs.casnam, rs.cgiven, 1, t.span(), t.nvars(), response_labels(), 2, rs.ncasev);
            }),
            "");
  // ncasev counts the names in this command, not the highest level named: one name for level 2
  // gives 1.
  EXPECT_EQ(rs.ncasev, 1);
  EXPECT_EQ(rs.cgiven(1), 0);
  EXPECT_EQ(rs.cgiven(2), 1);
  EXPECT_EQ(rs.casnam(1), "pupil");
  EXPECT_EQ(rs.casnam(2), "school");
}

TEST(CaseCommand, UnknownNameIsKeptAndFlaggedAndNoDataKeepsNames) {
  Table t;
  RunState rs;
  CommandLine line("case first=pupil second=kid");
  EXPECT_EQ(screen_of([&] {
              case_command(line, rs.casnam, rs.cgiven, 1, t.span(), t.nvars(), response_labels(), 2, rs.ncasev);
            }),
            "    *** ERROR *** kid IS NOT A VARIABLE NAME\n");
  // An unknown name is reported but still stored, flagged and counted, so ncasev is 2 although kid
  // is not in the table.
  EXPECT_EQ(rs.ncasev, 2);
  EXPECT_EQ(rs.cgiven(1), 1);
  EXPECT_EQ(rs.cgiven(2), 1);
  EXPECT_EQ(rs.casnam(2), "kid");

  // The fourth argument is now 0, meaning that no data has been read. The command is then refused
  // before it stores anything: the unlabelled school would go to level 1, yet pupil stays there.
  // Only the count changes, from 2 to 0.
  CommandLine again("case school");
  EXPECT_EQ(screen_of([&] {
              case_command(again, rs.casnam, rs.cgiven, 0, t.span(), t.nvars(), response_labels(), 2, rs.ncasev);
            }),
            "    *** ERROR *** NO DATA HAS BEEN READ\n");
  EXPECT_EQ(rs.ncasev, 0);
  EXPECT_EQ(rs.casnam(1), "pupil");
  EXPECT_EQ(rs.casnam(2), "kid");
}

TEST(OffsetCommand, LabelledNameMarksItsOwnResponse) {
  Table t;
  RunState rs;
  // The label decides the slot, not the place in the list: z is the first name given, yet it sets
  // ioff(2) and offnam(2) and leaves response 1 blank.
  CommandLine line("offset second=z");
  screen_of([&] { offset(line, rs.offnam, rs.ioff, 1, t.span(), t.nvars(), response_labels(), 3); });
  EXPECT_EQ(rs.ioff(1), 0);
  EXPECT_EQ(rs.ioff(2), 1);
  EXPECT_EQ(rs.ioff(3), 0);
  EXPECT_EQ(rs.offnam(2), "z");
  EXPECT_TRUE(rs.offnam(1).is_blank());
}

TEST(ScaleCommand, OnlyTheLatestCommandCountsAndARefusedValueChangesNothing) {
  RunState rs;
  rs.scale.fill(1.0);
  CommandLine first("sca first=0.8");
  CommandLine second("sca second=2");
  screen_of([&] {
    multi_scale(first, rs.scale, response_labels(), 3, rs.scag);
    multi_scale(second, rs.scale, response_labels(), 3, rs.scag);
  });
  // Each command clears the flags of the one before but not its values. After first=0.8 and then
  // second=2 only scag(2) is set, while scale(1) still holds 0.8.
  EXPECT_EQ((std::vector<int>{rs.scag(1), rs.scag(2), rs.scag(3)}), (std::vector<int>{0, 1, 0}));
  EXPECT_DOUBLE_EQ(rs.scale(1), 0.8);

  // A refused value does not stop the entries after it: second=-1 leaves scale(2) at 2.0, and
  // third=3 is still taken. The flags end as 0, 1, 1, so the refused slot is flagged too.
  CommandLine refused("sca second=-1 third=3");
  EXPECT_EQ(screen_of([&] { multi_scale(refused, rs.scale, response_labels(), 3, rs.scag); }),
            "    *** ERROR *** ARGUMENT IS NOT A NON-NEGATIVE REAL\n");
  EXPECT_DOUBLE_EQ(rs.scale(2), 2.0);
  EXPECT_EQ((std::vector<int>{rs.scag(1), rs.scag(2), rs.scag(3)}), (std::vector<int>{0, 1, 1}));

  // A command without values is no error here; it leaves no response flagged.
  CommandLine empty("sca");
  EXPECT_EQ(screen_of([&] { multi_scale(empty, rs.scale, response_labels(), 3, rs.scag); }), "");
  EXPECT_EQ((std::vector<int>{rs.scag(1), rs.scag(2), rs.scag(3)}), (std::vector<int>{0, 0, 0}));
}

TEST(RhoCommand, OutsideTheUnitIntervalIsRefused) {
  RunState rs;
  rs.rho(1) = 0.3;
  rs.rhog(1) = 1;
  // The bounds belong to the range, so -1 is stored, while 1.5 is refused and rho(1) keeps 0.3.
  // The range is tested entry by entry, and the refusal of the first does not keep the second from
  // being read.
  CommandLine line("rho first=1.5 second=-1");
  EXPECT_EQ(screen_of([&] { multi_rho(line, rs.rho, response_labels(), 3, rs.rhog); }),
            "    *** ERROR *** ARGUMENT MUST LIE BETWEEN -1 and 1\n");
  EXPECT_DOUBLE_EQ(rs.rho(1), 0.3);
  EXPECT_EQ(rs.rhog(1), 1);
  EXPECT_DOUBLE_EQ(rs.rho(2), -1.0);
  EXPECT_EQ(rs.rhog(2), 1);
}

TEST(NvarCommand, ValuesNotGivenOrRefusedKeepTheirSetting) {
  // The start values differ, so a value written to the wrong response would show.
  Array1<std::int32_t, 2> terms{{3, 4}};
  CommandLine refused("nva second=-1");
  EXPECT_EQ(screen_of([&] { numlp(refused, terms, response_labels(), 2); }),
            "    *** ERROR *** ARGUMENT IS NOT A NON-NEGATIVE INTEGER\n");
  EXPECT_EQ(terms(1), 3);
  EXPECT_EQ(terms(2), 4);
  // A value without a label goes to response 1, so terms becomes 2, 4.
  CommandLine first("nva 2");
  screen_of([&] { numlp(first, terms, response_labels(), 2); });
  EXPECT_EQ(terms(1), 2);
  EXPECT_EQ(terms(2), 4);
}

TEST(InitialCommand, BadTokenCountsAsZeroAndLaterEntriesStay) {
  auto values = std::make_unique<Array1<double, 1000>>();
  // The fill value marks the slots that the command must leave alone.
  values->fill(9.0);
  // inits takes its limit from the shared data_space and not from an argument, so the test saves
  // maxpar and puts it back for the tests that follow.
  const std::int32_t saved_maxpar = data_space.maxpar;
  data_space.maxpar = 200;
  CommandLine line("initial 0.5 x 2");
  EXPECT_EQ(screen_of([&] { inits(line, *values); }), "    *** ERROR *** ARGUMENT IS NOT A REAL\n");
  EXPECT_DOUBLE_EQ((*values)(1), 0.5);
  EXPECT_DOUBLE_EQ((*values)(2), 0.0);
  EXPECT_DOUBLE_EQ((*values)(3), 2.0);
  EXPECT_DOUBLE_EQ((*values)(4), 9.0);

  // No more values than a model can have parameters.
  data_space.maxpar = 2;
  // With maxpar at 2 only 1 and 2 are stored. Slot 3 keeps the 2.0 of the first command and does
  // not become 3.
  CommandLine more("initial 1 2 3 4");
  screen_of([&] { inits(more, *values); });
  EXPECT_DOUBLE_EQ((*values)(2), 2.0);
  EXPECT_DOUBLE_EQ((*values)(3), 2.0);
  data_space.maxpar = saved_maxpar;
}

}  // namespace
}  // namespace tovik
