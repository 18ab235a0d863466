# The select and predict steps of the gcf tutorial recomputed in R: the
# samples matched to the nearest grid cell within 60 m (0.75 x the 80 m
# spacing) and merged by their mean, the spatial folds of 500 m blocks
# (seedSpatial 36) and the random folds (seedRandom 1), and randomForest fits
# of 100 trees (learnerSeed 1, nodesize 5, mtry 1 below 6 variables, else
# floor(p / 3)): the baseline on dist alone and the GCF model on dist and the
# selected candidates in catalogue order, the grid model with the selection of
# selected_vars.csv, every fold's model with that fold's selection of
# fold_selections.csv. The candidates' values are those of candidates.csv,
# which the test checks against their base-R definitions. Writes the tables
# of the oof, folds, cv and prediction outputs into the folder named first.
# Run from tools/gcf/tutorial:
#   Rscript gcf_tutorial_cv.R ../../../bridge/app/host/testdata   (R 4.2.2, randomForest 4.7-1.1)
suppressMessages(library(randomForest))
out <- commandArgs(trailingOnly = TRUE)[1]
s <- read.csv("meuse.csv"); g <- read.csv("candidates.csv", check.names = FALSE)
catalog <- read.csv("catalog.csv")
chosen <- read.csv("selected_vars.csv")$variable
per_fold <- read.csv("fold_selections.csv")
cell <- sapply(seq_len(nrow(s)), function(i) {
  d <- sqrt((g$x - s$x[i])^2 + (g$y - s$y[i])^2)
  j <- which.min(d)
  if (d[j] <= 60) j else NA
})
ok <- !is.na(cell)
m <- aggregate(s$zinc[ok], by = list(cell = cell[ok]), FUN = mean)
cells <- m$cell; y <- m$x; n <- length(y)
gx <- g$x[cells]; gy <- g$y[cells]
lab <- paste0("bx", floor((gx - min(gx)) / 500), "_by", floor((gy - min(gy)) / 500))
k <- 5
set.seed(36); p <- sample(unique(lab))
folds <- list(spatial = (((seq_along(p) - 1) %% k) + 1)[match(lab, p)])
set.seed(1); folds$random <- sample(rep_len(1:k, n))
model <- function(picked) c("dist", catalog$feature[catalog$category != "X" & catalog$feature %in% picked])
fit <- function(vars, train, newdata) {
  set.seed(1)
  f <- randomForest(g[cells[train], vars, drop = FALSE], y[train], ntree = 100,
                    mtry = if (length(vars) < 6) 1 else floor(length(vars) / 3), nodesize = 5)
  unname(predict(f, newdata[, vars, drop = FALSE]))
}
r2 <- function(o, e) 1 - sum((o - e)^2) / sum((o - mean(o))^2)
rmse <- function(o, e) sqrt(mean((o - e)^2))
put <- function(t, name) {
  num <- vapply(t, is.double, TRUE)
  t[num] <- lapply(t[num], function(v) sprintf("%.17g", v))
  write.csv(t, file.path(out, name), row.names = FALSE, quote = FALSE)
}
oof <- data.frame(grid_row = cells, y = y)
per <- NULL; cv <- NULL
for (part in c("spatial", "random")) {
  fo <- folds[[part]]; base <- rep(NA_real_, n); gcf <- rep(NA_real_, n)
  for (j in 1:k) {
    test <- which(fo == j); train <- which(fo != j)
    vars <- model(per_fold$variable[per_fold$partition == part & per_fold$fold == j])
    base[test] <- fit("dist", train, g[cells[test], ])
    gcf[test] <- fit(vars, train, g[cells[test], ])
    per <- rbind(per, data.frame(partition = part, fold = j, n_test = length(test), n_selected = length(vars),
                                 R2_base = r2(y[test], base[test]), R2_gcf = r2(y[test], gcf[test]),
                                 RMSE_base = rmse(y[test], base[test]), RMSE_gcf = rmse(y[test], gcf[test])))
  }
  oof[[paste0("fold_", part)]] <- fo
  oof[[paste0("oof_base_", part)]] <- base
  oof[[paste0("oof_gcf_", part)]] <- gcf
  f <- per[per$partition == part, ]
  cv <- rbind(cv, data.frame(partition = part, R2_base = mean(f$R2_base), R2_base_sd = sd(f$R2_base),
                             R2_gcf = mean(f$R2_gcf), R2_gcf_sd = sd(f$R2_gcf),
                             RMSE_base = mean(f$RMSE_base), RMSE_base_sd = sd(f$RMSE_base),
                             RMSE_gcf = mean(f$RMSE_gcf), RMSE_gcf_sd = sd(f$RMSE_gcf),
                             R2_imp = (mean(f$R2_gcf) - mean(f$R2_base)) / mean(f$R2_base) * 100,
                             RMSE_imp = (mean(f$RMSE_base) - mean(f$RMSE_gcf)) / mean(f$RMSE_base) * 100,
                             pooled_R2_base = r2(y, base), pooled_R2_gcf = r2(y, gcf),
                             pooled_RMSE_base = rmse(y, base), pooled_RMSE_gcf = rmse(y, gcf)))
}
put(oof, "gcf_tutorial_oof.csv")
put(per, "gcf_tutorial_folds.csv")
put(cv, "gcf_tutorial_cv.csv")
pred <- data.frame(x = g$x, y = g$y, pred_base = fit("dist", seq_len(n), g), pred_gcf = fit(model(chosen), seq_len(n), g))
pred$pred_diff <- pred$pred_gcf - pred$pred_base
put(pred, "gcf_tutorial_prediction.csv")
put(data.frame(variable = chosen, r = sapply(chosen, function(v) cor(g[cells, v], y))), "gcf_tutorial_selected_vars.csv")
