// Case sampling, out-of-bag permutation and proximity counting around the
// randomForest tree core, with R's order of uniform draws; and the family's
// routines that no path of the worker calls.
#include <cstdint>

#include "learners/rf_core.h"
#include "learners/rf_runtime.h"

namespace morvex::r {

namespace {

// Uses up one uniform number and cuts the product towards zero, so a number in [0, 1) gives an
// index from 0 to bound - 1: 0.73 with a bound of 10 gives 7. The callers' draw order is part of
// their result, so adding, dropping or moving a call changes all later draws.
int32_t draw_below(double bound) { return static_cast<int32_t>(morvex_rf_unif_rand() * bound); }

}  // namespace

// Writes zero-based case indexes, one uniform number for each, and the same index may come up
// again.
void rf_draw_with_replacement(int32_t size, int32_t population, int32_t* out) {
  for (int32_t i = 0; i < size; ++i) out[i] = draw_below(population);
}

// A partial shuffle: the first a slots of the pool hold the indexes not yet drawn. With a
// population of 3 and uniforms 0.5 and 0.6, the first draw takes slot 1 (index 1) and moves index
// 2 there, and the second takes slot 1 of the remaining two (index 2). The size must not exceed
// the population, because a falls by one for each draw.
void rf_draw_without_replacement(int32_t size, int32_t population, int32_t* out) {
  auto* pool = static_cast<int32_t*>(morvex_rf_calloc(static_cast<uint64_t>(population), sizeof(int32_t)));
  for (int32_t i = 0; i < population; ++i) pool[i] = i;
  int32_t a = population;
  for (int32_t i = 0; i < size; ++i) {
    const int32_t k = draw_below(a);
    out[i] = pool[k];
    // The last live slot fills the gap before a shrinks, so the live part stays contiguous. When k
    // is that last slot, both writes change nothing.
    pool[k] = pool[a - 1];
    pool[a - 1] = out[i];
    --a;
  }
  morvex_rf_free(pool);
}

// Writes n + 1 entries, with sums[j] the total of the weights before j: 0.2, 0.3, 0.5 give 0, 0.2,
// 0.5, 1. The clear count only says how many entries are zeroed first and must not exceed the
// array.
void rf_running_sums(const double* weights, int32_t n, double* sums, int32_t clear) {
  rf_clear_doubles(sums, clear);
  sums[0] = 0;
  for (int32_t j = 0; j < n; ++j) sums[j + 1] = sums[j] + weights[j];
}

// Weighted sampling ends in an error: the interval search does not return, so the first draw uses
// one uniform number and then fails, with out unwritten. The sums block is then left to the guard,
// and the free below is reached only when size is 0 or less.
void rf_draw_weighted_with_replacement(int32_t size, int32_t population, const double* weights, int32_t* out) {
  auto* sums = static_cast<double*>(morvex_rf_calloc(static_cast<uint64_t>(population) + 1, sizeof(double)));
  rf_running_sums(weights, population, sums, population + 1);
  for (int32_t i = 0; i < size; ++i) {
    const double u = morvex_rf_unif_rand();
    morvex_rf_find_interval(sums, population + 1, u, 0, 0, 0);
    (void)out;
  }
  morvex_rf_free(sums);
}

// Ends in the same error on its first draw, with three blocks for the guard to release instead of
// one.
void rf_draw_weighted_without_replacement(int32_t size, int32_t population, const double* weights, int32_t* out) {
  auto* work = static_cast<double*>(morvex_rf_calloc(static_cast<uint64_t>(population), sizeof(double)));
  for (int32_t i = 0; i < population; ++i) work[i] = weights[i];
  auto* taken = static_cast<int32_t*>(morvex_rf_calloc(static_cast<uint64_t>(population), sizeof(int32_t)));
  rf_clear_ints(taken, population);
  auto* sums = static_cast<double*>(morvex_rf_calloc(static_cast<uint64_t>(population) + 1, sizeof(double)));
  rf_running_sums(work, population, sums, population + 1);
  for (int32_t i = 0; i < size; ++i) {
    const double u = morvex_rf_unif_rand();
    morvex_rf_find_interval(sums, population + 1, u, 0, 0, 0);
    (void)out;
  }
  morvex_rf_free(sums);
  morvex_rf_free(taken);
  morvex_rf_free(work);
}

// Picks one of four samplers. Population comes before size here but after it in the samplers, and
// both are plain integers, so the compiler would not notice a swap. The weights are read only when
// use_weights is nonzero.
void rf_draw_cases(int32_t population, int32_t size, int32_t use_weights, int32_t replace, const double* weights,
                   int32_t* out) {
  if (use_weights == 0) {
    if (replace != 0) {
      rf_draw_with_replacement(size, population, out);
    } else {
      rf_draw_without_replacement(size, population, out);
    }
  } else if (replace != 0) {
    rf_draw_weighted_with_replacement(size, population, weights, out);
  } else {
    rf_draw_weighted_without_replacement(size, population, weights, out);
  }
}

// Shuffles one predictor among the out-of-bag cases and leaves the in-bag cases alone. The matrix
// holds the n_vars values of a case side by side, and var is zero-based. The column is
// overwritten, so a caller that needs the former values must keep a copy.
void rf_permute_out_of_bag(int32_t var, double* x, const int32_t* in_bag, int32_t n_cases, int32_t n_vars) {
  auto* values = static_cast<double*>(morvex_rf_calloc(static_cast<uint64_t>(n_cases), sizeof(double)));
  int32_t k = 0;
  for (int32_t c = 0; c < n_cases; ++c) {
    if (in_bag[c] == 0) values[k++] = x[var + static_cast<int64_t>(c) * n_vars];
  }
  // Shuffles from the top down. The last step, with a equal to 1, can only swap a value with
  // itself but still uses a uniform number, so k values take exactly k draws.
  for (int32_t a = k; a >= 1; --a) {
    const int32_t j = draw_below(a);
    const double t = values[a - 1];
    values[a - 1] = values[j];
    values[j] = t;
  }
  k = 0;
  // The same test in the same case order as the gathering loop, so exactly the k shuffled values
  // go back.
  for (int32_t c = 0; c < n_cases; ++c) {
    if (in_bag[c] == 0) x[var + static_cast<int64_t>(c) * n_vars] = values[k++];
  }
  morvex_rf_free(values);
}

// Adds one tree's counts to what the arrays already hold, so they must be zeroed before the first
// tree. Each pair is visited once and written to both halves of the n by n matrix; the diagonal is
// not touched. The 64-bit n keeps j * nn from overflowing for large n.
void rf_count_shared_leaves(double* proximity, int32_t oob_only, const int32_t* leaf_of_case, const int32_t* in_bag,
                            int32_t* pair_counts, int32_t n) {
  const auto nn = static_cast<int64_t>(n);
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = i + 1; j < n; ++j) {
      if (oob_only != 0) {
        // In out-of-bag mode a pair counts only when neither case was drawn for the tree. Only
        // then is pair_counts written, which gives the number of trees that could have put the
        // pair together.
        if (in_bag[i] > 0 || in_bag[j] > 0) continue;
        pair_counts[j * nn + i] += 1;
        pair_counts[i * nn + j] += 1;
      }
      if (leaf_of_case[i] == leaf_of_case[j]) {
        proximity[j * nn + i] += 1.0;
        proximity[i * nn + j] += 1.0;
      }
    }
  }
}

