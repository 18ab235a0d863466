#include "app/tutorial_panel.h"

#include <cmath>
#include <cstdio>

#include "app/breaks_progress.h"
#include "app/shown_text.h"
#include "data/crs.h"
#include "data/crs_advice.h"
#include "project/project_error.h"
#include "run/tool_catalog.h"
#include "toolkit/file_failure.h"
#include "toolkit/panel_text.h"
#include "toolkit/paths.h"

namespace kestrow::app {

namespace fs = std::filesystem;
using project::Tutorial;
using toolkit::L;

bool TutorialPanel::loadingExample = false;

namespace {

constexpr std::size_t kMaxGuideBytes = 4 << 20;

// "%.0f" whatever the host's locale: half-way cases round to even as printf does.
std::string wholeSeconds(double seconds) {
  if (!std::isfinite(seconds)) return seconds != seconds ? "nan" : (seconds < 0 ? "-inf" : "inf");
  const double r = std::nearbyint(seconds);
  char text[64];
  std::snprintf(text, sizeof text, "%.0f", r == 0 ? 0.0 : r);
  return text;
}

}  // namespace

std::shared_ptr<TutorialPanel> TutorialPanel::make(const std::string& id, data::MapDocument& document, Runner& runner,
                                                   Workspace& workspace) {
  return make(TutorialSession(id, document), runner, workspace, document);
}

std::shared_ptr<TutorialPanel> TutorialPanel::make(TutorialSession session, Runner& runner, Workspace& workspace,
                                                   data::MapDocument& document) {
  return std::make_shared<TutorialPanel>(Key{}, std::move(session), runner, workspace, document);
}

TutorialPanel::TutorialPanel(Key, TutorialSession session, Runner& runner, Workspace& workspace,
                             data::MapDocument& document)
    : session(std::move(session)), runner(runner), workspace(workspace), document(document) {}

std::optional<toolkit::ToolManifest> TutorialPanel::manifest() const {
  for (const auto& m : run::ToolCatalog::manifests()) {
    if (m.id == session.manifestID) return m;
  }
  return std::nullopt;
}

std::vector<std::pair<const Tutorial::Step*, Tutorial::Place>> TutorialPanel::places() const {
  std::vector<std::pair<const Tutorial::Step*, Tutorial::Place>> out;
  const auto m = manifest();
  if (!m) return out;
  for (const auto& step : session.tutorial.steps) {
    if (auto place = session.tutorial.place(step, *m)) out.emplace_back(&step, *place);
  }
  return out;
}

std::vector<Node> TutorialPanel::describe(const UI& ui) {
  const auto language = toolkit::Language::current();
  std::vector<Node> nodes;
  const auto& t = session.tutorial;
  if (t.summary) nodes.push_back(ui.label((*t.summary)(language), "secondary"));
  nodes.push_back(ui.label(
      L("morvex.tutorialpanel.about_s_of_computation.19e783", {{"estimatedSeconds", wholeSeconds(t.estimatedSeconds)}})
          .text(),
      "note"));
  const bool isLoaded = session.isLoaded();
  const std::weak_ptr<TutorialPanel> self = weak_from_this();
  nodes.push_back(UI::row(
      {ui.button(L(isLoaded ? "morvex.tutorialpanel.example_loaded.3fecf1" : "morvex.tutorialpanel.load_example.524cea")
                     .text(),
                 "panel", !isLoaded && !loadingExample, false, std::nullopt, "load-example",
                 [self] {
                   if (auto p = self.lock()) p->load();
                 }),
       ui.button(L("morvex.tutorialpanel.guide.63291d").text(), "panel", true, false, std::nullopt, "guide",
                 [self] {
                   if (auto p = self.lock()) p->showGuide();
                 }),
       UI::spacer()},
      8.0));
  if (isLoaded) {
    if (auto tool = flow()) {
      nodes.push_back(UI::separator());
      for (Node& n : tool->describe(ui)) nodes.push_back(std::move(n));
      return nodes;
    }
  }
  for (const auto& [step, place] : places()) {
    if (place.kind == Tutorial::Place::Kind::beforeLoad) nodes.push_back(ui.label(step->text(language), "body", true));
  }
  return nodes;
}

std::shared_ptr<ToolPanel> TutorialPanel::flow() {
  if (panel) return panel;
  const auto m = manifest();
  if (!m || !m->flow) return nullptr;
  std::map<std::string, ToolPanel::ParamValues> values;
  for (std::size_t i = 0; i < session.tutorial.runs.size(); ++i) {
    if (auto v = session.values(i)) values[v->first.id] = std::move(v->second);
  }
  auto made = ToolPanel::makeFlow(*m, runner, std::move(values));
  if (!made) return nullptr;
  panel = made;
  panel->guide = weak_from_this();
  const std::weak_ptr<TutorialPanel> self = weak_from_this();
  panel->onShowOutput = [self](const Runner::Outcome& outcome, const std::string& output) {
    auto p = self.lock();
    if (p && p->onShowOutput) p->onShowOutput(outcome, output);
  };
  panel->onFinished = [self, method = *m](const Runner::Outcome& outcome) {
    if (auto p = self.lock()) p->runFinished(outcome, method);
  };
  return panel;
}

void TutorialPanel::runFinished(const Runner::Outcome& outcome, const toolkit::ToolManifest& method) {
  const std::string& tool = outcome.record.tool.id;
  const auto& runs = session.tutorial.runs;
  std::optional<std::size_t> index;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (runs[i].tool == tool) {
      index = i;
      break;
    }
  }
  if (!index) return;
  const bool ok = outcome.record.status == project::RunRecord::Status::ok;
  if (ok) {
    session.ran(*index, outcome);
    bool fills = false;
    for (const auto& step : method.flow.value_or(std::vector<toolkit::FlowStep>{})) {
      if (step.fill && step.fill->run == tool) fills = true;
    }
    if (fills && panel) {
      for (std::size_t j = *index + 1; j < runs.size(); ++j) {
        if (auto v = session.values(j)) panel->allValues[v->first.id] = std::move(v->second);
      }
      // The example's values replaced what the run filled into the later
      // steps (its derived grid's fields, the carried choices): fill again.
      panel->applyFills(outcome.record, outcome.folder);
    }
  }
  if (onRunFinished) onRunFinished(outcome);
  if (ok) {
    compare(tool, outcome);
    outcomes.insert_or_assign(tool, outcome);
  }
}

