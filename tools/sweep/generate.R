# Writes the data sets of the robustness sweep, and for each the three
# command scripts that run.sh fits it with:
#   Rscript --vanilla generate.R OUT_DIR SEED full|quick
# Each set gets a directory OUT_DIR/sets/ID holding data.dat, set.dcf (its
# design: kind, families, links, sds, correlations, layout, style, sizes,
# and the columns, terms and model commands that the references read) and
# default.cmd, accurate.cmd and random.cmd. OUT_DIR/sets.csv lists the sets
# of this run, OUT_DIR/ids.txt their ids, the dearest to fit first. The data of a
# set depend only on the seed and the set's id, so the quick sweep fits the
# very data sets of the full one that share its ids (the first variants of
# every kind).
args <- commandArgs(trailingOnly = TRUE)
out_dir <- args[1]
seed <- as.integer(args[2])
quick <- identical(args[3], "quick")

# ---------------------------------------------------------------------------
# The kinds of model, how many variants of each the full and the quick sweep
# fit, and what the variants vary over.

kinds <- read.table(header = TRUE, stringsAsFactors = FALSE, text = "
  kind            class  families  links  full  quick
  bin-logit       uni    b         l      12    2
  bin-probit      uni    b         p       8    2
  bin-cloglog     uni    b         c       8    2
  pois            uni    p         l      10    2
  pois-off        uni    p         l       8    2
  lin             uni    g         l      12    2
  ord-logit       ord    o         l       8    2
  ord-probit      ord    o         p       6    2
  dep             dep    *         l       9    2
  end-left-bin    end    b         l       6    1
  end-left-pois   end    p         l       6    1
  end-right       end    b         l       6    1
  end-both        end    b         l       6    1
  l3-lin          l3     g         l       8    2
  l3-bin          l3     b         l       8    2
  biv-bb          biv    b,b       l,l     8    2
  biv-bb-ind      biv    b,b       l,l     5    1
  biv-bp          biv    b,p       l,l     8    2
  biv-bp-ind      biv    b,p       l,l     5    1
  biv-ll          biv    g,g       l,l     8    2
  biv-ll-ind      biv    g,g       l,l     5    1
  biv-eq          biv    *         l,l     6    2
  biv-ord         bord   o,o       *       6    2
  tri             tri    b,p,g     l,l,l   8    2
")

sds <- c(0.05, 0.1, 0.2, 0.5, 1, 2, 3)
rhos <- c(0.9, 0.5, -0.3, 0, 0.7, -0.9, 0.2)
rho_triples <- list(c(0.5, 0.3, 0.2), c(0.9, 0.8, 0.7), c(-0.5, 0.3, 0.2), c(0.9, -0.5, -0.3), c(0.2, -0.6, 0.4),
                    c(-0.9, 0.6, -0.5), c(0, 0, 0.9))

# Case sizes: cases, and a function of the count that draws their sizes.
# Two-level univariate models (and DEPENDENT ones):
layouts_uni <- list(
  small = list(cases = 20, size = function(n) sample(1:6, n, replace = TRUE)),
  medium = list(cases = 200, size = function(n) sample(2:10, n, replace = TRUE)),
  unbalanced = list(cases = 500, size = function(n) pmin(1 + rgeom(n, 0.2), 80)),
  long = list(cases = 40, size = function(n) sample(100:200, n, replace = TRUE)),
  many = list(cases = 5000, size = function(n) sample(1:3, n, replace = TRUE)),
  mixed = list(cases = 1000, size = function(n) sample(c(1, 1:8), n, replace = TRUE)),
  skewed = list(cases = 30, size = function(n) round(exp(runif(n, 0, log(200)))))
)
# Three-level models: level-3 cases, level-2 cases in each, observations in
# each level-2 case.
layouts_l3 <- list(
  small = list(cases = 30, l2 = 1:4, size = 1:6),
  medium = list(cases = 100, l2 = 2:6, size = 2:5),
  many = list(cases = 400, l2 = 1:3, size = 1:4),
  long = list(cases = 20, l2 = 2:5, size = 20:60),
  wide = list(cases = 15, l2 = 20:40, size = 1:5)
)
# Multivariate models: cases, and the observations of each response in a
# case (a case may miss a response, never all of them).
layouts_mv <- list(
  small = list(cases = 50, size = function(n) sample(0:4, n, replace = TRUE)),
  medium = list(cases = 300, size = function(n) sample(1:5, n, replace = TRUE)),
  many = list(cases = 1500, size = function(n) sample(0:2, n, replace = TRUE)),
  long = list(cases = 30, size = function(n) sample(30:100, n, replace = TRUE)),
  unbalanced = list(cases = 300, size = function(n) pmin(rgeom(n, 0.3), 40))
)

# Covariate styles: x and w are the two covariates of a response (w a
# factor of four levels, gf, in the style "factor"); "collinear" makes w
# x plus a little noise, "caselevel" makes w constant within a case; the
# unit styles multiply the covariates (x...) or a linear response (y...).
styles_for <- function(class, linear) {
  s <- c("plain", if (class %in% c("uni", "end", "l3")) "factor", "collinear", "caselevel", "x*1e-3", "x*1e3",
         "x*1e6")
  if (linear) s <- c(s, "y*1e-3", "y*1e3", "y*1e6")
  s
}

# The design of variant v of the kind in row k: the sds, the layouts and the
# styles run through their lists at strides prime to the lists' lengths, so
# that every kind meets every value, the pairs change from one variant to
# the next, and each round of seven variants is shifted against the last.
cycle <- function(values, i) values[[(i %% length(values)) + 1]]
stride <- function(values) {
  for (s in c(3, 5, 7)) if (length(values) %% s != 0) return(s)
  1
}

design <- function(k, v) {
  row <- kinds[k, ]
  d <- list(id = sprintf("%s-%02d", row$kind, v), kind = row$kind, class = row$class, variant = v)
  families <- strsplit(row$families, ",")[[1]]
  links <- strsplit(row$links, ",")[[1]]
  if (row$kind == "dep") families <- cycle(c("b", "g", "p"), v)
  if (row$kind == "biv-eq") families <- cycle(list(c("b", "b"), c("g", "g")), v)
  if (row$kind == "biv-ord") links <- cycle(list(c("l", "l"), c("p", "p"), c("l", "p")), v)
  d$families <- families
  d$links <- ifelse(families %in% c("b", "o"), links, "l")
  d$responses <- if (row$class == "biv" || row$class == "bord") 2 else if (row$class == "tri") 3 else 1
  round <- (v - 1) %/% 7
  d$sd <- cycle(sds, 2 * v + 2 * k + round)
  d$sd2 <- cycle(sds, 2 * v + 2 * k + round + 3)
  d$sd3 <- cycle(sds, 2 * v + 2 * k + round + 5)
  layouts <- switch(row$class, l3 = layouts_l3, biv = , bord = , tri = layouts_mv, layouts_uni)
  d$layout <- cycle(names(layouts), v + k + 3 * round)
  styles <- styles_for(row$class, "g" %in% families)
  d$style <- cycle(styles, stride(styles) * v + k + round)
  d$correlated <- !grepl("-ind$", row$kind)
  d$rho <- if (row$class == "tri") cycle(rho_triples, v + k) else if (d$responses > 1 && d$correlated)
    cycle(rhos, v + 3 * k) else 0
  d$eqscale <- row$kind == "biv-eq"
  d$endpoints <- switch(row$kind, "end-left-bin" = , "end-left-pois" = "l", "end-right" = "r", "end-both" = "b", "n")
  d$offset <- row$kind == "pois-off"
  d$categories <- 3 + (v + k) %% 3
  d$categories2 <- 3 + (v + k + 1) %% 2
  d$dep_ratio <- cycle(c(0.5, 1.5, 1), v)
  d
}

# ---------------------------------------------------------------------------
# Simulation.

constants <- c(b = -0.3, p = 0.2, g = 1, o = 0)
beta_x <- 0.6
beta_w <- -0.4
factor_effects <- c(0, 0.5, -0.4, 0.3)

unit_of <- function(style, what) {
  if (!startsWith(style, what)) return(1)
  as.numeric(sub("^.\\*", "", style))
}

# The covariates x and w of n observations in the given cases, and their
# part of the linear predictor (without the constant).
covariates <- function(style, n, case) {
  x <- rnorm(n)
  w <- switch(style, factor = sample(1:4, n, replace = TRUE), collinear = x + rnorm(n, sd = 0.01),
              caselevel = rnorm(max(case))[case], runif(n, 0, 2))
  eta <- beta_x * x + if (style == "factor") factor_effects[w] else beta_w * w
  unit <- unit_of(style, "x")
  if (style != "factor") w <- signif(w * unit, 10)
  list(x = signif(x * unit, 10), w = w, eta = eta)
}

response <- function(family, link, eta, yunit = 1, cuts = NULL) {
  n <- length(eta)
  switch(family,
         b = rbinom(n, 1, switch(link, l = plogis(eta), p = pnorm(eta), c = 1 - exp(-exp(eta)))),
         p = rpois(n, exp(pmin(eta, 15))),
         g = signif((eta + rnorm(n)) * yunit, 10),
         o = 1 + rowSums(outer(eta + if (link == "p") rnorm(n) else rlogis(n), cuts, ">")))
}

# Cut points that leave every category a fair share at eta = 0.
cut_points <- function(categories, link) {
  q <- seq_len(categories - 1) / categories
  round(if (link == "p") qnorm(q) else qlogis(q), 3)
}

# A response is usable when it varies: both values of a binary response,
# every category of an ordered one.
usable <- function(family, y, categories) {
  switch(family, b = length(unique(y)) == 2, o = all(seq_len(categories) %in% y), p = any(y > 0), TRUE)
}

simulate_uni <- function(d) {
  layout <- layouts_uni[[d$layout]]
  if (d$class == "ord") layout$cases <- min(layout$cases, 1500)  # the peer takes minutes on more
  sizes <- layout$size(layout$cases)
  case <- rep(seq_along(sizes), sizes)
  n <- length(case)
  cv <- covariates(d$style, n, case)
  family <- d$families[1]
  yunit <- unit_of(d$style, "y")
  eta <- constants[[family]] + cv$eta
  data <- data.frame(case = case)
  if (d$offset) {
    logt <- round(runif(n, 4, 6), 6)
    eta <- eta - 4.5 + logt
  }
  if (d$class == "dep") {
    r <- sample(1:2, n, replace = TRUE)
    loading <- ifelse(r == 1, d$sd, d$sd * d$dep_ratio)
    eta <- ifelse(r == 2, eta - 0.5, eta) + loading * rnorm(max(case))[case]
    data <- data.frame(case, r, y = response(family, d$links[1], eta, yunit), d1 = as.numeric(r == 1),
                       x1 = ifelse(r == 1, cv$x, 0), d2 = as.numeric(r == 2), x2 = ifelse(r == 2, cv$x, 0))
    return(list(data = data, terms = list(c("d1", "x1", "d2", "x2"))))
  }
  eta <- eta + rnorm(max(case), sd = d$sd)[case]
  if (d$class == "ord") {
    cuts <- cut_points(d$categories, d$links[1])
    data$y <- response("o", d$links[1], eta, cuts = cuts)
  } else {
    data$y <- response(family, d$links[1], eta, yunit)
  }
  if (d$endpoints != "n") {
    stayer <- sample(c(0, 1, 2), max(case), replace = TRUE,
                     prob = switch(d$endpoints, l = c(0.85, 0.15, 0), r = c(0.85, 0, 0.15), b = c(0.78, 0.12, 0.1)))
    data$y[stayer[case] == 1] <- 0
    data$y[stayer[case] == 2] <- 1
  }
  data$x1 <- cv$x
  data$x2 <- cv$w
  if (d$offset) data$logt <- logt
  terms <- c(if (d$class != "ord") "cons", "x1", if (d$style == "factor") "gf" else "x2")
  list(data = data, terms = list(terms))
}

simulate_l3 <- function(d) {
  layout <- layouts_l3[[d$layout]]
  l2_in_l3 <- sample(layout$l2, layout$cases, replace = TRUE)
  l3_of_l2 <- rep(seq_along(l2_in_l3), l2_in_l3)
  l2 <- rep(seq_along(l3_of_l2), sample(layout$size, length(l3_of_l2), replace = TRUE))
  l3 <- l3_of_l2[l2]
  n <- length(l2)
  cv <- covariates(d$style, n, l2)
  family <- d$families[1]
  eta <- constants[[family]] + cv$eta + rnorm(length(l3_of_l2), sd = d$sd)[l2] +
    rnorm(layout$cases, sd = d$sd2)[l3]
  data <- data.frame(l3, l2, y = response(family, d$links[1], eta, unit_of(d$style, "y")), x1 = cv$x, x2 = cv$w)
  list(data = data, terms = list(c("cons", "x1", if (d$style == "factor") "gf" else "x2")))
}

# Multivariate data: per case, the observations of each response in random
# order; each response has its constant dk and covariates xk, wk (zero on
# the other responses' rows), and the case's random effects are normal with
# the scales sd, sd2 (sd3) and the correlations rho.
simulate_mv <- function(d) {
  layout <- layouts_mv[[d$layout]]
  if (d$class == "tri") layout$cases <- min(layout$cases, 1000)  # the dearest kind to fit
  m <- d$responses
  scales <- c(d$sd, d$sd2, d$sd3)[seq_len(m)]
  corr <- diag(m)
  corr[lower.tri(corr)] <- rep(d$rho, length.out = m * (m - 1) / 2)
  corr[upper.tri(corr)] <- t(corr)[upper.tri(corr)]
  if (d$eqscale) scales <- rep(d$sd, m)
  u <- matrix(rnorm(layout$cases * m), ncol = m) %*% chol(corr) %*% diag(scales, m)
  counts <- matrix(layout$size(layout$cases * m), ncol = m)
  empty <- rowSums(counts) == 0
  counts[empty, 1] <- 1
  case <- rep(rep(seq_len(layout$cases), m), as.vector(counts))
  r <- rep(rep(seq_len(m), each = layout$cases), as.vector(counts))
  shuffle <- order(case, runif(length(case)))
  case <- case[shuffle]
  r <- r[shuffle]
  n <- length(case)
  cv <- covariates(d$style, n, case)
  yunit <- unit_of(d$style, "y")
  y <- numeric(n)
  data <- data.frame(case, r, y)
  terms <- list()
  for (k in seq_len(m)) {
    family <- d$families[k]
    rows <- r == k
    eta <- cv$eta[rows] + u[case[rows], k]
    if (family == "o") {
      cats <- if (k == 1) d$categories else d$categories2
      y[rows] <- response("o", d$links[k], eta, cuts = cut_points(cats, d$links[k]))
    } else {
      y[rows] <- response(family, d$links[k], constants[[family]] + eta, yunit)
    }
    cols <- c(if (family != "o") paste0("d", k), paste0("x", k), if (d$style %in% c("collinear", "caselevel")) paste0("w", k))
    if (family != "o") data[[paste0("d", k)]] <- as.numeric(rows)
    data[[paste0("x", k)]] <- ifelse(rows, cv$x, 0)
    if (d$style %in% c("collinear", "caselevel")) data[[paste0("w", k)]] <- ifelse(rows, cv$w, 0)
    terms[[k]] <- cols
  }
  data$y <- y
  list(data = data, terms = terms)
}

simulate <- function(d) {
  switch(d$class, uni = , ord = , end = , dep = simulate_uni(d), l3 = simulate_l3(d), simulate_mv(d))
}

# The data set of a design: drawn again (at most 50 times) until every
# response is usable.
draw <- function(d) {
  for (attempt in 1:50) {
    s <- simulate(d)
    ok <- TRUE
    for (k in seq_len(d$responses)) {
      rows <- if (d$responses == 1) rep(TRUE, nrow(s$data)) else s$data$r == k
      cats <- if (k == 1) d$categories else d$categories2
      ok <- ok && usable(d$families[k], s$data$y[rows], cats)
    }
    if (d$class == "dep") ok <- ok && usable(d$families[1], s$data$y[s$data$r == 1], 0) &&
      usable(d$families[1], s$data$y[s$data$r == 2], 0)
    if (ok) return(s)
  }
  stop("no usable data for ", d$id)
}

# ---------------------------------------------------------------------------
# Command scripts.

# The settings of the three runs: the defaults, the accurate setting, and
# one drawn at random from sensible ones.
dimensions <- function(d) if (d$class == "l3") 2 else d$responses

mass_line <- function(points) {
  if (length(points) == 1) return(paste("mass", points))
  paste("mass", paste0(c("first", "second", "third")[seq_along(points)], "=", points, collapse = " "))
}

accurate_settings <- function(d) {
  points <- switch(as.character(dimensions(d)), "1" = 24, "2" = c(16, 16), "3" = c(8, 8, 8))
  c("quadrature a", "arithmetic a", mass_line(points))
}

random_settings <- function(d) {
  dims <- dimensions(d)
  choices <- switch(as.character(dims), "1" = c(8, 10, 12, 14, 16, 20, 24, 28, 32), "2" = c(8, 10, 12, 14, 16, 20, 24),
                    "3" = c(8, 10, 12))
  s <- c(paste("quadrature", sample(c("a", "b", "g"), 1)), paste("arithmetic", sample(c("f", "a"), 1)),
         mass_line(sample(choices, dims, replace = TRUE)), paste("approx", sample(0:10, 1)))
  scales <- if (d$eqscale) 1 else if (d$class == "dep") 2 else dims
  if (runif(1) < 0.6) {
    start <- sample(c(0.1, 0.2, 0.5, 1, 1.5, 2, 3), scales, replace = TRUE)
    s <- c(s, if (scales == 1) paste("scale", start)
              else paste("scale", paste0(c("first", "second", "third")[seq_len(scales)], "=", start, collapse = " ")))
  }
  s
}

per_response <- function(word, values) {
  if (length(values) == 1) return(paste(word, values))
  paste(word, paste0(c("first", "second", "third")[seq_along(values)], "=", values, collapse = " "))
}

# The model part of every script of the set: from DATA to the last setting
# before the run's own settings.
model_lines <- function(d, columns, terms) {
  lines <- c(paste("data", paste(columns, collapse = " ")), "read data.dat", "yvariate y")
  lines <- c(lines, if (d$class == "l3") "case first=l2 second=l3" else "case case")
  if (d$responses > 1 || d$class == "dep") lines <- c(lines, "rvariate r")
  if (d$responses == 2) lines <- c(lines, "model b")
  if (d$responses == 3) lines <- c(lines, "model t")
  lines <- c(lines, per_response("family", d$families))
  if (any(d$families %in% c("b", "o"))) lines <- c(lines, per_response("link", d$links))
  if (d$class == "dep") lines <- c(lines, "dependent y", "constant first=d1 second=d2")
  if (d$responses > 1) {
    counts <- lengths(terms)[-d$responses]
    lines <- c(lines, if (length(counts) == 1) paste("nvar", counts) else per_response("nvar", counts))
  }
  if (d$responses > 1 && !d$correlated) lines <- c(lines, "correlated n")
  if (d$eqscale) lines <- c(lines, "eqscale y")
  if (d$offset) lines <- c(lines, "offset logt")
  lines <- c(lines, switch(d$endpoints, l = "endpoints l 0.1", r = "endpoints r 0.1", b = "endpoints b 0.1 0.1",
                           character(0)))
  if (d$style == "factor") lines <- c(lines, "factor x2 gf")
  lines
}

script <- function(name, model, settings, terms) {
  c(paste("output", paste0(name, ".lis")), model, settings, paste("fit", paste(unlist(terms), collapse = " ")),
    "display estimates", "display model", "stop")
}

write_data <- function(data, file) {
  text <- do.call(paste, lapply(data, function(column) formatC(column, digits = 10, format = "g")))
  writeLines(gsub(" +", " ", trimws(text)), file)
}

# ---------------------------------------------------------------------------

# A set's random numbers depend on the seed and its id alone.
id_seed <- function(id) {
  codes <- utf8ToInt(id)
  (seed * 7919 + sum(codes * seq_along(codes) * 131)) %% 2147483647
}

dir.create(file.path(out_dir, "sets"), recursive = TRUE, showWarnings = FALSE)
catalogue <- list()
for (k in seq_len(nrow(kinds))) {
  for (v in seq_len(if (quick) kinds$quick[k] else kinds$full[k])) {
    d <- design(k, v)
    set.seed(id_seed(d$id))
    s <- draw(d)
    dir <- file.path(out_dir, "sets", d$id)
    dir.create(dir, showWarnings = FALSE)
    write_data(s$data, file.path(dir, "data.dat"))
    columns <- names(s$data)
    model <- model_lines(d, columns, s$terms)
    writeLines(script("default", model, character(0), s$terms), file.path(dir, "default.cmd"))
    writeLines(script("accurate", model, accurate_settings(d), s$terms), file.path(dir, "accurate.cmd"))
    random <- random_settings(d)
    writeLines(script("random", model, random, s$terms), file.path(dir, "random.cmd"))
    cases <- if (d$class == "l3") length(unique(s$data$l3)) else length(unique(s$data$case))
    record <- list(id = d$id, kind = d$kind, class = d$class, families = paste(d$families, collapse = ","),
                   links = paste(d$links, collapse = ","), responses = d$responses,
                   correlated = d$correlated, eqscale = d$eqscale, endpoints = d$endpoints, offset = d$offset,
                   sd = if (d$class == "l3") paste(d$sd, d$sd2) else if (d$responses > 1 && !d$eqscale)
                     paste(c(d$sd, d$sd2, d$sd3)[seq_len(d$responses)], collapse = " ") else d$sd,
                   rho = paste(d$rho, collapse = " "), layout = d$layout, style = d$style,
                   categories = if (d$class == "ord") d$categories else if (d$class == "bord")
                     paste(d$categories, d$categories2) else "",
                   cases = cases, observations = nrow(s$data),
                   l2_cases = if (d$class == "l3") length(unique(s$data$l2)) else "",
                   columns = paste(columns, collapse = " "),
                   terms = paste(vapply(s$terms, paste, "", collapse = " "), collapse = " | "),
                   model = paste(model, collapse = "; "),
                   random = paste(random, collapse = "; "))
    write.dcf(as.data.frame(record, stringsAsFactors = FALSE), file.path(dir, "set.dcf"), width = 10000)
    catalogue[[length(catalogue) + 1]] <- as.data.frame(record[setdiff(names(record), c("model", "columns"))],
                                                        stringsAsFactors = FALSE)
  }
}
catalogue <- do.call(rbind, catalogue)
write.csv(catalogue, file.path(out_dir, "sets.csv"), row.names = FALSE)
# The sets by their likely cost, the dearest first, for run.sh to hand out.
cost <- catalogue$observations * c(uni = 1, ord = 2, dep = 1, end = 1, l3 = 8, biv = 10, bord = 10, tri = 40)[catalogue$class]
writeLines(catalogue$id[order(-cost)], file.path(out_dir, "ids.txt"))
cat(nrow(catalogue), "data sets in", file.path(out_dir, "sets"), "\n")
