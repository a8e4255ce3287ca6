#pragma once
// The DEPENDENT kernel over the number type T: one response per
// observation, of one family and link, and one normal random effect per
// case that enters the predictor of a kind-1 observation (risk 1) times the
// scale s1 and that of a kind-2 observation (risk 2) times s2:
//   eta_i = x'b_i + s_{risk(i)} z_k,   P_c = sum_k w_k L_k.
// Parameters: nx coefficients (the predictor sums over all of them whatever
// the kind), sigma of a linear response, s1, s2 (both absent in the fits
// without random effect).
//
// The scales' second-order sums are kept per kind (d x, u and d of the
// observations of that kind), which is the exact Hessian whatever columns
// the two kinds share; with the usual layout, each kind in its own block of
// columns and zeros in the other's, it is the same as splitting the
// coefficients at nx1.
//
// lshdep (double) and lshdep_acc (extended range) are the two instantiations.
// The extended-range twin runs a case's observations in double precision
// while every predictor of the case is within the bounds of its response
// kind, as twin_double_pass.hpp describes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "kernels/kernel_frame.hpp"
#include "kernels/kernel_interface.hpp"
#include "kernels/kernel_parts.hpp"
#include "kernels/response_terms.hpp"
#include "kernels/twin_double_pass.hpp"

namespace tovik::kernel {

template <class T>
class DependentKernel : public KeptKernel<DependentKernel<T>> {
  TOVIK_KEPT_KERNEL(DependentKernel);

  FrameSpec frame_shape() const { return {.m = a_->npar, .information_optional = true}; }
  template <class Run>
  void with_evaluator(Run&& run) {
    with_response(response_.kind, ideriv_ >= 2, [&](auto r, auto dv) {
      constexpr Response R = decltype(r)::value;
      constexpr bool D = decltype(dv)::value;
      run([this](std::int32_t c) { return evaluate<R, D>(c); });
    });
  }

  bool set_up() {
    KernelArgs& a = *a_;
    if (!common_items_fit(a, 1)) return false;
    // Every observation walked must be of kind 1 or 2, since the per-kind
    // sums have no other slot.
    if (!cases_.prepare(a) || !cases_.layout().risks_within(2, false)) return false;
    if (!response_.set_up(a, ModelKind::dependent)) return false;
    ideriv_ = derivative_order(a);
    npoints_ = a.nmass(1);

    copy_estimates(a, est_);
    if (response_.nsig == 1) lin_ = LinearScale<T>::make(est_[static_cast<std::size_t>(at().sigmas.first - 1)]);
    if (response_.has_scales) {
      scale_[0] = est_[static_cast<std::size_t>(at().scales.at(1) - 1)];
      scale_[1] = est_[static_cast<std::size_t>(at().scales.at(2) - 1)];
    }

    points_.resize(npoints_);
    points_.adaptive = a.iadapt > 0;
    if (!points_.adaptive) points_.set_plain(*a.quad, 1);
    const std::size_t K = static_cast<std::size_t>(npoints_);
    for (auto& s : sz_) s.assign(K, T(0.0));
    for (auto* v : {&accum_, &wl_, &pi_, &e_, &d_, &h_, &u_, &t_}) v->assign(K, T(0.0));
    prod_.assign(K, 1.0);
    sums_.size(a.npar, npoints_, ideriv_);
    const std::int32_t largest = cases_.largest(a);
    rows_.prepare(a, cases_.rows(), largest);
    moments_.prepare(a, {1}, false);
    xb_.assign(static_cast<std::size_t>(std::max(largest, 1)), T(0.0));
    if constexpr (twin) {
      copy_estimates(a, estd_);
      if (response_.nsig == 1) lind_ = LinearScale<double>::make(estd_[static_cast<std::size_t>(response_.nx)]);
      for (auto* v : {&accd_, &prodd_, &zd_}) v->assign(K, 0.0);
      for (auto& v : szd_) v.assign(2 * K, 0.0);
      termsd_.assign(5 * K, 0.0);
      scratch_.assign(K + static_cast<std::size_t>(a.npar), 0.0);
      xbd_.assign(xb_.size(), 0.0);
      sumsd_.size(a.npar, npoints_, ideriv_);
      if (!points_.adaptive) set_double_points();
    }
    return true;
  }

