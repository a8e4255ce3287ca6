#pragma once
// The three-level kernel over the number type T: observations in level-2
// cases, level-2 cases in level-3 cases, a standard-normal z2 per level-2
// case and z3 per level-3 case, scaled by s2 and s3:
//   eta_i = x'b_i + s2 z2 + s3 z3,
//   P3 = sum_k3 w3 prod_j P2_j(z3),   P2_j(z3) = sum_k2 w2 L_j(z2, z3).
// A case of the frame is a level-3 case. Parameters: nx coefficients,
// sigma of a linear response, s2, s3 (both absent in the fits without
// random effect).
//
// Per level-3 point the kernel keeps A = prod_j P2_j and the sums over the
// level-2 cases of the gradient and Hessian of log P2_j, G and H; the
// Hessian of log P3 is then sum_k3 pi3 (G G' + H) - g g' with the posterior
// weights pi3 = w3 A / P3. The level-2 cases are walked one at a time, each
// against every level-3 point, so that an observation's x'b is formed once
// per evaluation and the level-2 points stay innermost.
//
// lshmlm (double) and lshmlm_acc (extended range) are the two
// instantiations. In double precision the product A of many level-2
// likelihoods can underflow; the case then fails the range test and the
// evaluation reports it, where the extended-range twin keeps its value.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernels/kernel_frame.hpp"
#include "kernels/kernel_interface.hpp"
#include "kernels/kernel_parts.hpp"
#include "kernels/response_terms.hpp"

namespace tovik::kernel {

template <class T>
class ThreeLevelKernel : public KeptKernel<ThreeLevelKernel<T>> {
  using Kept = KeptKernel<ThreeLevelKernel>;
  friend Kept;
  using Kept::a_;
  using N = NumberPolicy<T>;

  FrameSpec frame_shape() const { return {.m = a_->npar, .ncase = a_->ncase(2), .information_optional = true}; }
  template <class Run>
  void with_evaluator(Run&& run) {
    with_response(kind_, ideriv_ >= 2, [&](auto r, auto dv) {
      constexpr Response R = decltype(r)::value;
      constexpr bool D = decltype(dv)::value;
      run([this](std::int32_t c) { return point_loops<T>([this, c] { return evaluate<R, D>(c); }); });
    });
  }

  bool set_up() {
    KernelArgs& a = *a_;
    const std::int32_t ncase2 = a.ncase(2);
    // The level-3 counts must add up to the level-2 cases, so that no walk
    // leaves the data.
    if (ncase2 < 1 || !common_items_fit(a, 2, ncase2) || !cases_.prepare(a) || !cases_.layout().level3) return false;
    kind_ = response_kind(a.family(1)(1), a.link(1)(1));
    log_form_ = in_log_form(a.link(1)(1));
    nx_ = a.nx;
    nsig_ = kind_ == Response::linear ? 1 : 0;
    if (a.npar == nx_ + nsig_ + 2)
      has_scales_ = true;
    else if (a.npar == nx_ + nsig_)
      has_scales_ = false;
    else
      return false;
    // Without the information an observed-information call needs only
    // what the score needs.
    ideriv_ = a.ideriv == 3 && !a.information_wanted ? 2 : a.ideriv;
    n2_ = a.nmass(1);
    n3_ = a.nmass(2);
    m_ = a.npar;
    sb_ = nx_ + nsig_;

    // Room for the largest level-2 case evaluated.
    const CaseLayout& lay = cases_.layout();
    std::int32_t largest = lay.largest;
    if (a.isel != 0) {
      largest = 0;
      for (std::int32_t c2 = lay.level2_from(a.isel) + 1; c2 <= lay.level2_to(a.isel); ++c2)
        largest = std::max(largest, lay.size(c2));
    }

    est_.resize(static_cast<std::size_t>(m_));
    for (std::int32_t j = 0; j < m_; ++j) est_[static_cast<std::size_t>(j)] = T(a.est[static_cast<std::size_t>(j)]);
    if (nsig_ == 1) lin_ = LinearScale<T>::make(est_[static_cast<std::size_t>(nx_)]);
    if (has_scales_) {
      s2_ = est_[static_cast<std::size_t>(m_ - 2)];
      s3_ = est_[static_cast<std::size_t>(m_ - 1)];
    }

    // The level-2 points are always the plain ones; only the level-3
    // points adapt.
    points2_.resize(n2_);
    points2_.set_plain(*a.quad, 1);
    points3_.resize(n3_);
    points3_.adaptive = a.iadapt > 0;
    if (!points3_.adaptive) points3_.set_plain(*a.quad, 2);
    const std::size_t K2 = static_cast<std::size_t>(n2_);
    const std::size_t K3 = static_cast<std::size_t>(n3_);
    s2z2_.assign(K2, T(0.0));
    if (has_scales_)
      for (std::size_t k = 0; k < K2; ++k) s2z2_[k] = s2_ * points2_.z[k];
    s3z3_.assign(K3, T(0.0));
    for (auto* v : {&accum_, &wl_, &pi2_, &e_, &d_, &h_, &u_, &t_}) v->assign(K2, T(0.0));
    prod_.assign(K2, 1.0);
    // One scale row serves both scales at level 2: each takes the sum of e
    // times its own node.
    sums_.size(has_scales_ ? sb_ + 1 : sb_, n2_, ideriv_);
    A_.assign(K3, T(0.0));
    b_.assign(K3, T(0.0));
    alive_.assign(K3, 0);
    if (ideriv_ >= 2) {
      Gl_.assign(static_cast<std::size_t>(m_) * K3, T(0.0));
      g2_.assign(static_cast<std::size_t>(m_), T(0.0));
    }
    if (ideriv_ == 3) Hl_.assign(packed_index0(m_, 0) * K3, T(0.0));
    rows_.prepare(a, cases_.rows(), largest);
    moments_.prepare(a, {2}, false);
    xb_.assign(static_cast<std::size_t>(std::max(largest, 1)), T(0.0));
    return true;
  }

