# Writes panel.dat: 300 children observed 4 to 8 times, a binary outcome
# with a random intercept per child (standard deviation 1.2).
set.seed(2026)
rows <- list()
for (child in 1:300) {
  n <- sample(4:8, 1)
  u <- rnorm(1, sd = 1.2)
  age <- sort(round(runif(n, 2, 10), 1))
  girl <- rbinom(1, 1, 0.5)
  eta <- -1 + 0.25 * (age - 6) - 0.5 * girl + u
  rows[[child]] <- data.frame(child, age, girl, wheeze = rbinom(n, 1, plogis(eta)))
}
d <- do.call(rbind, rows)
write.table(d, "panel.dat", row.names = FALSE, col.names = FALSE)
