// The driver's hand-over to the Newton optimiser: the kernel items and the
// optimiser's items are put together from the driver's record for one of
// its optimiser fits (the random-effects fit of FIT, an LFIT of fit type 2,
// or one of FIT's initial homogeneous fits), and the results go back into
// run_state.
#include <algorithm>
#include <cmath>
#include <vector>
#include <span>

#include "base/packed.hpp"
#include "base/parameter_layout.hpp"
#include "fit/lshess.hpp"
#include "fit/model_run.hpp"
#include "fit/optimiser.hpp"
#include "fit/quadrature_check.hpp"
#include "kernels/kernel_interface.hpp"

namespace tovik {
namespace {

template <class T>
std::span<const T> whole(Span1<T> v) {
  return std::span<const T>(v.data(), static_cast<std::size_t>(std::max<std::int64_t>(v.size(), 0)));
}

std::span<double> first(Span1<double> v, std::int64_t n) {
  return std::span<double>(v.data(), static_cast<std::size_t>(std::clamp<std::int64_t>(n, 0, v.size())));
}

}  // namespace

ParameterLayout fitted_layout(const ModelRun& m, bool with_endpoints) {
  const ModelCounts& n = m.n;
  const bool random_effects = m.rs.ifit == 0;
  LayoutCounts counts = layout_counts(m.rs, m.kind, n.fit_nx(), n.fit_m1, n.fit_m2, random_effects);
  if (!with_endpoints) counts.left = counts.right = false;
  return make_layout(m.kind, random_effects, counts);
}

bool run_optimiser(ModelRun& m, const OptimiserRun& how) {
  RunState& rs = m.rs;
  const ModelCounts& n = m.n;

  // An initial fit without endpoints leaves them out altogether: they are
  // the last parameters, and keep their start values for the main fit.
  const std::int32_t nend = how.no_endpoints ? rs.iendpt(1) + rs.iendpt(2) : 0;
  const std::int32_t npar = n.fit_npar() - nend;
  const std::int32_t npack = static_cast<std::int32_t>(packed_length(npar));

  KernelArgs k;
  k.x = std::span<const double>(m.a.x.data(), static_cast<std::size_t>(m.a.x.size()));
  k.y = whole(m.work.y);
  k.nobs = rs.nobs;
  k.icase = m.cases.icase;
  k.ncase = rs.ncase;
  k.endind = m.cases.endind;
  k.risk = whole(m.work.risk);
  k.ioff = rs.ioff;
  k.offcol = m.offcol;
  k.maxl2 = m.cases.maxl2;

  k.est = first(m.beta.est, npar);
  k.npar = npar;
  k.npack = npack;
  k.nx = n.fit_nx();
  k.nx1 = n.fit_m1;
  k.nx2 = n.fit_m2;
  k.nsig = n.nsig;
  k.ncat = rs.ncat;
  k.maxcat = n.maxcat;
  k.family = rs.family;
  k.link = rs.link;
  k.endtyp = how.no_endpoints ? Endpoints::none : rs.endtyp;
  k.icorr = how.uncorrelated ? 0 : rs.icorr;

  k.quad = &m.quad;
  k.nmass = rs.nmass;

  // After an over- or underflow in double precision the command's fits go
  // on in the extended range.
  k.arith = m.fallback.used ? Arithmetic::accurate : rs.arith;
  k.fallback = &m.fallback;
  k.kind = m.kind;
  k.ifit = how.initial ? 2 : rs.ifit;

  OptimiserItems o;
  o.est = first(m.beta.est, npar);
  o.calias = first(m.beta.calias, npar);
  o.score = first(m.beta.score, npar);
  o.hess = first(m.beta.hess, npack);
  o.cov = first(m.beta.cov, npack);
  o.iendpt = rs.iendpt;
  if (how.no_endpoints) o.iendpt.fill(0);
  o.conver = rs.conver;
  o.alpha = rs.alpha;
  o.tol = rs.tol;
  o.approx = rs.approx;
  o.maxit = rs.maxit;
  o.der1 = rs.der1;
  o.cquad = rs.cquad;
  // The layout of the parameters this fit estimates: without the
  // intrinsically aliased columns, and without the endpoints where the fit
  // leaves them out. An initial homogeneous fit carries the random-effect
  // parameters along without moving them.
  o.layout = fitted_layout(m, !how.no_endpoints);
  o.layout.random_effects = k.ifit == 0;

  fit(k, o);

  if (o.ifail == 0 && !how.initial && k.ifit == 0) {
    std::vector<std::int32_t> fixed(static_cast<std::size_t>(std::max(npar, 0)), 0);
    if (o.layout.left && o.iendpt(1) == 0) fixed[static_cast<std::size_t>(o.layout.left_endpoint() - 1)] = 1;
    if (o.layout.right && o.iendpt(2) == 0) fixed[static_cast<std::size_t>(o.layout.right_endpoint() - 1)] = 1;
    const double tau = rs.der1 == 1 ? std::sqrt(rs.conver) : rs.conver;
    // The estimates in the arithmetic the fit ended in.
    if (m.fallback.used) k.arith = Arithmetic::accurate;
    check_quadrature(k, rs.cquad, o.layout, o.loglik, tau, o.cov, fixed);
  }

  rs.loglik = o.loglik;
  if (!how.no_endpoints) rs.iendpt = o.iendpt;
  rs.invalid = o.ifail;
  return o.ifail == 0;
}

}  // namespace tovik
