// UI nodes: the exact node of every builder, and what each control does with
// the values a host may send.
#include "app/ui.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kestrow::app {
namespace {

using toolkit::JSONValue;
using Value = std::optional<JSONValue>;

TEST(KestrowBridgeUITest, BuilderOutputs) {
  UIActions actions;
  UI ui{actions};
  const auto noop = [] {};
  const auto noText = [](const std::string&) {};
  const auto noIndex = [](std::int64_t) {};
  const std::vector<std::pair<Node, std::string>> cases = {
      {UI::row({UI::spacer()}, 4), R"({"k":"row","items":[{"k":"spacer"}],"spacing":4.0})"},
      {UI::column({UI::separator()}, 2, 120), R"({"k":"column","items":[{"k":"separator"}],"spacing":2.0,"scroll":120.0})"},
      {UI::column({}, 2), R"({"k":"column","items":[],"spacing":2.0})"},
      {UI::box({}, "framed", "#ff0000"), R"({"k":"box","items":[],"style":"framed","color":"#ff0000"})"},
      {UI::box({}, "results"), R"({"k":"box","items":[],"style":"results"})"},
      {UI::progress("run"), R"({"k":"progress","id":"run"})"},
      {ui.label("Hi", "head"), R"({"k":"label","text":"Hi","style":"head"})"},
      {ui.label("*b*", "body", true, "tip", "id1", noop),
       R"({"k":"label","text":"*b*","style":"body","md":true,"tip":"tip","id":"id1","action":"a1"})"},
      {ui.button("Run", "panel", false, true, "t", "run", noop),
       R"({"k":"button","text":"Run","style":"panel","enabled":false,"action":"a2","grey":true,"tip":"t","id":"run"})"},
      {ui.button("Go", "small", true, false, std::nullopt, std::nullopt, noop),
       R"({"k":"button","text":"Go","style":"small","enabled":true,"action":"a3"})"},
      {UI::copyButton("Copy", "10.1/x", "Copied"),
       R"({"k":"button","text":"Copy","style":"inline","enabled":true,"clipboard":"10.1/x","copied":"Copied"})"},
      {ui.fileButton("Save…", true, "out.csv", {"csv"}, false, noText),
       R"({"k":"button","text":"Save…","style":"small","enabled":true,"dialog":"save","filters":["csv"],"action":"a4","name":"out.csv"})"},
      {ui.fileButton("Folder", false, std::nullopt, {}, true, noText),
       R"({"k":"button","text":"Folder","style":"small","enabled":true,"dialog":"open","filters":[],"action":"a5","directory":true})"},
      {ui.text("abc", 0, "name", "t1", true, noText),
       R"({"k":"text","text":"abc","width":0.0,"action":"a6","placeholder":"name","id":"t1","multiline":true})"},
      {ui.checkbox("On", true, "tip", false, [](bool) {}),
       R"({"k":"checkbox","text":"On","on":true,"enabled":false,"action":"a7","tip":"tip"})"},
      {ui.popup({"a", "b"}, 1, std::vector<std::optional<std::string>>{std::nullopt, "B"}, true, "p", noIndex),
       R"({"k":"popup","items":["a","b"],"selected":1,"enabled":true,"tips":["","B"],"action":"a8","id":"p"})"},
      {ui.popup({"a"}, 0, std::nullopt, true, std::nullopt, noIndex),
       R"({"k":"popup","items":["a"],"selected":0,"enabled":true,"tips":[],"action":"a9"})"},
      {ui.popup({"a"}, 0, "Other…", {"shp", "gpkg"}, noIndex, noText),
       R"({"k":"popup","items":["a"],"selected":0,"enabled":true,"tips":[],"action":"a10","fileItem":"Other…","filters":["shp","gpkg"]})"},
      {ui.spin(3, 1, 9, noIndex), R"({"k":"spin","value":3,"min":1,"max":9,"action":"a11"})"},
      {ui.slider(0.5, [](double) {}), R"({"k":"slider","value":0.5,"action":"a12"})"},
      {ui.stepbar({{"One", "✓", std::nullopt}, {"Two", "", "later"}}, 0, noIndex),
       R"({"k":"stepbar","selected":0,"items":[{"title":"One","mark":"✓","note":""},{"title":"Two","mark":"","note":"later"}],"action":"a13"})"},
  };
  for (const auto& [node, json] : cases) EXPECT_EQ(node.dump(), json);
  EXPECT_EQ(actions.count(), 13u);
}

TEST(KestrowBridgeUITest, FieldWrapsControlsThatNeedTheirOwnWidth) {
  UIActions actions;
  UI ui{actions};
  const Node popup = ui.popup({"a"}, 0, std::nullopt, true, std::nullopt, [](std::int64_t) {});
  const Node text = ui.text("", 0, std::nullopt, std::nullopt, false, [](const std::string&) {});
  const Node wide = ui.text("", 80, std::nullopt, std::nullopt, false, [](const std::string&) {});
  const Node slider = ui.slider(1, [](double) {});
  const Node note = Node::parse(R"({"k":"label","text":"Field","style":"note"})");
  const auto wrapped = [](const Node& n) { return UI::row({n, UI::spacer()}, 8); };
  EXPECT_EQ(UI::field("Field", popup), UI::column({note, wrapped(popup)}, 3));
  EXPECT_EQ(UI::field("Field", text), UI::column({note, text}, 3));
  EXPECT_EQ(UI::field("Field", wide), UI::column({note, wrapped(wide)}, 3));
  EXPECT_EQ(UI::field("", slider), slider);
  EXPECT_EQ(UI::field("", popup), wrapped(popup));
  EXPECT_EQ(UI::field("", popup)["spacing"], 8.0);
}

TEST(KestrowBridgeUITest, ControlsConvertTheHostsValues) {
  UIActions actions;
  UI ui{actions};
  std::vector<std::string> log;
  const auto fire = [&](const Node& n, Value v) { actions.fire(n["action"].get<std::string>(), v); };
  const auto num = [](double d) { return Value(JSONValue(d)); };
  const auto str = [](const char* s) { return Value(JSONValue(s)); };

  const Node check = ui.checkbox("c", false, std::nullopt, true, [&](bool b) { log.push_back(b ? "T" : "F"); });
  fire(check, Value(JSONValue(true)));
  fire(check, str("true"));
  fire(check, std::nullopt);
  fire(check, num(1));
  EXPECT_EQ(log, (std::vector<std::string>{"T", "F", "F", "F"}));

  log.clear();
  const Node abc = ui.text("abc", 0, std::nullopt, std::nullopt, false, [&](const std::string& t) { log.push_back("[" + t + "]"); });
  const Node empty = ui.text("", 0, std::nullopt, std::nullopt, false, [&](const std::string& t) { log.push_back("{" + t + "}"); });
  fire(abc, str("abc"));
  fire(abc, Value(JSONValue()));
  fire(abc, str("abd"));
  fire(empty, Value(JSONValue()));
  // A number is its text (a number box answered with one holds it); any
  // other value, none, the empty text.
  fire(empty, num(3));
  fire(empty, str("x"));
  EXPECT_EQ(log, (std::vector<std::string>{"[]", "[abd]", "{3}", "{x}"}));

  // Indices: whole numbers only (2.9 named item 2 though the host chose none
  // of them); not finite, outside int64 or outside the list: nothing runs.
  struct IndexCase {
    Value value;
    std::optional<std::int64_t> popup, spin;
  };
  const double big = 9223372036854775808.0;  // 2^63
  const std::vector<IndexCase> cases = {
      {num(2.9), std::nullopt, std::nullopt}, {num(-0.5), std::nullopt, std::nullopt}, {num(0), 0, 0}, {num(2), 2, 2},
      {num(3), std::nullopt, 3},  // index = item count
      {num(-1), std::nullopt, -1},
      {num(1e300), std::nullopt, std::nullopt},
      {num(INFINITY), std::nullopt, std::nullopt},
      {num(NAN), std::nullopt, std::nullopt},
      {num(big), std::nullopt, std::nullopt},
      {num(-big), std::nullopt, std::nullopt},
      {str("2"), std::nullopt, std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    std::optional<std::int64_t> popupGot, stepGot, spinGot, fileIndexGot;
    const Node p = ui.popup({"a", "b", "c"}, 0, std::nullopt, true, std::nullopt, [&](std::int64_t v) { popupGot = v; });
    const Node s = ui.stepbar({{"1", "", {}}, {"2", "", {}}, {"3", "", {}}}, 0, [&](std::int64_t v) { stepGot = v; });
    const Node n = ui.spin(0, -1, 3, [&](std::int64_t v) { spinGot = v; });
    const Node f = ui.popup({"a", "b", "c"}, 0, "file", {}, [&](std::int64_t v) { fileIndexGot = v; }, [](const std::string&) {});
    fire(p, cases[i].value);
    fire(s, cases[i].value);
    fire(n, cases[i].value);
    fire(f, cases[i].value);
    EXPECT_EQ(popupGot, cases[i].popup) << i;
    EXPECT_EQ(stepGot, cases[i].popup) << i;
    EXPECT_EQ(fileIndexGot, cases[i].popup) << i;
    EXPECT_EQ(spinGot, cases[i].spin) << i;
  }
  // -2^63 is in range: a spin from the lowest value takes it.
  std::optional<std::int64_t> lowest;
  const Node wide = ui.spin(0, INT64_MIN, INT64_MAX, [&](std::int64_t v) { lowest = v; });
  fire(wide, num(-big));
  EXPECT_EQ(lowest, INT64_MIN);

  log.clear();
  const Node file = ui.fileButton("f", false, std::nullopt, {}, false, [&](const std::string& p) { log.push_back(p); });
  const Node withFile = ui.popup({"a"}, 0, "other", {}, [&](std::int64_t) { log.push_back("index"); },
                                 [&](const std::string& p) { log.push_back("file " + p); });
  fire(file, str(""));
  fire(file, num(1));
  fire(file, str("/data/x.shp"));
  fire(withFile, str(""));
  fire(withFile, str("/data/y.gpkg"));
  fire(withFile, num(0));
  // A file pop-up hands on an empty answer too, for its panel to say that
  // it names no file; a file button's dialog gives none.
  EXPECT_EQ(log, (std::vector<std::string>{"/data/x.shp", "file ", "file /data/y.gpkg", "index"}));

  std::vector<double> slid;
  const Node slider = ui.slider(0, [&](double d) { slid.push_back(d); });
  fire(slider, num(0.75));
  fire(slider, num(1e300));
  fire(slider, str("0.5"));
  EXPECT_EQ(slid, (std::vector<double>{0.75, 1e300}));

  int pressed = 0;
  const Node button = ui.button("b", "small", true, false, std::nullopt, std::nullopt, [&] { ++pressed; });
  const Node label = ui.label("l", "link", false, std::nullopt, std::nullopt, [&] { ++pressed; });
  fire(button, str("anything"));
  fire(label, std::nullopt);
  EXPECT_EQ(pressed, 2);
}

}  // namespace
}  // namespace kestrow::app
