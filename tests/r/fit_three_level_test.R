# FIT of a three-level linear model against lme4's maximum-likelihood fit
# lmer(y ~ x1 + x2 + (1 | l3/l2), REML = FALSE) on the committed nested data
# of tests/r/data/three_level.dat (made by make_three_level_data.R). Tovik
# fits it with fixed points in both dimensions, with adaptive level-3
# points, and in the extended-range arithmetic; the coefficients, sigma and
# the two scales (lmer's standard deviations of the level-2 and level-3
# intercepts) must agree to 1e-5, the standard errors of the coefficients
# to 5e-3 relative, and the log-likelihood to 1e-3.
#   Rscript --vanilla fit_three_level_test.R <tovik binary> <libtovik.so> <tests/r dir>
suppressPackageStartupMessages(library(lme4))
args <- commandArgs(trailingOnly = TRUE)
library_file <- normalizePath(args[2])
data_dir <- normalizePath(file.path(args[3], "data"))
dyn.load(library_file)

source(file.path(args[3], "helpers.R"))

data_file <- file.path(data_dir, "three_level.dat")
nested <- read.table(data_file)
names(nested) <- c("l3", "l2", "y", "x1", "x2")

# A fit of the model through the host library with the given settings.
three_level_fit <- function(settings) {
  host_fit(function(work) c(paste("output", file.path(work, "run.lis")),
                            "data l3 l2 y x1 x2",
                            paste("read", data_file),
                            "yvariate y",
                            "family g",
                            "case first=l2 second=l3",
                            settings,
                            "convergence 1e-10",
                            "fit cons x1 x2",
                            "display estimates",
                            "display model",
                            "stop"))
}

reference <- lmer(y ~ x1 + x2 + (1 | l3 / l2), data = nested, REML = FALSE,
                  control = lmerControl(optimizer = "bobyqa", optCtrl = list(rhoend = 1e-12, maxfun = 1e5)))
components <- as.data.frame(VarCorr(reference))
want_scale2 <- components$sdcor[components$grp == "l2:l3"]
want_scale3 <- components$sdcor[components$grp == "l3"]
want_se <- unname(sqrt(diag(as.matrix(vcov(reference)))))

runs <- list(
  list(label = "fixed 24 x 24", settings = c("quadrature g", "mass first=24 second=24")),
  list(label = "adaptive level 3, 24 x 12", settings = c("quadrature a", "mass first=24 second=12")),
  list(label = "extended range, adaptive 24 x 12",
       settings = c("arithmetic accurate", "quadrature a", "mass first=24 second=12"))
)
for (run in runs) {
  got <- three_level_fit(run$settings)
  if (length(got$est) == 0) {
    fail(run$label, ": no estimates; the listing ends\n", paste(tail(got$listing, 15), collapse = "\n"))
    next
  }
  beta <- match(c("cons", "x1", "x2"), got$name)
  compare(paste(run$label, "estimates"), got$est[beta], unname(fixef(reference)), abs = 1e-5)
  compare(paste(run$label, "sigma"), got$est[match("sigma", got$name)], sigma(reference), abs = 1e-5)
  compare(paste(run$label, "scale2"), got$est[match("scale2", got$name)], want_scale2, abs = 1e-5)
  compare(paste(run$label, "scale3"), got$est[match("scale3", got$name)], want_scale3, abs = 1e-5)
  # lmer's errors come from the coefficients' information at the estimated
  # variances; Tovik's from the whole observed information.
  compare(paste(run$label, "standard errors"), got$se[beta], want_se, rel = 5e-3)
  compare(paste(run$label, "log-likelihood"), got$loglik, as.numeric(logLik(reference)), abs = 1e-3)
}

finish("three-level")
