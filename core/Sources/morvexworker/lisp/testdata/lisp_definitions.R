# The LISP classing, the q statistic of the geographical detector and the tree
# zones, written in base R and rpart from their definitions; sourced by the
# fixture scripts of this folder. The detector's p value is
# 1 - pf(F, ..., ncp, lower.tail = TRUE) in double arithmetic, as the q
# statistic defines it, unless `upper` is set: R's pf(..., lower.tail = FALSE)
# subtracts in long double and differs near 1e-16 absolute.
suppressMessages(library(rpart))
upper <- FALSE
classes <- function(x, k) {
  br <- unique(quantile(x, seq(0, 1, length.out = k + 1), names = FALSE))
  if (length(br) < 3) {
    if (length(unique(x)) < 2) return(NULL)
    br <- unique(c(min(x), median(x), max(x)))
    if (length(br) < 3) return(NULL)
  }
  br <- sort(br)
  list(codes = .bincode(x, br, TRUE, TRUE), count = length(br) - 1)
}

detector <- function(y, codes, K) {
  N <- length(y)
  inside <- !is.na(codes) & codes >= 1 & codes <= K
  counts <- tabulate(codes[inside], K)
  nonempty <- which(counts >= 1)
  d <- length(nonempty)
  if (d < 2 || N <= d) return(c(NA, NA))
  dense <- ifelse(inside, match(codes, nonempty), NA)
  sizes <- tabulate(dense[!is.na(dense)], d)
  yv <- y; dc <- dense; Kp <- d; s <- sizes
  if (any(sizes == 1)) {
    keep <- is.na(dense) | sizes[ifelse(is.na(dense), 1, dense)] != 1
    kept <- which(sizes >= 2)
    yv <- y[keep]; dc <- match(dense[keep], kept); Kp <- length(kept)
    s <- tabulate(dc[!is.na(dc)], Kp)
    if (Kp < 1 || length(yv) < 2) return(c(NA, NA))
  }
  sst <- (length(yv) - 1) * var(yv)
  if (!(sst > 0 && is.finite(sst))) return(c(NA, NA))
  ssw <- rep(NA_real_, Kp); mh <- rep(NA_real_, Kp)
  for (h in seq_len(Kp)) {
    g <- yv[!is.na(dc) & dc == h]
    if (length(g)) { ssw[h] <- (length(g) - 1) * var(g); mh[h] <- mean(g) }
  }
  q <- 1 - sum(ssw, na.rm = TRUE) / sst
  F <- (N - d) * q / ((1 - q) * (d - 1))
  lambda <- (sum(mh^2) - sum(mh * sqrt(s))^2 / N) / ((N - 1) * var(yv) / N)
  c(q, if (upper) pf(F, d - 1, N - d, ncp = lambda, lower.tail = FALSE)
       else 1 - pf(F, d - 1, N - d, ncp = lambda, lower.tail = TRUE))
}
finite <- function(qp) c(if (is.finite(qp[1])) qp[1] else 0, if (is.finite(qp[2])) qp[2] else 1)
single <- function(y, x, k) {
  a <- classes(x, k); if (is.null(a)) return(c(0, 1))
  finite(detector(y, a$codes, a$count))
}
pair <- function(y, xa, xb, k) {
  a <- classes(xa, k); if (is.null(a)) return(c(0, 1))
  b <- classes(xb, k); if (is.null(b)) return(c(0, 1))
  finite(detector(y, (a$codes - 1) * 9 + b$codes, 9 * a$count))
}
control <- function(xval) rpart.control(cp = 0.01, maxcompete = 4, maxsurrogate = 5,
                                        usesurrogate = 2, surrogatestyle = 0, maxdepth = 30,
                                        xval = xval)
# Zone codes: the leaf numbers as text in byte order (radix sorts in the C locale).
zones <- function(where) match(as.character(where), sort(unique(as.character(where)), method = "radix"))
