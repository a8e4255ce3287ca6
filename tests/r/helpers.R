# Helpers shared by the comparisons with R: each test sources this file
# from the tests/r directory it gets as its third argument,
#   source(file.path(args[3], "helpers.R"))
# counts failed comparisons in `failures` and ends with finish(), or stops
# at the first failed check(). The scripts run through the host library
# (loaded by the test), or, after use_console(command), through a console
# program (a command line such as "mpirun -np 3 build-mpi/tovik"): the
# estimates then come from its listing, and the comparisons allow for the
# rounding of the printed figures (five significant digits).

console <- NULL
use_console <- function(command) console <<- strsplit(command, " +")[[1]]

failures <- 0
fail <- function(...) {
  cat("FAIL:", ..., "\n")
  failures <<- failures + 1
}

# got against want within abs (absolute) or rel (relative to scale, by
# default |want|, with a floor for values near zero). Every value must be
# finite and there must be as many as wanted.
compare <- function(what, got, want, abs = NULL, rel = NULL, scale = base::abs(want), floor = 1e-300) {
  if (length(got) != length(want) || any(!is.finite(got))) {
    fail(what, ": got ", paste(format(got), collapse = " "), ", expected ", length(want), " values")
    return(invisible())
  }
  diff <- base::abs(got - want)
  if (!is.null(abs)) {
    bound <- abs
    largest <- max(diff)
  } else {
    bound <- rel * pmax(scale, floor)
    largest <- max(diff / pmax(scale, floor))
  }
  if (!is.null(console)) bound <- bound + 5e-5 * base::abs(want)
  cat(sprintf("%-52s largest difference %.2e (%s %.0e)\n", what, largest,
              if (!is.null(abs)) "abs" else "rel", if (!is.null(abs)) abs else rel))
  if (any(is.na(diff)) || any(diff > bound)) {
    fail(what, ":\n  got  ", format(got, digits = 12), "\n  want ", format(want, digits = 12))
  }
}

# A check that ends the test at once when it fails.
check <- function(ok, what) {
  if (!isTRUE(ok)) {
    cat("FAILED:", what, "\n")
    quit(status = 1)
  }
  cat("ok:", what, "\n")
}

# A committed data set of tests/r/data (or dir) with its columns named.
read_data <- function(file, names, dir = data_dir) {
  d <- read.table(file.path(dir, file))
  names(d) <- names
  d
}

# The exported table of the last DISPLAY ESTIMATES in the host library:
# names (without trailing blanks), estimates and standard errors.
exported_table <- function() {
  n <- .C("tovik_estimate_count", n = integer(1))$n
  values <- .C("tovik_estimates", est = double(n), se = double(n), n = as.integer(n))
  names <- .C("tovik_estimate_names", names = rep(strrep(" ", 50), n), n = as.integer(n))$names
  list(name = trimws(names), est = values$est, se = values$se)
}

# The last estimates table of a listing: names, estimates, standard errors.
listed_estimates <- function(listing) {
  head <- tail(grep("^ +Parameter +Estimate +Std. Err.", listing), 1)
  if (length(head) == 0) return(list(name = character(0), est = numeric(0), se = numeric(0)))
  rows <- listing[-(1:(head + 1))]
  rows <- rows[seq_len(match(TRUE, trimws(rows) == "", nomatch = length(rows) + 1) - 1)]
  fields <- strsplit(trimws(rows), " +")
  list(name = vapply(fields, `[`, "", 1), est = as.numeric(vapply(fields, `[`, "", 2)),
       se = as.numeric(vapply(fields, `[`, "", 3)))
}

# The log-likelihood that DISPLAY MODEL listed; NA when the listing has none.
listed_loglik <- function(listing) {
  line <- grep("Log likelihood =", listing, value = TRUE)
  if (length(line)) as.numeric(sub("^.*= *([^ ]+).*$", "\\1", line[1])) else NA
}

# The rows of the last iteration table of a listing (a row repeated for a
# search that found no step included).
iteration_rows <- function(listing) {
  head <- tail(grep("Iteration +likelihood +length", listing), 1)
  rows <- listing[-(1:(head + 1))]
  rows[cumprod(grepl("^ +[0-9]+[* ] +-?[0-9.]", rows)) == 1]
}

# A script through the host library (or the console program of
# use_console) in a directory of its own: lines(work) gives the script,
# whose OUTPUT file is work/run.lis. The exported table (or the listed one),
# the listing and the log-likelihood it lists.
host_fit <- function(lines) {
  work <- tempfile("host")
  dir.create(work)
  cmd <- file.path(work, "run.cmd")
  writeLines(lines(work), cmd)
  if (!is.null(console)) {
    system2(console[1], c(console[-1], paste0("input=", cmd)), stdout = FALSE, stderr = FALSE)
  } else {
    invisible(.C("fortfunc", cmd, nchar(cmd)))
  }
  listing <- readLines(file.path(work, "run.lis"))
  table <- if (!is.null(console)) listed_estimates(listing) else exported_table()
  c(table, list(loglik = listed_loglik(listing), listing = listing))
}

# The end of a test: its status is the count of failed comparisons.
finish <- function(what) {
  if (failures > 0) {
    cat(failures, "comparison(s) failed\n")
    quit(status = 1)
  }
  cat("all", what, "comparisons agree\n")
}
