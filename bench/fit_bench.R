# FIT against glmer on the same simulated binary panel: 20,000 cases of 10
# observations, 5 covariates, 12-point adaptive quadrature in both. Prints
# both times, their ratio and the largest difference of the estimates.
# Tovik runs through the host library, so that its estimates come at full
# precision from the exported table.
#   Rscript --vanilla bench/fit_bench.R <libtovik.so> [cases]
suppressPackageStartupMessages(library(lme4))
args <- commandArgs(trailingOnly = TRUE)
dyn.load(normalizePath(args[1]))
cases <- if (length(args) >= 2) as.integer(args[2]) else 20000L
per_case <- 10L

set.seed(4242)
n <- cases * per_case
case <- rep(seq_len(cases), each = per_case)
x <- matrix(round(rnorm(n * 5), 4), ncol = 5, dimnames = list(NULL, paste0("x", 1:5)))
eta <- -0.3 + x %*% c(0.5, -0.4, 0.3, 0.2, -0.1) + rnorm(cases, sd = 0.8)[case]
y <- rbinom(n, 1, plogis(eta))
d <- data.frame(case, y, x)

work <- tempfile("fit_bench")
dir.create(work)
write.table(d, file.path(work, "bench.dat"), row.names = FALSE, col.names = FALSE)
writeLines(c("data case y x1 x2 x3 x4 x5",
             paste("read", file.path(work, "bench.dat")),
             "yvariate y", "case case", "mass 12", "quadrature a",
             "fit cons x1 x2 x3 x4 x5",
             "display estimates", "stop"), file.path(work, "bench.cmd"))
# The read is not part of the fit: time a run that only reads, and take it off.
writeLines(c("data case y x1 x2 x3 x4 x5", paste("read", file.path(work, "bench.dat")), "stop"),
           file.path(work, "read.cmd"))
run <- function(cmd) {
  file <- file.path(work, cmd)
  system.time(.C("fortfunc", file, nchar(file)))[["elapsed"]]
}
read_time <- run("read.cmd")
fit_time <- run("bench.cmd")
tovik_time <- fit_time - read_time
count <- .C("tovik_estimate_count", n = integer(1))$n
tovik_est <- .C("tovik_estimates", est = double(count), se = double(count), n = as.integer(count))$est
if (count != 7) stop("the FIT did not give 7 estimates")

glmer_time <- system.time(
  m <- glmer(y ~ x1 + x2 + x3 + x4 + x5 + (1 | case), family = binomial, data = d, nAGQ = 12)
)[["elapsed"]]
glmer_est <- c(fixef(m), attr(VarCorr(m)$case, "stddev"))

cat(sprintf("%d cases x %d observations, 5 covariates, 12-point adaptive quadrature\n", cases, per_case))
cat(sprintf("Tovik FIT: %8.2f s (run %.2f s less read %.2f s)\n", tovik_time, fit_time, read_time))
cat(sprintf("glmer:     %8.2f s\n", glmer_time))
cat(sprintf("glmer / Tovik time ratio: %.1f\n", glmer_time / tovik_time))
cat(sprintf("largest difference of the estimates: %.2e\n", max(abs(tovik_est - glmer_est))))
print(rbind(tovik = tovik_est, glmer = unname(glmer_est)))
unlink(work, recursive = TRUE)
