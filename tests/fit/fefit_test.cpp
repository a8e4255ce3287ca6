#include "fit/fefit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "fit/memory.hpp"
#include "base/packed.hpp"
#include "frame/blocks.hpp"

#ifdef TOVIK_HAVE_EIGEN
#include <Eigen/Dense>
#endif

namespace tovik {
namespace {

// A data set laid out as the model driver hands it to the fit: covariates
// in the first nx columns of x, the responses, and the case sizes.
struct Panel {
  std::int32_t nobs = 0;
  std::int32_t nx = 0;
  std::vector<double> x;  // nobs x nx, column-major
  std::vector<double> y;
  std::vector<std::int32_t> sizes;  // observations of each case

  double& at(std::int64_t k, std::int32_t j) { return x[static_cast<std::size_t>((j - 1) * nobs + k - 1)]; }
  double at(std::int64_t k, std::int32_t j) const { return x[static_cast<std::size_t>((j - 1) * nobs + k - 1)]; }
  std::int32_t singles() const {
    std::int32_t s = 0;
    for (std::int32_t n : sizes) s += n == 1 ? 1 : 0;
    return s;
  }
  std::int32_t dummies() const { return static_cast<std::int32_t>(sizes.size()) - singles(); }
};

// Cases of min_size..max_size observations (one in every seventh case when
// singles is set), nx standard normal covariates, y = x b + a_c + noise.
Panel make_panel(std::int32_t ncase, std::int32_t nx, int min_size, int max_size, bool singles, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> size(min_size, max_size);
  std::normal_distribution<double> normal(0.0, 1.0);
  Panel p;
  p.nx = nx;
  for (std::int32_t c = 1; c <= ncase; ++c) p.sizes.push_back(singles && c % 7 == 3 ? 1 : size(gen));
  for (std::int32_t n : p.sizes) p.nobs += n;
  p.x.assign(static_cast<std::size_t>(p.nobs) * nx, 0.0);
  for (double& v : p.x) v = normal(gen);
  std::int64_t k = 0;
  for (std::int32_t n : p.sizes) {
    const double effect = 3.0 * normal(gen);
    for (std::int32_t i = 0; i < n; ++i) {
      ++k;
      double v = effect + 0.5 * normal(gen);
      for (std::int32_t j = 1; j <= nx; ++j) v += (0.5 * j - 1.7) * p.at(k, j);
      p.y.push_back(v);
    }
  }
  return p;
}

struct Result {
  std::int32_t invalid = -1;
  std::vector<double> est, se, calias, feest, fese;
  double sighat = 0.0;
  std::string screen;
};

Result run_fefit(Panel& p, DummyErrors errors = DummyErrors::closed_form, double tol = 1.0e-6,
                 double block_values = 1.0e7) {
  begin();
  chans.terse = 0;
  Result r;
  const std::int32_t nx = p.nx;
  std::vector<double> est(static_cast<std::size_t>(nx) + 1, -7.0), cov(packed_length(nx + 1), 0.0),
      calias(static_cast<std::size_t>(nx) + 1, -7.0);
  std::vector<double> feest(static_cast<std::size_t>(p.nobs), -7.0), fese(static_cast<std::size_t>(p.nobs), -7.0);
  std::vector<std::int32_t> icase;
  for (std::int32_t n : p.sizes) {
    icase.push_back(n);
    icase.push_back(0);
  }
  Array1<std::int32_t, 2> ncase{{static_cast<std::int32_t>(p.sizes.size()), 0}};
  Array1<double, 3> sighat{};
  FefitOptions options;
  options.calias = Span1<double>(calias.data(), static_cast<std::int64_t>(calias.size()));
  options.tol = tol;
  options.errors = errors;
  options.block_values = block_values;
  ::testing::internal::CaptureStdout();
  fefit(Span1<double>(est.data(), static_cast<std::int64_t>(est.size())),
        Span1<double>(cov.data(), static_cast<std::int64_t>(cov.size())),
        Span1<double>(p.y.data(), static_cast<std::int64_t>(p.y.size())),
        Span1<double>(p.x.data(), static_cast<std::int64_t>(p.x.size())), ncase, p.nobs,
        Span1<std::int32_t>(icase.data(), static_cast<std::int64_t>(icase.size())), nx, p.singles(), r.invalid, nx + 2,
        Span1<double>(feest.data(), static_cast<std::int64_t>(feest.size())),
        Span1<double>(fese.data(), static_cast<std::int64_t>(fese.size())), sighat, options);
  r.screen = ::testing::internal::GetCapturedStdout();
  for (std::int32_t j = 1; j <= nx; ++j) {
    r.est.push_back(est[static_cast<std::size_t>(j - 1)]);
    r.se.push_back(std::sqrt(cov[packed_offset(j, j)]));
    r.calias.push_back(calias[static_cast<std::size_t>(j - 1)]);
  }
  const std::int32_t d = p.dummies();
  r.feest.assign(feest.begin(), feest.begin() + d);
  r.fese.assign(fese.begin(), fese.begin() + d);
  r.sighat = sighat(1);
  return r;
}

#ifdef TOVIK_HAVE_EIGEN

// Least squares on the cases with two or more observations, with one dummy
// column per such case, by a dense QR; the covariates in `keep` only. The
// standard errors use the residual divisor nobs - ncase - (covariates) - 1.
Result dense_reference(const Panel& p, const std::vector<std::int32_t>& keep) {
  std::int64_t used = 0;
  for (std::int32_t n : p.sizes) used += n >= 2 ? n : 0;
  const auto nk = static_cast<Eigen::Index>(keep.size());
  const Eigen::Index d = p.dummies();
  Eigen::MatrixXd a = Eigen::MatrixXd::Zero(used, nk + d);
  Eigen::VectorXd b(used);
  std::int64_t k = 0, row = 0, dummy = 0;
  for (std::int32_t n : p.sizes) {
    if (n == 1) {
      ++k;
      continue;
    }
    for (std::int32_t i = 0; i < n; ++i, ++row) {
      ++k;
      for (Eigen::Index j = 0; j < nk; ++j) a(row, j) = p.at(k, keep[static_cast<std::size_t>(j)]);
      a(row, nk + dummy) = 1.0;
      b(row) = p.y[static_cast<std::size_t>(k - 1)];
    }
    ++dummy;
  }
  Eigen::HouseholderQR<Eigen::MatrixXd> qr(a);
  const Eigen::VectorXd beta = qr.solve(b);
  const double rss = (b - a * beta).squaredNorm();
  const double divisor = static_cast<double>(p.nobs) - static_cast<double>(p.sizes.size()) - nk - 1;
  const double s2 = rss / divisor;
  const Eigen::MatrixXd r = qr.matrixQR().topRows(nk + d).triangularView<Eigen::Upper>();
  const Eigen::MatrixXd rinv = r.triangularView<Eigen::Upper>().solve(Eigen::MatrixXd::Identity(nk + d, nk + d));
  const Eigen::VectorXd diag = rinv.rowwise().squaredNorm();  // diag((A'A)^-1) = diag(R^-1 R^-T)

  Result ref;
  ref.est.assign(static_cast<std::size_t>(p.nx), 0.0);
  ref.se.assign(static_cast<std::size_t>(p.nx), 0.0);
  ref.calias.assign(static_cast<std::size_t>(p.nx), 1.0);
  for (Eigen::Index j = 0; j < nk; ++j) {
    const auto col = static_cast<std::size_t>(keep[static_cast<std::size_t>(j)] - 1);
    ref.est[col] = beta(j);
    ref.se[col] = std::sqrt(diag(j) * s2);
    ref.calias[col] = 0.0;
  }
  for (Eigen::Index c = 0; c < d; ++c) {
    ref.feest.push_back(beta(nk + c));
    ref.fese.push_back(std::sqrt(diag(nk + c) * s2));
  }
  ref.sighat = std::sqrt(s2);
  return ref;
}

std::vector<std::int32_t> all_columns(std::int32_t nx) {
  std::vector<std::int32_t> v;
  for (std::int32_t j = 1; j <= nx; ++j) v.push_back(j);
  return v;
}

void expect_close(const std::vector<double>& got, const std::vector<double>& want, double rel, const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i], want[i], rel * std::max(std::fabs(want[i]), 1.0)) << what << " " << i + 1;
  }
}

