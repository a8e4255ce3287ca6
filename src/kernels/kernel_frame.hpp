#pragma once
// What every likelihood kernel shares, written once over the number type:
// the checks of the items, the points of a case (plain or adaptive), the
// walk over the cases with their sharing among the processes and the
// single-case mode, the contributions of a case to the log-likelihood, score
// and information, the reductions, the centring of the outer products, the
// change of sign of the observed information, the gradient norm and the
// trace block.
//
// A kernel supplies a case evaluator that fills a CaseResult: the case
// likelihood P, a constant added to log P in the log-likelihood, and with
// derivatives the case score g and (ideriv 3) the case's Hessian C of log P.
// The posterior weights pi_k = w_k L_k / P of the points turn the sums of
// A/P and B/P into weighted sums over the points (point_score, point_hessian).

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <span>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/quadrature.hpp"
#include "frame/blocks.hpp"
#include "kernels/kernel_interface.hpp"
#include "kernels/number_policy.hpp"

namespace tovik {

// log(y!) of a count, y rounded to the nearest integer (halves away from 0);
// 0 for anything below 2.
double log_factorial(double y);

namespace kernel {

inline std::size_t packed_index0(std::int32_t r, std::int32_t c) {  // 0-based, c <= r
  return static_cast<std::size_t>(r) * static_cast<std::size_t>(r + 1) / 2 + static_cast<std::size_t>(c);
}

// ---- Checks of the items (kernel_frame.cpp) ---------------------------------

// x, y, icase and ncase(1) describe nobs observations in ncase(1) >= 1 cases
// that fit into the arrays. O(ncase).
bool case_structure_fits(const KernelArgs& a);
// est, score, hess, the derivative order, isel, the quadrature items and,
// with adaptive points, aqmean/aqscal/aquad are usable for npar parameters
// and `dims` random-effect dimensions.
bool common_items_fit(const KernelArgs& a, int dims);
// The same for a kernel whose cases (isel, aqmean, aqscal) are `cases` top-level
// cases, such as the level-3 cases of the three-level model.
bool common_items_fit(const KernelArgs& a, int dims, std::int32_t cases);

// ---- The case structure a kernel walks ------------------------------------------

// The fit's layout when one was built for the items (O(1) per evaluation),
// otherwise a structure checked and worked out for this evaluation alone
// (O(cases)), for a kernel called without a fit around it.
class CaseIndex {
 public:
  // False when the items describe no valid case structure.
  bool prepare(const KernelArgs& a) {
    if (a.layout != nullptr && a.layout->matches(a)) {
      lay_ = a.layout;
      return true;
    }
    own_ = build_case_layout(a, false);
    lay_ = &own_;
    return own_.ncase > 0;
  }
  const CaseLayout& layout() const { return *lay_; }
  // The layout for CaseRows: null when its rows were not laid out.
  const CaseLayout* rows() const { return lay_->rows ? lay_ : nullptr; }
  std::int32_t start(std::int32_t c) const { return lay_->start(c); }
  std::int32_t size(std::int32_t c) const { return lay_->size(c); }
  // The most observations of one case that the evaluation walks: case
  // isel's alone in a single-case evaluation.
  std::int32_t largest(const KernelArgs& a) const { return a.isel != 0 ? size(a.isel) : lay_->largest; }

