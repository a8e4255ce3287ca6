#pragma once
// The bivariate ordered-response kernel over the number type T. Every
// observation belongs to response 1 or 2 (its risk value), each with its own
// coefficients, offset, link and cut points; a case carries two standard
// normal random effects z1, z2 on a product rule of nmass(1) x nmass(2)
// points. Response 1's predictor adds s1 z1; response 2's adds
// s2 (rho z1 + sqrt(1 - rho^2) z2) when the effects are correlated, s2 z2
// when not.
// Parameters: the nx1 coefficients of response 1, the nx - nx1 of
// response 2, response 1's m1 - 1 cut points, response 2's m2 - 1, then s1,
// s2 and (correlated) rho; the fits without random effects pass none of the
// last three. The score slots of s2 and rho are the derivatives with
// respect to l22 = s2 sqrt(1 - rho^2) and l21 = s2 rho, the coefficients of
// z2 and z1 in response 2's predictor; under independence the slot of s2 is
// s2's own.
//
// The information is always the outer-product one, whatever the
// derivative order asked for.
//
// Response 1 depends on the points of dimension 1 only, and response 2
// without correlation on those of dimension 2 only: each response's sums
// are kept over the points it depends on and met at the point pairs.
//
// lsbore (double) and lsbore_acc (extended range) are the two instantiations.
//
// The twin runs the observations of a case in double precision when every
// predictor and every distance of a cut point from it that the case's
// categories read lies within +-twin_ordered_eta (probit: twin_probit_eta):
// the probabilities, their logarithms and the derivative terms then stay
// inside the double range. The point-pair likelihoods, the case likelihood
// and the posterior sums stay in `acc`. Other cases run wholly in `acc`.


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
class BivariateOrderedKernel : public KeptKernel<BivariateOrderedKernel<T>> {
  TOVIK_KEPT_KERNEL(BivariateOrderedKernel);

 public:
  void run() {
    // The information is always the outer-product one.
    Kept::run_on_own_request([](KernelRequest& r) {
      if (r.ideriv == 3) r.ideriv = 2;
    });
  }

  // Off: the twin evaluates every case wholly in `acc` (its tests and
  // bench compare the two).
  void set_double_pass(bool on) { double_pass_ = on; }

 private:
  FrameSpec frame_shape() const { return {.m = a_->npar, .trace_allowed = true}; }

  // One response's share of a case: its sums over the points it depends on,
  // in number type S (the twin keeps a double copy beside the `acc` one).
  template <class S>
  struct ResponseSums {
    std::int32_t points = 0;
    std::int32_t first_coef = 0;  // 0-based parameter of its first coefficient
    std::int32_t ncoef = 0;
    std::int32_t first_cut = 0;   // 0-based parameter of its first cut point
    std::int32_t m = 1;           // highest category
    bool probit = false;
    double low = 0.0, high = 0.0;  // the smallest and largest random part (the twin's double pass)
    std::vector<S> re;     // random part of the predictor at each point
    std::vector<S> loglik; // Lambda_r
    std::vector<S> suma;   // sum of a_i
    std::vector<S> E;      // ncoef x points
    std::vector<S> G;      // (m - 1) x points

    void size(std::int32_t np, std::int32_t ideriv) {
      points = np;
      const std::size_t p = static_cast<std::size_t>(np);
      re.assign(p, S(0.0));
      loglik.assign(p, S(0.0));
      // Rows an order does not use stay empty, also when a kept object
      // sized them for an earlier call.
      if (ideriv >= 2) {
        suma.assign(p, S(0.0));
        E.assign(static_cast<std::size_t>(ncoef) * p, S(0.0));
        G.assign(static_cast<std::size_t>(m - 1) * p, S(0.0));
      } else {
        suma.clear();
        E.clear();
        G.clear();
      }
    }
    void clear(std::int32_t ideriv) {
      for (auto& v : loglik) v = 0.0;
      if (ideriv < 2) return;
      for (auto& v : suma) v = 0.0;
      for (auto& v : E) v = 0.0;
      for (auto& v : G) v = 0.0;
    }
    S* e_row(std::int32_t j) { return E.data() + static_cast<std::size_t>(j) * static_cast<std::size_t>(points); }
    S* g_row(std::int32_t k) { return G.data() + static_cast<std::size_t>(k) * static_cast<std::size_t>(points); }
  };

