// The GCF report of real runs of the worker: the project's three tools of the toolset
// on meuse samples and meuse_grid, run through the run engine one after the
// other (the selection on the grid with the field run's candidates and its
// catalogue), stored by the project store and read back.

#include <cmath>
#include <cstdio>

#include <gtest/gtest.h>

#include "report/testing_runs.h"

namespace kestrow::report {
namespace {

using namespace testing;

const std::string kDash = "\u2013";

// The toolset as the product ships it.
toolkit::ToolManifest gcfToolset() { return toolkit::ToolManifest::load(sourceDir() / "tools/gcf/tool.json"); }

std::string fixed(std::optional<double> v, int digits) {
  if (!v || !std::isfinite(*v)) return kDash;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", digits, *v);
  return buf;
}

std::string list(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& s : items) out += (out.empty() ? "\"" : ",\"") + s + "\"";
  return "[" + out + "]";
}

TEST(GcfRunTest, MeuseToolsetReports) {
  WorkerRuns runs;
  const auto method = gcfToolset();
  const auto tools = method.runnableTools();
  ASSERT_EQ(tools.size(), 3u);
  const auto grid = runs.points("meuse_grid.csv", "x", "y", "EPSG:28992");
  const auto samples = runs.points("meuse.csv", "x", "y", "EPSG:28992");

  const auto field = runs.run(
      tools[0], R"({"grid":")" + grid->idText() + R"(","covariates":["dist","part.a"],"buffers":[80,120,200],"varioExp":false})",
      {grid});
  ASSERT_EQ(field.record.status, RunRecord::Status::ok);
  // The candidates come back as fields of the grid; the later tools read them there.
  const InputRecord* gridInput = field.input("grid");
  ASSERT_TRUE(gridInput);
  const auto candidateGrid = run::DataLoading::load(field.folder / "outputs/candidates.gpkg", std::nullopt,
                                                    std::nullopt, std::nullopt);
  ASSERT_TRUE(candidateGrid);
  const auto catalog = *field.table("catalog");
  std::vector<std::string> candidates;
  for (std::size_t i = 0; i < catalog.rowCount(); ++i) {
    const auto feature = catalog.cell(i, "feature");
    const auto group = catalog.cell(i, "group");
    if (feature && group && *feature != *group) candidates.emplace_back(*feature);
  }
  ASSERT_FALSE(candidates.empty());

  // om has two missing values: two samples without y.
  const std::string shared = R"({"grid":")" + candidateGrid->idText() + R"(","samples":")" + samples->idText() +
                             R"(","y":"om","covariates":["dist","part.a"],"candidates":)" + list(candidates) +
                             R"(,"catalog":")" + (field.folder / "outputs/catalog.csv").string() +
                             R"(","blockSize":500,"B":10,"selectTrees":20,"seed":3)";
  const auto select = runs.run(tools[1], shared + "}", {candidateGrid, samples});
  ASSERT_EQ(select.record.status, RunRecord::Status::ok);
  const auto last = runs.run(
      tools[2], shared + R"(,"trees":20,"folds":3,"partitions":["spatial","random"],"seedSpatial":5,"seedRandom":6})",
      {candidateGrid, samples});
  ASSERT_EQ(last.record.status, RunRecord::Status::ok);

  ReportSources s;
  s.method = method;
  for (const ReportRun* r : {&field, &select, &last}) s.runs.emplace(r->toolID(), *r);
  s.software = "1.0";
  s.date = std::chrono::system_clock::from_time_t(1797352200);
  s.facts = runs.facts();
  s.figure = WorkerRuns::plannedFigures(s);
  const Report report = ReportBuilder::build(s);
  // Each thing the report says, it says once, in one section.
  EXPECT_EQ(saidTwice(report), "");

  // Every map page of the prediction run, in page order.
  std::size_t pages = 0;
  for (const auto& out : last.record.outputs) 
    pages += out.type == toolkit::OutputType::chart && out.id.starts_with("selectedmaps_");
  ASSERT_GE(pages, 1u);
  std::vector<std::string> captions;
  std::vector<const Report::Table*> tables;
  std::vector<std::string> bullets;
  for (const auto& b : report.results) {
    if (const auto* f = std::get_if<Report::Figure>(&b)) captions.push_back(f->caption);
    if (const auto* t = std::get_if<Report::Table>(&b)) tables.push_back(t);
    if (const auto* x = std::get_if<Report::Bullet>(&b)) bullets.push_back(x->text);
  }
  ASSERT_EQ(captions.size(), pages + 1);
  EXPECT_EQ(captions[0].rfind("Figure 1. Representative figure", 0), 0u) << captions[0];
  for (std::size_t i = 1; i <= pages; ++i)
    EXPECT_EQ(captions[i], "Figure " + std::to_string(i + 1) + ". Maps of the selected variables" +
                               (pages == 1 ? std::string(".")
                                           : " (page " + std::to_string(i) + " of " + std::to_string(pages) + ")."));

  // The selected variables as selected_vars.csv has them, r to 3 decimals.
  const auto selected = *select.table("selected_vars");
  ASSERT_GT(selected.rowCount(), 0u);
  ASSERT_EQ(tables.size(), 2u);
  std::vector<std::vector<std::string>> want;
  std::string strongest;
  double best = -1;
  for (std::size_t i = 0; i < selected.rowCount(); ++i) {
    std::vector<std::string> row;
    for (const char* c : {"variable", "covariate", "category", "operator", "scale"}) {
      const auto cell = selected.cell(i, c);
      row.push_back(cell && !cell->empty() ? std::string(*cell) : kDash);
    }
    const auto r = CSVTable::number(selected.cell(i, "r"));
    row.push_back(fixed(r, 3));
    if (r && std::fabs(*r) > best) {
      best = std::fabs(*r);
      strongest = row[0];
    }
    want.push_back(std::move(row));
  }
  EXPECT_EQ(tables[0]->rows, want);

  // The accuracy rows as cv.csv has them, spatial first.
  const auto cv = *last.table("cv");
  std::vector<std::vector<std::string>> accuracy;
  for (const char* partition : {"spatial", "random"})
    for (std::size_t i = 0; i < cv.rowCount(); ++i) {
      if (cv.cell(i, "partition") != std::optional<std::string_view>(partition)) continue;
      const auto x = [&](const char* c) { return CSVTable::number(cv.cell(i, c)); };
      accuracy.push_back({partition, fixed(x("R2_base"), 3) + " ± " + fixed(x("R2_base_sd"), 3),
                          fixed(x("R2_gcf"), 3) + " ± " + fixed(x("R2_gcf_sd"), 3),
                          fixed(x("RMSE_base"), 3) + " ± " + fixed(x("RMSE_base_sd"), 3),
                          fixed(x("RMSE_gcf"), 3) + " ± " + fixed(x("RMSE_gcf_sd"), 3),
                          r2Change(*x("R2_base"), *x("R2_gcf")), rmseChange(*x("RMSE_base"), *x("RMSE_gcf"))});
    }
  ASSERT_EQ(accuracy.size(), 2u);
  EXPECT_EQ(tables[1]->rows, accuracy);

  ASSERT_EQ(bullets.size(), 2u);
  const std::string of = std::to_string(selected.rowCount()) + " of the " + std::to_string(candidates.size());
  EXPECT_EQ(bullets[0].rfind(of + " candidate variable", 0), 0u) << bullets[0];
  EXPECT_NE(bullets[0].find(strongest), std::string::npos) << bullets[0];
  EXPECT_EQ(bullets[1], "Under spatial block folds, R² changes from " + accuracy[0][1].substr(0, 5) + " to " +
                            accuracy[0][2].substr(0, 5) + "; under random folds, from " +
                            accuracy[1][1].substr(0, 5) + " to " + accuracy[1][2].substr(0, 5) +
                            ". Spatial block folds are the stricter test: they keep the neighbours of each "
                            "predicted sample out of its training data.");

  // Radii and unit from the grid's system; the samples with their matched cells.
  EXPECT_EQ(report.steps[0], "Candidate variables: generate the candidate variables at the search radii 80, 120 and 200 m.");
  EXPECT_EQ(report.steps[1], "Selection: stable variables by resampling in spatial blocks of 500 m and 10 resamples.");
  EXPECT_EQ(report.steps[2], "Prediction: random forests with and without the selected variables, "
                             "cross-validated with spatial block and random folds, and a map of the prediction.");
  std::map<std::string, std::string> info(report.info.begin(), report.info.end());
  const auto rowUse = *select.rowUseSamples();
  // Records and cells apart: the two records without y are no grid cells dropped.
  EXPECT_EQ(rowUse.dropped, 0);
  EXPECT_EQ(info["Data"], *select.input("samples")->name + " (155 rows; " + std::to_string(*rowUse.used) +
                              " grid cells used, 2 records without y); " + *gridInput->name +
                              " (3103 rows)");
  EXPECT_EQ(info["Response (y)"], "om");
  EXPECT_EQ(info["Covariates"], "dist, part.a");
  // The forest seed keeps the manifest's default.
  EXPECT_EQ(info["Random seeds"],
            "Selection seed = 3; Seed of the spatial folds = 5; Seed of the random folds = 6; Forest seed = 1");

  // Random folds only: the spatial seed did not matter and is left out, and
  // the change has no word on spatial folds.
  const auto randomOnly = runs.run(
      tools[2], shared + R"(,"trees":20,"folds":3,"partitions":["random"],"seedSpatial":5,"seedRandom":6})",
      {candidateGrid, samples});
  ASSERT_EQ(randomOnly.record.status, RunRecord::Status::ok);
  s.runs.insert_or_assign(randomOnly.toolID(), randomOnly);
  const Report second = ReportBuilder::build(s);
  EXPECT_EQ(saidTwice(second), "");
  std::map<std::string, std::string> secondInfo(second.info.begin(), second.info.end());
  EXPECT_EQ(secondInfo["Random seeds"], "Selection seed = 3; Seed of the random folds = 6; Forest seed = 1");
  EXPECT_NE(second.steps[2].find("cross-validated with random folds,"), std::string::npos) << second.steps[2];
  std::vector<std::string> secondBullets;
  for (const auto& b : second.results)
    if (const auto* x = std::get_if<Report::Bullet>(&b)) secondBullets.push_back(x->text);
  ASSERT_EQ(secondBullets.size(), 2u);
  EXPECT_EQ(secondBullets[1].rfind("Under random folds, R² changes from ", 0), 0u) << secondBullets[1];
  EXPECT_EQ(secondBullets[1].find("stricter"), std::string::npos) << secondBullets[1];

  const auto docx = docxText(report);
  EXPECT_NE(docx.find(strongest), std::string::npos) << docx;
  const auto latex = latexText(report);
  EXPECT_NE(latex.find(strongest), std::string::npos) << latex;
  EXPECT_NE(latex.find("±"), std::string::npos) << latex;
  EXPECT_NE(latex.find("R2 GCF"), std::string::npos) << latex;
}

}  // namespace
}  // namespace kestrow::report
