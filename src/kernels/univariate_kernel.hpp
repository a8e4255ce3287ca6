#pragma once
// The univariate two-level kernel over the number type T: one response per
// observation, one normal random effect per case times the scale s, and the
// optional endpoint masses p0 at zero and p1 at one mixed into each case's
// likelihood:
//   P_c = (p0 I0 + sum_k w_k L_k) + p1 I1,   log-likelihood term log P_c + log norm,
//   norm = 1 / (p1 + (p0 + 1)).
// Parameters: nx coefficients, sigma of a linear response, s (absent in the
// fits without random effect), p0, p1.
//
// lshuni (double) and lshuni_acc (extended range) are the two instantiations.
//
// The extended-range twin runs the observations of a case in double
// precision whenever every predictor of the case lies within
// +-twin_double_eta (a linear response: within twin_linear_bound, with a
// sigma that is neither tiny nor huge; probit and complementary log-log
// responses: the narrower bounds below): the logarithms of the observations'
// likelihoods, their sums over a case and the per-point derivative sums then
// all stay far inside the double range, and only the point likelihoods
// exp(sum of logs), the case likelihood and what is divided by it need the
// extended range. The case sums follow in double as well when every
// posterior weight w_k L_k / P converts to double without loss; otherwise
// they are formed in `acc`. Probit and complementary log-log responses sum
// the logarithms of their probabilities there, in place of the product.
// Other cases run wholly in `acc`.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "kernels/kernel_frame.hpp"
#include "kernels/kernel_interface.hpp"
#include "kernels/kernel_parts.hpp"
#include "kernels/response_terms.hpp"
#include "kernels/twin_double_pass.hpp"

namespace tovik::kernel {

template <class T>
class UnivariateKernel : public KeptKernel<UnivariateKernel<T>> {
  TOVIK_KEPT_KERNEL(UnivariateKernel);

 public:
  // Cases whose observations times points exceed stored_limit gather their
  // second-order terms per point instead of keeping each observation's.
  static constexpr std::size_t default_stored_limit = std::size_t{1} << 22;

  // For the next call (run_kept): the work arrays stay as they are.
  void bind(KernelArgs& a, std::size_t stored_limit = default_stored_limit) {
    Kept::bind(a);
    stored_limit_ = stored_limit;
  }

 private:
  FrameSpec frame_shape() const {
    return {.m = m_, .trace_allowed = a_->nmass(1) >= 2, .information_optional = true};
  }
  template <class Run>
  void with_evaluator(Run&& run) {
    with_response(kind_, ideriv_ >= 2, [&](auto kind, auto derivatives) {
      constexpr Response R = decltype(kind)::value;
      constexpr bool D = decltype(derivatives)::value;
      run([this](std::int32_t c) { return point_loops<T>([this, c] { return evaluate<R, D>(c); }); });
    });
  }

