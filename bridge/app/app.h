#pragma once
// The application state behind the commands: the map document, the workspace
// on it, the runner, and the host actions ("effects") queued since the last
// reply.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/shown_text.h"
#include "app/attribute_table.h"
#include "app/chart_page.h"
#include "app/inspector.h"
#include "app/layout_page.h"
#include "app/map_view_geometry.h"
#include "app/runner.h"
#include "app/state_memo.h"
#include "app/ui.h"
#include "app/workspace.h"
#include "data/data_source.h"
#include "data/map_document.h"
#include "data/uuid.h"
#include "map/map_renderer.h"
#include "toolkit/json_coding.h"
#include "toolkit/manifest.h"

namespace kestrow::app {

class App {
 public:
  // One entry of the display coordinate system menu.
  struct DisplayItem {
    std::string title;
    // The code choosing the entry switches to; none for the other entries.
    std::optional<std::string> crs;
    bool isOn = false;
    bool isEnabled = true;
  };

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
  // The attribute table page; made in the constructor and never replaced.
  std::shared_ptr<AttributeTable> table;
  // The print layout page; made in the constructor and never replaced.
  std::shared_ptr<LayoutController> layout;
  // 0 map, 1 print layout, 2 attribute table, 3 chart page, 4 tool page.
  std::int64_t page = 0;
  // The key of the shown page's drawing (the print layout's, the chart
  // page's) as last sent: the page leaves "svg" out while the host holds
  // that drawing. Forgotten whenever a reply shows a page without one, or
  // none; a host that lost it says what it holds with "state".
  std::optional<std::string> sentDrawing;
  std::vector<toolkit::Json> effects;
  std::optional<data::UUID> selectedLayerID;
  // The selected layer stays selected while the inspector shows another panel.
  bool layerIsQuiet = false;
  std::set<toolkit::ToolCategory> expandedCategories;
  std::int64_t sidebarMode = 0;
  std::optional<std::string> selectedTool;
  // The folder path of the chosen run.
  std::optional<std::string> selectedRun;
  // The host's pointer tool; the host numbers the tools.
  std::int64_t mapTool = 0;
  bool showsLegend = true;
  // The feature identify found.
  std::optional<map::MapRenderer::Identified> identified;
  // While the display system is being switched.
  bool displayChanging = false;
  // The layers the import in progress added.
  std::vector<std::shared_ptr<data::Layer>> imported;
  // What the import in progress has said, line by line: the chooser's word on
  // a layer that cannot be added is not said again when the layer is chosen,
  // nor a note of a layer chosen twice.
  std::set<std::string> importSaid;
  // The refusals the request being answered has said, each once.
  std::set<std::string> refusedInRequest;
  // The layers each chooser of the import in progress listed, in its order:
  // the user's choice is of those, whatever the file holds when it is added.
  std::map<std::filesystem::path, std::vector<data::DataSource::Item>> offered;
  // The number of numeric columns each CSV dialog of the import in progress
  // listed, which the host's answer counts a position among.
  std::map<std::filesystem::path, std::size_t> offeredColumns;
  // The files the import in progress was given, in order: a refusal names
  // its file apart from the others of its name.
  std::vector<std::filesystem::path> importFiles;