void expect_matches(const Result& got, const Result& want, double rel = 1.0e-10) {
  EXPECT_EQ(got.invalid, 0) << got.screen;
  expect_close(got.est, want.est, rel, "coefficient");
  expect_close(got.se, want.se, rel, "coefficient error");
  expect_close(got.calias, want.calias, 0.0, "alias flag");
  expect_close(got.feest, want.feest, rel, "dummy");
  expect_close(got.fese, want.fese, rel, "dummy error");
  EXPECT_NEAR(got.sighat, want.sighat, rel * want.sighat);
}

struct Shape {
  const char* label;
  std::int32_t ncase, nx;
  int min_size, max_size;
  bool singles;
};

void PrintTo(const Shape& s, std::ostream* os) { *os << s.label; }

class FefitAgainstDense : public ::testing::TestWithParam<Shape> {};

TEST_P(FefitAgainstDense, BothErrorPathsMatchDenseLeastSquares) {
  const Shape s = GetParam();
  Panel p = make_panel(s.ncase, s.nx, s.min_size, s.max_size, s.singles, 1000u + static_cast<unsigned>(s.ncase));
  const Result want = dense_reference(p, all_columns(s.nx));
  expect_matches(run_fefit(p, DummyErrors::closed_form), want);
  expect_matches(run_fefit(p, DummyErrors::unit_right_hand_sides), want);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, FefitAgainstDense,
    ::testing::Values(Shape{"two_per_case_one_covariate", 40, 1, 2, 2, false},
                      Shape{"mixed_sizes", 60, 3, 2, 10, false}, Shape{"with_singletons", 70, 4, 2, 6, true},
                      Shape{"ten_covariates", 120, 10, 2, 10, true}, Shape{"no_covariates_left", 30, 0, 2, 5, true}),
    [](const ::testing::TestParamInfo<Shape>& info) { return std::string(info.param.label); });

