#include "gcf/predict_step.h"

#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "core/outline_layers.h"
#include "gcf/catalog.h"
#include "gcf/cross_validation.h"
#include "gcf/report_observed_predicted.h"
#include "gcf/report_prediction_map.h"
#include "gcf/report_selected_maps.h"
#include "gcf/report_summary_page.h"
#include "gcf/sample_matching.h"
#include "gcf/selection_outputs.h"
#include "spatial/constant_at_samples.h"
#include "stats/summary.h"

namespace morvex::gcf {
namespace {

void oof_table(Result& result, const CVResult& cv, const std::vector<int64_t>& cells, const std::vector<double>& y,
               const std::vector<std::string>& blocks) {
  Output& out = result.add_table("oof");
  std::vector<int32_t> grid_row;
  grid_row.reserve(cells.size());
  for (int64_t c : cells) grid_row.push_back(static_cast<int32_t>(c + 1));
  out.columns.push_back(make_integer_column("grid_row", std::move(grid_row)));
  out.columns.push_back(make_numeric_column("y", y));
  std::vector<std::optional<std::string>> block(blocks.begin(), blocks.end());
  out.columns.push_back(make_string_column("block", std::move(block)));
  for (size_t p = 0; p < cv.partition_names.size(); ++p) {
    const std::string& name = cv.partition_names[p];
    out.columns.push_back(make_integer_column("fold_" + name, cv.fold_ids[p]));
    out.columns.push_back(make_numeric_column("oof_base_" + name, cv.oof_base[p]));
    out.columns.push_back(make_numeric_column("oof_gcf_" + name, cv.oof_model[p]));
  }
}

// The raw covariates at the sampled cells the models use and on the grid.
std::vector<spatial::CovariateSpread> raw_spread(const GcfSetup& setup, const std::vector<int64_t>& cells) {
  std::vector<spatial::CovariateSpread> raw;
  for (size_t v = 0; v < setup.catalog.features.size(); ++v) {
    if (setup.catalog.categories[v] != "X") continue;
    const std::vector<double>& column = setup.grid_columns[v];
    spatial::CovariateSpread c{setup.catalog.features[v], {}, column};
    c.at_samples.reserve(cells.size());
    for (const int64_t cell : cells) c.at_samples.push_back(column[static_cast<size_t>(cell)]);
    raw.push_back(std::move(c));
  }
  return raw;
}

template <class A>
Result predict_body(const Params& params, const Inputs& inputs, const GcfSetup& setup, Context& ctx,
                    const CVParams& cv_params, const std::vector<std::string>& partitions, bool fast) {
  // The selection step, which this one follows, named the records it left
  // out: said here again by their count, not listed a second time.
  const SampleSet<A> samples = prepare_samples<A>(params, inputs, setup, ctx, true);
  CVParams folded = cv_params;
  folded.folds = folds_for(params, static_cast<int64_t>(samples.cells.size()));
  spatial::tell_constant_at_samples(raw_spread(setup, samples.cells), ctx);
  ctx.progress(0.0, "Selecting variables");
  std::vector<int64_t> grid_rows(setup.grid_x.size());
  for (size_t i = 0; i < grid_rows.size(); ++i) grid_rows[i] = static_cast<int64_t>(i);
  const CVResult cv = cross_validate<A>(samples.model, samples.cells, samples.y, samples.blocks, setup.select,
                                        folded, partitions, fast, ctx, &grid_rows, 1.0);
  refuse_without_folds(cv);
  const SelectedCatalog records =
      tell_selection(params, cv.selection, setup.catalog, setup.grid_columns, samples.cells, samples.y, ctx, "GCF");
  const std::vector<double>& base = cv.prediction_base;
  const std::vector<double>& model = cv.prediction_model;
  cv_summary_notes(cv, r::sd(samples.y, false), ctx);
  std::vector<int64_t> not_predicted;
  for (size_t k = 0; k < model.size(); ++k) {
    if (!std::isfinite(model[k]) || !std::isfinite(base[k])) not_predicted.push_back(static_cast<int64_t>(k));
  }
  report_cells_not_predicted(not_predicted, model.size(), ctx);

  Result result;
  std::vector<double> diff(base.size());
  for (size_t k = 0; k < diff.size(); ++k) diff[k] = model[k] - base[k];
  Output& prediction = result.add_fields("prediction", setup.grid);
  prediction.columns.push_back(make_numeric_column("pred_base", base));
  prediction.columns.push_back(make_numeric_column("pred_gcf", model));
  prediction.columns.push_back(make_numeric_column("pred_diff", std::move(diff)));
  selection_table(result, cv.selection, setup.catalog);
  cv_results_table(result, cv, "gcf");
  oof_table(result, cv, samples.cells, samples.y, samples.blocks);

  const morvex_table& grid = inputs.table(setup.grid);
  const std::optional<charts::MapOutline> outline =
      charts::cell_outline(params, inputs, setup.grid_x, setup.grid_y, ctx, &grid);
  // Only an outline that clips the cells reaches the maps.
  const charts::MapOutline* clip = outline && !outline->path.empty() ? &*outline : nullptr;
  const std::string units = params.map_units();

  const std::string y_name = params.get_string("y");
  result.add_chart("feature", report_summary_page(cv, records, samples.y, setup.grid_x, setup.grid_y, model, y_name,
                                                  clip, units));
  result.add_chart("predictionplot",
                   report_model_comparison(cv, setup.grid_x, setup.grid_y, model, y_name, clip, units));
  const bool by_kind = params.get_choice_or("map_colours", {"varied", "kind"}, "varied") == "kind";
  const std::vector<std::string> pages =
      report_selected_maps(records, setup.catalog.features, setup.grid_columns, setup.grid_x, setup.grid_y, clip,
                           units, by_kind, ctx);
  for (size_t i = 0; i < pages.size(); ++i) result.add_chart("selectedmaps_" + std::to_string(i + 1), pages[i]);
  if (!cv.partitions.empty()) {
    result.add_chart("scatter", report_observed_predicted_json(cv, samples.y, ReportLabels{"GCF", "gcf", "GCF", false}));
  }
  ctx.progress(1.0, "");
  return result;
}

}  // namespace

Result predict_step(const Params& params, const Inputs& inputs, const GcfSetup& setup, Context& ctx,
                    const CVParams& cv, const std::vector<std::string>& partitions, bool fast, ArithFlavour flavour) {
  return with_flavour(flavour, [&]<class A>() {
    return predict_body<A>(params, inputs, setup, ctx, cv, partitions, fast);
  });
}

}  // namespace morvex::gcf
