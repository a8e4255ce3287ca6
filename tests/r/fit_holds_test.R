# Fits that hold up on ordinary data, against lme4 on the same data:
#  - units: sleepstudy's reaction times and days rescaled by powers of ten
#    give the same fit (estimates and standard errors rescaled, about as
#    many iterations), and agree with lmer;
#  - the default rule says when it is too coarse: Oxboys' growth with 12
#    fixed points warns, with both log-likelihoods; adaptive points do not
#    warn and agree with lmer;
#  - a maximum on the bound: a probit panel whose random-effect scale is 0
#    at the maximum (glmer: a singular fit), and a DEPENDENT model whose
#    second scale is 0, end there with a warning that names the scale, and
#    with glmer's estimates;
#  - double precision out of range: InstEval's ratings by lecturer (cases
#    of up to 792) and counts with an exposure offset fit, going on in the
#    extended range where double precision over- or underflows;
#  - searches that crawled: counts with a random-effect sd of 3, and a
#    three-level linear model with a small level-2 scale, reach the
#    maximum in few iterations.
#   Rscript --vanilla fit_holds_test.R <tovik binary> <libtovik.so> <tests/r dir>
suppressPackageStartupMessages({
  library(lme4)
  library(nlme)
})
args <- commandArgs(trailingOnly = TRUE)
library_file <- normalizePath(args[2])
r_dir <- normalizePath(args[3])
dyn.load(library_file)
source(file.path(r_dir, "helpers.R"))

work_dir <- tempfile("holds")
dir.create(work_dir)
write_data <- function(d, name) {
  file <- file.path(work_dir, name)
  write.table(d, file, row.names = FALSE, col.names = FALSE)
  file
}
fit_lines <- function(file, names, settings, fit = "fit cons x") {
  function(work) {
    c(paste("output", file.path(work, "run.lis")), paste("data", paste(names, collapse = " ")),
      paste("read", file), settings, fit, "display estimates", "display model", "stop")
  }
}
# How many rows the last FIT table has.
iterations <- function(listing) length(iteration_rows(listing))
ends_in_order <- function(label, got, allowed = character(0)) {
  warned <- grepl("WARNING", got$listing)
  for (a in allowed) warned <- warned & !grepl(a, got$listing, fixed = TRUE)
  ok <- !any(grepl("ABANDONED|ERROR|FAILED", got$listing) | warned)
  if (!ok) fail(label, ": the fit did not end in order; the listing ends\n", paste(tail(got$listing, 14), collapse = "\n"))
  invisible(ok)
}
# A linear random-intercept fit against lmer's maximum-likelihood fit m.
against_lmer <- function(label, got, m, group, loglik_abs) {
  compare(paste(label, "against lmer"), got$est[match(c("cons", "x", "sigma", "scale"), got$name)],
          unname(c(fixef(m), sigma(m), attr(VarCorr(m)[[group]], "stddev")[[1]])), rel = 1e-4)
  compare(paste(label, "log-likelihood against lmer"), got$loglik, as.numeric(logLik(m)), abs = loglik_abs)
}
has_line <- function(label, got, text) {
  if (!any(grepl(text, got$listing, fixed = TRUE))) fail(label, ": no line \"", text, "\"")
}

# ---- units ----
s <- sleepstudy
s$subject <- as.integer(as.character(s$Subject))
s <- s[order(s$subject, s$Days), ]
m <- lmer(Reaction ~ Days + (1 | Subject), s, REML = FALSE)
lmer_est <- c(fixef(m), sigma(m), attr(VarCorr(m)$Subject, "stddev")[[1]])
names <- c("cons", "days", "sigma", "scale")
base <- NULL
for (k in c(-6, -3, 0, 3, 6)) {
  for (days_unit in c(1, 1000)) {
    f <- 10^k
    file <- write_data(data.frame(s$subject, s$Days * days_unit, s$Reaction * f), sprintf("sleep_%d_%g.dat", k, days_unit))
    label <- sprintf("sleepstudy, reaction x 1e%d, days x %g", k, days_unit)
    got <- host_fit(fit_lines(file, c("subj", "days", "y"),
                              c("yvariate y", "case subj", "family g", "quadrature a", "mass 24"), "fit cons days"))
    if (!ends_in_order(label, got)) next
    # Back in the units of the data: seconds' multiples and days.
    unit <- c(f, f / days_unit, f, f)
    est <- got$est[match(names, got$name)] / unit
    se <- got$se[match(names, got$name)] / unit
    compare(paste(label, "against lmer"), est, unname(lmer_est), rel = 1e-4)
    if (is.null(base)) {
      base <- list(se = se, iterations = iterations(got$listing))
    } else {
      compare(paste(label, "standard errors"), se, base$se, rel = 1e-4)
      check(abs(iterations(got$listing) - base$iterations) <= 2, paste(label, ": about as many iterations"))
    }
  }
}

