# The figures that the tutorial's guide quotes beyond its reference tables
# (R 4.2.2, rpart 4.1.19, sp), with the definitions of lisp_definitions.R:
#   cd core/Sources/morvexworker/lisp/testdata && Rscript lisp_guide_checks.R
# prints: max D 4.440692; windows at 2 x practical range: 146 of 153 hold all;
# window 1 (45 samples): omega0 q 0.787, F p 1.8e-10, permutation p 0.001,
# mean q of the tree zones over 999 shuffles 0.229, elev's 0.068; elev's
# global q with 4 classes 0.398 (5 classes: 0.374); windows of 32 to 105 samples,
# null q of 4 classes 0.0407 in the windows and 0.0197 globally; pair cells 12 to 16
# (dist x elev, null q 0.191) and 11 to 16 (dist x om, null q 0.174).
suppressMessages(library(sp))
source("lisp_definitions.R")
m <- read.csv("../../dsi/testdata/meuse_lonlat.csv")
cc <- m[complete.cases(m), ]
D <- spDists(cbind(cc$lon, cc$lat), longlat = TRUE)
cat("max D", max(D), "\n")
w43 <- rowSums(D <= 2 * 3 * 0.71957608014493002)
cat("windows at 2 x practical range: min", min(w43), "median", median(w43), "all 153:", sum(w43 == 153), "\n")
om0 <- function(d) { w <- rpart(zinc ~ dist + elev + om, data = d, control = control(0))$where
  if (length(unique(w)) < 2) c(0, 1) else { z <- zones(w); finite(detector(d$zinc, z, max(z))) } }
set.seed(1)
for (i in 1) {
  d <- cc[D[i, ] <= 1.4208, ]
  obs <- om0(d); el <- single(d$zinc, d$elev, 4)
  perm <- replicate(999, { e <- d; e$zinc <- sample(e$zinc); c(om0(e)[1], single(e$zinc, e$elev, 4)[1]) })
  cat("window", i, "n", nrow(d), "omega0 q", obs[1], "F p", obs[2], "perm p", (1 + sum(perm[1, ] >= obs[1])) / 1000,
      "null q mean", mean(perm[1, ]), "| elev q", el[1], "F p", el[2], "perm p", (1 + sum(perm[2, ] >= el[1])) / 1000,
      "null q mean", mean(perm[2,]), "\n")
}
for (v in c("dist", "elev", "om")) cat(v, "global q, 4 classes", single(cc$zinc, cc[[v]], 4)[1], "\n")
nw <- rowSums(D <= 1.4208)
cat("windows n", min(nw), "to", max(nw), "null q of 4 classes: windows", mean(3 / (nw - 1)), "global", 3 / (nrow(cc) - 1), "\n")
for (v in c("elev", "om")) {
  occ <- sapply(seq_len(nrow(cc)), function(i) { d <- cc[D[i, ] <= 1.4208, ]; a <- classes(d$dist, 4); b <- classes(d[[v]], 4)
    length(unique((a$codes - 1) * 9 + b$codes)) })
  cat("pair dist x", v, "occupied cells", min(occ), "to", max(occ), "null q", mean((occ - 1) / (nw - 1)), "\n")
}
