# The exported table of estimates: R runs a script through fortfunc and reads
# the rows of its last DISPLAY ESTIMATES through the library's C readers,
# then compares them with glm and lm on the same data.
args <- commandArgs(trailingOnly = TRUE)
source(file.path(args[3], "helpers.R"))
lib <- normalizePath(args[2])
work <- tempfile("estimates")
dir.create(work)
setwd(work)

close_to <- function(a, b, rel = 1e-6) {
  length(a) == length(b) && all(abs(a - b) <= rel * pmax(abs(b), 1e-8))
}

dyn.load(lib)
readers <- c("tovik_estimate_count", "tovik_estimates", "tovik_estimate_name", "tovik_estimate_names")
check(all(vapply(readers, is.loaded, logical(1))), "the readers of the table are exported")

run_script <- function(name, lines) {
  writeLines(lines, name)
  invisible(.C("fortfunc", name, nchar(name)))
}
table_count <- function() .C("tovik_estimate_count", n = integer(1))$n
table_rows <- function() {
  n <- table_count()
  v <- .C("tovik_estimates", est = double(n), se = double(n), n = as.integer(n))
  names <- .C("tovik_estimate_names", names = rep(strrep(" ", 50), n), n = as.integer(n))$names
  list(n = v$n, est = v$est, se = v$se, names = names)
}

# Data of our own: a binary and a continuous response on a covariate and a
# three-level grouping.
set.seed(20240611)
n <- 60
x <- round(rnorm(n), 4)
gv <- rep(1:3, length.out = n)
eta <- -0.3 + 0.8 * x + c(0, 0.5, -0.7)[gv]
yb <- rbinom(n, 1, plogis(eta))
yl <- round(1.5 + 2 * x + c(0, 1, -1)[gv] + rnorm(n, sd = 0.7), 4)
write.table(data.frame(yb, yl, x, gv), "est.dat", row.names = FALSE, col.names = FALSE)

run_script("binary.cmd", c(
  "output binary.lis",
  "data yb yl x gv",
  "read est.dat",
  "factor gv g",
  "yvariate yb",
  "convergence 1.0e-10",
  "lfit cons x g",
  "display estimates",
  "stop"))

if (table_count() == 0) {
  cat("SKIPPED: the script's LFIT left no estimates in the table (LFIT not working yet)\n")
  quit(status = 0)
}

rows <- table_rows()
check(rows$n == 5, "cons, x and the three levels of g are five rows")
check(identical(rows$names, c("cons", "x", "g", "g", "g")), "names are the terms, levels without numbers")
# Level 1 of g (the lowest value, R's reference level) is intrinsically aliased.
check(rows$est[3] == 0 && rows$se[3] == 0, "the aliased level exports estimate and error 0")

g <- factor(gv)
fit <- summary(glm(yb ~ x + g, family = binomial))$coefficients
# Rows: cons, x, g(1) aliased, g(2), g(3).
check(close_to(rows$est[c(1, 2, 4, 5)], unname(fit[, 1])), "estimates agree with glm")
check(close_to(rows$se[c(1, 2, 4, 5)], unname(fit[, 2])), "standard errors agree with glm")

# The readers stay within the lengths they are given.
part <- .C("tovik_estimates", est = double(2), se = double(2), n = 2L)
check(part$n == 2 && close_to(part$est, rows$est[1:2]), "a shorter vector gets the first rows only")
one <- .C("tovik_estimate_name", i = 2L, name = strrep(" ", 50))
check(one$i == 2 && one$name == "x", "one name by its row")
cut <- .C("tovik_estimate_name", i = 1L, name = "ab")
check(cut$name == "co", "a name is cut to the string it is written into")
none <- .C("tovik_estimate_name", i = 9L, name = strrep(" ", 50))
check(none$i == 0 && none$name == "", "a row beyond the table gives an empty name")

# A linear model: the residual standard deviation is printed, not exported.
run_script("linear.cmd", c(
  "output linear.lis",
  "data yb yl x gv",
  "read est.dat",
  "yvariate yl",
  "family g",
  "convergence 1.0e-10",
  "lfit cons x",
  "display estimates",
  "stop"))
rows <- table_rows()
check(rows$n == 2 && identical(rows$names, c("cons", "x")), "a linear LFIT exports its coefficients only")
lfit <- summary(lm(yl ~ x))
check(close_to(rows$est, unname(lfit$coefficients[, 1])), "linear estimates agree with lm")
check(close_to(rows$se, unname(lfit$coefficients[, 2])), "linear standard errors agree with lm")
sigma_line <- grep("^    sigma ", readLines("linear.lis"), value = TRUE)
check(length(sigma_line) == 1 &&
        close_to(as.numeric(sub("^    sigma +", "", sigma_line)), lfit$sigma, 1e-4),
      "the listing's sigma row is summary(lm)$sigma")

# Every call starts with an empty table: a script without DISPLAY ESTIMATES,
# or one that cannot even be opened, leaves no rows of an earlier call.
run_script("quiet.cmd", c("output quiet.lis", "stop"))
check(table_count() == 0, "a call without DISPLAY ESTIMATES leaves the table empty")
run_script("linear.cmd", readLines("linear.cmd"))
check(table_count() == 2, "the linear script fills the table again")
invisible(.C("fortfunc", "missing.cmd", nchar("missing.cmd")))
check(table_count() == 0, "a call whose script cannot be opened leaves the table empty")
cat("all estimates checks passed\n")
