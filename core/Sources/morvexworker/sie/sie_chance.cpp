// E's chance level: the E a model's predictions give once their link to the
// rows is broken. Shuffling the predictions across the rows keeps their values
// and the observations' side (bins, cells, the bias of the plug-in estimate)
// and leaves only what chance and that bias make of them.
#include <array>
#include <cmath>
#include <limits>

#include "core/context.h"
#include "core/error.h"
#include "core/thread_pool.h"
#include "sie/sie_runner.h"
#include "stats/quantile.h"
#include "stats/rng.h"
#include "stats/sample.h"

namespace morvex::methods {
namespace {

// Shuffle s draws from its own stream, so the figure does not depend on the
// thread count or on the order in which the shuffles run.
std::vector<double> shuffled(const std::vector<double>& pred, int32_t s) {
  r::RngState state;
  r::set_seed(state, kChanceSeed + s);
  const std::vector<int64_t> at = r::sample(state, static_cast<double>(pred.size()), -1, false);
  std::vector<double> out(pred.size());
  for (size_t i = 0; i < at.size(); ++i) out[i] = pred[static_cast<size_t>(at[i] - 1)];
  return out;
}

}  // namespace

std::vector<double> chance_levels(const Data& all, const std::vector<ModelGroup>& groups,
                                  const sie::SieSettings& settings, Context& ctx) {
  std::vector<double> level(all.names.size(), std::numeric_limits<double>::quiet_NaN());
  for (const ModelGroup& group : groups) {
    const Data& g = group.data;
    const sie::ObservationInfo info = sie::prepare_observations(g.y, g.coord_x, g.coord_y, settings, &ctx);
    const size_t M = g.names.size();
    // e[s * M + m]: model m's E on shuffle s; NaN where its shuffled residuals cannot be binned.
    std::vector<double> e(static_cast<size_t>(kChanceShuffles) * M, std::numeric_limits<double>::quiet_NaN());
    const auto one = [&](int64_t s) {
      for (size_t m = 0; m < M; ++m) {
        const std::vector<double> pred = shuffled(g.preds[m], static_cast<int32_t>(s));
        try {
          e[static_cast<size_t>(s) * M + m] = sie::model_sie_prepared(info, g.y, pred, settings, &ctx).E;
        } catch (const Cancelled&) {
          throw;
        } catch (const Error&) {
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
    for (size_t m = 0; m < M; ++m) {
      std::vector<double> values;
      for (int64_t s = 0; s < kChanceShuffles; ++s)
        if (const double v = e[static_cast<size_t>(s) * M + m]; !std::isnan(v)) values.push_back(v);
      if (values.empty()) continue;
      const std::array<double, 1> p{kChanceQuantile};
      level[static_cast<size_t>(group.models[m])] = r::quantile(values, p, false).front();
    }
  }
  return level;
}

}  // namespace morvex::methods
