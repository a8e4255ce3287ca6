#pragma once
// The checks shared by the kernel tests: the derivatives against central
// differences, the outer-product information, the twin against the double
// kernel, and the points that adaptive quadrature leaves.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/packed.hpp"
#include "base/quadrature.hpp"
#include "frame/blocks.hpp"
#include "frame/channels.hpp"
#include "frame/writers.hpp"

#include "kernels/kernel_interface.hpp"
#include "fixture_args.hpp"

namespace tovik::testing_kernel {

using Kernel = void (*)(KernelArgs&);

// A row of a table of cases over the kernels: a model and a kernel, and
// the checks run on them.
struct Row {
  std::string name;
  std::function<void()> check;
};

inline void check_rows(const std::vector<Row>& rows) {
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    r.check();
  }
}

// A kernel test: the blocks started, one process, no trace.
class KernelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    begin();
    mpi_info.nprocs = 1;
    mpi_info.myrank = 0;
    chans.trcflag = 0;
  }
};

// The tolerances of a check of a kernel's derivatives against central
// differences with step h: the score within `score` times 1 + the magnitude
// of the difference quotient of the log-likelihood, the observed information
// within `information` times 1 + that of the score's; a tolerance of 0
// leaves that derivative unchecked.
struct Differences {
  double h = 1e-5;
  double score = 1e-6;
  double information = 2e-6;
};

// The score of kernel k on the items of m (ideriv 3, or 2 when the
// information is not checked) against central differences of the
// log-likelihood (ideriv 1), and the observed information against central
// differences of the score (ideriv 3). The coordinates moved are the model's
// parameters, or where the model has to_coordinates and to_model, the
// coordinates the kernel takes its derivatives in (the elements of the
// factor of correlated random effects' covariance).
template <class Model, class K>
void expect_derivatives_match(Model& m, K&& k, const Differences& tol = {}) {
  const auto coordinates = [&m](const std::vector<double>& est) {
    if constexpr (requires { m.to_coordinates(est); })
      return m.to_coordinates(est);
    else
      return est;
  };
  const auto model = [&m](const std::vector<double>& c) {
    if constexpr (requires { m.to_model(c); })
      return m.to_model(c);
    else
      return c;
  };
  // The log-likelihood and score at coordinates c; the model's estimates
  // are put back after.
  const auto at = [&](const std::vector<double>& c, std::int32_t ideriv) {
    const std::vector<double> keep = m.est;
    m.est = model(c);
    KernelArgs a = m.args(ideriv);
    k(a);
    m.est = keep;
    EXPECT_EQ(a.ifail, 0);
    return std::pair<double, std::vector<double>>(a.loglik, m.score);
  };
  KernelArgs a = m.args(tol.information > 0.0 ? 3 : 2);
  k(a);
  ASSERT_EQ(a.ifail, 0);
  const std::vector<double> score = m.score, hess = m.hess;
  const std::vector<double> c = coordinates(m.est);
  const double h = tol.h;
  for (std::size_t j = 0; j < c.size(); ++j) {
    std::vector<double> up = c, dn = c;
    up[j] += h;
    dn[j] -= h;
    if (tol.score > 0.0) {
      const double fd = (at(up, 1).first - at(dn, 1).first) / (2 * h);
      EXPECT_NEAR(score[j], fd, tol.score * (1 + std::fabs(fd))) << "score " << j + 1;
    }
    if (tol.information > 0.0) {
      const std::vector<double> su = at(up, 3).second, sd = at(dn, 3).second;
      const auto r = static_cast<std::int32_t>(j) + 1;
      for (std::size_t l = 0; l < c.size(); ++l) {
        const double fdh = -(su[l] - sd[l]) / (2 * h);
        EXPECT_NEAR(hess[packed_offset(r, static_cast<std::int32_t>(l) + 1)], fdh, tol.information * (1 + std::fabs(fdh)))
            << "information " << r << "," << l + 1;
      }
    }
  }
}

// A full evaluation with adapted points leaves those of its last case, of
// the dimensions dims, in aquad.
template <class Model, class K>
void expect_last_case_points_left(Model& m, K&& kernel, const std::vector<int>& dims) {
  KernelArgs a = m.args(1);
  kernel(a);
  ASSERT_EQ(a.ifail, 0);
  const Quad got = *a.aquad;
  leave_case_points(a, a.ncase(1), dims);
  for (const int d : dims) {
    for (std::int32_t k = 1; k <= a.nmass(d); ++k) {
      EXPECT_DOUBLE_EQ(got.node(d, k), a.aquad->node(d, k)) << "dimension " << d << " point " << k;
      EXPECT_DOUBLE_EQ(got.weight(d, k), a.aquad->weight(d, k)) << "dimension " << d << " point " << k;
    }
  }
}

