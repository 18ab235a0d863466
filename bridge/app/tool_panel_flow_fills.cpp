#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/local_time.h"
#include "app/tool_panel.h"
#include "data/data_source.h"
#include "project/project_bundle.h"
#include "toolkit/echoed.h"
#include "toolkit/localized_text.h"

namespace kestrow::app {

using toolkit::FlowStep;
using toolkit::JSONValue;
using toolkit::L;
using toolkit::Param;
using toolkit::ParamType;
using toolkit::ToolManifest;

std::optional<ToolPanel::Problem> ToolPanel::earlierRun(const ToolManifest& manifest, const LayerMap& layers) const {
  if (!method) return std::nullopt;
  const std::vector<std::string> prerequisites = method->prerequisites(manifest.id);
  if (prerequisites.empty()) return std::nullopt;
  const std::map<std::string, std::int64_t> recency = runner.recency(prerequisites);
  for (const std::string& p : prerequisites) {
    const auto k = method->flowStepRunning(p);
    if (!k || *k >= flow.size()) continue;
    const std::string at = std::to_string(*k + 1);
    const auto own = recency.find(p);
    if (own == recency.end()) {
      const toolkit::LocalizedText why =
          L("morvex.toolpanel.run_step_first_this_run.8e0f24", {{"at", at}, {"name", flow[*k].title}});
      return Problem{why.text(), static_cast<std::int64_t>(*k), why, std::nullopt};
    }
    if (const auto j = ranAgainSince(p)) {
      const toolkit::LocalizedText why = notMadeOnShown(p, *j, *k);
      return Problem{why.text(), static_cast<std::int64_t>(*k), why, std::nullopt};
    }
    if (mark(flow[*k], layers) == "stale") {
      const toolkit::LocalizedText why =
          L("morvex.toolpanel.the_settings_of_step_changed.5b87be", {{"at", at}, {"name", flow[*k].title}});
      return Problem{why.text(), static_cast<std::int64_t>(*k), why, std::nullopt};
    }
  }
  return std::nullopt;
}

std::optional<toolkit::LocalizedText> ToolPanel::ranAgainBefore(const FlowStep& step, std::size_t at,
                                                                const LayerMap& layers) const {
  if (!method || !step.run || at >= flow.size()) return std::nullopt;
  const auto manifest = tools.find(*step.run);
  const auto ran = ranWith.find(*step.run);
  if (manifest == tools.end() || ran == ranWith.end()) return std::nullopt;
  // A step behind an earlier one that must itself run again first: the
  // problem under the form names that one.
  if (earlierRun(manifest->second, layers)) return std::nullopt;
  const ParamValues now = comparable(resolved(manifest->second, &layers), manifest->second);
  std::set<std::string> differing;
  for (const auto& [id, value] : now) {
    if (const auto was = ran->second.find(id); was == ran->second.end() || !(was->second == value)) differing.insert(id);
  }
  for (const auto& [id, value] : ran->second) {
    if (!now.contains(id)) differing.insert(id);
  }
  // Its own settings as it ran them: what differs is a layer or file an
  // earlier step made again, a value the step shares with an earlier one
  // (that step's form sets it), or one its fill takes from the earlier run.
  const std::set<std::string> shown(step.params.begin(), step.params.end());
  std::set<std::string> own = shown;
  if (step.fill) {
    for (const auto& filled : {std::optional<std::string>(step.fill->layer), step.fill->fields, step.fill->catalog})
      if (filled) own.erase(*filled);
    for (const std::string& carried : step.fill->carry.value_or(std::vector<std::string>{})) own.erase(carried);
  }
  for (const std::string& id : differing) {
    // A filled value the user changed by hand on this step's form is the
    // step's own change; one an earlier step's form set for it is not.
    if (!own.contains(id) && !(shown.contains(id) && changedSinceFill(*step.run, id))) continue;
    const Param* p = manifest->second.param(id);
    if (!p || (p->type != ParamType::layer && p->type != ParamType::file)) return std::nullopt;
  }
  const auto j = ranAgainSince(*step.run);
  if (!j) return std::nullopt;
  return notMadeOnShown(*step.run, *j, at);
}

toolkit::LocalizedText ToolPanel::notMadeOnShown(const std::string& id, std::size_t j, std::size_t at) const {
  const toolkit::TextArguments args{{"again", std::to_string(j + 1)},
                                          {"title", flow[j].title},
                                          {"at", std::to_string(at + 1)},
                                          {"name", flow[at].title}};
  // Runs are listed newest first: a larger place is an older run. The run
  // of step j shown, older than the one this step's run was made on, was
  // chosen from the history; nothing ran again.
  const std::shared_ptr<const ShownChain> chain = shownChain();
  const auto earlier = flow[j].run;
  if (chain && earlier) {
    const auto own = chain->chosen.find(id), shown = chain->chosen.find(*earlier);
    if (own != chain->chosen.end() && shown != chain->chosen.end()) {
      const toolkit::ChosenRuns made = method->madeOn(id, own->second, chain->history);
      if (const auto on = made.find(*earlier); on != made.end() && shown->second > on->second)
        return L("morvex.toolpanel.step_ran_on_a_newer_run.4b8e21", args);
    }
  }
  return L("morvex.toolpanel.step_was_run_again_run.855c97", args);
}

bool ToolPanel::changedSinceFill(const std::string& tool, const std::string& id) const {
  const auto filled = filledWith.find(tool);
  if (filled == filledWith.end()) return false;
  const auto wrote = filled->second.find(id);
  if (wrote == filled->second.end()) return false;
  const auto values = allValues.find(tool);
  std::optional<JSONValue> now;
  if (values != allValues.end()) {
    if (const auto v = values->second.find(id); v != values->second.end()) now = v->second;
  }
  return !(now == wrote->second);
}

std::shared_ptr<const ShownChain> ToolPanel::shownChain() const {
  if (!method) return nullptr;
  if (markMemo_ && markMemo_->chain) return markMemo_->chain;
  // The results shown are those of the run the user ran or chose from the
  // history: the steps' runs a report of it covers are the runs the bar
  // marks.
  auto chain = std::make_shared<const ShownChain>(ShownChain::of(*method, runner.workspace().runs(), shownRun ? &*shownRun : nullptr));
  if (markMemo_) markMemo_->chain = chain;
  return chain;
}

std::optional<ToolPanel::KeptRun> ToolPanel::keptRunOf(const std::string& tool, const std::string& output) const {
  bool newest = true;
  // Newest first, as the history lists them: the first success holding the
  // file is the one named.
  const Workspace::RunList runs = runner.workspace().runs();
  for (const Workspace::RunEntry& entry : runs) {
    if (entry.record.tool.id != tool) continue;
    if (entry.record.status != project::RunRecord::Status::ok) continue;
    for (const project::OutputRecord& made : entry.record.outputs) {
      if (made.id != output || !made.path) continue;
      // A stored path: it must stay inside its run folder.
      const auto file = project::ProjectBundle::runFile(entry.folder, *made.path);
      std::error_code ec;
      if (file && std::filesystem::is_regular_file(*file, ec))
        return KeptRun{startText(entry.record.started), runs.placeOf(entry), RunLabels::listedUnder(tool), newest};
    }
    newest = false;
  }
  return std::nullopt;
}

std::optional<ToolPanel::Problem> ToolPanel::goneProblem(const std::string& name, std::int64_t step,
                                                          const std::string& file, bool made,
                                                          const std::optional<KeptRun>& kept, std::int64_t then,
                                                          const std::optional<toolkit::LocalizedText>& notWhereSaved) const {
  if (step < 0 || static_cast<std::size_t>(step) >= flow.size()) return std::nullopt;
  const toolkit::LocalizedText& title = flow[static_cast<std::size_t>(step)].title;
  // A later step runs only on the newest success of the step before it: an
  // older run that still holds the layer shows its results, and the way on
  // is to run the step again.
  const char* stands = !kept           ? "morvex.toolpanel.chain_layer_gone_run_again.8d2f61"
                       : kept->newest ? "morvex.toolpanel.chain_layer_gone.3e91c4"
                                      : "morvex.toolpanel.chain_layer_gone_older_run.b27e50";
  const toolkit::LocalizedText run =
      kept ? L("morvex.toolpanel.run_in_the_history.5a1c3e",
               {{"at", std::to_string(step + 1)},
                {"date", kept->started},
                {"place", std::to_string(kept->place)},
                {"under", kept->under}})
           : toolkit::LocalizedText();
  // A file the step read, said at each place it was looked for, as the
  // open says it.
  const auto readGone = [&](const char* atItsPlace, const char* atNeitherPlace) {
    return notWhereSaved ? L(atNeitherPlace, {{"name", name},
                                              {"at", std::to_string(step + 1)},
                                              {"title", title},
                                              {"file", file},
                                              {"nor", *notWhereSaved}})
                         : L(atItsPlace, {{"name", name}, {"at", std::to_string(step + 1)}, {"title", title}, {"file", file}});
  };
  const toolkit::LocalizedText why =
      made ? L(stands, {{"name", name}, {"at", std::to_string(step + 1)}, {"title", title}, {"file", file}, {"run", run}})
           : readGone("morvex.toolpanel.chain_input_gone.8a53e2", "morvex.toolpanel.chain_input_gone_nor_where_saved.d4e7a2");
  // Run stays on the step shown and says so: the step that made the layer
  // would show no reason, and its run would start another chain rather than
  // mend the one shown. Its remedy names the step to run next, which is an
  // earlier one than that shown where that one needs it first.
  const std::int64_t here = then;
  const toolkit::LocalizedText hereTitle = here >= 0 && static_cast<std::size_t>(here) < flow.size()
                                               ? flow[static_cast<std::size_t>(here)].title
                                               : toolkit::LocalizedText();
  const char* refuses = !kept           ? "morvex.toolpanel.chain_layer_gone_no_run_run_again.4a7c90"
                        : kept->newest ? "morvex.toolpanel.chain_layer_gone_no_run.5d1f07"
                                       : "morvex.toolpanel.chain_layer_gone_no_run_older_run.e4c913";
  const toolkit::LocalizedText refused =
      made ? L(refuses, {{"name", name},
                         {"at", std::to_string(step + 1)},
                         {"title", title},
                         {"file", file},
                         {"run", run},
                         {"step", std::to_string(here + 1)},
                         {"title2", hereTitle}})
           : readGone("morvex.toolpanel.chain_input_gone_no_run.c71f4d",
                      "morvex.toolpanel.chain_input_gone_no_run_nor_where_saved.9b3f58");
  return Problem{why.text(), step, std::nullopt, refused};
}

std::optional<ToolPanel::Gone> ToolPanel::goneFill(const ShownChain& chain, const ToolManifest& manifest,
                                                    const Param& param, std::int64_t then) const {
  for (const FlowStep& step : flow) {
    if (!step.fill || step.fill->layer != param.id) continue;
    const std::vector<std::string> filled = method->toolsOf(step);
    if (std::find(filled.begin(), filled.end(), manifest.id) == filled.end()) continue;
    const auto filler = chain.chosen.find(step.fill->run);
    const auto at = method->flowStepRunning(step.fill->run);
    if (filler == chain.chosen.end() || !at || *at >= flow.size()) continue;
    const Workspace::RunEntry& made = *chain.entries[filler->second];
    for (const project::OutputRecord& output : made.record.outputs) {
      if (output.id != step.fill->output || !output.path) continue;
      // A stored path: it must stay inside its run folder, or it names no
      // file to miss.
      const std::optional<std::string> file = project::ProjectBundle::runFile(made.folder, *output.path);
      std::error_code ec;
      if (!file || std::filesystem::exists(*file, ec) || ec) return std::nullopt;
      // The layer the project kept of it, which could not be loaded.
      std::string name = std::filesystem::path(*file).stem().string();
      for (const Workspace::MissingLayer& missing : runner.workspace().missingLayers)
        if (missing.layer.derived && missing.layer.derived->run == made.folder.filename().string() &&
            missing.layer.derived->output == output.id)
          name = missing.layer.name;
      auto problem = goneProblem(name, static_cast<std::int64_t>(*at), std::filesystem::path(*file).filename().string(),
                                 true, keptRunOf(made.record.tool.id, output.id), then);
      if (!problem) return std::nullopt;
      return Gone{std::move(*problem), name, true};
    }
  }
  return std::nullopt;
}

ToolPanel::ChainLayers ToolPanel::chainLayers(const ToolManifest& manifest, const LayerMap& layers,
                                              std::optional<std::int64_t> then) const {
  ChainLayers out;
  const std::int64_t next = then.value_or(stepIndex);
  if (!method || !manifest.params) return out;
  const std::shared_ptr<const ShownChain> chain = shownChain();
  const auto values = allValues.find(manifest.id);
  if (!chain) return out;
  const auto entryOf = [&](const std::string& run) -> const Workspace::RunEntry* {
    for (const Workspace::RunEntry* e : chain->entries)
      if (e->folder.filename() == run) return e;
    return nullptr;
  };
  // What the chain's run of this tool read for `param`, where no layer of
  // the map stands for it and its file is gone (deleted before the project
  // was opened, so its layer was never loaded): an earlier step's output is
  // gone as one that goes while shown is, an input of the step itself as
  // the file the step read.
  const auto goneRead = [&](const Param& param) -> std::optional<Gone> {
    const auto ran = chain->chosen.find(manifest.id);
    const project::InputRecord* input = nullptr;
    // A run of the step made on another run of an earlier step than the
    // chain's (an older one chosen from the history) read none of the
    // chain's files: what it read says nothing of the chain shown.
    if (ran != chain->chosen.end() && !chain->outOfDate.contains(manifest.id))
      for (const project::InputRecord& i : chain->entries[ran->second]->record.inputs)
        if (i.param == param.id) input = &i;
    // Else, or where what it read is there (a run made on an earlier run
    // of the step before, which the chain's newer one replaced), the layer
    // that step's run of the chain made to fill it.
    if (!input) return goneFill(*chain, manifest, param, next);
    const project::ProjectBundle& bundle = runner.workspace().bundle();
    std::filesystem::path file;
    try {
      file = bundle.dataSourcePath(input->path);
    } catch (const std::exception&) {
      // A stored path refused as such names no file to miss: its run's
      // record is at fault, which the reopen says.
      return goneFill(*chain, manifest, param, next);
    }
    std::error_code ec;
    if (std::filesystem::exists(file, ec) || ec) return goneFill(*chain, manifest, param, next);
    const std::string name = input->name ? *input->name : file.filename().string();
    if (const auto maker = runner.runOwning(input->path)) {
      if (const auto step = method->flowStepRunning(maker->record.tool.id); step && *step < flow.size()) {
        // Another run of that step still holding the same output can stand
        // in for it; the output is the one whose stored file this was.
        std::optional<KeptRun> kept;
        for (const project::OutputRecord& output : maker->record.outputs)
          if (output.path && project::ProjectBundle::runFile(maker->folder, *output.path) == file.string())
            kept = keptRunOf(maker->record.tool.id, output.id);
        if (auto problem =
                goneProblem(name, static_cast<std::int64_t>(*step), file.filename().string(), true, kept, next))
          return Gone{std::move(*problem), name, true};
        return std::nullopt;
      }
    }
    const auto step = method->flowStepRunning(manifest.id);
    if (!step) return std::nullopt;
    if (auto problem = goneProblem(name, static_cast<std::int64_t>(*step),
                                   toolkit::echoedPath(bundle.absolutePath(input->path)), false, std::nullopt, next,
                                   runner.workspace().notWhereSaved(input->path)))
      return Gone{std::move(*problem), name, false};
    return std::nullopt;
  };
  std::shared_ptr<LayerMap> copy;
  for (const Param& p : *manifest.params) {
    if (p.type != ParamType::layer) continue;
    const std::string* id = nullptr;
    if (values != allValues.end())
      if (const auto value = values->second.find(p.id); value != values->second.end()) id = value->second.string();
    const auto info = id ? layers.find(*id) : layers.end();
    if (info == layers.end()) {
      if (auto gone = goneRead(p)) {
        out.gone = std::move(gone->problem);
        if (gone->made) out.goneLayer = ChainLayers::GoneLayer{p.id, gone->name};
        return out;
      }
      continue;
    }
    // A layer of the map standing for another run's output than the chain's
    // own is there only for a chain chosen from the history.
    if (!shownRun) continue;
    // A layer an earlier step made: the chain shown holds its own run of
    // that step, whose output it stands for.
    std::shared_ptr<data::Layer> onMap;
    for (const auto& layer : runner.document().layers())
      if (layer->idText() == *id) onMap = layer;
    if (!onMap || !onMap->derived) continue;
    const Workspace::RunEntry* made = entryOf(onMap->derived->run);
    if (!made) continue;
    const std::string& maker = made->record.tool.id;
    const auto chosen = chain->chosen.find(maker);
    if (chosen == chain->chosen.end() || chain->outOfDate.contains(maker)) continue;
    const Workspace::RunEntry& own = *chain->entries[chosen->second];
    if (own.folder.filename() == made->folder.filename()) continue;
    const std::int64_t step = static_cast<std::int64_t>(method->flowStepRunning(maker).value_or(flow.size()));
    if (step < 0 || static_cast<std::size_t>(step) >= flow.size()) continue;
    std::optional<std::string> stored;
    for (const project::OutputRecord& output : own.record.outputs)
      if (output.id == onMap->derived->output) stored = output.path;
    // A stored path: it must stay inside its run folder.
    const std::optional<std::string> file =
        stored ? project::ProjectBundle::runFile(own.folder, *stored) : std::nullopt;
    std::shared_ptr<data::Layer> read;
    std::error_code missingFile;
    if (file && !std::filesystem::is_regular_file(*file, missingFile)) {
      chainFiles_.erase(*file);
    } else if (file) {
      if (const auto kept = chainFiles_.find(*file); kept != chainFiles_.end()) {
        read = kept->second;
      } else {
        try {
          read = data::DataSource::loadVector(*file);
          read->setName(info->second.name);
          // Made by that run, as the map's layer by the newer one: its
          // fields are coded as that run's record codes them.
          read->derived = data::Layer::Derived{own.folder.filename().string(), onMap->derived->output};
        } catch (const std::exception&) {
          read = nullptr;
        }
        chainFiles_.insert_or_assign(*file, read);
      }
    }
    if (!read) {
      const std::string named = stored ? std::filesystem::path(*stored).filename().string() : onMap->derived->output;
      out.gone = goneProblem(info->second.name, step, named, true, keptRunOf(maker, onMap->derived->output), next);
      out.goneLayer = ChainLayers::GoneLayer{p.id, info->second.name};
      return out;
    }
    if (!copy) copy = std::make_shared<LayerMap>(layers);
    copy->insert_or_assign(*id, read->layerInfo(*id));
    out.read.insert_or_assign(*id, read);
    if (!out.replaced) {
      out.replaced = info->second.name;
      out.step = step;
    }
  }
  out.layers = std::move(copy);
  return out;
}

std::optional<Workspace::RunEntry> ToolPanel::reportedRun() const {
  if (shownRun && tools.contains(shownRun->record.tool.id)) return shownRun;
  const std::shared_ptr<const ShownChain> chain = shownChain();
  if (!chain) return std::nullopt;
  // Without a shown run each step takes its newest success made on the steps
  // before it: the chain the first step's newest success shows.
  std::optional<std::pair<std::size_t, std::size_t>> first;
  for (const auto& [tool, at] : chain->chosen) {
    const std::size_t step = method->flowStepRunning(tool).value_or(flow.size());
    if (!first || step < first->first) first.emplace(step, at);
  }
  if (!first) return std::nullopt;
  return *chain->entries[first->second];
}

std::optional<std::size_t> ToolPanel::ranAgainSince(const std::string& id) const {
  const std::shared_ptr<const ShownChain> chain = shownChain();
  if (!chain) return std::nullopt;
  // Where several earlier steps ran since, the nearest one is the step to run
  // again after.
  std::optional<std::size_t> nearest;
  for (const std::string& q : method->notMadeOn(id, chain->history, chain->chosen)) {
    if (const auto j = method->flowStepRunning(q); j && *j < flow.size() && (!nearest || *j > *nearest)) nearest = *j;
  }
  return nearest;
}

ToolPanel::StaleNote ToolPanel::staleNote(const FlowStep& step, std::size_t at, const LayerMap& layers) const {
  if (step.run) {
    if (const auto manifest = tools.find(*step.run); manifest != tools.end()) {
      if (const auto earlier = earlierRun(manifest->second, layers)) return {earlier->text, true};
    }
  }
  if (const auto again = ranAgainBefore(step, at, layers)) return {again->text(), false};
  return {L("morvex.toolpanel.settings_changed_results_not_updated.be300b").text(), false};
}

namespace {

// The first map layer made from that output of that run.
std::shared_ptr<data::Layer> derivedLayer(const data::MapDocument& document, const std::string& run,
                                          const std::string& output) {
  for (const auto& layer : document.layers()) {
    if (layer->derived && layer->derived->run == run && layer->derived->output == output) return layer;
  }
  return nullptr;
}

// The generated variables a field run's catalogue passes on (those it left
// out are no candidates of the steps it fills) and its raw covariates;
// neither without the catalogue.
std::pair<std::vector<std::string>, std::vector<std::string>> catalogueLists(const project::RunRecord& record,
                                                                             const std::filesystem::path& folder,
                                                                             const std::string& catalog) {
  for (const project::OutputRecord& output : record.outputs) {
    if (output.id != catalog) continue;
    // run.json is a stored document: its output path must stay inside the
    // run folder, or it names no catalogue.
    if (!output.path) break;
    const auto inside = project::ProjectBundle::runFile(folder, *output.path);
    if (!inside) break;
    std::vector<std::string> vars = ToolPanel::catalogVariables(*inside);
    std::erase_if(vars, [left = ToolPanel::catalogLeftOut(*inside)](const std::string& n) { return left.contains(n); });
    return {std::move(vars), ToolPanel::catalogVariables(*inside, true)};
  }
  return {};
}

// Whether two runs read the same layers and files for the same parameters:
// only then is the later one the earlier run made again, and not a run on
// other data beside it.
// A layer an earlier step made ("runs/<run>/outputs/<file>") is the same
// input when that step made it again: its run's folder is not compared, so
// a later step run again after the earlier ones is the same step made again.
std::string inputPlace(const std::string& path) {
  std::vector<std::string> pieces = Runner::pathPieces(path);
  const std::size_t n = pieces.size();
  if (n >= 4 && pieces[n - 4] == "runs" && pieces[n - 2] == "outputs") pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(n - 3));
  std::string out;
  for (const std::string& piece : pieces) out += (out.empty() ? "" : "/") + piece;
  return out;
}

bool sameInputs(const project::RunRecord& a, const project::RunRecord& b) {
  const auto key = [](const project::RunRecord& r) {
    std::set<std::tuple<std::string, std::optional<std::string>, std::string, std::optional<std::string>>> out;
    for (const project::InputRecord& i : r.inputs) out.emplace(i.param, i.name, inputPlace(i.path), i.sublayer);
    return out;
  };
  return key(a) == key(b);
}

}  // namespace

