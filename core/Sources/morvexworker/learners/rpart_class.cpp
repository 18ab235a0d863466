// Classification for the rpart core: classes 1..K with priors, a loss block
// and Gini or information impurity. The priors and the altered priors are
// scaled by the class frequencies of the whole data once, at the first stage,
// so the cross-validation folds keep them.
#include <cmath>

#include "learners/rpart_internal.h"

namespace morvex::r::rpart_internal {

// Gini term of one class share: 0 at p = 0 and p = 1, largest at 0.25 for p = 0.5.
double gini_impurity(double p) { return p * (1 - p); }

// The zero case is split off because 0 * log(0) evaluates to NaN, which would spread through the
// sum in side_terms.
double entropy_impurity(double p) { return p == 0 ? 0 : -p * std::log(p); }

namespace {

// Responses hold classes from 1 up, while the arrays here count from 0: a stored 1.0 gives index
// 0.
inline int32_t class_of(double** y, int32_t i) { return static_cast<int32_t>(y[i][0]) - 1; }

inline double impurity(double p) {
  return rpart_state().class_information ? entropy_impurity(p) : gini_impurity(p);
}

// One side's impurity term and its mean class index.
void side_terms(int32_t k, const double* aprior, const double* weights, double sw, double* term,
                double* mean_class) {
  // sw has to be the sum of aprior[c] * weights[c] over the same side, so that the shares p add up
  // to 1. The term is the side's impurity times sw, which lets two sides be added and compared
  // with the unsplit node. With Gini and altered masses 3 and 1, sw is 4, the shares are 0.75 and
  // 0.25, the term is 4 * 0.375 = 1.5 and the mean class 0.25.
  double t = 0;
  double m = 0;
  for (int32_t c = 0; c < k; ++c) {
    const double p = aprior[c] * weights[c] / sw;
    t = std::fma(sw, impurity(p), t);
    m = std::fma(static_cast<double>(c), p, m);
  }
  *term = t;
  *mean_class = m;
}

// parm holds k priors, then the k by k loss block with the true class running fastest, then the
// impurity choice, where 2 selects information. Calls with who other than 1 only report the width
// again and leave the scaled priors as they are.
int32_t class_init(int32_t n, double** y, int32_t maxcat, const char**, const double* parm, int32_t* size,
                   int32_t who, const double* wt) {
  RpartRunState& s = rpart_state();
  if (who == 1) {
    int32_t k = 0;
    for (int32_t i = 0; i < n; ++i) {
      const int32_t c = static_cast<int32_t>(y[i][0]);
      if (c > k) k = c;
    }
    s.class_k = k;
    s.class_information = parm[k + k * k] == 2;
    const int64_t cats = maxcat > 0 ? maxcat : 1;
    // The arrays come from the scratch list, so they last until rpart_hooks_end. One block is cut
    // into parts; only its first pointer is an allocation.
    s.class_left = static_cast<double*>(rpart_scratch_alloc(2 * static_cast<int64_t>(k), sizeof(double)));
    s.class_right = s.class_left + k;
    s.class_tsplit = static_cast<int32_t*>(rpart_scratch_alloc(2 * cats, sizeof(int32_t)));
    s.class_count = s.class_tsplit + cats;
    s.class_awt = static_cast<double*>(rpart_scratch_alloc(2 * cats, sizeof(double)));
    s.class_rate = s.class_awt + cats;
    if (maxcat > 0) {
      gray_alloc(maxcat);
      s.class_ccnt = static_cast<double*>(rpart_scratch_alloc(static_cast<int64_t>(k) * maxcat, sizeof(double)));
    }
    s.class_prior = static_cast<double*>(
        rpart_scratch_alloc(3 * static_cast<int64_t>(k) + static_cast<int64_t>(k) * k, sizeof(double)));
    s.class_aprior = s.class_prior + k;
    s.class_freq = s.class_aprior + k;
    s.class_loss = s.class_freq + k;

    double* freq = s.class_freq;
    double total = 0;
    for (int32_t i = 0; i < n; ++i) {
      // The sums rely on scratch memory arriving zeroed.
      freq[class_of(y, i)] += wt[i];
      total += wt[i];
    }
    for (int32_t c = 0; c < k; ++c) freq[c] /= total;

    double* prior = s.class_prior;
    double* aprior = s.class_aprior;
    double* loss = s.class_loss;
    double sum = 0;
    for (int32_t t = 0; t < k; ++t) {
      prior[t] = parm[t];
      double row = 0;
      for (int32_t p = 0; p < k; ++p) {
        loss[t + k * p] = parm[k + t + k * p];
        row += loss[t + k * p];
        sum = std::fma(loss[t + k * p], prior[t], sum);
      }
      // The altered prior is the prior times the row sum of its losses, so a class that is dear to
      // misclassify weighs more in the split search. It has to be formed before the loop below
      // rescales prior.
      aprior[t] = prior[t] * row;
    }
    for (int32_t t = 0; t < k; ++t) {
      // Dividing by the class frequency turns a prior into a factor per unit of case weight. With
      // unit losses, priors 0.5 and 0.5 and frequencies 0.8 and 0.2, aprior becomes 0.625 and 2.5,
      // so weights 80 and 20 count as 50 each. A class without weight is left unscaled to avoid a
      // division by zero.
      if (freq[t] > 0) {
        prior[t] /= freq[t];
        aprior[t] /= sum * freq[t];
      }
    }
  }
  *size = s.class_k + 2;
  return 0;
}

// Tries each class as the prediction and keeps the one with the lowest expected loss; on a tie the
// lower class stays. With weights 30 and 10, unit losses and scaled priors of 1, predicting class
// 1 costs 10 and class 2 costs 30, so the node gets class 1 and risk 10.
void class_eval(int32_t n, double** y, double* value, double* risk, const double* wt) {
  const RpartRunState& s = rpart_state();
  const int32_t k = s.class_k;
  // The frequency array is reused as a work area. Its frequencies are needed only inside the first
  // stage of class_init, which has finished by then.
  double* weights = s.class_freq;
  for (int32_t c = 0; c < k; ++c) weights[c] = 0;
  double prob = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t c = class_of(y, i);
    weights[c] += wt[i];
    prob = std::fma(wt[i], s.class_prior[c], prob);
  }
  int32_t best = 0;
  double best_cost = 0;
  for (int32_t p = 0; p < k; ++p) {
    double cost = 0;
    for (int32_t t = 0; t < k; ++t) {
      cost = std::fma(weights[t] * s.class_loss[t + k * p], s.class_prior[t], cost);
    }
    if (p == 0 || cost < best_cost) {
      best = p;
      best_cost = cost;
    }
  }
  // Layout of the k + 2 values: the 1-based class, the k class weights, then the node's weight
  // under the scaled priors.
  value[0] = best + 1;
  for (int32_t c = 0; c < k; ++c) value[c + 1] = weights[c];
  value[k + 1] = prob;
  *risk = best_cost;
}

// The error reads the loss block with the roles of the two classes swapped
// against eval, as R's rpart does; its cross-validated risks rely on it.
double class_error(const double* y, const double* yhat) {
  const RpartRunState& s = rpart_state();
  const int32_t t = static_cast<int32_t>(y[0]) - 1;
  const int32_t p = static_cast<int32_t>(yhat[0]) - 1;
  // A symmetric loss block is unaffected by the swap. If calling class 1 a 2 costs 1 and calling
  // class 2 a 1 costs 5, an observation of class 1 predicted as 2 is charged 5 times its prior
  // here.
  return s.class_prior[t] * s.class_loss[t * s.class_k + p];
}

// Starts with the whole node on the right and moves observations or categories to the left,
// updating both sides instead of summing them anew. improve is the drop from the node's impurity
// term to the best pair of side terms. The split outputs are written only when a candidate beats
// the unsplit node, so improve has to be read first.
void class_split(int32_t n, double** y, const double* x, int32_t nclass, int32_t edge, double* improve,
                 double* split, int32_t* csplit, double, const double* wt) {
  RpartRunState& s = rpart_state();
  const int32_t k = s.class_k;
  const double* aprior = s.class_aprior;
  double* left = s.class_left;
  double* right = s.class_right;
  for (int32_t c = 0; c < k; ++c) {
    left[c] = 0;
    right[c] = 0;
  }
  double right_wt = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t c = class_of(y, i);
    right[c] += wt[i];
    right_wt = std::fma(wt[i], aprior[c], right_wt);
  }
  double total = 0;
  double right_mean = 0;
  side_terms(k, aprior, right, right_wt, &total, &right_mean);
  double best = total;

