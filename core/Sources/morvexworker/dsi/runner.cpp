/*
 * Takes one analysis from its parameters to its Result. Settings and data are read first, then the
 * global stage gives the model rows, neighbours and strata, and the local stage reuses those
 * neighbours and strata with the windows it builds. The add_ calls share one Result and one
 * Context, so their order settles the order of the outputs, charts and log lines that the runner
 * tests compare.
 */
#include "dsi/runner.h"

#include <cstdint>
#include <span>
#include <vector>

#include "core/context.h"
#include "core/inputs.h"
#include "dsi/budget.h"
#include "dsi/global.h"
#include "dsi/input.h"
#include "dsi/local.h"
#include "dsi/local_fields.h"
#include "dsi/local_maps.h"
#include "dsi/report_charts.h"
#include "dsi/result_tables.h"

namespace morvex::methods::dsi {

Result run_dsi_analysis(const Params& params, const Inputs& inputs, Context& ctx) {
  const DsiSettings settings = read_dsi_settings(params);
  const DsiData data = read_dsi_data(settings, inputs, ctx);
  // Both tables follow from n and the parameters: a run too large to hold them
  // ends here, before its global stage has spent any time on it.
  check_link_budget(data.n(), data.k);
  check_window_budget(data.n(), settings.local_n);
  const GlobalDsi global = compute_global(settings, data, ctx);
  Result result;
  add_global_outputs(result, settings, data, global, data.table_name, ctx);
  std::vector<ModelRow> ordered;
  std::vector<Accuracy> accuracy;
  bool unranked = false;
  // The order holds row indexes. Rows and accuracy are picked by the same index, so entry j of
  // both lists is the same model. A rank of 0 marks a model outside the ranking, and one such
  // model is enough to change the caption.
  for (int64_t i : global.order.order) {
    ordered.push_back(global.rows[static_cast<size_t>(i)]);
    accuracy.push_back(global.accuracy[static_cast<size_t>(i)]);
    unranked = unranked || global.order.rank[static_cast<size_t>(i)] == 0;
  }
  // Unranked models matter only once theta ranks exist; without ranks the caption depends on
  // wrong_kind alone.
  const ThetaOrderCaption caption = !global.theta_ranks    ? (data.wrong_kind.empty() ? ThetaOrderCaption::no_autocorrelation
                                                                                      : ThetaOrderCaption::other_kind)
                                    : unranked             ? ThetaOrderCaption::by_theta_then_no_share
                                                           : ThetaOrderCaption::by_theta;
  add_report_charts(result, ordered, ordered, accuracy, caption);
  ctx.progress(0.96, "local DSI");
  const Windows windows =
      local_windows(ctx, data.columns[0], data.columns[1], settings.local_n, settings.local_kappa_km,
                    settings.distance, ctx.reference == 1);
  const std::vector<std::span<const double>> residuals(data.residuals.begin(), data.residuals.end());
  const std::vector<LocalDsi> local =
      local_dsi(ctx, data.columns[2], residuals, global.neighbours, global.strata, windows);
  add_local_fields(result, data, windows, local);
  LocalMapInput maps;
  maps.table = settings.layer.empty() ? &inputs.first() : &inputs.table(settings.layer);
  maps.rows = data.rows;
  maps.x = data.columns[0];
  maps.y = data.columns[1];
  maps.labels = &data.labels;
  // maps keeps plain pointers to data.labels and local, so both must stay alive and unmoved until
  // add_local_maps returns.
  maps.local = &local;
  maps.local_n = settings.local_n;
  maps.kappa_km = settings.local_kappa_km;
  add_local_maps(result, maps, params, inputs, ctx);
  add_above_one_note(ctx, data.labels, windows, local);
  add_local_note(ctx, settings.local_n, windows, local);
  ctx.progress(1.0, "");
  return result;
}

}  // namespace morvex::methods::dsi
