#pragma once
// A hand-made fit for the report tests: the run record, a variable table and
// beta laid out as the model driver leaves them, and the listing captured
// from the output file.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "frame/blocks.hpp"
#include "frame/channels.hpp"
#include "frame/run_state.hpp"
#include "frame/writers.hpp"

namespace tovik::testing {

class ReportTest : public ::testing::Test {
 protected:
  static constexpr int maxpar = 12;
  static constexpr int maxvar = 20;

  void SetUp() override {
    begin();
    chans.terse = 1;  // the listing goes to the output file only
    filini();
    data_space.maxpar = maxpar;
    data_space.maxvar = maxvar;
    beta_.assign(static_cast<std::size_t>(maxpar * (maxpar + 5)), 0.0);
    name_.assign(maxvar, Name50());
    mnames_.assign(maxvar, Name50());
    ilev_.assign(maxvar, 0);
    ipos_.assign(maxvar, 0);
    arrays_ = RunArrays{Span1<double>(nullptr, 0),
                        Span1<double>(beta_.data(), static_cast<std::int64_t>(beta_.size())),
                        Span1<Name50>(name_.data(), maxvar),
                        Span1<Name50>(mnames_.data(), maxvar),
                        Span1<std::int32_t>(ilev_.data(), maxvar),
                        Span1<std::int32_t>(ipos_.data(), maxvar)};
    rs_ = std::make_unique<RunState>();
    defalt(*rs_);
    rs_->ncase.fill(0);
    rs_->iendpt.fill(0);
    rs_->ncat.fill(1);
    rs_->sighat.fill(0.0);
    path_ = ::testing::TempDir() + "tovik_report_" + std::to_string(::getpid()) + ".out";
    int ierr = 0;
    opnfil(chans.outunit, path_, OpenStatus::unknown, ierr);
    ASSERT_EQ(ierr, 0);
  }

  void TearDown() override {
    clsfil(chans.outunit);
    std::remove(path_.c_str());
  }

  // A variable of the table: its name, first column and column count.
  void variable(const std::string& n, int pos, int levels) {
    RunState& rs = *rs_;
    ++rs.nvars;
    name_[static_cast<std::size_t>(rs.nvars - 1)] = n;
    ipos_[static_cast<std::size_t>(rs.nvars - 1)] = pos;
    ilev_[static_cast<std::size_t>(rs.nvars - 1)] = levels;
  }

  void fit_list(std::initializer_list<const char*> terms) {
    rs_->nterm = 0;
    for (const char* t : terms) mnames_[static_cast<std::size_t>(rs_->nterm++)] = t;
  }

  // Parameter k: estimate, alias code and standard error (the covariance
  // diagonal holds its square).
  void param(int k, double est, int alias, double se) {
    beta_[static_cast<std::size_t>(k - 1)] = est;
    beta_[static_cast<std::size_t>(maxpar + k - 1)] = alias;
    beta_[static_cast<std::size_t>(3 * maxpar + k * (k + 1) / 2 - 1)] = se * se;
    rs_->npar = std::max(rs_->npar, k);
  }

  // The listing written since the last call, one element per line.
  std::vector<std::string> listing() {
    clsfil(chans.outunit);
    std::vector<std::string> lines;
    std::ifstream in(path_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    int ierr = 0;
    opnfil(chans.outunit, path_, OpenStatus::unknown, ierr);
    return lines;
  }

  RunState& rs() { return *rs_; }
  RunArrays& arrays() { return arrays_; }

  std::vector<double> beta_;
  std::vector<Name50> name_, mnames_;
  std::vector<std::int32_t> ilev_, ipos_;
  RunArrays arrays_;
  std::unique_ptr<RunState> rs_;
  std::string path_;
};

// Compares line by line, so that a failure names the line that differs.
inline void expect_lines(const std::vector<std::string>& got, const std::vector<std::string>& want) {
  for (std::size_t i = 0; i < std::max(got.size(), want.size()); ++i) {
    EXPECT_EQ(i < got.size() ? got[i] : "<missing>", i < want.size() ? want[i] : "<none>") << "line " << i + 1;
  }
}

}  // namespace tovik::testing
