# FEFIT against R's lm with one dummy per case:
#   lm(y ~ 0 + x1 + x2 + factor(case))
# Cases of one observation are fitted exactly by their dummy in lm and have
# no dummy in FEFIT; they change neither the coefficients nor the residual
# sum of squares. FEFIT divides the residual sum of squares by
# nobs - ncase - nx - 1, one less than lm's residual degrees of freedom, so
# its standard errors and sigma are lm's times sqrt(df / (df - 1)).
#
# The coefficients come from the exported table of DISPLAY ESTIMATES (full
# precision, host library) and are compared to 1e-10. The dummies leave the
# program only through the trace file's listing, three decimals per value;
# the response is on a scale of 1e7 so that those decimals resolve 1e-10 of
# it, and the dummies and their errors are compared to 1e-10 of that scale.
#   Rscript --vanilla fefit_test.R <tovik binary> <libtovik.so> <tests/r dir>
args <- commandArgs(trailingOnly = TRUE)
tovik <- normalizePath(args[1])
library_file <- normalizePath(args[2])
dyn.load(library_file)

source(file.path(args[3], "helpers.R"))

# The data: 400 cases of 1 to 8 observations (some of one), two covariates,
# a variable constant within each case, and an offset. Values are written
# with the digits they have, so both programs read the same numbers.
set.seed(20261221)
ncase <- 400
sizes <- sample(1:8, ncase, replace = TRUE, prob = c(2, 3, 3, 2, 2, 1, 1, 1))
case <- rep(seq_len(ncase), sizes)
n <- length(case)
x1 <- round(rnorm(n), 6)
x2 <- round(runif(n, -2, 2), 6)
w <- round(runif(ncase), 6)[case]
effect <- runif(ncase, -6, 6)[case]
scale <- 1e7
y <- round(scale * (effect + 0.7 * x1 - 1.3 * x2 + rnorm(n, sd = 0.5)))
o <- round(scale * rnorm(n, sd = 0.1))
d <- data.frame(case, y, x1, x2, w, o)

work <- tempfile("fefit")
dir.create(work)
data_file <- file.path(work, "panel.dat")
writeLines(apply(d, 1, function(r) paste(sprintf("%.15g", r), collapse = " ")), data_file)

script <- function(tag, fit, settings = character(0)) {
  lines <- c(paste("output", file.path(work, paste0(tag, ".lis"))),
             paste("trace", file.path(work, paste0(tag, ".trc"))),
             "data case y x1 x2 w o",
             paste("read", data_file),
             "yvariate y", "case case", "family g",
             settings, fit,
             "display estimates", "stop")
  file <- file.path(work, paste0(tag, ".cmd"))
  writeLines(lines, file)
  file
}

host_table <- function(cmd) {
  invisible(.C("fortfunc", cmd, nchar(cmd)))
  exported_table()
}

# The console run: its listing, and the dummy rows of its trace file
# (3F13.3: case, estimate, standard error).
console_run <- function(tag, cmd) {
  status <- system2(tovik, c("terse", paste0("input=", cmd)), stdout = FALSE, stderr = FALSE)
  if (status != 0) fail(tag, "console run ended with status", status)
  listing <- readLines(file.path(work, paste0(tag, ".lis")))
  trace_file <- file.path(work, paste0(tag, ".trc"))
  trace <- if (file.exists(trace_file)) readLines(trace_file) else character(0)
  head <- grep("^       Case         Estimate      Std. Err.$", trace)
  rows <- if (length(head)) trace[-seq_len(head[1])] else character(0)
  rows <- rows[nchar(rows) >= 39]
  field <- function(k) as.numeric(substring(rows, 13 * (k - 1) + 1, 13 * k))
  list(listing = listing, case = field(1), est = field(2), se = field(3))
}

plain <- console_run("plain", script("plain", "fefit x1 x2"))
if (any(grepl("FIXED-EFFECTS FITS (FEFIT) ARE NOT AVAILABLE YET", plain$listing, fixed = TRUE))) {
  cat("SKIP: this build does not run FEFIT through the model driver yet\n")
  quit(status = 0)
}

