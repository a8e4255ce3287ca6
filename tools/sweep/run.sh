#!/usr/bin/env bash
# The robustness sweep of FIT: simulated data sets of every model kind, each
# fitted with the default, the accurate and a random setting, compared with
# reference fits; see tools/sweep/README.md.
#   tools/sweep/run.sh BUILD_DIR OUT_DIR [--quick] [--jobs N] [--seed S] [--timeout SECONDS]
# BUILD_DIR holds the tovik to try; OUT_DIR keeps the data sets, the
# listings and the references, which later runs with other builds reuse.
# Paths must not hold blanks.
set -euo pipefail

usage() {
  echo "usage: $0 BUILD_DIR OUT_DIR [--quick] [--jobs N] [--seed S] [--timeout SECONDS]" >&2
  exit 2
}
[ $# -ge 2 ] || usage
build=$(cd "$1" && pwd)
out=$2
shift 2
size=full
jobs=8
seed=20270301
limit=120
while [ $# -gt 0 ]; do
  case $1 in
    --quick) size=quick ;;
    --jobs) jobs=$2; shift ;;
    --seed) seed=$2; shift ;;
    --timeout) limit=$2; shift ;;
    *) usage ;;
  esac
  shift
done
tovik=$build/tovik
[ -x "$tovik" ] || { echo "$tovik is not a program" >&2; exit 1; }
sweep=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
out=$(cd "$out" && pwd)

# The build as the summary names it: its directory, and the commit of its
# sources when they are a git work tree.
describe="$build"
source_dir=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
if [ -n "$source_dir" ] && commit=$(git -C "$source_dir" rev-parse --short HEAD 2>/dev/null); then
  git -C "$source_dir" diff --quiet HEAD -- src 2>/dev/null || commit="$commit with changes to src"
  describe="$build at $commit"
fi

started=$SECONDS
stage() { printf '%s  [%4ds]\n' "$1" $((SECONDS - started)); }

stage "data sets ($size, seed $seed)"
Rscript --vanilla "$sweep/generate.R" "$out" "$seed" "$size"

stage "fits ($jobs jobs, $limit s each) and peer references"
{
  while read -r id; do
    for setting in default accurate random; do echo "fit $tovik $limit $out/sets/$id $setting"; done
  done <"$out/ids.txt"
  while read -r id; do echo "peer $sweep 600 $out/sets/$id"; done <"$out/ids.txt"
} | xargs -P "$jobs" -L 1 "$sweep/job.sh"

stage "direct references"
Rscript --vanilla "$sweep/prepare_direct.R" "$out" | while read -r dir; do
  echo "fit $tovik $((limit * 5)) $dir direct"
done | xargs -r -P "$jobs" -L 1 "$sweep/job.sh"

stage "summary"
Rscript --vanilla "$sweep/summarise.R" "$out" "$describe"
stage "done: $out/summary.md, $out/results.csv"