  // The double pass's nodes and the shifts of both scales at them, once per
  // evaluation with plain points, per case with adapted ones.
  void set_double_points() {
    if constexpr (twin) {
      const std::size_t K = static_cast<std::size_t>(npoints_);
      double* zd = zd_.data();
      for (std::size_t k = 0; k < K; ++k) zd[k] = N::to_double(points_.z[k]);
      if (response_.has_scales) {
        const std::int32_t s1 = response_.nx + response_.nsig;
        for (std::size_t r = 0; r < 2; ++r) {
          double* sz = szd_[r].data();
          const double s = estd_[static_cast<std::size_t>(s1) + r];
          for (std::size_t k = 0; k < K; ++k) sz[k] = s * zd[k];
          shiftsd_[r].set(sz, npoints_, sz + K);
        }
      } else {
        for (auto& sh : shiftsd_) sh.set(nullptr, npoints_, nullptr);
      }
    }
  }

  template <Response R, bool D>
  bool evaluate(std::int32_t c) {
    KernelArgs& a = *a_;
    const std::int32_t K = npoints_;
    const std::int32_t f = cases_.start(c);
    const std::int32_t n = cases_.size(c);
    rows_.fetch(f, n);
    const double* y = a.y.data() + f;
    const std::int32_t* risk = a.risk.data() + f;

    points_.set_for_case(a, 1, c);
    const T* z = points_.z.data();
    T* acc = accum_.data();
    const bool in_double = observations_in_double<R, D>(n, y, risk, acc);
    if (!in_double && !observations<R, D>(n, y, risk, acc)) return false;

    const bool log_form = response_.log_form || in_double;
    FlowFlag flag;
    T P;
    if (!point_likelihoods(log_form, K, acc, points_.w.data(), wl_.data(), P, flag)) return false;
    if (!case_likelihood_usable(P, a.isel != 0)) return false;
    if (moments_.on() && !moment_sums(log_form, K, acc)) return false;
    res_.P = P;
    res_.logextra = T(0.0);
    if (ideriv_ < 2) return true;

    for (std::int32_t k = 0; k < K; ++k) pi_[static_cast<std::size_t>(k)] = wl_[static_cast<std::size_t>(k)] / P;
    if (in_double) {
      if constexpr (twin) twin_case_sums(sumsd_, sums_, pi_, ideriv_, scratch_.data(), res_);
      return true;
    }
    scale_rows_times_nodes(sums_, z);
    point_score(sums_, pi_, res_.g);
    if (ideriv_ == 3) point_hessian(sums_, pi_, res_.g, res_.C);
    return true;
  }

  // Each scale's predictor derivative is the node: its rows take z_k (z_k^2
  // where a scale meets a scale) once the observations are summed.
  template <class S>
  void scale_rows_times_nodes(PointSums<S>& s, const S* z) const {
    if (!response_.has_scales) return;
    const std::int32_t s1 = response_.nx + response_.nsig;
    for (std::int32_t sr = s1; sr <= s1 + 1; ++sr) scale_row_times_nodes(s, sr, s1, z, ideriv_ == 3);
  }

  // The observations of case (f, n) at the points in T: the logarithms (or
  // products) of the point likelihoods in acc, the derivative sums in sums_.
  template <Response R, bool D>
  bool observations(std::int32_t n, const double* y, const std::int32_t* risk, T* acc) {
    const std::int32_t K = npoints_;
    rows_.linear_predictors(est_.data(), n, xb_.data());
    const T* z = points_.z.data();
    if (response_.has_scales)
      for (int r = 0; r < 2; ++r)
        for (std::int32_t k = 0; k < K; ++k) sz_[r][static_cast<std::size_t>(k)] = scale_[r] * z[k];
    double* prod = prod_.data();
    start_points<R>(response_.log_form, K, acc, prod);
    if constexpr (D) sums_.clear();
    FlowFlag flag;

    const std::int32_t s1 = response_.nx + response_.nsig;  // the scales' rows: s1, then s2
    for (std::int32_t i = 0; i < n; ++i) {
      const double lf = rows_.logf != nullptr ? rows_.logf[i] : 0.0;
      const std::int32_t kind = risk[i] - 1;
      const T* shift = response_.has_scales ? sz_[kind].data() : nullptr;
      if (!observation_terms<R, D>(y[i], lf, xb_[static_cast<std::size_t>(i)], shift, K, lin_, acc, prod, e_.data(),
                                   d_.data(), h_.data(), u_.data(), t_.data(), flag))
        return false;
      // Each observation feeds the sums of its own kind's scale only: the
      // two scales never meet in one observation, so (s2, s1) stays 0.
      if constexpr (D)
        add_observation<R>(sums_, rows_.row(i), response_.nx, response_.has_scales ? s1 + kind : -1, ideriv_ == 3, e_.data(), d_.data(),
                           h_.data(), u_.data(), t_.data(), K);
    }
    close_points<R>(K, acc, prod);
    return true;
  }