  template <Response R, bool D>
  bool evaluate(std::int32_t c3) {
    KernelArgs& a = *a_;
    const std::int32_t K3 = n3_;
    points3_.set_for_case(a, 2, c3);
    const T* z3 = points3_.z.data();
    if (has_scales_)
      for (std::int32_t k = 0; k < K3; ++k) s3z3_[static_cast<std::size_t>(k)] = s3_ * z3[k];
    for (std::int32_t k = 0; k < K3; ++k) {
      A_[static_cast<std::size_t>(k)] = T(1.0);
      alive_[static_cast<std::size_t>(k)] = 1;
    }
    for (auto& v : Gl_) v = T(0.0);
    for (auto& v : Hl_) v = T(0.0);
    FlowFlag flag;

    const CaseLayout& lay = cases_.layout();
    for (std::int32_t c2 = lay.level2_from(c3) + 1; c2 <= lay.level2_to(c3); ++c2) {
      const std::int32_t f = lay.start(c2);
      const std::int32_t n = lay.size(c2);
      rows_.fetch(f, n);
      rows_.linear_predictors(est_.data(), n, xb_.data());
      y_ = a.y.data() + f;
      for (std::int32_t k3 = 0; k3 < K3; ++k3) {
        // A level-3 point whose product has reached 0 adds nothing more.
        if (alive_[static_cast<std::size_t>(k3)] == 0) continue;
        T P2(0.0);
        if (!level2_case<R, D>(n, k3, P2, flag)) return false;
        T& A = A_[static_cast<std::size_t>(k3)];
        A *= P2;
        if (!N::positive(A)) {
          A = T(0.0);
          alive_[static_cast<std::size_t>(k3)] = 0;
          continue;
        }
        if constexpr (D) fold_level2(k3, z3[k3], P2);
      }
    }

    if (moments_.on()) moments_.start({points3_.w.data(), nullptr, nullptr});
    T P3(0.0);
    for (std::int32_t k = 0; k < K3; ++k) {
      b_[static_cast<std::size_t>(k)] = A_[static_cast<std::size_t>(k)] * points3_.w[static_cast<std::size_t>(k)];
      P3 += b_[static_cast<std::size_t>(k)];
      if (moments_.on()) moments_.add(A_[static_cast<std::size_t>(k)], {k, 0, 0});
    }
    if (!case_likelihood_usable(P3, a.isel != 0)) return false;
    if (moments_.on() && !moments_.finish(a)) return false;
    res_.P = P3;
    res_.logextra = T(0.0);
    if (ideriv_ < 2) return true;

    for (std::int32_t k = 0; k < K3; ++k) b_[static_cast<std::size_t>(k)] = b_[static_cast<std::size_t>(k)] / P3;
    const std::size_t K = static_cast<std::size_t>(K3);
    for (std::int32_t r = 0; r < m_; ++r) {
      const T* G = Gl_.data() + static_cast<std::size_t>(r) * K;
      T s(0.0);
      for (std::size_t k = 0; k < K; ++k)
        if (alive_[k] != 0) s += b_[k] * G[k];
      res_.g[static_cast<std::size_t>(r)] = s;
    }
    if (ideriv_ < 3) return true;
    for (std::int32_t r = 0; r < m_; ++r) {
      const T* Gr = Gl_.data() + static_cast<std::size_t>(r) * K;
      for (std::int32_t c = 0; c <= r; ++c) {
        const T* Gc = Gl_.data() + static_cast<std::size_t>(c) * K;
        const T* H = Hl_.data() + packed_index0(r, c) * K;
        T s(0.0);
        for (std::size_t k = 0; k < K; ++k)
          if (alive_[k] != 0) s += b_[k] * (Gr[k] * Gc[k] + H[k]);
        res_.C[packed_index0(r, c)] =
            N::to_double(s - res_.g[static_cast<std::size_t>(r)] * res_.g[static_cast<std::size_t>(c)]);
      }
    }
    return true;
  }

