#pragma once
// The right-hand panel of the application window. It shows one view at a
// time and keeps every tool and data-tool panel it has shown, so returning to
// a tool finds its form, seeds and results as the user left them. Every
// callback it installs holds it weakly.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/data_tool_panel.h"
#include "app/runner.h"
#include "app/style_editor.h"
#include "app/tool_panel.h"
#include "app/tutorial_panel.h"
#include "app/ui.h"
#include "app/workspace.h"
#include "data/crs.h"
#include "data/layer.h"
#include "data/map_document.h"
#include "toolkit/localized_text.h"

namespace kestrow::app {

class Inspector : public std::enable_shared_from_this<Inspector> {
  struct Key {};

 public:
  enum class Panel { nothing, layer, identify, layout, table, chart, tools, tool, tutorial, run };
  static const std::vector<Panel>& allPanels();
  static std::string_view rawValue(Panel panel);
  static std::optional<Panel> panelFromRawValue(std::string_view text);

  using Content = std::function<std::vector<Node>(const UI&)>;

  static std::shared_ptr<Inspector> make(data::MapDocument& document);
  Inspector(Key, data::MapDocument& document);
  Inspector(const Inspector&) = delete;
  Inspector& operator=(const Inspector&) = delete;

  // The style tab of the layer view; made with the inspector, never replaced.
  std::shared_ptr<StyleEditor> styleEditor;
  // 0 the style editor, any other value the information sheet; kept across layers.
  std::int64_t tab = 0;
  std::shared_ptr<data::Layer> shownLayer;
  Panel panelKind = Panel::nothing;
  std::function<void()> toolSlot;
  bool showsTool = false;
  std::function<void()> onToolShown;
  bool restoringTool = false;
  // The display system given with the last layer view.
  std::optional<data::CRS> displayCRS;
  data::MapDocument& document;
  Workspace* workspace = nullptr;
  // Rendered whenever the panel is shown: a language switch retitles it.
  toolkit::LocalizedText title;
  Content content = [](const UI&) { return std::vector<Node>{}; };
  Runner* runner = nullptr;
  std::function<void(const Runner::Outcome&)> onRunFinished;
  std::function<void(const Runner::Outcome&, const std::string&)> onShowOutput;
  std::map<std::string, std::shared_ptr<ToolPanel>> panels;
  std::map<std::string, std::string> currentStep;
  std::map<DataToolPanel::Kind, std::shared_ptr<DataToolPanel>> dataPanels;
  std::function<void(const std::shared_ptr<data::Layer>&)> onDataToolFinished;
  std::shared_ptr<ToolPanel> shownPanel;
  std::shared_ptr<DataToolPanel> shownDataPanel;
  std::function<void(const toolkit::Json&)> onEffect;
  // Method panels of earlier projects' flow runs by run folder path; they
  // outlive project changes and are never dropped.
  std::map<std::string, std::shared_ptr<ToolPanel>> earlierPanels;
  // ---- tutorials ----
  std::map<std::string, std::shared_ptr<TutorialPanel>> tutorials;
  std::shared_ptr<TutorialPanel> shownTutorial;
  std::function<bool(const std::string&)> onLoadExample;
  std::function<void()> onExampleLoaded;

  void showNothing();
  // Back to the last tool view, or the hint to choose a tool.
  void showToolSlot();
  void show(const toolkit::LocalizedText& title, Panel kind, Content content);
  // A data tool, a single tool or a step tool of a method.
  void showTool(const std::string& id);
  // Forgets the panels of the project that was open.
  void projectChanged();
  // The form edits not run yet of every panel of the open project, into
  // `edits` (see ToolPanel::keepUnrunEdits).
  void keepUnrunEdits(std::map<std::string, toolkit::ParamValues>& edits);
  // The same, keeping the tutorial panel of `keep` and showing it.
  void projectChanged(const std::optional<std::string>& keep);
  void showTutorial(const std::string& id);
  // A past run in the panel that can show its results: its tool's, its
  // tutorial's, a method panel of its own for a flow run of an earlier
  // project, or a message when this installation lacks the tool. While
  // another run is prepared or computes only the tool's view comes up.
  void showRun(const Workspace::RunEntry& entry);
  std::shared_ptr<TutorialPanel> tutorialPanel(const std::string& id) const;
  std::shared_ptr<ToolPanel> panel(const std::string& id) const;
  std::vector<Node> describe(const UI& ui);

  // ---- layer and feature information ----
  // The layer's style editor or its information sheet, by `tab`.
  void show(const std::shared_ptr<data::Layer>& layer, std::optional<data::CRS> shownCRS);
  // A feature index outside the layer, or a raster, leaves the view as it was.
  void showIdentified(const std::shared_ptr<data::Layer>& layer, std::int64_t feature);
  // Each band is named by its description where it has one, and its value
  // shown as `texts` tells it (the band's own rule), else as the shortest
  // text of the number.
  void showIdentified(const std::shared_ptr<data::Layer>& raster, std::int64_t col, std::int64_t row,
                      std::vector<double> values, std::vector<std::string> names = {},
                      std::vector<std::string> texts = {});
  // Nothing found where the user pointed; `why`, where a layer's cells
  // could not be read there (its file changed or gone), says that instead
  // of asking for another click.
  void showNothingIdentified(std::optional<toolkit::LocalizedText> why = std::nullopt);
  // The display name of a field kind in the current interface language.
  static std::string kindName(data::Field::Kind kind);
  static std::string geometryName(data::GeometryKind kind);
  // A key/value row; the key carries the tip when it is not empty.
  static Node row(const UI& ui, const std::string& key, const std::string& value,
                  const std::optional<std::string>& tip = std::nullopt);
  // "%.4g" below 1000 in magnitude (and for NaN), else "%.0f"; in the C locale.
  static std::string num(double x);
  // A rectangle as the information sheet writes its extent, x then y; none
  // where an edge is no finite number, as a layer without shapes has none.
  static std::optional<std::string> extentText(const data::Rect& e);
  // A raster's stretch as its band tells the ends, the legend's texts: the
  // sheet and the style editor say the same; none without a stretch.
  static std::optional<std::pair<std::string, std::string>> stretchEnds(const data::Layer& layer);

  // A text rendered now in every language the interface speaks.
  static toolkit::LocalizedText inEveryLanguage(const std::function<std::string(const toolkit::Language&)>& rendered);
  // A tool's title as the inspector heads its panel.
  static toolkit::LocalizedText toolTitle(const toolkit::ToolManifest& manifest);

  // The part of a tool id before its first ".".
  static std::string methodID(std::string_view id);

 private:
  void reset(bool clearLayer);
  void called();
  std::vector<Node> stepView(const UI& ui, const std::string& method, const std::vector<toolkit::ToolManifest>& runnable,
                             const std::string& stepTool, const std::shared_ptr<ToolPanel>& panel);
  std::vector<Node> layerView(const UI& ui, const std::shared_ptr<data::Layer>& layer);
  std::vector<Node> info(const UI& ui, const data::Layer& layer) const;
};

}  // namespace kestrow::app
