# The reference tables of the sda and sdo tutorials recomputed by R from the
# definitions: the variables of the field step at the samples and at the grid
# cells (base R), the folds (R's set.seed and sample), the out-of-fold
# predictions of both forests in every fold and their accuracy, and both
# forests fitted on all samples and predicting the grid (randomForest with the
# same seed, trees, mtry and node size as the worker). What R cannot redo
# here it takes from the tutorial's own tables: the block labels of the
# samples, and the variables each fold and the whole sample selected.
# Run from the project root (R 4.2.2, randomForest 4.7-1.1):
#   Rscript bridge/app/host/testdata/sd_tutorial_oracle.R sda
#   Rscript bridge/app/host/testdata/sd_tutorial_oracle.R sdo
# writes bridge/app/host/testdata/<id>_tutorial/*.csv, one file per reference
# table, with R's numbers in the columns it recomputes.
suppressMessages(library(randomForest))
id <- commandArgs(trailingOnly = TRUE)[1]
tut <- file.path("tools", id, "tutorial")
out <- file.path("bridge/app/host/testdata", paste0(id, "_tutorial"))
dir.create(out, showWarnings = FALSE)
# Longitude and latitude of the samples and the grid from PROJ's cs2cs, in the
# rows of the tutorial's files (core/Sources/morvexworker/sd/testdata/meuse_lonlat.sh).
ll <- "core/Sources/morvexworker/sd/testdata"
sll <- read.csv(file.path(ll, "meuse_lonlat.csv"))
gll <- read.csv(file.path(ll, "meuse_grid_lonlat.csv"), check.names = FALSE)
s <- read.csv(file.path(tut, "meuse.csv"))
g <- read.csv(file.path(tut, "meuse_grid.csv"), check.names = FALSE)
stopifnot(all(sll$rd_x == s$x), all(sll$rd_y == s$y), all(gll$rd_x == g$x), all(gll$rd_y == g$y))
num <- function(v) ifelse(is.na(v), "NA", sprintf("%.17g", v))
covs <- c("dist", "part.a")
y <- s$logzinc

rad <- pi / 180
hav <- function(lon1, lat1, lon2, lat2) {
  s1 <- sin(0.5 * (lat2 - lat1))
  s2 <- sin(0.5 * (lon2 - lon1))
  h <- s1 * s1 + (s2 * s2) * (cos(lat1) * cos(lat2))
  h <- pmin(1, h)
  c <- atan2(sqrt(h), sqrt(1 - h))
  6378137 * (c + c) / 1000
}
if (id == "sda") {
  # Each variable at a point: the type-7 quantile at its level of the
  # covariate's grid values strictly within the radius (great circle in km).
  radii <- c(0.15, 0.3); levels <- c(0, 0.1, 0.5, 0.9, 1)
  lab <- function(v) format(v, scientific = FALSE, drop0trailing = TRUE)
  names_of <- unlist(lapply(covs, function(cv) unlist(lapply(radii, function(r)
    paste0(cv, "_b", lab(r), "t", lab(levels))))))
  variables_at <- function(px, py) {
    m <- matrix(NA_real_, length(px), length(names_of), dimnames = list(NULL, names_of))
    for (t in seq_along(px)) {
      d <- hav(rad * px[t], rad * py[t], rad * gll$x, rad * gll$y)
      stopifnot(all(abs(d - 0.15) > 1e-9), all(abs(d - 0.3) > 1e-9))
      j <- 0
      for (cv in covs) for (r in radii) {
        v <- g[[cv]][d < r & !is.na(g[[cv]])]
        q <- if (length(v) == 0) rep(NA_real_, length(levels)) else quantile(v, levels, type = 7, names = FALSE)
        m[t, j + seq_along(levels)] <- q
        j <- j + length(levels)
      }
    }
    m
  }
  distance_to_cells <- function(t) hav(rad * sll$x[t], rad * sll$y[t], rad * gll$x, rad * gll$y)
} else {
  # Each variable at a point: over the grid cells strictly within the radius
  # (straight line in RD metres) with a value, at least min_cells = 10 of them
  # with a positive sd, the sum of z = (v - mean) / sd over the cells with
  # z > 1.5 (positive) or z < -1.5 (negative); 0 otherwise. Per covariate the
  # positive variables of every radius come first, then the negative ones.
  radii <- c(200, 400); thr <- 1.5; min_cells <- 10
  names_of <- unlist(lapply(covs, function(cv) c(paste0(cv, "_p_b", radii), paste0(cv, "_n_b", radii))))
  variables_at <- function(px, py) {
    m <- matrix(0, length(px), length(names_of), dimnames = list(NULL, names_of))
    for (t in seq_along(px)) {
      d <- sqrt((g$y - py[t])^2 + (g$x - px[t])^2)
      # Whole metres: a cell at exactly the radius is exactly there, and out.
      stopifnot(all(d == 200 | abs(d - 200) > 1e-9), all(d == 400 | abs(d - 400) > 1e-9))
      for (cv in covs) for (r in radii) {
        v <- g[[cv]][d < r & is.finite(g[[cv]])]
        if (length(v) < min_cells || length(v) < 2) next
        sdv <- sd(v)
        if (sdv == 0 || !is.finite(sdv)) next
        z <- (v - mean(v)) / sdv
        stopifnot(all(abs(abs(z) - thr) > 1e-9))
        m[t, paste0(cv, "_p_b", r)] <- sum(z[z > thr])
        m[t, paste0(cv, "_n_b", r)] <- sum(z[z < -thr])
      }
    }
    m
  }
  distance_to_cells <- function(t) sqrt((g$y - s$y[t])^2 + (g$x - s$x[t])^2)
}
# The covariates the samples lack: the value of the nearest grid cell that has
# one (the first of equal distances).
nearest <- function(cv) sapply(seq_len(nrow(s)), function(t) {
  d <- distance_to_cells(t); d[is.na(g[[cv]])] <- Inf; g[[cv]][which.min(d)]
})
X <- data.frame(dist = s$dist, part.a = nearest("part.a"),
                variables_at(if (id == "sda") sll$x else s$x, if (id == "sda") sll$y else s$y), check.names = FALSE)
