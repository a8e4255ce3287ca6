# FIT of two-level random-intercept models against lme4 on the committed
# panel data of tests/r/data (made by make_fit_data.R): glmer with 25
# adaptive points for binary (each link) and count responses, lmer by
# maximum likelihood for a linear response. Tovik fits each model with
# 24-point adaptive quadrature and again with 48 fixed points; the
# estimates and the random-effect scale (glmer's standard deviation) must
# agree to 1e-4, the standard errors of the coefficients to 1e-3 relative,
# and for binary responses the log-likelihoods (as DISPLAY MODEL lists
# them); the linear model's estimates, sigma and scale to 1e-5.
#   Rscript --vanilla fit_glmer_test.R <tovik binary> <libtovik.so> <tests/r dir> [<launcher>]
# With a launcher (a command line such as "mpirun -np 3 build-mpi/tovik")
# every script runs through that console program instead of the host
# library, and the estimates are read from its listing; the tolerances
# then also allow for the rounding of the printed figures (five
# significant digits).
suppressPackageStartupMessages(library(lme4))
args <- commandArgs(trailingOnly = TRUE)
tovik <- normalizePath(args[1])
library_file <- normalizePath(args[2])
data_dir <- normalizePath(file.path(args[3], "data"))
if (length(args) < 4) dyn.load(library_file)

source(file.path(args[3], "helpers.R"))
if (length(args) >= 4) use_console(args[4])

script <- function(work, file, names, settings, fit) {
  c(paste("output", file.path(work, "run.lis")),
    paste("data", paste(names, collapse = " ")),
    paste("read", file.path(data_dir, file)),
    "case case",
    settings,
    "convergence 1e-10",
    fit,
    "display estimates",
    "display model",
    "stop")
}

check_glmm <- function(label, lines, reference, coef_names, loglik = FALSE) {
  got <- host_fit(lines)
  if (n <- length(got$est) == 0) {
    fail(label, ": no estimates; the listing ends\n", paste(tail(got$listing, 15), collapse = "\n"))
    return(invisible())
  }
  beta <- match(coef_names, got$name)
  scale <- match("scale", got$name)
  want <- summary(reference)$coefficients
  compare(paste(label, "estimates"), got$est[beta], unname(want[, 1]), abs = 1e-4)
  compare(paste(label, "scale"), got$est[scale], attr(VarCorr(reference)$case, "stddev")[[1]], abs = 1e-4)
  compare(paste(label, "standard errors"), got$se[beta], unname(want[, 2]), rel = 1e-3)
  if (loglik) compare(paste(label, "log-likelihood"), got$loglik, as.numeric(logLik(reference)), abs = 2e-4)
  invisible(got)
}

# glmer's own optimum to well within the tolerances of the comparisons.
tight <- glmerControl(optimizer = "bobyqa", optCtrl = list(rhoend = 1e-10, maxfun = 1e5))
quadratures <- list(c("adaptive 24", "quadrature a", "mass 24"), c("fixed 48", "quadrature g", "mass 48"))

binary_names <- c("case", "y", "x1", "x2")
binary <- read_data("re_binary.dat", binary_names)
for (link in c("logit", "probit", "cloglog")) {
  reference <- glmer(y ~ x1 + x2 + (1 | case), family = binomial(link), data = binary, nAGQ = 25, control = tight)
  for (q in quadratures) {
    lines <- function(work) {
      script(work, "re_binary.dat", binary_names, c("yvariate y", paste("link", substr(link, 1, 1)), q[2:3]),
             "fit cons x1 x2")
    }
    check_glmm(paste("binary", link, q[1]), lines, reference, c("cons", "x1", "x2"), loglik = TRUE)
  }
}

count_names <- c("case", "y", "x1", "logt")
counts <- read_data("re_counts.dat", count_names)
reference <- glmer(y ~ x1 + (1 | case), family = poisson, data = counts, nAGQ = 25, control = tight)
with_offset <- glmer(y ~ x1 + (1 | case) + offset(logt), family = poisson, data = counts, nAGQ = 25,
                     control = tight)
for (q in quadratures) {
  lines <- function(work) script(work, "re_counts.dat", count_names, c("yvariate y", "family p", q[2:3]), "fit cons x1")
  check_glmm(paste("poisson", q[1]), lines, reference, c("cons", "x1"))
  lines <- function(work) {
    script(work, "re_counts.dat", count_names, c("yvariate y", "family p", "offset logt", q[2:3]), "fit cons x1")
  }
  check_glmm(paste("poisson with offset", q[1]), lines, with_offset, c("cons", "x1"))
}

linear_names <- c("case", "y", "x1", "x2")
linear <- read_data("re_linear.dat", linear_names)
reference <- lmer(y ~ x1 + x2 + (1 | case), data = linear, REML = FALSE)
for (q in quadratures) {
  lines <- function(work) script(work, "re_linear.dat", linear_names, c("yvariate y", "family g", q[2:3]), "fit cons x1 x2")
  got <- host_fit(lines)
  beta <- match(c("cons", "x1", "x2"), got$name)
  compare(paste("linear", q[1], "estimates"), got$est[beta], unname(fixef(reference)), abs = 1e-5)
  compare(paste("linear", q[1], "sigma"), got$est[match("sigma", got$name)], sigma(reference), abs = 1e-5)
  compare(paste("linear", q[1], "scale"), got$est[match("scale", got$name)],
          attr(VarCorr(reference)$case, "stddev")[[1]], abs = 1e-5)
  # lmer's errors come from the information of the coefficients alone, at
  # the estimated variances; Tovik's from the whole observed information,
  # which widens them by a few parts in a thousand.
  compare(paste("linear", q[1], "standard errors"), got$se[beta], unname(sqrt(diag(as.matrix(vcov(reference))))),
          rel = 5e-3)
}

finish("FIT")
