#!/usr/bin/env bash
# Times the three-level kernel and its extended-range twin on simulated data
# (see lshmlm_bench.cpp): a linear and a logit response with the double
# kernel, then the twin beside the double kernel on a tenth of the level-3
# cases, for their ratio. Compiles lshmlm_bench.cpp against the static
# library of a build directory.
#   bench/lshmlm_bench.sh [BUILD_DIR] [LEVEL3_CASES] [REPS]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
cases=${2:-1000}
reps=${3:-3}
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
cmake --build "$build" --target tovik_static -j8 > /dev/null
g++ -std=c++20 -O2 -I "$root/src" "$here/lshmlm_bench.cpp" "$build/libtovik_static.a" -lmvec -o "$work/lshmlm_bench"
for family in g b; do "$work/lshmlm_bench" "$cases" "$reps" f "$family"; echo; done
for family in g b; do
  "$work/lshmlm_bench" $((cases / 10)) "$reps" a "$family"
  "$work/lshmlm_bench" $((cases / 10)) "$reps" f "$family"
  echo
done
