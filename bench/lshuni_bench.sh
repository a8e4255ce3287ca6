#!/usr/bin/env bash
# Times the univariate kernel (and its extended-range twin) on simulated
# binary panel data: 20,000 cases of 10 observations, 5 covariates, 12
# points by default. Compiles lshuni_bench.cpp against the static library of
# a build directory.
#   bench/lshuni_bench.sh [BUILD_DIR] [CASES] [REPS]
# For instruction counts on a busy machine:
#   valgrind --tool=callgrind "$work/lshuni_bench" 2000 2 f l
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
cases=${2:-20000}
reps=${3:-5}
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
cmake --build "$build" --target tovik_static -j8 > /dev/null
g++ -std=c++20 -O2 -I "$root/src" "$here/lshuni_bench.cpp" "$build/libtovik_static.a" -lmvec -o "$work/lshuni_bench"
for link in l p c; do "$work/lshuni_bench" "$cases" "$reps" f "$link"; echo; done
# The extended-range twin on a tenth of the cases, with the double kernel on
# the same cases beside it for the ratio.
"$work/lshuni_bench" $((cases / 10)) "$reps" a l
"$work/lshuni_bench" $((cases / 10)) "$reps" f l
