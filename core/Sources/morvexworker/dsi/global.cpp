#include "dsi/global.h"

#include <algorithm>
#include <numeric>
#include <span>
#include <string>

#include "core/comparisons.h"
#include "core/context.h"
#include "core/thread_pool.h"
#include "dsi/model_statistics.h"
#include "dsi/model_order.h"
#include "dsi/neighbours.h"

namespace morvex::methods::dsi {

GlobalDsi compute_global(const DsiSettings& settings, const DsiData& data, Context& ctx) {
  const bool reference = ctx.reference == 1;
  GlobalDsi g;
  const std::span<const double> lon(data.columns[0]);
  const std::span<const double> lat(data.columns[1]);
  const std::span<const double> response(data.columns[2]);

  // Zones k-means cannot draw are refused before the neighbour search: always
  // on the coordinates, and with zoning variables when all are constant, as
  // the tree then cannot split either.
  if (settings.predictors.empty()) {
    check_zones_possible({lon, lat}, {}, static_cast<int64_t>(lon.size()), settings.n_strata);
  } else {
    // With two models the zoning variables start at column 5.
    const size_t first = 3 + settings.models.size();
    bool constant = true;
    std::vector<std::span<const double>> predictors;
    for (size_t c = first; c < data.columns.size(); ++c) {
      const std::vector<double>& column = data.columns[c];
      predictors.emplace_back(column);
      // One varying column is enough to skip the check below: {5, 5, 5} with {1, 2, 1} is not
      // constant. The spans are still collected for every column, as the check takes them all.
      constant = constant && std::all_of(column.begin(), column.end(), [&](double v) { return v == column.front(); });
    }
    if (constant) check_zones_possible(predictors, settings.predictors, static_cast<int64_t>(lon.size()), settings.n_strata);
  }

  ctx.progress(0.05, "neighbours");
  g.neighbours = knn_neighbors(ctx, lon, lat, data.k, settings.distance, reference);
  // Moran's I and the local stage read the links, never their lengths: the
  // distances, two thirds of the table, go at once.
  std::vector<double>().swap(g.neighbours.dist);

  ctx.progress(0.35, "strata");
  if (settings.predictors.empty()) {
    g.strata = kmeans_coords(lon, lat, settings.n_strata, settings.seed, &ctx);
  } else {
    std::vector<std::span<const double>> predictors;
    const size_t first = 3 + settings.models.size();
    for (size_t c = first; c < data.columns.size(); ++c) predictors.emplace_back(data.columns[c]);
    g.strata = strata_tree(response, predictors, settings.predictors, settings.n_strata,
                           settings.seed, reference, &ctx);
  }
  for (const r::Warning& w : g.strata.warnings) ctx.warn(w.en, w.zh);

  ctx.progress(0.6, "indicators");
  std::vector<std::span<const double>> measured{response};
  for (const std::vector<double>& r : data.residuals) measured.emplace_back(r);
  const auto columns = static_cast<int64_t>(measured.size());
  // Sized before the loops because the parallel one writes by index: each column has its own slot,
  // so the order in which threads finish does not matter.
  g.moran.resize(measured.size());
  g.q.resize(measured.size());
  if (reference) {
    for (size_t j = 0; j < measured.size(); ++j) {
      ctx.check_cancelled();
      g.moran[j] = moran_serial(measured[j], g.neighbours, &ctx);
      g.q[j] = zoning_q(measured[j], g.strata);
    }
  } else {
    // The weights depend on the links alone, so one set serves all columns and is only read by the
    // threads.
    const MoranWeights weights = moran_weights(g.neighbours, &ctx);
    parallel_for(ctx, columns, 1, [&](int64_t begin, int64_t end) {
      for (int64_t j = begin; j < end; ++j) {
        ctx.check_cancelled();
        const auto s = static_cast<size_t>(j);
        g.moran[s] = moran_fast(ctx, measured[s], g.neighbours, weights);
        g.q[s] = zoning_q(measured[s], g.strata);
      }
    });
  }

  g.rows.reserve(data.residuals.size());
  g.accuracy.reserve(data.residuals.size());
  for (size_t m = 0; m < data.residuals.size(); ++m) {
    ModelRow row;
    row.name = data.labels[m];
    row.delta0_moran = g.moran[0].i;
    row.deltar_moran = g.moran[m + 1].i;
    row.moran_p_data = g.moran[0].p;
    row.moran_p_resid = g.moran[m + 1].p;
    row.delta0_q = g.q[0];
    row.deltar_q = g.q[m + 1];
    row.eta_autocorrelation = eta(row.delta0_moran, row.deltar_moran);
    row.eta_heterogeneity = eta(row.delta0_q, row.deltar_q);
    fill_theta(row.eta_autocorrelation, row.eta_heterogeneity, row);
    g.rows.push_back(std::move(row));
    g.accuracy.push_back(accuracy(response, data.residuals[m]));
  }

  ctx.progress(0.95, "results");
  // A single model of the wrong kind turns the θ ranks off for all models, as does a response
  // whose p value does not pass.
  g.theta_ranks = cmp::structure_share_ranks(g.moran.front().p) && data.wrong_kind.empty();
  std::vector<double> r2;
  r2.reserve(g.accuracy.size());
  for (const ModelAccuracy& a : g.accuracy) r2.push_back(a.r2);
  // r2 must be in the order of g.rows, which holds because rows and accuracy are filled in the
  // same loop.
  g.order = decide_model_order(g.rows, r2, data.n(), g.theta_ranks);
  return g;
}

}  // namespace morvex::methods::dsi
