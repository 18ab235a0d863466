# R's side of learners_bench.cpp: the same Friedman rows (R's generator,
# seed 1) and the same controls, timed by elapsed seconds.
#   Rscript bench/learners_bench.R
suppressMessages(library(rpart))
suppressMessages(library(randomForest))
suppressMessages(library(ranger))
friedman <- function(n) {
  set.seed(1)
  x <- matrix(runif(n * 10), n)
  colnames(x) <- paste0("x", 1:10)
  y <- 10 * sin(pi * x[, 1] * x[, 2]) + 20 * (x[, 3] - 0.5)^2 + 10 * x[, 4] + 5 * x[, 5] + rnorm(n)
  data.frame(y = y, x)
}
d <- friedman(1e5)
for (args in list(c(0, 0.01), c(10, 0.01), c(10, 0.001))) {
  t <- system.time({
    set.seed(42)
    fit <- rpart(y ~ ., d, control = rpart.control(xval = args[1], cp = args[2], maxcompete = 4,
                                                   maxsurrogate = 5, usesurrogate = 2))
  })[["elapsed"]]
  cat(sprintf("rpart xval %d cp %g: %.3f s, %d nodes\n", args[1], args[2], t, nrow(fit$frame)))
}
for (n in c(2000, 10000)) {
  d <- friedman(n)
  x <- as.matrix(d[, -1])
  t <- system.time({ set.seed(42); rf <- randomForest(x, d$y, ntree = 500, mtry = 3, nodesize = 5) })[["elapsed"]]
  cat(sprintf("randomForest n %d: %.2f s\n", n, t))
  if (n == 10000) {
    t <- system.time(p <- predict(rf, x))[["elapsed"]]
    cat(sprintf("randomForest predict 10000 rows: %.3f s\n", t))
  }
}
for (args in list(c(1e5, 4), c(1e6, 2))) {
  set.seed(1); x <- matrix(rnorm(args[1] * args[2]), args[1])
  t <- system.time({ set.seed(3); km <- suppressWarnings(kmeans(x, 8, iter.max = 50, nstart = 25)) })[["elapsed"]]
  cat(sprintf("kmeans %d x %d: %.2f s\n", args[1], args[2], t))
}
for (args in list(c(1e4, 1, 500), c(1e4, 8, 500), c(1e5, 1, 50), c(1e5, 8, 500))) {
  d <- friedman(args[1])
  t <- system.time(ranger(y ~ ., d, num.trees = args[3], mtry = 3, importance = "impurity", num.threads = args[2],
                          oob.error = FALSE, write.forest = FALSE, seed = 42))[["elapsed"]]
  cat(sprintf("ranger n %d threads %d: %.1f ms per tree\n", args[1], args[2], 1000 * t / args[3]))
}
# The forest's own run with out-of-bag error and raw permutation importance.
d <- friedman(1e4)
for (threads in c(1, 8)) {
  t <- system.time(ranger(y ~ ., d, num.trees = 500, mtry = 3, importance = "permutation", num.threads = threads,
                          seed = 42))[["elapsed"]]
  cat(sprintf("ranger permutation n 10000 threads %d: %.1f ms per tree\n", threads, 1000 * t / 500))
}
# Maxstat and beta trees at 10,000 rows on one thread.
t <- system.time(ranger(y ~ ., d, num.trees = 20, mtry = 3, splitrule = "maxstat", num.threads = 1,
                        oob.error = FALSE, seed = 42))[["elapsed"]]
cat(sprintf("ranger maxstat n 10000: %.1f ms per tree\n", 1000 * t / 20))
db <- d; db$y <- 1 / (1 + exp(-(d$y - 14) / 5))
t <- system.time(ranger(y ~ ., db, num.trees = 1, mtry = 3, splitrule = "beta", num.threads = 1,
                        oob.error = FALSE, seed = 42))[["elapsed"]]
cat(sprintf("ranger beta n 10000: %.1f ms per tree\n", 1000 * t))
