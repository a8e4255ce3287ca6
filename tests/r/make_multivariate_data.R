# Writes the data of the multivariate comparisons
# (tests/r/data/re_bivariate.dat, re_trivariate.dat) and of the golden
# script fit_multivariate (tests/scripts/fit_multivariate.*.dat): cases of
# one to four observations of each response, correlated normal random
# intercepts. Each row holds the case, the response index r, a continuous
# response z and a binary one y drawn from the same random effects, and the
# indicator and covariate columns of every response (zero outside the
# response's own rows). Run once from tests/r with
# `Rscript --vanilla make_multivariate_data.R`; the files are committed.
set.seed(20261223)

write_data <- function(d, file) {
  text <- apply(d, 1, function(row) paste(sprintf("%.15g", row), collapse = " "))
  writeLines(text, file)
}

# Columns: case r z y d1 x1 d2 x2 (d3 x3). responses: how many; scales, correlations (12, 13, 23) and residual
# standard deviations of the continuous responses.
simulate <- function(cases, responses, scales, rho, sigma, beta0, beta1, sizes = 1:4) {
  corr <- diag(responses)
  corr[lower.tri(corr)] <- rho[seq_len(responses * (responses - 1) / 2)]
  corr[upper.tri(corr)] <- t(corr)[upper.tri(corr)]
  u <- matrix(rnorm(cases * responses), cases) %*% chol(corr) %*% diag(scales, responses)
  rows <- NULL
  for (c in seq_len(cases)) {
    r <- sample(rep(seq_len(responses), sample(sizes, responses, replace = TRUE)))
    x <- round(rnorm(length(r)), 6)
    eta <- beta0[r] + beta1[r] * x + u[c, r]
    z <- round(eta + rnorm(length(r), sd = sigma[r]), 6)
    y <- rbinom(length(r), 1, plogis(eta))
    blocks <- do.call(cbind, lapply(seq_len(responses), function(k) cbind(as.numeric(r == k), ifelse(r == k, x, 0))))
    rows <- rbind(rows, cbind(c, r, z, y, blocks))
  }
  rows
}

biv <- simulate(150, 2, c(0.8, 0.6), 0.5, c(1.0, 0.7), c(0.5, -0.3), c(0.7, 0.4))
write_data(biv, "data/re_bivariate.dat")
tri <- simulate(150, 3, c(0.8, 0.6, 0.7), c(0.5, -0.3, 0.2), c(1.0, 0.7, 0.9), c(0.5, -0.3, 0.2), c(0.7, 0.4, -0.5))
write_data(tri, "data/re_trivariate.dat")
# The golden script's bivariate data: more observations a case, so that
# the binary responses place the correlation inside (-1, 1), and a column
# w with the continuous response for r = 1 and the binary one for r = 2,
# for a model that mixes the two families.
golden <- simulate(100, 2, c(1.0, 0.9), 0.5, c(1.0, 0.7), c(0.5, -0.3), c(0.7, 0.4), sizes = 3:6)
w <- ifelse(golden[, 2] == 1, golden[, 3], golden[, 4])
write_data(cbind(golden[, 1:4], w, golden[, -(1:4)]), "../scripts/fit_multivariate.biv.dat")
write_data(tri[tri[, 1] <= 40, ], "../scripts/fit_multivariate.tri.dat")