  bool set_up() {
    KernelArgs& a = *a_;
    if (!common_items_fit(a, 1) || !cases_.prepare(a)) return false;
    if (!response_.set_up(a, ModelKind::univariate) || a.nsig != response_.at().sigmas.count) return false;
    kind_ = response_.kind;
    log_form_ = response_.log_form;
    const ParameterLayout& at = response_.at();
    nl_ = at.left ? 1 : 0;
    nr_ = at.right ? 1 : 0;
    nx_ = a.nx;
    nsig_ = at.sigmas.count;
    has_scale_ = at.scales.count == 1;
    m_ = a.npar - at.endpoints.count;
    if (nl_ + nr_ > 0 && a.endind.size() < 2 * static_cast<std::size_t>(a.ncase(1))) return false;
    ideriv_ = derivative_order(a);
    npoints_ = a.nmass(1);
    points_out_ = a.isel != 0 && !a.point_logl.empty();
    if (points_out_ && a.point_logl.size() < static_cast<std::size_t>(npoints_)) return false;
    moments_.prepare(a, {1}, false);

    const std::int32_t largest = cases_.largest(a);
    // The per-point rows in one block (sz, accum, wl, e, d, h, u, t), then
    // the parameters and the case's linear predictors.
    const std::size_t K = static_cast<std::size_t>(npoints_);
    const std::size_t np = static_cast<std::size_t>(a.npar);
    work_.assign(8 * K + np + static_cast<std::size_t>(std::max(largest, 1)), T(0.0));
    sz_ = work_.data();
    accum_ = sz_ + K;
    wl_ = accum_ + K;
    e_ = wl_ + K;
    d_ = e_ + K;
    h_ = d_ + K;
    u_ = h_ + K;
    t_ = u_ + K;
    est_ = t_ + K;
    xb_ = est_ + np;
    copy_estimates(a, est_);
    if (nsig_ == 1) lin_ = LinearScale<T>::make(est_[at.sigmas.first - 1]);
    if (has_scale_) scale_ = est_[at.scales.first - 1];
    p0_ = nl_ ? est_[at.left_endpoint() - 1] : T(0.0);
    p1_ = nr_ ? est_[at.right_endpoint() - 1] : T(0.0);
    norm_ = 1.0 / (p1_ + (p0_ + 1.0));
    log_norm_ = T(0.0);
    if (nl_ + nr_ > 0) {
      // A non-positive normaliser has no logarithm: every full evaluation
      // at such endpoints fails rather than returning a number.
      if (!N::positive(norm_)) {
        if (a.isel == 0) return refuse_values();
      } else {
        log_norm_ = N::log(norm_);
      }
    }

    if constexpr (twin) {
      copy_estimates(a, estd_);
      dbl_.assign(11 * K + np + static_cast<std::size_t>(std::max(largest, 1)), 0.0);
      sumsd_.size(m_, npoints_, ideriv_);
    }
    points_.resize(npoints_);
    points_.adaptive = a.iadapt > 0;
    // The deferred logit products and the exponentials of the shifts.
    dwork_.assign(2 * K, 1.0);
    pi_.assign(K, T(0.0));
    sums_.size(m_, npoints_, ideriv_);
    if (!points_.adaptive) {
      points_.set_plain(*a.quad, 1);
      set_shifts();
    }

    rows_.prepare(a, cases_.rows(), largest);
    const std::size_t cells = static_cast<std::size_t>(largest) * K;
    stored_ = ideriv_ == 3 && cells <= stored_limit_;
    // The score alone takes the rows per point as well.
    by_point_ = !twin && kind_ != Response::linear && (stored_ || (ideriv_ == 2 && cells <= stored_limit_));
    // The kept terms run point by point, the observations of a point
    // side by side; by point they are kept one padded row of points per
    // observation, for a whole number of vectors of observations.
    dstride_ = by_point_ ? lanes_up(static_cast<std::size_t>(std::max(largest, 1))) : static_cast<std::size_t>(K);
    estride_ = lanes_up(K);
    if (stored_) {
      dst_.assign(by_point_ ? dstride_ * estride_ : cells, T(0.0));
      if (kind_ == Response::linear) ust_.assign(cells, T(0.0));
      qpi_.assign(packed_index0(m_, 0), T(0.0));
    }
    if (by_point_) {
      mstride_ = lanes_up(static_cast<std::size_t>(m_));
      xstride_ = lanes_up(static_cast<std::size_t>(std::max(m_, 1)));
      gp_.assign(K * mstride_, 0.0);
      gsum_.assign(mstride_, 0.0);
      est_rows_.assign(static_cast<std::size_t>(std::max(largest, 1)) * estride_, 0.0);
      if (stored_) {  // the information's rows
        hsum_.assign(static_cast<std::size_t>(m_) * mstride_, 0.0);
        rsum_.assign(2 * dstride_, 0.0);
      }
      xpad_.assign(dstride_ * xstride_, 0.0);
      if (has_scale_)
        for (std::size_t i = 0; i < dstride_; ++i) xpad_[i * xstride_ + static_cast<std::size_t>(nx_)] = 1.0;
    }
    return true;
  }

  // Rows over the parameters (or observations) of a point are padded to
  // whole vectors of four doubles, so that every loop over them runs in
  // vector instructions without a remainder.
  static constexpr std::size_t vector_lanes = 4;
  static std::size_t lanes_up(std::size_t n) { return (n + vector_lanes - 1) / vector_lanes * vector_lanes; }
  // Four doubles as one value, each lane its own IEEE operation.
  using Lanes = double __attribute__((vector_size(vector_lanes * sizeof(double))));
  static void load_lanes(Lanes& v, const double* p) { std::memcpy(&v, p, sizeof v); }
  static void store_lanes(double* p, const Lanes& v) { std::memcpy(p, &v, sizeof v); }

  // The random-effect term s z_k of each point (none without a scale).
  void set_shifts() {
    if (!has_scale_) {
      shifts_.set(nullptr, npoints_, nullptr);
      if constexpr (twin) shiftsd_.set(nullptr, npoints_, nullptr);
      return;
    }
    const T* z = points_.z.data();
    for (std::int32_t k = 0; k < npoints_; ++k) sz_[k] = scale_ * z[k];
    shifts_.set(sz_, npoints_, dwork_.data() + npoints_);
    if constexpr (twin) {
      const std::size_t K = static_cast<std::size_t>(npoints_);
      double* zd = dbl_.data() + 7 * K;
      double* szd = zd + K;
      const double s = estd_[static_cast<std::size_t>(nx_ + nsig_)];
      for (std::size_t k = 0; k < K; ++k) {
        zd[k] = N::to_double(z[k]);
        szd[k] = s * zd[k];
      }
      shiftsd_.set(szd, npoints_, szd + K);
    }
  }

