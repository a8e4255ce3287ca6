#pragma once
// The items every likelihood kernel and its extended-range twin receive from
// the dispatcher `lshess`, in three parts: what is fixed for a fit
// (KernelFit: the data views, the model, the quadrature rule), what one call
// asks (KernelRequest: the point, the derivative order, the selected case,
// the adapted points) and what it returns (KernelResult). The optimiser
// keeps its own KernelArgs for a fit, the views pointing into its storage,
// and sets its request before each evaluation; a layer that asks for calls
// of another kind (the adaptive loop's single cases, the dispatcher's
// one-point calls) makes a record of its own.
//
// Arrays keep the system's 1-based layouts:
//   x(i, j)       x[(j-1)*nobs + i-1]         column-major, leading dimension nobs
//   icase(k, c)   icase[(c-1)*2 + k-1]        case_size(c) = icase(1, c), level3_size(c) = icase(2, c)
//   endind(c, k)  endind[(k-1)*ld + c-1]      ld = endind.size()/2 (ncase(1) as a rule); endpoint_flag(c, k)
//   aqmean(d, c)  aqmean[(c-1)*3 + d-1]       likewise aqscal
//   aqshear(j, c) aqshear[(c-1)*3 + j-1]      j = 1, 2, 3 for l21, l31, l32
//   hess          packed lower triangle by rows, (j, l) with l <= j at j(j-1)/2 + l
//
// A kernel writes no message of its own: it reports a failed evaluation
// through ifail and the dispatcher writes the message (the trace block of
// the kernel frame is the only text a kernel writes).

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "base/model_kind.hpp"
#include "base/quadrature.hpp"
#include "frame/arrays.hpp"
#include "frame/codes.hpp"
#include "frame/fixed_text.hpp"

namespace tovik {

struct CaseLayout;
class KernelWorkspace;
struct ArithmeticFallback;

// The failure flag of a kernel whose items do not describe the model it
// fits (a parameter count it does not expect, a case structure that does
// not add up): a fault of the caller, which the dispatcher reports as an
// internal error, not as a numeric failure.
inline constexpr std::int32_t ifail_setup = 2;

// What is fixed for a fit: the data and case structure, the model, the
// quadrature rule, the arithmetic and the fit's work arrays.
struct KernelFit {
  // ---- data and case structure ----
  std::span<const double> x;        // x(nobs, columns), the model's columns first
  std::span<const double> y;        // y(nobs) (longer is fine: the driver keeps more after nobs)
  std::int32_t nobs = 0;
  std::span<const std::int32_t> icase;  // icase(2, cases)
  Array1<std::int32_t, 2> ncase{};      // level-2 cases, level-3 cases
  std::span<const std::int32_t> endind;  // endind(ncase(1), 2): endpoint multipliers I0, I1
  std::span<const std::int32_t> risk;    // risk(nobs): response index of each observation
  Array1<std::int32_t, 3> ioff{};        // 1 when response r has an offset
  Array1<std::int32_t, 3> offcol{};      // column of x holding that offset
  std::int32_t maxl2 = 0;

  // ---- model: the counts its layout is made of (kernels/kernel_parameters.hpp) ----
  std::int32_t npar = 0;
  std::int32_t npack = 0;  // npar(npar+1)/2
  std::int32_t nx = 0;
  std::int32_t nx1 = 0;
  std::int32_t nx2 = 0;
  std::int32_t nsig = 0;
  Array1<std::int32_t, 2> ncat{};
  std::int32_t maxcat = 1;
  Array1<Family, 3> family{{Family::binary, Family::binary, Family::binary}};
  Array1<Link, 3> link{{Link::logit, Link::logit, Link::logit}};
  Endpoints endtyp = Endpoints::none;
  std::int32_t icorr = 0;
  ModelKind kind = ModelKind::univariate;
  std::int32_t ifit = 0;  // 2 without random effects (every evaluation on one point), else 0

  // ---- quadrature ----
  const Quad* quad = nullptr;
  Array1<std::int32_t, 3> nmass{};