  // The likelihood P2 of the level-2 case just fetched (n observations)
  // at level-3 point k3, with the point sums of its level-2 points; false
  // when a guarded exponential overflows.
  template <Response R, bool D>
  bool level2_case(std::int32_t n, std::int32_t k3, T& P2, FlowFlag& flag) {
    const std::int32_t K = n2_;
    T* acc = accum_.data();
    double* prod = prod_.data();
    start_points<R>(log_form_, K, acc, prod);
    if constexpr (D) sums_.clear();
    const double* y = y_;
    const T shift3 = s3z3_[static_cast<std::size_t>(k3)];
    const T* shift2 = has_scales_ ? s2z2_.data() : nullptr;
    for (std::int32_t i = 0; i < n; ++i) {
      const double lf = rows_.logf != nullptr ? rows_.logf[i] : 0.0;
      const T base = has_scales_ ? xb_[static_cast<std::size_t>(i)] + shift3 : xb_[static_cast<std::size_t>(i)];
      if (!observation_terms<R, D>(y[i], lf, base, shift2, K, lin_, acc, prod, e_.data(), d_.data(), h_.data(),
                                   u_.data(), t_.data(), flag))
        return false;
      if constexpr (D)
        add_observation<R>(sums_, rows_.row(i), nx_, has_scales_ ? sb_ : -1, ideriv_ == 3, e_.data(), d_.data(),
                           h_.data(), u_.data(), t_.data(), K);
    }
    close_points<R>(K, acc, prod);
    return point_likelihoods(log_form_, K, acc, points2_.w.data(), wl_.data(), P2, flag);
  }

