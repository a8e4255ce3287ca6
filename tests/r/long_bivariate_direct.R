# The maximum-likelihood fit of a data set of make_long_bivariate.R found
# directly: each case's integral over its two random intercepts by a
# Gauss-Hermite grid placed on the case's posterior mode and rotated along
# the axes of its curvature, so that a narrow, strongly correlated posterior
# is integrated to rounding; the log-likelihood maximised by optim.
#   Rscript --vanilla long_bivariate_direct.R <file> [start] [points]
# start: d1,x1,d2,x2,scale1,scale2,rho (default the simulated values),
# points: a dimension (default 20). Also prints, at the maximum, each case's
# error of a 16 x 16 product grid adapted a dimension at a time in the
# independent coordinates u of the random effects (b = C u, C the lower
# Cholesky factor of their covariance), with the posterior correlation of u.
# The reference of fit_long_bivariate_test.R, and for fits by hand.
args <- commandArgs(trailingOnly = TRUE)
d <- read.table(args[1], col.names = c("case", "r", "y", "d1", "x1", "d2", "x2"))
gauss_hermite <- function(n) {  # nodes and weights for N(0, 1)
  i <- seq_len(n - 1)
  J <- matrix(0, n, n)
  J[cbind(i, i + 1)] <- J[cbind(i + 1, i)] <- sqrt(i / 2)
  e <- eigen(J, symmetric = TRUE)
  list(z = e$values * sqrt(2), w = e$vectors[1, ]^2)
}
grid2 <- function(n) {
  g <- gauss_hermite(n)
  list(Z = t(as.matrix(expand.grid(g$z, g$z))), W = as.vector(outer(g$w, g$w)))
}
fine <- grid2(as.integer(if (length(args) >= 3) args[3] else 20))
cases <- lapply(split(d, d$case), function(cd) {
  one <- cd$r == 1
  list(y1 = cd$y[one], x1 = cd$x1[one], y2 = cd$y[!one], x2 = cd$x2[!one], lf = sum(lgamma(cd$y[!one] + 1)))
})
# log p(y | b) of a case for each column of b (2 x m)
data_loglik <- function(cs, beta, b) {
  e1 <- beta[1] + beta[2] * cs$x1
  e2 <- beta[3] + beta[4] * cs$x2
  sum(cs$y1 * e1) + sum(cs$y1) * b[1, ] - colSums(log1p(exp(outer(e1, b[1, ], "+")))) +
    sum(cs$y2 * e2) + sum(cs$y2) * b[2, ] - exp(b[2, ]) * sum(exp(e2)) - cs$lf
}
# The posterior mode of b and the lower Cholesky factor of the inverse curvature.
posterior_mode <- function(cs, beta, Si) {
  f <- function(b) data_loglik(cs, beta, matrix(b, 2)) - 0.5 * sum(b * (Si %*% b))
  e1 <- beta[1] + beta[2] * cs$x1
  e2 <- beta[3] + beta[4] * cs$x2
  b <- c(0, 0)
  for (it in 1:100) {
    m1 <- plogis(e1 + b[1])
    m2 <- exp(e2 + b[2])
    g <- c(sum(cs$y1 - m1), sum(cs$y2 - m2)) - as.vector(Si %*% b)
    H <- diag(c(sum(m1 * (1 - m1)), sum(m2))) + Si
    step <- as.vector(solve(H, g))
    if (max(abs(step)) > 1) step <- step / max(abs(step))
    fb <- f(b)
    while (f(b + step) < fb - 1e-12 && max(abs(step)) > 1e-12) step <- step / 2
    b <- b + step
    if (max(abs(step)) < 1e-10) break
  }
  list(b = b, f = f(b), R = t(chol(solve(H))))
}
# The case's log-likelihood; with moments, also the posterior mean and
# covariance of b.
case_loglik <- function(cs, beta, S, grid = fine, moments = FALSE) {
  Si <- solve(S)
  md <- posterior_mode(cs, beta, Si)
  B <- md$R %*% grid$Z + md$b
  lw <- data_loglik(cs, beta, B) - 0.5 * colSums(B * (Si %*% B)) - md$f + 0.5 * colSums(grid$Z^2)
  value <- md$f + log(sum(grid$W * exp(lw))) + sum(log(diag(md$R))) - 0.5 * log(det(S))
  if (!moments) return(value)
  p <- grid$W * exp(lw)
  p <- p / sum(p)
  m <- as.vector(B %*% p)
  list(value = value, mean = m, cov = (B - m) %*% (t(B - m) * p))
}
covariance <- function(s1, s2, rho) matrix(c(s1^2, rho * s1 * s2, rho * s1 * s2, s2^2), 2)
loglik <- function(p) {
  S <- covariance(exp(p[5]), exp(p[6]), tanh(p[7]))
  sum(sapply(cases, case_loglik, beta = p[1:4], S = S))
}
start <- if (length(args) >= 2) as.numeric(strsplit(args[2], ",")[[1]]) else c(-0.2, 0.5, 0.25, 0.2, 0.8, 0.6, 0.8)
# A trial point of the search that cannot be evaluated (a correlation at 1)
# counts as a very low likelihood, which makes the search step back.
o <- optim(c(start[1:4], log(start[5:6]), atanh(start[7])),
           function(p) tryCatch(-loglik(p), error = function(e) 1e12), method = "BFGS",
           control = list(reltol = 1e-13, maxit = 500))