  bool set_up() {
    KernelArgs& a = *a_;
    if (!common_items_fit(a, 2)) return false;
    if (!cases_.prepare(a)) return false;
    if (a.risk.size() < static_cast<std::size_t>(a.nobs)) return false;
    nx_ = a.nx;
    nx1_ = a.nx1;
    if (nx1_ < 0 || nx1_ > nx_) return false;
    if (a.ioff(2) != 0 && (a.offcol(2) < 1 || a.x.size() < static_cast<std::size_t>(a.offcol(2)) *
                                                              static_cast<std::size_t>(a.nobs)))
      return false;
    const std::int32_t m1 = a.ncat(1);
    const std::int32_t m2 = a.ncat(2);
    if (m1 < 1 || m2 < 1 || !layout_.update(a, ModelKind::bivariate_ordered) || at().sigmas.count != 0) return false;
    K_ = at().cuts(2).last();  // the coefficients and cut points
    corr_ = a.icorr != 0;
    random_ = at().scales.count == 2;
    ideriv_ = a.ideriv;
    K1_ = a.nmass(1);
    K2_ = a.nmass(2);

    copy_estimates(a, est_);
    s1_ = s2_ = rho_ = root_ = T(0.0);
    if (random_) {
      s1_ = est_[static_cast<std::size_t>(at().scales.at(1) - 1)];
      s2_ = est_[static_cast<std::size_t>(at().scales.at(2) - 1)];
      if (corr_) {
        rho_ = est_[static_cast<std::size_t>(at().correlations.first - 1)];
        const T one_minus = 1.0 - N::square(rho_);
        // A correlation beyond +-1 has no predictor.
        if (one_minus < 0.0) return refuse_values();
        using std::sqrt;
        root_ = sqrt(one_minus);
      }
    }

    r1_.first_coef = at().coefficients(1).first - 1;
    r1_.ncoef = at().coefficients(1).count;
    r1_.first_cut = at().cuts(1).first - 1;
    r1_.m = m1;
    r1_.probit = a.link(1) == Link::probit;
    r2_.first_coef = at().coefficients(2).first - 1;
    r2_.ncoef = at().coefficients(2).count;
    r2_.first_cut = at().cuts(2).first - 1;
    r2_.m = m2;
    r2_.probit = a.link(2) == Link::probit;
    r1_.size(K1_, ideriv_);
    r2_.size(corr_ ? K1_ * K2_ : K2_, ideriv_);
    if constexpr (twin) {
      copy_estimates(a, estd_);
      s1d_ = N::to_double(s1_);
      s2d_ = N::to_double(s2_);
      rhod_ = N::to_double(rho_);
      rootd_ = N::to_double(root_);
      copy_shape(r1_, r1d_);
      copy_shape(r2_, r2d_);
      r1d_.size(r1_.points, ideriv_);
      r2d_.size(r2_.points, ideriv_);
      z1d_.assign(static_cast<std::size_t>(K1_), 0.0);
      z2d_.assign(static_cast<std::size_t>(r2_.points), 0.0);
      termsd_.assign(static_cast<std::size_t>(std::max(r2_.points, K1_)), CategoryTerm<double>{});
    }

    p1_.resize(K1_);
    p2_.resize(K2_);
    p1_.adaptive = p2_.adaptive = a.iadapt > 0;
    if (!p1_.adaptive) {
      p1_.set_plain(*a.quad, 1);
      p2_.set_plain(*a.quad, 2);
    }
    wl_.assign(static_cast<std::size_t>(K1_) * static_cast<std::size_t>(K2_), T(0.0));
    pi1_.assign(static_cast<std::size_t>(K1_), T(0.0));
    pi2_.assign(static_cast<std::size_t>(r2_.points), T(0.0));
    terms_.assign(static_cast<std::size_t>(r2_.points > K1_ ? r2_.points : K1_), CategoryTerm<T>{});

    moments_.prepare(a, {1, 2}, true, corr_ && random_);
    row_.assign(static_cast<std::size_t>(nx_ > 0 ? nx_ : 1), 0.0);
    return true;
  }

