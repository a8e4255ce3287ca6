/*
 * Exercises the command language reader from single numbers up to whole lines. charel, chaint and
 * next are tried on text in memory, while the getlin tests write a command file, open it on
 * priunit and make that the command channel. next reports a token by its first and last column,
 * counted from 1, and token_text turns the pair into text; passing b + 1 as the next start walks
 * through a line. The last tests cover the helpers for blank-padded text.
 */
#include "frame/command_reader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "frame/blocks.hpp"
#include "frame/channels.hpp"

namespace tovik {
namespace {

struct CharelCase {
  std::string text;
  double value;
  int err;
};

// Values are compared exactly, so they are written the way the reader computes them: digits as a
// whole number times the reciprocal of a power of ten. "0.3" gives 3 * (1.0 / 10), which differs
// from the literal 0.3 in the last bit. A blank between digits counts as a zero, so "2 5" is 205.
TEST(CommandReader, CharelReadsTheLanguageNumberForms) {
  const CharelCase cases[] = {
      {"1.5e-3", 15 * (1.0 / 10000), 0},
      {"1.5d-3", 15 * (1.0 / 10000), 0},
      {"1.5-3", 15 * (1.0 / 10000), 0},
      {"-", 0.0, 0},
      {".", 0.0, 0},
      {"1.5E3", 0.0, 1},
      {"2 5", 205.0, 0},
      {"0.3", 3 * (1.0 / 10), 0},
      {"-12.25", -12.25, 0},
      {"+4", 4.0, 0},
      {"1e", 1.0, 0},
      {"1.5e 3", 1500.0, 0},
      {"12x", 0.0, 1},
      {"1.2.3", 0.0, 1},
      {"   ", 0.0, 0},
      {"1e400", 0.0, 1},       // beyond double range: refused, never infinity
      {"1e-400", 0.0, 0},      // underflows to zero
      {"0e99999999", 0.0, 0},  // zero stays zero whatever the exponent
  };
  for (const auto& c : cases) {
    // The start values match no expected result, so a refused text must really set the value to 0.
    double v = -99.0;
    int err = -1;
    charel(v, c.text, err);
    EXPECT_EQ(err, c.err) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
}

// Unlike charel, an error keeps the digits read so far: "12x" leaves 12, and "2147483648" leaves
// 214748364 because the last 8 would overflow. The lowest value is written as -2147483647 - 1
// since 2147483648 does not fit an int.
TEST(CommandReader, ChaintDetectsSignsJunkAndOverflow) {
  struct Case {
    std::string text;
    std::int32_t value;
    int err;
  };
  const Case cases[] = {
      {"-", 0, 1},          {"+7", 7, 0},          {"12x", 12, 1},         {"-45", -45, 0},
      {"2147483647", 2147483647, 0},               {"-2147483648", -2147483647 - 1, 0},
      {"2147483648", 214748364, 1},                {"99999999999", 999999999, 1},
      {"1 2", 102, 0},      {"", 0, 0},
  };
  for (const auto& c : cases) {
    std::int32_t v = -1;
    int err = -1;
    chaint(c.text, v, err);
    EXPECT_EQ(err, c.err) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
}

CommandLine line_of(const std::string& s) { return CommandLine(s); }

TEST(CommandReader, NextFindsTokensFromColumnFour) {
  CommandLine l = line_of("yvariate  y");
  int a = 0, b = 0, found = 0;
  // Column 4 falls inside "yvariate". The rest of that word is skipped first, so the token found
  // is the "y" after it and not "riate".
  next(a, b, 4, l, found);
  ASSERT_EQ(found, 1);
  EXPECT_EQ(token_text(l, a, b), "y");

  CommandLine bare = line_of("fit");
  next(a, b, 4, bare, found);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 0);
}

TEST(CommandReader, NextNeverReadsPastTheLine) {
  // A token that runs into column 131 or stands in 132 ends there.
  std::string s(132, ' ');
  s.replace(0, 3, "fit");
  // Index 129 is column 130.
  s[129] = 'a';
  s[130] = 'b';
  s[131] = 'c';
  CommandLine l(s);
  int a = 0, b = 0, found = 0;
  next(a, b, 4, l, found);
  ASSERT_EQ(found, 1);
  EXPECT_EQ(a, 130);
  EXPECT_EQ(b, 131);
  next(a, b, b + 1, l, found);  // from column 132: the rest of the run reaches the end
  EXPECT_EQ(found, 0);
  next(a, b, 133, l, found);
  EXPECT_EQ(found, 0);

  std::string t(132, ' ');
  t.replace(0, 3, "fit");
  // Here column 132 follows a blank, so it begins a token, whereas above it continued one.
  t[131] = 'z';
  CommandLine last(t);
  next(a, b, 4, last, found);
  ASSERT_EQ(found, 1);
  EXPECT_EQ(a, 132);
  EXPECT_EQ(b, 132);
}

class ReaderWithInput : public ::testing::Test {
 protected:
  void SetUp() override {
    begin();
    chans.terse = 1;
    path_ = ::testing::TempDir() + "reader_input.cmd";
  }
  void TearDown() override { close_all_channels(); }
  void feed(const std::string& text) {
    // The stream is a temporary that closes at the end of this statement, so the text is in the
    // file before it is opened for reading.
    std::ofstream(path_) << text;
    int ierr = 0;
    opnfil(chans.priunit, path_, OpenStatus::old, ierr);
    ASSERT_EQ(ierr, 0);
    chans.comunit = chans.priunit;
  }
  std::string path_;
};

TEST_F(ReaderWithInput, LowerCasingKeepsTheCaseOfFileNamingCommands) {
  // The file name keeps its case when the command itself is in capitals: "TRACE MyFile" does,
  // "Trace MyFile" does not. The dollar sign in "a$b" is dropped.
  feed("TRACE MyFile\nTrace MyFile\ninput MyFile\nfit a$b\nREAD Data.Txt\nOutput X\n");
  // Only the three- or five-letter beginning is lowered: READ becomes reaD.
  const char* expected[] = {"trace MyFile", "trace myfile", "input myfile", "fit ab", "reaD Data.Txt", "output x"};
  for (const char* want : expected) {
    CommandLine l;
    int err = 0, eof = 0;
    getlin(l, 0, 0, err, eof);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(l.trimmed(), want);
  }
  CommandLine l;
  int err = 0, eof = 0;
  getlin(l, 0, 0, err, eof);
  EXPECT_EQ(eof, 1);
  EXPECT_TRUE(l.is_blank());
}

TEST_F(ReaderWithInput, ContinuationJoinsTokensAndDropsTheRest) {
  feed("fit a b & ignored\nc\n");
  CommandLine l;
  int err = 0, eof = 0;
  getlin(l, 0, 0, err, eof);
  std::string tokens;
  int a = 0, b = 0, found = 0;
  // The search starts at column 4, past "fit", and continues right behind the last token found.
  for (next(a, b, 4, l, found); found == 1; next(a, b, b + 1, l, found)) tokens += std::string(token_text(l, a, b)) + ",";
  EXPECT_EQ(tokens, "a,b,c,");
}

TEST_F(ReaderWithInput, ANulEndsTheTextOfItsLineAndJoinsNothing) {
  // The length 16 is given because a plain C string would end at the NUL after "alpha 2".
  feed(std::string("alpha 2\0 3\nstop\n", 16));
  const char* expected[] = {"alpha 2", "stop"};
  for (const char* want : expected) {
    CommandLine l;
    int err = 0, eof = 0;
    getlin(l, 0, 0, err, eof);
    // Whole padded lines are compared, so bytes left behind the NUL would show.
    EXPECT_EQ(l.view(), CommandLine(want).view());
  }
}

TEST_F(ReaderWithInput, TooLongLineIsAnError) {
  // 6 + 130 = 136 characters do not fit the 132 columns of a line.
  feed(std::string("alpha ") + std::string(130, '1') + "\n");
  CommandLine l;
  int err = 0, eof = 0;
  getlin(l, 0, 0, err, eof);
  EXPECT_EQ(err, 1);
}

TEST(CommandReader, LowerDropsDollarsAndPads) {
  char text[] = "A$b$C";
  // Two dollars are removed from five characters, so two blanks fill the end and the length stays
  // 5.
  lower(text, 5);
  EXPECT_EQ(std::string(text), "abc  ");
}

TEST(FixedText, LengthStopsAtNul) {
  std::string s("ab\0def", 6);
  EXPECT_EQ(text_length(s), 2);
  EXPECT_EQ(text_length("abc   "), 3);
  EXPECT_EQ(text_length("      "), 0);
  EXPECT_TRUE(text_equal("abc", "abc   "));
  EXPECT_FALSE(text_equal("abc", "abcd"));
}

}  // namespace
}  // namespace tovik
