#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/tool_panel.h"
#include "run/run_log.h"
#include "run/tool_catalog.h"
#include "toolkit/localized_text.h"
#include "toolkit/markdown_escape.h"
#include "toolkit/panel_text.h"

namespace kestrow::app {

using toolkit::JSONValue;
using toolkit::L;
using toolkit::OutputType;
using toolkit::ParamType;
using toolkit::ToolManifest;
using Status = project::RunRecord::Status;

std::function<std::vector<Node>(const Runner::Outcome&, const UI&)> ToolPanel::exportResultsProvider;

void ToolPanel::addRunResults(const Runner::Outcome* outcome, bool withNotes) {
  if (!outcome) return;
  const project::RunRecord& record = outcome->record;
  // While a tool runs again its old results would mislead.
  if (runningTool && *runningTool == record.tool.id) return;
  std::vector<Node> items;

  const std::vector<std::string> notes = resultNotes(*outcome, withNotes);
  if (!notes.empty()) {
    items.push_back(builder().label(L("morvex.toolpanel.warnings_and_notes.341295").text(), "head"));
    for (const std::string& n : notes) items.push_back(builder().label(n, "body"));
  }

  if (record.randomSeeds) {
    auto manifest = tools.find(record.tool.id);
    for (const std::string& s : *record.randomSeeds) {
      if (manifest == tools.end()) break;
      const toolkit::Param* param = manifest->second.param(s);
      auto value = record.params.find(s);
      if (!param || value == record.params.end() || !value->second.number()) continue;
      const std::string label = param->label.text();
      items.push_back(builder().label(
          L("morvex.toolpanel.drawn_at_random.aa1ff8", {{"label", label}, {"x", num(*value->second.number())}}).text(),
          "body"));
    }
  }

  const std::vector<std::pair<OutputRow, std::string>>& rows = linkedRows(record);
  if (!rows.empty()) {
    items.push_back(builder().label(L("morvex.toolpanel.outputs.7e48ef").text(), "head"));
    // The links find the outcome where it is kept when one is clicked: a copy
    // made on every reply would carry every output record and the worker's
    // tables. Until the next reply the panel keeps that very outcome.
    const bool last = lastOutcome && outcome == &*lastOutcome;
    const auto link = std::make_shared<const std::pair<std::filesystem::path, std::string>>(outcome->folder,
                                                                                            record.tool.id);
    for (const auto& [row, linkText] : rows) {
      if (earlierNote && row.type == OutputType::field) {
        items.push_back(builder().label(row.title + L("morvex.toolpanel.not_on_this_map.5ff622").text(), "body"));
        continue;
      }
      items.push_back(builder().label(linkText, "link", true, std::nullopt, std::nullopt,
                                      [self = weak_from_this(), link, last, id = row.id] {
                                        auto panel = self.lock();
                                        if (!panel || !panel->onShowOutput) return;
                                        const Runner::Outcome* now = nullptr;
                                        if (last) {
                                          if (panel->lastOutcome) now = &*panel->lastOutcome;
                                        } else if (auto it = panel->outcomes.find(link->second);
                                                   it != panel->outcomes.end()) {
                                          now = &it->second;
                                        }
                                        if (!now || now->folder != link->first) return;
                                        // Copied here: the call may replace the panel's outcomes
                                        // and rebuild its actions.
                                        const Runner::Outcome keep = *now;
                                        const std::string output = id;
                                        panel->onShowOutput(keep, output);
                                      }));
    }
  }
  if (!items.empty()) view.push_back(UI::box(std::move(items), "results"));
  if (record.status == Status::ok && exportResultsProvider) {
    // Every step of a toolset offers the report of the runs its bar marks:
    // those shown with the run the user ran or chose last (a failure since
    // shows none), or with none chosen since the project opened, the chain
    // of the first step's newest success; never the runs an older step's
    // results were made on.
    const Runner::Outcome* reported = outcome;
    std::optional<Runner::Outcome> ofChain;
    if (const std::optional<Workspace::RunEntry> entry = flow.empty() ? std::nullopt : reportedRun()) {
      if (lastOutcome && entry->isRun(lastOutcome->folder, lastOutcome->record)) {
        reported = &*lastOutcome;
      } else if (!entry->isRun(outcome->folder, outcome->record)) {
        reported = &ofChain.emplace(Runner::Outcome{entry->folder, entry->record, std::nullopt, {}, {}});
      }
    }
    for (Node& n : exportResultsProvider(*reported, builder())) view.push_back(std::move(n));
  }
}

std::vector<std::string> ToolPanel::resultNotes(const Runner::Outcome& outcome, bool withNotes) {
  const project::RunRecord& record = outcome.record;
  std::vector<std::string> notes;
  if (!withNotes || (runningTool && *runningTool == record.tool.id)) return notes;
  if (record.status == Status::ok && record.error) notes.push_back(toolkit::PanelText::scrub(record.error->text()));
  // The step's warnings as its log gives them, every one: a line's tip
  // that explains its count (what the first step left out, on the
  // selection's "From step 1" line) does not stand in for the warning.
  for (const std::string& n : logNotes(outcome.folder)) notes.push_back(n);
  for (const toolkit::LocalizedText& n : outcome.styleNotes) notes.push_back(toolkit::PanelText::scrub(n.text()));
  return notes;
}

const std::vector<std::string>& ToolPanel::logNotes(const std::filesystem::path& folder) {
  std::optional<std::string> log = run::RunLog::text(folder);
  std::string language = toolkit::Language::current().code();
  if (keptNotes_ && keptNotes_->language == language && keptNotes_->log == log) return keptNotes_->texts;
  std::vector<std::string> texts;
  if (log) {
    for (const toolkit::LocalizedText& n : run::RunLog::notices(std::string_view(*log))) {
      texts.push_back(toolkit::PanelText::scrub(n.text()));
    }
  }
  keptNotes_ = KeptNotes{std::move(log), std::move(language), std::move(texts)};
  return keptNotes_->texts;
}

const std::vector<std::pair<ToolPanel::OutputRow, std::string>>& ToolPanel::linkedRows(const project::RunRecord& record) {
  std::string language = toolkit::Language::current().code();
  const void* catalogue = run::ToolCatalog::manifests().data();
  if (keptRows_ && keptRows_->tool == record.tool.id && keptRows_->language == language &&
      keptRows_->catalogue == catalogue && keptRows_->outputs == record.outputs && keptRows_->params == record.params) {
    return keptRows_->rows;
  }
  std::vector<std::pair<OutputRow, std::string>> rows;
  for (OutputRow& row : outputRows(record)) {
    std::string text = outputLinkText(row.title, row.type);
    rows.emplace_back(std::move(row), std::move(text));
  }
  keptRows_ = KeptRows{record.tool.id, record.outputs, record.params, std::move(language), catalogue, std::move(rows)};
  return keptRows_->rows;
}

namespace {

// The instance number after an id's last "_", without a manifest to say
// which outputs repeat.
std::optional<std::pair<std::string, std::int64_t>> instanceOf(const std::string& id) {
  const std::size_t cut = id.rfind('_');
  if (cut == std::string::npos || cut + 1 >= id.size()) return std::nullopt;
  const std::string digits = id.substr(cut + 1);
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return std::pair{id.substr(0, cut), n};
}

}  // namespace

std::vector<ToolPanel::OutputRow> ToolPanel::outputRows(const project::RunRecord& record) {
  const ToolManifest* manifest = run::ToolCatalog::tool(record.tool.id);
  std::vector<OutputRow> rows;
  std::map<std::string, std::size_t> groups;
  for (const project::OutputRecord& output : record.outputs) {
    std::optional<std::pair<std::string, std::string>> group;  // base id, title
    std::int64_t n = 0;
    if (output.type == OutputType::chart) {
      if (manifest) {
        if (auto found = manifest->output(output.id); found && found->second >= 1 && !found->first.pages.value_or(false)) {
          group.emplace(found->first.id, found->first.title.text());
          n = found->second;
        }
      } else if (auto instance = instanceOf(output.id); instance && instance->second >= 1) {
        group.emplace(instance->first, instance->first);
        n = instance->second;
      }
    }
    if (!group) {
      rows.push_back(OutputRow{output.id, RunLabels::output(output.id, record), output.type});
      continue;
    }
    auto it = groups.find(group->first);
    if (it == groups.end()) {
      groups.emplace(group->first, rows.size());
      rows.push_back(OutputRow{group->first, group->second, OutputType::chart});
    } else {
      rows[it->second].title = group->second + " (" + std::to_string(n) + ")";
    }
  }
  return rows;
}

std::string ToolPanel::outputLinkText(const std::string& title, OutputType type) {
  // The link is Markdown and its title comes from records and manifests:
  // escaped, a crafted output id cannot add links or images.
  const std::string name = toolkit::MarkdownEscape::text(title);
  switch (type) {
    case OutputType::table:
      return L("morvex.toolpanel.table_name.3cd170", {{"name", name}}).text();
    case OutputType::chart:
      return L("morvex.toolpanel.figure_name.8f2ecd", {{"name", name}}).text();
    case OutputType::field:
    case OutputType::raster:
      break;
  }
  return name;
}

void ToolPanel::show(const Runner::Outcome& run, const std::optional<std::string>& earlier) {
  const project::RunRecord& record = run.record;
  const std::string& id = record.tool.id;
  auto found = tools.find(id);
  if (found == tools.end()) return;
  const ToolManifest& m = found->second;
  earlierNote = earlier;
  if (earlier) {
    allValues.clear();
    outcomes.clear();
    ranWith.clear();
    shownRun.reset();
  }
  const std::shared_ptr<const LayerMap> described = layerInfos();
  const LayerMap& layers = *described;
  const ParamValues values = recordedValues(record, m, layers, !earlier);
  const std::vector<toolkit::Param> params = m.params.value_or(std::vector<toolkit::Param>{});

  const std::vector<std::string> drawn = record.randomSeeds.value_or(std::vector<std::string>{});
  for (const std::string& s : drawn) {
    const std::string key = id + "." + s;
    randomSeeds.insert(key);
    auto value = values.find(s);
    const std::optional<double> d = value != values.end() ? value->second.number() : std::nullopt;
    // Only a hand-edited record holds a seed beyond int64; its conversion
    // would be undefined, so no last value is kept for it.
    if (d && std::isfinite(*d) && *d > -9223372036854775808.0 && *d < 9223372036854775808.0) {
      lastDrawn[key] = static_cast<std::int64_t>(std::trunc(*d));
    } else {
      lastDrawn.erase(key);
    }
  }
  for (const toolkit::Param& p : params) {
    if (p.type != ParamType::seed) continue;
    if (std::find(drawn.begin(), drawn.end(), p.id) == drawn.end()) randomSeeds.erase(id + "." + p.id);
  }

  // An earlier step's form keeps the run it shows: a later step's run
  // chosen from the history names the values it ran with, which may be an
  // older run's of that step, and would mark the shown one changed.
  shareStepValues(id, m, values, false);
  allValues.insert_or_assign(id, values);
  // A failed or cancelled run of a toolset's step chosen changes no mark of
  // the bar, as when it was run: the step's last success stays what its
  // settings are read against. A single tool has no bar to keep.
  if (record.status == Status::ok) {
    ranWith.insert_or_assign(id, comparable(resolved(m), m));
    shownRun.emplace(Workspace::RunEntry{run.folder, record, std::nullopt});
  } else if (flow.empty()) {
    ranWith.erase(id);
  }
  lastOutcome = run;
  outcomes.insert_or_assign(id, run);
  if (!earlier) showChainOf(id, layers);
  if (method) {
    if (auto k = method->flowStepRunning(id)) stepIndex = static_cast<std::int64_t>(*k);
  }
  statusStep = stepIndex;
  setStatus(run, record.elapsedSeconds);
}

void ToolPanel::showChainOf(const std::string& id, const LayerMap& layers) {
  const std::shared_ptr<const ShownChain> chain = shownChain();
  if (!chain) return;
  // The other steps' forms show the runs the shown one was made on and those
  // made on it, earliest step first.
  std::vector<std::pair<std::size_t, std::size_t>> order;
  for (const auto& [tool, at] : chain->chosen) {
    if (tool == id || chain->outOfDate.contains(tool)) continue;
    const std::optional<std::size_t> step = method->flowStepRunning(tool);
    order.emplace_back(step.value_or(flow.size()), at);
  }
  std::sort(order.begin(), order.end());
  for (const auto& [step, at] : order) {
    const Workspace::RunEntry& entry = *chain->entries[at];
    const std::string& tool = entry.record.tool.id;
    const auto manifest = tools.find(tool);
    if (manifest == tools.end()) continue;
    allValues.insert_or_assign(tool, recordedValues(entry.record, manifest->second, layers, true));
    ranWith.insert_or_assign(tool, comparable(resolved(manifest->second), manifest->second));
    outcomes.insert_or_assign(tool, runner.recorded(entry.folder, entry.record, true));
  }
}

ToolPanel::ParamValues ToolPanel::recordedValues(const project::RunRecord& record, const ToolManifest& m, const LayerMap& layers,
                                      bool withLayers) const {
  const std::string& id = record.tool.id;
  ParamValues values(record.params.begin(), record.params.end());
  const std::vector<toolkit::Param> params = m.params.value_or(std::vector<toolkit::Param>{});
  for (const toolkit::Param& p : params) {
    if (p.type == ParamType::file) {
      auto it = values.find(p.id);
      std::error_code ec;
      if (it != values.end() && it->second.string() && !std::filesystem::exists(*it->second.string(), ec)) {
        values.erase(it);
      }
    } else if (p.type == ParamType::layer) {
      std::optional<std::string> name;
      for (const project::InputRecord& input : record.inputs) {
        if (input.param != p.id) continue;
        name = input.name;
        break;
      }
      std::optional<std::string> match;
      if (auto current = allValues.find(id); current != allValues.end()) {
        if (auto value = current->second.find(p.id); value != current->second.end() && value->second.string()) {
          auto layer = layers.find(*value->second.string());
          if (layer != layers.end() && name && layer->second.name == *name) match = layer->first;
        }
      }
      if (!match && name) {
        for (const auto& [layerID, info] : layers) {
          if (info.name == *name) {
            match = layerID;
            break;
          }
        }
      }
      if (withLayers && match) {
        values[p.id] = JSONValue(*match);
      } else {
        values.erase(p.id);
      }
    }
  }
  return values;
}

void ToolPanel::shareStepValues(const std::string& id, const ToolManifest& m, const ParamValues& values,
                                bool intoEarlierSteps) {
  if (method) {
    const std::optional<std::size_t> own = method->flowStepRunning(id);
    for (std::size_t i = 0; i < flow.size(); ++i) {
      for (const std::string& q : flow[i].params) {
        if (!m.param(q) || method->flowStep(q, id) != i) continue;
        for (const std::string& t : method->toolsOf(flow[i])) {
          if (t == id) continue;
          if (!intoEarlierSteps && own) {
            const std::optional<std::size_t> theirs = method->flowStepRunning(t);
            if (theirs && *theirs < *own) continue;
          }
          auto other = tools.find(t);
          if (other == tools.end() || !other->second.param(q)) continue;
          if (auto v = values.find(q); v != values.end()) {
            allValues[t][q] = v->second;
          } else {
            allValues[t].erase(q);
          }
        }
      }
    }
  }
}

}  // namespace kestrow::app
