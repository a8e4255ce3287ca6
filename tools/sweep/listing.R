# Reading a sweep run back: the outcome of the FIT in a listing, its
# warnings, its iteration count, its log-likelihood and its estimates.
# Sourced by prepare_direct.R and summarise.R.

# Warnings that every fit of some setting writes and that say nothing about
# the fit: listed with the others, not counted.
benign_warnings <- c("Partial adaptive quadrature, on level-3 only")

failure_pattern <- "\\*\\*\\* FITTING ABANDONED|ALGORITHM FAILED|\\*\\*\\* ERROR \\*\\*\\*"
number <- "[-+]?(?:(?:[0-9]+\\.?[0-9]*|\\.[0-9]+)(?:E[-+]?[0-9]+)?|NaN|Inf(?:inity)?|\\*+)"

read_lines <- function(file) if (file.exists(file)) readLines(file, warn = FALSE) else character(0)

# The rows of the last DISPLAY ESTIMATES: name (blanks removed, so a factor
# level reads gf(2) and an endpoint endpoint1), estimate, standard error
# (NA when aliased or fixed), and whether the row is aliased.
estimates_table <- function(lines) {
  head <- tail(grep("^ +Parameter +Estimate +Std\\. Err\\.", lines), 1)
  empty <- data.frame(name = character(0), est = numeric(0), se = numeric(0), aliased = logical(0))
  if (length(head) == 0) return(empty)
  rows <- character(0)
  for (line in lines[-seq_len(head + 1)]) {
    if (trimws(line) == "") break
    if (grepl("^ +(PROBABILITY|_+) *$", line)) next
    rows <- c(rows, line)
  }
  pattern <- paste0("^ *(.+?) +(", number, ") +(ALIASED \\[.\\]|FIXED|", number, ")(?: +(\\S+))? *$")
  m <- regmatches(rows, regexec(pattern, rows, perl = TRUE))
  m <- m[lengths(m) > 0]
  if (length(m) == 0) return(empty)
  name <- gsub(" +", "", vapply(m, `[`, "", 2))
  se_text <- vapply(m, `[`, "", 4)
  numeric_se <- !grepl("ALIASED|FIXED", se_text)
  se <- rep(NA_real_, length(m))
  se[numeric_se] <- suppressWarnings(as.numeric(se_text[numeric_se]))
  data.frame(name = name, est = suppressWarnings(as.numeric(vapply(m, `[`, "", 3))), se = se,
             aliased = grepl("ALIASED", se_text), stringsAsFactors = FALSE)
}

# The index of the header line of the FIT's own iteration table, or NA:
# after the fit line, past the initial homogeneous fit's table (which is
# an optimiser table itself for ordered models and models with offsets).
fit_table_header <- function(lines) {
  fit <- tail(grep("^<S> fit ", lines), 1)
  if (length(fit) == 0) return(NA)
  optimiser <- grep("^ +Iteration +likelihood", lines)
  optimiser <- optimiser[optimiser > fit]
  irls <- grep("^ +Iteration +Log\\. lik\\.", lines)
  initial <- grep("Initial Homogeneous Fit:", lines)
  initial <- initial[initial > fit]
  if (length(initial)) {
    # The first table after the heading is the homogeneous fit's.
    first <- min(c(optimiser[optimiser > initial[1]], irls[irls > initial[1]], Inf))
    optimiser <- optimiser[optimiser > first]
  }
  if (length(optimiser)) optimiser[1] else NA
}

# The rows of the iteration table whose header is at h.
table_rows <- function(lines, h) {
  n <- 0
  for (line in lines[-seq_len(h + 1)]) {
    if (!grepl("^ +[0-9]+\\*? +\\S", line)) break
    n <- n + 1
  }
  n
}

# One run of a set: SETDIR/NAME.lis, NAME.screen and NAME.status (see
# job.sh). outcome is converged, maxit (ended at the iteration limit),
# failed (the fit was abandoned or wrote an error), timeout, crashed (no
# estimates and no message: the program ended some other way) or not run.
read_run <- function(dir, name) {
  status <- read_lines(file.path(dir, paste0(name, ".status")))
  lines <- read_lines(file.path(dir, paste0(name, ".lis")))
  screen <- read_lines(file.path(dir, paste0(name, ".screen")))
  run <- list(outcome = "not run", failure = "", warnings = character(0), counted_warnings = character(0),
              iterations = NA, loglik = NA, seconds = NA, rc = NA,
              est = estimates_table(lines))
  if (length(status) == 0) return(run)
  fields <- strsplit(status[1], " ")[[1]]
  run$rc <- as.integer(fields[1])
  run$seconds <- as.numeric(fields[2])
  text <- if (length(lines)) lines else screen
  run$warnings <- unique(trimws(grep("\\*\\*\\* WARNING \\*\\*\\*", text, value = TRUE)))
  run$counted_warnings <- run$warnings[!vapply(run$warnings, function(w) any(vapply(benign_warnings, grepl, TRUE, w, fixed = TRUE)), TRUE)]
  ll_line <- grep("Log likelihood =", lines, value = TRUE)
  if (length(ll_line)) run$loglik <- suppressWarnings(as.numeric(sub("^.*= *(\\S+).*$", "\\1", ll_line[1])))
  h <- fit_table_header(lines)
  at_limit <- FALSE
  if (!is.na(h)) {
    run$iterations <- table_rows(lines, h)
    at_limit <- any(grepl("maximum number of iterations has been reached", lines[-seq_len(h)]))
  }
  failures <- trimws(grep(failure_pattern, text, value = TRUE))
  if (run$rc %in% c(124, 137)) {
    run$outcome <- "timeout"
    run$failure <- sprintf("timeout after %.0f s", run$seconds)
  } else if (length(failures)) {
    run$outcome <- "failed"
    named <- failures[failures != "*** FITTING ABANDONED"]
    run$failure <- if (length(named)) named[1] else failures[1]
  } else if (run$rc != 0 || nrow(run$est) == 0 || is.na(run$loglik)) {
    run$outcome <- "crashed"
    last <- tail(screen[trimws(screen) != ""], 1)
    run$failure <- paste0("exit status ", run$rc, ", no estimates", if (length(last)) paste0("; screen ends: ", trimws(last)))
  } else if (any(!is.finite(run$est$est)) || !is.finite(run$loglik)) {
    run$outcome <- "failed"
    run$failure <- "estimates or log-likelihood not finite"
  } else {
    run$outcome <- if (at_limit) "maxit" else "converged"
  }
  run
}

has_estimates <- function(run) run$outcome %in% c("converged", "maxit")
