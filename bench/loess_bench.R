# R's side of loess_bench.cpp: the same data and settings, timed by elapsed
# seconds (best of three).
#   Rscript bench/loess_bench.R
curve <- function(n, d) {
  steps <- c(0.618033988749895, 0.414213562373095, 0.732050807568877)
  x <- sapply(seq_len(d), function(j) ((1:n) * steps[j]) %% 1)
  y <- sin(6 * x[, 1]) + 0.3 * sin(97 * (0:(n - 1))) + if (d > 1) x[, 2] else 0
  list(x = x, y = y)
}
best <- function(f) min(replicate(3, system.time(f())[["elapsed"]]))
time_fit <- function(label, n, d, ...) {
  dat <- curve(n, d)
  x <- dat$x; y <- dat$y
  t <- if (d == 1) best(function() loess(y ~ x[, 1], ...)) else
    best(function() loess(y ~ x[, 1] + x[, 2], ...))
  cat(sprintf("%-34s %8.3f s\n", label, t))
}
approx <- loess.control(trace.hat = "approximate")
time_fit("fit n 10000, approximate trace", 1e4, 1, control = approx)
time_fit("fit n 100000, approximate trace", 1e5, 1, control = approx)
time_fit("fit n 10000, exact trace", 1e4, 1)
time_fit("fit n 40000, exact trace", 4e4, 1)
time_fit("fit n 100000, symmetric", 1e5, 1, family = "symmetric", control = approx)
time_fit("fit n 2000, d 2, exact statistics", 2000, 2, statistics = "exact")
dat <- curve(1e4, 1)
xx <- dat$x[, 1]; yy <- dat$y
fit <- loess(yy ~ xx, control = approx)
at <- data.frame(xx = (0:199) / 199 * 0.9999 + 0.00005)
cat(sprintf("%-34s %8.3f s\n", "predict 200 points, n 10000", best(function() predict(fit, at))))
cat(sprintf("%-34s %8.3f s\n", "standard errors 200 points", best(function() predict(fit, at, se = TRUE))))
