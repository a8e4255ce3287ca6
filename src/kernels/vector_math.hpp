#pragma once
// The vector form of exp for the kernels' point loops. The C library's
// vector math library provides it; declared here for loops marked
// `omp simd`, the compiler calls it on two or four points at a time and the
// scalar function on the rest. It agrees with the scalar function to a unit
// or two in the last place.

#include <cmath>

#if defined(__GLIBC__) && defined(__x86_64__)
extern "C" {
#pragma omp declare simd notinbranch
double exp(double) noexcept;
}
#endif
