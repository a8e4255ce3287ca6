#pragma once
// Evaluations of a kernel at other parameter values than a test model's own,
// for the finite-difference checks: the model's estimates are put back after.

#include <gtest/gtest.h>

#include <vector>

#include "kernels/kernel_interface.hpp"

namespace tovik::testing_kernel {

using Kernel = void (*)(KernelArgs&);

template <class Model>
double loglik_at(Model& m, const std::vector<double>& est, Kernel kernel) {
  const std::vector<double> keep = m.est;
  m.est = est;
  KernelArgs a = m.args(1);
  kernel(a);
  m.est = keep;
  EXPECT_EQ(a.ifail, 0);
  return a.loglik;
}

template <class Model>
std::vector<double> score_at(Model& m, const std::vector<double>& est, Kernel kernel) {
  const std::vector<double> keep = m.est;
  m.est = est;
  KernelArgs a = m.args(3);
  kernel(a);
  m.est = keep;
  EXPECT_EQ(a.ifail, 0);
  return m.score;
}

}  // namespace tovik::testing_kernel
