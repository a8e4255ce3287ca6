#!/usr/bin/env bash
# Times the univariate kernel (and its extended-range twin) on simulated
# binary panel data: 20,000 cases of 10 observations, 5 covariates, 12
# points by default. Compiles lshuni_bench.cpp against the static library of
# a build directory; with BEFORE_BUILD_DIR, also against that build's, and
# runs the two in turn on every configuration.
#   bench/lshuni_bench.sh [BUILD_DIR] [CASES] [REPS] [BEFORE_BUILD_DIR]
# For instruction counts on a busy machine:
#   valgrind --tool=callgrind "$work/lshuni_bench" 2000 2 f l
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
cases=${2:-20000}
reps=${3:-5}
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
compile() {  # BUILD_DIR SOURCE_ROOT OUTPUT
  cmake --build "$1" --target tovik_static -j8 > /dev/null
  g++ -std=c++20 -O2 -I "$2/src" "$here/lshuni_bench.cpp" "$1/libtovik_static.a" -lmvec -o "$3"
}
compile "$build" "$root" "$work/lshuni_bench"
benches=("$work/lshuni_bench")
if [ $# -ge 4 ]; then
  before=$(cd "$4" && pwd)
  compile "$before" "$(cd "$before/.." && pwd)" "$work/lshuni_bench_before"
  benches=("$work/lshuni_bench_before" "$work/lshuni_bench")
fi
run() {
  for b in "${benches[@]}"; do
    [ ${#benches[@]} -gt 1 ] && echo "== $(basename "$b")"
    "$b" "$@"
  done
}
for link in l p c; do run "$cases" "$reps" f "$link"; echo; done
# The extended-range twin on a tenth of the cases, with the double kernel on
# the same cases beside it for the ratio.
run $((cases / 10)) "$reps" a l
run $((cases / 10)) "$reps" f l
