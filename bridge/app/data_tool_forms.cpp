// The six forms of the data tools panel. They keep no state of their own:
// every choice lives in the panel, so a form built again shows the same.

#include <algorithm>

#include "app/data_tool_panel.h"
#include "app/layer_titles.h"
#include "data/stored_extent.h"
#include "data/vector_source.h"
#include "toolkit/echoed.h"
#include "toolkit/text_checks.h"

namespace kestrow::app {

namespace fs = std::filesystem;
using data::Layer;
using data::UUID;
using toolkit::L;

namespace {

std::string t(const char* key) { return L(std::string("morvex.datatoolpanel.") + key).text(); }

// The setter the forms hand to layerPopup. An empty id, which the "Choose…" item yields, clears
// the choice.
void setLayerID(DataToolPanel& p, std::optional<UUID> id) { p.layerID = id; }

Node buttonRow(Node button) { return UI::field("", UI::row({std::move(button), UI::spacer()}, 8)); }

}  // namespace

// Grows with the state: the pop-up alone while no file is chosen, then a reading note, then either
// the refusal or the notes, the two column pop-ups and the coordinate system. The early returns
// keep fieldPopup away from columns that are not there yet, where it would erase the picks.
void DataToolPanel::buildCSV() {
  const auto sources = csvPointLayers();
  std::optional<std::size_t> matched;
  if (csvFile) {
    for (std::size_t i = 0; i < sources.size(); ++i) {
      if (sources[i]->source() == *csvFile) {
        matched = i;
        break;
      }
    }
  }
  // Index 0 is "Choose…", the layers follow from 1, then the chosen file if no layer stands for
  // it, and the item that opens the file dialog comes last, where filePopup expects it.
  std::vector<std::string> items{t("choose.9d0be9")};
  std::vector<const Layer*> offered;
  for (const auto& l : sources) offered.push_back(l.get());
  for (std::string& title : layerTitlesApart(offered)) items.push_back(std::move(title));
  // The file chosen by its name as every list shows names: a NUL or a line
  // break in it as a sign one sees.
  if (csvFile && !matched) items.push_back(toolkit::echoedPath(csvFile->filename().string()));
  items.push_back(t("csv_file.1ef85b"));
  std::int64_t selected = 0;
  if (matched) {
    selected = static_cast<std::int64_t>(*matched) + 1;
  } else if (csvFile) {
    // The unmatched file sits just before the last item: with one layer listed there are four
    // items, and 4 - 2 selects index 2.
    selected = static_cast<std::int64_t>(items.size()) - 2;
  }
  // Copied by value, since the action runs after this function has returned; an index then means
  // the item that was drawn, even if the map's layers have changed meanwhile.
  std::vector<std::pair<fs::path, toolkit::CSVPoints>> choices;
  for (const auto& l : sources) choices.emplace_back(l->source(), *l->csv);
  Node control = filePopup(
      items, selected,
      [choices](DataToolPanel& p, std::int64_t i) {
        // Item i stands for choices[i - 1]. "Choose…", the file's own item and the dialog item
        // fall outside that range and leave the state alone.
        if (i < 1 || static_cast<std::size_t>(i) > choices.size()) return;
        const auto& [file, csv] = choices[static_cast<std::size_t>(i - 1)];
        p.csvFile = file;
        p.picks["x"] = csv.x;
        p.picks["y"] = csv.y;
        p.text["crs"] = csv.crs;
        p.loadColumns(file);
      },
      [](DataToolPanel& p, const fs::path& file) {
        p.csvFile = file;
        p.picks.erase("x");
        p.picks.erase("y");
        // The old text has to go: the form fills in a default system only while the key is absent,
        // so the last file's system would otherwise be kept for this one.
        p.text.erase("crs");
        p.loadColumns(file);
      });
  view.push_back(UI::field(t("csv.88c8db"), std::move(control)));

  if (!csvFile) return;
  // csvInfo may still describe the file chosen before, so its path has to match before its columns
  // are offered.
  if (!csvInfo || csvInfo->url != *csvFile) {
    note(t("reading_the_columns.b71c6c"), 11);
    return;
  }
  if (csvInfo->refusal) {
    note(csvInfo->refusal->text(), 11);
    return;
  }
  for (const auto& n : csvInfo->notes) note(n.text(), 11);
  // One column of numbers (coordinates written in degrees, minutes and
  // seconds, say) cannot place points: the add says so, and so does the form.
  if (csvInfo->numeric.size() < 2) note(L("morvex.importer.the_file_needs_two_numeric.a49121").text(), 11);
  fieldPopup(t("x_lon_easting.4ac840"), csvInfo->numeric, "x");
  fieldPopup(t("y_lat_northing.04e94d"), csvInfo->numeric, "y");
  // Tests for the key, not for empty text. Once the user has emptied the field the key holds "",
  // and EPSG:4326 is not written back on the next render.
  if (!text.count("crs")) text["crs"] = csvInfo->looksGeographic ? "EPSG:4326" : "";
  view.push_back(UI::field(t("coordinate_system.c7bfa5"), textField("crs", t("e_g_epsg_4326_or.3be02f"), false)));
}

void DataToolPanel::buildReproject() {
  layerPopup(t("layer.ae5e58"), vectorLayers(), layerID, setLayerID);
  if (auto input = layer(layerID)) {
    const auto crs = data::VectorSource(*input).crs;
    note(t("from.134bdd") + (crs ? crs->label() : t("none.5b7048")), 10);
  }
  view.push_back(UI::field(t("to.8d5592"), textField("crs", t("epsg_code_wkt_or_proj.6b75f0"), false)));
  if (auto map = document.displayCRS()) {
    // The text is fixed when the form is drawn; after a change of the map's system the button
    // writes the new one only once the form is drawn again.
    const std::string target = map->userInput();
    view.push_back(
        buttonRow(button(t("use_the_map_s_crs.4022f8"), [target](DataToolPanel& p) { p.text["crs"] = target; })));
  }
}

void DataToolPanel::buildGrid() {
  const auto rasters = rasterLayers();
  layerPopup(t("grid_from.171915"), rasters, layerID, setLayerID);
  std::vector<Node> boxes;
  for (const auto& r : rasters) {
    if (layerID && r->id() == *layerID) continue;
    const UUID id = r->id();
    const bool ticked = std::find(stacked.begin(), stacked.end(), id) != stacked.end();
    boxes.push_back(checkbox(toolkit::shownName(r->name()), ticked, [id](DataToolPanel& p, bool on) {
      auto& order = p.stacked;
      const auto at = std::find(order.begin(), order.end(), id);
      // Both conditions allow for a repeated value: a second "on" adds no duplicate, and an "off"
      // for an id that is not listed never passes end() to erase. A new tick goes to the back,
      // which keeps the order of ticking.
      if (on && at == order.end()) order.push_back(id);
      if (!on && at != order.end()) order.erase(at);
    }));
  }
  if (boxes.empty()) return;
  view.push_back(UI::field(t("also_stack.97fd05"), UI::column(std::move(boxes), 2)));
}

// The table comes either from a layer (otherID) or from a CSV file (csvFile); the pop-up's two
// handlers clear one when they set the other. What follows the pop-up is drawn only once the
// table's fields are known.
void DataToolPanel::buildJoin() {
  const auto vectors = vectorLayers();
  layerPopup(t("layer.ae5e58"), vectors, layerID, setLayerID);
  const auto input = layer(layerID);
  if (input && input->vector()) {
    std::vector<std::string> names;
    for (const auto& f : input->vector()->fields()) names.push_back(f.name);
    fieldPopup(t("key_field.46c17c"), names, "key");
  }

  std::vector<std::shared_ptr<Layer>> candidates;
  for (const auto& l : vectors) {
    if (!layerID || l->id() != *layerID) candidates.push_back(l);
  }
  std::vector<std::string> items{t("choose.9d0be9")};
  std::vector<UUID> ids;
  std::int64_t selected = 0;
  std::vector<const Layer*> offered;
  for (const auto& c : candidates) offered.push_back(c.get());
  std::vector<std::string> tables = layerTitlesApart(offered);
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const auto& c = candidates[i];
    items.push_back(std::move(tables[i]));
    ids.push_back(c->id());
    // The id was pushed just before, so ids.size() is this layer's index in items, where "Choose…"
    // holds 0.
    if (selected == 0 && otherID && c->id() == *otherID) selected = static_cast<std::int64_t>(ids.size());
  }
  if (csvFile && !otherID) items.push_back(toolkit::echoedPath(csvFile->filename().string()));
  items.push_back(t("csv_file.1ef85b"));
  // The file's name follows the candidates: with one candidate it is item 2, between the layer at
  // 1 and the dialog item at 3.
  if (selected == 0 && csvFile) selected = static_cast<std::int64_t>(candidates.size()) + 1;
  Node control = filePopup(
      items, selected,
      [ids](DataToolPanel& p, std::int64_t i) {
        if (i >= 1 && static_cast<std::size_t>(i) <= ids.size()) {
          p.otherID = ids[static_cast<std::size_t>(i - 1)];
          p.csvFile.reset();
        }
        p.joinFields.reset();
      },
      [](DataToolPanel& p, const fs::path& file) {
        p.csvFile = file;
        p.otherID.reset();
        p.loadColumns(file, data::CSVImport::Use::table);
        // The ticks name fields of the table they were made for, so they do not outlive a change
        // of table.
        p.joinFields.reset();
      });
  view.push_back(UI::field(t("table.645e7a"), std::move(control)));

