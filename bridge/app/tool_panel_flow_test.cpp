// The flow of the "gdflow" toolset over run folders written by the project
// store: adopted runs, fills with catalogues, the problem text of a step and
// the field list of the variables step.
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <set>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/testing_app.h"
#include "app/testing_nodes.h"
#include "app/tool_panel.h"
#include "data/csv_import.h"
#include "project/testing_project.h"
#include "toolkit/manifest_checks.h"
#include "toolkit/run_values.h"
#include "testing_deadline.h"

namespace kestrow::app {
namespace {

namespace fs = std::filesystem;
using project::InputRecord;
using project::OutputRecord;
using project::RunRecord;
using project::testing::TempFolder;
using toolkit::JSONValue;
using toolkit::ToolManifest;

const fs::path kData = fs::path(KESTROW_SOURCE_DIR) / "bridge/data/testdata";
const fs::path kFlow = fs::path(KESTROW_SOURCE_DIR) / "bridge/app/testdata/gdflow/tool.json";

using testing::all;
using testing::byId;
std::optional<Node> containing(const std::vector<Node>& nodes, const std::string& kind, const std::string& part) {
  auto found = all(nodes, [&](const Node& n) {
    return n.value("k", "") == kind && n.value("text", "").find(part) != std::string::npos;
  });
  if (found.empty()) return std::nullopt;
  return found.front();
}
std::vector<std::string> marks(const std::vector<Node>& nodes) {
  std::vector<std::string> out;
  for (const Node& bar : all(nodes, [](const Node& n) { return n.value("k", "") == "stepbar"; })) {
    for (const Node& item : bar["items"]) out.push_back(item["mark"]);
  }
  return out;
}
std::vector<std::string> strings(const JSONValue& v) { return v.strings().value_or(std::vector<std::string>{}); }

class ToolPanelFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::useTestHome(home_.path());
    app_ = std::make_unique<App>(lock_, nullptr);
    fs::create_directories(home_.path() / "data");
    fs::copy_file(kData / "meuse.csv", home_.path() / "data/meuse.csv");
    meuse = loadMeuse();
    app_->document.add(meuse, false);
    flow = ToolManifest::load(kFlow);
  }
  std::shared_ptr<data::Layer> loadMeuse() const {
    return data::CSVImport::load(home_.path() / "data/meuse.csv", "x", "y", data::CRS::fromUserInput("EPSG:28992"),
                                 std::nullopt);
  }
  // A run of the open project `seconds` after a fixed start.
  Workspace::RunEntry addRun(const std::string& tool, int seconds, toolkit::JSONObject params = {},
                             std::vector<OutputRecord> outputs = {}, std::vector<InputRecord> inputs = {},
                             RunRecord::Status status = RunRecord::Status::ok) {
    const auto date = project::Timestamp::Seconds(std::chrono::seconds(1700000000 + seconds));
    const fs::path folder = app_->workspace.bundle().makeRunFolder(tool, date);
    RunRecord record(RunRecord::Tool(tool, "1"),
                     RunRecord::EngineInfo(toolkit::Engine::Kind::morvexcore, tool, std::nullopt), date, 1.0, status,
                     std::move(params), std::move(inputs), std::move(outputs));
    app_->workspace.writeRun(record, folder);
    return Workspace::RunEntry{folder, record, std::nullopt};
  }
  // The strata layer of a zones run: meuse again, with two fields of its own.
  std::shared_ptr<data::Layer> strataOf(const Workspace::RunEntry& run) {
    auto layer = loadMeuse();
    layer->setName("meuse_strata");
    layer->derived = data::Layer::Derived{run.folder.filename().string(), "strata"};
    app_->document.add(layer, true);
    return layer;
  }
  std::shared_ptr<ToolPanel> panel() { return ToolPanel::makeFlow(flow, app_->runner, {}); }
  std::vector<Node> build(ToolPanel& p) {
    actions.removeAll();
    return p.describe(UI{actions});
  }
  void fire(const Node& node, const std::optional<JSONValue>& value = std::nullopt) {
    ASSERT_TRUE(node.contains("action")) << node.dump();
    EXPECT_TRUE(actions.fire(node["action"].get<std::string>(), value));
  }
  static void writeText(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }

  TempFolder home_;
  std::mutex lock_;
  std::unique_ptr<App> app_;
  UIActions actions;
  std::shared_ptr<data::Layer> meuse;
  ToolManifest flow;
};

TEST_F(ToolPanelFlowTest, TheFixtureToolsetIsSound) {
  for (const auto& issue : toolkit::errors(toolkit::validate(flow))) ADD_FAILURE() << issue.path << ": " << issue.message.en();
  ASSERT_EQ(flow.flow->size(), 3u);
}

