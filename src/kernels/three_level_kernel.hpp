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
//
// The twin walks a level-3 case in double precision whenever every
// predictor of the case allows it (twin_double_pass.hpp, with the largest
// and smallest level-2 and level-3 terms): the observations' terms, the
// logarithms of the level-2 point likelihoods and the derivative sums of
// every level-2 case are then doubles, and only the point likelihoods, P2,
// A, P3 and the posterior weights of both levels are formed in `acc`. The
// folds over the level-2 points and the case sums over the level-3 points
// take those weights in double, when the largest of them reaches
// twin_double_weight; any other case is walked wholly in `acc`.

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
class ThreeLevelKernel : public KeptKernel<ThreeLevelKernel<T>> {
  TOVIK_KEPT_KERNEL(ThreeLevelKernel);

 public:
  // For the next call (run_kept): the work arrays stay as they are.
  // in_double false: the twin walks every case wholly in `acc` (to compare
  // its double walk with).
  void bind(KernelArgs& a, bool in_double = true) {
    Kept::bind(a);
    in_double_ = in_double;
  }

 private:
  // What the walk of a level-3 case works on, in the number type S of its
  // observations: T, or double in the twin's double walk.
  template <class S>
  struct Walk {
    std::vector<S> est;
    LinearScale<S> lin;
    S s2{}, s3{};
    std::vector<S> z2, z3, s2z2, s3z3;
    PointShifts<S> shifts2;
    std::vector<double> growth;  // of shifts2 (double walks)
    std::vector<S> acc, e, d, h, u, t, pi;
    std::vector<double> prod;  // deferred logit products (double precision only)
    PointSums<S> sums;         // of one level-2 case at one level-3 point
    LinearCurvature<S> curvature;  // of the level-2 case being walked
    std::vector<S> xb;
    // Per level-3 point the sums over the level-2 cases of the gradient
    // (m x K3) and Hessian (packed m x K3) of log P2; the fold's gradient g2,
    // the case score g and the posterior weights b of the double walk.
    std::vector<S> Gl, Hl, g2, g, b;
  };
  enum class Walked { done, failed, refused };

  template <class S>
  static S in(const T& x) {
    if constexpr (std::is_same_v<S, T>)
      return x;
    else
      return N::to_double(x);
  }

