#pragma once
// The kernels of the multivariate two-level models over the number type T:
// two or three responses per case, told apart by `risk`, each with its own
// family, link, block of coefficients, offset and (linear responses)
// residual standard deviation, and one standard-normal random effect per
// dimension, integrated out by a product rule over two or three dimensions.
//
// Response r's predictor carries row r of the lower-triangular factor L of
// the random effects' covariance matrix applied to (z1, z2, z3), so a
// response depends only on the dimensions of its row: with correlated
// effects response r on dimensions 1..r, with independent ones on dimension
// r alone. Each response's terms are therefore evaluated on the grid of its
// own dimensions (a response-1 observation costs nmass(1) points, not the
// whole product), and only the point likelihood and the posterior weights
// live on the full grid. Pairs of parameters of two responses meet through
// the posterior weights projected onto the smaller response's grid.
//
// The score and information of the random-effect slots are derivatives with
// respect to elements of L, the coordinates in which the optimiser steps
// (base/random_effect_coordinates.hpp):
//   bivariate     l11, then l22 and l21 (correlated) or s2 (independent)
//   equal scale   l22 and l21, with l11 = s = sqrt(l21^2 + l22^2)
//   trivariate    l11, l22, -l33, l21, l31, l32 (correlated) or s1, s2, s3
// The equal-scale model is evaluated as the correlated bivariate model in
// (l11, l22, l21), and each case's score and Hessian are carried over to
// (l22, l21) by the chain rule, curvature of l11 included, so that its
// information is the derivative of its score.
//
// Fits without random effects pass no random-effect slots (npar = nx +
// nsig); the initial fits of correlated models pass the correlation slots
// with uncorrelated effects, and those slots, on which nothing depends, get
// zero score and information.
//
// lshbiv, lshbeq and lshtri (double) and their `_acc` twins (extended range)
// are the instantiations.
//
// The twins run each response's observations of a case in double precision
// on its own grid when its predictors allow it (twin_double_pass.hpp), and
// carry its point sums into `acc`, where the point likelihoods over the full
// grid, the case likelihood and the case's score and Hessian are formed.
// Other responses run wholly in `acc`.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "kernels/kernel_frame.hpp"
#include "kernels/kernel_interface.hpp"
#include "kernels/kernel_parts.hpp"
#include "kernels/response_terms.hpp"
#include "kernels/twin_double_pass.hpp"

namespace tovik::kernel {

template <class T>
class MultivariateKernel : public KeptKernel<MultivariateKernel<T>> {
  TOVIK_KEPT_KERNEL(MultivariateKernel);

 public:
  // For the next call (run_kept): the work arrays and the grids stay as
  // they are.
  void bind(KernelArgs& a, ModelKind model) {
    Kept::bind(a);
    model_ = model;
  }

  // Off: the twin evaluates every case wholly in `acc` (its tests and
  // bench compare the two).
  void set_double_pass(bool on) { double_pass_ = on; }

 private:
  FrameSpec frame_shape() const { return {.m = a_->npar, .trace_allowed = true, .information_optional = true}; }

  // A random-effect coordinate acting on one response: the predictor's
  // derivative with respect to it is sign * z of dimension dim.
  struct Effect {
    std::int32_t slot = 0;  // internal parameter, 0-based
    std::int32_t dim = 0;   // 0-based
    bool negative = false;
  };

  // A response's per-case terms at the points of its own grid, in number
  // type S: the twin keeps a double lane beside the `acc` one.
  template <class S>
  struct Lane {
    std::vector<S> re, acc, e, d, h, u, t, pr;  // K each; pr the posterior weights
    std::vector<S> cz;                          // effects x K: the predictor derivative of each effect
    PointSums<S> sums;                          // G (m x K) and Q (packed m x K)
    std::vector<S> xb;                          // the predictors of its observations, random part aside
  };

  struct Resp : Lane<T> {
    Response kind = Response::none;
    bool log_form = true;
    bool linear = false;
    std::int32_t first = 0;   // first column of its block, 0-based
    std::int32_t nc = 0;      // coefficients in the block
    std::int32_t sigma = -1;  // slot of its residual standard deviation, 0-based
    std::int32_t offcol = 0;  // 1-based column of its offset, 0 without
    LinearScale<T> lin;
    std::array<bool, 3> uses{};  // dimensions the predictor depends on
    std::array<T, 3> load{};     // the predictor's coefficient of z_d (row of L)
    std::vector<Effect> effects;
    // Local parameters: the coefficients, the sigma, the effects, with the
    // internal slot of each.
    std::int32_t m = 0;
    std::vector<std::int32_t> slot;
    // Own grid: K points; map takes a point of the full grid to its own.
    std::int32_t K = 1;
    std::vector<std::int32_t> map;
    std::vector<std::int32_t> node;  // 3 per point of its own grid: the point of each dimension it uses

    // Per case.
    std::vector<std::int32_t> obs;
    std::int32_t count = 0;
    std::vector<T> lik;         // K
    std::vector<double> prod;   // K: deferred logit products
    std::vector<double> xi;     // the block's columns of one observation
    bool in_double = false;     // the twin's double lane holds this case's terms
    bool log_now() const { return in_double || log_form; }  // acc holds logarithms in this case
    Lane<double> dbl;
    std::array<double, 3> loadd{};

    std::int32_t effect_row(std::size_t i) const { return nc + (linear ? 1 : 0) + static_cast<std::int32_t>(i); }
  };

  template <class S>
  static Lane<S>& lane(Resp& r) {
    if constexpr (std::is_same_v<S, T>)
      return r;
    else
      return r.dbl;
  }

  // ---- set-up ---------------------------------------------------------------

