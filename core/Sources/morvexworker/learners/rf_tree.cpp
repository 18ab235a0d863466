// One randomForest regression tree: growing with R's order of uniform draws,
// the split search with its random tie-breaks, and sending cases down.
#include <cmath>
#include <cstring>

#include "learners/rf_core.h"
#include "learners/rf_runtime.h"

namespace morvex::r {

void rf_clear_ints(int32_t* p, int64_t n) {
  // Without the test, a negative count would become a huge size_t and clear far past the array.
  if (n > 0) std::memset(p, 0, static_cast<size_t>(n) * sizeof(int32_t));
}

void rf_clear_doubles(double* p, int64_t n) {
  for (int64_t i = 0; i < n; ++i) p[i] = 0;
}

// Packs the flags into one number with flag 0 as the lowest bit, so 1, 0, 1 gives 5;
// rf_tree_predict unpacks it again. At least one flag is required, because the last one is read
// first. A double holds up to 53 such bits exactly.
double rf_bits_to_code(int32_t n, const int32_t* flags) {
  double code = flags[n - 1];
  for (int32_t c = n - 2; c >= 0; --c) code = 2 * code + flags[c];
  return code;
}

namespace {

// The mean as R's randomForest accumulates it: a = (i a + r) / (i + 1). The
// product is rounded before the addition, as R's builds do: the node total
// (count x mean) enters every split gain, and gains of different predictors
// that split a node alike tie exactly only with R's rounding, so a fused
// numerator would break R's ties the other way and grow other trees.
double running_mean(const double* y, const int32_t* case_order, int32_t first, int32_t last) {
  // The mean of no values stays 0. For the responses 2, 4, 9 it goes 2, then (2 + 4) / 2 = 3, then
  // (6 + 9) / 3 = 5. The entries of case_order are 1-based, hence the subtraction.
  double a = 0;
  int32_t i = 0;
  for (int32_t p = first; p <= last; ++p, ++i) {
    const double scaled = static_cast<double>(i) * a;
    a = (scaled + y[case_order[p] - 1]) / (i + 1);
  }
  return a;
}

// Category codes index arrays of kRfMaxCategories entries: a value that is not
// one of the predictor's categories must not reach them.
int32_t category_of(double value, int32_t var, int32_t categories) {
  // Written as a negated range test so that NaN is refused too, since each comparison with it is
  // false.
  if (!(value >= 1 && value <= categories && value == std::floor(value))) {
    morvex_rf_error("predictor %d has a value that is not one of its %d categories", var + 1, categories);
  }
  return static_cast<int32_t>(value);
}

// Guards the fixed-size category arrays; the message counts predictors from 1.
void check_categories(int32_t var, int32_t categories) {
  if (categories > kRfMaxCategories) {
    morvex_rf_error("predictor %d has %d categories; at most %d are supported", var + 1, categories,
                    kRfMaxCategories);
  }
}

}  // namespace

// Grows the tree breadth first in flat arrays. Each node owns a contiguous range of case_order,
// and a split reorders that range so each child owns a part of it. The status is 0 for an unused
// slot, -2 for a node waiting to be tried, -3 for a split node and -1 for a leaf. split_gain is
// added to and used_flags only ever set, so both carry over from one tree to the next unless the
// caller clears them.
void rf_grow_tree(const double* x, const double* y, int32_t n_vars, int32_t n_cases, int32_t* left, int32_t* right,
                  double* split_value, double* node_mean, int32_t* status, int32_t max_nodes, int32_t* node_count,
                  int32_t node_size, int32_t mtry, int32_t* split_var, const int32_t* n_categories,
                  double* split_gain, int32_t* used_flags) {
  // Done before any split search, which has room for at most kRfMaxCategories categories in its
  // local arrays.
  for (int32_t v = 0; v < n_vars; ++v) check_categories(v, n_categories[v]);
  auto* node_first = static_cast<int32_t*>(morvex_rf_calloc(static_cast<uint64_t>(max_nodes), sizeof(int32_t)));
  auto* node_pop = static_cast<int32_t*>(morvex_rf_calloc(static_cast<uint64_t>(max_nodes), sizeof(int32_t)));
  auto* case_order = static_cast<int32_t*>(morvex_rf_calloc(static_cast<uint64_t>(n_cases), sizeof(int32_t)));
  // The zeros matter at the end: a slot whose status is still 0 counts as unused.
  rf_clear_ints(status, max_nodes);
  rf_clear_ints(node_first, max_nodes);
  rf_clear_ints(node_pop, max_nodes);
  rf_clear_doubles(node_mean, max_nodes);
  for (int32_t i = 0; i < n_cases; ++i) case_order[i] = i + 1;
  const auto cases = static_cast<uint64_t>(n_cases);
  // The work arrays are allocated once and shared by all the nodes of the tree, so rf_choose_split
  // must fill whatever it reads and may not rely on what an earlier node left there.
  const RfSplitScratch scratch{static_cast<double*>(morvex_rf_calloc(cases, sizeof(double))),
                               static_cast<double*>(morvex_rf_calloc(cases, sizeof(double))),
                               static_cast<double*>(morvex_rf_calloc(cases, sizeof(double))),
                               static_cast<double*>(morvex_rf_calloc(cases, sizeof(double))),
                               static_cast<int32_t*>(morvex_rf_calloc(cases, sizeof(int32_t))),
                               static_cast<int32_t*>(morvex_rf_calloc(static_cast<uint64_t>(n_vars), sizeof(int32_t)))};

  node_first[0] = 0;
  node_pop[0] = n_cases;
  status[0] = -2;
  node_mean[0] = running_mean(y, case_order, 0, n_cases - 1);

  int32_t last = 0;
  for (int32_t k = 0; k < max_nodes - 2; ++k) {
    // Stops when no created node is left to try, or when fewer than two slots remain for the
    // children. With max_nodes at 5, a split is possible while last is 0 or 2, and the second one
    // fills slots 3 and 4.
    if (k > last || last >= max_nodes - 2) break;
    if (status[k] != -2) continue;
    const int32_t begin = node_first[k];
    const int32_t end = begin + node_pop[k] - 1;
    const int32_t count = node_pop[k];
    // The sum of the responses is rebuilt from the rounded mean and not added up afresh; the split
    // gains depend on exactly this rounding.
    const double total = count * node_mean[k];
    int32_t best_var = -1;
    double gain = 0;
    double value = 0;
    int32_t left_end = 0;
    int32_t no_split = 0;
    rf_choose_split(x, case_order, y, n_vars, n_cases, begin, end, &best_var, &gain, &value, &left_end, &no_split,
                    mtry, total, count, n_categories, scratch);
    // No usable split was found, so the node becomes a leaf and no child slots are taken.
    if (no_split == -1) {
      status[k] = -1;
      continue;
    }
    split_var[k] = best_var;
    // best_var is 1-based, while the arrays kept per predictor start at 0.
    used_flags[best_var - 1] = 1;
    split_value[k] = value;
    split_gain[best_var - 1] += gain;
    status[k] = -3;

    const int32_t l = last + 1;
    const int32_t r = last + 2;
    // rf_choose_split has already moved the left cases to begin..left_end. With a range of 0..9
    // and left_end at 3, the left child gets 4 cases from 0 and the right one 6 from 4. The
    // running means below depend on that new order.
    node_first[l] = begin;
    node_pop[l] = left_end - begin + 1;
    node_first[r] = left_end + 1;
    node_pop[r] = end - left_end;
    node_mean[l] = running_mean(y, case_order, begin, left_end);
    // A child with node_size cases or fewer is a leaf at once and is never tried. The root does
    // not go through this test.
    status[l] = node_pop[l] <= node_size ? -1 : -2;
    node_mean[r] = running_mean(y, case_order, left_end + 1, end);
    status[r] = node_pop[r] <= node_size ? -1 : -2;
    // Child links are 1-based node numbers, so they are one more than the slots l and r.
    left[k] = last + 2;
    right[k] = last + 3;
    last += 2;
  }
  int32_t free_slots = 0;
  // Nodes still waiting when the slots ran out become leaves, so a descent always finds an end.
  // Slots are filled from 0 without gaps, so the total less the unused ones is the number of
  // nodes.
  for (int32_t i = max_nodes - 1; i >= 0; --i) {
    if (status[i] == 0) ++free_slots;
    if (status[i] == -2) status[i] = -1;
  }
  *node_count = max_nodes - free_slots;
  // An error raised during growth skips these calls, and the guard then releases the blocks
  // instead.
  morvex_rf_free(scratch.pool);
  morvex_rf_free(scratch.pos);
  morvex_rf_free(scratch.best_pseudo);
  morvex_rf_free(scratch.keys);
  morvex_rf_free(scratch.resp);
  morvex_rf_free(scratch.pseudo);
  morvex_rf_free(case_order);
  morvex_rf_free(node_pop);
  morvex_rf_free(node_first);
}

// Tries mtry different predictors on the cases in begin..end, keeps the split that lowers the
// squared error most, and reorders that range of case_order around it. On success best_var is
// 1-based and left_end is the last position of the left part. no_split is only ever set to -1, so
// the caller must clear it first, and mtry must not exceed the number of predictors.
void rf_choose_split(const double* x, int32_t* case_order, const double* y, int32_t n_vars, int32_t n_cases,
                     int32_t begin, int32_t end, int32_t* best_var, double* best_gain, double* best_value,
                     int32_t* left_end, int32_t* no_split, int32_t mtry, double total, int32_t count,
                     const int32_t* n_categories, const RfSplitScratch& scratch) {
  double* pseudo = scratch.pseudo;
  double* resp = scratch.resp;
  double* keys = scratch.keys;
  double* best_pseudo = scratch.best_pseudo;
  int32_t* pos = scratch.pos;
  int32_t* pool = scratch.pool;
  int32_t cat_count[kRfMaxCategories];
  double cat_sum[kRfMaxCategories];
  double cat_mean[kRfMaxCategories];
  double best_mean[kRfMaxCategories];

  *best_var = -1;
  *best_gain = 0;
  double best_crit = 0;
  double cand = 0;
  // The pool is rebuilt for each node, so the predictor a uniform number selects does not depend
  // on earlier nodes.
  for (int32_t i = 0; i < n_vars; ++i) pool[i] = i;
  int32_t top = n_vars - 1;
  int32_t var_ties = 1;
  // The gain of a split is left sum squared over left count, plus the same for the right, less
  // this term. Responses 1, 1, 5, 5 have a parent term of 144 / 4 = 36, and a split in the middle
  // gives 2 + 50 - 36 = 16, the whole squared error of the node.
  const double parent = total * total / count;

  auto adopt = [&](int32_t var) {
    *best_value = cand;
    *best_var = var + 1;
    // The arrays are copied because the next predictor overwrites pseudo and cat_mean, while the
    // final partition needs those of the winner.
    for (int32_t p = begin; p <= end; ++p) best_pseudo[p] = pseudo[p];
    const int32_t l = n_categories[var];
    if (l > 1) {
      for (int32_t c = 0; c < l; ++c) best_mean[c] = cat_mean[c];
    }
  };

  for (int32_t draw = 0; draw < mtry; ++draw) {
    const int32_t j = static_cast<int32_t>(morvex_rf_unif_rand() * (top + 1));
    const int32_t var = pool[j];
    // The drawn predictor is swapped behind top, where later draws cannot reach it, so no
    // predictor is tried twice in a node.
    pool[j] = pool[top];
    pool[top] = var;
    --top;
    const int32_t l = n_categories[var];
    if (l == 1) {
      // These arrays are indexed by position in case_order, not by case. A numeric predictor is
      // its own sort key.
      for (int32_t p = begin; p <= end; ++p) {
        const int32_t c = case_order[p] - 1;
        pseudo[p] = x[var + static_cast<int64_t>(c) * n_vars];
        resp[p] = y[c];
      }
    } else {
      // A categorical predictor is sorted by the mean response of each category in this node. For
      // squared error the best two-way grouping is a cut in that order, so the scan for numeric
      // predictors serves here too.
      for (int32_t c = 0; c < kRfMaxCategories; ++c) {
        cat_count[c] = 0;
        cat_sum[c] = 0;
      }
      for (int32_t p = begin; p <= end; ++p) {
        const int32_t c = case_order[p] - 1;
        const int32_t cat = category_of(x[var + static_cast<int64_t>(c) * n_vars], var, l);
        cat_sum[cat - 1] += y[c];
        ++cat_count[cat - 1];
      }
      // A category without cases in the node gets mean 0, and that value later decides which side
      // its flag names.
      for (int32_t c = 0; c < l; ++c) cat_mean[c] = cat_count[c] > 0 ? cat_sum[c] / cat_count[c] : 0;
      for (int32_t p = 0; p < n_cases; ++p) {
        const int32_t c = case_order[p] - 1;
        pseudo[p] = cat_mean[category_of(x[var + static_cast<int64_t>(c) * n_vars], var, l) - 1];
        resp[p] = y[c];
      }
    }
    // The sort works on a copy, because pseudo has to stay in position order for the partition.
    // pos records where each sorted key came from, 1-based like the range given to the sort.
    for (int32_t p = begin; p <= end; ++p) keys[p] = pseudo[p];
    for (int32_t p = begin; p <= end; ++p) pos[p] = p + 1;
    morvex_rf_qsort_index(keys, pos, begin + 1, end + 1);
    // All keys are equal, so there is nothing to cut. The predictor is passed over before any
    // tie-break and uses no further uniform number.
    if (keys[begin] >= keys[end]) continue;

    double var_crit = 0;
    int32_t gap_ties = 1;
    double sum_left = 0;
    double sum_right = total;
    int32_t n_left = 0;
    int32_t n_right = count;
    // Moves one case at a time from right to left. Stopping before end keeps n_right at 1 or more,
    // and a cut is considered only between two different keys, so tied cases stay together.
    for (int32_t p = begin; p < end; ++p) {
      const double d = resp[pos[p] - 1];
      sum_left += d;
      sum_right -= d;
      ++n_left;
      --n_right;
      if (keys[p] < keys[p + 1]) {
        const double crit = (sum_left * sum_left / n_left + sum_right * sum_right / n_right) - parent;
        if (crit > var_crit) {
          cand = (keys[p] + keys[p + 1]) * 0.5;
          var_crit = crit;
          gap_ties = 1;
        }
        // Not an else branch: a new best has just been made equal to var_crit, so it passes
        // through here as well and uses one uniform number. That draw cannot change its own cut,
        // but it moves the stream on and raises gap_ties to 2, so a later tie replaces the cut
        // with probability 1/3. A gain of exactly 0 also ties with the starting value.
        if (crit == var_crit) {
          ++gap_ties;
          if (morvex_rf_unif_rand() < 1.0 / gap_ties) {
            cand = (keys[p] + keys[p + 1]) * 0.5;
            var_crit = crit;
          }
        }
      }
    }
    // The same pattern between predictors: a new best is adopted, then meets the equality test
    // below and uses a draw there. Turning the two tests into if and else would shift all later
    // draws.
    if (var_crit > best_crit) {
      adopt(var);
      best_crit = var_crit;
      var_ties = 1;
    }
    if (var_crit == best_crit) {
      ++var_ties;
      if (morvex_rf_unif_rand() < 1.0 / var_ties) adopt(var);
    }
  }
  *best_gain = best_crit;

  // No predictor was adopted, and case_order is left as it was.
  if (*best_var == -1) {
    *no_split = -1;
  } else {
    const double value = *best_value;
    // From here pos no longer holds positions but collects the reordered case numbers, left part
    // first. Both passes keep the order the cases had within the node.
    int32_t nl = begin;
    for (int32_t p = begin; p <= end; ++p) {
      if (best_pseudo[p] <= value) pos[nl++] = case_order[p];
    }
    *left_end = nl - 1 > begin ? nl - 1 : begin;
    int32_t nr = *left_end + 1;
    for (int32_t p = begin; p <= end; ++p) {
      if (best_pseudo[p] > value) {
        if (nr >= n_cases) break;
        pos[nr++] = case_order[p];
      }
    }
    // The midpoint of two neighbouring doubles can round up to the larger one and send each case
    // left. The cap keeps at least one case for the right child.
    if (*left_end >= end) *left_end = end - 1;
    for (int32_t p = begin; p <= end; ++p) case_order[p] = pos[p];
    const int32_t l = n_categories[*best_var - 1];
    if (l > 1) {
      int32_t flags[kRfMaxCategories];
      // For a categorical winner the returned value is a bit code of the categories that go left,
      // not a threshold: means 3, 8, 4 with a cut at 6 give flags 1, 0, 1 and the code 5.
      for (int32_t c = 0; c < l; ++c) flags[c] = best_mean[c] < value ? 1 : 0;
      *best_value = rf_bits_to_code(l, flags);
    }
  }
}

// Sends each case from the root to a leaf and records the leaf's mean and its 1-based node number.
// The tree must mark each terminal node with -1, as rf_grow_tree does, since nothing else ends the
// descent.
void rf_tree_predict(const double* x, int32_t n_cases, int32_t n_vars, const int32_t* left, const int32_t* right,
                     const int32_t* status, double* prediction, const double* split_value, const double* node_mean,
                     const int32_t* split_var, int32_t node_count, const int32_t* n_categories,
                     int32_t max_categories, int32_t* leaf_of_case) {
  int32_t* flags = nullptr;
  // Unpacks the category codes once into a row of max_categories flags per node, so the descent
  // needs just a lookup.
  if (max_categories > 1) {
    check_categories(0, max_categories);
    flags = static_cast<int32_t*>(morvex_rf_calloc(
        static_cast<uint64_t>(max_categories) * static_cast<uint64_t>(node_count), sizeof(int32_t)));
    for (int32_t i = 0; i < node_count; ++i) {
      if (status[i] == -1) continue;
      const int32_t m = split_var[i] - 1;
      const int32_t l = n_categories[m];
      if (l <= 1) continue;
      // A predictor with more categories than the row is wide would write into the flags of the
      // next node.
      if (l > max_categories) morvex_rf_error("predictor %d has more categories than the largest count", m + 1);
      double e = split_value[i];
      for (int32_t b = 0; b < l; ++b) {
        flags[b + static_cast<int64_t>(i) * max_categories] = static_cast<int32_t>(static_cast<int64_t>(e) & 1);
        e *= 0.5;
      }
    }
  }
  if (max_categories <= 1) {
    // Every predictor numeric: the descent is a comparison per node.
    for (int32_t c = 0; c < n_cases; ++c) {
      const double* row = x + static_cast<int64_t>(c) * n_vars;
      // k is a zero-based slot, while the child links count from 1. A value equal to the threshold
      // goes left; NaN fails the comparison and goes right.
      int32_t k = 0;
      while (status[k] != -1) k = row[split_var[k] - 1] <= split_value[k] ? left[k] - 1 : right[k] - 1;
      prediction[c] = node_mean[k];
      leaf_of_case[c] = k + 1;
    }
    // No flag table was allocated on this path, so there is nothing to free.
    return;
  }
  for (int32_t c = 0; c < n_cases; ++c) {
    int32_t k = 0;
    while (status[k] != -1) {
      const int32_t m = split_var[k] - 1;
      const double z = x[m + static_cast<int64_t>(c) * n_vars];
      const int32_t l = n_categories[m];
      if (l == 1 || max_categories <= 1) {
        k = z <= split_value[k] ? left[k] - 1 : right[k] - 1;
      } else {
        // The value is checked before it becomes an index: a category the predictor does not have
        // raises the core's error and does not read a neighbouring flag.
        const int32_t cat = category_of(z, m, l);
        k = flags[cat - 1 + static_cast<int64_t>(k) * max_categories] == 1 ? left[k] - 1 : right[k] - 1;
      }
    }
    prediction[c] = node_mean[k];
    leaf_of_case[c] = k + 1;
  }
  if (flags != nullptr) morvex_rf_free(flags);
}

}  // namespace morvex::r