  if (nclass == 0) {
    if (n <= edge) {
      *improve = total - best;
      return;
    }
    double left_wt = 0;
    int32_t where = 0;
    int32_t direction = -1;
    for (int32_t i = 0; i < n - edge; ++i) {
      const int32_t c = class_of(y, i);
      right[c] -= wt[i];
      left[c] += wt[i];
      right_wt = std::fma(-wt[i], aprior[c], right_wt);
      left_wt = std::fma(wt[i], aprior[c], left_wt);
      // A cut needs edge observations on each side and two different neighbouring values, since
      // equal values cannot be separated. With n = 10 and edge = 3 the left side is tested at
      // sizes 3 to 7; the loop bound protects the right side.
      if (i + 1 >= edge && x[i + 1] != x[i]) {
        double left_term = 0;
        double left_mean = 0;
        double right_term = 0;
        side_terms(k, aprior, left, left_wt, &left_term, &left_mean);
        side_terms(k, aprior, right, right_wt, &right_term, &right_mean);
        const double temp = left_term + right_term;
        if (temp < best) {
          best = temp;
          where = i;
          // -1 says that the side below the cut has the lower mean class, 1 that it does not.
          direction = right_mean > left_mean ? -1 : 1;
        }
      }
    }
    *improve = total - best;
    if (*improve > 0) {
      csplit[0] = direction;
      *split = (x[where] + x[where + 1]) / 2;
    }
    return;
  }