bool TutorialPanel::followsExample(const Runner::Outcome& outcome) const {
  // A run reads an earlier run's outputs through the files it names: an input
  // layer written into that run's folder, or a file parameter pointing there.
  std::set<std::string> seen;
  std::vector<Runner::Outcome> pending{outcome};
  while (!pending.empty()) {
    const Runner::Outcome run = std::move(pending.back());
    pending.pop_back();
    if (!seen.insert(run.folder.filename().string()).second) continue;
    if (!session.usesExampleSettings(run)) return false;
    std::vector<std::string> read;
    for (const auto& input : run.record.inputs) read.push_back(input.path);
    for (const auto& [key, value] : run.record.params) {
      if (const auto path = value.string()) read.push_back(*path);
    }
    for (const auto& path : read) {
      if (auto source = runner.runOwning(path)) pending.push_back(Runner::Outcome{source->folder, source->record, {}, {}, {}});
    }
  }
  return true;
}

void TutorialPanel::compare(const std::string& tool, const Runner::Outcome& outcome) {
  if (followsExample(outcome)) {
    changedSettings.erase(tool);
    checks[tool] = session.check(tool, outcome);
  } else {
    changedSettings.insert(tool);
    checks.erase(tool);
  }
}

void TutorialPanel::load() {
  if (loadingExample || session.isLoaded()) return;
  if (onLoadExample && !onLoadExample(session.manifestID)) return;
  loadingExample = true;
  // Every way out of here, an exception included, lets the next load start.
  struct Clear {
    ~Clear() { loadingExample = false; }
  } clear;
  presetDisplay();
  try {
    const auto target = session.copyFolder(workspace.bundle().url());
    if (!target) {
      throw toolkit::BilingualError(
          toolkit::LocalizedText::pair("The tutorial’s id “" + session.manifestID + "” cannot name a folder.",
                                       "教程的标识“" + session.manifestID + "”不能用作文件夹名。"));
    }
    workspace.bundle().requireInside(*target);
    session.loadData(*target);
  } catch (const std::exception& e) {
    if (onEffect) {
      onEffect(toolkit::Json{{"alert",
                              {{"title", L("kestrowbridge.tutorialpanel.the_example_could_not_be.2c1953").text()},
                               {"text", toolkit::PanelText::scrub(describedError(e).text())}}}});
    }
    return;
  }
  centreDisplay();
  loaded();
}