  // A run is in progress exactly while the runner holds a cancel box.
  bool isRunning() const { return static_cast<bool>(runner.cancelFlag); }
  // Both texts already rendered in the interface language; an informational
  // alert tells what happened rather than what went wrong.
  void alert(const std::string& title, const std::string& text, bool info = false);
  // The note that links out of the bundle were neither read nor copied.
  void linksNotFollowed();
  // One informational alert of the lines, one to a line; nothing for none.
  void tell(const std::string& title, const std::vector<std::string>& lines);
  // The alert that a tool is running; callers test `isRunning` themselves.
  void busy();
  // The project into its bundle, or into the bundle folder `path` names with
  // the extension "kestrow". False after the busy alert while a run is in
  // progress, or after an alert when the project could not be written.
  bool saveProject();
  // Onto another saved project the save waits for the user's word, as that
  // project's runs are deleted with it: false, nothing written, and `ask`
  // holds the question for the host unless `replacing` says the user
  // confirmed.
  bool saveProject(const std::filesystem::path& path, bool replacing, std::optional<toolkit::Json>& ask);
  // The name a save dialog proposes: the open project's folder name with its
  // extension, or the untitled name.
  std::string saveAsName() const;
  // Replaces the map, the inspector's panels, the print layout and the chart
  // page's run by those of the bundle folder. Layers whose data cannot be
  // loaded are reported once and kept for the next save. An example or a
  // tutorial id shows that tutorial on the opened project; without one, a
  // project holding a tutorial's example reopens in that tutorial.
  void openProject(const std::filesystem::path& folder, bool untitled,
                   const std::optional<std::string>& example = std::nullopt,
                   const std::optional<std::string>& tutorial = std::nullopt);
  // A new untitled project; the display system stays. The kept tutorial is
  // shown, else the inspector is emptied. False, with the open project as it
  // was and the user told why, when the new project's bundle cannot be had.
  bool startBlank(const std::optional<std::string>& keepingTutorial);
  // After every command that may change the project: an untitled project's
  // document written into its bundle where it changed, so that a session
  // killed at any moment leaves what the user made there to be offered back.
  // A write that fails loses only that convenience, and is passed over.
  void keepUntitledWork();
  // Before a tutorial loads its example: a titled project is saved, then the
  // map emptied for the example. False, with nothing reset, while a run is in
  // progress or when that save fails, so no change is lost unasked.
  bool prepareForExample(const std::string& tutorial);
  // The record of the question the host asks before unsaved work is left,
  // or none when nothing would be lost: a titled project is saved instead,
  // and asks after all only when that save fails, the record then saying
  // why. Nothing is queued for a later reply.
  std::optional<toolkit::Json> leaveQuestion(const std::string& question);
  // The question text for a reason to leave: "new", "example", "open", or
  // anything else for quitting.
  static std::string question(std::string_view reason);
  // Nothing the user could lose: no layer on the map and no run in the bundle.
  bool isEmpty() const;

  // Selections, the table and the inspector brought in line with the
  // document after layers were added, removed or replaced.
  void documentChanged();
  // The reaction to a finished tool run: the project saved silently, the
  // tool slot shown and the page that shows the results.
  void runFinished(const Runner::Outcome& outcome);
  // A tutorial's example is on the map: the tool page with the whole map.
  void exampleLoaded();
  void showPage(std::int64_t page, bool byUser);
  // The inspector panels beside the chart page and the attribute table.
  void showChartPanel();
  void showTablePanel();
  // The layout settings in the inspector.
  void showLayoutSettings();
  // The user chose a tool or a data tool in the tool list.
  void choose(const std::string& tool);
  // The method a tool id names: its first piece that is not empty.
  static std::string methodOf(const std::string& tool);
  // Whether the id names a data tool or a tool of the catalogue.
  static bool knowsTool(const std::string& tool);
  // The selection follows the latest successful run of the tool.
  void toolSelected(const std::string& tool);
  // The user chose a run in the run history: its panel, and the chart page
  // and the selection follow it.
  void selectRun(const Workspace::RunEntry& entry);
  // The user opened one output of a run from a panel's result list: the
  // output with that id, else the one with the id and "_1".
  void showOutput(const std::string& id, const Runner::Outcome& outcome);
  // A table file in the attribute table, loaded as a layer named `name`
  // unless a layer of the map reads that file already.
  void showTable(const std::filesystem::path& file, const std::string& name);
  // Adds the application's members to a state reply; the inspector's
  // actions go into the reply's registry. On the layout page a view
  // geometry becomes the layout's current map extent.
  void state(toolkit::Json& reply, const UI& ui, const std::optional<MapViewGeometry>& view = std::nullopt);
  // The layer and run entries and run lists the last state reply left kept.
  StateMemo::Held heldForState() const { return stateMemo_.held(); }
  // The categories the tool lists show, in declared order: those some tool
  // of the catalogue belongs to, and data always.
  std::vector<toolkit::ToolCategory> toolCategories() const;
  // (title, id) of the tools of one category, in list order.
  std::vector<std::pair<std::string, std::string>> toolRows(toolkit::ToolCategory category) const;
  // The small picture beside the layer's name: {"outline"}, {"bands"},
  // {"shape", "fill"} or the empty object.
  static toolkit::Json swatch(const data::Layer& layer);

