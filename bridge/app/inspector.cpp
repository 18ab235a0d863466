/*
 * Switches one side panel between views by resetting shared state, recording the panel kind and
 * title, and storing a `content` closure that describe() runs at each rendering. Tool views also
 * leave a replay closure in `toolSlot`, which showToolSlot() runs to bring the last one back after
 * another view. Tool and data-tool panels are cached by id, so a second visit reuses the object
 * made by the first. `workspace` and `runner` must be set before a panel that needs them is first
 * made; until then showTool() shows only the echoed id.
 */
#include "app/inspector.h"

#include <utility>

#include "app/request_members.h"
#include "run/tool_catalog.h"
#include "toolkit/localized_text.h"

namespace kestrow::app {

using toolkit::L;
using toolkit::ToolManifest;

const std::vector<Inspector::Panel>& Inspector::allPanels() {
  // panelFromRawValue() searches this list, so a new enumerator needs an entry here and a case in
  // rawValue() before its name can be read back.
  static const std::vector<Panel> all{Panel::nothing, Panel::layer, Panel::identify, Panel::layout, Panel::table,
                                      Panel::chart,   Panel::tools, Panel::tool,     Panel::tutorial, Panel::run};
  return all;
}

std::string_view Inspector::rawValue(Panel panel) {
  switch (panel) {
    case Panel::nothing: return "nothing";
    case Panel::layer: return "layer";
    case Panel::identify: return "identify";
    case Panel::layout: return "layout";
    case Panel::table: return "table";
    case Panel::chart: return "chart";
    case Panel::tools: return "tools";
    case Panel::tool: return "tool";
    case Panel::tutorial: return "tutorial";
    case Panel::run: return "run";
  }
  return "nothing";
}

std::optional<Inspector::Panel> Inspector::panelFromRawValue(std::string_view text) {
  for (Panel p : allPanels()) {
    if (rawValue(p) == text) return p;
  }
  return std::nullopt;
}

std::shared_ptr<Inspector> Inspector::make(data::MapDocument& document) {
  // The object has to be owned by a shared pointer: the callbacks made through weak_from_this()
  // would otherwise never lock.
  auto inspector = std::make_shared<Inspector>(Key{}, document);
  inspector->showNothing();
  return inspector;
}

Inspector::Inspector(Key, data::MapDocument& document)
    : styleEditor(StyleEditor::make(document)), document(document) {}

// Without a dot find() gives npos and substr() takes the whole id: "gdflow.zones" gives "gdflow",
// while "opgd" stays "opgd".
std::string Inspector::methodID(std::string_view id) { return std::string(id.substr(0, id.find('.'))); }

// Leaves `title`, `content`, `toolSlot` and `shownPanel` alone, so the caller must set a new title
// and content itself, and the last tool stays available to showToolSlot().
void Inspector::reset(bool clearLayer) {
  showsTool = false;
  panelKind = Panel::nothing;
  shownDataPanel.reset();
  if (clearLayer) shownLayer.reset();
}

void Inspector::showNothing() {
  reset(true);
  title = L("morvex.inspector.inspector.05af38");
  content = [](const UI& ui) {
    return std::vector<Node>{ui.label(L("morvex.inspector.select_a_layer_to_see.386b6d").text(), "secondary")};
  };
}

// The reset clears `shownLayer`, so a caller that wants it set must assign it after this call.
void Inspector::show(const toolkit::LocalizedText& shownTitle, Panel kind, Content shownContent) {
  reset(true);
  panelKind = kind;
  title = shownTitle;
  content = std::move(shownContent);
}

void Inspector::showToolSlot() {
  // With a tool view already up there is nothing to bring back, and its panel is not set up again.
  if (showsTool) return;
  if (toolSlot) {
    // The slot may replace itself; run a copy.
    const std::function<void()> slot = toolSlot;
    // Keeps called() quiet while the slot runs, so bringing a view back does not count as the user
    // opening a tool.
    restoringTool = true;
    slot();
    restoringTool = false;
    return;
  }
  reset(true);
  showsTool = true;
  panelKind = Panel::tools;
  title = L("morvex.inspector.tools.deca3c");
  content = [](const UI& ui) {
    return std::vector<Node>{ui.label(L("morvex.inspector.choose_a_tool_on_the.d5577d").text(), "secondary")};
  };
}

void Inspector::called() {
  if (!restoringTool && onToolShown) onToolShown();
}

void Inspector::showTool(const std::string& id) {
  reset(false);
  // Set before any lookup, so even an id without a panel can be returned to. When the slot itself
  // is running, `id` refers to the string inside that closure; the copy made by showToolSlot()
  // keeps it alive through this assignment.
  toolSlot = [self = weak_from_this(), id] {
    if (auto inspector = self.lock()) inspector->showTool(id);
  };
  showsTool = true;
  panelKind = Panel::tool;
  shownLayer.reset();
  shownTutorial.reset();

  // The view still counts as a tool view: `showsTool` stays true and the callback is made, but the
  // body is empty.
  const auto missing = [this, &id] {
    title = toolkit::LocalizedText::same(RequestMembers::echoed(id));
    content = [](const UI&) { return std::vector<Node>{}; };
    called();
  };

  // Data tools are matched before the catalogue, so a catalogue tool with the same id would not be
  // reached.
  if (auto kind = DataToolPanel::kindFromRawValue(id)) {
    std::shared_ptr<DataToolPanel> data;
    if (auto it = dataPanels.find(*kind); it != dataPanels.end()) data = it->second;
    if (!data) {
      // Only the first showing needs the workspace; a cached panel is shown without it.
      if (!workspace) return missing();
      data = DataToolPanel::make(*kind, document, *workspace);
    }
    // The handler is looked up when the tool finishes, so one assigned to `onDataToolFinished`
    // later is still used.
    data->onFinished = [self = weak_from_this()](const std::shared_ptr<data::Layer>& layer) {
      auto inspector = self.lock();
      if (inspector && inspector->onDataToolFinished) inspector->onDataToolFinished(layer);
    };
    dataPanels[*kind] = data;
    shownDataPanel = data;
    title = DataToolPanel::title(*kind);
    content = [data](const UI& ui) { return data->describe(ui); };
    called();
    return;
  }

  const std::string method = methodID(id);
  const ToolManifest* manifest = nullptr;
  for (const ToolManifest& m : run::ToolCatalog::manifests()) {
    if (m.id == method) {
      manifest = &m;
      break;
    }
  }
  if (!manifest) return missing();
  // A step id that names no tool would leave the toolset without a panel and
  // its step popup for good.
  if (id != method && run::ToolCatalog::tool(id)) currentStep[method] = id;
  // Only a list of tools has steps to choose from; a single tool is not
  // copied on every choice.
  const std::vector<ToolManifest> runnable = manifest->tools ? manifest->runnableTools() : std::vector<ToolManifest>{};
  // A list of tools uses the remembered step, else its first runnable tool; a single tool is its
  // own step.
  std::optional<std::string> stepTool;
  if (manifest->tools) {
    if (auto it = currentStep.find(method); it != currentStep.end()) {
      stepTool = it->second;
    } else if (!runnable.empty()) {
      stepTool = runnable.front().id;
    }
  } else {
    stepTool = method;
  }
  // A list of tools none of which runs has no step to show.
  if (!stepTool) return missing();
  const ToolManifest* step = run::ToolCatalog::tool(*stepTool);
  if (!step || !runner) return missing();
  title = toolTitle(*manifest);

  // A method with a flow keeps one panel under its own id, whose steps
  // follow the tool asked for.
  const bool walksFlow = manifest->flow && !manifest->flow->empty();
  std::shared_ptr<ToolPanel> tool;
  // With a flow, "gdflow.zones" and "gdflow.detect" share the panel stored under "gdflow"; without
  // one, each step tool has a panel under its full id.
  const std::string key = walksFlow ? method : *stepTool;
  if (auto it = panels.find(key); it != panels.end()) tool = it->second;
  if (!tool) {
    tool = walksFlow ? ToolPanel::makeFlow(*manifest, *runner, {}) : ToolPanel::make(*step, *runner, {});
    // A toolset that cannot make a panel shows like a missing tool.
    if (!tool) return missing();
    tool->onFinished = [self = weak_from_this()](const Runner::Outcome& outcome) {
      auto inspector = self.lock();
      if (inspector && inspector->onRunFinished) inspector->onRunFinished(outcome);
    };
    panels[key] = tool;
  }
  // Only an id that names a step moves the flow; a bare method id leaves the panel where the user
  // was. The index is checked against the flow: with two steps, 1 is selected and 2 is ignored.
  if (walksFlow && id != method && tool->method) {
    if (auto k = tool->method->flowStepRunning(id); k && *k < tool->flow.size()) {
      tool->selectStep(static_cast<std::int64_t>(*k));
    }
  }
  tool->onShowOutput = [self = weak_from_this()](const Runner::Outcome& outcome, const std::string& output) {
    auto inspector = self.lock();
    if (inspector && inspector->onShowOutput) inspector->onShowOutput(outcome, output);
  };
  tool->onTutorial = [self = weak_from_this(), method] {
    if (auto inspector = self.lock()) inspector->showTutorial(method);
  };
  shownPanel = tool;
  if (!manifest->tools || walksFlow) {
    content = [tool](const UI& ui) { return tool->describe(ui); };
  } else {
    // Captures the step shown now. Choosing another in the popup goes through showTool(), which
    // installs a new closure with the new step and panel.
    content = [self = weak_from_this(), method, runnable, id = *stepTool, tool](const UI& ui) {
      auto inspector = self.lock();
      if (!inspector) return tool->describe(ui);
      return inspector->stepView(ui, method, runnable, id, tool);
    };
  }
  called();
}

std::vector<Node> Inspector::stepView(const UI& ui, const std::string& method,
                                      const std::vector<ToolManifest>& runnable, const std::string& stepTool,
                                      const std::shared_ptr<ToolPanel>& panel) {
  std::vector<std::string> items;
  // Stays -1 until a tool matches; the popup then gets 0 instead of a negative index.
  std::int64_t selected = -1;
  for (std::size_t i = 0; i < runnable.size(); ++i) {
    items.push_back(runnable[i].title.text());
    if (selected < 0 && runnable[i].id == stepTool) selected = static_cast<std::int64_t>(i);
  }
  std::vector<std::string> ids;
  // Same order as `items`, and copied into the callback, so an index is read against the list the
  // popup was drawn from.
  for (const ToolManifest& t : runnable) ids.push_back(t.id);
  Node popup = ui.popup(items, selected < 0 ? 0 : selected, std::nullopt, true, std::nullopt,
                        [self = weak_from_this(), method, ids](std::int64_t index) {
                          auto inspector = self.lock();
                          // The index comes from the host: one outside the list is ignored.
                          if (!inspector || index < 0 || static_cast<std::size_t>(index) >= ids.size()) return;
                          // Must be stored before showTool(), which gets the bare method id and
                          // reads the step from this map.
                          inspector->currentStep[method] = ids[static_cast<std::size_t>(index)];
                          inspector->showTool(method);
                        });
  std::vector<Node> nodes{
      UI::row({ui.label(L("morvex.inspector.step.dfffc2").text(), "secondary"), std::move(popup), UI::spacer()}, 8.0)};
  for (Node& n : panel->describe(ui)) nodes.push_back(std::move(n));
  return nodes;
}

void Inspector::projectChanged() { projectChanged(std::nullopt); }

// Tool panels come first, then the panels inside tutorials, all writing into the same map.
// `earlierPanels` is left out, as those show runs of other projects.
void Inspector::keepUnrunEdits(std::map<std::string, toolkit::ParamValues>& edits) {
  for (const auto& [id, panel] : panels) {
    if (panel) panel->keepUnrunEdits(edits);
  }
  for (const auto& [id, tutorial] : tutorials) {
    if (tutorial && tutorial->panel) tutorial->panel->keepUnrunEdits(edits);
  }
}

// Calls `rendered` once for each language code: English and simplified Chinese first, then those
// of allCases() not yet in the map. The function is not kept after the return, so callers may
// capture by reference.
toolkit::LocalizedText Inspector::inEveryLanguage(
    const std::function<std::string(const toolkit::Language&)>& rendered) {
  std::map<std::string, std::string> renderings;
  for (const toolkit::Language& language : {toolkit::Language::en(), toolkit::Language::zhHans()})
    renderings.emplace(language.code(), rendered(language));
  for (const toolkit::Language& language : toolkit::Language::allCases())
    if (!renderings.count(language.code())) renderings.emplace(language.code(), rendered(language));
  return toolkit::LocalizedText::table(std::move(renderings));
}

toolkit::LocalizedText Inspector::toolTitle(const ToolManifest& manifest) {
  return inEveryLanguage([&manifest](const toolkit::Language& language) { return manifest.displayTitle(language); });
}

// Tries the exact id before the method, so "gdflow.zones" finds the shared flow panel under
// "gdflow". Null when neither has been shown, and for panels held only in `earlierPanels`.
std::shared_ptr<ToolPanel> Inspector::panel(const std::string& id) const {
  if (auto it = panels.find(id); it != panels.end()) return it->second;
  if (auto it = panels.find(methodID(id)); it != panels.end()) return it->second;
  return nullptr;
}

std::vector<Node> Inspector::describe(const UI& ui) {
  // The title is always the first node, with the view's own nodes after it. `content` must hold a
  // function, since calling an empty one throws.
  std::vector<Node> nodes{ui.label(title.text(), "title")};
  for (Node& n : content(ui)) nodes.push_back(std::move(n));
  return nodes;
}

}  // namespace kestrow::app