est <- c(o$par[1:4], exp(o$par[5:6]), tanh(o$par[7]))
cat(sprintf("log likelihood %.4f (optim code %d)\n", -o$value, o$convergence))
cat(sprintf("%-7s %9.5f\n", c("d1", "x1", "d2", "x2", "scale1", "scale2", "rho"), est), sep = "")

# The 16 x 16 product grid in u: per dimension the posterior mean m and sd s
# of u, nodes m + s z and weights s w exp((z^2 - (m + s z)^2) / 2). With the
# responses taken in the other order (the counts first), C is the factor of
# the permuted covariance and u another pair of coordinates.
S <- covariance(est[5], est[6], est[7])
g16 <- gauss_hermite(16)
product_error <- function(cs, mo, order) {
  P <- diag(2)[order, ]
  C <- t(chol(P %*% S %*% t(P)))
  Ci <- solve(C)
  m <- as.vector(Ci %*% P %*% mo$mean)
  V <- Ci %*% P %*% mo$cov %*% t(P) %*% t(Ci)
  s <- sqrt(diag(V))
  u1 <- m[1] + s[1] * g16$z
  u2 <- m[2] + s[2] * g16$z
  w1 <- s[1] * g16$w * exp((g16$z^2 - u1^2) / 2)
  w2 <- s[2] * g16$w * exp((g16$z^2 - u2^2) / 2)
  L <- data_loglik(cs, est[1:4], t(P) %*% C %*% rbind(rep(u1, 16), rep(u2, each = 16)))
  product <- max(L) + log(sum(rep(w1, 16) * rep(w2, each = 16) * exp(L - max(L))))
  c(corr = V[1, 2] / (s[1] * s[2]), error = product - mo$value)
}
cat("                      binary first                counts first\n")
cat("case  observations  corr(u1, u2)  16 x 16 error  corr(u1, u2)  16 x 16 error\n")
for (k in seq_along(cases)) {
  cs <- cases[[k]]
  mo <- case_loglik(cs, est[1:4], S, grid2(40), moments = TRUE)
  a <- product_error(cs, mo, 1:2)
  b <- product_error(cs, mo, 2:1)
  cat(sprintf("%4d  %12d  %12.3f  %13.2e  %12.3f  %13.2e\n", k, length(cs$y1) + length(cs$y2), a[1], a[2], b[1],
              b[2]))
}
