/*
 * Grows regression forests and predicts from them in two layers. The outer functions check sizes
 * and values, copy the column-major matrix into case-major rows and pack addresses into an
 * argument block, which a guarded call passes to a body function. The growing body takes one tree
 * at a time: sample, grow, predict the training rows, then fold the out-of-bag rows into running
 * means, so the error stored for a tree is that of the forest so far. A fit has to install its
 * random-number callback before the guarded call and drop it afterwards. Responses are grown
 * centred, and the centre is added back to the node values, so prediction needs no centre.
 */
#include "learners/random_forest.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "core/error.h"
#include "learners/rf_core.h"
#include "learners/rf_runtime.h"
#include "stats/na.h"
#include "stats/rng.h"
#include "stats/summary.h"

namespace morvex::r {

namespace {

struct LineFit {
  double intercept = 0;
  double slope = 0;
  double mse = 0;
};

// y on x over the rows whose flag is above 0; sums of products fused.
LineFit fit_line(const double* x, const double* y, const int32_t* flags, int32_t n) {
  double sx = 0;
  double sy = 0;
  int64_t rows = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (flags[i] <= 0) continue;
    sx += x[i];
    sy += y[i];
    ++rows;
  }
  // With no flagged row this is 0/0, so intercept, slope and mse come out NaN. A single flagged
  // row gives the same, since sxx is then 0.
  const double mx = sx / static_cast<double>(rows);
  const double my = sy / static_cast<double>(rows);
  double sxy = 0;
  double sxx = 0;
  // The second pass works on deviations from the means found in the first. For rows (1,2), (2,4),
  // (3,6) the means are 2 and 4, sxy is 4 and sxx is 2, so the slope is 2, the intercept 4 - 2 * 2
  // = 0 and the mse 0.
  for (int32_t i = 0; i < n; ++i) {
    if (flags[i] <= 0) continue;
    const double dx = x[i] - mx;
    sxy = std::fma(dx, y[i] - my, sxy);
    sxx = std::fma(dx, dx, sxx);
  }
  LineFit f;
  f.slope = sxy / sxx;
  f.intercept = my - f.slope * mx;
  double sse = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (flags[i] <= 0) continue;
    const double r = y[i] - (f.intercept + f.slope * x[i]);
    sse = std::fma(r, r, sse);
  }
  // The divisor is the number of rows used, not that number less the two fitted coefficients.
  f.mse = sse / static_cast<double>(rows);
  return f;
}

}  // namespace

void morvex_rf_fit_line(const double* x, const double* y, const int32_t* flags, int32_t n, double* coefficients,
                        double* mse) {
  const LineFit f = fit_line(x, y, flags, n);
  coefficients[0] = f.intercept;
  coefficients[1] = f.slope;
  *mse = f.mse;
}

