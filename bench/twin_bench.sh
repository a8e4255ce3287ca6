#!/usr/bin/env bash
# Times the extended-range twins of the ordered random-effects and DEPENDENT
# kernels beside their double kernels (ten observations a case, 12 points;
# default 2,000 cases, 3 repetitions). Compiles twin_bench.cpp against the
# static library of a build directory.
#   bench/twin_bench.sh [BUILD_DIR] [CASES] [REPS]
# For instruction counts on a busy machine:
#   valgrind --tool=callgrind "$work/twin_bench" 300 1 o l
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
cases=${2:-2000}
reps=${3:-3}
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
cmake --build "$build" --target tovik_static -j8 > /dev/null
g++ -std=c++20 -O2 -I "$root/src" "$here/twin_bench.cpp" "$build/libtovik_static.a" -lmvec -o "$work/twin_bench"
"$work/twin_bench" "$cases" "$reps" o l; echo
"$work/twin_bench" "$cases" "$reps" o p; echo
"$work/twin_bench" "$cases" "$reps" d l; echo
"$work/twin_bench" "$cases" "$reps" d p