  // The scale's predictor derivative is the node: its rows of the point sums
  // get z_k (and z_k^2 on the diagonal) once the observations are summed.
  template <class S>
  void scale_rows_times_nodes(PointSums<S>& s, const S* z) const {
    if (has_scale_) scale_row_times_nodes(s, nx_ + nsig_, nx_ + nsig_, z, ideriv_ >= 3);
  }

  // The twin's observations of case (f, n) in double precision, when every
  // predictor allows it; the logarithms of the point likelihoods are left in
  // the accumulators, the derivative sums in sumsd_ (with the scale's rows
  // times the nodes). Its loops are double arithmetic, inlined whole (as the
  // double kernel's are) whatever room for inlining the rest of the twin
  // leaves.
  template <Response R, bool D>
  [[gnu::flatten]] bool observations_in_double(std::int32_t n, const double* y, T* acc) {
    if constexpr (!doubles_observations<R>) {
      return false;
    } else {
      const std::size_t K = static_cast<std::size_t>(npoints_);
      double* accd = dbl_.data();
      double* prod = accd + K;
      double *e = prod + K, *d = e + K, *h = d + K, *u = h + K, *t = u + K;
      double* zd = dbl_.data() + 7 * K;
      double* xb = dbl_.data() + 11 * K + static_cast<std::size_t>(a_->npar);
      rows_.linear_predictors(estd_.data(), n, xb);
      LinearScale<double> lin;
      if constexpr (R == Response::linear) {
        const double sigma = estd_[static_cast<std::size_t>(nx_)];
        if (!twin_linear_fits(sigma, y, n)) return false;
        lin = LinearScale<double>::make(sigma);
      }
      constexpr PredictorBounds bounds = twin_predictor_bounds<R>();
      for (std::int32_t i = 0; i < n; ++i)
        if (!bounds.holds(xb[i] + shiftsd_.low, xb[i] + shiftsd_.high)) return false;
      const std::int32_t Ki = npoints_;
      start_points<R>(true, Ki, accd, prod);
      if (ideriv_ >= 2) sumsd_.clear();
      FlowFlag flag;
      const std::int32_t srow = nx_ + nsig_;
      for (std::int32_t i = 0; i < n; ++i) {
        const double lf = rows_.logf != nullptr ? rows_.logf[i] : 0.0;
        twin_observation_terms<R, D>(y[i], lf, xb[i], shiftsd_, Ki, lin, accd, prod, e, d, h, u, t, flag);
        if constexpr (D)
          add_observation<R>(sumsd_, rows_.row(i), nx_, has_scale_ ? srow : -1, ideriv_ == 3, e, d, h, u, t, Ki);
      }
      close_points<R>(Ki, accd, prod);
      if (!twin_sums_finite(accd, Ki, sumsd_)) return false;
      for (std::size_t k = 0; k < K; ++k) acc[k] = T(accd[k]);
      if (ideriv_ >= 2) scale_rows_times_nodes(sumsd_, zd);
      return true;
    }
  }

  // The case score and (ideriv 3) the Hessian block of the point parameters
  // from the double sums of observations_in_double.
  void case_sums_from_double() {
    if constexpr (twin)
      twin_case_sums(sumsd_, sums_, pi_, ideriv_, dbl_.data() + 10 * static_cast<std::size_t>(npoints_), res_);
  }

