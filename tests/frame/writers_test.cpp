/*
 * Compares what the writers put in the output and trace files with what they show on the screen
 * for the same calls. The fixture opens both files afresh for each test, and a test closes a file
 * before reading it back, so that buffered text is on disk. The channels and the pending line are
 * shared state, so the order of the calls decides which file gets a piece. The clock tests need no
 * fixture, since they only format given values.
 */
#include "frame/writers.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "frame/blocks.hpp"
#include "frame/channels.hpp"

namespace tovik {
namespace {

class Writers : public ::testing::Test {
 protected:
  void SetUp() override {
    begin();
    chans.terse = 0;
    filini();
    out_ = ::testing::TempDir() + "writers.out";
    trc_ = ::testing::TempDir() + "writers.trc";
    int ierr = 0;
    opnfil(chans.outunit, out_, OpenStatus::unknown, ierr);
    opnfil(chans.trcunit, trc_, OpenStatus::unknown, ierr);
  }
  void TearDown() override { close_all_channels(); }
  static std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string out_, trc_;
};

// wrtln2 shows its piece at once but holds it back from the file until wrtlin ends the line.
// Trailing blanks go only at the end of the line, and newlin writes a single blank.
TEST_F(Writers, PiecesJoinIntoOneFileLineAndShowPieceByPiece) {
  testing::internal::CaptureStdout();
  wrtln2("P1 ");
  wrtln2("P2 ");
  wrtlin("T   ");
  wrtlin("plain   ");
  newlin();
  std::string screen = testing::internal::GetCapturedStdout();
  clsfil(chans.outunit);
  EXPECT_EQ(slurp(out_), "P1 P2 T\nplain\n \n");
  EXPECT_EQ(screen, "P1 P2 T\nplain\n \n");
}

// The joined line has 50 + 50 + 4 = 104 characters; the file keeps the first 80 and loses the
// tail, while the screen shows them all.
TEST_F(Writers, JoinedLinesAreCutAt80ButPlainLinesAreWhole) {
  testing::internal::CaptureStdout();
  const std::string fifty(50, 'a');
  wrtln2(fifty);
  wrtln2(fifty);
  wrtlin("tail");
  wrtlin(std::string(100, 'b'));
  std::string screen = testing::internal::GetCapturedStdout();
  clsfil(chans.outunit);
  EXPECT_EQ(slurp(out_), std::string(80, 'a') + "\n" + std::string(100, 'b') + "\n");
  EXPECT_EQ(screen, std::string(100, 'a') + "tail\n" + std::string(100, 'b') + "\n");
}

// The two outputs part here: wterse reaches only the screen, wrtlin and newlin only the file.
TEST_F(Writers, TerseKeepsTheListingOffTheScreen) {
  chans.terse = 1;
  testing::internal::CaptureStdout();
  wrtlin("listing");
  wterse("progress  ");
  newlin();
  std::string screen = testing::internal::GetCapturedStdout();
  clsfil(chans.outunit);
  EXPECT_EQ(screen, "progress\n");
  EXPECT_EQ(slurp(out_), "listing\n \n");
}

TEST_F(Writers, OnePendingLineForAllFiles) {
  wrtfl2("pending ");
  newlit();  // the trace file takes the output's pending part
  wrtlit("trace  ");
  newlit();
  clsfil(chans.trcunit);
  clsfil(chans.outunit);
  EXPECT_EQ(slurp(trc_), "pending \ntrace\n \n");
  EXPECT_EQ(slurp(out_), "");
}

// The argument is in milliseconds: 83600 is 83.6 seconds, rounded to 84, or 1 minute 24, and
// exactly 500 goes up to 1 second.
TEST(Clock, ElapsedTimeRoundsHalvesAway) {
  EXPECT_EQ(elapsed_line(83600), "time =   0hr  1min 24sec");
  EXPECT_EQ(elapsed_line(3723400), "time =   1hr  2min  3sec");
  EXPECT_EQ(elapsed_line(500), "time =   0hr  0min  1sec");
}

TEST(Clock, StampsAreTwoDigitFields) {
  EXPECT_EQ(stamp_line("Start:  ", Stamp{2011, 12, 20, 9, 5, 1}), "Start:  09:05:01 on 20/12/2011");
}

}  // namespace
}  // namespace tovik