  // ---- read only by the dispatcher ----
  Arithmetic arith = Arithmetic::fast;
  // Where set, an evaluation in double precision that over- or underflows
  // is redone in the extended-range arithmetic, and the fit goes on in it
  // (arith becomes accurate); the record says whether that has happened.
  ArithmeticFallback* fallback = nullptr;

  // ---- optional speed-up ----
  // The case structure and the model's columns laid out case by case
  // (build_case_layout). Built once per fit by the caller, so that a
  // single-case evaluation costs only that case's work; when absent, or built
  // for other data, the kernel works the structure out itself on every call.
  const CaseLayout* layout = nullptr;
  // The kernel object of the last call, kept by the caller for the fit, so
  // that a call finds its work arrays sized (run_kept).
  KernelWorkspace* workspace = nullptr;

  // Observations of (level-2) case c, level-2 cases of level-3 case c, and
  // the endpoint multiplier k (1 for I0, 2 for I1) of case c.
  std::int32_t case_size(std::int32_t c) const { return icase[static_cast<std::size_t>(c - 1) * 2]; }
  std::int32_t level3_size(std::int32_t c) const { return icase[static_cast<std::size_t>(c - 1) * 2 + 1]; }
  std::int32_t endpoint_flag(std::int32_t c, std::int32_t k) const {
    return endind[static_cast<std::size_t>(k - 1) * (endind.size() / 2) + static_cast<std::size_t>(c - 1)];
  }
};

// What one call asks: the point, the derivatives, the cases and the points
// of adaptive quadrature.
struct KernelRequest {
  std::span<const double> est;  // est(npar)
  std::int32_t ideriv = 1;  // 1 loglik; 2 + score, outer-product information; 3 + observed information
  std::int32_t isel = 0;    // 0 all cases; c > 0 case c alone
  std::int32_t iterno = 0;  // for the trace lines and the gradient norm
  std::int32_t istat = 1;   // 1 start of iteration, 2/3 trial points, 4 converged
  double step = 1.0;
  // Whether the caller reads hess. The optimiser's trial points need only
  // the log-likelihood and the score (the gradient norm and the trace come
  // from it): a kernel that honours a false value (FrameSpec::
  // information_optional) leaves hess at zeros and forms no information.
  bool information_wanted = true;

  std::int32_t iadapt = 0;               // 0 plain points, 1..4 adaptive
  std::span<const double> aqmean;        // aqmean(3, ncase(1))
  std::span<const double> aqscal;        // aqscal(3, ncase(1))
  // Optional: the shears of the adapted points of models whose random
  // effects are correlated (empty: none). A case whose posterior couples
  // its effects has the points u = m + L z, L lower triangular with the
  // scales on its diagonal and l21, l31, l32 below it, so that the node of
  // dimension d moves with the points of the dimensions before it. A case
  // whose shears are all 0 has the points of aqmean and aqscal alone.
  std::span<const double> aqshear;
  Quad* aquad = nullptr;                 // in (isel > 0) and out (isel = 0)

  // ---- optional output of single-case evaluations ----
  // With isel = c and room for nmass(1) values: log L_k, the log-likelihood
  // of case c at each point k of dimension 1 before weighting (-inf for a
  // zero point likelihood). The case likelihood is then not range-tested, so
  // a caller can form its own weighted sums (the posterior moments of
  // adaptive quadrature) from one evaluation without their being taken for
  // an underflow; ifail reports only overflow and values that are not
  // numbers. logsel/sgnsel describe the case likelihood as usual (logsel
  // -inf when it is 0).
  std::span<double> point_logl;

