/*
 * Converts scales and correlations to factor slots and back, and gives the derivatives of the way
 * back. The functions share no state, but their slot order must match, since back_jacobian
 * differentiates exactly what from_factor computes.
 */
#include "base/random_effect_coordinates.hpp"

#include <cmath>

namespace tovik {

bool to_factor(FactorKind kind, const Slots& model, Slots& out) {
  if (kind == FactorKind::bivariate) {
    const double s = model[0], r = model[1];
    // The negated test also rejects NaN. With s = 2 and r = 0.6 the slots become 1.6 and 1.2.
    if (!(r >= -1.0 && r <= 1.0)) return false;
    out[0] = s * std::sqrt(1.0 - r * r);
    out[1] = s * r;
    return true;
  }
  if (kind == FactorKind::trivariate) {
    const double s2 = model[0], s3 = model[1], r12 = model[2], r13 = model[3], r23 = model[4];
    const double rest = 1.0 - r12 * r12;
    const double det = 1.0 - r12 * r12 - r13 * r13 - r23 * r23 + 2.0 * r12 * r13 * r23;
    // The two square roots below need these; a matrix that fails them is
    // no correlation matrix at all.
    if (!(rest > 0.0) || !(det >= 0.0)) return false;
    const double root = std::sqrt(rest);
    out[0] = s2 * root;
    out[1] = -s3 * std::sqrt(det / rest);
    out[2] = s2 * r12;
    out[3] = s3 * r13;
    out[4] = s3 * (r23 - r13 * r12) / root;
    return true;
  }
  // With no transform this succeeds and leaves out unwritten.
  return true;
}

// Scales come back as roots, so never negative. For the trivariate kind out must not be the same
// array as f, because out[4] reads slots that are overwritten earlier.
void from_factor(FactorKind kind, const Slots& f, Slots& out) {
  auto ratio = [](double a, double b) { return b == 0.0 ? 0.0 : a / b; };
  if (kind == FactorKind::bivariate) {
    const double s = std::sqrt(f[0] * f[0] + f[1] * f[1]);
    out[0] = s;
    out[1] = ratio(f[1], s);
  } else if (kind == FactorKind::trivariate) {
    const double s2 = std::sqrt(f[0] * f[0] + f[2] * f[2]);
    const double s3 = std::sqrt(f[1] * f[1] + f[3] * f[3] + f[4] * f[4]);
    out[0] = s2;
    out[1] = s3;
    out[2] = ratio(f[2], s2);
    out[3] = ratio(f[3], s3);
    // The numerator is the covariance of effects 2 and 3, l32 l22 + l21 l31.
    out[4] = ratio(f[4] * f[0] + f[2] * f[3], s2 * s3);
  }
}

void back_jacobian(FactorKind kind, const Slots& f, SlotJacobian& jac) {
  for (auto& row : jac) row.fill(0.0);
  if (kind == FactorKind::bivariate) {
    const double c1 = f[0], c2 = f[1];
    const double s = std::sqrt(c1 * c1 + c2 * c2);
    // The derivatives divide by the scale, so at zero the matrix stays all zero.
    if (s == 0.0) return;
    // Here s3 is the cube of s, not a third scale: slots 1.6 and 1.2 give s = 2, s3 = 8 and
    // jac[1][1] = 2.56 / 8 = 0.32.
    const double s3 = s * s * s;
    jac[0][0] = c1 / s;
    jac[0][1] = c2 / s;
    jac[1][0] = -c1 * c2 / s3;
    jac[1][1] = c1 * c1 / s3;
  } else if (kind == FactorKind::trivariate) {
    // f = (l22, -l33, l21, l31, l32); model = (s2, s3, r12, r13, r23).
    const double a = f[0], b = f[1], p = f[2], q = f[3], u = f[4];
    const double s2 = std::sqrt(a * a + p * p);
    const double s3 = std::sqrt(b * b + q * q + u * u);
    if (s2 == 0.0 || s3 == 0.0) return;
    const double s2c = s2 * s2 * s2, s3c = s3 * s3 * s3;
    // The model's r23 is n / ss; its row below follows the quotient rule, and the entry for b has
    // one term because n does not contain b.
    const double n = u * a + p * q;
    const double ss = s2 * s3;
    jac[0][0] = a / s2;
    jac[0][2] = p / s2;
    jac[1][1] = b / s3;
    jac[1][3] = q / s3;
    jac[1][4] = u / s3;
    jac[2][0] = -p * a / s2c;
    jac[2][2] = a * a / s2c;
    jac[3][1] = -q * b / s3c;
    jac[3][3] = (b * b + u * u) / s3c;
    jac[3][4] = -q * u / s3c;
    jac[4][0] = u / ss - n * a / (s2c * s3);
    jac[4][2] = q / ss - n * p / (s2c * s3);
    jac[4][1] = -n * b / (s2 * s3c);
    jac[4][3] = p / ss - n * q / (s2 * s3c);
    jac[4][4] = a / ss - n * u / (s2 * s3c);
  }
}

}  // namespace tovik
