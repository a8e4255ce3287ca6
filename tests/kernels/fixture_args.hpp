#pragma once
// The items of a kernel call that every test model sets the same way: the
// parameters and the arrays the kernel fills, the quadrature (plain and
// adaptive) and the evaluation's order, for an evaluation at iteration 2;
// and the adapted points of one case.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fit/adaptive_quadrature.hpp"
#include "base/quadrature.hpp"
#include "kernels/kernel_interface.hpp"

namespace tovik::testing_kernel {

// m has est, score, hess, quad, aquad, aqmean, aqscal and npar(); score and
// hess are filled with -7 so that a kernel leaving an element unset shows.
template <class Model>
void set_common_args(KernelArgs& a, Model& m, bool adaptive, std::int32_t ideriv) {
  a.est = m.est;
  a.npar = m.npar();
  a.npack = m.npar() * (m.npar() + 1) / 2;
  a.quad = &m.quad;
  a.iadapt = adaptive ? 1 : 0;
  a.aqmean = m.aqmean;
  a.aqscal = m.aqscal;
  a.aquad = &m.aquad;
  a.ideriv = ideriv;
  a.iterno = 2;
  a.istat = 1;
  m.score.assign(static_cast<std::size_t>(a.npar), -7.0);
  m.hess.assign(static_cast<std::size_t>(a.npack), -7.0);
  a.score = m.score;
  a.hess = m.hess;
}

// The n adapted points of dimension d for a case of centre `mean` and scale
// `scale`, into aquad, as a full evaluation leaves them for the last case it
// walks.
inline void adapt_points(Quad& aquad, const Quad& quad, std::int32_t d, std::int32_t n, double mean, double scale) {
  for (std::int32_t k = 1; k <= n; ++k) {
    const double z = quad.node(d, k);
    const double zp = scale * z + mean;
    aquad.node(d, k) = zp;
    aquad.weight(d, k) = std::exp((z * z - zp * zp) * 0.5) * (scale * quad.weight(d, k));
  }
}

// Case c's adapted points of the dimensions dims (from aqmean and aqscal)
// into the aquad of the items a, where a single-case evaluation of that case
// reads them.
inline void leave_case_points(const KernelArgs& a, std::int32_t c, const std::vector<int>& dims) {
  for (const int d : dims) {
    const std::size_t at = static_cast<std::size_t>(c - 1) * 3 + static_cast<std::size_t>(d - 1);
    adapt_points(*a.aquad, *a.quad, d, a.nmass(d), a.aqmean[at], a.aqscal[at]);
  }
}

// The adaptive loop of Newton iteration 1 (variant a) over the items of a
// with points of its own, sized for `cases` cases; false when it fails.
inline bool adapt_from_the_start(KernelArgs a, AdaptivePoints& pts, std::int32_t cases, double tau) {
  pts.size_for(cases);
  pts.attach(a);
  return adapt_quadrature(a, pts, 1, 1, tau);
}

}  // namespace tovik::testing_kernel
