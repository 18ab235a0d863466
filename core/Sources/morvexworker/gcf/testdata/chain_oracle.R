# The baseline side of the gcf select and predict steps on meuse (y = zinc) over
# meuse_grid, which needs no GCF variable: the samples matched to the nearest
# cell centre within 30 m (0.75 x the 40 m spacing), the folds of the sampled
# cells (blocks of 500 m, 5 folds, seedSpatial 36, seedRandom 1) and the
# baseline forests over the raw covariates (50 trees, learnerSeed 1) at their
# test cells and over the whole grid. Writes chain_expected.txt.
# Run from this folder: Rscript chain_oracle.R   (R 4.2.2, randomForest 4.7-1.1)
suppressMessages(library(randomForest))
s <- read.csv("meuse.csv"); g <- read.csv("meuse_grid.csv")
cell <- sapply(seq_len(nrow(s)), function(i) {
  d <- sqrt((g$x - s$x[i])^2 + (g$y - s$y[i])^2)
  j <- which.min(d)
  if (d[j] <= 30) j else NA
})
ok <- !is.na(cell)
m <- aggregate(s$zinc[ok], by = list(cell = cell[ok]), FUN = mean)
cells <- m$cell; y <- m$x; n <- length(y)
raw <- c("dist", "soil", "ffreq", "part.a", "part.b")
X <- data.frame(dist = g$dist, soil = as.numeric(g$soil), ffreq = as.numeric(g$ffreq),
                part.a = g$part.a, part.b = g$part.b)
gx <- g$x[cells]; gy <- g$y[cells]
lab <- paste0("bx", floor((gx - min(gx)) / 500), "_by", floor((gy - min(gy)) / 500))
k <- 5
set.seed(36); p <- sample(unique(lab))
spatial <- (((seq_along(p) - 1) %% k) + 1)[match(lab, p)]
set.seed(1); random <- sample(rep_len(1:k, n))
fit <- function(train, newdata) {
  set.seed(1)
  f <- randomForest(X[cells[train], raw], y[train], ntree = 50, mtry = 1, nodesize = 5)
  unname(predict(f, newdata))
}
oof <- function(folds) {
  o <- rep(NA_real_, n)
  for (j in 1:k) {
    test <- which(folds == j)
    o[test] <- fit(which(folds != j), X[cells[test], raw])
  }
  o
}
num <- function(v) paste(sprintf("%.17g", v), collapse = " ")
writeLines(c(paste(spatial, collapse = " "), paste(random, collapse = " "), num(oof(spatial)), num(oof(random)),
             num(fit(seq_len(n), X[, raw]))), "chain_expected.txt")
