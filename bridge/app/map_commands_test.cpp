#include <algorithm>
#include <cctype>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/bridge.h"
#include "app/testing_app.h"
#include "data/layer.h"
#include "toolkit/localized_text.h"

namespace kestrow::app {
namespace {

using data::Feature;
using data::Point;
using data::Rect;
using toolkit::Json;

// The session's own application, reached under its lock between calls.
struct Held {
  std::lock_guard<std::mutex> hold{Bridge::session().lock()};
  App& app = Bridge::session().app();
};

Json send(const Json& request) { return Json::parse(testing::call(request.dump())); }

// A point layer named `name` of points at the positions given, in no system.
std::shared_ptr<data::Layer> points(const std::string& name, const std::vector<Point>& at) {
  std::vector<Feature> features;
  Rect extent = Rect::null();
  for (const Point& p : at) {
    const Rect box = std::isfinite(p.x) ? Rect{p.x, p.y, 0, 0} : Rect::null();
    features.push_back(Feature{{{p}}, box});
    extent = extent.united(box);
  }
  const std::size_t n = features.size();
  auto data = std::make_shared<data::VectorData>(data::GeometryKind::point, std::vector<data::Field>{},
                                                 std::move(features), std::vector<std::vector<std::string>>(n),
                                                 std::vector<std::optional<std::vector<double>>>{});
  auto layer = data::Layer::make(name, name + ".geojson", std::nullopt, "GeoJSON", std::nullopt, data, extent);
  layer->updateStyle([](data::LayerStyle& s) {
    s.pointDisplay = data::LayerStyle::PointDisplay::points;
    s.pointRadius = 2;
  });
  return layer;
}

class MapCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::useCheckoutCatalogue();
    toolkit::Language::setCurrent(toolkit::Language::en());
    clear();
  }
  void TearDown() override { clear(); }
  static void clear() {
    Held s;
    while (!s.app.document.layers().empty()) s.app.document.remove(*s.app.document.layers().front());
    s.app.selectedLayerID.reset();
    s.app.layerIsQuiet = false;
    s.app.page = 0;
    s.app.effects.clear();
  }
  // The layers A, B, C, D in this order, each a point at (i, i).
  static std::vector<std::shared_ptr<data::Layer>> abcd() {
    Held s;
    std::vector<std::shared_ptr<data::Layer>> made;
    for (int i = 0; i < 4; ++i) {
      made.push_back(points(std::string(1, static_cast<char>('A' + i)), {{double(i), double(i)}}));
      s.app.document.add(made.back(), false);
    }
    inOrder(s.app, made);
    return made;
  }
  static void inOrder(App& app, const std::vector<std::shared_ptr<data::Layer>>& order) {
    for (std::size_t target = 0; target < order.size(); ++target) {
      const auto& list = app.document.layers();
      const auto at = std::find(list.begin(), list.end(), order[target]) - list.begin();
      app.document.move(at, static_cast<std::int64_t>(target));
    }
  }
  static std::string names() {
    Held s;
    std::string out;
    for (const auto& l : s.app.document.layers()) out += l->name();
    return out;
  }
  // A 200 × 200 view of the map around (0, 0) at one map unit per point.
  static Json view() { return Json{{"cx", 0}, {"cy", 0}, {"upp", 1}, {"width", 200}, {"height", 200}}; }
};

TEST_F(MapCommandsTest, LayerMoveCountsPositionsBeforeTheMove) {
  const auto layers = abcd();
  ASSERT_EQ(names(), "ABCD");
  struct Case {
    Json from, to;
    const char* order;
  };
  // A member of another kind, or not whole, names no position and changes
  // nothing (read as 0, it moved the first layer); 1.0 is 1. A place past
  // the end (9 of four layers) puts the layer last, as 4 does.
  const std::vector<Case> cases = {
      {0, 3, "BCAD"}, {0, 4, "BCDA"}, {0, 9, "BCDA"}, {3, 0, "DABC"}, {1, 1, "ABCD"}, {1, 2, "ABCD"},
      {4, 0, "ABCD"}, {-1, 0, "ABCD"}, {1, -1, "ABCD"}, {2, -5, "ABCD"}, {"x", 2, "ABCD"}, {3, "x", "ABCD"},
      {0.5, 2, "ABCD"}, {1e300, 0, "ABCD"}, {1.0, 0, "BACD"},
  };
  for (const Case& c : cases) {
    Json request{{"op", "layer_move"}, {"from", c.from}, {"to", c.to}};
    EXPECT_EQ(send(request)["ok"], true);
    EXPECT_EQ(names(), c.order) << request.dump();
    Held s;
    inOrder(s.app, layers);
  }
}

