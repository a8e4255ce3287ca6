# FIT of multivariate linear random-intercept models against nlme on the
# committed data of tests/r/data (made by make_multivariate_data.R): two or
# three continuous responses, each with its own constant, slope and residual
# standard deviation, and one random intercept per response. nlme's lme by
# maximum likelihood with a residual variance per response (varIdent) is the
# same model: correlated intercepts (pdLogChol), independent ones (pdDiag),
# and for the equal-scale model two intercepts of one variance with a
# correlation (pdCompSymm). Tovik fits each model with 12-point adaptive
# quadrature per dimension; estimates, residual standard deviations, scales
# and correlations must agree to 2e-4, the log-likelihoods to 1e-3 and the
# standard errors of the coefficients to 1e-2 relative.
#   Rscript --vanilla fit_multivariate_test.R <tovik binary> <libtovik.so> <tests/r dir>
suppressPackageStartupMessages(library(nlme))
args <- commandArgs(trailingOnly = TRUE)
tovik <- normalizePath(args[1])
library_file <- normalizePath(args[2])
data_dir <- normalizePath(file.path(args[3], "data"))
dyn.load(library_file)

source(file.path(args[3], "helpers.R"))

ctl <- lmeControl(tolerance = 1e-10, msTol = 1e-12, maxIter = 200, msMaxIter = 200, niterEM = 100)

# One model: the Tovik settings, the lme fit, and the names of the
# estimates that correspond to lme's variance parameters.
check_model <- function(label, file, responses, settings, reference) {
  names <- c("case", "r", "z", "y", as.vector(rbind(paste0("d", seq_len(responses)), paste0("x", seq_len(responses)))))
  coefs <- names[-(1:4)]
  lines <- function(work) {
    c(paste("output", file.path(work, "run.lis")),
      paste("data", paste(names, collapse = " ")),
      paste("read", file.path(data_dir, file)),
      "yvariate z", "rvariate r", "case case",
      if (responses == 2) c("model b", "family first=g second=g", "nvar 2", "mass first=12 second=12")
      else c("model t", "family first=g second=g third=g", "nvar first=2 second=2", "mass first=12 second=12 third=12"),
      "quadrature a", settings, "convergence 1e-10",
      paste("fit", paste(coefs, collapse = " ")),
      "display estimates", "display model", "stop")
  }
  got <- host_fit(lines)
  if (length(got$est) == 0) {
    fail(label, ": no estimates; the listing ends\n", paste(tail(got$listing, 15), collapse = "\n"))
    return(invisible())
  }
  at <- function(n) got$est[match(n, got$name)]
  compare(paste(label, "coefficients"), at(coefs), unname(fixef(reference)[coefs]), abs = 2e-4)
  ratio <- coef(reference$modelStruct$varStruct, unconstrained = FALSE, allCoef = TRUE)
  sigma <- reference$sigma * unname(ratio[as.character(seq_len(responses))])
  compare(paste(label, "residual standard deviations"), at(paste0("sigma", seq_len(responses))), sigma, abs = 2e-4)
  vc <- as.matrix(getVarCov(reference))
  sd <- sqrt(diag(vc))
  corr <- vc / outer(sd, sd)
  if (identical(label, "equal scale")) {
    compare(paste(label, "scale and correlation"), c(at("scale"), at("corr")), c(sd[[1]], corr[1, 2]), abs = 2e-4)
  } else {
    compare(paste(label, "scales"), at(paste0("scale", seq_len(responses))), unname(sd), abs = 2e-4)
    if (responses == 2 && !is.na(at("corr"))) compare(paste(label, "correlation"), at("corr"), corr[1, 2], abs = 2e-4)
    if (responses == 3 && !is.na(at("corr12"))) {
      compare(paste(label, "correlations"), at(c("corr12", "corr13", "corr23")), c(corr[1, 2], corr[1, 3], corr[2, 3]),
              abs = 2e-4)
    }
  }
  compare(paste(label, "log-likelihood"), got$loglik, as.numeric(logLik(reference)), abs = 1e-3)
  # lme's errors come from the information of the coefficients alone, at
  # the estimated variances; Tovik's from the whole observed information.
  compare(paste(label, "standard errors"), got$se[match(coefs, got$name)], unname(sqrt(diag(vcov(reference)))[coefs]),
          rel = 1e-2)
}

biv <- read.table(file.path(data_dir, "re_bivariate.dat"), col.names = c("case", "r", "z", "y", "d1", "x1", "d2", "x2"))
tri <- read.table(file.path(data_dir, "re_trivariate.dat"),
                  col.names = c("case", "r", "z", "y", "d1", "x1", "d2", "x2", "d3", "x3"))
by_response <- varIdent(form = ~ 1 | r)

reference <- lme(z ~ 0 + d1 + x1 + d2 + x2, random = ~ 0 + d1 + d2 | case, weights = by_response, data = biv,
                 method = "ML", control = ctl)
check_model("bivariate, correlated", "re_bivariate.dat", 2, character(0), reference)
reference <- lme(z ~ 0 + d1 + x1 + d2 + x2, random = list(case = pdDiag(~ 0 + d1 + d2)), weights = by_response,
                 data = biv, method = "ML", control = ctl)
check_model("bivariate, independent", "re_bivariate.dat", 2, "correlated n", reference)
reference <- lme(z ~ 0 + d1 + x1 + d2 + x2, random = list(case = pdCompSymm(~ 0 + d1 + d2)), weights = by_response,
                 data = biv, method = "ML", control = ctl)
check_model("equal scale", "re_bivariate.dat", 2, "eqscale y", reference)
reference <- lme(z ~ 0 + d1 + x1 + d2 + x2 + d3 + x3, random = ~ 0 + d1 + d2 + d3 | case, weights = by_response,
                 data = tri, method = "ML", control = ctl)
check_model("trivariate, correlated", "re_trivariate.dat", 3, character(0), reference)
reference <- lme(z ~ 0 + d1 + x1 + d2 + x2 + d3 + x3, random = list(case = pdDiag(~ 0 + d1 + d2 + d3)),
                 weights = by_response, data = tri, method = "ML", control = ctl)
check_model("trivariate, independent", "re_trivariate.dat", 3, "correlated n", reference)

finish("multivariate FIT")