 private:
  const CaseLayout* lay_ = nullptr;
  CaseLayout own_;
};

// ---- Trace block ------------------------------------------------------------

struct TraceLabel {
  enum Kind { coefficient, labelled, value_only };
  Kind kind = coefficient;
  std::string_view text;
};

// Writes the iteration line, one line per parameter, the gradient norm and
// the log-likelihood, then ends the block.
template <class Label>
void write_trace_block(const KernelArgs& a, Label&& label);
void write_iteration_line(const KernelArgs& a);
void write_parameter_line(std::int32_t j, double value, double score, const TraceLabel& lab);
void write_trace_tail(const KernelArgs& a);

template <class Label>
void write_trace_block(const KernelArgs& a, Label&& label) {
  write_iteration_line(a);
  for (std::int32_t j = 1; j <= a.npar; ++j)
    write_parameter_line(j, a.est[static_cast<std::size_t>(j - 1)], a.score[static_cast<std::size_t>(j - 1)],
                         label(j));
  write_trace_tail(a);
}

// ---- Process sums (kernel_frame.cpp) ------------------------------------------

void sum_over_processes(std::int32_t& value);
void sum_over_processes(std::span<double> values);
// Whether the processes share the cases of this evaluation and sum its
// results: a full evaluation with several processes.
inline bool shared_evaluation(const KernelArgs& a) { return mpi_info.nprocs > 1 && a.isel == 0; }

// ---- Points of a case ---------------------------------------------------------

// The mass points of one random-effect dimension as the case sees them.
template <class T>
struct CasePoints {
  std::int32_t n = 0;
  std::vector<T> z;
  std::vector<T> w;
  bool adaptive = false;

  void resize(std::int32_t k) {
    n = k;
    z.assign(static_cast<std::size_t>(k), T(0.0));
    w.assign(static_cast<std::size_t>(k), T(0.0));
  }

  // Plain points of dimension d, once per evaluation.
  void set_plain(const Quad& quad, std::int32_t d) {
    for (std::int32_t k = 1; k <= n; ++k) {
      z[static_cast<std::size_t>(k - 1)] = T(quad.node(d, k));
      w[static_cast<std::size_t>(k - 1)] = T(quad.weight(d, k));
    }
  }

  // The points of case c in dimension d. Adaptive points of a full
  // evaluation are centred and scaled for the case and left in aquad; those
  // of a single-case evaluation are taken from aquad as the caller set them.
  void set_for_case(const KernelArgs& a, std::int32_t d, std::int32_t c) {
    if (!adaptive) return;
    Quad& aq = *a.aquad;
    if (a.isel != 0) {
      for (std::int32_t k = 1; k <= n; ++k) {
        z[static_cast<std::size_t>(k - 1)] = T(aq.node(d, k));
        w[static_cast<std::size_t>(k - 1)] = T(aq.weight(d, k));
      }
      return;
    }
    const std::size_t at = static_cast<std::size_t>(c - 1) * 3 + static_cast<std::size_t>(d - 1);
    const double m = a.aqmean[at];
    const double s = a.aqscal[at];
    for (std::int32_t k = 1; k <= n; ++k) {
      const double zk = a.quad->node(d, k);
      const double zp = s * zk + m;
      const double wp = std::exp((zk * zk - zp * zp) * 0.5) * (s * a.quad->weight(d, k));
      aq.node(d, k) = zp;
      aq.weight(d, k) = wp;
      z[static_cast<std::size_t>(k - 1)] = T(zp);
      w[static_cast<std::size_t>(k - 1)] = T(wp);
    }
  }
};

// The adapted points of a case of a model with correlated random effects
// whose shears are not all 0: u = m + L z over the product of the plain
// nodes z, L lower triangular with the scales on its diagonal and the
// shears below it, and the weight of a point the product over the
// dimensions of exp((z_d^2 - u_d^2) / 2) s_d w_d. Dimension d's node then
// depends on the points of dimensions 1..d, so its nodes and the logarithms
// of its weights are kept over that grid (the last dimension innermost):
// entry k1, k1 n2 + k2, (k1 n2 + k2) n3 + k3 for dimensions 1, 2, 3. A
// kernel adds the logarithms of a point's weights to the log of its
// likelihood, one exponential for both.
template <class T>
struct ShearedPoints {
  std::array<std::vector<T>, 3> z;
  std::array<std::vector<double>, 3> lw;

