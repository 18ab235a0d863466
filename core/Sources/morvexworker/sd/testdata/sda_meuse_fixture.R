# SDA values of the meuse samples over the meuse grid, from base R:
#   Rscript testdata/sda_meuse_fixture.R testdata
# writes testdata/sda_meuse.csv, one column per covariate, radius (km) and level,
# named covariate|radius|level, each value of a target the type-7 quantile of the
# grid values strictly within the radius (great circle, sphere of 6378137 m).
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
radii <- c(0.15, 0.3)
levels <- c(0, 0.1, 0.5, 0.9, 1)
covs <- c("dist", "part.a")
out <- list()
for (cv in covs) for (r in radii) for (tau in levels) out[[paste(cv, r, tau, sep = "|")]] <- numeric(nrow(s))
for (t in seq_len(nrow(s))) {
  d <- hav(rad * s$x[t], rad * s$y[t], rad * g$x, rad * g$y)
  stopifnot(all(abs(d - 0.15) > 1e-9), all(abs(d - 0.3) > 1e-9))
  for (cv in covs) for (r in radii) {
    v <- g[[cv]][d < r & !is.na(g[[cv]])]
    q <- if (length(v) == 0) rep(NA_real_, length(levels)) else quantile(v, levels, type = 7, names = FALSE)
    for (i in seq_along(levels)) out[[paste(cv, r, levels[i], sep = "|")]][t] <- q[i]
  }
}
m <- sapply(out, function(x) ifelse(is.na(x), "NA", sprintf("%.17g", x)))
colnames(m) <- names(out)
write.table(m, file.path(dir, "sda_meuse.csv"), sep = ",", quote = FALSE, row.names = FALSE)
