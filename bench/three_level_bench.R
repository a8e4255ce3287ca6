# FIT of a three-level linear model against lmer(REML = FALSE) on the same
# simulated data: level-3 cases of 10 level-2 cases of 10 observations, a
# random intercept at each level, 24 level-2 points by 8 adaptive level-3
# points: of the grids whose estimates agree with lmer to 1e-5 (also 24 x 7,
# 28 x 5 and 24 x 12; not 20 x 12, 24 x 6, 20 x 8 or 28 x 6) the fastest
# fit, the level-3 adaptation settling in fewer passes. Prints both times,
# their ratio and the largest difference of the estimates.
#   Rscript --vanilla bench/three_level_bench.R <libtovik.so> [level-3 cases]
suppressPackageStartupMessages(library(lme4))
here <- dirname(normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))))
source(file.path(here, "tovik_host.R"))
given <- bench_args(1000L)
cases <- given[1]

set.seed(4245)
l3 <- rep(seq_len(cases), each = 100)
l2 <- rep(seq_len(cases * 10), each = 10)
n <- length(l3)
x1 <- round(rnorm(n), 4)
y <- round(0.5 + 0.7 * x1 + rnorm(cases, sd = 0.6)[l3] + rnorm(cases * 10, sd = 0.8)[l2] + rnorm(n), 5)
d <- data.frame(l3, l2, y, x1)

mine <- tovik_fit(d, c("yvariate y", "family g", "case first=l2 second=l3", "mass first=24 second=8",
                       "quadrature a", "fit cons x1"))
peer_time <- system.time(m <- lmer(y ~ x1 + (1 | l3 / l2), data = d, REML = FALSE))[["elapsed"]]
vc <- as.data.frame(VarCorr(m))
want <- c(fixef(m), sigma(m), vc$sdcor[vc$grp == "l2:l3"], vc$sdcor[vc$grp == "l3"])
say(sprintf("three-level linear, %d x 10 x 10, 24 x 8 points (level 3 adaptive)\n", cases))
report_pair("", mine$time, "lmer", peer_time, max(abs(mine$est - want)))
say_table(rbind(tovik = mine$est, lmer = unname(want)))
