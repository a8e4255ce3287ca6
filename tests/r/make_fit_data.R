# Writes the panel data sets of the random-effects comparisons
# (tests/r/data/re_*.dat): cases of 5 to 10 observations, one normal random
# intercept per case. Run once from tests/r with
# `Rscript --vanilla make_fit_data.R`; the files are committed, so the
# comparisons read the very numbers the fits were given.
set.seed(20261222)

write_data <- function(d, file) {
  text <- apply(d, 1, function(row) paste(sprintf("%.15g", row), collapse = " "))
  writeLines(text, file.path("data", file))
}

panel <- function(cases) {
  size <- sample(5:10, cases, replace = TRUE)
  case <- rep(seq_len(cases), size)
  list(case = case, n = length(case), u = rnorm(cases)[case])
}

# Binary responses (fitted with each link): two covariates.
p <- panel(250)
x1 <- round(rnorm(p$n), 6)
x2 <- round(runif(p$n, 0, 2), 6)
y <- rbinom(p$n, 1, plogis(-0.4 + 0.7 * x1 - 0.5 * x2 + 0.9 * p$u))
write_data(data.frame(case = p$case, y, x1, x2), "re_binary.dat")

# Counts with an exposure: log(t) is the offset of the second fit. Small
# counts, so that a case's posterior is not much narrower than the spacing
# of fixed quadrature points (which then agree with adaptive ones).
p <- panel(250)
x1 <- round(rnorm(p$n), 6)
t <- round(runif(p$n, 0.5, 1.5), 6)
y <- rpois(p$n, t * exp(-1.2 + 0.4 * x1 + 0.5 * p$u))
write_data(data.frame(case = p$case, y, x1, logt = round(log(t), 12)), "re_counts.dat")

# Continuous responses, a residual spread well above the random effects'
# for the same reason.
p <- panel(200)
x1 <- round(rnorm(p$n), 6)
x2 <- round(runif(p$n, -1, 1), 6)
y <- round(1 + 2 * x1 - x2 + 0.5 * p$u + rnorm(p$n, sd = 1.5), 6)
write_data(data.frame(case = p$case, y, x1, x2), "re_linear.dat")
