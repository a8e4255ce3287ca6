/*
 * Runs the sparse solver through its life cycle: initialize, analyse, factorize, solve and
 * finalize. The fixture's factor() does the first three steps in that order and keeps the captured
 * screen text, and the tests then judge flags, messages, solutions, storage counts and fill.
 * Matrices are assembled as lists of entries, where the two triangles may be mixed and repeated
 * positions add up. Without TOVIK_HAVE_EIGEN a single test remains, which expects the analysis to
 * report that the solver is unavailable.
 */
#include "fit/sparse_ldlt.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "fit/memory.hpp"
#include "frame/blocks.hpp"

namespace tovik {
namespace {

// A coordinate matrix that owns its arrays.
struct Entries {
  std::int32_t n = 0;
  // Indices count from 1. The arrays run in parallel: entry k puts val[k] at row[k], col[k].
  std::vector<std::int32_t> row, col;
  std::vector<double> val;
  void add(std::int32_t i, std::int32_t j, double v) {
    row.push_back(i);
    col.push_back(j);
    val.push_back(v);
  }
  // The entry count comes from val, so the three arrays must keep equal lengths, as add() ensures.
  CoordinateMatrix matrix() const {
    return CoordinateMatrix{n, static_cast<std::int64_t>(val.size()), row, col, val};
  }
};

class SparseLdlt : public ::testing::Test {
 protected:
  // The counters are cleared here as well as in TearDown, because the member factors is destroyed
  // after TearDown and its release still changes them.
  void SetUp() override {
    begin();
    chans.terse = 0;
    memory = Memory{};
  }
  void TearDown() override { memory = Memory{}; }

  // Runs analyse and factorize; the screen they write goes to `screen`.
  void factor(const Entries& e) {
    ::testing::internal::CaptureStdout();
    ldlt_initialize(factors, control);
    ldlt_analyse(e.matrix(), factors, control, ainfo);
    // A negative flag from the analysis stops here and leaves finfo as it was; a warning such as
    // out_of_range goes on to the factorisation.
    if (ainfo.flag >= 0) ldlt_factorize(e.matrix(), factors, control, finfo);
    screen = ::testing::internal::GetCapturedStdout();
  }

