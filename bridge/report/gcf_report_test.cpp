// The GCF report on run folders written by the test: the map pages the
// prediction run stores, the caption of the representative figure, the
// search radii, the interpretation and the seeds that count.

#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include "report/testing_selection.h"

namespace kestrow::report {
namespace {

using namespace testing;

const std::string kDash = "\u2013";

ReportImage image(std::vector<std::string> titles = {}) {
  return ReportImage(makePng("png"), 40, 30, std::move(titles));
}

std::vector<std::string> captions(const Report& r) {
  std::vector<std::string> out;
  for (const auto& b : r.results) {
    if (const auto* f = std::get_if<Report::Figure>(&b)) out.push_back(f->caption);
    if (const auto* t = std::get_if<Report::Table>(&b)) out.push_back(t->caption);
  }
  return out;
}

std::vector<std::string> bullets(const Report& r) {
  std::vector<std::string> out;
  for (const auto& b : r.results)
    if (const auto* x = std::get_if<Report::Bullet>(&b)) out.push_back(x->text);
  return out;
}

OutputRecord chart(const std::string& id) { return OutputRecord(id, OutputType::chart, "charts/" + id + ".json", {}); }

// A finished toolset with two selected variables and both kinds of folds.
SelectionRuns finished() {
  SelectionRuns runs;
  runs.field.params = R"({"buffers":[500,1000,2.5,1e20],"covariates":["dist","soil"]})";
  runs.select.params = R"({"y":"zinc","blockSize":500,"B":10,"seed":7})";
  runs.select.tables["selected_vars"] =
      "variable,covariate,category,operator,scale,r\n"
      "dist_P_med,dist,P,median,fine,-0.61\n"
      "soil_D,,D,,,Inf\n";
  runs.last.params =
      R"({"partitions":["random","spatial"],"map_units":"metres","seedSpatial":11,"seedRandom":12})";
  runs.last.tables["cv"] =
      "partition,R2_base,R2_base_sd,R2_gcf,R2_gcf_sd,RMSE_base,RMSE_gcf\n"
      "random,0.5,0.1,0.55,0.1,300,280\n"
      "spatial,0.4,0.1,0.38,0.1,320,330\n";
  return runs;
}

TEST(GcfReportTest, MapPagesFollowThePredictionRun) {
  struct Case {
    std::string name;
    std::vector<OutputRecord> outputs;
    std::vector<std::string> pages;
  };
  const std::vector<Case> cases = {
      {"no map page", {chart("feature")}, {}},
      {"one page", {chart("feature"), chart("selectedmaps_1")}, {"selectedmaps_1"}},
      // Pages are counted, then named by number; a table with the prefix is no page.
      {"three pages",
       {chart("selectedmaps_2"), chart("selectedmaps_1"), chart("selectedmaps_3"),
        OutputRecord("selectedmaps_x", OutputType::table, "outputs/selectedmaps_x.csv", {})},
       {"selectedmaps_1", "selectedmaps_2", "selectedmaps_3"}},
  };
  for (const auto& c : cases) {
    auto runs = finished();
    runs.last.extra = c.outputs;
    runs.figures.insert_or_assign({"gcf.predict", "feature"}, image({"Alpha", "Beta"}));
    for (const auto& page : c.pages) runs.figures.insert_or_assign({"gcf.predict", page}, image());
    const auto s = runs.sources();
    const auto& last = s.runs.at("gcf.predict");
    EXPECT_EQ(ReportBuilder::selectedMapPages(last), c.pages) << c.name;
    // The planned figure stands for exactly the pages the narrative looks up.
    const auto planned = ReportBuilder::plannedFigures(s.method);
    ASSERT_EQ(planned.size(), 2u);
    EXPECT_EQ(ReportBuilder::figureOutputs(planned[1], last), c.pages) << c.name;
    EXPECT_EQ(ReportBuilder::figureOutputs(planned[0], last), std::vector<std::string>{"feature"});

    const Report r = ReportBuilder::build(s);
    std::vector<std::string> want = {"Figure 1. Representative figure: alpha; beta."};
    for (std::size_t i = 0; i < c.pages.size(); ++i)
      want.push_back("Figure " + std::to_string(i + 2) + ". Maps of the selected variables" +
                     (c.pages.size() == 1 ? std::string(".")
                                          : " (page " + std::to_string(i + 1) + " of " +
                                                std::to_string(c.pages.size()) + ")."));
    want.push_back("Table 1. Selected variables");
    want.push_back("Table 2. Cross-validated accuracy (mean ± standard deviation over the folds)");
    EXPECT_EQ(captions(r), want) << c.name;
  }
}

TEST(GcfReportTest, CaptionTablesRadiiAndInterpretation) {
  auto runs = finished();
  // Four panels get the fixed caption.
  runs.figures.insert_or_assign({"gcf.predict", "feature"}, image({"Selected", "CV R²", "Map", "Observed"}));
  auto s = runs.sources();
  const Report r = ReportBuilder::build(s);
  EXPECT_EQ(r.title, "GCF report");
  EXPECT_EQ(r.fileStem, "Kestrow-report-GCF");
  EXPECT_EQ(r.subtitle, "Generalized covariate field");
  ASSERT_FALSE(r.results.empty());
  EXPECT_EQ(std::get<Report::Figure>(r.results[0]).caption,
            "Figure 1. Representative figure: the selected variables, the cross-validated R², the prediction map and "
            "the observed against the predicted values.");

  const auto& selected = std::get<Report::Table>(r.results[1]);
  EXPECT_EQ(selected.header, (std::vector<std::string>{"Variable", "Covariate", "Category", "Operator", "Scale", "r with y"}));
  EXPECT_EQ(selected.rows, (std::vector<std::vector<std::string>>{
                               {"dist_P_med", "dist", "P", "median", "fine", "-0.610"},
                               {"soil_D", kDash, "D", kDash, kDash, kDash}}));
  const auto& accuracy = std::get<Report::Table>(r.results[2]);
  EXPECT_EQ(accuracy.header, (std::vector<std::string>{"Partition", "R² baseline", "R² GCF", "RMSE baseline",
                                                       "RMSE GCF", "R² change", "RMSE change"}));
  // A run's table without the RMSE's spreads leaves them missing, not left out.
  EXPECT_EQ(accuracy.rows,
            (std::vector<std::vector<std::string>>{
                {"spatial", "0.400 ± 0.100", "0.380 ± 0.100", "320.000 ± " + kDash, "330.000 ± " + kDash, "-5.0%", "+3.1%"},
                {"random", "0.500 ± 0.100", "0.550 ± 0.100", "300.000 ± " + kDash, "280.000 ± " + kDash, "+10.0%",
                 "-6.7%"}}));

  EXPECT_EQ(bullets(r), (std::vector<std::string>{
                            "2 candidate variables were selected; the strongest correlation with y is that of "
                            "dist_P_med (r = -0.610).",
                            "Under spatial block folds, R² changes from 0.400 to 0.380; under random folds, from "
                            "0.500 to 0.550. Spatial block folds are the stricter test: they keep the neighbours of "
                            "each predicted sample out of its training data."}));
  ASSERT_EQ(r.steps.size(), 3u);
  EXPECT_EQ(r.steps[0], "Candidate variables: generate the candidate variables at the search radii 500, 1000, 2.5 and 1e+20 m.");
  EXPECT_EQ(r.steps[1], "Selection: stable variables by resampling in spatial blocks of 500 m and 10 resamples.");
  EXPECT_EQ(r.steps[2], "Prediction: random forests with and without the selected variables, "
                        "cross-validated with spatial block and random folds, and a map of the prediction.");
  // A NaN radius (only in memory: a stored record cannot hold one) prints as
  // the C format prints it.
  s.runs.at("gcf.field").record.params.insert_or_assign(
      "buffers", toolkit::JSONValue(toolkit::JSONValue::Array{500.0, std::numeric_limits<double>::quiet_NaN()}));
  EXPECT_EQ(ReportBuilder::build(s).steps[0], "Candidate variables: generate the candidate variables at the search radii 500 and nan m.");

  // Both fold seeds count with both kinds of folds, the selection's always.
  std::vector<std::string> infoNames;
  for (const auto& [k, v] : r.info) infoNames.push_back(k + ": " + v);
  EXPECT_EQ(infoNames, (std::vector<std::string>{
                           "Date: 2026-01-01", "Software: Kestrow 1.0", "Response (y): zinc", "Covariates: dist, soil",
                           "Random seeds: Selection seed = 7; Spatial folds seed = 11; Random folds seed = 12"}));
  EXPECT_EQ(r.references,
            (std::vector<std::string>{"A selection paper (2025). https://doi.org/10.1000/sel.1",
                                      ReportBuilder::softwareCitation()}));
}

TEST(GcfReportTest, RandomFoldsOnlyAndTheBoundary) {
  auto runs = finished();
  runs.last.params = R"({"partitions":["random"],"seedSpatial":11,"seedRandom":12})";
  runs.last.tables["cv"] =
      "partition,R2_base,R2_base_sd,R2_gcf,R2_gcf_sd,RMSE_base,RMSE_gcf\nrandom,0.5,0.1,0.55,0.1,300,280\n";
  runs.last.inputs = {inputOf("boundary", "Outline")};
  // Titles are lower-cased in the root locale: no Turkish dotless i, even
  // with Turkish as ICU's default.
  runs.figures.insert_or_assign({"gcf.predict", "feature"}, image({"\u0130stanbul", "Index"}));
  const icu::Locale before = icu::Locale::getDefault();
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale::setDefault(icu::Locale("tr"), status);
  const Report r = ReportBuilder::build(runs.sources());
  icu::Locale::setDefault(before, status);
  EXPECT_EQ(std::get<Report::Figure>(r.results[0]).caption, "Figure 1. Representative figure: i\u0307stanbul; index.");
  // No suffix without spatial folds; the spatial seed does not count.
  EXPECT_EQ(bullets(r).at(1), "Under random folds, R² changes from 0.500 to 0.550.");
  EXPECT_EQ(r.steps[2], "Prediction: random forests with and without the selected variables, "
                        "cross-validated with random folds, and a map inside the boundary of the prediction.");
  EXPECT_EQ(r.info.back(), (std::pair<std::string, std::string>{"Random seeds", "Selection seed = 7; Random folds seed = 12"}));
  EXPECT_EQ(r.info[2], (std::pair<std::string, std::string>{"Data", "Outline"}));

  // No R² column of the GCF model: no change bullet at all.
  auto plain = finished();
  plain.last.tables["cv"] = "partition,R2_base,R2_base_sd,RMSE_base\nspatial,0.5,0.1,300\n";
  EXPECT_EQ(bullets(ReportBuilder::build(plain.sources())).size(), 1u);
}

TEST(GcfReportTest, ThePredictionRunMustHaveCrossValidated) {
  for (const auto& cv : std::vector<std::optional<std::string>>{std::nullopt, "partition,R2_base\n"}) {
    auto runs = finished();
    runs.last.tables.erase("cv");
    if (cv) runs.last.tables["cv"] = *cv;
    const auto s = runs.sources();
    EXPECT_EQ(reportError([&] { ReportBuilder::build(s); }), "The prediction run wrote no cross-validation results.");
  }
  auto runs = finished();
  runs.select.present = false;
  runs.last.present = false;
  const auto s = runs.sources();
  EXPECT_EQ(reportError([&] { ReportBuilder::build(s); }),
            "“gcf.select” has no finished run to report on. Run the tool first.");
}

}  // namespace
}  // namespace kestrow::report
