# Reads every run of the sweep back, compares it with its reference, and
# writes OUT_DIR/results.csv (one row per data set and setting) and
# OUT_DIR/summary.md:
#   Rscript --vanilla summarise.R OUT_DIR BUILD_DESCRIPTION
# An earlier results.csv and summary.md are kept as results.prev.csv and
# summary.prev.md, and the summary lists what changed since them.
args <- commandArgs(trailingOnly = TRUE)
out_dir <- args[1]
build <- if (length(args) >= 2) args[2] else ""
here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)))
source(file.path(here, "listing.R"))
source(file.path(here, "units.R"))

settings <- c("default", "accurate", "random")
# How close the accurate run must come to the exact reference to stand in
# for it, and how far a fit may be from its reference before it counts as
# off: in standard errors of the reference, and in log-likelihood.
agree_off <- 0.1
agree_ll <- 0.05
off_limit <- 0.5
ll_limit <- 0.5

# ---------------------------------------------------------------------------
# References.

read_peer <- function(dir) {
  file <- file.path(dir, "peer.dcf")
  if (!file.exists(file)) return(list(status = "missing", method = "", exact = FALSE, loglik = NA, message = "", est = NULL))
  d <- as.list(read.dcf(file)[1, ])
  field <- function(n) if (!is.null(d[[n]]) && !is.na(d[[n]])) d[[n]] else ""
  est <- NULL
  if (file.exists(file.path(dir, "peer.csv"))) {
    est <- read.csv(file.path(dir, "peer.csv"), stringsAsFactors = FALSE)
    est$aliased <- FALSE
  }
  list(status = field("status"), method = field("method"), exact = field("exact") == "TRUE",
       loglik = suppressWarnings(as.numeric(field("loglik"))), message = field("message"), est = est)
}

# The largest distance of a fit's parameters from the reference's, in the
# reference's standard errors (where it has none, those of se_fallback,
# then the fit's own), over the parameters both have; and |dll|. A
# standard error below a thousandth of the reference's value counts as that
# much, since the listings print five digits. A correlation of the
# reference at its bound (|r| > 0.999) has a standard error near 0 that
# measures nothing: there the fit's own counts when it is larger.
distance <- function(est, loglik, ref, se_fallback) {
  r <- est[!est$aliased, ]
  f <- ref$est[!ref$est$aliased, ]
  common <- intersect(r$name, f$name)
  d <- rep(NA_real_, length(common))
  for (i in seq_along(common)) {
    n <- common[i]
    want <- f$est[f$name == n]
    own <- r$se[r$name == n]
    se <- c(f$se[f$name == n], se_fallback[n], own)
    se <- se[is.finite(se) & se > 0]
    if (length(se) == 0) next
    se <- max(se[1], 1e-3 * abs(want))
    if (grepl("^corr", n) && abs(want) > 0.999 && is.finite(own)) se <- max(se, own)
    d[i] <- abs(r$est[r$name == n] - want) / se
  }
  k <- if (any(is.finite(d))) which.max(d) else integer(0)
  list(off = if (length(k)) d[k] else NA, param = if (length(k)) common[k] else "",
       dll = if (is.finite(loglik) && is.finite(ref$loglik)) abs(loglik - ref$loglik) else NA)
}

close_to <- function(dist, off, ll) is.finite(dist$off) && dist$off <= off && (is.na(dist$dll) || dist$dll <= ll)

as_reference <- function(run, source) list(source = source, est = run$est, loglik = run$loglik)

# The direct fit, its estimates and log-likelihood in the data's units.
read_direct <- function(dir, set) {
  run <- read_run(dir, "direct")
  if (has_estimates(run)) {
    units <- fitting_units(read_set_data(dir, set), set)
    run$est <- table_to_data_units(run$est, set, units)
    run$loglik <- loglik_to_data_units(run$loglik, units)
  }
  run
}

# The exact reference of a set: the peer where it maximises the very
# likelihood and converged, unless the direct fit finds a higher maximum;
# else the direct fit. NULL when neither converged.
exact_reference <- function(peer, direct) {
  direct_ok <- direct$outcome == "converged"
  if (peer$status == "converged" && peer$exact && !is.null(peer$est)) {
    if (direct_ok && is.finite(peer$loglik) && direct$loglik > peer$loglik + agree_ll) {
      return(c(as_reference(direct, "direct"), note = "the peer stopped below the direct fit's maximum"))
    }
    return(list(source = "peer", est = peer$est, loglik = peer$loglik, note = ""))
  }
  if (direct_ok) return(c(as_reference(direct, "direct"), note = ""))
  NULL
}

