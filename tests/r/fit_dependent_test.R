# FIT of a linear DEPENDENT model against the maximum of its likelihood in
# closed form, on the data of the golden script
# tests/scripts/fit_dependent.kinds.dat (made by make_three_level_data.R).
# In a case, the responses are normal with covariance sigma^2 I + l l',
# where l_i is scale1 for an observation of kind 1 and scale2 for kind 2;
# R maximises that likelihood with nlminb and takes its standard errors
# from the numerical Hessian. Tovik fits the model with adaptive and with
# fixed quadrature: estimates to 1e-5, standard errors to 1e-4 relative,
# and the log-likelihood that DISPLAY MODEL lists to 1e-3.
#   Rscript --vanilla fit_dependent_test.R <tovik binary> <libtovik.so> <tests/r dir>
args <- commandArgs(trailingOnly = TRUE)
library_file <- normalizePath(args[2])
data_file <- normalizePath(file.path(args[3], "..", "scripts", "fit_dependent.kinds.dat"))
dyn.load(library_file)

source(file.path(args[3], "helpers.R"))

kinds <- read.table(data_file)
names(kinds) <- c("case", "r", "y", "z", "d1", "x1", "d2", "x2")
X <- as.matrix(kinds[, c("d1", "x1", "d2", "x2")])
cases <- split(seq_len(nrow(kinds)), kinds$case)

# The log-likelihood with the 2 pi of Tovik's kernels (rounded to single
# precision). p: four coefficients, sigma, scale1, scale2.
loglik <- function(p) {
  r <- kinds$z - drop(X %*% p[1:4])
  load <- ifelse(kinds$r == 1, p[6], p[7])
  total <- 0
  for (rows in cases) {
    V <- p[5]^2 * diag(length(rows)) + tcrossprod(load[rows])
    U <- chol(V)
    w <- backsolve(U, r[rows], transpose = TRUE)
    total <- total - sum(log(diag(U))) - 0.5 * (sum(w^2) + length(rows) * log(6.2831854820251465))
  }
  total
}

start <- c(coef(lm(z ~ 0 + d1 + x1 + d2 + x2, data = kinds)), 1, 0.5, 0.5)
best <- nlminb(start, function(p) -loglik(p), control = list(rel.tol = 1e-14, x.tol = 1e-12, eval.max = 2000,
                                                             iter.max = 1000))
want <- best$par
want_se <- sqrt(diag(solve(optimHess(want, function(p) -loglik(p)))))

# A fit of the model through the host library with the given settings.
dependent_fit <- function(settings) {
  host_fit(function(work) c(paste("output", file.path(work, "run.lis")),
                            "data case r y z d1 x1 d2 x2",
                            paste("read", data_file),
                            "yvariate z",
                            "family g",
                            "rvariate r",
                            "case case",
                            "dependent y",
                            "constant first=d1 second=d2",
                            settings,
                            "convergence 1e-10",
                            "fit d1 x1 d2 x2",
                            "display estimates",
                            "display model",
                            "stop"))
}

order <- c("d1", "x1", "d2", "x2", "sigma", "scale1", "scale2")
for (run in list(list(label = "adaptive 24", settings = c("quadrature a", "mass 24")),
                 list(label = "fixed 64", settings = c("quadrature g", "mass 64")))) {
  got <- dependent_fit(run$settings)
  at <- match(order, got$name)
  if (length(got$est) == 0 || anyNA(at)) {
    fail(run$label, ": estimates missing; the listing ends\n", paste(tail(got$listing, 15), collapse = "\n"))
    next
  }
  compare(paste(run$label, "estimates"), got$est[at], want, abs = 1e-5)
  compare(paste(run$label, "standard errors"), got$se[at], want_se, rel = 1e-4)
  compare(paste(run$label, "log-likelihood"), got$loglik, -best$objective, abs = 1e-3)
}

finish("DEPENDENT")
