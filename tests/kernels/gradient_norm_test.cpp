// What every kernel returns beside its log-likelihood: without derivatives
// (ideriv 1) a score and information of zeros and the gradient norm left as
// it was; with them the gradient norm of the first iteration and of the
// calls that ask for it (istat 2 and 4), over the parameters the trace
// lists, and none otherwise. One table of models over the kernels.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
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

// skipped: the trailing parameters that the gradient norm leaves out (the
// univariate model's endpoint masses).
template <class Model>
Row row(const std::string& name, Model model, Kernel kernel, std::int32_t skipped = 0) {
  return {name, [model, kernel, skipped]() mutable {
            Model& m = model;
            KernelArgs a = m.args(1);
            a.iterno = 1;
            a.gnorm = 42.0;
            kernel(a);
            ASSERT_EQ(a.ifail, 0);
            EXPECT_EQ(a.gnorm, 42.0);
            for (double v : m.score) EXPECT_EQ(v, 0.0);
            for (double v : m.hess) EXPECT_EQ(v, 0.0);
            for (const std::int32_t ideriv : {2, 3}) {
              SCOPED_TRACE("ideriv " + std::to_string(ideriv));
              KernelArgs b = m.args(ideriv);
              b.iterno = 3;
              b.istat = 1;
              b.gnorm = -1.0;
              kernel(b);
              ASSERT_EQ(b.ifail, 0);
              EXPECT_EQ(b.gnorm, -1.0);
              for (const auto& [iterno, istat] : {std::pair{1, 1}, std::pair{3, 2}, std::pair{3, 4}}) {
                KernelArgs c = m.args(ideriv);
                c.iterno = iterno;
                c.istat = istat;
                kernel(c);
                ASSERT_EQ(c.ifail, 0);
                double ss = 0.0;
                for (std::int32_t j = 0; j < m.npar() - skipped; ++j)
                  ss += m.score[static_cast<std::size_t>(j)] * m.score[static_cast<std::size_t>(j)];
                EXPECT_DOUBLE_EQ(c.gnorm, std::sqrt(ss)) << "iteration " << iterno << ", istat " << istat;
              }
            }
          }};
}

std::vector<Row> rows() {
  using testing_multi::Kind;
  return {
      row("univariate, both endpoints", testing_uni::make_model({'b', 'l', false, 'b', false}, 20, 3), lshuni, 2),
      row("dependent linear", testing_multilevel::make_dep_model({'g', 'l', false, false}, 10, 2), lshdep),
      row("three-level cloglog", testing_multilevel::make_mlm_model({'b', 'c', false, false}, 8, 2), lshmlm),
      row("ordered", testing_ord::make_ord({'l', true, false, 4}, 20, 3, false), lshord),
      row("ordered random", testing_ord::make_ord({'p', false, true, 3}, 20, 3), lshore),
      row("bivariate ordered", testing_ord::make_biv({'l', 'p', true, false, false, 3, 4}, 20, 3), lsbore),
      row("bivariate", testing_multi::make_data({Kind::biv, {'b', 'p', 'b'}, {'p', 'l', 'l'}, true, true, false}, 8, 3),
          lshbiv),
      row("trivariate",
          testing_multi::make_data({Kind::tri, {'g', 'b', 'p'}, {'l', 'p', 'l'}, true, true, false}, 8, 3), lshtri),
  };
}

using GradientNorm = testing_kernel::KernelTest;

TEST_F(GradientNorm, IsSetWhenAskedAndTheDerivativesAreZeroWithoutThem) {
  testing_kernel::check_rows(rows());
}

}  // namespace
}  // namespace tovik
