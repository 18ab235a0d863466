#pragma once
// The page of a guided tutorial in the inspector: before the example is
// loaded its introduction, load and guide buttons; afterwards the tool panel
// of its toolset, steered through PanelGuide with the tutorial's notes, framed
// parameters and a results box holding the self-check and result sentences.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/runner.h"
#include "app/tool_panel.h"
#include "app/tutorial_session.h"
#include "app/ui.h"
#include "app/workspace.h"
#include "data/map_document.h"

namespace kestrow::app {

class TutorialPanel : public PanelGuide, public std::enable_shared_from_this<TutorialPanel> {
  struct Key {};

 public:
  // The session's error passes unchanged.
  static std::shared_ptr<TutorialPanel> make(const std::string& id, data::MapDocument& document, Runner& runner,
                                             Workspace& workspace);
  TutorialPanel(Key, TutorialSession session, Runner& runner, Workspace& workspace, data::MapDocument& document);
  static std::shared_ptr<TutorialPanel> make(TutorialSession session, Runner& runner, Workspace& workspace,
                                             data::MapDocument& document);

  TutorialSession session;
  Runner& runner;
  Workspace& workspace;
  data::MapDocument& document;
  std::shared_ptr<ToolPanel> panel;
  std::map<std::string, std::vector<TutorialCheck::Line>> checks;
  std::set<std::string> changedSettings;
  std::function<void(const Runner::Outcome&)> onRunFinished;
  std::function<void(const Runner::Outcome&, const std::string&)> onShowOutput;
  std::function<bool(const std::string&)> onLoadExample;
  std::function<void()> onExampleLoaded;
  std::function<void(const toolkit::Json&)> onEffect;
  std::map<std::string, Runner::Outcome> outcomes;

  // True while any tutorial panel loads its example.
  static bool loadingExample;

  std::vector<Node> describe(const UI& ui);
  void load();
  void showGuide();
  void show(const Runner::Outcome& run);
  void adoptProject();

  std::vector<std::string> notes(std::int64_t step) override;
  std::set<std::string> framed(std::int64_t step) override;
  std::optional<Node> results(std::int64_t step, const UI& ui) override;

  std::optional<toolkit::ToolManifest> manifest() const;
  std::shared_ptr<ToolPanel> flow();
  void runFinished(const Runner::Outcome& outcome, const toolkit::ToolManifest& method);
  void compare(const std::string& tool, const Runner::Outcome& outcome);
  // Whether the run and every earlier run whose outputs it read used the
  // example's settings: only then can its tables match the reference.
  bool followsExample(const Runner::Outcome& outcome) const;
  std::vector<std::pair<std::string, std::optional<std::string>>> resultSentences(std::int64_t step) const;
  void presetDisplay();
  void centreDisplay();
  void loaded();

 private:
  void markExample();
  std::vector<std::pair<const project::Tutorial::Step*, project::Tutorial::Place>> places() const;
};

}  // namespace kestrow::app