  // The points of case c over `dims` dimensions with the point counts
  // of nmass; false (and nothing set) when the case's shears are all 0.
  bool set_for_case(const KernelArgs& a, std::int32_t c, std::int32_t dims) {
    if (a.iadapt <= 0 || !has_shears(a.aqshear, c)) return false;
    const std::size_t at = static_cast<std::size_t>(c - 1) * 3;
    const double* m = a.aqmean.data() + at;
    const double* s = a.aqscal.data() + at;
    const double* sh = a.aqshear.data() + at;
    std::size_t outer = 1;  // entries of the grid of the dimensions before d
    for (std::int32_t d = 0; d < dims; ++d) {
      const std::size_t du = static_cast<std::size_t>(d);
      const std::int32_t nd = a.nmass(d + 1);
      z[du].resize(outer * static_cast<std::size_t>(nd));
      lw[du].resize(outer * static_cast<std::size_t>(nd));
      logsw_.resize(static_cast<std::size_t>(nd));
      for (std::int32_t k = 1; k <= nd; ++k)
        logsw_[static_cast<std::size_t>(k - 1)] = std::log(s[d] * a.quad->weight(d + 1, k));
      // The plain nodes of the dimensions before d at entry o of their grid:
      // o = k1 for d = 2, o = k1 n2 + k2 for d = 3.
      for (std::size_t o = 0; o < outer; ++o) {
        double shift1 = 0.0, shift2 = 0.0;
        if (d == 1) shift1 = sh[0] * a.quad->node(1, static_cast<std::int32_t>(o) + 1);
        if (d == 2) {
          const std::int32_t n2 = a.nmass(2);
          shift1 = sh[1] * a.quad->node(1, static_cast<std::int32_t>(o / static_cast<std::size_t>(n2)) + 1);
          shift2 = sh[2] * a.quad->node(2, static_cast<std::int32_t>(o % static_cast<std::size_t>(n2)) + 1);
        }
        T* zo = z[du].data() + o * static_cast<std::size_t>(nd);
        double* lo = lw[du].data() + o * static_cast<std::size_t>(nd);
        for (std::int32_t k = 1; k <= nd; ++k) {
          const double zk = a.quad->node(d + 1, k);
          double u = s[d] * zk + m[d];
          if (d >= 1) u += shift1;
          if (d == 2) u += shift2;
          zo[k - 1] = T(u);
          lo[k - 1] = (zk * zk - u * u) * 0.5 + logsw_[static_cast<std::size_t>(k - 1)];
        }
      }
      outer *= static_cast<std::size_t>(nd);
    }
    return true;
  }

 private:
  std::vector<double> logsw_;  // log(s w) of one dimension's points
};

// ---- Row updates over the points ---------------------------------------------------
// Written four points at a time so that the compiler pairs them into vector
// instructions at the default optimisation level.

// y[k] += x[k] * a
template <class T>
inline void add_scaled(T* __restrict y, const T* __restrict x, double a, std::int32_t n) {
  std::int32_t k = 0;
  for (; k + 4 <= n; k += 4) {
    y[k] += x[k] * a;
    y[k + 1] += x[k + 1] * a;
    y[k + 2] += x[k + 2] * a;
    y[k + 3] += x[k + 3] * a;
  }
  for (; k < n; ++k) y[k] += x[k] * a;
}

// y[k] += x[k]
template <class T>
inline void add_row(T* __restrict y, const T* __restrict x, std::int32_t n) {
  std::int32_t k = 0;
  for (; k + 4 <= n; k += 4) {
    y[k] += x[k];
    y[k + 1] += x[k + 1];
    y[k + 2] += x[k + 2];
    y[k + 3] += x[k + 3];
  }
  for (; k < n; ++k) y[k] += x[k];
}

// ---- Per-point derivative sums -------------------------------------------------

// The first and second derivatives of log L_k for the m parameters that the
// points' likelihoods depend on, one row per parameter (or packed pair) with
// the points innermost:
//   G(r, k) = d log L_k / d theta_r
//   Q(p, k) = sum over observations of the second-derivative terms d, u, t
//             times the predictor derivatives, for the packed pair p,
// so that B_rs / P = sum_k pi_k (G(r,k) G(s,k) - Q(rs,k)).
template <class T>
struct PointSums {
  std::int32_t m = 0;
  std::int32_t n = 0;  // points
  std::vector<T> G;    // m x n
  std::vector<T> Q;    // m(m+1)/2 x n

