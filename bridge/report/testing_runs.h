#pragma once
// Test support of the report tests (not part of the library): real runs of
// the worker through the run engine, recorded by the project store, and the
// outside programs that read the written reports.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "charts/chart_spec.h"
#include "data/csv_import.h"
#include "project/project_bundle.h"
#include "project/project_paths.h"
#include "report/docx_writer.h"
#include "report/latex_writer.h"
#include "report/report_builder.h"
#include "report/testing_report.h"
#include "run/data_loading.h"
#include "run/run_chart.h"
#include "run/run_engine.h"

namespace kestrow::report::testing {

class WorkerRuns {
 public:
  WorkerRuns() : bundle_(tmp_.path() / "p.kestrow") {
    fs::create_directories(bundle_.runsFolder());
    ::setenv("XDG_CACHE_HOME", tmp_.path().c_str(), 1);
  }
  ~WorkerRuns() { ::unsetenv("XDG_CACHE_HOME"); }

  // A copy of a file of the source tree (its path from the tree's root) in the
  // project's data folder, under its own name.
  fs::path copied(const fs::path& source) {
    const auto file = tmp_.path() / "data" / source.filename();
    if (!fs::exists(file)) {
      fs::create_directories(file.parent_path());
      fs::copy_file(sourceDir() / source, file);
    }
    return file;
  }

  // A copy of a shared data file in the project's data folder.
  fs::path dataFile(const std::string& name) { return copied(fs::path("bridge/data/testdata") / name); }

  // CSV points as the data loader opens them.
  std::shared_ptr<data::Layer> points(const std::string& name, const std::string& x, const std::string& y,
                                      const std::string& crs) {
    return run::DataLoading::load(dataFile(name), std::nullopt, toolkit::CSVPoints{x, y, crs}, std::nullopt);
  }

  // Runs the tool, stores its record and reads it back through the project store.
  ReportRun run(const toolkit::ToolManifest& tool, const std::string& values,
                const std::vector<std::shared_ptr<data::Layer>>& layers) {
    run::RunEngine engine{MORVEXWORKER_PATH};
    const auto prepared = engine.prepare(tool, *toolkit::JSONValue::parse(values).object(), layers);
    // A second after the previous run, from a fixed date: the folders' names
    // and order never hang on the clock or on how fast the runs follow.
    const auto folder = bundle_.makeRunFolder(tool.id, std::chrono::system_clock::from_time_t(1767225600 + made_++));
    const run::RunEngine::StoredPath stored = [this](const fs::path& p) { return bundle_.storedPath(p.string()); };
    const auto outcome = engine.run(prepared, folder, workerclient::BridgeOptions(1, workerclient::BridgeOptions::Mode::fast),
                                    stored, {});
    EXPECT_TRUE(outcome.result.isOK()) << "status " << outcome.result.statusCode << ": "
                                       << (outcome.result.error ? outcome.result.error->en() : std::string());
    bundle_.writeRun(outcome.record, outcome.folder);
    return ReportRun(outcome.folder, bundle_.readRun(outcome.folder));
  }

  // Facts of an input as the results export gathers them: the layer loaded
  // again from its stored location.
  ReportSources::Facts facts() const {
    const auto bundle = bundle_;
    return [bundle](const InputRecord& input) {
      const auto path = project::ProjectPaths::resolve(input.path, bundle.url().string());
      auto layer = run::DataLoading::load(path, input.sublayer, input.csv, std::nullopt);
      InputFacts f(*layer);
      f.name = input.name;
      return f;
    };
  }

  // The English titles of a stored chart's panels, on a fixture PNG.
  static ReportImage chartImage(const ReportRun& r, const std::string& output) {
    std::vector<std::string> titles;
    for (const auto& out : r.record.outputs) {
      if (out.id != output || !out.path) continue;
      const auto chart = run::RunChart::load(r.folder / *out.path);
      if (chart.panels)
        for (const auto& panel : *chart.panels)
          if (panel.title) titles.push_back(panel.title->render(toolkit::Language::en()));
    }
    return ReportImage(fixturePng("wide.png"), 160, 120, std::move(titles));
  }

  // The figure stand-in that renders the planned figures as the results
  // export does: each planned output expanded into the run's chart outputs.
  static ReportSources::FigureLookup plannedFigures(const ReportSources& s) {
    std::map<std::pair<std::string, std::string>, ReportImage> images;
    for (const auto& planned : ReportBuilder::plannedFigures(s.method)) {
      const ReportRun& r = s.runs.at(planned.tool);
      for (const auto& id : ReportBuilder::figureOutputs(planned, r))
        images.insert_or_assign({planned.tool, id}, chartImage(r, id));
    }
    return [images](const std::string& tool, const std::string& output) -> std::optional<ReportImage> {
      const auto it = images.find({tool, output});
      if (it == images.end()) return std::nullopt;
      return it->second;
    };
  }

