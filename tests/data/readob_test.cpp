#include "data/readob.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "frame/channels.hpp"

namespace tovik {
namespace {

struct ScanCase {
  std::string token;
  NumberScan result;
  double value;
};

TEST(ScanNumber, ReadsTheNumberFormsOfDataFiles) {
  const ScanCase cases[] = {
      {"1.5", NumberScan::ok, 1.5},
      {"-2", NumberScan::ok, -2.0},
      {"+4", NumberScan::ok, 4.0},
      {"1e-3", NumberScan::ok, 1e-3},
      {"1.5E3", NumberScan::ok, 1500.0},
      {"1.5d-3", NumberScan::ok, 1.5e-3},
      {"1.5D+3", NumberScan::ok, 1500.0},
      {"1.5+3", NumberScan::ok, 1500.0},
      {"-1.5-3", NumberScan::ok, -1.5e-3},
      {".5", NumberScan::ok, 0.5},
      {"5.", NumberScan::ok, 5.0},
      {"0.1", NumberScan::ok, 0.1},  // correctly rounded, as the literal
      {"2.675", NumberScan::ok, 2.675},
      {"123456789012345678901234567890", NumberScan::ok, 1.2345678901234568e29},
      {"1e-400", NumberScan::ok, 0.0},  // underflow is the zero it stands for
      {"4.9e-324", NumberScan::ok, 4.9e-324},
      {"1e400", NumberScan::out_of_range, 0.0},
      {"-1d999", NumberScan::out_of_range, 0.0},
      {"1e99999999999999999999", NumberScan::out_of_range, 0.0},
  };
  for (const auto& c : cases) {
    double value = -99.0;
    EXPECT_EQ(scan_number(c.token, value), c.result) << c.token;
    if (c.result == NumberScan::ok) {
      EXPECT_EQ(value, c.value) << c.token;
    } else {
      EXPECT_EQ(value, -99.0) << c.token;
    }
  }
}

TEST(ScanNumber, RefusesWhatIsNoNumber) {
  for (const char* token : {"", "+", "-", ".", "-.", "e5", "1e", "1e+", "1d", "3*1", "*", "/", "1/", "abc", "1.5x",
                            "inf", "Infinity", "nan", "0x10", "1..2", "1.2.3", "1e5.5", "--1", "+-1", "1e--3",
                            "1_000", "1 2", "1\r", "T"}) {
    double value = -99.0;
    EXPECT_EQ(scan_number(token, value), NumberScan::invalid) << token;
    EXPECT_EQ(value, -99.0) << token;
  }
}

TEST(ScanNumber, KeepsTheSignOfZero) {
  double value = 1.0;
  ASSERT_EQ(scan_number("-0", value), NumberScan::ok);
  EXPECT_TRUE(value == 0.0 && std::signbit(value));
}

// Reads a file of observations the way READ does: rows into a reading layout
// of leading dimension ld, until the end of the file or a read error.
class ReadobFile : public ::testing::Test {
 protected:
  static constexpr int unit = 93;
  static constexpr std::int64_t ld = 8;

  struct Outcome {
    std::vector<std::vector<double>> rows;
    int eof = 0;
    int err = 0;
    int failed_value = 0;
    std::int64_t failed_row = 0;
    bool untouched = true;  // the row that failed or ended holds what it held before
  };

  Outcome read_all(const std::string& text, int nv) {
    path_ = ::testing::TempDir() + "readob_test.dat";
    {
      std::ofstream out(path_, std::ios::binary);
      out << text;
    }
    int ierr = 0;
    opnfil(unit, path_, OpenStatus::old, ierr);
    EXPECT_EQ(ierr, 0);
    std::vector<double> store(static_cast<std::size_t>(ld * (nv + 1)), -7.0);
    Span1<double> x(store.data(), static_cast<std::int64_t>(store.size()));
    ObservationBuffer buffer;
    Outcome result;
    for (std::int64_t row = 1; row <= ld; ++row) {
      readob(x, ld, row, nv, unit, result.eof, result.err, buffer);
      if (result.eof == 1 || result.err == 1) {
        result.failed_value = buffer.failed_value;
        result.failed_row = row;
        for (int v = 1; v <= nv; ++v) result.untouched = result.untouched && x(row + v * ld) == -7.0;
        break;
      }
      std::vector<double> values;
      for (int v = 1; v <= nv; ++v) values.push_back(x(row + v * ld));
      EXPECT_EQ(x(row), -7.0) << "the constant's column is left alone";
      result.rows.push_back(values);
    }
    clsfil(unit);
    return result;
  }

