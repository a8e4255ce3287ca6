#!/usr/bin/env bash
# Speed-up of FIT with several processes: a binary logit panel of 100,000
# cases and a bivariate binary panel of 10,000 cases, fitted by the
# one-process console program and by the build for several processes under
# mpirun with 1, 2, 4 and 8 processes, side by side in one run. The time of
# a fit is the time of the run less that of a run that only reads the same
# data (start-up and READ aside), each the fastest of three; the estimates
# of every run must be those of the one-process run as listed.
#   bench/mpi_bench.sh [BUILD_DIR] [MPI_BUILD_DIR] [SCALE]
# SCALE (default 1) multiplies the numbers of cases, for a quick try with
# 0.1. MPIRUN_FLAGS adds options of mpirun (--oversubscribe on a small
# machine, --allow-run-as-root as root).
# With MPI_BENCH_WORK=1 the fits also run under callgrind, once on one
# process and once on 8, for the share of the work that does not depend on
# how busy the machine is: the instructions of the model driver less those
# spent waiting in the library's all-reduce, per process (use SCALE 0.1:
# callgrind is some 50 times slower).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
mpibuild=$(cd "${2:-$root/build-mpi}" && pwd)
scale=${3:-1}
flags=${MPIRUN_FLAGS:-}
[ "$(id -u)" = 0 ] && case " $flags " in *" --allow-run-as-root "*) ;; *) flags="$flags --allow-run-as-root" ;; esac
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
[ -n "${MPI_BENCH_KEEP:-}" ] && { trap - EXIT; echo "data and scripts in $work"; }
cd "$work"

Rscript --vanilla - "$scale" <<'EOF' > /dev/null
scale <- as.numeric(commandArgs(trailingOnly = TRUE)[1])
set.seed(1212)
# Binary logit: 5 observations per case, three covariates.
cases <- round(100000 * scale); per <- 5
n <- cases * per
case <- rep(seq_len(cases), each = per)
x <- matrix(round(rnorm(n * 3), 4), ncol = 3)
eta <- -0.2 + x %*% c(0.6, -0.4, 0.25) + rnorm(cases, sd = 0.9)[case]
write.table(data.frame(case, rbinom(n, 1, plogis(eta)), x), "logit.dat", row.names = FALSE, col.names = FALSE)
# Bivariate binary: 4 observations of each response per case, correlated
# random intercepts.
cases <- round(10000 * scale); per <- 4
u1 <- rnorm(cases); u2 <- 0.5 * u1 + sqrt(0.75) * rnorm(cases)
rows <- do.call(rbind, lapply(1:2, function(r) {
  case <- rep(seq_len(cases), each = per)
  x <- round(rnorm(cases * per), 4)
  u <- if (r == 1) 0.8 * u1 else 1.1 * u2
  eta <- (if (r == 1) 0.3 + 0.7 * x else -0.4 + 0.5 * x) + u[case]
  data.frame(case, r, y = rbinom(cases * per, 1, plogis(eta)), d1 = as.numeric(r == 1), x1 = (r == 1) * x,
             d2 = as.numeric(r == 2), x2 = (r == 2) * x)
}))
rows <- rows[order(rows$case, rows$r), ]
write.table(rows, "biv.dat", row.names = FALSE, col.names = FALSE)
EOF

cat > logit.cmd <<'EOF'
data case y x1 x2 x3
read logit.dat
yvariate y
case case
mass 12
quadrature a
fit cons x1 x2 x3
display estimates
stop
EOF
cat > biv.cmd <<'EOF'
data case r y d1 x1 d2 x2
read biv.dat
yvariate y
rvariate r
case case
model b
nvar 2
mass first=12 second=12
fit d1 x1 d2 x2
display estimates
stop
EOF
for m in logit biv; do sed -n '1,2p' $m.cmd > $m.read.cmd; echo stop >> $m.read.cmd; done

# Wall time in seconds of the fastest of three runs (the machine may be
# shared); the screen goes to $1.
timed() {
  local out=$1; shift
  local t0 t1 t best=
  for _ in 1 2 3; do
    t0=$(date +%s.%N)
    "$@" obs=2000000 < /dev/null > "$out" 2>&1
    t1=$(date +%s.%N)
    t=$(echo "$t1 - $t0" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
  echo "$best"
}
estimates() { sed -n '/Parameter  *Estimate/,/^ *$/p' "$1"; }

echo "$(nproc) cores; load average $(cut -d' ' -f1-3 /proc/loadavg) before the runs"
for m in logit biv; do
  case $m in
    logit) echo "Binary logit, $(awk 'END{print $1}' logit.dat) cases of 5 observations, 3 covariates, 12 adaptive points" ;;
    biv) echo "Bivariate binary, $(awk 'END{print $1}' biv.dat) cases of 4 + 4 observations, correlated, 12 x 12 points" ;;
  esac
  read0=$(timed read.txt "$build/tovik" input=$m.read.cmd)
  run0=$(timed one.txt "$build/tovik" input=$m.cmd)
  fit0=$(echo "$run0 - $read0" | bc -l)
  estimates one.txt > one.est
  printf "  %-22s %8s %8s %8s  %s\n" "build" "run s" "fit s" "speed-up" "estimates"
  printf "  %-22s %8.2f %8.2f %8.2f  %s\n" "one-process" "$run0" "$fit0" 1 "reference"
  for np in 1 2 4 8; do
    # shellcheck disable=SC2086
    readn=$(timed read.txt mpirun $flags -np $np "$mpibuild/tovik" input=$m.read.cmd)
    # shellcheck disable=SC2086
    runn=$(timed many.txt mpirun $flags -np $np "$mpibuild/tovik" input=$m.cmd)
    fitn=$(echo "$runn - $readn" | bc -l)
    estimates many.txt > many.est
    same="same"
    [ -s many.est ] && cmp -s one.est many.est || same="DIFFERENT"
    printf "  %-22s %8.2f %8.2f %8.2f  %s\n" "mpirun -np $np" "$runn" "$fitn" "$(echo "$fit0 / $fitn" | bc -l)" "$same"
  done
  cat one.est
  echo
done
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) after the runs"

# Instructions of the fit in one callgrind profile: inclusive in the model
# driver, less the all-reduce.
fit_work() {
  callgrind_annotate --inclusive=yes "$1" 2>/dev/null | awk '
    /src\/fit\/model.cpp:tovik::model\(/ && !m { gsub(",", "", $1); m = $1 }
    /PMPI_Allreduce/ && !a { gsub(",", "", $1); a = $1 }
    END { printf "%.0f\n", m - a }'
}
if [ -n "${MPI_BENCH_WORK:-}" ]; then
  echo "Work of the fit (callgrind instructions, model driver less all-reduce), 8 processes"
  for m in logit biv; do
    valgrind --tool=callgrind --callgrind-out-file=cg.one "$build/tovik" input=$m.cmd obs=2000000 > /dev/null 2>&1
    # shellcheck disable=SC2086
    mpirun $flags -np 8 valgrind --tool=callgrind --callgrind-out-file=cg.np8.%q{OMPI_COMM_WORLD_RANK} \
      "$mpibuild/tovik" input=$m.cmd obs=2000000 > /dev/null 2>&1
    one=$(fit_work cg.one)
    most=0
    for f in cg.np8.*; do w=$(fit_work "$f"); [ "$w" -gt "$most" ] && most=$w; done
    printf "  %-6s one process %14s   largest share of 8 %14s   ratio %.2f\n" "$m" "$one" "$most" \
      "$(echo "$one / $most" | bc -l)"
    rm -f cg.one cg.np8.*
  done
fi