  template <Response R, bool D>
  bool evaluate(std::int32_t c) {
    KernelArgs& a = *a_;
    const std::int32_t K = npoints_;
    const std::int32_t f = cases_.start(c);
    const std::int32_t n = cases_.size(c);
    rows_.fetch(f, n);
    const double* y = a.y.data() + f;

    if (points_.adaptive) {
      points_.set_for_case(a, 1, c);
      set_shifts();
    }
    T* acc = accum_;
    const bool in_double = observations_in_double<R, D>(n, y, acc);
    FlowFlag flag;
    if (!in_double && !observations<R, D>(n, y, acc, flag)) return false;

    // Point likelihoods and the case likelihood.
    T sum(0.0);
    const bool log_form = log_form_ || in_double;
    if (!point_likelihoods<true>(log_form, K, acc, points_.w.data(), wl_, sum, flag)) return false;
    if (moments_.on()) {
      // The moment sums as evaluations with those weights would form them.
      for (std::size_t o = 0; o < 2; ++o) {
        T s(0.0);
        if (!point_likelihoods<true>(log_form, K, acc, moments_.weights(0, o), moments_.scratch(K), s, flag))
          return false;
        moments_.set(0, o, s);
      }
    }
    const std::int32_t I0 = nl_ ? a.endpoint_flag(c, 1) : 0;
    const std::int32_t I1 = nr_ ? a.endpoint_flag(c, 2) : 0;
    T P = sum;
    if (nl_ + nr_ > 0) P = (p0_ * I0 + sum) + p1_ * I1;
    if (points_out_) {
      for (std::int32_t k = 0; k < K; ++k)
        a.point_logl[static_cast<std::size_t>(k)] = N::to_double(log_form ? acc[k] : N::log(acc[k]));
    } else if (!case_likelihood_usable(P, a.isel != 0)) {
      return false;
    }
    if (moments_.on() && !moments_.finish(a)) return false;
    res_.P = P;
    res_.logextra = log_norm_;
    if (ideriv_ < 2) return true;

    for (std::int32_t k = 0; k < K; ++k) pi_[static_cast<std::size_t>(k)] = wl_[k] / P;
    const T* z = points_.z.data();
    bool by_point = false;
    if constexpr (!twin) by_point = by_point_;
    if (in_double) {
      case_sums_from_double();
    } else if (by_point) {
      if constexpr (!twin) point_loops<T>([this, n, z] { case_sums_by_point(n, z); });
    } else {
      scale_rows_times_nodes(sums_, z);
      point_score(sums_, pi_, res_.g);
    }
    const std::size_t mz = static_cast<std::size_t>(m_);
    const std::size_t ip0 = static_cast<std::size_t>(response_.at().left_endpoint() - 1);
    const std::size_t ip1 = static_cast<std::size_t>(response_.at().right_endpoint() - 1);
    const T r0 = T(static_cast<double>(I0)) / P;
    const T r1 = T(static_cast<double>(I1)) / P;
    if (nl_) res_.g[ip0] = r0 - norm_;
    if (nr_) res_.g[ip1] = r1 - norm_;
    if (ideriv_ < 3) return true;

    if (in_double || by_point) {
      // Formed with the score.
    } else if (stored_) {
      point_loops<T>([this, n, z] { weighted_curvature<R>(n, z); });
      point_hessian_weighted(sums_, pi_, res_.g, qpi_, res_.C);
    } else {
      point_hessian(sums_, pi_, res_.g, res_.C);
    }
    const T norm2 = norm_ * norm_;
    if (nl_) {
      for (std::size_t th = 0; th < mz; ++th)
        res_.C[packed_index0(static_cast<std::int32_t>(ip0), static_cast<std::int32_t>(th))] = N::to_double(-r0 * res_.g[th]);
      res_.C[packed_index0(static_cast<std::int32_t>(ip0), static_cast<std::int32_t>(ip0))] = N::to_double(norm2 - r0 * r0);
    }
    if (nr_) {
      for (std::size_t th = 0; th < mz; ++th)
        res_.C[packed_index0(static_cast<std::int32_t>(ip1), static_cast<std::int32_t>(th))] = N::to_double(-r1 * res_.g[th]);
      if (nl_)
        res_.C[packed_index0(static_cast<std::int32_t>(ip1), static_cast<std::int32_t>(ip0))] = N::to_double(norm2 - r0 * r1);
      res_.C[packed_index0(static_cast<std::int32_t>(ip1), static_cast<std::int32_t>(ip1))] = N::to_double(norm2 - r1 * r1);
    }
    return true;
  }