  int32_t* tsplit = s.class_tsplit;
  int32_t* count = s.class_count;
  double* awt = s.class_awt;
  double* rate = s.class_rate;
  double* ccnt = s.class_ccnt;
  for (int32_t j = 0; j < nclass; ++j) {
    count[j] = 0;
    awt[j] = 0;
    for (int32_t c = 0; c < k; ++c) ccnt[c * nclass + j] = 0;
  }
  for (int32_t i = 0; i < n; ++i) {
    const int32_t j = static_cast<int32_t>(x[i]) - 1;
    const int32_t c = class_of(y, i);
    ++count[j];
    awt[j] = std::fma(wt[i], aprior[c], awt[j]);
    ccnt[c * nclass + j] += wt[i];
  }
  for (int32_t j = 0; j < nclass; ++j) {
    if (awt[j] != 0) {
      // ccnt[j] is the first class's weight in category j, so rate is that class's weight per unit
      // of altered weight. It serves as the sort key for the two-class case.
      rate[j] = ccnt[j] / awt[j];
      tsplit[j] = 1;
    } else {
      // 0 marks a category without altered weight in this node; the mark stays 0 when the
      // directions are negated below.
      tsplit[j] = 0;
    }
  }
  if (k == 2) {
    gray_init_ordered(nclass, count, rate);
  } else {
    gray_init_unordered(nclass, count);
  }

  double left_wt = 0;
  int32_t left_n = 0;
  int32_t right_n = n;
  // Each step names one category to switch sides, and a result of nclass or more ends the search.
  // tsplit remembers the current side, -1 left and 1 right.
  for (int32_t j = gray_next(); j < nclass; j = gray_next()) {
    if (tsplit[j] == -1) {
      tsplit[j] = 1;
      right_n += count[j];
      left_n -= count[j];
      right_wt += awt[j];
      left_wt -= awt[j];
      for (int32_t c = 0; c < k; ++c) {
        right[c] += ccnt[c * nclass + j];
        left[c] -= ccnt[c * nclass + j];
      }
    } else {
      tsplit[j] = -1;
      right_n -= count[j];
      left_n += count[j];
      right_wt -= awt[j];
      left_wt += awt[j];
      for (int32_t c = 0; c < k; ++c) {
        right[c] -= ccnt[c * nclass + j];
        left[c] += ccnt[c * nclass + j];
      }
    }
    if (left_n >= edge && right_n >= edge) {
      double left_term = 0;
      double left_mean = 0;
      double right_term = 0;
      side_terms(k, aprior, left, left_wt, &left_term, &left_mean);
      side_terms(k, aprior, right, right_wt, &right_term, &right_mean);
      const double temp = left_term + right_term;
      if (temp < best) {
        best = temp;
        const bool keep = right_mean > left_mean;
        // The signs are flipped where needed so that -1 goes to the side with the lower mean
        // class, matching the continuous case.
        for (int32_t c = 0; c < nclass; ++c) csplit[c] = keep ? tsplit[c] : -tsplit[c];
      }
    }
  }
  *improve = total - best;
}

}  // namespace

const RpartMethod kClassMethod{class_init, class_split, class_eval, class_error};

}  // namespace morvex::r::rpart_internal
