# Writes the ordered-response data sets of the comparisons and golden
# scripts: tests/r/data/ordered.dat (case, y in 1..4, x1, x2; cases of 4 to
# 8 observations with a normal random intercept on the logistic latent
# scale), and, beside the golden scripts, tests/scripts/fit_ordered.panel.dat
# (a smaller panel of the same kind) and tests/scripts/fit_ordered.biv.dat
# (case, r, y, then response 1's and response 2's covariates, each 0 on
# the other response's rows; correlated random effects). Run once from
# tests/r with `Rscript --vanilla make_ordered_data.R`; the files are
# committed.
set.seed(20261221)

write_data <- function(d, path) {
  text <- apply(d, 1, function(row) paste(sprintf("%.15g", row), collapse = " "))
  writeLines(text, path)
}

category <- function(latent, cuts) 1 + rowSums(outer(latent, cuts, ">"))

panel <- function(cases, sizes) {
  size <- sample(sizes, cases, replace = TRUE)
  case <- rep(seq_len(cases), size)
  list(case = case, n = length(case), u = rnorm(cases)[case])
}

p <- panel(250, 4:8)
x1 <- round(rnorm(p$n), 6)
x2 <- round(runif(p$n, 0, 2), 6)
y <- category(0.8 * x1 - 0.5 * x2 + 0.9 * p$u + rlogis(p$n), c(-1, 0.2, 1.3))
write_data(data.frame(case = p$case, y, x1, x2), file.path("data", "ordered.dat"))

p <- panel(40, 3:6)
x1 <- round(rnorm(p$n), 4)
x2 <- round(runif(p$n, 0, 2), 4)
y <- category(0.8 * x1 - 0.5 * x2 + 0.9 * p$u + rlogis(p$n), c(-0.8, 0.9))
write_data(data.frame(case = p$case, y, x1, x2), file.path("..", "scripts", "fit_ordered.panel.dat"))

cases <- 100
size <- sample(3:6, cases, replace = TRUE)
case <- rep(seq_len(cases), size)
n <- length(case)
z1 <- rnorm(cases)[case]
z2 <- rnorm(cases)[case]
r <- sample(1:2, n, replace = TRUE)
a <- round(rnorm(n), 4)
b <- round(runif(n, 0, 2), 4)
latent <- ifelse(r == 1, 0.7 * a - 0.4 * b + 1.2 * z1 + rlogis(n),
                 -0.5 * a + 0.3 * b + 0.8 * (0.5 * z1 + sqrt(0.75) * z2) + rnorm(n))
y <- ifelse(r == 1, category(latent, c(-0.8, 0.9)), category(latent, c(-1, 0, 1)))
write_data(data.frame(case, r, y, a1 = ifelse(r == 1, a, 0), b1 = ifelse(r == 1, b, 0), a2 = ifelse(r == 2, a, 0), b2 = ifelse(r == 2, b, 0)),
           file.path("..", "scripts", "fit_ordered.biv.dat"))