  // ---- the display coordinate system ----
  // Switches the display system to the one the code names; failures become
  // alerts, and nothing changes while a tool runs.
  void setDisplayCRS(const std::string& code);
  // The same for a system already read, as it was read: a typed text
  // keeps its own definition, which its code would not give again.
  void setDisplayCRS(const data::CRS& crs);
  // Reprojects the layers still in another system.
  void updateStatus();
  std::vector<DisplayItem> displayItems() const;
  std::string displayTitle() const;
  std::string displayTip() const;
  // The menu node; its action keeps the entries the host was shown.
  Node displayControl(const UI& ui);

  // ---- the selected layer, held by id only ----
  // The user chose a layer in the host's list, or cleared the choice.
  void userSelectedLayer(const std::shared_ptr<data::Layer>& layer);
  // The table and the chart page follow a newly selected layer.
  void layerSelected(const std::shared_ptr<data::Layer>& layer);
  // The selected layer in the inspector, the first layer when none is.
  void showLayerInspector();
  void removeLayer(const std::shared_ptr<data::Layer>& layer);
  // The end of an import: the last layer selected, the map on what came in.
  void layersImported(const std::vector<std::shared_ptr<data::Layer>>& layers);
  // Queues the host's map zoom to the rectangle, corner to corner.
  void zoomTo(const data::Rect& r);
  // To the extent a layer is drawn over; a layer the display system has no
  // place for is said so, and the view stays.
  void zoomToLayer(const data::Layer& layer);
  void zoomToSelection(const data::Layer& layer);
  // The selected layer's selection, else the first layer with one.
  void zoomToSelectionMenu();
  // The document's layer with that id.
  std::shared_ptr<data::Layer> layerWithID(const std::optional<data::UUID>& id) const;
  // The first layer of the document that reads that file.
  std::shared_ptr<data::Layer> layerWithSource(const std::filesystem::path& file) const;

  // The key under which the host keeps the layer's drawing: it changes with
  // the content object, the style, the breaks and the cell picture, and with
  // nothing else.
  static std::string drawKey(const data::Layer& layer);
  // The same with what the layer's identity check says of its files now
  // (`Layer::sourceState`), found once for everything a reply says of it.
  static std::string drawKey(const data::Layer& layer, const std::string& files);
  // The legend as SVG text for a view of that size; none when it is switched
  // off, the view is 20 points or less either way, or there is nothing to list.
  std::optional<std::string> legendSVG(const MapViewGeometry& view) const;
  // How often that legend was laid out or drawn anew, to see it kept.
  std::int64_t viewLegendLayouts() const { return legendRenderer_.legendLayouts(); }

  // ---- data import ----
  // Adds what needs no choice and answers one dialog per file that needs
  // one (a layer chooser or the CSV columns); starts a new import batch.
  std::vector<toolkit::Json> importPlan(const std::vector<std::string>& paths);
  // The chosen positions of the chooser's items, none of them when one is
  // outside it. The number of layers the chooser listed for the file; none
  // when the file could not be read.
  std::optional<std::size_t> addItems(const std::string& path, const std::vector<std::int64_t>& chosen);
  // A coordinate column the host chose in the CSV dialog: by its name (a
  // name the dialog listed cut stands for the one column it was cut from),
  // or by its position among the dialog's "columns".
  struct CSVColumn {
    std::string name;
    std::optional<std::int64_t> position;
  };
  // The number of numeric columns a coordinate column's position counts
  // for the CSV file `path`: those its dialog listed, else those the file
  // has; none when it cannot be read.
  std::optional<std::size_t> csvColumns(const std::string& path);
  // Points from the chosen columns in the system the text names.
  void addCSV(const std::string& path, const CSVColumn& x, const CSVColumn& y, const std::string& crs);
  void addCSV(const std::string& path, const std::string& x, const std::string& y, const std::string& crs) {
    addCSV(path, CSVColumn{x, std::nullopt}, CSVColumn{y, std::nullopt}, crs);
  }
  // The ".gdb" folder holding the path, so that a file picked inside a File
  // Geodatabase reads the whole of it; nothing for the folder itself.
  static std::optional<std::filesystem::path> gdbFolder(const std::filesystem::path& path);
  // A path to import as the user's file chooser or a shell may give it: a
  // folder given as "shp/" or "shp/." is the folder "shp", named so in every
  // message (such a path's last component is empty or ".").
  static std::filesystem::path importedPath(std::string given);

