# Writes the direct reference fit of each set that needs one, and prints the
# directories of those sets (run.sh then runs their direct.cmd):
#   Rscript --vanilla prepare_direct.R OUT_DIR
# The direct reference is the set's own model fitted by Tovik with adaptive
# quadrature in the extended-range arithmetic and many points (48; 24 x 24;
# 12 x 12 x 12), up to 300 iterations. It fits the data in the units of
# units.R (direct.dat), and it starts from the estimates of the accurate
# run, else of the default or the random run, else of the peer, else of a
# run that ended at the iteration limit, with Newton steps from the first
# iteration (APPROX 0); with none of these, from the program's own start
# values. direct.key records the data and model it was made for,
# direct.start the start it was given: a converged direct fit of the same
# key is kept, and a failed one is run again only from another start.
direct_version <- "3"
args <- commandArgs(trailingOnly = TRUE)
out_dir <- args[1]
here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)))
source(file.path(here, "listing.R"))
source(file.path(here, "units.R"))

is_coefficient <- function(name) !grepl("^(cut[0-9]+|sigma[0-9]?|scale[0-9]?|corr[0-9]*|endpoint[01])$", name)
labels <- c("first", "second", "third")

value_text <- function(v) sprintf("%.6g", v)

# A command with many values, cut into lines of eight with the continuation
# mark.
long_command <- function(word, values) {
  text <- value_text(values)
  chunks <- split(text, ceiling(seq_along(text) / 8))
  lines <- vapply(chunks, paste, "", collapse = " ")
  lines[-length(lines)] <- paste(lines[-length(lines)], "&")
  c(paste(word, lines[1]), if (length(lines) > 1) paste0(" ", lines[-1]))
}

labelled <- function(word, values, at) paste(word, paste0(labels[at], "=", value_text(values), collapse = " "))

# The start commands that put the estimates of table (name, est, aliased)
# back in as start values; a correlation at its bound, a scale or an
# endpoint at zero, start a little inside, so that the fit has a step to
# make.
start_commands <- function(table, set) {
  table <- table[!table$aliased, ]
  table$est <- ifelse(grepl("^corr", table$name), pmax(pmin(table$est, 0.95), -0.95), table$est)
  table$est <- ifelse(grepl("^(scale|endpoint)", table$name), pmax(table$est, 0.02), table$est)
  at <- function(pattern) table[grepl(pattern, table$name), ]
  out <- character(0)
  coefs <- table[is_coefficient(table$name), ]
  if (nrow(coefs)) out <- c(out, long_command("initial", coefs$est))
  cuts <- at("^cut[0-9]+$")
  if (nrow(cuts)) out <- c(out, long_command("cutpoints", cuts$est))
  sigma <- at("^sigma[0-9]?$")
  if (nrow(sigma)) {
    k <- suppressWarnings(as.integer(sub("^sigma", "", sigma$name)))
    out <- c(out, if (all(is.na(k))) paste("sigma", value_text(sigma$est[1])) else labelled("sigma", sigma$est, k))
  }
  scale <- at("^scale[0-9]?$")
  if (nrow(scale)) {
    k <- suppressWarnings(as.integer(sub("^scale", "", scale$name)))
    if (set$class == "l3") k <- k - 1
    out <- c(out, if (all(is.na(k))) paste("scale", value_text(scale$est[1])) else labelled("scale", scale$est, k))
  }
  corr <- at("^corr[0-9]*$")
  if (nrow(corr)) {
    k <- match(corr$name, c("corr12", "corr13", "corr23"))
    out <- c(out, if (all(is.na(k))) paste("rho", value_text(corr$est[1])) else labelled("rho", corr$est, k))
  }
  ends <- setNames(table$est, table$name)
  if (set$endpoints != "n") {
    value <- function(n) if (n %in% names(ends)) ends[[n]] else 0.1
    out <- c(out, switch(set$endpoints, l = paste("endpoints l", value_text(value("endpoint0"))),
                         r = paste("endpoints r", value_text(value("endpoint1"))),
                         b = paste("endpoints b", value_text(value("endpoint0")), value_text(value("endpoint1")))))
  }
  out
}

direct_mass <- function(set) {
  dims <- if (set$class == "l3") 2 else as.integer(set$responses)
  switch(dims, "mass 48", "mass first=24 second=24", "mass first=12 second=12 third=12")
}

# Where the direct fit starts: the first converged run, else the peer, else
# the first run that ended at the iteration limit.
choose_start <- function(dir) {
  runs <- lapply(c(accurate = "accurate", default = "default", random = "random"), read_run, dir = dir)
  for (name in names(runs)) if (runs[[name]]$outcome == "converged") return(list(source = name, table = runs[[name]]$est))
  peer <- file.path(dir, "peer.dcf")
  if (file.exists(peer) && read.dcf(peer)[1, "status"] == "converged" && file.exists(file.path(dir, "peer.csv"))) {
    p <- read.csv(file.path(dir, "peer.csv"), stringsAsFactors = FALSE)
    return(list(source = "peer", table = data.frame(name = p$name, est = p$est, aliased = FALSE)))
  }
  for (name in names(runs)) if (runs[[name]]$outcome == "maxit") return(list(source = name, table = runs[[name]]$est))
  list(source = "program", table = NULL)
}

write_data <- function(data, file) {
  text <- do.call(paste, lapply(data, function(column) formatC(column, digits = 12, format = "g")))
  writeLines(gsub(" +", " ", trimws(text)), file)
}

sets <- read.csv(file.path(out_dir, "sets.csv"), stringsAsFactors = FALSE)
for (id in sets$id) {
  dir <- file.path(out_dir, "sets", id)
  set <- as.list(read.dcf(file.path(dir, "set.dcf"))[1, ])
  key <- paste(direct_version, unname(tools::md5sum(file.path(dir, "data.dat"))), set$model)
  data <- read_set_data(dir, set)
  units <- fitting_units(data, set)
  start <- choose_start(dir)
  starts <- character(0)
  if (!is.null(start$table)) {
    table <- start$table
    table$est <- table$est / vapply(table$name, unit_factor, 1, set = set, units = units)
    starts <- c("approx 0", start_commands(table, set))
  }
  start_record <- c(paste("start:", start$source), starts)
  if (identical(read_lines(file.path(dir, "direct.key")), key)) {
    if (read_run(dir, "direct")$outcome == "converged") next
    if (identical(read_lines(file.path(dir, "direct.start")), start_record)) next
  }
  write_data(in_fitting_units(data, set, units), file.path(dir, "direct.dat"))
  model <- sub("^read data.dat$", "read direct.dat", strsplit(set$model, "; ")[[1]])
  terms <- gsub(" \\| ", " ", set$terms)
  writeLines(c("output direct.lis", model, "quadrature a", "arithmetic a", direct_mass(set), "maximum 300", starts,
               paste("fit", terms), "display estimates", "display model", "stop"), file.path(dir, "direct.cmd"))
  writeLines(key, file.path(dir, "direct.key"))
  writeLines(start_record, file.path(dir, "direct.start"))
  unlink(file.path(dir, c("direct.lis", "direct.screen", "direct.status")))
  cat(normalizePath(dir), "\n", sep = "")
}
