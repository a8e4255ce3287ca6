// Single-case evaluations of every kernel family that adapts, and their
// twins: the case's result depends on its own data alone (the other cases'
// x and y replaced by NaN change nothing, with or without a layout built for
// the fit), and the posterior moment sums that the adaptive loop asks for
// are, to the last bit, the case likelihoods of evaluations with the
// weights of one dimension replaced. A kernel kept in a fit's workspace
// gives what a fresh one gives.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "base/quadrature.hpp"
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

struct Outcome {
  std::int32_t ifail = 0;
  double logl = 0.0;  // logsel of a single case, loglik of all
  std::vector<double> score, hess;
};

// Adapted points for one case in the dimensions that adapt (as the adaptive
// loop would hand them over).
void adapt(Quad& aquad, const Quad& quad, const KernelArgs& a, const std::vector<int>& dims) {
  aquad = quad;
  for (int d : dims) {
    const double m = 0.15 * d - 0.2, s = 0.7 + 0.05 * d;
    for (std::int32_t k = 1; k <= a.nmass(d); ++k) {
      const double z = quad.node(d, k);
      const double zp = s * z + m;
      aquad.node(d, k) = zp;
      aquad.weight(d, k) = std::exp((z * z - zp * zp) * 0.5) * (s * quad.weight(d, k));
    }
  }
}

// The observations (0-based, half-open) of case c; of level-3 case c when
// level3.
std::pair<std::int32_t, std::int32_t> observations_of(const KernelArgs& a, std::int32_t c, bool level3) {
  std::int32_t from = 1, to = c;
  if (level3) {
    std::int32_t l2 = 0;
    for (std::int32_t k = 1; k < c; ++k) l2 += a.level3_size(k);
    from = l2 + 1;
    to = l2 + a.level3_size(c);
  } else {
    from = c;
  }
  std::int32_t first = 0;
  for (std::int32_t k = 1; k < from; ++k) first += a.case_size(k);
  std::int32_t end = first;
  for (std::int32_t k = from; k <= to; ++k) end += a.case_size(k);
  return {first, end};
}

template <class Model>
Outcome evaluate_case(Model& m, Kernel kernel, std::int32_t c, const std::vector<int>& dims, bool with_layout) {
  KernelArgs a = m.args(3);
  a.isel = c;
  a.iadapt = 1;
  adapt(m.aquad, m.quad, a, dims);
  CaseLayout lay;
  if (with_layout) {
    lay = build_case_layout(a);
    EXPECT_GT(lay.ncase, 0);
    a.layout = &lay;
  }
  kernel(a);
  return {a.ifail, a.logsel, m.score, m.hess};
}

template <class Model>
void expect_case_alone(const Model& model, Kernel kernel, const std::vector<int>& dims, bool level3,
                       const std::string& name) {
  Model m = model;
  const KernelArgs a = m.args(1);
  const std::int32_t cases = level3 ? a.ncase(2) : a.ncase(1);
  for (const std::int32_t c : {1, cases / 2 + 1, cases}) {
    const Outcome want = evaluate_case(m, kernel, c, dims, false);
    ASSERT_EQ(want.ifail, 0) << name << " case " << c;
    Model poisoned = model;
    const auto [first, end] = observations_of(a, c, level3);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::size_t nobs = static_cast<std::size_t>(poisoned.nobs);
    for (std::size_t i = 0; i < nobs; ++i) {
      if (static_cast<std::int32_t>(i) >= first && static_cast<std::int32_t>(i) < end) continue;
      poisoned.y[i] = nan;
      for (std::size_t at = i; at < poisoned.x.size(); at += nobs) poisoned.x[at] = nan;
    }
    for (const bool with_layout : {false, true}) {
      const Outcome got = evaluate_case(poisoned, kernel, c, dims, with_layout);
      const std::string where = name + " case " + std::to_string(c) + (with_layout ? " (layout)" : "");
      ASSERT_EQ(got.ifail, 0) << where;
      EXPECT_EQ(got.logl, want.logl) << where;
      EXPECT_EQ(got.score, want.score) << where;
      EXPECT_EQ(got.hess, want.hess) << where;
    }
  }
}

template <class Model>
void expect_moments_exact(const Model& model, Kernel kernel, const std::vector<int>& dims, const std::string& name) {
  Model m = model;
  KernelArgs a = m.args(1);
  a.isel = 2;
  a.iadapt = 1;
  adapt(m.aquad, m.quad, a, dims);
  Quad b1 = m.aquad, b2 = m.aquad;
  for (int d : dims) {
    for (std::int32_t k = 1; k <= a.nmass(d); ++k) {
      const double u = m.aquad.node(d, k) + 3.0;
      b1.weight(d, k) = u * m.aquad.weight(d, k);
      b2.weight(d, k) = b1.weight(d, k) * u;
    }
  }
  a.moment_quad = {&b1, &b2};
  kernel(a);
  ASSERT_EQ(a.ifail, 0) << name;
  ASSERT_TRUE(a.moments_formed) << name;
  const Quad points = m.aquad;
  for (int d : dims) {
    for (std::int32_t o = 1; o <= 2; ++o) {
      Quad q = points;
      for (std::int32_t k = 1; k <= a.nmass(d); ++k) q.weight(d, k) = (o == 1 ? b1 : b2).weight(d, k);
      KernelArgs one = m.args(1);
      one.isel = 2;
      one.iadapt = 1;
      one.aquad = &q;
      kernel(one);
      ASSERT_EQ(one.ifail, 0) << name;
      const std::size_t at = static_cast<std::size_t>(d - 1) * 2 + static_cast<std::size_t>(o - 1);
      EXPECT_EQ(a.moment_log[at], one.logsel) << name << " dimension " << d << " order " << o;
      EXPECT_EQ(a.moment_sign[at], one.sgnsel) << name << " dimension " << d << " order " << o;
    }
  }
}