TEST_F(MapCommandsTest, SelectLayerAgainActsOnlyWhileQuiet) {
  const auto layers = abcd();
  const std::string b = layers[1]->idText();
  send({{"op", "select_layer"}, {"layer", b}});
  {
    Held s;
    ASSERT_EQ(s.app.selectedLayerID, layers[1]->id());
    ASSERT_FALSE(s.app.layerIsQuiet);
  }
  // Not quiet: nothing changes, whatever "layer" names.
  send({{"op", "select_layer"}, {"again", true}, {"layer", layers[2]->idText()}});
  {
    Held s;
    EXPECT_EQ(s.app.selectedLayerID, layers[1]->id());
    s.app.layerIsQuiet = true;
  }
  // Quiet: the selected layer is chosen again and no longer quiet.
  send({{"op", "select_layer"}, {"again", true}, {"layer", layers[2]->idText()}});
  {
    Held s;
    EXPECT_EQ(s.app.selectedLayerID, layers[1]->id());
    EXPECT_FALSE(s.app.layerIsQuiet);
  }
  // An id no layer has, a mistyped one or none: no layer; never a failure.
  for (const Json& member : {Json("not a layer"), Json(7), Json()}) {
    send({{"op", "select_layer"}, {"layer", b}});
    Json request{{"op", "select_layer"}};
    if (!member.is_null()) request["layer"] = member;
    EXPECT_EQ(send(request)["ok"], true);
    Held s;
    EXPECT_FALSE(s.app.selectedLayerID) << request.dump();
  }
}

TEST_F(MapCommandsTest, VisibilityRemovalZoomLegendAndTool) {
  const auto layers = abcd();
  const std::string b = layers[1]->idText();
  // Without "on" the layer is shown and redrawn though it was visible.
  const std::int64_t revision = layers[1]->revision();
  send({{"op", "layer_visible"}, {"layer", b}});
  EXPECT_TRUE(layers[1]->visible());
  EXPECT_EQ(layers[1]->revision(), revision + 1);
  send({{"op", "layer_visible"}, {"layer", b}, {"on", false}});
  EXPECT_FALSE(layers[1]->visible());

  // The drawn extent; a layer of failed points has none and queues nothing.
  Json r = send({{"op", "layer_zoom"}, {"layer", b}});
  ASSERT_EQ(r["effects"].size(), 1u);
  EXPECT_EQ(r["effects"][0], Json::parse(R"({"zoom":[1.0,1.0,1.0,1.0]})"));
  const auto failed = points("failed", {{NAN, NAN}});
  {
    Held s;
    s.app.document.add(failed, false);
  }
  r = send({{"op", "layer_zoom"}, {"layer", failed->idText()}});
  EXPECT_EQ(r["effects"], Json::array());

  // "legend" without a Boolean flips, twice back to where it was.
  bool legend = false;
  {
    Held s;
    legend = s.app.showsLegend;
  }
  for (const Json& on : {Json(), Json("yes"), Json(false), Json(true)}) {
    Json request{{"op", "legend"}};
    if (!on.is_null()) request["on"] = on;
    send(request);
    Held s;
    legend = on.is_boolean() ? on.get<bool>() : !legend;
    EXPECT_EQ(s.app.showsLegend, legend) << request.dump();
  }
  // A text names no tool: the one in use stays.
  for (const auto& [tool, expected] : {std::pair{Json(2), 2}, std::pair{Json("x"), 2}, std::pair{Json(), 0}}) {
    Json request{{"op", "map_tool"}};
    if (!tool.is_null()) request["tool"] = tool;
    send(request);
    Held s;
    EXPECT_EQ(s.app.mapTool, expected) << request.dump();
  }

  // Removal of the selected layer.
  send({{"op", "select_layer"}, {"layer", b}});
  send({{"op", "layer_remove"}, {"layer", b}});
  EXPECT_EQ(names(), "failedACD");
}

