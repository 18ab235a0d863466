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

#include "app/chart_page.h"
#include "app/inspector.h"
#include "app/layout_page.h"
#include "app/map_view_geometry.h"
#include "app/runner.h"
#include "app/ui.h"
#include "app/workspace.h"
#include "data/data_source.h"
#include "data/map_document.h"
#include "data/uuid.h"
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
  // The layers added since the last import plan, in the order they came.
  std::vector<std::shared_ptr<data::Layer>> imported;
  // The path of the run folder chosen last in the run history.
  std::optional<std::string> selectedRun;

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
  // The user chose a run in the run history: its panel, and the chart page
  // and the selection follow it.
  void selectRun(const Workspace::RunEntry& entry);
  // Adds the application's members to a state reply; the inspector's
  // actions go into the reply's registry. On the layout page a view
  // geometry becomes the layout's current map extent.
  void state(toolkit::Json& reply, const UI& ui, const std::optional<MapViewGeometry>& view = std::nullopt);

  // ---- data import ----
  // Adds what needs no choice and answers one dialog per file that needs
  // one (a layer chooser or the CSV columns); starts a new import batch.
  std::vector<toolkit::Json> importPlan(const std::vector<std::string>& paths);
  // The chosen positions of the chooser's items; those outside it are ignored.
  void addItems(const std::string& path, const std::vector<std::int64_t>& chosen);
  // Points from the named columns in the system the text names.
  void addCSV(const std::string& path, const std::string& x, const std::string& y, const std::string& crs);
  // The ".gdb" folder holding the path, so that a file picked inside a File
  // Geodatabase reads the whole of it; nothing for the folder itself.
  static std::optional<std::filesystem::path> gdbFolder(const std::filesystem::path& path);
  // The end of an import: the last layer selected and the map zoomed to them.
  void layersImported(const std::vector<std::shared_ptr<data::Layer>>& layers);
  // The selected layer in the inspector; the first layer when none is.
  void showLayerInspector();
  // An error's message in the interface language.
  static std::string describe(const std::exception& error);

 private:
  // Saves without a word: the run or the layer is in the project folder
  // already, and the next save writes the model again.
  void saveQuietly();

  // ---- data import ----
  void addItems(const std::vector<data::DataSource::Item>& items, const std::filesystem::path& file,
                const std::vector<data::DataSource::Item>& all);
  // Every layer enters the map here; mixing layers with and without a
  // coordinate system is worth a word.
  void add(std::shared_ptr<data::Layer> layer);
  void importFailed(const std::filesystem::path& file, const std::exception& error);
  // One informational alert of the lines; nothing for none.
  void tell(const std::vector<std::string>& lines);
  toolkit::Json csvDialog(const std::filesystem::path& file);
  // The chart page shows the run of that folder name, and the first layer
  // derived from it becomes the quiet selection.
  void followRun(const std::string& name);
};

}  // namespace kestrow::app
