#pragma once
// Evaluations of a kernel at other parameter values than a test model's own,
// for the finite-difference checks: the model's estimates are put back after.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "fit/packed.hpp"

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

// Element by element within rel of the wanted value, with a floor of a
// thousandth of the largest wanted magnitude for elements near zero.
inline void expect_close(const std::vector<double>& got, const std::vector<double>& want, double rel) {
  ASSERT_EQ(got.size(), want.size());
  double scale = 0.0;
  for (double v : want) scale = std::max(scale, std::fabs(v));
  for (std::size_t i = 0; i < got.size(); ++i)
    EXPECT_NEAR(got[i], want[i], rel * (std::fabs(want[i]) + 1e-3 * scale)) << "element " << i + 1;
}

// ideriv 2: the score is the sum of the case scores and the information the
// sum of their outer products centred on their mean.
inline void expect_outer_product_identity(const std::vector<double>& score, const std::vector<double>& hess,
                                          const std::vector<std::vector<double>>& case_scores, std::int32_t np,
                                          std::int32_t ncase) {
  const auto at = [](std::int32_t j) { return static_cast<std::size_t>(j); };
  std::vector<double> mean(at(np), 0.0);
  for (const auto& gc : case_scores)
    for (std::int32_t j = 0; j < np; ++j) mean[at(j)] += gc[at(j)];
  for (std::int32_t j = 0; j < np; ++j) {
    EXPECT_NEAR(score[at(j)], mean[at(j)], 1e-10);
    mean[at(j)] /= ncase;
  }
  for (std::int32_t j = 0; j < np; ++j) {
    for (std::int32_t l = 0; l <= j; ++l) {
      double s = 0.0;
      for (const auto& gc : case_scores) s += (gc[at(j)] - mean[at(j)]) * (gc[at(l)] - mean[at(l)]);
      EXPECT_NEAR(hess[packed_offset(j + 1, l + 1)], s, 1e-10 * (1 + std::fabs(s))) << j + 1 << "," << l + 1;
    }
  }
}

}  // namespace tovik::testing_kernel