TEST_F(MapCommandsTest, RequiredMembersFailBeforeAnythingChanges) {
  const auto layers = abcd();
  const std::string noLayer = toolkit::L("kestrowbridge.appstate.no_such_layer.321390").text();
  const std::string noMember = toolkit::L("kestrowbridge.bridge.the_request_has_no.95bc22", {{"key", "layer"}}).en();
  const std::string notAnID = "In this request, “layer” is 3, but must be a layer’s id, as a text.";
  for (const char* op : {"layer_visible", "layer_remove", "layer_zoom", "layer_draw"}) {
    for (const auto& [member, said] :
         std::vector<std::pair<Json, std::string>>{{Json("nope"), noLayer}, {Json(3), notAnID}, {Json(), noMember}}) {
      Json request{{"op", op}, {"on", false}};
      if (!member.is_null()) request["layer"] = member;
      const Json r = send(request);
      EXPECT_EQ(r["ok"], false) << request.dump();
      EXPECT_EQ(r["error"]["en"], said) << request.dump();
    }
  }
  EXPECT_EQ(names(), "ABCD");
  for (const auto& [code, said] : std::vector<std::pair<Json, std::string>>{
           {Json(""), "The request has no “crs”."}, {Json(4326), "In this request, “crs” is 4326, but must be a text."}, {Json(), "The request has no “crs”."}}) {
    Json request{{"op", "display_crs"}};
    if (!code.is_null()) request["crs"] = code;
    const Json r = send(request);
    EXPECT_EQ(r["ok"], false);
    EXPECT_EQ(r["error"]["en"], said);
  }
}

TEST_F(MapCommandsTest, SelectReadsItsModifiersAsOneSetOfNames) {
  // Points at (-20, 0), (0, 0) and (20, 0): view x 80, 100, 120.
  const auto row = points("row", {{-20, 0}, {0, 0}, {20, 0}});
  {
    Held s;
    s.app.document.add(row, false);
  }
  const auto drag = [&](double x0, double x1, const Json& modifiers) {
    Json request{{"op", "select"}, {"view", view()}, {"from", {x0, 90}}, {"to", {x1, 110}}};
    if (!modifiers.is_null()) request["modifiers"] = modifiers;
    EXPECT_EQ(send(request)["ok"], true);
    return row->selection();
  };
  struct Case {
    Json modifiers;
    std::set<std::int64_t> expected;
  };
  const std::vector<Case> cases = {
      {Json(), {1, 2}},
      {Json::array({"shift", "shift"}), {0, 1, 2}},
      {Json::array({"shift", 3}), {1, 2}},
      {Json::array({"ctrl"}), {0, 2}},
      {Json::array({"alt", "ctrl"}), {0, 2}},
      {Json::array({"alt"}), {0}},
      {Json("shift"), {1, 2}},
  };
  for (const Case& c : cases) {
    drag(70, 105, Json());
    EXPECT_EQ(drag(95, 130, c.modifiers), c.expected) << c.modifiers.dump();
  }
  // Without a view nothing happens.
  send({{"op", "select"}, {"from", {0, 0}}, {"to", {200, 200}}});
  EXPECT_EQ(row->selection(), (std::set<std::int64_t>{1, 2}));
  send({{"op", "clear_selection"}});
  EXPECT_TRUE(row->selection().empty());
}

