#!/usr/bin/env bash
# Bivariate FITs: linear against glmmTMB, binary and Poisson time per case
# at 1,000 and 20,000 cases (see bivariate_bench.R).
#   bench/bivariate_bench.sh [BUILD_DIR] [CASES] [SCALING 1/0]
set -eu
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
Rscript --vanilla "$here/bivariate_bench.R" "$(cd "$build" && pwd)/libtovik.so" "${2:-10000}" "${3:-1}" 2>&1 >/dev/null
