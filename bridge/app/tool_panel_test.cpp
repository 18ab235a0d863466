#include "app/tool_panel.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/testing_app.h"
#include "app/testing_nodes.h"
#include "data/csv_import.h"
#include "data/data_source.h"
#include "project/testing_project.h"
#include "project/timestamp.h"
#include "property.h"
#include "run/run_log.h"
#include "run/tool_catalog.h"
#include "toolkit/defaults.h"
#include "toolkit/run_values.h"

namespace kestrow::app {
namespace {

namespace fs = std::filesystem;
using project::testing::TempFolder;
using toolkit::JSONValue;
using toolkit::ToolManifest;

const fs::path kData = fs::path(KESTROW_SOURCE_DIR) / "bridge/data/testdata";
const fs::path kGolden = fs::path(KESTROW_SOURCE_DIR) / "bridge/app/testdata/tool_panel_opgd.json";

using testing::all;
using testing::byId;

std::vector<Node> ofKind(const std::vector<Node>& nodes, const std::string& kind) {
  return all(nodes, [&](const Node& n) { return n.value("k", "") == kind; });
}

std::optional<Node> withText(const std::vector<Node>& nodes, const std::string& kind, const std::string& text) {
  auto found = all(nodes, [&](const Node& n) { return n.value("k", "") == kind && n.value("text", "") == text; });
  if (found.empty()) return std::nullopt;
  return found.front();
}

// The labelled block whose head reads `label`.
std::optional<Node> block(const std::vector<Node>& nodes, const std::string& label) {
  auto found = all(nodes, [&](const Node& n) {
    return n.value("k", "") == "column" && n["items"].size() == 2 && n["items"][0].value("k", "") == "label" &&
           n["items"][0].value("style", "") == "note" && n["items"][0].value("text", "") == label;
  });
  if (found.empty()) return std::nullopt;
  return found.front();
}

std::vector<std::string> texts(const Node& popup) { return testing::popupTexts(popup); }

class ToolPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::useTestHome(home_.path());
    app_ = std::make_unique<App>(lock_, nullptr);
    fs::create_directories(home_.path() / "data");
    for (const char* name : {"meuse.csv", "nc.gpkg"}) fs::copy_file(kData / name, home_.path() / "data" / name);
    meuse = data::CSVImport::load(home_.path() / "data/meuse.csv", "x", "y", data::CRS::fromUserInput("EPSG:28992"),
                                  std::nullopt);
    nc = data::DataSource::loadVector(home_.path() / "data/nc.gpkg");
    app_->document.add(meuse, false);
    app_->document.add(nc, false);
  }

  std::vector<Node> build(ToolPanel& panel) {
    actions.removeAll();
    return panel.describe(UI{actions});
  }
  void fire(const Node& node, const std::optional<JSONValue>& value) {
    ASSERT_TRUE(node.contains("action")) << node.dump();
    EXPECT_TRUE(actions.fire(node["action"].get<std::string>(), value));
  }
  Runner& runner() { return app_->runner; }

  TempFolder home_;
  std::mutex lock_;
  std::unique_ptr<App> app_;
  UIActions actions;
  std::shared_ptr<data::Layer> meuse, nc;
};

// ---- the opgd form on the meuse points ----

TEST_F(ToolPanelTest, OpgdFormShowsEveryControlAndWritesTheValuesTheRunUses) {
  const auto opgd = run::ToolCatalog::tool("opgd");
  ASSERT_TRUE(opgd);
  auto panel = ToolPanel::make(*opgd, runner(), {});
  const std::vector<Node> fresh = build(*panel);

  // Header: the summary and the citation box; then the layer popup sorted by
  // name, the fields asking for a layer, the defaults and the fold.
  ASSERT_GE(fresh.size(), 3u);
  EXPECT_EQ(fresh[0]["k"], "label");
  EXPECT_EQ(fresh[0]["style"], "note");
  EXPECT_EQ(fresh[1]["k"], "box");
  EXPECT_EQ(fresh[1]["style"], "citation");
  EXPECT_EQ(fresh[1]["color"], "#ff7f00");
  auto layer = byId(fresh, "param:layer");
  ASSERT_TRUE(layer);
  EXPECT_EQ(texts(*layer), (std::vector<std::string>{"Choose…", "meuse", "nc"}));
  EXPECT_EQ((*layer)["selected"], 0);
  EXPECT_TRUE(withText(fresh, "label", "Choose a layer first."));
  EXPECT_EQ((*byId(fresh, "param:itv.lo"))["text"], "3");
  EXPECT_EQ((*byId(fresh, "param:itv.hi"))["text"], "7");
  auto fold = byId(fresh, "advanced");
  ASSERT_TRUE(fold);
  EXPECT_EQ((*fold)["text"], "\u25B8 Advanced");
  EXPECT_FALSE(byId(fresh, "param:eco_method"));
  EXPECT_EQ(fresh[fresh.size() - 1], (Node{{"k", "label"}, {"text", ""}, {"style", "note"}, {"id", "status"}}));
  const Node runRow = fresh[fresh.size() - 2];
  EXPECT_EQ(runRow["items"][0]["k"], "spacer");
  EXPECT_EQ(runRow["items"][1]["id"], "run");
  EXPECT_EQ(runRow["items"][1]["enabled"], true);

  fire(*layer, 1);  // meuse
  const std::string meuseId = meuse->idText();
  EXPECT_EQ(panel->allValues["opgd"]["layer"], JSONValue(meuseId));
  auto chosen = build(*panel);
  fire(*byId(chosen, "advanced"), std::nullopt);
  const std::vector<Node> open = build(*panel);

  // The y popup offers the numeric fields; om has two missing values.
  auto y = byId(open, "param:y");
  ASSERT_TRUE(y);
  const auto items = texts(*y);
  EXPECT_EQ(items.front(), "Choose…");
  const auto om = std::find(items.begin(), items.end(), "om (2 missing)");
  ASSERT_NE(om, items.end());
  EXPECT_EQ((*y)["tips"][om - items.begin()], "om");
  // 9 fields or more get All and None above their boxes.
  auto cat = block(open, "Categorical factors");
  ASSERT_TRUE(cat) << "label of cat";
  const Node& catControl = (*cat)["items"][1];
  ASSERT_EQ(catControl["items"][0]["k"], "row");
  EXPECT_EQ(catControl["items"][0]["items"][0]["text"], "All");
  EXPECT_EQ(catControl["items"][0]["items"][1]["text"], "None");
  EXPECT_EQ(catControl["items"].size(), 1u + 14u);  // every field of meuse, the coordinates included
  EXPECT_EQ((*byId(open, "advanced"))["text"], "\u25BE Advanced");
  ASSERT_TRUE(byId(open, "param:eco_method"));
  // The advanced controls follow the fold button.
  std::size_t foldAt = 0, ecoAt = 0;
  for (std::size_t i = 0; i < open.size(); ++i) {
    if (byId({open[i]}, "advanced")) foldAt = i;
    if (byId({open[i]}, "param:eco_method")) ecoAt = i;
  }
  EXPECT_LT(foldAt, ecoAt);

  // The golden of both forms guards the whole node trees.
  const Node both = testing::unwritten({{"fresh", fresh}, {"meuse", open}});
  if (const char* w = std::getenv("KESTROW_WRITE_GOLDEN"); w && std::string(w) == "1") {
    fs::create_directories(kGolden.parent_path());
    std::ofstream(kGolden) << both.dump(1) << "\n";
  }
  std::ifstream in(kGolden);
  ASSERT_TRUE(in) << kGolden;
  EXPECT_EQ(Node::parse(in), both);

  // y, two continuous and one categorical variable; then meuse again keeps
  // them, and no layer drops them with a note that says so.
  const auto zinc = std::find(items.begin(), items.end(), "zinc") - items.begin();
  fire(*y, static_cast<int>(zinc));
  fire(*withText(ofKind({*block(open, "Continuous factors")}, "checkbox"), "checkbox", "elev"), true);
  auto again = build(*panel);
  fire(*withText(ofKind({*block(again, "Continuous factors")}, "checkbox"), "checkbox", "dist"), true);
  again = build(*panel);
  fire(*withText(ofKind({*block(again, "Categorical factors")}, "checkbox"), "checkbox", "soil"), true);
  ToolPanel::ParamValues values = panel->allValues["opgd"];
  EXPECT_EQ(values["y"], JSONValue("zinc"));
  EXPECT_EQ(values["cont"], JSONValue(JSONValue::Array{"elev", "dist"}));
  EXPECT_EQ(values["cat"], JSONValue(JSONValue::Array{"soil"}));
  const auto layers = *panel->layerInfos();
  EXPECT_TRUE(toolkit::errors(toolkit::validate(*opgd, panel->resolved(*opgd), layers)).empty())
      << "the values validate as the run will see them";

  again = build(*panel);
  fire(*byId(again, "param:layer"), 1);
  EXPECT_EQ(panel->allValues["opgd"], values) << "the layer chosen again names the same fields";
  // The status line of a run no longer describes an edited form.
  panel->statusText = "Done in 2.0 s.";
  fire(*byId(build(*panel), "param:layer"), 0);
  EXPECT_EQ(panel->allValues["opgd"], ToolPanel::ParamValues{});
  const toolkit::LocalizedText cleared =
      toolkit::L("morvex.toolpanel.layer_changed_fields_cleared.7d21c4", {{"label", opgd->param("layer")->label}});
  EXPECT_EQ(panel->statusText, cleared.text());
  EXPECT_EQ(panel->statusText.text().zh(), cleared.zh());
  // With nothing chosen on it, a layer changes without a note.
  fire(*byId(build(*panel), "param:layer"), 1);
  EXPECT_EQ(panel->statusText, "");
}

