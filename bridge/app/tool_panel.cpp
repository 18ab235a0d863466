#include "app/tool_panel.h"

#include <algorithm>
#include <utility>

#include "run/tool_catalog.h"
#include "toolkit/localized_text.h"
#include "toolkit/run_values.h"

namespace kestrow::app {

using toolkit::JSONValue;
using toolkit::L;
using toolkit::Param;
using toolkit::ToolManifest;

std::shared_ptr<ToolPanel> ToolPanel::make(ToolManifest tool, Runner& runner, ParamValues values) {
  return std::make_shared<ToolPanel>(Key{}, std::move(tool), runner, std::move(values));
}

ToolPanel::ToolPanel(Key, ToolManifest given, Runner& runner, ParamValues values)
    : tool(std::move(given)), runner(runner), tools{{tool.id, tool}} {
  allValues.emplace(tool.id, std::move(values));
}

namespace {

std::map<std::string, ToolManifest> byID(const std::vector<ToolManifest>& runnable) {
  std::map<std::string, ToolManifest> out;
  for (const ToolManifest& t : runnable) out.emplace(t.id, t);
  return out;
}

}  // namespace

std::shared_ptr<ToolPanel> ToolPanel::makeFlow(const ToolManifest& method, Runner& runner,
                                               std::map<std::string, ParamValues> values) {
  std::vector<ToolManifest> runnable = method.runnableTools();
  // A panel needs a first tool to show, and one tool per id: the values,
  // seeds and outcomes are all kept by tool id.
  if (runnable.empty() || byID(runnable).size() != runnable.size()) return nullptr;
  // Values given (a tutorial's) are the panel's; without them its runs are.
  const bool replay = values.empty();
  auto panel = std::make_shared<ToolPanel>(Key{}, method, std::move(runnable), runner, std::move(values));
  panel->adoptLastRuns(replay);
  return panel;
}

ToolPanel::ToolPanel(Key, ToolManifest given, std::vector<ToolManifest> runnable, Runner& runner,
                     std::map<std::string, ParamValues> values)
    : tool(runnable.front()),
      runner(runner),
      allValues(std::move(values)),
      method(std::move(given)),
      flow(method->flow.value_or(std::vector<toolkit::FlowStep>{})),
      tools(byID(runnable)) {}

std::vector<Node> ToolPanel::describe(const UI& given) {
  ui.reset();
  ui.emplace(given);
  view.clear();
  framed.clear();
  framedShown.clear();
  buildLayers_.reset();
  buildNames_.clear();
  buildLeftOut_.clear();
  buildLeftOutLists_.clear();
  buildLeftOutLayers_.clear();
  buildChainRead_.clear();
  buildChainLost_.reset();
  buildNotes_.clear();
  if (!flow.empty()) {
    rebuildSteps();
    buildLayers_.reset();
    buildNames_.clear();
    buildLeftOut_.clear();
    buildLeftOutLists_.clear();
    buildLeftOutLayers_.clear();
    buildChainRead_.clear();
    buildChainLost_.reset();
    buildNotes_.clear();
    std::vector<Node> out;
    out.swap(view);
    return out;
  }
  buildLayers_ = layerInfos();

  const ParamValues values = resolved(tool);
  std::vector<const Param*> params;
  if (tool.params) {
    for (const Param& p : *tool.params) {
      if (tool.isVisible(p, values) && shown(p, *buildLayers_)) params.push_back(&p);
    }
  }
  addHeader();
  addForm(params, values);
  addWarnings(tool, values, *buildLayers_);

  std::vector<Node> row;
  const bool running = static_cast<bool>(runner.cancelFlag);
  if (running) {
    row.push_back(UI::progress("progress"));
    row.push_back(builder().button(L("morvex.displaycrsmenu.cancel.5eebbb").text(), "panel", true, false, std::nullopt,
                                   "cancel", [self = weak_from_this()] {
                                     if (auto panel = self.lock()) panel->cancelRun();
                                   }));
  } else {
    row.push_back(UI::spacer());
  }
  row.push_back(builder().button(L("morvex.datatoolpanel.run.42d335").text(), "panel", !running, false, std::nullopt,
                                 "run", [self = weak_from_this()] {
                                   if (auto panel = self.lock()) panel->runClicked();
                                 }));
  view.push_back(UI::row(std::move(row), 8.0));
  view.push_back(builder().label(statusText, statusStyle, false, std::nullopt, "status"));
  addRunResults(lastOutcome ? &*lastOutcome : nullptr);

  buildLayers_.reset();
  buildNames_.clear();
  std::vector<Node> out;
  out.swap(view);
  return out;
}

bool ToolPanel::tutorialExists(const ToolManifest& tool, const std::vector<ToolManifest>& manifests) {
  if (tool.tutorial) return true;
  return std::any_of(manifests.begin(), manifests.end(),
                     [&tool](const ToolManifest& m) { return m.tutorial && m.runs(tool.id); });
}

void ToolPanel::addHeader() {
  if (onTutorial && tutorialExists(tool, run::ToolCatalog::manifests())) {
    // The button holds the owner's callback, not the panel.
    Node button = builder().button("\U0001F4D6 " + L("morvex.inspector.tutorial.b35721").text(), "panel", true, false,
                                   std::nullopt, "tutorial", [open = onTutorial] { open(); });
    view.push_back(UI::row({std::move(button), UI::spacer()}, 8.0));
  }
  const ToolManifest& head = method ? *method : tool;
  if (head.summary) note(head.summary->text());
  if (auto box = citationBox()) view.push_back(std::move(*box));
}

void ToolPanel::note(const std::string& text) { view.push_back(builder().label(text, "note")); }

void ToolPanel::addWarnings(const ToolManifest& manifest, const ParamValues& values, const LayerMap& layers) {
  std::size_t n = 0;
  for (const toolkit::ValidationIssue& issue : toolkit::validate(manifest, values, layers)) {
    if (issue.severity != toolkit::ValidationIssue::Severity::warning) continue;
    view.push_back(builder().label(issue.message.text(), "red", false, std::nullopt, "warning:" + std::to_string(n++)));
  }
}

void ToolPanel::addForm(const std::vector<const Param*>& params, const ParamValues& values) {
  collectLeftOut(params, values);
  bool anyAdvanced = false;
  for (const Param* p : params) {
    if (p->isAdvanced()) {
      anyAdvanced = true;
    } else {
      add(*p, values);
    }
  }
  if (!anyAdvanced) return;
  const std::string arrow = showAdvanced ? "\u25BE " : "\u25B8 ";
  view.push_back(builder().button(arrow + L("morvex.toolpanel.advanced.c5118a").text(), "fold", true, false,
                                  std::nullopt, "advanced", [self = weak_from_this()] {
                                    if (auto panel = self.lock()) panel->showAdvanced = !panel->showAdvanced;
                                  }));
  if (!showAdvanced) return;
  for (const Param* p : params) {
    if (p->isAdvanced()) add(*p, values);
  }
}

bool ToolPanel::shown(const Param& param, const LayerMap& layers) const {
  if (param.hidden.value_or(false)) return false;
  // The current tool first, then the others in id order.
  std::vector<const ToolManifest*> order{&tool};
  for (const auto& [id, t] : tools) {
    if (id != tool.id) order.push_back(&t);
  }
  const auto valuesOf = [this](const ToolManifest& t) -> const ParamValues* {
    auto it = allValues.find(t.id);
    return it == allValues.end() ? nullptr : &it->second;
  };
  if (param.whenTable.value_or(false)) {
    for (const ToolManifest* t : order) {
      const Param* own = t->param(param.id);
      const ParamValues* values = valuesOf(*t);
      if (!own || !values || !param.of) continue;
      auto chosen = values->find(*param.of);
      if (chosen == values->end() || !chosen->second.string()) continue;
      auto layer = layers.find(*chosen->second.string());
      if (layer != layers.end() && layer->second.geometry == toolkit::GeometryKind::table) return true;
    }
    return false;
  }
  if (param.whenGeographic.value_or(false)) {
    for (const ToolManifest* t : order) {
      const ParamValues* values = valuesOf(*t);
      if (t->needsComputeCRS(values ? *values : ParamValues{}, layers)) return true;
    }
    return false;
  }
  return true;
}

ToolPanel::ParamValues ToolPanel::resolved(const ToolManifest& manifest, const LayerMap* layers) const {
  auto it = allValues.find(manifest.id);
  const ParamValues given = it == allValues.end() ? ParamValues{} : it->second;
  if (!layers && buildLayers_) layers = buildLayers_.get();
  const std::shared_ptr<const LayerMap> described = layers ? nullptr : layerInfos();
  toolkit::LastOutputLookup lastOutput = [self = weak_from_this()](const std::string& t,
                                                                  const std::string& o) -> std::optional<JSONValue> {
    auto panel = self.lock();
    if (!panel) return std::nullopt;
    return panel->runner.workspace().lastOutput(t, o);
  };
  return manifest.resolve(given, layers ? *layers : *described, lastOutput);
}

std::shared_ptr<const ToolPanel::LayerMap> ToolPanel::layerInfos() const {
  if (buildLayers_) return buildLayers_;
  // Which tool's "compute_crs" counts when several hold one is fixed: the
  // current tool's, then the others in id order, so every reply agrees.
  std::optional<std::string> computeCRS;
  const auto take = [&computeCRS](const ParamValues& values) {
    auto v = values.find(toolkit::computeCRSParam);
    if (v != values.end() && v->second.string()) computeCRS = *v->second.string();
  };
  if (auto own = allValues.find(tool.id); own != allValues.end()) take(own->second);
  for (const auto& [id, values] : allValues) {
    if (computeCRS) break;
    take(values);
  }
  return runner.layerInfos(computeCRS);
}

std::vector<std::string> ToolPanel::targets() const {
  if (!flow.empty() && method && stepIndex >= 0 && static_cast<std::size_t>(stepIndex) < flow.size()) {
    return method->toolsOf(flow[static_cast<std::size_t>(stepIndex)]);
  }
  return {tool.id};
}

}  // namespace kestrow::app