  void size(std::int32_t params, std::int32_t points, std::int32_t ideriv) {
    m = params;
    n = points;
    // Rows an order does not use stay empty, also when a kept object sized
    // them for an earlier call, so that clear() touches only what is read.
    if (ideriv >= 2)
      G.assign(static_cast<std::size_t>(m) * static_cast<std::size_t>(n), T(0.0));
    else
      G.clear();
    if (ideriv == 3)
      Q.assign(packed_index0(m, 0) * static_cast<std::size_t>(n), T(0.0));
    else
      Q.clear();
  }
  void clear() {
    for (auto& v : G) v = T(0.0);
    for (auto& v : Q) v = T(0.0);
  }
  T* g_row(std::int32_t r) { return G.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(n); }
  T* q_row(std::int32_t r, std::int32_t c) { return Q.data() + packed_index0(r, c) * static_cast<std::size_t>(n); }
};

// Case score over the m point parameters: g_r = sum_k pi_k G(r, k).
template <class T>
void point_score(PointSums<T>& s, const std::vector<T>& pi, std::vector<T>& g) {
  for (std::int32_t r = 0; r < s.m; ++r) {
    const T* row = s.g_row(r);
    T sum(0.0);
    for (std::int32_t k = 0; k < s.n; ++k) sum += pi[static_cast<std::size_t>(k)] * row[k];
    g[static_cast<std::size_t>(r)] = sum;
  }
}

// The Hessian of log P over the m point parameters, B/P - g g', into the
// packed (npar) array C as doubles.
template <class T>
void point_hessian(PointSums<T>& s, const std::vector<T>& pi, const std::vector<T>& g, std::vector<double>& C) {
  using N = NumberPolicy<T>;
  for (std::int32_t r = 0; r < s.m; ++r) {
    const T* gr = s.g_row(r);
    for (std::int32_t c = 0; c <= r; ++c) {
      const T* gc = s.g_row(c);
      const T* q = s.q_row(r, c);
      T sum(0.0);
      for (std::int32_t k = 0; k < s.n; ++k) sum += pi[static_cast<std::size_t>(k)] * (gr[k] * gc[k] - q[k]);
      C[packed_index0(r, c)] = N::to_double(sum - g[static_cast<std::size_t>(r)] * g[static_cast<std::size_t>(c)]);
    }
  }
}

// The same with the curvature terms already weighted by the kernel:
// qpi(rs) = sum_k pi_k Q(rs, k) for the packed pairs of the m parameters (a
// kernel that keeps the observations' terms can form it without per-point
// rows; s.Q is not read).
template <class T>
void point_hessian_weighted(PointSums<T>& s, const std::vector<T>& pi, const std::vector<T>& g,
                            const std::vector<T>& qpi, std::vector<double>& C) {
  using N = NumberPolicy<T>;
  for (std::int32_t r = 0; r < s.m; ++r) {
    const T* gr = s.g_row(r);
    for (std::int32_t c = 0; c <= r; ++c) {
      const T* gc = s.g_row(c);
      T sum(0.0);
      for (std::int32_t k = 0; k < s.n; ++k) sum += pi[static_cast<std::size_t>(k)] * (gr[k] * gc[k]);
      const std::size_t p = packed_index0(r, c);
      C[p] = N::to_double(sum - qpi[p] - g[static_cast<std::size_t>(r)] * g[static_cast<std::size_t>(c)]);
    }
  }
}

// ---- The walk over the cases ----------------------------------------------------

template <class T>
struct CaseResult {
  T P{};
  T logextra{};            // added to log P in the full log-likelihood
  std::vector<T> g;        // npar, ideriv >= 2
  std::vector<double> C;   // npack, ideriv 3 (filled by the kernel); ideriv 2 (by the frame)
  // The processes have summed the evaluation's failure flag (set by the
  // frame): a process that fails before then must still take part in it.
  bool summed = false;
};

struct FrameSpec {
  std::int32_t m = 0;           // parameters of the gradient norm (the first m)
  bool trace_allowed = true;    // the kernel's own condition for the trace block
  std::int32_t ncase = 0;       // cases walked and centred on; 0: ncase(1)
  // The kernel forms no information (no C at ideriv 3) when the caller does
  // not want it (a.information_wanted false); the frame then skips the outer
  // products, the sums into hess and the centring, and hess returns as zeros.
  bool information_optional = false;
};

// The derivative order that a kernel whose information is optional works
// to: without the information an observed-information call needs only what
// the score needs.
inline std::int32_t derivative_order(const KernelArgs& a) {
  return a.ideriv == 3 && !a.information_wanted ? 2 : a.ideriv;
}

// The range test of a case likelihood, plus a non-positive likelihood in a
// full evaluation, whose logarithm the log-likelihood cannot take.
template <class T>
bool case_likelihood_usable(const T& P, bool single) {
  using N = NumberPolicy<T>;
  if (N::outside_range(P)) return false;
  return single || N::positive(P);
}

// Runs the evaluation: eval(c) fills res for case c and returns false when
// the case fails. Sets every output item of a.
template <class T, class Eval, class Label>
void run_frame(KernelArgs& a, CaseResult<T>& res, const FrameSpec& shape, Eval&& eval, Label&& label) {
  using N = NumberPolicy<T>;
  const std::int32_t npar = a.npar;
  const std::size_t np = static_cast<std::size_t>(npar);
  const std::size_t npk = packed_index0(npar, 0);
  const bool single = a.isel != 0;
  const std::int32_t ncase = shape.ncase > 0 ? shape.ncase : a.ncase(1);
  const std::int32_t nprocs = mpi_info.nprocs > 1 ? mpi_info.nprocs : 1;
  const std::int32_t rank = nprocs > 1 ? mpi_info.myrank : 0;
  const std::int32_t ideriv = a.ideriv;
  const bool info = ideriv >= 2 && (a.information_wanted || !shape.information_optional);

  const bool outer = ideriv == 2 && info;
  std::vector<T> g1, dev;
  bool failed = false;
  auto one_case = [&](std::int32_t c, bool first) {
    if (failed) return;
    if (!eval(c)) {
      failed = true;
      return;
    }
    const bool adds = single || !(first && rank != 0);
    if (outer) {
      if (first) g1 = res.g;
      if (adds) {
        for (std::size_t r = 0; r < np; ++r) {
          const T dr = res.g[r] - g1[r];
          for (std::size_t s = 0; s <= r; ++s) res.C[packed_index0(r, s)] = N::to_double(dr * (res.g[s] - g1[s]));
        }
      }
    }
    if (single) {
      if (N::positive(res.P)) {
        a.logsel = N::to_double(N::log(res.P));
        a.sgnsel = 1;
      } else {
        a.logsel = N::to_double(N::log(-res.P));
        a.sgnsel = -1;
      }
    } else if (adds) {
      N::add_into(a.loglik, N::log(res.P) + res.logextra);
    }
    if (adds && ideriv >= 2) {
      for (std::size_t r = 0; r < np; ++r) N::add_into(a.score[r], res.g[r]);
      if (info)
        for (std::size_t p = 0; p < npk; ++p) a.hess[p] += res.C[p];
    }
  };

  // Room that one process cannot have fails the evaluation on every
  // process: the failure flag is summed whatever happened before it, and
  // nothing after it allocates.
  try {
    res.g.assign(ideriv >= 2 ? np : 0, T(0.0));
    res.C.assign(ideriv >= 2 ? npk : 0, 0.0);
    g1.assign(outer ? np : 0, T(0.0));
    dev.assign(outer ? np : 0, T(0.0));
    if (single) {
      one_case(a.isel, true);
    } else {
      one_case(1, true);
      const CaseRun own = own_cases(a, ncase);
      for (std::int32_t c = own.first; c < own.end && !failed; ++c) one_case(c, false);
    }
  } catch (const std::bad_alloc&) {
    failed = true;
  } catch (const std::length_error&) {
    failed = true;
  }
  if (!failed && !results_finite(a, !single)) failed = true;

  std::int32_t fails = failed ? 1 : 0;
  if (nprocs > 1 && !single) {
    sum_over_processes(fails);
    res.summed = true;
  }
  if (fails != 0) {
    a.ifail = 1;
    return;
  }

  if (nprocs > 1 && !single) {
    std::span<double> ll(&a.loglik, 1);
    sum_over_processes(ll);
    if (ideriv == 1) return;
    sum_over_processes(a.score.first(np));
    if (info) sum_over_processes(a.hess.first(npk));
  }
  if (ideriv == 1) return;

  if (outer) {
    // The outer products were taken about the first case's score; moving
    // them to the mean score makes them the centred sum.
    for (std::size_t r = 0; r < np; ++r) dev[r] = g1[r] - T(a.score[r] / static_cast<double>(ncase));
    for (std::size_t r = 0; r < np; ++r)
      for (std::size_t s = 0; s <= r; ++s) N::add_into(a.hess[packed_index0(r, s)], -(T(static_cast<double>(ncase)) * dev[r] * dev[s]));
  } else if (info) {
    for (std::size_t p = 0; p < npk; ++p) a.hess[p] = -a.hess[p];
  }
  if (!results_finite(a, !single)) {
    a.ifail = 1;
    return;
  }

  if (a.iterno == 1 || a.istat == 2 || a.istat == 4) {
    double ss = 0.0;
    for (std::int32_t j = 0; j < shape.m; ++j) ss += a.score[static_cast<std::size_t>(j)] * a.score[static_cast<std::size_t>(j)];
    a.gnorm = std::sqrt(ss);
    if (chans.trcflag != 0 && shape.trace_allowed) write_trace_block(a, label);
  }
}

// ---- Posterior moment sums of a single case (KernelArgs::moment_quad) ----------

// The kernel's grid has up to three factors, factor f being quadrature
// dimension dim[f]. At each point the kernel hands over the point likelihood
// L and the point of each factor; the sums take the kernel's own product of
// the weights and L with one factor's weights replaced, in the kernel's own
// order, so that they equal the case likelihoods of evaluations with those
// weights.
template <class T>
class MomentSums {
 public:
  // False when moments are not asked for.
  // A kernel that takes shears (`cross`) also forms the cross moments.
  bool prepare(const KernelArgs& a, std::initializer_list<int> dims, bool likelihood_first, bool cross = false) {
    on_ = a.isel != 0 && a.moment_quad[0] != nullptr && a.moment_quad[1] != nullptr;
    if (!on_) return false;
    lik_first_ = likelihood_first;
    cross_ = cross && dims.size() >= 2;
    base_ = a.moment_base;
    nf_ = 0;
    for (int d : dims) {
      const std::int32_t n = a.nmass(d);
      dim_[nf_] = d;
      for (std::size_t o = 0; o < 2; ++o) {
        std::vector<T>& w = mw_[nf_][o];
        w.resize(static_cast<std::size_t>(n));
        for (std::int32_t k = 1; k <= n; ++k) w[static_cast<std::size_t>(k - 1)] = T(a.moment_quad[o]->weight(d, k));
      }
      ++nf_;
    }
    return true;
  }
  bool on() const { return on_; }