  // The observations of case (f, n) at the points in T: the logarithms (or
  // products) of the point likelihoods in acc, the derivative sums in sums_.
  template <Response R, bool D>
  bool observations(std::int32_t n, const double* y, T* acc, FlowFlag& flag) {
    const std::int32_t K = npoints_;
    rows_.linear_predictors(est_, n, xb_);
    double* prod = defers_logit<T> ? dwork_.data() : nullptr;
    start_points<R>(log_form_, K, acc, prod);
    if constexpr (D && !twin && R != Response::linear) {
      if (by_point_) {
        if (!observations_by_point<R>(n, y, acc, prod, flag)) return false;
        close_points<R>(K, acc, prod);
        return true;
      }
    }
    if (stored_) {
      // Of Q only the rows of sigma and the scale among themselves are read.
      std::fill(sums_.G.begin(), sums_.G.end(), T(0.0));
      if (nsig_ == 1) std::fill_n(sums_.q_row(nx_, nx_), K, T(0.0));
      if (has_scale_) {
        if (nsig_ == 1) std::fill_n(sums_.q_row(nx_ + nsig_, nx_), K, T(0.0));
        std::fill_n(sums_.q_row(nx_ + nsig_, nx_ + nsig_), K, T(0.0));
      }
    } else if (ideriv_ >= 2) {
      sums_.clear();
    }
    const std::int32_t srow = nx_ + nsig_;  // the scale's row
    for (std::int32_t i = 0; i < n; ++i) {
      const double lf = rows_.logf != nullptr ? rows_.logf[i] : 0.0;
      if (!observation_terms<R, D>(y[i], lf, xb_[i], shifts_, K, lin_, acc, prod, e_, d_, h_, u_, t_, flag))
        return false;
      if constexpr (!D) continue;
      add_observation<R>(sums_, rows_.row(i), nx_, has_scale_ ? srow : -1, ideriv_ == 3 && !stored_, e_, d_, h_, u_,
                         t_, K);
      if (stored_) keep_curvature<R>(i);
    }
    close_points<R>(K, acc, prod);
    return true;
  }

  // The same for a double kernel with the score and, keeping the curvature
  // terms, the information: the first derivatives in one row per point over
  // the parameters (gp_; the scale's entry is the sum of e, times the node).
  // The terms e (and with the information d) of every observation are kept,
  // one row of points each; the sums of e over the observations are taken
  // after, four coefficients by four points at a time, each adding the
  // observations in order as the rows per parameter do, so the numbers are
  // the same. The sums over the points weighted by the posterior run across
  // the parameters in vector instructions.
  template <Response R>
  bool observations_by_point(std::int32_t n, const double* y, double* acc, double* prod, FlowFlag& flag) {
    const std::size_t K = static_cast<std::size_t>(npoints_);
    const std::size_t ks = estride_;
    // The terms d are kept for the information only.
    double* qss = nullptr;
    if (has_scale_ && stored_) {
      qss = sums_.q_row(nx_, nx_);
      std::fill_n(qss, K, 0.0);
    }
    const std::size_t xs = xstride_;
    const std::size_t nx = static_cast<std::size_t>(nx_);
    double* xp = xpad_.data();
    for (std::int32_t i = 0; i < n; ++i) {
      const double lf = rows_.logf != nullptr ? rows_.logf[i] : 0.0;
      double* ei = est_rows_.data() + static_cast<std::size_t>(i) * ks;
      double* di = stored_ ? dst_.data() + static_cast<std::size_t>(i) * ks : d_;
      if (!observation_terms<R, true>(y[i], lf, xb_[i], shifts_, npoints_, lin_, acc, prod, ei, di, h_, u_, t_, flag))
        return false;
      std::copy_n(rows_.row(i), nx, xp + static_cast<std::size_t>(i) * xs);
      if (qss != nullptr) add_row(qss, di, npoints_);
    }
    first_derivative_rows(static_cast<std::size_t>(n));
    return true;
  }

  // gp_(k, r) = sum_i e(i, k) x(i, r) over the n kept rows of e and the
  // padded covariate rows, whose column of the scale holds 1: its entry is
  // sum_i e(i, k), then times the node z_k.
  void first_derivative_rows(std::size_t n) {
    constexpr std::size_t W = vector_lanes;
    const std::size_t K = static_cast<std::size_t>(npoints_);
    const std::size_t ks = estride_;
    const std::size_t ms = mstride_;
    const std::size_t xs = xstride_;
    const std::size_t m = static_cast<std::size_t>(m_);
    const std::size_t sr = static_cast<std::size_t>(nx_);  // the scale's row, when there is one
    const double* z = points_.z.data();
    const double* E = est_rows_.data();
    const double* xp = xpad_.data();
    double* gp = gp_.data();
    for (std::size_t k0 = 0; k0 < ks; k0 += W) {
      const std::size_t kn = std::min(W, K - k0);
      for (std::size_t r0 = 0; r0 < m; r0 += W) {
        Lanes s0{}, s1{}, s2{}, s3{};
        for (std::size_t i = 0; i < n; ++i) {
          const double* ei = E + i * ks + k0;
          Lanes xi;
          load_lanes(xi, xp + i * xs + r0);
          s0 += ei[0] * xi;
          s1 += ei[1] * xi;
          s2 += ei[2] * xi;
          s3 += ei[3] * xi;
        }
        Lanes points[W] = {s0, s1, s2, s3};
        if (has_scale_ && sr >= r0 && sr < r0 + W)
          for (std::size_t l = 0; l < kn; ++l) points[l][sr - r0] = z[k0 + l] * points[l][sr - r0];
        for (std::size_t l = 0; l < kn; ++l) store_lanes(gp + (k0 + l) * ms + r0, points[l]);
      }
    }
  }