  // The twin's observations of case (f, n) in double precision when every
  // predictor allows it; the logarithms of the point likelihoods are left in
  // acc, the derivative sums in sumsd_ (with the scales' rows times the
  // nodes).
  template <Response R, bool D>
  bool observations_in_double(std::int32_t n, const double* y, const std::int32_t* risk, T* acc) {
    if constexpr (!twin || R == Response::none) {
      return false;
    } else {
      const std::size_t K = static_cast<std::size_t>(npoints_);
      double* accd = accd_.data();
      double* prod = prodd_.data();
      double* zd = zd_.data();
      double* xb = xbd_.data();
      auto row = [&](std::size_t r) { return termsd_.data() + r * K; };
      double *e = row(0), *d = row(1), *h = row(2), *u = row(3), *t = row(4);
      if constexpr (R == Response::linear)
        if (!twin_linear_fits(estd_[static_cast<std::size_t>(response_.nx)], y, n)) return false;
      rows_.linear_predictors(estd_.data(), n, xb);
      const std::int32_t s1 = response_.nx + response_.nsig;
      if (points_.adaptive) set_double_points();
      constexpr PredictorBounds bounds = twin_predictor_bounds<R>();
      for (std::int32_t i = 0; i < n; ++i) {
        const PointShifts<double>& sh = shiftsd_[static_cast<std::size_t>(risk[i] - 1)];
        if (!bounds.holds(xb[i] + sh.low, xb[i] + sh.high)) return false;
      }
      const std::int32_t Ki = npoints_;
      start_points<R>(true, Ki, accd, prod);
      if constexpr (D) sumsd_.clear();
      FlowFlag flag;
      for (std::int32_t i = 0; i < n; ++i) {
        const double lf = rows_.logf != nullptr ? rows_.logf[i] : 0.0;
        const std::int32_t kind = risk[i] - 1;
        twin_observation_terms<R, D>(y[i], lf, xb[i], shiftsd_[static_cast<std::size_t>(kind)], Ki, lind_, accd, prod,
                                     e, d, h, u, t, flag);
        if constexpr (D)
          add_observation<R>(sumsd_, rows_.row(i), response_.nx, response_.has_scales ? s1 + kind : -1, ideriv_ == 3, e, d, h, u, t, Ki);
      }
      close_points<R>(Ki, accd, prod);
      if (!twin_sums_finite(accd, Ki, sumsd_)) return false;
      for (std::size_t k = 0; k < K; ++k) acc[k] = T(accd[k]);
      if constexpr (D) scale_rows_times_nodes(sumsd_, zd);
      return true;
    }
  }

  // The posterior moment sums from the point likelihoods just formed (each
  // L as point_likelihoods formed it).
  bool moment_sums(bool log_form, std::int32_t K, const T* acc) {
    FlowFlag flag;
    moments_.start({points_.w.data(), nullptr, nullptr});
    for (std::int32_t k = 0; k < K; ++k) moments_.add(log_form ? N::guarded_exp(acc[k], flag) : acc[k], {k, 0, 0});
    return moments_.finish(*a_);
  }

  TraceLabel trace_label(std::int32_t j) const {
    if (j <= response_.nx) return {TraceLabel::coefficient, {}};
    if (at().sigmas.contains(j)) return {TraceLabel::labelled, "sigma_e   = "};
    if (j == at().scales.first) return {TraceLabel::labelled, "scale1    = "};
    return {TraceLabel::labelled, "scale2    = "};
  }

  OneResponse response_;
  const ParameterLayout& at() const { return response_.at(); }
  std::int32_t ideriv_ = 1, npoints_ = 1;

  std::vector<T> est_;
  LinearScale<T> lin_;
  T scale_[2]{};

  CasePoints<T> points_;
  std::vector<T> sz_[2];
  std::vector<T> accum_, wl_, pi_, e_, d_, h_, u_, t_;
  std::vector<double> prod_;  // deferred logit products (double precision only)
  PointSums<T> sums_;
  CaseResult<T> res_;

  CaseIndex cases_;
  CaseRows rows_;
  MomentSums<T> moments_;
  std::vector<T> xb_;

  // The twin's double pass: est, sigma's terms, the point accumulators,
  // logit products and nodes, each kind's shifts (and their growth), the
  // rows e, d, h, u, t of one observation, scratch of the case sums (K +
  // npar), the predictors of a case, and the point sums.
  std::vector<double> estd_, accd_, prodd_, zd_, szd_[2], termsd_, scratch_, xbd_;
  LinearScale<double> lind_;
  PointShifts<double> shiftsd_[2];
  PointSums<double> sumsd_;
};

}  // namespace tovik::kernel