  // Before the points of a case: the kernel's weights of each factor.
  void start(std::array<const T*, 3> w) {
    w_ = w;
    for (auto& f : sum_) f = {T(0.0), T(0.0)};
    for (auto& v : cross_sum_) v = T(0.0);
  }

  // Point (k[0], k[1], k[2]) with likelihood L.
  void add(const T& L, std::array<std::int32_t, 3> k) {
    for (std::size_t f = 0; f < nf_; ++f) {
      for (std::size_t o = 0; o < 2; ++o) {
        auto weight = [&](std::size_t g) -> const T& {
          const auto kg = static_cast<std::size_t>(k[g]);
          return g == f ? mw_[f][o][kg] : w_[g][kg];
        };
        T v = lik_first_ ? T(L * weight(0)) : weight(0);
        for (std::size_t g = 1; g < nf_; ++g) v = v * weight(g);
        if (!lik_first_) v = v * L;
        sum_[f][o] += v;
      }
    }
    if (!cross_) return;
    for (std::size_t f = 0; f < nf_; ++f) {
      for (std::size_t g = f + 1; g < nf_; ++g) {
        T v = L;
        for (std::size_t h = 0; h < nf_; ++h) {
          const auto kh = static_cast<std::size_t>(k[h]);
          v = v * (h == f || h == g ? mw_[h][0][kh] : w_[h][kh]);
        }
        cross_sum_[f + g - 1] += v;
      }
    }
  }