  LdltFactors factors;
  LdltControl control;
  LdltInfo ainfo, finfo, sinfo;
  std::string screen;
};

#ifdef TOVIK_HAVE_EIGEN

// An indefinite matrix given partly by its upper and partly by its lower
// triangle, with one element split over two entries:
//   [ 4  1  0  2 ]
//   [ 1 -3  1  0 ]
//   [ 0  1  5  1 ]
//   [ 2  0  1  6 ]
Entries mixed_triangles() {
  Entries e;
  e.n = 4;
  e.add(1, 1, 4.0);
  e.add(1, 2, 1.0);
  e.add(2, 2, -3.0);
  e.add(3, 2, 1.0);
  e.add(3, 3, 5.0);
  // This entry and the next name the same element from opposite triangles: 1.5 + 0.5 = 2.
  e.add(4, 1, 1.5);
  e.add(1, 4, 0.5);
  e.add(3, 4, 1.0);
  e.add(4, 4, 6.0);
  return e;
}

TEST_F(SparseLdlt, SolvesManyRightHandSidesOfAnIndefiniteMatrix) {
  const Entries e = mixed_triangles();
  factor(e);
  ASSERT_EQ(ainfo.flag, 0);
  ASSERT_EQ(finfo.flag, 0);
  EXPECT_EQ(screen, "");
  const double a[4][4] = {{4, 1, 0, 2}, {1, -3, 1, 0}, {0, 1, 5, 1}, {2, 0, 1, 6}};
  // Two right-hand sides: A times (1, 2, 3, 4) and A times (-1, 0, 0.5, 2).
  const std::vector<std::vector<double>> want = {{1, 2, 3, 4}, {-1, 0, 0.5, 2}};
  // The columns are stored one after the other, so element i of column c is at c * 4 + i. The
  // first column comes out as (14, -2, 21, 29).
  std::vector<double> rhs;
  for (const auto& x : want) {
    for (int i = 0; i < 4; ++i) {
      double s = 0.0;
      for (int j = 0; j < 4; ++j) s += a[i][j] * x[static_cast<std::size_t>(j)];
      rhs.push_back(s);
    }
  }
  // The solver works in place: x enters as the right-hand sides and leaves as the solutions.
  std::vector<double> x = rhs;
  ldlt_solve(e.matrix(), factors, x, 2, control, sinfo);
  ASSERT_EQ(sinfo.flag, 0);
  // With rhs passed as well, x is taken as a solution to refine, not as a right-hand side.
  ldlt_solve(e.matrix(), factors, x, 2, control, sinfo, rhs);
  ASSERT_EQ(sinfo.flag, 0);
  for (std::size_t c = 0; c < 2; ++c) {
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(x[c * 4 + i], want[c][i], 1e-14);
  }
}

TEST_F(SparseLdlt, RefinementCorrectsAPerturbedSolution) {
  const Entries e = mixed_triangles();
  factor(e);
  std::vector<double> rhs = {1.0, 0.0, 0.0, 0.0};
  std::vector<double> x = rhs;
  ldlt_solve(e.matrix(), factors, x, 1, control, sinfo);
  // The reference is the solver's own first answer, so the test measures how well refinement
  // undoes the shift of 1e-3.
  const std::vector<double> exact = x;
  for (double& v : x) v += 1e-3;
  ldlt_solve(e.matrix(), factors, x, 1, control, sinfo, rhs);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(x[i], exact[i], 1e-14);
}

TEST_F(SparseLdlt, FlagsAndMessagesOfRefusedMatrices) {
  struct Row {
    const char* label;
    Entries e;
    std::int32_t analyse_flag, factorize_flag;
    std::string screen;  // the screen, or the start of it
  };
  Entries empty;
  // After the first column is eliminated, the second pivot is 4 - 2 * 2 / 1 = 0.
  Entries singular;  // the second row is twice the first
  singular.n = 3;
  singular.add(1, 1, 1.0);
  singular.add(1, 2, 2.0);
  singular.add(2, 2, 4.0);
  singular.add(3, 3, 1.0);
  Entries out_of_range = singular;
  // The second pivot is now 5 - 4 = 1, so the matrix can be factorized once the bad entries are
  // ignored.
  out_of_range.val[2] = 5.0;  // now nonsingular
  // Row 0 lies below the first index and column 4 above the order 3, which gives the count of 2 in
  // the warnings.
  out_of_range.add(0, 1, 9.0);
  out_of_range.add(2, 4, 9.0);
  Entries not_finite = out_of_range;
  // This is the entry at (3, 3), inside the range. The analysis reports just the range warning,
  // and the factorisation finds the NaN.
  not_finite.val[3] = std::numeric_limits<double>::quiet_NaN();
  // Column 2 has no entry at all, so its pivot is zero and the message can name the column for
  // certain.
  Entries zero_diagonal;
  zero_diagonal.n = 2;
  zero_diagonal.add(1, 1, 1.0);

  const std::vector<Row> table = {
      {"order 0", empty, ldlt_flag::bad_order, 0, "    *** ERROR *** SPARSE SOLVER: MATRIX ORDER BELOW 1\n"},
      // Which of the two dependent columns fails depends on the ordering.
      {"singular", singular, 0, ldlt_flag::small_pivot,
       "    *** ERROR *** SPARSE SOLVER: SINGULAR MATRIX, PIVOT OF COLUMN         "},
      {"out of range", out_of_range, ldlt_flag::out_of_range, ldlt_flag::out_of_range,
       "    *** WARNING *** SPARSE SOLVER:         2 ENTRIES OUT OF RANGE IGNORED\n"
       "    *** WARNING *** SPARSE SOLVER:         2 ENTRIES OUT OF RANGE IGNORED\n"},
      {"not finite", not_finite, ldlt_flag::out_of_range, ldlt_flag::not_finite,
       "    *** WARNING *** SPARSE SOLVER:         2 ENTRIES OUT OF RANGE IGNORED\n"
       "    *** ERROR *** SPARSE SOLVER: AN ENTRY IS NOT A FINITE NUMBER\n"},
      {"empty column", zero_diagonal, 0, ldlt_flag::small_pivot,
       "    *** ERROR *** SPARSE SOLVER: SINGULAR MATRIX, PIVOT OF COLUMN         2\n"},
  };
  for (const Row& row : table) {
    // For order 0 the factorisation is not reached; without this reset, finfo would still hold the
    // flag of an earlier row.
    finfo = LdltInfo{};
    factor(row.e);
    EXPECT_EQ(ainfo.flag, row.analyse_flag) << row.label;
    EXPECT_EQ(finfo.flag, row.factorize_flag) << row.label;
    EXPECT_EQ(screen.substr(0, row.screen.size()), row.screen) << row.label;
    // A failed factorisation leaves nothing to solve with.
    if (finfo.flag < 0 || ainfo.flag < 0) {
      // Order 0 still gets a vector of one element.
      std::vector<double> x(static_cast<std::size_t>(std::max(row.e.n, 1)), 1.0);
      ::testing::internal::CaptureStdout();
      ldlt_solve(row.e.matrix(), factors, x, 1, control, sinfo);
      ::testing::internal::GetCapturedStdout();
      EXPECT_EQ(sinfo.flag, ldlt_flag::out_of_order) << row.label;
    }
  }
}

TEST_F(SparseLdlt, StorageIsReportedAndReleased) {
  const Entries e = mixed_triangles();
  factor(e);
  EXPECT_GT(memory.total_memory, 0);
  EXPECT_GE(memory.max_memory, memory.total_memory);
  // Starts at -1, so the 0 expected below must have been written by ldlt_finalize.
  std::int32_t info = -1;
  ldlt_finalize(factors, control, info);
  EXPECT_EQ(info, 0);
  EXPECT_EQ(memory.total_memory, 0);
  {
    // Analysis alone already takes storage, so leaving the scope without a factorisation has
    // something to release.
    LdltFactors scoped;
    ldlt_initialize(scoped, control);
    ldlt_analyse(e.matrix(), scoped, control, ainfo);
    EXPECT_GT(memory.total_memory, 0);
  }
  EXPECT_EQ(memory.total_memory, 0);  // the destructor releases what was left
}

TEST_F(SparseLdlt, AnArrowMatrixKeepsItsFillInTheDenseCorner) {
  // The normal matrix of a fixed-effects fit: 2 covariates, 1000 dummies.
  // With the dummies eliminated first, L has about 3 nonzeros per dummy.
  Entries e;
  // Eliminating a covariate first would couple all the dummies and fill up to 1000 * 999 / 2 =
  // 499500 places below the diagonal, far above the limit of 3000.
  const std::int32_t p = 2, d = 1000;
  e.n = p + d;
  e.add(1, 1, 3000.0);
  e.add(1, 2, 10.0);
  e.add(2, 2, 3000.0);
  for (std::int32_t j = 1; j <= p; ++j)
    for (std::int32_t c = 1; c <= d; ++c) e.add(j, p + c, 0.5 * j);
  for (std::int32_t c = 1; c <= d; ++c) e.add(p + c, p + c, 3.0);
  factor(e);
  ASSERT_EQ(finfo.flag, 0);
  EXPECT_LE(finfo.factor_nonzeros, 3 * d);
}

#else

TEST_F(SparseLdlt, SaysItIsMissing) {
  Entries e;
  e.n = 1;
  e.add(1, 1, 1.0);
  factor(e);
  EXPECT_EQ(ainfo.flag, ldlt_flag::unavailable);
}

#endif

}  // namespace
}  // namespace tovik
