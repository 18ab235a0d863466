#pragma once
// The randomForest regression core: growing one tree, sending cases down a
// tree, the case sampling, out-of-bag permutation and proximity counting.
// They run inside morvex_rf_guard (rf_runtime.h), draw uniform numbers in R's
// order and take their scratch from the tracked allocators. Predictor matrices
// are case-major: predictor m of case c at m + c * n_vars.
#include <cstdint>

namespace morvex::r {

inline constexpr int32_t kRfMaxCategories = 53;

void rf_clear_ints(int32_t* p, int64_t n);
void rf_clear_doubles(double* p, int64_t n);

double rf_bits_to_code(int32_t n, const int32_t* flags);

void rf_grow_tree(const double* x, const double* y, int32_t n_vars, int32_t n_cases, int32_t* left, int32_t* right,
                  double* split_value, double* node_mean, int32_t* status, int32_t max_nodes, int32_t* node_count,
                  int32_t node_size, int32_t mtry, int32_t* split_var, const int32_t* n_categories,
                  double* split_gain, int32_t* used_flags);

// The split search's work lists, n_cases long (pool: n_vars), allocated once
// per tree: a node reads only the entries of its own cases after writing them.
struct RfSplitScratch {
  double* pseudo;
  double* resp;
  double* keys;
  double* best_pseudo;
  int32_t* pos;
  int32_t* pool;
};

void rf_choose_split(const double* x, int32_t* case_order, const double* y, int32_t n_vars, int32_t n_cases,
                     int32_t begin, int32_t end, int32_t* best_var, double* best_gain, double* best_value,
                     int32_t* left_end, int32_t* no_split, int32_t mtry, double total, int32_t count,
                     const int32_t* n_categories, const RfSplitScratch& scratch);

void rf_tree_predict(const double* x, int32_t n_cases, int32_t n_vars, const int32_t* left, const int32_t* right,
                     const int32_t* status, double* prediction, const double* split_value, const double* node_mean,
                     const int32_t* split_var, int32_t node_count, const int32_t* n_categories,
                     int32_t max_categories, int32_t* leaf_of_case);

void rf_draw_cases(int32_t population, int32_t size, int32_t use_weights, int32_t replace, const double* weights,
                   int32_t* out);
void rf_draw_weighted_without_replacement(int32_t size, int32_t population, const double* weights, int32_t* out);
void rf_permute_out_of_bag(int32_t var, double* x, const int32_t* in_bag, int32_t n_cases, int32_t n_vars);
void rf_count_shared_leaves(double* proximity, int32_t oob_only, const int32_t* leaf_of_case, const int32_t* in_bag,
                            int32_t* pair_counts, int32_t n);

// Routines of the family that no path of the worker calls.
void rf_synthesize_cases(double* x, int32_t given, int32_t total, int32_t n_vars);
void rf_weights_from_counts(double* weights, const int32_t* counts, int32_t n, int32_t normalise);
void rf_sort_cases(const double* x, int32_t n_vars, int32_t n_cases, const int32_t* n_categories,
                   int32_t* sorted_cases, int32_t* ranks);
int32_t rf_compact_flagged(int32_t* sorted_cases, const int32_t* flags, int32_t n_vars, int32_t n_cases,
                           const int32_t* n_categories, int32_t max_categories, int32_t* flagged_cases);
void rf_split_cases_to_values(const double* x, int32_t n_vars, int32_t node_count, const int32_t* status,
                              const int32_t* split_var, const int32_t* n_categories, const int32_t* left_case,
                              const int32_t* right_case, double* split_value);
void rf_code_to_flags(int32_t n, double code, int32_t* flags);
void rf_code_to_flags_ref(const int32_t* n, const double* code, int32_t* flags);
void rf_draw_weighted_with_replacement(int32_t size, int32_t population, const double* weights, int32_t* out);
void rf_draw_with_replacement(int32_t size, int32_t population, int32_t* out);
void rf_draw_without_replacement(int32_t size, int32_t population, int32_t* out);
void rf_running_sums(const double* weights, int32_t n, double* sums, int32_t clear);
void rf_drop_weight(double* weights, int32_t n, int32_t k);
void rf_normalize_weights(double* weights, int32_t n);

}  // namespace morvex::r
