#pragma once
// The fixed-effects fit of FEFIT: a linear model with the covariates of the
// fit list and one dummy for every case that has at least two observations
// (a case of one observation is fitted exactly by its own dummy and tells
// nothing about the covariates, so it is left out). The normal equations are
// sparse, one row per dummy, and are solved by the sparse LDL^T solver.

#include <cstdint>

#include "frame/arrays.hpp"

namespace tovik {

// How the standard errors of the dummies are found. The coefficients' block
// of the inverse of the normal matrix is the inverse of the within-case
// cross-product matrix S, and the dummy of case c has the variance
// s^2 (1/n_c + xbar_c' S^-1 xbar_c): the closed form needs one small dense
// inverse. The unit right-hand sides solve the sparse system once for
// every column of the inverse's diagonal; they cost a solve per case and
// serve as the check of the closed form.
enum class DummyErrors { closed_form, unit_right_hand_sides };

struct FefitOptions {
  // Alias flags of the nx covariates (1.0 aliased, else 0.0), written when
  // the view is not empty.
  Span1<double> calias;
  // A covariate is aliased when less than this fraction of its within-case
  // sum of squares is left after the covariates before it.
  double tol = 1.0e-6;
  DummyErrors errors = DummyErrors::closed_form;
  // Most solution values one process holds at once while it solves for the
  // inverse's diagonal by unit right-hand sides.
  double block_values = 1.0e7;
};

// The data are x (nobs rows, column-major; the covariates in columns 1..nx)
// and the responses y(1..nobs), grouped by case: icase(2(c-1) + 1) is the
// number of observations of case c = 1..ncase(1), nsingle of which have one.
//
// On success (invalid = 0): est(1..nx) the coefficients (0 for an aliased
// covariate), the diagonal elements k(k+1)/2 of cov their variances (the
// other elements are left alone), sighat(1) the residual standard deviation
// with the divisor nobs - ncase(1) - (covariates not aliased) - 1, and
// feest(1..D), fese(1..D) the dummies of the D cases with at least two
// observations and their standard errors, in case order. Covariates spanned
// by the dummies (the constant, a variable constant within every case, the
// full set of a factor's levels) or by other covariates are found on the
// within-case cross-product matrix, reported with a warning and left out.
//
// On failure (invalid = 1) after its message: no case of two or more
// observations, no residual degrees of freedom, values that are not finite
// (in the data, or in the solution or residual variance through overflow),
// storage that cannot be allocated, or a failure of the solver. maxcol is
// the column capacity of x.
void fefit(Span1<double> est, Span1<double> cov, Span1<double> y, Span1<double> x, const Array1<std::int32_t, 2>& ncase,
           std::int32_t nobs, Span1<std::int32_t> icase, std::int32_t nx, std::int32_t nsingle, std::int32_t& invalid,
           std::int32_t maxcol, Span1<double> feest, Span1<double> fese, Array1<double, 3>& sighat,
           const FefitOptions& options = {});

// The column blocks of the inverse's diagonal by unit right-hand sides:
// with nprocs processes and N unknowns, block q = r nprocs + p + 1 of pass r
// is solved by the process of rank p. Blocks end at the nearest integer to
// q w, w being N / nprocs when N (N / nprocs) <= V, else max(V / N, 1) over
// ceil(ceil(N / w) / nprocs) passes, V the most values held at once.
struct DiagonalBlocks {
  double width = 0.0;
  std::int64_t passes = 0;
};
DiagonalBlocks diagonal_blocks(std::int64_t n, std::int32_t nprocs, double values = 1.0e7);
// Last column of block q (1-based), at most n.
std::int64_t block_last_column(const DiagonalBlocks& b, std::int64_t q, std::int64_t n);

}  // namespace tovik