  bool set_up() {
    KernelArgs& a = *a_;
    dims_ = model_ == ModelKind::trivariate ? 3 : 2;
    if (!common_items_fit(a, dims_) || !cases_.prepare(a)) return false;
    if (!cases_.layout().risks_within(dims_, true)) return false;
    nx_ = a.nx;
    nsig_ = a.nsig;
    ideriv_ = derivative_order(a);
    if (!set_up_responses()) return false;
    b_ = at().scales.first - 1;
    copy_estimates(a, est_);
    for (Resp& r : resp_)
      if (r.linear) r.lin = LinearScale<T>::make(est_[static_cast<std::size_t>(r.sigma)]);
    if (!set_up_effects()) return false;
    set_up_grids();
    set_up_work();
    return true;
  }

  bool set_up_responses() {
    KernelArgs& a = *a_;
    if (dims_ == 2) {
      if (a.nx1 < 0 || a.nx1 > nx_) return false;
    } else {
      if (a.nx1 < 0 || a.nx2 < 0 || a.nx1 + a.nx2 > nx_) return false;
    }
    if (!layout_.update(a, model_, true)) return false;
    const std::int64_t columns = a.nobs > 0 ? static_cast<std::int64_t>(a.x.size()) / a.nobs : 0;
    std::int32_t linear = 0;
    // A kept kernel's responses keep their work arrays; what the model
    // sets only for some responses starts afresh.
    resp_.resize(static_cast<std::size_t>(dims_));
    for (std::int32_t r = 0; r < dims_; ++r) {
      Resp& p = resp_[static_cast<std::size_t>(r)];
      p.sigma = -1;
      p.offcol = 0;
      p.load = {};
      const Link lnk = a.link(r + 1);
      p.kind = response_kind(a.family(r + 1), lnk);
      p.log_form = in_log_form(lnk);
      p.linear = p.kind == Response::linear;
      p.first = at().coefficients(r + 1).first - 1;
      p.nc = at().coefficients(r + 1).count;
      if (p.linear) p.sigma = at().sigmas.at(++linear) - 1;
      if (a.ioff(r + 1) != 0) {
        if (a.offcol(r + 1) < 1 || (a.nobs > 0 && a.offcol(r + 1) > columns)) return false;
        p.offcol = a.offcol(r + 1);
      }
    }
    return linear == nsig_;
  }

  // 1 - rho^2 and the determinant of a correlation matrix may not be
  // negative. The correlations that the optimiser forms from the factor lie
  // on the boundary at worst, where rounding can leave a value a few units
  // of the last place below 0: that counts as 0.
  static bool no_more_than_rounding_below_zero(T& v) {
    const double dv = N::to_double(v);
    if (!(dv >= -1e-14)) return false;
    if (dv < 0.0) v = T(0.0);
    return true;
  }

  // The rows of L that the predictors carry, and the coordinates of the
  // random-effect slots.
  bool set_up_effects() {
    const std::int32_t nre = at().scales.count + at().correlations.count;
    const bool corr = a_->icorr != 0;
    nint_ = a_->npar;
    std::array<std::vector<Effect>, 3> eff;
    auto at = [this](std::int32_t k) { return est_[static_cast<std::size_t>(b_ + k)]; };
    using std::sqrt;
    correlated_ = false;
    switch (model_) {
      case ModelKind::bivariate:
        if (nre == 0) break;
        if (nre != 3 && !(nre == 2 && !corr)) return false;
        resp_[0].load[0] = at(0);
        eff[0] = {{b_, 0, false}};
        if (corr) {
          const T s2 = at(1), rho = at(2);
          T q = 1.0 - rho * rho;
          if (!no_more_than_rounding_below_zero(q)) return refuse_values();
          const T root = sqrt(q);
          resp_[1].load[0] = s2 * rho;
          resp_[1].load[1] = s2 * root;
          eff[1] = {{b_ + 1, 1, false}, {b_ + 2, 0, false}};
          correlated_ = true;
        } else {
          resp_[1].load[1] = at(1);
          eff[1] = {{b_ + 1, 1, false}};
        }
        break;
      case ModelKind::bivariate_equal_scale: {
        if (nre == 0) break;
        if (nre != 2) return false;
        const T s = at(0), rho = at(1);
        T q = 1.0 - rho * rho;
        if (!no_more_than_rounding_below_zero(q)) return refuse_values();
        const T root = sqrt(q);
        resp_[0].load[0] = s;
        resp_[1].load[0] = s * rho;
        resp_[1].load[1] = s * root;
        // Internally the correlated bivariate model: l11, l22, l21.
        eff[0] = {{b_, 0, false}};
        eff[1] = {{b_ + 1, 1, false}, {b_ + 2, 0, false}};
        nint_ = a_->npar + 1;
        eq_s_ = N::to_double(s);
        eq_rho_ = N::to_double(rho);
        eq_root_ = N::to_double(root);
        correlated_ = true;
        break;
      }
      case ModelKind::trivariate:
        if (nre == 0) break;
        if (nre != 6 && !(nre == 3 && !corr)) return false;
        if (corr) {
          const T s1 = at(0), s2 = at(1), s3 = at(2), r12 = at(3), r13 = at(4), r23 = at(5);
          const T q = 1.0 - r12 * r12;
          T det = q - r13 * r13 - r23 * r23 + (2.0 * r12) * r13 * r23;
          // |r12| = 1 leaves no factor, and a negative determinant no
          // correlation matrix.
          if (!(N::to_double(q) > 0.0) || !no_more_than_rounding_below_zero(det)) return refuse_values();
          const T rq = sqrt(q);
          resp_[0].load[0] = s1;
          resp_[1].load[0] = s2 * r12;
          resp_[1].load[1] = s2 * rq;
          resp_[2].load[0] = s3 * r13;
          resp_[2].load[1] = s3 * ((r23 - r12 * r13) / rq);
          resp_[2].load[2] = s3 * sqrt(det / q);
          eff[0] = {{b_, 0, false}};
          eff[1] = {{b_ + 1, 1, false}, {b_ + 3, 0, false}};
          eff[2] = {{b_ + 2, 2, true}, {b_ + 4, 0, false}, {b_ + 5, 1, false}};
          correlated_ = true;
        } else {
          for (std::int32_t r = 0; r < 3; ++r) {
            resp_[static_cast<std::size_t>(r)].load[static_cast<std::size_t>(r)] = at(r);
            eff[static_cast<std::size_t>(r)] = {{b_ + r, r, false}};
          }
        }
        break;
      case ModelKind::univariate:
      case ModelKind::dependent:
      case ModelKind::three_level:
      case ModelKind::ordered:
      case ModelKind::bivariate_ordered:
        return false;  // kinds of other kernels
    }
    for (std::int32_t r = 0; r < dims_; ++r) {
      Resp& p = resp_[static_cast<std::size_t>(r)];
      p.effects = eff[static_cast<std::size_t>(r)];
      for (std::int32_t d = 0; d < 3; ++d) p.uses[static_cast<std::size_t>(d)] = correlated_ ? d <= r : d == r;
      p.slot.clear();
      for (std::int32_t j = 0; j < p.nc; ++j) p.slot.push_back(p.first + j);
      if (p.linear) p.slot.push_back(p.sigma);
      for (const Effect& e : p.effects) p.slot.push_back(e.slot);
      p.m = static_cast<std::int32_t>(p.slot.size());
    }
    return true;
  }

