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

// Univariate model of the DEPENDENT switch: the observations of a case are
// of two kinds (risk 1 and 2) sharing one random intercept, scaled by s1 for
// kind 1 and s2 for kind 2.
void lshdep(KernelArgs& args);
void lshdep_acc(KernelArgs& args);

// Three-level model: a random intercept per level-2 case (scale s2) and per
// level-3 case (scale s3); a case of the frame is a level-3 case.
void lshmlm(KernelArgs& args);
void lshmlm_acc(KernelArgs& args);

// Ordered response without random effect: categories 1 .. ncat(1), logit or
// probit link, ncat(1) - 1 cut points.
void lshord(KernelArgs& args);
void lshord_acc(KernelArgs& args);

// Ordered response with one random intercept per case, scaled by s.
void lshore(KernelArgs& args);
void lshore_acc(KernelArgs& args);

// Two ordered responses (risk 1 and 2), each with its own coefficients, cut
// points and link, and two random effects per case, correlated or not.
void lsbore(KernelArgs& args);
void lsbore_acc(KernelArgs& args);

// Bivariate model: two responses (risk 1 and 2), each with its own family,
// link and coefficients, and two normal random effects, correlated or
// independent; the random-effect slots are derivatives in the covariance
// factor's elements.
void lshbiv(KernelArgs& args);
void lshbiv_acc(KernelArgs& args);

// Bivariate model whose two correlated random effects share one scale.
void lshbeq(KernelArgs& args);
void lshbeq_acc(KernelArgs& args);

// Trivariate model: three responses and three normal random effects,
// correlated or independent.
void lshtri(KernelArgs& args);
void lshtri_acc(KernelArgs& args);

}  // namespace tovik
