# The candidate variables of the gcf tutorial's field step (covariate dist,
# buffers 160, 240 and 400, the fine band 160, the broad band 400, dNorm 400,
# theta 2, 10 entropy bins, quantile levels 0, 0.05, ..., 1, 23 neighbours of
# geocomplexity), recomputed in base R from their definitions at a spread of
# every grid cell, for the candidates of the tutorial's reference table
# candidates.csv; writes them into the folder named first.
# Run from tools/gcf/tutorial:
#   Rscript gcf_tutorial_field.R ../../../bridge/app/host/testdata   (R 4.2.2)
out <- commandArgs(trailingOnly = TRUE)[1]
g <- read.csv("meuse_grid.csv")
x <- g$x; y <- g$y; v <- g$dist; n <- length(x)
buffers <- c(160, 240, 400); fine <- 160; broad <- 400; d_norm <- 400
theta <- 2; bins <- 10; probs <- seq(0, 1, by = 0.05); k <- 23

dist_to <- function(i) sqrt((x - x[i])^2 + (y - y[i])^2)
knn <- lapply(seq_len(n), function(i) {
  d2 <- (x - x[i])^2 + (y - y[i])^2; d2[i] <- Inf
  sort(order(d2, seq_len(n))[1:k])
})
w <- 1 / k
z <- (v - mean(v)) / sd(v)
gcv <- sapply(seq_len(n), function(a) {
  N <- knn[[a]]; s <- sum(w * z[N]); p <- 0
  for (h in N) {
    cm <- intersect(N, knn[[h]])
    if (length(cm) > 0) p <- p + sum(w * z[cm]) * (w * z[h]) / length(cm)
  }
  -(s * z[a] + p) / length(N)
})
gc <- (gcv - min(gcv)) / (max(gcv) - min(gcv))
codes <- findInterval(rank(v) / n, seq(0, 1, length.out = bins + 1), left.open = TRUE)
bm <- sapply(buffers, function(b) ave(v, floor(x / b), floor(y / b)))
scalevar <- log1p(apply(bm, 1, var))
lz <- sapply(seq_len(n), function(i) {
  d <- dist_to(i); j <- which(d > 0 & d <= d_norm)
  if (length(j) < 2) return(0)
  s <- sd(v[j]); if (s > 0) (v[i] - mean(v[j])) / s else 0
})
vv <- var(v); tol <- 1e-9 + 0.001 * mad(v)
# The levels nearest 0.1, 0.25, 0.5, 0.75 and 0.9 (the lower one on a tie).
near <- sapply(c(0.1, 0.25, 0.5, 0.75, 0.9), function(t) which.min(abs(probs - t)))
at <- function(a, r) {
  d <- dist_to(a); ex <- which(d > 0 & d <= r); u <- v[ex]; m <- length(ex)
  q <- quantile(v[d <= r], probs[near], type = 7, names = FALSE)
  D <- c(med = q[3], iqr = q[4] - q[2], lotail = q[1], hitail = q[5], skew = (q[5] + q[1]) - (q[3] + q[3]))
  P <- c(lisa = 0, geary = 0, lvar = 0, qentropy = 0, pz = 0, nz = 0, pm = 0, nm = 0)
  if (m > 0) {
    P["lisa"] <- lz[a] * mean(lz[ex])
    P["geary"] <- mean((v[a] - u)^2) / vv
  }
  if (m > 1) {
    P["lvar"] <- log1p(var(u))
    f <- tabulate(codes[ex], bins) / m; f <- f[f > 0]; P["qentropy"] <- -sum(f * log(f)) / log(bins)
    s <- sd(u)
    if (s > 0) { zz <- (u - mean(u)) / s; P["pz"] <- sum(abs(zz[zz > theta])); P["nz"] <- sum(abs(zz[zz < -theta])) }
    rr <- (u - median(u)) / max(tol, mad(u))
    P["pm"] <- sum(abs(rr[rr > theta])); P["nm"] <- sum(abs(rr[rr < -theta]))
  }
  list(D = D, P = P)
}
t <- data.frame(x = x, y = y, dist = v)
cols <- t(sapply(seq_len(n), function(a) {
  f <- at(a, fine); b <- at(a, broad)
  c(f$D[["med"]], f$P[["lisa"]], b$P[["lisa"]], gc[a], f$P[["lvar"]])
}))
t$dist_D_fine_med <- cols[, 1]; t$dist_P_lisa_fine <- cols[, 2]; t$dist_P_lisa_broad <- cols[, 3]
t$dist_P_gc <- cols[, 4]; t$dist_P_lvar_fine <- cols[, 5]
t[-(1:2)] <- lapply(t[-(1:2)], function(v) sprintf("%.17g", v))
write.csv(t, file.path(out, "gcf_tutorial_candidates.csv"), row.names = FALSE, quote = FALSE)