  void set_up_grids() {
    for (std::int32_t d = 0; d < 3; ++d) n_[static_cast<std::size_t>(d)] = d < dims_ ? a_->nmass(d + 1) : 1;
    K_ = n_[0] * n_[1] * n_[2];
    // The grids of a kept kernel serve while the points and the
    // dimensions each response depends on stay as they were.
    const GridKey key{n_, dims_, correlated_};
    if (grids_ready_ && key == grid_key_) return;
    grids_ready_ = false;  // until built: room that cannot be had leaves them unfinished
    for (Resp& r : resp_) {
      // Own grid: its dimensions in ascending order, the last innermost.
      std::array<std::int32_t, 3> stride{};
      std::int32_t k = 1;
      for (std::int32_t d = 2; d >= 0; --d) {
        if (!r.uses[static_cast<std::size_t>(d)]) continue;
        stride[static_cast<std::size_t>(d)] = k;
        k *= n_[static_cast<std::size_t>(d)];
      }
      r.K = k;
      r.node.assign(3 * static_cast<std::size_t>(k), 0);
      for (std::int32_t at = 0; at < k; ++at) {
        std::int32_t rest = at;
        for (std::int32_t d = 2; d >= 0; --d) {
          if (!r.uses[static_cast<std::size_t>(d)]) continue;
          r.node[3 * static_cast<std::size_t>(at) + static_cast<std::size_t>(d)] =
              rest % n_[static_cast<std::size_t>(d)];
          rest /= n_[static_cast<std::size_t>(d)];
        }
      }
      r.map.resize(static_cast<std::size_t>(K_));
      std::size_t at = 0;
      for (std::int32_t k0 = 0; k0 < n_[0]; ++k0)
        for (std::int32_t k1 = 0; k1 < n_[1]; ++k1)
          for (std::int32_t k2 = 0; k2 < n_[2]; ++k2) r.map[at++] = stride[0] * k0 + stride[1] * k1 + stride[2] * k2;
    }
    grid_key_ = key;
    grids_ready_ = true;
  }

  void set_up_work() {
    KernelArgs& a = *a_;
    for (std::int32_t d = 0; d < dims_; ++d) {
      CasePoints<T>& p = points_[static_cast<std::size_t>(d)];
      p.resize(n_[static_cast<std::size_t>(d)]);
      p.adaptive = a.iadapt > 0;
      if (!p.adaptive) p.set_plain(*a.quad, d + 1);
    }
    const std::int32_t largest = cases_.largest(a);

    std::size_t cross = 0;
    for (Resp& r : resp_) {
      r.obs.resize(static_cast<std::size_t>(largest));
      r.xi.resize(static_cast<std::size_t>(r.nc));
      r.lik.assign(static_cast<std::size_t>(r.K), T(0.0));
      r.prod.assign(static_cast<std::size_t>(r.K), 1.0);
      size_lane<T>(r, largest);
      if constexpr (twin) {
        size_lane<double>(r, largest);
        for (std::size_t d = 0; d < 3; ++d) r.loadd[d] = N::to_double(r.load[d]);
      }
    }
    for (std::size_t r = 0; r < resp_.size(); ++r)
      for (std::size_t q = r + 1; q < resp_.size(); ++q)
        cross = std::max(cross, static_cast<std::size_t>(resp_[q].m) * static_cast<std::size_t>(resp_[r].K));
    if (ideriv_ == 3) proj_.assign(cross, T(0.0));
    post_.assign(static_cast<std::size_t>(K_), T(0.0));
    if (ideriv_ >= 2) g_int_.assign(static_cast<std::size_t>(nint_), T(0.0));
    if (ideriv_ == 3) c_int_.assign(packed_index0(nint_, 0), 0.0);
    if constexpr (twin) {
      copy_estimates(a, estd_);
      std::size_t grid = 1;  // a sheared grid's nodes of dimension d: n1 ... nd of them
      for (std::int32_t d = 0; d < dims_; ++d) {
        grid *= static_cast<std::size_t>(n_[static_cast<std::size_t>(d)]);
        zd_[static_cast<std::size_t>(d)].assign(grid, 0.0);
      }
    }
    if (dims_ == 3)
      moments_.prepare(a, {1, 2, 3}, false, correlated_);
    else
      moments_.prepare(a, {1, 2}, false, correlated_);
  }

