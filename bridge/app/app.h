#pragma once
// The application state behind the commands: the map document, the workspace
// on it, the runner, and the host actions ("effects") queued since the last
// reply.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/attribute_table.h"
#include "app/chart_page.h"
#include "app/inspector.h"
#include "app/layout_page.h"
#include "app/map_view_geometry.h"
#include "app/runner.h"
#include "app/ui.h"
#include "app/workspace.h"
#include "data/map_document.h"
#include "data/uuid.h"
#include "map/map_renderer.h"
#include "toolkit/json_coding.h"
#include "toolkit/manifest.h"

namespace kestrow::app {

class App {
 public:
  // `sessionLock` is the lock every command holds; the runner gives it up
  // while a worker computes and calls `onComputing` on each side of that.
  App(std::mutex& sessionLock, std::function<void(bool)> onComputing);
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  // Takes back the export section provider that holds this application.
  ~App();

  data::MapDocument document;
  Workspace workspace;
  Runner runner;
  // Owned here alone: its callbacks into the application cannot outlive it.
  std::shared_ptr<Inspector> inspector;
  // The chart page; made in the constructor and never replaced.
  std::shared_ptr<ChartPage> charts;
  // The print layout page; made in the constructor and never replaced.
  std::shared_ptr<LayoutController> layout;
  // 0 map, 1 print layout, 2 attribute table, 3 chart page, 4 tool page.
  std::int64_t page = 0;
  std::vector<toolkit::Json> effects;
  std::optional<data::UUID> selectedLayerID;
  // The selected layer stays selected while the inspector shows another panel.
  bool layerIsQuiet = false;
  std::set<toolkit::ToolCategory> expandedCategories;
  std::int64_t sidebarMode = 0;
  std::optional<std::string> selectedTool;
  // ---- provisional: the application state's own members, see app_state_pending.cpp ----
  std::int64_t mapTool = 0;
  bool showsLegend = true;
  std::optional<map::MapRenderer::Identified> identified;
  std::shared_ptr<AttributeTable> table;
  void showLayerInspector();
  static std::string drawKey(const data::Layer& layer);
  void userSelectedLayer(const std::shared_ptr<data::Layer>& layer);
  void removeLayer(const std::shared_ptr<data::Layer>& layer);
  void documentChanged();
  void zoomToSelectionMenu();
  void setDisplayCRS(const std::string& code);
  // ---- end of the provisional members ----

  // A run is in progress exactly while the runner holds a cancel box.
  bool isRunning() const { return static_cast<bool>(runner.cancelFlag); }
  // Both texts already rendered in the interface language.
  void alert(const std::string& title, const std::string& text);
  // The alert that a tool is running; callers test `isRunning` themselves.
  void busy();
  // The project into its bundle, or into the bundle folder `path` names with
  // the extension "kestrow". False after the busy alert while a run is in
  // progress, or after an alert when the project could not be written.
  bool saveProject();
  bool saveProject(const std::filesystem::path& path);

  // The reaction to a finished tool run: the project saved silently, the
  // tool slot shown and the page that shows the results.
  void runFinished(const Runner::Outcome& outcome);
  // A tutorial's example is on the map: the tool page with the whole map.
  void exampleLoaded();
  void showPage(std::int64_t page, bool byUser);
  // The inspector panel beside the chart page.
  void showChartPanel();
  // The layout settings in the inspector.
  void showLayoutSettings();
  // The user chose a tool or a data tool in the tool list.
  void choose(const std::string& tool);
  // The selection follows the latest successful run of the tool.
  void toolSelected(const std::string& tool);
  // Adds the application's members to a state reply; the inspector's
  // actions go into the reply's registry. On the layout page a view
  // geometry becomes the layout's current map extent.
  void state(toolkit::Json& reply, const UI& ui, const std::optional<MapViewGeometry>& view = std::nullopt);

  // ---- the map page: identify and selection by pointer, the layers' drawings ----
  // What lies under the view point: the feature found becomes `identified`;
  // without one, a raster's cell or nothing is shown. Leaves the tool page.
  void identify(data::Point at, const MapViewGeometry& view);
  // A click (under 3 points both ways) or a dragged rectangle, combined with
  // each candidate layer's selection by the first of "shift", "ctrl", "alt".
  void select(data::Point from, data::Point to, const std::set<std::string>& modifiers, const MapViewGeometry& view);
  // The object the host paints the layer from.
  toolkit::Json drawing(const data::Layer& layer) const;
  // "1 : N", or empty without a display system, layers or a positive dpi.
  std::string scaleText(const MapViewGeometry& view, double dpi) const;
  // The map point as degrees with hemispheres on a geographic map, else as
  // two numbers; empty for no point.
  std::string pointerText(const std::optional<data::Point>& point) const;
  // ---- end of the map page ----

 private:
  // The topmost feature within `tol` view points of `at` (polygons without
  // tolerance; grid cells by containment).
  std::optional<std::int64_t> hits(const data::Layer& layer, const data::VectorData& data, data::Point at,
                                   const MapViewGeometry& view, double tol) const;
  // The features a view rectangle touches.
  std::set<std::int64_t> features(const data::Layer& layer, const data::VectorData& data, const data::Rect& rect,
                                  const MapViewGeometry& view) const;

  // Saves without a word: the run or the layer is in the project folder
  // already, and the next save writes the model again.
  void saveQuietly();
};

}  // namespace kestrow::app
