# Fits the peer reference of one data set of the sweep with another
# program's maximum-likelihood fit of the same model:
#   Rscript --vanilla peer.R SETDIR
# writes SETDIR/peer.dcf (status, method, whether the peer's likelihood is
# exact or a Laplace approximation, its log-likelihood, messages, the cache
# key) and SETDIR/peer.csv (the parameters under Tovik's names: name, est,
# se). A set whose peer.dcf holds the key of its data and model is not
# fitted again. The peers:
#   univariate binary and Poisson  lme4::glmer, 25 adaptive points
#   univariate linear              lme4::lmer, maximum likelihood
#   ordered                        ordinal::clmm, 15 adaptive points
#   three-level linear             lme4::lmer (1 | l3) + (1 | l2)
#   three-level binary             lme4::glmer, Laplace (more points need one random effect)
#   bivariate binary or linear     glmmTMB (Laplace; exact for linear responses), unstructured,
#                                  diagonal, or equal sds tied through glmmTMB's map
# DEPENDENT, endpoint, bivariate binary/Poisson, bivariate ordered and
# trivariate models have no peer here (status none).
# Covariates are divided by a power of ten near their spread, and linear
# responses likewise, before the peer sees them; the estimates, standard
# errors and the log-likelihood are taken back to the units of the data.
peer_version <- "1"
args <- commandArgs(trailingOnly = TRUE)
dir <- args[1]
set <- as.list(read.dcf(file.path(dir, "set.dcf"))[1, ])
key <- paste(peer_version, unname(tools::md5sum(file.path(dir, "data.dat"))), set$model)

dcf_file <- file.path(dir, "peer.dcf")
if (file.exists(dcf_file)) {
  old <- read.dcf(dcf_file)
  if ("key" %in% colnames(old) && identical(old[1, "key"], key)) quit(save = "no")
}
unlink(file.path(dir, "peer.csv"))
write_record <- function(fields) {
  write.dcf(as.data.frame(c(fields, key = key), stringsAsFactors = FALSE), dcf_file, width = 10000)
}
write_record(list(status = "failed", method = "", exact = "", loglik = "", message = "peer.R did not finish"))

source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))), "units.R"))
data <- read_set_data(dir, set)
terms <- set_terms(set)
families <- set_families(set)
links <- strsplit(set$links, ",")[[1]]
correlated <- set$correlated == "TRUE"
units <- fitting_units(data, set)
data <- in_fitting_units(data, set, units)
if ("gf" %in% unlist(terms)) data$gf <- factor(data$x2)

# The fixed-effect rows of a fit under Tovik's names.
fixed_rows <- function(est, se) {
  name <- names(est)
  name[name == "(Intercept)"] <- "cons"
  data.frame(name = sub("^gf([0-9]+)$", "gf(\\1)", name), est = unname(est), se = unname(se))
}

formula_terms <- function(ts) {
  ts <- setdiff(ts, "cons")
  if (length(ts) == 0) "1" else paste(c(if ("cons" %in% unlist(terms)) "1" else "0", ts), collapse = " + ")
}

messages <- character(0)
capture <- function(expr) {
  withCallingHandlers(expr, warning = function(w) {
    messages <<- c(messages, conditionMessage(w))
    invokeRestart("muffleWarning")
  }, message = function(m) {
    messages <<- c(messages, trimws(conditionMessage(m)))
    invokeRestart("muffleMessage")
  })
}

lme4_status <- function(fit) {
  conv <- fit@optinfo$conv
  messages <<- c(messages, unlist(conv$lme4$messages))
  if (!is.null(conv$opt) && conv$opt != 0) "not converged" else "converged"
}

link_name <- c(l = "logit", p = "probit", c = "cloglog")

fit_lme4 <- function() {
  suppressPackageStartupMessages(library(lme4))
  family <- families[1]
  fixed <- formula_terms(terms[[1]])
  random <- if (set$class == "l3") "(1 | l3) + (1 | l2)" else "(1 | case)"
  f <- as.formula(paste("y ~", fixed, if (set$offset == "TRUE") "+ offset(logt)", "+", random))
  if (family == "g") {
    fit <- capture(lmer(f, data = data, REML = FALSE,
                        control = lmerControl(optimizer = "bobyqa", optCtrl = list(rhoend = 1e-12, maxfun = 1e5))))
    method <- "lmer (ML)"
  } else {
    nagq <- if (set$class == "l3") 1 else 25
    fit <- capture(glmer(f, data = data, nAGQ = nagq,
                         family = if (family == "p") poisson else binomial(link_name[[links[1]]]),
                         control = glmerControl(optimizer = "bobyqa", optCtrl = list(rhoend = 1e-10, maxfun = 1e5))))
    method <- if (nagq == 1) "glmer (Laplace)" else "glmer (25 adaptive points)"
  }
  co <- summary(fit)$coefficients
  rows <- fixed_rows(co[, 1], co[, 2])
  vc <- as.data.frame(VarCorr(fit))
  sd_of <- function(group) vc$sdcor[vc$grp == group & is.na(vc$var2)][1]
  re <- if (set$class == "l3") data.frame(name = c("scale2", "scale3"), est = c(sd_of("l2"), sd_of("l3")), se = NA)
        else data.frame(name = "scale", est = sd_of("case"), se = NA)
  if (family == "g") re <- rbind(data.frame(name = "sigma", est = sigma(fit), se = NA), re)
  # With more than one point glmer leaves the saturated model's
  # log-likelihood out of a Poisson fit's (it is 0 for a binary response).
  ll <- as.numeric(logLik(fit))
  if (family == "p" && set$class != "l3") ll <- ll + sum(dpois(data$y, data$y, log = TRUE))
  list(status = lme4_status(fit), method = method, exact = set$class != "l3" || family == "g",
       loglik = ll, params = rbind(rows, re))
}

