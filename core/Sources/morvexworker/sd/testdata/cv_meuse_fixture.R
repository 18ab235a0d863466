# Grid prediction of the sdo "cv" step on the meuse samples and grid (RD metres),
# base R and randomForest (R 4.2.2, randomForest 4.7-1.1):
#   Rscript testdata/cv_meuse_fixture.R testdata
# writes testdata/cv_meuse_sdo.csv for every 31st grid cell (0-based "cell"):
# the selected count variables at the cell (dist within 230.5 m, part.a within
# 450.5 m), computed as testdata/sdo_meuse_fixture.R
# does at the samples (cells strictly within the radius with a finite value,
# at least min_cells = 10 of them, sd > 0, z > s positive and z < -s negative,
# s = 2), and the predictions
#   set.seed(1); predict(randomForest(X[, vars], log(zinc), ntree = 100, mtry = 1, nodesize = 5), G[, vars])
# of the raw covariate alone (pred_base) and of the run's selected variables
# (pred_sdo), trained on all 155 samples. Counts are integers, so the forests
# see exactly the predictors the worker computes. The response is log(zinc):
# with zinc itself, whose integer values tie split gains exactly, R and the
# worker's forest part on a few splits.
suppressMessages(library(randomForest))
args <- commandArgs(trailingOnly = TRUE)
dir <- args[1]
s <- read.csv(file.path(dir, "meuse_lonlat.csv"))
g <- read.csv(file.path(dir, "meuse_grid_lonlat.csv"), check.names = FALSE)
r <- c(dist = 230.5, part.a = 450.5)
thr <- 2
min_cells <- 10
counts <- function(tx, ty) {
  out <- matrix(0, length(tx), 4, dimnames = list(NULL, c("dist_p_b230.5", "dist_n_b230.5", "part.a_p_b450.5", "part.a_n_b450.5")))
  for (t in seq_along(tx)) {
    d <- sqrt((g$rd_y - ty[t])^2 + (g$rd_x - tx[t])^2)
    stopifnot(all(abs(d - r[["dist"]]) > 1e-9), all(abs(d - r[["part.a"]]) > 1e-9))
    k <- 0
    for (cv in c("dist", "part.a")) {
      v <- g[[cv]][d < r[[cv]] & is.finite(g[[cv]])]
      k <- k + 2
      if (length(v) < min_cells || length(v) < 2) next
      sdv <- sd(v)
      if (sdv == 0 || !is.finite(sdv)) next
      z <- (v - mean(v)) / sdv
      stopifnot(all(abs(abs(z) - thr) > 1e-9))
      out[t, k - 1] <- sum(z > thr)
      out[t, k] <- -sum(z < -thr)
    }
  }
  out
}
cells <- seq(1, nrow(g), by = 31)
X <- data.frame(dist = s$dist, counts(s$rd_x, s$rd_y), check.names = FALSE)
G <- data.frame(dist = g$dist[cells], counts(g$rd_x[cells], g$rd_y[cells]), check.names = FALSE)
fit <- function(vars) {
  set.seed(1)
  f <- randomForest(X[, vars, drop = FALSE], log(s$zinc), ntree = 100, mtry = 1, nodesize = 5)
  predict(f, G[, vars, drop = FALSE])
}
base <- fit("dist")
model <- fit(names(X))
out <- data.frame(cell = cells - 1, G[, -1], pred_base = sprintf("%.17g", base), pred_sdo = sprintf("%.17g", model),
                  check.names = FALSE)
write.csv(out, file.path(dir, "cv_meuse_sdo.csv"), quote = FALSE, row.names = FALSE)