TEST(Fefit, SingletonCasesChangeNeitherCoefficientsNorResidualVariance) {
  Panel with = make_panel(50, 3, 2, 6, true, 77u);
  Panel without = with;
  // Drop the observations of the single-observation cases: the rest is the
  // same data, with nobs and ncase both smaller by the number of singletons.
  without.x.clear();
  without.y.clear();
  without.sizes.clear();
  without.nobs = 0;
  std::vector<std::int64_t> kept;
  std::int64_t k = 0;
  for (std::int32_t n : with.sizes) {
    for (std::int32_t i = 0; i < n; ++i) {
      ++k;
      if (n > 1) kept.push_back(k);
    }
    if (n > 1) without.sizes.push_back(n);
  }
  without.nobs = static_cast<std::int32_t>(kept.size());
  for (std::int32_t j = 1; j <= with.nx; ++j) {
    for (std::int64_t r : kept) without.x.push_back(with.at(r, j));
  }
  for (std::int64_t r : kept) without.y.push_back(with.y[static_cast<std::size_t>(r - 1)]);
  ASSERT_GT(with.singles(), 0);

  const Result a = run_fefit(with), b = run_fefit(without);
  ASSERT_EQ(a.invalid, 0);
  ASSERT_EQ(b.invalid, 0);
  expect_matches(a, b, 1.0e-12);
}

