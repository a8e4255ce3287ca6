/*
 * Factors a symmetric matrix held as a packed lower triangle, inverts it from that factor, and
 * builds covariance matrices on top of this. covmat picks covfas or covacc, which change the
 * diagonal of h, copy the result to the front of work and pass it through invert_copy to syminv.
 * syminv factors with chofas (plain doubles) or choacc (mantissa and exponent pairs) and inverts
 * the factor in place. ifault is set to 1 on entry and becomes 0 only when the factorisation runs
 * to its end, so an early return reports failure. A row that depends on earlier ones is no
 * failure: it gets a zero pivot and a flag of 1.0.
 */
#include "fit/packed.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "fit/accurate_arithmetic.hpp"

namespace tovik {

namespace {

bool fits(std::size_t have, std::size_t need) { return have >= need; }

bool factor_room(std::span<const double> a, std::int32_t n, std::span<double> u, std::span<double> flags) {
  // Must come before the casts, since a negative n would turn into a huge size. An order of 0
  // passes, and the factorisation then succeeds without touching an element.
  if (n < 0) return false;
  const std::size_t npack = packed_length(n);
  return fits(a.size(), npack) && fits(u.size(), npack) && fits(flags.size(), static_cast<std::size_t>(n));
}

// ---- Pairs of the extended-range factorisation ----

acc pair_of(double d) {
  acc p(d, 0);
  manexp(p.mantissa, p.exponent);
  return p;
}

double double_of(acc p) {
  double out = 0.0;
  normal(p.mantissa, p.exponent, out);
  return out;
}

acc times(const acc& x, const acc& y) {
  acc r;
  multip(x.mantissa, x.exponent, y.mantissa, y.exponent, r.mantissa, r.exponent);
  return r;
}

// Subtracts by adding y with the sign of its mantissa turned.
acc less(const acc& x, const acc& y) {
  acc r;
  addnum(x.mantissa, x.exponent, -y.mantissa, y.exponent, r.mantissa, r.exponent);
  return r;
}

// The inverse of a matrix whose factor held a tiny but accepted pivot can
// overflow; such an inverse is no inverse, whatever the factorisation said.
bool all_finite(std::span<const double> v) {
  return std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
}

// AS 7 on the factor in c: inverted in place from the last row to the first.
void invert_factor(std::int32_t n, PackedView<double> c, std::span<double> w) {
  for (std::int32_t i = n; i >= 1; --i) {
    // A zero pivot marks an aliased row. Its column is zeroed from the diagonal down, and the sums
    // for earlier rows then give zero as well, so the whole row and column of the inverse end up
    // zero.
    if (c(i, i) == 0.0) {
      for (std::int32_t j = i; j <= n; ++j) c(j, i) = 0.0;
      continue;
    }
    // The factor's column is saved first because the loop below overwrites it with elements of the
    // inverse.
    for (std::int32_t k = i; k <= n; ++k) w[k - 1] = c(k, i);
    const double pivot = w[i - 1];
    // j must run downwards: the diagonal, done last, needs the finished c(k, i) below it. With the
    // factor 2, 1, 2 of the matrix 4, 2, 5, the last step gives c(2, 2) = 0.25; then c(2, 1) = (0
    // - 1 * 0.25) / 2 = -0.125 and c(1, 1) = (0.5 + 0.125) / 2 = 0.3125.
    for (std::int32_t j = n; j >= i; --j) {
      double x = j == i ? 1.0 / pivot : 0.0;
      for (std::int32_t k = n; k > i; --k) x -= w[k - 1] * c(k, j);
      c(j, i) = x / pivot;
    }
  }
}

bool covariance_room(std::span<double> h, std::span<double> out, std::span<double> flags, std::int32_t n,
                     std::span<double> work) {
  if (n < 0) return false;
  const std::size_t npack = packed_length(n);
  // work holds the changed copy, the inverse and one row of scratch, in that order: for n = 3 that
  // is 6 + 6 + 3 = 15 elements.
  return fits(h.size(), npack) && fits(out.size(), npack) && fits(flags.size(), static_cast<std::size_t>(n)) &&
         fits(work.size(), 2 * npack + static_cast<std::size_t>(n));
}

// Inverts the changed copy at the front of work and hands the inverse out.
void invert_copy(std::span<double> out, std::span<double> flags, std::int32_t n, std::span<double> work,
                 double tol, std::int32_t& ifault, char arith) {
  const std::size_t npack = packed_length(n);
  ifault = 1;
  syminv(work.subspan(0, npack), n, work.subspan(npack, npack), work.subspan(2 * npack, static_cast<std::size_t>(n)),
         flags, tol, ifault, arith);
  // On failure out keeps what it held, though flags may already be partly written.
  if (ifault != 0) return;
  std::copy_n(work.begin() + static_cast<std::ptrdiff_t>(npack), npack, out.begin());
}

}  // namespace

void chofas(std::span<const double> a, std::int32_t n, std::span<double> u, std::span<double> flags, double tol,
            std::int32_t& ifault) {
  ifault = 1;
  if (!factor_room(a, n, u, flags)) return;
  const PackedView<const double> A(a);
  const PackedView<double> U(u);
  for (std::int32_t i = 1; i <= n; ++i) {
    flags[i - 1] = 0.0;
    for (std::int32_t j = 1; j < i; ++j) {
      double w = A(i, j);
      for (std::int32_t l = 1; l < j; ++l) w -= U(i, l) * U(j, l);
      // A value that is not finite makes every test below false and would
      // pass for an aliased or a sound row.
      if (!std::isfinite(w)) return;
      if (U(j, j) != 0.0) {
        U(i, j) = w / U(j, j);
      } else {
        // Column j is aliased, so what is left of this element has to be negligible too, or the
        // matrix is not positive semidefinite. With tol 0.001 and diagonals 4 and 9 the bound is
        // 0.000036, so w may reach 0.006 in size.
        if (w * w > std::fabs(tol * tol * A(i, i) * A(j, j))) return;
        U(i, j) = 0.0;
      }
    }
    double w = A(i, i);
    for (std::int32_t l = 1; l < i; ++l) w -= U(i, l) * U(i, l);
    if (!std::isfinite(w)) return;
    // Tested before the sign, so that a slightly negative remainder from rounding counts as
    // aliased instead of failing. With tol 1e-6 and a diagonal of 4, anything within 4e-6 of zero
    // is taken as zero.
    if (std::fabs(tol * A(i, i)) >= std::fabs(w)) {
      U(i, i) = 0.0;
      flags[i - 1] = 1.0;
    } else if (w < 0.0) {
      return;
    } else {
      U(i, i) = std::sqrt(w);
    }
  }
  ifault = 0;
}

void choacc(std::span<const double> a, std::int32_t n, std::span<double> u, std::span<double> flags, double tol,
            std::int32_t& ifault) {
  ifault = 1;
  if (!factor_room(a, n, u, flags)) return;
  const PackedView<const double> A(a);
  const PackedView<double> U(u);
  // The factor is carried in pairs and only handed out as doubles, so that
  // products of tiny or huge elements keep their magnitude along the way.
  std::vector<acc> factor(packed_length(n));
  // The diagonal of a in pairs, kept because the test of an aliased column j needs that of an
  // earlier row. It is sized once, so the reference aii stays valid.
  std::vector<acc> diagonal(static_cast<std::size_t>(n));
  const PackedView<acc> F{std::span<acc>(factor)};
  const acc t = pair_of(tol);
  const acc t2 = times(t, t);

  for (std::int32_t i = 1; i <= n; ++i) {
    flags[i - 1] = 0.0;
    diagonal[i - 1] = pair_of(A(i, i));
    const acc& aii = diagonal[i - 1];
    for (std::int32_t j = 1; j < i; ++j) {
      acc w = pair_of(A(i, j));
      for (std::int32_t l = 1; l < j; ++l) w = less(w, times(F(i, l), F(j, l)));
      // The check is on the mantissa, before any conversion back to double.
      if (!std::isfinite(w.mantissa)) return;
      if (F(j, j).mantissa != 0.0) {
        F(i, j) = acc_acc_div(w, F(j, j));
      } else {
        const acc bound = times(times(t2, aii), diagonal[j - 1]);
        if (double_of(times(w, w)) > std::fabs(double_of(bound))) return;
        F(i, j) = acc(0.0, 0);
      }
      U(i, j) = double_of(F(i, j));
    }
    acc w = aii;
    for (std::int32_t l = 1; l < i; ++l) w = less(w, times(F(i, l), F(i, l)));
    if (!std::isfinite(w.mantissa)) return;
    const double left = double_of(w);
    if (std::fabs(double_of(times(t, aii))) >= std::fabs(left)) {
      F(i, i) = acc(0.0, 0);
      flags[i - 1] = 1.0;
    } else if (left < 0.0) {
      return;
    } else {
      F(i, i) = acc_sqrt(w);
    }
    U(i, i) = double_of(F(i, i));
  }
  ifault = 0;
}

void syminv(std::span<const double> a, std::int32_t n, std::span<double> c, std::span<double> w,
            std::span<double> flags, double tol, std::int32_t& ifault, char arith) {
  ifault = 1;
  if (n < 0 || w.size() < static_cast<std::size_t>(n)) return;
  // Any value other than 'f' selects the extended range. c receives the factor and is then
  // overwritten by the inverse.
  if (arith == 'f') {
    chofas(a, n, c, flags, tol, ifault);
  } else {
    choacc(a, n, c, flags, tol, ifault);
  }
  if (ifault != 0) return;
  invert_factor(n, PackedView<double>(c), w);
  if (!all_finite(c.subspan(0, packed_length(n)))) ifault = 1;
}

void covmat(std::span<double> h, std::span<double> out, std::span<double> flags, double factor, std::int32_t n,
            std::span<double> work, std::int32_t mode, double ridge, double tol, std::int32_t& ifault, char arith) {
  if (arith == 'f') {
    covfas(h, out, flags, factor, n, work, mode, ridge, tol, ifault, arith);
  } else {
    covacc(h, out, flags, factor, n, work, mode, ridge, tol, ifault, arith);
  }
}

void covfas(std::span<double> h, std::span<double> out, std::span<double> flags, double factor, std::int32_t n,
            std::span<double> work, std::int32_t mode, double ridge, double tol, std::int32_t& ifault, char arith) {
  ifault = 1;
  if (!covariance_room(h, out, flags, n, work)) return;
  const PackedView<double> H(h);
  const PackedView<double> copy(work);
  for (std::int32_t i = 1; i <= n; ++i) {
    for (std::int32_t j = 1; j < i; ++j) copy(i, j) = H(i, j);
    // The change is made in h itself and stays there even if the inversion fails, so a second call
    // on the same h compounds it. A diagonal of 10 becomes 11 with mode 0 and factor 1.1, or 10.5
    // with another mode and ridge 0.5.
    H(i, i) = mode == 0 ? H(i, i) * factor : H(i, i) + ridge;
    copy(i, i) = H(i, i);
  }
  invert_copy(out, flags, n, work, tol, ifault, arith);
}

void covacc(std::span<double> h, std::span<double> out, std::span<double> flags, double factor, std::int32_t n,
            std::span<double> work, std::int32_t mode, double ridge, double tol, std::int32_t& ifault, char arith) {
  ifault = 1;
  if (!covariance_room(h, out, flags, n, work)) return;
  const PackedView<double> H(h);
  const PackedView<double> copy(work);
  const acc f = pair_of(factor);
  const acc r = pair_of(ridge);
  for (std::int32_t i = 1; i <= n; ++i) {
    for (std::int32_t j = 1; j < i; ++j) copy(i, j) = double_of(pair_of(H(i, j)));
    const acc d = pair_of(H(i, i));
    acc changed;
    if (mode == 0) {
      changed = times(d, f);
    } else {
      addnum(d.mantissa, d.exponent, r.mantissa, r.exponent, changed.mantissa, changed.exponent);
    }
    H(i, i) = double_of(changed);
    // Copied from h after rounding to double, so that the matrix inverted is exactly the one the
    // caller gets back.
    copy(i, i) = H(i, i);
  }
  invert_copy(out, flags, n, work, tol, ifault, arith);
}

}  // namespace tovik