  template <class S>
  static void copy_shape(const ResponseSums<T>& from, ResponseSums<S>& to) {
    to.first_coef = from.first_coef;
    to.ncoef = from.ncoef;
    to.first_cut = from.first_cut;
    to.m = from.m;
    to.probit = from.probit;
  }

  // The random parts of the two predictors at the points of case c: z1 the
  // nodes of dimension 1, z2 those of dimension 2 (with pairs, one at each
  // point pair).
  template <class S>
  void set_random_parts(const S* z1, const S* z2, bool pairs, const S& s1, const S& s2, const S& rho,
                        const S& root, ResponseSums<S>& r1, ResponseSums<S>& r2) const {
    for (std::int32_t k1 = 0; k1 < K1_; ++k1) r1.re[static_cast<std::size_t>(k1)] = random_ ? S(s1 * z1[k1]) : S(0.0);
    if (corr_) {
      for (std::int32_t k1 = 0; k1 < K1_; ++k1)
        for (std::int32_t k2 = 0; k2 < K2_; ++k2) {
          const std::size_t pp = static_cast<std::size_t>(k1 * K2_ + k2);
          r2.re[pp] = random_ ? S(s2 * (rho * z1[k1] + root * z2[pairs ? pp : static_cast<std::size_t>(k2)])) : S(0.0);
        }
    } else {
      for (std::int32_t k2 = 0; k2 < K2_; ++k2) r2.re[static_cast<std::size_t>(k2)] = random_ ? S(s2 * z2[k2]) : S(0.0);
    }
  }

  // Observation i (0-based) of response r at every point r depends on. The
  // twin's double pass (S double) refuses an observation whose predictors or
  // distances from the cut points leave its bounds.
  template <class S>
  bool add_observation(std::int32_t i, ResponseSums<S>& r, std::int32_t resp, const S* est,
                       std::vector<CategoryTerm<S>>& terms) {
    const KernelArgs& a = *a_;
    const std::size_t nobs = static_cast<std::size_t>(a.nobs);
    constexpr bool double_pass = twin && std::is_same_v<S, double>;
    S xb(0.0);
    for (std::int32_t j = 0; j < r.ncoef; ++j) {
      const double v = a.x[static_cast<std::size_t>(r.first_coef + j) * nobs + static_cast<std::size_t>(i)];
      row_[static_cast<std::size_t>(j)] = v;
      xb += est[r.first_coef + j] * v;
    }
    if (a.ioff(resp) != 0) xb += a.x[static_cast<std::size_t>(a.offcol(resp) - 1) * nobs + static_cast<std::size_t>(i)];
    const std::int32_t y_cat = response_category(a.y[static_cast<std::size_t>(i)], r.m);
    if (y_cat == 0) return false;
    const S* cut = est + r.first_cut;
    FlowFlag flag;
    CategoryTerm<S>* tk = terms.data();
    const std::int32_t np = r.points;
    if constexpr (double_pass) {
      const double bound = r.probit ? twin_probit_eta : twin_ordered_eta;
      const PredictorBounds within{-bound, bound};
      const double high = xb + r.high, low = xb + r.low;
      if (!within.holds(low, high)) return false;
      for (std::int32_t k = y_cat - 2; k <= y_cat - 1; ++k)
        if (k >= 0 && k < r.m - 1 && !within.holds(cut[k] - high, cut[k] - low)) return false;
    }
    for (std::int32_t p = 0; p < np; ++p) {
      const S eta = xb + r.re[static_cast<std::size_t>(p)];
      // Within the double pass's bounds no exponential can overflow.
      if constexpr (!double_pass) {
        N::guarded_exp(eta, flag);
        if (flag.raised()) return false;
      }
      if (!category_term(r.probit, y_cat, r.m, cut, eta, ideriv_, tk[p], flag)) return false;
      r.loglik[static_cast<std::size_t>(p)] += N::log(tk[p].P);
    }
    if (ideriv_ < 2) return true;
    for (std::int32_t p = 0; p < np; ++p) r.suma[static_cast<std::size_t>(p)] += tk[p].a;
    for (std::int32_t j = 0; j < r.ncoef; ++j) {
      S* row = r.e_row(j);
      const double xj = row_[static_cast<std::size_t>(j)];
      for (std::int32_t p = 0; p < np; ++p) row[p] += tk[p].a * xj;
    }
    if (tk[0].has_hi) {
      S* row = r.g_row(y_cat - 1);
      for (std::int32_t p = 0; p < np; ++p) row[p] += tk[p].bhi;
    }
    if (tk[0].has_lo) {
      S* row = r.g_row(y_cat - 2);
      for (std::int32_t p = 0; p < np; ++p) row[p] += tk[p].blo;
    }
    return true;
  }

