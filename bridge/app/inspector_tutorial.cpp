// The inspector's tutorial view and the project change that may keep one
// tutorial panel with its state.
#include "app/inspector.h"
#include "app/request_members.h"
#include "app/shown_text.h"
#include "project/tutorial.h"
#include "run/tool_catalog.h"
#include "toolkit/panel_text.h"

namespace kestrow::app {

using toolkit::L;

void Inspector::showTutorial(const std::string& id) {
  reset(false);
  toolSlot = [self = weak_from_this(), id] {
    if (auto inspector = self.lock()) inspector->showTutorial(id);
  };
  showsTool = true;
  panelKind = Panel::tutorial;
  shownLayer.reset();

  const toolkit::ToolManifest* manifest = nullptr;
  for (const auto& m : run::ToolCatalog::manifests()) {
    if (m.id == id) {
      manifest = &m;
      break;
    }
  }
  if (manifest) {
    title = toolkit::LocalizedText::list({toolTitle(*manifest), L("morvex.inspector.tutorial.b35721")},
                                         toolkit::LocalizedText::same(" \u00b7 "));
    std::shared_ptr<TutorialPanel> panel = tutorialPanel(id);
    if (!panel && runner && workspace) {
      try {
        panel = TutorialPanel::make(id, document, *runner, *workspace);
      } catch (const std::exception& e) {
        // A refused name is the document's own text; shortened it would name
        // another file than the one the tutorial wrote.
        const bool asWritten = dynamic_cast<const project::TutorialFileRefusal*>(&e) != nullptr;
        content = [text = asWritten ? describedError(e) : scrubbed(describedError(e))](const UI& ui) {
          return std::vector<Node>{ui.label(text.text(), "secondary")};
        };
      }
    }
    if (panel) {
      const std::weak_ptr<Inspector> self = weak_from_this();
      panel->onRunFinished = [self](const Runner::Outcome& outcome) {
        auto inspector = self.lock();
        if (inspector && inspector->onRunFinished) inspector->onRunFinished(outcome);
      };
      panel->onShowOutput = [self](const Runner::Outcome& outcome, const std::string& output) {
        auto inspector = self.lock();
        if (inspector && inspector->onShowOutput) inspector->onShowOutput(outcome, output);
      };
      // Until the application prepares a project for examples, loading goes ahead.
      panel->onLoadExample = [self](const std::string& tool) {
        auto inspector = self.lock();
        if (!inspector || !inspector->onLoadExample) return true;
        return inspector->onLoadExample(tool);
      };
      panel->onExampleLoaded = [self] {
        auto inspector = self.lock();
        if (inspector && inspector->onExampleLoaded) inspector->onExampleLoaded();
      };
      panel->onEffect = [self](const toolkit::Json& effect) {
        auto inspector = self.lock();
        if (inspector && inspector->onEffect) inspector->onEffect(effect);
      };
      tutorials[id] = panel;
      shownTutorial = panel;
      content = [panel](const UI& ui) { return panel->describe(ui); };
    }
  } else {
    const std::string tool = RequestMembers::echoed(id);
    title = toolkit::LocalizedText::same(tool);
    content = [tool](const UI& ui) {
      return std::vector<Node>{
          ui.label(L("morvex.inspector.there_is_no_tool_tutorial.88adae", {{"tool", tool}}).text(), "secondary")};
    };
  }
  called();
}

std::shared_ptr<TutorialPanel> Inspector::tutorialPanel(const std::string& id) const {
  if (auto it = tutorials.find(id); it != tutorials.end()) return it->second;
  return nullptr;
}

void Inspector::projectChanged(const std::optional<std::string>& keep) {
  panels.clear();
  dataPanels.clear();
  toolSlot = nullptr;
  shownPanel.reset();
  shownDataPanel.reset();
  shownTutorial.reset();
  std::shared_ptr<TutorialPanel> kept = keep ? tutorialPanel(*keep) : nullptr;
  tutorials.clear();
  if (keep && kept) tutorials[*keep] = kept;
  if (keep) {
    showTutorial(*keep);
  } else {
    showNothing();
  }
}

}  // namespace kestrow::app