// A form saved with choices its lists now leave out (text among the
// continuous factors, a field read again as text): no box shows them, yet
// the run would have used them. The choices lose them, the run validates
// on what the form shows, and the status line names them with their list
// until the next edit.
TEST_F(ToolPanelTest, ASavedChoiceOfAFieldNoLongerOfferedIsDroppedWithANote) {
  const auto opgd = run::ToolCatalog::tool("opgd");
  ASSERT_TRUE(opgd);
  auto panel = ToolPanel::make(*opgd, runner(), {{"layer", JSONValue(meuse->idText())},
                                                 {"y", JSONValue("zinc")},
                                                 {"cont", JSONValue(JSONValue::Array{"dist", "landuse", "elev"})}});
  const std::vector<Node> shown = build(*panel);
  auto cont = block(shown, "Continuous factors");
  ASSERT_TRUE(cont);
  std::vector<std::string> ticked;
  for (const Node& box : ofKind({*cont}, "checkbox"))
    if (box.value("on", false)) ticked.push_back(box.value("text", ""));
  EXPECT_EQ(ticked, (std::vector<std::string>{"elev", "dist"}));
  EXPECT_EQ(panel->allValues["opgd"]["cont"], JSONValue(JSONValue::Array{"dist", "elev"}));
  const toolkit::LocalizedText said =
      toolkit::L("morvex.toolpanel.choice_no_longer_offered_one.d4f8ea",
                 {{"label", opgd->param("cont")->label}, {"names", toolkit::LocalizedText::same("\u201clanduse\u201d")}});
  EXPECT_EQ(panel->statusText, said.text());
  EXPECT_EQ(panel->statusText.text().zh(), said.zh());
  EXPECT_EQ(*byId(shown, "status"), (Node{{"k", "label"}, {"text", said.text()}, {"style", "note"}, {"id", "status"}}));
  const auto layers = *panel->layerInfos();
  EXPECT_TRUE(toolkit::errors(toolkit::validate(*opgd, panel->resolved(*opgd), layers)).empty());
  // Said once: the next build has nothing to drop, and an edit clears it.
  build(*panel);
  EXPECT_EQ(panel->statusText, said.text());
  fire(*withText(ofKind({*block(build(*panel), "Continuous factors")}, "checkbox"), "checkbox", "om (2 missing)"), true);
  EXPECT_EQ(panel->statusText, "");
}

TEST_F(ToolPanelTest, ARunInProgressShowsProgressCancelAndADisabledRun) {
  auto panel = ToolPanel::make(*run::ToolCatalog::tool("opgd"), runner(), {});
  runner().cancelFlag = std::make_shared<GenerationBox>(0);
  const auto nodes = build(*panel);
  const Node row = nodes[nodes.size() - 2];
  ASSERT_EQ(row["items"].size(), 3u);
  EXPECT_EQ(row["items"][0], (Node{{"k", "progress"}, {"id", "progress"}}));
  EXPECT_EQ(row["items"][1]["id"], "cancel");
  EXPECT_EQ(row["items"][1]["text"], "Cancel");
  EXPECT_EQ(row["items"][2]["enabled"], false);
  runner().cancelFlag.reset();
}

// ---- one parameter of every type ----

const char* kFixture = R"({
  "schema": "kestrow.tool/1", "id": "fixture", "name": "fixture", "title": {"en": "Fixture", "zh": "样例"},
  "coords": "projected",
  "params": [
    {"id": "layer", "type": "layer", "label": {"en": "Layer", "zh": "图层"}},
    {"id": "field", "type": "field", "label": {"en": "Field", "zh": "字段"}, "of": "layer", "optional": true},
    {"id": "fields", "type": "fields", "label": {"en": "Fields", "zh": "字段组"}, "of": "layer"},
    {"id": "number", "type": "number", "label": {"en": "Number", "zh": "数"}, "unit": {"en": "m", "zh": "米"}},
    {"id": "count", "type": "int", "label": {"en": "Count", "zh": "个数"},
     "labelIf": [{"when": {"number": 5}, "label": {"en": "Count of five", "zh": "五个"}}]},
    {"id": "range", "type": "intRange", "label": {"en": "Range", "zh": "范围"}, "default": [1, 5]},
    {"id": "list", "type": "numberList", "label": {"en": "List", "zh": "列表"}, "default": [1, 2.5]},
    {"id": "pick", "type": "choice", "label": {"en": "Pick", "zh": "选"}, "default": "a",
     "choices": ["a", "b", {"value": "secret", "hidden": true}]},
    {"id": "many", "type": "multichoice", "label": {"en": "Many", "zh": "多选"},
     "choices": ["p", "q", {"value": "r", "hidden": true}]},
    {"id": "flag", "type": "bool", "label": {"en": "Flag", "zh": "开关"}},
    {"id": "compute_crs", "type": "crs", "label": {"en": "Projection", "zh": "投影"}, "whenGeographic": true,
     "help": {"en": "Only for geographic layers.", "zh": "仅用于地理坐标图层。"}},
    {"id": "seed", "type": "seed", "label": {"en": "Seed", "zh": "种子"}, "randomizable": true, "default": 42},
    {"id": "file", "type": "file", "label": {"en": "File", "zh": "文件"}, "default": {"fn": "test.nothing"}},
    {"id": "plain", "type": "file", "label": {"en": "Plain file", "zh": "文件二"}},
    {"id": "adv", "type": "number", "label": {"en": "Advanced number", "zh": "高级数"}, "advanced": true},
    {"id": "secret", "type": "number", "label": {"en": "Secret", "zh": "秘密"}, "hidden": true},
    {"id": "tableOnly", "type": "field", "label": {"en": "Table field", "zh": "表字段"}, "of": "layer",
     "whenTable": true, "optional": true}
  ]
})";