  // The nodes of the case in hand: dimension 1's, and dimension 2's at a
  // point pair (on a sheared grid it moves with the point of dimension 1).
  const T* node1() const { return sheared_ ? shear_.z[0].data() : p1_.z.data(); }
  const T& node2(std::int32_t k1, std::int32_t k2) const {
    return sheared_ ? shear_.z[1][static_cast<std::size_t>(k1 * K2_ + k2)] : p2_.z[static_cast<std::size_t>(k2)];
  }

  bool evaluate(std::int32_t c) {
    KernelArgs& a = *a_;
    sheared_ = corr_ && random_ && shear_.set_for_case(a, c, 2);
    if (!sheared_) {
      p1_.set_for_case(a, 1, c);
      p2_.set_for_case(a, 2, c);
    }
    if (!observations_in_double(c)) {
      set_random_parts(node1(), sheared_ ? shear_.z[1].data() : p2_.z.data(), sheared_, s1_, s2_, rho_, root_, r1_,
                       r2_);
      if (!observations(c, r1_, r2_, est_.data(), terms_)) return false;
    }

    // The point pairs: one exponential of both responses' sums each.
    FlowFlag flag;
    const T* w1 = p1_.w.data();
    const T* w2 = p2_.w.data();
    if (moments_.on()) moments_.start({w1, w2, nullptr});
    T P(0.0);
    for (std::int32_t k1 = 0; k1 < K1_; ++k1) {
      const T l1 = r1_.loglik[static_cast<std::size_t>(k1)];
      for (std::int32_t k2 = 0; k2 < K2_; ++k2) {
        const std::size_t pp = static_cast<std::size_t>(k1 * K2_ + k2);
        if (sheared_) {
          // The weights of a sheared grid come as logarithms, one
          // exponential for them and the likelihood.
          const double lw = shear_.lw[0][static_cast<std::size_t>(k1)] + shear_.lw[1][pp];
          wl_[pp] = N::guarded_exp(l1 + r2_.loglik[pp] + lw, flag);
          if (flag.raised()) return false;
          if (moments_.on()) moments_.add_sheared(wl_[pp], {node1()[k1], node2(k1, k2), T(0.0)});
          P += wl_[pp];
          continue;
        }
        const T L = N::guarded_exp(l1 + r2_.loglik[corr_ ? pp : static_cast<std::size_t>(k2)], flag);
        if (flag.raised()) return false;
        if (moments_.on()) moments_.add(L, {k1, k2, 0});
        wl_[pp] = L * w1[k1] * w2[k2];
        P += wl_[pp];
      }
    }
    if (!case_likelihood_usable(P, a.isel != 0)) return false;
    if (moments_.on() && !moments_.finish(a)) return false;
    res_.P = P;
    res_.logextra = 0.0;
    if (ideriv_ < 2) return true;
    case_score(P);
    return true;
  }

