/*
 * Fits one regression tree over all the variables and turns the leaf of each row into a zone code
 * from 1 to count, then scores those zones as a single factor through window_q. The fit is passed
 * in as a function, so the control settings, the random stream and the variables' known orders are
 * put together here and handed over in one call. local_q_all reads zones and count only after
 * rpart_zones has returned true, and fixes the seed at 1 so that repeated calls draw the same
 * stream.
 */
#include "lisp/zones.h"

#include <algorithm>

#include "lisp/classes.h"
#include "lisp/window_stats.h"
#include "stats/rng.h"

namespace morvex::methods::lisp {

namespace {

// R's rpart.control defaults, minsplit and minbucket left to the driver (20, 7).
r::RpartControl zone_control(int32_t cross_validations) {
  r::RpartControl control;
  control.minsplit.reset();
  control.minbucket.reset();
  control.cp = 0.01;
  control.maxcompete = 4;
  control.maxsurrogate = 5;
  control.usesurrogate = 2;
  control.xval = cross_validations;
  control.surrogatestyle = 0;
  control.maxdepth = 30;
  return control;
}

}  // namespace

bool rpart_zones(std::span<const double> y, const std::vector<std::span<const double>>& xs,
                 const std::vector<std::string>& names, int32_t cross_validations, uint64_t seed,
                 std::vector<int32_t>& zones, int32_t& count, Context* ctx,
                 const RpartFitFunction& fit, std::span<const std::vector<int32_t>> orders) {
  r::RpartData data;
  data.response = y;
  data.predictors.reserve(xs.size());
  for (size_t j = 0; j < xs.size(); ++j) {
    // orders may be shorter than xs, or empty: a variable past its end gets an empty order. names
    // has no such fallback and must hold a name for each variable.
    const std::span<const int32_t> order = j < orders.size() ? std::span<const int32_t>(orders[j])
                                                             : std::span<const int32_t>();
    data.predictors.push_back({names[j], xs[j], 0, order});
  }
  const r::RpartControl control = zone_control(cross_validations);
  r::RngState state;
  r::RandomStream stream;
  // The stream is drawn only when there is cross-validation to do; with 0 or 1 the seed has no
  // effect and the fit receives a default stream.
  if (cross_validations > 1) {
    r::set_seed(state, static_cast<int32_t>(seed));
    stream = r::random_stream(state);
  }
  const r::RpartFit tree = fit(data, control, stream, ctx);

  // Sorted on a copy, because tree.where must keep its row order for the recoding at the end.
  std::vector<int32_t> leaves(tree.where);
  std::sort(leaves.begin(), leaves.end());
  leaves.erase(std::unique(leaves.begin(), leaves.end()), leaves.end());
  if (leaves.size() < 2) return false;

  std::vector<std::string> texts;
  texts.reserve(leaves.size());
  for (int32_t leaf : leaves) texts.push_back(std::to_string(leaf));
  std::vector<int32_t> order(leaves.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = static_cast<int32_t>(k);
  // Sorts ranks by the text of their leaf numbers, not by their value. Leaves 2, 3, 10, 11 come
  // out as 10, 11, 2, 3, so order is {2, 3, 0, 1} and code_of_rank becomes {3, 4, 1, 2}.
  std::sort(order.begin(), order.end(),
            [&](int32_t a, int32_t b) { return label_less(texts[static_cast<size_t>(a)],
                                                          texts[static_cast<size_t>(b)]); });
  // code_of_rank[k]: the zone code of the k-th smallest leaf number.
  std::vector<int32_t> code_of_rank(leaves.size());
  for (size_t position = 0; position < order.size(); ++position) {
    code_of_rank[static_cast<size_t>(order[position])] = static_cast<int32_t>(position) + 1;
  }
  zones.resize(tree.where.size());
  for (size_t i = 0; i < tree.where.size(); ++i) {
    // The search finds an exact match, since leaves was built from these same values.
    const auto rank = std::lower_bound(leaves.begin(), leaves.end(), tree.where[i]) - leaves.begin();
    zones[i] = code_of_rank[static_cast<size_t>(rank)];
  }
  count = static_cast<int32_t>(leaves.size());
  return true;
}

gd::FactorQ local_q_all(std::span<const double> y, const std::vector<std::vector<double>>& xs,
                        const std::vector<std::string>& names, int32_t cross_validations,
                        Context* ctx, const RpartFitFunction& fit,
                        std::span<const std::vector<int32_t>> orders) {
  std::vector<std::span<const double>> spans(xs.begin(), xs.end());
  std::vector<int32_t> zones;
  int32_t count = 0;
  // A tree that makes no split draws no zones: omega0 is undefined there.
  if (!rpart_zones(y, spans, names, cross_validations, 1, zones, count, ctx, fit, orders)) {
    // Empty codes with a count of 0 fail compares_strata, so window_q returns NA for both q and p.
    return window_q(y, {}, 0);
  }
  return window_q(y, zones, count);
}

}  // namespace morvex::methods::lisp