# ---------------------------------------------------------------------------
# Rows.

sets <- read.csv(file.path(out_dir, "sets.csv"), stringsAsFactors = FALSE, colClasses = "character")
rows <- list()
notes <- list()
for (i in seq_len(nrow(sets))) {
  s <- sets[i, ]
  dir <- file.path(out_dir, "sets", s$id)
  runs <- setNames(lapply(settings, function(n) read_run(dir, n)), settings)
  peer <- read_peer(dir)
  set <- as.list(read.dcf(file.path(dir, "set.dcf"))[1, ])
  direct <- read_direct(dir, set)
  # Standard errors for a reference that gives none (lme4's sds): the
  # direct fit's, else the accurate fit's, when they converged.
  se_fallback <- c()
  for (run in list(direct, runs$accurate)) {
    if (run$outcome == "converged" && length(se_fallback) == 0) se_fallback <- setNames(run$est$se, run$est$name)
  }
  exact <- exact_reference(peer, direct)
  ref <- exact
  if (!is.null(exact) && runs$accurate$outcome == "converged" &&
      close_to(distance(runs$accurate$est, runs$accurate$loglik, exact, se_fallback), agree_off, agree_ll)) {
    ref <- c(as_reference(runs$accurate, "accurate"), note = exact$note)
  }
  # The peer against the direct fit, where both converged: a disagreement
  # is listed for a look by hand.
  if (peer$status == "converged" && !is.null(peer$est) && direct$outcome == "converged") {
    pd <- distance(direct$est, direct$loglik, list(est = peer$est, loglik = peer$loglik), se_fallback)
    if (!close_to(pd, agree_off, agree_ll)) {
      notes[[length(notes) + 1]] <- data.frame(id = s$id, peer = peer$method, off = pd$off, param = pd$param, dll = pd$dll,
                                               note = if (is.null(exact)) "" else exact$note)
    }
  }
  for (n in settings) {
    run <- runs[[n]]
    against <- if (n == "accurate") exact else ref
    dist <- list(off = NA, param = "", dll = NA)
    if (has_estimates(run) && !is.null(against)) dist <- distance(run$est, run$loglik, against, se_fallback)
    peer_dist <- list(off = NA, dll = NA)
    if (has_estimates(run) && !is.null(peer$est)) {
      peer_dist <- distance(run$est, run$loglik, list(est = peer$est, loglik = peer$loglik), se_fallback)
    }
    settings_text <- switch(n, default = "quadrature g; mass 12; arithmetic f",
                            accurate = paste(grep("^(quadrature|arithmetic|mass)", read_lines(file.path(dir, "accurate.cmd")),
                                                  value = TRUE), collapse = "; "),
                            random = s$random)
    rows[[length(rows) + 1]] <- data.frame(
      id = s$id, kind = s$kind, setting = n, settings = settings_text, outcome = run$outcome, failure = run$failure,
      warnings = paste(run$warnings, collapse = " | "), warned = length(run$counted_warnings) > 0,
      iterations = run$iterations, seconds = run$seconds, loglik = run$loglik,
      reference = if (is.null(against)) "none" else against$source,
      reference_loglik = if (is.null(against)) NA else against$loglik,
      off = dist$off, off_parameter = dist$param, dll = dist$dll,
      is_off = has_estimates(run) && ((is.finite(dist$off) && dist$off > off_limit) || (is.finite(dist$dll) && dist$dll > ll_limit)),
      counted = !is.null(exact),
      peer = peer$method, peer_status = peer$status, peer_off = peer_dist$off, peer_dll = peer_dist$dll,
      direct = direct$outcome,
      families = s$families, sd = s$sd, rho = s$rho, layout = s$layout, style = s$style, cases = s$cases,
      observations = s$observations, stringsAsFactors = FALSE)
  }
}
results <- do.call(rbind, rows)
notes <- if (length(notes)) do.call(rbind, notes) else NULL

for (f in c("results.csv", "summary.md")) {
  old <- file.path(out_dir, f)
  if (file.exists(old)) file.copy(old, file.path(out_dir, sub("\\.", ".prev.", f)), overwrite = TRUE)
}
previous <- if (file.exists(file.path(out_dir, "results.prev.csv")))
  read.csv(file.path(out_dir, "results.prev.csv"), stringsAsFactors = FALSE) else NULL
write.csv(results, file.path(out_dir, "results.csv"), row.names = FALSE, na = "")

# ---------------------------------------------------------------------------
# Summary.

