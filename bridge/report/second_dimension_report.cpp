// The report of a finished second-dimension toolset ("sda" or "sdo"): the
// variables generated from the neighbourhood of each location, the stable
// ones and the prediction with and without them.

#include "report/selection_steps.h"
#include "toolkit/unicode.h"

namespace kestrow::report {

namespace {

constexpr const char* kDash = "\u2013";

std::string T(const std::string& key, const toolkit::TextArguments& arguments = {}) {
  return ReportBuilder::text(key, arguments);
}

}  // namespace

Report ReportBuilder::secondDimension(const ReportSources& sources, const std::string& short_,
                                      const std::string& subtitle) {
  const Steps steps(sources);
  Draft d(sources);
  const auto tools = toolIDs(sources.method);
  if (steps.cv.empty()) throw ReportError(toolkit::L("report.reportbuilder.the_run_wrote_no_cross.e3099b"));

  d.figure(tools[1], "selectedplot", steps.selectedFigureCaption());
  if (sources.method.id == "sdo")
    d.figure(tools[2], "outliermaps", steps.selectedOutlierCaption());
  d.figure(tools[2], "predictionplot", T("report.reportbuilder.prediction_maps_with_and_without.1df5ba",
                                         {{"short", short_}}));
  d.figure(tools[2], "cvplot",
           T("report.reportbuilder.cross_validated_r_with_and.1080e6", {{"short", short_}}) +
               steps.absoluteChangesNote(true).value_or(""));

  {
    std::vector<std::string> extra;
    if (steps.selectedTable)
      for (const auto& name : steps.selectedTable->header())
        if (name != "variable" && name != "r" && name != "copy_of") extra.push_back(name);
    std::vector<std::string> header{T("report.reportbuilder.variable.a23dd7")};
    for (const auto& name : extra) header.push_back(toolkit::firstUppercased(name));
    // The correlation with y, as the same report gives r between variables too.
    header.emplace_back(T("report.reportbuilder.r_with_y.4c2d10"));
    // A column whose every cell is a number (the buffer radius) is printed as
    // the report prints settings, not with the digits the table file keeps.
    std::vector<bool> numeric;
    for (const auto& name : extra) {
      bool all = name != "tau";
      for (const auto& r : steps.selected)
        if (const auto c = r.cell(name); all && c && !c->empty()) all = CSVTable::number(c).has_value();
      numeric.push_back(all);
    }
    std::vector<std::vector<std::string>> rows;
    for (const auto& r : steps.selected) {
      std::vector<std::string> cells{cellOrDash(r, "variable")};
      for (std::size_t i = 0; i < extra.size(); ++i) {
        const auto& name = extra[i];
        if (name == "tau") {
          // The level as its variable's name gives it, not rounded to a
          // tenth: a typed 0.25 is t0.25.
          const auto tau = r.x("tau");
          cells.push_back(tau ? Fmt::named(*tau) : kDash);
        } else if (numeric[i]) {
          const auto v = r.x(name);
          cells.push_back(v ? Fmt::setting(*v) : kDash);
        } else {
          cells.push_back(cellOrDash(r, name));
        }
      }
      cells.push_back(Fmt::f(r.x("r"), 3));
      rows.push_back(std::move(cells));
    }
    d.table(steps.selectedTableCaption(), std::move(header), std::move(rows));
  }
  const auto accuracy =
      d.table(T("report.reportbuilder.cross_validated_accuracy_mean_over.c717ac"),
              steps.cvHeader(T("report.reportbuilder.r_with.e04193", {{"short", short_}}),
                             T("report.reportbuilder.rmse_with.1a31fc", {{"short", short_}})),
              steps.cvRows());
  if (accuracy) {
    for (auto& note : steps.accuracyNotes()) d.blocks.emplace_back(Report::Note{std::move(note)});
  }

  d.blocks.emplace_back(Report::Heading{T("report.reportbuilder.interpretation.f719a7")});
  d.blocks.emplace_back(Report::Bullet{steps.selectedLine(short_)});
  if (auto change = steps.changeLine()) d.blocks.emplace_back(Report::Bullet{std::move(*change)});
  if (accuracy && !steps.modelIsBaseline())
    d.blocks.emplace_back(Report::Bullet{
        T("report.reportbuilder.compare_the_change_with_the.06defb", {{"accuracy", std::to_string(*accuracy)}})});

  const auto buffers = steps.field.numbers("buffers");
  // Each step named as the toolset's step bar names it.
  std::string method, fieldStep, selectionStep;
  // SDA's radii and blocks are in kilometres, as its manifest says; SDO's in the layers' unit.
  Units units;
  if (short_ == "SDA") {
    method = T("report.reportbuilder.sda_generates_variables_from_the.4025e7");
    fieldStep = T("report.reportbuilder.step_generate_quantile_threshold_variables.5a0c36",
                  {{"step", T("tools.sda.field_title.24dc02")}, {"buffers", Fmt::range(buffers, "\u2013")}, {"unit", "km"}});
    selectionStep = T("report.reportbuilder.step_stable_variables_by_resampling.5a0c35",
                      {{"step", T("tools.sda.step_select.d1f8e5")}});
  } else {
    const std::string unit = steps.unit(sources);
    units.emplace("samples", unit);
    method = T("report.reportbuilder.sdo_generates_outlier_strength_variables.6d56fa");
    fieldStep = T("report.reportbuilder.step_generate_outlier_strength_variables.5a0c37",
                  {{"step", T("tools.sdo.field_title.fbb322")}, {"to", Fmt::range(buffers, " to ")}, {"unit", unit}});
    selectionStep = T("report.reportbuilder.step_stable_variables_with.5a0c38",
                      {{"step", T("tools.sdo.step_select.d1f8e5")}, {"unit", selectionSettings(steps, unit)}});
  }

  Report report;
  report.fileStem = "Kestrow-report-" + short_;
  report.title = short_ + " report";
  report.subtitle = subtitle;
  report.info = info(sources, selectionInfo(sources, steps), selectionShown(), units);
  report.method = {std::move(method)};
  report.steps = {std::move(fieldStep), std::move(selectionStep),
                  T("report.reportbuilder.step_prediction_maps_with_and_without.5a0c34",
                    {{"step", T(short_ == "SDA" ? "tools.sda.step_cv.b7a376" : "tools.sdo.step_cv.b7a376")},
                     {"foldsPhrase", steps.foldsPhrase()},
                     {"short", short_}})};
  report.results = std::move(d.blocks);
  report.references = references(sources);
  return report;
}

}  // namespace kestrow::report