// Each case starts with the built-in default functions only, so the
// fixture's own is registered for every case that reads it.
ToolManifest fixture() {
  toolkit::DefaultFunctions::register_(
      "test.nothing", [](const toolkit::JSONObject&, const toolkit::DefaultContext&) { return std::nullopt; });
  return ToolManifest::decode(kFixture);
}

// A point layer of three numeric fields a, b, c.
std::shared_ptr<data::Layer> threeFields() {
  std::vector<data::Field> fields;
  std::vector<std::optional<std::vector<double>>> numeric;
  for (const char* name : {"a", "b", "c"}) {
    data::Field f;
    f.name = name;
    f.kind = data::Field::Kind::real;
    fields.push_back(f);
    numeric.push_back(std::vector<double>{1, 2});
  }
  std::vector<data::Feature> features(2);
  for (int i = 0; i < 2; ++i) {
    features[i].parts = {{data::Point{1000.0 * i, 0}}};
    features[i].bbox = data::Rect{1000.0 * i, 0, 0, 0};
  }
  const std::vector<std::vector<std::string>> attributes{{"1", "1", "1"}, {"2", "2", "2"}};
  auto content = std::make_shared<data::VectorData>(data::GeometryKind::point, fields, features, attributes, numeric);
  return data::Layer::make("abc", "/data/abc.gpkg", std::nullopt, "GPKG", data::CRS::fromUserInput("EPSG:28992"),
                           content, data::Rect{0, 0, 1000, 0});
}

TEST_F(ToolPanelTest, EveryParameterTypeStoresTheValueItsControlShows) {
  auto abc = threeFields();
  app_->document.add(abc, false);
  auto table = data::CSVImport::loadTable(home_.path() / "data/meuse.csv");
  table->setName("meuse table");
  app_->document.add(table, false);
  auto panel = ToolPanel::make(fixture(), runner(), {});
  auto nodes = build(*panel);
  const auto values = [&] { return panel->allValues["fixture"]; };

  // Layer popup: by code point, so "meuse table" follows "meuse".
  EXPECT_EQ(texts(*byId(nodes, "param:layer")),
            (std::vector<std::string>{"Choose…", "abc", "meuse", "meuse table", "nc"}));
  EXPECT_FALSE(byId(nodes, "param:secret")) << "hidden";
  EXPECT_FALSE(byId(nodes, "param:tableOnly")) << "no table chosen";
  EXPECT_FALSE(byId(nodes, "param:compute_crs")) << "no geographic layer chosen";
  EXPECT_FALSE(byId(nodes, "param:adv")) << "folded";
  // The number box with its unit.
  auto numberBlock = block(nodes, "Number");
  ASSERT_TRUE(numberBlock);
  EXPECT_EQ((*numberBlock)["items"][1],
            (Node{{"k", "row"},
                  {"items",
                   {{{"k", "text"}, {"text", ""}, {"width", 80.0}, {"action", (*byId(nodes, "param:number"))["action"]},
                     {"id", "param:number"}},
                    {{"k", "label"}, {"text", "m"}, {"style", "tertiary"}},
                    {{"k", "spacer"}}}},
                  {"spacing", 8.0}}));

  // Number boxes: what each typed text stores, and what the next build shows
  // (a text that is no number stays in its box, which the form's message
  // quotes).
  struct Typed {
    std::string text;
    JSONValue stored;
    std::string shown;
  };
  const std::vector<Typed> typed = {
      {" 12 ", JSONValue(12.0), "12"},        {"", JSONValue(nullptr), ""},      {"abc", JSONValue("abc"), "abc"},
      {"1e999", JSONValue("1e999"), "1e999"}, {"inf", JSONValue("inf"), "inf"}, {"nan", JSONValue("nan"), "nan"},
      {"0x10", JSONValue("0x10"), "0x10"},    {"\t-0.5e1 ", JSONValue(-5.0), "-5"},
  };
  for (const auto& t : typed) {
    fire(*byId(nodes, "param:number"), JSONValue(t.text));
    EXPECT_EQ(values()["number"], t.stored) << t.text;
    nodes = build(*panel);
    EXPECT_EQ((*byId(nodes, "param:number"))["text"], t.shown) << t.text;
  }
  // A label that depends on the values.
  fire(*byId(nodes, "param:number"), JSONValue("5"));
  nodes = build(*panel);
  EXPECT_TRUE(block(nodes, "Count of five"));

  // Range boxes: an end that does not read is kept as typed (the check
  // refuses it, quoted), never dropped for the old value.
  EXPECT_EQ((*byId(nodes, "param:range.lo"))["text"], "1");
  fire(*byId(nodes, "param:range.lo"), JSONValue("x"));
  EXPECT_EQ(values()["range"], JSONValue(JSONValue::Array{JSONValue("x"), JSONValue(5.0)}));
  nodes = build(*panel);
  EXPECT_EQ((*byId(nodes, "param:range.lo"))["text"], "x");
  fire(*byId(nodes, "param:range.lo"), JSONValue(" 2 "));
  EXPECT_EQ(values()["range"], JSONValue(JSONValue::Array{2.0, 5.0}));
  nodes = build(*panel);
  fire(*byId(nodes, "param:range.hi"), JSONValue("inf"));
  EXPECT_EQ(values()["range"], JSONValue(JSONValue::Array{JSONValue(2.0), JSONValue("inf")}));

  // Number list: the text as typed; emptied, the default again.
  EXPECT_EQ((*byId(nodes, "param:list"))["text"], "1, 2.5");
  fire(*byId(nodes, "param:list"), JSONValue("1 2 3"));
  EXPECT_EQ(values()["list"], JSONValue("1 2 3"));
  nodes = build(*panel);
  fire(*byId(nodes, "param:list"), JSONValue(""));
  EXPECT_FALSE(values().count("list"));

  // Choice: the hidden choice only while it is the value; indexes outside
  // the built list, negative ones included, are ignored.
  auto pick = byId(nodes, "param:pick");
  EXPECT_EQ(texts(*pick), (std::vector<std::string>{"a", "b"}));
  for (const JSONValue& bad : {JSONValue(2), JSONValue(-1), JSONValue("1"), JSONValue(1e300)}) {
    fire(*pick, bad);
    EXPECT_FALSE(values().count("pick")) << bad.jsonText();
  }
  fire(*pick, 1);
  EXPECT_EQ(values()["pick"], JSONValue("b"));
  panel->set("pick", JSONValue("secret"));
  nodes = build(*panel);
  EXPECT_EQ(texts(*byId(nodes, "param:pick")), (std::vector<std::string>{"a", "b", "secret"}));
  EXPECT_EQ((*byId(nodes, "param:pick"))["selected"], 2);

  // Multichoice: hidden choices listed; the stored list in manifest order.
  auto manyBoxes = ofKind({*block(nodes, "Many")}, "checkbox");
  ASSERT_EQ(manyBoxes.size(), 3u);
  fire(manyBoxes[1], true);
  nodes = build(*panel);
  fire(ofKind({*block(nodes, "Many")}, "checkbox")[0], true);
  EXPECT_EQ(values()["many"], JSONValue(JSONValue::Array{"p", "q"}));

  // Bool.
  fire(ofKind({*block(nodes, "Flag")}, "checkbox")[0], true);
  EXPECT_EQ(values()["flag"], JSONValue(true));

  // Fields: the third, then the first field gives [first, third].
  nodes = build(*panel);
  fire(*byId(nodes, "param:layer"), 1);  // abc
  nodes = build(*panel);
  auto abcBoxes = ofKind({*block(nodes, "Fields")}, "checkbox");
  ASSERT_EQ(abcBoxes.size(), 3u);
  EXPECT_EQ((*block(nodes, "Fields"))["items"][1]["k"], "column") << "no All and None below 9 fields";
  fire(abcBoxes[2], true);
  nodes = build(*panel);
  fire(ofKind({*block(nodes, "Fields")}, "checkbox")[0], true);
  EXPECT_EQ(values()["fields"], JSONValue(JSONValue::Array{"a", "c"}));
  nodes = build(*panel);
  EXPECT_EQ(texts(*byId(nodes, "param:field")).front(), "None") << "optional field";

  // A table shows the whenTable field, whose first item is Choose again;
  // choosing a point layer hides it on the next reply.
  fire(*byId(nodes, "param:layer"), 3);  // meuse table
  nodes = build(*panel);
  auto tableOnly = byId(nodes, "param:tableOnly");
  ASSERT_TRUE(tableOnly);
  EXPECT_EQ(texts(*tableOnly).front(), "Choose…");
  fire(*byId(nodes, "param:layer"), 2);  // meuse points
  nodes = build(*panel);
  EXPECT_FALSE(byId(nodes, "param:tableOnly"));

  // Item 0 removes the layer.
  fire(*byId(nodes, "param:layer"), 0);
  EXPECT_FALSE(values().count("layer"));

  // The advanced fold.
  fire(*byId(nodes, "advanced"), std::nullopt);
  nodes = build(*panel);
  EXPECT_TRUE(byId(nodes, "param:adv"));

  // A panel that is gone leaves its actions without effect.
  const auto flagBox = ofKind({*block(nodes, "Flag")}, "checkbox")[0];
  panel.reset();
  fire(flagBox, false);
}

