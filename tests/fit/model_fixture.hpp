/*
 * Builds a small data store in memory and runs fitting commands on it, returning what they print.
 * A test calls data() first, which fixes the number of observations and empties the store, then
 * adds variables, names the response, adjusts the run record and calls lfit(). The fit works on
 * the same buffers that the helpers read, so estimates and columns can be inspected afterwards.
 * SetUp() starts everything afresh and may be called again within a test.
 */
#pragma once
// A data store and run record built in memory, laid out as READ and FACTOR
// leave them, for driving the model driver and the homogeneous fit directly,
// with the screen of each fit caught.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/beta_regions.hpp"
#include "fit/model.hpp"
#include "frame/blocks.hpp"
#include "frame/channels.hpp"
#include "frame/run_state.hpp"
#include "frame/writers.hpp"

namespace tovik::testing_fit {

class ModelTest : public ::testing::Test {
 protected:
  static constexpr std::int32_t maxdat = 20000;
  static constexpr std::int32_t maxobs = 500;
  static constexpr std::int32_t maxvar = 40;
  static constexpr std::int32_t maxpar = 30;

  void SetUp() override {
    begin();
    chans.terse = 0;
    filini();
    data_space = DataSpace{maxdat, maxobs, maxvar, maxpar};
    x_.assign(maxdat, 0.0);
    beta_.assign(static_cast<std::size_t>(maxpar) * (maxpar + 5), 0.0);
    name_.assign(maxvar, Name50());
    mnames_.assign(maxvar, Name50());
    ilev_.assign(maxvar, 0);
    ipos_.assign(maxvar, 0);
    y_.assign(4 * maxobs, 0.0);
    risk_.assign(maxobs, 0);
    feest_.assign(maxobs, 0.0);
    fese_.assign(maxobs, 0.0);
    // The spans only point into the vectors above, so they are made after the vectors have their
    // final size. Resizing one later would leave its span dangling.
    arrays_ = RunArrays{Span1<double>(x_.data(), maxdat),          Span1<double>(beta_.data(), std::ssize(beta_)),
                        Span1<Name50>(name_.data(), maxvar),       Span1<Name50>(mnames_.data(), maxvar),
                        Span1<std::int32_t>(ilev_.data(), maxvar), Span1<std::int32_t>(ipos_.data(), maxvar)};
    work_ = StepWork{Span1<double>(y_.data(), 4 * maxobs), Span1<std::int32_t>(risk_.data(), maxobs),
                     Span1<double>(feest_.data(), maxobs), Span1<double>(fese_.data(), maxobs)};
    rs_ = std::make_unique<RunState>();
    defalt(*rs_);
    rs_->connam(1) = "cons";
    rs_->ifit = -1;
  }

  RunState& rs() { return *rs_; }

  // The observations: READ's layout, with cons in column 1.
  void data(std::int32_t nobs) {
    RunState& r = rs();
    r.nobs = nobs;
    // The counts go to zero and nobs is set before the constant is added, because variate() checks
    // its length against nobs and entry() appends after ncol.
    r.nvars = 0;
    r.ncol = 0;
    r.iread = 1;
    r.maxcol = maxdat / nobs - 1;
    variate("cons", std::vector<double>(static_cast<std::size_t>(nobs), 1.0));
  }
  void variate(std::string_view n, const std::vector<double>& values) {
    ASSERT_EQ(std::ssize(values), rs().nobs);
    const std::int32_t first = entry(n, 1);
    for (std::int32_t i = 1; i <= rs().nobs; ++i) xv(i, first) = values[static_cast<std::size_t>(i - 1)];
  }
  // A factor by the level (1..levels) of each observation; the first column
  // is the highest level.
  void factor(std::string_view n, std::int32_t levels, const std::vector<std::int32_t>& level_of_row) {
    ASSERT_EQ(std::ssize(level_of_row), rs().nobs);
    const std::int32_t first = entry(n, levels);
    for (std::int32_t m = 1; m <= levels; ++m) {
      for (std::int32_t i = 1; i <= rs().nobs; ++i) {
        // With three levels, m = 1 marks level 3 and m = 3 marks level 1. A row with level 0 gets
        // zeros in every column.
        xv(i, first + m - 1) = level_of_row[static_cast<std::size_t>(i - 1)] == levels + 1 - m ? 1.0 : 0.0;
      }
    }
  }
  void response(std::string_view n) {
    rs().yname = n;
    rs().ygiven = 1;
  }

  // A fitting command with its pre-step; returns the screen.
  std::string fit(std::string_view word, std::string_view list, int type) {
    RunState& r = rs();
    r.comlin = std::string(word) + " " + std::string(list);
    // The kind of the previous fit is saved before it is overwritten, so that an abandoned fit can
    // be told from the one before it.
    r.ifitp = r.ifit;
    r.ifit = type;
    ::testing::internal::CaptureStdout();
    model(r, arrays_, work_);
    return ::testing::internal::GetCapturedStdout();
  }
  std::string lfit(std::string_view list) {
    // An ordered response or an offset makes the fit type 2; everything else is type 1.
    const bool type2 = rs().iord == 1 || rs().ioff(1) == 1;
    return fit("lfit", list, type2 ? 2 : 1);
  }

  // Storage is by column with both indices from 1: with 6 observations, row 2 of column 3 is
  // element 2 * 6 + 2 - 1 = 13.
  double& xv(std::int64_t i, std::int32_t col) { return x_[static_cast<std::size_t>((col - 1) * rs().nobs + i - 1)]; }
  // Returns the variable's first column, or 0, which is no valid column, when the name is not
  // found.
  std::int32_t position(std::string_view n) const {
    for (std::int32_t i = 0; i < rs_->nvars; ++i) {
      if (name_[static_cast<std::size_t>(i)] == n) return ipos_[static_cast<std::size_t>(i)];
    }
    return 0;
  }
  BetaRegions beta() { return BetaRegions::of(arrays_.beta, maxpar); }
  // The covariance is a packed lower triangle, so the variance of coefficient k is element k(k +
  // 1) / 2, the sixth for k = 3.
  double se(std::int32_t k) { return std::sqrt(beta().cov(static_cast<std::int64_t>(k) * (k + 1) / 2)); }
  std::vector<double> column(std::int32_t col) {
    std::vector<double> c;
    for (std::int32_t i = 1; i <= rs().nobs; ++i) c.push_back(xv(i, col));
    return c;
  }

  std::vector<double> x_, beta_, y_, feest_, fese_;
  std::vector<Name50> name_, mnames_;
  std::vector<std::int32_t> ilev_, ipos_, risk_;
  RunArrays arrays_;
  StepWork work_;
  std::unique_ptr<RunState> rs_;

 private:
  // Appends a variable and reserves its columns. With two columns in use, a three-level factor
  // starts at column 3 and raises ncol to 5.
  std::int32_t entry(std::string_view n, std::int32_t levels) {
    RunState& r = rs();
    ++r.nvars;
    name_[static_cast<std::size_t>(r.nvars - 1)] = n;
    ipos_[static_cast<std::size_t>(r.nvars - 1)] = r.ncol + 1;
    ilev_[static_cast<std::size_t>(r.nvars - 1)] = levels;
    r.ncol += levels;
    return r.ncol - levels + 1;
  }
};

}  // namespace tovik::testing_fit
