// A layout of the case structure built once for the fit (the rows of the
// model's columns case by case) gives every kernel the results it computes
// from the items alone, to the last bit. One table of models over the
// kernels.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernels/kernel_interface.hpp"
#include "kernels/kernels.hpp"
#include "kernel_probe.hpp"
#include "multi_fixture.hpp"
#include "multilevel_fixture.hpp"
#include "ord_fixture.hpp"
#include "uni_fixture.hpp"

namespace tovik {
namespace {

using testing_kernel::Kernel;
using testing_kernel::Row;

template <class Model>
Row row(const std::string& name, Model model, Kernel kernel) {
  return {name, [model, kernel]() mutable {
            const auto with_layout = [kernel](KernelArgs& b) {
              const CaseLayout lay = build_case_layout(b);
              ASSERT_TRUE(lay.matches(b));
              b.layout = &lay;
              kernel(b);
            };
            testing_kernel::expect_same_bits(model, kernel, with_layout, 3);
          }};
}

std::vector<Row> rows() {
  using testing_multi::Kind;
  return {
      row("univariate Poisson", testing_uni::make_model({'p', 'l', true, 'l', false}, 30, 9), lshuni),
      row("univariate probit", testing_uni::make_model({'b', 'p', false, 'n', true}, 30, 9), lshuni),
      row("dependent", testing_multilevel::make_dep_model({'p', 'l', true, true}, 15, 9, false), lshdep),
      row("three-level Poisson", testing_multilevel::make_mlm_model({'p', 'l', true, false}, 10, 9), lshmlm),
      row("three-level logit", testing_multilevel::make_mlm_model({'b', 'l', false, true}, 10, 9), lshmlm),
      row("ordered", testing_ord::make_ord({'p', true, false, 4}, 20, 8, false), lshord),
      row("ordered random", testing_ord::make_ord({'l', true, false, 4}, 20, 8), lshore),
      row("bivariate ordered", testing_ord::make_biv({'l', 'p', true, true, true, 3, 4}, 12, 8), lsbore),
      row("bivariate", testing_multi::make_data({Kind::biv, {'b', 'g', 'b'}, {'l', 'l', 'l'}, true, true, true}, 12, 8),
          lshbiv),
      row("trivariate",
          testing_multi::make_data({Kind::tri, {'g', 'b', 'p'}, {'l', 'p', 'l'}, true, true, false}, 8, 8), lshtri),
  };
}

using PrecomputedLayout = testing_kernel::KernelTest;

TEST_F(PrecomputedLayout, GivesEveryKernelIdenticalResults) { testing_kernel::check_rows(rows()); }

// A layout of other data is not taken.
TEST_F(PrecomputedLayout, MatchesOnlyTheDataItWasBuiltFor) {
  testing_uni::UniModel m = testing_uni::make_model({'p', 'l', true, 'l', false}, 30, 9);
  KernelArgs a = m.args(3);
  const CaseLayout lay = build_case_layout(a);
  EXPECT_TRUE(lay.matches(a));
  testing_uni::UniModel other = testing_uni::make_model({'p', 'l', true, 'l', false}, 31, 9);
  EXPECT_FALSE(lay.matches(other.args(1)));
}

}  // namespace
}  // namespace tovik
