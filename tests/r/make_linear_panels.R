# Simulated linear panels on which the optimiser's first steps overshoot:
# the outer-product step takes the residual sd close to zero, where the
# case likelihoods underflow in double precision, and the step search has
# to come back from there.
#   - 40 panels (one per seed 1..40) of 130 cases with 2 to 9 observations,
#     a random intercept of sd 1.1 and a residual sd of 0.8 (case y x);
#   - a bivariate linear panel of 300 cases of 8 observations, 4 of each
#     response, with correlated intercepts (case r z d1 x1 d2 x2, zero
#     outside a response's own rows).
# `Rscript --vanilla make_linear_panels.R <directory>` writes panel_01.dat ..
# panel_40.dat and bivariate.dat there (the comparison
# fit_linear_search_test.R makes them afresh in a scratch directory). Run
# from tests/r without an argument, it writes the small data of the golden
# script fit_search_underflow (tests/scripts/fit_search_underflow.*.dat):
# the first 6 cases of panel 2 and cases 91 to 98 of the bivariate panel,
# which failed in the first iterations before the search learnt to step back.
args <- commandArgs(trailingOnly = TRUE)

write_data <- function(d, file) {
  text <- apply(d, 1, function(row) paste(sprintf("%.15g", row), collapse = " "))
  writeLines(text, file)
}

panel <- function(seed) {
  set.seed(seed)
  size <- sample(2:9, 130, replace = TRUE)
  case <- rep(seq_len(130), size)
  n <- length(case)
  x <- round(rnorm(n), 4)
  y <- round(1.0 + 0.5 * x + rnorm(130, sd = 1.1)[case] + rnorm(n, sd = 0.8), 4)
  data.frame(case, y, x)
}

bivariate <- function() {
  set.seed(20261226)
  cases <- 300
  u <- matrix(rnorm(2 * cases), cases) %*% chol(matrix(c(1, 0.6, 0.6, 1), 2)) %*% diag(c(1.1, 0.9))
  rows <- NULL
  for (c in seq_len(cases)) {
    r <- rep(1:2, each = 4)
    x <- round(rnorm(8), 4)
    z <- round(c(0.5, -0.3)[r] + c(0.7, 0.4)[r] * x + u[c, r] + rnorm(8, sd = c(0.8, 0.6)[r]), 4)
    rows <- rbind(rows, cbind(c, r, z, as.numeric(r == 1), ifelse(r == 1, x, 0), as.numeric(r == 2),
                              ifelse(r == 2, x, 0)))
  }
  rows
}

if (length(args)) {
  dir.create(args[1], showWarnings = FALSE, recursive = TRUE)
  for (seed in 1:40) write_data(panel(seed), file.path(args[1], sprintf("panel_%02d.dat", seed)))
  write_data(bivariate(), file.path(args[1], "bivariate.dat"))
} else {
  p <- panel(2)
  write_data(p[p$case <= 6, ], "../scripts/fit_search_underflow.panel.dat")
  b <- bivariate()
  write_data(b[b[, 1] > 90 & b[, 1] <= 98, ], "../scripts/fit_search_underflow.biv.dat")
}
