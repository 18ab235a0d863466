// Poisson event rates for the rpart core: each observation carries an exposure
// time and an event count; a node's estimate is its rate, shrunk towards the
// root's rate by a gamma prior when its coefficient of variation k is positive.
#include <cmath>

#include "learners/rpart_internal.h"

namespace morvex::r::rpart_internal {

namespace {

// Both totals of a node, each product fused with its sum in observation order.
void node_totals(int32_t n, double** y, const double* wt, double* events, double* time) {
  // The sums start from zero in locals and are stored once at the end, so what the output
  // arguments held before does not matter.
  double e = 0;
  double t = 0;
  for (int32_t i = 0; i < n; ++i) {
    // In each row of y, entry 0 is the exposure time and entry 1 the event count.
    t = std::fma(wt[i], y[i][0], t);
    e = std::fma(wt[i], y[i][1], e);
  }
  *events = e;
  *time = t;
}

int32_t poisson_init(int32_t n, double** y, int32_t maxcat, const char** error, const double* parm,
                     int32_t* size, int32_t who, const double* wt) {
  RpartRunState& s = rpart_state();
  // Only a call with who at 1 reserves scratch and checks the observations. Any other call reuses
  // both and just derives the prior and rule again, from the observations it is given.
  if (who == 1) {
    if (maxcat > 0) {
      gray_alloc(maxcat);
      s.poisson_events = static_cast<double*>(rpart_scratch_alloc(3 * static_cast<int64_t>(maxcat), sizeof(double)));
      s.poisson_rate = s.poisson_events + maxcat;
      s.poisson_time = s.poisson_rate + maxcat;
      s.poisson_order = static_cast<int32_t*>(rpart_scratch_alloc(3 * static_cast<int64_t>(maxcat), sizeof(int32_t)));
      s.poisson_position = s.poisson_order + maxcat;
      s.poisson_count = s.poisson_position + maxcat;
    }
    for (int32_t i = 0; i < n; ++i) {
      // A time of zero is refused because rates divide by time; a count of zero is valid.
      if (y[i][0] <= 0) {
        *error = "Invalid time point";
        return 1;
      }
      if (y[i][1] < 0) {
        *error = "Invalid event count";
        return 1;
      }
    }
  }
  double events = 0;
  double time = 0;
  node_totals(n, y, wt, &events, &time);
  const double rate = events / time;
  if (parm[0] > 0) {
    // The prior's mean, alpha / beta, equals the overall rate, and a smaller parm[0] pulls harder
    // towards it. With parm[0] = 1 and rate 0.5, alpha is 1 and beta 2, so a node with 3 events in
    // time 4 gets 4/6 = 0.67 instead of 0.75.
    s.poisson_alpha = 1 / (parm[0] * parm[0]);
    s.poisson_beta = s.poisson_alpha / rate;
  } else {
    s.poisson_alpha = 0;
    s.poisson_beta = 0;
  }
  // The rule is compared as a double, so a fraction is refused before the cast below could cut it
  // to a valid number.
  if (parm[1] != 1.0 && parm[1] != 2.0) {
    *error = "Invalid error rule";
    return 1;
  }
  s.poisson_rule = static_cast<int32_t>(parm[1]);
  *size = 2;
  return 0;
}

void poisson_eval(int32_t n, double** y, double* value, double* risk, const double* wt) {
  const RpartRunState& s = rpart_state();
  if (n < 1) {
    // An empty node falls back on the prior's mean; without a prior this is 0/0, a NaN.
    value[0] = s.poisson_alpha / s.poisson_beta;
    value[1] = 0;
    *risk = -0.0;
    return;
  }
  double events = 0;
  double time = 0;
  node_totals(n, y, wt, &events, &time);
  const double lambda = (events + s.poisson_alpha) / (time + s.poisson_beta);
  double dev = 0;
  for (int32_t i = 0; i < n; ++i) {
    const double t = y[i][0];
    const double count = y[i][1];
    dev = std::fma(wt[i], count - lambda * t, dev);
    // An observation without events skips the logarithm, whose argument would divide by zero, and
    // adds only its -lambda * t. For count 2, time 1 and lambda 1, dev is 1 + 2 * log(0.5) =
    // -0.386 and the risk 0.773.
    if (count > 0) dev = std::fma(wt[i] * count, std::log(lambda * t / count), dev);
  }
  value[0] = lambda;
  value[1] = events;
  *risk = -2 * dev;
}

double poisson_error(const double* y, const double* yhat) {
  const double expected = yhat[0] * y[0];
  if (rpart_state().poisson_rule == 1) {
    const double e = y[1] - expected;
    // This is the same deviance term as in poisson_eval, for one observation and without its
    // weight. Rule 2 below compares square roots instead: count 9 against an expected 4 gives (3 -
    // 2)^2 = 1.
    return y[1] > 0 ? -2 * (y[1] * std::log(expected / y[1]) + e) : -2 * e;
  }
  const double d = std::sqrt(y[1]) - std::sqrt(expected);
  return d * d;
}

// A side's share of the split score; a side without events adds nothing.
double side_score(double events, double time) {
  const double rate = events / time;
  // The test also turns the NaN of an empty side, 0/0, into a score of 0.
  return rate > 0 ? events * std::log(rate) : 0;
}

void poisson_split(int32_t n, double** y, const double* x, int32_t nclass, int32_t edge, double* improve,
                   double* split, int32_t* csplit, double, const double* wt) {
  RpartRunState& s = rpart_state();
  double right_events = 0;
  double right_time = 0;
  node_totals(n, y, wt, &right_events, &right_time);
  // Leaving here keeps the logarithm of a zero rate out of dev0.
  if (right_events / right_time == 0) {
    *improve = 0;
    return;
  }
  // The score of the undivided node, which a split has to beat. For 4 events in time 4 it is 0;
  // sides of 4 events in time 2 and none in time 2 score 4 * log(2) = 2.77, so improve is 5.55.
  // The prior plays no part in it.
  const double dev0 = right_events * std::log(right_events / right_time);

  if (nclass == 0) {
    if (n - edge < 1) {
      *improve = -2 * (dev0 - dev0);
      return;
    }
    double left_events = 0;
    double left_time = 0;
    double best = dev0;
    int32_t where = -1;
    int32_t direction = 1;
    for (int32_t i = 0; i < n - edge; ++i) {
      left_events = std::fma(wt[i], y[i][1], left_events);
      right_events = std::fma(-wt[i], y[i][1], right_events);
      left_time = std::fma(wt[i], y[i][0], left_time);
      right_time = std::fma(-wt[i], y[i][0], right_time);
      // A cut needs edge observations on the left and two different neighbouring values, since
      // equal values of x cannot be parted. The loop bound guards the right side.
      if (i + 1 >= edge && x[i] != x[i + 1]) {
        const double score = side_score(left_events, left_time) + side_score(right_events, right_time);
        if (score > best) {
          best = score;
          where = i;
          // The side with the lower rate gets -1, whichever end of x it lies on.
          direction = right_events / right_time > left_events / left_time ? -1 : 1;
        }
      }
    }
    *improve = -2 * (dev0 - best);
    // where stays -1 if no cut beats dev0, and then csplit and split are not written.
    if (where >= 0) {
      csplit[0] = direction;
      *split = (x[where] + x[where + 1]) / 2;
    }
    return;
  }

  double* events = s.poisson_events;
  double* rate = s.poisson_rate;
  double* time = s.poisson_time;
  int32_t* order = s.poisson_order;
  int32_t* position = s.poisson_position;
  int32_t* count = s.poisson_count;
  for (int32_t c = 0; c < nclass; ++c) {
    count[c] = 0;
    events[c] = 0;
    time[c] = 0;
    order[c] = 0;
  }
  for (int32_t i = 0; i < n; ++i) {
    const int32_t j = static_cast<int32_t>(x[i]) - 1;
    ++count[j];
    events[j] = std::fma(wt[i], y[i][1], events[j]);
    time[j] = std::fma(wt[i], y[i][0], time[j]);
  }
  // Rank the present categories by falling rate; of two equal rates the later
  // category ranks lower.
  int32_t present = 0;
  for (int32_t c = 0; c < nclass; ++c) {
    if (count[c] == 0) continue;
    ++present;
    rate[c] = events[c] / time[c];
    for (int32_t d = 0; d < c; ++d) {
      if (count[d] == 0) continue;
      // Each pair is compared once and the loser's rank goes up by one. Rates 2, 5, 5 end with
      // ranks 2, 0, 1.
      if (rate[d] < rate[c]) {
        ++order[d];
      } else {
        ++order[c];
      }
    }
  }
  for (int32_t c = 0; c < nclass; ++c) {
    // position inverts the ranks: those of rates 2, 5, 5 become the category sequence 1, 2, 0.
    // Empty categories have no place in it.
    if (count[c] > 0) position[order[c]] = c;
  }

  double left_events = 0;
  double left_time = 0;
  int32_t left_n = 0;
  int32_t right_n = n;
  double best = dev0;
  int32_t direction = -1;
  int32_t cut = 0;
  // The last ranked category is never moved, so the right side keeps at least one; with a single
  // category present nothing is tried.
  for (int32_t r = 0; r < present - 1; ++r) {
    const int32_t c = position[r];
    left_n += count[c];
    right_n -= count[c];
    left_events += events[c];
    right_events -= events[c];
    left_time += time[c];
    right_time -= time[c];
    if (left_n >= edge && right_n >= edge) {
      const double score = side_score(left_events, left_time) + side_score(right_events, right_time);
      if (score > best) {
        best = score;
        direction = right_events / right_time > left_events / left_time ? -1 : 1;
        cut = r;
      }
    }
  }
  *improve = -2 * (dev0 - best);
  // Empty categories keep direction 0. Unlike the numeric case, csplit is written even if nothing
  // improved, so improve alone tells whether the split counts.
  for (int32_t c = 0; c < nclass; ++c) csplit[c] = 0;
  // Ranks up to the cut take one direction and the rest the other. For the sequence 1, 2, 0 with
  // cut 1 and direction 1, csplit becomes -1, 1, 1.
  for (int32_t r = 0; r < present; ++r) csplit[position[r]] = r <= cut ? direction : -direction;
}

}  // namespace

// A const object at namespace scope is local to its file by default; the extern declaration in the
// header is what lets rpart_method refer to this one.
const RpartMethod kPoissonMethod{poisson_init, poisson_split, poisson_eval, poisson_error};

}  // namespace morvex::r::rpart_internal