  FrameSpec frame_shape() const { return {.m = a_->npar, .ncase = a_->ncase(2), .information_optional = true}; }
  template <class Run>
  void with_evaluator(Run&& run) {
    with_response(response_.kind, ideriv_ >= 2, [&](auto r, auto dv) {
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
    if (!response_.set_up(a, ModelKind::three_level)) return false;
    ideriv_ = derivative_order(a);
    n2_ = a.nmass(1);
    n3_ = a.nmass(2);
    m_ = a.npar;
    sb_ = at().scales.first - 1;

    // Room for the largest level-2 case evaluated, and for the predictors
    // of the largest level-3 case (the twin's double walk).
    const CaseLayout& lay = cases_.layout();
    std::int32_t largest = a.isel != 0 ? 0 : lay.largest;
    std::int32_t largest3 = 0;
    const auto level3_case = [&](std::int32_t c3) {
      std::int32_t obs = 0;
      for (std::int32_t c2 = lay.level2_from(c3) + 1; c2 <= lay.level2_to(c3); ++c2) {
        obs += lay.size(c2);
        if (a.isel != 0) largest = std::max(largest, lay.size(c2));
      }
      largest3 = std::max(largest3, obs);
    };
    if (a.isel != 0) {
      level3_case(a.isel);
    } else if constexpr (twin) {
      for (std::int32_t c3 = 1; c3 <= ncase2; ++c3) level3_case(c3);
    }

    // The level-2 points are always the plain ones; only the level-3
    // points adapt.
    points2_.resize(n2_);
    points2_.set_plain(*a.quad, 1);
    points3_.resize(n3_);
    points3_.adaptive = a.iadapt > 0;
    if (!points3_.adaptive) points3_.set_plain(*a.quad, 2);
    // The double kernel keeps the direct exponential at every point.
    size_walk(w_, static_cast<std::size_t>(largest), false);
    if constexpr (twin) {
      size_walk(wd_, static_cast<std::size_t>(largest3), true);
      logl_.assign(static_cast<std::size_t>(n2_), T(0.0));
    }
    const std::size_t K2 = static_cast<std::size_t>(n2_);
    const std::size_t K3 = static_cast<std::size_t>(n3_);
    wl_.assign(K2, T(0.0));
    pi2_.assign(K2, T(0.0));
    A_.assign(K3, T(0.0));
    b_.assign(K3, T(0.0));
    alive_.assign(K3, 0);
    rows_.prepare(a, cases_.rows(), largest);
    moments_.prepare(a, {2}, false);
    return true;
  }

  template <class S>
  void size_walk(Walk<S>& w, std::size_t xb_room, bool factored) {
    const KernelArgs& a = *a_;
    const std::size_t K2 = static_cast<std::size_t>(n2_);
    const std::size_t K3 = static_cast<std::size_t>(n3_);
    const std::size_t m = static_cast<std::size_t>(m_);
    copy_estimates(a, w.est);
    if (response_.nsig == 1) w.lin = LinearScale<S>::make(w.est[static_cast<std::size_t>(response_.nx)]);
    if (response_.has_scales) {
      w.s2 = w.est[m - 2];
      w.s3 = w.est[m - 1];
    }
    w.z2.resize(K2);
    for (std::size_t k = 0; k < K2; ++k) w.z2[k] = in<S>(points2_.z[k]);
    w.s2z2.assign(K2, S(0.0));
    if (response_.has_scales)
      for (std::size_t k = 0; k < K2; ++k) w.s2z2[k] = w.s2 * w.z2[k];
    w.growth.assign(K2, 1.0);
    w.shifts2.set(response_.has_scales ? w.s2z2.data() : nullptr, n2_, w.growth.data());
    if (!factored) {
      w.shifts2.growth = nullptr;
      w.shifts2.factored = false;
    }
    w.z3.assign(K3, S(0.0));
    w.s3z3.assign(K3, S(0.0));
    for (auto* v : {&w.acc, &w.e, &w.d, &w.h, &w.u, &w.t, &w.pi}) v->assign(K2, S(0.0));
    w.prod.assign(K2, 1.0);
    // One scale row serves both scales at level 2: each takes the sum of e
    // times its own node.
    w.sums.size(response_.has_scales ? sb_ + 1 : sb_, n2_, ideriv_);
    w.xb.assign(std::max<std::size_t>(xb_room, 1), S(0.0));
    w.b.assign(K3, S(0.0));
    // Rows an order does not use stay empty.
    if (ideriv_ >= 2) {
      w.Gl.assign(m * K3, S(0.0));
      w.g2.assign(m, S(0.0));
      w.g.assign(m, S(0.0));
    } else {
      w.Gl.clear();
    }
    if (ideriv_ == 3)
      w.Hl.assign(packed_index0(m_, 0) * K3, S(0.0));
    else
      w.Hl.clear();
  }

  template <Response R, bool D>
  bool evaluate(std::int32_t c3) {
    points3_.set_for_case(*a_, 2, c3);
    if constexpr (twin) {
      if (in_double_) {
        const Walked w = walk<R, D>(wd_, c3);
        if (w != Walked::refused) return w == Walked::done;
      }
    }
    return walk<R, D>(w_, c3) == Walked::done;
  }

  // The walk of level-3 case c3 in S; the double walk refuses a case it
  // cannot take (the caller then walks it in `acc`).
  template <Response R, bool D, class S>
  Walked walk(Walk<S>& w, std::int32_t c3) {
    constexpr bool in_double = !std::is_same_v<S, T>;
    KernelArgs& a = *a_;
    const std::int32_t K3 = n3_;
    for (std::int32_t k = 0; k < K3; ++k) w.z3[static_cast<std::size_t>(k)] = in<S>(points3_.z[static_cast<std::size_t>(k)]);
    if (response_.has_scales)
      for (std::int32_t k = 0; k < K3; ++k) w.s3z3[static_cast<std::size_t>(k)] = w.s3 * w.z3[static_cast<std::size_t>(k)];
    const CaseLayout& lay = cases_.layout();
    if constexpr (in_double) {
      if (!predictors_fit<R>(w, c3)) return Walked::refused;
    }
    for (std::int32_t k = 0; k < K3; ++k) {
      A_[static_cast<std::size_t>(k)] = T(1.0);
      alive_[static_cast<std::size_t>(k)] = 1;
    }
    for (auto& v : w.Gl) v = S(0.0);
    for (auto& v : w.Hl) v = S(0.0);
    FlowFlag flag;

    std::size_t at = 0;  // the double walk's predictors of the level-2 case
    for (std::int32_t c2 = lay.level2_from(c3) + 1; c2 <= lay.level2_to(c3); ++c2) {
      const std::int32_t f = lay.start(c2);
      const std::int32_t n = lay.size(c2);
      rows_.fetch(f, n);
      const S* xb = w.xb.data() + at;
      if constexpr (in_double)
        at += static_cast<std::size_t>(n);
      else
        rows_.linear_predictors(w.est.data(), n, w.xb.data());
      y_ = a.y.data() + f;
      if constexpr (D && R == Response::linear)
        if (ideriv_ == 3) w.curvature.sum(rows_, n, response_.nx, response_.has_scales ? sb_ : -1, w.lin.inverse_v);
      for (std::int32_t k3 = 0; k3 < K3; ++k3) {
        // A level-3 point whose product has reached 0 adds nothing more.
        if (alive_[static_cast<std::size_t>(k3)] == 0) continue;
        if (!level2_observations<R, D>(w, xb, n, k3, flag)) return Walked::failed;
        const T* logs = nullptr;
        if constexpr (in_double) {
          if (!twin_sums_finite(w.acc.data(), n2_, w.sums)) return Walked::refused;
          for (std::size_t k = 0; k < logl_.size(); ++k) logl_[k] = T(w.acc[k]);
          logs = logl_.data();
        } else {
          logs = w.acc.data();
        }
        T P2(0.0);
        if (!point_likelihoods(in_double || response_.log_form, n2_, logs, points2_.w.data(), wl_.data(), P2, flag))
          return Walked::failed;
        T& A = A_[static_cast<std::size_t>(k3)];
        A *= P2;
        if (!N::positive(A)) {
          A = T(0.0);
          alive_[static_cast<std::size_t>(k3)] = 0;
          continue;
        }
        if constexpr (D) {
          if (!level2_weights(w, P2)) return Walked::refused;
          fold_level2(w, k3, w.z3[static_cast<std::size_t>(k3)]);
        }
      }
    }

    if (moments_.on()) moments_.start({points3_.w.data(), nullptr, nullptr});
    T P3(0.0);
    for (std::int32_t k = 0; k < K3; ++k) {
      b_[static_cast<std::size_t>(k)] = A_[static_cast<std::size_t>(k)] * points3_.w[static_cast<std::size_t>(k)];
      P3 += b_[static_cast<std::size_t>(k)];
      if (moments_.on()) moments_.add(A_[static_cast<std::size_t>(k)], {k, 0, 0});
    }
    if (!case_likelihood_usable(P3, a.isel != 0)) return Walked::failed;
    if (moments_.on() && !moments_.finish(a)) return Walked::failed;
    res_.P = P3;
    res_.logextra = T(0.0);
    if (ideriv_ < 2) return Walked::done;

    for (std::int32_t k = 0; k < K3; ++k) b_[static_cast<std::size_t>(k)] = b_[static_cast<std::size_t>(k)] / P3;
    const S* b = nullptr;
    if constexpr (in_double) {
      if (!(weights_in_double(b_.data(), b_.size(), w.b.data()) >= twin_double_weight)) return Walked::refused;
      b = w.b.data();
    } else {
      b = b_.data();
    }
    case_sums(w, b);
    return Walked::done;
  }

  // The double walk's predictors of case c3, and whether its observations
  // may all be run in double precision.
  template <Response R>
  bool predictors_fit(Walk<double>& w, std::int32_t c3) {
    if constexpr (R == Response::none) return false;
    const KernelArgs& a = *a_;
    double high = 0.0, low = 0.0;
    if (response_.has_scales) {
      high = *std::max_element(w.s3z3.begin(), w.s3z3.end()) + w.shifts2.high;
      low = *std::min_element(w.s3z3.begin(), w.s3z3.end()) + w.shifts2.low;
    }
    const PredictorBounds bounds = twin_predictor_bounds<R>();
    const CaseLayout& lay = cases_.layout();
    std::size_t at = 0;
    for (std::int32_t c2 = lay.level2_from(c3) + 1; c2 <= lay.level2_to(c3); ++c2) {
      const std::int32_t f = lay.start(c2);
      const std::int32_t n = lay.size(c2);
      rows_.fetch(f, n);
      double* xb = w.xb.data() + at;
      rows_.linear_predictors(w.est.data(), n, xb);
      if constexpr (R == Response::linear)
        if (!twin_linear_fits(w.est[static_cast<std::size_t>(response_.nx)], a.y.data() + f, n)) return false;
      for (std::int32_t i = 0; i < n; ++i)
        if (!bounds.holds(xb[i] + low, xb[i] + high)) return false;
      at += static_cast<std::size_t>(n);
    }
    return true;
  }

  // The observations of the level-2 case just fetched (n, predictors xb) at
  // level-3 point k3: the logarithms (or products) of its point likelihoods
  // in w.acc, with the point sums of its level-2 points; false when a
  // guarded exponential overflows.
  template <Response R, bool D, class S>
  bool level2_observations(Walk<S>& w, const S* xb, std::int32_t n, std::int32_t k3, FlowFlag& flag) {
    constexpr bool in_double = !std::is_same_v<S, T>;
    const std::int32_t K = n2_;
    S* acc = w.acc.data();
    double* prod = w.prod.data();
    start_points<R>(in_double || response_.log_form, K, acc, prod);
    if constexpr (D) w.sums.clear();
    const bool second = ideriv_ == 3;
    const std::int32_t srow = response_.has_scales ? sb_ : -1;
    const double* y = y_;
    const S shift3 = w.s3z3[static_cast<std::size_t>(k3)];
    S *e = w.e.data(), *d = w.d.data(), *h = w.h.data(), *u = w.u.data(), *t = w.t.data();
    for (std::int32_t i = 0; i < n; ++i) {
      const double lf = rows_.logf != nullptr ? rows_.logf[i] : 0.0;
      const S base = response_.has_scales ? xb[i] + shift3 : xb[i];
      if constexpr (in_double)
        twin_observation_terms<R, D>(y[i], lf, base, w.shifts2, K, w.lin, acc, prod, e, d, h, u, t, flag, second);
      else if (!observation_terms<R, D>(y[i], lf, base, w.shifts2, K, w.lin, acc, prod, e, d, h, u, t, flag, second))
        return false;
      if constexpr (D)
        add_observation<R>(w.sums, rows_.row(i), response_.nx, srow, second, e, d, h, u, t, K, R != Response::linear);
    }
    if constexpr (D && R == Response::linear)
      if (second) w.curvature.write(w.sums, response_.nx, srow, K);
    close_points<R>(K, acc, prod);
    return true;
  }

  // The posterior weights w2 L / P2 of the level-2 points into w.pi; false
  // when the double walk cannot take them.
  template <class S>
  bool level2_weights(Walk<S>& w, const T& P2) {
    const std::int32_t K = n2_;
    if constexpr (std::is_same_v<S, T>) {
      for (std::int32_t k = 0; k < K; ++k) w.pi[static_cast<std::size_t>(k)] = wl_[static_cast<std::size_t>(k)] / P2;
      return true;
    } else {
      for (std::int32_t k = 0; k < K; ++k) pi2_[static_cast<std::size_t>(k)] = wl_[static_cast<std::size_t>(k)] / P2;
      return weights_in_double(pi2_.data(), pi2_.size(), w.pi.data()) >= twin_double_weight;
    }
  }

  // Adds the gradient and (ideriv 3) the Hessian of log P2 of the level-2
  // case just summed to the sums G and H of level-3 point k3 (node z3).
  template <class S>
  void fold_level2(Walk<S>& w, std::int32_t k3, const S& z3) {
    const std::int32_t K = n2_;
    const std::size_t K3 = static_cast<std::size_t>(n3_);
    const std::size_t at = static_cast<std::size_t>(k3);
    PointSums<S>& sums = w.sums;
    const S* pi = w.pi.data();
    const S* z2 = w.z2.data();
    S* g2 = w.g2.data();
    const std::int32_t sb = sb_;

    // Gradient: the rows before the scales as they stand; s2 takes z2 times
    // the sum of e, s3 takes z3 times it.
    for (std::int32_t r = 0; r < sb; ++r) {
      const S* G = sums.g_row(r);
      S s(0.0);
      for (std::int32_t k = 0; k < K; ++k) s += pi[k] * G[k];
      g2[r] = s;
    }
    if (response_.has_scales) {
      const S* G = sums.g_row(sb);
      S se(0.0), sze(0.0);
      for (std::int32_t k = 0; k < K; ++k) {
        const S pg = pi[k] * G[k];
        se += pg;
        sze += pg * z2[k];
      }
      g2[sb] = sze;
      g2[sb + 1] = z3 * se;
    }
    for (std::int32_t r = 0; r < m_; ++r) w.Gl[static_cast<std::size_t>(r) * K3 + at] += g2[r];
    if (ideriv_ < 3) return;

    auto add = [&](std::int32_t r, std::int32_t c, const S& v) {
      w.Hl[packed_index0(r, c) * K3 + at] += v - g2[r] * g2[c];
    };
    for (std::int32_t r = 0; r < sb; ++r) {
      const S* Gr = sums.g_row(r);
      for (std::int32_t c = 0; c <= r; ++c) {
        const S* Gc = sums.g_row(c);
        const S* q = sums.q_row(r, c);
        S s(0.0);
        for (std::int32_t k = 0; k < K; ++k) s += pi[k] * (Gr[k] * Gc[k] - q[k]);
        add(r, c, s);
      }
    }
    if (!response_.has_scales) return;
    const S* Gs = sums.g_row(sb);
    for (std::int32_t c = 0; c < sb; ++c) {
      const S* Gc = sums.g_row(c);
      const S* q = sums.q_row(sb, c);
      S s(0.0), sz(0.0);
      for (std::int32_t k = 0; k < K; ++k) {
        const S v = pi[k] * (Gs[k] * Gc[k] - q[k]);
        s += v;
        sz += v * z2[k];
      }
      add(sb, c, sz);
      add(sb + 1, c, z3 * s);
    }
    const S* q = sums.q_row(sb, sb);
    S s(0.0), sz(0.0), szz(0.0);
    for (std::int32_t k = 0; k < K; ++k) {
      const S v = pi[k] * (Gs[k] * Gs[k] - q[k]);
      const S vz = v * z2[k];
      s += v;
      sz += vz;
      szz += vz * z2[k];
    }
    add(sb, sb, szz);
    add(sb + 1, sb, z3 * sz);
    add(sb + 1, sb + 1, z3 * z3 * s);
  }

  // The case score and (ideriv 3) Hessian from the level-3 sums with the
  // posterior weights b of the level-3 points.
  template <class S>
  void case_sums(Walk<S>& w, const S* b) {
    const std::size_t K = static_cast<std::size_t>(n3_);
    for (std::int32_t r = 0; r < m_; ++r) {
      const S* G = w.Gl.data() + static_cast<std::size_t>(r) * K;
      S s(0.0);
      for (std::size_t k = 0; k < K; ++k)
        if (alive_[k] != 0) s += b[k] * G[k];
      w.g[static_cast<std::size_t>(r)] = s;
      res_.g[static_cast<std::size_t>(r)] = T(s);
    }
    if (ideriv_ < 3) return;
    for (std::int32_t r = 0; r < m_; ++r) {
      const S* Gr = w.Gl.data() + static_cast<std::size_t>(r) * K;
      for (std::int32_t c = 0; c <= r; ++c) {
        const S* Gc = w.Gl.data() + static_cast<std::size_t>(c) * K;
        const S* H = w.Hl.data() + packed_index0(r, c) * K;
        S s(0.0);
        for (std::size_t k = 0; k < K; ++k)
          if (alive_[k] != 0) s += b[k] * (Gr[k] * Gc[k] + H[k]);
        res_.C[packed_index0(r, c)] = NumberPolicy<S>::to_double(
            s - w.g[static_cast<std::size_t>(r)] * w.g[static_cast<std::size_t>(c)]);
      }
    }
  }

  TraceLabel trace_label(std::int32_t j) const {
    if (j <= response_.nx) return {TraceLabel::coefficient, {}};
    if (at().sigmas.contains(j)) return {TraceLabel::labelled, "sigma_e   = "};
    if (j == at().scales.first) return {TraceLabel::labelled, "scale2    = "};
    return {TraceLabel::labelled, "scale3    = "};
  }

  bool in_double_ = true;
  OneResponse response_;
  const ParameterLayout& at() const { return response_.at(); }
  std::int32_t ideriv_ = 1, n2_ = 1, n3_ = 1, m_ = 0;
  std::int32_t sb_ = 0;  // the first scale's position (from 0): s2, then s3

  CasePoints<T> points2_, points3_;
  Walk<T> w_;
  Walk<double> wd_;         // the twin's double walk
  std::vector<T> logl_;     // its logarithms of the level-2 point likelihoods
  std::vector<T> wl_, pi2_;  // w2 L of the level-2 points, and (double walk) their posterior weights

  // Per level-3 point: the product A of the level-2 likelihoods, its
  // weight (then posterior weight) b, and whether A is still non-zero.
  std::vector<T> A_, b_;
  std::vector<char> alive_;
  CaseResult<T> res_;

  CaseIndex cases_;
  MomentSums<T> moments_;
  CaseRows rows_;  // of the level-2 case being walked
  const double* y_ = nullptr;
};

}  // namespace tovik::kernel
