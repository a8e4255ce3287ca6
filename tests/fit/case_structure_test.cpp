/*
 * Checks how sorted case codes are split into nested runs, how responses at an end point are
 * flagged, and how quadrature tables are filled. A local fixture owns the vectors that the spans
 * point into, runs the builder once and keeps its screen output. The flag test builds first,
 * because flagging takes the case count and structure that the build leaves behind.
 */
#include "fit/case_structure.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "frame/blocks.hpp"
#include "frame/channels.hpp"

namespace tovik {
namespace {

// x holds the level-2 codes in column 1 and the level-3 codes in column 2.
struct Cases {
  std::vector<double> x, y;
  std::int32_t nobs;
  Array1<std::int32_t, 2> ncase{};
  CaseStructure cs;
  std::string screen;

  Cases(const std::vector<double>& level2, const std::vector<double>& level3 = {})
      : x(level2), nobs(static_cast<std::int32_t>(level2.size())) {
    x.insert(x.end(), level3.begin(), level3.end());
    // Room for the responses plus three values per level-2 case (count, zero flag, one flag). With
    // every row its own case that is 4 * nobs. The -99 fill matches no expected count or flag, so
    // an unwritten slot shows up.
    y.assign(4 * level2.size() + 4, -99.0);
  }
  CaseEnding build() {
    begin();
    chans.terse = 0;
    Array1<std::int32_t, 2> casecol{{1, 2}};
    // A level-3 column makes x longer than nobs, which selects two case variables.
    const std::int32_t ncasev = static_cast<std::int64_t>(x.size()) > nobs ? 2 : 1;
    ::testing::internal::CaptureStdout();
    CaseEnding e = build_case_structure(Span1<double>(x.data(), std::ssize(x)), nobs, ncasev, casecol, ncase,
                                        Span1<double>(y.data(), std::ssize(y)), cs);
    // Fetched on success too, since gtest allows only one stdout capture at a time.
    screen = ::testing::internal::GetCapturedStdout();
    return e;
  }
  // Cases beyond n go unseen, so ncase has to be checked separately.
  std::vector<std::int32_t> counts(int level, std::int32_t n) const {
    std::vector<std::int32_t> c;
    for (std::int32_t k = 1; k <= n; ++k) c.push_back(cs.counts(level, k));
    return c;
  }
};

TEST(CaseStructure, RunsOfEqualCodesAreCases) {
  Cases c({1, 1, 2, 2, 2, 5});
  ASSERT_EQ(c.build(), CaseEnding::built);
  EXPECT_EQ(c.ncase(1), 3);
  EXPECT_EQ(c.counts(1, 3), std::vector<std::int32_t>({2, 3, 1}));
  EXPECT_EQ(c.cs.maxl2, 3);
  EXPECT_EQ(c.cs.nsingle, 1);
  // The counts also land in y right behind the 6 responses, at offsets 6 to 8.
  EXPECT_EQ(std::vector<double>(c.y.begin() + 6, c.y.begin() + 9), std::vector<double>({2, 3, 1}));

  Cases one({7});
  ASSERT_EQ(one.build(), CaseEnding::built);
  EXPECT_EQ(one.ncase(1), 1);
  EXPECT_EQ(one.cs.nsingle, 1);

  // Codes are compared as they stand.
  Cases fractions({0.25, 0.25, 1.5});
  ASSERT_EQ(fractions.build(), CaseEnding::built);
  EXPECT_EQ(fractions.counts(1, 2), std::vector<std::int32_t>({2, 1}));
}

TEST(CaseStructure, DecreasingOrMissingCodesStopTheFit) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // NaN compares false with everything, so a plain "next < previous" check would let these codes
  // through.
  for (const auto& codes :
       {std::vector<double>{2, 2, 1}, std::vector<double>{1, nan, 2}, std::vector<double>{nan, nan}}) {
    Cases c(codes);
    EXPECT_EQ(c.build(), CaseEnding::stop);
    EXPECT_EQ(c.screen, "    *** ERROR *** INVALID NON-ASCENDING CASE STRUCTURE\n");
  }
}

TEST(CaseStructure, ThreeLevels) {
  Cases c({1, 1, 2, 3, 3}, {1, 1, 1, 2, 2});
  ASSERT_EQ(c.build(), CaseEnding::built);
  EXPECT_EQ(c.ncase(2), 2);
  EXPECT_EQ(c.counts(2, 2), std::vector<std::int32_t>({2, 1}));
  EXPECT_EQ(c.ncase(1), 3);
  EXPECT_EQ(c.counts(1, 3), std::vector<std::int32_t>({2, 1, 2}));
  EXPECT_EQ(c.cs.maxl2, 2);
  EXPECT_EQ(c.cs.nsingle, 1);

  // The fall from 2 to 1 lies inside a single level-3 case, so it is refused.
  Cases falling({1, 2, 1}, {1, 1, 1});
  EXPECT_EQ(falling.build(), CaseEnding::stop);
}

// Level-2 codes need not be unique across level-3 cases: every run within a
// level-3 case is a level-2 case of its own, so the level-3 counts always
// add up to the level-2 cases and each level-2 case is one run of rows.
TEST(CaseStructure, LevelTwoCodesRepeatedAcrossLevelThree) {
  Cases shared({5, 5, 5, 5}, {1, 1, 2, 2});
  ASSERT_EQ(shared.build(), CaseEnding::built);
  EXPECT_EQ(shared.ncase(2), 2);
  EXPECT_EQ(shared.counts(2, 2), std::vector<std::int32_t>({1, 1}));
  EXPECT_EQ(shared.ncase(1), 2);
  EXPECT_EQ(shared.counts(1, 2), std::vector<std::int32_t>({2, 2}));

  // Here the fall from 2 to 1 coincides with a new level-3 case, so it is allowed.
  Cases reused({1, 2, 1, 2}, {1, 1, 2, 2});
  ASSERT_EQ(reused.build(), CaseEnding::built);
  EXPECT_EQ(reused.counts(2, 2), std::vector<std::int32_t>({2, 2}));
  EXPECT_EQ(reused.ncase(1), 4);
  EXPECT_EQ(reused.counts(1, 4), std::vector<std::int32_t>({1, 1, 1, 1}));
}

TEST(CaseStructure, EndpointFlagsByFamily) {
  struct Case {
    const char* family;
    std::vector<double> y;
    std::vector<std::int32_t> zero, one;
  };
  const Case cases[] = {
      {"b", {0, 0, 0, 1, 1, 0, 1}, {1, 0, 0}, {0, 1, 0}},
      {"p", {0, 0, 0, 2, 3, 0, 4}, {1, 0, 0}, {0, 0, 0}},
      {"g", {0, 0, 0, 2, 3, 0, 4}, {0, 0, 0}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    Cases k({1, 1, 1, 2, 2, 3, 3});
    ASSERT_EQ(k.build(), CaseEnding::built);
    // Overwrites only the 7 responses; the counts stored behind them stay.
    std::copy(c.y.begin(), c.y.end(), k.y.begin());
    set_endpoint_flags(Span1<double>(k.y.data(), std::ssize(k.y)), 7, code_of<Family>(c.family[0]), k.ncase(1), k.cs);
    for (int i = 1; i <= 3; ++i) {
      EXPECT_EQ(k.cs.endpoint(i, 1), c.zero[i - 1]) << c.family << i;
      EXPECT_EQ(k.cs.endpoint(i, 2), c.one[i - 1]) << c.family << i;
      // Zero flags follow 7 responses and 3 counts, so case 1 is at offset 10; the one flags start
      // at 13.
      EXPECT_EQ(k.y[static_cast<std::size_t>(7 + 3 + i - 1)], c.zero[i - 1]);
      EXPECT_EQ(k.y[static_cast<std::size_t>(7 + 6 + i - 1)], c.one[i - 1]);
    }
  }
}

TEST(CaseStructure, QuadratureOfEachDimension) {
  Quad quad;
  Array1<std::int32_t, 3> nmass{{12, 1, 2}};
  ASSERT_TRUE(fill_quad(quad, nmass));
  EXPECT_EQ(quad.node(1, 1), 5.500901699066162);
  EXPECT_EQ(quad.node(1, 12), -5.500901699066162);
  double sum = 0.0;
  for (int k = 1; k <= 12; ++k) {
    // Nodes run from high to low, so point k mirrors point 13 - k, as 1 does 12.
    EXPECT_EQ(quad.node(1, k), -quad.node(1, 13 - k));
    EXPECT_EQ(quad.weight(1, k), quad.weight(1, 13 - k));
    sum += quad.weight(1, k);
  }
  EXPECT_NEAR(sum, 1.0, 1e-7);
  EXPECT_EQ(quad.node(2, 1), 0.0);
  EXPECT_EQ(quad.weight(2, 1), 1.0);
  // Two points at plus and minus 1 with weight 0.5 give mean 0 and variance 1.
  EXPECT_EQ(quad.node(3, 1), 1.0);
  EXPECT_EQ(quad.weight(3, 2), 0.5);

  // Not every count has a table, so the returned flag must be checked.
  nmass(2) = 3;
  EXPECT_FALSE(fill_quad(quad, nmass));
}

}  // namespace
}  // namespace tovik