  // Adds the gradient and (ideriv 3) the Hessian of log P2 of the level-2
  // case just summed to the sums G and H of level-3 point k3 (node z3).
  void fold_level2(std::int32_t k3, const T& z3, const T& P2) {
    const std::int32_t K = n2_;
    const std::size_t K3 = static_cast<std::size_t>(n3_);
    const std::size_t at = static_cast<std::size_t>(k3);
    T* pi = pi2_.data();
    for (std::int32_t k = 0; k < K; ++k) pi[k] = wl_[static_cast<std::size_t>(k)] / P2;
    const T* z2 = points2_.z.data();
    const std::int32_t sb = sb_;

    // Gradient: the rows before the scales as they stand; s2 takes z2 times
    // the sum of e, s3 takes z3 times it.
    for (std::int32_t r = 0; r < sb; ++r) {
      const T* G = sums_.g_row(r);
      T s(0.0);
      for (std::int32_t k = 0; k < K; ++k) s += pi[k] * G[k];
      g2_[static_cast<std::size_t>(r)] = s;
    }
    if (has_scales_) {
      const T* G = sums_.g_row(sb);
      T se(0.0), sze(0.0);
      for (std::int32_t k = 0; k < K; ++k) {
        const T pg = pi[k] * G[k];
        se += pg;
        sze += pg * z2[k];
      }
      g2_[static_cast<std::size_t>(sb)] = sze;
      g2_[static_cast<std::size_t>(sb + 1)] = z3 * se;
    }
    for (std::int32_t r = 0; r < m_; ++r) Gl_[static_cast<std::size_t>(r) * K3 + at] += g2_[static_cast<std::size_t>(r)];
    if (ideriv_ < 3) return;

    auto add = [&](std::int32_t r, std::int32_t c, const T& v) {
      Hl_[packed_index0(r, c) * K3 + at] +=
          v - g2_[static_cast<std::size_t>(r)] * g2_[static_cast<std::size_t>(c)];
    };
    for (std::int32_t r = 0; r < sb; ++r) {
      const T* Gr = sums_.g_row(r);
      for (std::int32_t c = 0; c <= r; ++c) {
        const T* Gc = sums_.g_row(c);
        const T* q = sums_.q_row(r, c);
        T s(0.0);
        for (std::int32_t k = 0; k < K; ++k) s += pi[k] * (Gr[k] * Gc[k] - q[k]);
        add(r, c, s);
      }
    }
    if (!has_scales_) return;
    const T* Gs = sums_.g_row(sb);
    for (std::int32_t c = 0; c < sb; ++c) {
      const T* Gc = sums_.g_row(c);
      const T* q = sums_.q_row(sb, c);
      T s(0.0), sz(0.0);
      for (std::int32_t k = 0; k < K; ++k) {
        const T v = pi[k] * (Gs[k] * Gc[k] - q[k]);
        s += v;
        sz += v * z2[k];
      }
      add(sb, c, sz);
      add(sb + 1, c, z3 * s);
    }
    const T* q = sums_.q_row(sb, sb);
    T s(0.0), sz(0.0), szz(0.0);
    for (std::int32_t k = 0; k < K; ++k) {
      const T v = pi[k] * (Gs[k] * Gs[k] - q[k]);
      const T vz = v * z2[k];
      s += v;
      sz += vz;
      szz += vz * z2[k];
    }
    add(sb, sb, szz);
    add(sb + 1, sb, z3 * sz);
    add(sb + 1, sb + 1, z3 * z3 * s);
  }

  TraceLabel trace_label(std::int32_t j) const {
    if (j <= nx_) return {TraceLabel::coefficient, {}};
    if (nsig_ == 1 && j == nx_ + 1) return {TraceLabel::labelled, "sigma_e   = "};
    if (j == m_ - 1) return {TraceLabel::labelled, "scale2    = "};
    return {TraceLabel::labelled, "scale3    = "};
  }

  Response kind_ = Response::none;
  bool log_form_ = true;
  bool has_scales_ = false;
  std::int32_t nx_ = 0, nsig_ = 0, ideriv_ = 1, n2_ = 1, n3_ = 1, m_ = 0;
  std::int32_t sb_ = 0;  // the first scale's position (from 0): s2, then s3

  std::vector<T> est_;
  LinearScale<T> lin_;
  T s2_{}, s3_{};

  CasePoints<T> points2_, points3_;
  std::vector<T> s2z2_, s3z3_;
  std::vector<T> accum_, wl_, pi2_, e_, d_, h_, u_, t_;
  std::vector<double> prod_;  // deferred logit products (double precision only)
  PointSums<T> sums_;  // of one level-2 case at one level-3 point

  // Per level-3 point: the product A of the level-2 likelihoods, its
  // weight (then posterior weight) b, whether A is still non-zero, and the
  // sums over the level-2 cases of the gradient (m x K3) and Hessian
  // (packed m x K3) of log P2.
  std::vector<T> A_, b_;
  std::vector<char> alive_;
  std::vector<T> Gl_, Hl_;
  std::vector<T> g2_;
  CaseResult<T> res_;

  CaseIndex cases_;
  MomentSums<T> moments_;
  CaseRows rows_;  // of the level-2 case being walked
  const double* y_ = nullptr;
  std::vector<T> xb_;
};

}  // namespace tovik::kernel
