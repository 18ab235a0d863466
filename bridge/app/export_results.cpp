#include "app/export_results.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <memory>
#include <set>
#include <utility>

#include "app/app.h"
#include "app/shown_chain.h"
#include "data/map_display.h"
#include "run/tool_catalog.h"
#include "toolkit/localized_text.h"
#include "toolkit/panel_text.h"
#include "toolkit/paths.h"
#include "toolkit/save_path.h"

namespace kestrow::app {

namespace fs = std::filesystem;
using report::ReportFormat;
using report::ReportRun;
using toolkit::L;
using toolkit::ToolManifest;
using RunStatus = project::RunRecord::Status;

std::map<std::string, ExportResults::Line> ExportResults::shown;
std::optional<ExportResults::Pending> ExportResults::pending;
std::map<std::string, report::ReportImage> ExportResults::unavailable;
std::map<std::int64_t, ExportResults::Earlier> ExportResults::earlier;

namespace {

App* installedApp = nullptr;
std::int64_t startedJobs = 0;

std::string standard(const fs::path& path) { return toolkit::standardizedFile(path).string(); }


// A tool of a toolset named as the step bar names the step it runs first
// (the step whose first tool it is); a tool of no step by its own title.
std::string stepTitle(const ToolManifest& method, const ToolManifest& tool) {
  if (method.flow) {
    for (const toolkit::FlowStep& step : *method.flow)
      if (step.tools && !step.tools->empty() && step.tools->front() == tool.id) return step.title.text();
  }
  return tool.title.text();
}

std::string missingNote(const ExportResults::Status& status) {
  std::string note = L("morvex.exportresults.a_report_covers_all_the.0e891c").text();
  const std::string separator = L("morvex.exportresults.text.6868e7").text();
  for (std::size_t i = 0; i < status.missing.size(); ++i) {
    if (i) note += separator;
    note += stepTitle(status.method, status.missing[i]);
  }
  return note;
}

// The project folder of a run folder: runs live in "<bundle>/runs/<name>".
fs::path bundleFolderOf(const fs::path& runFolder) {
  return toolkit::standardizedFile(runFolder).parent_path().parent_path();
}

}  // namespace

void ExportResults::install(App& app) {
  installedApp = &app;
  ToolPanel::exportResultsProvider = [](const Runner::Outcome& outcome, const UI& ui) -> std::vector<Node> {
    App* held = installedApp;
    if (!held || outcome.record.status != RunStatus::ok) return {};
    const std::optional<ToolManifest> found = method(outcome.record.tool.id);
    if (!found) return {};
    return section(status(*found, runs(outcome, held->workspace, &*found)), standard(outcome.folder), *held, ui);
  };
}

void ExportResults::uninstall(const App& app) {
  if (installedApp != &app) return;
  installedApp = nullptr;
  ToolPanel::exportResultsProvider = nullptr;
}

std::optional<ToolManifest> ExportResults::method(std::string_view tool) {
  std::string_view first = tool;
  for (std::size_t start = 0; start <= tool.size();) {
    const std::size_t end = std::min(tool.find('.', start), tool.size());
    if (end > start) {
      first = tool.substr(start, end - start);
      break;
    }
    start = end + 1;
  }
  for (const ToolManifest& m : run::ToolCatalog::manifests()) {
    if (m.id == first) return m;
  }
  return std::nullopt;
}

ExportResults::Status ExportResults::status(const ToolManifest& method, const std::vector<ReportRun>& newestFirst) {
  Status s{method, {}, {}};
  for (const ToolManifest& tool : method.runnableTools()) {
    const auto newest = std::find_if(newestFirst.begin(), newestFirst.end(),
                                     [&](const ReportRun& r) { return r.record.tool.id == tool.id; });
    // An older success never stands in for a newer failure.
    if (newest != newestFirst.end() && newest->record.status == RunStatus::ok) {
      s.runs.emplace(tool.id, *newest);
    } else {
      s.missing.push_back(tool);
    }
  }
  return s;
}

std::vector<ReportRun> ExportResults::runs(const Runner::Outcome& outcome, const Workspace& workspace,
                                           const ToolManifest* method) {
  // Made in place: a list made from braces would copy the outcome's record
  // once more.
  std::vector<ReportRun> list;
  fs::path folder = outcome.folder;
  fs::path runsFolder = toolkit::standardizedFile(folder).parent_path();
  const fs::path openRuns = toolkit::standardizedFile(workspace.bundle().runsFolder());
  if (runsFolder != openRuns) {
    for (const Workspace::RunEntry& e : workspace.runs()) {
      if (e.isRun(outcome.folder, outcome.record)) {
        folder = e.folder;
        runsFolder = openRuns;
        break;
      }
    }
  }
  // A run shown from an earlier project of the session is reported with that
  // project's runs: the open project's runs of the other tools would pair it
  // with results of other data.
  const bool current = runsFolder == openRuns;
  const Workspace::RunList listed = current ? workspace.runs() : workspace.sessionRuns();
  const auto ofShownProject = [&](const Workspace::RunEntry& e) {
    return current || toolkit::standardizedFile(e.folder).parent_path() == runsFolder;
  };
  if (!method) {
    list.emplace_back(folder, outcome.record);
    std::set<std::string, std::less<>> taken{outcome.record.tool.id};
    for (const Workspace::RunEntry& e : listed) {
      if (taken.contains(e.record.tool.id) || !ofShownProject(e)) continue;
      taken.insert(e.record.tool.id);
      list.emplace_back(e.folder, e.record);
    }
    return list;
  }
  const Workspace::RunEntry shown{folder, outcome.record, std::nullopt};
  const ShownChain chain = ShownChain::of(*method, listed, &shown, ofShownProject);
  // The report covers the runs the bar marks done: a run that failed or was
  // cancelled since changed none of them, so the bar and the report keep
  // their older success alike.
  std::vector<std::size_t> places;
  for (const auto& [tool, at] : chain.chosen) {
    if (tool == outcome.record.tool.id || chain.outOfDate.contains(tool)) continue;
    places.push_back(at);
  }
  if (!chain.outOfDate.contains(outcome.record.tool.id)) list.emplace_back(folder, outcome.record);
  std::sort(places.begin(), places.end());
  for (const std::size_t p : places) list.emplace_back(chain.entries[p]->folder, chain.entries[p]->record);
  return list;
}

std::vector<Node> ExportResults::section(const Status& status, const std::string& key, App& app, const UI& ui) {
  std::vector<Node> nodes;
  nodes.push_back(ui.label(L("morvex.exportresults.export_results.44156c").text(), "head"));
  const bool complete = status.missing.empty();
  const std::string note = complete ? std::string() : missingNote(status);
  std::string upper = status.method.id;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); });
  const std::string stem = "Kestrow-report-" + upper;
  std::vector<Node> buttons;
  // One copy of the runs for the buttons of every format: the section is
  // built on every reply.
  const auto held = std::make_shared<const Status>(status);
  for (ReportFormat::Value v : ReportFormat::allCases()) {
    const ReportFormat format(v);
    const std::string label = format.label();
    Node button = ui.fileButton(label, true, format.fileName(stem),
                                {label + " (*." + format.fileExtension() + ")"}, false,
                                [format, held, key, &app](const std::string& path) {
                                  if (path.empty()) return;
                                  // A closed button pressed all the same (a host that
                                  // drew it before the steps changed) says why it
                                  // writes nothing, rather than start a report of
                                  // the steps run so far.
                                  if (!held->missing.empty()) {
                                    shown.insert_or_assign(key, Line::failure(toolkit::LocalizedText::same(missingNote(*held))));
                                    return;
                                  }
                                  start(format, path, *held, key, app);
                                });
    button["style"] = "panel";
    button["enabled"] = complete;
    button["tip"] = complete ? L("morvex.exportresults.save_a_report_of_this.8074a3", {{"label", label}}).text() : note;
    buttons.push_back(std::move(button));
  }
  buttons.push_back(UI::spacer());
  nodes.push_back(UI::row(std::move(buttons), 6.0));
  if (!complete) {
    const auto line = shown.find(key);
    nodes.push_back(ui.label(note, line != shown.end() && line->second.failed && line->second.message.text() == note ? "red" : "note"));
    return nodes;
  }
  if (auto line = shown.find(key); line != shown.end()) {
    nodes.push_back(ui.label(line->second.message.text(), line->second.failed ? "red" : "note"));
    if (line->second.saved) {
      Node open = ui.button(L("morvex.exportresults.open.767885").text(), "panel", true, false, std::nullopt,
                            std::nullopt, [&app, saved = *line->second.saved] {
                              app.effects.push_back(toolkit::Json{{"openFile", saved}});
                            });
      nodes.push_back(UI::row({std::move(open), UI::spacer()}, 8.0));
    }
  }
  return nodes;
}