// A full evaluation with derivatives, through a workspace when one is given.
template <class Model>
Outcome evaluate_all(Model m, Kernel kernel, KernelWorkspace* workspace) {
  KernelArgs a = m.args(3);
  a.workspace = workspace;
  kernel(a);
  return {a.ifail, a.loglik, m.score, m.hess};
}

struct Family {
  std::string name;
  std::function<void(Kernel, const std::string&)> check;
  std::function<Outcome(Kernel, KernelWorkspace*)> all;
  Kernel plain;
  Kernel twin;
};

template <class Model>
Family family(const std::string& name, Model model, Kernel plain, Kernel twin, std::vector<int> dims,
              bool level3 = false) {
  return {name,
          [model, dims, level3](Kernel k, const std::string& label) {
            expect_case_alone(model, k, dims, level3, label);
            expect_moments_exact(model, k, dims, label);
          },
          [model](Kernel k, KernelWorkspace* w) { return evaluate_all(model, k, w); }, plain, twin};
}

std::vector<Family> families() {
  using testing_multi::Kind;
  return {
      family("univariate logit", testing_uni::make_model({'b', 'l', true, 'n', true}, 9, 11), lshuni, lshuni_acc,
             {1}),
      family("univariate linear", testing_uni::make_model({'g', 'l', false, 'n', true}, 9, 12), lshuni, lshuni_acc,
             {1}),
      family("dependent Poisson", testing_multilevel::make_dep_model({'p', 'l', true, true}, 9, 13), lshdep,
             lshdep_acc, {1}),
      family("three-level probit", testing_multilevel::make_mlm_model({'b', 'p', false, true}, 6, 14), lshmlm,
             lshmlm_acc, {2}, true),
      family("ordered random", testing_ord::make_ord({'l', true, true, 4}, 9, 15), lshore, lshore_acc, {1}),
      family("bivariate ordered", testing_ord::make_biv({'l', 'p', true, true, true, 3, 4}, 9, 16), lsbore,
             lsbore_acc, {1, 2}),
      family("bivariate logit-linear",
             testing_multi::make_data({Kind::biv, {'b', 'g', 'b'}, {'l', 'l', 'l'}, true, true, true}, 9, 17, 1),
             lshbiv, lshbiv_acc, {1, 2}),
      family("bivariate probit-Poisson",
             testing_multi::make_data({Kind::biv, {'b', 'p', 'b'}, {'p', 'l', 'l'}, false, false, true}, 9, 18, 1),
             lshbiv, lshbiv_acc, {1, 2}),
      family("equal scale", testing_multi::make_data({Kind::beq, {'b', 'b', 'b'}, {'l', 'c', 'l'}, true, false, true},
                                                     9, 19, 1),
             lshbeq, lshbeq_acc, {1, 2}),
      family("trivariate", testing_multi::make_data({Kind::tri, {'b', 'g', 'p'}, {'l', 'l', 'l'}, true, true, true},
                                                    7, 20, 1),
             lshtri, lshtri_acc, {1, 2, 3}),
  };
}

using SingleCase = testing_kernel::KernelTest;

TEST_F(SingleCase, TouchesOnlyItsCaseAndFormsTheMomentsOfItsPoints) {
  for (const Family& f : families()) {
    f.check(f.plain, f.name);
    f.check(f.twin, f.name + " (extended range)");
  }
}

// One workspace through every family, forwards and back: a kernel taken up
// again after a call of another model (of its own class or not, of its own
// number type or not) gives what a kernel of its own gives.
TEST_F(SingleCase, AKeptKernelGivesWhatAFreshOneGives) {
  const std::vector<Family> all = families();
  KernelWorkspace workspace;
  auto expect_as_fresh = [&workspace](const Family& f, Kernel k) {
    const Outcome want = f.all(k, nullptr);
    const Outcome got = f.all(k, &workspace);
    ASSERT_EQ(want.ifail, 0) << f.name;
    EXPECT_EQ(got.ifail, 0) << f.name;
    EXPECT_EQ(got.logl, want.logl) << f.name;
    EXPECT_EQ(got.score, want.score) << f.name;
    EXPECT_EQ(got.hess, want.hess) << f.name;
  };
  // The plain kernels forwards and back, then the twins.
  for (int pass = 0; pass < 4; ++pass) {
    for (std::size_t i = 0; i < all.size(); ++i) {
      const Family& f = all[pass % 2 == 0 ? i : all.size() - 1 - i];
      expect_as_fresh(f, pass < 2 ? f.plain : f.twin);
    }
  }
  // Each family's plain kernel and twin by turns.
  for (const Family& f : all)
    for (const Kernel k : {f.plain, f.twin, f.plain, f.twin}) expect_as_fresh(f, k);
}

}  // namespace
}  // namespace tovik
