# The equal and quantile search of "opgd" in plain base R against the worker on
# the same rows (R's generator, seed 1): per continuous factor every candidate's
# q, then the factor q of every factor and the interaction q of every pair.
#   Rscript bench/opgd_search_bench.R build/tools/morvex-harness
# (the harness runs the worker it was built with, or MORVEX_WORKER, and reports
# the worker process's wall time, which is what is compared; the harness's own
# time, which adds reading the CSV file, is shown beside it; without an argument
# only R's side runs).
args <- commandArgs(trailingOnly = TRUE)
make_rows <- function(n) {
  set.seed(1)
  x1 <- runif(n, 0, 10); x2 <- runif(n); x3 <- sample(0:99, n, replace = TRUE)
  zone <- sample(c("north", "south", "east"), n, replace = TRUE)
  kind <- sample(c("a", "b"), n, replace = TRUE)
  y <- 20 * floor(x1 / 2.5) + 8 * (zone == "south") + 2 * runif(n)
  data.frame(y, x1, x2, x3, zone, kind)
}
q_of <- function(y, s) {
  ok <- !is.na(s)
  yy <- y[ok]; ss <- s[ok]
  1 - sum(tapply(yy, ss, function(g) sum((g - mean(g))^2))) / sum((yy - mean(yy))^2)
}
search <- function(d) {
  strata <- list()
  for (v in c("x1", "x2", "x3")) {
    x <- d[[v]]
    best <- -Inf
    for (m in c("equal", "quantile")) for (k in 3:7) {
      b <- if (m == "equal") seq(min(x), max(x), length.out = k + 1)
           else quantile(x, seq(0, 1, length.out = k + 1), names = FALSE)
      if (length(unique(b)) < length(b)) next
      s <- cut(x, b, include.lowest = TRUE)
      if (min(table(s)) < 2) next
      q <- q_of(d$y, s)
      if (q > best) { best <- q; strata[[v]] <- s }
    }
  }
  strata$zone <- factor(d$zone); strata$kind <- factor(d$kind)
  qs <- sapply(strata, function(s) q_of(d$y, s))
  pairs <- combn(names(strata), 2)
  q12 <- apply(pairs, 2, function(p) q_of(d$y, interaction(strata[[p[1]]], strata[[p[2]]], drop = TRUE)))
  list(q = qs, q12 = q12)
}
params <- '{"y":"y","cont":["x1","x2","x3"],"cat":["zone","kind"],"discmethod":["equal","quantile"]}'
for (n in c(1e5, 3e5)) {
  d <- make_rows(n)
  t_r <- system.time(search(d))[["elapsed"]]
  cat(sprintf("base R search, %d rows: %.3f s\n", n, t_r))
  if (length(args) >= 1) {
    csv <- tempfile(fileext = ".csv")
    write.csv(d, csv, row.names = FALSE)
    for (threads in c(1, 8)) {
      err <- tempfile()
      t_h <- system.time(system2(args[1], c("--method", "opgd", "--params", shQuote(params), "--csv", csv,
                                            "--categorical", "zone", "--categorical", "kind",
                                            "--threads", threads, "--rows", 0),
                                 stdout = FALSE, stderr = err))[["elapsed"]]
      # The harness reports the worker process's own wall time (start to exit).
      timed <- grep("^worker wall time ", readLines(err), value = TRUE)
      unlink(err)
      t_w <- as.numeric(sub("^worker wall time ([0-9.]+) s$", "\\1", timed))
      cat(sprintf("worker, %d rows, %d threads: %.3f s (R / worker %.1fx; with the harness reading the CSV %.3f s)\n",
                  n, threads, t_w, t_r / t_w, t_h))
    }
    unlink(csv)
  }
}
