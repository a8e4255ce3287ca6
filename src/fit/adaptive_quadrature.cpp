#include "fit/adaptive_quadrature.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "base/packed.hpp"
#include "fit/lshess.hpp"
#include "frame/blocks.hpp"
#include "frame/format.hpp"
#include "frame/mpi_stubs.hpp"
#include "frame/writers.hpp"
#include "kernels/kernel_parameters.hpp"

namespace tovik {

void AdaptivePoints::size_for(std::int32_t cases) {
  ncases = std::max<std::int32_t>(cases, 0);
  const std::size_t n = static_cast<std::size_t>(std::max<std::int32_t>(ncases, 1)) * 3;
  aqmean.assign(n, 0.0);
  aqscal.assign(n, 1.0);
  aqshear.assign(n, 0.0);
}

std::int32_t adaptive_cases(const KernelArgs& a) {
  return a.kind == ModelKind::three_level ? a.ncase(2) : a.ncase(1);
}

std::vector<int> adapted_dimensions(const KernelArgs& a) {
  switch (a.kind) {
    case ModelKind::univariate:
    case ModelKind::dependent:
    case ModelKind::ordered:
      return {1};
    case ModelKind::three_level:
      return {2};  // the level-3 effect; the level-2 points stay plain
    case ModelKind::bivariate:
    case ModelKind::bivariate_equal_scale:
    case ModelKind::bivariate_ordered:
      return {1, 2};
    case ModelKind::trivariate:
      return {1, 2, 3};
  }
  return {1};
}

namespace {

struct CaseLog {
  double logv = 0.0;
  std::int32_t sign = 1;
};

// The likelihood of case c alone with the points of q; false when the
// evaluation failed (the dispatcher has said why, where asked to).
bool evaluate_case(KernelArgs& a, std::int32_t c, Quad& q, CaseLog& out, FailureMessage message,
                   EvaluationFailure& failure) {
  a.isel = c;
  a.aquad = &q;
  failure = lshess(a, message);
  if (a.ifail != 0) return false;
  out.logv = a.logsel;
  out.sign = a.sgnsel;
  return true;
}

class AdaptiveLoop {
 public:
  AdaptiveLoop(const KernelArgs& a, AdaptivePoints& pts, std::int32_t variant, std::int32_t iterno, double tau,
               FailureMessage message, std::int32_t complete_within)
      : a_(single_case_requests(a, variant, iterno)), pts_(pts), v_(variant), iterno_(iterno), tau_(tau),
        message_(message), complete_within_(complete_within), n_(adaptive_cases(a)),
        dims_(adapted_dimensions(a)), ell_(static_cast<std::size_t>(std::max(n_, 1)), 0.0),
        converged_(static_cast<std::size_t>(std::max(n_, 1)), 0),
        shared_(mpi_info.nprocs > 1 && a.kind != ModelKind::three_level), own_(own_cases(a, n_)) {}

  bool run();
  // The arithmetic the evaluations ended in (the extended range, once one
  // of them moved the fit there).
  Arithmetic arith() const { return a_.arith; }

 private:
  static KernelArgs single_case_requests(const KernelArgs& a, std::int32_t variant, std::int32_t iterno);
  bool repeats() const { return v_ == 1 || v_ == 3; }
  // f(c) for the cases this process evaluates, case 1 first, while f
  // returns true; and whether it counts case c.
  template <class F>
  void each_case(F&& f) const {
    if (n_ >= 1 && !f(1)) return;
    const CaseRun run = shared_ ? own_ : CaseRun{2, n_ + 1};
    for (std::int32_t c = run.first; c < run.end; ++c)
      if (!f(c)) return;
  }
  bool counts(std::int32_t c) const { return !shared_ || c != 1 || mpi_info.myrank == 0; }

  struct Moments {
    double base, mean, variance;
  };
  using CaseMoments = std::array<Moments, quadrature_dimensions>;
  // The posterior covariances of the adapted dimensions, packed by rows of
  // their places in dims_ (the diagonal left to the variances), when the
  // kernel formed the cross moments.
  struct Cross {
    bool formed = false;
    std::array<double, 6> cov{};
  };

  // The state of the cases at the start of a pass.
  struct PassStart {
    std::vector<double> mean, scale, shear, ell;
    std::vector<char> converged;
  };

