#include "gos/runner.h"

#include <algorithm>
#include <optional>
#include <string>

#include "core/context.h"
#include "core/inputs.h"
#include "core/json.h"
#include "core/number_text.h"
#include "core/params.h"
#include "core/result.h"
#include "core/wkt_paths.h"
#include "gos/best_kappa.h"
#include "gos/kappa_chart.h"
#include "gos/linear_baseline.h"
#include "gos/prediction_figure.h"
#include "gos/preparation.h"
#include "gos/tables.h"
#include "stats/summary.h"

namespace morvex::methods::gos {
namespace {

double mean_without_nan(const std::vector<double>& values) { return r::mean(values, true); }

// Mode 0: one kernel call per split serves every κ, so a run makes R + 1 calls.
void run_fast(const GosSettings& s, const GosSamples& samples, const GosGrid* grid, Context& ctx,
              GosOutput& out) {
  std::vector<double> kernel_kappas = s.kappas;
  auto one = std::find(kernel_kappas.begin(), kernel_kappas.end(), 1.0);
  if (one == kernel_kappas.end()) {
    kernel_kappas.push_back(1.0);
    one = kernel_kappas.end() - 1;
  }
  const auto one_position = static_cast<size_t>(one - kernel_kappas.begin());
  const auto repeats = static_cast<size_t>(s.nrepeat);
  std::vector<GosSplit> splits;
  std::vector<GosMultiResult> results;
  for (size_t r = 1; r <= repeats; ++r) {
    ctx.progress(0.02 + static_cast<double>(r - 1) * 0.6 / static_cast<double>(repeats),
                 "repeat " + std::to_string(r));
    splits.push_back(make_split(samples, s.nsplit, static_cast<int>(r)));
    const GosSplit& split = splits.back();
    results.push_back(gos_fast(split.train_x, split.train_y, split.test_x, kernel_kappas, -1, ctx));
  }
  const size_t k_count = s.kappas.size();
  out.rmse.assign(k_count, {});
  out.mean_rmse.assign(k_count, 0.0);
  for (size_t j = 0; j < k_count; ++j) {
    for (size_t r = 0; r < repeats; ++r) {
      out.rmse[j].push_back(holdout_accuracy(splits[r].test_y, results[r].predictions[j]).rmse);
    }
    out.mean_rmse[j] = mean_without_nan(out.rmse[j]);
  }
  out.best_index = best_kappa_index(out.mean_rmse, s.kappas);
  out.best_kappa = s.kappas[static_cast<size_t>(out.best_index)];
  ctx.progress(0.65, "accuracy");
  std::array<std::vector<GosAccuracy>, 3> lists;
  for (size_t r = 0; r < repeats; ++r) {
    const GosSplit& split = splits[r];
    const auto& predictions = results[r].predictions;
    lists[0].push_back(holdout_accuracy(split.test_y, predictions[static_cast<size_t>(out.best_index)]));
    lists[1].push_back(holdout_accuracy(split.test_y, predictions[one_position]));
    lists[2].push_back(holdout_accuracy(
        split.test_y, linear_regression_predict(split.train_x, split.train_y, split.test_x, ctx)));
  }
  average_accuracy(lists, out);
  ctx.progress(0.7, "prediction");
  results.clear();
  const double best[] = {out.best_kappa};
  GosMultiResult final_result;
  if (grid != nullptr) {
    final_result = gos_fast(samples.x, samples.y, grid->x, best, 0, ctx);
    out.table_rows = grid->table_rows;
  } else {
    const GosSplit& first = splits.front();
    final_result = gos_fast(first.train_x, first.train_y, first.test_x, best, 0, ctx);
    for (int64_t k : first.test_rows) out.table_rows.push_back(samples.table_rows[static_cast<size_t>(k)]);
    out.observed = first.test_y;
  }
  out.result.prediction = std::move(final_result.predictions.front());
  out.result.uncertainty = std::move(final_result.uncertainty);
}

// Mode 1: R's order of work, one kernel call per κ, split and model, each on a
// split drawn anew.
void run_reference(const GosSettings& s, const GosSamples& samples, const GosGrid* grid,
                   Context& ctx, GosOutput& out) {
  const size_t k_count = s.kappas.size();
  const int repeats = s.nrepeat;
  out.rmse.assign(k_count, {});
  out.mean_rmse.assign(k_count, 0.0);
  for (size_t j = 0; j < k_count; ++j) {
    const double kappa = s.kappas[j];
    ctx.progress(0.02 + static_cast<double>(j) * 0.5 / static_cast<double>(k_count),
                 "κ = " + format_general(kappa, 7));
    for (int r = 1; r <= repeats; ++r) {
      const GosSplit split = make_split(samples, s.nsplit, r);
      const GosResult g = gos_reference(split.train_x, split.train_y, split.test_x, kappa, ctx);
      out.rmse[j].push_back(holdout_accuracy(split.test_y, g.prediction).rmse);
    }
    out.mean_rmse[j] = mean_without_nan(out.rmse[j]);
  }
  out.best_index = best_kappa_index(out.mean_rmse, s.kappas);
  out.best_kappa = s.kappas[static_cast<size_t>(out.best_index)];
  ctx.progress(0.52, "accuracy");
  std::array<std::vector<GosAccuracy>, 3> lists;
  const double model_kappas[] = {out.best_kappa, 1.0};
  for (size_t model = 0; model < 3; ++model) {
    for (int r = 1; r <= repeats; ++r) {
      const GosSplit split = make_split(samples, s.nsplit, r);
      const std::vector<double> predicted =
          model < 2 ? gos_reference(split.train_x, split.train_y, split.test_x, model_kappas[model], ctx)
                          .prediction
                    : linear_regression_predict(split.train_x, split.train_y, split.test_x, ctx);
      lists[model].push_back(holdout_accuracy(split.test_y, predicted));
    }
  }
  average_accuracy(lists, out);
  ctx.progress(0.72, "prediction");
  if (grid != nullptr) {
    out.result = gos_reference(samples.x, samples.y, grid->x, out.best_kappa, ctx);
    out.table_rows = grid->table_rows;
  } else {
    const GosSplit first = make_split(samples, s.nsplit, 1);
    out.result = gos_reference(first.train_x, first.train_y, first.test_x, out.best_kappa, ctx);
    for (int64_t k : first.test_rows) out.table_rows.push_back(samples.table_rows[static_cast<size_t>(k)]);
    out.observed = first.test_y;
  }
}

}  // namespace

void average_accuracy(const std::array<std::vector<GosAccuracy>, 3>& lists, GosOutput& out) {
  for (size_t model = 0; model < 3; ++model) {
    double mae = 0.0;
    double rmse = 0.0;
    for (const GosAccuracy& a : lists[model]) {
      mae += a.mae;
      rmse += a.rmse;
    }
    const auto count = static_cast<double>(lists[model].size());
    out.accuracy[model] = {mae / count, rmse / count};
  }
}

Result run_gos_analysis(const Params& params, const Inputs& inputs, Context& ctx) {
  const GosSettings settings = read_settings(params);
  const GosSamples samples = read_samples(settings, inputs);
  const std::optional<GosGrid> grid = read_grid(settings, inputs);
  const GosGrid* grid_ptr = grid ? &*grid : nullptr;
  log_summary(settings, samples, grid_ptr, ctx);

  GosOutput out;
  if (ctx.reference == 1) {
    run_reference(settings, samples, grid_ptr, ctx, out);
  } else {
    run_fast(settings, samples, grid_ptr, ctx, out);
  }
  ctx.progress(1, "");
  // The note names the κ the prediction used as the report and the tables
  // do, with what chose it, not by a letter it never defines.
  const std::string lambda = format_general(out.best_kappa, 7);
  const std::string chosen_en = "GOS: κ = " + lambda + ", the κ of the lowest mean cross-validation RMSE; ";
  const std::string chosen_zh = "GOS：κ = " + lambda + "（平均交叉验证 RMSE 最低的 κ）；";
  const std::string count = std::to_string(out.table_rows.size());
  if (grid_ptr != nullptr && charts::holds_polygons(inputs.table(settings.grid))) {
    ctx.info(chosen_en + count + " grid cells predicted.",
             chosen_zh + "已预测 " + count + " 个格元。");
  } else if (grid_ptr != nullptr) {
    // A layer of points may be stations as well as cell centres: it is said to be points.
    ctx.info(chosen_en + count + " points of the prediction layer predicted.",
             chosen_zh + "已预测预测图层的 " + count + " 个点。");
  } else {
    ctx.info(chosen_en + count + " held-out samples predicted (no grid given).",
             chosen_zh + "已预测 " + count + " 个留出样本（未提供格网）。");
  }

  Result result = build_result_tables(settings, samples, grid_ptr, out);
  result.add_chart("kappa_rmse_chart", kappa_rmse_chart(settings, out).dump());
  if (grid_ptr != nullptr) {
    const std::string units = params.map_units();
    const bool geographic = params.is_geographic(settings.grid);
    Json chart = kappa_rmse_chart(settings, out);
    const morvex_table& grid_table = inputs.table(settings.grid);
    std::string figure = prediction_figure(settings, out, grid_table, std::move(chart), geographic,
                                           units, params, inputs, ctx);
    if (!figure.empty()) result.add_chart("predictionplot", std::move(figure));
  }
  return result;
}

}  // namespace morvex::methods::gos
