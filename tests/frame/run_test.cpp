// Whole runs in this process, as the host library makes them.
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "frame/blocks.hpp"
#include "frame/channels.hpp"
#include "app/tovik_main.hpp"

namespace tovik {
namespace {

// A file that cannot be opened gives an empty string, so a missing listing shows up as a failed
// comparison.
std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string write_script(const std::string& stem, const std::string& text) {
  std::string path = ::testing::TempDir() + stem;
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before a run opens it.
  std::ofstream(path) << text;
  return path;
}

TEST(Run, DefaultDataArrayIsNotTouched) {
#ifdef TOVIK_SANITIZED
  GTEST_SKIP() << "the sanitizers' shadow memory makes resident size meaningless";
#endif
  const std::string dir = ::testing::TempDir();
  std::string script = write_script("rss.cmd", "output " + dir + "rss.lis\nalpha 0.2\nstop\n");
  std::int32_t done = 0;
  testing::internal::CaptureStdout();
  // The first size asks for 100000000 data elements. Touching them all would take over 97000 kB
  // even at one byte each, well past the limit of 51200 kB below.
  int status = tovik_main(done, 100000000, 500000, 200, 200, 0, 1, 1, script);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(done, 1);
  struct rusage usage {};
  // On Linux ru_maxrss is the peak of the whole process in kilobytes, so memory used by earlier
  // tests in the same process counts too.
  getrusage(RUSAGE_SELF, &usage);
  EXPECT_LT(usage.ru_maxrss, 50L * 1024) << "resident kilobytes";
}

TEST(Run, SecondRunStartsCleanAndEveryChannelIsClosed) {
  const std::string dir = ::testing::TempDir();
  // INPUT lower-cases its file name, so the run works in the scratch folder
  // with names of its own.
  ASSERT_EQ(chdir(dir.c_str()), 0);
  // The first run leaves its INPUT file mid-way and its trace and output open.
  write_script("inner.cmd", "alpha -1\nc not reached\n");
  std::string first = write_script(
      "first.cmd", "output " + dir + "first.lis\ntrace " + dir + "first.trace\ninput inner.cmd\n");
  std::int32_t done = 0;
  testing::internal::CaptureStdout();
  tovik_main(done, 1000, 100, 20, 20, 0, 1, 1, first);
  EXPECT_FALSE(channel_open(chans.inpunit));
  EXPECT_FALSE(channel_open(chans.outunit));
  EXPECT_FALSE(channel_open(chans.trcunit));
  EXPECT_FALSE(channel_open(chans.priunit));

  std::string second = write_script("second.cmd", "output " + dir + "second.lis\nalpha 2\nstop\n");
  // Nothing is reset here between the runs, so a trace flag, open channel or pending INPUT file
  // left by the first would show in the checks that follow.
  tovik_main(done, 1000, 100, 20, 20, 0, 1, 1, second);
  std::string screen = testing::internal::GetCapturedStdout();
  EXPECT_EQ(chans.trcflag, 0);
  EXPECT_EQ(chans.comunit, chans.priunit);
  // The whole listing is compared, so any line carried over from the first run would fail it.
  EXPECT_EQ(slurp(dir + "second.lis"), "<S> alpha 2\n<S> stop\n");
  EXPECT_NE(slurp(dir + "first.lis").find("ARGUMENT IS NOT A NON-NEGATIVE REAL"), std::string::npos);
  // Terse: the screen has only the echo of the INPUT file's lines.
  EXPECT_EQ(screen.substr(0, 13), "<S> alpha -1 ");
}

TEST(Run, MissingCommandFileIsAFailedStart) {
  std::int32_t done = 0;
  testing::internal::CaptureStdout();
  int status = tovik_main(done, 1000, 100, 20, 20, 0, 1, 1, ::testing::TempDir() + "no-such-file.cmd");
  std::string screen = testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 1);
  // done is 1 after a failed start as well as after a good run; only the returned status tells
  // them apart.
  EXPECT_EQ(done, 1);
  // The first 40 characters are the message line with its newline; what follows it is not
  // compared.
  EXPECT_EQ(screen.substr(0, 40), "Error in attempting to open input file:\n");
}

TEST(Run, CommandInputWithoutLineEndsEndsTheRunWithStatusOne) {
  std::int32_t done = 0;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // /dev/zero yields zero bytes without end and never a newline, so a reader that waited for the
  // end of the line would not return. The run has to give up on the line by itself.
  int status = tovik_main(done, 1000, 100, 20, 20, 0, 1, 1, "/dev/zero");
  std::string told = testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(told, "    *** ERROR *** THE COMMAND INPUT HAS A LINE WITHOUT END: THE RUN ENDS HERE\n");

  // The next run starts with a clean status.
  std::string script = write_script("clean.cmd", "alpha 0.2\nstop\n");
  testing::internal::CaptureStdout();
  // The same process is used again, so a status of 1 kept from the failed run would be returned
  // here.
  status = tovik_main(done, 1000, 100, 20, 20, 0, 1, 1, script);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace tovik
