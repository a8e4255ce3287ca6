// The outer-product information of every kernel (ideriv 2): the score is
// the sum of the case scores and the information the sum of their outer
// products about their mean, each case's score and log-likelihood being
// those of the case evaluated alone (with its adapted points in aquad, as
// the adaptive loop leaves them). One table of models over the kernels.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "kernels/kernel_interface.hpp"
#include "kernels/kernels.hpp"
#include "fixture_args.hpp"
#include "kernel_probe.hpp"
#include "multi_fixture.hpp"
#include "multilevel_fixture.hpp"
#include "ord_fixture.hpp"
#include "uni_fixture.hpp"

namespace tovik {
namespace {

using testing_kernel::Kernel;
using testing_kernel::Row;

// How a kernel's cases are evaluated alone: the dimensions of their adapted
// points, whether they are the level-3 cases (fewer than the level-2 ones),
// and whether their log-likelihoods add up to the full one (not with
// endpoint masses, whose normaliser only the full evaluation adds).
struct Cases {
  std::vector<int> dims;
  bool level3 = false;
  bool loglik_adds_up = true;
};

// The outer products of the case scores against the full evaluation, for
// the cases that one_case(c, score) evaluates alone, returning the case's
// log-likelihood.
template <class Model, class Case>
void expect_outer_products(Model& m, Kernel kernel, std::int32_t cases, bool adds_up, Case&& one_case) {
  std::vector<std::vector<double>> g;
  double total = 0.0;
  for (std::int32_t c = 1; c <= cases; ++c) {
    SCOPED_TRACE("case " + std::to_string(c));
    std::vector<double> score;
    total += one_case(c, score);
    g.push_back(score);
  }
  KernelArgs a = m.args(2);
  kernel(a);
  ASSERT_EQ(a.ifail, 0);
  if (adds_up) {
    EXPECT_NEAR(a.loglik, total, 1e-11 * std::fabs(total));
  }
  testing_kernel::expect_outer_product_identity(m.score, m.hess, g, m.npar(), cases);
}

// Single-case evaluations (isel).
template <class Model>
Row single_cases(const std::string& name, Model model, Kernel kernel, const Cases& how) {
  return {name, [model, kernel, how]() mutable {
            Model& m = model;
            const KernelArgs shape = m.args(2);
            if (how.level3) {
              ASSERT_GT(shape.ncase(1), shape.ncase(2));
            }
            const std::int32_t cases = how.level3 ? shape.ncase(2) : shape.ncase(1);
            expect_outer_products(m, kernel, cases, how.loglik_adds_up, [&](std::int32_t c, std::vector<double>& score) {
              KernelArgs a = m.args(2);
              a.isel = c;
              if (a.iadapt > 0) testing_kernel::leave_case_points(a, c, how.dims);
              kernel(a);
              EXPECT_EQ(a.ifail, 0);
              EXPECT_EQ(a.loglik, 0.0);
              EXPECT_EQ(a.sgnsel, 1);
              score = m.score;
              return a.logsel;
            });
          }};
}

// A kernel without single-case evaluations: each case as a data set of its
// own.
Row data_sets_of_one_case(const std::string& name, testing_ord::OrdModel model, Kernel kernel) {
  return {name, [model, kernel]() mutable {
            expect_outer_products(model, kernel, model.ncase, true, [&](std::int32_t c, std::vector<double>& score) {
              testing_ord::OrdModel one = model.only_case(c);
              KernelArgs a = one.args(2);
              kernel(a);
              EXPECT_EQ(a.ifail, 0);
              score = one.score;
              return a.loglik;
            });
          }};
}

Row multivariate(const testing_multi::Config& cfg) {
  using testing_multi::Kind;
  testing_multi::MultiData m = testing_multi::make_data(cfg, cfg.kind == Kind::tri ? 12 : 20, 5);
  if (cfg.kind == Kind::tri) {
    m.set_mass({6, 4, 4});
    return single_cases("trivariate " + cfg.name(), m, lshtri, {.dims = {1, 2, 3}});
  }
  return single_cases("bivariate " + cfg.name(), m, cfg.kind == Kind::beq ? lshbeq : lshbiv, {.dims = {1, 2}});
}

std::vector<Row> rows() {
  using testing_multi::Kind;
  using UniConfig = testing_uni::Config;
  using LevelConfig = testing_multilevel::Config;
  using testing_ord::BivConfig;
  using testing_ord::OrdConfig;
  std::vector<Row> r;
  for (const UniConfig& cfg : {UniConfig{'b', 'l', true, 'b', false}, UniConfig{'p', 'l', false, 'l', true},
                               UniConfig{'g', 'l', true, 'n', false}, UniConfig{'b', 'c', false, 'n', true}})
    r.push_back(single_cases("univariate " + cfg.name(), testing_uni::make_model(cfg, 25, 5), lshuni,
                             {.dims = {1}, .loglik_adds_up = cfg.endtyp == 'n'}));
  for (const LevelConfig& cfg :
       {LevelConfig{'b', 'l', true, false}, LevelConfig{'p', 'l', false, true}, LevelConfig{'g', 'l', true, true}}) {
    r.push_back(single_cases("dependent " + cfg.name(), testing_multilevel::make_dep_model(cfg, 20, 5, false),
                             lshdep, {.dims = {1}}));
    r.push_back(single_cases("three-level " + cfg.name(), testing_multilevel::make_mlm_model(cfg, 12, 5), lshmlm,
                             {.dims = {2}, .level3 = true}));
  }
  for (const OrdConfig& cfg : {OrdConfig{'l', true, false, 4}, OrdConfig{'p', false, false, 3}})
    r.push_back(data_sets_of_one_case("ordered " + cfg.name(), testing_ord::make_ord(cfg, 20, 9, false), lshord));
  for (const OrdConfig& cfg : {OrdConfig{'l', true, false, 4}, OrdConfig{'p', false, true, 3}})
    r.push_back(single_cases("ordered random " + cfg.name(), testing_ord::make_ord(cfg, 25, 2), lshore, {.dims = {1}}));
  for (const BivConfig& cfg : {BivConfig{'l', 'p', true, false, false, 3, 4}, BivConfig{'l', 'l', true, true, true, 2, 3}})
    r.push_back(single_cases("bivariate ordered " + cfg.name(), testing_ord::make_biv(cfg, 20, 4), lsbore, {.dims = {1, 2}}));
  const bool corr = true, off = true, plain = false, adapt = true;
  for (const testing_multi::Config& cfg : {testing_multi::Config{Kind::biv, {'b', 'p', 'b'}, {'p', 'l', 'l'}, corr, off, plain},
                                           testing_multi::Config{Kind::biv, {'g', 'g', 'b'}, {'l', 'l', 'l'}, corr, plain, adapt},
                                           testing_multi::Config{Kind::beq, {'b', 'g', 'b'}, {'p', 'l', 'l'}, corr, plain, adapt},
                                           testing_multi::Config{Kind::tri, {'p', 'g', 'g'}, {'l', 'l', 'l'}, corr, plain, adapt}})
    r.push_back(multivariate(cfg));
  return r;
}

using OuterProduct = testing_kernel::KernelTest;

TEST_F(OuterProduct, InformationIsTheCentredSumOfTheCaseScores) {
  testing_kernel::check_rows(rows());
}

}  // namespace
}  // namespace tovik