TEST_F(ToolPanelFlowTest, ToolsetsThatCannotMakeAPanelAreRefused) {
  ToolManifest none = flow;
  none.tools = std::vector<ToolManifest>{};
  EXPECT_EQ(ToolPanel::makeFlow(none, app_->runner, {}), nullptr);
  ToolManifest twice = flow;
  twice.tools->at(1).id = twice.tools->at(0).id;
  EXPECT_EQ(ToolPanel::makeFlow(twice, app_->runner, {}), nullptr);
  EXPECT_NE(panel(), nullptr);
}

// A new panel (a project opened again) takes the project's successful runs
// as they ran: the step that ran is done with its values, a failed run is
// not adopted.
TEST_F(ToolPanelFlowTest, ANewPanelMarksTheProjectsSuccessfulRunsDone) {
  const auto zones = addRun("gdflow.zones", 1, {{"y", JSONValue("zinc")}}, {OutputRecord("strata", toolkit::OutputType::field, "outputs/strata.csv", std::nullopt)});
  addRun("gdflow.detect", 2, {}, {}, {}, RunRecord::Status::failed);
  const auto layer = strataOf(zones);
  auto p = panel();
  ASSERT_TRUE(p->outcomes.contains("gdflow.zones"));
  EXPECT_FALSE(p->outcomes.contains("gdflow.detect")) << "a failed run is not adopted";
  const Runner::Outcome& adopted = p->outcomes.at("gdflow.zones");
  EXPECT_FALSE(adopted.result);
  ASSERT_EQ(adopted.record.outputs.size(), 1u);
  EXPECT_EQ(adopted.record.outputs[0].layer, layer->idText());
  EXPECT_EQ(p->ranWith.size(), 1u);
  EXPECT_EQ(p->allValues["gdflow.zones"]["y"], JSONValue("zinc"));
  const auto nodes = build(*p);
  EXPECT_EQ(marks(nodes), (std::vector<std::string>{"done", "none", "none"}));
  EXPECT_TRUE(byId(nodes, "missing"));
  EXPECT_TRUE(all(nodes, [](const Node& n) { return n.value("style", "") == "results"; }).size() == 1u);
  // The fill took the strata layer and carried y into step 2's tool.
  EXPECT_EQ(p->allValues["gdflow.detect"]["layer"], JSONValue(layer->idText()));
  EXPECT_EQ(p->allValues["gdflow.detect"]["y"], JSONValue("zinc"));
}

// A carried list of fields keeps only the fields the filled layer has: a
// covariate the first step left out is no field of its output, and the next
// step would otherwise ask for it.
TEST_F(ToolPanelFlowTest, ACarriedFieldTheFilledLayerLacksIsNotCarried) {
  ToolManifest carrying = flow;
  (*carrying.flow)[1].fill->carry = std::vector<std::string>{"y", "cont"};
  const auto zones =
      addRun("gdflow.zones", 1,
             {{"y", JSONValue("zinc")}, {"cont", JSONValue(JSONValue::Array{JSONValue("elev"), JSONValue("gone")})}},
             {OutputRecord("strata", toolkit::OutputType::field, "outputs/strata.csv", std::nullopt)});
  strataOf(zones);
  auto p = ToolPanel::makeFlow(carrying, app_->runner, {});
  p->applyFills(zones.record, zones.folder);
  ToolPanel::ParamValues& v = p->allValues["gdflow.detect"];
  EXPECT_EQ(v["y"], JSONValue("zinc"));
  EXPECT_EQ(strings(v["cont"]), (std::vector<std::string>{"elev"}));
}