TEST_F(ToolPanelTest, LayersOfEqualNamesKeepTheirDocumentOrderInThePopup) {
  // Layer ids are random: the order among equal names must not follow them.
  std::vector<std::shared_ptr<data::Layer>> twins;
  for (int i = 0; i < 6; ++i) {
    twins.push_back(threeFields());
    twins.back()->setName("twin");
    app_->document.add(twins.back(), false);
  }
  // New layers go on top of the map, so document order is the reverse.
  std::vector<std::string> documentOrder;
  for (const auto& layer : app_->document.layers()) {
    if (layer->name() == "twin") documentOrder.push_back(layer->idText());
  }
  ASSERT_EQ(documentOrder.front(), twins.back()->idText());
  auto panel = ToolPanel::make(fixture(), runner(), {});
  for (std::size_t i = 0; i < documentOrder.size(); ++i) {
    auto popup = byId(build(*panel), "param:layer");
    // Of no file to tell them apart, each by its place among its name.
    const std::vector<std::string> items = texts(*popup);
    ASSERT_EQ(items.size(), 9u);
    for (std::size_t k = 0; k < 6; ++k) {
      EXPECT_EQ(items[3 + k], toolkit::L("kestrowbridge.layertitles.layer_among_its_name.8c1f07",
                                {{"layer", "twin"}, {"place", std::to_string(k + 1)}, {"count", "6"}})
                                  .text());
    }
    fire(*popup, static_cast<int>(3 + i));  // after Choose, meuse and nc
    EXPECT_EQ(panel->allValues["fixture"]["layer"], JSONValue(documentOrder[i])) << i;
  }
}

TEST_F(ToolPanelTest, LabelledBlocksCarryTheHelpAsTipAndFrameWhatTheGuidePointsAt) {
  auto panel = ToolPanel::make(fixture(), runner(), {});
  panel->ui.emplace(UI{actions});
  panel->framed = {"b", "c"};
  panel->addLabelled("Plain", "", ToolPanel::label("x"), {"a"});
  panel->addLabelled("Helped", "Some help.", ToolPanel::label("y"), {"a", "c", "b"});
  ASSERT_EQ(panel->view.size(), 2u);
  EXPECT_EQ(panel->view[0], (Node{{"k", "column"},
                                  {"items",
                                   {{{"k", "label"}, {"text", "Plain"}, {"style", "note"}},
                                    {{"k", "label"}, {"text", "x"}, {"style", "tertiary"}}}},
                                  {"spacing", 3.0}}));
  EXPECT_EQ(panel->view[1]["k"], "box");
  EXPECT_EQ(panel->view[1]["style"], "framed");
  EXPECT_EQ(panel->view[1]["items"][0]["items"][0]["tip"], "Some help.");
  EXPECT_EQ(panel->framedShown, (std::vector<std::string>{"c", "b"}));
}

TEST(ToolPanelNum, WholeNumbersAsDigitsOthersAsShortestRoundTrip) {
  struct Case {
    double x;
    std::string text;
  };
  const std::vector<Case> cases = {
      {3, "3"},           {-2, "-2"},  {999999999999999.0, "999999999999999"},
      {2.5, "2.5"},       {1e15, "1e+15"}, {0.1, "0.1"},
      {1e-7, "1e-07"}, {0.125, "0.125"}, {4.9e-324, "5e-324"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToolPanel::num(c.x), c.text);
    const auto back = ToolPanel::decimal(ToolPanel::num(c.x));
    ASSERT_TRUE(back) << c.text;
    EXPECT_EQ(std::memcmp(&*back, &c.x, sizeof(double)), 0) << c.text << " reads back as the same double";
  }
  // A negative zero is shown and read as 0, as the checks' messages say it.
  EXPECT_EQ(ToolPanel::num(-0.0), "0");
  for (const char* zero : {"-0", "-0.0", "-0e5", "0"}) {
    const auto read = ToolPanel::decimal(zero);
    ASSERT_TRUE(read) << zero;
    EXPECT_FALSE(std::signbit(*read)) << zero;
  }
}

