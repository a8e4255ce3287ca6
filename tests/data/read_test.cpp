// DATA and READ called as the command step calls them, on arrays sized
// exactly, so that any access beyond the data array shows under the
// sanitizers.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "data/data_commands.hpp"
#include "frame/blocks.hpp"
#include "frame/channels.hpp"

namespace tovik {
namespace {

class ReadCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_chans_ = chans;
    begin();
    chans.terse = 0;  // the screen is what these tests read
    saved_ = data_space;
    data_space.maxvar = 6;
    names_.assign(6, Name50());
    ipos_.assign(6, -1);
    ilev_.assign(6, -1);
  }
  void TearDown() override {
    data_space = saved_;
    chans = saved_chans_;
    std::remove(path_.c_str());
  }

  void declare(const std::string& line) {
    CommandLine comlin(line);
    testing::internal::CaptureStdout();
    data(comlin, Span1<Name50>(names_.data(), 6), nvars_, idatag_, connam_);
    testing::internal::GetCapturedStdout();
  }

  // READ of a data file holding text, with a data array of maxdat values.
  std::string read_file(const std::string& text, std::int32_t maxdat) {
    path_ = ::testing::TempDir() + "read_test.dat";
    std::ofstream(path_, std::ios::binary) << text;
    data_space.maxdat = maxdat;
    x_.assign(static_cast<std::size_t>(maxdat), -5.0);
    CommandLine comlin("read " + path_);
    testing::internal::CaptureStdout();
    read(comlin, nobs_, nvars_, ncol_, idatag_, iread_, maxcol_, Span1<std::int32_t>(ipos_.data(), 6),
         Span1<double>(x_.data(), maxdat), Span1<std::int32_t>(ilev_.data(), 6), inext_);
    return testing::internal::GetCapturedStdout();
  }

  std::vector<Name50> names_;
  std::vector<std::int32_t> ipos_, ilev_;
  std::vector<double> x_;
  Array1<Name50, 3> connam_;
  std::int32_t nvars_ = 0, idatag_ = 0, nobs_ = 0, ncol_ = 0, iread_ = 0, maxcol_ = 0, inext_ = 0;

 private:
  DataSpace saved_;
  Chans saved_chans_;
  std::string path_;
};

TEST_F(ReadCommand, PacksTheDataInPlaceWithTheConstantFirst) {
  declare("data a b");
  ASSERT_EQ(idatag_, 1);
  ASSERT_EQ(nvars_, 2);
  // 30 values give rows for 10 observations; 9 are taken, and the packed
  // 27 values end 3 short of the array.
  std::string text;
  for (int i = 1; i <= 9; ++i) text += std::to_string(i) + " " + std::to_string(10 * i) + ".5\n";
  read_file(text, 30);
  ASSERT_EQ(iread_, 1);
  EXPECT_EQ(nobs_, 9);
  EXPECT_EQ(nvars_, 3);
  EXPECT_EQ(ncol_, 3);
  EXPECT_EQ(idatag_, 0);
  EXPECT_EQ(inext_, 0);
  EXPECT_EQ(maxcol_, 30 / 9 - 1);  // below ncol: the case the column tools must allow for
  for (int i = 1; i <= 9; ++i) {
    EXPECT_EQ(x_[static_cast<std::size_t>(i - 1)], 1.0);
    EXPECT_EQ(x_[static_cast<std::size_t>(9 + i - 1)], i);
    EXPECT_EQ(x_[static_cast<std::size_t>(18 + i - 1)], 10 * i + 0.5);
  }
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(ipos_[static_cast<std::size_t>(i - 1)], i);
    EXPECT_EQ(ilev_[static_cast<std::size_t>(i - 1)], 1);
  }
  EXPECT_EQ(names_[0], "cons");
  EXPECT_EQ(connam_(1), "cons");
}

TEST_F(ReadCommand, AFileThatFillsEveryRowIsRefused) {
  declare("data a b");
  std::string text;
  for (int i = 1; i <= 10; ++i) text += "1 2\n";
  std::string screen = read_file(text, 30);
  EXPECT_EQ(iread_, 0);
  EXPECT_EQ(idatag_, 1);
  EXPECT_EQ(nvars_, 2);
  EXPECT_NE(screen.find("    With   2 variables, the maximum number of observations is      10"), std::string::npos)
      << screen;
}

TEST_F(ReadCommand, NoObservationIsAnErrorNotAnEmptyDataSet) {
  declare("data a b");
  nobs_ = 77;
  maxcol_ = 77;
  std::string screen = read_file("1\n", 30);
  EXPECT_EQ(iread_, 0);
  EXPECT_EQ(idatag_, 1);
  EXPECT_EQ(nobs_, 77);
  EXPECT_EQ(maxcol_, 77);
  EXPECT_NE(screen.find("NO OBSERVATIONS IN DATA"), std::string::npos) << screen;
}

TEST_F(ReadCommand, ARejectedDataLeavesThePreviousDeclaration) {
  declare("data a b");
  for (const char* bad : {"data p q p", "data p 1q", "data p cons", "data p q r s t u", "data"}) {
    declare(bad);
    EXPECT_EQ(nvars_, 2) << bad;
    EXPECT_EQ(idatag_, 1) << bad;
    EXPECT_EQ(names_[1], "a") << bad;
    EXPECT_EQ(names_[2], "b") << bad;
    EXPECT_TRUE(names_[3].is_blank()) << bad;
  }
  read_file("3 4\n", 30);
  EXPECT_EQ(iread_, 1);
  EXPECT_EQ(ncol_, 3);
}

TEST_F(ReadCommand, DataTakesAtMostMaxvarMinusOneNames) {
  declare("data a b c d e");
  EXPECT_EQ(nvars_, 5);
  EXPECT_EQ(names_[5], "e");
  declare("data v w");
  EXPECT_EQ(nvars_, 2);
  EXPECT_TRUE(names_[3].is_blank());  // the longer list before is gone
}

}  // namespace
}  // namespace tovik
