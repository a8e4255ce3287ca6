// The channel layer: records, files shared between channels, failed writes.
#include "frame/channels.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frame/blocks.hpp"

namespace tovik {
namespace {

using namespace std::string_literals;

// Channels and the mark for lost output live outside the fixture, so both are reset around each
// test; otherwise an open unit or a failed write would carry over to the next one.
class Channels : public ::testing::Test {
 protected:
  void SetUp() override {
    begin();
    clear_output_lost();
  }
  void TearDown() override {
    close_all_channels();
    clear_output_lost();
  }
  // Creates or empties the file and returns its path. Binary mode keeps CR and NUL bytes as given.
  std::string file(const std::string& stem, const std::string& text = "") {
    std::string path = ::testing::TempDir() + stem;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Reads the whole file back byte for byte. The tests call it after clsfil, when the text written
  // has reached the file.
  static std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(Channels, ARecordEndsAtItsLineEndWhateverBytesItHolds) {
  struct Case {
    std::string text;
    // The most bytes kept of a record; what exceeds it is skipped up to the line end and does not
    // become a record of its own.
    std::size_t keep;
    std::vector<std::string> records;
  };
  const Case cases[] = {
      {"1 2 3\n4\0 5 6\n7 8 9\n"s, max_record_bytes, {"1 2 3", "4\0 5 6"s, "7 8 9"}},  // a NUL joins nothing
      {"\0\n\0\0\n"s, max_record_bytes, {"\0"s, "\0\0"s}},
      {"ab\r\ncd", max_record_bytes, {"ab", "cd"}},  // CR dropped; a last line without end
      {"abcdef\nxy\n", 3, {"abc", "xy"}},           // a long record cut, its rest read past
      {"ab\r\n", 3, {"ab"}},
      {"\n\n", max_record_bytes, {"", ""}},
      {"ab\0"s, max_record_bytes, {"ab\0"s}},  // a NUL last in the file
      // Records about the reader's piece of 512 bytes, ended and at the end of the file.
      {std::string(510, 'x') + "\n" + std::string(511, 'y') + "\n" + std::string(1000, 'z') + "\nw",
       max_record_bytes,
       {std::string(510, 'x'), std::string(511, 'y'), std::string(1000, 'z'), "w"}},
      {std::string(511, 'x'), max_record_bytes, {std::string(511, 'x')}},
      {std::string(510, 'x') + "\0"s, max_record_bytes, {std::string(510, 'x') + "\0"s}},
      {std::string(1000, 'x') + "\r\n", 132, {std::string(132, 'x')}},
  };
  for (const Case& c : cases) {
    int ierr = 0;
    // Every case reuses the same file name, so the channel is closed at the end of the loop body
    // before the file is rewritten.
    opnfil(chans.datunit, file("records.dat", c.text), OpenStatus::old, ierr);
    ASSERT_EQ(ierr, 0);
    std::vector<std::string> got;
    std::string record;
    while (read_record(chans.datunit, record, c.keep) == Record::read) got.push_back(record);
    // The message gives the size instead of the text, which may hold NUL bytes.
    EXPECT_EQ(got, c.records) << "text of " << c.text.size() << " bytes";
    clsfil(chans.datunit);
  }
}

TEST_F(Channels, AStreamWithoutLineEndsIsBounded) {
  int ierr = 0;
  // /dev/zero delivers NUL bytes without end and never a line end, so a reader without a limit
  // would not return.
  opnfil(chans.priunit, "/dev/zero", OpenStatus::old, ierr);
  ASSERT_EQ(ierr, 0);
  // There is no room for a terminator, so the comparison below passes the length of 132.
  char line[132];
  int eof = 0;
  readln(chans.priunit, line, 132, eof);
  EXPECT_EQ(eof, 2);
  EXPECT_EQ(std::string(line, 132), std::string(132, ' '));
  readln(chans.priunit, line, 132, eof);
  EXPECT_EQ(eof, 1) << "the channel reads as ended from then on";
}

TEST_F(Channels, AFileWrittenByOneChannelIsRefusedOnAnother) {
  const std::string listing = file("shared.lis");
  const std::string trace = file("shared.trc");
  int ierr = 0;
  opnfil(chans.outunit, listing, OpenStatus::unknown, ierr);
  ASSERT_EQ(ierr, 0);
  opnfil(chans.trcunit, trace, OpenStatus::unknown, ierr);
  ASSERT_EQ(ierr, 0);
  // Written before the refused open below: if that open emptied the file first, this line would be
  // missing from the final check.
  wrtfln("first");

  // Asks which channel other than trcunit holds the listing.
  FileHolder holder = file_holder(chans.trcunit, listing);
  EXPECT_EQ(holder.unit, chans.outunit);
  EXPECT_TRUE(holder.writing);
  opnfil(chans.trcunit, listing, OpenStatus::unknown, ierr);
  EXPECT_EQ(ierr, 2);
  // The refusal works in both directions, whichever channel opened its file first.
  opnfil(chans.outunit, trace, OpenStatus::unknown, ierr);
  EXPECT_EQ(ierr, 2);
  // Each channel keeps its own file.
  wrtfln("second");
  wrtflt("traced");
  EXPECT_EQ(file_holder(chans.outunit, listing).unit, 0) << "a channel does not hold a file against itself";
  clsfil(chans.outunit);
  clsfil(chans.trcunit);
  EXPECT_EQ(slurp(listing), "first\nsecond\n");
  EXPECT_EQ(slurp(trace), "traced\n");

  // A device written by two channels is no listing to destroy.
  opnfil(chans.outunit, "/dev/null", OpenStatus::unknown, ierr);
  EXPECT_EQ(ierr, 0);
  opnfil(chans.trcunit, "/dev/null", OpenStatus::unknown, ierr);
  EXPECT_EQ(ierr, 0);
  // Although two channels have /dev/null open, no holder is reported, since writing there cannot
  // overwrite anything.
  EXPECT_EQ(file_holder(chans.inpunit, "/dev/null").unit, 0);
}

TEST_F(Channels, AFailedWriteIsToldOnceAndMarksTheOutputLost) {
  int ierr = 0;
  // Opening /dev/full succeeds but writing to it fails with "no space left", so the error shows up
  // at the write and not at the open.
  opnfil(chans.outunit, "/dev/full", OpenStatus::unknown, ierr);
  ASSERT_EQ(ierr, 0);
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  // Three writes follow on the broken file, yet the text expected on stderr holds a single
  // message.
  wrtfln("lost");
  newlnf();
  wrtfln("lost again");
  testing::internal::GetCapturedStdout();
  std::string told = testing::internal::GetCapturedStderr();
  EXPECT_EQ(told, "    *** ERROR *** CANNOT WRITE THE OUTPUT FILE /dev/full: No space left on device\n");
  EXPECT_TRUE(output_lost());
  clear_output_lost();
  EXPECT_FALSE(output_lost());
}

}  // namespace
}  // namespace tovik