TEST(ToolPanelNum, OnlyFiniteDecimalLiteralsRead) {
  const std::vector<std::pair<std::string, double>> reads = {
      {"12", 12}, {"-0.5", -0.5}, {"1e3", 1000}, {"+4", 4}, {".5", 0.5}, {"5.", 5}, {"1E-2", 0.01}, {"-1.5e+2", -150}};
  for (const auto& [text, value] : reads) EXPECT_EQ(ToolPanel::decimal(text), std::optional<double>(value)) << text;
  // Nearer 0 than any double is no 0 the user wrote: kept as typed, as a
  // number past the range is.
  for (const char* text : {"", " 12", "12 ", "1 2", "0x10", "inf", "-inf", "nan", "1e999", "-1e999", "1e", "e5", "--1",
                           "+-1", ".", "1.2.3", "1,5", "infinity", "1e+", "1e-400", "-1e-400", "0.5e-330",
                           "0.0001e-321"}) {
    EXPECT_FALSE(ToolPanel::decimal(text)) << text;
  }
}

// ---- seeds, files and projection help ----

TEST_F(ToolPanelTest, SeedsAreFixedUntilSwitchedAndKeepTheLastDrawnSeedWhenFixedAgain) {
  auto panel = ToolPanel::make(fixture(), runner(), {});
  auto nodes = build(*panel);
  const auto seedRow = [&](const std::vector<Node>& n) { return (*block(n, "Seed"))["items"][1]; };
  Node row = seedRow(nodes);
  EXPECT_EQ(row["k"], "row");
  EXPECT_EQ(row["spacing"], 6.0);
  EXPECT_EQ(texts(row["items"][0]), (std::vector<std::string>{"Fixed", "Random"}));
  EXPECT_EQ(row["items"][0]["selected"], 0);
  EXPECT_EQ(row["items"][1]["text"], "42");
  EXPECT_EQ(row["items"][1]["width"], 90.0);

  // Random, then fixed before any draw: the box is unchanged.
  fire(row["items"][0], 1);
  EXPECT_EQ(panel->randomSeeds, (std::set<std::string>{"fixture.seed"}));
  nodes = build(*panel);
  Node random = seedRow(nodes);
  EXPECT_EQ(random["k"], "column");
  EXPECT_EQ(random["items"][0]["items"][0]["selected"], 1);
  EXPECT_EQ(random["items"][1], (Node{{"k", "label"}, {"text", "Drawn when Run is pressed."}, {"style", "note"}}));
  EXPECT_FALSE(byId(nodes, "param:seed")) << "a random seed shows no box";
  fire(random["items"][0]["items"][0], 0);
  EXPECT_FALSE(panel->allValues["fixture"].count("seed"));
  EXPECT_EQ(seedRow(build(*panel))["items"][1]["text"], "42");

  // Random with a drawn seed; 2 names neither item and changes nothing,
  // fixed keeps the drawn seed.
  fire(seedRow(build(*panel))["items"][0], 1);
  panel->lastDrawn["fixture.seed"] = 1234567;
  nodes = build(*panel);
  EXPECT_EQ(seedRow(nodes)["items"][1]["text"], "Drawn when Run is pressed. Last: 1234567.");
  fire(seedRow(nodes)["items"][0]["items"][0], 2);
  EXPECT_FALSE(panel->randomSeeds.empty());
  nodes = build(*panel);
  panel->statusText = "Done in 1.0 s.";
  fire(seedRow(nodes)["items"][0]["items"][0], 0);
  EXPECT_TRUE(panel->randomSeeds.empty());
  EXPECT_EQ(panel->allValues["fixture"]["seed"], JSONValue(1234567));
  EXPECT_EQ(panel->statusText, "");
  nodes = build(*panel);
  EXPECT_EQ(seedRow(nodes)["items"][1]["text"], "1234567");
  // The seed box reads as a number box does.
  fire(seedRow(nodes)["items"][1], JSONValue(" 7 "));
  EXPECT_EQ(panel->allValues["fixture"]["seed"], JSONValue(7));
  // A text that is no number stays in the box the message will quote.
  fire(seedRow(build(*panel))["items"][1], JSONValue("seven"));
  EXPECT_EQ(panel->allValues["fixture"]["seed"], JSONValue("seven"));
  EXPECT_EQ(seedRow(build(*panel))["items"][1]["text"], "seven");
}

TEST_F(ToolPanelTest, AGuidedPanelShowsTheSeedAsAPlainNumberBox) {
  struct Guide : PanelGuide {
    std::vector<std::string> notes(std::int64_t) override { return {}; }
    std::set<std::string> framed(std::int64_t) override { return {}; }
    std::optional<Node> results(std::int64_t, const UI&) override { return std::nullopt; }
  };
  auto guide = std::make_shared<Guide>();
  auto panel = ToolPanel::make(fixture(), runner(), {});
  panel->guide = guide;
  auto box = byId(build(*panel), "param:seed");
  ASSERT_TRUE(box);
  EXPECT_EQ((*box)["width"], 80.0);
  guide.reset();
  EXPECT_EQ((*byId(build(*panel), "param:seed"))["width"], 90.0);
}

TEST(ToolPanelSeed, DrawsLieInOneToTwoToTheThirtyOneMinusOne) {
  std::set<std::int64_t> seen;
  bool upperHalf = false;
  for (int i = 0; i < 10000; ++i) {
    const std::int64_t s = ToolPanel::drawSeed();
    ASSERT_GE(s, 1);
    ASSERT_LE(s, 2147483647);
    upperHalf = upperHalf || s >= (std::int64_t{1} << 30);
    seen.insert(s);
  }
  EXPECT_TRUE(upperHalf) << "the 31st bit is drawn";
  EXPECT_GT(seen.size(), 9990u);
}

TEST_F(ToolPanelTest, FileControlsNameTheFileAndOfferTheDefaultOnlyOverAUserFile) {
  // A run of the open project, whose outputs are not the user's files.
  const auto date = project::Timestamp::Seconds(std::chrono::seconds(1700000000));
  const fs::path runFolder = app_->workspace.bundle().makeRunFolder("fixture", date);
  app_->workspace.writeRun(project::RunRecord(project::RunRecord::Tool("fixture", "1"),
                                              project::RunRecord::EngineInfo(toolkit::Engine::Kind::morvexcore,
                                                                             "fixture", std::nullopt),
                                              date, 1, project::RunRecord::Status::ok, {}, {}, {}),
                           runFolder);
  const std::string runFile = (runFolder / "outputs" / "catalogue.csv").string();

  auto panel = ToolPanel::make(fixture(), runner(), {});
  const toolkit::Param& file = *panel->tool.param("file");
  EXPECT_EQ(panel->fileText(file, JSONValue()).text, "No file");
  EXPECT_EQ(panel->fileText(file, JSONValue("")).text, "No file");
  EXPECT_EQ(panel->fileText(file, JSONValue("/x/y/soils.csv")).text, "soils.csv");

  const auto control = [&](const std::string& label) { return (*block(build(*panel), label))["items"][1]; };
  Node c = control("File");
  ASSERT_EQ(c["items"].size(), 2u) << "no user value: no default button";
  EXPECT_EQ(c["items"][0], (Node{{"k", "label"}, {"text", "No file"}, {"style", "body"}}));
  EXPECT_EQ(c["items"][1]["dialog"], "open");
  EXPECT_EQ(c["items"][1]["filters"], Node::array());
  // The chosen path is stored absolute and lexically normal; an empty path
  // is ignored.
  fire(c["items"][1], JSONValue("/x/y/../z/./soils.csv"));
  EXPECT_EQ(panel->allValues["fixture"]["file"], JSONValue("/x/z/soils.csv"));
  fire(control("File")["items"][1], JSONValue(""));
  EXPECT_EQ(panel->allValues["fixture"]["file"], JSONValue("/x/z/soils.csv"));
  fire(control("File")["items"][1], JSONValue("rel/soils.csv"));
  EXPECT_EQ(panel->allValues["fixture"]["file"], JSONValue((fs::current_path() / "rel/soils.csv").string()));

  c = control("File");
  ASSERT_EQ(c["items"].size(), 3u);
  EXPECT_EQ(c["items"][0]["text"], "soils.csv");
  EXPECT_EQ(c["items"][2]["text"], "Use the Default");
  fire(c["items"][2], std::nullopt);
  EXPECT_FALSE(panel->allValues["fixture"].count("file"));

  // A run's file, and a parameter without a default function: no button.
  panel->set("file", JSONValue(runFile));
  EXPECT_EQ(control("File")["items"].size(), 2u);
  panel->set("plain", JSONValue("/x/y/soils.csv"));
  EXPECT_EQ(control("Plain file")["items"].size(), 2u);
}

