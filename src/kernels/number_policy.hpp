#pragma once
// The few operations in which a likelihood kernel over double precision
// differs from its extended-range twin. The kernels are templates over the
// number type T and call these through NumberPolicy<T>; everything else is
// written with the ordinary operators, which the extended-range type
// provides.

#include <cmath>
#include <type_traits>

#include "base/accurate_arithmetic.hpp"
#include "frame/blocks.hpp"

// The case evaluations of the double kernels are compiled twice, for the
// baseline instruction set and for AVX2, and the loader picks the one the
// processor runs. Neither uses fused multiply-adds, so both give the same
// numbers.
#if defined(__x86_64__) && !defined(TOVIK_SANITIZED)
#define TOVIK_POINT_LOOPS __attribute__((target_clones("avx2", "default"), flatten))
#else
#define TOVIK_POINT_LOOPS
#endif

namespace tovik::kernel {

template <class F>
TOVIK_POINT_LOOPS auto in_point_loops(F f) -> decltype(f()) {
  return f();
}

// Runs f(), a case evaluation of a kernel over T, compiled as
// TOVIK_POINT_LOOPS says when T is double. The extended-range twin runs it
// as it is: its numbers gain nothing from the vector units, and the clones
// and the flattening only make its compile many times longer.
//
// f is taken by value, and should capture by value, so that the evaluation
// does not read its kernel and arguments through the caller's memory.
template <class T, class F>
auto point_loops(F f) -> decltype(f()) {
  if constexpr (std::is_same_v<T, double>)
    return in_point_loops(f);
  else
    return f();
}

template <class T>
struct NumberPolicy;

template <>
struct NumberPolicy<double> {
  // fexp of module accurate_arithmetic, inline: it is called once per
  // observation and point.
  static double guarded_exp(double x, FlowFlag& flag) {
    if (x < accmac.logsmall) return 0.0;
    if (x > accmac.logbig) {
      flag.over = 1;
      return 0.0;
    }
    return std::exp(x);
  }
  static double erfc(double x) { return double_erfc(x); }
  static double log(double x) { return std::log(x); }
  static double square(double x) { return x * x; }
  static double to_double(double x) { return x; }
  // A double result (log-likelihood, score, information) growing by a term.
  static void add_into(double& total, double term) { total += term; }
  // The range test of a case likelihood; a value that is not a number fails
  // it as well, which the plain comparison with the limits would let pass.
  static bool outside_range(double p) {
    const double a = std::fabs(p);
    return !(a <= accmac.big) || a < accmac.small;
  }
  static bool positive(double p) { return p > 0.0; }
};

}  // namespace tovik::kernel