fit_clmm <- function() {
  suppressPackageStartupMessages(library(ordinal))
  data$yf <- factor(data$y, ordered = TRUE)
  data$casef <- factor(data$case)
  f <- as.formula(paste("yf ~", paste(terms[[1]], collapse = " + "), "+ (1 | casef)"))
  fit <- capture(clmm(f, data = data, link = link_name[[links[1]]], nAGQ = 15,
                      control = clmm.control(gradTol = 1e-7, maxIter = 500)))
  se <- sqrt(diag(vcov(fit)))
  rows <- fixed_rows(fit$beta, se[names(fit$beta)])
  cuts <- data.frame(name = paste0("cut", seq_along(fit$alpha)), est = unname(fit$alpha), se = unname(se[names(fit$alpha)]))
  sd <- attr(VarCorr(fit)$casef, "stddev")[[1]]
  # clmm's last parameter is the log of the sd.
  re <- data.frame(name = "scale", est = sd, se = sd * unname(se[length(se)]))
  list(status = if (fit$optRes$convergence == 0) "converged" else "not converged", method = "clmm (15 adaptive points)",
       exact = TRUE, loglik = as.numeric(logLik(fit)), params = rbind(rows, cuts, re))
}

fit_glmmtmb <- function() {
  suppressPackageStartupMessages(library(glmmTMB))
  linear <- families[1] == "g"
  fixed <- paste("0 +", paste(unlist(terms), collapse = " + "))
  structure <- if (correlated) "us" else "diag"
  f <- as.formula(paste("y ~", fixed, "+", if (structure == "us") "" else "diag", "(0 + d1 + d2 | case)"))
  map <- if (set$eqscale == "TRUE") list(theta = factor(c(1, 1, 2))) else NULL
  fit <- capture(glmmTMB(f, data = data, family = if (linear) gaussian else binomial,
                         dispformula = if (linear) ~ 0 + d1 + d2 else ~ 1, map = map,
                         control = glmmTMBControl(optCtrl = list(iter.max = 2000, eval.max = 2000))))
  sdr <- fit$sdr
  cov <- sdr$cov.fixed
  par <- sdr$par.fixed
  se_of <- function(what) sqrt(diag(cov))[names(par) == what]
  beta <- fixef(fit)$cond
  rows <- fixed_rows(beta, se_of("beta"))
  theta <- getME(fit, "theta")
  theta_se <- rep(NA, length(theta))
  free <- names(par) == "theta"
  if (is.null(map)) theta_se <- sqrt(diag(cov))[free] else theta_se[c(1, 3)] <- sqrt(diag(cov))[free]
  sds <- exp(theta[1:2])
  sd_se <- sds * theta_se[1:2]
  re <- if (set$eqscale == "TRUE") data.frame(name = "scale", est = sds[1], se = sd_se[1])
        else data.frame(name = c("scale1", "scale2"), est = sds, se = sd_se)
  if (correlated) {
    t <- theta[3]
    re <- rbind(re, data.frame(name = "corr", est = t / sqrt(1 + t^2), se = theta_se[3] / (1 + t^2)^1.5))
  }
  if (linear) {
    betad <- par[names(par) == "betad"]
    sigma <- exp(betad / 2)
    re <- rbind(data.frame(name = c("sigma1", "sigma2"), est = unname(sigma), se = unname(sigma * se_of("betad") / 2)), re)
  }
  ok <- fit$fit$convergence == 0 && isTRUE(sdr$pdHess)
  if (!isTRUE(sdr$pdHess)) messages <<- c(messages, "Hessian of the fit not positive definite")
  list(status = if (ok) "converged" else "not converged",
       method = paste0("glmmTMB (", if (linear) "exact" else "Laplace", ", ",
                       if (!is.null(map)) "equal sds" else structure, ")"),
       exact = linear, loglik = as.numeric(logLik(fit)), params = rbind(rows, re))
}

peer <- switch(set$class,
               uni = fit_lme4, l3 = fit_lme4, ord = fit_clmm,
               biv = if (all(families %in% c("b", "g")) && length(unique(families)) == 1) fit_glmmtmb,
               NULL)

start <- Sys.time()
if (is.null(peer)) {
  write_record(list(status = "none", method = "none", exact = "", loglik = "", message = "no peer fits this model"))
  quit(save = "no")
}
result <- tryCatch(peer(), error = function(e) list(status = "failed", message = conditionMessage(e)))
seconds <- round(as.numeric(difftime(Sys.time(), start, units = "secs")), 1)
# Each message once, with the number of times it came.
messages <- sub(" at iteration [0-9]+", "", trimws(c(result$message, messages)))
counts <- table(factor(messages, levels = unique(messages)))
message_text <- paste0(names(counts), ifelse(counts > 1, paste0(" (", counts, " times)"), ""), collapse = " / ")
if (result$status == "failed") {
  write_record(list(status = "failed", method = "", exact = "", loglik = "", message = message_text, seconds = seconds))
} else {
  write.csv(table_to_data_units(result$params, set, units), file.path(dir, "peer.csv"), row.names = FALSE)
  write_record(list(status = result$status, method = result$method, exact = result$exact,
                    loglik = sprintf("%.6f", loglik_to_data_units(result$loglik, units)), message = message_text,
                    seconds = seconds))
}