  template <class S>
  bool observations(std::int32_t c, ResponseSums<S>& r1, ResponseSums<S>& r2, const S* est,
                    std::vector<CategoryTerm<S>>& terms) {
    const KernelArgs& a = *a_;
    r1.clear(ideriv_);
    r2.clear(ideriv_);
    const std::int32_t f = cases_.start(c);
    const std::int32_t n = cases_.size(c);
    for (std::int32_t i = f; i < f + n; ++i) {
      const bool first_response = a.risk[static_cast<std::size_t>(i)] == 1;
      if (!add_observation(i, first_response ? r1 : r2, first_response ? 1 : 2, est, terms)) return false;
    }
    return true;
  }

  // The twin's observations of case c in double precision, when every
  // predictor allows it; the sums are then carried into `acc`.
  bool observations_in_double(std::int32_t c) {
    if constexpr (!twin) {
      return false;
    } else {
      if (!double_pass_) return false;
      const T* z1 = node1();
      for (std::int32_t k = 0; k < K1_; ++k) z1d_[static_cast<std::size_t>(k)] = N::to_double(z1[k]);
      for (std::int32_t k = 0; k < r2_.points; ++k) {
        const std::size_t at = static_cast<std::size_t>(k);
        z2d_[at] = N::to_double(corr_ ? node2(k / K2_, k % K2_) : p2_.z[at]);
      }
      set_random_parts(z1d_.data(), z2d_.data(), corr_, s1d_, s2d_, rhod_, rootd_, r1d_, r2d_);
      for (ResponseSums<double>* r : {&r1d_, &r2d_}) {
        const auto [lo, hi] = std::minmax_element(r->re.begin(), r->re.end());
        r->low = *lo;
        r->high = *hi;
      }
      if (!observations(c, r1d_, r2d_, estd_.data(), termsd_)) return false;
      for (ResponseSums<double>* r : {&r1d_, &r2d_})
        for (const auto* v : {&r->loglik, &r->suma, &r->E, &r->G})
          if (!all_finite(v->data(), v->size())) return false;
      carry(r1d_, r1_);
      carry(r2d_, r2_);
      return true;
    }
  }

  static void carry(const ResponseSums<double>& from, ResponseSums<T>& to) {
    carry_into(from.loglik, to.loglik);
    carry_into(from.suma, to.suma);
    carry_into(from.E, to.E);
    carry_into(from.G, to.G);
  }

  // g = sum over the point pairs of pi u, pi = w1 w2 L / P, each response's
  // terms summed against the posterior weights of the points it depends on.
  void case_score(const T& P) {
    const T* z1 = node1();
    const T* z2 = p2_.z.data();
    for (auto& v : pi1_) v = 0.0;
    for (auto& v : pi2_) v = 0.0;
    for (std::int32_t k1 = 0; k1 < K1_; ++k1) {
      for (std::int32_t k2 = 0; k2 < K2_; ++k2) {
        const std::size_t pp = static_cast<std::size_t>(k1 * K2_ + k2);
        const T pi = wl_[pp] / P;
        pi1_[static_cast<std::size_t>(k1)] += pi;
        pi2_[corr_ ? pp : static_cast<std::size_t>(k2)] += pi;
      }
    }
    std::vector<T>& g = res_.g;
    response_score(r1_, pi1_, g);
    response_score(r2_, pi2_, g);
    if (!random_) return;

    T s1(0.0);
    for (std::int32_t k1 = 0; k1 < K1_; ++k1)
      s1 += pi1_[static_cast<std::size_t>(k1)] * (z1[k1] * r1_.suma[static_cast<std::size_t>(k1)]);
    g[static_cast<std::size_t>(K_)] = s1;
    T l22(0.0);
    T l21(0.0);
    if (corr_) {
      for (std::int32_t k1 = 0; k1 < K1_; ++k1) {
        for (std::int32_t k2 = 0; k2 < K2_; ++k2) {
          const std::size_t pp = static_cast<std::size_t>(k1 * K2_ + k2);
          const T ps = pi2_[pp] * r2_.suma[pp];
          l22 += ps * node2(k1, k2);
          l21 += ps * z1[k1];
        }
      }
      g[static_cast<std::size_t>(K_ + 2)] = l21;
    } else {
      for (std::int32_t k2 = 0; k2 < K2_; ++k2)
        l22 += pi2_[static_cast<std::size_t>(k2)] * (z2[k2] * r2_.suma[static_cast<std::size_t>(k2)]);
    }
    g[static_cast<std::size_t>(K_ + 1)] = l22;
  }