std::shared_ptr<data::Layer> ToolPanel::catalogueLayer(const toolkit::FlowFieldList& list, const ParamValues& values) const {
  if (!list.catalog || !method || stepIndex < 0 || static_cast<std::size_t>(stepIndex) >= flow.size()) return nullptr;
  const auto& fill = flow[static_cast<std::size_t>(stepIndex)].fill;
  const auto chosen = values.find(*list.catalog);
  const std::string* path = chosen == values.end() ? nullptr : chosen->second.string();
  if (!fill || !path) return nullptr;
  const auto entry = runner.runOwning(*path);
  if (!entry || entry->record.tool.id != fill->run) return nullptr;
  return derivedLayer(runner.document(), entry->folder.filename().string(), fill->output);
}

std::optional<std::set<std::string>> ToolPanel::offeredByReplaced(const ParamValues& values,
                                                                  const toolkit::FlowFill& fill,
                                                                  const project::RunRecord& record,
                                                                  const std::string& runName) const {
  const auto chosen = values.find(fill.layer);
  const std::string* id = chosen == values.end() ? nullptr : chosen->second.string();
  if (!id || !fill.catalog) return std::nullopt;
  for (const auto& layer : runner.document().layers()) {
    if (layer->idText() != *id) continue;
    if (!layer->derived || layer->derived->output != fill.output || layer->derived->run == runName) break;
    for (const Workspace::RunEntry& entry : runner.workspace().runs()) {
      if (entry.folder.filename() != layer->derived->run) continue;
      if (entry.record.tool.id != record.tool.id || !sameInputs(entry.record, record)) break;
      auto [vars, covariates] = catalogueLists(entry.record, entry.folder, *fill.catalog);
      std::set<std::string> offered(vars.begin(), vars.end());
      offered.insert(covariates.begin(), covariates.end());
      return offered;
    }
    break;
  }
  return std::nullopt;
}

