#pragma once
// R's randomForest for regression: bootstrap trees with mtry predictors tried
// at each split, out-of-bag predictions and errors while the forest grows, and
// prediction as the mean over the trees. A fit draws from a private R random
// state seeded with the caller's seed, so a seeded fit repeats R's forest.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace morvex::r {

struct RandomForestFit {
  uint64_t predictor_count = 0;
  int32_t ntree = 0;
  int32_t nodes_per_tree = 0;  // 2n + 1
  std::vector<int32_t> tree_size;
  // ntree blocks of nodes_per_tree slots; node 1 of block t is tree t's root.
  std::vector<int32_t> node_status;  // -1 terminal, -3 split
  std::vector<int32_t> left_child;   // 1-based
  std::vector<int32_t> right_child;
  std::vector<int32_t> split_var;  // 1-based
  std::vector<int32_t> category_count;
  std::vector<double> node_value;   // response scale
  std::vector<double> split_value;  // left when at most this
  std::vector<double> oob_prediction;  // NA for a row in every tree's bag
  std::vector<double> oob_mse;
};

// x is n x p column-major; centre absent means R's mean of y.
RandomForestFit randomForest(std::span<const double> x, std::span<const double> y, int64_t n, int64_t p,
                             int32_t ntree, int32_t mtry, int32_t nodesize, int32_t seed,
                             std::optional<double> centre);

// xnew is nnew x predictor_count column-major.
std::vector<double> predict_randomForest(const RandomForestFit& fit, std::span<const double> xnew, int64_t nnew);

// The forest grower's arguments, every one by address, in the grower's order.
struct RfGrowArgs {
  const double* x;  // case-major n x p
  const double* y;
  const int32_t* weighted;
  const double* weights;
  const int32_t* dims;  // {n, p}
  const int32_t* sample_size;
  const int32_t* nodesize;
  const int32_t* node_slots;
  const int32_t* ntree;
  const int32_t* mtry;
  const int32_t* importance_flags;  // {importance, casewise, permutations}
  const int32_t* categories;
  const int32_t* max_categories;
  const int32_t* print_interval;
  const int32_t* proximity_flag;
  const int32_t* oob_proximity_flag;
  const int32_t* bias_correction;
  double* oob_prediction;      // n
  double* importance;          // 2p with importance, else p
  double* casewise_importance;  // p x n
  double* importance_sd;       // p
  double* proximity;           // n x n
  int32_t* tree_sizes;
  int32_t* node_status;
  int32_t* left_child;
  int32_t* right_child;
  double* node_value;
  int32_t* split_var;
  double* split_value;
  double* oob_error;  // ntree
  const int32_t* keep_flags;  // {forest, in-bag}
  const int32_t* replace;
  const int32_t* test_flag;
  const double* test_x;  // case-major m x p
  const int32_t* test_rows;
  const double* test_y;
  const int32_t* labelled_test;
  double* test_prediction;  // m
  double* test_proximity;   // m x (n + m)
  double* test_error;       // ntree
  double* coefficients;     // {intercept, slope}
  int32_t* oob_counts;      // n
  int32_t* in_bag_counts;   // n x ntree
};

struct RfPredictArgs {
  const double* x;  // case-major
  double* prediction;
  const int32_t* p;
  const int32_t* n;
  const int32_t* ntree;
  const int32_t* left_child;
  const int32_t* right_child;
  const int32_t* node_status;
  const int32_t* node_slots;
  const double* split_value;
  const double* node_value;
  const int32_t* split_var;
  const int32_t* tree_sizes;
  const int32_t* categories;
  const int32_t* max_categories;
  const int32_t* keep_per_tree;
  double* per_tree_prediction;  // n x ntree
  const int32_t* proximity_flag;
  double* proximity;
  const int32_t* per_tree_nodes;
  int32_t* terminal_nodes;
};

// Only inside morvex_rf_guard.
void morvex_rf_grow_forest(const RfGrowArgs& a);
void morvex_rf_predict_forest(const RfPredictArgs& a);
void rf_grow_body(void* args);     // an RfGrowArgs
void rf_predict_body(void* args);  // an RfPredictArgs

// The least-squares line of y on x over the rows whose flag is above 0:
// {intercept, slope} and the mean squared residual.
void morvex_rf_fit_line(const double* x, const double* y, const int32_t* flags, int32_t n, double* coefficients,
                        double* mse);

// The random-number callback of a fit: data is its RngState.
double rf_uniform_callback(void* data);

}  // namespace morvex::r
