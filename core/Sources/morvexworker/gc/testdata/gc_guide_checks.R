# The samples and neighbours that the tutorial's guide names (R 4.2.2, spdep):
#   Rscript core/Sources/morvexworker/gc/testdata/gc_guide_checks.R   (from the source folder)
suppressMessages(library(spdep))
g <- read.csv("tools/gc/tutorial/gc.csv"); ll <- read.csv("tools/lisp/tutorial/meuse.csv")
stopifnot(all(g$zinc == ll$zinc))
cc <- !is.na(g$om); g <- g[cc, ]; ll <- ll[cc, ]
nb <- knearneigh(cbind(ll$lon, ll$lat), k = 6, longlat = TRUE)$nn
for (v in c("GC_zinc", "GC_om")) for (t in c(0, 1)) {
  i <- which(g[[v]] == t); var <- sub("GC_", "", v)
  cat(v, t, "at", g$x[i], g$y[i], var, g[[var]][i], "neighbours", sort(g[[var]][nb[i, ]], decreasing = TRUE), "\n")
}
for (v in c("GC_zinc", "GC_om")) cat(v, quantile(g[[v]], c(.25, .5, .75)), "below 0.5:", sum(g[[v]] < 0.5), "\n")