// The order within one tree matters. Importance comes last because it predicts again on shuffled
// columns and so overwrites tree_pred and terminal, which the out-of-bag update and the proximity
// counts must read first. The bias line is fitted before the test error that applies it.
void morvex_rf_grow_forest(const RfGrowArgs& a) {
  const int32_t n = a.dims[0];
  const int32_t p = a.dims[1];
  const int32_t s = *a.sample_size;
  const int32_t ntree = *a.ntree;
  const int32_t slots = *a.node_slots;
  const bool importance = a.importance_flags[0] != 0;
  const bool casewise = a.importance_flags[1] != 0;
  const int32_t nperm = a.importance_flags[2];
  const bool proximity = *a.proximity_flag != 0;
  const bool oob_prox = *a.oob_proximity_flag != 0;
  const bool bias = *a.bias_correction != 0;
  const bool keep_forest = a.keep_flags[0] != 0;
  const bool keep_in_bag = a.keep_flags[1] != 0;
  const bool test = *a.test_flag != 0;
  const bool labelled = *a.labelled_test != 0;
  const int32_t m = *a.test_rows;
  // Held in 64 bits so that nn * nn cannot wrap: 50,000 rows already make 2,500,000,000 pairs,
  // more than an int32_t holds.
  const int64_t nn = static_cast<int64_t>(n);
  // The grower permutes columns of x in place and restores them.
  double* x = const_cast<double*>(a.x);

  auto* yb = static_cast<double*>(morvex_rf_scratch_alloc(s, sizeof(double)));
  auto* xb = static_cast<double*>(morvex_rf_scratch_alloc(static_cast<int64_t>(s) * p, sizeof(double)));
  auto* tree_pred = static_cast<double*>(morvex_rf_scratch_alloc(n, sizeof(double)));
  auto* saved = static_cast<double*>(morvex_rf_scratch_alloc(n, sizeof(double)));
  auto* resid = static_cast<double*>(morvex_rf_scratch_alloc(n, sizeof(double)));
  auto* in_bag = static_cast<int32_t*>(morvex_rf_scratch_alloc(n, sizeof(int32_t)));
  auto* terminal = static_cast<int32_t*>(morvex_rf_scratch_alloc(n, sizeof(int32_t)));
  auto* used = static_cast<int32_t*>(morvex_rf_scratch_alloc(p, sizeof(int32_t)));
  if (*a.replace == 0) (void)morvex_rf_scratch_alloc(n, sizeof(int32_t));
  double* test_tree = nullptr;
  int32_t* test_nodes = nullptr;
  if (test) {
    test_tree = static_cast<double*>(morvex_rf_scratch_alloc(m, sizeof(double)));
    test_nodes = static_cast<int32_t*>(morvex_rf_scratch_alloc(m, sizeof(int32_t)));
  }
  // One denominator per pair of rows for out-of-bag proximity, where pairs differ in how many
  // trees they share. Plain proximity divides by ntree and needs no such matrix.
  int32_t* pair_counts = nullptr;
  if (proximity && oob_prox) {
    pair_counts = static_cast<int32_t*>(morvex_rf_scratch_alloc(nn * nn, sizeof(int32_t)));
  }

  rf_clear_doubles(a.oob_prediction, n);
  rf_clear_ints(a.oob_counts, n);
  if (proximity) {
    rf_clear_doubles(a.proximity, nn * nn);
    if (test) rf_clear_doubles(a.test_proximity, static_cast<int64_t>(m) * (n + m));
  }
  if (importance) {
    rf_clear_doubles(a.importance, 2 * static_cast<int64_t>(p));
    if (casewise) rf_clear_doubles(a.casewise_importance, static_cast<int64_t>(p) * n);
  } else {
    rf_clear_doubles(a.importance, p);
  }
  if (labelled) rf_clear_doubles(a.test_prediction, m);
  // With importance on, the array holds p permutation means followed by p purity sums, so for p =
  // 4 purity starts at element 4. With it off, purity fills the whole array of p.
  double* purity = importance ? a.importance + p : a.importance;
  double coef[2] = {0, 1};

  morvex_rf_rng_begin();
  auto* draws = static_cast<int32_t*>(morvex_rf_calloc(static_cast<uint64_t>(s), sizeof(int32_t)));
  rf_clear_ints(draws, s);

  for (int32_t t = 0; t < ntree; ++t) {
    // A kept forest gives each tree its own block of slots: with 81 slots, tree 2 starts at 162.
    // Otherwise each tree overwrites block 0, and one block is enough storage.
    const int64_t off = keep_forest ? static_cast<int64_t>(t) * slots : 0;
    rf_clear_ints(in_bag, n);
    rf_clear_ints(used, p);
    rf_draw_cases(n, s, *a.weighted, *a.replace, a.weights, draws);
    // Draws are 0-based row numbers and may repeat. Draws 3, 3, 7 leave in_bag[3] = 2 and
    // in_bag[7] = 1, and row 3 is copied twice, so it weighs double in the tree. A count of 0 is
    // what marks a row as out of bag below.
    for (int32_t i = 0; i < s; ++i) {
      const int32_t k = draws[i];
      ++in_bag[k];
      yb[i] = a.y[k];
      for (int32_t j = 0; j < p; ++j) {
        xb[static_cast<int64_t>(i) * p + j] = x[static_cast<int64_t>(k) * p + j];
      }
    }
    if (keep_in_bag) {
      for (int32_t i = 0; i < n; ++i) a.in_bag_counts[static_cast<int64_t>(t) * n + i] = in_bag[i];
    }
    rf_grow_tree(xb, yb, p, s, a.left_child + off, a.right_child + off, a.split_value + off, a.node_value + off,
                 a.node_status + off, slots, &a.tree_sizes[t], *a.nodesize, *a.mtry, a.split_var + off,
                 a.categories, purity, used);
    // Captures by reference and reads x as it stands at the time of the call. That lets the
    // importance loop reuse it on a shuffled column, at the price of overwriting tree_pred and
    // terminal.
    auto predict_training = [&] {
      rf_tree_predict(x, n, p, a.left_child + off, a.right_child + off, a.node_status + off, tree_pred,
                      a.split_value + off, a.node_value + off, a.split_var + off, a.tree_sizes[t], a.categories,
                      *a.max_categories, terminal);
    };
    predict_training();

    double tree_oob_sum = 0;
    int32_t tree_oob_rows = 0;
    double errb = 0;
    int32_t jout = 0;
    for (int32_t i = 0; i < n; ++i) {
      if (in_bag[i] == 0) {
        const int32_t c = a.oob_counts[i];
        a.oob_counts[i] = c + 1;
        // Running mean over the trees that left row i out: with c = 2, a mean of 4 and a new value
        // of 7, it becomes (2 * 4 + 7) / 3 = 5.
        a.oob_prediction[i] = std::fma(static_cast<double>(c), a.oob_prediction[i], tree_pred[i]) / (c + 1);
        // Set for this tree's out-of-bag rows alone. Other entries are left from earlier trees, so
        // later readers must test in_bag first.
        resid[i] = tree_pred[i] - a.y[i];
        tree_oob_sum = std::fma(resid[i], resid[i], tree_oob_sum);
        ++tree_oob_rows;
      }
      // Outside the in-bag test on purpose: a row in this tree's bag still counts towards the
      // forest's error if an earlier tree left it out.
      if (a.oob_counts[i] > 0) {
        const double d = a.y[i] - a.oob_prediction[i];
        errb = std::fma(d, d, errb);
        ++jout;
      }
    }
    // While no row has yet been left out, jout is 0 and the stored error is NaN.
    errb /= jout;
    // Refits y on the averaged out-of-bag predictions after each tree and reports the line's error
    // instead. The predictions themselves stay uncorrected here, because the next tree's running
    // mean has to build on raw values.
    if (bias) {
      const LineFit f = fit_line(a.oob_prediction, a.y, a.oob_counts, n);
      coef[0] = f.intercept;
      coef[1] = f.slope;
      a.coefficients[0] = f.intercept;
      a.coefficients[1] = f.slope;
      errb = f.mse;
    }

    double test_err = 0;
    if (test) {
      rf_tree_predict(a.test_x, m, p, a.left_child + off, a.right_child + off, a.node_status + off, test_tree,
                      a.split_value + off, a.node_value + off, a.split_var + off, a.tree_sizes[t], a.categories,
                      *a.max_categories, test_nodes);
      for (int32_t i = 0; i < m; ++i) {
        // At t = 0 the old value is multiplied by 0, so the mean starts from the first tree, given
        // a finite old value.
        a.test_prediction[i] = std::fma(static_cast<double>(t), a.test_prediction[i], test_tree[i]) / (t + 1);
      }
      if (labelled) {
        for (int32_t i = 0; i < m; ++i) {
          const double v = bias ? coef[0] + coef[1] * a.test_prediction[i] : a.test_prediction[i];
          const double d = a.test_y[i] - v;
          test_err = std::fma(d, d, test_err);
        }
        test_err /= m;
      }
    }
    a.oob_error[t] = errb;
    if (labelled) a.test_error[t] = test_err;

    if (proximity) {
      rf_count_shared_leaves(a.proximity, oob_prox ? 1 : 0, terminal, in_bag, pair_counts, n);
      if (test) {
        rf_count_shared_leaves(a.test_proximity, 0, test_nodes, nullptr, nullptr, m);
        for (int32_t i = 0; i < m; ++i) {
          for (int32_t k = 0; k < n; ++k) {
            // The matrix is column-major with m rows: the first m columns pair test rows with each
            // other, the next n pair them with training rows. With m = 10, test row 3 and training
            // row 5 meet at 3 + 15 * 10 = 153.
            if (test_nodes[i] == terminal[k]) a.test_proximity[i + static_cast<int64_t>(m + k) * m] += 1;
          }
        }
      }
    }

    if (importance) {
      for (int32_t j = 0; j < p; ++j) {
        // A predictor this tree did not use cannot change its predictions when shuffled. Skipping
        // it amounts to adding 0, and the tree still counts in the division by ntree at the end.
        if (used[j] == 0) continue;
        for (int32_t i = 0; i < n; ++i) saved[i] = x[static_cast<int64_t>(i) * p + j];
        double perm_err = 0;
        for (int32_t rep = 0; rep < nperm; ++rep) {
          // Repetitions shuffle the column as the previous one left it; the saved values go back
          // after the last.
          rf_permute_out_of_bag(j, x, in_bag, n, p);
          predict_training();
          for (int32_t i = 0; i < n; ++i) {
            if (in_bag[i] != 0) continue;
            const double d = tree_pred[i] - a.y[i];
            perm_err = std::fma(d, d, perm_err);
            if (casewise) {
              // Per-row rise in squared error, averaged over the repetitions. An error of 3 after
              // shuffling against 1 before adds (9 - 1) / 2 = 4 when nperm is 2.
              a.casewise_importance[j + static_cast<int64_t>(i) * p] += (d * d - resid[i] * resid[i]) / nperm;
            }
          }
        }
        // Mean rise in squared error per out-of-bag row: perm_err = 30 over 2 repetitions,
        // tree_oob_sum = 10 and 5 rows give (15 - 10) / 5 = 1.
        const double delta = (perm_err / nperm - tree_oob_sum) / tree_oob_rows;
        a.importance[j] += delta;
        // Sums the squared rises for the standard error taken at the end. This function does not
        // clear the array, so it has to arrive zeroed.
        a.importance_sd[j] = std::fma(delta, delta, a.importance_sd[j]);
        // Must happen before the next predictor is shuffled and before the next tree copies its
        // sample out of x.
        for (int32_t i = 0; i < n; ++i) x[static_cast<int64_t>(i) * p + j] = saved[i];
      }
    }
  }
  morvex_rf_rng_end();

  // Applies the last tree's line once the running means are finished. A row that was in the bag of
  // each tree has no mean to correct and keeps its cleared 0.
  if (bias) {
    for (int32_t i = 0; i < n; ++i) {
      if (a.oob_counts[i] > 0) a.oob_prediction[i] = coef[0] + coef[1] * a.oob_prediction[i];
    }
    if (test) {
      for (int32_t i = 0; i < m; ++i) a.test_prediction[i] = coef[0] + coef[1] * a.test_prediction[i];
    }
  }
  if (proximity) {
    for (int32_t i = 0; i < n; ++i) {
      for (int32_t k = i + 1; k < n; ++k) {
        // Works on the cells with row below column, then copies each to its mirror cell, so
        // whatever the counting left in the other half is overwritten.
        const int64_t at = i + static_cast<int64_t>(k) * n;
        if (oob_prox) {
          const int32_t pairs = pair_counts[at];
          // A pair never out of bag together is divided by 1, which avoids 0/0.
          a.proximity[at] /= pairs == 0 ? 1 : pairs;
        } else {
          a.proximity[at] /= ntree;
        }
        a.proximity[k + static_cast<int64_t>(i) * n] = a.proximity[at];
      }
      a.proximity[i + static_cast<int64_t>(i) * n] = 1;
    }
    if (test) {
      for (int64_t i = 0; i < static_cast<int64_t>(m) * (n + m); ++i) a.test_proximity[i] /= ntree;
    }
  }
  if (importance) {
    for (int32_t j = 0; j < p; ++j) {
      a.importance[j] /= ntree;
      // Variance of the mean rise, using the importance already divided above. Rises of 1 and 3
      // over two trees have a mean of 2 and a mean square of 5, so this is (5 - 4) / 2 = 0.5 and
      // the standard error about 0.707.
      const double bracket = (a.importance_sd[j] / ntree - a.importance[j] * a.importance[j]) / ntree;
      // Rounding can push a variance near zero slightly below it; such a value is reported as NaN.
      a.importance_sd[j] = bracket < 0 ? std::numeric_limits<double>::quiet_NaN() : std::sqrt(bracket);
      if (casewise) {
        // Divided by the number of trees that left the row out, not by ntree. A row never left out
        // gives 0/0, hence NaN.
        for (int32_t i = 0; i < n; ++i) a.casewise_importance[j + static_cast<int64_t>(i) * p] /= a.oob_counts[i];
      }
    }
  }
  for (int32_t j = 0; j < p; ++j) purity[j] /= ntree;
}

