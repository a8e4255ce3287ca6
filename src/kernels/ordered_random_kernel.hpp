#pragma once
// The ordered-response kernel with one normal random effect per case, over
// the number type T: category probabilities as in ordered_terms.hpp at the
// predictor eta = x'b + s z_k of each mass point, summed in logs into the
// point likelihood L_k, and P_c = sum_k w_k L_k.
// Parameters: nx coefficients, the m - 1 cut points, the scale s.
//
// lshore (double) and lshore_acc (extended range) are the two instantiations.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/format.hpp"
#include "kernels/kernel_frame.hpp"
#include "kernels/kernel_interface.hpp"
#include "kernels/kernel_parts.hpp"
#include "kernels/ordered_terms.hpp"

namespace tovik::kernel {

template <class T>
class OrderedRandomKernel : public KeptKernel<OrderedRandomKernel<T>> {
  using Kept = KeptKernel<OrderedRandomKernel>;
  friend Kept;
  using Kept::a_;
  using N = NumberPolicy<T>;

  FrameSpec frame_shape() const { return {.m = a_->npar, .trace_allowed = true, .information_optional = true}; }

  bool set_up() {
    KernelArgs& a = *a_;
    if (!common_items_fit(a, 1)) return false;
    nx_ = a.nx;
    m_ = a.ncat(1);
    if (m_ < 1 || a.npar != nx_ + m_) return false;
    if (!cases_.prepare(a)) return false;
    rows_.prepare(a, cases_.rows(), cases_.largest(a));
    moments_.prepare(a, {1}, false);
    probit_ = a.link(1)(1) == 'p';
    // Without the information an observed-information call needs only
    // what the score needs.
    ideriv_ = a.ideriv == 3 && !a.information_wanted ? 2 : a.ideriv;
    K_ = a.nmass(1);
    srow_ = a.npar - 1;

    est_.resize(static_cast<std::size_t>(a.npar));
    for (std::int32_t j = 0; j < a.npar; ++j) est_[static_cast<std::size_t>(j)] = T(a.est[static_cast<std::size_t>(j)]);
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
    return true;
  }

  bool evaluate(std::int32_t c) {
    KernelArgs& a = *a_;
    const std::int32_t K = K_;
    const std::int32_t f = cases_.start(c);
    const std::int32_t n = cases_.size(c);
    rows_.fetch(f, n);
    const double* y = a.y.data() + f;
    const double* rows = rows_.rows;
    const double* offs = rows_.offs;
    const bool offset = a.ioff(1) != 0;
    const T* est = est_.data();
    const T* cut = est + nx_;

    points_.set_for_case(a, 1, c);
    const T* z = points_.z.data();
    for (std::int32_t k = 0; k < K; ++k) sz_[static_cast<std::size_t>(k)] = scale_ * z[k];
    for (auto& v : accum_) v = 0.0;
    if (ideriv_ >= 2) sums_.clear();
    FlowFlag flag;
    T* acc = accum_.data();
    CategoryTerm<T>* tk = terms_.data();

    for (std::int32_t i = 0; i < n; ++i) {
      const double* xi = rows + static_cast<std::size_t>(i) * static_cast<std::size_t>(nx_);
      T xb(0.0);
      for (std::int32_t j = 0; j < nx_; ++j) xb += est[j] * xi[j];
      if (offset) xb += offs[i];
      const std::int32_t y_cat = response_category(y[i], m_);
      if (y_cat == 0) return false;
      for (std::int32_t k = 0; k < K; ++k) {
        const T eta = xb + sz_[static_cast<std::size_t>(k)];
        // A predictor beyond the exponential's range fails the case under
        // either link.
        N::guarded_exp(eta, flag);
        if (flag.raised()) return false;
        if (!category_term(probit_, y_cat, m_, cut, eta, ideriv_, tk[k], flag)) return false;
        acc[k] += N::log(tk[k].P);
      }
      if (ideriv_ >= 2) add_observation(xi, y_cat);
    }

    const T* w = points_.w.data();
    if (moments_.on()) moments_.start({w, nullptr, nullptr});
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
    // The scale's predictor derivative is the node: its row gets z_k (and
    // z_k^2 on the diagonal) now that the observations are summed.
    T* g = sums_.g_row(srow_);
    for (std::int32_t k = 0; k < K; ++k) g[k] = z[k] * g[k];
    if (ideriv_ == 3) {
      for (std::int32_t l = 0; l < srow_; ++l) {
        T* q = sums_.q_row(srow_, l);
        for (std::int32_t k = 0; k < K; ++k) q[k] = z[k] * q[k];
      }
      T* q = sums_.q_row(srow_, srow_);
      for (std::int32_t k = 0; k < K; ++k) q[k] = z[k] * z[k] * q[k];
    }
    point_score(sums_, pi_, res_.g);
    if (ideriv_ == 3) point_hessian(sums_, pi_, res_.g, res_.C);
    return true;
  }