// Fills the rows from given to total, drawing a separate source case for each cell. Each predictor
// thus keeps values that occur in the given rows, while the link between predictors is broken. The
// sources lie below given, so a new row is never the source of another.
void rf_synthesize_cases(double* x, int32_t given, int32_t total, int32_t n_vars) {
  for (int32_t i = given; i < total; ++i) {
    for (int32_t m = 0; m < n_vars; ++m) {
      const int32_t k = draw_below(given);
      x[m + static_cast<int64_t>(i) * n_vars] = x[m + static_cast<int64_t>(k) * n_vars];
    }
  }
}

// The sum must not be zero, since each weight is divided by it.
void rf_normalize_weights(double* weights, int32_t n) {
  double sum = 0;
  for (int32_t i = 0; i < n; ++i) sum += weights[i];
  for (int32_t i = 0; i < n; ++i) weights[i] /= sum;
}

// Turns weights into per-draw weights using how often each case was drawn. With normalise set, a
// share of 0.25 among 4 cases drawn twice gives 4 * 0.25 / 2 = 0.5. Without it the incoming
// weights are ignored: a count of 2 gives 2/4 and then 4 * 0.5 / 2 = 1, so each drawn case ends at
// 1 up to rounding.
void rf_weights_from_counts(double* weights, const int32_t* counts, int32_t n, int32_t normalise) {
  if (normalise != 0) {
    rf_normalize_weights(weights, n);
  } else {
    for (int32_t c = 0; c < n; ++c) weights[c] = static_cast<double>(counts[c]) / n;
  }
  // The test for zero keeps cases that were not drawn out of the division.
  for (int32_t c = 0; c < n; ++c) weights[c] = counts[c] == 0 ? 0 : n * weights[c] / counts[c];
}

