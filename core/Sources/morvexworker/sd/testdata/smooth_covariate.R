# Adds the column "smooth" to meuse_grid_lonlat.csv: a smooth surface over the
# RD metres with a little noise, set.seed(1), so the SDO sums see continuous
# values beside dist:
#   Rscript testdata/smooth_covariate.R testdata   (after meuse_lonlat.sh)
args <- commandArgs(trailingOnly = TRUE)
path <- file.path(args[1], "meuse_grid_lonlat.csv")
g <- read.csv(path, check.names = FALSE, colClasses = "character")
set.seed(1)
x <- as.numeric(g$rd_x)
y <- as.numeric(g$rd_y)
smooth <- sin((x - 178000) / 600) + cos((y - 330000) / 900) + rnorm(nrow(g), 0, 0.1)
g$smooth <- sprintf("%.17g", smooth)
write.csv(g, path, row.names = FALSE, quote = FALSE)