void ToolPanel::applyFills(const project::RunRecord& record, const std::filesystem::path& folder) {
  if (record.status != project::RunRecord::Status::ok || flow.empty() || !method) return;
  const std::shared_ptr<const LayerMap> described = layerInfos();
  const LayerMap& layers = *described;
  const std::string runName = folder.filename().string();
  const auto optionalIn = [&](const std::string& tool, const std::string& id) {
    const auto manifest = tools.find(tool);
    const Param* p = manifest == tools.end() ? nullptr : manifest->second.param(id);
    return p && p->optional.value_or(false);
  };
  for (const FlowStep& step : flow) {
    if (!step.fill || step.fill->run != record.tool.id) continue;
    const toolkit::FlowFill& fill = *step.fill;
    const std::shared_ptr<data::Layer> layer = derivedLayer(runner.document(), runName, fill.output);
    if (!layer) continue;
    const std::string id = layer->idText();
    const auto info = layers.find(id);
    if (info == layers.end()) continue;

    std::vector<std::string> vars, covariates;
    if (fill.catalog) std::tie(vars, covariates) = catalogueLists(record, folder, *fill.catalog);

    for (const std::string& t : method->toolsOf(step)) {
      const auto manifest = tools.find(t);
      if (manifest == tools.end()) continue;
      const ToolManifest& mt = manifest->second;
      ParamValues vals;
      if (auto it = allValues.find(t); it != allValues.end()) vals = it->second;
      const ParamValues before = vals;
      const std::optional<std::set<std::string>> offered = offeredByReplaced(before, fill, record, runName);
      vals.insert_or_assign(fill.layer, JSONValue(id));
      for (const std::string& c : fill.carry.value_or(std::vector<std::string>{})) {
        const Param* p = mt.param(c);
        if (!p) continue;
        if (p->type == ParamType::layer) {
          if (auto own = allValues.find(record.tool.id); own != allValues.end()) {
            if (auto v = own->second.find(c); v != own->second.end()) {
              vals.insert_or_assign(c, v->second);
              continue;
            }
          }
          std::optional<std::string> named;
          for (const project::InputRecord& input : record.inputs) {
            if (input.param == c) {
              named = input.name;
              break;
            }
          }
          if (!named) continue;
          for (const auto& [layerID, candidate] : layers) {
            if (candidate.name == *named) {
              vals.insert_or_assign(c, JSONValue(layerID));
              break;
            }
          }
        } else if (auto v = record.params.find(c); v != record.params.end()) {
          vals.insert_or_assign(c, v->second);
        } else if (!optionalIn(record.tool.id, c)) {
          // An optional value the run was not given leaves the later
          // step's own choice (its response, say) as it was.
          vals.erase(c);
        }
      }
      // After the carried values too: a covariate the first step left out is
      // no field of its output, and the step would otherwise ask for it.
      for (const Param& p : mt.params.value_or(std::vector<Param>{})) {
        if (p.of != fill.layer) continue;
        auto v = vals.find(p.id);
        if (v == vals.end()) continue;
        if (const std::string* s = v->second.string()) {
          if (!info->second.field(*s)) vals.erase(v);
        } else if (auto names = v->second.strings()) {
          JSONValue::Array kept;
          for (const std::string& n : *names) {
            if (info->second.field(n)) kept.emplace_back(n);
          }
          v->second = JSONValue(std::move(kept));
        }
      }
      // The covariates carried on are those the run kept, as its catalogue
      // lists them: one it left out may still be a field of the layer.
      if (step.fieldList && !covariates.empty()) {
        if (auto v = vals.find(step.fieldList->original); v != vals.end()) {
          if (auto names = v->second.strings()) {
            JSONValue::Array kept;
            for (const std::string& n : *names) {
              if (std::find(covariates.begin(), covariates.end(), n) != covariates.end()) kept.emplace_back(n);
            }
            v->second = JSONValue(std::move(kept));
          }
        }
      }
      if (fill.fields) {
        JSONValue::Array names;
        for (const std::string& n : vars) {
          if (info->second.field(n)) names.emplace_back(n);
        }
        vals.insert_or_assign(*fill.fields, JSONValue(std::move(names)));
      }
      // The same step run again replaces the layer the ticks were made on: a
      // name it offered before keeps the user's tick or its absence, and a
      // name it did not offer (a new radius's variables) comes ticked, as
      // every name of a first fill does.
      if (offered) {
        for (const std::optional<std::string>& list :
             {step.fieldList ? std::optional<std::string>(step.fieldList->original) : std::nullopt, fill.fields}) {
          if (!list) continue;
          const auto was = before.find(*list);
          const auto now = vals.find(*list);
          if (was == before.end() || now == vals.end()) continue;
          const auto ticked = was->second.strings();
          const auto names = now->second.strings();
          if (!ticked || !names) continue;
          JSONValue::Array kept;
          for (const std::string& n : *names) {
            if (!offered->contains(n) || std::find(ticked->begin(), ticked->end(), n) != ticked->end()) {
              kept.emplace_back(n);
            }
          }
          now->second = JSONValue(std::move(kept));
        }
      }
      std::set<std::string> written{fill.layer};
      for (const std::string& c : fill.carry.value_or(std::vector<std::string>{})) written.insert(c);
      if (fill.fields) written.insert(*fill.fields);
      if (step.fieldList) written.insert(step.fieldList->original);
      for (const Param& p : mt.params.value_or(std::vector<Param>{}))
        if (p.of == fill.layer) written.insert(p.id);
      auto& wrote = filledWith[t];
      for (const std::string& w : written) {
        const auto v = vals.find(w);
        wrote.insert_or_assign(w, v == vals.end() ? std::nullopt : std::optional<JSONValue>(v->second));
      }
      allValues.insert_or_assign(t, std::move(vals));
    }
  }
}

