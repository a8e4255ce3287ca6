#pragma once
// The extended-range side of the kernels' number policy: guarded
// exponential and erfc of module accurate_arithmetic, the range test on the
// clamped double value, and double outputs updated by mixed sums (formed in
// `acc`, rounded once to double).

#include "base/accurate_arithmetic.hpp"
#include "frame/blocks.hpp"
#include "kernels/number_policy.hpp"

namespace tovik::kernel {

template <>
struct NumberPolicy<acc> {
  static acc guarded_exp(const acc& x, FlowFlag& flag) { return acc_fexp(x, flag); }
  static acc erfc(const acc& x) { return acc_erfc(x); }
  static acc log(const acc& x) { return acc_dlog(x); }
  static acc square(const acc& x) { return acc_int_power(x, 2); }
  static double to_double(const acc& x) { return acc_dble(x); }
  static void add_into(double& total, const acc& term) { double_acc_assign(total, double_acc_plus(total, term)); }
  // A normalised value always converts into the double range, so this fails
  // only a likelihood of exactly 0, or one that is not a number.
  static bool outside_range(const acc& p) {
    const double a = acc_dble(acc_dabs(p));
    return !(a <= accmac.big) || a < accmac.small;
  }
  static bool positive(const acc& p) { return acc_int_gt(p, 0); }
};

}  // namespace tovik::kernel