TEST_F(ToolPanelFlowTest, FillsTakeTheLayersFieldsTheCarriedValuesAndTheCatalogue) {
  ToolManifest withCatalogue = flow;
  (*withCatalogue.flow)[1].fill->fields = "cat";
  (*withCatalogue.flow)[1].fill->catalog = "vars";
  (*withCatalogue.flow)[1].fill->carry = std::vector<std::string>{"y", "boundary"};
  const auto zones = addRun("gdflow.zones", 1, {{"y", JSONValue("zinc")}},
                            {OutputRecord("strata", toolkit::OutputType::field, "outputs/strata.csv", std::nullopt),
                             OutputRecord("vars", toolkit::OutputType::table, "outputs/vars.csv", std::nullopt)},
                            {InputRecord("boundary", "meuse", "data/meuse.csv", std::nullopt, std::nullopt, {})});
  writeText(zones.folder / "outputs/vars.csv",
            "category,feature\nA,soil\nX,lime\nA,nowhere\nx,ffreq\n");
  const auto layer = strataOf(zones);

  auto p = ToolPanel::makeFlow(withCatalogue, app_->runner, {{"gdflow.detect", {{"cat", JSONValue(JSONValue::Array{JSONValue("gone")})}}}});
  // Made over the zones run, the panel took its layer over at once.
  EXPECT_EQ(p->allValues["gdflow.detect"]["layer"], JSONValue(layer->idText()));
  p->allValues["gdflow.detect"]["cont"] = JSONValue(JSONValue::Array{JSONValue("elev"), JSONValue("gone")});
  p->applyFills(zones.record, zones.folder);
  ToolPanel::ParamValues& v = p->allValues["gdflow.detect"];
  EXPECT_EQ(v["layer"], JSONValue(layer->idText()));
  EXPECT_EQ(v["y"], JSONValue("zinc"));
  EXPECT_EQ(strings(v["cont"]), (std::vector<std::string>{"elev"}));
  // The catalogue's names the layer has, in catalogue order; "X" rows skipped.
  EXPECT_EQ(strings(v["cat"]), (std::vector<std::string>{"soil", "ffreq"}));
  // A carried layer parameter takes the layer of the input's recorded name.
  EXPECT_EQ(v["boundary"], JSONValue(meuse->idText()));

  // A catalogue path in run.json leaving its run folder names no catalogue.
  const fs::path outside = home_.path() / "outside.csv";
  writeText(outside, "category,feature\nA,soil\n");
  RunRecord escaping = zones.record;
  escaping.outputs[1].path = "../../../outside.csv";
  p->applyFills(escaping, zones.folder);
  EXPECT_EQ(strings(p->allValues["gdflow.detect"]["cat"]), std::vector<std::string>{});
  escaping.outputs[1].path = outside.string();
  p->allValues["gdflow.detect"]["cat"] = JSONValue(JSONValue::Array{});
  p->applyFills(escaping, zones.folder);
  EXPECT_EQ(strings(p->allValues["gdflow.detect"]["cat"]), std::vector<std::string>{});

  // Without its layer on the map, the fill changes nothing.
  app_->document.remove(*layer);
  const auto before = p->allValues;
  p->applyFills(zones.record, zones.folder);
  EXPECT_EQ(p->allValues, before);
  // Nor does a failed run.
  RunRecord failed = zones.record;
  failed.status = RunRecord::Status::failed;
  strataOf(zones);
  p->applyFills(failed, zones.folder);
  EXPECT_EQ(p->allValues, before);
}

// A first problem ending in "?" or ")" was followed by ". There is 1 more
// problem" with no full stop at the end, or by "? (step 2). There is…": the
// step goes inside the first sentence before its own end, whichever it is,
// and the count is a sentence of its own, ended, in English and Chinese.
TEST(ToolPanelProblemText, TheFirstProblemAndTheCountOfTheOthersArePunctuatedAsSentences) {
  struct Case {
    bool chinese;
    const char* first;
    const char* step;
    std::size_t others;
    const char* said;
  };
  const Case cases[] = {
      {false, "Choose a layer.", " (step 1)", 0, "Choose a layer (step 1)."},
      {false, "Choose a layer.", " (step 1)", 1, "Choose a layer (step 1). There is 1 more problem."},
      {false, "Choose a layer.", " (step 2)", 3, "Choose a layer (step 2). There are 3 more problems."},
      {false, "Are the radii in metres?", " (step 1)", 1, "Are the radii in metres (step 1)? There is 1 more problem."},
      {false, "Are the radii in metres?", "", 2, "Are the radii in metres? There are 2 more problems."},
      {false, "Give radii in metres (the box's unit)", " (step 1)", 1,
       "Give radii in metres (the box's unit) (step 1). There is 1 more problem."},
      {false, "Give radii in metres (the box's unit)", "", 1, "Give radii in metres (the box's unit). There is 1 more problem."},
      {false, "Give radii in metres (the box's unit)", " (step 1)", 0, "Give radii in metres (the box's unit) (step 1)"},
      {false, "Too many!", " (step 1)", 1, "Too many (step 1)! There is 1 more problem."},
      {true, "请选择图层。", "（第 1 步）", 0, "请选择图层（第 1 步）。"},
      {true, "请选择图层。", "（第 1 步）", 1, "请选择图层（第 1 步）。另有 1 个问题。"},
      {true, "请选择图层。", "（第 2 步）", 4, "请选择图层（第 2 步）。另有 4 个问题。"},
      {true, "半径的单位是米吗？", "（第 1 步）", 1, "半径的单位是米吗（第 1 步）？另有 1 个问题。"},
      {true, "请以米为单位给出半径（框的单位）", "（第 1 步）", 2, "请以米为单位给出半径（框的单位）（第 1 步）。另有 2 个问题。"},
      {true, "请以米为单位给出半径（框的单位）", "", 1, "请以米为单位给出半径（框的单位）。另有 1 个问题。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    toolkit::Language::setCurrent(c.chinese ? toolkit::Language::zhHans() : toolkit::Language::en());
    EXPECT_EQ(problemWithOthers(c.first, c.step, c.others), c.said);
  }
  toolkit::Language::setCurrent(toolkit::Language::en());
}

TEST_F(ToolPanelFlowTest, MissingNamesTheFirstErrorItsStepAndHowManyMore) {
  // The zones tool with no layer, no y and no factor: three errors.
  auto p = panel();
  const auto problem = p->missing(p->tools.at("gdflow.zones"), *p->layerInfos());
  ASSERT_TRUE(problem);
  EXPECT_EQ(problem->step, 0);
  const auto issues = toolkit::errors(toolkit::validate(p->tools.at("gdflow.zones"),
                                                         p->resolved(p->tools.at("gdflow.zones")), *p->layerInfos()));
  ASSERT_EQ(issues.size(), 3u);
  // The step inside the first problem's sentence, its full stop after it;
  // the others counted in a sentence of their own.
  std::string first = issues[0].message.text();
  ASSERT_TRUE(first.ends_with(".")) << first;
  first.pop_back();
  EXPECT_EQ(problem->text, first + " (step 1). There are 2 more problems.");
  toolkit::Language::setCurrent(toolkit::Language::zhHans());
  const auto chinese = p->missing(p->tools.at("gdflow.zones"), *p->layerInfos());
  toolkit::Language::setCurrent(toolkit::Language::en());
  ASSERT_TRUE(chinese);
  EXPECT_TRUE(chinese->text.ends_with("（第 1 步）。另有 2 个问题。")) << chinese->text;
  EXPECT_EQ(chinese->text.find("。（"), std::string::npos) << chinese->text;

  // A filled step whose filling tool never ran leads to the step that fills it.
  p->allValues["gdflow.detect"]["layer"] = JSONValue("nowhere");
  auto detect = p->missing(p->tools.at("gdflow.detect"), *p->layerInfos());
  ASSERT_TRUE(detect);
  EXPECT_EQ(detect->step, 0);
  EXPECT_NE(detect->text.find("Run step 1 (Zones) first"), std::string::npos) << detect->text;
}

TEST_F(ToolPanelFlowTest, EarlierRunsAreCheckedInOrderOfTheirRequirements) {
  auto p = panel();
  const ToolManifest& vars = p->tools.at("gdflow.vars");
  auto first = p->earlierRun(vars, *p->layerInfos());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->step, 0);
  EXPECT_EQ(first->text, toolkit::L("morvex.toolpanel.run_step_first_this_run.8e0f24", {{"at", "1"}, {"name", "Zones"}}).text());
  addRun("gdflow.zones", 1);
  addRun("gdflow.detect", 2);
  EXPECT_FALSE(p->earlierRun(vars, *p->layerInfos()));
  addRun("gdflow.zones", 3);
  auto again = p->earlierRun(vars, *p->layerInfos());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->step, 1);
  EXPECT_EQ(again->text, toolkit::L("morvex.toolpanel.step_was_run_again_run.855c97",
                                    {{"again", "1"}, {"title", "Zones"}, {"at", "2"}, {"name", "Detect"}})
                             .text());
  EXPECT_FALSE(p->earlierRun(p->tools.at("gdflow.zones"), *p->layerInfos())) << "nothing required";
}

