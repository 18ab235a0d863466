// Growing the rpart tree: stopping rules, the split search with ranked
// insertion, sending the observations down by a stable partition of the sort
// rows, the complexity of each node, and the complexity table.
#include <algorithm>
#include <cmath>

#include "learners/rpart_internal.h"

namespace morvex::r::rpart_internal {

namespace {

void make_leaf(RpartNode* me, double* sumrisk) {
  RpartRunState& s = rpart_state();
  me->complexity = s.alpha;
  *sumrisk = me->risk;
  me->primary = nullptr;
  me->surrogate = nullptr;
  me->leftson = nullptr;
  me->rightson = nullptr;
}

// An ordered value equal to the split point goes with the larger ones: with spoint 2.5 and
// csplit[0] = -1, 2 gives -1 and 2.5 gives 1. Categories count from 1, and a slot of 0 sends the
// observation to neither side.
int32_t direction_of(const RpartSplit* split, int32_t ncat, double value) {
  if (ncat == 0) return value < split->spoint ? split->csplit[0] : -split->csplit[0];
  return split->csplit[static_cast<int32_t>(value) - 1];
}

}  // namespace

// Grows the subtree over [first, last) of every sort row, returns its number of splits and sets
// sumrisk to the risk left after them. On entry complexity is an upper bound, replaced before
// returning. The root, node 1, must arrive with its risk and count already set, as only sons are
// evaluated here.
int32_t rpart_grow(int32_t nodenum, RpartNode* me, double* sumrisk, int32_t first, int32_t last) {
  RpartRunState& s = rpart_state();
  double tempcp;
  if (nodenum > 1) {
    double twt = 0;
    const int32_t nobs = last - first;
    for (int32_t i = first; i < last; ++i) {
      // Row 0 serves for all predictors: it holds every observation of the node, those with a
      // missing value under negative codes that decode_obs turns back.
      const int32_t j = decode_obs(s.sorts[0][i]);
      s.ytemp[i - first] = s.ydata[j];
      s.wtemp[i - first] = s.wt[j];
      twt += s.wt[j];
    }
    s.method->eval(nobs, s.ytemp, me->response_est, &me->risk, s.wtemp);
    me->num_obs = nobs;
    me->sum_wt = twt;
    tempcp = me->risk;
    if (tempcp > me->complexity) tempcp = me->complexity;
  } else {
    tempcp = me->risk;
  }

  if (me->num_obs < s.min_split || tempcp <= s.alpha || nodenum > s.maxnode) {
    make_leaf(me, sumrisk);
    return 0;
  }

  rpart_best_split(me, first, last);
  if (me->primary == nullptr) {
    make_leaf(me, sumrisk);
    return 0;
  }
  if (s.maxsur > 0) {
    rpart_surrogates(me, first, last);
  } else {
    me->surrogate = nullptr;
  }
  int32_t nleft = 0;
  int32_t nright = 0;
  // Afterwards the left son owns the first nleft entries of the range and the right son the next
  // nright; observations sent to neither stay behind them with this node.
  rpart_send_down(me, nodenum, first, last, &nleft, &nright);

  RpartNode* left = rpart_new_node();
  me->leftson = left;
  left->complexity = tempcp - s.alpha;
  double left_risk = 0;
  int32_t left_split = rpart_grow(2 * nodenum, left, &left_risk, first, first + nleft);

  // With the left side grown, the bound for the right is renewed as if the right son's risk could
  // fall to 0. For risk 100, left_risk 20 after one split and left->risk 50 it is max(80 / 2, 100
  // - 50) = 50, capped by the node's own bound.
  tempcp = (me->risk - left_risk) / (left_split + 1);
  const double tempcp2 = me->risk - left->risk;
  if (tempcp < tempcp2) tempcp = tempcp2;
  if (tempcp > me->complexity) tempcp = me->complexity;

  RpartNode* right = rpart_new_node();
  me->rightson = right;
  right->complexity = tempcp - s.alpha;
  double right_risk = 0;
  int32_t right_split = rpart_grow(2 * nodenum + 1, right, &right_risk, first + nleft, first + nleft + nright);

  auto node_cp = [&] { return (me->risk - (left_risk + right_risk)) / (left_split + right_split + 1); };
  // The son with the smaller complexity is tried first, since its collapse can raise cp enough to
  // collapse the other. Take risk 100; left 40, or 35 after one split, complexity 5; right 30, or
  // 10 after one split, complexity 20. cp is 55 / 3 = 18.3, above 5; then 50 / 2 = 25, above 20;
  // the node ends with 30 / 1 = 30. Only these numbers change; the sons' subtrees stay.
  double cp = node_cp();
  // A son whose own complexity is below the node's collapses into a leaf.
  if (right->complexity > left->complexity) {
    if (cp > left->complexity) {
      left_risk = left->risk;
      left_split = 0;
      cp = node_cp();
      if (cp > right->complexity) {
        right_risk = right->risk;
        right_split = 0;
      }
    }
  } else if (cp > right->complexity) {
    right_risk = right->risk;
    right_split = 0;
    cp = node_cp();
    if (cp > left->complexity) {
      left_risk = left->risk;
      left_split = 0;
    }
  }
  me->complexity = node_cp();

  if (me->complexity <= s.alpha) {
    rpart_free_subtree(me, false);
    *sumrisk = me->risk;
    // The sons had renumbered these observations, so the node claims them back. Row 0 has been
    // reordered within the range but still holds the same set.
    for (int32_t i = first; i < last; ++i) s.which[decode_obs(s.sorts[0][i])] = nodenum;
    return 0;
  }
  *sumrisk = left_risk + right_risk;
  return left_split + right_split + 1;
}

void rpart_best_split(RpartNode* me, int32_t first, int32_t last) {
  RpartRunState& s = rpart_state();
  me->primary = nullptr;
  if (first >= last) return;
  double split = 0;
  double improve = 0;
  for (int32_t i = 0; i < s.nvar; ++i) {
    const int32_t* index = s.sorts[i];
    const double* column = s.xdata[i];
    const double* wt = s.wt;
    double** ydata = s.ydata;
    double* xtemp = s.xtemp;
    double** ytemp = s.ytemp;
    double* wtemp = s.wtemp;
    int32_t m = 0;
    for (int32_t j = first; j < last; ++j) {
      const int32_t k = index[j];
      if (k >= 0 && wt[k] > 0) {
        xtemp[m] = column[k];
        ytemp[m] = ydata[k];
        wtemp[m] = wt[k];
        ++m;
      }
    }
    const int32_t ncat = s.numcat[i];
    // The values of an ordered predictor are ascending here, so equal ends mean that it is
    // constant in this node.
    if (m == 0 || (ncat == 0 && s.xtemp[0] == s.xtemp[m - 1])) continue;
    s.method->split(m, s.ytemp, s.xtemp, ncat, s.min_node, &improve, &split, s.csplit, me->risk, s.wtemp);
    // The threshold is relative to the largest improvement of the whole run,
    // over all nodes and folds, as R keeps it.
    if (improve > s.max_improve) s.max_improve = improve;
    if (improve > s.max_improve * 1e-10) {
      // The cost is applied after the threshold test, so max_improve stays free of costs while the
      // ranking uses them: improvement 12 at cost 2 ranks as 6.
      improve /= s.vcost[i];
      RpartSplit* tsplit = rpart_insert_split(&me->primary, ncat, improve, s.maxpri);
      if (tsplit != nullptr) {
        tsplit->improve = improve;
        tsplit->var_num = i;
        tsplit->spoint = split;
        tsplit->count = m;
        if (ncat == 0) {
          tsplit->csplit[0] = s.csplit[0];
        } else {
          for (int32_t c = 0; c < ncat; ++c) tsplit->csplit[c] = s.csplit[c];
        }
      }
    }
  }
}

// Finds a place for improve in a list kept in decreasing order, with ties behind the records
// already there. Returns the linked record for the caller to fill, or null when the list is full
// and improve does not rank.
RpartSplit* rpart_insert_split(RpartSplit** listhead, int32_t ncat, double improve, int32_t max) {
  if (*listhead == nullptr) {
    RpartSplit* s3 = rpart_new_split(ncat);
    s3->next = nullptr;
    *listhead = s3;
    return s3;
  }
  if (max < 2) {
    RpartSplit* head = *listhead;
    if (improve <= head->improve) return nullptr;
    if (ncat > 1) {
      // The old record may have room for fewer categories, so it is not reused. Below two
      // categories one direction is enough and the record is simply refilled.
      rpart_tree_free_block(head);
      RpartSplit* s3 = rpart_new_split(ncat);
      s3->next = nullptr;
      *listhead = s3;
      return s3;
    }
    return head;
  }
  int32_t nlist = 0;
  RpartSplit** insert_at = nullptr;
  RpartSplit** link = listhead;
  for (; *link != nullptr; link = &(*link)->next) {
    if (insert_at == nullptr && (*link)->improve < improve) insert_at = link;
    ++nlist;
  }
  if (nlist < max) {
    if (insert_at == nullptr) insert_at = link;
    RpartSplit* s3 = rpart_new_split(ncat);
    s3->next = *insert_at;
    *insert_at = s3;
    return s3;
  }
  if (insert_at == nullptr) return nullptr;
  RpartSplit** last_link = listhead;
  while ((*last_link)->next != nullptr) last_link = &(*last_link)->next;
  // The last record is unlinked before *insert_at is read. If the new record takes the last place,
  // *insert_at is then null; otherwise it would still point at the record being reused or freed.
  RpartSplit* last = *last_link;
  *last_link = nullptr;
  RpartSplit* s3 = last;
  if (ncat > 1) {
    rpart_tree_free_block(last);
    s3 = rpart_new_split(ncat);
  }
  s3->next = *insert_at;
  *insert_at = s3;
  return s3;
}

// Writes each observation's son into which, by the primary split, then the surrogates, then
// lastsurrogate, and reorders the sort rows to match. Observations that none of these places keep
// nodenum, which they must carry on entry.
void rpart_send_down(RpartNode* me, int32_t nodenum, int32_t first, int32_t last, int32_t* nleft,
                     int32_t* nright) {
  RpartRunState& s = rpart_state();
  const RpartSplit* tsplit = me->primary;
  const int32_t pvar = tsplit->var_num;
  const int32_t* index = s.sorts[pvar];
  const double* column = s.xdata[pvar];
  const int32_t ncat = s.numcat[pvar];
  const int32_t lson = 2 * nodenum;
  const int32_t rson = lson + 1;
  int32_t lcount = 0;
  int32_t rcount = 0;
  int32_t someleft = 0;
  for (int32_t i = first; i < last; ++i) {
    const int32_t j = index[i];
    if (j < 0) {
      ++someleft;
      continue;
    }
    const int32_t dir = direction_of(tsplit, ncat, column[j]);
    if (dir == -1) {
      s.which[j] = lson;
      ++lcount;
    } else if (dir == 1) {
      s.which[j] = rson;
      ++rcount;
    }
  }

  if (someleft > 0 && s.usesurrogate >= 1) {
    for (int32_t i = first; i < last; ++i) {
      const int32_t code = index[i];
      if (code >= 0) continue;
      const int32_t j = decode_obs(code);
      for (RpartSplit* sur = me->surrogate; sur != nullptr; sur = sur->next) {
        const double v = s.xdata[sur->var_num][j];
        if (!std::isfinite(v)) continue;
        const int32_t sncat = s.numcat[sur->var_num];
        const int32_t dir = direction_of(sur, sncat, v);
        if (dir == 0) continue;
        if (dir == -1) {
          s.which[j] = lson;
          ++lcount;
        } else {
          s.which[j] = rson;
          ++rcount;
        }
        ++sur->count;
        --someleft;
        break;
      }
    }
  }

  if (someleft > 0 && s.usesurrogate == 2 && me->lastsurrogate != 0) {
    const int32_t son = me->lastsurrogate < 0 ? lson : rson;
    if (me->lastsurrogate < 0) {
      // someleft is now the number of missing entries still at nodenum, the ones the loop below
      // moves.
      lcount += someleft;
    } else {
      rcount += someleft;
    }
    for (int32_t i = first; i < last; ++i) {
      const int32_t code = index[i];
      if (code >= 0) continue;
      const int32_t j = decode_obs(code);
      if (s.which[j] == nodenum) s.which[j] = son;
    }
  }

  // A stable three-way partition of every sort row keeps each son's entries
  // contiguous and in sorted order: no sorting while the tree grows.
  const int32_t range = last - first;
  for (int32_t v = 0; v < s.nvar; ++v) {
    int32_t* row = s.sorts[v];
    // Left codes are written in place, as k never passes i. Right codes fill tempvec from the
    // front and the others from the back, so the two cannot meet. With 4 and 2 left, 7 and 5 right
    // and 9 undecided, 4 7 2 9 5 becomes 4 2 7 5 9.
    int32_t k = first;
    int32_t nr = 0;
    int32_t no = 0;
    for (int32_t i = first; i < last; ++i) {
      const int32_t code = row[i];
      const int32_t node = s.which[decode_obs(code)];
      if (node == lson) {
        row[k++] = code;
      } else if (node == rson) {
        s.tempvec[nr++] = code;
      } else {
        s.tempvec[range - 1 - no++] = code;
      }
    }
    for (int32_t i = 0; i < nr; ++i) row[k++] = s.tempvec[i];
    for (int32_t i = 0; i < no; ++i) row[k++] = s.tempvec[range - 1 - i];
  }
  *nleft = lcount;
  *nright = rcount;
}

// Lists the distinct complexities in decreasing order. Capping each node by its parent keeps them
// from rising on the way down, and alpha is the floor. The head must exist, since an append links
// to prev.
void rpart_collect_cp(RpartNode* me, double parent, RpartCpRow* cptable_head) {
  RpartRunState& s = rpart_state();
  if (me->complexity > parent) me->complexity = parent;
  const double me_cp = std::max(me->complexity, s.alpha);
  if (me->leftson != nullptr) {
    rpart_collect_cp(me->leftson, me_cp, cptable_head);
    rpart_collect_cp(me->rightson, me_cp, cptable_head);
  }
  if (me_cp < parent) {
    RpartCpRow* prev = nullptr;
    for (RpartCpRow* row = cptable_head; row != nullptr; prev = row, row = row->forward) {
      if (row->cp == me_cp) return;
      if (row->cp < me_cp) {
        auto* fresh = new (rpart_scratch_alloc(1, sizeof(RpartCpRow))) RpartCpRow;
        fresh->cp = me_cp;
        fresh->forward = row;
        fresh->back = row->back;
        if (row->back != nullptr) row->back->forward = fresh;
        row->back = fresh;
        ++s.num_unique_cp;
        return;
      }
    }
    auto* fresh = new (rpart_scratch_alloc(1, sizeof(RpartCpRow))) RpartCpRow;
    fresh->cp = me_cp;
    fresh->back = prev;
    prev->forward = fresh;
    s.cptable_tail = fresh;
    ++s.num_unique_cp;
  }
}

// Adds each node's risk to the rows in which it is a leaf, those with cp from its complexity up
// to, but not including, its parent's. It relies on the caps set by rpart_collect_cp, and the loop
// needs a row with cp of at least parent to stop.
RpartCpRow* rpart_fill_cp_table(RpartNode* me, double parent, int32_t nsplit) {
  RpartRunState& s = rpart_state();
  RpartCpRow* row;
  if (me->leftson != nullptr) {
    rpart_fill_cp_table(me->leftson, me->complexity, 0);
    // The left son gets 0 and the right one more than the node, so the leaves sum to the number of
    // splits: two leaves give 0 + 1 = 1, and splitting the right one gives 0 + 0 + 2 = 2.
    row = rpart_fill_cp_table(me->rightson, me->complexity, nsplit + 1);
  } else {
    row = s.cptable_tail;
  }
  while (row->cp < parent) {
    row->risk += me->risk;
    row->nsplit += nsplit;
    row = row->back;
  }
  return row;
}

void rpart_free_splits(RpartSplit* list) {
  while (list != nullptr) {
    RpartSplit* next = list->next;
    rpart_tree_free_block(list);
    list = next;
  }
}

// Frees the sons before the node. With free_node false the node itself survives as a leaf, its
// pointers cleared so that later walks do not follow freed memory.
void rpart_free_subtree(RpartNode* node, bool free_node) {
  if (node->rightson != nullptr) rpart_free_subtree(node->rightson, true);
  if (node->leftson != nullptr) rpart_free_subtree(node->leftson, true);
  rpart_free_splits(node->surrogate);
  rpart_free_splits(node->primary);
  if (free_node) {
    rpart_tree_free_block(node);
  } else {
    node->surrogate = nullptr;
    node->primary = nullptr;
    node->rightson = nullptr;
    node->leftson = nullptr;
  }
}

}  // namespace morvex::r::rpart_internal