  const fs::path& root() const { return tmp_.path(); }

 private:
  TempFolder tmp_;
  project::ProjectBundle bundle_;
  std::time_t made_ = 0;
};

// The sources of one real run of the tool of the project's `tool` folder on
// the CSV text, its parameters following the layer's (the parameter `layer`).
inline ReportSources workerRun(WorkerRuns& runs, const std::string& tool, const std::string& csv,
                               const toolkit::CSVPoints& points, const std::string& params,
                               const std::string& layerParam = "layer") {
  const auto file = runs.root() / "data" / (tool + ".csv");
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << csv;
  const auto layer = run::DataLoading::load(file, std::nullopt, points, std::nullopt);
  const auto manifest = toolkit::ToolManifest::load(sourceDir() / "tools" / tool / "tool.json");
  ReportSources s;
  s.method = manifest;
  s.runs.emplace(tool,
                 runs.run(manifest, "{\"" + layerParam + "\":\"" + layer->idText() + "\"," + params + "}", {layer}));
  s.software = "1.0";
  s.facts = runs.facts();
  return s;
}

// The change of R² as the R² charts label it: in percent of a positive
// baseline, else the difference.
inline std::string r2Change(double base, double model) {
  char buf[32];
  if (base > 0)
    std::snprintf(buf, sizeof buf, "%+.1f%%", (model / base - 1) * 100);
  else
    std::snprintf(buf, sizeof buf, "%+.3f", model - base);
  return buf;
}

// The change of an RMSE as the accuracy table gives it: in percent of the
// baseline, the RMSE's own direction.
inline std::string rmseChange(double base, double model) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%+.1f%%", (model / base - 1) * 100);
  return buf;
}

// The lowest and highest RMSE of GOS's splits at the κ its accuracy table
// gives it, from a gos run's own tables: the range a baseline's gap is
// judged against.
inline std::pair<double, double> gosSplitRange(const ReportRun& run) {
  const auto accuracy = *run.table("accuracy");
  const auto splits = *run.table("kappa_rmse_repeats");
  double chosen = NAN, low = INFINITY, high = -INFINITY;
  for (std::size_t i = 0; i < accuracy.rowCount(); ++i)
    if (accuracy.cell(i, "model") == std::optional<std::string_view>("GOS"))
      chosen = *CSVTable::number(accuracy.cell(i, "kappa"));
  for (std::size_t i = 0; i < splits.rowCount(); ++i)
    if (*CSVTable::number(splits.cell(i, "kappa")) == chosen) {
      low = std::min(low, *CSVTable::number(splits.cell(i, "rmse")));
      high = std::max(high, *CSVTable::number(splits.cell(i, "rmse")));
    }
  return {low, high};
}

// The DOCX converted by LibreOffice, as pdftotext reads it.
inline std::string docxText(const Report& report) {
  TempFolder tmp;
  const auto docx = tmp.write("report.docx", DocxWriter::data(report, std::chrono::system_clock::from_time_t(1797312090)));
  const std::string profile = "file://" + (tmp.path() / "profile").string();
  const auto r = run("cd " + quoted(tmp.path()) + " && HOME=" + quoted(tmp.path()) + " soffice -env:UserInstallation=" +
                     profile + " --headless --norestore --convert-to pdf --outdir " + quoted(tmp.path()) + " " +
                     quoted(docx));
  EXPECT_EQ(r.status, 0) << r.output;
  return run("pdftotext -layout " + quoted(tmp.path() / "report.pdf") + " -").output;
}

// The LaTeX zip compiled with pdflatex, as pdftotext reads it; empty when it fails.
inline std::string latexText(const Report& report) {
  TempFolder tmp;
  const auto zip = tmp.write("report.zip", LatexWriter::zip(report));
  const auto unzip = run("python3 -c \"import sys, zipfile\nzipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])\" " +
                         quoted(zip) + " " + quoted(tmp.path() / "src"));
  EXPECT_EQ(unzip.status, 0) << unzip.output;
  const auto r = run("cd " + quoted(tmp.path() / "src") + " && HOME=" + quoted(tmp.path()) +
                     " pdflatex -no-shell-escape -halt-on-error -interaction=nonstopmode " + report.fileStem + ".tex");
  EXPECT_EQ(r.status, 0) << r.output.substr(r.output.size() > 3000 ? r.output.size() - 3000 : 0);
  if (r.status != 0) return {};
  return run("pdftotext " + quoted(tmp.path() / "src" / (report.fileStem + ".pdf")) + " -").output;
}

}  // namespace kestrow::report::testing
