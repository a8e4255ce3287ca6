#!/usr/bin/env bash
# FIT against glmer(nAGQ = 12) on a simulated binary panel (see fit_bench.R);
# with BEFORE_BUILD_DIR, that build's FIT of the same data beside it.
#   bench/fit_bench.sh [BUILD_DIR] [CASES] [BEFORE_BUILD_DIR]
set -eu
build=${1:-build}
cases=${2:-20000}
here=$(cd "$(dirname "$0")" && pwd)
before=()
[ $# -ge 3 ] && before=("$(cd "$3" && pwd)/libtovik.so")
exec Rscript --vanilla "$here/fit_bench.R" "$(cd "$build" && pwd)/libtovik.so" "$cases" "${before[@]}"
