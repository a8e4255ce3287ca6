# Simulated bivariate data of few, long cases: 8 cases of 1,800 to 2,600
# observations, each observation a binary (logit, r = 1) or a count
# (Poisson, r = 2) response with its own constant and slope, and two
# correlated random intercepts per case. A case's posterior is then narrow
# and strongly correlated, and its likelihood far outside the range of
# double precision.
#   Rscript --vanilla make_long_bivariate.R <file> [seed] [correlation]
# writes the rows case r y d1 x1 d2 x2 (zero outside a response's own rows).
# Read by fit_long_bivariate_test.R; also the data for trying such fits by hand
# (family first=b second=p, model b, nvar 2, quadrature a, 16 points a
# dimension, arithmetic accurate), whose adaptive points meet a posterior
# with a correlation near -0.9 in the coordinates of the random effects.
args <- commandArgs(trailingOnly = TRUE)
file <- args[1]
set.seed(if (length(args) >= 2) as.integer(args[2]) else 20261226)
rho <- if (length(args) >= 3) as.numeric(args[3]) else 0.8
cases <- 8
scales <- c(0.8, 0.6)
u <- matrix(rnorm(2 * cases), cases) %*% chol(matrix(c(1, rho, rho, 1), 2)) %*% diag(scales)
rows <- NULL
for (c in seq_len(cases)) {
  n <- sample(1800:2600, 1)
  r <- sample(1:2, n, replace = TRUE)
  x <- round(rnorm(n), 4)
  eta <- c(-0.2, 0.25)[r] + c(0.5, 0.2)[r] * x + u[c, r]
  y <- ifelse(r == 1, rbinom(n, 1, plogis(eta)), rpois(n, exp(eta)))
  rows <- rbind(rows, cbind(c, r, y, as.numeric(r == 1), ifelse(r == 1, x, 0), as.numeric(r == 2), ifelse(r == 2, x, 0)))
}
writeLines(apply(rows, 1, function(row) paste(sprintf("%.15g", row), collapse = " ")), file)
