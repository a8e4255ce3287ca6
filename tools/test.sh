#!/usr/bin/env bash
# Builds everything and runs every test: unit tests, golden scripts, R comparisons.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/build.sh
ctest --test-dir build --output-on-failure -j"$(nproc)"
