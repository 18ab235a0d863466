// Cross-validation of the complexity table: a tree per fold on the other
// observations, each left-out observation run down it at every cp value.
#include <cmath>
#include <cstring>

#include "learners/rpart_internal.h"

namespace morvex::r::rpart_internal {

namespace {

// -1 left, +1 right, 0 undecided by this split.
int32_t split_direction(const RpartSplit* split, int32_t obs) {
  const RpartRunState& s = rpart_state();
  const double v = s.xdata[split->var_num][obs];
  // Any non-finite value counts as missing, infinities included, and leaves the decision to the
  // next surrogate.
  if (!std::isfinite(v)) return 0;
  const int32_t ncat = s.numcat[split->var_num];
  if (ncat == 0) return v < split->spoint ? split->csplit[0] : -split->csplit[0];
  return split->csplit[static_cast<int32_t>(v) - 1];
}

}  // namespace

// Tries the primary split, then the surrogates in list order, then the majority side. Null means
// the observation stays at this node: it has no children, or usesurrogate does not allow a further
// step.
RpartNode* rpart_branch(RpartNode* node, int32_t obs) {
  const RpartRunState& s = rpart_state();
  if (node->leftson == nullptr) return nullptr;
  int32_t dir = split_direction(node->primary, obs);
  if (dir != 0) return dir == -1 ? node->leftson : node->rightson;
  if (s.usesurrogate == 0) return nullptr;
  for (const RpartSplit* sur = node->surrogate; sur != nullptr; sur = sur->next) {
    dir = split_direction(sur, obs);
    if (dir != 0) return dir == -1 ? node->leftson : node->rightson;
  }
  if (s.usesurrogate < 2) return nullptr;
  return node->lastsurrogate == -1 ? node->leftson : node->rightson;
}

// The cp values must run from high to low, because the walk keeps its node between rows and never
// climbs. With cp 0.5 then 0.05, a root of complexity 0.4 answers the first row, and a child of
// 0.01 the second.
void rundown(RpartNode* tree, int32_t obs, const double* cp, double* xpred, double* xtemp) {
  const RpartRunState& s = rpart_state();
  RpartNode* node = tree;
  const int32_t rows = s.num_unique_cp;
  for (int32_t i = 0; i < rows; ++i) {
    while (cp[i] < node->complexity) {
      RpartNode* next = rpart_branch(node, obs);
      if (next == nullptr) {
        if (s.usesurrogate < 2) {
          // The observation cannot get past this node, so it answers all remaining cp rows too.
          // The inner loop advances the outer index.
          for (; i < rows; ++i) {
            xpred[i] = node->response_est[0];
            xtemp[i] = s.method->error(s.ydata[obs], node->response_est);
          }
        } else {
          // R keeps the values of the previous observation here and warns.
          rpart_warning("rundown.c warning");
        }
        return;
      }
      node = next;
    }
    xpred[i] = node->response_est[0];
    xtemp[i] = s.method->error(s.ydata[obs], node->response_est);
  }
}

// Caps each node at its parent's value, top down. Rundown stops at the first node not above cp, so
// a child of 0.3 under a parent of 0.1 would break the nesting; it becomes 0.1.
void rpart_cap_complexity(RpartNode* node, double parent) {
  if (node->complexity > parent) node->complexity = parent;
  if (node->leftson != nullptr) {
    rpart_cap_complexity(node->leftson, node->complexity);
    rpart_cap_complexity(node->rightson, node->complexity);
  }
}

void rpart_cross_validate(int32_t folds, RpartCpRow* cptable_head, const int32_t* fold_of, int32_t maxcat,
                          const char** errmsg, const double* parms, int32_t* const* savesort) {
  RpartRunState& s = rpart_state();
  const int32_t n = s.n;
  const double old_alpha = s.alpha;
  const int32_t rows = s.num_unique_cp;
  auto* xtemp = static_cast<double*>(rpart_tree_alloc(rows, sizeof(double)));
  auto* xpred = static_cast<double*>(rpart_tree_alloc(rows, sizeof(double)));
  auto* cp = static_cast<double*>(rpart_tree_alloc(rows, sizeof(double)));
  auto* savewhich = static_cast<int32_t*>(rpart_tree_alloc(n, sizeof(int32_t)));
  std::memcpy(savewhich, s.which, static_cast<size_t>(n) * sizeof(int32_t));

  {
    // Each row is tested at the geometric mean of its cp and the one before: 0.4 and 0.1 give 0.2.
    // The first row has no predecessor and takes ten times its own cp.
    cp[0] = 10 * cptable_head->cp;
    int32_t i = 1;
    for (const RpartCpRow* row = cptable_head->forward; row != nullptr; row = row->forward, ++i) {
      cp[i] = std::sqrt(row->cp * row->back->cp);
    }
  }
  double total_wt = 0;
  for (int32_t i = 0; i < n; ++i) total_wt += s.wt[i];
  double old_wt = total_wt;

  for (int32_t fold = 1; fold <= folds; ++fold) {
    // Filtering the saved full orders keeps each predictor sorted without sorting again, and
    // missing entries keep their encoded form.
    for (int32_t v = 0; v < s.nvar; ++v) {
      int32_t k = 0;
      const int32_t* saved = savesort[v];
      int32_t* row = s.sorts[v];
      for (int32_t j = 0; j < n; ++j) {
        const int32_t code = saved[j];
        if (fold_of[decode_obs(code)] != fold) row[k++] = code;
      }
    }
    int32_t k = 0;
    double kept_wt = 0;
    int32_t last = 0;
    // The kept rows are counted first, so the left-out ones can go behind them in s.sorts[0]. With
    // five rows and rows 1 and 3 left out, slots 3 and 4 receive 1 and 3.
    for (int32_t j = 0; j < n; ++j) {
      if (fold_of[j] != fold) ++last;
    }
    for (int32_t j = 0; j < n; ++j) {
      s.which[j] = 1;
      if (fold_of[j] == fold) {
        s.sorts[0][last++] = j;
      } else {
        s.ytemp[k] = s.ydata[j];
        s.wtemp[k] = s.wt[j];
        ++k;
        kept_wt += s.wt[j];
      }
    }
    const int32_t m = k;

    // The thresholds follow the weight of the training set. Dividing by the previous fold's weight
    // undoes its scaling: from 100, keeping 90 and then 80 multiplies by 0.9 and 80 / 90, together
    // 0.8.
    const double ratio = kept_wt / old_wt;
    for (int32_t i = 0; i < rows; ++i) cp[i] *= ratio;
    s.alpha *= ratio;
    old_wt = kept_wt;

    RpartNode* xtree = rpart_new_node();
    xtree->num_obs = m;
    int32_t width = 0;
    (void)s.method->init(m, s.ytemp, maxcat, errmsg, parms, &width, 2, s.wtemp);
    s.method->eval(m, s.ytemp, xtree->response_est, &xtree->risk, s.wtemp);
    xtree->complexity = xtree->risk;
    double sumrisk = 0;
    rpart_grow(1, xtree, &sumrisk, 0, m);
    // This has to come before any rundown, which relies on complexities that do not rise on the
    // way down.
    rpart_cap_complexity(xtree, xtree->complexity);

    for (int32_t i = m; i < n; ++i) {
      const int32_t j = s.sorts[0][i];
      rundown(xtree, j, cp, xpred, xtemp);
      const double w = s.wt[j];
      int32_t r = 0;
      for (RpartCpRow* row = cptable_head; row != nullptr; row = row->forward, ++r) {
        // The sums add to what the table rows already hold; xstd collects weighted squared errors
        // until the end.
        row->xrisk = std::fma(xtemp[r], w, row->xrisk);
        row->xstd = std::fma(xtemp[r] * xtemp[r], w, row->xstd);
      }
    }
    rpart_free_subtree(xtree, true);
    rpart_check_cancel();
  }

  for (RpartCpRow* row = cptable_head; row != nullptr; row = row->forward) {
    // Turns the sum of squares into a standard error of the total risk: errors 1 and 3 with unit
    // weights give sqrt(10 - 16 / 2), about 1.41.
    row->xstd = std::sqrt(row->xstd - row->xrisk * row->xrisk / total_wt);
  }
  // The saved alpha is put back directly, as undoing the chain of ratios could leave rounding
  // error.
  s.alpha = old_alpha;
  std::memcpy(s.which, savewhich, static_cast<size_t>(n) * sizeof(int32_t));
  rpart_tree_free_block(xtemp);
  rpart_tree_free_block(xpred);
  rpart_tree_free_block(cp);
  rpart_tree_free_block(savewhich);
}

}  // namespace morvex::r::rpart_internal
