#pragma once
// The ordered-response kernel with one normal random effect per case, over
// the number type T: category probabilities as in ordered_terms.hpp at the
// predictor eta = x'b + s z_k of each mass point, summed in logs into the
// point likelihood L_k, and P_c = sum_k w_k L_k.
// Parameters: nx coefficients, the m - 1 cut points, the scale s.
//
// lshore (double) and lshore_acc (extended range) are the two instantiations.
// The extended-range twin runs a case's observations in double precision
// while every predictor of the case is within +-twin_double_eta and its
// distance to every cut point within +-twin_double_eta (probit:
// +-twin_probit_eta), as twin_double_pass.hpp describes.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "frame/format.hpp"
#include "kernels/kernel_frame.hpp"
#include "kernels/kernel_interface.hpp"
#include "kernels/kernel_parts.hpp"
#include "kernels/ordered_terms.hpp"
#include "kernels/twin_double_pass.hpp"

namespace tovik::kernel {

template <class T>
class OrderedRandomKernel : public KeptKernel<OrderedRandomKernel<T>> {
  TOVIK_KEPT_KERNEL(OrderedRandomKernel);

  FrameSpec frame_shape() const { return {.m = a_->npar, .trace_allowed = true, .information_optional = true}; }

  bool set_up() {
    KernelArgs& a = *a_;
    if (!common_items_fit(a, 1)) return false;
    nx_ = a.nx;
    m_ = a.ncat(1);
    if (m_ < 1 || !layout_.update(a, ModelKind::ordered) || at().scales.count != 1) return false;
    if (!cases_.prepare(a)) return false;
    rows_.prepare(a, cases_.rows(), cases_.largest(a));
    moments_.prepare(a, {1}, false);
    probit_ = a.link(1) == Link::probit;
    ideriv_ = derivative_order(a);
    K_ = a.nmass(1);
    srow_ = at().scales.first - 1;

    copy_estimates(a, est_);
    scale_ = est_[static_cast<std::size_t>(srow_)];

    points_.resize(K_);
    points_.adaptive = a.iadapt > 0;
    if (!points_.adaptive) points_.set_plain(*a.quad, 1);
    const std::size_t k = static_cast<std::size_t>(K_);
    sz_.assign(k, T(0.0));
    accum_.assign(k, T(0.0));
    wl_.assign(k, T(0.0));
    pi_.assign(k, T(0.0));
    terms_.assign(k, CategoryTerm<T>{});
    sums_.size(a.npar, K_, ideriv_);
    xb_.assign(static_cast<std::size_t>(std::max(cases_.largest(a), 1)), T(0.0));
    if constexpr (twin) {
      copy_estimates(a, estd_);
      cut_low_ = cut_high_ = 0.0;
      if (m_ > 1) {
        const auto [lo, hi] = std::minmax_element(estd_.begin() + nx_, estd_.begin() + srow_);
        cut_low_ = *lo;
        cut_high_ = *hi;
      }
      for (auto* v : {&zd_, &szd_, &accd_}) v->assign(k, 0.0);
      xbd_.assign(xb_.size(), 0.0);
      scratch_.assign(k + static_cast<std::size_t>(a.npar), 0.0);
      termsd_.assign(k, CategoryTerm<double>{});
      sumsd_.size(a.npar, K_, ideriv_);
      if (!points_.adaptive) set_double_points();
    }
    return true;
  }

  // The twin's nodes and random-effect terms in double precision.
  void set_double_points() {
    const double s = estd_[static_cast<std::size_t>(srow_)];
    for (std::size_t k = 0; k < zd_.size(); ++k) {
      zd_[k] = N::to_double(points_.z[k]);
      szd_[k] = s * zd_[k];
    }
  }

  bool evaluate(std::int32_t c) {
    KernelArgs& a = *a_;
    const std::int32_t K = K_;
    const std::int32_t f = cases_.start(c);
    const std::int32_t n = cases_.size(c);
    rows_.fetch(f, n);
    const double* y = a.y.data() + f;

    points_.set_for_case(a, 1, c);
    const T* z = points_.z.data();
    T* acc = accum_.data();
    const bool in_double = observations_in_double(n, y, acc);
    if (!in_double) {
      for (std::int32_t k = 0; k < K; ++k) sz_[static_cast<std::size_t>(k)] = scale_ * z[k];
      rows_.linear_predictors(est_.data(), n, xb_.data());
      if (!observations(n, y, xb_.data(), est_.data() + nx_, sz_.data(), acc, terms_.data(), sums_)) return false;
    }

    const T* w = points_.w.data();
    if (moments_.on()) moments_.start({w, nullptr, nullptr});
    FlowFlag flag;
    T P(0.0);
    for (std::int32_t k = 0; k < K; ++k) {
      const T L = N::guarded_exp(acc[k], flag);
      if (flag.raised()) return false;
      wl_[static_cast<std::size_t>(k)] = w[k] * L;
      P += wl_[static_cast<std::size_t>(k)];
      if (moments_.on()) moments_.add(L, {k, 0, 0});
    }
    if (!case_likelihood_usable(P, a.isel != 0)) return false;
    if (moments_.on() && !moments_.finish(a)) return false;
    res_.P = P;
    res_.logextra = 0.0;
    if (ideriv_ < 2) return true;

    for (std::int32_t k = 0; k < K; ++k) pi_[static_cast<std::size_t>(k)] = wl_[static_cast<std::size_t>(k)] / P;
    if (in_double) {
      if constexpr (twin) twin_case_sums(sumsd_, sums_, pi_, ideriv_, scratch_.data(), res_);
      return true;
    }
    scale_row_times_nodes(sums_, srow_, srow_, z, ideriv_ == 3);
    point_score(sums_, pi_, res_.g);
    if (ideriv_ == 3) point_hessian(sums_, pi_, res_.g, res_.C);
    return true;
  }