  // One observation's terms at every point into the point sums: the first
  // derivatives of log L_k, and with ideriv 3 the negative second ones. The
  // scale's rows hold the sums over the observations until the case ends.
  void add_observation(const double* xi, std::int32_t y_cat) {
    const std::int32_t K = K_;
    const CategoryTerm<T>* tk = terms_.data();
    const bool has_hi = tk[0].has_hi;
    const bool has_lo = tk[0].has_lo;
    const std::int32_t hi = nx_ + y_cat - 1;  // c_y
    const std::int32_t lo = hi - 1;           // c_{y-1}

    for (std::int32_t j = 0; j < nx_; ++j) {
      T* row = sums_.g_row(j);
      const double xj = xi[j];
      for (std::int32_t k = 0; k < K; ++k) row[k] += tk[k].a * xj;
    }
    if (has_hi) {
      T* row = sums_.g_row(hi);
      for (std::int32_t k = 0; k < K; ++k) row[k] += tk[k].bhi;
    }
    if (has_lo) {
      T* row = sums_.g_row(lo);
      for (std::int32_t k = 0; k < K; ++k) row[k] += tk[k].blo;
    }
    {
      T* row = sums_.g_row(srow_);
      for (std::int32_t k = 0; k < K; ++k) row[k] += tk[k].a;
    }
    if (ideriv_ < 3) return;

    for (std::int32_t j = 0; j < nx_; ++j) {
      for (std::int32_t l = 0; l <= j; ++l) {
        T* q = sums_.q_row(j, l);
        const double xx = xi[l] * xi[j];
        for (std::int32_t k = 0; k < K; ++k) q[k] += tk[k].d * xx;
      }
    }
    if (has_hi) {
      for (std::int32_t l = 0; l < nx_; ++l) {
        T* q = sums_.q_row(hi, l);
        const double xl = xi[l];
        for (std::int32_t k = 0; k < K; ++k) q[k] += tk[k].qhi * xl;
      }
      T* q = sums_.q_row(hi, hi);
      for (std::int32_t k = 0; k < K; ++k) q[k] += tk[k].rhi;
    }
    if (has_lo) {
      for (std::int32_t l = 0; l < nx_; ++l) {
        T* q = sums_.q_row(lo, l);
        const double xl = xi[l];
        for (std::int32_t k = 0; k < K; ++k) q[k] += tk[k].qlo * xl;
      }
      T* q = sums_.q_row(lo, lo);
      for (std::int32_t k = 0; k < K; ++k) q[k] += tk[k].rlo;
    }
    if (has_hi && has_lo) {
      T* q = sums_.q_row(hi, lo);
      for (std::int32_t k = 0; k < K; ++k) q[k] += tk[k].rhl;
    }
    for (std::int32_t l = 0; l < nx_; ++l) {
      T* q = sums_.q_row(srow_, l);
      const double xl = xi[l];
      for (std::int32_t k = 0; k < K; ++k) q[k] += tk[k].d * xl;
    }
    if (has_hi) {
      T* q = sums_.q_row(srow_, hi);
      for (std::int32_t k = 0; k < K; ++k) q[k] += tk[k].qhi;
    }
    if (has_lo) {
      T* q = sums_.q_row(srow_, lo);
      for (std::int32_t k = 0; k < K; ++k) q[k] += tk[k].qlo;
    }
    T* q = sums_.q_row(srow_, srow_);
    for (std::int32_t k = 0; k < K; ++k) q[k] += tk[k].d;
  }

  TraceLabel trace_label(std::int32_t j) {
    if (j <= nx_) return {TraceLabel::coefficient, {}};
    if (j == a_->npar) return {TraceLabel::labelled, "scale = "};
    label_ = Line().A("cut(").I(3, j - nx_).A(") = ").str();
    return {TraceLabel::labelled, label_};
  }

  CaseIndex cases_;
  CaseRows rows_;
  bool probit_ = false;
  std::int32_t nx_ = 0, m_ = 1, ideriv_ = 1, K_ = 1, srow_ = 0;
  std::vector<T> est_;
  T scale_{};
  CasePoints<T> points_;
  std::vector<T> sz_, accum_, wl_, pi_;
  std::vector<CategoryTerm<T>> terms_;  // one observation's terms at each point
  PointSums<T> sums_;
  MomentSums<T> moments_;
  CaseResult<T> res_;
  std::string label_;
};

}  // namespace tovik::kernel