  template <class S>
  void size_lane(Resp& r, std::int32_t largest) {
    Lane<S>& l = lane<S>(r);
    const std::size_t K = static_cast<std::size_t>(r.K);
    for (auto* v : {&l.re, &l.acc, &l.e, &l.d, &l.h, &l.u, &l.t}) v->assign(K, S(0.0));
    l.cz.assign(r.effects.size() * K, S(0.0));
    l.sums.size(r.m, r.K, ideriv_);
    // The case sums are formed in T only.
    if (ideriv_ >= 2 && std::is_same_v<S, T>) l.pr.assign(K, S(0.0));
    l.xb.assign(static_cast<std::size_t>(std::max(largest, 1)), S(0.0));
  }

  // ---- one case -----------------------------------------------------------------

  bool evaluate(std::int32_t c) {
    KernelArgs& a = *a_;
    const std::int32_t f = cases_.start(c);
    const std::int32_t n = cases_.size(c);
    for (Resp& r : resp_) r.count = 0;
    for (std::int32_t i = f; i < f + n; ++i) {
      Resp& r = resp_[static_cast<std::size_t>(a.risk[static_cast<std::size_t>(i)] - 1)];
      r.obs[static_cast<std::size_t>(r.count++)] = i;
    }
    // Shears couple the dimensions only where the effects are correlated,
    // and there a response depends on dimensions 1..r, the grid its own.
    sheared_ = correlated_ && shear_.set_for_case(a, c, dims_);
    if (!sheared_)
      for (std::int32_t d = 0; d < dims_; ++d) points_[static_cast<std::size_t>(d)].set_for_case(a, d + 1, c);

    if constexpr (twin) {
      // The nodes of the double pass: a sheared grid's nodes of dimension
      // d are kept over the grid of dimensions 1..d.
      if (double_pass_)
        for (std::int32_t d = 0; d < dims_; ++d) {
          const std::size_t at = static_cast<std::size_t>(d);
          const std::vector<T>& z = sheared_ ? shear_.z[at] : points_[at].z;
          double* zd = zd_[at].data();
          for (std::size_t k = 0; k < z.size(); ++k) zd[k] = N::to_double(z[k]);
        }
    }
    FlowFlag flag;
    for (Resp& r : resp_) {
      r.in_double = false;
      if (r.count == 0) continue;
      bool ok = true;
      with_response(r.kind, ideriv_ >= 2, [&](auto kind, auto derivs) {
        constexpr Response R = decltype(kind)::value;
        constexpr bool D = decltype(derivs)::value;
        r.in_double = accumulate_in_double<R, D>(r);
        if (r.in_double) return;
        prepare_grid<T>(r, r, r.load);
        predictors<T>(r, est_.data());
        ok = accumulate<R, D, T>(r, r, r.lin, flag);
      });
      if (!ok) return false;
    }
    all_log_ = std::all_of(resp_.begin(), resp_.end(), [](const Resp& r) { return r.log_now(); });
    T P(0.0);
    if (!combine(P, flag)) return false;
    if (!case_likelihood_usable(P, a.isel != 0)) return false;
    if (moments_.on() && !moments_.finish(a)) return false;
    res_.P = P;
    res_.logextra = T(0.0);
    if (ideriv_ < 2) return true;

    for (auto& v : post_) v = v / P;
    carry_sums();
    for (Resp& r : resp_) {
      if (r.count == 0) continue;
      for (auto& v : r.pr) v = T(0.0);
      const std::int32_t* map = r.map.data();
      T* pr = r.pr.data();
      for (std::int32_t k = 0; k < K_; ++k) pr[map[k]] += post_[static_cast<std::size_t>(k)];
    }
    case_score();
    if (ideriv_ == 3) case_hessian();
    return carry_over();
  }

  // The twin's terms of response r in double precision, when its
  // predictors allow it: the logarithms of its point likelihoods are left
  // in r.acc, the point sums in the double lane.
  template <Response R, bool D>
  bool accumulate_in_double(Resp& r) {
    if constexpr (!twin || R == Response::none) {
      return false;
    } else {
      if (!double_pass_) return false;
      Lane<double>& l = r.dbl;
      prepare_grid<double>(r, l, r.loadd);
      // Infinite shifts fail the bounds below.
      PointShifts<double> shifts;
      shifts.shift = l.re.data();
      shifts.set_range(l.re.data(), r.K);
      predictors<double>(r, estd_.data());
      LinearScale<double> lin;
      if constexpr (R == Response::linear) {
        const double sigma = estd_[static_cast<std::size_t>(r.sigma)];
        if (!twin_sigma_fits(sigma)) return false;
        lin = LinearScale<double>::make(sigma);
      }
      constexpr PredictorBounds bounds = twin_predictor_bounds<R>();
      for (std::int32_t o = 0; o < r.count; ++o) {
        const double xb = l.xb[static_cast<std::size_t>(o)];
        if (!bounds.holds(xb + shifts.low, xb + shifts.high)) return false;
        if constexpr (R == Response::linear)
          if (!twin_response_fits(a_->y[static_cast<std::size_t>(r.obs[static_cast<std::size_t>(o)])])) return false;
      }
      FlowFlag flag;
      if (!accumulate<R, D, double>(r, l, lin, flag, &shifts) || flag.raised()) return false;
      const std::size_t K = static_cast<std::size_t>(r.K);
      if (!twin_sums_finite(l.acc.data(), r.K, l.sums)) return false;
      for (std::size_t k = 0; k < K; ++k) r.acc[k] = T(l.acc[k]);
      return true;
    }
  }

