# Bivariate FITs: two responses per case (r = 1, 2), each with its own
# constant and slope, and two correlated random intercepts, 12 x 12
# adaptive quadrature.
# 1. Linear responses against glmmTMB's maximum-likelihood fit of the same
#    model (a residual standard deviation per response), on the same data:
#    both times, their ratio and the largest difference of the estimates.
# 2. Binary and Poisson responses: Tovik's time per case at 1,000 and at
#    20,000 cases (a fit whose cost grows linearly with the cases keeps it
#    level).
#   Rscript --vanilla bench/bivariate_bench.R <libtovik.so> [cases] [scaling: 1/0]
here <- dirname(normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))))
source(file.path(here, "tovik_host.R"))
given <- bench_args(c(10000L, 1L))
cases <- given[1]
scaling <- given[2]

# Five observations of each response per case; family "g", "b" or "p".
panel <- function(cases, family, seed = 4244) {
  set.seed(seed)
  per <- 5L
  u <- cbind(rnorm(cases), rnorm(cases))
  u <- cbind(0.8 * u[, 1], 0.6 * (0.5 * u[, 1] + sqrt(0.75) * u[, 2]))
  rows <- lapply(1:2, function(r) {
    case <- rep(seq_len(cases), each = per)
    x <- round(rnorm(cases * per), 4)
    eta <- c(0.3, -0.2)[r] + c(0.5, -0.4)[r] * x + u[case, r]
    y <- switch(family, g = round(eta + rnorm(length(eta), sd = c(1.0, 0.7)[r]), 5),
                b = rbinom(length(eta), 1, plogis(eta)), p = rpois(length(eta), exp(eta)))
    data.frame(case, r, y, d1 = as.numeric(r == 1), x1 = x * (r == 1), d2 = as.numeric(r == 2), x2 = x * (r == 2))
  })
  d <- do.call(rbind, rows)
  d[order(d$case, d$r), ]
}
model <- function(family) {
  c("yvariate y", "rvariate r", "case case", "model b", "nvar 2",
    sprintf("family first=%s second=%s", family, family), "mass first=12 second=12", "quadrature a",
    "fit d1 x1 d2 x2")
}

say(sprintf("bivariate, 5 + 5 observations per case, 12 x 12 adaptive quadrature\n"))
d <- panel(cases, "g")
mine <- tovik_fit(d, model("g"))
suppressPackageStartupMessages(library(glmmTMB))
peer_time <- system.time(
  m <- glmmTMB(y ~ 0 + d1 + x1 + d2 + x2 + (0 + d1 + d2 | case), dispformula = ~ 0 + d1 + d2, data = d)
)[["elapsed"]]
vc <- VarCorr(m)$cond$case
# glmmTMB's dispersion model of a linear response is the log of the
# residual variance.
want <- c(fixef(m)$cond, sqrt(exp(fixef(m)$disp)), attr(vc, "stddev"), attr(vc, "correlation")[1, 2])
report_pair(sprintf("linear, %d cases", cases), mine$time, "glmmTMB", peer_time, max(abs(mine$est - want)))
say_table(rbind(tovik = mine$est, glmmTMB = unname(want)))

if (scaling == 1) {
  for (family in c("b", "p")) {
    small <- tovik_fit(panel(1000L, family), model(family))
    large <- tovik_fit(panel(20000L, family), model(family))
    say(sprintf("%s: Tovik time per case: 1,000 cases %.3f ms, 20,000 cases %.3f ms, ratio %.2f\n",
                c(b = "binary", p = "Poisson")[[family]], 1e3 * small$time / 1000, 1e3 * large$time / 20000,
                (large$time / 20000) / (small$time / 1000)))
  }
}
