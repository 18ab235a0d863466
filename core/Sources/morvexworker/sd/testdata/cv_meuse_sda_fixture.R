# Grid prediction of the sda "cv" step on the meuse samples and grid (lon/lat),
# base R and randomForest (R 4.2.2, randomForest 4.7-1.1):
#   Rscript testdata/cv_meuse_sda_fixture.R testdata
# writes testdata/cv_meuse_sda.csv for every 31st grid cell (0-based "cell"):
# the run's selected variables at the cell, each the smallest grid value
# (quantile 0) strictly within 0.15 km (great circle, sphere of 6378137 m, as
# testdata/sda_meuse_fixture.R measures it), and the predictions
#   set.seed(1); predict(randomForest(X[, vars], log(zinc), ntree = 100, mtry = 1, nodesize = 5), G[, vars])
# of the raw covariate alone (pred_base) and of dist with the selected variables
# (pred_sda), trained on all 155 samples. Minima are grid values themselves, so
# the forests see exactly the predictors the worker computes.
suppressMessages(library(randomForest))
args <- commandArgs(trailingOnly = TRUE)
dir <- args[1]
s <- read.csv(file.path(dir, "meuse_lonlat.csv"))
g <- read.csv(file.path(dir, "meuse_grid_lonlat.csv"), check.names = FALSE)
rad <- pi / 180
hav <- function(lon1, lat1, lon2, lat2) {
  s1 <- sin(0.5 * (lat2 - lat1))
  s2 <- sin(0.5 * (lon2 - lon1))
  h <- s1 * s1 + (s2 * s2) * (cos(lat1) * cos(lat2))
  h <- pmin(1, h)
  c <- atan2(sqrt(h), sqrt(1 - h))
  6378137 * (c + c) / 1000
}
r <- 0.15
minima <- function(tx, ty) {
  out <- matrix(NA_real_, length(tx), 2, dimnames = list(NULL, c("dist_b0.15t0", "part.a_b0.15t0")))
  for (t in seq_along(tx)) {
    d <- hav(rad * tx[t], rad * ty[t], rad * g$x, rad * g$y)
    stopifnot(all(abs(d - r) > 1e-9))
    for (k in 1:2) {
      v <- g[[c("dist", "part.a")[k]]][d < r & !is.na(g[[c("dist", "part.a")[k]]])]
      if (length(v) > 0) out[t, k] <- quantile(v, 0, type = 7, names = FALSE)
    }
  }
  out
}
cells <- seq(1, nrow(g), by = 31)
X <- data.frame(dist = s$dist, minima(s$x, s$y), check.names = FALSE)
G <- data.frame(dist = g$dist[cells], minima(g$x[cells], g$y[cells]), check.names = FALSE)
stopifnot(all(is.finite(as.matrix(X))), all(is.finite(as.matrix(G))))
fit <- function(vars) {
  set.seed(1)
  f <- randomForest(X[, vars, drop = FALSE], log(s$zinc), ntree = 100, mtry = 1, nodesize = 5)
  predict(f, G[, vars, drop = FALSE])
}
base <- fit("dist")
model <- fit(names(X))
num <- function(v) sprintf("%.17g", v)
out <- data.frame(cell = cells - 1, num(G[, 2]), num(G[, 3]), pred_base = num(base), pred_sda = num(model))
names(out)[2:3] <- colnames(G)[2:3]
write.csv(out, file.path(dir, "cv_meuse_sda.csv"), quote = FALSE, row.names = FALSE)