  // A point of a sheared grid: its weighted likelihood wL and its node in
  // each factor; the moments are taken about moment_base.
  void add_sheared(const T& wL, const std::array<T, 3>& u) {
    std::array<T, 3> t{};
    for (std::size_t f = 0; f < nf_; ++f) {
      t[f] = u[f] - T(base_[static_cast<std::size_t>(dim_[f] - 1)]);
      const T first = wL * t[f];
      sum_[f][0] += first;
      sum_[f][1] += first * t[f];
    }
    for (std::size_t f = 0; f < nf_; ++f)
      for (std::size_t g = f + 1; g < nf_; ++g) cross_sum_[f + g - 1] += wL * t[f] * t[g];
  }

  // For a kernel that forms the sums itself: the weights of factor f for
  // order o + 1, room for K terms, and the sum formed.
  const T* weights(std::size_t f, std::size_t o) const { return mw_[f][o].data(); }
  T* scratch(std::int32_t K) {
    scratch_.resize(static_cast<std::size_t>(K));
    return scratch_.data();
  }
  void set(std::size_t f, std::size_t o, const T& sum) { sum_[f][o] = sum; }

  // The sums into a, each range-tested as a case likelihood; false when one
  // fails.
  bool finish(KernelArgs& a) const {
    using N = NumberPolicy<T>;
    auto put = [&a](std::size_t at, const T& P) {
      if (!case_likelihood_usable(P, true)) return false;
      const bool pos = N::positive(P);
      a.moment_log[at] = N::to_double(N::log(pos ? P : T(-P)));
      a.moment_sign[at] = pos ? 1 : -1;
      return true;
    };
    for (std::size_t f = 0; f < nf_; ++f)
      for (std::size_t o = 0; o < 2; ++o)
        if (!put(static_cast<std::size_t>(dim_[f] - 1) * 2 + o, sum_[f][o])) return false;
    if (cross_) {
      for (std::size_t f = 0; f < nf_; ++f)
        for (std::size_t g = f + 1; g < nf_; ++g)
          if (!put(cross_moment_at(dim_[f], dim_[g]), cross_sum_[f + g - 1])) return false;
      a.moments_cross = true;
    }
    a.moments_formed = true;
    return true;
  }