TEST_F(ToolPanelTest, ProjectionHelpOffersTheSuggestionForGeographicLayers) {
  auto panel = ToolPanel::make(fixture(), runner(), {});
  auto nodes = build(*panel);
  fire(*byId(nodes, "param:layer"), 2);  // nc, longitude and latitude
  nodes = build(*panel);
  ASSERT_TRUE(byId(nodes, "param:compute_crs")) << "shown for a geographic layer";
  const auto suggested = panel->layerInfos()->at(nc->idText()).suggestedCRS;
  ASSERT_TRUE(suggested);
  std::size_t at = 0;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (byId({nodes[i]}, "param:compute_crs")) at = i;
  }
  EXPECT_EQ(nodes[at + 1], (Node{{"k", "label"}, {"text", "Only for geographic layers."}, {"style", "note"}}));
  const Node use = nodes[at + 2]["items"][0];
  EXPECT_EQ(use["text"], "Use Albers centred on the study area");
  fire(use, std::nullopt);
  EXPECT_EQ(panel->allValues["fixture"]["compute_crs"], JSONValue(*suggested));
  nodes = build(*panel);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (byId({nodes[i]}, "param:compute_crs")) at = i;
  }
  EXPECT_EQ((*byId(nodes, "param:compute_crs"))["text"], *suggested);
  EXPECT_FALSE(withText(nodes, "button", "Use Albers centred on the study area")) << "the value is the suggestion";

  // Driven directly, as a form with other layers would: meuse (projected)
  // gets only the help label; a geographic layer too wide for advice gets
  // the note.
  std::vector<data::Feature> features(2);
  const double lon[2] = {-170, 170};
  for (int i = 0; i < 2; ++i) {
    features[i].parts = {{data::Point{lon[i], 10}}};
    features[i].bbox = data::Rect{lon[i], 10, 0, 0};
  }
  auto wide = data::Layer::make(
      "wide", "/data/wide.gpkg", std::nullopt, "GPKG", data::CRS::fromUserInput("EPSG:4326"),
      std::make_shared<data::VectorData>(data::GeometryKind::point, std::vector<data::Field>{}, features,
                                         std::vector<std::vector<std::string>>(2),
                                         std::vector<std::optional<std::vector<double>>>{}),
      data::Rect{-170, 10, 340, 0});
  app_->document.add(wide, false);
  const toolkit::Param& crs = *panel->tool.param("compute_crs");
  struct Case {
    std::string layer;
    std::vector<std::string> after;
  };
  const std::vector<Case> cases = {
      {meuse->idText(), {"Only for geographic layers."}},
      {wide->idText(),
       {"Only for geographic layers.",
        "No Albers projection is suggested: the geographic layers cover too wide an area. Enter a projected coordinate "
        "system."}},
  };
  for (const auto& c : cases) {
    actions.removeAll();
    panel->ui.reset();
    panel->ui.emplace(UI{actions});
    panel->view.clear();
    panel->addCRSHelp(crs, {{"layer", JSONValue(c.layer)}});
    ASSERT_EQ(panel->view.size(), c.after.size());
    for (std::size_t i = 0; i < c.after.size(); ++i) {
      EXPECT_EQ(panel->view[i], (Node{{"k", "label"}, {"text", c.after[i]}, {"style", "note"}}));
    }
  }
}

// ---- header and citations ----

ToolManifest cited(std::optional<toolkit::ToolCategory> category, std::vector<toolkit::Citation> citations) {
  ToolManifest m("cited", "cited", toolkit::LocalizedText::pair("Cited tool", "引用工具"), category, std::nullopt,
                 std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  m.citation = std::move(citations);
  return m;
}

TEST_F(ToolPanelTest, CitationBoxEscapesTextsEncodesDOIsAndColoursByCategory) {
  const auto boxOf = [&](const ToolManifest& tool) {
    auto panel = ToolPanel::make(tool, runner(), {});
    actions.removeAll();
    panel->ui.emplace(UI{actions});
    return panel->citationBox();
  };
  EXPECT_FALSE(boxOf(cited(toolkit::ToolCategory::pattern, {})));
  ToolManifest none = cited(std::nullopt, {});
  none.citation.reset();
  EXPECT_FALSE(boxOf(none));

  const std::string doi = "10.1002/(SICI)1097-4636(199709)36:4<566::AID-JBM14>3.0.CO;2-#";
  const std::vector<toolkit::Citation> citations = {
      {"Wang_1 [2010] <GD> #3 (x) a\\b", doi, std::nullopt},
      {"Plain.", std::nullopt, "https://example.org"},
  };
  auto box = boxOf(cited(toolkit::ToolCategory::heterogeneity, citations));
  ASSERT_TRUE(box);
  EXPECT_EQ((*box)["style"], "citation");
  EXPECT_EQ((*box)["color"], "#ff7f00");
  const Node& items = (*box)["items"];
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0],
            (Node{{"k", "label"}, {"text", "To cite Cited tool (cited) in publications:"}, {"style", "small-head"}}));
  // Escaped by hand: one backslash before each of _ [ ] < > # and \.
  EXPECT_EQ(items[1]["text"],
            "Wang\\_1 \\[2010\\] \\<GD\\> \\#3 (x) a\\\\b "
            "[https://doi.org/10.1002/(SICI)1097-4636(199709)36:4\\<566::AID-JBM14\\>3.0.CO;2-\\#]"
            "(https://doi.org/10.1002/%28SICI%291097-4636%28199709%2936%3A4%3C566%3A%3AAID-JBM14%3E3.0.CO%3B2-%23)");
  EXPECT_EQ(items[1]["md"], true);
  EXPECT_EQ(items[1]["style"], "citation");
  EXPECT_EQ(items[2]["text"], "Plain.");
  const Node& copy = items[3]["items"][1];
  EXPECT_EQ(items[3]["items"][0]["k"], "spacer");
  EXPECT_EQ(copy["text"], "Copy");
  EXPECT_EQ(copy["copied"], "Copied");
  EXPECT_EQ(copy["clipboard"], "Wang_1 [2010] <GD> #3 (x) a\\b https://doi.org/" + doi + "\nPlain.");
  EXPECT_EQ(ToolPanel::citationText({}), "");

  // ColorBrewer Set1 at 9 classes, as RColorBrewer::brewer.pal(9, "Set1") gives it.
  const std::vector<std::pair<std::optional<toolkit::ToolCategory>, std::string>> colours = {
      {toolkit::ToolCategory::heterogeneity, "#ff7f00"}, {toolkit::ToolCategory::pattern, "#377eb8"},
      {toolkit::ToolCategory::prediction, "#4daf4a"},    {toolkit::ToolCategory::evaluation, "#984ea3"},
      {toolkit::ToolCategory::data, "#a65628"},          {std::nullopt, "accent"},
  };
  for (const auto& [category, colour] : colours) {
    EXPECT_EQ((*boxOf(cited(category, {{"x", std::nullopt, std::nullopt}})))["color"], colour) << colour;
  }
}

