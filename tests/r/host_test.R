# The host library: R loads it and runs scripts through fortfunc, by .Fortran
# and by .C, several times in one process.
args <- commandArgs(trailingOnly = TRUE)
source(file.path(args[3], "helpers.R"))
lib <- normalizePath(args[2])
work <- tempfile("host")
dir.create(work)
setwd(work)

lines_of <- function(f) readLines(f, warn = FALSE)

dyn.load(lib)
check(is.loaded("fortfunc_") && is.loaded("fortfunc"), "both entry symbols are exported")

writeLines(c("output first.lis", "alpha -1", "trace first.trace", "stop"), "first.cmd")
invisible(.Fortran("fortfunc", "first.cmd", nchar("first.cmd")))
check(identical(lines_of("first.lis"),
                c("<S> alpha -1", "    *** ERROR *** ARGUMENT IS NOT A NON-NEGATIVE REAL",
                  "<S> trace first.trace", "<S> stop")),
      ".Fortran run writes its listing to the output file")

# The second run starts clean: a fresh output file, nothing left pending or open.
writeLines(c("output second.lis", "alpha 2"), "second.cmd")
invisible(.C("fortfunc", "second.cmd", nchar("second.cmd")))
check(identical(lines_of("second.lis"), "<S> alpha 2"), ".C run in the same process starts clean")
check(identical(lines_of("first.lis")[4], "<S> stop"), "the first run's listing is complete and closed")

# A script that cannot be opened returns to R instead of ending it.
out <- capture.output(invisible(.C("fortfunc", "missing.cmd", nchar("missing.cmd"))))
check(TRUE, "a missing command file does not end the host")

# tovik_status tells R how the last call went: 0 in order, 1 when the run
# could not start, ended on an error that stops it, or lost output.
status <- function() .C("tovik_status", status = integer(1))$status
check(status() == 1, "a script that cannot be opened has status 1")
invisible(.C("fortfunc", "second.cmd", nchar("second.cmd")))
check(status() == 0, "a run that ends in order has status 0, whatever came before")
writeLines(c("output /dev/full", "alpha 2"), "full.cmd")
invisible(.C("fortfunc", "full.cmd", nchar("full.cmd")))
check(status() == 1, "a run whose output file cannot be written has status 1")
invisible(.C("fortfunc", "/dev/zero", nchar("/dev/zero")))
check(status() == 1, "a run ended by a command input without line ends has status 1")
invisible(.C("fortfunc", "second.cmd", nchar("second.cmd")))
check(status() == 0, "the next run in order has status 0 again")

# A long command-file name is used whole.
long <- paste0(strrep("x", 90), ".cmd")
writeLines(c("output long.lis", "alpha 3"), long)
invisible(.C("fortfunc", long, nchar(long)))
check(identical(lines_of("long.lis"), "<S> alpha 3"), "a name of more than 80 characters is kept whole")
cat("all host checks passed\n")