  std::vector<std::string> tableFields;
  const auto table = layer(otherID);
  if (table && table->vector()) {
    for (const auto& f : table->vector()->fields()) tableFields.push_back(f.name);
  } else if (csvFile && csvInfo && csvInfo->url == *csvFile) {
    if (csvInfo->refusal) {
      note(csvInfo->refusal->text(), 11);
      return;
    }
    tableFields = csvInfo->columns;
  } else if (csvFile) {
    note(t("reading_the_columns.b71c6c"), 11);
    return;
  } else {
    return;
  }
  // Has to run before the boxes are made: it may replace a stale pick with the first field, and
  // the loop below leaves out whatever picks["tableKey"] then holds.
  fieldPopup(t("table_key.441665"), tableFields, "tableKey");

  std::vector<std::string> choices;
  const auto tableKey = picks.find("tableKey");
  for (const auto& f : tableFields) {
    if (tableKey == picks.end() || f != tableKey->second) choices.push_back(f);
  }
  if (choices.empty()) return;
  // An unset joinFields means all boxes are ticked, so the fields of a new table start ticked. An
  // empty set is different: the user has unticked them all.
  const std::set<std::string> ticked = joinFields ? *joinFields : std::set<std::string>(choices.begin(), choices.end());
  std::vector<Node> boxes;
  const std::vector<std::string> titles = toolkit::echoedApart(choices);
  for (std::size_t i = 0; i < choices.size(); ++i) {
    const std::string& f = choices[i];
    boxes.push_back(checkbox(titles[i], ticked.count(f) > 0, [f, choices](DataToolPanel& p, bool on) {
      // The first change turns "unset" into an explicit set, starting from the fields on offer: of
      // a, b and c, unticking b stores {a, c}. The raw name f is stored, not the title shown.
      std::set<std::string> now = p.joinFields ? *p.joinFields : std::set<std::string>(choices.begin(), choices.end());
      if (on) {
        now.insert(f);
      } else {
        now.erase(f);
      }
      p.joinFields = std::move(now);
    }));
  }
  view.push_back(UI::field(t("fields.566604"), UI::column(std::move(boxes), 2)));
}

