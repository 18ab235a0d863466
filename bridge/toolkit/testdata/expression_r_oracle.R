# Writes expression_r_oracle.tsv: R 4.2.2's values for the arithmetic of
# field expressions. Run by hand from this folder:
#   Rscript expression_r_oracle.R
# Each row: the expression as the field language writes it, the R call that
# computed the value, the operands x, y, z and R's result. Doubles are written
# with sprintf("%a") (exact bits, signed zeros kept); NA, NaN, Inf and -Inf
# by name. Logical results are written as 1, 0 or NA.
enc <- function(v) {
  v <- as.numeric(v)
  ifelse(is.na(v) & !is.nan(v), "NA",
         ifelse(is.nan(v), "NaN",
                ifelse(is.infinite(v), ifelse(v > 0, "Inf", "-Inf"), sprintf("%a", v))))
}
rows <- list()
add <- function(expr, rcall, f, x, y = NULL, z = NULL) {
  res <- if (is.null(y)) f(x) else if (is.null(z)) f(x, y) else f(x, y, z)
  n <- length(x)
  rows[[length(rows) + 1]] <<- data.frame(
    expr = expr, rcall = rcall, x = enc(x),
    y = if (is.null(y)) rep("", n) else enc(y),
    z = if (is.null(z)) rep("", n) else enc(z),
    result = enc(res), stringsAsFactors = FALSE)
}
grid2 <- function(a, b) list(x = rep(a, each = length(b)), y = rep(b, times = length(a)))

# round(x, d): the ties of the rules, special values, then x over 40 orders of
# magnitude with whole and fractional digits.
tx <- c(0.125, 2.675, 1250, 15, 2.5, 0.5, -2.5, 3.5, 0.15, 2.345, 1350, 1.46, 16, 25, -0.4, -0.001,
        1e300, 5e-324, 123.456, NA, NaN, Inf, -Inf, 0, -0, 7, 7, 7, 7)
td <- c(2, 2, -2, -0.6, 0, 0, 0, 0, 1, 2, -2, 0.6, -0.6, -0.6, 0, 2,
        -301, 323, 1e300, 1, 1, 1, 1, 1, 1, -1e300, NA, NaN, 400)
add("round(x, y)", "round(x, y)", function(x, y) round(x, y), tx, td)
set.seed(20261226)
rx <- (runif(4000) - 0.3) * 10^runif(4000, -20, 20)
rd <- c(sample(-6:12, 2000, replace = TRUE), runif(2000, -6, 12))
add("round(x, y)", "round(x, y)", function(x, y) round(x, y), rx, rd)
hx <- round(runif(500, -1000, 1000), 1) + c(0.05, 0.5, 0.25, 0.005, 0.125)
add("round(x, y)", "round(x, y)", function(x, y) round(x, y), hx, rep(c(1, 0, 1, 2, 2), 100))
add("round(x)", "round(x)", function(x) round(x), c(tx, rx[1:200]))

# x^y over negative, zero, missing and infinite values.
px <- c(-Inf, -11, -3, -2.5, -1, -0.5, -0, 0, 0.5, 1, 2, 3, 10.5, 11, 12, Inf, NA, NaN)
py <- c(-Inf, -2, -1, -0.5, 0, 0.5, 1, 2, 2.5, 3, 4, 5, Inf, NA, NaN)
g <- grid2(px, py)
add("x ^ y", "x ^ y", function(x, y) x ^ y, g$x, g$y)
ux <- runif(2000, -11, 11)
add("x ^ y", "x ^ y", function(x, y) x ^ y, c(ux, ux), rep(c(3, 4), each = 2000))

# Logarithms and the one-argument functions.
lx <- c(-1, -0, 0, 0.5, 1, 2, 8, 100, 1000, 1e300, 5e-324, Inf, -Inf, NA, NaN, 0.1, 3)
for (b in c(2, 10, exp(1), 1, -2, 0.5)) {
  add("log(x, y)", "log(x, y)", function(x, y) suppressWarnings(log(x, y)), lx, rep(b, length(lx)))
}
add("log(x)", "log(x)", function(x) suppressWarnings(log(x)), lx)
add("log10(x)", "log10(x)", function(x) suppressWarnings(log10(x)), lx)
add("sqrt(x)", "sqrt(x)", function(x) suppressWarnings(sqrt(x)), c(lx, -4, 2))
add("exp(x)", "exp(x)", function(x) exp(x), c(lx, -745, 709, 710, -0.5))
add("abs(x)", "abs(x)", function(x) abs(x), c(lx, -2.5, -Inf))

# Three-valued logic and comparisons, numbers used as conditions.
lv <- c(1, 0, NA, 2, -0, Inf, NaN)
g <- grid2(lv, lv)
add("x & y", "as.numeric(x & y)", function(x, y) as.numeric(x & y), g$x, g$y)
add("x | y", "as.numeric(x | y)", function(x, y) as.numeric(x | y), g$x, g$y)
add("!x", "as.numeric(!x)", function(x) as.numeric(!x), lv)
cv <- c(-1, 0, -0, 1, 2, Inf, NA, NaN)
g <- grid2(cv, cv)
add("x < y", "as.numeric(x < y)", function(x, y) as.numeric(x < y), g$x, g$y)
add("x >= y", "as.numeric(x >= y)", function(x, y) as.numeric(x >= y), g$x, g$y)
add("x == y", "as.numeric(x == y)", function(x, y) as.numeric(x == y), g$x, g$y)
add("x != y", "as.numeric(x != y)", function(x, y) as.numeric(x != y), g$x, g$y)
add("x + y", "x + y", function(x, y) x + y, g$x, g$y)
add("x / y", "x / y", function(x, y) x / y, g$x, g$y)

# ifelse, pmin and pmax (min and max of the field language), is.na.
tv <- c(1, 0, NA, 2, -0, Inf, NaN)
add("ifelse(x, y, z)", "ifelse(x, y, z)", function(x, y, z) ifelse(x, y, z), tv, rep(10, 7), rep(-20, 7))
mv <- c(-1, 0, -0, 1, 2.5, Inf, -Inf, NA, NaN)
g <- grid2(mv, mv)
add("min(x, y)", "pmin(x, y)", function(x, y) pmin(x, y), g$x, g$y)
add("max(x, y)", "pmax(x, y)", function(x, y) pmax(x, y), g$x, g$y)
add("min(x, y, z)", "pmin(x, y, z)", function(x, y, z) pmin(x, y, z), g$x, g$y, rev(g$x))
add("max(x, y, z)", "pmax(x, y, z)", function(x, y, z) pmax(x, y, z), g$x, g$y, rev(g$x))
add("is.na(x)", "as.numeric(is.na(x))", function(x) as.numeric(is.na(x)), mv)

out <- do.call(rbind, rows)
cat("# R ", R.version$major, ".", R.version$minor, ": expression_r_oracle.R\n", sep = "", file = "expression_r_oracle.tsv")
suppressWarnings(write.table(out, "expression_r_oracle.tsv", sep = "\t", quote = FALSE, row.names = FALSE, append = TRUE))
