#!/usr/bin/env bash
# FIT of a three-level linear model against lmer(REML = FALSE) (see
# three_level_bench.R).
#   bench/three_level_bench.sh [BUILD_DIR] [LEVEL3_CASES]
set -eu
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
Rscript --vanilla "$here/three_level_bench.R" "$(cd "$build" && pwd)/libtovik.so" "${2:-1000}" 2>&1 >/dev/null
