# FIT of a bivariate ordered model (logit and probit responses; correlated
# random effects, and independent ones with the links swapped) against a
# direct maximisation in R of the same likelihood: the product
# Gauss-Hermite rule of 12 x 12 points (Golub-Welsch), category
# probabilities F(c_y - eta) - F(c_{y-1} - eta),
# response 2's random part s2 (rho z1 + sqrt(1 - rho^2) z2), maximised by
# nlminb over log scales and atanh(rho). Data: the golden script's panel
# tests/scripts/fit_ordered.biv.dat (made by make_ordered_data.R).
# Estimates to 5e-5, the log-likelihood to 1e-4 (Tovik's rules hold their
# nodes to single precision).
#   Rscript --vanilla ordered_bivariate_test.R <tovik binary> <libtovik.so> <tests/r dir>
args <- commandArgs(trailingOnly = TRUE)
tovik <- normalizePath(args[1])
library_file <- normalizePath(args[2])
data_file <- normalizePath(file.path(args[3], "..", "scripts", "fit_ordered.biv.dat"))
dyn.load(library_file)

source(file.path(args[3], "helpers.R"))

names_ <- c("case", "r", "y", "a1", "b1", "a2", "b2")
d <- read.table(data_file)
names(d) <- names_
m1 <- max(d$y[d$r == 1])
m2 <- max(d$y[d$r == 2])
cases <- unique(d$case)

# Gauss-Hermite rule for the standard normal density: the eigenvalues of
# the Jacobi matrix of the probabilists' Hermite polynomials, and the
# squared first components of its eigenvectors.
gauss_hermite <- function(n) {
  jacobi <- matrix(0, n, n)
  b <- sqrt(seq_len(n - 1))
  jacobi[cbind(1:(n - 1), 2:n)] <- b
  jacobi[cbind(2:n, 1:(n - 1))] <- b
  e <- eigen(jacobi, symmetric = TRUE)
  list(z = e$values, w = e$vectors[1, ]^2)
}
points <- 12
gh <- gauss_hermite(points)
Z1 <- rep(gh$z, each = points)
Z2 <- rep(gh$z, times = points)
W <- rep(gh$w, each = points) * rep(gh$w, times = points)

cdf <- list(l = plogis, p = pnorm)

# Row sums of x by case, one row for every case (0 for a case without rows).
case_sums <- function(x, case) {
  out <- matrix(0, length(cases), ncol(x))
  r <- rowsum(x, case)
  out[match(as.numeric(rownames(r)), cases), ] <- r
  out
}

# theta: a1 b1 a2 b2, cuts of 1, cuts of 2, log s1, log s2, atanh(rho).
loglik <- function(theta, links, correlated) {
  b <- theta[1:4]
  c1 <- c(-Inf, theta[4 + seq_len(m1 - 1)], Inf)
  c2 <- c(-Inf, theta[4 + m1 - 1 + seq_len(m2 - 1)], Inf)
  k <- 4 + m1 - 1 + m2 - 1
  s1 <- exp(theta[k + 1])
  s2 <- exp(theta[k + 2])
  rho <- if (correlated) tanh(theta[k + 3]) else 0
  # Response 1 depends on the points of dimension 1 only: its terms are
  # formed on those and spread over the pairs (dimension 1 outer).
  one <- d$r == 1
  d1 <- d[one, ]
  d2 <- d[!one, ]
  eta1 <- (b[1] * d1$a1 + b[2] * d1$b1) + outer(rep(1, nrow(d1)), s1 * gh$z)
  eta2 <- (b[3] * d2$a2 + b[4] * d2$b2) + outer(rep(1, nrow(d2)), s2 * (rho * Z1 + sqrt(1 - rho^2) * Z2))
  f1 <- cdf[[links[1]]]
  f2 <- cdf[[links[2]]]
  lp1 <- case_sums(log(f1(c1[d1$y + 1] - eta1) - f1(c1[d1$y] - eta1)), d1$case)
  lp2 <- case_sums(log(f2(c2[d2$y + 1] - eta2) - f2(c2[d2$y] - eta2)), d2$case)
  lp <- lp1[, rep(seq_len(points), each = points)] + lp2
  top <- apply(lp, 1, max)
  sum(top + log(exp(lp - top) %*% W))
}

# A run through the host library of the given lines after the OUTPUT line.
bivariate_fit <- function(lines) host_fit(function(work) c(paste("output", file.path(work, "run.lis")), lines))