  // The observations of a case at the points, in the number type S: the
  // logarithms of the point likelihoods summed into acc, the derivative sums
  // into sums (the scale's rows not yet times the nodes). xb: the
  // observations' x'b, sz: the random-effect term of each point.
  template <class S>
  bool observations(std::int32_t n, const double* y, const S* xb, const S* cut, const S* sz, S* acc,
                    CategoryTerm<S>* tk, PointSums<S>& sums) {
    using NS = NumberPolicy<S>;
    const std::int32_t K = K_;
    for (std::int32_t k = 0; k < K; ++k) acc[k] = 0.0;
    if (ideriv_ >= 2) sums.clear();
    FlowFlag flag;
    for (std::int32_t i = 0; i < n; ++i) {
      const std::int32_t y_cat = response_category(y[i], m_);
      if (y_cat == 0) return false;
      for (std::int32_t k = 0; k < K; ++k) {
        const S eta = xb[i] + sz[k];
        // A predictor beyond the exponential's range fails the case under
        // either link; the twin's double pass takes none.
        if constexpr (!(twin && std::is_same_v<S, double>)) {
          NS::guarded_exp(eta, flag);
          if (flag.raised()) return false;
        }
        if (!category_term(probit_, y_cat, m_, cut, eta, ideriv_, tk[k], flag)) return false;
        acc[k] += NS::log(tk[k].P);
      }
      if (ideriv_ >= 2) add_observation(sums, tk, rows_.row(i), y_cat);
    }
    return true;
  }

  // The twin's observations of the case in double precision when every
  // predictor and its distance to each cut point (the whole range of them,
  // not only those next to the observed category) allow it; the logarithms
  // of the point likelihoods are left in acc, the derivative sums in sumsd_
  // (with the scale's rows times the nodes). A case the double pass cannot
  // take, or fails, is left to the evaluation in T.
  bool observations_in_double(std::int32_t n, const double* y, T* acc) {
    if constexpr (!twin) {
      return false;
    } else {
      if (points_.adaptive) set_double_points();
      rows_.linear_predictors(estd_.data(), n, xbd_.data());
      double xlo = HUGE_VAL, xhi = -HUGE_VAL, slo = HUGE_VAL, shi = -HUGE_VAL;
      for (std::int32_t i = 0; i < n; ++i) {
        xlo = std::min(xlo, xbd_[static_cast<std::size_t>(i)]);
        xhi = std::max(xhi, xbd_[static_cast<std::size_t>(i)]);
      }
      for (double v : szd_) {
        slo = std::min(slo, v);
        shi = std::max(shi, v);
      }
      const double eta_low = xlo + slo, eta_high = xhi + shi;
      const double reach = probit_ ? twin_probit_eta : twin_double_eta;
      if (!(PredictorBounds{}.holds(eta_low, eta_high) &&
            PredictorBounds{-reach, reach}.holds(cut_low_ - eta_high, cut_high_ - eta_low)))
        return false;
      if (!observations(n, y, xbd_.data(), estd_.data() + nx_, szd_.data(), accd_.data(), termsd_.data(), sumsd_))
        return false;
      if (!twin_sums_finite(accd_.data(), K_, sumsd_)) return false;
      for (std::int32_t k = 0; k < K_; ++k) acc[k] = T(accd_[static_cast<std::size_t>(k)]);
      if (ideriv_ >= 2) scale_row_times_nodes(sumsd_, srow_, srow_, zd_.data(), ideriv_ == 3);
      return true;
    }
  }

