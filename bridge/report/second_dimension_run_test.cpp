// The SDO and SDA reports of real runs of the worker's three tools of each
// toolset on meuse (RD metres for SDO, longitude and latitude for SDA): the
// project's own manifests, run one after the other through the run engine
// (the selection and the cross-validation on the samples with the field
// run's variables and its catalogue, the prediction on the grid), stored by
// the project store and read back.

#include <cmath>
#include <cstdio>
#include <map>

#include <gtest/gtest.h>

#include "report/testing_runs.h"

namespace kestrow::report {
namespace {

using namespace testing;

const std::string kDash = "\u2013";

// The toolset as the product ships it.
toolkit::ToolManifest sdToolset(const std::string& id) {
  return toolkit::ToolManifest::load(sourceDir() / "tools" / id / "tool.json");
}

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

struct Case {
  std::string id;
  std::string samples, grid, crs;
  std::string fieldValues;
  std::string blockSize;
  std::vector<std::string> extra;  // the header of selected_vars after "variable", before "r" and "copy_of"
  std::vector<std::string> captions;
  std::string fieldStep;
};

TEST(SecondDimensionRunTest, MeuseToolsetsReport) {
  const std::vector<Case> cases = {
      {"sdo", "meuse.csv", "meuse_grid.csv", "EPSG:28992", R"("buffers":[200,400,600])", "500",
       {"covariate", "sign", "buffer"},
       {"Figure 1. Selected variables and their correlation with y.",
        "Figure 2. Outlier maps of the selected variables.",
        "Figure 3. Prediction maps with and without the SDO variables.",
        "Figure 4. Cross-validated R² with and without the SDO variables."},
       "SDO variables: generate outlier strength variables at the search radii 200 to 600 m."},
      {"sda", "meuse_lonlat.csv", "meuse_grid_lonlat.csv", "EPSG:4326",
       R"("buffers":[0.15,0.3,0.45],"quantiles":[0,0.1,0.5,0.9,1])", "0.5", {"covariate", "buffer", "tau"},
       {"Figure 1. Selected variables and their correlation with y.",
        "Figure 2. Prediction maps with and without the SDA variables.",
        "Figure 3. Cross-validated R² with and without the SDA variables."},
       "SDA variables: generate quantile threshold variables within 0.15\u20130.45 km."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    WorkerRuns runs;
    const auto method = sdToolset(c.id);
    const auto tools = method.runnableTools();
    ASSERT_EQ(tools.size(), 3u);
    for (const auto& name : {c.samples, c.grid}) {
      const auto file = runs.root() / "data" / name;
      if (fs::exists(file)) continue;
      fs::create_directories(file.parent_path());
      const auto from = sourceDir() / "bridge/data/testdata" / name;
      fs::copy_file(fs::exists(from) ? from : sourceDir() / "core/Sources/morvexworker/sd/testdata" / name, file);
    }
    const auto samples = runs.points(c.samples, "x", "y", c.crs);
    const auto grid = runs.points(c.grid, "x", "y", c.crs);

    const auto field = runs.run(tools[0],
                                R"({"samples":")" + samples->idText() + R"(","grid":")" + grid->idText() +
                                    R"(","covariates":["dist","part.a"],)" + c.fieldValues + "}",
                                {samples, grid});
    ASSERT_EQ(field.record.status, RunRecord::Status::ok);
    const auto withVariables =
        run::DataLoading::load(field.folder / "outputs/variables.gpkg", std::nullopt, std::nullopt, std::nullopt);
    const auto catalog = *field.table("catalog");
    std::vector<std::string> generated;
    for (std::size_t i = 0; i < catalog.rowCount(); ++i)
      if (catalog.cell(i, "category") != std::optional<std::string_view>("X"))
        generated.emplace_back(*catalog.cell(i, "feature"));
    ASSERT_FALSE(generated.empty());

