#pragma once
// The inspector content of one data tool: its form, drawn anew from the
// panel's state on every render, and the run that writes a GeoPackage into
// the project's "data" folder and adds it to the map. Actions only change the
// state; each holds the panel weakly, so a panel is owned through `make`.

#include <array>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/shown_text.h"
#include "app/ui.h"
#include "app/workspace.h"
#include "data/csv_import.h"
#include "data/data_tools.h"
#include "data/layer.h"
#include "data/map_document.h"
#include "data/uuid.h"
#include "toolkit/localized_text.h"

namespace kestrow::app {

class DataToolPanel : public std::enable_shared_from_this<DataToolPanel> {
 public:
  enum class Kind { csvToPoints, reproject, rasterToGrid, join, calculate, clip };

  static const std::array<Kind, 6>& allCases();
  // The tool id of the tool list and the inspector.
  static std::string_view rawValue(Kind kind);
  // Exactly the six tool ids, case-sensitive; none tells a worker tool.
  static std::optional<Kind> kindFromRawValue(std::string_view id);
  static toolkit::LocalizedText title(Kind kind);
  static std::string summary(Kind kind);

  struct CSVInfo {
    std::filesystem::path url;
    std::vector<std::string> columns;
    std::vector<std::string> numeric;
    bool looksGeographic = false;
    std::vector<toolkit::LocalizedText> notes;
    // Why the file could not be read: the form says it where the columns
    // would be, rather than waiting on them.
    std::optional<toolkit::LocalizedText> refusal;
  };

  // The default output name and the work that writes the output with a folder
  // and a name.
  using Work = std::function<data::DataTools::Result(const std::filesystem::path&, const std::string&)>;
  using Job = std::pair<std::string, Work>;

  static std::shared_ptr<DataToolPanel> make(Kind kind, data::MapDocument& document, Workspace& workspace);
  DataToolPanel(const DataToolPanel&) = delete;
  DataToolPanel& operator=(const DataToolPanel&) = delete;

  const Kind kind;
  data::MapDocument& document;
  Workspace& workspace;
  std::function<void(const std::shared_ptr<data::Layer>&)> onFinished;
  std::optional<data::UUID> layerID;
  std::optional<data::UUID> otherID;
  std::optional<std::filesystem::path> csvFile;
  std::optional<CSVInfo> csvInfo;
  std::map<std::string, std::string> picks;
  std::map<std::string, std::string> text;
  // The rasters ticked to stack, in the order they were ticked: the grid's
  // fields follow it.
  std::vector<data::UUID> stacked;
  std::optional<std::set<std::string>> joinFields;
  bool clipByLayer = false;
  bool extentInMapCRS = false;
  ShownText statusText;
  std::string statusStyle = "note";
  std::vector<Node> view;
  std::optional<UI> ui;

  std::vector<Node> describe(const UI& ui);

  // --- the run ---
  // Whether a written output is a warning rather than a plain success, and
  // the line that says what it lacks when the tool's notes do not.
  struct Verdict {
    bool warning = false;
    std::optional<toolkit::LocalizedText> note;
  };
  static Verdict judged(const data::DataTools::Result& result);
  void run();
  Job job();
  std::string defaultName();
  void loadColumns(const std::filesystem::path& url, data::CSVImport::Use use = data::CSVImport::Use::points);
  void fail(const std::exception& error);

  // --- form building, only inside `describe` ---
  // Actions get the panel itself, so none of them keeps it alive.
  using PanelAction = std::function<void(DataToolPanel&)>;
  using IndexAction = std::function<void(DataToolPanel&, std::int64_t)>;
  using LayerSetter = std::function<void(DataToolPanel&, std::optional<data::UUID>)>;

  std::shared_ptr<data::Layer> layer(const std::optional<data::UUID>& id) const;
  void note(const std::string& text, double size);
  Node textField(const std::string& key, const std::string& placeholder, bool multiline);
  Node popup(const std::vector<std::string>& items, std::int64_t selected, IndexAction action);
  // A pop-up whose last item opens the host's file dialog; the path chosen
  // there goes to `pathAction`.
  Node filePopup(const std::vector<std::string>& items, std::int64_t selected, IndexAction action,
                 std::function<void(DataToolPanel&, const std::filesystem::path&)> pathAction);
  void layerPopup(const std::string& label, const std::vector<std::shared_ptr<data::Layer>>& layers,
                  const std::optional<data::UUID>& selected, LayerSetter set);
  void fieldPopup(const std::string& label, const std::vector<std::string>& fields, const std::string& key);
  Node button(const std::string& title, PanelAction action);
  Node checkbox(const std::string& title, bool on, std::function<void(DataToolPanel&, bool)> action);
  static std::vector<std::string> csvFilters();

  // --- the forms ---
  void buildCSV();
  void buildReproject();
  void buildGrid();
  void buildJoin();
  void buildCalculate();
  void buildClip();

  // The calculator's field list shows a name bare only when the expression
  // language reads it back as that one name.
  static std::string expressionName(const std::string& field);

 private:
  DataToolPanel(Kind kind, data::MapDocument& document, Workspace& workspace);

  // The action wrapped so that it runs only while the panel lives.
  template <typename... Args>
  std::function<void(Args...)> weakly(std::type_identity_t<std::function<void(DataToolPanel&, Args...)>> action);
  // Layer lists of the forms, in map order.
  std::vector<std::shared_ptr<data::Layer>> vectorLayers() const;
  std::vector<std::shared_ptr<data::Layer>> rasterLayers() const;
  std::vector<std::shared_ptr<data::Layer>> csvPointLayers() const;
  std::vector<std::shared_ptr<data::Layer>> polygonLayers() const;
};

template <typename... Args>
std::function<void(Args...)> DataToolPanel::weakly(
    std::type_identity_t<std::function<void(DataToolPanel&, Args...)>> action) {
  return [panel = weak_from_this(), action = std::move(action)](Args... args) {
    if (auto self = panel.lock(); self && action) action(*self, args...);
  };
}

}  // namespace kestrow::app
