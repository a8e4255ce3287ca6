#!/usr/bin/env bash
# FIT against glmer(nAGQ = 12) on a simulated binary panel (see fit_bench.R).
#   bench/fit_bench.sh [BUILD_DIR] [CASES]
set -eu
build=${1:-build}
cases=${2:-20000}
here=$(cd "$(dirname "$0")" && pwd)
exec Rscript --vanilla "$here/fit_bench.R" "$(cd "$build" && pwd)/libtovik.so" "$cases"