// Tracing on, into a file of the test's own, while the capture lives;
// lines() turns it off and reads what the kernels wrote.
class TraceCapture {
 public:
  explicit TraceCapture(const std::string& name) : path_(::testing::TempDir() + name + ".trc") {
    int ierr = 0;
    opnfil(chans.trcunit, path_, OpenStatus::unknown, ierr);
    open_ = ierr == 0;
    if (open_) chans.trcflag = 1;
  }
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;
  ~TraceCapture() { close(); }

  bool open() const { return open_; }
  std::vector<std::string> lines() {
    close();
    std::ifstream in(path_);
    std::vector<std::string> got;
    for (std::string l; std::getline(in, l);) got.push_back(l);
    return got;
  }

 private:
  void close() {
    if (!open_) return;
    chans.trcflag = 0;
    clsfil(chans.trcunit);
    open_ = false;
  }
  std::string path_;
  bool open_ = false;
};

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

// An evaluation a (its score in m.score) against the wanted log-likelihood,
// within rel of it, and score, each element within score_rel of 1 + its
// magnitude.
template <class Model>
void expect_loglik_and_score(const KernelArgs& a, const Model& m, double loglik, const std::vector<double>& score,
                             double rel, double score_rel) {
  ASSERT_EQ(a.ifail, 0);
  EXPECT_NEAR(a.loglik, loglik, rel * std::fabs(loglik));
  for (std::size_t j = 0; j < score.size(); ++j)
    EXPECT_NEAR(m.score[j], score[j], score_rel * (1.0 + std::fabs(score[j]))) << "score " << j + 1;
}

// The extended-range twin against the double kernel on data where nothing
// leaves the double range: full evaluations of every order give the same
// log-likelihood and, from ideriv 2 on, gradient norm, score and information
// (hess within hess_rel).
template <class Model, class Plain, class Twin>
void expect_twin_equals_double(Model& m, Plain&& plain, Twin&& twin, double hess_rel = 1e-12) {
  for (std::int32_t ideriv = 1; ideriv <= 3; ++ideriv) {
    SCOPED_TRACE(ideriv);
    KernelArgs a = m.args(ideriv);
    a.iterno = 1;
    plain(a);
    ASSERT_EQ(a.ifail, 0);
    const std::vector<double> s = m.score, h = m.hess;
    KernelArgs b = m.args(ideriv);
    b.iterno = 1;
    twin(b);
    ASSERT_EQ(b.ifail, 0);
    EXPECT_NEAR(b.loglik, a.loglik, 1e-12 * std::fabs(a.loglik));
    if (ideriv >= 2) {
      EXPECT_NEAR(b.gnorm, a.gnorm, 1e-12 * (a.gnorm + 1.0));
      expect_close(m.score, s, 1e-12);
      expect_close(m.hess, h, hess_rel);
    }
  }
}

// Two ways of one evaluation of order ideriv that must give every result
// bit for bit.
template <class Model, class First, class Second>
void expect_same_bits(Model& m, First&& first, Second&& second, std::int32_t ideriv) {
  KernelArgs a = m.args(ideriv);
  first(a);
  ASSERT_EQ(a.ifail, 0);
  const std::vector<double> s = m.score, h = m.hess;
  KernelArgs b = m.args(ideriv);
  second(b);
  ASSERT_EQ(b.ifail, 0);
  EXPECT_EQ(b.loglik, a.loglik);
  EXPECT_EQ(m.score, s);
  EXPECT_EQ(m.hess, h);
}

// The same for case isel alone (its logsel and sign); with adaptive points
// the caller first leaves that case's points in aquad.
template <class Model, class Plain, class Twin>
void expect_twin_equals_double_case(Model& m, Plain&& plain, Twin&& twin, std::int32_t isel) {
  SCOPED_TRACE(isel);
  KernelArgs a = m.args(1);
  a.isel = isel;
  plain(a);
  ASSERT_EQ(a.ifail, 0);
  KernelArgs b = m.args(1);
  b.isel = isel;
  twin(b);
  ASSERT_EQ(b.ifail, 0);
  EXPECT_NEAR(b.logsel, a.logsel, 1e-12 * std::fabs(a.logsel));
  EXPECT_EQ(b.sgnsel, a.sgnsel);
}

// log(1 + exp(eta)) without overflow.
inline double softplus(double eta) { return eta > 0 ? eta + std::log1p(std::exp(-eta)) : std::log1p(std::exp(eta)); }

// One case's log-likelihood and score, by the log-sum-exp trick in double
// precision, from the log-likelihoods lk of its points (log weights
// included) and their score rows gk (np each), added to loglik and score.
inline void add_log_sum_exp(const std::vector<double>& lk, const std::vector<double>& gk, std::size_t np,
                            double& loglik, std::vector<double>& score) {
  const double top = *std::max_element(lk.begin(), lk.end());
  double sum = 0.0;
  for (double v : lk) sum += std::exp(v - top);
  loglik += top + std::log(sum);
  for (std::size_t k = 0; k < lk.size(); ++k)
    for (std::size_t j = 0; j < np; ++j) score[j] += std::exp(lk[k] - top) / sum * gk[k * np + j];
}

}  // namespace tovik::testing_kernel