void TutorialPanel::presetDisplay() {
  if (!document.layers().empty()) return;
  const auto& crs = session.tutorial.displayCRS;
  if (crs && *crs == Tutorial::centredDisplay) return;
  // The limited parser: a tutorial's text reaches no file and no network.
  std::optional<data::CRS> preset = crs ? data::CRS::fromUserInput(*crs) : std::nullopt;
  // One no map can be drawn in gives way, as a stored one does, to the
  // first layer's system, which the add then judges by the same rule.
  if (preset && data::refusedAsDisplay(*preset)) preset.reset();
  document.presetDisplayCRS(std::move(preset));
}

void TutorialPanel::centreDisplay() {
  const auto& crs = session.tutorial.displayCRS;
  if (!crs || *crs != Tutorial::centredDisplay || document.launchDisplayCRS()) return;
  const auto extent = document.lonLatExtent();
  if (!extent) return;
  const auto advice = data::CRSAdvice::recommended(extent->lonMin, extent->lonMax, extent->latMin, extent->latMax);
  if (!advice) return;
  try {
    document.setDisplayCRSNow(advice->crs, breaksProgress);
  } catch (const std::exception&) {
    // The display stays as it was.
  }
}

void TutorialPanel::markExample() {
  workspace.isExample = true;
  workspace.exampleID = session.manifestID;
  workspace.exampleTitle = session.tutorial.title(toolkit::Language::current());
}

void TutorialPanel::loaded() {
  markExample();
  if (onExampleLoaded) onExampleLoaded();
}

void TutorialPanel::showGuide() {
  const auto names = session.tutorial.guide.files(toolkit::Language::current());
  if (names.empty()) return;
  std::string name = names.back();
  for (const auto& candidate : names) {
    std::error_code ec;
    if (fs::exists(session.folder / candidate, ec)) {
      name = candidate;
      break;
    }
  }
  if (!onEffect) return;
  const fs::path chosen = session.folder / name;
  std::string text;
  try {
    text = toolkit::readNamedFile(run::ToolCatalog::fileIn(session.folder, name), kMaxGuideBytes,
                                  "cannot read the file");
  } catch (const project::ProjectError& e) {
    onEffect(toolkit::Json{{"alert",
                            {{"title", L("morvex.tutorialpanel.the_guide_could_not_be_opened.72e827").text()},
                             {"text", e.errorDescription()}}}});
    return;
  } catch (const fs::filesystem_error& e) {
    // A button that does nothing would leave the user guessing.
    onEffect(toolkit::Json{
        {"alert",
         {{"title", L("morvex.tutorialpanel.the_guide_could_not_be_opened.72e827").text()},
          {"text", toolkit::FileFailure::unreadable(chosen, name, e.code().value(), kMaxGuideBytes).text()}}}});
    return;
  }
  onEffect(toolkit::Json{{"guide",
                          {{"title", session.tutorial.title(toolkit::Language::current())},
                           {"markdown", text},
                           {"folder", session.folder.string()}}}});
}

std::vector<std::string> TutorialPanel::notes(std::int64_t step) {
  std::vector<std::string> out;
  const auto language = toolkit::Language::current();
  for (const auto& [s, place] : places()) {
    if (place.kind == Tutorial::Place::Kind::note && place.flowStep == step) out.push_back(s->text(language));
  }
  return out;
}

std::set<std::string> TutorialPanel::framed(std::int64_t step) {
  std::set<std::string> out;
  for (const auto& [s, place] : places()) {
    if (place.kind != Tutorial::Place::Kind::note || place.flowStep != step) continue;
    if (s->highlight && s->highlight->starts_with("param:")) out.insert(s->highlight->substr(6));
  }
  return out;
}

std::vector<std::pair<std::string, std::optional<std::string>>> TutorialPanel::resultSentences(std::int64_t step) const {
  std::vector<std::pair<std::string, std::optional<std::string>>> out;
  const auto m = manifest();
  if (!m || !m->flow || step < 0 || static_cast<std::size_t>(step) >= m->flow->size()) return out;
  const auto& run = (*m->flow)[static_cast<std::size_t>(step)].run;
  if (!run) return out;
  const bool changed = changedSettings.contains(*run);
  const auto language = toolkit::Language::current();
  for (const auto& [s, place] : places()) {
    if (place.kind != Tutorial::Place::Kind::result || place.flowStep != step) continue;
    if (!changed) {
      out.emplace_back(s->text(language), place.output);
      continue;
    }
    if (!place.output) continue;
    const auto tool = run::ToolCatalog::tool(*run);
    if (!tool) continue;
    if (const auto declared = tool->output(*place.output)) out.emplace_back(declared->first.title(language), place.output);
  }
  return out;
}