  // For the P pivots j .. j + P - 1 and V vectors from c0: out[p][c] =
  // sum_t w_t (v_t[j + p] v_t[c]) over the rows v_t = v + t stride, t = 0 ..
  // count-1, each sum in order of t. The P V sums go side by side, so that
  // each waits less on its own last addition.
  template <std::size_t P, std::size_t V>
  static void pivot_block(const double* v, std::size_t stride, std::size_t count, const double* w, std::size_t j,
                          std::size_t c0, double* const (&out)[P]) {
    constexpr std::size_t W = vector_lanes;
    Lanes s[P][V] = {};
    for (std::size_t t = 0; t < count; ++t) {
      const double* vt = v + t * stride;
      const double wt = w[t];
      Lanes a[V];
#pragma GCC unroll 2
      for (std::size_t b = 0; b < V; ++b) load_lanes(a[b], vt + c0 + b * W);
#pragma GCC unroll 2
      for (std::size_t p = 0; p < P; ++p) {
        const double pv = vt[j + p];
#pragma GCC unroll 2
        for (std::size_t b = 0; b < V; ++b) s[p][b] += wt * (pv * a[b]);
      }
    }
    for (std::size_t p = 0; p < P; ++p)
      for (std::size_t b = 0; b < V; ++b) store_lanes(out[p] + c0 + b * W, s[p][b]);
  }

  // The products of pivots j .. j + P - 1 into out[0 .. P - 1], for the c
  // of the whole vectors up to each pivot, two vectors at a time while the
  // row has them.
  template <std::size_t P>
  static void weighted_pivot_products(const double* v, std::size_t stride, std::size_t count, const double* w,
                                      std::size_t j, double* const (&out)[P]) {
    constexpr std::size_t W = vector_lanes;
    std::size_t c0 = 0;
    for (; c0 + W <= j; c0 += 2 * W) pivot_block<P, 2>(v, stride, count, w, j, c0, out);
    for (; c0 <= j; c0 += W) pivot_block<P, 1>(v, stride, count, w, j, c0, out);
    if constexpr (P == 2) {
      if (c0 <= j + 1) pivot_block<1, 1>(v, stride, count, w, j + 1, c0, {out[1]});  // pivot j + 1 starts a vector
    }
  }

  // The products of every pivot j < rows into out + j ostride, two pivots
  // at a time.
  static void weighted_pivot_rows(const double* v, std::size_t stride, std::size_t count, const double* w,
                                  std::size_t rows, double* out, std::size_t ostride) {
    std::size_t j = 0;
    for (; j + 1 < rows; j += 2)
      weighted_pivot_products<2>(v, stride, count, w, j, {out + j * ostride, out + (j + 1) * ostride});
    if (j < rows) weighted_pivot_products<1>(v, stride, count, w, j, {out + j * ostride});
  }

  // Case score and (ideriv 3) Hessian block of the point parameters from
  // the rows per point. Every sum runs over the points in order, four sums
  // side by side in one vector.
  void case_sums_by_point(std::int32_t n, const double* z) {
    constexpr std::size_t W = vector_lanes;
    const std::size_t K = static_cast<std::size_t>(npoints_);
    const std::size_t ms = mstride_;
    const std::size_t m = static_cast<std::size_t>(m_);
    const double* pi = pi_.data();
    double* gp = gp_.data();
    double* gs = gsum_.data();
    for (std::size_t r0 = 0; r0 < ms; r0 += W) {
      double sum[W] = {};
      for (std::size_t k = 0; k < K; ++k) {
        const double pk = pi[k];
        const double* g = gp + k * ms + r0;
        for (std::size_t l = 0; l < W; ++l) sum[l] += pk * g[l];
      }
      for (std::size_t l = 0; l < W; ++l) gs[r0 + l] = sum[l];
    }
    for (std::size_t r = 0; r < m; ++r) res_.g[r] = gs[r];
    if (ideriv_ < 3) return;

    weighted_curvature_by_point(n, z);
    // sum_k pi_k G(r, k) G(c, k) for c <= r, row r over whole vectors.
    double* hs = hsum_.data();
    weighted_pivot_rows(gp, ms, K, pi, m, hs, ms);
    for (std::size_t r = 0; r < m; ++r)
      for (std::size_t c = 0; c <= r; ++c) {
        const std::size_t p = packed_index0(static_cast<std::int32_t>(r), static_cast<std::int32_t>(c));
        res_.C[p] = hs[r * ms + c] - qpi_[p] - gs[r] * gs[c];
      }
  }