 private:
  bool on_ = false;
  bool lik_first_ = false;
  bool cross_ = false;
  std::array<double, 3> base_{};
  // Pairs of factors f < g at f + g - 1: 0-1, 0-2, 1-2.
  std::array<T, 3> cross_sum_{};
  std::size_t nf_ = 0;
  std::array<int, 3> dim_{};
  std::array<std::array<std::vector<T>, 2>, 3> mw_;
  std::array<const T*, 3> w_{};
  std::array<std::array<T, 2>, 3> sum_{};
  std::vector<T> scratch_;
};

// Zeros the results on entry (score and hess also with ideriv 1, so that they
// return as zeros).
void clear_results(KernelArgs& a);

// The shell of every kernel and its binding to the items of a call. Kernel
// derives from KeptKernel<Kernel>, makes it its friend and supplies
// set_up(), frame_shape(), its CaseResult res_, trace_label(j), and either
// evaluate(c) or, when the evaluator is compiled per response kind and
// derivative order, with_evaluator(run), which calls run with the evaluator
// chosen. A kernel with items of its own has its own bind calling this one;
// a kernel that reads the request its own way runs on a request of its own
// (run_on_own_request).
template <class Kernel>
class KeptKernel {
 public:
  // For the next call (run_kept): the kernel's work arrays stay as they are.
  void bind(KernelArgs& a) { a_ = &a; }