  // One observation's terms at every point into the point sums: the first
  // derivatives of log L_k, and with ideriv 3 the negative second ones. The
  // scale's rows hold the sums over the observations until the case ends.
  template <class S>
  void add_observation(PointSums<S>& sums, const CategoryTerm<S>* tk, const double* xi, std::int32_t y_cat) {
    const std::int32_t K = K_;
    const bool has_hi = tk[0].has_hi;
    const bool has_lo = tk[0].has_lo;
    const std::int32_t hi = nx_ + y_cat - 1;  // c_y
    const std::int32_t lo = hi - 1;           // c_{y-1}

    for (std::int32_t j = 0; j < nx_; ++j) {
      S* row = sums.g_row(j);
      const double xj = xi[j];
      for (std::int32_t k = 0; k < K; ++k) row[k] += tk[k].a * xj;
    }
    if (has_hi) {
      S* row = sums.g_row(hi);
      for (std::int32_t k = 0; k < K; ++k) row[k] += tk[k].bhi;
    }
    if (has_lo) {
      S* row = sums.g_row(lo);
      for (std::int32_t k = 0; k < K; ++k) row[k] += tk[k].blo;
    }
    {
      S* row = sums.g_row(srow_);
      for (std::int32_t k = 0; k < K; ++k) row[k] += tk[k].a;
    }
    if (ideriv_ < 3) return;

    for (std::int32_t j = 0; j < nx_; ++j) {
      for (std::int32_t l = 0; l <= j; ++l) {
        S* q = sums.q_row(j, l);
        const double xx = xi[l] * xi[j];
        for (std::int32_t k = 0; k < K; ++k) q[k] += tk[k].d * xx;
      }
    }
    if (has_hi) {
      for (std::int32_t l = 0; l < nx_; ++l) {
        S* q = sums.q_row(hi, l);
        const double xl = xi[l];
        for (std::int32_t k = 0; k < K; ++k) q[k] += tk[k].qhi * xl;
      }
      S* q = sums.q_row(hi, hi);
      for (std::int32_t k = 0; k < K; ++k) q[k] += tk[k].rhi;
    }
    if (has_lo) {
      for (std::int32_t l = 0; l < nx_; ++l) {
        S* q = sums.q_row(lo, l);
        const double xl = xi[l];
        for (std::int32_t k = 0; k < K; ++k) q[k] += tk[k].qlo * xl;
      }
      S* q = sums.q_row(lo, lo);
      for (std::int32_t k = 0; k < K; ++k) q[k] += tk[k].rlo;
    }
    if (has_hi && has_lo) {
      S* q = sums.q_row(hi, lo);
      for (std::int32_t k = 0; k < K; ++k) q[k] += tk[k].rhl;
    }
    for (std::int32_t l = 0; l < nx_; ++l) {
      S* q = sums.q_row(srow_, l);
      const double xl = xi[l];
      for (std::int32_t k = 0; k < K; ++k) q[k] += tk[k].d * xl;
    }
    if (has_hi) {
      S* q = sums.q_row(srow_, hi);
      for (std::int32_t k = 0; k < K; ++k) q[k] += tk[k].qhi;
    }
    if (has_lo) {
      S* q = sums.q_row(srow_, lo);
      for (std::int32_t k = 0; k < K; ++k) q[k] += tk[k].qlo;
    }
    S* q = sums.q_row(srow_, srow_);
    for (std::int32_t k = 0; k < K; ++k) q[k] += tk[k].d;
  }

  TraceLabel trace_label(std::int32_t j) {
    if (j <= nx_) return {TraceLabel::coefficient, {}};
    if (at().scales.contains(j)) return {TraceLabel::labelled, "scale = "};
    label_ = Line().A("cut(").I(3, j - at().cuts(1).first + 1).A(") = ").str();
    return {TraceLabel::labelled, label_};
  }

  CaseIndex cases_;
  CaseRows rows_;
  bool probit_ = false;
  KernelLayout layout_;  // where the parameters sit
  const ParameterLayout& at() const { return layout_.at(); }
  std::int32_t nx_ = 0, m_ = 1, ideriv_ = 1, K_ = 1, srow_ = 0;
  std::vector<T> est_;
  T scale_{};
  CasePoints<T> points_;
  std::vector<T> sz_, accum_, wl_, pi_;
  std::vector<CategoryTerm<T>> terms_;  // one observation's terms at each point
  std::vector<T> xb_;
  PointSums<T> sums_;
  MomentSums<T> moments_;
  CaseResult<T> res_;
  std::string label_;

  // The twin's double pass: est, the range of the cut points, the nodes,
  // the random-effect terms and accumulators of the points, the predictors
  // of a case, scratch of the case sums (K + npar).
  std::vector<double> estd_;
  double cut_low_ = 0.0, cut_high_ = 0.0;
  std::vector<double> zd_, szd_, accd_, xbd_, scratch_;
  std::vector<CategoryTerm<double>> termsd_;
  PointSums<double> sumsd_;
};

}  // namespace tovik::kernel
