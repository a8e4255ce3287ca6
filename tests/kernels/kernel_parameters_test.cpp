// The layout a kernel works out from its items is the one the driver builds
// for the fit from the settings, for every kind, with and without the
// random-effect parameters, with sigmas, cut points, correlations and
// endpoints where the kind has them.

#include "kernels/kernel_parameters.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/run_state.hpp"

namespace tovik {
namespace {

// Both checks are EXPECT, so a wrong start and a wrong length are each reported, and `what` says
// which range they belong to.
void expect_same_ranges(const ParamRange& a, const ParamRange& b, const char* what) {
  EXPECT_EQ(a.first, b.first) << what;
  EXPECT_EQ(a.count, b.count) << what;
}

// Each row is laid out twice: make_layout is told whether there are random effects, while
// kernel_layout gets the same settings through KernelArgs and has to find that out from the
// parameter count alone.
TEST(KernelLayout, EqualsTheDriversLayoutForEveryKind) {
  struct Case {
    const char* what;
    ModelKind kind;
    Array1<Family, 3> family;
    Endpoints endtyp;
    std::int32_t icorr;
    // Stays 1 for every response that is not ordered, so only the ordered rows carry larger
    // numbers.
    Array1<std::int32_t, 2> ncat;
  };
  const Array1<Family, 3> binary{{Family::binary, Family::binary, Family::binary}};
  const Array1<Family, 3> linear{{Family::linear, Family::linear, Family::linear}};
  // The binary response between two linear ones makes sigma_of differ in kind from one response to
  // the next.
  const Array1<Family, 3> mixed{{Family::linear, Family::binary, Family::linear}};
  const Array1<Family, 3> ordered{{Family::ordered, Family::ordered, Family::binary}};
  const std::vector<Case> cases = {
      {"univariate", ModelKind::univariate, binary, Endpoints::none, 1, {{1, 1}}},
      {"univariate, linear", ModelKind::univariate, linear, Endpoints::none, 1, {{1, 1}}},
      {"univariate, both endpoints", ModelKind::univariate, binary, Endpoints::both, 1, {{1, 1}}},
      {"univariate, left endpoint", ModelKind::univariate, binary, Endpoints::left, 1, {{1, 1}}},
      {"univariate, right endpoint", ModelKind::univariate, binary, Endpoints::right, 1, {{1, 1}}},
      {"dependent", ModelKind::dependent, binary, Endpoints::none, 1, {{1, 1}}},
      {"dependent, linear", ModelKind::dependent, linear, Endpoints::none, 1, {{1, 1}}},
      {"three-level, linear", ModelKind::three_level, linear, Endpoints::none, 1, {{1, 1}}},
      {"ordered", ModelKind::ordered, ordered, Endpoints::none, 1, {{4, 1}}},
      {"bivariate", ModelKind::bivariate, mixed, Endpoints::none, 1, {{1, 1}}},
      {"bivariate, uncorrelated", ModelKind::bivariate, binary, Endpoints::none, 0, {{1, 1}}},
      {"bivariate, one scale", ModelKind::bivariate_equal_scale, mixed, Endpoints::none, 1, {{1, 1}}},
      {"bivariate ordered", ModelKind::bivariate_ordered, ordered, Endpoints::none, 1, {{3, 4}}},
      {"bivariate ordered, uncorrelated", ModelKind::bivariate_ordered, ordered, Endpoints::none, 0, {{2, 3}}},
      {"trivariate", ModelKind::trivariate, mixed, Endpoints::none, 1, {{1, 1}}},
      {"trivariate, uncorrelated", ModelKind::trivariate, linear, Endpoints::none, 0, {{1, 1}}},
  };
  // Three different values, so that a layout taking one count for another can show up as a shifted
  // or resized range.
  const std::int32_t nx = 9, m1 = 4, m2 = 3;
  for (const Case& c : cases) {
    for (const bool random_effects : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (random_effects ? ", random effects" : ", none"));
      // A new state for each pass, so no setting of an earlier row carries over.
      RunState rs;
      rs.family = c.family;
      rs.endtyp = c.endtyp;
      rs.icorr = c.icorr;
      rs.ncat = c.ncat;
      rs.iord = is_ordered(c.kind) ? 1 : 0;
      const ParameterLayout driver =
          make_layout(c.kind, random_effects, layout_counts(rs, c.kind, nx, m1, m2, random_effects));

      KernelArgs a;
      a.nx = nx;
      a.nx1 = m1;
      a.nx2 = m2;
      a.ncat = c.ncat;
      a.family = c.family;
      a.endtyp = c.endtyp;
      a.icorr = c.icorr;
      // The only item that differs between the two random_effects passes of a row.
      a.npar = driver.npar;
      ParameterLayout items;
      // ASSERT, because the checks below read items; a refusal here ends the whole test, not just
      // this row.
      ASSERT_TRUE(kernel::kernel_layout(a, c.kind, items));
      EXPECT_EQ(items.npar, driver.npar);
      EXPECT_EQ(items.random_effects, random_effects);
      // All three responses are compared for every kind: where a kind has fewer, both layouts must
      // still agree on the unused ranges.
      for (int r = 1; r <= 3; ++r) expect_same_ranges(items.coefficients(r), driver.coefficients(r), "coefficients");
      for (int r = 1; r <= 2; ++r) expect_same_ranges(items.cuts(r), driver.cuts(r), "cuts");
      expect_same_ranges(items.sigmas, driver.sigmas, "sigmas");
      expect_same_ranges(items.scales, driver.scales, "scales");
      expect_same_ranges(items.correlations, driver.correlations, "correlations");
      expect_same_ranges(items.endpoints, driver.endpoints, "endpoints");
      for (int i = 1; i <= 3; ++i) EXPECT_EQ(items.sigma_of(i), driver.sigma_of(i));
      EXPECT_EQ(items.left, driver.left);
      EXPECT_EQ(items.right, driver.right);

      // A count that is neither has no layout.
      a.npar = driver.npar + 7;
      // Random effects add at most 6 parameters to the trivariate kind (3 scales, 3 correlations),
      // so 7 past its smaller count still misses the larger one.
      EXPECT_FALSE(kernel::kernel_layout(a, c.kind, items));
    }
  }
}

// The initial fits of a correlated multivariate model pass the correlation
// slots with uncorrelated effects (icorr 0): a layout the kernels of those
// kinds take, and no other.
TEST(KernelLayout, CarriedCorrelationSlotsOnlyWhereAsked) {
  for (const ModelKind kind : {ModelKind::bivariate, ModelKind::trivariate}) {
    KernelArgs a;
    a.nx = 6;
    a.nx1 = 2;
    a.nx2 = 2;
    a.icorr = 0;
    const int d = responses(kind);
    // Coefficients, one scale per response, then the correlation slots: 6 + 2 + 1 = 9 for the
    // bivariate kind and 6 + 3 + 3 = 12 for the trivariate.
    a.npar = a.nx + d + (kind == ModelKind::trivariate ? 3 : 1);
    ParameterLayout p;
    // Without the last argument icorr 0 rules the slots out: the bivariate count of 9 is neither 6
    // (no random effects) nor 8 (two scales).
    EXPECT_FALSE(kernel::kernel_layout(a, kind, p));
    ASSERT_TRUE(kernel::kernel_layout(a, kind, p, true));
    // Positions count from 1, so the scales begin at 7, straight after the 6 coefficients.
    EXPECT_EQ(p.scales.first, a.nx + 1);
    EXPECT_EQ(p.scales.count, d);
    // What remains after coefficients and scales: 1 slot for the bivariate kind, 3 for the
    // trivariate.
    EXPECT_EQ(p.correlations.count, a.npar - a.nx - d);
    // Uncorrelated effects without the slots are the model's own count.
    a.npar = a.nx + d;
    // The last argument permits the slots but does not demand them, so counts of 8 and 9 are
    // accepted too.
    ASSERT_TRUE(kernel::kernel_layout(a, kind, p, true));
    EXPECT_EQ(p.correlations.count, 0);
  }
}

}  // namespace
}  // namespace tovik
