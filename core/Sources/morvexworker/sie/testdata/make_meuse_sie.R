# Fixtures of the SIE tests, from base R only, written from the method's own
# rules (grid breaks by seq, codes by cut with the lowest break included,
# equal-frequency bins by type-7 quantiles, mutual information by table).
#   Rscript make_meuse_sie.R /work/shared/data/meuse.csv
# writes meuse_sie.csv (the data), meuse_sie_codes.csv (per-row codes) and
# meuse_sie_rows.csv (per-scale rows, E and R^2).
args <- commandArgs(TRUE)
meuse <- read.csv(args[1])
n <- nrow(meuse)

m1 <- unname(fitted(lm(zinc ~ dist + elev, meuse)))
m2 <- unname(fitted(lm(zinc ~ dist, meuse)))
m3 <- unname(predict(lm(zinc ~ dist + om, meuse), meuse))  # NA where om is NA
set.seed(1)
fold <- sample(rep(1:5, length.out = n))

num <- function(v) ifelse(is.na(v), "NA", sprintf("%.17g", v))
data <- data.frame(x = num(meuse$x), y = num(meuse$y), zinc = num(meuse$zinc),
                   ffreq = meuse$ffreq, m1 = num(m1), m2 = num(m2), m3 = num(m3),
                   fold = fold)
write.csv(data, "meuse_sie.csv", row.names = FALSE, quote = FALSE)
# Everything below reads the predictions back from their texts, as the tests do.
d <- read.csv("meuse_sie.csv")

axis_codes <- function(v, g) {
  b <- seq(min(v), max(v), length.out = g + 1)
  as.integer(cut(v, b, include.lowest = TRUE))
}
grid_cells <- function(x, y, g) {
  xc <- axis_codes(x, g)
  yc <- axis_codes(y, g)
  key <- (yc - 1) * g + xc            # row first, then column
  list(x = xc, y = yc, cell = match(key, sort(unique(key))))
}
quantile_bins <- function(v, nb) {
  b <- quantile(v, seq(0, 1, length.out = nb + 1), type = 7, na.rm = TRUE, names = FALSE)
  if (anyDuplicated(b)) stop("ties")
  as.integer(cut(v, b, include.lowest = TRUE))
}
mi <- function(a, b) {
  t <- table(a, b)
  p <- t / sum(t)
  r <- rowSums(p)
  cs <- colSums(p)
  nz <- p > 0
  sum(p[nz] * log(p[nz] / outer(r, cs)[nz]))
}
sie <- function(y, yhat, x, yc, nbins, scales, tau) {
  yb <- quantile_bins(y, nbins)
  eb <- quantile_bins(y - yhat, nbins)
  rows <- NULL
  for (g in scales) {
    gc <- grid_cells(x, yc, g)
    iy <- mi(yb, gc$cell)
    ie <- mi(eb, gc$cell)
    er <- if (iy < 1e-10) 0 else 1 - ie / iy
    er <- max(min(er, 1), 0)
    k <- length(unique(gc$cell))
    rows <- rbind(rows, data.frame(n_grid = g, cells = k, I_Y_S = iy, I_e_S = ie, E_r = er,
                                   bias = (nbins - 1) * (k - 1) / (2 * length(y))))
  }
  w <- exp((rows$I_Y_S - max(rows$I_Y_S)) / tau)
  rows$weight <- w / sum(w)
  rows$E <- sum(rows$weight * rows$E_r)
  rows$R2 <- 1 - sum((y - yhat)^2) / sum((y - mean(y))^2)
  rows
}

configs <- list(default = list(nbins = 20, scales = c(4, 6, 8, 10), tau = 1),
                small = list(nbins = 5, scales = c(3, 5, 4), tau = 1))
codes <- data.frame(row = seq_len(n))
rows <- NULL
for (cn in names(configs)) {
  cf <- configs[[cn]]
  codes[[paste0("ybin_", cf$nbins)]] <- quantile_bins(d$zinc, cf$nbins)
  for (m in c("m1", "m2")) {
    codes[[paste0("ebin_", m, "_", cf$nbins)]] <- quantile_bins(d$zinc - d[[m]], cf$nbins)
    r <- sie(d$zinc, d[[m]], d$x, d$y, cf$nbins, cf$scales, cf$tau)
    rows <- rbind(rows, cbind(config = cn, model = m, r))
  }
}
for (g in sort(unique(unlist(lapply(configs, `[[`, "scales"))))) {
  gc <- grid_cells(d$x, d$y, g)
  codes[[paste0("x_", g)]] <- gc$x
  codes[[paste0("y_", g)]] <- gc$y
  codes[[paste0("cell_", g)]] <- gc$cell
}
write.csv(codes, "meuse_sie_codes.csv", row.names = FALSE, quote = FALSE)
for (col in c("I_Y_S", "I_e_S", "E_r", "bias", "weight", "E", "R2")) rows[[col]] <- num(rows[[col]])
write.csv(rows, "meuse_sie_rows.csv", row.names = FALSE, quote = FALSE)