// A required tool that no step of the flow runs, run again after the step
// that needs it: no step runs it, so none is named as run again (the first
// step, which runs nothing, least of all), by the problem before a run or by
// the step's note.
TEST_F(ToolPanelFlowTest, ARequiredToolNoStepRunsIsNamedAsNoStep) {
  (*flow.flow)[0].run.reset();
  auto p = panel();
  addRun("gdflow.zones", 1);
  addRun("gdflow.detect", 2);
  addRun("gdflow.zones", 3);
  EXPECT_EQ(p->ranAgainSince("gdflow.detect"), std::nullopt);
  const auto problem = p->earlierRun(p->tools.at("gdflow.vars"), *p->layerInfos());
  EXPECT_FALSE(problem) << problem->text;
  // Run by step 1 again, it is named.
  flow = ToolManifest::load(kFlow);
  EXPECT_EQ(panel()->ranAgainSince("gdflow.detect"), std::optional<std::size_t>(0));
}

TEST_F(ToolPanelFlowTest, ComparableCutsPathsOverBothSeparatorsAndSeedsAsRandom) {
  auto p = panel();
  ToolManifest m = p->tools.at("gdflow.vars");
  m.params->push_back(toolkit::Param::fromJSON(
      toolkit::Json::parse(R"({"id":"seed","type":"seed","label":{"en":"Seed"},"randomizable":true})")));
  const auto cut = [&](const std::string& path) {
    return p->comparable({{"catalog", JSONValue(path)}}, m).at("catalog");
  };
  EXPECT_EQ(cut("C:\\Users\\a\\proj\\runs\\r1\\outputs\\vars.csv"), JSONValue("r1/outputs/vars.csv"));
  EXPECT_EQ(cut("/home/b/elsewhere/r1/outputs/vars.csv"), JSONValue("r1/outputs/vars.csv"));
  EXPECT_EQ(cut("outputs//vars.csv"), JSONValue("outputs/vars.csv"));
  EXPECT_EQ(p->comparable({{"seed", JSONValue(7)}}, m).at("seed"), JSONValue(7));
  p->randomSeeds.insert(m.id + ".seed");
  EXPECT_EQ(p->comparable({{"seed", JSONValue(7)}}, m), p->comparable({{"seed", JSONValue(99)}}, m));
  EXPECT_EQ(p->comparable({}, m).at("seed"), JSONValue("random"));
}

