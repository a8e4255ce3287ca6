#!/usr/bin/env bash
# Builds everything and runs every test: unit tests, golden scripts, R
# comparisons; then the build for several processes (build-mpi/, when Open
# MPI is installed) with the golden scripts under mpirun; then the unit
# tests and golden scripts once more under AddressSanitizer and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/build.sh
ctest --test-dir build --output-on-failure -j"$(nproc)"
if command -v mpirun >/dev/null; then
  # More processes than cores is fine for tests; mpirun refuses root
  # unless told.
  flags="--oversubscribe"
  [ "$(id -u)" = 0 ] && flags="$flags --allow-run-as-root"
  cmake -S . -B build-mpi -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVIK_MPI=ON "-DTOVIK_MPIRUN_FLAGS=$flags" >/dev/null
  cmake --build build-mpi -j"$(nproc)"
  ctest --test-dir build-mpi --output-on-failure -j"$(nproc)"
else
  echo "mpirun not found: the build for several processes is not tested" >&2
fi
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTOVIK_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$(nproc)"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j"$(nproc)" -E '^r\.'
