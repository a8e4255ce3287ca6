#!/usr/bin/env bash
# Times READ of a data file of N observations of 10 variables (default 10^6)
# through the console program.
#   bench/read_bench.sh [BUILD_DIR] [N]
set -eu
build=${1:-build}
n=${2:-1000000}
bin=$(cd "$build" && pwd)/tovik
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
cd "$work"
# Ten values per line in the forms a data file holds: integers, decimals,
# exponents, signs.
awk -v n="$n" 'BEGIN {
  srand(7);
  for (i = 1; i <= n; i++) {
    printf "%d %d %.6f %.4f %.8e %d %.3f %.6f %.5E %.2f\n",
      i, int(rand() * 5), rand(), -100 * rand(), rand() * 1e5, int(rand() * 1000) - 500,
      rand() * 10, rand() - 0.5, rand() * 1e-3, 1000 * rand()
  }
}' > bench.dat
cat > bench.cmd <<'CMD'
data id grp u1 u2 big ints ten cen small hund
read bench.dat
stop
CMD
echo "file: $(wc -c < bench.dat) bytes, $n observations of 10 variables"
start=$(date +%s.%N)
"$bin" input=bench.cmd > bench.out
finish=$(date +%s.%N)
grep "observations in dataset" bench.out || { echo "READ failed:"; cat bench.out; exit 1; }
awk -v s="$start" -v f="$finish" 'BEGIN { printf "READ run: %.2f s\n", f - s }'