// The same settings held in the form's order or written as text match the
// run that used them in its own order or as numbers; different ones do not.
TEST_F(ToolPanelFlowTest, ComparableMatchesListsInAnyOrderAndNumberListsAsTextOrNumbers) {
  auto p = panel();
  ToolManifest m = p->tools.at("gdflow.vars");
  for (const char* param : {R"({"id":"xs","type":"fields","label":{"en":"Fields"}})",
                            R"({"id":"ways","type":"multichoice","label":{"en":"Ways"},
                                "choices":[{"value":"spatial","label":{"en":"Spatial"}},
                                           {"value":"random","label":{"en":"Random"}}]})",
                            R"({"id":"radii","type":"numberList","label":{"en":"Radii"}})"}) {
    m.params->push_back(toolkit::Param::fromJSON(toolkit::Json::parse(param)));
  }
  const auto strings = [](std::vector<std::string> names) {
    return JSONValue::array(JSONValue::Array(names.begin(), names.end()));
  };
  const auto numbers = [](std::vector<double> xs) { return JSONValue::array(JSONValue::Array(xs.begin(), xs.end())); };
  struct Case {
    std::string param;
    JSONValue form, ran;
    bool same;
  };
  const std::vector<Case> cases = {
      {"xs", strings({"part.a", "dist"}), strings({"dist", "part.a"}), true},
      {"xs", strings({"dist", "part.a", "soil"}), strings({"dist", "part.a"}), false},
      {"ways", strings({"spatial", "random"}), strings({"random", "spatial"}), true},
      {"ways", strings({"spatial"}), strings({"random", "spatial"}), false},
      {"radii", JSONValue("0.15, 0.3"), numbers({0.15, 0.3}), true},
      {"radii", JSONValue("0.15,0.3"), JSONValue("0.15, 0.3"), true},
      {"radii", JSONValue("0.3, 0.15"), numbers({0.15, 0.3}), false},
      {"radii", JSONValue("0.15, 0.35"), numbers({0.15, 0.3}), false},
      {"radii", JSONValue("0.15, x"), JSONValue("0.15, x"), true},
      {"radii", JSONValue("0.15, x"), numbers({0.15}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.param + " " + c.form.toJSON().dump() + " against " + c.ran.toJSON().dump());
    EXPECT_EQ(p->comparable({{c.param, c.form}}, m) == p->comparable({{c.param, c.ran}}, m), c.same);
  }
}

TEST_F(ToolPanelFlowTest, CataloguesAreReadFromRegularFilesOnlyAndOnceUntilTheyChange) {
  auto p = panel();
  const fs::path fifo = home_.path() / "catalogue.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Reading the pipe would wait for a writer without end.
  EXPECT_FALSE(deadlines::withinDeadline("Reading the catalogue", [&] { return p->catalogueVariables(fifo.string()); }));
  EXPECT_FALSE(p->catalogueVariables(home_.path().string()));
  EXPECT_FALSE(p->catalogueVariables((home_.path() / "absent.csv").string()));
  EXPECT_FALSE(p->catalogueRead);
  EXPECT_TRUE(
      deadlines::withinDeadline("Listing the catalogue", [&] { return ToolPanel::catalogVariables(fifo); }).empty());

  const fs::path file = home_.path() / "vars.csv";
  writeText(file, "feature,category\nsoil,A\nlime,X\n");
  EXPECT_EQ(p->catalogueVariables(file.string()), (std::set<std::string>{"soil"}));
  // Served from the cache while the modification time stands.
  p->catalogueRead->names = {"cached"};
  EXPECT_EQ(p->catalogueVariables(file.string()), (std::set<std::string>{"cached"}));
  writeText(file, "feature,category\nsoil,A\nffreq,B\n");
  fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
  EXPECT_EQ(p->catalogueVariables(file.string()), (std::set<std::string>{"ffreq", "soil"}));
  // An unreadable table is an empty catalogue.
  writeText(file, std::string("\xff\xfe", 2));
  fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
  EXPECT_EQ(p->catalogueVariables(file.string()), std::set<std::string>{});
}