// Adds each tree's predictions into a.prediction and divides by ntree at the end. The array is not
// cleared here, so the caller has to pass zeros.
void morvex_rf_predict_forest(const RfPredictArgs& a) {
  const int32_t n = *a.n;
  const int32_t p = *a.p;
  const int32_t ntree = *a.ntree;
  const int32_t slots = *a.node_slots;
  const bool keep = *a.keep_per_tree != 0;
  const bool proximity = *a.proximity_flag != 0;
  const bool per_tree_nodes = *a.per_tree_nodes != 0;
  const int64_t nn = n;
  auto* tree_pred = static_cast<double*>(morvex_rf_scratch_alloc(n, sizeof(double)));
  rf_clear_ints(a.terminal_nodes, per_tree_nodes ? nn * ntree : nn);
  if (proximity) rf_clear_doubles(a.proximity, nn * nn);
  if (keep) rf_clear_doubles(a.per_tree_prediction, nn * ntree);
  for (int32_t t = 0; t < ntree; ++t) {
    const int64_t off = static_cast<int64_t>(t) * slots;
    // Without per-tree nodes the same n entries are reused, and the last tree's nodes are what
    // remains.
    int32_t* nodes = a.terminal_nodes + (per_tree_nodes ? static_cast<int64_t>(t) * n : 0);
    rf_clear_doubles(tree_pred, n);
    rf_tree_predict(a.x, n, p, a.left_child + off, a.right_child + off, a.node_status + off, tree_pred,
                    a.split_value + off, a.node_value + off, a.split_var + off, a.tree_sizes[t], a.categories,
                    *a.max_categories, nodes);
    for (int32_t i = 0; i < n; ++i) {
      a.prediction[i] += tree_pred[i];
      if (keep) a.per_tree_prediction[i + static_cast<int64_t>(t) * n] = tree_pred[i];
    }
    if (proximity) rf_count_shared_leaves(a.proximity, 0, nodes, nullptr, nullptr, n);
  }
  for (int32_t i = 0; i < n; ++i) a.prediction[i] /= ntree;
  if (proximity) {
    for (int32_t i = 0; i < n; ++i) {
      for (int32_t k = i + 1; k < n; ++k) {
        const int64_t at = i + static_cast<int64_t>(k) * n;
        a.proximity[at] /= ntree;
        a.proximity[k + static_cast<int64_t>(i) * n] = a.proximity[at];
      }
      a.proximity[i + static_cast<int64_t>(i) * n] = 1;
    }
  }
}