failing <- function(outcome) outcome %in% c("failed", "timeout", "crashed", "not run")
fmt <- function(x, digits = 2) ifelse(is.na(x), "", formatC(x, format = "g", digits = digits))
cell <- function(x) gsub("|", "\\|", ifelse(is.na(x), "", as.character(x)), fixed = TRUE)
md_table <- function(d) {
  body <- vapply(seq_len(nrow(d)), function(i) paste("|", paste(cell(unlist(d[i, ])), collapse = " | "), "|"), "")
  c(paste("|", paste(names(d), collapse = " | "), "|"), paste0(strrep("|---", ncol(d)), "|"), body)
}

kind_order <- unique(sets$kind)
counted <- results[results$counted, ]
by_setting <- function(d, n) d[d$setting == n, ]
count_table <- function(d, label) {
  dd <- by_setting(d, "default")
  da <- by_setting(d, "accurate")
  dr <- by_setting(d, "random")
  mean_it <- function(x) {
    it <- x$iterations[x$outcome == "converged"]
    if (length(it)) sprintf("%.1f", mean(it)) else ""
  }
  data.frame(kind = label, sets = nrow(dd),
             "fail default" = sum(failing(dd$outcome)), "fail accurate" = sum(failing(da$outcome)),
             "fail random" = sum(failing(dr$outcome)),
             "iteration limit d/a/r" = paste(sum(dd$outcome == "maxit"), sum(da$outcome == "maxit"), sum(dr$outcome == "maxit"), sep = "/"),
             "default off, no warning" = sum(dd$is_off & !dd$warned), "default off, warning" = sum(dd$is_off & dd$warned),
             "accurate warned" = sum(da$warned),
             "iterations d" = mean_it(dd), "iterations a" = mean_it(da), "iterations r" = mean_it(dr),
             check.names = FALSE)
}
table <- do.call(rbind, lapply(kind_order, function(k) count_table(counted[counted$kind == k, ], k)))
table <- rbind(table, count_table(counted, "all"))
uncounted <- unique(results$id[!results$counted])
table$"no reference" <- c(vapply(kind_order, function(k) sum(sets$kind == k & sets$id %in% uncounted), 0), length(uncounted))
table <- table[, c(1, 2, ncol(table), 3:(ncol(table) - 1))]

lines <- c("# Robustness sweep", "",
           paste0("Build: ", build, ". ", nrow(sets), " data sets, ", nrow(results), " fits; ",
                  format(Sys.time(), "%Y-%m-%d %H:%M"), "."), "",
           "Settings: default (quadrature g, mass 12, arithmetic f); accurate (quadrature a, arithmetic a, mass 24, 16 x 16",
           "or 8 x 8 x 8); random (one drawn per set, see results.csv). A fit fails when it is abandoned, writes an error,",
           "times out or ends without estimates; it is off when an estimate is more than 0.5 of the reference's standard",
           "error from the reference or its log-likelihood more than 0.5 from the reference's. The reference is the",
           "accurate fit when it converged within 0.1 standard errors and 0.05 in log-likelihood of the exact reference",
           "(an exact peer, else the direct fit), else the exact reference itself; the accurate fit is compared with the",
           "exact reference. Sets without any converged exact reference are not counted (\"no reference\", listed below).",
           "\"warning\" counts every `*** WARNING ***` but the partial adaptive quadrature notice of three-level models;",
           "iterations are the means over converged fits. A set is rerun by hand with",
           "`cd OUT_DIR/sets/ID && BUILD/tovik input=SETTING.cmd`.", "",
           md_table(table), "")

listing <- function(d, columns) if (nrow(d)) md_table(d[, columns]) else "none"

# The messages that ended the fits, and the iteration limit, by setting.
ends <- counted[failing(counted$outcome) | counted$outcome == "maxit", ]
if (nrow(ends)) {
  ends$why <- ifelse(ends$outcome == "maxit", "(iteration limit)", ends$failure)
  ends$why[ends$outcome == "crashed"] <- "(ended without estimates)"
  by_why <- as.data.frame.matrix(table(ends$why, factor(ends$setting, levels = settings)))
  by_why <- cbind(message = rownames(by_why), by_why)
  by_why <- by_why[order(-rowSums(by_why[, settings])), ]
  lines <- c(lines, "## How fits ended when they did not converge", "", md_table(by_why), "")
}

failed <- counted[failing(counted$outcome), ]
failed <- failed[order(match(failed$kind, kind_order), failed$id, match(failed$setting, settings)), ]
lines <- c(lines, "## Failing fits", "", listing(failed, c("id", "setting", "outcome", "failure", "iterations", "settings")), "")

