// The inspector's view of a run picked from the run history.
#include <functional>
#include <string>

#include "app/inspector.h"
#include "run/tool_catalog.h"
#include "toolkit/panel_text.h"

namespace kestrow::app {

using toolkit::L;

namespace {

// Clears `flag` on every way out, so a later direct view calls back again.
struct Restoring {
  explicit Restoring(bool& flag) : flag(flag) { flag = true; }
  // Sets false rather than the former value, so a run shown through showToolSlot() has already
  // ended the quiet period when it returns there.
  ~Restoring() { flag = false; }
  Restoring(const Restoring&) = delete;
  Restoring& operator=(const Restoring&) = delete;
  bool& flag;
};

}  // namespace

// Tries the views in order: a separate panel for an earlier project's flow run, a message for a
// tool not in the catalogue, the loaded tutorial, then the tool's own panel.
void Inspector::showRun(const Workspace::RunEntry& entry) {
  const std::string& toolID = entry.record.tool.id;
  const std::string method = methodID(toolID);
  const Restoring restoring(restoringTool);
  // A run prepared or computing owns the panels' results until it ends.
  const bool idle = runner && !runner->cancelFlag;

  if (entry.earlierProject && idle) {
    const toolkit::ToolManifest* manifest = nullptr;
    for (const toolkit::ToolManifest& m : run::ToolCatalog::manifests()) {
      if (m.id == method) {
        manifest = &m;
        break;
      }
    }
    // Keyed by folder, not tool: two runs of "gdflow.zones" get two panels, and picking the first
    // again finds its old one.
    const std::string key = entry.folder.string();
    std::shared_ptr<ToolPanel> panel;
    if (auto it = earlierPanels.find(key); it != earlierPanels.end()) panel = it->second;
    // A toolset that cannot make a panel falls through to the tool's own view.
    if (!panel && manifest && manifest->flow) panel = ToolPanel::makeFlow(*manifest, *runner, {});
    if (panel && manifest && manifest->flow) {
      reset(false);
      // Copies the whole entry, so the slot can show this run again after the caller's entry is
      // gone.
      toolSlot = [self = weak_from_this(), entry] {
        if (auto inspector = self.lock()) inspector->showRun(entry);
      };
      showsTool = true;
      panelKind = Panel::run;
      shownLayer.reset();
      shownTutorial.reset();
      earlierPanels[key] = panel;
      panel->onShowOutput = [self = weak_from_this()](const Runner::Outcome& outcome, const std::string& output) {
        auto inspector = self.lock();
        if (inspector && inspector->onShowOutput) inspector->onShowOutput(outcome, output);
      };
      // False here, true for runs of the open project: an earlier run's layers belong to another
      // map, and a layer here may carry the same run folder name.
      panel->show(runner->recorded(entry.folder, entry.record, false),
                  L("morvex.inspector.from_an_earlier_project_its.27ece6", {{"project", *entry.earlierProject}}).text());
      shownPanel = panel;
      title = toolTitle(*manifest);
      content = [panel](const UI& ui) { return panel->describe(ui); };
      return;
    }
  }

  if (!run::ToolCatalog::tool(toolID)) {
    reset(false);
    // Without this, showToolSlot() would bring back the tool viewed before; now it shows the hint
    // to choose one.
    toolSlot = nullptr;
    shownLayer.reset();
    toolkit::LocalizedText message;
    if (entry.record.status == project::RunRecord::Status::ok) {
      message = L("morvex.inspector.finished_with_a_tool_this.bba5a0");
    } else if (entry.record.error) {
      message = *entry.record.error;
    } else {
      message = L("morvex.inspector.not_finished.ce3c64");
    }
    title = inEveryLanguage([&toolID](const toolkit::Language& language) { return RunLabels::tool(toolID, language); });
    // A stored error can contain full paths; the label shows them cut to the file name, as in
    // "Could not read meuse.csv."
    content = [text = scrubbed(message)](const UI& ui) {
      return std::vector<Node>{ui.label(text.text(), "secondary")};
    };
    return;
  }

  if (!entry.earlierProject && idle) {
    if (std::shared_ptr<TutorialPanel> tutorial = tutorialPanel(method); tutorial && tutorial->session.isLoaded()) {
      showTutorial(method);
      tutorial->show(runner->recorded(entry.folder, entry.record, true));
      return;
    }
  }

  // Comes before the lookup below because it makes the panel when there is none yet. The lookup
  // can still give null when no panel could be made.
  showTool(toolID);
  if (entry.earlierProject || !idle) return;
  if (std::shared_ptr<ToolPanel> tool = panel(toolID)) tool->show(runner->recorded(entry.folder, entry.record, true));
}

}  // namespace kestrow::app
