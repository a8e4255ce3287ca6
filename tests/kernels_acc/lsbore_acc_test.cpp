// The extended-range twin of the bivariate ordered kernel: its double pass
// against its own extended-range path.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kernels_acc/acc_policy.hpp"

#include "../kernels/kernel_probe.hpp"
#include "../kernels/ord_fixture.hpp"
#include "base/accurate_arithmetic.hpp"
#include "frame/blocks.hpp"
#include "kernels/bivariate_ordered_kernel.hpp"
#include "kernels/kernels.hpp"

namespace tovik {
namespace {

using testing_ord::BivConfig;
using testing_ord::BivModel;
using testing_ord::make_biv;

using LsboreAcc = testing_kernel::KernelTest;

// The twin as lsbore_acc runs it, or with its double pass off (every case
// wholly in extended range).
void run_twin(bool double_pass, KernelArgs& a) {
  kernel::BivariateOrderedKernel<acc> k;
  k.bind(a);
  k.set_double_pass(double_pass);
  k.run();
}

const auto all_acc = [](KernelArgs& a) { run_twin(false, a); };
const auto twin = [](KernelArgs& a) { run_twin(true, a); };

// Logit and probit responses, with and without correlation, offsets,
// adaptive and sheared adaptive points.
TEST_F(LsboreAcc, DoublePassAgreesWithTheExtendedRangePath) {
  const std::vector<BivConfig> configs = {
      {'l', 'p', true, false, false, 3, 4}, {'p', 'l', false, true, false, 4, 2},
      {'l', 'l', true, true, true, 2, 3},   {'p', 'p', false, false, true, 3, 3},
      {'l', 'p', true, false, true, 3, 4, true}, {'p', 'l', true, true, true, 4, 2, true}};
  for (const BivConfig& cfg : configs) {
    SCOPED_TRACE(cfg.name());
    BivModel m = make_biv(cfg, 25, 47);
    testing_kernel::expect_twin_equals_double(m, all_acc, twin);
    KernelArgs fill = m.args(1);
    twin(fill);
    testing_kernel::expect_twin_equals_double_case(m, all_acc, twin, m.ncase);
  }
  // Without random effects.
  BivModel h = make_biv({'p', 'l', false, true, false, 4, 3}, 25, 48, false);
  testing_kernel::expect_twin_equals_double(h, all_acc, twin);
}

// Cut points and predictors so far out that the categories' probabilities
// need the extended range (logit distances beyond 600, probit beyond 28):
// those cases take its path, and the results are its own, bit for bit.
TEST_F(LsboreAcc, DistancesBeyondTheBoundsTakeTheExtendedRangePath) {
  const struct {
    BivConfig cfg;
    double shift;  // added to every cut point
  } rows[] = {{{'l', 'l', true, false, false, 3, 4}, 620.0},
              {{'p', 'p', false, false, true, 3, 3}, -29.0},
              {{'l', 'l', true, false, true, 3, 4, true}, -620.0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.cfg.name());
    BivModel m = make_biv(row.cfg, 12, 49);
    for (std::int32_t j = m.nx; j < m.K(); ++j) m.est[static_cast<std::size_t>(j)] += row.shift;
    for (std::int32_t ideriv = 1; ideriv <= 2; ++ideriv) {
      SCOPED_TRACE(ideriv);
      testing_kernel::expect_same_bits(m, all_acc, twin, ideriv);
    }
  }
}

// Two cases of over a thousand observations each, their likelihoods far
// below the double range: the double kernel fails, the twin's double pass
// runs them and agrees with the extended range.
TEST_F(LsboreAcc, LongCaseRunInDoubleAgreesWithTheExtendedRange) {
  for (const BivConfig& cfg : {BivConfig{'l', 'p', true, false, true, 3, 4, true},
                               BivConfig{'p', 'l', false, true, false, 4, 3}}) {
    SCOPED_TRACE(cfg.name());
    BivModel m = make_biv(cfg, 800, 51);
    m.icase = {m.nobs / 2, 0, m.nobs - m.nobs / 2, 0};
    m.ncase = 2;
    m.aqmean.resize(6);
    m.aqscal.resize(6);
    if (cfg.sheared) m.aqshear.resize(6);
    ASSERT_GT(m.nobs, 2000);
    testing_kernel::expect_twin_equals_double(m, all_acc, twin);
    KernelArgs a = m.args(1);
    twin(a);
    EXPECT_LT(a.loglik, -2000.0);
    KernelArgs d = m.args(1);
    lsbore(d);
    EXPECT_EQ(d.ifail, 1);
  }
}

}  // namespace
}  // namespace tovik
