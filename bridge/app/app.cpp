#include "app/app.h"

#include <algorithm>
#include <exception>

#include "app/export_results.h"
#include "data/csv_import.h"
#include "project/project_bundle.h"
#include "run/csv_table.h"
#include "run/tool_catalog.h"
#include "toolkit/panel_text.h"
#include "toolkit/paths.h"

namespace kestrow::app {

App::App(std::mutex& sessionLock, std::function<void(bool)> onComputing)
    : workspace(document),
      runner(workspace, document, sessionLock),
      inspector(Inspector::make(document)),
      charts(ChartPage::make(document, workspace)),
      table(AttributeTable::make(document)),
      layout(LayoutController::make(document, workspace)),
      alive_(this, [](App*) {}) {
  runner.onComputing = std::move(onComputing);
  // Without its private folder the session has no untitled project to keep
  // data and forms in: said once, with the next answer.
  if (std::filesystem::path unmade; Workspace::untitledRoot(&unmade).empty()) {
    alert(toolkit::L("kestrowbridge.app.the_private_folder_cannot_be.6d0b31").text(),
          toolkit::L("kestrowbridge.app.the_folder_cannot_be_made.4a92c7", {{"path", unmade.string()}}).text());
  } else if (workspace.untitledRefused) {
    alert(toolkit::L("kestrowbridge.app.the_untitled_project_cannot_be_kept.8e3f51").text(),
          toolkit::L("kestrowbridge.app.this_session_keeps_no_untitled_project.0a4c6e",
                     {{"reason", *workspace.untitledRefused}})
              .text());
  }
  inspector->runner = &runner;
  inspector->workspace = &workspace;
  // The panels outlive nothing of the application: every callback reaches it
  // through `self` and falls silent once it is gone.
  const std::weak_ptr<App> self = alive_;
  const auto queue = [self](const toolkit::Json& effect) {
    if (auto app = self.lock()) app->effects.push_back(effect);
  };
  const auto control = [self](const UI& ui) -> Node {
    if (auto app = self.lock()) return app->displayControl(ui);
    return Node{{"k", "spacer"}};
  };
  inspector->onDataToolFinished = [self](const std::shared_ptr<data::Layer>&) {
    if (auto app = self.lock()) {
      app->saveQuietly();
      app->documentChanged();
    }
  };
  runner.onRemoveLayer = [self](const std::shared_ptr<data::Layer>& layer) {
    if (auto app = self.lock()) app->removeLayer(layer);
  };
  inspector->onRunFinished = [self](const Runner::Outcome& outcome) {
    if (auto app = self.lock()) app->runFinished(outcome);
  };
  inspector->onToolShown = [self] {
    if (auto app = self.lock()) app->showPage(4, false);
  };
  inspector->onShowOutput = [self](const Runner::Outcome& outcome, const std::string& output) {
    if (auto app = self.lock()) app->showOutput(output, outcome);
  };
  inspector->onExampleLoaded = [self] {
    if (auto app = self.lock()) app->exampleLoaded();
  };
  inspector->onLoadExample = [self](const std::string& tutorial) {
    auto app = self.lock();
    return app && app->prepareForExample(tutorial);
  };
  inspector->onEffect = queue;
  table->onZoomToSelection = [self](const std::shared_ptr<data::Layer>& layer) {
    if (auto app = self.lock(); app && layer) app->zoomToSelection(*layer);
  };
  charts->onEffect = queue;
  table->onEffect = queue;
  layout->onEffect = queue;
  layout->displayControl = control;
  charts->displayControl = control;
  layout->reload();
  inspector->showNothing();
  // The last step, once everything the results export reads exists.
  ExportResults::install(*this);
}

App::~App() {
  alive_.reset();
  ExportResults::uninstall(*this);
}

void App::runFinished(const Runner::Outcome& outcome) {
  saveQuietly();
  charts->show(toolkit::standardizedFile(outcome.folder).filename().string());
  inspector->showToolSlot();
  bool drewCharts = false;
  if (outcome.record.status == project::RunRecord::Status::ok) {
    for (const project::OutputRecord& output : outcome.record.outputs) {
      if (output.type == toolkit::OutputType::chart && output.path) drewCharts = true;
    }
  }
  showPage(drewCharts ? 3 : 4, false);
  documentChanged();
}

void App::documentChanged() {
  if (identified && !layerWithID(identified->layer)) identified.reset();
  if (selectedLayerID && !layerWithID(selectedLayerID)) selectedLayerID.reset();
  table->reloadLayers(nullptr);
  if (page == 0 || ((page == 2 || page == 3) && inspector->shownLayer)) showLayerInspector();
  updateStatus();
}

void App::showPage(std::int64_t next, bool byUser) {
  const std::int64_t previous = page;
  page = next;
  switch (next) {
    case 0:
      showLayerInspector();
      return;
    case 1:
      showLayoutSettings();
      return;
    case 2:
      table->reloadLayers(layerWithID(selectedLayerID));
      if (byUser) {
        showTablePanel();
        return;
      }
      break;
    case 3:
      charts->reload();
      if (byUser) {
        showChartPanel();
        return;
      }
      break;
    case 4:
      layerIsQuiet = selectedLayerID.has_value();
      inspector->showToolSlot();
      return;
    default:
      break;
  }
  if (previous == 1) inspector->showToolSlot();
}

std::string App::methodOf(const std::string& tool) {
  for (std::size_t start = 0; start <= tool.size();) {
    const std::size_t end = std::min(tool.find('.', start), tool.size());
    if (end > start) return tool.substr(start, end - start);
    start = end + 1;
  }
  return {};
}

bool App::knowsTool(const std::string& tool) {
  if (DataToolPanel::kindFromRawValue(tool)) return true;
  const std::string method = methodOf(tool);
  const auto& manifests = run::ToolCatalog::manifests();
  return std::any_of(manifests.begin(), manifests.end(),
                     [&](const toolkit::ToolManifest& m) { return m.id == method; });
}

void App::choose(const std::string& tool) {
  sidebarMode = 0;
  selectedTool = tool;
  layerIsQuiet = selectedLayerID.has_value();
  const std::string method = methodOf(tool);
  const toolkit::ToolManifest* manifest = nullptr;
  for (const toolkit::ToolManifest& m : run::ToolCatalog::manifests()) {
    if (m.id == method) {
      manifest = &m;
      break;
    }
  }
  if (manifest && manifest->category) {
    expandedCategories.insert(*manifest->category);
  } else if (DataToolPanel::kindFromRawValue(tool)) {
    expandedCategories.insert(toolkit::ToolCategory::data);
  }
  inspector->showTool(tool);
  toolSelected(tool);
}

void App::toolSelected(const std::string& tool) {
  const std::string prefix = tool + ".";
  for (const Workspace::RunEntry& entry : workspace.runs()) {
    const std::string& id = entry.record.tool.id;
    if (entry.record.status != project::RunRecord::Status::ok) continue;
    if (id != tool && id.rfind(prefix, 0) != 0) continue;
    followRun(toolkit::standardizedFile(entry.folder).filename().string());
    return;
  }
}

void App::followRun(const std::string& name) {
  charts->show(name);
  for (const std::shared_ptr<data::Layer>& layer : document.layers()) {
    if (layer->derived && layer->derived->run == name) {
      selectedLayerID = layer->id();
      layerIsQuiet = true;
      if (page == 2) table->reloadLayers(layer);
      return;
    }
  }
}

void App::selectRun(const Workspace::RunEntry& entry) {
  selectedRun = entry.folder.string();
  inspector->showRun(entry);
  // The table and chart pages stay; the map gives way to the tool page.
  if (page != 2 && page != 3) {
    page = 4;
    layerIsQuiet = selectedLayerID.has_value();
    // The message for a run whose tool this installation lacks leaves no tool
    // slot behind: bringing the slot back would put the tools hint in its place.
    if (inspector->panelKind != Inspector::Panel::nothing) inspector->showToolSlot();
  }
  if (entry.earlierProject) {
    charts->show(entry);
    return;
  }
  followRun(toolkit::standardizedFile(entry.folder).filename().string());
}

void App::showOutput(const std::string& id, const Runner::Outcome& outcome) {
  const std::string run = toolkit::standardizedFile(outcome.folder).filename().string();
  const auto& outputs = outcome.record.outputs;
  auto found = std::find_if(outputs.begin(), outputs.end(), [&](const auto& o) { return o.id == id; });
  if (found == outputs.end()) {
    found = std::find_if(outputs.begin(), outputs.end(), [&](const auto& o) { return o.id == id + "_1"; });
  }
  if (found == outputs.end()) return;
  const project::OutputRecord& output = *found;
  switch (output.type) {
    case toolkit::OutputType::field:
      showPage(4, false);
      if (output.layer) {
        for (const std::shared_ptr<data::Layer>& layer : document.layers()) {
          if (layer->idText() == *output.layer) {
            selectedLayerID = layer->id();
            layerIsQuiet = true;
            break;
          }
        }
      }
      charts->show(run);
      return;
    case toolkit::OutputType::chart:
      showPage(3, false);
      charts->show(run);
      charts->show(id, run);
      return;
    case toolkit::OutputType::table:
    case toolkit::OutputType::raster:
      break;
  }
  if (!output.path) return;
  const Workspace::RunList runs = workspace.runs();
  const auto entry = std::find_if(runs.begin(), runs.end(), [&](const Workspace::RunEntry& e) {
    return toolkit::standardizedFile(e.folder).filename().string() == run;
  });
  // The path comes from a stored run.json: one that leaves its run folder
  // names nothing of this run and is neither loaded nor handed to the host.
  const std::filesystem::path folder = entry != runs.end() ? entry->folder : outcome.folder;
  const std::optional<std::string> file = project::ProjectBundle::runFile(folder, *output.path);
  if (!file) return;
  if (entry == runs.end()) {
    effects.push_back(toolkit::Json{{"openFile", *file}});
    return;
  }
  if (output.type == toolkit::OutputType::raster) {
    // A grid is no table: it is shown where it is drawn, or left to the host.
    if (auto layer = layerWithSource(*file)) {
      selectedLayerID = layer->id();
      layerIsQuiet = false;
      showPage(0, false);
    } else {
      effects.push_back(toolkit::Json{{"openFile", *file}});
    }
    return;
  }
  showTable(*file, RunLabels::tool(outcome.record.tool.id) + " \u00b7 " + RunLabels::output(output.id, outcome.record));
}

std::shared_ptr<data::Layer> App::layerWithSource(const std::filesystem::path& file) const {
  const std::filesystem::path wanted = toolkit::standardizedFile(file);
  for (const std::shared_ptr<data::Layer>& layer : document.layers()) {
    if (toolkit::standardizedFile(layer->source()) == wanted) return layer;
  }
  return nullptr;
}

void App::showTable(const std::filesystem::path& file, const std::string& name) {
  std::shared_ptr<data::Layer> layer = layerWithSource(file);
  if (!layer) {
    try {
      // A run's table passes the bounded reader of every run table first: a
      // file far too large, or padded with NUL bytes, is refused before GDAL
      // would read it whole.
      static_cast<void>(run::CSVTable(file));
      layer = data::CSVImport::loadTable(file);
    } catch (const std::exception& e) {
      alert(toolkit::L("kestrowbridge.app.the_table_could_not_be.308f44").text(),
            toolkit::PanelText::scrub(describedError(e).text()));
      return;
    }
    layer->setName(name);
    document.add(layer, false);
    documentChanged();
  }
  selectedLayerID = layer->id();
  layerIsQuiet = true;
  showPage(2, false);
  table->reloadLayers(layer);
}

void App::showPagePanel(const toolkit::LocalizedText& title, Inspector::Panel kind,
                        std::vector<Node> (*content)(App&, const UI&)) {
  std::weak_ptr<App> self = alive_;
  inspector->show(title, kind, [self, content](const UI& ui) {
    if (auto app = self.lock()) return content(*app, ui);
    return std::vector<Node>{};
  });
}

void App::showChartPanel() {
  layerIsQuiet = selectedLayerID.has_value();
  showPagePanel(toolkit::L("morvex.layoutpage.chart.0bd112"), Inspector::Panel::chart,
                [](App& app, const UI& ui) { return app.charts->panel(ui); });
}

void App::showTablePanel() {
  layerIsQuiet = selectedLayerID.has_value();
  showPagePanel(toolkit::L("morvex.main.table.d8d3f6"), Inspector::Panel::table,
                [](App& app, const UI& ui) { return app.table->panel(ui); });
}

void App::showLayoutSettings() {
  showPagePanel(toolkit::L("morvex.main.layout.07fa8c"), Inspector::Panel::layout,
                [](App& app, const UI& ui) { return app.layout->settings(ui); });
}

void App::alert(const std::string& title, const std::string& text, bool info) {
  toolkit::Json body{{"title", title}, {"text", text}};
  if (info) body["info"] = true;
  effects.push_back(toolkit::Json{{"alert", std::move(body)}});
}

void App::tell(const std::string& title, const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  std::string text;
  for (const std::string& line : lines) {
    if (!text.empty()) text += '\n';
    text += line;
  }
  alert(title, text, true);
}

void App::busy() {
  alert(toolkit::L("morvex.mainwindow.a_tool_is_running.0aceb8").text(),
        toolkit::L("morvex.mainwindow.wait_until_it_finishes_or.d5aae0").text());
}

}  // namespace kestrow::app
