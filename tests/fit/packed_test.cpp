/*
 * Checks the packed symmetric-matrix routines against dense references worked out in long double.
 * A test builds a full matrix, packs its lower triangle, runs a routine through a small helper
 * (factor, invert or covariance) and compares the packed result with the reference. Flags start at
 * -1 in these helpers, so a routine that leaves them unwritten shows up as a mismatch. The
 * parameterised tests run once in each arithmetic, with begin() called before each; the layout and
 * eigenvalue tests stand outside that fixture.
 */
#include "base/packed.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "frame/blocks.hpp"

namespace tovik {
namespace {

using Dense = std::vector<std::vector<long double>>;

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// Reads the lower triangle alone, so whatever stands above the diagonal of d has no effect. The
// indices passed to packed_offset are 1-based and its result is 0-based. Each element is rounded
// from long double to double here, which is the first rounding a comparison has to allow for.
std::vector<double> pack(const Dense& d) {
  const auto n = static_cast<std::int32_t>(d.size());
  std::vector<double> p(packed_length(n));
  for (std::int32_t i = 1; i <= n; ++i)
    for (std::int32_t j = 1; j <= i; ++j) p[packed_offset(i, j)] = static_cast<double>(d[i - 1][j - 1]);
  return p;
}

// Plain Gauss-Jordan inverse with partial pivoting, in long double.
Dense dense_inverse(Dense a) {
  // The matrix must be non-singular: a zero pivot would be divided by below. The callers pass
  // positive definite matrices or the kept, independent part of a cross-product matrix.
  const std::size_t n = a.size();
  Dense inv(n, std::vector<long double>(n, 0.0L));
  for (std::size_t i = 0; i < n; ++i) inv[i][i] = 1.0L;
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t p = c;
    for (std::size_t r = c + 1; r < n; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
    std::swap(a[c], a[p]);
    std::swap(inv[c], inv[p]);
    // The pivot is copied first because the loop overwrites a[c][c] with 1 when k reaches c;
    // dividing by the element itself would leave the later columns unscaled.
    const long double d = a[c][c];
    for (std::size_t k = 0; k < n; ++k) {
      a[c][k] /= d;
      inv[c][k] /= d;
    }
    for (std::size_t r = 0; r < n; ++r) {
      if (r == c) continue;
      // Copied for the same reason as the pivot: a[r][c] becomes zero at k = c, and the remaining
      // columns and the inverse still need the old multiplier.
      const long double f = a[r][c];
      for (std::size_t k = 0; k < n; ++k) {
        a[r][k] -= f * a[c][k];
        inv[r][k] -= f * inv[c][k];
      }
    }
  }
  return inv;
}

// A symmetric positive definite matrix B B' + n I, with every element scaled.
Dense random_spd(std::int32_t n, unsigned seed, long double scale = 1.0L) {
  // The seed makes a run repeatable with one library, but the values of a uniform distribution may
  // differ between libraries, so the tests rest on properties of the matrix and not on particular
  // elements.
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Dense b(n, std::vector<long double>(n));
  for (auto& row : b)
    for (auto& v : row) v = u(gen);
  Dense a(n, std::vector<long double>(n, 0.0L));
  for (std::int32_t i = 0; i < n; ++i)
    for (std::int32_t j = 0; j < n; ++j) {
      for (std::int32_t k = 0; k < n; ++k) a[i][j] += b[i][k] * b[j][k];
      // Adding n to the diagonal puts every eigenvalue at n or more. Those of B B' are at most n *
      // n, as no element of B exceeds 1 in size, so the condition number is at most n + 1 and
      // tight tolerances are fair.
      if (i == j) a[i][j] += n;
      a[i][j] *= scale;
    }
  return a;
}

// X'X for columns of X, the columns given as functions of the row.
Dense cross_products(const std::vector<std::vector<double>>& columns) {
  // The columns must have equal lengths, since the row loop runs to the length of column i and
  // indexes column j with it.
  const std::size_t p = columns.size();
  Dense a(p, std::vector<long double>(p, 0.0L));
  for (std::size_t i = 0; i < p; ++i)
    for (std::size_t j = 0; j < p; ++j)
      for (std::size_t r = 0; r < columns[i].size(); ++r) a[i][j] += columns[i][r] * columns[j][r];
  return a;
}

// The tolerance is rel times the largest element of want in size, one allowance for the whole
// matrix. Elements that should be zero thus get a margin too, and the check works alike for
// matrices near 1e150 and 1e-150.
void expect_packed_near(const std::vector<double>& got, const Dense& want, long double rel) {
  const auto n = static_cast<std::int32_t>(want.size());
  long double size = 0.0L;
  for (const auto& row : want)
    for (long double v : row) size = std::fmax(size, std::fabs(v));
  for (std::int32_t i = 1; i <= n; ++i)
    for (std::int32_t j = 1; j <= i; ++j)
      EXPECT_NEAR(got[packed_offset(i, j)], static_cast<double>(want[i - 1][j - 1]), static_cast<double>(rel * size))
          << "(" << i << "," << j << ")";
}

// The fault code starts at -1, a value that neither success (0) nor failure (1) gives, so a call
// that sets nothing cannot pass for either.
struct Inverted {
  std::vector<double> c;
  std::vector<double> flags;
  std::int32_t ifault = -1;
};

Inverted invert(const std::vector<double>& a, std::int32_t n, Arithmetic arith, double tol = 1.0e-6) {
  Inverted r;
  // The fill value makes an element that syminv skips stand out, in particular the rows and
  // columns of aliased parameters, which must be written as zeros and not left alone.
  r.c.assign(packed_length(n), -99.0);
  r.flags.assign(static_cast<std::size_t>(n), -1.0);
  std::vector<double> w(static_cast<std::size_t>(n));
  syminv(a, n, r.c, w, r.flags, tol, r.ifault, arith);
  return r;
}

// The parameter is the one-letter arithmetic code, 'f' or 'a', which arith() turns into the
// enumerator that the routines take.
class PackedTest : public ::testing::TestWithParam<char> {
 protected:
  void SetUp() override { begin(); }
  Arithmetic arith() const { return code_of<Arithmetic>(GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(PackedArith, PackedTest, ::testing::Values('f', 'a'),
                         [](const ::testing::TestParamInfo<char>& info) {
                           return info.param == 'f' ? std::string("Double") : std::string("Extended");
                         });

// Picks the factorisation that belongs to the arithmetic, so that a test can call either one in
// the same way. The matrix a is taken as constant and the factor goes to u, which is resized here.
void factor(const std::vector<double>& a, std::int32_t n, Arithmetic arith, std::vector<double>& u,
            std::vector<double>& flags, std::int32_t& ifault, double tol = 1.0e-6) {
  u.assign(packed_length(n), 0.0);
  flags.assign(static_cast<std::size_t>(n), -1.0);
  if (arith == Arithmetic::fast) {
    chofas(a, n, u, flags, tol, ifault);
  } else {
    choacc(a, n, u, flags, tol, ifault);
  }
}

TEST(PackedLayout, OffsetsFollowRowsOfLowerTriangle) {
  EXPECT_EQ(packed_length(0), 0u);
  EXPECT_EQ(packed_length(4), 10u);
  EXPECT_EQ(packed_length(750), 281625u);
  // (i, j) at i(i-1)/2 + j, 1-based; the diagonal k at k(k+1)/2.
  EXPECT_EQ(packed_offset(1, 1), 0u);
  EXPECT_EQ(packed_offset(2, 1), 1u);
  EXPECT_EQ(packed_offset(2, 2), 2u);
  // 4 * 3 / 2 + 3 = 9 counting from one, hence offset 8. The next line asks for the same element
  // with its indices exchanged: the matrix is symmetric, and either order must find the stored
  // one.
  EXPECT_EQ(packed_offset(4, 3), 8u);
  EXPECT_EQ(packed_offset(3, 4), 8u);
  // The diagonal element of row k is the last one of the first k rows, so a leading block of a
  // packed matrix is simply a prefix of its array.
  for (std::int32_t k = 1; k <= 20; ++k) EXPECT_EQ(packed_offset(k, k) + 1, packed_length(k));
}

TEST_P(PackedTest, FactorOfRandomMatricesReproducesThem) {
  for (std::int32_t n : {1, 2, 5, 12, 30}) {
    const Dense d = random_spd(n, 100u + static_cast<unsigned>(n));
    const std::vector<double> a = pack(d);
    std::vector<double> u;
    std::vector<double> flags;
    std::int32_t ifault = -1;
    factor(a, n, arith(), u, flags, ifault);
    ASSERT_EQ(ifault, 0) << n;
    const PackedView<const double> U{std::span<const double>(u)};
    for (std::int32_t i = 1; i <= n; ++i) {
      EXPECT_EQ(flags[i - 1], 0.0);
      for (std::int32_t j = 1; j <= i; ++j) {
        long double s = 0.0L;
        // The factor is lower triangular, so row i times row j ends at l = j. Going further would
        // read mirrored elements of the packed view where the factor has zeros.
        for (std::int32_t l = 1; l <= j; ++l) s += static_cast<long double>(U(i, l)) * U(j, l);
        EXPECT_NEAR(static_cast<double>(s), static_cast<double>(d[i - 1][j - 1]), 1e-12 * n) << n;
      }
    }
    EXPECT_EQ(a, pack(d));  // the input stays as it was
  }
}

TEST_P(PackedTest, InverseOfRandomMatricesMatchesDenseReference) {
  for (std::int32_t n : {1, 3, 8, 25}) {
    for (long double scale : {1.0L, 1.0e150L, 1.0e-150L}) {
      const Dense d = random_spd(n, 7u * static_cast<unsigned>(n), scale);
      // The scaling also tests the aliasing rule: with diagonals near 1e-150, a tolerance of 1e-6
      // taken as an absolute limit would alias every row and return zeros.
      const Inverted r = invert(pack(d), n, arith());
      ASSERT_EQ(r.ifault, 0);
      expect_packed_near(r.c, dense_inverse(d), 1e-12L);
    }
  }
}

TEST_P(PackedTest, SmallCasesOfAliasingAndFailure) {
  // Row 2 is half of row 1: nothing is left of its diagonal.
  Inverted r = invert({4.0, 2.0, 1.0}, 2, arith());
  EXPECT_EQ(r.ifault, 0);
  EXPECT_EQ(r.flags, (std::vector<double>{0.0, 1.0}));
  // The kept row alone is inverted, 1 / 4 = 0.25, and the aliased row and column are zero.
  EXPECT_EQ(r.c, (std::vector<double>{0.25, 0.0, 0.0}));

  // A zero diagonal with nothing beside it counts as an alias, not as a failure.
  r = invert({0.0}, 1, arith());
  EXPECT_EQ(r.ifault, 0);
  EXPECT_EQ(r.flags, (std::vector<double>{1.0}));
  EXPECT_EQ(r.c, (std::vector<double>{0.0}));

  // Remaining diagonal -3: indefinite.
  r = invert({1.0, 2.0, 1.0}, 2, arith());
  EXPECT_EQ(r.ifault, 1);

  // A non-zero remainder against an aliased row is a failure too.
  r = invert({1.0, 1.0, 1.0, 1.0, 0.0, 1.0}, 3, arith());
  // Row 2 repeats row 1, so row 3 would need the same value against both. It has 1 and 0, and 0 -
  // 1 * 1 = -1 is left where an alias requires zero.
  EXPECT_EQ(r.ifault, 1);

  // The test is relative to the row's own diagonal: a small entry is no alias.
  r = invert({1.0, 0.0, 1.0e-9, 0.0, 0.0, 1.0}, 3, arith());
  EXPECT_EQ(r.ifault, 0);
  EXPECT_EQ(r.flags, (std::vector<double>{0.0, 0.0, 0.0}));
  // 1 / 1e-9 = 1e9, so the margin of 1e-3 is a relative error of 1e-12.
  EXPECT_NEAR(r.c[packed_offset(2, 2)], 1.0e9, 1e-3);
  r = invert({1.0, 0.0, 0.0, 0.0, 0.0, 1.0}, 3, arith());
  EXPECT_EQ(r.ifault, 0);
  EXPECT_EQ(r.flags, (std::vector<double>{0.0, 1.0, 0.0}));
  EXPECT_EQ(r.c, (std::vector<double>{1.0, 0.0, 0.0, 0.0, 0.0, 1.0}));
}

TEST_P(PackedTest, DependentColumnsAreAliasedAndLeftOutOfTheInverse) {
  std::mt19937 gen(5);
  std::normal_distribution<double> z;
  std::vector<double> x1;
  std::vector<double> x2;
  std::vector<double> x4;
  for (int r = 0; r < 40; ++r) {
    x1.push_back(z(gen));
    x2.push_back(z(gen));
    x4.push_back(z(gen));
  }
  std::vector<double> ones(40, 1.0);
  std::vector<double> combination;  // 1 - 0.5 x1 + 2 x2
  for (int r = 0; r < 40; ++r) combination.push_back(1.0 - 0.5 * x1[r] + 2.0 * x2[r]);

  struct Case {
    std::vector<std::vector<double>> columns;
    std::vector<double> flags;
  };
  const Case cases[] = {
      // a duplicated column: the later copy is the aliased one
      {{ones, x1, x1, x2}, {0.0, 0.0, 1.0, 0.0}},
      // a linear combination of the columns before it
      {{ones, x1, x2, combination, x4}, {0.0, 0.0, 0.0, 1.0, 0.0}},
      // the same combination first: now the last column it involves goes
      {{combination, ones, x1, x2}, {0.0, 0.0, 0.0, 1.0}},
  };
  for (const Case& c : cases) {
    // The sums are rounded to double when packed, so the dependence holds only up to rounding.
    // What is left of the dependent row's diagonal is tiny rather than exactly zero, and the
    // tolerance of 1e-6 in invert is what flags it.
    const Dense d = cross_products(c.columns);
    const auto n = static_cast<std::int32_t>(d.size());
    const Inverted r = invert(pack(d), n, arith());
    ASSERT_EQ(r.ifault, 0);
    EXPECT_EQ(r.flags, c.flags);
    // The inverse of the rest, with zero rows and columns for the aliased.
    std::vector<std::size_t> kept;
    for (std::int32_t i = 0; i < n; ++i)
      if (c.flags[i] == 0.0) kept.push_back(static_cast<std::size_t>(i));
    // With flags {0, 0, 1, 0} kept is {0, 1, 3}, and sub is the 3 by 3 matrix of those rows and
    // columns. Its inverse is spread back to the same positions of want below.
    Dense sub(kept.size(), std::vector<long double>(kept.size()));
    for (std::size_t i = 0; i < kept.size(); ++i)
      for (std::size_t j = 0; j < kept.size(); ++j) sub[i][j] = d[kept[i]][kept[j]];
    const Dense subinv = dense_inverse(sub);
    Dense want(n, std::vector<long double>(n, 0.0L));
    for (std::size_t i = 0; i < kept.size(); ++i)
      for (std::size_t j = 0; j < kept.size(); ++j) want[kept[i]][kept[j]] = subinv[i][j];
    expect_packed_near(r.c, want, 1e-11L);
  }
}

TEST_P(PackedTest, ValuesThatAreNotFiniteFailTheFactorisation) {
  const std::vector<double> sound = pack(random_spd(4, 3));
  // Every position of the triangle, including an element facing an aliased
  // row, where a NaN would otherwise be dropped quietly.
  for (double bad : {nan, inf, -inf}) {
    for (std::size_t k = 0; k < sound.size(); ++k) {
      std::vector<double> a = sound;
      a[k] = bad;
      std::vector<double> u;
      std::vector<double> flags;
      std::int32_t ifault = -1;
      factor(a, 4, arith(), u, flags, ifault);
      EXPECT_EQ(ifault, 1) << "position " << k << " value " << bad;
      const Inverted r = invert(a, 4, arith());
      EXPECT_EQ(r.ifault, 1) << "position " << k << " value " << bad;
    }
  }
  // Row 2 aliased on row 1; the NaN sits in row 3 against row 2.
  std::vector<double> a = {4.0, 2.0, 1.0, 1.0, nan, 3.0};
  std::vector<double> u;
  std::vector<double> flags;
  std::int32_t ifault = -1;
  factor(a, 3, arith(), u, flags, ifault);
  // The diagonal left in row 2 is 1 - 1 * 1 = 0, so the row is aliased. A NaN compares false with
  // any limit, so a plain test for a remainder above the tolerance would let it through.
  EXPECT_EQ(ifault, 1);
}

TEST_P(PackedTest, ArraysTooShortAreRefused) {
  const std::vector<double> a = pack(random_spd(3, 1));
  // Three rows need 6 elements. The fill of -7 shows afterwards that the refusal came before
  // anything was written to the factor.
  std::vector<double> u(5, -7.0);  // one short
  std::vector<double> flags(3, -7.0);
  std::int32_t ifault = 0;
  if (arith() == Arithmetic::fast) {
    chofas(a, 3, u, flags, 1e-6, ifault);
  } else {
    choacc(a, 3, u, flags, 1e-6, ifault);
  }
  EXPECT_EQ(ifault, 1);
  EXPECT_EQ(u, std::vector<double>(5, -7.0));
  std::vector<double> c(6);
  std::vector<double> w(2);  // one short
  syminv(a, 3, c, w, flags, 1e-6, ifault, arith());
  EXPECT_EQ(ifault, 1);
  // Cleared so that the 1 expected next comes from the call with a negative size and not from the
  // call before it.
  ifault = 0;
  chofas(a, -1, c, flags, 1e-6, ifault);
  EXPECT_EQ(ifault, 1);
}

// ---- covmat ----

struct Covariance {
  // The matrix as covmat leaves it, since the routine changes the diagonal in place. It is kept
  // beside the inverse so that both effects can be checked.
  std::vector<double> h;
  std::vector<double> out;
  std::vector<double> flags;
  std::int32_t ifault = -1;
};

Covariance covariance(std::vector<double> h, std::int32_t n, std::int32_t mode, double factor, double ridge,
                      Arithmetic arith) {
  Covariance c;
  c.h = std::move(h);
  c.out.assign(packed_length(n), -5.0);
  c.flags.assign(static_cast<std::size_t>(n), -1.0);
  // Scratch space of two packed triangles and one vector: 2 * 21 + 6 = 48 elements for n = 6.
  std::vector<double> work(2 * packed_length(n) + static_cast<std::size_t>(n));
  covmat(c.h, c.out, c.flags, factor, n, work, mode, ridge, 1.0e-6, c.ifault, arith);
  return c;
}

TEST_P(PackedTest, CovarianceScalesOrShiftsTheDiagonal) {
  const std::int32_t n = 6;
  const Dense d = random_spd(n, 11);
  const std::vector<double> h = pack(d);
  struct Case {
    std::int32_t mode;
    double factor;
    double ridge;
  };
  // Mode 0 multiplies the diagonal by the factor; the other modes tried, 1 and 7, add the ridge.
  // The last case carries a factor of 3 that must have no effect.
  for (const Case& k : {Case{0, 1.0, 0.0}, Case{0, 16.0, 0.0}, Case{1, 0.0, 2.5}, Case{7, 3.0, 0.125}}) {
    Dense changed = d;
    for (std::int32_t i = 0; i < n; ++i)
      changed[i][i] = k.mode == 0 ? changed[i][i] * k.factor : changed[i][i] + k.ridge;
    const Covariance c = covariance(h, n, k.mode, k.factor, k.ridge, arith());
    ASSERT_EQ(c.ifault, 0);
    // The change is made in the caller's matrix as well.
    expect_packed_near(c.h, changed, 1e-15L);
    expect_packed_near(c.out, dense_inverse(changed), 1e-12L);
  }
  // Mode 0 with factor 1 leaves the information matrix as it was.
  const Covariance same = covariance(h, n, 0, 1.0, 0.0, Arithmetic::fast);
  EXPECT_EQ(same.h, h);
}

TEST_P(PackedTest, FailedCovarianceLeavesOutputAlone) {
  // The matrix with 1 on the diagonal and 2 beside it has determinant 1 - 4 = -3, so it is
  // indefinite and has no covariance.
  Covariance c = covariance({1.0, 2.0, 1.0}, 2, 0, 1.0, 0.0, arith());
  EXPECT_EQ(c.ifault, 1);
  EXPECT_EQ(c.out, std::vector<double>(3, -5.0));
  // A ridge large enough makes the same matrix invertible.
  c = covariance({1.0, 2.0, 1.0}, 2, 1, 0.0, 2.0, arith());
  // The ridge makes the diagonal 1 + 2 = 3, the determinant is 9 - 4 = 5, and the inverse has 0.6
  // on the diagonal and -0.4 beside it.
  EXPECT_EQ(c.ifault, 0);
  expect_packed_near(c.out, dense_inverse({{3.0L, 2.0L}, {2.0L, 3.0L}}), 1e-15L);
  c = covariance({1.0, nan, 1.0}, 2, 1, 0.0, 2.0, arith());
  EXPECT_EQ(c.ifault, 1);
  EXPECT_EQ(c.out, std::vector<double>(3, -5.0));
}

// Eigenvalues and vectors of symmetric matrices, definite or not: A v = l v
// for every pair, the vectors orthonormal, the values ascending; a value
// that is not finite refuses.
TEST(PackedEigen, DecomposesSymmetricMatrices) {
  std::uint64_t state = 7;
  auto uniform = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // The shift keeps 53 bits, as many as a double holds exactly, and the divisor is 2 to the
    // power 53; the result lies from -0.5 up to but not including 0.5.
    return static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5;
  };
  for (std::int32_t n : {1, 2, 5, 12}) {
    std::vector<double> a(packed_length(n));
    for (double& v : a) v = uniform() * 10.0;
    std::vector<double> values, vectors;
    ASSERT_TRUE(symmetric_eigen(a, n, values, vectors)) << n;
    const PackedView<const double> A(a);
    const std::size_t m = static_cast<std::size_t>(n);
    for (std::size_t k = 0; k < m; ++k) {
      if (k > 0) {
        EXPECT_LE(values[k - 1], values[k]);
      }
      for (std::size_t l = 0; l < m; ++l) {
        double dot = 0.0;
        // The vectors lie one after another, vector k starting at k * m, so this is the dot
        // product of vectors k and l.
        for (std::size_t i = 0; i < m; ++i) dot += vectors[k * m + i] * vectors[l * m + i];
        EXPECT_NEAR(dot, k == l ? 1.0 : 0.0, 1e-12);
      }
      for (std::int32_t i = 1; i <= n; ++i) {
        double av = 0.0;
        // The sum runs over the full row, so half of the elements are asked for with j above i and
        // come from their mirror image in the packed triangle.
        for (std::int32_t j = 1; j <= n; ++j) av += A(i, j) * vectors[k * m + static_cast<std::size_t>(j - 1)];
        EXPECT_NEAR(av, values[k] * vectors[k * m + static_cast<std::size_t>(i - 1)], 1e-10) << n << " " << k;
      }
    }
  }
  std::vector<double> values, vectors;
  EXPECT_FALSE(symmetric_eigen(std::vector<double>{1.0, std::nan(""), 1.0}, 2, values, vectors));
}

}  // namespace
}  // namespace tovik
