#pragma once
// R's rpart as a computational core: a prepared numeric problem in, flat tables
// that describe the grown, cross-validated tree out. Its run state is the
// calling thread's, so calls on different threads run at once without a lock.
// The core never throws for its own failures; it returns a status with an
// English message, as R's C code does.
#include <cstdint>

namespace morvex::r {

struct RpartCoreInput {
  int32_t n = 0;
  int32_t nvar = 0;
  const int32_t* categories = nullptr;  // nvar: 0 ordered, else the number of categories
  int32_t method = 1;                   // 1 sum of squares, 2 Poisson, 3 classification, 4 user
  const double* control = nullptr;      // minsplit, minbucket, cp, maxcompete, maxsurrogate,
                                        // usesurrogate, surrogatestyle, maxdepth
  const double* params = nullptr;
  int32_t folds = 0;                    // below 2: no cross-validation
  const int32_t* fold_of = nullptr;     // n fold numbers 1..folds
  const double* y = nullptr;            // n rows of y_width values
  const double* x = nullptr;            // nvar columns of n values
  const double* weights = nullptr;      // n
  int32_t y_width = 1;
  const double* costs = nullptr;        // nvar
  // Null, or nvar entries each null or the n rows of an ordered predictor in
  // ascending order of x. An order is taken for that predictor's first sort
  // only when it is strictly ascending over finite values: the core's own sort
  // then gives the same order, as no ties can fall otherwise.
  const int32_t* const* orders = nullptr;
};

// Every array is the core's, from the system allocator; rpart_core_free
// releases them. Tables are column after column except cp_table, which is
// row after row.
struct RpartCoreOutput {
  int32_t n = 0;
  int32_t* node_of = nullptr;  // n: 1-based node row of each observation
  int32_t cp_columns = 0;      // 5 with cross-validation, else 3
  int32_t cp_rows = 0;
  double* cp_table = nullptr;  // cp, splits, risk[, xrisk, xstd], scaled by the root risk
  int32_t split_rows = 0;
  double* split_values = nullptr;  // improvement, split point or category row, adjusted agreement
  int32_t* split_codes = nullptr;  // predictor (1-based), count, direction or category count
  int32_t node_rows = 0;
  int32_t estimate_width = 0;
  double* node_values = nullptr;  // risk, scaled complexity, weight sum, estimates
  int32_t* node_codes = nullptr;  // number, first split row, primaries, surrogates, count, stopped
  int32_t cat_rows = 0;
  int32_t max_cat = 0;
  int32_t* category_dirs = nullptr;  // cat_rows x max_cat: -1 left, +1 right, 0 absent
  int32_t warnings = 0;
  char message[256] = {};
};

using RpartCancelCallback = int32_t (*)(void* data);

// 0 done; 1 error (message set, every array released); 2 cancelled.
int32_t rpart_core(const RpartCoreInput& input, RpartCoreOutput& output,
                   RpartCancelCallback cancel, void* cancel_data);
void rpart_core_free(RpartCoreOutput& output);

}  // namespace morvex::r
