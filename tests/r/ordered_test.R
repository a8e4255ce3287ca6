# Ordered-response fits against R on the committed panel of
# tests/r/data/ordered.dat (made by make_ordered_data.R):
#  - LFIT (no random effect) against MASS::polr, logit and probit links;
#    polr's model is logit P(y <= k) = zeta_k - x'b, the same signs as
#    Tovik's cut points and coefficients. Estimates to 1e-6, standard
#    errors to 1e-5 relative (polr's come from a differenced Hessian), the
#    log-likelihood to the 4 decimals that DISPLAY MODEL lists.
#  - FIT with a random intercept against ordinal::clmm with 25 adaptive
#    points, both links; Tovik with 24 adaptive points and with 48 fixed
#    ones. Estimates and the scale (clmm's standard deviation) to 1e-4, the
#    log-likelihood to 1e-3, standard errors of the coefficients and cut
#    points to 5e-4 relative (clmm's come from a differenced Hessian).
#  - FIT in the extended-range arithmetic: the same estimates.
#   Rscript --vanilla ordered_test.R <tovik binary> <libtovik.so> <tests/r dir>
suppressPackageStartupMessages({
  library(MASS)
  library(ordinal)
})
args <- commandArgs(trailingOnly = TRUE)
tovik <- normalizePath(args[1])
library_file <- normalizePath(args[2])
data_dir <- normalizePath(file.path(args[3], "data"))
dyn.load(library_file)

source(file.path(args[3], "helpers.R"))

names_ <- c("case", "y", "x1", "x2")
d <- read.table(file.path(data_dir, "ordered.dat"))
names(d) <- names_
d$yf <- factor(d$y, ordered = TRUE)
d$casef <- factor(d$case)
ncut <- nlevels(d$yf) - 1

script <- function(work, settings, fit) {
  c(paste("output", file.path(work, "run.lis")),
    paste("data", paste(names_, collapse = " ")),
    paste("read", file.path(data_dir, "ordered.dat")),
    "yvariate y",
    "case case",
    "ordered yes",
    settings,
    "convergence 1e-10",
    fit,
    "display estimates",
    "display model",
    "stop")
}

# Tovik's parameters in R's order: x1, x2, the cut points.
ordered_rows <- function(got) c(match(c("x1", "x2"), got$name), grep("^cut", got$name))

check_fit <- function(label, got, est, se, loglik, tol) {
  if (length(got$est) == 0) {
    fail(label, ": no estimates; the listing ends\n", paste(tail(got$listing, 15), collapse = "\n"))
    return(invisible())
  }
  rows <- ordered_rows(got)
  compare(paste(label, "estimates"), got$est[rows], est, abs = tol$est)
  compare(paste(label, "standard errors"), got$se[rows], se, rel = tol$se)
  compare(paste(label, "log-likelihood"), got$loglik, loglik, abs = tol$loglik)
}

links <- c(l = "logistic", p = "probit")

for (link in names(links)) {
  reference <- polr(yf ~ x1 + x2, data = d, method = links[[link]], Hess = TRUE,
                    control = list(reltol = 1e-14, maxit = 1000))
  got <- host_fit(function(work) script(work, paste("link", link), "lfit x1 x2"))
  check_fit(paste("lfit", links[[link]]), got, unname(c(coef(reference), reference$zeta)),
            unname(sqrt(diag(vcov(reference)))), as.numeric(logLik(reference)),
            list(est = 1e-6, se = 1e-5, loglik = 1e-4))
  if (any(grepl("^scale", got$name))) fail("lfit", links[[link]], ": a scale among the parameters")
}

quadratures <- list(c("adaptive 24", "quadrature a", "mass 24"), c("fixed 48", "quadrature g", "mass 48"))
for (link in c("logit", "probit")) {
  reference <- clmm(yf ~ x1 + x2 + (1 | casef), data = d, link = link, nAGQ = 25)
  # clmm lists the cut points first.
  est <- unname(c(reference$beta, reference$alpha))
  se <- unname(sqrt(diag(vcov(reference))))[c(ncut + seq_along(reference$beta), seq_len(ncut))]
  sd <- attr(VarCorr(reference)$casef, "stddev")[[1]]
  for (q in quadratures) {
    label <- paste("fit", link, q[1])
    got <- host_fit(function(work) script(work, c(paste("link", substr(link, 1, 1)), q[2:3]), "fit x1 x2"))
    check_fit(label, got, est, se, as.numeric(logLik(reference)), list(est = 1e-4, se = 5e-4, loglik = 1e-3))
    compare(paste(label, "scale"), got$est[match("scale", got$name)], sd, abs = 1e-4)
  }
  plain <- host_fit(function(work) script(work, c(paste("link", substr(link, 1, 1)), "mass 24"), "fit x1 x2"))
  accurate <- host_fit(function(work) {
    script(work, c(paste("link", substr(link, 1, 1)), "mass 24", "arithmetic accurate"), "fit x1 x2")
  })
  compare(paste("fit", link, "accurate arithmetic estimates"), accurate$est, plain$est, abs = 1e-7)
  compare(paste("fit", link, "accurate arithmetic standard errors"), accurate$se, plain$se, rel = 1e-6)
}

finish("ordered")