  void place_points(std::int32_t c);
  bool evaluate_moments(std::int32_t c, CaseLog& i0, CaseMoments& moments, Cross& cross);
  bool follow_covariance(std::int32_t c, const CaseMoments& moments, const Cross& cross);
  bool process(std::int32_t c, std::int32_t p);
  void trace(const std::string& label, double total, std::int32_t count) const;

  KernelArgs a_;  // the loop's own calls: the fit's items, one case at a time
  AdaptivePoints& pts_;
  std::int32_t v_, iterno_;
  double tau_;
  FailureMessage message_;
  EvaluationFailure failure_ = EvaluationFailure::none;  // of the last case evaluation
  // The cases' evaluations move the fit to the extended range where double
  // precision fails, but write no message: a case that fails keeps its
  // points.
  FailureMessage case_message() const {
    return message_ == FailureMessage::none ? FailureMessage::none : FailureMessage::fallback_only;
  }
  // When not 0: the passes repeat until every case has settled, at most
  // this many.
  std::int32_t complete_within_;
  std::int32_t n_;
  std::vector<int> dims_;
  std::vector<double> ell_;
  std::vector<char> converged_;
  bool shared_;
  CaseRun own_;  // the cases from 2 on that this process evaluates when shared
  // A the adapted points; B1 and B2 the same nodes with the weights times
  // (z - base) and (z - base)^2 in every adapted dimension.
  Quad A_, B1_, B2_, C_;
  // The largest |z| of each dimension's plain nodes.
  std::array<double, quadrature_dimensions> widest_{};
  // This pass's own contributions: log-likelihood and newly converged cases.
  double pass_sum_ = 0.0;
  std::int32_t pass_converged_ = 0;
};

void AdaptiveLoop::place_points(std::int32_t c) {
  for (int d : dims_) {
    const double m = pts_.mean(d, c), s = pts_.scale(d, c);
    for (std::int32_t k = 1; k <= a_.nmass(d); ++k) {
      const double z = a_.quad->node(d, k), w = a_.quad->weight(d, k);
      const double zp = m + s * z;
      const double wp = s * w * std::exp((z * z - zp * zp) * 0.5);
      A_.node(d, k) = B1_.node(d, k) = B2_.node(d, k) = zp;
      A_.weight(d, k) = wp;
    }
  }
}

// The likelihood I0 of case c at the points of A and its posterior moments
// per adapted dimension, I1/I0 and I2/I0, the integrals I1 and I2 having the
// weights of that dimension times (z - base) and (z - base)^2. One
// evaluation forms them all from the same point likelihoods; a kernel that
// cannot is evaluated again for each I1 and I2 with those weights.
//
// The moments are taken about a point below every node, so that the
// weighted sums stay positive and of the order of the likelihood itself: a
// posterior mean at or near zero would otherwise make the first moment
// vanish and fail the kernel's range test.
//
// A sheared case's nodes (aquad cannot hold them) are formed by the kernel,
// which takes its moments about the base given, below its every node.
bool AdaptiveLoop::evaluate_moments(std::int32_t c, CaseLog& i0, CaseMoments& moments, Cross& cross) {
  std::array<double, quadrature_dimensions> base{};
  const bool sheared = has_shears(pts_.aqshear, c);
  for (int d : dims_) {
    const std::int32_t m = a_.nmass(d);
    double lowest = A_.node(d, 1);
    for (std::int32_t k = 2; k <= m; ++k) lowest = std::min(lowest, A_.node(d, k));
    if (sheared) {
      // u_d = m_d + s_d z_d + sum over e < d of l_de z_e.
      for (int e = 1; e < d; ++e)
        lowest -= std::fabs(pts_.shear(d + e - 2, c)) * widest_[static_cast<std::size_t>(e - 1)];
    }
    const double b = lowest - pts_.scale(d, c);
    base[static_cast<std::size_t>(d - 1)] = b;
    for (std::int32_t k = 1; k <= m; ++k) {
      B1_.weight(d, k) = (A_.node(d, k) - b) * A_.weight(d, k);
      B2_.weight(d, k) = B1_.weight(d, k) * (A_.node(d, k) - b);
    }
  }
  a_.moment_quad = {&B1_, &B2_};
  a_.moment_base = base;
  a_.moments_formed = false;
  a_.moments_cross = false;
  const bool ok = evaluate_case(a_, c, A_, i0, case_message(), failure_);
  a_.moment_quad = {};
  if (!ok) return false;
  const bool formed = a_.moments_formed;

  std::size_t nd = 0;
  for (int d : dims_) {
    CaseLog i1, i2;
    const std::size_t at = static_cast<std::size_t>(d - 1) * 2;
    if (formed) {
      i1 = CaseLog{a_.moment_log[at], a_.moment_sign[at]};
      i2 = CaseLog{a_.moment_log[at + 1], a_.moment_sign[at + 1]};
    } else {
      // A kernel that does not form them: the weights of dimension d alone
      // changed, one evaluation each.
      C_ = A_;
      for (std::int32_t k = 1; k <= a_.nmass(d); ++k) C_.weight(d, k) = B1_.weight(d, k);
      if (!evaluate_case(a_, c, C_, i1, case_message(), failure_)) return false;
      for (std::int32_t k = 1; k <= a_.nmass(d); ++k) C_.weight(d, k) = B2_.weight(d, k);
      if (!evaluate_case(a_, c, C_, i2, case_message(), failure_)) return false;
    }
    const double first = i1.sign * std::exp(i1.logv - i0.logv);
    const double second = std::exp(i2.logv - i0.logv);
    moments[nd++] = Moments{base[static_cast<std::size_t>(d - 1)], first, std::fabs(second - first * first)};
  }
  cross.formed = formed && a_.moments_cross;
  if (cross.formed) {
    for (std::size_t i = 0; i < dims_.size(); ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        const std::size_t at = cross_moment_at(dims_[j], dims_[i]);
        const double both = a_.moment_sign[at] * std::exp(a_.moment_log[at] - i0.logv);
        cross.cov[packed_offset(static_cast<std::int32_t>(i) + 1, static_cast<std::int32_t>(j) + 1)] =
            both - moments[i].mean * moments[j].mean;
      }
    }
  }
  return true;
}

// The points of a case whose effects are correlated follow the Cholesky
// factor L of its posterior covariance: the scales are the diagonal of L
// and the shears the part below it. False, with nothing changed, when the
// covariance is not positive definite in the numbers at hand.
bool AdaptiveLoop::follow_covariance(std::int32_t c, const CaseMoments& moments, const Cross& cross) {
  if (!cross.formed) return false;
  const std::int32_t nd = static_cast<std::int32_t>(dims_.size());
  // The covariance packed by rows, and its factor with no row aliased: a
  // zero tolerance leaves only an exact zero pivot aliased.
  std::array<double, 6> S = cross.cov, L{}, aliased{};
  for (std::int32_t i = 1; i <= nd; ++i) S[packed_offset(i, i)] = moments[static_cast<std::size_t>(i - 1)].variance;
  std::int32_t ifault = 0;
  chofas(S, nd, L, aliased, 0.0, ifault);
  if (ifault != 0) return false;
  for (std::int32_t i = 0; i < nd; ++i)
    if (aliased[static_cast<std::size_t>(i)] != 0.0) return false;
  for (std::int32_t i = 1; i <= nd; ++i) {
    const std::size_t ii = static_cast<std::size_t>(i - 1);
    pts_.mean(dims_[ii], c) = moments[ii].base + moments[ii].mean;
    pts_.scale(dims_[ii], c) = L[packed_offset(i, i)];
  }
  pts_.shear(1, c) = nd > 1 ? L[packed_offset(2, 1)] : 0.0;
  pts_.shear(2, c) = nd > 2 ? L[packed_offset(3, 1)] : 0.0;
  pts_.shear(3, c) = nd > 2 ? L[packed_offset(3, 2)] : 0.0;
  return true;
}

// One case of pass p.
bool AdaptiveLoop::process(std::int32_t c, std::int32_t p) {
  if (p == 1 && iterno_ == 1) {
    for (int d : dims_) {
      pts_.mean(d, c) = 0.0;
      pts_.scale(d, c) = 1.0;
    }
    pts_.clear_shears(c);
  }
  place_points(c);
  if (!repeats() && p == 2) return true;

  CaseLog i0;
  CaseMoments moments{};
  Cross cross;
  if (!evaluate_moments(c, i0, moments, cross)) {
    // A case that the arithmetic cannot evaluate on these points (an
    // extended-range evaluation out of even its range, at points far from
    // the case's posterior) starts again from the prior's points, from
    // which the next pass adapts it; the fit's own evaluation decides
    // whether it can go on. An inconsistent set-up ends the loop.
    if (failure_ == EvaluationFailure::setup) return false;
    for (int d : dims_) {
      pts_.mean(d, c) = 0.0;
      pts_.scale(d, c) = 1.0;
    }
    pts_.clear_shears(c);
    ell_[static_cast<std::size_t>(c - 1)] = 0.0;
    return true;
  }
  std::array<double, quadrature_dimensions> old_mean{};
  for (int d : dims_) old_mean[static_cast<std::size_t>(d - 1)] = pts_.mean(d, c);
  if (!follow_covariance(c, moments, cross)) {
    pts_.clear_shears(c);
    for (std::size_t j = 0; j < dims_.size(); ++j) {
      const int d = dims_[j];
      const Moments& mo = moments[j];
      pts_.mean(d, c) = mo.base + mo.mean;
      if (std::isfinite(mo.variance) && mo.variance > 0.0) {
        pts_.scale(d, c) = std::sqrt(mo.variance);
      } else {
        pts_.scale(d, c) = pts_.scale(d, c) / 2;
      }
    }
  }
  // A posterior far from the points it was measured on (a narrow one, of a
  // long case or of large counts, after the parameters moved) is seen only
  // through its tail: its centre comes out short of the mode and its
  // spread too small, and such a case creeps towards its posterior a little
  // each pass. The next points then cover the way it moved as well, in the
  // variants that make further passes (a and c), which then narrow the
  // points to the posterior again; a single pass leaves them as measured.
  for (int d : dims_) {
    const double shift = std::fabs(pts_.mean(d, c) - old_mean[static_cast<std::size_t>(d - 1)]);
    const double cover = repeats() ? 0.5 * shift : 0.0;
    if (cover > pts_.scale(d, c)) pts_.scale(d, c) = cover;
  }
  const std::size_t ci = static_cast<std::size_t>(c - 1);
  if (repeats() && std::fabs(i0.logv - ell_[ci]) < tau_) {
    converged_[ci] = 1;
    if (counts(c)) ++pass_converged_;
  }
  ell_[ci] = i0.logv;
  if (counts(c)) pass_sum_ += i0.logv;
  return true;
}

void AdaptiveLoop::trace(const std::string& label, double total, std::int32_t count) const {
  wrtlit(label);
  wrtlit(Line().A("log likelihood = ").F(14, 4, total).str());
  wrtlit(Line().A("cases converged = ").I(6, count).str());
  newlit();
}

KernelArgs AdaptiveLoop::single_case_requests(const KernelArgs& a, std::int32_t variant, std::int32_t iterno) {
  KernelArgs r = a;
  // The endpoint masses take no part in a case's posterior: the case is
  // evaluated as a model without them, whose parameters end before theirs.
  ParameterLayout at;
  if (kernel::kernel_layout(a, a.kind, at) && at.endpoints.count > 0) {
    r.npar = at.endpoints.first - 1;
    r.npack = static_cast<std::int32_t>(packed_length(r.npar));
    r.endtyp = Endpoints::none;
  }
  r.ideriv = 1;
  r.iadapt = variant;
  r.step = 1.0;
  r.iterno = iterno;
  r.moment_quad = {};
  return r;
}

bool AdaptiveLoop::run() {
  pts_.settled = true;
  A_ = *a_.quad;
  B1_ = *a_.quad;
  B2_ = *a_.quad;
  for (int d : dims_) {
    double w = 0.0;
    for (std::int32_t k = 1; k <= a_.nmass(d); ++k) w = std::max(w, std::fabs(a_.quad->node(d, k)));
    widest_[static_cast<std::size_t>(d - 1)] = w;
  }

  std::int32_t previous = 0;  // N(p-1)
  for (std::int32_t p = 1;; ++p) {
    std::int32_t count = repeats() ? (p == 1 ? 0 : previous) : n_;
    std::string label;
    if (chans.trcflag != 0 || chans.timflag != 0) label = Line().A("AQ iteration ").I(3, p).str();
    std::int32_t timer = 0;
    if (chans.timflag != 0 && a_.ifit == 0) clock(label, timer, 1);

    // The cases that settled in earlier passes keep their log-likelihoods.
    pass_sum_ = 0.0;
    pass_converged_ = 0;
    each_case([&](std::int32_t c) {
      if (converged_[static_cast<std::size_t>(c - 1)] != 0 && counts(c)) pass_sum_ += ell_[static_cast<std::size_t>(c - 1)];
      return true;
    });
    // A pass in which the fit moved to the extended range (on any process)
    // is made again from its start in the extended range throughout, so
    // that each case's arithmetic does not depend on where in the pass, and
    // on which process, the move came.
    const bool in_double = a_.arith == Arithmetic::fast;
    const PassStart start{pts_.aqmean, pts_.aqscal, pts_.aqshear, ell_, converged_};
    const double start_sum = pass_sum_;
    std::int32_t failed = 0;
    each_case([&](std::int32_t c) {
      if (converged_[static_cast<std::size_t>(c - 1)] == 0 && !process(c, p)) failed = 1;
      return failed == 0;
    });
    bool moved_here = in_double && a_.arith != Arithmetic::fast;
    if (shared_) {
      int ierr = 0;
      const std::int32_t moved = moved_here ? 1 : 0;
      std::int32_t all_moved = 0;
      mpi_allreduce(&moved, &all_moved, 1, mpi_integer, mpi_sum, mpi_comm_world, ierr);
      if (all_moved != 0 && a_.arith == Arithmetic::fast) take_accurate_arithmetic(a_);
      moved_here = in_double && all_moved != 0;
    }
    if (moved_here && failed == 0) {
      pts_.aqmean = start.mean;
      pts_.aqscal = start.scale;
      pts_.aqshear = start.shear;
      ell_ = start.ell;
      converged_ = start.converged;
      pass_sum_ = start_sum;
      pass_converged_ = 0;
      each_case([&](std::int32_t c) {
        if (converged_[static_cast<std::size_t>(c - 1)] == 0 && !process(c, p)) failed = 1;
        return failed == 0;
      });
    }
    double total = pass_sum_;
    std::int32_t grown = pass_converged_;
    const std::int32_t own_failure = failed;
    if (shared_) {
      int ierr = 0;
      std::int32_t all_failed = 0, all_grown = 0;
      double all_total = 0.0;
      mpi_allreduce(&failed, &all_failed, 1, mpi_integer, mpi_sum, mpi_comm_world, ierr);
      mpi_allreduce(&grown, &all_grown, 1, mpi_integer, mpi_sum, mpi_comm_world, ierr);
      mpi_allreduce(&total, &all_total, 1, mpi_double_precision, mpi_sum, mpi_comm_world, ierr);
      failed = all_failed;
      grown = all_grown;
      total = all_total;
      // A set-up that failed on another process had its message written
      // there, where no listing is kept: process 0 writes it in its place.
      if (failed != 0 && own_failure == 0 && mpi_info.myrank == 0 && message_ == FailureMessage::write) {
        report_failed_evaluation(EvaluationFailure::setup, a_);
      }
    }
    if (failed != 0) return false;
    if (repeats()) count += grown;

    if (chans.timflag != 0 && a_.ifit == 0) clock("", timer, 2);
    if (chans.trcflag != 0 && (p == 1 || repeats())) trace(label, total, count);

    if (p >= 2 && (count >= n_ || (complete_within_ == 0 && count <= previous && count > n_ / 2))) return true;
    if (complete_within_ != 0 && p >= complete_within_) return false;
    if (p >= 100) {
      // Cases whose posterior moments will not settle on these points (an
      // inner integral over too few fixed points, or start values far from
      // the maximum) keep the points of the last pass: the next iteration
      // adapts again from there, and a fit that ends so says so.
      pts_.settled = false;
      return true;
    }
    previous = count;
  }
}

}  // namespace

