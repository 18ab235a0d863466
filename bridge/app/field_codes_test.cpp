// A field is shown under one code wherever a name must fit in little room:
// the inspector's sheet of the layer, the layer table, the style editor's
// field pop-up, a tool's boxes of fields and the chart page's pop-ups,
// whatever subset of the layer's fields each lists.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/attribute_table.h"
#include "app/chart_page.h"
#include "app/testing_layers.h"
#include "app/testing_nodes.h"
#include "app/tool_panel.h"
#include "charts/chart_spec.h"
#include "charts/display_name.h"
#include "charts/svg_document.h"
#include "charts/svg_renderer.h"
#include "data/field_codes.h"
#include "property.h"
#include "run/tool_catalog.h"
#include "toolkit/unicode.h"

namespace kestrow::app {
namespace {

namespace fs = std::filesystem;
using testing::items;
using testing::text;

// An application of its own, in a folder of its own, for one generated layer.
struct Screens {
  Screens() {
    testing::useTestHome(home.path());
    app = std::make_unique<App>(lock, nullptr);
  }
  ~Screens() { toolkit::Language::setCurrent(toolkit::Language::en()); }

  // The layer of one point whose fields are `numeric` (1.5 each), `texts`
  // ("a") and `dates` ("2020-01-02", which GDAL reads as dates), in the
  // order of `order`.
  std::shared_ptr<data::Layer> layer(const std::vector<std::pair<std::string, char>>& order) {
    std::string properties;
    for (const auto& [name, kind] : order) {
      if (!properties.empty()) properties += ",";
      properties += "\"" + name + "\":";
      properties += kind == 'n' ? "1.5" : kind == 't' ? "\"a\"" : "\"2020-01-02\"";
    }
    const fs::path file = home.path() / "generated.geojson";
    std::ofstream(file) << R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{)" << properties
                        << R"(},"geometry":{"type":"Point","coordinates":[0,1]}}]})";
    auto l = data::DataSource::loadVector(file);
    app->document.add(l, false);
    return l;
  }

  std::vector<Node> build(const std::function<std::vector<Node>(const UI&)>& describe) {
    actions.removeAll();
    return describe(UI{actions});
  }

