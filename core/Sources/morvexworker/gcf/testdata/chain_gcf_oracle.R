# The GCF forests of the gcf predict step on meuse (y = zinc) over meuse_grid:
# the sampled cells as chain_oracle.R matches them (nearest centre within 30 m),
# the variables of each model from chain_gcf_models.txt (one line per model:
# "grid 0" for the forest on all sampled cells, else the partition and the
# fold, then the variables, raw first) and their values from
# chain_gcf_values.csv, both written by the worker test from the field step's
# output and the run's selections; the folds from chain_expected.txt. 50 trees,
# learnerSeed 1, mtry 1 below 6 variables else floor(p / 3), nodesize 5.
# Writes chain_gcf_expected.txt: the grid forest at every grid cell, then the
# out-of-fold predictions of the spatial and then the random partition.
# Run from this folder: Rscript chain_gcf_oracle.R   (R 4.2.2, randomForest 4.7-1.1)
suppressMessages(library(randomForest))
s <- read.csv("meuse.csv"); g <- read.csv("meuse_grid.csv")
X <- read.csv("chain_gcf_values.csv", check.names = FALSE)
cell <- sapply(seq_len(nrow(s)), function(i) {
  d <- sqrt((g$x - s$x[i])^2 + (g$y - s$y[i])^2)
  j <- which.min(d)
  if (d[j] <= 30) j else NA
})
ok <- !is.na(cell)
m <- aggregate(s$zinc[ok], by = list(cell = cell[ok]), FUN = mean)
cells <- m$cell; y <- m$x; n <- length(y)
folds <- lapply(strsplit(readLines("chain_expected.txt")[1:2], " "), as.integer)
names(folds) <- c("spatial", "random")
fit <- function(vars, train, newdata) {
  p <- length(vars)
  set.seed(1)
  f <- randomForest(X[cells[train], vars, drop = FALSE], y[train], ntree = 50,
                    mtry = if (p < 6) 1 else floor(p / 3), nodesize = 5)
  unname(predict(f, newdata[, vars, drop = FALSE]))
}
oof <- list(spatial = rep(NA_real_, n), random = rep(NA_real_, n))
grid <- NULL
for (line in strsplit(readLines("chain_gcf_models.txt"), " ")) {
  vars <- line[-(1:2)]
  if (line[1] == "grid") {
    grid <- fit(vars, seq_len(n), X)
  } else {
    test <- which(folds[[line[1]]] == as.integer(line[2]))
    oof[[line[1]]][test] <- fit(vars, which(folds[[line[1]]] != as.integer(line[2])), X[cells[test], ])
  }
}
writeLines(sprintf("%.17g", c(grid, oof$spatial, oof$random)), "chain_gcf_expected.txt")