TEST(ToolPanelCatalogue, AToolsetNamesTheModelAndLendsItsTutorial) {
  ToolManifest member("suite.a", "a", toolkit::LocalizedText::same("Member"), toolkit::ToolCategory::pattern,
                      std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  ToolManifest suite("suite", "suite", toolkit::LocalizedText::same("Suite"), toolkit::ToolCategory::prediction,
                     std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::vector<ToolManifest>{member});
  ToolManifest other("other", "other", toolkit::LocalizedText::same("Other"), std::nullopt, std::nullopt,
                     std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  other.tutorial = "other";
  EXPECT_EQ(ToolPanel::namedModel(member, {other, suite}).id, "suite");
  EXPECT_EQ(ToolPanel::namedModel(other, {suite}).id, "other");
  EXPECT_FALSE(ToolPanel::tutorialExists(member, {other, suite}));
  suite.tutorial = "suite";
  EXPECT_TRUE(ToolPanel::tutorialExists(member, {other, suite}));
  EXPECT_TRUE(ToolPanel::tutorialExists(other, {}));
  EXPECT_FALSE(ToolPanel::tutorialExists(suite.runnableTools()[0], {other}));
}

TEST_F(ToolPanelTest, TheHeaderShowsTheTutorialButtonOnlyWithAnOwnerCallback) {
  ToolManifest tool = fixture();
  tool.tutorial = "fixture";
  tool.summary = toolkit::LocalizedText::pair("What it does.", "它做什么。");
  auto panel = ToolPanel::make(tool, runner(), {});
  auto nodes = build(*panel);
  EXPECT_FALSE(byId(nodes, "tutorial"));
  EXPECT_EQ(nodes[0], (Node{{"k", "label"}, {"text", "What it does."}, {"style", "note"}}));
  int opened = 0;
  panel->onTutorial = [&opened] { ++opened; };
  nodes = build(*panel);
  ASSERT_EQ(nodes[0]["k"], "row");
  const Node button = nodes[0]["items"][0];
  EXPECT_EQ(button["text"], "\U0001F4D6 Tutorial");
  EXPECT_EQ(button["id"], "tutorial");
  EXPECT_EQ(nodes[0]["items"][1]["k"], "spacer");
  fire(button, std::nullopt);
  EXPECT_EQ(opened, 1);
}

TEST_F(ToolPanelTest, ComputeCRSOfTheCurrentToolWinsThenTheOthersInIdOrder) {
  const auto described = [&](const char* crs) {
    ToolPanel::LayerMap out;
    for (auto& [id, info] : *runner().layerInfos(std::string(crs))) out.emplace(id, info);
    return out;
  };
  auto panel = ToolPanel::make(fixture(), runner(), {{"compute_crs", JSONValue("EPSG:28992")}});
  panel->allValues["bbb"] = {{"compute_crs", JSONValue("EPSG:32617")}};
  panel->allValues["aaa"] = {{"compute_crs", JSONValue("EPSG:3857")}};
  ASSERT_NE(described("EPSG:28992"), described("EPSG:3857")) << "the systems measure the points apart";
  EXPECT_EQ(*panel->layerInfos(), described("EPSG:28992"));
  panel->allValues["fixture"].clear();
  EXPECT_EQ(*panel->layerInfos(), described("EPSG:3857"));
}

// What the panel keeps from one reply to the next (the map's descriptions,
// the pop-ups' items, the citation box) never shows: after each change, the
// kept panel describes what a panel made afresh, on a runner of its own, for
// the same values describes.
TEST_F(ToolPanelTest, AKeptFormDescribesWhatAFreshOneDoesAfterEachChange) {
  const ToolManifest* opgd = nullptr;
  for (const ToolManifest& m : run::ToolCatalog::manifests()) {
    if (m.id == "opgd") opgd = &m;
  }
  ASSERT_TRUE(opgd && opgd->flow);
  auto panel = ToolPanel::makeFlow(*opgd, runner(), {});
  ASSERT_TRUE(panel);
  const auto kept = [&](const std::string& after) {
    Runner other(app_->workspace, app_->document, lock_);
    auto fresh = ToolPanel::makeFlow(*opgd, other, panel->allValues);
    fresh->showAdvanced = panel->showAdvanced;
    UIActions own;
    const Node expected(fresh->describe(UI{own}));
    const std::vector<Node> nodes = build(*panel);
    EXPECT_EQ(Node(nodes).dump(), expected.dump()) << after;
    return nodes;
  };
  std::vector<Node> nodes = kept("the first build");
  fire(*byId(nodes, "param:layer"), 1);
  nodes = kept("meuse chosen");
  const auto at = [](const Node& popup, const std::string& item) {
    const std::vector<std::string> shown = texts(popup);
    return static_cast<int>(std::find(shown.begin(), shown.end(), item) - shown.begin());
  };
  fire(*byId(nodes, "param:y"), at(*byId(nodes, "param:y"), "zinc"));
  nodes = kept("zinc chosen");
  EXPECT_EQ(texts(*byId(nodes, "param:layer")), (std::vector<std::string>{"Choose…", "meuse", "nc"}));
  EXPECT_EQ((*byId(nodes, "param:y"))["selected"], at(*byId(nodes, "param:y"), "zinc"));

  meuse->setName("zeta");
  nodes = kept("meuse renamed");
  EXPECT_EQ(texts(*byId(nodes, "param:layer")), (std::vector<std::string>{"Choose…", "nc", "zeta"}));
  EXPECT_EQ((*byId(nodes, "param:layer"))["selected"], 2);

  auto third = data::CSVImport::load(home_.path() / "data/meuse.csv", "x", "y", data::CRS::fromUserInput("EPSG:28992"),
                                     std::nullopt);
  third->setName("alpha");
  app_->document.add(third, false);
  nodes = kept("a layer added");
  EXPECT_EQ(texts(*byId(nodes, "param:layer")), (std::vector<std::string>{"Choose…", "alpha", "nc", "zeta"}));
  EXPECT_EQ((*byId(nodes, "param:layer"))["selected"], 3);

  app_->document.remove(*nc);
  nodes = kept("nc removed");
  EXPECT_EQ(texts(*byId(nodes, "param:layer")), (std::vector<std::string>{"Choose…", "alpha", "zeta"}));

  toolkit::Language::setCurrent(toolkit::Language::zhHans());
  nodes = kept("in Chinese");
  EXPECT_EQ(texts(*byId(nodes, "param:layer")).front(), testing::text("morvex.datatoolpanel.choose.9d0be9"));
  EXPECT_EQ(Node(nodes).dump().find("To cite"), std::string::npos);
  toolkit::Language::setCurrent(toolkit::Language::en());
  nodes = kept("in English again");

  fire(*byId(nodes, "advanced"), std::nullopt);
  nodes = kept("unfolded");
  EXPECT_EQ(texts(*byId(nodes, "param:boundary")), (std::vector<std::string>{"Choose…"}));
  fire(*byId(nodes, "param:layer"), 0);
  // Only the kept panel saw the response chosen on the layer go: it says so
  // in its status, which a fresh panel has no cause to show.
  EXPECT_EQ(panel->statusText, toolkit::L("morvex.toolpanel.layer_changed_fields_cleared.7d21c4",
                                          {{"label", opgd->param("layer")->label}})
                                   .text());
  panel->statusText.clear();
  panel->statusStep.reset();
  nodes = kept("no layer chosen");
  EXPECT_EQ((*byId(nodes, "param:layer"))["selected"], 0);
}

}  // namespace
}  // namespace kestrow::app

