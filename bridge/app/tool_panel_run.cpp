#include <algorithm>
#include <charconv>
#include <exception>
#include <limits>
#include <string>

#include "app/layer_titles.h"
#include "app/tool_panel.h"
#include "toolkit/number_list.h"
#include "toolkit/localized_text.h"
#include "toolkit/panel_text.h"
#include "toolkit/settings_store.h"

namespace kestrow::app {

using toolkit::JSONValue;
using toolkit::L;
using toolkit::ParamType;
using toolkit::ToolManifest;

void ToolPanel::runClicked() {
  if (runner.cancelFlag || pendingRun) return;
  const std::optional<ToolManifest> next = toolToRun();
  if (!next) return;
  // A single tool is checked when the runner prepares it, so its problems
  // come back as the run's error; a step first needs its earlier steps and
  // its inputs, and the user is taken to the step that lacks them.
  if (!flow.empty()) {
    if (auto problem = missing(*next, *layerInfos())) {
      if (problem->refused) {
        statusText = *problem->refused;
        statusStyle = "red";
        statusStep = stepIndex;
        return;
      }
      // Taken to an earlier step whose settings changed, the user hears why
      // the run did not start, on that step: the status is shown with the
      // step it belongs to, wherever the last run was.
      if (problem->why && problem->step != stepIndex) {
        statusText = *problem->why;
        statusStyle = "red";
        statusStep = problem->step;
      }
      selectStep(problem->step);
      return;
    }
    // The chain shown was made on an earlier step's layer that step's newer
    // run has replaced on the map. Running on the old layer would make a run
    // the history takes as made on the newer one (runs follow one another in
    // the order they were made), and running on the newer one would not be
    // what is shown: neither runs, and the status says why and what to do.
    if (const ChainLayers chain = chainLayers(*next, *layerInfos()); chain.replaced) {
      statusText = L("morvex.toolpanel.chain_layer_replaced.7b2d05",
                     {{"at", std::to_string(chain.step + 1)},
                      {"title", flow[static_cast<std::size_t>(chain.step)].title},
                      {"name", *chain.replaced},
                      {"step", std::to_string(stepIndex + 1)},
                      {"title2", flow[static_cast<std::size_t>(stepIndex)].title}});
      statusStyle = "red";
      statusStep = stepIndex;
      return;
    }
  }
  prepareRun(*next);
}

std::optional<ToolManifest> ToolPanel::toolToRun() const {
  if (flow.empty()) return tool;
  if (stepIndex < 0 || static_cast<std::size_t>(stepIndex) >= flow.size()) return std::nullopt;
  const auto& run = flow[static_cast<std::size_t>(stepIndex)].run;
  if (!run) return std::nullopt;
  auto it = tools.find(*run);
  if (it == tools.end()) return std::nullopt;
  return it->second;
}

void ToolPanel::prepareRun(const ToolManifest& manifest) {
  if (runner.cancelFlag) return;
  statusStyle = "note";
  ParamValues used;
  if (!flow.empty()) used = comparable(resolved(manifest), manifest);
  statusStep = stepIndex;
  runningTool = manifest.id;
  ParamValues values;
  if (auto it = allValues.find(manifest.id); it != allValues.end()) values = it->second;
  std::vector<std::string> drawn;
  if (manifest.params) {
    for (const toolkit::Param& p : *manifest.params) {
      if (p.type != ParamType::seed) continue;
      const std::string key = manifest.id + "." + p.id;
      if (!randomSeeds.contains(key)) continue;
      const std::int64_t n = drawSeed();
      values[p.id] = JSONValue(n);
      lastDrawn[key] = n;
      drawn.push_back(p.id);
    }
  }
  statusText = L("morvex.datatoolpanel.running.c9fae3");
  runner.cancelFlag = std::make_shared<GenerationBox>(0);
  // Where the field step left out every generated variable, the list of them
  // is empty by its record, not by an oversight: the run goes on without.
  ToolManifest runAs = manifest;
  if (method && runAs.params) {
    for (toolkit::Param& p : *runAs.params) {
      const auto k = method->flowStep(p.id, manifest.id);
      if (!k || *k >= flow.size()) continue;
      const auto& list = flow[*k].fieldList;
      if (list && p.id == list->generated && allGeneratedLeftOut(*list, resolved(manifest))) p.optional = true;
    }
  }
  pendingRun = PendingRun{std::move(runAs), std::move(values), std::move(drawn), std::move(used),
                          std::chrono::system_clock::now()};
}

namespace {

// A stored setting outside the signed 32-bit range, which the settings
// command never writes, counts as never set.
std::int32_t threadSetting() {
  const std::int64_t n = toolkit::SettingsStore::standard().integer("threads").value_or(0);
  if (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max()) return 0;
  return static_cast<std::int32_t>(n);
}

}  // namespace

std::optional<toolkit::LocalizedText> ToolPanel::continueRun(
    const std::function<void(double, const std::optional<std::string>&)>& progress) {
  if (!pendingRun) return std::nullopt;
  PendingRun run = std::move(*pendingRun);
  pendingRun.reset();
  const auto relay = [&progress](double fraction, const std::optional<std::string>& message) {
    if (!progress) return;
    if (message) {
      progress(fraction, toolkit::PanelText::scrub(*message));
    } else {
      progress(fraction, std::nullopt);
    }
  };
  // The run this one makes again: its layers give way to the new ones. Only
  // a step of a toolset is made again so, as its later steps read its layer;
  // a single tool's runs on one layer are analyses of their own (another
  // response, other settings) and each keeps what it made.
  const std::optional<Workspace::RunEntry> earlier = flow.size() < 2 ? std::nullopt : runner.lastRun(run.tool.id);
  Runner::Outcome outcome;
  try {
    outcome = runner.run(run.tool, run.values, run.drawn, threadSetting(), relay);
  } catch (const std::exception& e) {
    // A read the user cancelled ends as a cancel, with nothing made yet.
    const bool cancelled = runner.cancelFlag && runner.cancelFlag->cancelled();
    runner.cancelFlag.reset();
    runningTool.reset();
    statusStyle = cancelled ? "note" : "red";
    statusText = cancelled ? L("morvex.toolpanel.cancelled.f13437") : saidOfError(runner.document().layers(), e);
    return std::nullopt;
  }
  runningTool.reset();
  lastOutcome = outcome;
  outcomes.insert_or_assign(run.tool.id, outcome);
  if (outcome.record.status == project::RunRecord::Status::ok && !flow.empty()) {
    shownRun.emplace(Workspace::RunEntry{outcome.folder, outcome.record, std::nullopt});
    ranWith.insert_or_assign(run.tool.id, run.used);
    applyFills(outcome.record, outcome.folder);
    if (earlier) replaceEarlierLayers(outcome, *earlier);
  }
  // The run's recorded duration, as the run history shows it: a second clock
  // here would also count storing the outputs and could read 0.1 s where the
  // history reads 0.0 s. The wording says it is the computation's time: the
  // reading of a large input before it is not counted.
  setStatus(outcome, outcome.record.elapsedSeconds);
  if (onFinished) onFinished(outcome);
  if (outcome.result && !outcome.result->started && outcome.record.status == project::RunRecord::Status::failed)
    return statusText.text();
  return std::nullopt;
}

void ToolPanel::setStatus(const Runner::Outcome& outcome, double seconds) {
  using Status = project::RunRecord::Status;
  switch (outcome.record.status) {
    case Status::ok:
      statusStyle = "note";
      statusText = L("morvex.toolpanel.done_in_s.3f8e86", {{"duration", project::durationText(seconds)}});
      break;
    case Status::failed:
      statusStyle = "red";
      statusText = outcome.record.error ? scrubbed(*outcome.record.error) : toolkit::LocalizedText();
      break;
    case Status::cancelled:
      statusStyle = "note";
      statusText = L("morvex.toolpanel.cancelled.f13437");
      break;
  }
}

void ToolPanel::cancelRun() {
  if (auto box = runner.cancelFlag) box->cancel();
}

ToolPanel::ParamValues ToolPanel::comparable(const ParamValues& values, const ToolManifest& manifest) const {
  ParamValues out = values;
  if (!manifest.params) return out;
  for (const toolkit::Param& p : *manifest.params) {
    if (p.type == ParamType::file) {
      auto it = out.find(p.id);
      if (it == out.end() || !it->second.string()) continue;
      const std::string& path = *it->second.string();
      const std::vector<std::string> pieces = Runner::pathPieces(path);
      std::string cut;
      for (std::size_t i = pieces.size() > 3 ? pieces.size() - 3 : 0; i < pieces.size(); ++i) {
        if (!cut.empty()) cut += '/';
        cut += pieces[i];
      }
      it->second = JSONValue(cut);
    } else if (p.type == ParamType::seed && randomSeeds.contains(manifest.id + "." + p.id)) {
      out[p.id] = JSONValue("random");
    } else if (p.type == ParamType::fields || p.type == ParamType::multichoice) {
      // A run's record keeps its lists as they were sent, while the form
      // stores them in field or choice order; the same ticks are the same
      // settings in any order.
      auto it = out.find(p.id);
      if (it == out.end()) continue;
      auto names = it->second.strings();
      if (!names) continue;
      std::sort(names->begin(), names->end());
      it->second = JSONValue::array(JSONValue::Array(names->begin(), names->end()));
    } else if (p.type == ParamType::numberList) {
      // The form keeps the text as typed and a record holds the numbers it
      // ran with: "0.15, 0.3" and [0.15, 0.3] are the same radii.
      auto it = out.find(p.id);
      if (it == out.end()) continue;
      std::vector<double> numbers;
      if (auto read = it->second.numbers()) {
        numbers = std::move(*read);
      } else if (const std::string* text = it->second.string()) {
        try {
          numbers = toolkit::NumberList::parse(*text);
        } catch (const toolkit::NumberList::ParseError&) {
          continue;  // text that does not read stays as typed
        }
      } else {
        continue;
      }
      it->second = JSONValue::array(JSONValue::Array(numbers.begin(), numbers.end()));
    }
  }
  return out;
}

}  // namespace kestrow::app
