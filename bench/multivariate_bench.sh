#!/usr/bin/env bash
# Times the bivariate and trivariate kernels and the bivariate ordered
# kernel beside their extended-range twins (and the twins with the double
# pass off) on simulated data with correlated random effects, as ratios to
# the double kernel. Compiles multivariate_bench.cpp against the static
# library of a build directory.
#   bench/multivariate_bench.sh [BUILD_DIR] [CASES] [REPS]
# For instruction counts on a busy machine:
#   valgrind --tool=callgrind "$work/multivariate_bench" 500 1 r 2 12
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
cases=${2:-5000}
reps=${3:-3}
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
cmake --build "$build" --target tovik_static -j8 > /dev/null
g++ -std=c++20 -O2 -I "$root/src" "$here/multivariate_bench.cpp" "$build/libtovik_static.a" -lmvec -o "$work/multivariate_bench"
"$work/multivariate_bench" "$cases" "$reps" f 2 12; echo
"$work/multivariate_bench" "$cases" "$reps" f 3 8; echo
# Twin against double on a tenth of the cases.
"$work/multivariate_bench" $((cases / 10)) "$reps" a 2 12; echo
"$work/multivariate_bench" $((cases / 10)) "$reps" a 3 8; echo
"$work/multivariate_bench" $((cases / 10)) "$reps" a o 12
