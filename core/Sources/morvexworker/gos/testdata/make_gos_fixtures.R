# Expected numbers of the GOS kernel tests, written from the method's formulas in
# base R (no package of the method is used), and the lm/predict and sample.int
# figures of the baseline and split tests.
# Run from this folder: Rscript make_gos_fixtures.R /path/to/meuse.csv /path/to/meuse_grid.csv
args <- commandArgs(trailingOnly = TRUE)
meuse <- read.csv(args[1])
fmt <- function(x) sprintf("%.17g", x)

# The samples fixture: meuse's coordinates, zinc and the three covariates as numbers.
fixture <- data.frame(x = meuse$x, y = meuse$y, zinc = meuse$zinc, dist = meuse$dist,
                      ffreq = as.numeric(meuse$ffreq), soil = as.numeric(meuse$soil))
write.csv(fixture, "meuse_gos.csv", row.names = FALSE)

zetas <- c(0.9, 0.95, 0.99, 0.995, 0.999, 1)

# One kappa: per prediction row the similarity-weighted prediction and the six
# uncertainties. delta divides by the number of prediction rows m.
gos_kernel <- function(train, y, pred, kappa) {
  m <- nrow(pred)
  p <- ncol(train)
  s <- sapply(seq_len(p), function(c) sd(c(train[, c], pred[, c])))
  out <- matrix(NA_real_, m, 1 + length(zetas))
  for (i in seq_len(m)) {
    E <- NULL
    for (c in seq_len(p)) {
      d <- pred[i, c] - train[, c]
      delta <- sqrt(sum(d * d) / m)
      w <- s[c] * s[c] / delta
      e <- exp(-(d * d) / (2 * w * w))
      E <- if (is.null(E)) e else pmin(E, e)
    }
    thr <- quantile(E, 1 - kappa, names = FALSE)
    keep <- E >= thr
    out[i, 1] <- sum(E[keep] * y[keep]) / sum(E[keep])
    out[i, -1] <- 1 - quantile(E[keep], zetas, names = FALSE)
  }
  out
}

write_kernel <- function(train, y, pred, kappas, file) {
  rows <- NULL
  for (k in kappas) {
    r <- gos_kernel(train, y, pred, k)
    rows <- rbind(rows, data.frame(kappa = fmt(k), row = seq_len(nrow(pred)) - 1,
                                   prediction = fmt(r[, 1]),
                                   u0.9 = fmt(r[, 2]), u0.95 = fmt(r[, 3]), u0.99 = fmt(r[, 4]),
                                   u0.995 = fmt(r[, 5]), u0.999 = fmt(r[, 6]), u1 = fmt(r[, 7])))
  }
  write.csv(rows, file, row.names = FALSE, quote = FALSE)
}

# The hand set: 5 training and 3 prediction rows with 2 covariates.
hand_train <- cbind(c(1.0, 2.5, 3.1, 4.8, 6.2), c(10, 14, 9, 13, 20))
hand_y <- c(3.2, 4.1, 2.7, 5.5, 6.3)
hand_pred <- cbind(c(2.0, 4.0, 5.5), c(11, 15, 18))
write_kernel(hand_train, hand_y, hand_pred, c(0.2, 0.6, 1), "kernel_hand.csv")

# meuse: rows 1..100 predict rows 101..150 at the default kappas.
X <- as.matrix(fixture[, c("dist", "ffreq", "soil")])
write_kernel(X[1:100, ], fixture$zinc[1:100], X[101:150, ],
             c(0.01, 0.03, 0.05, 0.08, 0.2, 1), "kernel_meuse.csv")

# Baseline: lm(zinc ~ dist + ffreq + soil) on rows 1..100, predict(rows 101..150),
# and with dist given twice (rank-deficient; predict.lm uses the kept columns).
train <- fixture[1:100, ]
test <- fixture[101:150, ]
full <- predict(lm(zinc ~ dist + ffreq + soil, data = train), newdata = test)
train$dist2 <- train$dist
test$dist2 <- test$dist
dup_fit <- lm(zinc ~ dist + dist2 + ffreq + soil, data = train)
dup <- suppressWarnings(predict(dup_fit, newdata = test))
write.csv(data.frame(full = fmt(full), duplicated = fmt(dup), rank = dup_fit$rank),
          "lm_meuse.csv", row.names = FALSE, quote = FALSE)

# Splits: set.seed(r); sample.int(n, floor(s * n)).
draws <- NULL
for (case in list(c(155, 0.5, 1), c(155, 0.5, 2), c(155, 0.5, 3), c(30, 0.5, 1), c(31, 0.1, 1))) {
  set.seed(case[3])
  d <- sample.int(case[1], floor(case[2] * case[1]))
  draws <- rbind(draws, data.frame(n = case[1], share = case[2], seed = case[3],
                                   draws = paste(d, collapse = " ")))
}
write.csv(draws, "split_draws.csv", row.names = FALSE)

# The "gos" run on meuse with y = log(zinc), covariates dist, ffreq, soil, the
# default kappas, 3 repeats and share 0.5: the cross-validation RMSE of every
# kappa and repeat, and the accuracy of GOS at lambda, GOS at kappa = 1 and lm,
# MAE and RMSE averaged over the repeats.
grid <- read.csv(args[2])
write.csv(data.frame(.x = grid$x, .y = grid$y, dist = grid$dist, ffreq = as.numeric(grid$ffreq),
                     soil = as.numeric(grid$soil)),
          "meuse_grid_gos.csv", row.names = FALSE)
kappas <- c(0.01, 0.03, 0.05, 0.08, 0.2, 1)
ly <- log(fixture$zinc)
n <- length(ly)
splits <- lapply(1:3, function(r) { set.seed(r); sample.int(n, floor(0.5 * n)) })
acc <- function(obs, pred) c(mae = mean(abs(obs - pred)), rmse = sqrt(mean((obs - pred)^2)))
cv <- NULL
for (k in kappas) {
  for (r in 1:3) {
    tr <- splits[[r]]
    te <- setdiff(seq_len(n), tr)
    p <- gos_kernel(X[tr, , drop = FALSE], ly[tr], X[te, , drop = FALSE], k)[, 1]
    cv <- rbind(cv, data.frame(kappa = fmt(k), rep = r, rmse = fmt(acc(ly[te], p)["rmse"])))
  }
}
write.csv(cv, "run_meuse_cv.csv", row.names = FALSE, quote = FALSE)
mean_rmse <- tapply(as.numeric(cv$rmse), as.numeric(cv$kappa), mean)
lambda <- kappas[which.min(mean_rmse)]
models <- NULL
for (model in c("GOS", "BCS", "MLR")) {
  a <- sapply(1:3, function(r) {
    tr <- splits[[r]]
    te <- setdiff(seq_len(n), tr)
    p <- if (model == "MLR") {
      d <- data.frame(y = ly, X)
      predict(lm(y ~ dist + ffreq + soil, data = d[tr, ]), newdata = d[te, ])
    } else {
      gos_kernel(X[tr, , drop = FALSE], ly[tr], X[te, , drop = FALSE],
                 if (model == "GOS") lambda else 1)[, 1]
    }
    acc(ly[te], p)
  })
  models <- rbind(models, data.frame(model = model, mae = fmt(mean(a["mae", ])),
                                     rmse = fmt(mean(a["rmse", ]))))
}
write.csv(models, "run_meuse_accuracy.csv", row.names = FALSE, quote = FALSE)
cat("lambda", lambda, "\n")