for (model in list(list(links = c("l", "p"), correlated = TRUE), list(links = c("p", "l"), correlated = FALSE))) {
  {
    links <- model$links
    correlated <- model$correlated
    label <- paste0("fit ", links[1], "/", links[2], if (correlated) " correlated" else " independent")
    got <- bivariate_fit(c(paste("data", paste(names_, collapse = " ")), paste("read", data_file),
                      "yvariate y", "rvariate r", "case case", "model b", "family first=o second=o",
                      paste0("link first=", links[1], " second=", links[2]),
                      paste("correlated", if (correlated) "yes" else "no"),
                      "mass first=12 second=12", "convergence 1e-10", "fit a1 b1 a2 b2",
                      "display estimates", "display model", "stop"))
    if (length(got$est) == 0) {
      fail(label, ": no estimates; the listing ends\n", paste(tail(got$listing, 15), collapse = "\n"))
      next
    }
    k <- 4 + m1 - 1 + m2 - 1
    start <- c(got$est[1:k], log(got$est[k + 1]), log(got$est[k + 2]), if (correlated) atanh(got$est[k + 3]))
    start <- start + 0.01  # R finds the optimum on its own
    opt <- nlminb(start, function(t) -loglik(t, links, correlated), control = list(rel.tol = 1e-12, eval.max = 2000, iter.max = 1000))
    want <- c(opt$par[1:k], exp(opt$par[k + 1:2]), if (correlated) tanh(opt$par[k + 3]))
    compare(paste(label, "estimates"), got$est, want, abs = 5e-5)
    compare(paste(label, "log-likelihood"), got$loglik, -opt$objective, abs = 1e-4)
  }
}

# A maximum on the edge: a panel of 700 cases of one to three
# observations whose second random effect is small (sd 0.1) and whose
# covariates come in nearly collinear pairs (tests/r/data/ordered_bound.dat:
# the sweep's set biv-ord-04, tools/sweep, seed 20270301, its first 700
# cases, values to three decimals). Its maximum lies at a correlation of
# -1 and is flat along the pairs, where the first-derivative search may
# take a step that lowers the log-likelihood within the square root of
# the criterion; it must not, and the fit ends at the maximum, well within
# the iteration limit, with the bound warning.
bound_file <- normalizePath(file.path(args[3], "data", "ordered_bound.dat"))
d <- read.table(bound_file)
names(d) <- names_
m1 <- max(d$y[d$r == 1])
m2 <- max(d$y[d$r == 2])
cases <- unique(d$case)
label <- "fit at the edge"
got <- bivariate_fit(c(paste("data", paste(names_, collapse = " ")), paste("read", bound_file),
                       "yvariate y", "rvariate r", "case case", "model b", "family first=o second=o",
                       "link first=p second=p", "fit a1 b1 a2 b2", "display estimates", "display model", "stop"))
ll <- as.numeric(sub("^ +[0-9]+[* ] +(-?[0-9.]+).*", "\\1", iteration_rows(got$listing)))
if (length(ll) < 3 || length(ll) >= 60) fail(label, ": ", length(ll), " iterations")
if (any(diff(ll) < -2e-4)) fail(label, ": the log-likelihood falls: ", paste(ll, collapse = " "))
if (any(grepl("maximum number of iterations", got$listing))) fail(label, ": the iteration limit was reached")
if (!any(grepl("The maximum lies on a bound", got$listing))) fail(label, ": no bound warning")
if (length(got$est) == 11) {
  k <- 4 + m1 - 1 + m2 - 1
  start <- c(got$est[1:k], log(got$est[k + 1]), log(got$est[k + 2]), atanh(-0.99))
  opt <- nlminb(start, function(t) -loglik(t, c("p", "p"), TRUE), control = list(rel.tol = 1e-12, eval.max = 2000, iter.max = 1000))
  # R's correlation approaches -1 from inside; its log-likelihood meets the
  # fit's from below.
  if (got$loglik < -opt$objective - 1e-4 || got$loglik > -opt$objective + 1e-3)
    fail(label, ": log-likelihood ", got$loglik, ", the direct maximum ", -opt$objective)
} else {
  fail(label, ": no estimates; the listing ends\n", paste(tail(got$listing, 15), collapse = "\n"))
}

finish("bivariate ordered")
