# FIT of an ordered response with a random intercept against clmm(nAGQ =
# 12) on the same simulated panel: 4 categories, 2 covariates, 10
# observations per case, 12-point adaptive quadrature in both. Prints both
# times, their ratio and the largest difference of the estimates; then
# Tovik's time per case at 1,000 and at 20,000 cases (a fit whose cost grows
# linearly with the cases keeps it level).
#   Rscript --vanilla bench/ordered_bench.R <libtovik.so> [cases] [peer cases]
# The peer takes about 0.13 s per case: [peer cases] (default cases) sizes
# its run; 0 leaves it out.
suppressPackageStartupMessages(library(ordinal))
here <- dirname(normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))))
source(file.path(here, "tovik_host.R"))
given <- bench_args(c(10000L, NA))
cases <- given[1]
peer_cases <- if (is.na(given[2])) cases else given[2]

panel <- function(cases, seed = 4243) {
  set.seed(seed)
  per_case <- 10L
  n <- cases * per_case
  case <- rep(seq_len(cases), each = per_case)
  x1 <- round(rnorm(n), 4)
  x2 <- round(runif(n, -1, 1), 4)
  latent <- 0.6 * x1 - 0.4 * x2 + rnorm(cases, sd = 0.9)[case] + rlogis(n)
  y <- as.integer(cut(latent, c(-Inf, -1, 0.2, 1.3, Inf)))
  data.frame(case, y, x1, x2)
}
model <- c("yvariate y", "case case", "ordered yes", "mass 12", "quadrature a", "fit x1 x2")
tovik <- function(d) tovik_fit(d, model)

d <- panel(cases)
mine <- tovik(d)
say(sprintf("%d cases x 10 observations, 4 categories, 12-point adaptive quadrature\n", cases))
if (peer_cases > 0) {
  p <- if (peer_cases == cases) d else panel(peer_cases)
  at <- if (peer_cases == cases) mine else tovik(p)
  p$yf <- factor(p$y, ordered = TRUE)
  p$case <- factor(p$case)
  peer_time <- system.time(m <- clmm(yf ~ x1 + x2 + (1 | case), data = p, nAGQ = 12))[["elapsed"]]
  want <- c(m$beta, m$alpha, sqrt(unlist(VarCorr(m))))
  report_pair(sprintf("ordered, %d cases", peer_cases), at$time, "clmm", peer_time, max(abs(at$est - want)))
  say_table(rbind(tovik = at$est, clmm = unname(want)))
}
small <- tovik(panel(1000L))
large <- tovik(panel(20000L))
say(sprintf("Tovik time per case: 1,000 cases %.3f ms, 20,000 cases %.3f ms, ratio %.2f\n",
            1e3 * small$time / 1000, 1e3 * large$time / 20000, (large$time / 20000) / (small$time / 1000)))
