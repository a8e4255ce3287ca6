# What the model benchmarks share: a Tovik run through the host library,
# timed less the time of reading the same data, with the exported estimates
# at full precision.
#   source("tovik_host.R"); fit <- tovik_fit(data, model_lines)

# Loads the library named by the first argument and gives the other
# arguments as integers, the defaults standing in for those not given.
bench_args <- function(defaults) {
  args <- commandArgs(trailingOnly = TRUE)
  dyn.load(normalizePath(args[1]))
  given <- as.integer(args[-1])
  c(given, defaults[seq_along(defaults) > length(given)])
}

tovik_fit <- function(d, model_lines) {
  work <- tempfile("tovik_bench")
  dir.create(work)
  on.exit(unlink(work, recursive = TRUE))
  data_file <- file.path(work, "bench.dat")
  write.table(d, data_file, row.names = FALSE, col.names = FALSE)
  head <- c(paste("data", paste(names(d), collapse = " ")), paste("read", data_file))
  writeLines(c(head, model_lines, "display estimates", "stop"), file.path(work, "fit.cmd"))
  writeLines(c(head, "stop"), file.path(work, "read.cmd"))
  run <- function(cmd) {
    file <- file.path(work, cmd)
    system.time(.C("fortfunc", file, nchar(file)))[["elapsed"]]
  }
  read_time <- run("read.cmd")
  fit_time <- run("fit.cmd")
  n <- .C("tovik_estimate_count", n = integer(1))$n
  est <- .C("tovik_estimates", est = double(n), se = double(n), n = as.integer(n))$est
  names(est) <- trimws(.C("tovik_estimate_names", names = rep(strrep(" ", 50), n), n = as.integer(n))$names)
  list(time = fit_time - read_time, est = est)
}

# The figures go to the standard error: the standard output carries the
# runs' screens.
say <- function(...) cat(..., file = stderr())
say_table <- function(x) say(paste(capture.output(print(x)), collapse = "\n"), "\n")

# One line of figures: both times, their ratio and the largest difference
# of the estimates compared.
report_pair <- function(label, tovik_time, peer, peer_time, diff) {
  say(sprintf("%s\n  Tovik %8.2f s   %s %8.2f s   %s / Tovik = %.1f   largest estimate difference %.1e\n",
              label, tovik_time, peer, peer_time, peer, peer_time / tovik_time, diff))
}