std::optional<Node> TutorialPanel::results(std::int64_t step, const UI& ui) {
  const auto m = manifest();
  if (!m || !m->flow || step < 0 || static_cast<std::size_t>(step) >= m->flow->size()) return std::nullopt;
  const auto& run = (*m->flow)[static_cast<std::size_t>(step)].run;
  if (!run) return std::nullopt;
  const auto found = outcomes.find(*run);
  if (found == outcomes.end()) return std::nullopt;
  const Runner::Outcome outcome = found->second;

  std::vector<Node> items;
  if (changedSettings.contains(*run)) {
    items.push_back(ui.label(L("morvex.tutorialpanel.settings_changed_from_the_example.c87d3a").text(), "note", false,
                             std::nullopt, "self-check"));
  } else if (auto c = checks.find(*run); c != checks.end() && !c->second.empty()) {
    std::string failed;
    for (const auto& line : c->second) {
      if (!line.ok) failed += "\n" + toolkit::PanelText::scrub(line.text.text());
    }
    if (failed.empty()) {
      items.push_back(ui.label(L("kestrowbridge.tutorialpanel.matches_the_reference_results_this.dbc2ef").text(),
                               "green", false, std::nullopt, "self-check"));
    } else {
      items.push_back(ui.label(L("morvex.tutorialpanel.differs_from_the_reference_results.afc54d").text() + failed,
                               "red", false, std::nullopt, "self-check"));
    }
  }
  const auto sentences = resultSentences(step);
  if (!sentences.empty()) {
    items.push_back(ui.label(L("morvex.tutorialpanel.results.94fdf8").text(), "head"));
    const std::weak_ptr<TutorialPanel> self = weak_from_this();
    for (const auto& [text, output] : sentences) {
      if (!output) {
        items.push_back(ui.label(text, "body", true));
        continue;
      }
      items.push_back(ui.label(text, "link", true, std::nullopt, std::nullopt, [self, outcome, id = *output] {
        auto p = self.lock();
        if (p && p->onShowOutput) p->onShowOutput(outcome, id);
      }));
    }
  }
  if (items.empty()) return std::nullopt;
  return UI::box(std::move(items), "results");
}

void TutorialPanel::show(const Runner::Outcome& run) {
  if (!session.isLoaded()) return;
  auto tool = flow();
  if (!tool) return;
  tool->show(run);
  if (run.record.status == project::RunRecord::Status::ok) {
    compare(run.record.tool.id, run);
    outcomes.insert_or_assign(run.record.tool.id, run);
  }
}

void TutorialPanel::adoptProject() {
  if (const auto target = session.copyFolder(workspace.bundle().url())) session.adoptLayers(*target);
  if (!session.isLoaded()) return;
  markExample();
  auto tool = flow();
  if (!tool) return;
  // The plain panel's replay takes the project's runs again in the order
  // they ran, so a step run after the later ones leaves them stale and fills
  // them as it did; the tutorial only reads the panel's outcomes.
  const auto& runs = session.tutorial.runs;
  std::map<std::string, ToolPanel::ParamValues> copies;
  for (std::size_t j = 0; j < runs.size(); ++j) {
    if (auto v = session.values(j)) copies[v->first.id] = std::move(v->second);
  }
  tool->adoptLastRuns(true, copies);
  for (std::size_t j = 0; j < runs.size(); ++j) {
    if (!session.values(j)) continue;
    const auto adopted = tool->outcomes.find(runs[j].tool);
    if (adopted == tool->outcomes.end()) continue;
    const Runner::Outcome outcome = runner.recorded(adopted->second.folder, adopted->second.record, true);
    session.ran(j, outcome);
    compare(runs[j].tool, outcome);
    outcomes.insert_or_assign(runs[j].tool, outcome);
  }
  if (!tool->method) return;
  for (const auto& entry : workspace.runs()) {
    if (entry.record.status != project::RunRecord::Status::ok) continue;
    bool tutorialTool = false;
    for (const auto& r : runs) tutorialTool = tutorialTool || r.tool == entry.record.tool.id;
    if (!tutorialTool) continue;
    for (std::size_t k = 0; k < tool->flow.size(); ++k) {
      if (tool->flow[k].run == entry.record.tool.id) {
        if (static_cast<std::int64_t>(k) != tool->stepIndex) tool->stepIndex = static_cast<std::int64_t>(k);
        break;
      }
    }
    break;
  }
}

}  // namespace kestrow::app
