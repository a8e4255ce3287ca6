# FIT against glmer on the same simulated binary panel: 20,000 cases of 10
# observations, 5 covariates, 12-point adaptive quadrature in both. Prints
# both times, their ratio and the largest difference of the estimates.
# Tovik runs through the host library, so that its estimates come at full
# precision from the exported table; its time is the fastest of three FITs.
# With a second library (an earlier build), both FIT the same data in turn,
# against the same glmer run.
#   Rscript --vanilla bench/fit_bench.R <libtovik.so> [cases] [earlier libtovik.so]
suppressPackageStartupMessages(library(lme4))
args <- commandArgs(trailingOnly = TRUE)
cases <- if (length(args) >= 2) as.integer(args[2]) else 20000L
# Each library under a name of its own, so that both can be loaded at once.
load_copy <- function(path, name) {
  copy <- file.path(tempdir(), paste0(name, ".so"))
  file.copy(normalizePath(path), copy, overwrite = TRUE)
  dyn.load(copy)
}
libs <- list(after = load_copy(args[1], "tovik_bench_after"))
if (length(args) >= 3) libs <- c(list(before = load_copy(args[3], "tovik_bench_before")), libs)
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
run <- function(lib, cmd) {
  file <- file.path(work, cmd)
  system.time(.C(getNativeSymbolInfo("fortfunc", lib), file, nchar(file)))[["elapsed"]]
}
# Each FIT the fastest of three runs, the libraries in turn, so that both
# meet the same load.
fit_once <- function(lib) {
  read_time <- run(lib, "read.cmd")
  fit_time <- run(lib, "bench.cmd")
  count <- .C(getNativeSymbolInfo("tovik_estimate_count", lib), n = integer(1))$n
  if (count != 7) stop("the FIT did not give 7 estimates")
  est <- .C(getNativeSymbolInfo("tovik_estimates", lib), est = double(count), se = double(count),
            n = as.integer(count))$est
  list(time = fit_time - read_time, fit = fit_time, read = read_time, est = est)
}
results <- list()
for (round in 1:3) {
  for (name in names(libs)) {
    r <- fit_once(libs[[name]])
    if (is.null(results[[name]]) || r$time < results[[name]]$time) results[[name]] <- r
  }
}

glmer_time <- system.time(
  m <- glmer(y ~ x1 + x2 + x3 + x4 + x5 + (1 | case), family = binomial, data = d, nAGQ = 12)
)[["elapsed"]]
glmer_est <- c(fixef(m), attr(VarCorr(m)$case, "stddev"))

cat(sprintf("%d cases x %d observations, 5 covariates, 12-point adaptive quadrature\n", cases, per_case))
cat(sprintf("glmer:     %8.2f s\n", glmer_time))
for (name in names(results)) {
  r <- results[[name]]
  label <- if (length(results) > 1) sprintf("Tovik FIT (%s)", name) else "Tovik FIT"
  cat(sprintf("%s: %8.2f s (run %.2f s less read %.2f s); glmer / Tovik time ratio %.1f; largest difference of the estimates %.2e\n",
              label, r$time, r$fit, r$read, glmer_time / r$time, max(abs(r$est - glmer_est))))
}
print(rbind(do.call(rbind, lapply(results, `[[`, "est")), glmer = unname(glmer_est)))
unlink(work, recursive = TRUE)