TEST_F(MapCommandsTest, PointerRepliesWithItsTwoTextsOnly) {
  EXPECT_EQ(send({{"op", "pointer"}, {"at", {1, 2}}, {"dpi", 96}}), Json::parse(R"({"ok":true})"));
  Json r = send({{"op", "pointer"}, {"view", view()}});
  EXPECT_EQ(r, Json::parse(R"({"ok":true,"pointer":"","scale":""})"));
  // "at" that is no point is refused, never read as the view's corner.
  for (const Json& at : {Json("x"), Json::array({1}), Json::array({1, "2"}), Json::array({1, 2, 3}), Json::object()}) {
    r = send({{"op", "pointer"}, {"view", view()}, {"at", at}});
    EXPECT_EQ(r["ok"], false) << at.dump();
    EXPECT_EQ(r["error"]["en"], "The request’s “at” is not a point: send it as two finite numbers, [x, y].")
        << r.dump();
    EXPECT_EQ(r["error"]["zh"], "请求中的“at”不是一个点：请以两个有限数 [x, y] 发送。") << r.dump();
    r = send({{"op", "identify"}, {"view", view()}, {"at", at}});
    EXPECT_EQ(r["ok"], false) << at.dump();
  }
  r = send({{"op", "pointer"}, {"view", view()}, {"at", {102.34, 99.44}}});
  EXPECT_EQ(r["pointer"], "2.3, -0.6");
  EXPECT_FALSE(r.contains("effects"));

  // A view of almost no units per point still reads the map point out:
  // cx + (vx - w/2)·u, cy + (vy - h/2)·u. One of none, or fewer, is no view:
  // the reply says so and gives neither text.
  const struct {
    Json upp;
    const char* text;
  } degenerate[] = {{0, nullptr}, {-5, nullptr}, {1e-170, "7.0, -3.0"}, {1e-160, "7.0, -3.0"}, {0.5, "7.5, -3.0"}};
  for (const auto& c : degenerate) {
    Json v = view();
    v["cx"] = 7;
    v["cy"] = -3;
    v["upp"] = c.upp;
    r = send({{"op", "pointer"}, {"view", v}, {"at", {101, 100}}});
    if (c.text) {
      EXPECT_EQ(r["pointer"], c.text) << c.upp.dump();
    } else {
      EXPECT_FALSE(r.contains("pointer")) << r.dump();
      EXPECT_NE(r.value("note", "").find("upp"), std::string::npos) << r.dump();
    }
  }
}

TEST_F(MapCommandsTest, CrsSearchGivesRowsAndItsTexts) {
  Json r = send({{"op", "crs_search"}, {"query", "wgs 84"}});
  EXPECT_FALSE(r.contains("effects"));
  EXPECT_FALSE(r.contains("page"));
  ASSERT_FALSE(r["rows"].empty());
  ASSERT_LE(r["rows"].size(), 300u);
  for (const Json& row : r["rows"]) {
    std::string both = row["code"].get<std::string>() + " " + row["name"].get<std::string>();
    std::transform(both.begin(), both.end(), both.begin(), [](unsigned char c) { return std::tolower(c); });
    EXPECT_NE(both.find("wgs"), std::string::npos) << both;
    EXPECT_NE(both.find("84"), std::string::npos) << both;
  }
  const auto text = [](const char* key) { return toolkit::L(key).text(); };
  EXPECT_EQ(r["title"], text("morvex.displaycrsmenu.coordinate_system_of_the_map.aadb5c"));
  EXPECT_EQ(r["text"], text("morvex.displaycrsmenu.for_showing_only_results_do.698f15"));
  EXPECT_EQ(r["placeholder"], text("morvex.displaycrsmenu.epsg_code_or_name_or.41b651"));
  EXPECT_EQ(r["columns"],
            Json::array({text("morvex.displaycrsmenu.code.0e4ea1"), text("morvex.displaycrsmenu.name.1191e2")}));
  EXPECT_EQ(r["buttons"],
            Json::array({text("morvex.displaycrsmenu.use.b09886"), text("morvex.displaycrsmenu.cancel.5eebbb")}));
  std::set<std::string> members;
  for (auto it = r.begin(); it != r.end(); ++it) members.insert(it.key());
  EXPECT_EQ(members, (std::set<std::string>{"ok", "rows", "title", "text", "placeholder", "columns", "buttons"}));
  // The catalogue holds thousands of systems: an empty query and a common
  // word both stop at 300.
  EXPECT_EQ(send({{"op", "crs_search"}})["rows"].size(), 300u);
  EXPECT_EQ(send({{"op", "crs_search"}, {"query", "utm zone"}})["rows"].size(), 300u);
}

}  // namespace
}  // namespace kestrow::app
