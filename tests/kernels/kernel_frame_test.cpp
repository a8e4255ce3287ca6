// The test of an evaluation's results for numbers that are not finite, which
// the frame makes for every kernel and the dispatcher once more after it:
// which log-likelihood it reads (loglik of a full evaluation, logsel of a
// single case) and which derivative items.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "kernels/kernel_frame.hpp"
#include "kernels/kernel_interface.hpp"

namespace tovik {
namespace {

TEST(ResultsFinite, ReadsTheEvaluationsLogLikelihoodAndItsDerivatives) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  enum class Item { none, loglik, logsel, score, hess, beyond };
  struct Case {
    std::string name;
    std::int32_t isel, ideriv;
    bool with_loglik;
    Item bad;
    double value;
    bool finite;
  };
  const std::vector<Case> cases = {
      {"all finite", 0, 3, true, Item::none, 0.0, true},
      {"full: NaN loglik", 0, 1, true, Item::loglik, nan, false},
      {"full: infinite loglik", 0, 3, true, Item::loglik, -inf, false},
      {"full: logsel not read", 0, 3, true, Item::logsel, nan, true},
      {"single: infinite logsel", 2, 1, true, Item::logsel, -inf, false},
      {"single: loglik not read", 2, 3, true, Item::loglik, nan, true},
      {"without the log-likelihood", 2, 3, false, Item::logsel, nan, true},
      {"without the log-likelihood, full", 0, 1, false, Item::loglik, nan, true},
      {"NaN score", 0, 2, true, Item::score, nan, false},
      {"infinite information", 2, 3, false, Item::hess, inf, false},
      {"no derivatives: score not read", 0, 1, true, Item::score, nan, true},
      {"beyond npar and npack not read", 0, 3, true, Item::beyond, nan, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> score(3, 0.5), hess(7, 0.25);  // npar 2: 3 packed
    KernelArgs a;
    a.npar = 2;
    a.npack = 3;
    a.isel = c.isel;
    a.ideriv = c.ideriv;
    a.score = score;
    a.hess = hess;
    switch (c.bad) {
      case Item::none: break;
      case Item::loglik: a.loglik = c.value; break;
      case Item::logsel: a.logsel = c.value; break;
      case Item::score: score[1] = c.value; break;
      case Item::hess: hess[2] = c.value; break;
      case Item::beyond:
        score[2] = c.value;
        hess[3] = c.value;
        break;
    }
    EXPECT_EQ(kernel::results_finite(a, c.with_loglik), c.finite);
  }
}

}  // namespace
}  // namespace tovik