  // The double lanes' point sums into `acc`, where the case's score and
  // Hessian are formed: at the optimum the score is a sum of terms that
  // cancel, and the fit's listing shows the last digits of what the score
  // and Hessian make of it.
  void carry_sums() {
    if constexpr (twin) {
      for (Resp& r : resp_) {
        if (r.count == 0 || !r.in_double) continue;
        carry_into(r.dbl.sums, r.sums);
      }
    }
  }

  // x'b of the response's observations of the case, offset included.
  template <class S>
  void predictors(Resp& r, const S* est_all) {
    const KernelArgs& a = *a_;
    const std::size_t nobs = static_cast<std::size_t>(a.nobs);
    const S* est = est_all + r.first;
    S* xb = lane<S>(r).xb.data();
    for (std::int32_t o = 0; o < r.count; ++o) {
      const std::size_t i = static_cast<std::size_t>(r.obs[static_cast<std::size_t>(o)]);
      S v(0.0);
      for (std::int32_t j = 0; j < r.nc; ++j) v += est[j] * a.x[static_cast<std::size_t>(r.first + j) * nobs + i];
      if (r.offcol > 0) v += a.x[static_cast<std::size_t>(r.offcol - 1) * nobs + i];
      xb[o] = v;
    }
  }

  // The random part of the predictor and the effects' predictor
  // derivatives at every point of the response's own grid.
  template <class S>
  void prepare_grid(const Resp& r, Lane<S>& l, const std::array<S, 3>& load) {
    std::array<const S*, 3> z{};
    for (std::int32_t d = 0; d < dims_; ++d) z[static_cast<std::size_t>(d)] = nodes<S>(d);
    const std::size_t K = static_cast<std::size_t>(r.K);
    if (sheared_) {
      prepare_sheared_grid(r, l, load, z);
      return;
    }
    for (std::size_t at = 0; at < K; ++at) {
      const std::int32_t* kd = r.node.data() + 3 * at;
      S re(0.0);
      for (std::int32_t d = 0; d < dims_; ++d)
        if (r.uses[static_cast<std::size_t>(d)])
          re += load[static_cast<std::size_t>(d)] * z[static_cast<std::size_t>(d)][kd[d]];
      l.re[at] = re;
      for (std::size_t i = 0; i < r.effects.size(); ++i) {
        const Effect& e = r.effects[i];
        const S zz = z[static_cast<std::size_t>(e.dim)][kd[e.dim]];
        l.cz[i * K + at] = e.negative ? -zz : zz;
      }
    }
  }

  // The nodes of dimension d of the case in hand (a sheared grid's over the
  // grid of dimensions 1..d), in T or as the double pass's copy.
  template <class S>
  const S* nodes(std::int32_t d) const {
    const std::size_t at = static_cast<std::size_t>(d);
    if constexpr (std::is_same_v<S, T>)
      return sheared_ ? shear_.z[at].data() : points_[at].z.data();
    else
      return zd_[at].data();
  }

  // The same on a sheared grid. Response r depends on dimensions 1..r, so
  // its own grid is the grid of dimension r's nodes, and dimension d's node
  // at its point `at` is entry at / (n(d+1) ... n(r)) of d's.
  template <class S>
  void prepare_sheared_grid(const Resp& r, Lane<S>& l, const std::array<S, 3>& load,
                            const std::array<const S*, 3>& z) {
    const std::size_t K = static_cast<std::size_t>(r.K);
    std::array<std::size_t, 3> repeat{1, 1, 1};
    for (std::int32_t d = dims_ - 1; d-- > 0;)
      repeat[static_cast<std::size_t>(d)] =
          repeat[static_cast<std::size_t>(d + 1)] *
          (r.uses[static_cast<std::size_t>(d + 1)] ? static_cast<std::size_t>(n_[static_cast<std::size_t>(d + 1)]) : 1);
    auto spread = [&](std::int32_t d, auto&& put) {
      const S* zd = z[static_cast<std::size_t>(d)];
      const std::size_t rep = repeat[static_cast<std::size_t>(d)];
      for (std::size_t o = 0, at = 0; at < K; ++o)
        for (std::size_t i = 0; i < rep; ++i, ++at) put(at, zd[o]);
    };
    for (auto& v : l.re) v = S(0.0);
    for (std::int32_t d = 0; d < dims_; ++d) {
      if (!r.uses[static_cast<std::size_t>(d)]) continue;
      const S ld = load[static_cast<std::size_t>(d)];
      spread(d, [&](std::size_t at, const S& zz) { l.re[at] += ld * zz; });
    }
    for (std::size_t i = 0; i < r.effects.size(); ++i) {
      const Effect& e = r.effects[i];
      S* cz = l.cz.data() + i * K;
      spread(e.dim, [&](std::size_t at, const S& zz) { cz[at] = e.negative ? -zz : zz; });
    }
  }

