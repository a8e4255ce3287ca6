# Writes the nested data of the three-level comparison
# (tests/r/data/three_level.dat): 80 level-3 cases of 2 to 6 level-2 cases,
# each of 2 to 5 observations, with normal random intercepts at both levels
# and a continuous response. Run once from tests/r with
# `Rscript --vanilla make_three_level_data.R`; the file is committed, so the
# comparison reads the very numbers the fits were given.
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