std::string DataToolPanel::expressionName(const std::string& field) {
  // Matched with case, so "and" is quoted while "And" stays bare.
  static const std::set<std::string> reserved{"and", "or", "not", "NA", "TRUE", "FALSE", "pi"};
  // A leading point before a digit starts a number in the expression lexer.
  const bool numberLike = field.size() > 1 && field[0] == '.' && field[1] >= '0' && field[1] <= '9';
  // The pattern alone would accept ".5x", since a point may come first and digits may follow;
  // hence the separate numberLike test. "2x" fails on its first character, "a b" on the blank, and
  // an empty name fails too and comes back as a pair of backquotes.
  if (!numberLike && !reserved.count(field) &&
      toolkit::ManifestPatterns::matchesWhole("^[\\p{L}_.][\\p{L}\\p{N}_.]*$", field)) {
    return field;
  }
  return "`" + field + "`";
}

void DataToolPanel::buildCalculate() {
  layerPopup(t("layer.ae5e58"), vectorLayers(), layerID, setLayerID);
  view.push_back(UI::field(t("new_field.dc617d"), textField("field", t("name.2c3279"), false)));
  Node expression = textField("expr", "log10(Precip) * 2", true);
  expression["height"] = 44;
  view.push_back(UI::field(t("expression.f550f7"), std::move(expression)));
  const auto input = layer(layerID);
  if (input && input->vector()) {
    const auto& v = *input->vector();
    std::string list;
    for (std::size_t i = 0; i < v.fields().size(); ++i) {
      // numeric() runs parallel to fields(); a field past its end counts as not numeric.
      if (i >= v.numeric().size() || !v.numeric()[i]) continue;
      if (!list.empty()) list += ", ";
      list += toolkit::echoed(expressionName(v.fields()[i].name));
    }
    if (list.empty()) list = t("none.5b7048");
    note(t("numeric_fields.b222d8") + list, 10);
  }
  note(t("operators_comparisons_and_or_not.c186a0"), 10);
}

