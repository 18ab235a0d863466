// The split methods of the rpart core: the table, sum of squares for
// regression trees, the refusing user-written method, and the category-order
// enumerator of the categorical splits. Poisson rates and classification live
// in their own files.
#include <cmath>
#include <limits>

#include "learners/rpart_internal.h"

namespace morvex::r::rpart_internal {

namespace {

// Scores splits of regression trees by the drop in weighted squared error, looks up a split method
// by its number, and steps through the ways to divide categories. anova_init has to run first with
// who at 1, because it reserves the scratch in the thread's run state that anova_split and the
// enumerator share. anova_split walks a sorted numeric column directly; for a categorical one it
// totals the categories, hands their means to gray_init_ordered and moves one category across per
// gray_next call. The user-written entries refuse: init returns an error text and the other three
// raise it.
int32_t anova_init(int32_t, double**, int32_t maxcat, const char**, const double*, int32_t* size,
                   int32_t who, const double*) {
  RpartRunState& s = rpart_state();
  if (who == 1 && maxcat > 0) {
    gray_alloc(maxcat);
    // Counts and directions share one block, tsplit starting maxcat entries in, so only the first
    // pointer is a block that can be freed. The three double arrays below are laid out the same
    // way.
    s.anova_countn = static_cast<int32_t*>(rpart_scratch_alloc(2 * static_cast<int64_t>(maxcat), sizeof(int32_t)));
    s.anova_tsplit = s.anova_countn + maxcat;
    s.anova_mean = static_cast<double*>(rpart_scratch_alloc(3 * static_cast<int64_t>(maxcat), sizeof(double)));
    s.anova_wts = s.anova_mean + maxcat;
    s.anova_sums = s.anova_wts + maxcat;
  }
  *size = 1;
  return 0;
}

// The node totals fuse each product with its sum, in observation order.
void anova_eval(int32_t n, double** y, double* value, double* risk, const double* wt) {
  if (n < 1) {
    // An empty node has no mean, so its estimate is NaN while its risk stays 0 and adds nothing to
    // a sum.
    value[0] = std::numeric_limits<double>::quiet_NaN();
    *risk = 0;
    return;
  }
  double twt = 0;
  double total = 0;
  for (int32_t i = 0; i < n; ++i) {
    total = std::fma(y[i][0], wt[i], total);
    twt += wt[i];
  }
  const double mean = total / twt;
  double ss = 0;
  for (int32_t i = 0; i < n; ++i) {
    const double d = y[i][0] - mean;
    ss = std::fma(d * d, wt[i], ss);
  }
  value[0] = mean;
  *risk = ss;
}

double anova_error(const double* y, const double* yhat) {
  const double d = y[0] - yhat[0];
  return d * d;
}

void anova_split(int32_t n, double** y, const double* x, int32_t nclass, int32_t edge, double* improve,
                 double* split, int32_t* csplit, double myrisk, const double* wt) {
  RpartRunState& s = rpart_state();
  double right_wt = 0;
  double total = 0;
  for (int32_t i = 0; i < n; ++i) {
    total = std::fma(y[i][0], wt[i], total);
    right_wt += wt[i];
  }
  // Responses are centred on this mean, so their weighted sum is zero and right_sum can start at 0
  // and mirror left_sum.
  const double grandmean = total / right_wt;
  double best = 0;

  if (nclass == 0) {
    if (n <= edge) {
      *improve = best / myrisk;
      return;
    }
    double left_wt = 0;
    double left_sum = 0;
    double right_sum = 0;
    int32_t where = 0;
    int32_t direction = -1;
    // Stopping at n - edge leaves at least edge observations on the right. x[i + 1] stays in range
    // only while edge is at least 1, and x must be in rising order.
    for (int32_t i = 0; i < n - edge; ++i) {
      left_wt += wt[i];
      right_wt -= wt[i];
      const double t = (y[i][0] - grandmean) * wt[i];
      left_sum += t;
      right_sum -= t;
      if (x[i + 1] != x[i] && i + 1 >= edge) {
        // For centred sums this is the drop in squared error. With y = 1, 1, 5, 5 and unit
        // weights, the cut after two gives 16/2 + 16/2 = 16, the whole node risk, so improve is 1.
        const double g = left_sum * left_sum / left_wt + right_sum * right_sum / right_wt;
        if (g > best) {
          best = g;
          where = i;
          direction = left_sum < right_sum ? -1 : 1;
        }
      }
    }
    *improve = best / myrisk;
    // Without an improving cut, csplit and split keep their old contents, so improve has to be
    // read first.
    if (best > 0) {
      csplit[0] = direction;
      *split = (x[where] + x[where + 1]) / 2;
    }
    return;
  }

  int32_t* countn = s.anova_countn;
  int32_t* tsplit = s.anova_tsplit;
  double* mean = s.anova_mean;
  double* wts = s.anova_wts;
  double* sums = s.anova_sums;
  for (int32_t c = 0; c < nclass; ++c) {
    countn[c] = 0;
    wts[c] = 0;
    sums[c] = 0;
  }
  for (int32_t i = 0; i < n; ++i) {
    // Category codes in x count from 1, the arrays from 0.
    const int32_t j = static_cast<int32_t>(x[i]) - 1;
    ++countn[j];
    wts[j] += wt[i];
    sums[j] = std::fma(y[i][0] - grandmean, wt[i], sums[j]);
  }
  for (int32_t c = 0; c < nclass; ++c) {
    if (countn[c] > 0) {
      tsplit[c] = 1;
      mean[c] = sums[c] / wts[c];
    } else {
      tsplit[c] = 0;
    }
  }
  // This sorts mean in place, so from here on mean no longer lines up with the category numbers;
  // countn, wts and sums still do.
  gray_init_ordered(nclass, countn, mean);

  int32_t left_n = 0;
  int32_t right_n = n;
  double left_wt = 0;
  double left_sum = 0;
  double right_sum = 0;
  for (int32_t j = gray_next(); j < nclass; j = gray_next()) {
    tsplit[j] = -1;
    left_n += countn[j];
    right_n -= countn[j];
    left_wt += wts[j];
    right_wt -= wts[j];
    left_sum += sums[j];
    right_sum -= sums[j];
    // The last category returned empties the right side, and with edge at least 1 this test keeps
    // that division from being scored.
    if (left_n >= edge && right_n >= edge) {
      const double g = left_sum * left_sum / left_wt + right_sum * right_sum / right_wt;
      if (g > best) {
        best = g;
        // The side with the smaller mean response goes left.
        const bool flip = left_sum / left_wt > right_sum / right_wt;
        for (int32_t c = 0; c < nclass; ++c) csplit[c] = flip ? -tsplit[c] : tsplit[c];
      }
    }
  }
  *improve = best / myrisk;
}

constexpr const char* kUserMethods = "user-written split methods are not available";

int32_t user_init(int32_t, double**, int32_t, const char** error, const double*, int32_t*, int32_t,
                  const double*) {
  *error = kUserMethods;
  return 1;
}
void user_split(int32_t, double**, const double*, int32_t, int32_t, double*, double*, int32_t*, double,
                const double*) {
  rpart_error("%s", kUserMethods);
}
void user_eval(int32_t, double**, double*, double*, const double*) { rpart_error("%s", kUserMethods); }
double user_error(const double*, const double*) { rpart_error("%s", kUserMethods); }

// The initializers follow the field order of RpartMethod: init, split, eval, error.
constexpr RpartMethod kAnova{anova_init, anova_split, anova_eval, anova_error};
constexpr RpartMethod kUser{user_init, user_split, user_eval, user_error};

}  // namespace

const RpartMethod* rpart_method(int32_t number) {
  switch (number) {
    case 1:
      return &kAnova;
    case 2:
      return &kPoissonMethod;
    case 3:
      return &kClassMethod;
    case 4:
      return &kUser;
    default:
      return nullptr;
  }
}

void gray_alloc(int32_t maxcat) {
  RpartRunState& s = rpart_state();
  s.gray = static_cast<int32_t*>(rpart_scratch_alloc(maxcat, sizeof(int32_t)));
  s.gray_maxc = maxcat;
}

void gray_init_unordered(int32_t numcat, const int32_t* count) {
  RpartRunState& s = rpart_state();
  // The enumerator now runs over this predictor's categories, which must not outnumber those given
  // to gray_alloc.
  s.gray_maxc = numcat;
  for (int32_t i = 0; i < numcat; ++i) s.gray[i] = count[i] > 0 ? 1 : 0;
  // -2 marks the unordered mode; the ordered start is never below -1.
  s.gray_timer = -2;
}

void gray_init_ordered(int32_t numcat, const int32_t* count, double* val) {
  RpartRunState& s = rpart_state();
  int32_t* order = s.gray;
  s.gray_maxc = numcat;
  order[0] = 0;
  // f counts the empty categories, which are kept at the front of order. Counts 2, 0, 3 with means
  // 5, -, 1 give the order 1, 2, 0 and f = 1, so gray_next returns 2, then 0, then 3 as the end.
  int32_t f = count[0] == 0 ? 1 : 0;
  for (int32_t i = 1; i < numcat; ++i) {
    if (count[i] == 0) {
      const double vi = val[i];
      for (int32_t j = i - 1; j >= f; --j) {
        order[j + 1] = order[j];
        val[j + 1] = val[j];
      }
      order[f] = i;
      val[f] = vi;
      ++f;
    } else {
      const double temp = val[i];
      int32_t j = i - 1;
      for (; j >= f && val[j] > temp; --j) {
        order[j + 1] = order[j];
        val[j + 1] = val[j];
      }
      order[j + 1] = i;
      val[j + 1] = temp;
    }
  }
  s.gray_timer = f - 1;
}

int32_t gray_next() {
  RpartRunState& s = rpart_state();
  const int32_t k = s.gray_maxc;
  if (s.gray_timer >= -1) {
    ++s.gray_timer;
    return s.gray_timer < k ? s.gray[s.gray_timer] : k;
  }
  if (k < 2) return k;
  // The marks 1 and 2 act as digits of a binary counter, and the returned index is the one
  // category to switch sides. Three present categories give 0, 1, 0 and then 3, which visits {0},
  // {0, 1} and {1}. The last category never moves, so no division comes up again with its sides
  // swapped. After the end the marks are back at 1, and another call would start over.
  for (int32_t i = 0; i < k - 1; ++i) {
    if (s.gray[i] == 2) {
      s.gray[i] = 1;
    } else if (s.gray[i] == 1) {
      s.gray[i] = 2;
      return i;
    }
  }
  return k;
}

}  // namespace morvex::r::rpart_internal
