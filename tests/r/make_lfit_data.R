# Writes the data sets of the LFIT comparisons (tests/r/data/*.dat). Run once
# from tests/r with `Rscript --vanilla make_lfit_data.R`; the files are
# committed, so the comparisons read the very numbers the fits were given.
set.seed(20261221)

write_data <- function(d, file) {
  text <- apply(d, 1, function(row) paste(sprintf("%.15g", row), collapse = " "))
  writeLines(text, file.path("data", file))
}

# Binary responses: two covariates, a factor of three levels and an exact
# copy of the first covariate (extrinsically aliased in every fit).
n <- 300
x1 <- round(rnorm(n), 6)
x2 <- round(runif(n, 0, 2), 6)
g <- sample(c(1, 2, 3), n, replace = TRUE)
eta <- -0.3 + 0.8 * x1 - 0.5 * x2 + c(0, 0.6, -0.4)[g]
y <- rbinom(n, 1, plogis(eta))
write_data(data.frame(y, x1, x2, g, x1b = x1), "binary.dat")

# Counts: one covariate and a factor whose codes are not 1..L.
n <- 200
x1 <- round(rnorm(n), 6)
g <- sample(c(2, 5, 7, 9), n, replace = TRUE)
y <- rpois(n, exp(0.2 + 0.4 * x1 + c(0, 0.3, -0.2, 0.5)[match(g, c(2, 5, 7, 9))]))
write_data(data.frame(y, x1, g), "counts.dat")

# Continuous responses, few observations.
n <- 40
x1 <- round(rnorm(n), 6)
x2 <- round(runif(n, -1, 1), 6)
g <- sample(c(1, 2, 3), n, replace = TRUE)
y <- round(1 + 2 * x1 - x2 + c(0, 0.5, -0.8)[g] + rnorm(n, sd = 0.7), 6)
write_data(data.frame(y, x1, x2, g), "linear.dat")
