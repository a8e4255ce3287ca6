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

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "kernels/kernel_frame.hpp"
#include "kernels/kernel_interface.hpp"
#include "kernels/response_terms.hpp"

namespace tovik::kernel {

template <class T>
class UnivariateKernel {
 public:
  // Cases whose observations times points exceed stored_limit gather their
  // second-order terms per point instead of keeping each observation's.
  static constexpr std::size_t default_stored_limit = std::size_t{1} << 22;

  explicit UnivariateKernel(KernelArgs& a, std::size_t stored_limit = default_stored_limit)
      : a_(a), stored_limit_(stored_limit) {}

  void run() {
    clear_results(a_);
    if (!set_up()) {
      a_.ifail = refused_values_ ? 1 : ifail_setup;
      return;
    }
    FrameSpec shape;
    shape.m = m_;
    shape.trace_allowed = a_.nmass(1) >= 2;
    shape.information_optional = true;
    auto label = [this](std::int32_t j) { return trace_label(j); };
    if (ideriv_ >= 2)
      dispatch<true>(shape, label);
    else
      dispatch<false>(shape, label);
  }

 private:
  using N = NumberPolicy<T>;

  // The set-up also refuses parameters the model cannot take (a failed
  // evaluation, as a numeric failure is); any other refusal means items that
  // do not describe the model.
  bool refused_values_ = false;
  bool refuse_values() {
    refused_values_ = true;
    return false;
  }
  // Logit responses in double precision defer their logarithms (see
  // logit_term_deferred); in extended range every term is a call anyway.
  static constexpr bool deferred_logit = std::is_same_v<T, double>;

  template <bool D, class Label>
  void dispatch(const FrameSpec& shape, Label& label) {
    switch (kind_) {
      case Response::logit:
        run_frame(a_, res_, shape, [this](std::int32_t c) { return evaluate<Response::logit, D>(c); }, label);
        break;
      case Response::probit:
        run_frame(a_, res_, shape, [this](std::int32_t c) { return evaluate<Response::probit, D>(c); }, label);
        break;
      case Response::cloglog:
        run_frame(a_, res_, shape, [this](std::int32_t c) { return evaluate<Response::cloglog, D>(c); }, label);
        break;
      case Response::poisson:
        run_frame(a_, res_, shape, [this](std::int32_t c) { return evaluate<Response::poisson, D>(c); }, label);
        break;
      case Response::linear:
        run_frame(a_, res_, shape, [this](std::int32_t c) { return evaluate<Response::linear, D>(c); }, label);
        break;
      case Response::none:
        run_frame(a_, res_, shape, [this](std::int32_t c) { return evaluate<Response::none, D>(c); }, label);
        break;
    }
  }