write.csv(data.frame(lapply(X[, c("part.a", names_of)], num), check.names = FALSE),
          file.path(out, "variables.csv"), row.names = FALSE, quote = FALSE)

# The folds: whole blocks dealt to folds by set.seed(seedSpatial) and
# sample(unique(blocks)); single samples by set.seed(seedRandom) and
# sample(rep_len(1:k, n)). The blocks are the tutorial's own labels.
oof <- read.csv(file.path(tut, "oof.csv"), check.names = FALSE, colClasses = c(block = "character"))
stopifnot(all(oof$sample_row == seq_len(nrow(s))))
k <- 5
set.seed(36); P <- sample(unique(oof$block))
fold_spatial <- match(oof$block, P); fold_spatial <- (fold_spatial - 1) %% k + 1
set.seed(1); fold_random <- sample(rep_len(1:k, nrow(s)))
folds <- list(spatial = fold_spatial, random = fold_random)

# A forest as the worker fits it: set.seed(learnerSeed), 100 trees, mtry 1
# below 6 predictors else floor(p / 3), node size 5.
forest <- function(vars, train, newdata) {
  p <- length(vars)
  set.seed(1)
  f <- randomForest(X[train, vars, drop = FALSE], y[train], ntree = 100,
                    mtry = if (p < 6) 1 else floor(p / 3), nodesize = 5)
  unname(predict(f, newdata[, vars, drop = FALSE]))
}
fs_ <- read.csv(file.path(tut, "fold_selections.csv"), check.names = FALSE)
raw <- covs
stats <- function(yy, pp) {
  e <- yy - pp
  c(R2 = 1 - sum(e^2) / sum((yy - mean(yy))^2), RMSE = sqrt(mean(e^2)))
}
oof_out <- data.frame(sample_row = seq_len(nrow(s)), y = num(y), block = oof$block)
fold_rows <- list(); cv_rows <- list()
for (part in names(folds)) {
  f <- folds[[part]]
  base <- model <- rep(NA_real_, nrow(s))
  fr <- NULL
  for (j in 1:k) {
    test <- which(f == j); train <- which(f != j)
    vars <- fs_$variable[fs_$partition == part & fs_$fold == j]
    base[test] <- forest(raw, train, X[test, ])
    model[test] <- forest(vars, train, X[test, ])
    fr <- rbind(fr, data.frame(partition = part, fold = j, n_test = length(test), n_selected = length(vars),
                               R2_base = stats(y[test], base[test])[["R2"]], R2_m = stats(y[test], model[test])[["R2"]],
                               RMSE_base = stats(y[test], base[test])[["RMSE"]], RMSE_m = stats(y[test], model[test])[["RMSE"]]))
  }
  oof_out[[paste0("fold_", part)]] <- f
  oof_out[[paste0("oof_base_", part)]] <- num(base)
  oof_out[[paste0("oof_", id, "_", part)]] <- num(model)
  pb <- stats(y, base); pm <- stats(y, model)
  cv_rows[[part]] <- data.frame(partition = part,
    R2_base = mean(fr$R2_base), R2_base_sd = sd(fr$R2_base), R2_m = mean(fr$R2_m), R2_m_sd = sd(fr$R2_m),
    RMSE_base = mean(fr$RMSE_base), RMSE_base_sd = sd(fr$RMSE_base), RMSE_m = mean(fr$RMSE_m), RMSE_m_sd = sd(fr$RMSE_m),
    R2_imp = (mean(fr$R2_m) - mean(fr$R2_base)) / mean(fr$R2_base) * 100,
    RMSE_imp = (mean(fr$RMSE_base) - mean(fr$RMSE_m)) / mean(fr$RMSE_base) * 100,
    pooled_R2_base = pb[["R2"]], pooled_R2_m = pm[["R2"]], pooled_RMSE_base = pb[["RMSE"]], pooled_RMSE_m = pm[["RMSE"]])
  fold_rows[[part]] <- fr
}
named <- function(d) { names(d) <- sub("_m(_|$)", paste0("_", id, "\\1"), names(d)); d }
numeric_cols <- function(d) { for (n in names(d)) if (is.double(d[[n]])) d[[n]] <- num(d[[n]]); d }
write.csv(oof_out, file.path(out, "oof.csv"), row.names = FALSE, quote = FALSE)
write.csv(numeric_cols(named(do.call(rbind, fold_rows))), file.path(out, "folds.csv"), row.names = FALSE, quote = FALSE)
write.csv(numeric_cols(named(do.call(rbind, cv_rows))), file.path(out, "cv.csv"), row.names = FALSE, quote = FALSE)