# The whole run: models grouped by their missing predictions, each evaluated on
# its group's rows and on each fold left in its group; summaries per model.
run_sie <- function(d, models, fold, nbins, scales, tau) {
  sie_rows <- NULL; profile <- NULL; folds <- NULL
  for (m in models) {
    keep <- !is.na(d[[m]])
    y <- d$zinc[keep]; f <- d[[m]][keep]; x <- d$x[keep]; yc <- d$y[keep]
    all <- sie(y, f, x, yc, nbins, scales, tau)
    profile <- rbind(profile, cbind(model = m, all[, c("n_grid", "cells", "I_Y_S", "I_e_S",
                                                      "E_r", "bias", "weight")]))
    fv <- fold[keep]
    fE <- c(); fR <- c()
    for (v in sort(unique(fv[!is.na(fv)]))) {
      r <- which(fv == v)
      s <- sie(y[r], f[r], x[r], yc[r], nbins, scales, tau)
      fE <- c(fE, s$E[1]); fR <- c(fR, s$R2[1])
      folds <- rbind(folds, data.frame(model = m, fold = as.character(v), n = length(r),
                                       E = s$E[1], R2 = s$R2[1]))
    }
    k <- length(fE)
    sie_rows <- rbind(sie_rows, data.frame(model = m, E = all$E[1], E_se = sd(fE) / sqrt(k),
                                           R2 = mean(fR), R2_se = sd(fR) / sqrt(k),
                                           R2_pooled = all$R2[1]))
  }
  list(sie = sie_rows, profile = profile, folds = folds)
}
write_run <- function(run, prefix) {
  for (t in names(run)) {
    tab <- run[[t]]
    for (col in names(tab)) if (is.double(tab[[col]])) tab[[col]] <- num(tab[[col]])
    write.csv(tab, paste0(prefix, "_", t, ".csv"), row.names = FALSE, quote = FALSE)
  }
}
write_run(run_sie(d, c("m1", "m2", "m3"), d$fold, 5, c(3, 5, 4), 1), "meuse_run_fold")
write_run(run_sie(d, c("m1", "m2", "m3"), d$ffreq, 20, c(4, 6, 8, 10), 1), "meuse_run_ffreq")

# Local SIE: per model one scale (the first whose E_r is nearest E; a NaN
# difference never wins), and per occupied cell of that grid E from the 3 x 3
# window of cells around it, with fewer bins; NA where a window has none.
local_sie <- function(y, pred, x, yc, nbins, E, Er, scales) {
  best <- 1; bd <- Inf
  for (r in seq_along(Er)) {
    dd <- abs(Er[r] - E)
    if (!is.na(dd) && dd < bd) { best <- r; bd <- dd }
  }
  g <- scales[best]
  values <- rep(NA_real_, length(y))
  used <- which(!is.na(pred))
  gc <- grid_cells(x[used], yc[used], g)
  res <- y[used] - pred[used]
  cells <- 0; no_value <- 0
  for (row in 1:g) for (col in 1:g) {
    centre <- which(gc$y == row & gc$x == col)
    if (length(centre) == 0) next
    cells <- cells + 1
    wy <- c(); we <- c(); wl <- c(); k <- 0
    for (r in max(1, row - 1):min(g, row + 1)) for (cc in max(1, col - 1):min(g, col + 1)) {
      members <- which(gc$y == r & gc$x == cc)
      if (length(members) == 0) next
      k <- k + 1
      wy <- c(wy, y[used][members]); we <- c(we, res[members]); wl <- c(wl, rep(k, length(members)))
    }
    v <- NA_real_
    if (length(wy) >= 30 && k >= 2) {
      nb <- floor(sqrt(length(wy) / 5))
      if (nb < 3) nb <- 2
      if (nb > nbins) nb <- nbins
      v <- tryCatch({
        iy <- mi(quantile_bins(wy, nb), wl)
        ie <- mi(quantile_bins(we, nb), wl)
        if (iy < 1e-10) NA_real_ else max(min(1 - ie / iy, 1), 0)
      }, error = function(e) NA_real_)
    }
    if (is.na(v)) no_value <- no_value + 1
    values[used[centre]] <- v
  }
  list(g = g, values = values, cells = cells, no_value = no_value)
}
write_local <- function(y, models, x, yc, nbins, scales, prefix) {
  vals <- data.frame(row = seq_along(y)); info <- NULL
  for (m in names(models)) {
    pred <- models[[m]]
    keep <- !is.na(pred)
    s <- sie(y[keep], pred[keep], x[keep], yc[keep], nbins, scales, 1)
    l <- local_sie(y, pred, x, yc, nbins, s$E[1], s$E_r, scales)
    vals[[paste0("sie_local_", m)]] <- num(l$values)
    info <- rbind(info, data.frame(model = m, g = l$g, cells = l$cells, no_value = l$no_value))
  }
  write.csv(vals, paste0(prefix, "_local.csv"), row.names = FALSE, quote = FALSE)
  write.csv(info, paste0(prefix, "_local_info.csv"), row.names = FALSE, quote = FALSE)
}
models <- list(m1 = d$m1, m2 = d$m2, m3 = d$m3)
write_local(d$zinc, models, d$x, d$y, 5, c(3, 5, 4), "meuse_fold")
write_local(d$zinc, models, d$x, d$y, 20, c(4, 6, 8, 10), "meuse_default")
grid <- read.csv("meuse_grid.csv")
write_local(grid$dist, list(a = 0.9 * grid$dist + 0.05 * grid$part.a, b = 0.5 * sqrt(grid$dist)),
            grid$x, grid$y, 20, c(4, 6, 8, 10), "meuse_grid")