  project::testing::TempFolder home;
  std::mutex lock;
  std::unique_ptr<App> app;
  UIActions actions;
};

// Names whose first 20 characters agree, that differ only past the cut,
// that share a 16-character stem, in Latin, CJK and combining accents, and
// short names that equal a long name's start.
rc::Gen<std::vector<std::string>> fieldNames() {
  const std::vector<std::string> stems = {"precipitation_mean_annual", "降水量年平均值降水量年平均值降水量年平均值降水", "e\u0301le\u0301vation_e\u0301le\u0301vation_",
                                          "distance_to_river_", "dist", "pr\u00E9cipitation_moyenne_annuelle"};
  const std::vector<std::string> tails = {"", "_2001", "_2002", "a", "b", "_p_b100", "_n_b100", "_p_b1000", "X", "_水"};
  return rc::gen::map(
      rc::gen::container<std::vector<std::pair<std::size_t, std::size_t>>>(
          rc::gen::pair(rc::gen::inRange<std::size_t>(0, stems.size()), rc::gen::inRange<std::size_t>(0, tails.size()))),
      [stems, tails](const std::vector<std::pair<std::size_t, std::size_t>>& picks) {
        std::vector<std::string> out;
        std::set<std::string> seen;
        for (const auto& [s, t] : picks) {
          std::string name = stems[s] + tails[t];
          // A short name that is a long name's start makes that long name numbered.
          if (t == 0 && s % 2 == 1) name = charts::DisplayName::cut(name);
          if (seen.insert(name).second) out.push_back(name);
        }
        return out;
      });
}

// What each screen shows of the fields of a layer it lists: screen -> full
// name -> code, and what no screen may show (a code over 20 characters, one
// field under two codes on one screen).
struct Shown {
  std::map<std::string, std::map<std::string, std::string>> byScreen;
  std::vector<std::string> faults;
};

Shown codesShown(Screens& screens, const std::shared_ptr<data::Layer>& layer) {
  const data::VectorData& data = *layer->vector();
  Shown out;
  const auto record = [&](const std::string& screen, const std::string& shown, const std::string& full) {
    if (charts::DisplayName::longerThan(shown, charts::DisplayName::limit)) out.faults.push_back(screen + ": " + shown);
    const auto [it, fresh] = out.byScreen[screen].emplace(full, shown);
    if (!fresh && it->second != shown) out.faults.push_back(screen + " shows " + full + " twice");
  };

  // The inspector's sheet: one row per field, its key the code.
  Inspector& inspector = *screens.app->inspector;
  inspector.tab = 1;
  inspector.show(layer, std::nullopt);
  const std::vector<Node> sheet = screens.build([&](const UI& ui) { return inspector.describe(ui); });
  std::set<std::string> fullNames;
  for (const data::Field& f : data.fields()) fullNames.insert(f.name);
  for (const Node& n : sheet) {
    if (n.value("k", "") != "row" || n["items"].size() != 2 || n["items"][0].value("style", "") != "key") continue;
    const std::string key = n["items"][0].value("text", "");
    const std::string full = n["items"][0].value("tip", key);
    if (fullNames.contains(full)) record("inspector", key, full);
  }

  // The layer table's card of each column, headed by its code.
  screens.app->table->show(layer);
  const std::vector<Node> cards = screens.build([&](const UI& ui) { return screens.app->table->panel(ui); });
  for (const Node& head : testing::all(cards, [](const Node& m) { return m.value("style", "") == "head"; })) {
    const std::string code = head.value("text", "");
    const std::string full = head.value("tip", code);
    if (fullNames.contains(full)) record("layer table", code, full);
  }

  // The style editor's field pop-up of graduated colours: the numeric fields.
  StyleEditor& editor = *inspector.styleEditor;
  data::LayerStyle style = layer->style();
  style.renderer = data::LayerStyle::Renderer::classified;
  layer->setStyle(style);
  editor.show(layer);
  const std::vector<Node> form = screens.build([&](const UI& ui) { return editor.describe(ui); });
  if (const Node* popup = testing::formControl(form, text("morvex.styleeditor.field.febc4e"))) {
    const std::vector<std::string> shown = items(*popup);
    const Node tips = popup->value("tips", Node::array());
    for (std::size_t i = 0; i < shown.size(); ++i) {
      const std::string tip = i < tips.size() && tips[i].is_string() ? tips[i].get<std::string>() : "";
      const std::string full = tip.empty() ? shown[i] : tip;
      if (fullNames.contains(full)) record("style editor", shown[i], full);
    }
  }

  // A tool's boxes of numeric fields on the layer.
  const auto tool = run::ToolCatalog::tool("opgd");
  if (!tool) return out;
  auto panel = ToolPanel::make(*tool, screens.app->runner, {{"layer", toolkit::JSONValue(layer->idText())}});
  const std::vector<Node> boxes = screens.build([&](const UI& ui) { return panel->describe(ui); });
  for (const Node& box : testing::all(boxes, [](const Node& m) { return m.value("k", "") == "checkbox"; })) {
    const std::string shown = box.value("text", "");
    const std::string full = box.value("tip", shown);
    if (fullNames.contains(full)) record("tool panel", shown, full);
  }

  // The chart page's x and y pop-ups of a scatter of the layer: its numeric fields.
  ChartPage& charts = *screens.app->charts;
  charts.kind = "scatter";
  charts.reload();
  charts.selected = static_cast<std::int64_t>(charts.choices.size()) - 1;
  const std::vector<Node> bar = screens.build([&](const UI& ui) { return charts.bar(ui); });
  for (std::size_t at = 2; at < bar.size(); ++at) {
    const Node& popup = bar[at];
    if (!popup.contains("tips")) continue;
    const std::vector<std::string> shown = items(popup);
    for (std::size_t i = 0; i < shown.size() && i < popup["tips"].size(); ++i) {
      const std::string tip = popup["tips"][i].is_string() ? popup["tips"][i].get<std::string>() : "";
      const std::string full = tip.empty() ? shown[i] : tip;
      if (fullNames.contains(full)) record("chart page", shown[i], full);
    }
  }

  return out;
}

// Fields that some screen listed without the field its code is told from
// (a text or date field no numeric list shows), and a short name that holds
// a long name's start. Codes by hand from the display-name rule.
TEST(FieldCodes, AFieldsCodeIsTheLayersWhereverAListLeavesItsNeighboursOut) {
  struct Case {
    std::vector<std::pair<std::string, char>> fields;
    std::map<std::string, std::string> codes;
  };
  const std::vector<Case> cases = {
      {{{"precipitation_mean_annual", 't'}, {"precipitation_mean_annual_2001", 'n'}},
       {{"precipitation_mean_annual", "precipitation_me_001"}, {"precipitation_mean_annual_2001", "precipitation_me_002"}}},
      {{{"precipitation_mean_annual", 'd'}, {"precipitation_mean_annual_2001", 'n'}},
       {{"precipitation_mean_annual", "precipitation_me_001"}, {"precipitation_mean_annual_2001", "precipitation_me_002"}}},
      {{{"precipitation_mean_a", 'n'}, {"precipitation_mean_annual_2002", 'n'}, {"elevation_above_sea_level_m", 'n'}},
       {{"precipitation_mean_a", "precipitation_mean_a"},
        {"precipitation_mean_annual_2002", "precipitation_me_001"},
        {"elevation_above_sea_level_m", "elevation_above_sea\u2026"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields.front().first + " (" + c.fields.front().second + ")");
    Screens screens;
    const Shown shown = codesShown(screens, screens.layer(c.fields));
    EXPECT_EQ(shown.faults, std::vector<std::string>{});
    for (const char* screen : {"inspector", "layer table", "style editor", "tool panel", "chart page"}) {
      ASSERT_TRUE(shown.byScreen.contains(screen)) << screen;
      for (const auto& [full, code] : shown.byScreen.at(screen)) EXPECT_EQ(code, c.codes.at(full)) << screen;
    }
  }
}

KESTROW_PROPERTY(FieldCodesProperty, EveryScreenShowsAFieldUnderOneCodeAndNoTwoFieldsUnderOne, 25, ()) {
  const std::vector<std::string> names = *fieldNames();
  RC_PRE(!names.empty());
  std::vector<std::pair<std::string, char>> order;
  for (const std::string& name : names) order.emplace_back(name, *rc::gen::element('n', 'n', 't', 'd'));
  Screens screens;
  const auto layer = screens.layer(order);
  RC_ASSERT(layer && layer->vector());
  const data::VectorData& data = *layer->vector();
  RC_ASSERT(data.fields().size() == names.size());

  const Shown shown = codesShown(screens, layer);
  RC_ASSERT(shown.faults.empty());
  const auto& byScreen = shown.byScreen;
  // Every screen shows a field as the layer's codes name it, and the codes
  // of different fields differ.
  const std::map<std::string, std::string> codes = data::fieldCodes(data);
  std::set<std::string> distinct;
  for (const auto& [full, code] : codes) distinct.insert(code);
  RC_ASSERT(distinct.size() == codes.size());
  for (const auto& [screen, codesOf] : byScreen) {
    for (const auto& [full, code] : codesOf) {
      RC_LOG() << screen << ": " << full << " -> " << code << "\n";
      RC_ASSERT(code == codes.at(full));
    }
  }
  RC_ASSERT(byScreen.contains("inspector") && byScreen.contains("layer table"));
  if (std::any_of(order.begin(), order.end(), [](const auto& f) { return f.second == 'n'; })) {
    for (const char* screen : {"style editor", "tool panel", "chart page"}) RC_ASSERT(byScreen.contains(screen));
  }
}

// A run's figure draws some of its layer's fields beside names no layer
// holds (a field's variants, as the toolsets derive them), and its caption
// names each in both languages: each field is drawn under its layer's code
// though the figure leaves fields out, the caption holds every code whole,
// and the figure's list of shortened names gives each text it shows one of
// the names the figure draws.
KESTROW_PROPERTY(FieldCodesProperty, AFigureDrawsEachFieldUnderItsLayersCode, 40, ()) {
  const std::vector<std::string> names = *fieldNames();
  RC_PRE(!names.empty());
  const std::map<std::string, std::string> codes = data::fieldCodes(names);
  std::vector<std::string> drawn;
  for (const std::string& name : names)
    if (*rc::gen::arbitrary<bool>()) drawn.push_back(name);
  RC_PRE(!drawn.empty());
  const std::size_t variants = *rc::gen::inRange<std::size_t>(0, 4);
  for (std::size_t i = 0; i < variants; ++i) {
    const std::string variant = drawn[i % drawn.size()] + (i % 2 ? "_n_b" : "_p_b") + std::to_string(150 + 100 * i);
    if (!codes.contains(variant)) drawn.push_back(variant);
  }
  std::vector<std::optional<std::string>> categories(drawn.begin(), drawn.end());
  std::vector<double> values;
  for (std::size_t i = 0; i < drawn.size(); ++i) values.push_back(0.1 + 0.1 * static_cast<double>(i % 9));
  charts::ChartSpec chart("bar", charts::ChartSize::single,
                          charts::ChartData({charts::Column("variable", charts::Column::Values::Strings(std::move(categories))),
                                             charts::Column("q", std::move(values))}),
                          {charts::Series(charts::Series::Mark::bar, "variable", "q")});
  chart.fieldCodes = codes;
  // As a figure's caption names its maps, a few of them.
  const std::size_t captioned = std::min<std::size_t>(drawn.size(), 6);
  std::string en = "Maps:", zh = "地图：";
  for (std::size_t i = 0; i < captioned; ++i) {
    const std::string letter(1, static_cast<char>('a' + i % 26));
    en += (i ? "; " : " ") + letter + ": " + drawn[i];
    zh += (i ? "；" : "") + letter + "：" + drawn[i];
  }
  chart.caption = toolkit::LocalizedText::pair(en, zh);

  const charts::ChartSpec cut = chart.withNamesCut();
  const auto& shown = *cut.data.columns[0].strings();
  std::set<std::string> distinct;
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    RC_ASSERT(shown[i].has_value());
    RC_LOG() << drawn[i] << " -> " << *shown[i] << "\n";
    if (codes.contains(drawn[i])) RC_ASSERT(*shown[i] == codes.at(drawn[i]));
    distinct.insert(*shown[i]);
  }
  RC_ASSERT(distinct.size() == drawn.size());

  const std::string svg = charts::SVGRenderer::render(chart, toolkit::Language::en());
  std::map<std::string, std::string> named;
  for (const charts::ChartSpec::NamePair& pair : charts::ChartSpec::namesShortened({chart}, svg, {})) {
    RC_ASSERT(named.emplace(pair.shown, pair.full).second || named.at(pair.shown) == pair.full);
    if (codes.contains(pair.full) && !pair.shown.ends_with("\u2026") && pair.shown.find("\u2026") == std::string::npos)
      RC_ASSERT(pair.shown == codes.at(pair.full));
  }
  for (const std::string& name : drawn)
    if (codes.contains(name) && codes.at(name) != name) RC_ASSERT(named.contains(codes.at(name)) && named.at(codes.at(name)) == name);
  for (const auto& [text, full] : named) {
    RC_LOG() << text << " = " << full << "\n";
    RC_ASSERT(std::find(drawn.begin(), drawn.end(), full) != drawn.end());
  }
  // Drawn alone and as the panels of one figure, whose caption it is.
  const std::string figure = charts::SVGRenderer::render(std::vector<charts::ChartSpec>{chart, chart}, std::nullopt,
                                                         std::nullopt, toolkit::Language::zhHans());
  for (std::size_t i = 0; i < captioned; ++i)
    if (codes.contains(drawn[i]))
      for (const std::string* drawing : {&svg, &figure})
        RC_ASSERT(drawing->find(charts::SVGDocument::escape(codes.at(drawn[i]))) != std::string::npos);
}

// A layer derived from a grid and samples (the samples' fields, some of the
// grid's copied, variants of them and of names neither holds): each field it
// took keeps its source's code, and no code names two fields or has more
// than 20 characters; its own names are coded beside, as the run's other
// layers never code one of its fields.
KESTROW_PROPERTY(FieldCodesProperty, ALayerTakesTheCodesOfTheFieldsItTookFromItsSources, 60, ()) {
  const std::vector<std::string> grid = *fieldNames();
  const std::vector<std::string> samples = *fieldNames();
  const std::map<std::string, std::string> gridCodes = data::fieldCodes(grid), sampleCodes = data::fieldCodes(samples);
  std::vector<std::string> derived = samples;
  for (const std::string& name : grid)
    if (*rc::gen::arbitrary<bool>()) {
      derived.push_back(name);
      if (*rc::gen::arbitrary<bool>()) derived.push_back(name + *rc::gen::element(std::string("_p_b150"), std::string("_n_b6000")));
    }
  RC_PRE(!derived.empty());
  const std::map<std::string, std::string> codes = data::fieldCodes(derived, {sampleCodes, gridCodes});
  std::map<std::string, std::string> owner;
  for (const std::string& name : derived) {
    RC_ASSERT(codes.contains(name));
    const std::string& code = codes.at(name);
    RC_LOG() << name << " -> " << code << "\n";
    RC_ASSERT(toolkit::characterCount(code) <= charts::DisplayName::limit);
    RC_ASSERT(owner.emplace(code, name).second || owner.at(code) == name);
  }
  // A field the derived layer took keeps its code, unless a field of the
  // derived layer is itself named as that code or the samples gave it to
  // another of their fields first.
  const std::set<std::string> own(derived.begin(), derived.end());
  for (const std::string& name : derived) {
    const auto from = sampleCodes.contains(name) ? sampleCodes.find(name) : gridCodes.find(name);
    if (from == gridCodes.end()) continue;
    if (from->second != name && own.contains(from->second)) continue;
    const bool takenBefore = std::any_of(samples.begin(), samples.end(), [&](const std::string& other) {
      return other != name && sampleCodes.at(other) == from->second;
    });
    if (!takenBefore) RC_ASSERT(codes.at(name) == from->second);
  }
}

}  // namespace
}  // namespace kestrow::app