// The guard passes its argument as void*, so nothing checks the type: this body must be paired
// with an RfGrowArgs, and the next one with an RfPredictArgs.
void rf_grow_body(void* args) { morvex_rf_grow_forest(*static_cast<const RfGrowArgs*>(args)); }
void rf_predict_body(void* args) { morvex_rf_predict_forest(*static_cast<const RfPredictArgs*>(args)); }

double rf_uniform_callback(void* data) { return unif_rand(*static_cast<RngState*>(data)); }

namespace {

// The callback stays installed exactly as long as one guarded fit runs.
struct RngInstall {
  explicit RngInstall(RngState& state) { morvex_rf_set_rng(&rf_uniform_callback, &state); }
  // As a destructor this also runs when an exception leaves the scope, so the callback cannot
  // outlive the state it points to.
  ~RngInstall() { morvex_rf_set_rng(nullptr, nullptr); }
};

// Transposes to one row after another: the 3 x 2 matrix 1, 2, 3, 4, 5, 6 becomes 1, 4, 2, 5, 3, 6.
std::vector<double> case_major(std::span<const double> x, int64_t n, int64_t p) {
  std::vector<double> out(static_cast<size_t>(n * p));
  for (int64_t j = 0; j < p; ++j) {
    for (int64_t i = 0; i < n; ++i) out[static_cast<size_t>(i * p + j)] = x[static_cast<size_t>(j * n + i)];
  }
  return out;
}

bool size_is(std::span<const double> x, int64_t n, int64_t p) {
  if (n < 0 || p < 0) return false;
  // Tests by division, because n * p itself could overflow. A zero p skips the division and then
  // requires an empty x.
  if (p != 0 && n > std::numeric_limits<int64_t>::max() / p) return false;
  return static_cast<uint64_t>(x.size()) == static_cast<uint64_t>(n * p);
}

}  // namespace

