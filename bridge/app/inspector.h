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
#include "app/tool_panel.h"
#include "app/ui.h"
#include "app/workspace.h"
#include "data/layer.h"
#include "data/map_document.h"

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

  std::shared_ptr<data::Layer> shownLayer;
  Panel panelKind = Panel::nothing;
  std::function<void()> toolSlot;
  bool showsTool = false;
  std::function<void()> onToolShown;
  bool restoringTool = false;
  data::MapDocument& document;
  Workspace* workspace = nullptr;
  std::string title;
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
  std::map<std::string, std::shared_ptr<ToolPanel>> earlierPanels;

  void showNothing();
  // Back to the last tool view, or the hint to choose a tool.
  void showToolSlot();
  void show(const std::string& title, Panel kind, Content content);
  // A data tool, a single tool or a step tool of a method.
  void showTool(const std::string& id);
  // Forgets the panels of the project that was open.
  void projectChanged();
  std::shared_ptr<ToolPanel> panel(const std::string& id) const;
  std::vector<Node> describe(const UI& ui);

  // The part of a tool id before its first ".".
  static std::string methodID(std::string_view id);

 private:
  void reset(bool clearLayer);
  void called();
  std::vector<Node> stepView(const UI& ui, const std::string& method, const std::vector<toolkit::ToolManifest>& runnable,
                             const std::string& stepTool, const std::shared_ptr<ToolPanel>& panel);
};

}  // namespace kestrow::app