TEST(Fefit, UnitRightHandSidesOverSeveralBlocksMatchClosedForm) {
  // N = 400 unknowns with room for 4.0e4 solution values at once: blocks of
  // 100 columns, four passes (as N = 4000 with the 1.0e7 values of a run).
  Panel p = make_panel(396, 4, 2, 5, false, 5u);
  ASSERT_EQ(p.nx + p.dummies(), 400);
  const Result closed = run_fefit(p, DummyErrors::closed_form);
  const Result solves = run_fefit(p, DummyErrors::unit_right_hand_sides, 1.0e-6, 4.0e4);
  ASSERT_EQ(closed.invalid, 0);
  expect_matches(solves, closed, 1.0e-10);
}

// Covariates that the dummies span, alone or with other covariates. Each
// case builds the panel's column `col` from the others; the fit must flag
// exactly `aliased`, give them estimate 0 and fit the rest as if they were
// not there.
struct AliasCase {
  const char* label;
  std::vector<std::int32_t> aliased;
  void (*make)(Panel&);
};

void constant_in_column_2(Panel& p) {
  for (std::int64_t k = 1; k <= p.nobs; ++k) p.at(k, 2) = 1.0;
}
// A value per case, different between cases, repeated within each.
void case_level_in_column_3(Panel& p) {
  std::int64_t k = 0;
  int c = 0;
  for (std::int32_t n : p.sizes) {
    ++c;
    for (std::int32_t i = 0; i < n; ++i) p.at(++k, 3) = 0.1 * c + 0.3;
  }
}
// Columns 2..4 the indicators of a three-level factor that varies within
// cases: together they make the constant, so the last of them is aliased.
void factor_levels_in_columns_2_to_4(Panel& p) {
  for (std::int64_t k = 1; k <= p.nobs; ++k) {
    const int level = static_cast<int>(k % 3);
    for (int l = 0; l < 3; ++l) p.at(k, 2 + l) = level == l ? 1.0 : 0.0;
  }
}
// Column 4 = 2 x1 - x3 + a case-level value: aliased by covariates and dummies together.
void combination_in_column_4(Panel& p) {
  std::int64_t k = 0;
  int c = 0;
  for (std::int32_t n : p.sizes) {
    ++c;
    for (std::int32_t i = 0; i < n; ++i) {
      ++k;
      p.at(k, 4) = 2.0 * p.at(k, 1) - p.at(k, 3) + 0.25 * c;
    }
  }
}

void PrintTo(const AliasCase& a, std::ostream* os) { *os << a.label; }

class FefitAliasing : public ::testing::TestWithParam<AliasCase> {};

TEST_P(FefitAliasing, AliasedCovariatesAreFlaggedAndTheRestFitted) {
  const AliasCase a = GetParam();
  Panel p = make_panel(40, 5, 2, 6, true, 11u);
  a.make(p);
  std::vector<std::int32_t> keep;
  for (std::int32_t j = 1; j <= p.nx; ++j) {
    if (std::find(a.aliased.begin(), a.aliased.end(), j) == a.aliased.end()) keep.push_back(j);
  }
  const Result want = dense_reference(p, keep);
  for (DummyErrors how : {DummyErrors::closed_form, DummyErrors::unit_right_hand_sides}) {
    const Result got = run_fefit(p, how);
    expect_matches(got, want, 1.0e-9);
    for (std::int32_t j : a.aliased) {
      EXPECT_EQ(got.est[static_cast<std::size_t>(j - 1)], 0.0);
      EXPECT_EQ(got.se[static_cast<std::size_t>(j - 1)], 0.0);
    }
    const std::string warning = "    *** WARNING *** " + std::to_string(a.aliased.size()) +
                                " ALIASED COVARIATE(S) LEFT OUT OF THE FIXED-EFFECTS FIT\n";
    EXPECT_EQ(got.screen, warning);
  }
}