  // ---- layer export ----
  // The formats offered for the layer, the proposed one and the file name.
  toolkit::Json exportChoices(const data::Layer& layer) const;
  // The layer saved in the format the identifier names (an unknown one does
  // nothing); a failure or renamed fields become alerts.
  void exportLayer(const data::Layer& layer, const std::string& format, const std::string& path);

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
  // The layer and run entries of the last state reply.
  StateMemo stateMemo_;
  // What the display menu's entries are made of: the shown system, the
  // layers' longitude and latitude rectangle, the recent systems and the
  // language every title is written in.
  struct DisplayFacts {
    std::optional<data::CRS> shown;
    std::optional<data::MapDocument::LonLatExtent> lonLat;
    std::vector<std::string> recent;
    std::string language;
    bool operator==(const DisplayFacts& other) const;
  };
  std::vector<DisplayItem> displayItems(const DisplayFacts& facts) const;
  // The menu every state reply shows, once or twice, kept while its facts
  // hold: advising the centred system and reading the recent ones are PROJ
  // database searches.
  struct DisplayMenu {
    DisplayFacts facts;
    std::vector<DisplayItem> items;
  };
  mutable std::optional<DisplayMenu> displayMenu_;
  // Draws the map view's legend, and keeps it: every reply to a request that
  // carries the view draws it, and a pan of the map changes nothing in it.
  mutable map::MapRenderer legendRenderer_;
  // A page's own panel in the inspector; it reaches the page through the
  // application and stays empty once the application is gone.
  void showPagePanel(const toolkit::LocalizedText& title, Inspector::Panel kind, std::vector<Node> (*content)(App&, const UI&));
  // Expires when the application goes: the callbacks it hands out hold it
  // through this alone, however the application itself is owned.
  std::shared_ptr<App> alive_;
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
  // The project model into the open bundle; the error's description when it
  // could not be written.
  std::optional<std::string> writeProject();
  // The alert that the project could not be saved, with the error scrubbed.
  void saveFailed(const std::string& error);
  // One project layer entry loaded onto the map, its stored style applied
  // with the class breaks the project kept for it. Throws when the data
  // cannot be loaded; answers the note that the layer is drawn in a single
  // colour when the user stopped the class breaks its stored style needed.
  // A layer whose files no longer hold the bytes the project was saved with
  // is shown as it is now, held to the saved bytes (so every later read says
  // the file changed), and the changed-file text joins `changed`.
  // Members of its stored style this version does not read join `unread`,
  // as JSON pointers below `at` (the entry's own pointer).
  struct ProjectLayerNotes {
    // What an alert says of one layer, with the layer's entry (its pointer
    // into the document read), by which the alert tells it from the others
    // of its name.
    struct OfLayer {
      std::string at;
      toolkit::LocalizedText said;
    };
    // Each as the whole line of its alert.
    std::vector<OfLayer> changed;
    std::vector<std::string> unread;
    // Records of a layer's bytes that cannot be of any bytes, as pointers
    // into the document read.
    std::vector<std::string> damaged;
    // Entries of a layer's record that list a file again alike, as
    // pointers into the document read: the save lists each file once.
    std::vector<std::string> repeated;
    // Those that list a file again with another digest or size: the first
    // entry holds, and the save lists the file once as the first gives it.
    std::vector<std::string> clashing;
    // Layers whose entry names another table than their record of bytes,
    // shown from the one the file holds those bytes in: each as said after
    // the layer's name.
    std::vector<OfLayer> disagreeing;
    // Layers of a record that does not list every file, each with the files
    // beside it taken as saved by their time, as the alert names them.
    std::vector<std::string> earlierSidecars;
    // The same of records whose mark of listing every file is there but not
    // true (false, "yes"): a hand edit, not an earlier version.
    std::vector<std::string> unmarkedSidecars;
    // When the project was last saved, as its document says.
    std::optional<std::chrono::sys_seconds> savedAt;
    // Every layer entry of the project opened, as read: a table whose bytes
    // another layer's record holds is that layer's.
    const std::vector<project::ProjectLayer>* entries = nullptr;
    // The project's runs, and the inputs of those of this project by what
    // they read: the absolute path of the file and the table within it.
    // Taken once for an opening, as each layer's runs are found among them.
    // Each with whether its run ended well.
    Workspace::RunList runs;
    struct RunInput {
      const project::InputRecord* input;
      bool done;
    };
    std::map<std::pair<std::string, std::optional<std::string>>, std::vector<RunInput>> inputsAt;
  };
  std::optional<toolkit::LocalizedText> loadProjectLayer(const project::ProjectLayer& entry, const std::string& at,
                                                         ProjectLayerNotes& notes);
  // After a save: the layers whose files changed since they were added, said.
  void changedLayersSaved();
  // Every layer off the map, through the document's own removal.
  void removeAllLayers();
  // The tutorial whose example data copies in the open project stand on the
  // map, every data file of it: the preferred one first, then the catalogue's.
  std::optional<std::string> exampleOnMap(const std::optional<std::string>& preferred);
  // Of a stored style setting not read (`pointer` into project.json), the
  // value the layer is drawn with where it is the nearest to the stored one
  // it can take rather than the default (classes 0 drawn with 1).
  std::optional<std::string> nearestUsed(const std::string& pointer) const;