TEST_F(ToolPanelFlowTest, ACatalogueInAStepsRunOutputsIsNamedByThatStep) {
  const auto zones = addRun("gdflow.zones", 1);
  const fs::path file = zones.folder / "outputs/vars.csv";
  writeText(file, "category,feature\nA,soil\nB,lime\nX,elev\n");
  auto p = panel();
  const toolkit::Param& catalog = *p->tools.at("gdflow.vars").param("catalog");
  EXPECT_EQ(p->fileText(catalog, JSONValue(file.string())).text,
            toolkit::L("morvex.toolpanel.from_step_variables.220601", {{"at", "1"}, {"n", "2"}}).text());
  EXPECT_EQ(p->fileText(catalog, JSONValue((home_.path() / "vars.csv").string())).text, "vars.csv");
  // A single-tool panel names the file alone.
  auto single = ToolPanel::make(p->tools.at("gdflow.vars"), app_->runner, {});
  EXPECT_EQ(single->fileText(catalog, JSONValue(file.string())).text, "vars.csv");
}

}  // namespace
}  // namespace kestrow::app

namespace kestrow::app {
namespace {

class ToolPanelFieldListTest : public ToolPanelFlowTest {
 protected:
  // Step 3 on meuse with zinc as the response.
  std::shared_ptr<ToolPanel> variables() {
    auto p = panel();
    p->selectStep(2);
    p->set("layer", JSONValue(meuse->idText()));
    p->set("y", JSONValue("zinc"));
    return p;
  }
  // The field list's rows.
  static Node rowsOf(const std::vector<Node>& nodes) {
    auto list = all(nodes, [](const Node& n) {
      return n.value("k", "") == "column" && n["items"].size() == 2 &&
             n["items"][0].value("text", "") == toolkit::FlowFieldList::title().text();
    });
    EXPECT_EQ(list.size(), 1u);
    return list.empty() ? Node() : list[0]["items"][1];
  }
  static std::vector<std::string> boxTexts(const Node& column) {
    std::vector<std::string> out;
    for (const Node& b : column["items"]) out.push_back(b["text"]);
    return out;
  }
  std::vector<std::string> offered(ToolPanel& p) {
    std::vector<std::string> out;
    for (const auto& f : p.layerInfos()->at(meuse->idText()).choices(*p.tools.at("gdflow.vars").param("original"))) {
      if (f.name != "zinc") out.push_back(f.name);
    }
    return out;
  }
};

TEST_F(ToolPanelFieldListTest, SectionsFollowTheTicksTheCatalogueAndTheResponse) {
  auto p = variables();
  const std::vector<std::string> names = offered(*p);
  ASSERT_GE(names.size(), 9u);
  auto nodes = build(*p);
  EXPECT_FALSE(byId(nodes, "param:generated"));
  Node rows = rowsOf(nodes);
  // No catalogue: everything original, the generated title says "none yet".
  EXPECT_EQ(rows["items"][0]["text"],
            toolkit::L("morvex.toolpanel.of_selected.4f14a3",
                       {{"title", toolkit::FlowFieldList::originalTitle().text()}, {"on", "0"}, {"of", std::to_string(names.size())}})
                .text());
  EXPECT_EQ(rows["items"][0]["tip"], "Covariates taken as they are.");
  EXPECT_EQ(rows["items"][1]["items"][0]["text"], "All");
  EXPECT_FALSE(rows["items"][2].contains("scroll"));
  EXPECT_EQ(rows["items"][2]["items"].size(), names.size());
  EXPECT_EQ(rows["items"][3]["text"], toolkit::FlowFieldList::generatedTitle().text() + " (none yet)");
  ASSERT_TRUE(containing(nodes, "button", "Mark unticked"));

  // The response stored among the ticks leaves both lists at the next build.
  p->allValues["gdflow.vars"]["original"] = JSONValue(JSONValue::Array{JSONValue("zinc"), JSONValue(names[0])});
  p->allValues["gdflow.vars"]["generated"] = JSONValue(JSONValue::Array{JSONValue("zinc")});
  p->statusText = "kept";
  nodes = build(*p);
  EXPECT_EQ(strings(p->allValues["gdflow.vars"]["original"]), std::vector<std::string>{names[0]});
  EXPECT_EQ(strings(p->allValues["gdflow.vars"]["generated"]), std::vector<std::string>{});
  EXPECT_EQ(p->statusText, "kept");

  // A catalogue: its fields move to the generated section unless ticked as
  // original; a field ticked as generated stays there without it.
  const fs::path catalogue = home_.path() / "vars.csv";
  writeText(catalogue, "category,feature\nA," + names[0] + "\nA," + names[1] + "\nX," + names[2] + "\nx," + names[3] + "\n");
  p->set("catalog", JSONValue(catalogue.string()));
  p->allValues["gdflow.vars"]["generated"] = JSONValue(JSONValue::Array{JSONValue(names[4])});
  nodes = build(*p);
  rows = rowsOf(nodes);
  EXPECT_FALSE(containing(nodes, "button", "Mark unticked")) << "the catalogue applies";
  const Node fold = rows["items"][3];
  EXPECT_EQ(fold["style"], "fold");
  EXPECT_EQ(fold["text"], "\u25B8 " + toolkit::L("morvex.toolpanel.of_selected.4f14a3",
                                               {{"title", toolkit::FlowFieldList::generatedTitle().text()}, {"on", "1"}, {"of", "3"}})
                                         .text());
  // Folded: All and None, no boxes.
  EXPECT_EQ(rows["items"][4]["items"][0]["text"], "All");
  EXPECT_EQ(rows["items"].size(), 5u);
  fire(fold);
  rows = rowsOf(build(*p));
  EXPECT_EQ(boxTexts(rows["items"][5]), (std::vector<std::string>{names[1], names[3], names[4]}));
  // The original section keeps names[0] (ticked there) and not names[2] ("X").
  const auto original = boxTexts(rows["items"][2]);
  EXPECT_NE(std::find(original.begin(), original.end(), names[0]), original.end());
  EXPECT_NE(std::find(original.begin(), original.end(), names[2]), original.end());
  EXPECT_EQ(std::find(original.begin(), original.end(), names[1]), original.end());

  // All of the generated section, then None of the original one.
  fire(rows["items"][4]["items"][0]);
  EXPECT_EQ(strings(p->allValues["gdflow.vars"]["generated"]), (std::vector<std::string>{names[1], names[3], names[4]}));
  rows = rowsOf(build(*p));
  fire(rows["items"][1]["items"][1]);
  EXPECT_EQ(strings(p->allValues["gdflow.vars"]["original"]), std::vector<std::string>{});
  // The fold is the panel's: another step's list would open with it.
  EXPECT_TRUE(p->generatedOpen);

  // An action that changes nothing writes nothing and still clears the status.
  p->statusText = "Done";
  rows = rowsOf(build(*p));
  p->allValues["gdflow.vars"].erase("original");
  fire(rows["items"][1]["items"][1]);
  EXPECT_FALSE(p->allValues["gdflow.vars"].contains("original"));
  EXPECT_EQ(p->statusText, "");
}

TEST_F(ToolPanelFieldListTest, TheMarkButtonSparesSingleFieldPicksAndManyFieldsScroll) {
  ToolManifest spare = flow;
  (*spare.flow)[2].fieldList->response.reset();
  auto p = ToolPanel::makeFlow(spare, app_->runner, {});
  p->selectStep(2);
  p->set("layer", JSONValue(meuse->idText()));
  p->set("y", JSONValue("zinc"));
  const auto choices = p->layerInfos()->at(meuse->idText()).choices(*p->tools.at("gdflow.vars").param("original"));
  std::vector<std::string> names;
  for (const auto& f : choices) names.push_back(f.name);
  p->allValues["gdflow.vars"]["original"] = JSONValue(JSONValue::Array{JSONValue(names[0])});
  auto nodes = build(*p);
  fire(*containing(nodes, "button", "Mark unticked"));
  std::vector<std::string> expected;
  for (const auto& n : names) {
    if (n != names[0] && n != "zinc") expected.push_back(n);
  }
  EXPECT_EQ(strings(p->allValues["gdflow.vars"]["generated"]), expected);

  // A layer of 17 fields scrolls its section.
  const fs::path wide = home_.path() / "wide.csv";
  std::string header = "x,y", row = "1,2";
  for (int i = 0; i < 15; ++i) {
    header += ",f" + std::to_string(i);
    row += "," + std::to_string(i);
  }
  writeText(wide, header + "\n" + row + "\n" + "3,4" + row.substr(3) + "\n");
  auto layer = data::CSVImport::load(wide, "x", "y", data::CRS::fromUserInput("EPSG:28992"), std::nullopt);
  app_->document.add(layer, false);
  p->set("layer", JSONValue(layer->idText()));
  const Node rows = rowsOf(build(*p));
  EXPECT_EQ(rows["items"][2]["items"].size(), 17u);
  EXPECT_EQ(rows["items"][2]["scroll"], 260.0);
}

}  // namespace
}  // namespace kestrow::app