INSTANTIATE_TEST_SUITE_P(Spanned, FefitAliasing,
                         ::testing::Values(AliasCase{"constant", {2}, constant_in_column_2},
                                           AliasCase{"case_level_variable", {3}, case_level_in_column_3},
                                           AliasCase{"all_levels_of_a_factor", {4}, factor_levels_in_columns_2_to_4},
                                           AliasCase{"combination", {4}, combination_in_column_4}),
                         [](const ::testing::TestParamInfo<AliasCase>& info) { return std::string(info.param.label); });

#endif  // TOVIK_HAVE_EIGEN

// The unit right-hand sides against the closed form of a dummy's variance,
// s^2 (1/n_c + xbar_c' S^-1 xbar_c), worked out here by hand for one
// covariate: S is the within-case sum of squares.
TEST(Fefit, DummyErrorsFollowTheClosedFormByHand) {
  Panel p;
  p.nx = 1;
  p.sizes = {3, 2, 4, 1};
  p.nobs = 10;
  p.x = {0.5, 1.5, -1.0, 2.0, 3.5, 0.0, 1.0, 4.0, -2.0, 9.0};
  p.y = {1.0, 2.5, 0.0, 4.0, 5.0, -1.0, 0.5, 3.0, -2.5, 7.0};
  for (DummyErrors how : {DummyErrors::closed_form, DummyErrors::unit_right_hand_sides}) {
    const Result r = run_fefit(p, how);
    ASSERT_EQ(r.invalid, 0) << r.screen;
    // Case means of x and the within-case sum of squares.
    const std::vector<std::vector<double>> cases = {{0.5, 1.5, -1.0}, {2.0, 3.5}, {0.0, 1.0, 4.0, -2.0}};
    double s = 0.0;
    std::vector<double> mean;
    for (const auto& c : cases) {
      double m = 0.0;
      for (double v : c) m += v;
      m /= static_cast<double>(c.size());
      mean.push_back(m);
      for (double v : c) s += (v - m) * (v - m);
    }
    const double s2 = r.sighat * r.sighat;
    EXPECT_NEAR(r.se[0], std::sqrt(s2 / s), 1e-12);
    for (std::size_t c = 0; c < cases.size(); ++c) {
      const double closed = s2 * (1.0 / static_cast<double>(cases[c].size()) + mean[c] * mean[c] / s);
      EXPECT_NEAR(r.fese[c], std::sqrt(closed), 1e-12) << "case " << c + 1;
    }
    // The residual divisor: nobs - ncase - nx - 1 = 10 - 4 - 1 - 1.
    double rss = 0.0;
    std::size_t k = 0;
    for (std::size_t c = 0; c < cases.size(); ++c) {
      for (double v : cases[c]) {
        const double e = p.y[k++] - r.est[0] * v - r.feest[c];
        rss += e * e;
      }
    }
    EXPECT_NEAR(s2, rss / 4.0, 1e-12);
  }
}

TEST(Fefit, RefusesDataWithoutCasesOfTwoOrWithoutResidualDegreesOfFreedom) {
  struct Bad {
    const char* label;
    std::vector<std::int32_t> sizes;
    std::int32_t nx;
    const char* message;
  };
  const std::vector<Bad> table = {
      {"every case single", {1, 1, 1, 1}, 1, "    *** ERROR *** FEFIT NEEDS CASES WITH AT LEAST TWO OBSERVATIONS\n"},
      // nobs - ncase - nx - 1 = 6 - 3 - 2 - 1 = 0.
      {"no residual df", {2, 2, 2}, 2, "    *** ERROR *** NO RESIDUAL DEGREES OF FREEDOM IN FEFIT\n"},
      {"no residual df with singles", {2, 1, 2, 1}, 1, "    *** ERROR *** NO RESIDUAL DEGREES OF FREEDOM IN FEFIT\n"},
  };
  for (const Bad& b : table) {
    Panel p;
    p.nx = b.nx;
    p.sizes = b.sizes;
    for (std::int32_t n : b.sizes) p.nobs += n;
    std::mt19937 gen(3u);
    std::normal_distribution<double> normal;
    p.x.resize(static_cast<std::size_t>(p.nobs) * b.nx);
    for (double& v : p.x) v = normal(gen);
    for (std::int32_t k = 0; k < p.nobs; ++k) p.y.push_back(normal(gen));
    const Result r = run_fefit(p);
    EXPECT_EQ(r.invalid, 1) << b.label;
    EXPECT_EQ(r.screen, b.message) << b.label;
    // Nothing written to the results.
    for (double v : r.est) EXPECT_EQ(v, -7.0) << b.label;
  }
}