bool adapt_quadrature(KernelArgs& args, AdaptivePoints& points, std::int32_t variant, std::int32_t iterno,
                      double tau, FailureMessage message, std::int32_t complete_within) {
  if (args.quad == nullptr) return false;
  AdaptiveLoop loop(args, points, variant, iterno, tau, message, complete_within);
  const bool ok = loop.run();
  args.arith = loop.arith();
  return ok;
}

FollowingPoints::FollowingPoints(const KernelArgs& a, const CaseLayout& cases, std::int32_t scale_at) {
  if (a.kind != ModelKind::univariate || a.ifit != 0 || !cases.rows || !cases.matches(a) || scale_at < 1 ||
      scale_at > a.npar || a.nx < 1) {
    return;
  }
  ncase_ = cases.ncase;
  nx_ = a.nx;
  scale_at_ = scale_at;
  means_.assign(static_cast<std::size_t>(ncase_) * static_cast<std::size_t>(nx_), 0.0);
  owned_.assign(static_cast<std::size_t>(ncase_), 0);
  // The layout holds the rows of this process's cases (case 1 and its own
  // run): the others' points are not this process's to move.
  for (std::int32_t c = 1; c <= ncase_; ++c) {
    if (c != 1 && !cases.own.has(c)) continue;
    owned_[static_cast<std::size_t>(c - 1)] = 1;
    const std::int32_t from = cases.start(c), n = cases.size(c);
    double* m = means_.data() + static_cast<std::size_t>(c - 1) * static_cast<std::size_t>(nx_);
    for (std::int32_t i = from; i < from + n; ++i) {
      const double* row = cases.xrow.data() + cases.row_of(i) * static_cast<std::size_t>(nx_);
      for (std::int32_t k = 0; k < nx_; ++k) m[k] += row[k];
    }
    if (n > 0) {
      for (std::int32_t k = 0; k < nx_; ++k) m[k] /= n;
    }
  }
  active_ = true;
}

