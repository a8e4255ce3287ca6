#!/usr/bin/env bash
# FEFIT of a linear model with one dummy per case, side by side with R's lm
# on the same data: 10^5 cases of 2 to 10 observations and 10 covariates
# (defaults). lm builds the dense model matrix with a column per case and
# is expected to run out of memory; R's lm on the within-case deviations
# (the same coefficients, without the dummies) checks the numbers.
#   bench/fefit_bench.sh [BUILD_DIR] [CASES]
set -eu
build=${1:-build}
cases=${2:-100000}
bin=$(cd "$build" && pwd)/tovik
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
cd "$work"

Rscript --vanilla - "$cases" <<'R'
cases <- as.integer(commandArgs(trailingOnly = TRUE)[1])
set.seed(5)
sizes <- sample(2:10, cases, replace = TRUE)
case <- rep(seq_len(cases), sizes)
n <- length(case)
x <- matrix(round(rnorm(n * 10), 6), n, 10)
y <- round(rnorm(cases, sd = 3)[case] + x %*% seq(-1, 1, length.out = 10) + rnorm(n, sd = 0.5), 6)
d <- data.frame(case, y, x)
names(d) <- c("case", "y", paste0("x", 1:10))
write.table(d, "bench.dat", row.names = FALSE, col.names = FALSE)
saveRDS(d, "bench.rds")
cat(sprintf("data: %d cases, %d observations, 10 covariates\n", cases, n))
R

nobs=$(wc -l < bench.dat)
options="obs=$((nobs + 10)) dat=$(( (nobs + 10) * 40 ))"
common="data case y x1 x2 x3 x4 x5 x6 x7 x8 x9 x10
read bench.dat
yvariate y
case case
family g"
printf '%s\nstop\n' "$common" > read.cmd
printf '%s\nfefit x1 x2 x3 x4 x5 x6 x7 x8 x9 x10\ndisplay estimates\nstop\n' "$common" > fefit.cmd

# Elapsed seconds of a command whose screen goes to the file $1.
seconds() { local out=$1 s f; shift; s=$(date +%s.%N); "$@" > "$out"; f=$(date +%s.%N); awk -v s="$s" -v f="$f" 'BEGIN { printf "%.2f", f - s }'; }
read_time=$(seconds read.out "$bin" $options input=read.cmd)
fefit_time=$(seconds fefit.out "$bin" $options input=fefit.cmd)
if ! grep -q "^    x10 " fefit.out; then echo "FEFIT failed:"; tail -20 fefit.out; exit 1; fi
echo "tovik READ alone:         ${read_time} s"
echo "tovik READ + FEFIT:       ${fefit_time} s"
awk '/^    x[0-9]+ /' fefit.out > tovik.est

Rscript --vanilla - <<'R'
d <- readRDS("bench.rds")
xs <- paste0("x", 1:10)
fit <- function(expr) {
  t <- system.time(r <- tryCatch(expr, error = function(e) e))
  list(time = t[["elapsed"]], value = r)
}
full <- fit(lm(reformulate(c("0", xs, "factor(case)"), "y"), data = d))
if (inherits(full$value, "error")) {
  cat(sprintf("R lm with factor(case):   failed after %.2f s: %s\n", full$time, conditionMessage(full$value)))
} else {
  cat(sprintf("R lm with factor(case):   %.2f s\n", full$time))
}
within <- d
for (v in c("y", xs)) within[[v]] <- d[[v]] - ave(d[[v]], d$case)
dev <- fit(lm(reformulate(c("0", xs), "y"), data = within))
cat(sprintf("R lm on deviations:       %.2f s\n", dev$time))
est <- read.table("tovik.est")
got <- est[[2]]
want <- unname(coef(dev$value))
cat(sprintf("coefficients against lm on deviations, to the 5 digits listed: largest relative difference %.1e\n", max(abs(got - want) / abs(want))))
R