RandomForestFit randomForest(std::span<const double> x, std::span<const double> y, int64_t n, int64_t p,
                             int32_t ntree, int32_t mtry, int32_t nodesize, int32_t seed,
                             std::optional<double> centre) {
  if (n <= 0 || p <= 0 || !size_is(x, n, p) || static_cast<uint64_t>(y.size()) != static_cast<uint64_t>(n)) {
    throw_error(MORVEX_E_INVALID_INPUT, "randomForest: the data matrix does not match its dimensions.",
                "randomForest：数据矩阵与其维数不符。");
  }
  // The limit on n is exactly what 2n + 1 node slots allow in an int32_t: 2 * 1,073,741,823 + 1 =
  // 2,147,483,647.
  if (ntree <= 0 || mtry <= 0 || n > 0x3FFFFFFF || mtry > p || nodesize <= 0) {
    throw_error(MORVEX_E_INVALID_PARAMS, "randomForest: invalid number of trees, mtry or node size.",
                "randomForest：树数、mtry 或节点大小无效。");
  }
  // R refuses missing values (NA and NaN alike) before it grows anything;
  // grown over them every prediction would silently be NaN. Read only once
  // the sizes are known to be sound.
  if (std::any_of(x.begin(), x.end(), [](double v) { return std::isnan(v); })) {
    throw_error(MORVEX_E_INVALID_INPUT, "randomForest: NA not permitted in predictors.",
                "randomForest：预测变量中不允许有缺失值（NA）。");
  }
  if (std::any_of(y.begin(), y.end(), [](double v) { return std::isnan(v); })) {
    throw_error(MORVEX_E_INVALID_INPUT, "randomForest: NA not permitted in response.",
                "randomForest：响应变量中不允许有缺失值（NA）。");
  }
  // R stops on an infinite response, and on one whose squares overflow; grown
  // over either, every split gain and prediction would be NaN.
  if (std::any_of(y.begin(), y.end(), [](double v) { return std::isinf(v); })) {
    throw_error(MORVEX_E_INVALID_INPUT, "randomForest: infinite values not permitted in response.",
                "randomForest：响应变量中不允许有无穷值。");
  }
  const double c = centre ? *centre : mean_long_double(y);
  double squares = 0;
  for (double v : y) squares += (v - c) * (v - c);
  // Finite responses can still fail: a deviation of 1e308 squares to infinity. A NaN or infinite
  // centre from the caller is refused here too.
  if (!std::isfinite(squares)) {
    throw_error(MORVEX_E_INVALID_INPUT, "randomForest: the response's values are too large (their squares overflow).",
                "randomForest：响应变量的数值过大（平方和溢出）。");
  }
  const auto n32 = static_cast<int32_t>(n);
  const auto p32 = static_cast<int32_t>(p);
  RandomForestFit fit;
  fit.predictor_count = static_cast<uint64_t>(p);
  fit.ntree = ntree;
  fit.nodes_per_tree = 2 * n32 + 1;
  // Multiplied as size_t, since the product can pass the int32_t range even when both factors fit.
  const size_t cells = static_cast<size_t>(ntree) * static_cast<size_t>(fit.nodes_per_tree);
  fit.tree_size.assign(static_cast<size_t>(ntree), 0);
  fit.node_status.assign(cells, 0);
  fit.left_child.assign(cells, 0);
  fit.right_child.assign(cells, 0);
  fit.split_var.assign(cells, 0);
  fit.node_value.assign(cells, 0);
  fit.split_value.assign(cells, 0);
  fit.category_count.assign(static_cast<size_t>(p), 1);
  fit.oob_mse.assign(static_cast<size_t>(ntree), 0);

  // R centres on its own mean, whose last bit decides split ties in nodes of
  // equal responses; a centre one ulp away grows other trees.
  std::vector<double> yc(y.begin(), y.end());
  for (double& v : yc) v -= c;
  // The grower casts away const and may write to x, so it needs writable storage that belongs to
  // this fit, which the caller's span is not.
  std::vector<double> xc = case_major(x, n, p);
  const std::vector<double> weights(static_cast<size_t>(n), 1.0);
  std::vector<double> oob(static_cast<size_t>(n));
  std::vector<double> purity(static_cast<size_t>(p));
  std::vector<int32_t> oob_counts(static_cast<size_t>(n));
  // These single cells give valid addresses to arguments whose modes are switched off below.
  // Turning a mode on means replacing its cell with an array of the size noted in RfGrowArgs.
  double cell = 0;
  double cell_sd = 0;
  double cell_prox = 0;
  double test_cell = 0;
  double test_pred = 0;
  double test_prox = 0;
  double test_err = 0;
  int32_t in_bag_cell = 0;
  double coefficients[2] = {0, 0};
  const int32_t zero = 0;
  const int32_t one = 1;
  const int32_t dims[2] = {n32, p32};
  const int32_t importance_flags[3] = {0, 0, 1};
  const int32_t keep[2] = {1, 0};
  const int32_t print_interval = 0;
  const int32_t slots = fit.nodes_per_tree;
  // Filled by position, and many neighbours share one pointer type, so swapping two of them would
  // still compile. The sample size is n with replacement on and weighting off: a plain bootstrap.
  RfGrowArgs args{xc.data(),
                  yc.data(),
                  &zero,
                  weights.data(),
                  dims,
                  &n32,
                  &nodesize,
                  &slots,
                  &ntree,
                  &mtry,
                  importance_flags,
                  fit.category_count.data(),
                  &one,
                  &print_interval,
                  &zero,
                  &zero,
                  &zero,
                  oob.data(),
                  purity.data(),
                  &cell,
                  &cell_sd,
                  &cell_prox,
                  fit.tree_size.data(),
                  fit.node_status.data(),
                  fit.left_child.data(),
                  fit.right_child.data(),
                  fit.node_value.data(),
                  fit.split_var.data(),
                  fit.split_value.data(),
                  fit.oob_mse.data(),
                  keep,
                  &one,
                  &zero,
                  &test_cell,
                  &one,
                  &test_cell,
                  &zero,
                  &test_pred,
                  &test_prox,
                  &test_err,
                  coefficients,
                  oob_counts.data(),
                  &in_bag_cell};
  RngState state;
  set_seed(state, seed);
  char message[256] = {};
  int32_t failed;
  {
    RngInstall install(state);
    failed = morvex_rf_guard(&rf_grow_body, &args, message, sizeof message);
  }
  if (failed != 0) rf_raise_core_error(message);

  // Covers unused slots as well, which therefore hold the centre. Split values are on the
  // predictors' scale, and squared errors do not change with a shift, so neither is adjusted.
  for (double& v : fit.node_value) v += c;
  // Starts as NA because a count of 0 means no tree ever predicted the row; the grower's 0 there
  // would look like a real value.
  fit.oob_prediction.assign(static_cast<size_t>(n), na_real());
  for (int64_t i = 0; i < n; ++i) {
    if (oob_counts[static_cast<size_t>(i)] > 0) fit.oob_prediction[static_cast<size_t>(i)] = oob[static_cast<size_t>(i)] + c;
  }
  return fit;
}

