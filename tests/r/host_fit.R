# What the R comparisons share: counting failed comparisons, comparing a
# vector of estimates with its reference, and running a Tovik script
# through the host library. Sourced after dyn.load of libtovik.so, or
# followed by use_console(command) to run the scripts through a console
# program instead (a command line such as "mpirun -np 3 build-mpi/tovik"):
# the estimates then come from its listing, and the comparisons allow for
# the rounding of the printed figures (five significant digits).

console <- NULL
use_console <- function(command) console <<- strsplit(command, " +")[[1]]

failures <- 0
fail <- function(...) {
  cat("FAIL:", ..., "\n")
  failures <<- failures + 1
}

# abs: absolute tolerance; rel: relative one.
compare <- function(what, got, want, abs = NULL, rel = NULL) {
  if (length(got) != length(want) || any(!is.finite(got))) {
    fail(what, ": got ", paste(format(got), collapse = " "), ", expected ", length(want), " values")
    return(invisible())
  }
  diff <- abs(got - want)
  bound <- if (!is.null(abs)) abs else rel * abs(want)
  if (!is.null(console)) bound <- bound + 5e-5 * abs(want)
  cat(sprintf("%-52s largest difference %.2e (%s %.0e)\n", what,
              if (!is.null(abs)) max(diff) else max(diff / abs(want)),
              if (!is.null(abs)) "abs" else "rel", if (!is.null(abs)) abs else rel))
  if (any(diff > bound)) {
    fail(what, ":\n  got  ", format(got, digits = 12), "\n  want ", format(want, digits = 12))
  }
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

# The exported table (names, estimates, standard errors) of a run through
# the host library (or the listed one of a run through the console
# program), the log-likelihood of its DISPLAY MODEL listing and the listing
# itself; lines(work) gives the script, whose output file is work/run.lis.
host_fit <- function(lines) {
  work <- tempfile("fit_host")
  dir.create(work)
  cmd <- file.path(work, "run.cmd")
  writeLines(lines(work), cmd)
  if (!is.null(console)) {
    system2(console[1], c(console[-1], paste0("input=", cmd)), stdout = FALSE, stderr = FALSE)
    values <- listed_estimates(readLines(file.path(work, "run.lis")))
    names <- values$name
  } else {
    invisible(.C("fortfunc", cmd, nchar(cmd)))
    n <- .C("tovik_estimate_count", n = integer(1))$n
    values <- .C("tovik_estimates", est = double(n), se = double(n), n = as.integer(n))
    names <- .C("tovik_estimate_names", names = rep(strrep(" ", 50), n), n = as.integer(n))$names
  }
  listing <- readLines(file.path(work, "run.lis"))
  loglik_line <- grep("Log likelihood =", listing, value = TRUE)
  loglik <- if (length(loglik_line)) as.numeric(sub("^.*= *([^ ]+).*$", "\\1", loglik_line[1])) else NA
  list(name = trimws(names), est = values$est, se = values$se, loglik = loglik, listing = listing)
}

finish <- function(what) {
  if (failures > 0) {
    cat(failures, "comparison(s) failed\n")
    quit(status = 1)
  }
  cat("all", what, "comparisons agree\n")
}