  // The response's terms over its observations of the case at every point
  // of its own grid, and its point sums. The effects' sums (of e, and of d
  // x_j, u and d) gather in the first effect's rows and are spread over the
  // effects once the observations are summed.
  // The twin's double lane passes the shifts with their range, and sums
  // the logarithms of every response's terms.
  template <Response R, bool D, class S>
  bool accumulate(Resp& r, Lane<S>& l, const LinearScale<S>& lin, FlowFlag& flag,
                  const PointShifts<double>* shifts = nullptr) {
    KernelArgs& a = *a_;
    const std::int32_t K = r.K;
    const std::int32_t nc = r.nc;
    const std::size_t nobs = static_cast<std::size_t>(a.nobs);
    constexpr bool double_lane = twin && std::is_same_v<S, double>;
    S* acc = l.acc.data();
    double* prod = r.prod.data();
    S *e = l.e.data(), *d = l.d.data(), *h = l.h.data(), *u = l.u.data(), *t = l.t.data();
    start_points<R>(double_lane || r.log_form, K, acc, prod);
    if constexpr (D) l.sums.clear();
    const std::int32_t raw = r.effects.empty() ? -1 : r.effect_row(0);
    const bool second = ideriv_ == 3;
    double* xi = r.xi.data();
    for (std::int32_t o = 0; o < r.count; ++o) {
      const std::size_t i = static_cast<std::size_t>(r.obs[static_cast<std::size_t>(o)]);
      // The predictor is formed already; the row is for the derivatives.
      if constexpr (D)
        for (std::int32_t j = 0; j < nc; ++j) xi[j] = a.x[static_cast<std::size_t>(r.first + j) * nobs + i];
      const S& xb = l.xb[static_cast<std::size_t>(o)];
      const double yi = a.y[i];
      const double lf = R == Response::poisson ? log_factorial(yi) : 0.0;
      if constexpr (double_lane)
        twin_observation_terms<R, D>(yi, lf, xb, *shifts, K, lin, acc, prod, e, d, h, u, t, flag);
      else if (!observation_terms<R, D>(yi, lf, xb, l.re.data(), K, lin, acc, prod, e, d, h, u, t, flag))
        return false;
      if constexpr (D) add_observation<R>(l.sums, xi, nc, raw, second, e, d, h, u, t, K);
    }
    close_points<R>(K, acc, prod);
    if constexpr (D) effect_rows(r, l);
    return true;
  }

  // The effects' rows of G and Q from the sums in the first effect's rows:
  // an effect with predictor derivative c has c sum e in G, and c sum d x_j,
  // c sum u and c c' sum d in Q. The first effect is done last, in place.
  template <class S>
  void effect_rows(const Resp& r, Lane<S>& l) {
    if (r.effects.empty()) return;
    const std::size_t K = static_cast<std::size_t>(r.K);
    const std::int32_t raw = r.effect_row(0);
    const S* se = l.sums.g_row(raw);
    for (std::size_t i = r.effects.size(); i-- > 0;) {
      const std::int32_t row = r.effect_row(i);
      const S* c = l.cz.data() + i * K;
      if (ideriv_ == 3) {
        const S* sd = l.sums.q_row(raw, raw);
        for (std::size_t i2 = 0; i2 <= i; ++i2) {
          const S* c2 = l.cz.data() + i2 * K;
          S* q = l.sums.q_row(row, r.effect_row(i2));
          for (std::size_t k = 0; k < K; ++k) q[k] = c[k] * c2[k] * sd[k];
        }
        for (std::int32_t j = 0; j < r.nc + (r.linear ? 1 : 0); ++j) {
          const S* src = l.sums.q_row(raw, j);
          S* q = l.sums.q_row(row, j);
          for (std::size_t k = 0; k < K; ++k) q[k] = c[k] * src[k];
        }
      }
      S* g = l.sums.g_row(row);
      for (std::size_t k = 0; k < K; ++k) g[k] = c[k] * se[k];
    }
  }

  // The weighted point likelihoods a = w1 w2 (w3) L over the full grid into
  // post_, and their sum P. With every response in log form a point needs
  // one exponential of the summed accumulators; otherwise each log-form
  // response's likelihood is its own exponential, taken once per point of
  // its grid.
  bool combine(T& P, FlowFlag& flag) {
    std::array<const Resp*, 3> present{};
    std::size_t np = 0;
    for (Resp& r : resp_) {
      if (r.count == 0) continue;
      present[np++] = &r;
      if (all_log_) continue;
      const std::size_t K = static_cast<std::size_t>(r.K);
      for (std::size_t k = 0; k < K; ++k) {
        if (r.log_now()) {
          r.lik[k] = N::guarded_exp(r.acc[k], flag);
          if (flag.raised()) return false;
        } else {
          r.lik[k] = r.acc[k];
        }
      }
    }
    if (sheared_) return combine_sheared(P, flag, present, np);
    const T* w0 = points_[0].w.data();
    const T* w1 = points_[1].w.data();
    const T* w2 = dims_ == 3 ? points_[2].w.data() : nullptr;
    if (moments_.on()) moments_.start({w0, w1, w2});
    T sum(0.0);
    std::size_t k = 0;
    for (std::int32_t k0 = 0; k0 < n_[0]; ++k0) {
      for (std::int32_t k1 = 0; k1 < n_[1]; ++k1) {
        const T w01 = w0[k0] * w1[k1];
        for (std::int32_t k2 = 0; k2 < n_[2]; ++k2, ++k) {
          const T w = w2 != nullptr ? w01 * w2[k2] : w01;
          T L;
          if (all_log_) {
            T s(0.0);
            for (std::size_t r = 0; r < np; ++r) s += present[r]->acc[static_cast<std::size_t>(present[r]->map[k])];
            L = N::guarded_exp(s, flag);
            if (flag.raised()) return false;
          } else {
            L = T(1.0);
            for (std::size_t r = 0; r < np; ++r) L = L * present[r]->lik[static_cast<std::size_t>(present[r]->map[k])];
          }
          post_[k] = w * L;
          sum += post_[k];
          if (moments_.on()) moments_.add(L, {k0, k1, k2});
        }
      }
    }
    P = sum;
    return true;
  }

