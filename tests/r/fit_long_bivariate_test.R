# FIT of few, long bivariate cases (make_long_bivariate.R, made afresh in a
# scratch directory: 8 cases of 1,800 to 2,600 binary and count
# observations with correlated random intercepts) in the extended-range
# arithmetic with 16 x 16 adaptive points. Each case's posterior is narrow
# and its random effects strongly correlated in the coordinates the points
# adapt in; the fit must end in order at the maximum that
# long_bivariate_direct.R finds by direct optimisation on rotated 20 x 20
# grids (started from the fit's estimates): estimates to 1e-4 and the
# log-likelihood to 1e-3.
#   Rscript --vanilla fit_long_bivariate_test.R <tovik binary> <libtovik.so> <tests/r dir>
args <- commandArgs(trailingOnly = TRUE)
library_file <- normalizePath(args[2])
r_dir <- normalizePath(args[3])
dyn.load(library_file)
source(file.path(r_dir, "helpers.R"))

rscript <- file.path(R.home("bin"), "Rscript")
data_file <- tempfile("long", fileext = ".dat")
if (system2(rscript, c("--vanilla", file.path(r_dir, "make_long_bivariate.R"), data_file)) != 0)
  stop("make_long_bivariate.R failed")

names <- c("d1", "x1", "d2", "x2", "scale1", "scale2", "corr")
got <- host_fit(function(work) {
  c(paste("output", file.path(work, "run.lis")), "data case r y d1 x1 d2 x2", paste("read", data_file),
    "yvariate y", "rvariate r", "case case", "model b", "family first=b second=p", "nvar 2",
    "mass first=16 second=16", "quadrature a", "arithmetic accurate", "fit d1 x1 d2 x2", "display estimates",
    "display model",
    "stop")
})
check(!any(grepl("ABANDONED|ERROR|FAILED|too small", got$listing)),
      paste("the fit ends in order; its listing ends\n", paste(tail(got$listing, 14), collapse = "\n")))
est <- got$est[match(names, got$name)]

direct <- system2(rscript, c("--vanilla", file.path(r_dir, "long_bivariate_direct.R"), data_file,
                             paste(sprintf("%.10g", est), collapse = ",")), stdout = TRUE)
ll_line <- grep("^log likelihood", direct, value = TRUE)
check(length(ll_line) == 1 && grepl("optim code 0", ll_line), "the direct optimisation converges")
want_ll <- as.numeric(sub("^log likelihood (-?[0-9.]+).*", "\\1", ll_line))
rows <- strsplit(trimws(direct[match(c("d1", "x1", "d2", "x2", "scale1", "scale2", "rho"),
                                     sub(" .*", "", direct))]), " +")
want <- as.numeric(sapply(rows, `[`, 2))
compare("estimates against the direct maximum", est, want, abs = 1e-4)
compare("log-likelihood against the direct maximum", got$loglik, want_ll, abs = 1e-3)

finish("long bivariate cases")
