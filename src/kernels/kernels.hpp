#pragma once
// The likelihood kernels. Each takes the items of KernelArgs, reads those it
// needs and fills loglik, score, hess, gnorm, logsel, sgnsel, aquad and ifail.
// The `_acc` twin of a kernel takes the same items and computes in the
// extended-range arithmetic.

#include "kernels/kernel_interface.hpp"

namespace tovik {

// Univariate two-level model: binomial (logit, probit, complementary
// log-log), Poisson or linear response, one random intercept per case scaled
// by its own parameter, optional endpoint masses at 0 and 1.
void lshuni(KernelArgs& args);
void lshuni_acc(KernelArgs& args);

}  // namespace tovik