# The grid: the selected variables at every cell, and both forests fitted on
# all samples predicting every cell that has a value of every model variable.
# The model's variables: the raw covariates, then the selected ones in the
# order in which their groups (covariate and category) first appear in the
# catalogue.
sel <- read.csv(file.path(tut, "selected_vars.csv"), check.names = FALSE)$variable
cat_ <- read.csv(file.path(tut, "catalog.csv"), check.names = FALSE)
key <- paste(cat_$group, cat_$category)
first <- match(key, unique(key[cat_$category != "X"]))
gen <- sel[order(first[match(sel, cat_$feature)])]
G <- data.frame(dist = g$dist, part.a = g[["part.a"]],
                variables_at(if (id == "sda") gll$x else g$x, if (id == "sda") gll$y else g$y), check.names = FALSE)
write.csv(data.frame(cell_row = seq_len(nrow(g)), lapply(G[, gen, drop = FALSE], num), check.names = FALSE),
          file.path(out, "grid_variables.csv"), row.names = FALSE, quote = FALSE)
vars <- c(raw, gen)
ok <- complete.cases(G[, vars])
pb <- pm <- rep(NA_real_, nrow(g))
all_rows <- seq_len(nrow(s))
pb[ok] <- forest(raw, all_rows, G[ok, ])
pm[ok] <- forest(vars, all_rows, G[ok, ])
pred <- data.frame(pred_base = num(pb), pm = num(pm), pred_diff = num(pm - pb))
names(pred)[2] <- paste0("pred_", id)
write.csv(pred, file.path(out, "prediction.csv"), row.names = FALSE, quote = FALSE)
