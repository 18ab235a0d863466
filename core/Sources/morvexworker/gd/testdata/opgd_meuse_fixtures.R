# The opgd figures of the meuse worker test, written in base R from the formulas of
# the q statistic, the discretisation methods (the quantile rule, Jenks natural
# breaks as a dynamic programme), the search, the risk and ecological detectors.
# Run from the repository root: Rscript core/Sources/morvexworker/gd/testdata/opgd_meuse_fixtures.R
m <- read.csv("core/Sources/morvexworker/gd/testdata/meuse.csv")
vars <- c("zinc", "dist", "elev", "om", "ffreq", "soil", "landuse")
m <- m[complete.cases(m[, vars]), ]
y <- m$zinc
qstat <- function(y, s) {
  N <- length(y); K <- max(s, na.rm = TRUE)
  tab <- tabulate(s[!is.na(s)], K); L <- sum(tab >= 1)
  single <- which(tab == 1)
  keep <- is.na(s) | !(s %in% single)
  y2 <- y[keep]; s2 <- s[keep]
  grp <- split(y2, factor(s2, levels = which(tab >= 2)))
  ssw <- sum(sapply(grp, function(g) (length(g) - 1) * var(g)))
  q <- 1 - ssw / ((length(y2) - 1) * var(y2))
  Fv <- (N - L) * q / ((L - 1) * (1 - q))
  mh <- sapply(grp, mean); sh <- sapply(grp, length)
  lambda <- (sum(mh^2) - sum(mh * sqrt(sh))^2 / N) / ((N - 1) * var(y2) / N)
  c(q = q, p = 1 - pf(Fv, L - 1, N - L, ncp = lambda))
}
qrule <- function(v, n) {
  b <- quantile(v, seq(0, 1, length.out = n + 1), names = FALSE)
  u <- length(unique(b)); if (u >= n + 1) return(b); k <- u
  while (u < n + 1) { k <- k + 1; q <- quantile(v, seq(0, 1, length.out = k), names = FALSE); u <- length(unique(q)) }
  unique(q)
}
jenks <- function(v, n) {
  d <- sort(v); N <- length(d); K <- min(length(unique(v)), n)
  S <- matrix(1, N, K); V <- matrix(3.4028234663852886e38, N, K); V[1, ] <- 0
  for (l in 2:N) {
    s1 <- 0; s2 <- 0; w <- 0
    for (mm in 1:l) {
      i <- l - mm + 1; s2 <- s2 + d[i]^2; s1 <- s1 + d[i]; w <- w + 1; cc <- s2 - s1 * s1 / w
      if (i > 1 && K >= 2) for (j in 2:K) if (V[l, j] >= cc + V[i - 1, j - 1]) { S[l, j] <- i; V[l, j] <- cc + V[i - 1, j - 1] }
    }
    S[l, 1] <- 1; V[l, 1] <- cc
  }
  E <- integer(K); E[K] <- N; r <- N
  if (K >= 2) for (j in K:2) { E[j - 1] <- trunc(S[r, j]) - 1; r <- E[j - 1] }
  c(d[1], d[E])
}
brk <- function(x, method, n) switch(method, equal = seq(min(x), max(x), length.out = n + 1), natural = jenks(x, n), quantile = qrule(x, n))
strat <- function(x, b) cut(x, unique(b), right = TRUE, include.lowest = TRUE, dig.lab = 3)
candq <- function(x, method, n) {
  b <- brk(x, method, n)
  if (any(duplicated(b))) return(NA)
  if (min(table(strat(x, b))) < 2) return(NA)
  qstat(y, as.integer(strat(x, b)))[["q"]]
}
methods <- c("equal", "natural", "quantile"); counts <- 3:7
best <- list()
for (v in c("dist", "elev", "om")) {
  x <- m[[v]]; qs <- c(); lab <- c()
  for (me in methods) for (k in counts) { qs <- c(qs, candq(x, me, k)); lab <- c(lab, paste(me, k)) }
  cat(sprintf("// %s: %s\n", v, paste(sprintf("%.17g", qs), collapse = ", ")))
  i <- which(qs == max(qs, na.rm = TRUE))[1]
  me <- methods[(i - 1) %/% 5 + 1]; k <- counts[(i - 1) %% 5 + 1]
  best[[v]] <- strat(x, brk(x, me, k))
  cat(sprintf("// best %s: %s %d\n", v, me, k))
}
codes <- list(dist = as.integer(best$dist), elev = as.integer(best$elev), om = as.integer(best$om),
              ffreq = as.integer(factor(m$ffreq)), soil = as.integer(factor(m$soil)), landuse = as.integer(factor(m$landuse)))
for (v in names(codes)) cat(sprintf("factor %s q %.17g p %.17g\n", v, qstat(y, codes[[v]])[["q"]], qstat(y, codes[[v]])[["p"]]))
ia <- as.integer(factor(paste(codes$dist, codes$elev)))
cat(sprintf("interaction dist elev q12 %.17g\n", qstat(y, ia)[["q"]]))
lv <- levels(best$dist)
t <- t.test(y[codes$dist == 1], y[codes$dist == 2])
cat(sprintf("risk dist %s %s t %.17g df %.17g p %.17g\n", lv[1], lv[2], t$statistic, t$parameter, t$p.value))
g <- y[codes$dist == 1]; n <- length(g); se <- sd(g) / sqrt(n)
cat(sprintf("riskmean dist %s mean %.17g n %d sd %.17g se %.17g lo %.17g hi %.17g\n", lv[1], mean(g), n, sd(g), se,
            mean(g) - se * qt(0.975, n - 1), mean(g) + se * qt(0.975, n - 1)))
q1 <- qstat(y, codes$dist)[["q"]]; q2 <- qstat(y, codes$elev)[["q"]]; N <- length(y)
cc <- qf(0.9, N - 1, N - 1); r <- q2 / q1
Fv <- (1 - q1) / (1 - q2)
cat(sprintf("eco dist elev gd %s F %.17g p %.17g\n", if (r > cc || 1 / r > cc) "Y" else "N", Fv, pf(Fv, N - 1, N - 1, lower.tail = FALSE)))