  // The posterior moments of adaptive quadrature. With isel = c and both
  // moment_quad set (the nodes of aquad, with the weights (z - b) w and
  // (z - b)^2 w in every dimension that adapts): I(d, o), the case
  // likelihood with the weights of dimension d taken from moment_quad[o-1],
  // into moment_log[(d-1)*2 + o-1] (log |I|) and moment_sign, each range-
  // tested as the case likelihood is. The integrals share the point
  // likelihoods of the case, so one evaluation gives what 1 + 2 x dims
  // evaluations with those weights would, to the last bit (KernelResult).
  // A kernel that takes shears also forms the cross moments: the likelihood
  // with the weights of dimensions d and e both from moment_quad[0], into
  // moment_log[6 + d + e - 3] (pairs 1-2, 1-3, 2-3). For a sheared case,
  // whose nodes aquad cannot hold, the kernel forms its points from aqmean,
  // aqscal and aqshear and the moments about moment_base(d) from its own
  // nodes.
  std::array<const Quad*, 2> moment_quad{};
  std::array<double, 3> moment_base{};
};

// What a call returns.
struct KernelResult {
  double loglik = 0.0;
  std::span<double> score;  // score(npar)
  std::span<double> hess;   // hess(npack), packed
  double gnorm = 0.0;       // in/out: left as it was unless the kernel recomputes it
  double logsel = 0.0;
  std::int32_t sgnsel = 1;
  std::int32_t ifail = 0;  // 0 success, 1 failed evaluation, ifail_setup items inconsistent
  // The moments of a single-case evaluation (KernelRequest::moment_quad):
  // moments_formed and moments_cross are set by a kernel that formed them
  // (a caller resets them before the call).
  std::array<double, 9> moment_log{};
  std::array<std::int32_t, 9> moment_sign{};
  bool moments_formed = false;
  bool moments_cross = false;
};

// One call of a kernel: the fit's items, the request and the results. Each
// layer that asks for a call of its own (a single case, one point, the
// points of the quadrature check) makes its own record from the fit's; none
// rewrites another's.
struct KernelArgs : KernelFit, KernelRequest, KernelResult {};

// Whether case c has a shear that is not 0 in aqshear(3, cases) (an empty
// or shorter array: none).
inline bool has_shears(std::span<const double> aqshear, std::int32_t c) {
  if (aqshear.size() < static_cast<std::size_t>(c) * 3) return false;
  const double* l = aqshear.data() + static_cast<std::size_t>(c - 1) * 3;
  return l[0] != 0.0 || l[1] != 0.0 || l[2] != 0.0;
}

namespace kernel {
// Whether score and hess (with derivatives) and, with_loglik, the
// log-likelihood (loglik, or logsel of a single case) hold only finite
// numbers: any other result is a failed evaluation (kernel_frame.cpp).
bool results_finite(const KernelArgs& a, bool with_loglik);
}  // namespace kernel

// Where moment_log and moment_sign keep the cross moment of dimensions
// d < e (1-based).
inline constexpr std::size_t cross_moment_at(int d, int e) { return static_cast<std::size_t>(6 + d + e - 3); }

// The work arrays of a fit's kernel calls, kept by the caller from one call
// to the next: the kernel object of the last call, which the next call of
// the same kernel takes up again. Not copied with the caller.
class KernelWorkspace {
 public:
  KernelWorkspace() = default;
  KernelWorkspace(const KernelWorkspace&) {}
  KernelWorkspace& operator=(const KernelWorkspace&) { return *this; }

  template <class K>
  K* find() const {
    return tag_ == &tag_of<K> ? static_cast<K*>(kept_.get()) : nullptr;
  }
  template <class K, class... A>
  K& keep(A&&... args) {
    auto k = std::make_shared<K>(std::forward<A>(args)...);
    kept_ = k;
    tag_ = &tag_of<K>;
    return *k;
  }

