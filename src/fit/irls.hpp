#pragma once
// The homogeneous fit: the coefficients of a model without random effects
// by iteratively reweighted least squares, for binomial (logit, probit,
// complementary log-log), Poisson and linear responses, one to three
// response kinds at once, each with its own block of coefficients.

#include <cstdint>

#include "frame/arrays.hpp"
#include "frame/codes.hpp"
#include "frame/fixed_text.hpp"

namespace tovik {

// What the homogeneous fit needs of the model. The coefficients are the
// first nx columns of x (intrinsically aliased columns already moved away):
// response 1's block 1..m1, response 2's m1+1..m1+m2 (..nx in a bivariate
// model), response 3's the rest. A univariate model (DEPENDENT included) has
// one block and every observation counts as response 1.
struct IrlsModel {
  std::int32_t nx = 0;
  std::int32_t nobs = 0;
  std::int32_t m1 = 0;
  std::int32_t m2 = 0;
  std::int32_t nsig = 0;  // linear responses
  std::int32_t responses = 1;  // 1, 2 or 3
  std::int32_t ifit = 1;  // 0 writes the "Initial Homogeneous Fit:" heading
  std::int32_t maxit = 100;
  double conver = 5.0e-5;
  double tol = 1.0e-6;
  Arithmetic arith = Arithmetic::fast;
  Array1<Family, 3> family{{Family::binary, Family::binary, Family::binary}};
  Array1<Link, 3> link{{Link::logit, Link::logit, Link::logit}};
};

// Values that fit into the work space after the used columns of x.
std::int64_t lfit_workspace(std::int32_t nx, std::int32_t nobs);

// Runs the fit and prints its iteration table. On success est(1..nx),
// calias(1..nx) and the packed covariance cov (nx rows) hold the result,
// loglik the log-likelihood and sighat(r) the residual standard deviation of
// each linear response. Returns false after the message of a failure: a
// cross-product matrix that is not positive semi-definite, a value that is
// not finite, a linear response without residual degrees of freedom, or too
// little work space.
bool lfit(Span1<double> x, Span1<double> xwork, Span1<double> y, Span1<std::int32_t> risk, const IrlsModel& m,
          Span1<double> est, Span1<double> calias, Span1<double> cov, double& loglik, Array1<double, 3>& sighat);

// One weighted least-squares step over the first nx columns of x with the
// weights W and working responses z (nobs each): est = (X'WX)^-1 X'Wz, the
// inverse in cov (aliased rows and columns zero) and the alias flags in
// calias. scratch holds nx(nx + 2) values. Returns false after the message
// of a failure. With several processes each process sums its own run of
// consecutive observations (W and z need hold only those) and the sums are
// added over the processes.
bool wls(Span1<double> x, std::int32_t nx, std::int32_t nobs, const double* W, const double* z, Span1<double> est,
         Span1<double> calias, double* scratch, Span1<double> cov, double tol, Arithmetic arith);

}  // namespace tovik
