/*
 * Factorises and inverts symmetric matrices held as packed triangles, and finds the eigenvalues
 * and vectors of such a matrix. covmat changes the diagonal of the information, copies it into
 * work and passes the copy through syminv, which runs the Cholesky factorisation and then inverts
 * the factor in place. One template serves both kinds of arithmetic, with a policy type supplying
 * the operations. In these routines ifault starts at 1 and becomes 0 only on success, while flags
 * marks the aliased parameters, which are no failure.
 */
#include "base/packed.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/accurate_arithmetic.hpp"

namespace tovik {

namespace {

bool fits(std::size_t have, std::size_t need) { return have >= need; }

bool factor_room(std::span<const double> a, std::int32_t n, std::span<double> u, std::span<double> flags) {
  // Tested before the sizes are worked out, because a negative n cast to an unsigned type would
  // become a huge length. n = 0 needs no room and passes.
  if (n < 0) return false;
  const std::size_t npack = packed_length(n);
  return fits(a.size(), npack) && fits(u.size(), npack) && fits(flags.size(), static_cast<std::size_t>(n));
}

// ---- The number types of the factorisation ----
//
// The double-precision routines compute in doubles; the extended-range ones
// carry every product, difference and test in normalised pairs and hand
// out doubles. Each policy names the few operations the algorithms use.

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

struct InDoubles {
  using T = double;
  static T lift(double d) { return d; }
  static double down(T x) { return x; }
  static T times(T x, T y) { return x * y; }
  static T plus(T x, T y) { return x + y; }
  static T less(T x, T y) { return x - y; }
  static T over(T x, T y) { return x / y; }
  static T root(T x) { return std::sqrt(x); }
  static bool finite(T x) { return std::isfinite(x); }
  static bool zero(T x) { return x == 0.0; }
  // The factor is formed in the caller's array: no room is taken.
  static PackedView<T> factor_store(std::span<double> u, std::vector<T>&, std::int32_t) { return PackedView<T>(u); }
};

struct InPairs {
  using T = acc;
  static T lift(double d) { return pair_of(d); }
  static double down(T x) { return double_of(x); }
  static T times(const T& x, const T& y) {
    acc r;
    multip(x.mantissa, x.exponent, y.mantissa, y.exponent, r.mantissa, r.exponent);
    return r;
  }
  static T plus(const T& x, const T& y) {
    acc r;
    addnum(x.mantissa, x.exponent, y.mantissa, y.exponent, r.mantissa, r.exponent);
    return r;
  }
  // Subtraction negates the mantissa and adds, so the sign of a pair lies in its mantissa alone.
  static T less(const T& x, const T& y) { return plus(x, acc(-y.mantissa, y.exponent)); }
  static T over(const T& x, const T& y) { return acc_acc_div(x, y); }
  static T root(const T& x) { return acc_sqrt(x); }
  static bool finite(const T& x) { return std::isfinite(x.mantissa); }
  static bool zero(const T& x) { return x.mantissa == 0.0; }
  // The factor is carried in pairs and only handed out as doubles, so that
  // products of tiny or huge elements keep their magnitude along the way.
  static PackedView<T> factor_store(std::span<double>, std::vector<T>& own, std::int32_t n) {
    // The view only refers to the storage, so the caller owns the vector and must keep it alive
    // and unresized while the factor is in use.
    own.assign(packed_length(n), acc(0.0, 0));
    return PackedView<T>(std::span<T>(own));
  }
};

// The inverse of a matrix whose factor held a tiny but accepted pivot can
// overflow; such an inverse is no inverse, whatever the factorisation said.
bool all_finite(std::span<const double> v) {
  return std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
}

// AS 7 on the factor in c: inverted in place from the last row to the first.
void invert_factor(std::int32_t n, PackedView<double> c, std::span<double> w) {
  // Row i of the inverse needs the rows after it, hence the downward order. Column i of the factor
  // is saved in w because the loop overwrites it. For the matrix 4, 2, 5 the factor is 2, 1, 2: i
  // = 2 gives 0.25, then i = 1 gives (0 - 1 * 0.25) / 2 = -0.125 and (0.5 + 0.125) / 2 = 0.3125.
  for (std::int32_t i = n; i >= 1; --i) {
    // A zero pivot marks an aliased parameter. Its column is cleared, and the zeros carry through
    // the sums of the earlier rows, so its whole row and column of the inverse are zero and no
    // division by zero occurs.
    if (c(i, i) == 0.0) {
      for (std::int32_t j = i; j <= n; ++j) c(j, i) = 0.0;
      continue;
    }
    for (std::int32_t k = i; k <= n; ++k) w[k - 1] = c(k, i);
    const double pivot = w[i - 1];
    // j runs down to i because the diagonal element, done last, uses the c(k, i) just formed for k
    // > i.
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
  // work holds the changed copy, the inverse and n values of scratch: for n = 3 that is 6 + 6 + 3
  // = 15.
  return fits(h.size(), npack) && fits(out.size(), npack) && fits(flags.size(), static_cast<std::size_t>(n)) &&
         fits(work.size(), 2 * npack + static_cast<std::size_t>(n));
}

// Inverts the changed copy at the front of work and hands the inverse out.
void invert_copy(std::span<double> out, std::span<double> flags, std::int32_t n, std::span<double> work,
                 double tol, std::int32_t& ifault, Arithmetic arith) {
  const std::size_t npack = packed_length(n);
  ifault = 1;
  syminv(work.subspan(0, npack), n, work.subspan(npack, npack), work.subspan(2 * npack, static_cast<std::size_t>(n)),
         flags, tol, ifault, arith);
  // On failure out keeps its earlier contents, but flags may already have been overwritten.
  if (ifault != 0) return;
  std::copy_n(work.begin() + static_cast<std::ptrdiff_t>(npack), npack, out.begin());
}

}  // namespace

namespace {

// AS 6 with the aliasing test relative to each row's own diagonal.
template <class P>
void cholesky(std::span<const double> a, std::int32_t n, std::span<double> u, std::span<double> flags, double tol,
              std::int32_t& ifault) {
  using T = typename P::T;
  // Stays 1 through every early return below; u and flags may then be filled for the first rows
  // only.
  ifault = 1;
  if (!factor_room(a, n, u, flags)) return;
  // a and u must not share storage: the test on an aliased column reads A(j, j) after U(j, j) has
  // been written.
  const PackedView<const double> A(a);
  const PackedView<double> U(u);
  std::vector<T> own;
  const PackedView<T> F = P::factor_store(u, own, n);
  const T t = P::lift(tol);
  const T t2 = P::times(t, t);

  for (std::int32_t i = 1; i <= n; ++i) {
    flags[i - 1] = 0.0;
    const T aii = P::lift(A(i, i));
    for (std::int32_t j = 1; j < i; ++j) {
      T w = P::lift(A(i, j));
      for (std::int32_t l = 1; l < j; ++l) w = P::less(w, P::times(F(i, l), F(j, l)));
      // A value that is not finite makes every test below false and would
      // pass for an aliased or a sound row.
      if (!P::finite(w)) return;
      if (!P::zero(F(j, j))) {
        F(i, j) = P::over(w, F(j, j));
      } else {
        // Column j is aliased, so what is left of this element must be negligible too, or the
        // matrix is not positive semidefinite. Comparing squares avoids a root: with tol 0.001 and
        // diagonals 4 and 9 the bound is 0.000001 * 36, which lets w reach 0.006 in size.
        const T bound = P::times(P::times(t2, aii), P::lift(A(j, j)));
        if (P::down(P::times(w, w)) > std::fabs(P::down(bound))) return;
        F(i, j) = P::lift(0.0);
      }
      U(i, j) = P::down(F(i, j));
    }
    T w = aii;
    for (std::int32_t l = 1; l < i; ++l) w = P::less(w, P::times(F(i, l), F(i, l)));
    if (!P::finite(w)) return;
    const double left = P::down(w);
    // What remains of the diagonal is compared with its own starting value, so the scale of a
    // parameter does not matter: with tol 0.001 and a diagonal of 50, a remainder up to 0.05
    // counts as aliased. The test comes before the one on the sign so that a slightly negative
    // remainder from rounding is aliased, not an error.
    if (std::fabs(P::down(P::times(t, aii))) >= std::fabs(left)) {
      F(i, i) = P::lift(0.0);
      flags[i - 1] = 1.0;
    } else if (left < 0.0) {
      return;
    } else {
      F(i, i) = P::root(w);
    }
    U(i, i) = P::down(F(i, i));
  }
  ifault = 0;
}

// The information with its diagonal scaled (mode 0) or shifted, into h and
// into the copy at the front of work, and that copy inverted into out.
template <class P>
void covariance(std::span<double> h, std::span<double> out, std::span<double> flags, double factor, std::int32_t n,
                std::span<double> work, std::int32_t mode, double ridge, double tol, std::int32_t& ifault,
                Arithmetic arith) {
  using T = typename P::T;
  ifault = 1;
  if (!covariance_room(h, out, flags, n, work)) return;
  // The diagonal of h is changed in place and stays changed even if the inversion fails, so a
  // second call on the same h scales or shifts it again.
  const PackedView<double> H(h);
  const PackedView<double> copy(work);
  const T f = P::lift(factor);
  const T r = P::lift(ridge);
  for (std::int32_t i = 1; i <= n; ++i) {
    for (std::int32_t j = 1; j < i; ++j) copy(i, j) = P::down(P::lift(H(i, j)));
    const T d = P::lift(H(i, i));
    // Only one of factor and ridge is used: a diagonal of 4 becomes 6 with mode 0 and factor 1.5,
    // or 4.5 in another mode with ridge 0.5.
    H(i, i) = P::down(mode == 0 ? P::times(d, f) : P::plus(d, r));
    // Taken from H after rounding, so the matrix inverted is exactly the one left in h.
    copy(i, i) = H(i, i);
  }
  invert_copy(out, flags, n, work, tol, ifault, arith);
}

}  // namespace

void chofas(std::span<const double> a, std::int32_t n, std::span<double> u, std::span<double> flags, double tol,
            std::int32_t& ifault) {
  cholesky<InDoubles>(a, n, u, flags, tol, ifault);
}

void choacc(std::span<const double> a, std::int32_t n, std::span<double> u, std::span<double> flags, double tol,
            std::int32_t& ifault) {
  cholesky<InPairs>(a, n, u, flags, tol, ifault);
}

void syminv(std::span<const double> a, std::int32_t n, std::span<double> c, std::span<double> w,
            std::span<double> flags, double tol, std::int32_t& ifault, Arithmetic arith) {
  ifault = 1;
  // Only the scratch is checked here; the factorisation checks a, c and flags itself.
  if (n < 0 || w.size() < static_cast<std::size_t>(n)) return;
  if (arith == Arithmetic::fast) {
    chofas(a, n, c, flags, tol, ifault);
  } else {
    choacc(a, n, c, flags, tol, ifault);
  }
  if (ifault != 0) return;
  // The inversion runs in doubles in both modes; the choice of arithmetic affects only the
  // factorisation.
  invert_factor(n, PackedView<double>(c), w);
  if (!all_finite(c.subspan(0, packed_length(n)))) ifault = 1;
}

void covmat(std::span<double> h, std::span<double> out, std::span<double> flags, double factor, std::int32_t n,
            std::span<double> work, std::int32_t mode, double ridge, double tol, std::int32_t& ifault, Arithmetic arith) {
  if (arith == Arithmetic::fast) {
    covfas(h, out, flags, factor, n, work, mode, ridge, tol, ifault, arith);
  } else {
    covacc(h, out, flags, factor, n, work, mode, ridge, tol, ifault, arith);
  }
}

void covfas(std::span<double> h, std::span<double> out, std::span<double> flags, double factor, std::int32_t n,
            std::span<double> work, std::int32_t mode, double ridge, double tol, std::int32_t& ifault, Arithmetic arith) {
  // The template fixes the arithmetic of the diagonal, while arith is passed on and picks that of
  // the factorisation. covmat keeps the two in step.
  covariance<InDoubles>(h, out, flags, factor, n, work, mode, ridge, tol, ifault, arith);
}

void covacc(std::span<double> h, std::span<double> out, std::span<double> flags, double factor, std::int32_t n,
            std::span<double> work, std::int32_t mode, double ridge, double tol, std::int32_t& ifault, Arithmetic arith) {
  covariance<InPairs>(h, out, flags, factor, n, work, mode, ridge, tol, ifault, arith);
}

// Cyclic Jacobi: each rotation clears one element off the diagonal, and sweeps repeat until what
// is left is negligible. Values come out ascending, with vector k in the m elements from vectors[k
// * m]. A false return leaves values untouched, but vectors may hold unfinished rotations.
bool symmetric_eigen(std::span<const double> a, std::int32_t n, std::vector<double>& values,
                     std::vector<double>& vectors) {
  if (n < 0 || a.size() < packed_length(n)) return false;
  const std::size_t m = static_cast<std::size_t>(n);
  std::vector<double> w(m * m);
  const PackedView<const double> A(a);
  for (std::int32_t i = 1; i <= n; ++i)
    for (std::int32_t j = 1; j <= n; ++j) w[static_cast<std::size_t>(j - 1) * m + static_cast<std::size_t>(i - 1)] = A(i, j);
  // A value that is not finite would spread through the rotations, so it is refused before either
  // output is touched.
  for (double v : w)
    if (!std::isfinite(v)) return false;
  vectors.assign(m * m, 0.0);
  for (std::size_t i = 0; i < m; ++i) vectors[i * m + i] = 1.0;
  auto at = [&](std::size_t i, std::size_t j) -> double& { return w[j * m + i]; };
  for (int sweep = 0; sweep < 100; ++sweep) {
    double off = 0.0, diag = 0.0;
    for (std::size_t i = 0; i < m; ++i) {
      diag += at(i, i) * at(i, i);
      for (std::size_t j = i + 1; j < m; ++j) off += at(i, j) * at(i, j);
    }
    // Both sums are of squares, so 1e-30 means about 1e-15 in size. Testing before rotating lets a
    // diagonal or empty matrix finish at once.
    if (off <= 1e-30 * diag || off == 0.0) {
      values.resize(m);
      for (std::size_t i = 0; i < m; ++i) values[i] = at(i, i);
      // Ascending, the vectors following their values.
      std::vector<std::size_t> order(m);
      for (std::size_t i = 0; i < m; ++i) order[i] = i;
      std::sort(order.begin(), order.end(), [&](std::size_t p, std::size_t q) { return values[p] < values[q]; });
      std::vector<double> sorted(m), vs(m * m);
      for (std::size_t k = 0; k < m; ++k) {
        sorted[k] = values[order[k]];
        std::copy_n(vectors.begin() + static_cast<std::ptrdiff_t>(order[k] * m), m, vs.begin() + static_cast<std::ptrdiff_t>(k * m));
      }
      values = sorted;
      vectors = vs;
      return true;
    }
    for (std::size_t p = 0; p < m; ++p) {
      for (std::size_t q = p + 1; q < m; ++q) {
        const double apq = at(p, q);
        // Nothing to clear, and theta below would divide by zero.
        if (apq == 0.0) continue;
        const double theta = (at(q, q) - at(p, p)) / (2.0 * apq);
        // The smaller of the two possible tangents, at most 1 in size, which keeps the rotation
        // within 45 degrees. With 2 on the diagonal and 1 beside it, theta is 0, t is 1, and the
        // diagonal becomes 2 - 1 = 1 and 2 + 1 = 3.
        const double t = (theta >= 0.0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
        for (std::size_t k = 0; k < m; ++k) {
          const double akp = at(k, p), akq = at(k, q);
          at(k, p) = c * akp - s * akq;
          at(k, q) = s * akp + c * akq;
        }
        // The rows are rotated after the columns and must read the values just changed; both steps
        // together keep the matrix symmetric and its eigenvalues the same.
        for (std::size_t k = 0; k < m; ++k) {
          const double apk = at(p, k), aqk = at(q, k);
          at(p, k) = c * apk - s * aqk;
          at(q, k) = s * apk + c * aqk;
        }
        // The same rotation is gathered into the vectors, so that column p still belongs to
        // diagonal element p.
        for (std::size_t k = 0; k < m; ++k) {
          const double vkp = vectors[p * m + k], vkq = vectors[q * m + k];
          vectors[p * m + k] = c * vkp - s * vkq;
          vectors[q * m + k] = s * vkp + c * vkq;
        }
      }
    }
  }
  return false;
}

}  // namespace tovik
