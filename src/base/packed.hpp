#pragma once
// Packed symmetric matrices. Every symmetric matrix of the fitting engine
// (covariance, information, cross products) is kept as its lower triangle by
// rows: element (i, j), j <= i, 1-based, at position i(i-1)/2 + j. This unit
// factors such a matrix with detection of aliased (linearly dependent) rows,
// inverts it, and turns an information matrix into a covariance matrix.
//
// None of the routines allocates except the extended-range factorisation,
// which needs room for the factor in pairs. A routine handed arrays too short
// for n rows reports failure instead of touching memory beyond them. The
// input and output matrices must be different arrays.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "frame/codes.hpp"

namespace tovik {

inline constexpr std::size_t packed_length(std::int32_t n) {
  return n <= 0 ? 0 : static_cast<std::size_t>(n) * static_cast<std::size_t>(n + 1) / 2;
}

// Offset into the storage of element (i, j), 1-based, in either order.
inline constexpr std::size_t packed_offset(std::int32_t i, std::int32_t j) {
  if (j > i) {
    const std::int32_t t = i;
    i = j;
    j = t;
  }
  return static_cast<std::size_t>(i) * static_cast<std::size_t>(i - 1) / 2 + static_cast<std::size_t>(j) - 1;
}

// The matrix seen through 1-based (i, j) in either order.
template <typename T>
class PackedView {
 public:
  explicit PackedView(std::span<T> storage) : s_(storage) {}
  T& operator()(std::int32_t i, std::int32_t j) const { return s_[packed_offset(i, j)]; }
  std::span<T> storage() const { return s_; }

 private:
  std::span<T> s_;
};

// Cholesky factor u of the packed matrix a (n rows), with alias flags per row
// (1.0 aliased, 0.0 not). A row is aliased when less than the fraction tol of
// its diagonal is left after the rows before it. ifault = 0 on success, 1 when
// the matrix is not positive semi-definite within the tolerance or holds a
// value that is not finite; u is then partly written.
void chofas(std::span<const double> a, std::int32_t n, std::span<double> u, std::span<double> flags,
            double tol, std::int32_t& ifault);
// The same with the products, differences and tests of the factorisation
// carried in extended range.
void choacc(std::span<const double> a, std::int32_t n, std::span<double> u, std::span<double> flags,
            double tol, std::int32_t& ifault);

// Inverse c of the packed matrix a through its factor (fast arithmetic:
// chofas, accurate: choacc); w holds n doubles. Aliased rows get zero rows
// and columns (a generalised inverse). On failure ifault is passed on.
void syminv(std::span<const double> a, std::int32_t n, std::span<double> c, std::span<double> w,
            std::span<double> flags, double tol, std::int32_t& ifault, Arithmetic arith);

// The eigenvalues (ascending) and eigenvectors (column k of the n x n
// column-major vectors for value k) of the packed symmetric matrix a (n
// rows), by cyclic Jacobi rotations. False when a holds a value that is not
// finite or the rotations do not converge.
bool symmetric_eigen(std::span<const double> a, std::int32_t n, std::vector<double>& values,
                     std::vector<double>& vectors);


// Covariance from an information matrix h: mode 0 multiplies the diagonal of
// h by factor, any other mode adds ridge to it (in h itself as well); the
// changed matrix is inverted into out, which is left alone on failure. work
// holds 2 n(n+1)/2 + n doubles. Fast arithmetic selects covfas, accurate covacc.
void covmat(std::span<double> h, std::span<double> out, std::span<double> flags, double factor, std::int32_t n,
            std::span<double> work, std::int32_t mode, double ridge, double tol, std::int32_t& ifault, Arithmetic arith);
void covfas(std::span<double> h, std::span<double> out, std::span<double> flags, double factor, std::int32_t n,
            std::span<double> work, std::int32_t mode, double ridge, double tol, std::int32_t& ifault, Arithmetic arith);
void covacc(std::span<double> h, std::span<double> out, std::span<double> flags, double factor, std::int32_t n,
            std::span<double> work, std::int32_t mode, double ridge, double tol, std::int32_t& ifault, Arithmetic arith);

}  // namespace tovik
