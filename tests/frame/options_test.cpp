/*
 * Feeds word lists to read_options as a command line would and checks the fields of ConsoleOptions
 * that result. Accepted lists must return true and leave the given values in place; bad ones must
 * return false with a set message on stderr.
 */
#include "app/options.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovik {
namespace {

TEST(Options, EveryValueFormSetsTheCapacity) {
  // The value may share the word, follow a separate equals sign or be the next word, and the key
  // may carry a dash or a slash in either case.
  const std::vector<std::vector<std::string>> forms = {
      {"-DAT=5000"}, {"/dat", "5000"}, {"dat", "=", "5000"}, {"dat=", "5000"},
      {"dat", "=5000"}, {"DATA=5000"}, {"datafile", "5000"}};
  for (const auto& args : forms) {
    ConsoleOptions o;
    ASSERT_TRUE(read_options(args, o)) << args[0];
    EXPECT_EQ(o.dat, 5000) << args[0];
  }
}

TEST(Options, SwitchesAndLaterOptionsWin) {
  ConsoleOptions o;
  ASSERT_TRUE(read_options({"versions", "-terse", "obs", "7", "var=9", "/par", "11", "obs=8", "-verbose"}, o));
  EXPECT_EQ(o.version, 1);
  EXPECT_EQ(o.terse, 1);
  EXPECT_EQ(o.obs, 8);
  EXPECT_EQ(o.var, 9);
  EXPECT_EQ(o.par, 11);
  // DAT is not among the words, so its default stays.
  EXPECT_EQ(o.dat, 100000000);
}

TEST(Options, InputNamesAreKeptWholeAndKeepTheirCase) {
  const std::string long_name = "AbcdefghijklmnopqrstuvwxyZ.cmd";
  ConsoleOptions a;
  ASSERT_TRUE(read_options({"input=" + long_name}, a));
  EXPECT_EQ(a.input, 1);
  EXPECT_EQ(a.file, long_name);  // never cut to another file's name
  ConsoleOptions b;
  ASSERT_TRUE(read_options({"INPUT", long_name}, b));
  EXPECT_EQ(b.file, long_name);
}

TEST(Options, BadValuesStopBeforeAnyRun) {
  // 1e6 is refused because exponents are not read, and 99999999999 is past the largest 32-bit
  // integer, 2147483647.
  const std::vector<std::vector<std::string>> bad = {{"dat", "0"}, {"dat", "1e6"}, {"dat"}, {"obs=-3"},
                                                     {"par", "99999999999"}, {"input"}};
  for (const auto& args : bad) {
    ConsoleOptions o;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(read_options(args, o)) << args[0];
    // The capture must be ended in each pass, since GoogleTest allows only one stderr capture at a
    // time.
    testing::internal::GetCapturedStderr();
  }
  ConsoleOptions o;
  testing::internal::CaptureStderr();
  read_options({"dat", "0"}, o);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "DAT value must be greater than zero\n");
  testing::internal::CaptureStderr();
  read_options({"var", "1e6"}, o);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Invalid value given for VAR\n");
  testing::internal::CaptureStderr();
  read_options({"dat"}, o);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "No value give for argument dat\n");
}

}  // namespace
}  // namespace tovik