 private:
  template <class K>
  static inline const char tag_of = 0;
  std::shared_ptr<void> kept_;
  const void* tag_ = nullptr;
};

// The cases c >= 2 that this process evaluates in a full evaluation shared
// over the processes: first <= c < end. Case 1 is evaluated by every process
// (its score centres the outer products) and counted by process 0.
struct CaseRun {
  std::int32_t first = 2;
  std::int32_t end = 2;
  bool has(std::int32_t c) const { return c >= first && c < end; }
};

// The share of this process of `ncase` cases (all of cases 2 .. ncase with
// one process). Each process takes one run of consecutive cases, so that it
// reads only its own part of the data: for the level-2 cases of a fit's
// layout, the runs hold about as many observations each; otherwise as many
// cases. Every caller within one fit gets the same runs.
CaseRun own_cases(const KernelArgs& args, std::int32_t ncase);

// The case structure of a fit, checked once, and the model's columns of x
// rearranged so that a kernel walking a case reads memory in order: the row
// of observation i is xrow[(i-1)*nx .. i*nx), then its offset and log(y!)
// alongside. Depends only on the data, the case structure, nx and the
// offsets, not on est, so one layout serves a whole fit. With several
// processes the rows are those of the cases this process evaluates: case 1's
// observations, then those of its own cases (row_of maps an observation to
// its row).
struct CaseLayout {
  std::int32_t nobs = 0;
  std::int32_t nx = 0;
  std::int32_t ncase = 0;          // level-2 cases; 0: the items describe no valid structure
  std::int32_t offset_column = 0;  // 0 when no offset
  bool rows = false;               // xrow, offset and logfact filled
  bool poisson = false;            // logfact filled (when some response of the model is a count)
  const double* x_data = nullptr;  // the x, y, icase and risk the layout was built from
  const double* y_data = nullptr;
  const std::int32_t* icase_data = nullptr;
  const std::int32_t* risk_data = nullptr;
  std::int32_t ncase2 = 0;             // ncase(2) of the items
  std::vector<double> xrow;            // rows * nx
  std::vector<double> offset;          // rows (zeros without an offset)
  std::vector<double> logfact;         // rows: log(y!) of each observation (when poisson)
  // This process's level-2 cases, and the rows of their observations: an
  // observation from own_from on (0-based) is at row (observation - shift).
  CaseRun own;
  std::int32_t own_from = 0, shift = 0;
  std::size_t row_of(std::int32_t obs) const {
    return static_cast<std::size_t>(obs >= own_from ? obs - shift : obs);
  }
  std::vector<std::int32_t> first;     // ncase + 1: first observation (1-based) of each case; first[ncase] = end + 1
  std::int32_t largest = 0;            // most observations of one case

  // Level 3: the first level-2 case (0-based) of each of the ncase(2)
  // level-3 cases, when their counts add up to ncase (level3 false
  // otherwise); first_l2[ncase(2)] = ncase.
  bool level3 = false;
  std::vector<std::int32_t> first_l2;

  // The smallest and largest response index (risk) over the observations of
  // the cases, and over all nobs observations; 0 and 0 when risk is shorter.
  std::int32_t risk_low = 0, risk_high = 0;
  std::int32_t risk_all_low = 0, risk_all_high = 0;

  // 0-based first observation and size of case c; first level-2 case
  // (0-based) and end of level-3 case c.
  std::int32_t start(std::int32_t c) const { return first[static_cast<std::size_t>(c - 1)] - 1; }
  std::int32_t size(std::int32_t c) const {
    return first[static_cast<std::size_t>(c)] - first[static_cast<std::size_t>(c - 1)];
  }
  std::int32_t level2_from(std::int32_t c) const { return first_l2[static_cast<std::size_t>(c - 1)]; }
  std::int32_t level2_to(std::int32_t c) const { return first_l2[static_cast<std::size_t>(c)]; }
  // Whether every observation of the cases (all nobs: `all`) has a risk in
  // 1 .. top.
  bool risks_within(std::int32_t top, bool all) const {
    const std::int32_t lo = all ? risk_all_low : risk_low;
    const std::int32_t hi = all ? risk_all_high : risk_high;
    return lo >= 1 && hi <= top;
  }

  // Whether this layout was built for the data and model of args (the same
  // arrays and counts; their contents are taken to be unchanged, as they are
  // for the duration of one fit), with its rows laid out.
  bool matches(const KernelArgs& args) const;
};

// Checks and lays out the case structure of args (x, y, nobs, icase,
// ncase, risk) and, with `rows`, the model's columns (nx, ioff(1),
// offcol(1), family) for the kernels. An empty layout (ncase 0) when the
// items do not describe a valid structure. O(nobs + ncase).
CaseLayout build_case_layout(const KernelArgs& args, bool rows = true);

}  // namespace tovik