  // Runs on a call of its own: the caller's items with the request as the
  // kernel reads it (adjust), and the results the caller's.
  template <class Adjust>
  void run_on_own_request(Adjust&& adjust) {
    KernelArgs& caller = *a_;
    KernelArgs own = caller;
    adjust(static_cast<KernelRequest&>(own));
    a_ = &own;
    run();
    a_ = &caller;
    static_cast<KernelResult&>(caller) = own;
  }

  // Clears the results, sets up (or refuses), takes the frame's shape and
  // runs the frame with the kernel's evaluator. The work arrays grow with the
  // product of the point counts (up to 256 cubed for a trivariate model):
  // room that cannot be had fails the evaluation rather than the program.
  void run() {
    KernelArgs& a = *a_;
    Kernel& k = static_cast<Kernel&>(*this);
    refused_values_ = false;
    clear_results(a);
    k.res_.summed = false;
    try {
      if (!k.set_up()) {
        a.ifail = refused_values_ ? 1 : ifail_setup;
        return;
      }
      const FrameSpec shape = k.frame_shape();
      auto label = [&k](std::int32_t j) { return k.trace_label(j); };
      auto run = [&](auto&& eval) { run_frame(a, k.res_, shape, eval, label); };
      if constexpr (requires { k.evaluate(std::int32_t{1}); })
        run([&k](std::int32_t c) { return k.evaluate(c); });
      else
        k.with_evaluator(run);
    } catch (const std::bad_alloc&) {
      a.ifail = 1;
    } catch (const std::length_error&) {
      a.ifail = 1;
    }
    // A set-up that failed (it may have run out of room on this process
    // alone): the others sum the failure flag in the frame, or here.
    if (a.ifail != 0 && !k.res_.summed && shared_evaluation(a)) {
      std::int32_t fails = 1;
      sum_over_processes(fails);
    }
  }

 protected:
  KernelArgs* a_ = nullptr;

  // The set-up refuses parameter values the model cannot take: a failed
  // evaluation, as a numeric failure is. Any other refusal of the set-up
  // means items that do not describe the model.
  bool refuse_values() {
    refused_values_ = true;
    return false;
  }

 private:
  bool refused_values_ = false;
};

// The lines by which a kernel over the number type T runs in its shell: the
// shell calls the kernel's private set-up and evaluator, and a class
// template sees the members of a base that depends on its parameters only
// where they are named. N is the kernel's number policy, and twin whether
// it is the extended-range twin.
#define TOVIK_KEPT_KERNEL(Kernel)        \
  using Kept = KeptKernel<Kernel>;       \
  friend Kept;                           \
  using Kept::a_;                        \
  using Kept::refuse_values;             \
  using N = NumberPolicy<T>;             \
  static constexpr bool twin = !std::is_same_v<T, double>

// Runs kernel K on a: with a workspace, the object of the last call of K
// (its work arrays sized) bound to a, or a new one kept there; without, an
// object for this call alone.
template <class K, class... A>
void run_kept(KernelArgs& a, A... extra) {
  if (a.workspace == nullptr) {
    K k;
    k.bind(a, extra...);
    k.run();
    return;
  }
  K* k = a.workspace->find<K>();
  if (k == nullptr) k = &a.workspace->keep<K>();
  k->bind(a, extra...);
  k->run();
}

}  // namespace kernel
}  // namespace tovik