  void TearDown() override { std::remove(path_.c_str()); }

 private:
  std::string path_;
};

using Rows = std::vector<std::vector<double>>;

TEST_F(ReadobFile, ReadsObservationsSeparatedAnyWay) {
  struct Case {
    std::string text;
    int nv;
    Rows rows;
  };
  const Case cases[] = {
      {"1 2\n3 4\n", 2, {{1, 2}, {3, 4}}},
      {"1,2\t3 , 4\n", 4, {{1, 2, 3, 4}}},
      {"1 2\n3\n4 5 6\n", 3, {{1, 2, 3}, {4, 5, 6}}},       // an observation across lines
      {"1 2 junk / 3*1\n3 4,,\n", 2, {{1, 2}, {3, 4}}},     // the rest of the last line is not read
      {"1 2\r\n3 4\r\n", 2, {{1, 2}, {3, 4}}},              // CR before the line end
      {"\n\n  1 2\n\n3\n\n4\n", 2, {{1, 2}, {3, 4}}},       // blank lines
      {"1,\n2\n", 2, {{1, 2}}},                            // a comma before a line end is one separator
      {"1 ,\t2,3\n", 3, {{1, 2, 3}}},
      {"1.5 -2 1e-3 1.5E3 1.5d-3\n", 5, {{1.5, -2, 1e-3, 1.5e3, 1.5e-3}}},
      {"1 2", 2, {{1, 2}}},                                // no line end after the last record
  };
  for (const auto& c : cases) {
    Outcome r = read_all(c.text, c.nv);
    EXPECT_EQ(r.rows, c.rows) << c.text;
    EXPECT_EQ(r.err, 0) << c.text;
    EXPECT_EQ(r.eof, 1) << c.text;
    EXPECT_TRUE(r.untouched) << c.text;
  }
}

TEST_F(ReadobFile, AnIncompleteLastObservationIsTheEndOfTheFile) {
  Outcome r = read_all("1 2 3\n4 5\n", 3);
  EXPECT_EQ(r.rows, (Rows{{1, 2, 3}}));
  EXPECT_EQ(r.eof, 1);
  EXPECT_EQ(r.err, 0);
  EXPECT_TRUE(r.untouched);
}

TEST_F(ReadobFile, ReadErrorsNameTheValueAndLeaveTheRowAlone) {
  struct Case {
    std::string text;
    int nv;
    std::int64_t row;
    int value;
  };
  const Case cases[] = {
      {"1 2 3\n1,,2\n", 3, 2, 2},   // empty field
      {",1,2\n", 2, 1, 1},          // empty first field
      {"1,\n,2\n", 2, 1, 2},        // empty field across a line end
      {"1 / 2\n", 3, 1, 2},         // the end-of-values slash
      {"3*1 2\n", 2, 1, 1},         // repeat count
      {"1 2 x\n", 3, 1, 3},
      {"1 1e400\n", 2, 1, 2},       // beyond double range
      {"1 2\n3 NaN\n", 2, 2, 2},
      {"1 2\n3 inf\n", 2, 2, 2},
      {"1 2\n\n4\n5x\n", 2, 2, 2},  // the bad value on a later line of the observation
  };
  for (const auto& c : cases) {
    Outcome r = read_all(c.text, c.nv);
    EXPECT_EQ(r.err, 1) << c.text;
    EXPECT_EQ(r.eof, 0) << c.text;
    EXPECT_EQ(r.failed_row, c.row) << c.text;
    EXPECT_EQ(r.failed_value, c.value) << c.text;
    EXPECT_TRUE(r.untouched) << c.text;
  }
}

}  // namespace
}  // namespace tovik
