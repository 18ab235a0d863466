#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/tool_panel.h"
#include "run/run_engine.h"
#include "toolkit/localized_text.h"
#include "toolkit/run_values.h"
#include "workerclient/bridge_error.h"

namespace kestrow::app {

using toolkit::FlowStep;
using toolkit::L;
using toolkit::Param;
using toolkit::ToolManifest;

std::vector<std::string> ToolPanel::stepTools(const FlowStep& step) const {
  if (method) return method->toolsOf(step);
  return {tool.id};
}

void ToolPanel::selectStep(std::int64_t i) {
  if (i < 0 || static_cast<std::size_t>(i) >= flow.size() || i == stepIndex) return;
  stepIndex = i;
}

void ToolPanel::rebuildSteps() {
  if (stepIndex < 0 || static_cast<std::size_t>(stepIndex) >= flow.size()) return;
  const FlowStep& step = flow[static_cast<std::size_t>(stepIndex)];
  if (method) {
    const std::vector<std::string> ids = method->toolsOf(step);
    if (!ids.empty()) {
      // The same step's tool is not copied again on every reply.
      if (auto first = tools.find(ids.front()); first != tools.end() && first->first != tool.id) tool = first->second;
    }
  }
  // Described once the step's tool is known: its values may name the
  // computation coordinate system.
  const std::shared_ptr<const LayerMap> mapLayers = layerInfos();
  buildLayers_ = mapLayers;
  const LayerMap& layers = *mapLayers;

  addHeader();
  if (earlierNote) view.push_back(builder().label(*earlierNote, "orange"));

  // Every step's mark is asked several times while the page is built (the
  // bar, the problem link, the notes): computed once each.
  const MarkMemoScope marksOfThisBuild(*this, layers);
  // A step whose layer the chain shown reads is gone (from its run folder,
  // or a file the step read, while shown or before the project was opened)
  // is not done, whatever its settings: its results can no longer be read,
  // and the bar says why from the moment the chain is shown.
  // Where the step's own tool found it (a file the step read), its problem
  // link says it on its page.
  // A file a step read itself (no earlier step's layer) leaves the later
  // steps' results standing, as they rest on its output, which is there:
  // they stay done, and their notes say what is gone all the same.
  std::map<std::size_t, StaleNote> lost;
  std::optional<std::pair<std::size_t, std::string>> inputGone;
  if (method) {
    for (std::size_t k = 0; k < flow.size(); ++k) {
      if (!flow[k].run) continue;
      const auto manifest = tools.find(*flow[k].run);
      if (manifest == tools.end()) continue;
      const ChainLayers chain = chainLayers(manifest->second, layers);
      if (!chain.gone || chain.gone->step < 0) continue;
      const auto at = static_cast<std::size_t>(chain.gone->step);
      lost.try_emplace(at, StaleNote{chain.gone->text, at == k});
      if (!chain.goneLayer && (!inputGone || at < inputGone->first)) inputGone.emplace(at, chain.gone->text);
    }
  }
  std::vector<Step> items;
  items.reserve(flow.size());
  std::string currentMark = "none";
  StaleNote currentNote;
  for (std::size_t i = 0; i < flow.size(); ++i) {
    std::string m = mark(flow[i], layers);
    std::optional<std::string> note;
    if (const auto gone = lost.find(i); gone != lost.end() && m == "done") {
      m = "stale";
      note = gone->second.text;
      if (i == static_cast<std::size_t>(stepIndex)) currentNote = gone->second;
    } else if (m == "stale") {
      const StaleNote why = staleNote(flow[i], i, layers);
      note = why.text;
      if (i == static_cast<std::size_t>(stepIndex)) currentNote = why;
    } else if (m != "stale" && flow[i].run && inputGone && i > inputGone->first) {
      // A later step not run yet will rest on that output too: it hears
      // the same before its first run as after.
      note = inputGone->second;
    }
    if (i == static_cast<std::size_t>(stepIndex)) currentMark = m;
    items.push_back(Step{flow[i].title.text(), m, note});
  }
  view.push_back(builder().stepbar(items, stepIndex, [self = weak_from_this()](std::int64_t i) {
    if (auto panel = self.lock()) panel->selectStep(i);
  }));

  headText = L("morvex.toolpanel.step_of.a984c8", {{"stepIndex", std::to_string(stepIndex + 1)},
                                                   {"count", std::to_string(flow.size())},
                                                   {"title", step.title.text()}})
                 .text();
  view.push_back(builder().label(headText, "head"));
  // The problem link under the form says it already, where it is shown.
  if (currentMark == "stale" && !(currentNote.earlier && !earlierNote))
    view.push_back(builder().label(currentNote.text, "orange"));

  const std::shared_ptr<PanelGuide> steering = guide.lock();
  if (steering) {
    const std::vector<std::string> notes = steering->notes(stepIndex);
    if (!notes.empty()) {
      std::vector<Node> labels;
      for (const std::string& n : notes) labels.push_back(builder().label(n, "body", true));
      view.push_back(UI::box(std::move(labels), "note"));
    }
  }

  // The form of a chain chosen from the history offers the fields of the
  // layers its own earlier runs made, the layers its checks read, where a
  // newer run's layer has taken their place on the map.
  if (ChainLayers chain = chainLayers(tool, layers); chain.layers) {
    buildLayers_ = std::move(chain.layers);
    buildChainRead_ = std::move(chain.read);
  } else if (chain.gone && chain.goneLayer) {
    buildChainLost_ = LostLayer{chain.goneLayer->param, chain.goneLayer->name, chain.gone->step, chain.gone->text};
  }
  const LayerMap& formLayers = *buildLayers_;
  const ParamValues values = resolved(tool, &formLayers);
  // The step's parameters are not copied: the step's tool stays as it is
  // while the page is built.
  std::vector<const Param*> params;
  for (const std::string& id : step.params) {
    const Param* p = tool.param(id);
    if (p && tool.isVisible(*p, values) && shown(*p, formLayers)) params.push_back(p);
  }
  // What the step's results will say below: the form's lines say it once,
  // there.
  if (step.run)
    if (auto it = outcomes.find(*step.run); it != outcomes.end())
      buildNotes_ = resultNotes(it->second, !ranOnOtherLayers(*step.run, layers));
  framed = steering ? steering->framed(stepIndex) : std::set<std::string>{};
  framedShown.clear();
  for (const Param* p : params) {
    if (p->isAdvanced() && framed.contains(p->id)) showAdvanced = true;
  }
  addForm(params, values);
  // Once the step ran with these values its notes say it with the counts the
  // run found (the candidates constant at the samples among them): the
  // form's own forecast would say it again in other words.
  if (step.fieldList && mark(step, layers) != "done") {
    if (auto note = topCountNote(*step.fieldList, values)) view.push_back(builder().label(*note, "orange"));
  }
  addBottomRow(step, layers);

  if (runner.cancelFlag) {
    statusHidden = runningTool != step.run;
  } else {
    statusHidden = !(statusStep && *statusStep == stepIndex);
  }
  if (!statusHidden) view.push_back(builder().label(statusText, statusStyle, false, std::nullopt, "status"));

  if (steering) {
    if (auto node = steering->results(stepIndex, builder())) view.push_back(std::move(*node));
  }
  if (step.run) {
    if (auto it = outcomes.find(*step.run); it != outcomes.end())
      addRunResults(&it->second, !ranOnOtherLayers(*step.run, layers));
  }
}

bool ToolPanel::ranOnOtherLayers(const std::string& id, const LayerMap& layers) const {
  const auto manifest = tools.find(id);
  const auto ran = ranWith.find(id);
  if (manifest == tools.end() || ran == ranWith.end() || !manifest->second.params) return false;
  const ParamValues now = comparable(resolved(manifest->second, &layers), manifest->second);
  for (const toolkit::Param& p : *manifest->second.params) {
    if (p.type != toolkit::ParamType::layer) continue;
    const auto is = now.find(p.id);
    const auto was = ran->second.find(p.id);
    if ((is == now.end()) != (was == ran->second.end())) return true;
    if (is != now.end() && !(is->second == was->second)) return true;
  }
  return false;
}

ToolPanel::MarkMemoScope::MarkMemoScope(const ToolPanel& panel, const LayerMap& layers)
    : panel_(panel), outermost_(!panel.markMemo_) {
  if (outermost_) panel.markMemo_.emplace(MarkMemo{&layers, {}, nullptr});
}

ToolPanel::MarkMemoScope::~MarkMemoScope() {
  if (outermost_) panel_.markMemo_.reset();
}

std::string ToolPanel::mark(const FlowStep& step, const LayerMap& layers) const {
  if (!step.run) return "none";
  const MarkMemoScope scope(*this, layers);
  // Marks asked with another map of layers than the memo's are not kept.
  if (markMemo_->layers != &layers) return markNow(step, layers);
  if (const auto known = markMemo_->marks.find(*step.run); known != markMemo_->marks.end()) return known->second;
  std::string m = markNow(step, layers);
  markMemo_->marks.insert_or_assign(*step.run, m);
  return m;
}

std::string ToolPanel::markNow(const FlowStep& step, const LayerMap& layers) const {
  auto ran = ranWith.find(*step.run);
  auto manifest = tools.find(*step.run);
  if (ran == ranWith.end() || manifest == tools.end()) return "none";
  if (!(comparable(resolved(manifest->second, &layers), manifest->second) == ran->second)) return "stale";
  // A step that ran on results an earlier step no longer gives (changed, run
  // again or gone since) is as out of date as one whose own settings changed.
  if (earlierRun(manifest->second, layers) || ranAgainSince(*step.run)) return "stale";
  // A run a report of the shown results leaves out (made on other runs of
  // the steps it needs than those shown) is out of date.
  if (const std::shared_ptr<const ShownChain> chain = shownChain(); chain && chain->outOfDate.contains(*step.run))
    return "stale";
  return "done";
}

void ToolPanel::addBottomRow(const FlowStep& step, const LayerMap& layers) {
  const ToolManifest* stepTool = nullptr;
  if (step.run && !earlierNote) {
    if (auto it = tools.find(*step.run); it != tools.end()) stepTool = &it->second;
  }
  std::optional<Problem> problem;
  if (stepTool) problem = missing(*stepTool, layers);
  if (problem) {
    view.push_back(builder().label(problem->text, "link", false, std::nullopt, "missing",
                                   [self = weak_from_this(), at = problem->step] {
                                     if (auto panel = self.lock()) panel->selectStep(at);
                                   }));
  }
  if (stepTool) addWarnings(*stepTool, resolved(*stepTool, &layers), layers);
  const bool running = static_cast<bool>(runner.cancelFlag);
  const auto runButton = [&] {
    return builder().button(L("morvex.datatoolpanel.run.42d335").text(), "panel", !running, problem.has_value(),
                            std::nullopt, "run", [self = weak_from_this()] {
                              if (auto panel = self.lock()) panel->runClicked();
                            });
  };
  std::vector<Node> row;
  if (running && runningTool && runningTool == step.run && stepTool) {
    row.push_back(UI::progress("progress"));
    row.push_back(builder().button(L("morvex.displaycrsmenu.cancel.5eebbb").text(), "panel", true, false, std::nullopt,
                                   "cancel", [self = weak_from_this()] {
                                     if (auto panel = self.lock()) panel->cancelRun();
                                   }));
    row.push_back(runButton());
  } else {
    row.push_back(UI::spacer());
    if (static_cast<std::size_t>(stepIndex) + 1 < flow.size()) {
      row.push_back(builder().button(L("morvex.toolpanel.next.e2f682").text(), "panel", true, false, std::nullopt,
                                     "next", [self = weak_from_this()] {
                                       if (auto panel = self.lock()) panel->selectStep(panel->stepIndex + 1);
                                     }));
    }
    if (stepTool) row.push_back(runButton());
  }
  if (row.size() >= 2) view.push_back(UI::row(std::move(row), 8.0));
}

std::optional<toolkit::ValidationIssue> ToolPanel::systemsRefused(const ToolManifest& manifest,
                                                                  const ParamValues& values) const {
  // The layers the run would measure, in its inputs' order: the map's layers
  // chosen in the form's layer parameters, shapes lent to another aside.
  std::vector<std::shared_ptr<data::Layer>> measured;
  std::string first;
  static const std::vector<Param> none;
  for (const Param& p : manifest.params ? *manifest.params : none) {
    if (p.type != toolkit::ParamType::layer || p.geometryIn) continue;
    const auto v = values.find(p.id);
    if (v == values.end() || !v->second.string()) continue;
    for (const auto& layer : runner.document().layers()) {
      if (layer->idText() != *v->second.string()) continue;
      if (measured.empty()) first = p.id;
      measured.push_back(layer);
      break;
    }
  }
  try {
    run::RunEngine::requireMeasurableSystems(manifest.id, measured);
  } catch (const workerclient::BridgeError& e) {
    return toolkit::ValidationIssue::error("crs", first, e.message());
  }
  return std::nullopt;
}

std::optional<ToolPanel::Problem> ToolPanel::missing(const ToolManifest& manifest, const LayerMap& mapLayers) const {
  // A chain chosen from the history is checked against its own layers.
  // The lower step wins: a layer gone that an earlier step made or read must
  // be made again before the step between it and this one can run, so that
  // is what the user hears first; its remedy then names that step next.
  const std::optional<Problem> earlier = earlierRun(manifest, mapLayers);
  const ChainLayers chain =
      chainLayers(manifest, mapLayers, earlier ? std::optional<std::int64_t>(earlier->step) : std::nullopt);
  if (chain.gone && (!earlier || chain.gone->step < earlier->step)) return chain.gone;
  if (earlier) return earlier;
  if (chain.gone) return chain.gone;
  const LayerMap& layers = chain.layers ? *chain.layers : mapLayers;
  const ParamValues values = resolved(manifest, &layers);
  std::vector<toolkit::ValidationIssue> errors = toolkit::errors(toolkit::validate(manifest, values, layers));
  // A step whose field step left out every generated variable selects among
  // the raw covariates: its empty generated list asks for nothing.
  std::erase_if(errors, [&](const toolkit::ValidationIssue& issue) {
    if (issue.code != "required" || !method) return false;
    const auto k = method->flowStep(issue.path, manifest.id);
    if (!k || *k >= flow.size()) return false;
    const auto& list = flow[*k].fieldList;
    return list && issue.path == list->generated && allGeneratedLeftOut(*list, values);
  });
  // A system the run refuses comes first among its step's problems: the
  // lengths a form reads from the layers are empty for the same reason, and
  // asking for them would send the user to the wrong remedy.
  if (auto refusal = systemsRefused(manifest, values)) errors.insert(errors.begin(), std::move(*refusal));
  if (errors.empty()) return std::nullopt;
  const auto stepOf = [&](const toolkit::ValidationIssue& issue) {
    if (method) {
      if (auto k = method->flowStep(issue.path, manifest.id)) return static_cast<std::int64_t>(*k);
    }
    return stepIndex;
  };
  // The lowest step wins; among errors of one step, the first found.
  std::size_t chosen = 0;
  std::int64_t at = stepOf(errors[0]);
  for (std::size_t i = 1; i < errors.size(); ++i) {
    const std::int64_t s = stepOf(errors[i]);
    if (s < at) {
      at = s;
      chosen = i;
    }
  }
  const toolkit::ValidationIssue& issue = errors[chosen];
  const bool inFlow = at >= 0 && static_cast<std::size_t>(at) < flow.size();
  if (inFlow && method) {
    const FlowStep& s = flow[static_cast<std::size_t>(at)];
    if (s.fill && !runner.lastRun(s.fill->run)) {
      if (auto q = method->flowStepRunning(s.fill->run); q && *q < flow.size()) {
        const toolkit::LocalizedText why = L("morvex.toolpanel.run_step_first_it_fills.732990",
                                             {{"r", std::to_string(*q + 1)},
                                              {"title", flow[*q].title},
                                              {"step", std::to_string(at + 1)},
                                              {"title2", s.title}});
        return Problem{why.text(), static_cast<std::int64_t>(*q), why, std::nullopt};
      }
    }
  }
  std::string text = issue.message.text();
  if (inFlow && issue.code == "required") {
    if (const auto& list = flow[static_cast<std::size_t>(at)].fieldList) {
      if (auto instead = list->requiredMessage(issue.path)) text = instead->text();
    }
  }
  // A tool of one step has no step to name: its form is where the problem is.
  const std::string step =
      flow.size() > 1 ? L("morvex.toolpanel.step.a83189", {{"step", std::to_string(at + 1)}}).text() : std::string();
  return Problem{problemWithOthers(std::move(text), step, errors.size() - 1), at, std::nullopt, std::nullopt};
}

std::string problemWithOthers(std::string first, const std::string& step, std::size_t others) {
  // The step goes inside the first problem's sentence: its end (English or
  // Chinese) moves after it.
  std::string end;
  for (const std::string_view mark : {".", "?", "!", "\u3002", "\uff1f", "\uff01"}) {
    if (first.ends_with(mark)) {
      end = mark;
      first.erase(first.size() - mark.size());
      break;
    }
  }
  first += step;
  if (others == 0) return first + end;
  // The others are counted in a sentence of their own, so the count never
  // reads as a quantity of what the first problem asks for; that sentence
  // needs the first one ended.
  if (end.empty()) end = L("morvex.toolpanel.full_stop.1c5e0a").text();
  return first + end +
         (others == 1 ? L("morvex.toolpanel.one_more_problem.7b20d4").text()
                      : L("morvex.toolpanel.more_problems.4f8a31", {{"count", std::to_string(others)}}).text());
}

}  // namespace kestrow::app