  // qpi as weighted_curvature forms it, from the kept terms per point: the
  // weighted sums of each observation, four observations side by side, then
  // their spread over the coefficient pairs, four pairs of a row side by
  // side, each sum in order of the observations.
  void weighted_curvature_by_point(std::int32_t n, const double* z) {
    constexpr std::size_t W = vector_lanes;
    const std::size_t K = static_cast<std::size_t>(npoints_);
    const std::size_t nn = static_cast<std::size_t>(n);
    const std::size_t ns = lanes_up(nn);
    const std::size_t xs = xstride_;
    const std::size_t nx = static_cast<std::size_t>(nx_);
    const double* pi = pi_.data();
    double* rd = rsum_.data();
    double* rz = rd + dstride_;
    // Two vectors of observations side by side while there are two.
    const std::size_t ks = estride_;
    const auto block = [&]<std::size_t V>(std::size_t i0) {
      Lanes sd[V] = {}, sz[V] = {};
      const double* d0 = dst_.data() + i0 * ks;
      for (std::size_t k = 0; k < K; ++k) {
        const double pk = pi[k];
        const double pz = pi[k] * z[k];
#pragma GCC unroll 2
        for (std::size_t b = 0; b < V; ++b) {
          const double* d = d0 + b * W * ks + k;
          const Lanes a = {d[0], d[ks], d[2 * ks], d[3 * ks]};
          sd[b] += pk * a;
          sz[b] += pz * a;
        }
      }
      for (std::size_t b = 0; b < V; ++b) {
        store_lanes(rd + i0 + b * W, sd[b]);
        store_lanes(rz + i0 + b * W, sz[b]);
      }
    };
    std::size_t i0 = 0;
    for (; i0 + W < ns; i0 += 2 * W) block.template operator()<2>(i0);
    for (; i0 < ns; i0 += W) block.template operator()<1>(i0);
    // The case's rows, padded to whole vectors (by observations_by_point).
    const double* xp = xpad_.data();
    double* rows = hsum_.data();  // free until the Hessian block is formed
    weighted_pivot_rows(xp, xs, nn, rd, nx, rows, xs);
    for (std::size_t j = 0; j < nx; ++j)
      std::copy_n(rows + j * xs, j + 1, qpi_.data() + packed_index0(static_cast<std::int32_t>(j), 0));
    if (!has_scale_) return;
    const std::int32_t sr = nx_;
    for (std::size_t l0 = 0; l0 < nx; l0 += W) {
      double sum[W] = {};
      for (std::size_t i = 0; i < nn; ++i) {
        const double* xi = xp + i * xs;
        const double r = rz[i];
        for (std::size_t l = 0; l < W; ++l) sum[l] += r * xi[l0 + l];
      }
      for (std::size_t l = l0; l < std::min(l0 + W, nx); ++l)
        qpi_[packed_index0(sr, static_cast<std::int32_t>(l))] = sum[l - l0];
    }
    // The scale's own entry was gathered per point.
    double* q = sums_.q_row(sr, sr);
    for (std::size_t k = 0; k < K; ++k) q[k] = z[k] * z[k] * q[k];
    double sum = 0.0;
    for (std::size_t k = 0; k < K; ++k) sum += pi[k] * q[k];
    qpi_[packed_index0(sr, sr)] = sum;
  }

  // qpi = sum_k pi_k Q(., k) from the kept terms of the n observations of
  // the case: per observation r = sum_k pi_k d_k (times the node for the
  // scale, u in place of d for sigma), spread over its coefficient pairs.
  // The observation's curvature terms are kept and weighted once the
  // posterior weights are known; only the parameters that are not
  // coefficients need them per point.
  template <Response R>
  void keep_curvature(std::int32_t i) {
    const std::int32_t K = npoints_;
    const std::int32_t srow = nx_ + nsig_;
    std::copy(d_, d_ + K, dst_.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(K));
    if constexpr (R == Response::linear) {
      std::copy(u_, u_ + K, ust_.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(K));
      add_row(sums_.q_row(nx_, nx_), t_, K);
    }
    if (has_scale_) {
      if constexpr (R == Response::linear) add_row(sums_.q_row(srow, nx_), u_, K);
      add_row(sums_.q_row(srow, srow), d_, K);
    }
  }

