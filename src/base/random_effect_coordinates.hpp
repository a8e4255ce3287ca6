#pragma once
// The coordinates in which the optimiser steps the scales and correlations
// of correlated multivariate random effects: the elements of the
// lower-triangular factor of their covariance matrix. A Newton step in the
// factor keeps the covariance matrix positive semi-definite whatever its
// length, which a step in the correlations themselves does not; the kernels
// of these models return their score and information in the same
// coordinates.
//
// Bivariate (the last two parameters): s the second (or common) scale, r
// the correlation; c1 = s sqrt(1 - r^2), c2 = s r.
// Trivariate (the last five): s2, s3, r12, r13, r23 become
//   c1 = s2 sqrt(1 - r12^2)                                      (l22)
//   c2 = -s3 sqrt(det / (1 - r12^2))                             (-l33, negative)
//   c3 = s2 r12                                                  (l21)
//   c4 = s3 r13                                                  (l31)
//   c5 = s3 (r23 - r13 r12) / sqrt(1 - r12^2)                    (l32)
// with det = 1 - r12^2 - r13^2 - r23^2 + 2 r12 r13 r23.

#include <array>
#include <cstdint>

namespace tovik {

enum class FactorKind { none, bivariate, trivariate };

// Which transform a model's parameters take, and where its slots begin
// (ParameterLayout::factor works it out).
struct FactorCoordinates {
  FactorKind kind = FactorKind::none;
  std::int32_t first = 0;  // 1-based position of the first transformed parameter

  std::int32_t count() const { return kind == FactorKind::bivariate ? 2 : (kind == FactorKind::trivariate ? 5 : 0); }
  bool active() const { return kind != FactorKind::none; }
};

using Slots = std::array<double, 5>;  // the transformed slots, the first count() used

// Model parameters to factor coordinates. False when the correlations do
// not form a correlation matrix (|r12| >= 1, or a negative determinant);
// out is then left alone. A bivariate correlation must lie in [-1, 1].
bool to_factor(FactorKind kind, const Slots& model, Slots& out);
// Factor coordinates back to scales and correlations. Every factor gives a
// positive semi-definite matrix; a zero scale gives zero correlations.
void from_factor(FactorKind kind, const Slots& factor, Slots& out);

// jac[i][j] = d model_i / d factor_j at the factor coordinates f, for the
// delta-method variances of the model's parameters.
using SlotJacobian = std::array<std::array<double, 5>, 5>;
void back_jacobian(FactorKind kind, const Slots& factor, SlotJacobian& jac);

}  // namespace tovik
