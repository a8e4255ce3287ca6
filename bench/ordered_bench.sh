#!/usr/bin/env bash
# FIT of an ordered random-intercept model against clmm(nAGQ = 12), and
# Tovik's time per case at 1,000 and 20,000 cases (see ordered_bench.R).
#   bench/ordered_bench.sh [BUILD_DIR] [CASES] [PEER_CASES]
set -eu
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
Rscript --vanilla "$here/ordered_bench.R" "$(cd "$build" && pwd)/libtovik.so" "${2:-10000}" "${3:-${2:-10000}}" 2>&1 >/dev/null
