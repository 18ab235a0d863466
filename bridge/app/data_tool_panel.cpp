/*
 * Turns a panel's state into the nodes of its form and builds the controls that write back into
 * that state. describe stores the UI builder in ui, empties view and runs the form builder of the
 * panel's kind; the builders append to view through the helpers here, which dereference ui and so
 * must not run before describe has set it. Controls keep their values in shared fields such as
 * picks, text and layerID, and the next describe reads them back. Drawing can also write:
 * fieldPopup repairs a missing or stale pick, so later steps of the same render may rely on it.
 */
#include "app/data_tool_panel.h"

#include <algorithm>

#include "app/layer_titles.h"
#include "data/data_tool_error.h"
#include "toolkit/echoed.h"
#include "toolkit/file_failure.h"

namespace kestrow::app {

namespace fs = std::filesystem;
using data::Layer;
using data::UUID;
using toolkit::L;

namespace {

// id is the tool's outward name; title and summary hold text keys, resolved at each call, so they
// follow a change of language.
struct KindRow {
  DataToolPanel::Kind kind;
  const char* id;
  const char* title;
  const char* summary;
};

constexpr std::array<KindRow, 6> kKinds{{
    {DataToolPanel::Kind::csvToPoints, "data.csv-points", "morvex.datatoolpanel.csv_points.f5b017",
     "morvex.datatoolpanel.saves_a_csv_with_coordinate.eceeb5"},
    {DataToolPanel::Kind::reproject, "data.reproject", "morvex.datatoolpanel.reproject.73dfe0",
     "morvex.datatoolpanel.transforms_a_vector_layer_to.a0023d"},
    {DataToolPanel::Kind::rasterToGrid, "data.raster-grid", "morvex.datatoolpanel.raster_grid_table.e318ac",
     "morvex.datatoolpanel.turns_rasters_into_a_point.f5d66a"},
    {DataToolPanel::Kind::join, "data.join", "morvex.datatoolpanel.join.aca986",
     "morvex.datatoolpanel.adds_the_fields_of_a.27f48d"},
    {DataToolPanel::Kind::calculate, "data.calculate", "morvex.datatoolpanel.field_calculator.38380b",
     "morvex.datatoolpanel.computes_a_new_numeric_field.7b6485"},
    {DataToolPanel::Kind::clip, "data.clip", "morvex.datatoolpanel.clip.403b24",
     "morvex.datatoolpanel.keeps_the_parts_of_a.9122e2"},
}};

const KindRow& row(DataToolPanel::Kind kind) {
  // Dereferenced without a check for end, so a new Kind needs its row in kKinds before anything
  // asks for its id, title or summary.
  return *std::find_if(kKinds.begin(), kKinds.end(), [&](const KindRow& r) { return r.kind == kind; });
}

}  // namespace

const std::array<DataToolPanel::Kind, 6>& DataToolPanel::allCases() {
  static const std::array<Kind, 6> cases{Kind::csvToPoints, Kind::reproject, Kind::rasterToGrid,
                                         Kind::join,        Kind::calculate, Kind::clip};
  return cases;
}

std::string_view DataToolPanel::rawValue(Kind kind) { return row(kind).id; }

std::optional<DataToolPanel::Kind> DataToolPanel::kindFromRawValue(std::string_view id) {
  for (const auto& r : kKinds) {
    if (id == r.id) return r.kind;
  }
  return std::nullopt;
}

toolkit::LocalizedText DataToolPanel::title(Kind kind) { return L(row(kind).title); }
std::string DataToolPanel::summary(Kind kind) { return L(row(kind).summary).text(); }

std::shared_ptr<DataToolPanel> DataToolPanel::make(Kind kind, data::MapDocument& document, Workspace& workspace) {
  // make_shared cannot reach the private constructor, hence the plain new. The shared_ptr has to
  // exist before describe runs, as weakly takes weak_from_this, which is empty for an object no
  // shared_ptr owns.
  return std::shared_ptr<DataToolPanel>(new DataToolPanel(kind, document, workspace));
}

DataToolPanel::DataToolPanel(Kind kind_, data::MapDocument& document_, Workspace& workspace_)
    : kind(kind_), document(document_), workspace(workspace_) {}

std::vector<Node> DataToolPanel::describe(const UI& builder) {
  ui.emplace(builder);
  // The builders only append, so without this a second render would repeat the first.
  view.clear();
  note(summary(kind), 11);
  switch (kind) {
    case Kind::csvToPoints:
      buildCSV();
      break;
    case Kind::reproject:
      buildReproject();
      break;
    case Kind::rasterToGrid:
      buildGrid();
      break;
    case Kind::join:
      buildJoin();
      break;
    case Kind::calculate:
      buildCalculate();
      break;
    case Kind::clip:
      buildClip();
      break;
  }
  // The default name is shown as a placeholder; drawing the form does not store it in
  // text["name"].
  view.push_back(
      UI::field(L("morvex.datatoolpanel.output_name.cda228").text(), textField("name", defaultName(), false)));
  note(L("morvex.datatoolpanel.written_to_the_project_s.301d42").text(), 10);
  Node runButton = ui->button(L("morvex.datatoolpanel.run.42d335").text(), "panel", true, false, std::nullopt, "run",
                              weakly<>(PanelAction([](DataToolPanel& p) { p.run(); })));
  view.push_back(UI::row({UI::spacer(), std::move(runButton)}, 8));
  view.push_back(ui->label(statusText, statusStyle, false, std::nullopt, "status"));
  return view;
}

// --- form building ---

std::shared_ptr<Layer> DataToolPanel::layer(const std::optional<UUID>& id) const {
  // No choice and an id that is no longer on the map both give null, so callers test the pointer
  // alone.
  if (!id) return nullptr;
  for (const auto& l : document.layers()) {
    if (l->id() == *id) return l;
  }
  return nullptr;
}

void DataToolPanel::note(const std::string& message, double size) {
  // A size of 10 gives the small style, 11 the normal one.
  view.push_back(ui->label(message, size < 11 ? "small-note" : "note"));
}

Node DataToolPanel::textField(const std::string& key, const std::string& placeholder, bool multiline) {
  // Looked up with find, as text[key] would add an empty entry during drawing and buildCSV could
  // no longer tell a system never set from one the user has emptied.
  auto it = text.find(key);
  const std::string current = it == text.end() ? std::string() : it->second;
  return ui->text(current, 0, placeholder, "data:" + key, multiline,
                  weakly<const std::string&>([key](DataToolPanel& p, const std::string& t) { p.text[key] = t; }));
}

Node DataToolPanel::popup(const std::vector<std::string>& items, std::int64_t selected, IndexAction action) {
  return ui->popup(items, selected, std::nullopt, true, std::nullopt, weakly<std::int64_t>(std::move(action)));
}

Node DataToolPanel::filePopup(const std::vector<std::string>& items, std::int64_t selected, IndexAction action,
                              std::function<void(DataToolPanel&, const fs::path&)> pathAction) {
  // A name of blanks, or none, is no file to choose: said as a read says it,
  // and the choice before stays.
  const auto chosen = [pathAction = std::move(pathAction)](DataToolPanel& p, const std::string& path) {
    if (auto blank = toolkit::FileFailure::blankRefusal(path, toolkit::FileUse::read)) {
      p.fail(data::DataToolError(std::move(*blank)));
      return;
    }
    // Cleared before pathAction runs, so that a message it sets is not wiped.
    p.statusText.clear();
    pathAction(p, path);
  };
  Node n = ui->popup(items, selected, std::string(), csvFilters(), weakly<std::int64_t>(std::move(action)),
                     weakly<const std::string&>(chosen));
  // The host is told by index which item opens the dialog, so callers must put that item last: of
  // two items it is 1.
  n["fileItem"] = static_cast<std::int64_t>(items.size()) - 1;
  return n;
}

void DataToolPanel::layerPopup(const std::string& label, const std::vector<std::shared_ptr<Layer>>& layers,
                               const std::optional<UUID>& selected, LayerSetter set) {
  std::vector<std::string> items{L("morvex.datatoolpanel.choose.9d0be9").text()};
  std::vector<const Layer*> offered;
  for (const auto& l : layers) offered.push_back(l.get());
  for (std::string& title : layerTitlesApart(offered)) items.push_back(std::move(title));
  std::vector<UUID> ids;
  std::int64_t index = 0;
  for (const auto& l : layers) {
    ids.push_back(l->id());
    // Counted from 1, as "Choose…" holds 0. A selected id that is not in the list leaves 0
    // selected, but the panel's own id is not touched.
    if (index == 0 && selected && l->id() == *selected) index = static_cast<std::int64_t>(ids.size());
  }
  Node control = popup(items, index, [ids, set = std::move(set)](DataToolPanel& p, std::int64_t i) {
    std::optional<UUID> chosen;
    // The index is read against the ids as drawn. Index 0 leaves chosen empty, and the setter then
    // clears the choice.
    if (i >= 1 && static_cast<std::size_t>(i) <= ids.size()) chosen = ids[static_cast<std::size_t>(i - 1)];
    set(p, chosen);
    p.statusText.clear();
  });
  view.push_back(UI::field(label, std::move(control)));
}

void DataToolPanel::fieldPopup(const std::string& label, const std::vector<std::string>& fields,
                               const std::string& key) {
  auto pick = picks.find(key);
  // The pick must name a field on offer. A missing or stale one becomes the first field, as
  // "landuse" becomes "x" in a list of numeric columns; with no fields the pick is dropped, so no
  // old name lingers.
  if (pick == picks.end() || std::find(fields.begin(), fields.end(), pick->second) == fields.end()) {
    if (fields.empty()) {
      picks.erase(key);
    } else {
      picks[key] = fields.front();
    }
  }
  // A name of megabytes would come back whole in every reply that shows the form.
  std::vector<std::string> items = toolkit::echoedApart(fields);
  if (items.empty()) items.push_back(L("morvex.datatoolpanel.no_fields.d48067").text());
  std::int64_t selected = 0;
  if (auto p = picks.find(key); p != picks.end()) {
    selected = std::find(fields.begin(), fields.end(), p->second) - fields.begin();
  }
  Node control = popup(items, selected, [fields, key](DataToolPanel& p, std::int64_t i) {
    // Also covers the "no fields" item: its index 0 is not below a size of 0, so choosing it
    // stores nothing.
    if (i < 0 || static_cast<std::size_t>(i) >= fields.size()) return;
    p.picks[key] = fields[static_cast<std::size_t>(i)];
    // The new key leaves the check boxes and the old one joins them, so the earlier ticks no
    // longer fit the list.
    if (key == "tableKey") p.joinFields.reset();
  });
  view.push_back(UI::field(label, std::move(control)));
}

Node DataToolPanel::button(const std::string& title, PanelAction action) {
  return ui->button(title, "small", true, false, std::nullopt, std::nullopt, weakly<>(std::move(action)));
}

Node DataToolPanel::checkbox(const std::string& title, bool on, std::function<void(DataToolPanel&, bool)> action) {
  return ui->checkbox(title, on, std::nullopt, true, weakly<bool>(std::move(action)));
}

std::vector<std::string> DataToolPanel::csvFilters() {
  return {L("kestrowbridge.datatoolpanel.csv_table.7b37bd").text() + " (*.csv)"};
}

// --- layer lists ---

std::vector<std::shared_ptr<Layer>> DataToolPanel::vectorLayers() const {
  std::vector<std::shared_ptr<Layer>> out;
  for (const auto& l : document.layers()) {
    if (l->vector()) out.push_back(l);
  }
  return out;
}

std::vector<std::shared_ptr<Layer>> DataToolPanel::rasterLayers() const {
  std::vector<std::shared_ptr<Layer>> out;
  for (const auto& l : document.layers()) {
    if (l->isRaster()) out.push_back(l);
  }
  return out;
}

std::vector<std::shared_ptr<Layer>> DataToolPanel::csvPointLayers() const {
  std::vector<std::shared_ptr<Layer>> out;
  for (const auto& l : vectorLayers()) {
    // An empty x means that no coordinate column is recorded, so the points form would have
    // nothing to copy. buildCSV dereferences csv and relies on this filter.
    if (l->csv && !l->csv->x.empty()) out.push_back(l);
  }
  return out;
}

std::vector<std::shared_ptr<Layer>> DataToolPanel::polygonLayers() const {
  std::vector<std::shared_ptr<Layer>> out;
  for (const auto& l : vectorLayers()) {
    if (l->vector()->kind() == data::GeometryKind::polygon) out.push_back(l);
  }
  return out;
}

}  // namespace kestrow::app
