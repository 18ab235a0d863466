// The state document every state reply carries: what the host draws apart
// from the layers' drawings and the pages' pictures.
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <string>
#include <system_error>
#include <vector>

#include "app/app.h"
#include "app/bridge.h"
#include "app/data_tool_panel.h"
#include "app/page_drawing.h"
#include "app/reply.h"
#include "app/tool_icons.h"
#include "data/brewer_palette.h"
#include "data/gdal_env.h"
#include "run/tool_catalog.h"
#include "toolkit/echoed.h"
#include "toolkit/paths.h"

namespace kestrow::app {
namespace {

using toolkit::Json;
using toolkit::ToolCategory;

// The position in the 9-colour Set1 list and the icon of each category.
struct CategoryLook {
  int colour;
  const char* symbol;
};

CategoryLook look(ToolCategory c) {
  switch (c) {
    case ToolCategory::heterogeneity:
      return {4, "split"};
    case ToolCategory::pattern:
      return {1, "dots"};
    case ToolCategory::prediction:
      return {2, "trend"};
    case ToolCategory::evaluation:
      return {3, "seal"};
    case ToolCategory::data:
      break;
  }
  return {6, "table"};
}

bool hasManifest(ToolCategory c) {
  for (const toolkit::ToolManifest& m : run::ToolCatalog::manifests()) {
    if (m.category == c) return true;
  }
  return false;
}

// The sixteen colours a ramp's swatch shows, none for a palette nobody has.
// Every state reply shows every layer's swatch, and a ramp's colours are
// interpolated in Lab: they are kept per palette and direction.
std::optional<Json> rampBands(const std::string& name, bool reverse) {
  static std::mutex lock;
  static std::map<std::pair<std::string, bool>, std::optional<Json>> known;
  const std::lock_guard<std::mutex> guard(lock);
  const auto key = std::pair{name, reverse};
  if (const auto it = known.find(key); it != known.end()) return it->second;
  std::optional<Json> bands;
  if (const std::optional<data::BrewerPalette> palette = data::BrewerPalette::named(name)) {
    bands = Json::array();
    for (int i = 0; i <= 15; ++i) {
      const double t = i / 15.0;
      bands->push_back(Bridge::hexString(palette->ramp(reverse ? 1 - t : t)));
    }
  }
  // Palette names come from project files: a bounded memo whatever they hold.
  if (known.size() >= 256) known.clear();
  return known.emplace(key, std::move(bands)).first->second;
}

}  // namespace

std::vector<ToolCategory> App::toolCategories() const {
  std::vector<ToolCategory> out;
  for (const ToolCategory c : toolkit::ToolCategories::allCases()) {
    if (c == ToolCategory::data || hasManifest(c)) out.push_back(c);
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> App::toolRows(ToolCategory category) const {
  std::vector<std::pair<std::string, std::string>> rows;
  if (category == ToolCategory::data) {
    for (const DataToolPanel::Kind kind : DataToolPanel::allCases())
      rows.emplace_back(DataToolPanel::title(kind).text(), std::string(DataToolPanel::rawValue(kind)));
    return rows;
  }
  const toolkit::Language language = toolkit::Language::current();
  for (const toolkit::ToolManifest& m : run::ToolCatalog::manifests()) {
    if (m.category == category) rows.emplace_back(m.displayTitle(language), m.id);
  }
  return rows;
}

Json App::swatch(const data::Layer& layer) {
  const data::LayerStyle& style = layer.style();
  const data::Rendering& rendering = layer.rendering();
  const std::shared_ptr<data::VectorData> vector = layer.vector();
  if (vector && vector->kind() == data::GeometryKind::polygon && style.noFill) {
    const std::optional<data::RGB>& stroke = style.stroke;
    const bool plain = !stroke || *stroke == data::RGB{0, 0, 0} || *stroke == data::RGB{1, 1, 1};
    return Json{{"outline", plain ? std::string("text") : Bridge::hexString(*stroke)}};
  }
  const std::shared_ptr<data::RasterData> raster = layer.raster();
  if (rendering.ramp && !(raster && raster->isRGB)) {
    if (const std::optional<Json> bands = rampBands(rendering.ramp->palette, rendering.ramp->reverse)) {
      return Json{{"bands", *bands}};
    }
  }
  std::vector<data::RGB> colours;
  if (style.renderer != data::LayerStyle::Renderer::single) {
    for (const data::LegendEntry& entry : rendering.legend) {
      if (colours.size() == 9) break;
      if (!entry.missing) colours.push_back(entry.color);
    }
  }
  if (raster && raster->isRGB) colours = {data::RGB{0.9, 0.3, 0.3}, data::RGB{0.3, 0.75, 0.3}, data::RGB{0.3, 0.45, 0.9}};
  if (!colours.empty()) {
    Json bands = Json::array();
    for (const data::RGB& c : colours) bands.push_back(Bridge::hexString(c));
    return Json{{"bands", std::move(bands)}};
  }
  if (!vector) return Json::object();
  std::string shape = "patch";
  if (vector->kind() == data::GeometryKind::line) {
    shape = "line";
  } else if (vector->kind() == data::GeometryKind::point) {
    shape = vector->pointGrid && style.pointDisplay == data::LayerStyle::PointDisplay::cells ? "square" : "circle";
  }
  return Json{{"shape", shape}, {"fill", Bridge::hexString(style.fill)}};
}

void App::state(Json& reply, const UI& ui, const std::optional<MapViewGeometry>& view) {
  // The chart list and drawing made in another language, or of a map that
  // changed since, are made again before anything shows them.
  if (page == 3) charts->followChanges();
  const std::optional<data::CRS> displayCRS = document.displayCRS();
  reply["title"] = workspace.isUntitled() ? std::string("Kestrow") : workspace.bundle().url().stem().string();
  reply["page"] = page;
  reply["running"] = isRunning();
  reply["mapTool"] = mapTool;
  reply["showsLegend"] = showsLegend;
  reply["geographic"] = displayCRS && displayCRS->isGeographic;
  reply["projectLabel"] = workspace.projectLabel();
  reply["language"] = toolkit::Language::current().code();

  stateMemo_.startReply();
  reply["layers"] = stateMemo_.layerList(document, selectedLayerID);
  // The layers whose files were missing at the open are still the project's
  // (the next save keeps them): listed, with the file each waits for, so the
  // user sees what "they stay in the project" refers to. They are no map
  // layers, so nothing draws or selects them. A file put back since the
  // open is no unreadable one: it is back, and the next open loads it.
  Json missing = Json::array();
  for (const Workspace::MissingLayer& m : workspace.missingLayers) {
    const std::string path = workspace.bundle().absolutePath(m.layer.source.path);
    std::error_code ec;
    const bool there = std::filesystem::exists(std::filesystem::symlink_status(path, ec));
    missing.push_back(Json{{"id", m.layer.id},
                           {"name", toolkit::echoed(m.layer.name)},
                           {"path", toolkit::echoedPath(path)},
                           {"state", !there ? "missing" : m.thereAtOpen ? "unreadable" : "back"}});
  }
  reply["missingLayers"] = std::move(missing);
  reply["selectedLayer"] = selectedLayerID ? Json(selectedLayerID->text()) : Json();
  reply["layerIsQuiet"] = layerIsQuiet;
  if (identified) reply["identified"] = Json{{"layer", identified->layer.text()}, {"feature", identified->feature}};
  reply["emptyHint"] = toolkit::L("morvex.sidebar.drop_shp_tif_csv_or.39251c").text();

  const auto category = [&](ToolCategory c) {
    const CategoryLook l = look(c);
    const std::optional<data::BrewerPalette> set1 = data::BrewerPalette::named("Set1");
    Json tools = Json::array();
    for (const auto& [title, id] : toolRows(c)) {
      tools.push_back(Json{{"id", id}, {"title", title}, {"symbol", ToolIcons::symbol(id)}});
    }
    return Json{{"id", std::string(toolkit::ToolCategories::rawValue(c))},
                {"title", toolkit::ToolCategories::label(c).text()},
                {"color", set1 ? Json(Bridge::hexString(set1->colors(9).at(l.colour))) : Json()},
                {"symbol", l.symbol},
                {"open", expandedCategories.contains(c)},
                {"tools", std::move(tools)}};
  };
  Json toolbar = Json::array();
  for (const ToolCategory c : toolCategories()) toolbar.push_back(category(c));
  // The tool box lists the categories with tools and data last, which is the
  // toolbar's list: data is the last category.
  reply["toolbox"] = toolbar;
  reply["toolbar"] = std::move(toolbar);
  reply["selectedTool"] = selectedTool ? Json(*selectedTool) : Json();
  reply["sidebarMode"] = sidebarMode;

  const std::string* selected = selectedRun ? &*selectedRun : nullptr;
  const StateMemo::Shown shownRuns{workspace.shownRuns(), workspace.shownVersion(), &workspace};
  Json history = Json::array();
  if (const Workspace::RunList runs = workspace.runs(); !runs.empty()) {
    Json current = Json::object();
    current["heading"] = toolkit::L("morvex.sidebar.current.bb68d6").text() + workspace.projectLabel();
    current["runs"] = stateMemo_.runList(runs, shownRuns, selected);
    history.push_back(std::move(current));
  }
  for (std::size_t g = 0; g < workspace.earlier().size(); ++g) {
    const Workspace::ProjectRuns& earlier = workspace.earlier()[g];
    Json shown = Json::object();
    shown["heading"] =
        earlier.isCurrent ? toolkit::L("morvex.sidebar.current.bb68d6").text() + earlier.label : earlier.label;
    shown["runs"] = stateMemo_.earlierList(earlier.runs, workspace.earlierVersion(), g, shownRuns, selected);
    history.push_back(std::move(shown));
  }
  reply["history"] = std::move(history);
  stateMemo_.sweep();
  reply["historyTip"] = toolkit::L("morvex.sidebar.list_this_run_s_charts.1f52bf").text();

  // The layout page is drawn before its settings are described: they say
  // what that drawing found (rows alike, a graticule left out) without
  // drawing the page once more.
  std::optional<Json> layoutShown;
  if (page == 1) {
    if (view) layout->currentMapExtent = view->visibleRect();
    layoutShown = layout->page();
  }
  // The title travels on its own; the nodes start below it.
  std::vector<Node> nodes = inspector->describe(ui);
  Json content = Json::array();
  for (std::size_t i = 1; i < nodes.size(); ++i) content.push_back(std::move(nodes[i]));
  reply["inspector"] = Json{{"title", inspector->title.text()},
                            {"kind", std::string(Inspector::rawValue(inspector->panelKind))},
                            {"nodes", std::move(content)}};
  reply["crs"] = displayControl(ui);
  reply["gdal"] = "GDAL " + data::GDALEnv::version();
  if (view) {
    const std::optional<std::string> legend = legendSVG(*view);
    reply["legend"] = legend ? Json(*legend) : Json();
  }
  if (!layoutShown && page != 3) sentDrawing.reset();
  // The page goes whole on every reply that shows it, its drawing named by
  // its key: the text goes with it only to a host that does not hold that
  // drawing, since a page of many features is megabytes. A page that did not
  // change costs its drawing only, its legend taken from the last one drawn.
  if (layoutShown) {
    const std::string key = drawingKey(layoutShown->at("svg").get_ref<const std::string&>());
    if (!sendsDrawing(*layoutShown, key, &sentDrawing)) layoutShown->erase("svg");
    reply["layout"] = std::move(*layoutShown);
  } else if (page == 2) {
    reply["table"] = table->page();
  } else if (page == 3) {
    Json chart = charts->page(&sentDrawing);
    Json bar = Json::array();
    for (Node& node : charts->bar(ui)) bar.push_back(std::move(node));
    chart["bar"] = std::move(bar);
    reply["chart"] = std::move(chart);
  }
}

}  // namespace kestrow::app