  bool set_up() {
    KernelArgs& a = a_;
    if (!common_items_fit(a, 1)) return false;
    if (a.layout != nullptr && a.layout->matches(a)) {
      lay_ = a.layout;
    } else if (!case_structure_fits(a)) {
      return false;
    }
    kind_ = response_kind(a.family(1)(1), a.link(1)(1));
    log_form_ = in_log_form(a.link(1)(1));
    const char et = a.endtyp(1);
    nl_ = (et == 'l' || et == 'b') ? 1 : 0;
    nr_ = (et == 'r' || et == 'b') ? 1 : 0;
    nx_ = a.nx;
    nsig_ = a.nsig;
    if (nsig_ != (kind_ == Response::linear ? 1 : 0)) return false;
    m_ = a.npar - nl_ - nr_;
    if (m_ == nx_ + nsig_ + 1)
      has_scale_ = true;
    else if (m_ == nx_ + nsig_)
      has_scale_ = false;
    else
      return false;
    if (nl_ + nr_ > 0 && a.endind.size() < 2 * static_cast<std::size_t>(a.ncase(1))) return false;
    endind_ld_ = a.endind.size() / 2;
    // Without the information an observed-information call needs only
    // what the score needs.
    ideriv_ = a.ideriv == 3 && !a.information_wanted ? 2 : a.ideriv;
    npoints_ = a.nmass(1);
    points_out_ = a.isel != 0 && !a.point_logl.empty();
    if (points_out_ && a.point_logl.size() < static_cast<std::size_t>(npoints_)) return false;

    est_.resize(static_cast<std::size_t>(a.npar));
    for (std::int32_t j = 0; j < a.npar; ++j) est_[static_cast<std::size_t>(j)] = T(a.est[static_cast<std::size_t>(j)]);
    if (nsig_ == 1) lin_ = LinearScale<T>::make(est_[static_cast<std::size_t>(nx_)]);
    if (has_scale_) scale_ = est_[static_cast<std::size_t>(nx_ + nsig_)];
    p0_ = nl_ ? est_[static_cast<std::size_t>(a.npar - nr_ - 1)] : T(0.0);
    p1_ = nr_ ? est_[static_cast<std::size_t>(a.npar - 1)] : T(0.0);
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

    points_.resize(npoints_);
    points_.adaptive = a.iadapt > 0;
    if (!points_.adaptive) points_.set_plain(*a.quad, 1);
    sz_.assign(static_cast<std::size_t>(npoints_), T(0.0));
    accum_.assign(static_cast<std::size_t>(npoints_), T(0.0));
    if (deferred_logit) prod_.assign(static_cast<std::size_t>(npoints_), 1.0);
    wl_.assign(static_cast<std::size_t>(npoints_), T(0.0));
    pi_.assign(static_cast<std::size_t>(npoints_), T(0.0));
    e_.assign(static_cast<std::size_t>(npoints_), T(0.0));
    d_.assign(static_cast<std::size_t>(npoints_), T(0.0));
    h_.assign(static_cast<std::size_t>(npoints_), T(0.0));
    u_.assign(static_cast<std::size_t>(npoints_), T(0.0));
    t_.assign(static_cast<std::size_t>(npoints_), T(0.0));
    sums_.size(m_, npoints_, ideriv_);

    // Case starts, and room for the largest case evaluated.
    std::int32_t largest = 0;
    if (a.isel != 0) {
      largest = a.icase[static_cast<std::size_t>(a.isel - 1) * 2];
      if (lay_ == nullptr) {
        first_.assign(static_cast<std::size_t>(a.ncase(1)) + 1, 0);
        std::int32_t f = 1;
        for (std::int32_t c = 1; c < a.isel; ++c) f += a.icase[static_cast<std::size_t>(c - 1) * 2];
        first_[static_cast<std::size_t>(a.isel - 1)] = f;
      }
    } else {
      if (lay_ == nullptr) first_.resize(static_cast<std::size_t>(a.ncase(1)) + 1);
      std::int32_t next = 1;
      for (std::int32_t c = 1; c <= a.ncase(1); ++c) {
        const std::int32_t n = a.icase[static_cast<std::size_t>(c - 1) * 2];
        if (lay_ == nullptr) first_[static_cast<std::size_t>(c - 1)] = next;
        next += n;
        largest = std::max(largest, n);
      }
    }
    if (lay_ == nullptr) {
      rows_.resize(static_cast<std::size_t>(largest) * static_cast<std::size_t>(std::max(nx_, 1)));
      offs_.resize(static_cast<std::size_t>(largest));
      if (kind_ == Response::poisson) logf_.resize(static_cast<std::size_t>(largest));
    }
    const std::size_t cells = static_cast<std::size_t>(largest) * static_cast<std::size_t>(npoints_);
    stored_ = ideriv_ == 3 && cells <= stored_limit_;
    if (stored_) {
      dst_.assign(cells, T(0.0));
      if (kind_ == Response::linear) ust_.assign(cells, T(0.0));
      qpi_.assign(packed_index0(m_, 0), T(0.0));
    }
    return true;
  }

  // The rows of case c (observations f .. f+n-1, 0-based f) with their
  // offsets and log(y!), from the fit's layout or copied out of x.
  void case_rows(std::int32_t f, std::int32_t n, const double*& rows, const double*& offs, const double*& logf) {
    if (lay_ != nullptr) {
      rows = lay_->xrow.data() + static_cast<std::size_t>(f) * static_cast<std::size_t>(nx_);
      offs = lay_->offset.data() + f;
      logf = lay_->poisson ? lay_->logfact.data() + f : nullptr;
      return;
    }
    const std::size_t nobs = static_cast<std::size_t>(a_.nobs);
    for (std::int32_t j = 0; j < nx_; ++j) {
      const double* col = a_.x.data() + static_cast<std::size_t>(j) * nobs + f;
      double* out = rows_.data() + j;
      for (std::int32_t i = 0; i < n; ++i) out[static_cast<std::size_t>(i) * static_cast<std::size_t>(nx_)] = col[i];
    }
    if (a_.ioff(1) != 0) {
      const double* col = a_.x.data() + static_cast<std::size_t>(a_.offcol(1) - 1) * nobs + f;
      for (std::int32_t i = 0; i < n; ++i) offs_[static_cast<std::size_t>(i)] = col[i];
    }
    if (kind_ == Response::poisson) {
      for (std::int32_t i = 0; i < n; ++i)
        logf_[static_cast<std::size_t>(i)] = log_factorial(a_.y[static_cast<std::size_t>(f) + static_cast<std::size_t>(i)]);
    }
    rows = rows_.data();
    offs = offs_.data();
    logf = logf_.data();
  }