// Fills one block of n_cases entries for each predictor. For a numeric predictor, marked by a
// category count of 1, it stores the 1-based cases in ascending order and each case's rank. For a
// categorical one, ranks receives the category codes and the block in sorted_cases is not written.
void rf_sort_cases(const double* x, int32_t n_vars, int32_t n_cases, const int32_t* n_categories,
                   int32_t* sorted_cases, int32_t* ranks) {
  auto* v = static_cast<double*>(morvex_rf_calloc(static_cast<uint64_t>(n_cases), sizeof(double)));
  auto* idx = static_cast<int32_t*>(morvex_rf_calloc(static_cast<uint64_t>(n_cases), sizeof(int32_t)));
  for (int32_t m = 0; m < n_vars; ++m) {
    int32_t* sorted = sorted_cases + static_cast<int64_t>(m) * n_cases;
    int32_t* rank = ranks + static_cast<int64_t>(m) * n_cases;
    if (n_categories[m] == 1) {
      for (int32_t c = 0; c < n_cases; ++c) {
        v[c] = x[m + static_cast<int64_t>(c) * n_vars];
        idx[c] = c + 1;
      }
      morvex_rf_qsort_index(v, idx, 1, n_cases);
      int32_t r = 1;
      for (int32_t p = 0; p < n_cases; ++p) {
        // The rank rises only where the value does, so ties share one: values 5, 2, 5 get ranks 2,
        // 1, 2.
        if (p > 0 && v[p] > v[p - 1]) ++r;
        sorted[p] = idx[p];
        rank[idx[p] - 1] = r;
      }
    } else {
      for (int32_t c = 0; c < n_cases; ++c) rank[c] = static_cast<int32_t>(x[m + static_cast<int64_t>(c) * n_vars]);
    }
  }
  morvex_rf_free(idx);
  morvex_rf_free(v);
}

// Moves the flagged cases to the front of each numeric predictor's sorted block, keeping their
// order, and returns how many there are. With flags 1, 0, 1 the block 2, 3, 1 becomes 3, 1, 1;
// entries from the returned count on are leftovers and must not be read. The write position never
// passes the read position, so no second array is needed.
int32_t rf_compact_flagged(int32_t* sorted_cases, const int32_t* flags, int32_t n_vars, int32_t n_cases,
                           const int32_t* n_categories, int32_t max_categories, int32_t* flagged_cases) {
  int32_t flagged = 0;
  for (int32_t c = 0; c < n_cases; ++c) {
    if (flags[c] != 0) ++flagged;
  }
  for (int32_t m = 0; m < n_vars; ++m) {
    if (n_categories[m] != 1) continue;
    int32_t* sorted = sorted_cases + static_cast<int64_t>(m) * n_cases;
    int32_t k = 0;
    for (int32_t p = 0; p < n_cases; ++p) {
      if (flags[sorted[p] - 1] != 0) sorted[k++] = sorted[p];
    }
  }
  // The plain list of flagged cases, 1-based, is written only when some predictor may be
  // categorical; otherwise flagged_cases is untouched.
  if (max_categories > 1) {
    int32_t k = 0;
    for (int32_t c = 0; c < n_cases; ++c) {
      if (flags[c] != 0) flagged_cases[k++] = c + 1;
    }
  }
  return flagged;
}

// Replaces a numeric split known by the two cases on either side of it with the midpoint of their
// values: 2 and 5 give 3.5. Nodes whose status is not 1 and categorical splits keep their
// split_value.
void rf_split_cases_to_values(const double* x, int32_t n_vars, int32_t node_count, const int32_t* status,
                              const int32_t* split_var, const int32_t* n_categories, const int32_t* left_case,
                              const int32_t* right_case, double* split_value) {
  for (int32_t k = 0; k < node_count; ++k) {
    if (status[k] != 1) continue;
    const int32_t m = split_var[k] - 1;
    if (n_categories[m] != 1) continue;
    split_value[k] = (x[m + static_cast<int64_t>(left_case[k] - 1) * n_vars] +
                      x[m + static_cast<int64_t>(right_case[k] - 1) * n_vars]) /
                     2;
  }
}

void rf_code_to_flags(int32_t n, double code, int32_t* flags) {
  for (int32_t b = 0; b <= n; ++b) {
    flags[b] = static_cast<int32_t>(static_cast<int64_t>(code) & 1);
    code *= 0.5;
  }
}

void rf_code_to_flags_ref(const int32_t* n, const double* code, int32_t* flags) { rf_code_to_flags(*n, *code, flags); }

// Expects weights that sum to 1 and rescales the others so they do so again: dropping 0.5 from
// 0.2, 0.3, 0.5 leaves 0.4, 0.6, 0. The former weight must be below 1, and it is read before the
// slot is cleared because the divisor needs it.
void rf_drop_weight(double* weights, int32_t n, int32_t k) {
  const double former = weights[k];
  weights[k] = 0;
  for (int32_t i = 0; i < n; ++i) weights[i] /= 1 - former;
}

}  // namespace morvex::r
