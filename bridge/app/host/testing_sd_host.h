#pragma once
// The tests of a host that leads an SD toolset ("sda" or "sdo") through its
// three steps from the tool panel: meuse as the samples and its grid as the
// prediction grid, the variables and their catalogue filled into the
// selection, the grid carried to the cross-validation, the real worker for
// every step, the charts drawn, and the reports saved and read back. Each
// program says which toolset it runs by defining sdCase() and names its test
// suite by KESTROW_SD_SUITE; each test is a process of its own with fresh XDG
// folders.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/host/testing_flow_host.h"

namespace kestrow::host_testing {

struct SDCase {
  std::string id;                                      // "sda" or "sdo"
  std::vector<std::pair<std::string, Reply>> field;    // step 1 values besides the layers and covariates
  std::string blockSize;                               // in the toolset's unit
  std::string fieldStep;                               // the catalogue key of step 1's title
  std::vector<std::string> catalogueExtra;             // the catalogue's columns after "feature"
  std::vector<std::string> cvCharts;                   // the charts of the cross-validation, in order
  std::vector<Edge> fieldEdges;                        // the ends and choices of step 1's own form
  std::pair<std::string, std::string> unit;            // the unit of the radii and block size on meuse, en and zh
  bool takesOtherSystems = false;                      // samples and grid may differ in coordinate system
};
const SDCase& sdCase();

namespace sd_testing {

inline std::string derivedSamples() { return "meuse_points_field_variables"; }

// Step 1 filled: meuse and its grid, two covariates and the case's values.
inline Reply fieldFilled() {
  meuseAndGridOnMap();
  send({{"op", "tool"}, {"tool", sdCase().id}});
  setParam("samples", "meuse_points");
  setParam("grid", "meuse_grid_points");
  tick("Covariates", {"dist", "part.a"});
  Reply s = send({{"op", "state"}});
  for (const auto& [id, value] : sdCase().field) s = setParam(id, value);
  return s;
}
// Step 2 after step 1 ran: the response and small resampling settings.
inline Reply selectFilled(const Reply& state) {
  toStep(state, 1);
  setParam("y", "om (2 missing)");
  setParam("blockSize", sdCase().blockSize);
  setParam("B", "10");
  setParam("selectTrees", "20");
  return setParam("seed", "4");
}
// Step 3: small forests and three folds.
inline Reply cvFilled(const Reply& state) {
  toStep(state, 2);
  setParam("trees", "20");
  return setParam("folds", "3");
}
}  // namespace sd_testing

TEST(KESTROW_SD_SUITE, TheThreeStepsRunInOrderWithTheirFillsOutputsChartsAndReports) {
  using namespace sd_testing;
  const SDCase& c = sdCase();
  Reply s = fieldFilled();
  EXPECT_EQ(marks(s), (std::vector<std::string>{"none", "none", "none"}));
  EXPECT_EQ(problem(s), "");
  s = ranOK(s);
  EXPECT_EQ(marks(s), (std::vector<std::string>{"done", "none", "none"}));

  // Step 1: the variables as fields of a derived copy of the samples, and
  // their catalogue.
  const fs::path fieldRun = lastRun(c.id + ".field");
  const nlohmann::json fieldRecord = readJSON(fieldRun / "run.json");
  EXPECT_EQ(fieldRecord["status"], "ok");
  EXPECT_EQ(fieldRecord["params"]["step"], "field");
  const auto fieldOutputs = outputsOf(fieldRecord);
  EXPECT_EQ(fieldOutputs.at("variables")["type"], "field");
  const auto catalogue = csvRows(fieldRun / fieldOutputs.at("catalog")["path"].get<std::string>());
  ASSERT_GT(catalogue.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(catalogue[0].begin(), catalogue[0].begin() + 1 + c.catalogueExtra.size()),
            [&] {
              std::vector<std::string> want{"feature"};
              want.insert(want.end(), c.catalogueExtra.begin(), c.catalogueExtra.end());
              return want;
            }());
  std::size_t generated = 0;
  for (std::size_t i = 1; i < catalogue.size(); ++i) {
    const std::string& name = catalogue[i][0];
    if (name == "dist" || name == "part.a") continue;
    EXPECT_TRUE(name.rfind("dist_", 0) == 0 || name.rfind("part.a_", 0) == 0) << name;
    ++generated;
  }
  ASSERT_GT(generated, 0u);
  const std::vector<std::string> layers = layerNames(s);
  ASSERT_NE(std::find(layers.begin(), layers.end(), derivedSamples()), layers.end()) << s["layers"].dump();
  EXPECT_TRUE(drawnCharts(fieldRun).empty());

  // Step 2 is filled with the derived samples, the carried covariates and
  // every variable of the catalogue, which the file control names.
  s = toStep(s, 1);
  EXPECT_EQ(selected(withID(nodes(s), "param:samples")), derivedSamples());
  const std::string n = std::to_string(generated);
  EXPECT_NE(withText(nodes(s), "label", wording("morvex.toolpanel.from_step_variables.220601", {{"at", "1"}, {"n", n}})),
            nullptr);
  const Reply* list = fieldList(s);
  ASSERT_NE(list, nullptr);
  const std::vector<std::string> ticked = tickedInList(s);
  EXPECT_EQ(std::set<std::string>(ticked.begin(), ticked.end()), (std::set<std::string>{"dist", "part.a"}));
  EXPECT_NE(withText(*list, "button", allGeneratedTicked(n)), nullptr) << list->dump().substr(0, 3000);
  s = selectFilled(s);
  EXPECT_EQ(problem(s), "");
  // The response leaves the list once chosen.
  EXPECT_EQ(containing(*fieldList(s), "checkbox", "om"), nullptr);
  s = ranOK(s);
  EXPECT_EQ(marks(s), (std::vector<std::string>{"done", "done", "none"}));
  const fs::path selectRun = lastRun(c.id + ".select");
  const nlohmann::json selectRecord = readJSON(selectRun / "run.json");
  EXPECT_EQ(selectRecord["status"], "ok");
  EXPECT_EQ(selectRecord["params"]["step"], "select");
  EXPECT_EQ(selectRecord["params"]["candidates"].size(), generated);
  const auto chosen = selectStepTables(selectRun, selectRecord, fieldRun, fieldOutputs);
  ASSERT_GT(chosen.size(), 1u) << "at least one variable is selected";

  // Step 3 takes the grid of step 1 and the values of step 2, and predicts
  // the grid.
  s = toStep(s, 2);
  EXPECT_EQ(selected(withID(nodes(s), "param:grid")), "meuse_grid_points");
  s = ranOK(cvFilled(s));
  EXPECT_EQ(marks(s), (std::vector<std::string>{"done", "done", "done"}));
  const fs::path cvRun = lastRun(c.id + ".cv");
  const nlohmann::json cvRecord = readJSON(cvRun / "run.json");
  EXPECT_EQ(cvRecord["status"], "ok");
  EXPECT_EQ(cvRecord["params"]["step"], "cv");
  for (const char* same : {"samples", "y", "covariates", "candidates", "catalog", "blockSize", "B", "seed"})
    EXPECT_EQ(cvRecord["params"][same], selectRecord["params"][same]) << same;
  EXPECT_EQ(cvRecord["params"]["trees"], 20);
  const auto cvOutputs = outputsOf(cvRecord);
  EXPECT_EQ(cvOutputs.at("prediction")["type"], "field");
  for (const char* id : {"selection", "gridVariables", "cv", "folds", "foldSelections", "oof"})
    EXPECT_EQ(cvOutputs.at(id)["type"], "table") << id;
  const auto cv = csvRows(cvRun / cvOutputs.at("cv")["path"].get<std::string>());
  ASSERT_EQ(cv.size(), 3u);
  EXPECT_EQ(cv[0][3], "R2_" + c.id);
  EXPECT_EQ(drawnCharts(cvRun), c.cvCharts);
  bool predicted = false;
  for (const std::string& name : layerNames(s)) predicted = predicted || name == "meuse_grid_points_cv_prediction";
  EXPECT_TRUE(predicted) << s["layers"].dump().substr(0, 2000);

  // The reports of the three runs, read back as their readers see them.
  const std::string stem = "Kestrow-report-" + upper(c.id);
  const fs::path docx = testFolder("reports") / (c.id + ".docx");
  saveReport(s, stem + ".docx", docx);
  const std::string document = docxText(docx);
  const fs::path zip = testFolder("reports") / (c.id + "-latex.zip");
  saveReport(s, stem + "-LaTeX.zip", zip);
  const std::string latex = latexAsRead(zip);
  for (const std::string* text : {&document, &latex}) {
    EXPECT_NE(text->find(upper(c.id)), std::string::npos) << *text;
    EXPECT_NE(text->find(chosen[1][0]), std::string::npos) << chosen[1][0] << " in " << *text;
    EXPECT_NE(text->find("Selection seed = 4"), std::string::npos) << *text;
    expectAccuracyTableShowsTheFolds(*text, cv, c.id);
  }
  // The settings line names each length setting, then its value with its
  // unit, once; reports are in English whatever the interface's language.
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    const fs::path saved = testFolder("reports") / (c.id + "-" + language + "-latex.zip");
    saveReport(send({{"op", "state"}}), stem + "-LaTeX.zip", saved, language);
    expectReportSays(latexAsRead(saved), {"Buffer radii = " + c.field.front().second.get<std::string>() + " " + c.unit.first + ";",
                                          "Spatial block size = " + c.blockSize + " " + c.unit.first + ";"});
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

TEST(KESTROW_SD_SUITE, EditingAnEarlierStepMarksTheLaterStepsStaleUntilTheyRunAgain) {
  using namespace sd_testing;
  const SDCase& c = sdCase();
  Reply s = ranOK(fieldFilled());
  s = ranOK(selectFilled(s));
  s = ranOK(cvFilled(s));
  ASSERT_EQ(marks(s), (std::vector<std::string>{"done", "done", "done"}));

  // A value of step 1 changed, then one of step 2.
  const auto& [radiiID, radii] = c.field.front();
  s = expectFirstStepChangeIsStale(s, radiiID, radii.get<std::string>() + ", 0.9", radii, c.fieldStep);
  expectSharedChangeStalesStepsTwoAndThree(s, "B", "12", c.id + ".cv", 12);
}

// The ends and choices of the forms of steps 2 and 3, which both toolsets
// share, with the earlier steps run; each program tests those of its step 1.
TEST(KESTROW_SD_SUITE, TheSelectionFormsEndsAndChoicesAreValuesTheWorkerTakes) {
  using namespace sd_testing;
  ranOK(selectFilled(ranOK(fieldFilled())));
  expectEdgesTaken(1, {{"pi", "1", "0.6", ""},
                       {"frac", "1", "0.7", ""},
                       {"ktop", "1", "20", ""},
                       {"B", "1", "10", ""},
                       {"seed", "2147483647", "4", ""}});
}

TEST(KESTROW_SD_SUITE, TheCrossValidationFormsEndsAndChoicesAreValuesTheWorkerTakes) {
  using namespace sd_testing;
  ranOK(cvFilled(ranOK(selectFilled(ranOK(fieldFilled())))));
  expectEdgesTaken(2, {{"folds", "100", "3", ""},
                       {"trees", "1", "20", ""},
                       {"seedSpatial", "-2147483647", "36", ""},
                       {"map_units", "Kilometres", "From the layer", ""}});
  // Random folds alone.
  const Reply shown = send({{"op", "state"}});
  const Reply* kinds = field(nodes(shown), "Cross-validation");
  ASSERT_NE(kinds, nullptr);
  act(action(withText(*kinds, "checkbox", "Spatial block folds")), false);
  ranOK(send({{"op", "state"}}));
  EXPECT_EQ(readJSON(lastRun(sdCase().id + ".cv") / "run.json")["params"]["partitions"], nlohmann::json({"random"}));
}

// "{x} is not a positive number; ...": radii and block sizes must be greater
// than 0, which the form says in those words, not with the digits of its
// smallest allowed value.
inline std::string notPositive(const std::string& x) {
  return wording("toolkitcore.validation.must_be_positive.5d21e0", {{"x", x}});
}

// A radius or block size the worker refuses is greyed by the form first.
TEST(KESTROW_SD_SUITE, ARadiusOrBlockSizeTheWorkerRefusesIsCaughtByTheFormFirst) {
  using namespace sd_testing;
  fieldFilled();
  expectRefused(pressRun(setParam("buffers", "0.15, -1")), notPositive("-1"));
  EXPECT_TRUE(runFolders(sdCase().id + ".field").empty());
  for (const auto& [id, value] : sdCase().field) setParam(id, value);
  const Reply s = selectFilled(ranOK(send({{"op", "state"}})));
  // The block size is the selection step's: the refusal below is that form's.
  const Reply* bar = find(nodes(s), [](const Reply& n) { return n.value("k", "") == "stepbar"; });
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->value("selected", -1), 1);
  EXPECT_NE(withID(nodes(s), "param:blockSize"), nullptr);
  expectRefused(pressRun(setParam("blockSize", "0")), notPositive("0"));
  EXPECT_TRUE(runFolders(sdCase().id + ".select").empty());
}

// The radii are read in one unit, which the form names beside their box:
// sda's kilometres, sdo's the unit of the layers' own system (meuse's metres).
TEST(KESTROW_SD_SUITE, TheRadiiShowTheUnitTheyAreReadIn) {
  using namespace sd_testing;
  fieldFilled();
  expectUnitBeside("buffers", sdCase().unit.first, sdCase().unit.second);
}

// The blocks of the selection are cut in the radii's unit, as the report's
// "= 500 m" says after the run: the form says so before it.
TEST(KESTROW_SD_SUITE, TheBlockSizeShowsTheUnitItIsReadIn) {
  using namespace sd_testing;
  selectFilled(ranOK(fieldFilled()));
  expectUnitBeside("blockSize", sdCase().unit.first, sdCase().unit.second);
}

// Samples in longitude and latitude beside a grid in RD New: sda reads every
// layer in degrees, so it takes the pair; sdo measures in the layers' own
// unit and refuses it, and its form says so before Run, in the run's words.
TEST(KESTROW_SD_SUITE, SamplesInAnotherSystemThanTheGridAreTakenOrRefusedInTheFormBeforeRun) {
  using namespace sd_testing;
  meuseAndGridOnMap();
  reprojectedOnMap("meuse_points", "EPSG:4326", "samples_ll");
  Reply s;

  send({{"op", "tool"}, {"tool", sdCase().id}});
  setParam("samples", "samples_ll");
  setParam("grid", "meuse_grid_points");
  tick("Covariates", {"dist", "part.a"});
  for (const auto& [id, value] : sdCase().field) setParam(id, value);
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    s = send({{"op", "state"}});
    if (sdCase().takesOtherSystems) {
      EXPECT_EQ(problem(s), "");
      continue;
    }
    const std::string refusal = wording("runkit.runengine.and_must_have_the_same.50555b",
                                        {{"name", "samples_ll"},
                                         {"name2", "meuse_grid_points"},
                                         {"a", "WGS 84"},
                                         {"b", "Amersfoort / RD New"}},
                                        language);
    std::string sentence = refusal;
    for (const std::string stop : {".", "\u3002"})
      if (sentence.ends_with(stop)) sentence.erase(sentence.size() - stop.size());
    EXPECT_EQ(problem(s).rfind(sentence, 0), 0u) << problem(s);
    expectRefused(pressRun(s), refusal);
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  if (sdCase().takesOtherSystems) ranOK(send({{"op", "state"}}));
  EXPECT_EQ(runFolders(sdCase().id + ".field").size(), sdCase().takesOtherSystems ? 1u : 0u);
}

TEST(KESTROW_SD_SUITE, TheFieldFormsEndsAndChoicesAreValuesTheWorkerTakes) {
  using namespace sd_testing;
  ranOK(fieldFilled());
  expectEdgesTaken(0, sdCase().fieldEdges);
}

}  // namespace kestrow::host_testing