TEST(Fefit, RefusesValuesThatAreNotFinite) {
  Panel p = make_panel(10, 2, 2, 4, false, 9u);
  p.at(5, 2) = std::numeric_limits<double>::infinity();
  const Result r = run_fefit(p);
  EXPECT_EQ(r.invalid, 1);
  EXPECT_EQ(r.screen, "    *** ERROR *** VALUES THAT ARE NOT FINITE IN FEFIT\n");
}

TEST(Fefit, RefusesResultsThatOverflowFromFiniteData) {
  // Finite data whose squared residuals overflow would give an infinite sigma.
  Panel p = make_panel(10, 2, 2, 4, false, 9u);
  p.y[4] = 1.0e200;
  const Result r = run_fefit(p);
  EXPECT_EQ(r.invalid, 1);
  EXPECT_EQ(r.screen, "    *** ERROR *** FEFIT RESULTS ARE NOT FINITE\n");
  for (double v : r.est) EXPECT_EQ(v, -7.0);
}

// A response that the dummies and covariates reproduce exactly leaves no
// residual variation: standard errors of zero (or of rounding noise) and
// Z-scores that are no numbers are no result. Residuals that are small but
// real are a fit like any other.
TEST(Fefit, RefusesAResponseWithoutResidualVariation) {
  struct Case {
    const char* label;
    std::int32_t ncase;
    double slope;  // y = slope * x1 + (case effect) + noise
    bool effects;
    double level, noise;
    bool refused;
  };
  const std::vector<Case> table = {
      {"constant response, one case", 1, 0.0, false, 1.0, 0.0, true},
      {"constant within every case", 12, 0.0, true, 1.0, 0.0, true},
      {"exact in the covariate", 12, 2.0, true, 0.0, 0.0, true},
      {"exact in the covariate, far from zero", 12, -0.7, true, 1.0e6, 0.0, true},
      {"small noise", 12, 2.0, true, 0.0, 1.0e-9, false},
      {"small noise far from zero", 12, 2.0, true, 1.0e6, 1.0e-3, false},
  };
  for (const Case& t : table) {
    Panel p = make_panel(t.ncase, 1, 4, 7, false, 5u);
    std::mt19937 gen(8u);
    std::normal_distribution<double> normal;
    std::int64_t k = 0;
    for (std::size_t c = 0; c < p.sizes.size(); ++c) {
      const double effect = t.effects ? static_cast<double>(c % 5) - 2.0 : 0.0;
      for (std::int32_t i = 0; i < p.sizes[c]; ++i, ++k) {
        p.y[static_cast<std::size_t>(k)] = t.level + effect + t.slope * p.at(k + 1, 1) + t.noise * normal(gen);
      }
    }
    const Result r = run_fefit(p);
    if (t.refused) {
      EXPECT_EQ(r.invalid, 1) << t.label;
      EXPECT_EQ(r.screen, "    *** ERROR *** NO RESIDUAL VARIATION IN FEFIT\n") << t.label;
      EXPECT_EQ(r.est[0], -7.0) << t.label;
    } else {
      EXPECT_EQ(r.invalid, 0) << t.label << r.screen;
      EXPECT_NEAR(r.est[0], t.slope, 100 * t.noise) << t.label;
      EXPECT_GT(r.se[0], 0.0) << t.label;
      EXPECT_NEAR(r.sighat, t.noise, 0.3 * t.noise) << t.label;
    }
  }
}