  static void response_score(ResponseSums<T>& r, const std::vector<T>& pi, std::vector<T>& g) {
    const std::int32_t np = r.points;
    for (std::int32_t j = 0; j < r.ncoef; ++j) {
      const T* row = r.e_row(j);
      T s(0.0);
      for (std::int32_t p = 0; p < np; ++p) s += pi[static_cast<std::size_t>(p)] * row[p];
      g[static_cast<std::size_t>(r.first_coef + j)] = s;
    }
    for (std::int32_t k = 0; k < r.m - 1; ++k) {
      const T* row = r.g_row(k);
      T s(0.0);
      for (std::int32_t p = 0; p < np; ++p) s += pi[static_cast<std::size_t>(p)] * row[p];
      g[static_cast<std::size_t>(r.first_cut + k)] = s;
    }
  }

  TraceLabel trace_label(std::int32_t j) {
    if (j <= nx_) return {TraceLabel::coefficient, {}};
    for (int r = 1; r <= 2; ++r) {
      if (!at().cuts(r).contains(j)) continue;
      label_ = Line().A(r == 1 ? "cut1(" : "cut2(").I(3, j - at().cuts(r).first + 1).A(") = ").str();
      return {TraceLabel::labelled, label_};
    }
    if (j == at().scales.first) return {TraceLabel::labelled, "scale1           = "};
    if (j == at().scales.first + 1) return {TraceLabel::labelled, "scale2           = "};
    return {TraceLabel::labelled, "rho        = "};
  }

  KernelLayout layout_;  // where the parameters sit
  const ParameterLayout& at() const { return layout_.at(); }
  std::int32_t nx_ = 0, nx1_ = 0, K_ = 0, ideriv_ = 1, K1_ = 1, K2_ = 1;
  bool corr_ = false;
  bool random_ = false;
  std::vector<T> est_;
  T s1_{}, s2_{}, rho_{}, root_{};
  ResponseSums<T> r1_, r2_;
  CasePoints<T> p1_, p2_;
  ShearedPoints<T> shear_;
  bool sheared_ = false;  // the case in hand
  std::vector<T> wl_;        // w1 w2 L at each point pair, k1 outer
  std::vector<T> pi1_, pi2_; // posterior weights of the points each response depends on
  std::vector<CategoryTerm<T>> terms_;
  CaseIndex cases_;
  MomentSums<T> moments_;
  std::vector<double> row_;  // one observation's columns of its response
  CaseResult<T> res_;
  std::string label_;

  // The twin's double pass: est, the scales, the nodes of the case and the
  // responses' sums.
  bool double_pass_ = true;
  std::vector<double> estd_;
  double s1d_ = 0.0, s2d_ = 0.0, rhod_ = 0.0, rootd_ = 0.0;
  std::vector<double> z1d_, z2d_;
  ResponseSums<double> r1d_, r2d_;
  std::vector<CategoryTerm<double>> termsd_;
};

}  // namespace tovik::kernel
