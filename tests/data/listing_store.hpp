#pragma once
// A small data store built straight in memory, laid out as READ and FACTOR
// leave it, for the tests of the commands that only read the store, with a
// way to catch what they write on the screen.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/data_store.hpp"
#include "frame/arrays.hpp"
#include "frame/blocks.hpp"
#include "frame/fixed_text.hpp"

namespace tovik::testing_store {

class Store {
 public:
  explicit Store(std::int32_t nobs) : nobs_(nobs) { add_variate("cons", std::vector<double>(nobs, 1.0)); }

  void add_variate(std::string_view n, const std::vector<double>& values) {
    EXPECT_EQ(static_cast<std::int32_t>(values.size()), nobs_);
    add_entry(n, 1);
    x_.insert(x_.end(), values.begin(), values.end());
  }

  // A factor given by the level (1..levels) of each observation; level 0
  // leaves the row without any indicator set.
  void add_factor(std::string_view n, std::int32_t levels, const std::vector<std::int32_t>& level_of_row) {
    EXPECT_EQ(static_cast<std::int32_t>(level_of_row.size()), nobs_);
    add_entry(n, levels);
    // The first column is the highest level.
    for (std::int32_t m = 1; m <= levels; ++m) {
      for (std::int32_t level : level_of_row) x_.push_back(level == levels + 1 - m ? 1.0 : 0.0);
    }
  }

  std::int32_t nobs() const { return nobs_; }
  std::int32_t nvars() const { return static_cast<std::int32_t>(names_.size()); }
  std::int32_t ncol() const { return static_cast<std::int32_t>(x_.size()) / nobs_; }
  Span1<double> x() { return {x_.data(), static_cast<std::int64_t>(x_.size())}; }
  Span1<Name50> name() { return {names_.data(), static_cast<std::int64_t>(names_.size())}; }
  Span1<std::int32_t> ipos() { return {ipos_.data(), static_cast<std::int64_t>(ipos_.size())}; }
  Span1<std::int32_t> ilev() { return {ilev_.data(), static_cast<std::int64_t>(ilev_.size())}; }
  // The store as the data commands see it, with iread as given; the
  // counters are copies that the store keeps while the view is used.
  DataStore view(std::int32_t iread) {
    counters_ = {nvars(), nobs_, ncol(), ncol(), iread};
    return DataStore{x(), name(), ipos(), ilev(), counters_[0], counters_[1], counters_[2], counters_[3], counters_[4]};
  }

 private:
  void add_entry(std::string_view n, std::int32_t levels) {
    names_.emplace_back(n);
    ipos_.push_back(ncol_in_use() + 1);
    ilev_.push_back(levels);
  }
  std::int32_t ncol_in_use() const { return static_cast<std::int32_t>(x_.size()) / nobs_; }

  std::int32_t nobs_;
  std::vector<double> x_;
  std::vector<Name50> names_;
  std::vector<std::int32_t> ipos_, ilev_;
  std::array<std::int32_t, 5> counters_{};
};

// The screen of the commands run inside `body`, as one string of lines.
template <class Body>
std::string screen_of(Body body) {
  begin();
  chans.terse = 0;
  ::testing::internal::CaptureStdout();
  body();
  return ::testing::internal::GetCapturedStdout();
}

// Lines joined with line ends, for expected screens.
inline std::string lines(std::initializer_list<std::string_view> ls) {
  std::string s;
  for (std::string_view l : ls) {
    s += l;
    s += '\n';
  }
  return s;
}

}  // namespace tovik::testing_store
