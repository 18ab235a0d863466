# Brute-force matching of the meuse samples to the meuse_grid cell centres: the
# nearest centre within 0.75 x the grid spacing (40 m, so 30 m), then the mean
# zinc per cell with aggregate(). Rscript match_oracle.R
s <- read.csv("meuse.csv"); g <- read.csv("meuse_grid.csv")
cell <- sapply(seq_len(nrow(s)), function(i) {
  d <- sqrt((g$x - s$x[i])^2 + (g$y - s$y[i])^2)
  j <- which.min(d)
  if (d[j] <= 30) j else NA
})
ok <- !is.na(cell)
m <- aggregate(s$zinc[ok], by = list(cell = cell[ok]), FUN = mean)
n <- aggregate(s$zinc[ok], by = list(cell = cell[ok]), FUN = length)
cat(nrow(m), sum(!ok), sum(n$x > 1), "\n")
cat(sprintf("%d:%.17g", m$cell, m$x), sep = "\n")
