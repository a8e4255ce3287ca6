# LFIT against R's glm and lm on the committed data sets of tests/r/data
# (made by make_lfit_data.R). Each fit runs twice: through the host library
# (fortfunc, then the exported table of DISPLAY ESTIMATES, compared to 6
# significant digits and better) and through the console program, whose
# DISPLAY ESTIMATES and DISPLAY MODEL listings are compared at the digits
# they print.
#   Rscript --vanilla lfit_glm_test.R <tovik binary> <libtovik.so> <tests/r dir>
args <- commandArgs(trailingOnly = TRUE)
tovik <- normalizePath(args[1])
library_file <- normalizePath(args[2])
data_dir <- normalizePath(file.path(args[3], "data"))
dyn.load(library_file)

source(file.path(args[3], "helpers.R"))

script <- function(work, file, names, settings, fit) {
  c(paste("output", file.path(work, "run.lis")),
    paste("data", paste(names, collapse = " ")),
    paste("read", file.path(data_dir, file)),
    settings,
    "conver 1e-14",
    fit,
    "display estimates",
    "display model",
    "stop")
}

number <- "[-+]?[0-9]*\\.[0-9]+(E[-+]?[0-9]+)?|[-+]?[0-9]+\\.?"

# The listing of a console run: estimated rows (name, est, se), the sigma
# row of a linear response, the log-likelihood of DISPLAY MODEL.
console_fit <- function(lines) {
  work <- tempfile("lfit_console")
  dir.create(work)
  cmd <- file.path(work, "run.cmd")
  writeLines(lines(work), cmd)
  status <- system2(tovik, c("terse", paste0("input=", cmd)), stdout = FALSE, stderr = FALSE)
  if (status != 0) fail("console run ended with status", status)
  listing <- readLines(file.path(work, "run.lis"))
  head <- grep("^    Parameter ", listing)
  rows <- listing[(head + 2):length(listing)]
  rows <- rows[seq_len(which(trimws(rows) == "")[1] - 1)]
  estimated <- rows[!grepl("ALIASED", rows) & !grepl("^    sigma", rows)]
  numbers_in <- function(text) lapply(regmatches(text, gregexpr(number, text)), as.numeric)
  fields <- numbers_in(substring(estimated, 25))
  sigma_row <- grep("^    sigma ", rows, value = TRUE)
  loglik_line <- grep("Log likelihood =", listing, value = TRUE)
  list(est = sapply(fields, function(f) f[length(f) - 2]),
       se = sapply(fields, function(f) f[length(f) - 1]),
       aliased = sub("^ *([^ (]+).*?(ALIASED \\[.\\]).*$", "\\1 \\2", rows[grepl("ALIASED", rows)]),
       sigma = if (length(sigma_row)) numbers_in(substring(sigma_row, 10))[[1]][1] else NA,
       loglik = numbers_in(sub(".*= *", "", loglik_line))[[1]][1])
}

# One comparison. `order` maps R's coefficients onto the estimated rows of
# the table; `aliased` lists the rows (by position) reported aliased, with
# estimate and error 0.
check_fit <- function(label, lines, reference, order, aliased, names, aliased_rows) {
  host <- host_fit(lines)
  want <- summary(reference)$coefficients
  fitted_rows <- setdiff(seq_along(host$est), aliased)
  if (!identical(trimws(host$name), names)) {
    fail(label, "names: ", paste(trimws(host$name), collapse = " "))
  }
  compare(paste(label, "estimates"), host$est[fitted_rows], unname(want[order, 1]), rel = 5e-7, floor = 1e-10)
  compare(paste(label, "standard errors"), host$se[fitted_rows], unname(want[order, 2]), rel = 5e-7, floor = 1e-10)
  if (any(host$est[aliased] != 0) || any(host$se[aliased] != 0)) fail(label, "aliased rows are not 0")

  console <- console_fit(lines)
  compare(paste(label, "listed estimates"), console$est, unname(want[order, 1]), rel = 1e-4, floor = 1e-10)
  compare(paste(label, "listed errors"), console$se, unname(want[order, 2]), rel = 1e-4, floor = 1e-10)
  if (!identical(console$aliased, aliased_rows)) {
    fail(label, "aliased rows listed:", paste(console$aliased, collapse = ", "))
  }
  compare(paste(label, "log-likelihood"), console$loglik, as.numeric(logLik(reference)), rel = 1e-7, floor = 1e-10)
  invisible(console)
}

# glm's fixed point for the complementary log-log link lies about 1e-9 from
# the maximum (it forms 1 - mu by subtraction), so the smallest coefficient
# of that fit agrees to a few parts in 10^7: hence 6 significant digits,
# not more, for the comparisons of the estimates.
tight <- glm.control(epsilon = 1e-16, maxit = 100)

# Binary responses with each link: the factor's first level is the
# reference (intrinsically aliased) and the copy of x1 is aliased by the fit.
binary_names <- c("y", "x1", "x2", "g", "x1b")
binary <- read_data("binary.dat", binary_names)
for (link in c("logit", "probit", "cloglog")) {
  letter <- substr(link, 1, 1)
  lines <- function(work) {
    script(work, "binary.dat", binary_names, c("factor g gf", "yvariate y", paste("link", letter)),
           "lfit cons x1 x2 gf x1b")
  }
  reference <- glm(y ~ x1 + x2 + factor(g), family = binomial(link), data = binary, control = tight)
  check_fit(paste("binary", link), lines, reference, 1:5, c(4, 7),
            c("cons", "x1", "x2", "gf", "gf", "gf", "x1b"), c("gf ALIASED [I]", "x1b ALIASED [E]"))
}

# Without a constant the first factor keeps every level.
lines <- function(work) {
  script(work, "binary.dat", binary_names, c("factor g gf", "yvariate y"), "lfit gf x1")
}
reference <- glm(y ~ 0 + factor(g) + x1, family = binomial, data = binary, control = tight)
check_fit("binary without constant", lines, reference, 1:4, integer(0), c("gf", "gf", "gf", "x1"), character(0))

# Counts, with the constant named last: it is moved to the front, and the
# factor (codes 2, 5, 7, 9) loses its first level.
count_names <- c("y", "x1", "g")
counts <- read_data("counts.dat", count_names)
lines <- function(work) {
  script(work, "counts.dat", count_names, c("factor g gf", "yvariate y", "family p"), "lfit x1 gf cons")
}
reference <- glm(y ~ x1 + factor(g), family = poisson, data = counts, control = tight)
check_fit("poisson", lines, reference, 1:5, 3, c("cons", "x1", "gf", "gf", "gf", "gf"), "gf ALIASED [I]")

# A linear response: the estimates, their errors and sigma of lm.
linear_names <- c("y", "x1", "x2", "g")
linear <- read_data("linear.dat", linear_names)
lines <- function(work) {
  script(work, "linear.dat", linear_names, c("factor g gf", "yvariate y", "family g"), "lfit cons x1 x2 gf")
}
reference <- lm(y ~ x1 + x2 + factor(g), data = linear)
console <- check_fit("linear", lines, reference, 1:5, 4, c("cons", "x1", "x2", "gf", "gf", "gf"), "gf ALIASED [I]")
compare("linear sigma", console$sigma, summary(reference)$sigma, rel = 1e-4, floor = 1e-10)

finish("LFIT")