ExportResults::Job ExportResults::prepare(const Status& status, App& app) {
  std::map<std::string, report::InputFacts> known;
  for (const std::shared_ptr<data::Layer>& layer : app.document.layers()) {
    std::string key = standard(fs::absolute(layer->source()));
    key.push_back('\0');
    if (layer->sublayer()) key += *layer->sublayer();
    known.insert_or_assign(std::move(key), report::InputFacts(*layer));
  }
  // Every run of the status comes from one project (see `runs`).
  project::ProjectBundle bundle = app.workspace.bundle();
  if (!status.runs.empty()) {
    const fs::path folder = bundleFolderOf(status.runs.begin()->second.folder);
    if (folder != toolkit::standardizedFile(bundle.url())) bundle = project::ProjectBundle(folder);
  }
  return Job{status, std::move(bundle), data::MapDisplay::chartCRS(app.document.displayCRS()), std::move(known)};
}

void ExportResults::start(ReportFormat format, const std::string& path, const Status& status,
                          const std::string& section, App& app) {
  // A new start from the same section stands for the user's latest choice;
  // a job of another section waits on for its own answer. A replaced job
  // whose file is not the new one's would never be written: the user hears
  // which file that is.
  std::vector<std::string> dropped;
  const auto drop = [&dropped, &path](const Pending& job) {
    if (job.path != path && std::find(dropped.begin(), dropped.end(), job.path) == dropped.end())
      dropped.push_back(job.path);
  };
  for (const auto& [number, e] : earlier)
    if (e.job.section == section) drop(e.job);
  if (pending && pending->section == section) drop(*pending);
  if (!dropped.empty()) {
    std::string files;
    for (const std::string& file : dropped)
      files += (files.empty() ? "" : L("morvex.exportresults.text.6868e7").text()) + fs::path(file).filename().string();
    app.alert(L("morvex.exportresults.a_report_was_not_written.3f81c7").text(),
              L("morvex.exportresults.was_not_written_a_newer_report.b7d240", {{"files", files}}).text(), true);
  }
  std::erase_if(earlier, [&section](const auto& e) { return e.second.job.section == section; });
  if (pending && pending->section != section) {
    const std::int64_t number = pending->number;
    earlier.insert_or_assign(number, Earlier{std::move(*pending), std::move(unavailable)});
    if (earlier.size() > kEarlierJobs) {
      shown.insert_or_assign(earlier.begin()->second.job.section,
                             Line{L("morvex.exportresults.a_newer_report_took_the_place.0076d2"), std::nullopt});
      earlier.erase(earlier.begin());
    }
  }
  pending.reset();
  unavailable.clear();
  if (const auto refusal = toolkit::SavePath::refusal(path)) {
    shown.insert_or_assign(section, Line::failure(toolkit::LocalizedText::same(toolkit::PanelText::scrub(refusal->text()))));
    return;
  }
  Collected collected;
  Job job{status, app.workspace.bundle(), std::nullopt, {}};
  try {
    job = prepare(status, app);
    collected = collect(job);
  } catch (const std::exception&) {
    shown.insert_or_assign(section, Line::failure(L("morvex.exportresults.the_file_could_not_be.b54a7d")));
    return;
  }
  unavailable = std::move(collected.placeholders);
  const std::int64_t number = ++startedJobs;
  pending = Pending{std::move(job), format, path, std::move(collected.figures), section, number};
  shown.insert_or_assign(section, Line{L("morvex.exportresults.writing_the_report.2acf06"), std::nullopt});
  toolkit::Json figures = toolkit::Json::array();
  for (toolkit::Json& r : collected.requests) figures.push_back(std::move(r));
  app.effects.push_back(
      toolkit::Json{{"reportFigures", toolkit::Json{{"figures", std::move(figures)}, {"dpi", 300}, {"job", number}}}});
}

void ExportResults::resetForTesting() {
  shown.clear();
  pending.reset();
  unavailable.clear();
  earlier.clear();
}

}  // namespace kestrow::app
