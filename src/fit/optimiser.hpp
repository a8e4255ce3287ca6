#pragma once
// The Newton optimiser `fit`: maximises the log-likelihood of a model over
// its parameters by Newton steps with step halving, the outer-product
// information for the first iterations and the observed information after,
// repair of an information matrix that cannot be inverted, endpoint
// parameters kept non-negative (and fixed at zero where they want to go
// below), adaptive quadrature before the iterations that ask for it, and an
// iteration table. Every evaluation goes through the dispatcher lshess.

#include <cstdint>
#include <span>

#include "base/parameter_layout.hpp"
#include "frame/arrays.hpp"
#include "frame/fixed_text.hpp"
#include "kernels/kernel_interface.hpp"

namespace tovik {

// The optimiser's own items; the model, data and quadrature come in the
// kernel items (KernelArgs), which the optimiser points at its trial
// points and result arrays for each evaluation.
struct OptimiserItems {
  std::span<double> est;     // npar: start values in, estimates out
  std::span<double> calias;  // npar: 1.0 where the last inversion found a parameter aliased
  std::span<double> score;   // npar: score of the last evaluation
  std::span<double> hess;    // npack: information of the last evaluation, packed
  std::span<double> cov;     // npack: covariance of the estimates, packed

  // Left and right endpoint parameter present and free (1), or absent or
  // fixed at zero (0). On entry their sum is the number of endpoint
  // parameters, the last ones of est; on return the endpoints' states.
  Array1<std::int32_t, 2> iendpt{};

  double conver = 5.0e-5;  // convergence criterion
  double alpha = 1.0e-3;   // orthogonality constant
  double tol = 1.0e-6;     // aliasing tolerance of the inversions
  std::int32_t approx = 0;  // iterations with the outer-product information
  std::int32_t maxit = 100;
  std::int32_t der1 = 0;    // outer-product information throughout
  QuadratureRule cquad = QuadratureRule::gaussian;
  // Where each group of the fitted parameters lies (layout.npar = npar of
  // the kernel items): the sign rules, the cut points and the factor
  // coordinates of the steps come from it.
  ParameterLayout layout;

  double loglik = 0.0;     // out: at the estimates
  std::int32_t ifail = 0;  // out: 0 success (a warning included), 1 the fit failed
};

// Runs the whole optimisation. fit carries the data, the model and the
// quadrature (npar, npack and nx as fitted); the optimiser keeps its own
// record of the kernel calls, with their requests (the point, the
// derivatives, the adapted points) and results, for the length of the fit.
void fit(const KernelFit& fit, OptimiserItems& items);

}  // namespace tovik
