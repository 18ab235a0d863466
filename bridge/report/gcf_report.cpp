// The report of a finished generalized covariate field toolset: candidate
// variables, their selection by resampling and the prediction with and
// without them.

#include "report/selection_steps.h"
#include "toolkit/unicode.h"

namespace kestrow::report {

namespace {

std::string T(const std::string& key, const toolkit::TextArguments& arguments = {}) {
  return ReportBuilder::text(key, arguments);
}

std::string figureCaption(const ReportImage& image) {
  if (image.panelTitles.size() == 4) return T("report.reportbuilder.representative_figure_a_selected_variabl.0b9809");
  std::string titles;
  for (std::size_t i = 0; i < image.panelTitles.size(); ++i) titles += (i ? "; " : "") + image.panelTitles[i];
  return T("report.reportbuilder.representative_figure.71bd9b") + toolkit::lowercased(titles) + ".";
}

}  // namespace

std::vector<std::string> ReportBuilder::selectedMapPages(const ReportRun& run) {
  std::size_t count = 0;
  for (const auto& out : run.record.outputs)
    if (out.type == toolkit::OutputType::chart && out.id.starts_with("selectedmaps_")) ++count;
  std::vector<std::string> pages;
  for (std::size_t i = 1; i <= count; ++i) pages.push_back("selectedmaps_" + std::to_string(i));
  return pages;
}

Report ReportBuilder::gcf(const ReportSources& sources) {
  const Steps steps(sources);
  Draft d(sources);
  const std::string predictor = toolIDs(sources.method)[2];
  if (steps.cv.empty()) throw ReportError(toolkit::L("report.reportbuilder.the_run_wrote_no_cross.e3099b"));

  // The summary's R² panel labels a change over a baseline that is not
  // positive as a difference: its caption says which ones.
  const std::string absolute = steps.absoluteChangesNote(true).value_or("");
  d.figure(predictor, "feature", [&absolute](const ReportImage& image) { return figureCaption(image) + absolute; });

  const auto pages = selectedMapPages(steps.last);
  for (std::size_t i = 0; i < pages.size(); ++i)
    d.figure(predictor, pages[i],
             pages.size() == 1 ? T("report.reportbuilder.maps_of_the_selected_variables.0cba2d")
                               : T("report.reportbuilder.maps_of_the_selected_variables.794b96",
                                   {{"page", std::to_string(i + 1)}, {"pages", std::to_string(pages.size())}}));

  {
    std::vector<std::vector<std::string>> rows;
    for (const auto& r : steps.selected)
      rows.push_back({cellOrDash(r, "variable"), cellOrDash(r, "covariate"), cellOrDash(r, "category"),
                      cellOrDash(r, "operator"), cellOrDash(r, "scale"), Fmt::f(r.x("r"), 3)});
    d.table(steps.selectedTableCaption(),
            {T("report.reportbuilder.variable.a23dd7"), T("report.reportbuilder.covariate.fdf184"),
             T("report.reportbuilder.category.f1164e"), T("report.reportbuilder.operator.a82b8e"),
             T("report.reportbuilder.scale.7a7607"),
             // The correlation with y, as the same report gives r between variables too.
             T("report.reportbuilder.r_with_y.4c2d10")},
            std::move(rows));
  }
  if (d.table(T("report.reportbuilder.cross_validated_accuracy_mean_over.c717ac"),
              steps.cvHeader(T("report.reportbuilder.r_gcf.3c1a25"), T("report.reportbuilder.rmse_gcf.372dd4")),
              steps.cvRows())) {
    for (auto& note : steps.accuracyNotes()) d.blocks.emplace_back(Report::Note{std::move(note)});
  }

  d.blocks.emplace_back(Report::Heading{T("report.reportbuilder.interpretation.f719a7")});
  d.blocks.emplace_back(Report::Bullet{steps.selectedLine()});
  if (auto change = steps.changeLine()) {
    const auto kinds = steps.partitions();
    if (std::find(kinds.begin(), kinds.end(), "spatial") != kinds.end())
      *change += T("report.reportbuilder.spatial_block_folds_are_the.1c4f16");
    d.blocks.emplace_back(Report::Bullet{std::move(*change)});
  }

  const std::string unit = steps.unit(sources);
  std::vector<std::string> radii;
  for (const double b : steps.field.numbers("buffers")) radii.push_back(Fmt::setting(b));
  const std::string map = T(steps.last.input("boundary") ? "report.reportbuilder.a_map_inside_the_boundary.1cb749"
                                                          : "report.reportbuilder.a_map.714e83");

  Report report;
  report.fileStem = "Kestrow-report-GCF";
  report.title = "GCF report";
  report.subtitle = T("report.reportbuilder.generalized_covariate_field.046422");
  report.info = info(sources, selectionInfo(sources, steps), selectionShown(), {{"grid", unit}});
  report.method = {T("report.reportbuilder.gcf_expands_covariates_into_features.ec55f4")};
  // Each step named as the toolset's step bar names it.
  report.steps = {
      T("report.reportbuilder.step_generate_the_candidate_variables.5a0c31",
        {{"step", T("tools.gcf.step_field.cdf446")}, {"radii", Fmt::and_(radii)}, {"unit", unit}}),
      T("report.reportbuilder.step_stable_variables_by_resampling_in.5a0c32",
        {{"step", T("tools.gcf.step_select.d1f8e5")}, {"unit", selectionSettings(steps, unit)}}),
      T("report.reportbuilder.step_random_forests_with_and_without.5a0c33",
        {{"step", T("tools.gcf.step_predict.837276")}, {"foldsPhrase", steps.foldsPhrase()}, {"map", map}}),
  };
  report.results = std::move(d.blocks);
  report.references = references(sources);
  return report;
}

}  // namespace kestrow::report