namespace kestrow::app {
namespace {

// The results box of a kept panel against a fresh panel's, after any sequence
// of the changes its notes and output rows are made of: the language, the
// run's log written again (to the same length or not, in place or as a new
// file), taken away, or replaced by a link out of the run folder, the run's
// outputs or values recorded again, and another run shown.
KESTROW_PROPERTY(ToolPanelProperty, AKeptResultsBoxShowsWhatAFreshOneDoesAfterAnyChangeItIsMadeOf, 40, ()) {
  TempFolder home;
  testing::useTestHome(home.path());
  std::mutex lock;
  auto app = std::make_unique<App>(lock, nullptr);
  const ToolManifest* opgd = run::ToolCatalog::tool("opgd");
  RC_ASSERT(opgd != nullptr);
  const auto date = project::Timestamp::Seconds(std::chrono::seconds(1700000000));
  using project::OutputRecord;
  const std::vector<OutputRecord> made{{"best", toolkit::OutputType::table, "best.csv", std::nullopt},
                                       {"qplot", toolkit::OutputType::chart, "qplot.json", std::nullopt},
                                       {"qplot_2", toolkit::OutputType::chart, "qplot_2.json", std::nullopt},
                                       {"factorplot_1", toolkit::OutputType::chart, "f1.json", std::nullopt},
                                       {"strata", toolkit::OutputType::field, "outputs/strata.gpkg", std::nullopt},
                                       {"mystery_3", toolkit::OutputType::chart, "m.json", std::nullopt}};
  const auto outputs = [&] {
    return *rc::gen::container<std::vector<OutputRecord>>(*rc::gen::inRange<std::size_t>(0, 5), rc::gen::elementOf(made));
  };
  std::vector<Runner::Outcome> runs;
  for (int i = 0; i < 2; ++i) {
    const fs::path folder = app->workspace.bundle().makeRunFolder("opgd", date + std::chrono::seconds(i));
    const project::RunRecord record(project::RunRecord::Tool("opgd", "1"),
                                    project::RunRecord::EngineInfo(toolkit::Engine::Kind::morvexcore, "opgd", std::nullopt),
                                    date, 1.5, project::RunRecord::Status::ok, {}, {}, {});
    runs.push_back(Runner::Outcome{folder, record, std::nullopt, {}, {}});
    runs.back().record.outputs = outputs();
  }
  const fs::path outside = home.path() / "outside.txt";
  {
    std::ofstream(outside) << "WARNING outside the run\n";
  }
  // Lines of every kind a log holds; the paths in them are cut when shown.
  const std::vector<std::string> lines{"WARNING 3 rows lack a value in /home/user/data/meuse.csv",
                                       "/home/user/data/meuse.csv 中有 3 行缺值",
                                       "WARNING 4 rows lack a value in /home/user/data/meuse.csv",
                                       "12 points dropped (3 with missing values)",
                                       "(0 dropped)",
                                       "NOTE the map drew zinc",
                                       "ERROR no chart",
                                       ""};
  const auto writeLog = [&](const fs::path& folder, bool inPlace) {
    const std::vector<std::string> chosen = *rc::gen::container<std::vector<std::string>>(
        *rc::gen::inRange<std::size_t>(0, 6), rc::gen::elementOf(lines));
    std::string text;
    for (const std::string& line : chosen) text += line + "\n";
    const fs::path log = folder / "log.txt";
    std::error_code ec;
    if (!inPlace || fs::is_symlink(log)) fs::remove(log, ec);
    std::ofstream(log, std::ios::binary | std::ios::trunc) << text;
  };
  for (const auto& run : runs) writeLog(run.folder, false);

  auto panel = ToolPanel::make(*opgd, app->runner, {});
  panel->lastOutcome = runs[0];
  const auto same = [&] {
    UIActions keptActions, freshActions;
    const Node kept(panel->describe(UI{keptActions}));
    Runner other(app->workspace, app->document, lock);
    auto fresh = ToolPanel::make(*opgd, other, panel->allValues[opgd->id]);
    fresh->lastOutcome = panel->lastOutcome;
    const std::string expected = Node(fresh->describe(UI{freshActions})).dump();
    // The log's notes are there to be compared.
    const bool noted = !run::RunLog::notices(panel->lastOutcome->folder).empty();
    RC_ASSERT(noted == (expected.find(toolkit::L("morvex.toolpanel.warnings_and_notes.341295").text()) != std::string::npos));
    const bool listed = !panel->lastOutcome->record.outputs.empty();
    RC_ASSERT(listed == (expected.find(toolkit::L("morvex.toolpanel.outputs.7e48ef").text()) != std::string::npos));
    return kept.dump() == expected;
  };
  RC_ASSERT(same());
  const int moments = *rc::gen::inRange(1, 10);
  for (int m = 0; m < moments; ++m) {
    const fs::path& folder = panel->lastOutcome->folder;
    switch (*rc::gen::inRange(0, 8)) {
      case 0:
        toolkit::Language::setCurrent(toolkit::Language::current().code() == "en" ? toolkit::Language::zhHans()
                                                                                   : toolkit::Language::en());
        break;
      case 1:
        writeLog(folder, true);
        break;
      case 2:
        writeLog(folder, false);
        break;
      case 3:
        fs::remove(folder / "log.txt");
        break;
      case 4: {
        std::error_code ec;
        fs::remove(folder / "log.txt", ec);
        fs::create_symlink(outside, folder / "log.txt");
        break;
      }
      case 5:
        panel->lastOutcome->record.outputs = outputs();
        break;
      case 6:
        panel->lastOutcome->record.params["seed"] = JSONValue(static_cast<double>(*rc::gen::inRange(1, 4)));
        break;
      default:
        panel->lastOutcome = panel->lastOutcome->folder == runs[0].folder ? runs[1] : runs[0];
        break;
    }
    RC_ASSERT(same());
  }
  toolkit::Language::setCurrent(toolkit::Language::en());
}

}  // namespace
}  // namespace kestrow::app
