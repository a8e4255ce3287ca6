#include "data/sort.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using tovik::Span1;

TEST(Sort, AscendingForEveryLengthAroundTheGaps) {
  // Lengths on both sides of the gaps 4, 13 and 40, with repeats and signs.
  for (int n : {0, 1, 2, 3, 4, 5, 12, 13, 14, 39, 40, 41, 130}) {
    std::vector<double> a;
    for (int i = 0; i < n; ++i) a.push_back(((i * 37) % 11) - 5.5 + (i % 3 == 0 ? 0.25 : 0.0));
    std::vector<double> want = a;
    std::sort(want.begin(), want.end());
    a.push_back(-99.0);  // beyond n: must stay where it is
    tovik::sort(Span1<double>(a.data(), static_cast<std::int64_t>(a.size())), n);
    EXPECT_EQ(a.back(), -99.0) << "n = " << n;
    a.pop_back();
    EXPECT_EQ(a, want) << "n = " << n;
  }
}

TEST(Sort, NegativeCountDoesNothing) {
  std::vector<double> a = {3.0, 1.0};
  tovik::sort(Span1<double>(a.data(), 2), -1);
  EXPECT_EQ(a, (std::vector<double>{3.0, 1.0}));
}

}  // namespace