void ToolPanel::replaceEarlierLayers(const Runner::Outcome& outcome, const Workspace::RunEntry& earlier) {
  if (!sameInputs(earlier.record, outcome.record)) return;
  data::MapDocument& document = runner.document();
  for (const std::shared_ptr<data::Layer>& made : outcome.addedLayers) {
    if (!made->derived) continue;
    const std::shared_ptr<data::Layer> old =
        derivedLayer(document, earlier.folder.filename().string(), made->derived->output);
    if (!old || old == made) continue;
    const std::string was = old->idText(), now = made->idText();
    // Every step that chose the layer the run made again takes the new one,
    // as its fill does: none is left naming a layer that is gone.
    for (auto& [tool, values] : allValues) {
      for (auto& [id, value] : values) {
        if (const std::string* s = value.string(); s && *s == was) value = JSONValue(now);
      }
    }
    for (auto& [tool, values] : filledWith) {
      for (auto& [id, value] : values) {
        if (const std::string* s = value ? value->string() : nullptr; s && *s == was) value = JSONValue(now);
      }
    }
    const auto& layers = document.layers();
    const auto at = [&](const std::shared_ptr<data::Layer>& l) {
      return static_cast<std::int64_t>(std::find(layers.begin(), layers.end(), l) - layers.begin());
    };
    const std::int64_t oldAt = at(old), madeAt = at(made);
    const std::string name = old->name();
    if (runner.onRemoveLayer) {
      runner.onRemoveLayer(old);
    } else {
      document.remove(*old);
    }
    // Its place among the other layers, as `move` counts them.
    document.move(at(made), madeAt < oldAt ? oldAt - 1 : oldAt);
    made->setName(name);
  }
}