  // The same on a sheared grid, whose weights come as logarithms: with
  // every response in log form they join the accumulators' sum under one
  // exponential per point.
  bool combine_sheared(T& P, FlowFlag& flag, const std::array<const Resp*, 3>& present, std::size_t np) {
    const double* l0 = shear_.lw[0].data();
    const double* l1 = shear_.lw[1].data();
    const double* l2 = dims_ == 3 ? shear_.lw[2].data() : nullptr;
    const T* z0 = shear_.z[0].data();
    const T* z1 = shear_.z[1].data();
    const T* z2 = dims_ == 3 ? shear_.z[2].data() : nullptr;
    if (moments_.on()) moments_.start({});
    T sum(0.0);
    std::size_t k = 0;
    for (std::int32_t k0 = 0; k0 < n_[0]; ++k0) {
      for (std::int32_t k1 = 0; k1 < n_[1]; ++k1) {
        const std::size_t i1 = static_cast<std::size_t>(k0 * n_[1] + k1);
        const double lw01 = l0[k0] + l1[i1];
        for (std::int32_t k2 = 0; k2 < n_[2]; ++k2, ++k) {
          const double lw = l2 != nullptr ? lw01 + l2[k] : lw01;
          T v;
          if (all_log_) {
            T s(lw);
            for (std::size_t r = 0; r < np; ++r) s += present[r]->acc[static_cast<std::size_t>(present[r]->map[k])];
            v = N::guarded_exp(s, flag);
          } else {
            v = N::guarded_exp(T(lw), flag);
            for (std::size_t r = 0; r < np; ++r) v = v * present[r]->lik[static_cast<std::size_t>(present[r]->map[k])];
          }
          if (flag.raised()) return false;
          post_[k] = v;
          sum += v;
          if (moments_.on()) moments_.add_sheared(v, {z0[k0], z1[i1], z2 != nullptr ? z2[k] : T(0.0)});
        }
      }
    }
    P = sum;
    return true;
  }

  // g = sum over the points of the posterior weight times d log L, each
  // response's parameters on its own grid.
  void case_score() {
    for (auto& v : g_int_) v = T(0.0);
    for (Resp& r : resp_) {
      if (r.count == 0) continue;
      const T* pr = r.pr.data();
      for (std::int32_t q = 0; q < r.m; ++q) {
        const T* row = r.sums.g_row(q);
        T s(0.0);
        for (std::int32_t k = 0; k < r.K; ++k) s += pr[k] * row[k];
        g_int_[static_cast<std::size_t>(r.slot[static_cast<std::size_t>(q)])] = s;
      }
    }
  }

  void set_c(std::int32_t i, std::int32_t j, const T& v) {
    c_int_[i >= j ? packed_index0(i, j) : packed_index0(j, i)] = N::to_double(v);
  }

  // The Hessian of log P: sum_k pi_k (G G' - Q) - g g' within a response;
  // across two responses, G of the one against the other's G weighted by
  // the posterior and summed down to the first one's grid.
  void case_hessian() {
    std::fill(c_int_.begin(), c_int_.end(), 0.0);
    const auto gi = [this](std::int32_t s) -> const T& { return g_int_[static_cast<std::size_t>(s)]; };
    for (Resp& r : resp_) {
      if (r.count == 0) continue;
      const T* pr = r.pr.data();
      for (std::int32_t q = 0; q < r.m; ++q) {
        const T* gq = r.sums.g_row(q);
        for (std::int32_t q2 = 0; q2 <= q; ++q2) {
          const T* gq2 = r.sums.g_row(q2);
          const T* qq = r.sums.q_row(q, q2);
          T s(0.0);
          for (std::int32_t k = 0; k < r.K; ++k) s += pr[k] * (gq[k] * gq2[k] - qq[k]);
          const std::int32_t sa = r.slot[static_cast<std::size_t>(q)], sb = r.slot[static_cast<std::size_t>(q2)];
          set_c(sa, sb, s - gi(sa) * gi(sb));
        }
      }
    }
    for (std::size_t ra = 0; ra < resp_.size(); ++ra) {
      Resp& r = resp_[ra];
      if (r.count == 0) continue;
      for (std::size_t rb = ra + 1; rb < resp_.size(); ++rb) {
        Resp& o = resp_[rb];
        if (o.count == 0) continue;
        const std::size_t K = static_cast<std::size_t>(r.K);
        const std::int32_t* mr = r.map.data();
        const std::int32_t* mo = o.map.data();
        for (std::int32_t q = 0; q < o.m; ++q) {
          T* proj = proj_.data() + static_cast<std::size_t>(q) * K;
          for (std::size_t k = 0; k < K; ++k) proj[k] = T(0.0);
          const T* g = o.sums.g_row(q);
          for (std::int32_t k = 0; k < K_; ++k) proj[mr[k]] += post_[static_cast<std::size_t>(k)] * g[mo[k]];
        }
        for (std::int32_t p = 0; p < r.m; ++p) {
          const T* g = r.sums.g_row(p);
          for (std::int32_t q = 0; q < o.m; ++q) {
            const T* proj = proj_.data() + static_cast<std::size_t>(q) * K;
            T s(0.0);
            for (std::size_t k = 0; k < K; ++k) s += g[k] * proj[k];
            const std::int32_t sa = r.slot[static_cast<std::size_t>(p)], sb = o.slot[static_cast<std::size_t>(q)];
            set_c(sa, sb, s - gi(sa) * gi(sb));
          }
        }
      }
    }
  }

