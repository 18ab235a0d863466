// Surrogate splits: for every other predictor, the split that best repeats
// the primary split's left/right decisions, and the node's majority direction.
#include <algorithm>
#include <cmath>

#include "learners/rpart_internal.h"

namespace morvex::r::rpart_internal {

namespace {

// Both fields default to zero, so a bare `return {}` reads as no usable split: rpart_surrogates
// skips a result whose adj is not above 1e-10.
struct Agreement {
  double agree = 0;
  double adj = 0;
};

// y holds each observation's primary direction, indexed by observation. The
// present entries of the range are gathered once, in range order, so that both
// scans read them in sequence; the sums run in the same order as over the
// sort row itself.
Agreement ordered_agreement(int32_t first, int32_t last, const int32_t* y, const double* x,
                            const int32_t* order, double* split, int32_t* csplit, double tleft,
                            double tright) {
  // The three gather arrays belong to the shared run state, so each call overwrites what the
  // previous predictor left there.
  const RpartRunState& s = rpart_state();
  const double* wt = s.wt;
  double* gx = s.xtemp;
  double* gw = s.wtemp;
  int32_t* gd = s.gathered_dirs;
  int32_t m = 0;
  for (int32_t i = first; i < last; ++i) {
    const int32_t j = order[i];
    if (j < 0) continue;
    gx[m] = x[j];
    gw[m] = wt[j];
    gd[m] = y[j];
    ++m;
  }
  int32_t lcount = 0;
  int32_t rcount = 0;
  double lwt = 0;
  double rwt = 0;
  double lastx = 0;
  // Running backwards puts the whole range on the right of the cut and leaves lastx at the first
  // present value, so the forward scan starts without a false change of value.
  for (int32_t i = m - 1; i >= 0; --i) {
    if (gd[i] == -1) {
      if (gw[i] > 0) ++lcount;
      lwt += gw[i];
    } else if (gd[i] == 1) {
      if (gw[i] > 0) ++rcount;
      rwt += gw[i];
    }
    lastx = gx[i];
  }
  csplit[0] = -1;
  *split = lastx;
  if (lcount + rcount < 2) return {};

  const double total_left = lwt;
  const double total_right = rwt;
  // A cut has to beat sending all observations the majority way, so the majority weight is the
  // starting score and a tie with it does not count.
  double best = std::max(lwt, rwt);
  bool improved = false;
  int32_t ll = 0;
  int32_t rl = 0;
  double llwt = 0;
  double rlwt = 0;
  // Observation i still lies right of the cut when it is tested. The loop condition keeps two
  // directed observations of positive weight on that side, and the test on ll + rl asks the same
  // of the left; xi != lastx keeps equal values together.
  for (int32_t i = 0; (lcount + rcount) >= 2 && i < m; ++i) {
    const double xi = gx[i];
    const double wi = gw[i];
    if ((ll + rl) >= 2 && xi != lastx) {
      const double cut = (lastx + xi) / 2;
      // This scores the reversed orientation, low values right and high values left; b below
      // scores the usual one. With x 1, 2, 3, 4, directions -1, -1, 1, 1 and unit weights, the
      // step at x = 3 gives a = 0 and b = 4, so the cut is 2.5 with csplit -1.
      const double a = rlwt + lwt;
      if (a > best) {
        csplit[0] = 1;
        *split = cut;
        best = a;
        improved = true;
      } else {
        const double b = llwt + rwt;
        if (b > best) {
          csplit[0] = -1;
          *split = cut;
          best = b;
          improved = true;
        }
      }
    }
    if (gd[i] == -1) {
      llwt += wi;
      lwt -= wi;
      if (wi > 0) {
        ++ll;
        --lcount;
      }
    } else if (gd[i] == 1) {
      rlwt += wi;
      rwt -= wi;
      if (wi > 0) {
        ++rl;
        --rcount;
      }
    }
    lastx = xi;
  }
  if (!improved) return {};
  double total = total_left + total_right;
  double majority = std::max(total_left, total_right);
  // With sur_agree 0 the base is the weight of all observations the primary split could direct, so
  // those missing this predictor lower the score. Otherwise the base is the weight where both are
  // present.
  if (s.sur_agree == 0) {
    total = tleft + tright;
    majority = std::max(tleft, tright);
  }
  const double agree = best / total;
  const double share = majority / total;
  // adj is the share of the majority rule's error that the surrogate removes: agree 0.9 against a
  // majority share of 0.6 gives 0.3 / 0.4 = 0.75.
  return {agree, (agree - share) / (1 - share)};
}

Agreement categorical_agreement(int32_t first, int32_t last, const int32_t* y, const double* x,
                                const int32_t* order, int32_t ncat, int32_t* csplit, double tleft,
                                double tright) {
  const RpartRunState& s = rpart_state();
  const double* wt = s.wt;
  int32_t* left = s.left;
  int32_t* right = s.right;
  double* lwt = s.lwt;
  double* rwt = s.rwt;
  for (int32_t c = 0; c < ncat; ++c) {
    left[c] = 0;
    right[c] = 0;
    lwt[c] = 0;
    rwt[c] = 0;
  }
  for (int32_t i = first; i < last; ++i) {
    const int32_t j = order[i];
    if (j < 0) continue;
    // Categories are coded from 1, while the per-category arrays are indexed from 0.
    const int32_t k = static_cast<int32_t>(x[j]) - 1;
    if (y[j] == -1) {
      if (wt[j] > 0) ++left[k];
      lwt[k] += wt[j];
    } else if (y[j] == 1) {
      if (wt[j] > 0) ++right[k];
      rwt[k] += wt[j];
    }
  }
  double total_left = 0;
  double total_right = 0;
  for (int32_t c = 0; c < ncat; ++c) {
    total_left += lwt[c];
    total_right += rwt[c];
  }
  // The direction with more total weight settles categories whose left and right weights are
  // equal; equal totals settle them to the right.
  const int32_t defdir = total_right >= total_left ? 1 : -1;
  double agree = 0;
  int32_t agreeing = 0;
  int32_t disagreeing = 0;
  for (int32_t c = 0; c < ncat; ++c) {
    // A category without a directed observation of positive weight gets 0, which split_direction
    // in rpart_xval.cpp passes on as undecided, so the next surrogate is tried.
    if (left[c] == 0 && right[c] == 0) {
      csplit[c] = 0;
    } else if (lwt[c] < rwt[c] || (lwt[c] == rwt[c] && defdir == 1)) {
      agree += rwt[c];
      agreeing += right[c];
      disagreeing += left[c];
      csplit[c] = 1;
    } else {
      agree += lwt[c];
      agreeing += left[c];
      disagreeing += right[c];
      csplit[c] = -1;
    }
  }
  // R counts positive-weight observations that agree and that disagree; a
  // surrogate with fewer than two of either is dropped.
  if (disagreeing < 2 || agreeing < 2) return {};
  double total = total_left + total_right;
  double majority = std::max(total_left, total_right);
  if (s.sur_agree == 0) {
    total = tleft + tright;
    majority = std::max(tleft, tright);
  }
  const double a = agree / total;
  const double m = majority / total;
  return {a, (a - m) / (1 - m)};
}

}  // namespace

// The node's primary split must be set and s.sorts must hold the node's observations in first to
// last. Directions go into s.tempvec by observation number, since each predictor visits the same
// observations in a different order.
void rpart_surrogates(RpartNode* me, int32_t first, int32_t last) {
  RpartRunState& s = rpart_state();
  const RpartSplit* primary = me->primary;
  const int32_t pvar = primary->var_num;
  const int32_t* index = s.sorts[pvar];
  const double* column = s.xdata[pvar];
  const int32_t pcat = s.numcat[pvar];
  int32_t* dirs = s.tempvec;
  for (int32_t i = first; i < last; ++i) {
    const int32_t j = index[i];
    if (j < 0) {
      dirs[decode_obs(j)] = 0;
    } else if (pcat > 0) {
      dirs[j] = primary->csplit[static_cast<int32_t>(column[j]) - 1];
    } else {
      // csplit[0] is the direction of values below spoint; values at or above it take the opposite
      // sign.
      dirs[j] = column[j] < primary->spoint ? primary->csplit[0] : -primary->csplit[0];
    }
  }
  double lcount = 0;
  double rcount = 0;
  for (int32_t i = first; i < last; ++i) {
    const int32_t j = decode_obs(index[i]);
    if (dirs[j] == -1) {
      lcount += s.wt[j];
    } else if (dirs[j] == 1) {
      rcount += s.wt[j];
    }
  }
  // Equal weights give 0, which rpart_branch sends right because it tests for -1 alone.
  me->lastsurrogate = lcount < rcount ? 1 : (lcount > rcount ? -1 : 0);

  me->surrogate = nullptr;
  double split = 0;
  for (int32_t i = 0; i < s.nvar; ++i) {
    if (i == pvar) continue;
    const int32_t ncat = s.numcat[i];
    const Agreement a =
        ncat == 0 ? ordered_agreement(first, last, dirs, s.xdata[i], s.sorts[i], &split, s.csplit, lcount, rcount)
                  : categorical_agreement(first, last, dirs, s.xdata[i], s.sorts[i], ncat, s.csplit, lcount,
                                          rcount);
    if (a.adj <= 1e-10) continue;
    RpartSplit* ss = rpart_insert_split(&me->surrogate, ncat, a.agree, s.maxsur);
    if (ss == nullptr) continue;
    ss->improve = a.agree;
    ss->var_num = i;
    ss->count = 0;
    ss->adj = a.adj;
    if (ncat == 0) {
      // The cut and s.csplit are scratch that the next predictor overwrites, so they are copied
      // into the inserted split within this iteration.
      ss->spoint = split;
      ss->csplit[0] = s.csplit[0];
    } else {
      for (int32_t c = 0; c < ncat; ++c) ss->csplit[c] = s.csplit[c];
    }
  }
}

}  // namespace morvex::r::rpart_internal
