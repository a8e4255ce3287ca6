# Writes the nested data of the three-level comparison
# (tests/r/data/three_level.dat): 80 level-3 cases of 2 to 6 level-2 cases,
# each of 2 to 5 observations, with normal random intercepts at both levels
# and a continuous response; then the small data sets of the three-level
# and DEPENDENT golden scripts (tests/scripts). Run once from tests/r with
# `Rscript --vanilla make_three_level_data.R`; the files are committed, so
# the comparisons read the very numbers the fits were given.
set.seed(20270114)

write_data <- function(d, file) {
  text <- apply(d, 1, function(row) paste(sprintf("%.15g", row), collapse = " "))
  writeLines(text, file.path("data", file))
}

l3_cases <- 80
l2_per_l3 <- sample(2:6, l3_cases, replace = TRUE)
l3_of_l2 <- rep(seq_len(l3_cases), l2_per_l3)
obs_per_l2 <- sample(2:5, length(l3_of_l2), replace = TRUE)
l2 <- rep(seq_along(l3_of_l2), obs_per_l2)
l3 <- l3_of_l2[l2]
n <- length(l2)
u3 <- rnorm(l3_cases, sd = 0.6)[l3]
u2 <- rnorm(length(l3_of_l2), sd = 0.7)[l2]
x1 <- round(rnorm(n), 6)
x2 <- round(runif(n, -1, 1), 6)
y <- round(1 + 0.8 * x1 - 0.5 * x2 + u3 + u2 + rnorm(n), 6)
write_data(data.frame(l3, l2, y, x1, x2), "three_level.dat")

# The small data sets of the golden scripts tests/scripts/fit_three_level
# and tests/scripts/fit_dependent, written beside them.
set.seed(20270115)
write_script_data <- function(d, file) {
  text <- apply(d, 1, function(row) paste(sprintf("%.6g", row), collapse = " "))
  writeLines(text, file.path("..", "scripts", file))
}

# Three levels: 30 level-3 cases of 2 to 4 level-2 cases of 3 to 5
# observations; a binary, a count and a continuous response on one
# covariate.
l2_per_l3 <- sample(2:4, 30, replace = TRUE)
l3_of_l2 <- rep(seq_along(l2_per_l3), l2_per_l3)
l2 <- rep(seq_along(l3_of_l2), sample(3:5, length(l3_of_l2), replace = TRUE))
l3 <- l3_of_l2[l2]
n <- length(l2)
u <- rnorm(30, sd = 0.6)[l3] + rnorm(length(l3_of_l2), sd = 1)[l2]
x <- round(rnorm(n), 3)
y <- rbinom(n, 1, plogis(-0.3 + 0.7 * x + u))
cnt <- rpois(n, exp(-0.5 + 0.3 * x + 0.5 * u))
z <- round(1 + 0.5 * x + u + rnorm(n), 3)
write_script_data(data.frame(l3, l2, y, x, cnt, z), "fit_three_level.nested.dat")

# DEPENDENT: 60 cases of 4 to 8 observations of two kinds (r = 1, 2) that
# share one random intercept with a loading of its own per kind; each kind
# has its own constant (d1, d2) and slope (x1, x2) columns, zero for the
# other kind; a binary and a continuous response.
size <- sample(4:8, 60, replace = TRUE)
case <- rep(seq_along(size), size)
n <- length(case)
b <- rnorm(60)[case]
r <- sample(1:2, n, replace = TRUE)
x <- round(rnorm(n), 3)
d1 <- as.numeric(r == 1)
d2 <- as.numeric(r == 2)
eta <- ifelse(r == 1, -0.3 + 0.6 * x + 0.9 * b, 0.2 - 0.4 * x + 0.5 * b)
y <- rbinom(n, 1, plogis(eta))
z <- round(eta + rnorm(n, sd = 0.8), 3)
write_script_data(data.frame(case, r, y, z, d1, x1 = d1 * x, d2, x2 = d2 * x), "fit_dependent.kinds.dat")