  template <Response R>
  void weighted_curvature(std::int32_t n, const T* z) {
    const std::int32_t K = npoints_;
    const std::int32_t srow = nx_ + nsig_;
    for (auto& v : qpi_) v = T(0.0);
    const T* pi = pi_.data();
    for (std::int32_t i = 0; i < n; ++i) {
      const double* xi = rows_.row(i);
      const T* di = dst_.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(K);
      T r(0.0);
      for (std::int32_t k = 0; k < K; ++k) r += pi[k] * di[k];
      for (std::int32_t j = 0; j < nx_; ++j) {
        T* q = qpi_.data() + packed_index0(j, 0);
        for (std::int32_t l = 0; l <= j; ++l) q[l] += r * (xi[l] * xi[j]);
      }
      if constexpr (R == Response::linear) {
        const T* ui = ust_.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(K);
        T ru(0.0);
        for (std::int32_t k = 0; k < K; ++k) ru += pi[k] * ui[k];
        T* q = qpi_.data() + packed_index0(nx_, 0);
        for (std::int32_t l = 0; l < nx_; ++l) q[l] += ru * xi[l];
      }
      if (has_scale_) {
        T rz(0.0);
        for (std::int32_t k = 0; k < K; ++k) rz += pi[k] * z[k] * di[k];
        T* q = qpi_.data() + packed_index0(srow, 0);
        for (std::int32_t l = 0; l < nx_; ++l) q[l] += rz * xi[l];
      }
    }
    // The entries of sigma and the scale among themselves were gathered per
    // point (and scaled by the nodes already).
    auto per_point = [&](std::int32_t r, std::int32_t c) {
      const T* q = sums_.q_row(r, c);
      T sum(0.0);
      for (std::int32_t k = 0; k < K; ++k) sum += pi[k] * q[k];
      qpi_[packed_index0(r, c)] = sum;
    };
    if constexpr (R == Response::linear) per_point(nx_, nx_);
    if (has_scale_) {
      if constexpr (R == Response::linear) per_point(srow, nx_);
      per_point(srow, srow);
    }
  }

  TraceLabel trace_label(std::int32_t j) const {
    if (j <= nx_) return {TraceLabel::coefficient, {}};
    const ParameterLayout& at = response_.at();
    if (at.sigmas.contains(j)) return {TraceLabel::labelled, "sigma_e   = "};
    if (at.scales.contains(j)) return {TraceLabel::labelled, "scale     = "};
    if (j == at.left_endpoint()) return {TraceLabel::value_only, "endpt 0   = "};
    return {TraceLabel::value_only, "endpt 1   = "};
  }

  std::size_t stored_limit_ = default_stored_limit;
  bool stored_ = false;
  std::vector<T> dst_, ust_, qpi_;
  // The double kernel's rows per point (observations_by_point): whether it
  // takes them, the padded lengths of a row over the parameters, the
  // coefficients, the observations and the points, and the rows with their
  // sums.
  bool by_point_ = false;
  std::size_t mstride_ = 0, xstride_ = 0, dstride_ = 0, estride_ = 0;
  std::vector<double> gp_, gsum_, hsum_, rsum_, xpad_, est_rows_;
  CaseIndex cases_;
  Response kind_ = Response::none;
  bool log_form_ = true;
  OneResponse response_;  // and where the parameters sit
  std::int32_t nl_ = 0, nr_ = 0, nx_ = 0, nsig_ = 0, m_ = 0, ideriv_ = 1, npoints_ = 1;
  bool has_scale_ = false;
  bool points_out_ = false;

  LinearScale<T> lin_;
  T scale_{};
  T p0_{}, p1_{}, norm_{}, log_norm_{};

  CasePoints<T> points_;
  PointShifts<T> shifts_;
  std::vector<T> work_;
  T* sz_ = nullptr;
  T* accum_ = nullptr;
  T* wl_ = nullptr;
  T *e_ = nullptr, *d_ = nullptr, *h_ = nullptr, *u_ = nullptr, *t_ = nullptr;
  T* est_ = nullptr;
  T* xb_ = nullptr;
  std::vector<T> pi_;
  std::vector<double> dwork_;
  PointSums<T> sums_;
  MomentSums<T> moments_;
  CaseResult<T> res_;

  CaseRows rows_;

  // The twin's double pass: est, and scratch of 11 rows of K (accumulators,
  // logit products, e, d, h, u, t, the nodes, the shifts, their growth, the
  // posterior weights), the npar case scores and the predictors of a case.
  template <Response R>
  static constexpr bool doubles_observations = twin && R != Response::none;
  std::vector<double> estd_, dbl_;
  PointShifts<double> shiftsd_;
  PointSums<double> sumsd_;
};

}  // namespace tovik::kernel