namespace kestrow::app {
namespace {

struct Guide : PanelGuide {
  std::vector<std::string> notes(std::int64_t step) override {
    return step == 0 ? std::vector<std::string>{"Pick **zinc**."} : std::vector<std::string>{};
  }
  std::set<std::string> framed(std::int64_t) override { return {"eco_method"}; }
  std::optional<Node> results(std::int64_t step, const UI& ui) override {
    return ui.label("guide results " + std::to_string(step), "body");
  }
};

TEST_F(ToolPanelFlowTest, AGuideAddsNotesOpensTheFoldOfAFramedParameterAndPlacesItsResults) {
  auto p = panel();
  auto guide = std::make_shared<Guide>();
  p->guide = guide;
  p->statusStep = 0;
  const auto nodes = build(*p);
  const auto boxes = all(nodes, [](const Node& n) { return n.value("k", "") == "box" && n.value("style", "") == "note"; });
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0]["items"][0], (Node{{"k", "label"}, {"text", "Pick **zinc**."}, {"style", "body"}, {"md", true}}));
  EXPECT_TRUE(p->showAdvanced);
  EXPECT_EQ(p->framedShown, std::vector<std::string>{"eco_method"});
  // The guide's node follows the status line.
  const auto status = std::find_if(nodes.begin(), nodes.end(), [](const Node& n) { return n.value("id", "") == "status"; });
  ASSERT_NE(status, nodes.end());
  EXPECT_EQ((status + 1)->value("text", ""), "guide results 0");
}