void DataToolPanel::buildClip() {
  layerPopup(t("layer.ae5e58"), vectorLayers(), layerID, setLayerID);
  view.push_back(
      UI::field(t("clip_to.86207e"), popup({t("extent.a428bb"), t("polygon_layer.a5da00")}, clipByLayer ? 1 : 0,
                                           [](DataToolPanel& p, std::int64_t i) { p.clipByLayer = i == 1; })));
  if (clipByLayer) {
    std::vector<std::shared_ptr<Layer>> masks;
    for (const auto& l : polygonLayers()) {
      if (!layerID || l->id() != *layerID) masks.push_back(l);
    }
    layerPopup(t("polygons.e57d41"), masks, otherID, [](DataToolPanel& p, std::optional<UUID> id) { p.otherID = id; });
    return;
  }
  const std::array<std::pair<const char*, const char*>, 4> rows{
      {{"xmin", "x_min.6cf681"}, {"ymin", "y_min.5f2399"}, {"xmax", "x_max.3d062f"}, {"ymax", "y_max.6f0e63"}}};
  for (const auto& [key, label] : rows) view.push_back(UI::field(t(label), textField(key, "", false)));
  view.push_back(
      UI::field(t("in.179564"), popup({t("the_layer_s_crs.596504"), t("the_map_s_crs.65d2a2")}, extentInMapCRS ? 1 : 0,
                                      [](DataToolPanel& p, std::int64_t i) { p.extentInMapCRS = i == 1; })));
  const auto input = layer(layerID);
  // No button is drawn without a layer on the map, or for an extent that is not finite, as there
  // would be no limits to fill in.
  if (input && data::storedExtent(*input).rect.isFinite()) {
    view.push_back(buttonRow(button(t("use_the_layer_s_extent.1516e0"), [input](DataToolPanel& p) {
      const auto [extent, own] = data::storedExtent(*input);
      const std::array<std::pair<const char*, double>, 4> values{
          {{"xmin", extent.minX()}, {"ymin", extent.minY()}, {"xmax", extent.maxX()}, {"ymax", extent.maxY()}}};
      for (const auto& [key, value] : values) p.text[key] = data::DataTools::numberText(value).value_or("");
      // own tells that the extent is in the layer's own system, and the "In" pop-up has to follow,
      // or the numbers would be read in the wrong one.
      p.extentInMapCRS = !own;
    })));
  }
}

}  // namespace kestrow::app
