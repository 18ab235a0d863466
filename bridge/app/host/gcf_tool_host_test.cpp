// A host that leads the gcf toolset through its three steps from the tool
// panel, as a user does: meuse as the samples and its grid as the prediction
// grid, the candidates and their catalogue filled into the selection, the
// real worker for every step, the charts drawn, and the reports saved and
// read back. Each test is a process of its own with fresh XDG folders.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/host/testing_flow_host.h"

namespace kestrow::host_testing {

void writeHostTools(const fs::path& tools) { copyProjectTool(tools, "gcf"); }

namespace {

const char* kCandidates = "meuse_grid_points_field_candidates";

// Step 1 filled on the grid: two covariates and three radii, no variograms.
Reply fieldFilled() {
  meuseAndGridOnMap();
  send({{"op", "tool"}, {"tool", "gcf"}});
  setParam("grid", "meuse_grid_points");
  tick("Covariates", {"dist", "part.a"});
  setParam("buffers", "80, 120, 200");
  return setBox("Local variogram variables", false);
}

// Step 2 after step 1 ran: the samples and the response chosen, and small
// resampling settings.
Reply selectFilled(const Reply& state) {
  toStep(state, 1);
  setParam("samples", "meuse_points");
  return selectionSettings("om (2 missing)", "500", "3");
}

// Step 3: small forests and three folds.
Reply predictFilled(const Reply& state) {
  toStep(state, 2);
  return predictionSettings();
}

// The candidate names of the catalogue that step 1 wrote ("X" rows are the
// covariates themselves).
std::vector<std::string> candidatesOf(const fs::path& run) {
  std::vector<std::string> out;
  const auto rows = csvRows(run / outputsOf(readJSON(run / "run.json")).at("catalog")["path"].get<std::string>());
  EXPECT_EQ(rows.at(0).at(0), "feature");
  EXPECT_EQ(rows.at(0).at(2), "category");
  for (std::size_t i = 1; i < rows.size(); ++i) {
    if (rows[i][2] != "X") out.push_back(rows[i][0]);
  }
  return out;
}

TEST(KestrowGcfToolHostTest, TheThreeStepsRunInOrderWithTheirFillsOutputsChartsAndReports) {
  Reply s = fieldFilled();
  EXPECT_EQ(marks(s), (std::vector<std::string>{"none", "none", "none"}));
  EXPECT_EQ(problem(s), "");
  s = ranOK(s);
  EXPECT_EQ(marks(s), (std::vector<std::string>{"done", "none", "none"}));

  // Step 1: the candidates as fields of a derived grid, and their catalogue.
  const fs::path fieldRun = lastRun("gcf.field");
  const nlohmann::json fieldRecord = readJSON(fieldRun / "run.json");
  EXPECT_EQ(fieldRecord["status"], "ok");
  EXPECT_EQ(fieldRecord["params"]["step"], "field");
  EXPECT_EQ(fieldRecord["params"]["buffers"], nlohmann::json({80, 120, 200}));
  EXPECT_EQ(fieldRecord["params"]["varioExp"], false);
  const auto fieldOutputs = outputsOf(fieldRecord);
  ASSERT_TRUE(fieldOutputs.contains("candidates"));
  EXPECT_EQ(fieldOutputs.at("candidates")["type"], "field");
  EXPECT_EQ(fieldOutputs.at("catalog")["type"], "table");
  EXPECT_FALSE(fieldOutputs.contains("sweep"));
  const std::vector<std::string> candidates = candidatesOf(fieldRun);
  ASSERT_GT(candidates.size(), 10u);
  for (const std::string& c : candidates) {
    EXPECT_TRUE(c.rfind("dist_", 0) == 0 || c.rfind("part.a_", 0) == 0) << c;
  }
  const std::vector<std::string> layers = layerNames(s);
  ASSERT_NE(std::find(layers.begin(), layers.end(), kCandidates), layers.end()) << s["layers"].dump();
  EXPECT_TRUE(drawnCharts(fieldRun).empty());

  // Step 2 is filled with the derived grid, the carried covariates and every
  // candidate of the catalogue, which the file control names.
  s = toStep(s, 1);
  EXPECT_EQ(selected(withID(nodes(s), "param:grid")), kCandidates);
  const std::string n = std::to_string(candidates.size());
  EXPECT_NE(withText(nodes(s), "label", wording("morvex.toolpanel.from_step_variables.220601", {{"at", "1"}, {"n", n}})),
            nullptr);
  const Reply* list = fieldList(s);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(tickedInList(s), (std::vector<std::string>{"part.a", "dist"}));
  EXPECT_NE(withText(*list, "button", allGeneratedTicked(n)), nullptr) << list->dump().substr(0, 3000);
  s = selectFilled(s);
  EXPECT_EQ(problem(s), "");
  s = ranOK(s);
  EXPECT_EQ(marks(s), (std::vector<std::string>{"done", "done", "none"}));
  const fs::path selectRun = lastRun("gcf.select");
  const nlohmann::json selectRecord = readJSON(selectRun / "run.json");
  EXPECT_EQ(selectRecord["status"], "ok");
  EXPECT_EQ(selectRecord["params"]["step"], "select");
  EXPECT_EQ(selectRecord["params"]["covariates"], nlohmann::json({"part.a", "dist"}));
  EXPECT_EQ(selectRecord["params"]["candidates"].size(), candidates.size());
  const auto chosen = selectStepTables(selectRun, selectRecord, fieldRun, fieldOutputs);
  ASSERT_GT(chosen.size(), 1u) << "at least one variable is selected";

  // Step 3 runs with the values of step 2 and predicts the grid.
  s = predictFilled(s);
  EXPECT_EQ(problem(s), "");
  s = ranOK(s);
  EXPECT_EQ(marks(s), (std::vector<std::string>{"done", "done", "done"}));
  const fs::path predictRun = lastRun("gcf.predict");
  const nlohmann::json predictRecord = readJSON(predictRun / "run.json");
  EXPECT_EQ(predictRecord["status"], "ok");
  for (const char* same : {"samples", "y", "covariates", "candidates", "catalog", "blockSize", "B", "seed"})
    EXPECT_EQ(predictRecord["params"][same], selectRecord["params"][same]) << same;
  EXPECT_EQ(predictRecord["params"]["trees"], 20);
  EXPECT_EQ(predictRecord["params"]["partitions"], nlohmann::json({"spatial", "random"}));
  const auto predictOutputs = outputsOf(predictRecord);
  EXPECT_EQ(predictOutputs.at("prediction")["type"], "field");
  for (const char* id : {"selection", "cv", "folds", "foldSelections", "oof"})
    EXPECT_EQ(predictOutputs.at(id)["type"], "table") << id;
  const auto cv = csvRows(predictRun / predictOutputs.at("cv")["path"].get<std::string>());
  ASSERT_EQ(cv.size(), 3u);
  EXPECT_EQ(cv[1][0], "spatial");
  EXPECT_EQ(cv[2][0], "random");
  const std::vector<std::string> charts = drawnCharts(predictRun);
  ASSERT_GE(charts.size(), 4u);
  EXPECT_EQ(charts[0], "feature");
  EXPECT_EQ(charts[1], "predictionplot");
  EXPECT_EQ(charts[2], "selectedmaps_1");
  EXPECT_EQ(charts.back(), "scatter");
  bool derived = false;
  for (const std::string& name : layerNames(s)) derived = derived || name.find("prediction") != std::string::npos;
  EXPECT_TRUE(derived) << s["layers"].dump().substr(0, 2000);

  // The reports of the three runs, read back as their readers see them.
  const fs::path docx = testFolder("reports") / "gcf.docx";
  const std::vector<std::string> figures = saveReport(s, "Kestrow-report-GCF.docx", docx);
  EXPECT_EQ(figures.front(), "gcf.predict/feature");
  const std::string document = docxText(docx);
  const fs::path zip = testFolder("reports") / "gcf-latex.zip";
  saveReport(s, "Kestrow-report-GCF-LaTeX.zip", zip);
  const std::string latex = latexAsRead(zip);
  for (const std::string* text : {&document, &latex}) {
    EXPECT_NE(text->find("GCF"), std::string::npos) << *text;
    EXPECT_NE(text->find(chosen[1][0]), std::string::npos) << chosen[1][0] << " in " << *text;
    EXPECT_NE(text->find("spatial"), std::string::npos);
  }
  // The settings line names each length setting, then its value with its
  // unit (the grid's metres), once.
  expectReportSays(latex, {"Buffer radii = 80, 120, 200 m;", "Spatial block size = 500 m;"});
  expectAccuracyTableShowsTheFolds(latex, cv, "gcf");
  expectAccuracyTableShowsTheFolds(document, cv, "gcf");
}

TEST(KestrowGcfToolHostTest, EditingAnEarlierStepMarksTheLaterStepsStaleUntilTheyRunAgain) {
  Reply s = ranOK(fieldFilled());
  s = ranOK(selectFilled(s));
  s = ranOK(predictFilled(s));
  ASSERT_EQ(marks(s), (std::vector<std::string>{"done", "done", "done"}));

  // A value of step 1 changed, then one of step 2.
  s = expectFirstStepChangeIsStale(s, "buffers", "80, 120, 250", "80, 120, 200", "tools.gcf.step_field.cdf446");
  expectSharedChangeStalesStepsTwoAndThree(s, "seed", "4", "gcf.predict", 4);
}

// The steps before `step` run, and step too when later steps are tested.
void expectEdgesRun(int step, const std::vector<Edge>& edges) {
  Reply s = ranOK(fieldFilled());
  if (step > 0) s = ranOK(selectFilled(s));
  if (step > 1) s = ranOK(predictFilled(s));
  expectEdgesTaken(step, edges);
}
std::string fewBlocks(int n) {
  return "Too few spatial blocks (" + std::to_string(n) +
         ") for the stability resampling \u2014 use a smaller block size.";
}

// "{x} is not a positive number; ...": radii and block sizes must be greater
// than 0, which the form says in those words, not with the digits of its
// smallest allowed value.
std::string notPositive(const std::string& x) {
  return wording("toolkitcore.validation.must_be_positive.5d21e0", {{"x", x}});
}

// The radii are read in the grid's own unit, which the form names beside
// their box as soon as the grid is chosen; in degrees, which gcf does not
// measure in, the empty radius box says why.
TEST(KestrowGcfToolHostTest, TheRadiiShowTheUnitOfTheGridsSystem) {
  expectLengthUnitInEverySystem("gcf", {"grid"}, "buffers", "tools.gcf.grids_units.77cd00");
}

// The selection's blocks are cut in the grid's unit too, as the report's
// "= 500 m" says after the run: the form says so before it.
TEST(KestrowGcfToolHostTest, TheBlockSizeShowsTheUnitItIsReadIn) {
  selectFilled(ranOK(fieldFilled()));
  expectUnitBeside("blockSize", "m", "m");
}

// A radius or block size the worker refuses is greyed by the form first.
TEST(KestrowGcfToolHostTest, ARadiusOrBlockSizeTheWorkerRefusesIsCaughtByTheFormFirst) {
  fieldFilled();
  for (const char* id : {"buffers", "fineBand", "broadBand"}) {
    SCOPED_TRACE(id);
    expectRefused(pressRun(setParam(id, "80, -1")), notPositive("-1"));
    setParam(id, "80");
  }
  expectRefused(pressRun(setParam("dNorm", "0")), notPositive("0"));
  EXPECT_TRUE(runFolders("gcf.field").empty());
  setParam("buffers", "80, 120, 200");
  setParam("fineBand", "80");
  setParam("broadBand", "200");
  setParam("dNorm", "200");
  selectFilled(ranOK(send({{"op", "state"}})));
  expectRefused(pressRun(setParam("blockSize", "0")), notPositive("0"));
  EXPECT_TRUE(runFolders("gcf.select").empty());
}

// The radii's default is two to ten times the round step (1, 2, 2.5 or 5
// times a power of ten) nearest the grid's median spacing, not the spacing
// itself: on meuse's grid, 40 m apart, 100 to 500. The hint beside the radii
// says how the default is made, so that a user can tell the radii it gives.
struct SpacedGrid {
  const char* name;
  double spacing;
  double step;
};

class KestrowGcfDefaultRadii : public ::testing::TestWithParam<SpacedGrid> {};

TEST_P(KestrowGcfDefaultRadii, AreTwoToTenRoundStepsAsTheirHintSays) {
  const SpacedGrid& grid = GetParam();
  meuseAndGridOnMap();
  std::string layer = "meuse_grid_points";
  if (std::string(grid.name) != "meuse") {
    const fs::path file = testFolder("data") / (std::string(grid.name) + ".csv");
    std::ofstream out(file);
    out << "x,y,dist\n";
    for (int i = 0; i < 400; ++i)
      out << 180000 + grid.spacing * (i % 20) << "," << 330000 + grid.spacing * (i / 20) << "," << 0.01 * i << "\n";
    out.close();
    pointsOnMap(file, "EPSG:28992");
    layer = std::string(grid.name) + "_points";
  }
  send({{"op", "tool"}, {"tool", "gcf"}});
  const Reply s = setParam("grid", layer);
  const Reply* box = withID(nodes(s), "param:buffers");
  ASSERT_NE(box, nullptr) << nodes(s).dump().substr(0, 2000);
  std::vector<double> radii;
  std::stringstream typed(box->value("text", ""));
  for (std::string r; std::getline(typed, r, ',');) radii.push_back(std::stod(r));
  std::vector<double> steps;
  for (int k = 2; k <= 10; ++k) steps.push_back(k * grid.step);
  EXPECT_EQ(radii, steps) << box->value("text", "");
  // The step is not the spacing: a hint of "times the median spacing" would
  // promise other radii.
  EXPECT_NE(grid.step, grid.spacing);
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    const Reply now = send({{"op", "state"}});
    const Reply* column = field(nodes(now), wording("tools.gcf.buffers.fcc452", {}, language));
    ASSERT_NE(column, nullptr);
    const std::string hint = (*column)["items"][0].value("tip", "");
    EXPECT_EQ(hint, wording("tools.gcf.buffers_help.3dbf38", {}, language));
    for (const char* factor : {"2.5", "5", "10"}) EXPECT_NE(hint.find(factor), std::string::npos) << hint;
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

INSTANTIATE_TEST_SUITE_P(Grids, KestrowGcfDefaultRadii,
                         ::testing::Values(SpacedGrid{"meuse", 40, 50}, SpacedGrid{"lattice30", 30, 25},
                                           SpacedGrid{"lattice700", 700, 500}),
                         [](const auto& info) { return std::string(info.param.name); });

// A grid covariate without a single value is text to the field model: the
// selection's covariate list says it leaves it out rather than hiding it.
TEST(KestrowGcfToolHostTest, TheCovariateListSaysWhichGridColumnIsMissingEverywhere) {
  const fs::path grid = testFolder("data") / "holed_grid.csv";
  {
    std::ofstream out(grid);
    out << "x,y,dist,e\n";
    for (int i = 1; i <= 12; ++i) out << 180000 + 40 * (i % 4) << "," << 330000 + 40 * (i / 4) << "," << 0.05 * i << ",\n";
  }
  meuseOnMap();
  pointsOnMap(grid, "EPSG:28992");
  const Reply s = toStep(send({{"op", "tool"}, {"tool", "gcf"}}), 1);
  setParam("grid", "holed_grid_points");
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    const Reply now = send({{"op", "state"}});
    const Reply* list = field(nodes(now), wording("toolkitcore.fieldlist.variables.4174b7", {}, language));
    ASSERT_NE(list, nullptr) << nodes(now).dump().substr(0, 4000);
    const std::string note =
        wording("morvex.toolpanel.not_offered_in_no_values_one.efc58d",
                {{"lists", listsInWords({"toolkitcore.fieldlist.variables.4174b7", "tools.gcf.grid_id.5d26b1"}, language)},
                 {"names", "\u201ce\u201d"}},
                language);
    EXPECT_NE(withText(*list, "label", note), nullptr) << list->dump().substr(0, 4000);
    EXPECT_NE(withText(*list, "checkbox", "dist"), nullptr) << list->dump().substr(0, 4000);
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

TEST(KestrowGcfToolHostTest, TheFieldFormsEndsAndChoicesAreValuesTheWorkerTakes) {
  expectEdgesRun(0, {{"qstep", "1", "0.05", ""},
                     {"bins", "2", "10", ""},
                     {"bins", "200", "10", ""},
                     {"theta", "-3", "2", ""},
                     {"probs", "0, 1", "", ""},
                     {"fineBand", "80, 120", "80", ""},
                     {"broadBand", "5000", "200", "The broad band must contain at least one buffer radius."},
                     {"dNorm", "0.5", "200", ""},
                     {"arith", "R on arm64", "This processor", ""}});
}

TEST(KestrowGcfToolHostTest, TheSelectionFormsEndsAndChoicesAreValuesTheWorkerTakes) {
  expectEdgesRun(1, {{"pi", "1", "0.6", ""},
                     {"frac", "0.000000001", "0.7", fewBlocks(26)},
                     {"frac", "1", "0.7", ""},
                     {"ktop", "1", "20", ""},
                     {"B", "1", "10", ""},
                     {"seed", "2147483647", "3", ""},
                     {"aggregate", "Median", "Mean", ""},
                     {"arith", "Built-in routines", "This processor", ""},
                     {"arith", "R on x86-64 (long double)", "This processor", ""},
                     {"blockSize", "0.001", "500", ""},
                     {"blockSize", "100000", "500", fewBlocks(1)}});
}

TEST(KestrowGcfToolHostTest, ThePredictionFormsEndsAndChoicesAreValuesTheWorkerTakes) {
  expectEdgesRun(2, {{"folds", "100", "3", ""},
                     {"trees", "1", "20", ""},
                     {"seedSpatial", "-2147483647", "36", ""},
                     {"map_units", "Degrees", "From the layer", ""},
                     {"map_colours", "One palette per kind of variable", "One palette per map", ""}});
}

}  // namespace
}  // namespace kestrow::host_testing
