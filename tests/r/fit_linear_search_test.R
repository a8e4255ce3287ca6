# FIT of linear random-intercept models whose first steps overshoot (the
# panels of make_linear_panels.R, made afresh in a scratch directory): the
# outer-product step takes the residual standard deviation so far down that
# case likelihoods underflow in double precision at the trial point, and the
# search has to step back. Every fit must end in order, in the default
# arithmetic find what the extended-range arithmetic finds (1e-6), and with
# 24-point adaptive quadrature (per dimension) agree with lmer (40
# univariate panels) or lme (a bivariate panel with correlated intercepts
# and a residual spread per response) by maximum likelihood to 1e-4.
#   Rscript --vanilla fit_linear_search_test.R <tovik binary> <libtovik.so> <tests/r dir>
suppressPackageStartupMessages({
  library(lme4)
  library(nlme)
})
args <- commandArgs(trailingOnly = TRUE)
library_file <- normalizePath(args[2])
r_dir <- normalizePath(args[3])
dyn.load(library_file)
source(file.path(r_dir, "helpers.R"))

data_dir <- tempfile("panels")
status <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", file.path(r_dir, "make_linear_panels.R"), data_dir))
if (status != 0) stop("make_linear_panels.R failed")

# The estimates of one fit in the order of `want_names`, or NULL (with a
# failure) when the fit did not end in order.
estimates <- function(label, file, names, settings, fit, want_names) {
  got <- host_fit(function(work) {
    c(paste("output", file.path(work, "run.lis")), paste("data", paste(names, collapse = " ")),
      paste("read", file.path(data_dir, file)), "case case", settings, fit, "display estimates", "stop")
  })
  # The fixed points' own accuracy is not what these fits test: the warning
  # that they are too few for a panel is no failure of the search.
  warned <- grepl("WARNING", got$listing) & !grepl("Too few quadrature points", got$listing)
  if (any(grepl("ABANDONED|ERROR", got$listing) | warned)) {
    fail(label, ": the fit did not end in order; the listing ends\n", paste(tail(got$listing, 12), collapse = "\n"))
    return(NULL)
  }
  got$est[match(want_names, got$name)]
}

accurate <- "arithmetic accurate"
adaptive <- c("quadrature a", "convergence 1e-10")

panel_names <- c("case", "y", "x")
panel_settings <- c("yvariate y", "family g")
panel_est <- c("cons", "x", "sigma", "scale")
default <- extended <- lmer_fit <- reference <- numeric(0)
for (seed in 1:40) {
  file <- sprintf("panel_%02d.dat", seed)
  label <- sprintf("panel %d", seed)
  default <- c(default, estimates(label, file, panel_names, panel_settings, "fit cons x", panel_est))
  extended <- c(extended, estimates(paste(label, "accurate"), file, panel_names, c(panel_settings, accurate),
                                    "fit cons x", panel_est))
  lmer_fit <- c(lmer_fit, estimates(paste(label, "adaptive"), file, panel_names, c(panel_settings, adaptive, "mass 24"),
                                    "fit cons x", panel_est))
  d <- read.table(file.path(data_dir, file), col.names = panel_names)
  m <- lmer(y ~ x + (1 | case), data = d, REML = FALSE)
  reference <- c(reference, unname(fixef(m)), sigma(m), attr(VarCorr(m)$case, "stddev")[[1]])
}
compare("40 panels, default against accurate arithmetic", default, extended, abs = 1e-6)
compare("40 panels, adaptive quadrature against lmer", lmer_fit, reference, abs = 1e-4)

biv_names <- c("case", "r", "z", "d1", "x1", "d2", "x2")
biv_settings <- c("yvariate z", "rvariate r", "model b", "family first=g second=g", "nvar 2")
biv_est <- c("d1", "x1", "d2", "x2", "sigma1", "sigma2", "scale1", "scale2", "corr")
biv_fit <- "fit d1 x1 d2 x2"
default <- estimates("bivariate", "bivariate.dat", biv_names, biv_settings, biv_fit, biv_est)
extended <- estimates("bivariate accurate", "bivariate.dat", biv_names, c(biv_settings, accurate), biv_fit, biv_est)
compare("bivariate, default against accurate arithmetic", default, extended, abs = 1e-6)
got <- estimates("bivariate adaptive", "bivariate.dat", biv_names,
                 c(biv_settings, adaptive, "mass first=24 second=24"), biv_fit, biv_est)
biv <- read.table(file.path(data_dir, "bivariate.dat"), col.names = biv_names)
m <- lme(z ~ 0 + d1 + x1 + d2 + x2, random = ~ 0 + d1 + d2 | case, weights = varIdent(form = ~ 1 | r), data = biv,
         method = "ML", control = lmeControl(tolerance = 1e-10, msTol = 1e-12, maxIter = 200, msMaxIter = 200))
ratio <- coef(m$modelStruct$varStruct, unconstrained = FALSE, allCoef = TRUE)
vc <- as.matrix(getVarCov(m))
want <- c(unname(fixef(m)[c("d1", "x1", "d2", "x2")]), m$sigma * unname(ratio[c("1", "2")]), sqrt(diag(vc)),
          vc[1, 2] / sqrt(vc[1, 1] * vc[2, 2]))
compare("bivariate, adaptive quadrature against lme", got, unname(want), abs = 1e-4)

finish("linear search")