  // ---- data import ----
  // `several`: the file was listed with several layers, each read by its
  // name; `refused`: the layers the listing refused, and why.
  void addItems(const std::vector<data::DataSource::Item>& items, const std::filesystem::path& file, bool several,
                const std::vector<data::DataSource::Refusal>& refused = {});
  // The import's lines not said yet in this import, as one informational
  // alert; an alert of a text said before is dropped.
  void importTell(const std::vector<std::string>& lines);
  // A map whose system can be no display (a first layer's own) is shown in
  // a sound one instead: what to say of it, when so.
  std::optional<std::string> keepASoundDisplay();
  // That the display system has no place for the layer's cells, which is kept, not drawn.
  std::string keptNotDrawn(const data::Layer& layer) const;
  // How many of a drawn layer's features lie beyond what the display system
  // shows, when any do.
  std::optional<std::string> featuresOffTheEarth(const data::Layer& layer) const;
  // A refusal of the import, said once in the reply of the request that met
  // it, whatever the import said before.
  void importAlert(const std::string& text);
  // Whether the path leads somewhere an import can look; else the import
  // says why not (links round in a circle, a name too long), as every
  // command that opens a path does.
  bool reachable(const std::string& given);
  // Every layer enters the map here; mixing layers with and without a
  // coordinate system is worth a word.
  void add(std::shared_ptr<data::Layer> layer);
  // `after`: lines said under the failure as they are.
  void importFailed(const std::filesystem::path& file, const std::exception& error,
                    const std::vector<std::string>& after = {});
  // The whole path of a file of the import in progress where another it was
  // given has its name (fileApart's rule); none where its name is its own.
  std::optional<std::string> importedApart(const std::filesystem::path& file) const;
  toolkit::Json csvDialog(const std::filesystem::path& file);
  // The chart page shows the run of that folder name, and the first layer
  // derived from it becomes the quiet selection.
  void followRun(const std::string& name);
};

// How many of a layer's features lie beyond what `display` shows, when any
// do, for a layer drawn there.
std::optional<toolkit::LocalizedText> featuresOffTheEarth(const data::Layer& layer, const std::optional<data::CRS>& display);
// What is said of a layer with features none of which its display shows
// (each beyond its area, or cut to nothing at its edge); none otherwise.
std::optional<toolkit::LocalizedText> noFeatureShown(const data::Layer& layer);

}  // namespace kestrow::app