TEST_F(ToolPanelFlowTest, AdoptingARunTakesItsValuesFillsLaterStepsAndMarksItDone) {
  const auto zones = addRun("gdflow.zones", 1, {{"y", JSONValue("zinc")}},
                            {OutputRecord("strata", toolkit::OutputType::field, "outputs/strata.csv", std::nullopt)});
  auto p = panel();
  const auto layer = strataOf(zones);
  const ToolPanel::ParamValues values{{"layer", JSONValue(meuse->idText())},
                                      {"y", JSONValue("zinc")},
                                      {"cont", JSONValue(JSONValue::Array{JSONValue("elev")})}};
  const Runner::Outcome run{zones.folder, zones.record, std::nullopt, {}, {}};
  p->adopt(run, "gdflow.zones", values);
  EXPECT_EQ(p->allValues["gdflow.zones"], values);
  EXPECT_EQ(p->allValues["gdflow.detect"]["layer"], JSONValue(layer->idText()));
  EXPECT_EQ(p->outcomes.at("gdflow.zones").folder, zones.folder);
  EXPECT_FALSE(p->lastOutcome);
  EXPECT_EQ(marks(build(*p)), (std::vector<std::string>{"done", "none", "none"}));
}

TEST_F(ToolPanelFlowTest, ALastStepThatRunsNothingHasNoButtonRowAndRunDoesNothing) {
  ToolManifest quiet = flow;
  (*quiet.flow)[2].run.reset();
  auto p = ToolPanel::makeFlow(quiet, app_->runner, {});
  p->selectStep(2);
  const auto nodes = build(*p);
  EXPECT_FALSE(byId(nodes, "run"));
  EXPECT_FALSE(byId(nodes, "next"));
  EXPECT_TRUE(all(nodes, [](const Node& n) { return n.value("k", "") == "row" && n.contains("items") && !n["items"].empty() && n["items"][0].value("k", "") == "spacer" && n["items"].size() >= 2 && n["items"][1].value("id", "") != ""; }).empty());
  p->runClicked();
  EXPECT_FALSE(p->pendingRun);
  EXPECT_FALSE(app_->runner.cancelFlag);
  EXPECT_EQ(p->statusText, "");
}

// A toolset of 26 steps, each requiring the one before, all run in order:
// a step's mark asks the marks of the steps before it, so a page that marked
// each step afresh every time it was asked would take 2^26 marks. Every step
// is done, and the page is built well within a deadline of its own.
TEST_F(ToolPanelFlowTest, ALongChainOfPrerequisitesIsMarkedOncePerStep) {
  constexpr int kSteps = 26;
  std::ifstream in(kFlow);
  toolkit::Json m = toolkit::Json::parse(in);
  const toolkit::Json tool = m["tools"][0], step = m["flow"][0];
  m["tools"] = toolkit::Json::array();
  m["flow"] = toolkit::Json::array();
  const auto idOf = [](int i) { return "gdflow.s" + std::to_string(i); };
  for (int i = 0; i < kSteps; ++i) {
    toolkit::Json t = tool, s = step;
    t["id"] = idOf(i);
    t["name"] = "s" + std::to_string(i);
    if (i > 0) t["requires"] = toolkit::Json::array({idOf(i - 1)});
    s["id"] = "s" + std::to_string(i);
    s["tools"] = toolkit::Json::array({idOf(i)});
    s["run"] = idOf(i);
    m["tools"].push_back(std::move(t));
    m["flow"].push_back(std::move(s));
  }
  const fs::path file = home_.path() / "chain/tool.json";
  writeText(file, m.dump());
  flow = ToolManifest::load(file);
  for (int i = 0; i < kSteps; ++i) addRun(idOf(i), i);
  const auto p = panel();
  ASSERT_NE(p, nullptr);
  const std::vector<std::string> shown = deadlines::withinDeadline(
      "Marking a chain of 26 steps", [&] { return marks(build(*p)); }, std::chrono::seconds(30));
  EXPECT_EQ(shown, std::vector<std::string>(kSteps, "done"));
  // A run of the first step again makes every later one stale, in one build.
  addRun(idOf(0), kSteps);
  const std::vector<std::string> after = deadlines::withinDeadline(
      "Marking the chain again", [&] { return marks(build(*p)); }, std::chrono::seconds(30));
  std::vector<std::string> expected(kSteps, "stale");
  expected[0] = "done";
  EXPECT_EQ(after, expected);
}

}  // namespace
}  // namespace kestrow::app
