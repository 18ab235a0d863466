// E's chance level: the E the models' predictions give once their link to the
// rows is broken. Shuffling the predictions across the rows keeps their values
// and the observations' side (bins, cells, the bias of the plug-in estimate)
// and leaves only what chance and that bias make of them.
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/context.h"
#include "core/error.h"
#include "core/thread_pool.h"
#include "sie/sie_runner.h"
#include "stats/rng.h"
#include "stats/sample.h"

namespace morvex::methods {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

ShuffledE shuffled_e(const ModelGroup& group, const sie::SieSettings& settings, Context& ctx) {
  const Data& g = group.data;
  const sie::ObservationInfo info = sie::prepare_observations(g.y, g.coord_x, g.coord_y, settings, &ctx);
  ShuffledE out;
  out.models = g.names.size();
  out.e.assign(static_cast<size_t>(kChanceShuffles) * out.models, kNaN);
  // Shuffle s draws from its own stream, so the figure does not depend on the
  // thread count or on the order in which the shuffles run; it moves every
  // model's predictions alike, so the models keep what they share.
  const auto one = [&](int64_t s) {
    r::RngState state;
    r::set_seed(state, kChanceSeed + static_cast<int32_t>(s));
    const std::vector<int64_t> at = r::sample(state, static_cast<double>(g.y.size()), -1, false);
    std::vector<double> pred(at.size());
    for (size_t m = 0; m < out.models; ++m) {
      for (size_t i = 0; i < at.size(); ++i) pred[i] = g.preds[m][static_cast<size_t>(at[i] - 1)];
      try {
        out.e[static_cast<size_t>(s) * out.models + m] = sie::model_sie_prepared(info, g.y, pred, settings, &ctx).E;
      } catch (const Cancelled&) {
        throw;
      } catch (const Error&) {
        // shuffled residuals that cannot be binned give no E on this shuffle
      }
    }
  };
  if (ctx.reference == 1) {
    for (int64_t s = 0; s < kChanceShuffles; ++s) one(s);
  } else {
    parallel_for(ctx, kChanceShuffles, 1, [&](int64_t begin, int64_t end) {
      for (int64_t s = begin; s < end; ++s) one(s);
    });
  }
  return out;
}

double largest_e_level(const ShuffledE& shuffles, const std::vector<bool>& compared) {
  std::vector<double> largest;
  for (int64_t s = 0; s < kChanceShuffles; ++s) {
    double top = kNaN;
    for (size_t m = 0; m < shuffles.models; ++m)
      if (const double v = shuffles.at(s, m); compared[m] && !std::isnan(v) && !(v <= top)) top = v;
    if (!std::isnan(top)) largest.push_back(top);
  }
  // Where the models' predictions are unrelated to the rows, the observed
  // largest E is one more draw among the B shuffled ones: it passes the
  // ⌈(1 − rate)(B + 1)⌉-th smallest of them in at most rate of all cases, at
  // any B. An interpolated percentile would sit lower and pass more often.
  const auto b = static_cast<int64_t>(largest.size());
  const int64_t rank = ((100 - kChanceRatePercent) * (b + 1) + 99) / 100;
  if (b == 0 || rank > b) return kNaN;
  std::nth_element(largest.begin(), largest.begin() + (rank - 1), largest.end());
  return largest[static_cast<size_t>(rank - 1)];
}

std::vector<double> chance_levels(const Data& all, const std::vector<ModelGroup>& groups,
                                  const std::vector<ModelResult>& results, const sie::SieSettings& settings,
                                  Context& ctx) {
  std::vector<double> level(all.names.size(), kNaN);
  for (const ModelGroup& group : groups) {
    // A model without E is not among those the largest is taken over.
    std::vector<bool> compared;
    for (const int64_t m : group.models) compared.push_back(!std::isnan(results[static_cast<size_t>(m)].E));
    if (std::none_of(compared.begin(), compared.end(), [](bool c) { return c; })) continue;
    const double l = largest_e_level(shuffled_e(group, settings, ctx), compared);
    for (const int64_t m : group.models) level[static_cast<size_t>(m)] = l;
  }
  return level;
}

}  // namespace morvex::methods