  // The case's score and Hessian in the slots of the model. The
  // equal-scale model's (l22, l21) reach l11 = sqrt(l21^2 + l22^2) through
  // dl11/dl22 = sqrt(1 - rho^2) and dl11/dl21 = rho, with the curvature
  // d2 l11 = (rho^2, -rho sqrt(1 - rho^2), 1 - rho^2) / s.
  bool carry_over() {
    const std::size_t np = static_cast<std::size_t>(a_->npar);
    if (nint_ == a_->npar) {
      for (std::size_t j = 0; j < np; ++j) res_.g[j] = g_int_[j];
      if (ideriv_ == 3) std::copy(c_int_.begin(), c_int_.end(), res_.C.begin());
      return true;
    }
    const std::int32_t b = b_;  // l11 internally; l22 and l21 follow
    struct Term {
      std::int32_t at;
      double by;
    };
    const auto column = [&](std::int32_t p, std::array<Term, 2>& t) -> std::int32_t {
      if (p < b) {
        t[0] = {p, 1.0};
        return 1;
      }
      t[0] = {b, p == b ? eq_root_ : eq_rho_};
      t[1] = {p == b ? b + 1 : b + 2, 1.0};
      return 2;
    };
    for (std::int32_t p = 0; p < a_->npar; ++p) {
      std::array<Term, 2> tp{};
      const std::int32_t terms = column(p, tp);
      T s(0.0);
      for (std::int32_t i = 0; i < terms; ++i)
        s += g_int_[static_cast<std::size_t>(tp[static_cast<std::size_t>(i)].at)] * tp[static_cast<std::size_t>(i)].by;
      res_.g[static_cast<std::size_t>(p)] = s;
    }
    if (ideriv_ < 3) return true;
    const T& g11 = g_int_[static_cast<std::size_t>(b)];
    const bool curved = !(g11 == 0.0);
    // At s = 0 the common scale has no second derivative in (l22, l21).
    if (curved && !(eq_s_ != 0.0)) return false;
    const auto cint = [this](std::int32_t i, std::int32_t j) {
      return c_int_[i >= j ? packed_index0(i, j) : packed_index0(j, i)];
    };
    for (std::int32_t p = 0; p < a_->npar; ++p) {
      std::array<Term, 2> tp{};
      const std::int32_t terms = column(p, tp);
      for (std::int32_t q = 0; q <= p; ++q) {
        std::array<Term, 2> tq{};
        const std::int32_t nq = column(q, tq);
        double s = 0.0;
        for (std::int32_t i = 0; i < terms; ++i)
          for (std::int32_t j = 0; j < nq; ++j)
            s += tp[static_cast<std::size_t>(i)].by * tq[static_cast<std::size_t>(j)].by *
                 cint(tp[static_cast<std::size_t>(i)].at, tq[static_cast<std::size_t>(j)].at);
        if (curved && q >= b) {
          const double h = p == b ? eq_rho_ * eq_rho_ / eq_s_         // (l22, l22)
                           : q == b ? -eq_rho_ * eq_root_ / eq_s_       // (l21, l22)
                                    : (1.0 - eq_rho_ * eq_rho_) / eq_s_;  // (l21, l21)
          s = N::to_double(s + g11 * h);
        }
        res_.C[packed_index0(p, q)] = s;
      }
    }
    return true;
  }

  // ---- trace -----------------------------------------------------------------

  TraceLabel trace_label(std::int32_t j) const {
    if (j <= nx_) return {TraceLabel::coefficient, {}};
    const auto lab = [](std::string_view s) { return TraceLabel{TraceLabel::labelled, s}; };
    const bool three = model_ == ModelKind::trivariate;
    if (at().sigmas.contains(j)) {
      static constexpr std::array<std::string_view, 3> tri = {"sigma1     = ", "sigma2     = ", "sigma3     = "};
      static constexpr std::array<std::string_view, 2> bi = {"sigma1           = ", "sigma2           = "};
      const std::size_t r = static_cast<std::size_t>(at().sigma_of(j - at().sigmas.first + 1) - 1);
      return lab(three ? tri[std::min<std::size_t>(r, 2)] : bi[std::min<std::size_t>(r, 1)]);
    }
    // The random-effect slots after the sigmas: the scales, then the
    // correlations (where carried).
    const std::int32_t slot = j - at().scales.first;
    if (three) {
      static constexpr std::array<std::string_view, 6> re = {
          "scale1     = ", "scale2     = ", "scale3     = ", "rho12   = ", "rho13   = ", "rho23   = "};
      return lab(re[static_cast<std::size_t>(std::clamp(slot, 0, 5))]);
    }
    if (model_ == ModelKind::bivariate_equal_scale) return lab(slot == 0 ? "scale           = " : "rho        = ");
    if (slot == 0) return lab("scale1           = ");
    if (slot == 1) return lab("scale2           = ");
    return lab("rho        = ");
  }

  ModelKind model_ = ModelKind::bivariate;  // bivariate, bivariate_equal_scale or trivariate
  KernelLayout layout_;  // where the parameters sit
  const ParameterLayout& at() const { return layout_.at(); }
  std::int32_t dims_ = 2;
  std::int32_t nx_ = 0, nsig_ = 0, b_ = 0, ideriv_ = 1;
  std::int32_t nint_ = 0;  // internal parameters (one more than npar in the equal-scale model)
  bool correlated_ = false;
  bool all_log_ = true;
  double eq_s_ = 0.0, eq_rho_ = 0.0, eq_root_ = 0.0;

  std::vector<T> est_;
  std::vector<Resp> resp_;
  std::array<std::int32_t, 3> n_{};
  std::int32_t K_ = 1;
  struct GridKey {
    std::array<std::int32_t, 3> n{};
    std::int32_t dims = 0;
    bool correlated = false;
    bool operator==(const GridKey&) const = default;
  };
  GridKey grid_key_;
  bool grids_ready_ = false;
  std::array<CasePoints<T>, 3> points_;
  ShearedPoints<T> shear_;
  bool sheared_ = false;  // the case in hand
  CaseIndex cases_;
  MomentSums<T> moments_;

  std::vector<T> post_;        // full grid: weighted point likelihoods, then posterior weights
  std::vector<T> proj_;        // posterior-weighted G of one response on another's grid
  std::vector<T> g_int_;       // case score, internal slots
  std::vector<double> c_int_;  // case Hessian, internal slots, packed
  CaseResult<T> res_;

  // The twin's double pass: est and the nodes of the case.
  bool double_pass_ = true;
  std::vector<double> estd_;
  std::array<std::vector<double>, 3> zd_;
};

}  // namespace tovik::kernel