# ---- the default rule is too coarse for Oxboys, and says so ----
o <- Oxboys
o$boy <- as.integer(as.character(o$Subject))
o <- o[order(o$boy, o$Occasion), ]
file <- write_data(data.frame(o$boy, o$age, o$height), "oxboys.dat")
ox_names <- c("boy", "x", "y")
ox_settings <- c("yvariate y", "case boy", "family g")
got <- host_fit(fit_lines(file, ox_names, ox_settings))
ends_in_order("Oxboys, 12 fixed points", got, "Too few quadrature points")
has_line("Oxboys, 12 fixed points", got, "*** WARNING *** Too few quadrature points for these estimates")
fixed_loglik <- got$loglik
listed <- grep("Log likelihood with the fit's points", got$listing, value = TRUE)
compare("Oxboys: the warning gives the fit's log-likelihood", as.numeric(sub(".* ", "", listed[1])), fixed_loglik,
        abs = 1e-4)
got <- host_fit(fit_lines(file, ox_names, c(ox_settings, "quadrature a")))
ends_in_order("Oxboys, adaptive points", got)
against_lmer("Oxboys, adaptive points", got, lmer(height ~ age + (1 | boy), o, REML = FALSE), "boy", 1e-3)

# ---- a scale whose maximum is 0 ----
set.seed(5)
nc <- 47
n <- sample(1:10, nc, TRUE)
id <- rep(1:nc, n)
x <- rnorm(sum(n))
y <- as.integer(0.3 + 0.5 * x + rnorm(nc, 0, 0.05)[id] + rnorm(sum(n)) > 0)
g <- suppressMessages(glmer(y ~ x + (1 | id), family = binomial(link = "probit"), nAGQ = 25))
check(attr(VarCorr(g)$id, "stddev")[[1]] < 1e-4, "glmer's maximum has the scale at 0")
file <- write_data(data.frame(id, x, y), "probit_bound.dat")
for (q in c("g", "a")) {
  label <- paste("probit panel, scale at 0, quadrature", q)
  got <- host_fit(fit_lines(file, c("id", "x", "y"), c("yvariate y", "case id", "link p", paste("quadrature", q))))
  ends_in_order(label, got, "The maximum lies on a bound: scale at 0")
  has_line(label, got, "*** WARNING *** The maximum lies on a bound: scale at 0")
  compare(paste(label, "against glmer"), got$est[match(c("cons", "x"), got$name)], unname(fixef(g)), abs = 1e-4)
  check(got$est[match("scale", got$name)] < 1e-6, paste(label, ": the scale ends at 0"))
  compare(paste(label, "log-likelihood"), got$loglik, as.numeric(logLik(g)), abs = 1e-3)
}

# A DEPENDENT model whose second kind of observation takes no part in the
# random effect: its scale rests at 0, where the model is glmer's with an
# intercept per case on the first kind alone.
set.seed(1)
nc <- 150
case <- rep(1:nc, each = 6)
r <- rep(c(1, 2), length.out = nc * 6)
x <- rnorm(nc * 6)
b <- rnorm(nc)[case]
y <- rbinom(nc * 6, 1, plogis(ifelse(r == 1, -0.3 + 0.8 * x + b, 0.2 + 0.5 * x - 0.4 * b)))
d1 <- as.integer(r == 1)
dep <- data.frame(case, r, y, d1, x1 = x * d1, d2 = 1 - d1, x2 = x * (1 - d1))
file <- write_data(dep, "dependent_bound.dat")
g <- glmer(y ~ 0 + d1 + x1 + d2 + x2 + (0 + d1 | case), dep, family = binomial, nAGQ = 25)
got <- host_fit(fit_lines(file, names(dep), c("yvariate y", "rvariate r", "case case", "dependent y",
                                              "constant first=d1 second=d2", "quadrature a", "mass 16"),
                          "fit d1 x1 d2 x2"))
label <- "DEPENDENT, the second scale at 0"
ends_in_order(label, got, "The maximum lies on a bound: scale2 at 0")
has_line(label, got, "*** WARNING *** The maximum lies on a bound: scale2 at 0")
compare(paste(label, "against glmer"), got$est[match(c("d1", "x1", "d2", "x2", "scale1", "scale2"), got$name)],
        unname(c(fixef(g), attr(VarCorr(g)$case, "stddev")[[1]], 0)), abs = 1e-4)
compare(paste(label, "log-likelihood"), got$loglik, as.numeric(logLik(g)), abs = 1e-3)