void ToolPanel::adopt(const Runner::Outcome& run, const std::string& id, const ParamValues& values) {
  allValues.insert_or_assign(id, values);
  applyFills(run.record, run.folder);
  if (auto manifest = tools.find(id); manifest != tools.end()) {
    ranWith.insert_or_assign(id, comparable(resolved(manifest->second), manifest->second));
  }
  outcomes.insert_or_assign(id, run);
}

void ToolPanel::adoptLastRuns(bool replay, const std::map<std::string, ParamValues>& layers) {
  if (replay && !flow.empty() && method) {
    std::vector<std::string> ids;
    for (const auto& [id, manifest] : tools) ids.push_back(id);
    const std::map<std::string, std::int64_t> recency = runner.recency(ids);
    // The runs list holds the newest first: the largest position ran first.
    std::vector<std::pair<std::int64_t, std::string>> order;
    for (const auto& [id, at] : recency) order.emplace_back(at, id);
    std::sort(order.rbegin(), order.rend());
    for (const auto& [at, id] : order) {
      const auto last = runner.lastRun(id);
      const auto manifest = tools.find(id);
      if (!last || manifest == tools.end()) continue;
      ParamValues values = recordedValues(last->record, manifest->second, *layerInfos(), true);
      if (const auto given = layers.find(id); given != layers.end()) {
        for (const Param& p : manifest->second.params.value_or(std::vector<Param>{})) {
          if (p.type != ParamType::layer || values.contains(p.id)) continue;
          if (const auto v = given->second.find(p.id); v != given->second.end()) values[p.id] = v->second;
        }
      }
      // A file a run wrote came from the default that follows the newest
      // run (the catalogue of step 1): left to it, it follows a later run.
      for (const Param& p : manifest->second.params.value_or(std::vector<Param>{})) {
        auto v = values.find(p.id);
        if (p.type != ParamType::file || !p.default_ || !p.default_->isFunction() || v == values.end()) continue;
        if (const std::string* path = v->second.string(); path && runner.runOwning(*path)) values.erase(v);
      }
      shareStepValues(id, manifest->second, values);
      allValues.insert_or_assign(id, values);
      ranWith.insert_or_assign(id, comparable(resolved(manifest->second), manifest->second));
      applyFills(last->record, last->folder);
    }
    // Values changed after a run and saved unrun come back over the run's,
    // so the steps they made stale are stale again.
    for (const auto& [id, values] : runner.workspace().unrunEdits) {
      if (ranWith.contains(id) && tools.contains(id)) allValues.insert_or_assign(id, values);
    }
  } else if (!flow.empty() && method) {
    for (const FlowStep& step : flow) {
      if (!step.fill) continue;
      bool set = false;
      for (const std::string& t : method->toolsOf(step)) {
        auto values = allValues.find(t);
        if (values != allValues.end() && values->second.contains(step.fill->layer)) set = true;
      }
      if (set) continue;
      if (auto last = runner.lastRun(step.fill->run)) applyFills(last->record, last->folder);
    }
  }
  for (const auto& [id, manifest] : tools) {
    auto last = runner.lastRun(id);
    if (!last) continue;
    project::RunRecord record = last->record;
    const std::string runName = last->folder.filename().string();
    for (project::OutputRecord& output : record.outputs) {
      if (output.type != toolkit::OutputType::field) continue;
      const auto layer = derivedLayer(runner.document(), runName, output.id);
      output.layer = layer ? std::optional<std::string>(layer->idText()) : std::nullopt;
    }
    outcomes.insert_or_assign(id, Runner::Outcome{last->folder, std::move(record), std::nullopt, {}, {}});
  }
}

void ToolPanel::keepUnrunEdits(std::map<std::string, ParamValues>& edits) const {
  // Only a flow's replay puts them back: a panel of one tool opens afresh.
  if (flow.empty()) return;
  for (const auto& [id, manifest] : tools) {
    const auto ran = ranWith.find(id);
    const auto values = allValues.find(id);
    if (ran == ranWith.end() || values == allValues.end()) continue;
    if (comparable(resolved(manifest), manifest) == ran->second) {
      edits.erase(id);
    } else {
      edits.insert_or_assign(id, values->second);
    }
  }
}

}  // namespace kestrow::app
