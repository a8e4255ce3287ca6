# The units in which the reference fits see a set's data: each covariate
# divided by a power of ten near its spread, and the linear responses (all
# of them by one factor, so that an equal-scale model stays one) likewise.
# The references are fitted in these units and their estimates, standard
# errors and log-likelihood taken back to the data's. Sourced by peer.R,
# prepare_direct.R and summarise.R.

set_terms <- function(set) lapply(strsplit(set$terms, " \\| ")[[1]], function(t) strsplit(t, " ")[[1]])
set_families <- function(set) strsplit(set$families, ",")[[1]]

read_set_data <- function(dir, set) read.table(file.path(dir, "data.dat"), col.names = strsplit(set$columns, " ")[[1]])

power_of_ten <- function(v) {
  v <- v[v != 0]
  if (length(v) == 0) return(1)
  s <- if (length(v) > 1) sd(v) else abs(v[1])
  if (!is.finite(s) || s == 0) 1 else 10^round(log10(s))
}

# The rows of the linear responses.
linear_rows <- function(data, set) {
  families <- set_families(set)
  if (length(families) == 1) return(rep(families == "g", nrow(data)))
  families[data$r] == "g"
}

fitting_units <- function(data, set) {
  covariates <- setdiff(unlist(set_terms(set)), c("cons", "gf", paste0("d", 1:3)))
  x <- vapply(covariates, function(name) power_of_ten(data[[name]]), 1)
  rows <- linear_rows(data, set)
  list(x = x, y = if (any(rows)) power_of_ten(data$y[rows]) else 1, linear_count = sum(rows))
}

in_fitting_units <- function(data, set, units) {
  for (name in names(units$x)) data[[name]] <- data[[name]] / units$x[[name]]
  rows <- linear_rows(data, set)
  data$y[rows] <- data$y[rows] / units$y
  data
}

# The factor that takes a parameter (by its name in the listing) from the
# fitting units back to the data's: a coefficient of response k times its
# response's unit over its covariate's; a sigma, and the scale of a linear
# response, times the response's unit; cut points and correlations as they
# are.
unit_factor <- function(name, set, units) {
  terms <- set_terms(set)
  families <- set_families(set)
  y_of <- function(k) if (families[k] == "g") units$y else 1
  base <- sub("\\(.*$", "", name)
  k <- which(vapply(terms, function(t) base %in% t, TRUE))
  if (length(k)) return(y_of(k[1]) / if (base %in% names(units$x)) units$x[[base]] else 1)
  if (grepl("^sigma", name)) return(units$y)
  if (grepl("^scale[0-9]$", name) && length(families) > 1) return(y_of(as.integer(sub("^scale", "", name))))
  if (grepl("^scale", name)) return(y_of(1))
  1
}

# A table (name, est, se, ...) and a log-likelihood from the fitting units
# to the data's: a linear observation divided by the unit lost log(unit)
# from its log-density.
table_to_data_units <- function(table, set, units) {
  f <- vapply(table$name, unit_factor, 1, set = set, units = units)
  table$est <- table$est * f
  table$se <- table$se * f
  table
}
loglik_to_data_units <- function(ll, units) ll - units$linear_count * log(units$y)