reference <- lm(y ~ 0 + x1 + x2 + factor(case), data = d)
df <- reference$df.residual
inflate <- sqrt(df / (df - 1))
want <- summary(reference)$coefficients
with_dummy <- sizes >= 2
dummy_rows <- paste0("factor(case)", which(with_dummy))

check_coefficients <- function(label, table, want, rows) {
  if (!identical(table$name[rows], c("x1", "x2"))) fail(label, "names:", paste(table$name, collapse = " "))
  compare(paste(label, "coefficients"), table$est[rows], unname(want[c("x1", "x2"), 1]), rel = 1e-10)
  compare(paste(label, "standard errors"), table$se[rows], unname(want[c("x1", "x2"), 2]) * inflate, rel = 1e-10)
}

check_dummies <- function(label, run, want) {
  if (!identical(run$case, as.numeric(which(with_dummy)))) {
    fail(label, ": the dummy listing does not name the cases of two or more observations")
    return(invisible())
  }
  compare(paste(label, "dummies"), run$est, unname(want[dummy_rows, 1]), rel = 1e-10, scale = scale)
  compare(paste(label, "dummy errors"), run$se, unname(want[dummy_rows, 2]) * inflate, rel = 1e-10, scale = scale)
}

sigma_of <- function(listing) {
  row <- grep("^    sigma ", listing, value = TRUE)
  if (length(row) == 0) return(NA)
  as.numeric(strsplit(trimws(row[1]), " +")[[1]][2])
}

# The plain fit.
table <- host_table(script("plain_host", "fefit x1 x2"))
check_coefficients("plain", table, want, 1:2)
check_dummies("plain", plain, want)
compare("plain sigma (5 digits)", sigma_of(plain$listing), summary(reference)$sigma * inflate, rel = 1e-4)

# The memory counters: everything the fit held is released, and the peak
# holds at least the matrix with its right-hand side and solution,
# (NE + N) 16 bytes for N = nx + D unknowns and NE = (nx + 1) D + nx (nx + 1) / 2 entries.
memory <- .C("tovik_memory", total = double(1), max = double(1))
dummies <- sum(with_dummy)
least <- ((2 + 1) * dummies + 3 + 2 + dummies) * 16
if (memory$total != 0) fail("memory still reported as held:", memory$total)
if (memory$max < least) fail("memory peak", memory$max, "below", least)

# The constant and the case-level variable are spanned by the dummies: both
# ALIASED [E] with estimate 0, a warning, and the rest as in the plain fit.
aliased <- console_run("aliased", script("aliased", "fefit cons x1 w x2"))
table <- host_table(script("aliased_host", "fefit cons x1 w x2"))
if (!identical(table$name, c("cons", "x1", "w", "x2"))) fail("aliased names:", paste(table$name, collapse = " "))
if (any(table$est[c(1, 3)] != 0) || any(table$se[c(1, 3)] != 0)) fail("aliased rows are not 0")
check_coefficients("aliased", table, want, c(2, 4))
check_dummies("aliased", aliased, want)
for (row in c("^    cons .*ALIASED \\[E\\]", "^    w .*ALIASED \\[E\\]",
              "^    \\*\\*\\* WARNING \\*\\*\\* 2 ALIASED COVARIATE\\(S\\) LEFT OUT OF THE FIXED-EFFECTS FIT$")) {
  if (!any(grepl(row, aliased$listing))) fail("aliased listing has no line", row)
}

# An offset is a known part of the response.
offset_reference <- lm(y ~ 0 + x1 + x2 + factor(case) + offset(o), data = d)
settings <- "offset o"
offset_run <- console_run("offset", script("offset", "fefit x1 x2", settings))
table <- host_table(script("offset_host", "fefit x1 x2", settings))
offset_want <- summary(offset_reference)$coefficients
check_coefficients("offset", table, offset_want, 1:2)
check_dummies("offset", offset_run, offset_want)

finish("FEFIT")
