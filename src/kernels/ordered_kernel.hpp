#pragma once
// The homogeneous ordered-response kernel over the number type T: one
// ordered response per observation, categories 1 .. m, a predictor without
// random effect and the cut points c_1 .. c_{m-1}. The likelihood of a case
// is the product of its category probabilities, and its score and Hessian
// are summed over the observations directly, with no mass points.
// Parameters: nx coefficients, then the m - 1 cut points. The initial
// homogeneous fit of a random-effects model passes the scale as well, as a
// last parameter that the likelihood does not depend on (score and
// information 0).
//
// lshord (double) and lshord_acc (extended range) are the two instantiations.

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
class OrderedKernel : public KeptKernel<OrderedKernel<T>> {
  TOVIK_KEPT_KERNEL(OrderedKernel);

 public:
  void run() {
    // Single cases are not an item of this kernel: it always evaluates all.
    Kept::run_on_own_request([](KernelRequest& r) { r.isel = 0; });
  }

 private:
  FrameSpec frame_shape() const { return {.m = a_->npar, .trace_allowed = true}; }

  bool items_fit() const {
    const KernelArgs& a = *a_;
    if (a.npar < 0 || a.nx < 0 || a.est.size() < static_cast<std::size_t>(a.npar)) return false;
    if (a.ideriv < 1 || a.ideriv > 3) return false;
    if (a.ideriv >= 2 &&
        (a.score.size() < static_cast<std::size_t>(a.npar) || a.hess.size() < packed_index0(a.npar, 0)))
      return false;
    return true;
  }

  bool set_up() {
    KernelArgs& a = *a_;
    if (!items_fit()) return false;
    nx_ = a.nx;
    m_ = a.ncat(1);
    // The scale of an initial homogeneous fit comes last, after the cut
    // points (q_ of them and the coefficients).
    if (m_ < 1 || !layout_.update(a, ModelKind::ordered)) return false;
    q_ = at().cuts(1).last();
    if (!cases_.prepare(a)) return false;
    rows_.prepare(a, cases_.rows(), cases_.largest(a));
    probit_ = a.link(1) == Link::probit;
    ideriv_ = a.ideriv;
    copy_estimates(a, est_);
    if (ideriv_ >= 2) A_.assign(static_cast<std::size_t>(q_), T(0.0));
    if (ideriv_ == 3) B_.assign(packed_index0(q_, 0), T(0.0));
    return true;
  }

  // The case's Hessian of its log-likelihood falls by each observation's
  // negative second derivative v at the pair (r, s), s <= r.
  void lower(std::int32_t r, std::int32_t s, const T& v) { B_[packed_index0(r, s)] -= v; }

  bool evaluate(std::int32_t c) {
    KernelArgs& a = *a_;
    const std::int32_t f = cases_.start(c);
    const std::int32_t n = cases_.size(c);
    rows_.fetch(f, n);
    const double* y = a.y.data() + f;
    const double* rows = rows_.rows;
    const double* offs = rows_.offs;
    const bool offset = a.ioff(1) != 0;
    const T* est = est_.data();
    const T* cut = est + nx_;
    if (ideriv_ >= 2)
      for (auto& v : A_) v = 0.0;
    if (ideriv_ == 3)
      for (auto& v : B_) v = 0.0;
    FlowFlag flag;
    CategoryTerm<T> term;
    T P(1.0);

    for (std::int32_t i = 0; i < n; ++i) {
      const double* xi = rows + static_cast<std::size_t>(i) * static_cast<std::size_t>(nx_);
      T eta(0.0);
      for (std::int32_t j = 0; j < nx_; ++j) eta += est[j] * xi[j];
      if (offset) eta += offs[i];
      // A predictor beyond the exponential's range fails the case under
      // either link.
      N::guarded_exp(eta, flag);
      if (flag.raised()) return false;
      const std::int32_t y_cat = response_category(y[i], m_);
      if (y_cat == 0) return false;
      if (!category_term(probit_, y_cat, m_, cut, eta, ideriv_, term, flag)) return false;
      P *= term.P;
      if (ideriv_ < 2) continue;

      const std::int32_t hi = nx_ + y_cat - 1;  // c_y
      const std::int32_t lo = hi - 1;           // c_{y-1}
      for (std::int32_t j = 0; j < nx_; ++j) A_[static_cast<std::size_t>(j)] += term.a * xi[j];
      if (term.has_hi) A_[static_cast<std::size_t>(hi)] += term.bhi;
      if (term.has_lo) A_[static_cast<std::size_t>(lo)] += term.blo;
      if (ideriv_ < 3) continue;

      for (std::int32_t j = 0; j < nx_; ++j)
        for (std::int32_t l = 0; l <= j; ++l) lower(j, l, term.d * (xi[j] * xi[l]));
      if (term.has_hi) {
        for (std::int32_t l = 0; l < nx_; ++l) lower(hi, l, term.qhi * xi[l]);
        lower(hi, hi, term.rhi);
      }
      if (term.has_lo) {
        for (std::int32_t l = 0; l < nx_; ++l) lower(lo, l, term.qlo * xi[l]);
        lower(lo, lo, term.rlo);
      }
      if (term.has_hi && term.has_lo) lower(hi, lo, term.rhl);
    }

    if (!case_likelihood_usable(P, false)) return false;
    res_.P = P;
    res_.logextra = 0.0;
    if (ideriv_ < 2) return true;
    for (std::int32_t j = 0; j < q_; ++j) res_.g[static_cast<std::size_t>(j)] = A_[static_cast<std::size_t>(j)];
    if (ideriv_ == 3)
      for (std::size_t p = 0; p < B_.size(); ++p) res_.C[p] = N::to_double(B_[p]);
    return true;
  }

  TraceLabel trace_label(std::int32_t j) {
    if (j <= nx_) return {TraceLabel::coefficient, {}};
    label_ = Line().A("cut(").I(3, j - at().cuts(1).first + 1).A(") = ").str();
    return {TraceLabel::labelled, label_};
  }

  CaseIndex cases_;
  CaseRows rows_;
  bool probit_ = false;
  KernelLayout layout_;  // where the parameters sit
  const ParameterLayout& at() const { return layout_.at(); }
  std::int32_t nx_ = 0, m_ = 1, q_ = 0, ideriv_ = 1;
  std::vector<T> est_;
  std::vector<T> A_;  // the case's score, q_
  std::vector<T> B_;  // the case's Hessian, packed over q_
  CaseResult<T> res_;
  std::string label_;
};

}  // namespace tovik::kernel
