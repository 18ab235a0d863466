# The nearest meuse grid cell with a value of part.a for each meuse sample,
# base R's which.min (the lowest index on ties) over the haversine distance of
# lon/lat (sphere of 6378137 m) and over the Euclidean distance of RD metres:
#   Rscript testdata/baseline_meuse_fixture.R testdata
# writes testdata/baseline_meuse.csv.
args <- commandArgs(trailingOnly = TRUE)
dir <- args[1]
s <- read.csv(file.path(dir, "meuse_lonlat.csv"))
g <- read.csv(file.path(dir, "meuse_grid_lonlat.csv"), check.names = FALSE)
rad <- pi / 180
hav <- function(lon1, lat1, lon2, lat2) {
  s1 <- sin(0.5 * (lat2 - lat1))
  s2 <- sin(0.5 * (lon2 - lon1))
  h <- pmin(1, s1 * s1 + (s2 * s2) * (cos(lat1) * cos(lat2)))
  c <- atan2(sqrt(h), sqrt(1 - h))
  6378137 * (c + c) / 1000
}
ok <- !is.na(g[["part.a"]])
lonlat <- rd <- numeric(nrow(s))
for (t in seq_len(nrow(s))) {
  d <- hav(rad * s$x[t], rad * s$y[t], rad * g$x, rad * g$y)
  d[!ok] <- Inf
  lonlat[t] <- g[["part.a"]][which.min(d)]
  e <- sqrt((g$rd_y - s$rd_y[t])^2 + (g$rd_x - s$rd_x[t])^2)
  e[!ok] <- Inf
  rd[t] <- g[["part.a"]][which.min(e)]
}
write.csv(data.frame(sda = lonlat, sdo = rd), file.path(dir, "baseline_meuse.csv"), row.names = FALSE)
