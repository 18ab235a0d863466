# Expected GCF sweep columns at 20 cells of meuse_grid and the geocomplexity
# column over the whole grid, written in base R from the field formulas.
# Rscript field_oracle.R meuse_grid.csv field_sweep_expected.csv field_gc_expected.csv
args <- commandArgs(trailingOnly = TRUE)
g <- read.csv(args[1])
x <- g$x; y <- g$y; n <- length(x)
cov <- list(dist = as.numeric(g$dist), soil = as.numeric(g$soil), ffreq = as.numeric(g$ffreq))
buffers <- c(80, 120, 200); vario <- c(120, 200); probs <- seq(0, 1, by = 0.05)
theta <- 2; bins <- 10; d_norm <- 200; k <- 23
cells <- c(1, 2, 3, round(seq(50, 3100, length.out = 17)))

dist_to <- function(i) sqrt((x - x[i])^2 + (y - y[i])^2)
# k nearest other locations, ties by index, ascending index
knn <- lapply(seq_len(n), function(i) {
  d2 <- (x - x[i])^2 + (y - y[i])^2; d2[i] <- Inf
  sort(order(d2, seq_len(n))[1:k])
})
w <- 1 / k
gc_of <- function(z) {
  v <- sapply(seq_len(n), function(a) {
    N <- knn[[a]]
    s <- sum(w * z[N]); p <- 0
    for (h in N) {
      cm <- intersect(N, knn[[h]])
      if (length(cm) > 0) p <- p + sum(w * z[cm]) * (w * z[h]) / length(cm)
    }
    -(s * z[a] + p) / length(N)
  })
  r <- (v - min(v)) / (max(v) - min(v)); r[!is.finite(r)] <- 0; r
}
bincode <- function(v) {
  r <- rank(v) / n
  findInterval(r, seq(0, 1, length.out = bins + 1), left.open = TRUE)
}
scalevar <- function(v) {
  bm <- sapply(buffers, function(b) ave(v, floor(x / b), floor(y / b)))
  s2 <- apply(bm, 1, var); s2[!is.finite(s2)] <- 0; log1p(s2)
}
localz <- function(v) {
  sapply(seq_len(n), function(i) {
    d <- dist_to(i); j <- which(d > 0 & d <= d_norm)
    if (length(j) < 2) return(0)
    s <- sd(v[j]); if (s > 0 && is.finite(s)) (v[i] - mean(v[j])) / s else 0
  })
}
slope <- function(gam, lag, cnt) {
  u <- cnt > 0 & gam > 0 & is.finite(gam) & lag > 0 & is.finite(lag)
  if (sum(u) < 2) return(0)
  G <- log(gam[u] + 1e-9); L <- log(lag[u]); N <- cnt[u]
  Lb <- sum(N * L) / sum(N); Gb <- sum(N * G) / sum(N)
  sll <- sum((L - Lb)^2 * N); if (!(sll > 0 && is.finite(sll))) return(0)
  sum((L - Lb) * N * (G - Gb)) / sll
}
vario_exp <- function(a, v, t) {
  d <- dist_to(a); S <- c(a, which(d > 0 & d <= t))
  if (length(S) < 6) return(0)
  pr <- t(combn(length(S), 2)); e <- S[pr[, 1]]; l <- S[pr[, 2]]
  h <- sqrt((x[l] - x[e])^2 + (y[l] - y[e])^2)
  keep <- h > 0; e <- e[keep]; l <- l[keep]; h <- h[keep]
  inb <- h <= t
  if (length(h) < 4 || sum(inb) < 4) return(0)
  code <- findInterval(h[inb], seq(0, t, length.out = 5), left.open = TRUE)
  gam <- 0.5 * (v[l[inb]] - v[e[inb]])^2
  cnt <- tabulate(code, 4)
  lag <- sapply(1:4, function(b) if (cnt[b] > 0) mean(h[inb][code == b]) else 0)
  gm <- sapply(1:4, function(b) if (cnt[b] > 0) mean(gam[code == b]) else 0)
  slope(gm, lag, cnt)
}
sweep <- matrix(0, length(cells), 0)
quant <- matrix(0, length(cells), 0)
gcs <- NULL
for (nm in names(cov)) {
  v <- cov[[nm]]
  vv <- var(v); tol <- 1e-9 + 0.001 * mad(v); codes <- bincode(v)
  z <- (v - mean(v)) / sd(v); gc <- gc_of(z); gcs <- cbind(gcs, gc)
  sv <- scalevar(v); lz <- localz(v)
  blk <- matrix(0, length(cells), 8 * 3 + 2 + 2)
  qs <- matrix(0, length(cells), 3 * length(probs))
  for (ci in seq_along(cells)) {
    a <- cells[ci]; d <- dist_to(a)
    for (b in 1:3) {
      r <- buffers[b]; ex <- which(d > 0 & d <= r); inc <- which(d <= r); m <- length(ex); u <- v[ex]
      lisa <- 0; geary <- 0; lvar <- 0; qe <- 0; pz <- 0; nz <- 0; pm <- 0; nmad <- 0
      if (m > 0) {
        lisa <- lz[a] * mean(lz[ex]); if (!is.finite(lisa)) lisa <- 0
        geary <- mean((v[a] - u)^2); if (vv > 0 && is.finite(vv)) geary <- geary / vv
      }
      if (m > 1) {
        s2 <- var(u); if (!is.finite(s2)) s2 <- 0; lvar <- log1p(s2)
        f <- tabulate(codes[ex], bins) / m; f <- f[f > 0]; qe <- -sum(f * log(f)) / log(bins)
        sdv <- sd(u)
        if (sdv > 0 && is.finite(sdv)) { zz <- (u - mean(u)) / sdv; pz <- sum(abs(zz[zz > theta])); nz <- sum(abs(zz[zz < -theta])) }
        med <- median(u); sc <- max(tol, mad(u)); rr <- (u - med) / sc
        pm <- sum(abs(rr[rr > theta])); nmad <- sum(abs(rr[rr < -theta]))
      }
      blk[ci, c(b, 3 + b, 6 + b, 9 + b, 16 + b, 19 + b, 22 + b, 25 + b)] <- c(lisa, geary, lvar, qe, pz, nz, pm, nmad)
      qs[ci, (b - 1) * length(probs) + seq_along(probs)] <- quantile(v[inc], probs, type = 7, names = FALSE)
    }
    blk[ci, 13] <- gc[a]; blk[ci, 14] <- sv[a]
    blk[ci, 15] <- vario_exp(a, v, 120); blk[ci, 16] <- vario_exp(a, v, 200)
  }
  sweep <- cbind(sweep, blk); quant <- cbind(quant, qs)
}
out <- cbind(cell = cells - 1, sweep, quant)
write.table(matrix(sprintf("%.17g", out), nrow(out)), args[2], sep = ",", quote = FALSE, row.names = FALSE, col.names = FALSE)
write.table(matrix(sprintf("%.17g", gcs), nrow(gcs)), args[3], sep = ",", quote = FALSE, row.names = FALSE, col.names = FALSE)