  template <Response R, bool D>
  bool evaluate(std::int32_t c) {
    constexpr bool deferred = R == Response::logit && deferred_logit;
    KernelArgs& a = a_;
    const std::int32_t K = npoints_;
    const std::int32_t f = (lay_ != nullptr ? lay_->first[static_cast<std::size_t>(c - 1)]
                                            : first_[static_cast<std::size_t>(c - 1)]) - 1;
    const std::int32_t n = a.icase[static_cast<std::size_t>(c - 1) * 2];
    const double* rows = nullptr;
    const double* offs = nullptr;
    const double* logf = nullptr;
    case_rows(f, n, rows, offs, logf);
    const double* y = a.y.data() + f;
    const bool offset = a.ioff(1) != 0;

    points_.set_for_case(a, 1, c);
    const T* z = points_.z.data();
    for (std::int32_t k = 0; k < K; ++k) sz_[static_cast<std::size_t>(k)] = has_scale_ ? scale_ * z[k] : T(0.0);
    const T start = log_form_ ? T(0.0) : T(1.0);
    for (auto& v : accum_) v = start;
    if constexpr (deferred) std::fill(prod_.begin(), prod_.end(), 1.0);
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
    FlowFlag flag;

    const std::int32_t srow = nx_ + nsig_;  // the scale's row
    T* acc = accum_.data();
    T* e = e_.data();
    T* d = d_.data();
    T* h = h_.data();
    T* u = u_.data();
    T* t = t_.data();
    const T* sz = sz_.data();
    const T* est = est_.data();

    for (std::int32_t i = 0; i < n; ++i) {
      const double* xi = rows + static_cast<std::size_t>(i) * static_cast<std::size_t>(nx_);
      T xb(0.0);
      for (std::int32_t j = 0; j < nx_; ++j) xb += est[j] * xi[j];
      if (offset) xb += offs[i];
      const double yi = y[i];
      const double lf = logf != nullptr ? logf[i] : 0.0;
      if constexpr (deferred) {
        double* prod = prod_.data();
        const bool success = yi != 0.0;
        for (std::int32_t k = 0; k < K; ++k)
          if (!logit_term_deferred<D>(success, xb + sz[k], acc[k], prod[k], e[k], d[k], flag)) return false;
      } else {
        for (std::int32_t k = 0; k < K; ++k) {
          const T eta = xb + sz[k];
          if (!response_term<R, D>(yi, lf, eta, lin_, acc[k], e[k], d[k], h[k], u[k], t[k], flag)) return false;
        }
      }
      if constexpr (!D) continue;
      for (std::int32_t j = 0; j < nx_; ++j) add_scaled(sums_.g_row(j), e, xi[j], K);
      if constexpr (R == Response::linear) add_row(sums_.g_row(nx_), h, K);
      if (has_scale_) add_row(sums_.g_row(srow), e, K);
      if (ideriv_ < 3) continue;
      if (stored_) {
        // The observation's curvature terms are kept and weighted once the
        // posterior weights are known; only the parameters that are not
        // coefficients need them per point.
        std::copy(d, d + K, dst_.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(K));
        if constexpr (R == Response::linear) {
          std::copy(u, u + K, ust_.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(K));
          add_row(sums_.q_row(nx_, nx_), t, K);
        }
        if (has_scale_) {
          if constexpr (R == Response::linear) add_row(sums_.q_row(srow, nx_), u, K);
          add_row(sums_.q_row(srow, srow), d, K);
        }
        continue;
      }
      for (std::int32_t j = 0; j < nx_; ++j)
        for (std::int32_t l = 0; l <= j; ++l) add_scaled(sums_.q_row(j, l), d, xi[l] * xi[j], K);
      if constexpr (R == Response::linear) {
        for (std::int32_t l = 0; l < nx_; ++l) add_scaled(sums_.q_row(nx_, l), u, xi[l], K);
        add_row(sums_.q_row(nx_, nx_), t, K);
      }
      if (has_scale_) {
        for (std::int32_t l = 0; l < nx_; ++l) add_scaled(sums_.q_row(srow, l), d, xi[l], K);
        if constexpr (R == Response::linear) add_row(sums_.q_row(srow, nx_), u, K);
        add_row(sums_.q_row(srow, srow), d, K);
      }
    }

    if constexpr (deferred)
      for (std::int32_t k = 0; k < K; ++k) logit_point_close(acc[k], prod_[static_cast<std::size_t>(k)]);

    // Point likelihoods and the case likelihood.
    const T* w = points_.w.data();
    T sum(0.0);
    for (std::int32_t k = 0; k < K; ++k) {
      T L;
      if (log_form_) {
        L = N::guarded_exp(acc[k], flag);
        if (flag.raised()) return false;
      } else {
        L = acc[k];
      }
      wl_[static_cast<std::size_t>(k)] = w[k] * L;
      sum += wl_[static_cast<std::size_t>(k)];
    }
    const std::int32_t I0 = nl_ ? a.endind[static_cast<std::size_t>(c - 1)] : 0;
    const std::int32_t I1 = nr_ ? a.endind[endind_ld_ + static_cast<std::size_t>(c - 1)] : 0;
    T P = sum;
    if (nl_ + nr_ > 0) P = (p0_ * I0 + sum) + p1_ * I1;
    if (points_out_) {
      for (std::int32_t k = 0; k < K; ++k)
        a.point_logl[static_cast<std::size_t>(k)] = N::to_double(log_form_ ? acc[k] : N::log(acc[k]));
    } else if (!case_likelihood_usable(P, a.isel != 0)) {
      return false;
    }
    res_.P = P;
    res_.logextra = log_norm_;
    if (ideriv_ < 2) return true;

    for (std::int32_t k = 0; k < K; ++k) pi_[static_cast<std::size_t>(k)] = wl_[static_cast<std::size_t>(k)] / P;
    // The scale's predictor derivative is the node: its rows get z_k (and
    // z_k^2 on the diagonal) now that the observations are summed.
    if (has_scale_) {
      T* g = sums_.g_row(srow);
      for (std::int32_t k = 0; k < K; ++k) g[k] = z[k] * g[k];
      if (ideriv_ == 3) {
        for (std::int32_t l = 0; l < srow; ++l) {
          T* q = sums_.q_row(srow, l);
          for (std::int32_t k = 0; k < K; ++k) q[k] = z[k] * q[k];
        }
        T* q = sums_.q_row(srow, srow);
        for (std::int32_t k = 0; k < K; ++k) q[k] = z[k] * z[k] * q[k];
      }
    }
    point_score(sums_, pi_, res_.g);
    const std::size_t mz = static_cast<std::size_t>(m_);
    const std::size_t ip0 = mz;
    const std::size_t ip1 = static_cast<std::size_t>(a.npar - 1);
    const T r0 = T(static_cast<double>(I0)) / P;
    const T r1 = T(static_cast<double>(I1)) / P;
    if (nl_) res_.g[ip0] = r0 - norm_;
    if (nr_) res_.g[ip1] = r1 - norm_;
    if (ideriv_ < 3) return true;

    if (stored_) {
      weighted_curvature<R>(rows, n, z);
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

  // qpi = sum_k pi_k Q(., k) from the kept terms of the n observations of
  // the case: per observation r = sum_k pi_k d_k (times the node for the
  // scale, u in place of d for sigma), spread over its coefficient pairs.
  template <Response R>
  void weighted_curvature(const double* rows, std::int32_t n, const T* z) {
    const std::int32_t K = npoints_;
    const std::int32_t srow = nx_ + nsig_;
    for (auto& v : qpi_) v = T(0.0);
    const T* pi = pi_.data();
    for (std::int32_t i = 0; i < n; ++i) {
      const double* xi = rows + static_cast<std::size_t>(i) * static_cast<std::size_t>(nx_);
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
    if (nsig_ == 1 && j == nx_ + 1) return {TraceLabel::labelled, "sigma_e   = "};
    if (j == m_) return {TraceLabel::labelled, "scale     = "};
    if (j == a_.npar - nr_) return {TraceLabel::value_only, "endpt 0   = "};
    return {TraceLabel::value_only, "endpt 1   = "};
  }

  KernelArgs& a_;
  std::size_t stored_limit_;
  bool stored_ = false;
  std::vector<T> dst_, ust_, qpi_;
  const CaseLayout* lay_ = nullptr;
  Response kind_ = Response::none;
  bool log_form_ = true;
  std::int32_t nl_ = 0, nr_ = 0, nx_ = 0, nsig_ = 0, m_ = 0, ideriv_ = 1, npoints_ = 1;
  bool has_scale_ = false;
  bool points_out_ = false;
  std::size_t endind_ld_ = 0;

  std::vector<T> est_;
  LinearScale<T> lin_;
  T scale_{};
  T p0_{}, p1_{}, norm_{}, log_norm_{};

  CasePoints<T> points_;
  std::vector<T> sz_, accum_, wl_, pi_, e_, d_, h_, u_, t_;
  std::vector<double> prod_;
  PointSums<T> sums_;
  CaseResult<T> res_;

  std::vector<std::int32_t> first_;
  std::vector<double> rows_, offs_, logf_;
};

}  // namespace tovik::kernel