# ---- double precision out of range ----
d <- InstEval
d$lecturer <- as.integer(d$d)
d <- d[order(d$lecturer), ]
file <- write_data(data.frame(d$lecturer, d$y, as.integer(d$service) - 1), "insteval.dat")
inst <- c("lect", "y", "x")
inst_settings <- c("yvariate y", "case lect", "family g")
moved <- "*** WARNING *** Overflow/Underflow: this fit continues in ARITHMETIC ACCURATE"
got <- host_fit(fit_lines(file, inst, inst_settings))
ends_in_order("InstEval by lecturer, 12 fixed points", got, c("Overflow/Underflow", "Too few quadrature points"))
has_line("InstEval by lecturer, 12 fixed points", got, moved)
got <- host_fit(fit_lines(file, inst, c(inst_settings, "quadrature a")))
ends_in_order("InstEval by lecturer, adaptive points", got, "Overflow/Underflow")
# The log-likelihood is listed to eight digits: 1e-2 at this size.
against_lmer("InstEval, adaptive points", got, lmer(y ~ service + (1 | lecturer), d, REML = FALSE), "lecturer", 1e-2)

set.seed(3)
nc <- 60
id <- rep(1:nc, each = 8)
x <- rnorm(nc * 8)
exposure <- runif(nc * 8, 4, 6)
y <- rpois(nc * 8, exp(-3 + 0.3 * x + rnorm(nc, 0, 0.5)[id] + exposure))
file <- write_data(data.frame(id, x, exposure, y), "exposure.dat")
g <- glmer(y ~ x + offset(exposure) + (1 | id), family = poisson, nAGQ = 25)
pois <- c("yvariate y", "case id", "family p", "offset e")
got <- host_fit(fit_lines(file, c("id", "x", "e", "y"), c(pois, "quadrature a")))
ends_in_order("counts with an exposure offset", got)
compare("counts with an exposure offset against glmer", got$est[match(c("cons", "x", "scale"), got$name)],
        unname(c(fixef(g), attr(VarCorr(g)$id, "stddev")[[1]])), rel = 1e-4)

# ---- searches that crawled ----
# Counts with a random-effect sd of 3 (counts in the thousands): each
# case's posterior is narrow, and the points must follow it from one trial
# point to the next.
set.seed(8)
nc <- 100
id <- rep(1:nc, each = 8)
x <- rnorm(nc * 8)
y <- rpois(nc * 8, exp(1 + 0.3 * x + rnorm(nc, 0, 3)[id]))
file <- write_data(data.frame(id, x, y), "counts_sd3.dat")
g <- glmer(y ~ x + (1 | id), family = poisson, nAGQ = 25)
got <- host_fit(fit_lines(file, c("id", "x", "y"), c("yvariate y", "case id", "family p", "quadrature a",
                                                      "arithmetic accurate", "mass 24")))
label <- "counts with a random-effect sd of 3"
ends_in_order(label, got)
# 24 points centred on the posterior means against glmer's 25 on the modes:
# they agree to a thousandth of a standard error.
compare(paste(label, "against glmer"), got$est[match(c("cons", "x", "scale"), got$name)],
        unname(c(fixef(g), attr(VarCorr(g)$id, "stddev")[[1]])), abs = 1e-3 * got$se[match(c("cons", "x", "scale"), got$name)])
check(iterations(got$listing) <= 20, paste(label, ": in at most 20 iterations"))

# A three-level linear model whose level-2 scale is small beside the
# level-3 one.
set.seed(7)
rows <- list()
k2 <- 0
for (c3 in 1:26) {
  u3 <- rnorm(1, 0, 1.5)
  for (j in 1:sample(4:6, 1)) {
    k2 <- k2 + 1
    n <- sample(3:6, 1)
    x <- rnorm(n)
    rows[[k2]] <- data.frame(l3 = c3, l2 = k2, x = x, y = 1 + 0.5 * x + u3 + rnorm(1, 0, 0.2) + rnorm(n))
  }
}
three <- do.call(rbind, rows)
file <- write_data(three, "three_level.dat")
m <- lmer(y ~ x + (1 | l3) + (1 | l2), three, REML = FALSE)
got <- host_fit(fit_lines(file, c("l3", "l2", "x", "y"), c("yvariate y", "case first=l2 second=l3", "family g",
                                                            "quadrature a", "mass first=24 second=16")))
label <- "three-level, small level-2 scale"
ends_in_order(label, got, "Partial adaptive quadrature")
vc <- as.data.frame(VarCorr(m))
compare(paste(label, "against lmer"), got$est[match(c("cons", "x", "sigma", "scale2", "scale3"), got$name)],
        unname(c(fixef(m), sigma(m), vc$sdcor[vc$grp == "l2"], vc$sdcor[vc$grp == "l3"])), rel = 1e-3)
check(iterations(got$listing) <= 15, paste(label, ": in at most 15 iterations"))

finish("fits that hold up")