std::vector<double> predict_randomForest(const RandomForestFit& fit, std::span<const double> xnew, int64_t nnew) {
  const auto p = static_cast<int64_t>(fit.predictor_count);
  if (nnew < 0 || !size_is(xnew, nnew, p) || nnew > std::numeric_limits<int32_t>::max()) {
    throw_error(MORVEX_E_INVALID_INPUT, "randomForest: the prediction matrix does not match its dimensions.",
                "randomForest：预测矩阵与其维数不符。");
  }
  // The zeros are required, as the predictor adds to them.
  std::vector<double> result(static_cast<size_t>(nnew), 0.0);
  if (nnew == 0) return result;
  const std::vector<double> xc = case_major(xnew, nnew, p);
  std::vector<int32_t> nodes(static_cast<size_t>(nnew));
  const auto n32 = static_cast<int32_t>(nnew);
  const auto p32 = static_cast<int32_t>(p);
  const int32_t zero = 0;
  const int32_t one = 1;
  double per_tree_cell = 0;
  double prox_cell = 0;
  // Filled by position as well, with p before n here, whereas the grower's dims hold n first.
  // Per-tree output is off, so nodes needs just one entry per row.
  RfPredictArgs args{xc.data(),
                     result.data(),
                     &p32,
                     &n32,
                     &fit.ntree,
                     fit.left_child.data(),
                     fit.right_child.data(),
                     fit.node_status.data(),
                     &fit.nodes_per_tree,
                     fit.split_value.data(),
                     fit.node_value.data(),
                     fit.split_var.data(),
                     fit.tree_size.data(),
                     fit.category_count.data(),
                     &one,
                     &zero,
                     &per_tree_cell,
                     &zero,
                     &prox_cell,
                     &zero,
                     nodes.data()};
  char message[256] = {};
  if (morvex_rf_guard(&rf_predict_body, &args, message, sizeof message) != 0) rf_raise_core_error(message);
  return result;
}

}  // namespace morvex::r