off <- counted[counted$is_off, ]
off <- off[order(match(off$kind, kind_order), off$id, match(off$setting, settings)), ]
off$off <- fmt(off$off, 3)
off$dll <- fmt(off$dll, 3)
lines <- c(lines, "## Fits off their reference", "",
           listing(off, c("id", "setting", "outcome", "off", "off_parameter", "dll", "reference", "warnings", "settings")), "")

lines <- c(lines, "## Sets without a converged exact reference (not counted)", "")
if (length(uncounted)) {
  u <- do.call(rbind, lapply(uncounted, function(id) {
    r <- results[results$id == id, ]
    pd <- read_peer(file.path(out_dir, "sets", id))
    dr <- read_run(file.path(out_dir, "sets", id), "direct")
    data.frame(id = id, outcomes = paste(r$outcome, collapse = "/"),
               peer = if (pd$method == "") pd$status else paste(pd$method, pd$status),
               "peer message" = substr(pd$message, 1, 120),
               direct = paste(dr$outcome, dr$failure), check.names = FALSE)
  }))
  lines <- c(lines, "outcomes: default/accurate/random.", "", md_table(u), "")
} else {
  lines <- c(lines, "none", "")
}

lines <- c(lines, "## References that disagree", "",
           "The peer against the direct fit where both converged and they differ by more than 0.1 standard errors or",
           "0.05 in log-likelihood. For a Laplace peer (three-level binary, bivariate binary) this measures the",
           "approximation; for an exact peer it asks for a look by hand.", "")
if (!is.null(notes)) {
  notes$off <- fmt(notes$off, 3)
  notes$dll <- fmt(notes$dll, 3)
  lines <- c(lines, md_table(notes), "")
} else {
  lines <- c(lines, "none", "")
}

# Which comparisons were made for which kind.
refs <- aggregate(reference ~ kind, data = results[results$setting == "default", ],
                  FUN = function(x) paste(names(table(x)), table(x), sep = " ", collapse = ", "))
peers <- aggregate(peer ~ kind, data = results[results$setting == "default", ], FUN = function(x) paste(unique(x), collapse = ", "))
compared <- function(kind) {
  k <- sub("-[0-9]+$", "", kind)
  if (grepl("^(dep|end-|biv-bp|biv-ord|tri)", k)) return("no peer: all parameters and the log-likelihood against the direct fit")
  if (grepl("^(l3-bin|biv-bb)", k) || k == "biv-eq")
    return("peer is a Laplace approximation: listed as peer_off/peer_dll only; reference is the direct fit")
  if (grepl("^ord", k)) return("coefficients, cut points (same signs), scale = sd, log-likelihood")
  if (grepl("^biv-ll", k)) return("coefficients, sigma1/2, scale1/2 = sds, corr, log-likelihood")
  if (grepl("^l3-lin", k)) return("coefficients, sigma, scale2/scale3 = sds of level 2/3, log-likelihood")
  if (grepl("^pois", k)) return("coefficients, scale = sd, log-likelihood (glmer's plus the saturated log-likelihood)")
  "coefficients, sigma, scale = sd, log-likelihood"
}
cmp <- merge(peers, refs, by = "kind")
cmp <- cmp[order(match(cmp$kind, kind_order)), ]
cmp$"compared with the peer" <- vapply(cmp$kind, compared, "")
names(cmp)[names(cmp) == "reference"] <- "reference of the default fits"
lines <- c(lines, "## Comparisons made", "",
           "Against the accurate or the direct fit every parameter of the listing is compared, by name, and the",
           "log-likelihood; against a peer only what it estimates in the same parametrisation. biv-eq sets are",
           "binary (Laplace peer) or linear (exact peer) by turns.", "", md_table(cmp), "")

if (!is.null(previous)) {
  key <- function(d) paste(d$id, d$setting)
  old <- previous[match(key(results), key(previous)), ]
  state <- function(d) ifelse(is.na(d$outcome), "absent", paste0(d$outcome, ifelse(!is.na(d$is_off) & d$is_off, " off", "")))
  changed <- which(state(results) != state(old))
  lines <- c(lines, "## Changes since the previous run", "")
  if (length(changed)) {
    ch <- data.frame(id = results$id[changed], setting = results$setting[changed], before = state(old)[changed],
                     now = state(results)[changed])
    lines <- c(lines, md_table(ch), "")
  } else {
    lines <- c(lines, "none", "")
  }
}
writeLines(lines, file.path(out_dir, "summary.md"))
cat(md_table(table), sep = "\n")