    // om is missing at two samples. The cross-validation takes the same
    // selection settings and predicts on the grid, which holds every covariate.
    const std::string shared = R"({"samples":")" + withVariables->idText() +
                               R"(","y":"om","covariates":["dist","part.a"],"candidates":)" + list(generated) +
                               R"(,"catalog":")" + (field.folder / "outputs/catalog.csv").string() +
                               R"(","blockSize":)" + c.blockSize + R"(,"B":10,"seed":4)";
    const auto select = runs.run(tools[1], shared + "}", {withVariables});
    ASSERT_EQ(select.record.status, RunRecord::Status::ok);
    const auto selected = *select.table("selected_vars");
    std::vector<std::string> header = selected.header();
    ASSERT_GE(header.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(header.begin() + 1, header.end() - 2), c.extra);
    EXPECT_EQ(std::vector<std::string>(header.end() - 2, header.end()), (std::vector<std::string>{"r", "copy_of"}));
    ASSERT_GT(selected.rowCount(), 0u);

    const auto last = runs.run(tools[2], shared + R"(,"grid":")" + grid->idText() + R"(","trees":20,"folds":3})",
                               {withVariables, grid});
    ASSERT_EQ(last.record.status, RunRecord::Status::ok);

    ReportSources s;
    s.method = method;
    for (const ReportRun* r : std::initializer_list<const ReportRun*>{&field, &select, &last}) s.runs.emplace(r->toolID(), *r);
    s.software = "1.0";
    s.date = std::chrono::system_clock::from_time_t(1797352200);
    s.facts = runs.facts();
    s.figure = WorkerRuns::plannedFigures(s);
    const Report report = ReportBuilder::build(s);
    // Each thing the report says, it says once, in one section.
    EXPECT_EQ(saidTwice(report), "");

    std::vector<std::string> captions, bullets;
    std::vector<const Report::Table*> tables;
    for (const auto& b : report.results) {
      if (const auto* f = std::get_if<Report::Figure>(&b)) captions.push_back(f->caption);
      if (const auto* t = std::get_if<Report::Table>(&b)) tables.push_back(t);
      if (const auto* x = std::get_if<Report::Bullet>(&b)) bullets.push_back(x->text);
    }
    // With no more candidates that rank than the top count of 20, every
    // resample marks whatever the forest split on: the resamples pick none
    // out, and the report names no strongest.
    std::size_t ranked = 0;
    const auto selection = *select.table("selection");
    for (std::size_t i = 0; i < selection.rowCount(); ++i)
      if (selection.cell(i, "category") != std::optional<std::string_view>("X"))
        ranked += CSVTable::number(selection.cell(i, "frequency")).value_or(0) > 0 ? 1 : 0;
    const bool pickedNone = ranked > 0 && ranked <= 20;
    std::vector<std::string> wantCaptions = c.captions;
    if (pickedNone) {
      wantCaptions[0] = "Figure 1. Variables kept, which the resamples picked none out of, and their correlation with y.";
      if (c.id == "sdo") wantCaptions[1] = "Figure 2. Outlier maps of the kept variables, which the resamples picked none out of.";
    }
    EXPECT_EQ(captions, wantCaptions);
    EXPECT_EQ(report.steps[0], c.fieldStep);

    // The selected variables: the extra columns with their first letters
    // upper-cased, tau with one decimal, r with three.
    ASSERT_EQ(tables.size(), 2u);
    std::vector<std::string> wantHeader = {"Variable"};
    for (const auto& e : c.extra) wantHeader.push_back(std::string(1, static_cast<char>(std::toupper(e[0]))) + e.substr(1));
    wantHeader.emplace_back("r with y");
    EXPECT_EQ(tables[0]->header, wantHeader);
    std::string strongest;
    double best = -1;
    for (std::size_t i = 0; i < selected.rowCount(); ++i) {
      const auto& row = tables[0]->rows.at(i);
      EXPECT_EQ(row[0], std::string(*selected.cell(i, "variable")));
      for (std::size_t k = 0; k < c.extra.size(); ++k) {
        const auto cell = selected.cell(i, c.extra[k]);
        std::string want = cell && !cell->empty() ? std::string(*cell) : kDash;
        if (c.extra[k] == "tau") {
          // The level as the variable's name ends ("…t0.3", "…t1").
          const std::string name(*selected.cell(i, "variable"));
          want = name.substr(name.rfind('t') + 1);
        } else if (c.extra[k] == "buffer") {
          // The radius as the settings print it, not the 17 digits of the file.
          const auto v = CSVTable::number(cell);
          char buf[64];
          std::snprintf(buf, sizeof buf, "%.10g", v.value_or(0));
          want = v ? buf : kDash;
        }
        EXPECT_EQ(row[k + 1], want) << c.extra[k];
      }
      const auto r = CSVTable::number(selected.cell(i, "r"));
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.3f", r.value_or(0));
      EXPECT_EQ(row.back(), r ? std::string(buf) : kDash);
      if (r && std::fabs(*r) > best) {
        best = std::fabs(*r);
        strongest = row[0];
      }
    }
    const std::string shortName = c.id == "sda" ? "SDA" : "SDO";
    // The accuracy rows as cv.csv has them, spatial first.
    const auto cv = *last.table("cv");
    std::vector<std::vector<std::string>> accuracy;
    for (const char* partition : {"spatial", "random"})
      for (std::size_t i = 0; i < cv.rowCount(); ++i) {
        if (cv.cell(i, "partition") != std::optional<std::string_view>(partition)) continue;
        const auto x = [&](const std::string& col) { return CSVTable::number(cv.cell(i, col)); };
        const std::string model = "R2_" + c.id;
        accuracy.push_back({partition, fixed(x("R2_base"), 3) + " ± " + fixed(x("R2_base_sd"), 3),
                            fixed(x(model), 3) + " ± " + fixed(x(model + "_sd"), 3),
                            fixed(x("RMSE_base"), 3) + " ± " + fixed(x("RMSE_base_sd"), 3),
                            fixed(x("RMSE_" + c.id), 3) + " ± " + fixed(x("RMSE_" + c.id + "_sd"), 3),
                            r2Change(*x("R2_base"), *x(model)), rmseChange(*x("RMSE_base"), *x("RMSE_" + c.id))});
      }
    ASSERT_EQ(accuracy.size(), 2u);
    EXPECT_EQ(tables[1]->rows, accuracy);
    ASSERT_EQ(bullets.size(), 3u);
    if (pickedNone) {
      EXPECT_EQ(bullets[0].find("strongest"), std::string::npos) << bullets[0];
      EXPECT_NE(bullets[0].find("picked none out"), std::string::npos) << bullets[0];
    } else {
      EXPECT_NE(bullets[0].find(strongest), std::string::npos) << bullets[0];
    }
    // Out of the generated variables only: the raw covariates are never candidates.
    // Named by their family, as the selection's summary names them ("2 raw + 4 SDO").
    EXPECT_EQ(bullets[0].rfind(std::to_string(selected.rowCount()) + " of the " + std::to_string(generated.size()) +
                                   " " + (c.id == "sda" ? "SDA" : "SDO") + " variable",
                               0),
              0u)
        << bullets[0];
    EXPECT_EQ(bullets[1], "Under spatial block folds, R² changes from " + accuracy[0][1].substr(0, 5) + " to " +
                              accuracy[0][2].substr(0, 5) + "; under random folds, from " +
                              accuracy[1][1].substr(0, 5) + " to " + accuracy[1][2].substr(0, 5) + ".");
    EXPECT_EQ(bullets[2], "Compare the change with the spread over the folds in Table 2: a change within one standard "
                          "deviation is no clear gain.");

    std::map<std::string, std::string> info(report.info.begin(), report.info.end());
    const auto use = *select.rowUseSamples();
    EXPECT_EQ(use.dropped, 2);
    // The samples as the field run took them, counted by the selection run;
    // the grid holds both covariates at every cell.
    EXPECT_EQ(info["Data"], *field.input("samples")->name + " (155 rows; 153 used, 2 dropped because of missing "
                                                             "values); " +
                                *field.input("grid")->name + " (3103 rows)");
    EXPECT_EQ(info["Response (y)"], "om");
    EXPECT_EQ(info["Covariates"], "dist, part.a");
    // The selection's seed and those of the folds and forests of the cross-validation.
    EXPECT_EQ(info["Random seeds"], "Selection seed = 4; Seed of the spatial folds = 36; Seed of the random folds = 1; "
                                    "Forest seed = 1");

    const auto docx = docxText(report);
    EXPECT_NE(docx.find(strongest), std::string::npos) << docx;
    const auto latex = latexText(report);
    EXPECT_NE(latex.find(strongest), std::string::npos) << latex;
    EXPECT_NE(latex.find("±"), std::string::npos) << latex;
    EXPECT_NE(latex.find("R2 with " + shortName), std::string::npos) << latex;
  }
}

}  // namespace
}  // namespace kestrow::report