void FollowingPoints::adapted_at(const AdaptivePoints& points, std::span<const double> est) {
  if (!active_) return;
  base_est_.assign(est.begin(), est.end());
  base_mean_.resize(static_cast<std::size_t>(ncase_));
  base_scale_.resize(static_cast<std::size_t>(ncase_));
  for (std::int32_t c = 1; c <= ncase_; ++c) {
    base_mean_[static_cast<std::size_t>(c - 1)] = points.aqmean[static_cast<std::size_t>(c - 1) * 3];
    base_scale_[static_cast<std::size_t>(c - 1)] = points.aqscal[static_cast<std::size_t>(c - 1) * 3];
  }
}

void FollowingPoints::follow(AdaptivePoints& points, std::span<const double> to) const {
  if (!active_ || base_est_.size() != to.size() || points.ncases < ncase_) return;
  const bool at_base = std::equal(to.begin(), to.end(), base_est_.begin());
  const double s0 = base_est_[static_cast<std::size_t>(scale_at_ - 1)];
  const double s1 = to[static_cast<std::size_t>(scale_at_ - 1)];
  for (std::int32_t c = 1; c <= ncase_; ++c) {
    if (owned_[static_cast<std::size_t>(c - 1)] == 0) continue;
    const double m0 = base_mean_[static_cast<std::size_t>(c - 1)], v0 = base_scale_[static_cast<std::size_t>(c - 1)];
    double m1 = m0, v1 = v0;
    // The case's precision of u beyond the prior's, D s0^2, and the
    // predictor that its likelihood centres on, measured from the fixed
    // part: u's mean is s D r / (1 + s^2 D) at a distance r of it.
    const double precision = 1.0 / (v0 * v0);
    if (!at_base && s0 > 0.0 && s1 > 0.0 && std::isfinite(precision) && precision > 1.0) {
      const double d = (precision - 1.0) / (s0 * s0);
      const double* mc = means_.data() + static_cast<std::size_t>(c - 1) * static_cast<std::size_t>(nx_);
      double moved = 0.0;
      for (std::int32_t k = 0; k < nx_; ++k) moved += mc[k] * (to[static_cast<std::size_t>(k)] - base_est_[static_cast<std::size_t>(k)]);
      const double r = m0 * precision / (s0 * d) - moved;
      const double p1 = 1.0 + s1 * s1 * d;
      m1 = s1 * d * r / p1;
      v1 = 1.0 / std::sqrt(p1);
    }
    points.mean(1, c) = m1;
    points.scale(1, c) = v1;
  }
}

}  // namespace tovik