TEST(Fefit, RefusesCaseSizesThatDoNotAddUpToTheObservations) {
  Panel p = make_panel(10, 2, 2, 4, false, 9u);
  p.sizes.back() += 1;  // one observation more than there are
  const Result r = run_fefit(p);
  EXPECT_EQ(r.invalid, 1);
  EXPECT_EQ(r.screen, "    *** ERROR *** INVALID CASE STRUCTURE IN FEFIT\n");
}

TEST(DiagonalBlocks, WidthsAndPassesFollowTheSizeOfTheSystem) {
  struct Row {
    std::int64_t n;
    std::int32_t procs;
    double values;
    std::vector<std::int64_t> last_columns;
  };
  const std::vector<Row> table = {
      {3000, 1, 1.0e7, {3000}},            // N N <= 1.0e7: one block of all columns
      {4000, 1, 1.0e7, {2500, 4000}},      // width 1.0e7 / 4000 = 2500, two blocks
      {4000, 2, 1.0e7, {2000, 4000}},      // N N / 2 <= 1.0e7: one pass of two blocks
      {10, 4, 1.0e7, {3, 5, 8, 10}},       // nearest integers to q 2.5
      {400, 1, 4.0e4, {100, 200, 300, 400}},
  };
  for (const Row& row : table) {
    const DiagonalBlocks b = diagonal_blocks(row.n, row.procs, row.values);
    std::vector<std::int64_t> last;
    for (std::int64_t q = 1; q <= b.passes * row.procs; ++q) {
      last.push_back(block_last_column(b, q, row.n));
      if (last.back() == row.n) break;
    }
    EXPECT_EQ(last, row.last_columns) << "N = " << row.n << ", " << row.procs << " process(es)";
  }
  const DiagonalBlocks big = diagonal_blocks(100010, 1);
  EXPECT_EQ(big.passes, 1001);
}

TEST(Memory, UpdateKeepsTheTotalAndItsPeak) {
  struct Row {
    std::vector<std::int64_t> deltas;
    std::int64_t total, peak;
  };
  const std::vector<Row> table = {
      {{100, -40, 60}, 120, 120},
      {{100, -60, 20}, 60, 100},
      // Far beyond 32 bits: a fit of many cases can hold more than 2 GB.
      {{3'000'000'000, 2'000'000'000, -4'500'000'000}, 500'000'000, 5'000'000'000},
  };
  for (const Row& row : table) {
    memory = Memory{};
    for (std::int64_t d : row.deltas) update_memory(d);
    EXPECT_EQ(memory.total_memory, row.total);
    EXPECT_EQ(memory.max_memory, row.peak);
    EXPECT_EQ(tovik_total_memory(), row.total);
    double total = 0.0, peak = 0.0;
    tovik_memory(&total, &peak);
    EXPECT_EQ(total, static_cast<double>(row.total));
    EXPECT_EQ(peak, static_cast<double>(row.peak));
  }
  memory = Memory{};
}

#ifdef TOVIK_HAVE_EIGEN
TEST(Memory, FefitReleasesWhatItReported) {
  Panel p = make_panel(200, 4, 2, 5, true, 21u);
  memory = Memory{};
  const Result r = run_fefit(p, DummyErrors::unit_right_hand_sides);
  ASSERT_EQ(r.invalid, 0);
  EXPECT_EQ(memory.total_memory, 0);
  // At least the matrix, right-hand side and solution: (NE + N) 16 bytes.
  const std::int64_t d = p.dummies(), n = p.nx + d, ne = (p.nx + 1) * d + p.nx * (p.nx + 1) / 2;
  EXPECT_GE(memory.max_memory, (ne + n) * 16);

  // A failed fit releases everything as well.
  Panel bad = make_panel(3, 5, 2, 2, false, 1u);
  memory = Memory{};
  EXPECT_EQ(run_fefit(bad).invalid, 1);
  EXPECT_EQ(memory.total_memory, 0);
  memory = Memory{};
}
#endif

}  // namespace
}  // namespace tovik
