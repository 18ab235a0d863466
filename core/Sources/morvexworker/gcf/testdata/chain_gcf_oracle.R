# The GCF forest of the gcf predict step on meuse (y = zinc) over meuse_grid:
# fitted on the sampled cells (nearest centre within 30 m, as chain_oracle.R)
# with the variables the run reports, raw first (chain_gcf_values.csv, written
# by the worker test from the field step's values), 50 trees, learnerSeed 1,
# mtry 1 below 6 variables else floor(p / 3), nodesize 5; predicted at every
# grid cell. Writes chain_gcf_expected.txt.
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
p <- ncol(X)
set.seed(1)
f <- randomForest(X[m$cell, , drop = FALSE], m$x, ntree = 50, mtry = if (p < 6) 1 else floor(p / 3), nodesize = 5)
writeLines(sprintf("%.17g", unname(predict(f, X))), "chain_gcf_expected.txt")
