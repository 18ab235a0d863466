# SDO variables of the meuse samples over the meuse grid (RD metres), base R:
#   Rscript testdata/sdo_meuse_fixture.R testdata
# (smooth: testdata/smooth_covariate.R) writes testdata/sdo_meuse.csv, one column per statistic, covariate, radius (m)
# and sign, named statistic|covariate|radius|sign: the cells strictly within the
# radius with a finite value, when there are at least min_cells = 10 of them and
# their sd is positive, standardised among themselves; z > s counts as a
# positive outlier and z < -s as a negative one, s = 1.5.
args <- commandArgs(trailingOnly = TRUE)
dir <- args[1]
s <- read.csv(file.path(dir, "meuse_lonlat.csv"))
g <- read.csv(file.path(dir, "meuse_grid_lonlat.csv"), check.names = FALSE)
radii <- c(200, 400)
covs <- c("dist", "part.a", "smooth")
stats <- c("zsum", "rawsum", "count")
thr <- 1.5
min_cells <- 10
out <- list()
for (st in stats) for (cv in covs) for (r in radii) for (sg in c("p", "n"))
  out[[paste(st, cv, r, sg, sep = "|")]] <- numeric(nrow(s))
for (t in seq_len(nrow(s))) {
  d <- sqrt((g$rd_y - s$rd_y[t])^2 + (g$rd_x - s$rd_x[t])^2)
  stopifnot(all(abs(d - 200) > 1e-9), all(abs(d - 400) > 1e-9))
  for (cv in covs) for (r in radii) {
    v <- g[[cv]][d < r & is.finite(g[[cv]])]
    if (length(v) < min_cells || length(v) < 2) next
    m <- mean(v)
    sdv <- sd(v)
    if (sdv == 0 || !is.finite(sdv)) next
    z <- (v - m) / sdv
    stopifnot(all(abs(abs(z) - thr) > 1e-9))
    pos <- z > thr
    neg <- !pos & z < -thr
    for (st in stats) {
      key <- function(sg) paste(st, cv, r, sg, sep = "|")
      if (st == "count") {
        out[[key("p")]][t] <- sum(pos)
        out[[key("n")]][t] <- -sum(neg)
      } else {
        contrib <- if (st == "rawsum") v - m else z
        out[[key("p")]][t] <- sum(contrib[pos])
        out[[key("n")]][t] <- sum(contrib[neg])
      }
    }
  }
}
m <- sapply(out, function(x) sprintf("%.17g", x))
colnames(m) <- names(out)
write.table(m, file.path(dir, "sdo_meuse.csv"), sep = ",", quote = FALSE, row.names = FALSE)
