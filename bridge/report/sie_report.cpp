// The report of a finished run of spatial information explained by
// prediction models: E and fold R² of each model.

#include <algorithm>
#include <cmath>

#include "report/report_builder.h"

namespace kestrow::report {

namespace {

std::string T(const std::string& key, const toolkit::TextArguments& arguments = {}) {
  return ReportBuilder::text(key, arguments);
}

// "2 × 2 to 8 × 8": the smallest and the largest grid.
std::string gridsText(std::vector<double> scales) {
  std::sort(scales.begin(), scales.end());
  if (scales.empty()) return {};
  const auto grid = [](double g) { return Fmt::setting(g) + " \u00D7 " + Fmt::setting(g); };
  if (scales.size() == 1) return grid(scales[0]);
  return grid(scales.front()) + " to " + grid(scales.back());
}

// The plug-in mutual information counts every bin and cell of the sample; on
// few rows its bias can match the spatial information itself, and E then
// measures the bias. The grid where the bias weighs most is named.
std::optional<std::string> biasNote(const ReportRun& r) {
  const auto table = r.table("profile");
  if (!table) return std::nullopt;
  double worst = 0, grid = 0, bias = 0, information = 0;
  for (const CSVRow& row : records(*table)) {
    const auto b = row.x("bias"), i = row.x("I_Y_S"), g = row.x("n_grid");
    if (!b || !i || !g || !(*i > 0) || *b / *i <= worst) continue;
    worst = *b / *i;
    grid = *g;
    bias = *b;
    information = *i;
  }
  if (worst < 0.5) return std::nullopt;
  return T("report.reportbuilder.e_says_little_on_these.57ee8b",
           {{"grid", Fmt::setting(grid) + " \u00D7 " + Fmt::setting(grid)},
            {"bias", Fmt::f3(bias)},
            {"share", std::to_string(std::lround(worst * 100))},
            {"information", Fmt::f3(information)}});
}

}  // namespace

Report ReportBuilder::sie(const ReportSources& sources) {
  const ReportRun& r = run(sources, "sie");
  const CSVTable table = need(r.table("sie"), "SIE");
  const auto rows = records(table);
  const auto rankedRows = ranked(rows, "E");
  Draft d(sources);

  d.figure("sie", "sier2", T("report.reportbuilder.sie_of_the_prediction_models.f28ef7"));
  std::vector<std::vector<std::string>> cells;
  for (const auto& row : rankedRows)
    cells.push_back({cellOrDash(row, "model"), Fmt::f(row.x("E"), 3), Fmt::f(row.x("E_se"), 3), Fmt::f(row.x("R2"), 3),
                     Fmt::f(row.x("R2_se"), 3)});
  d.table(T("report.reportbuilder.sie_e_and_r_of.606d8b"),
          {T("report.reportbuilder.prediction_model.95ae44"), "E", T("report.reportbuilder.se_of_e.8922d0"), "R\u00B2",
           T("report.reportbuilder.se_of_r.251da6")},
          std::move(cells), {1, 2, 3, 4});

  d.blocks.emplace_back(Report::Heading{T("report.reportbuilder.interpretation.f719a7")});
  const auto most = top(rows, "E", "model");
  const auto least = top(rows, "E", "model", true);
  if (!most || !least) {
    d.blocks.emplace_back(Report::Bullet{T("report.reportbuilder.e_could_not_be_computed.f772c9")});
  } else if (rows.size() == 1) {
    d.blocks.emplace_back(Report::Bullet{T("report.reportbuilder.is_the_only_prediction_model.4baf01",
                                           {{"names", most->names.front()}, {"value", Fmt::f3(most->value)}})});
  } else if (!same(most->value, least->value)) {
    d.blocks.emplace_back(Report::Bullet{T("report.reportbuilder.the_most_spatial_information_e.0b4a89",
                                           {{"names", Fmt::and_(most->names)},
                                            {"explains", most->names.size() == 1 ? "explains" : "explain"},
                                            {"value", Fmt::f3(most->value)},
                                            {"names2", Fmt::and_(least->names)},
                                            {"value2", Fmt::f3(least->value)}})});
  } else {
    d.blocks.emplace_back(
        Report::Bullet{T("report.reportbuilder.all_the_prediction_models_explain.b22f90", {{"value", Fmt::f3(most->value)}})});
  }
  // Without folds R² is that of all observations, not a mean over folds.
  const auto fold = r.text("fold");
  const bool folds = fold && !fold->empty();
  if (const auto r2 = top(rows, "R2", "model")) {
    if (rows.size() == 1)
      d.blocks.emplace_back(Report::Bullet{T(folds ? "report.reportbuilder.its_mean_fold_r_is.b27dca"
                                                   : "report.reportbuilder.its_r_on_all_observations.c4e1a7",
                                             {{"value", Fmt::f3(r2->value)}})});
    else
      d.blocks.emplace_back(Report::Bullet{T(folds ? "report.reportbuilder.the_highest_mean_fold_r.1da277"
                                                   : "report.reportbuilder.the_highest_r_on_all_observations.7d2b90",
                                             {{"names", Fmt::and_(r2->names)}, {"value", Fmt::f3(r2->value)}})});
  }

  if (const auto note = biasNote(r)) d.blocks.emplace_back(Report::Bullet{*note});

  const auto nbins = r.number("nbins");
  Report report;
  report.fileStem = "Kestrow-report-SIE";
  report.title = "SIE report";
  report.subtitle = T("report.reportbuilder.spatial_information_explained_by_predict.b1eb8e");
  report.method = {T("report.reportbuilder.sie_measures_how_much_of.6386cb")};
  report.steps = {T("report.reportbuilder.data_choose_the_observed_variable.0cd514"),
                  T("report.reportbuilder.settings_map_fmt_setting_equal.80f6b8",
                    {{"setting", nbins ? Fmt::setting(*nbins) : std::string("\u2013")},
                     {"grids", gridsText(r.numbers("scales"))}}),
                  T("report.reportbuilder.run_compute_e_its_fold.2450f1")};
  report.info = info(sources, {
      {T("report.reportbuilder.data.c53747"), described(sources, r.input("layer"), r.rowUseSIE()).value_or("")},
      {T("report.reportbuilder.observed_y.cce46c"), r.text("y").value_or("")},
      {T("report.reportbuilder.prediction_models.8d1f70"), std::to_string(r.strings("pred").size())},
      {T("report.reportbuilder.coordinates.ca35d4"), fieldCoordinates(r, "coord_x", "coord_y").value_or("")},
  }, {"y"});
  report.results = std::move(d.blocks);
  report.references = references(sources);
  return report;
}

}  // namespace kestrow::report
