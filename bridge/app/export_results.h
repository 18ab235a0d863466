#pragma once
// The export section under a finished run's results, and the report jobs it
// starts: the host renders each figure's SVG to PNG, answers with
// "report_finish", and the report is written as DOCX or a LaTeX zip here, or
// handed back as a block description the host lays out as PDF. One job waits
// at a time. All state lives for the session and is used under its lock.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/runner.h"
#include "app/ui.h"
#include "charts/chart_spec.h"
#include "data/crs.h"
#include "project/project_bundle.h"
#include "project/tutorial.h"
#include "report/report.h"
#include "report/report_builder.h"
#include "report/report_format.h"
#include "report/report_sources.h"
#include "toolkit/json_coding.h"
#include "toolkit/manifest.h"

namespace kestrow::app {

class App;
class Workspace;

struct ExportResults {
  struct Status {
    toolkit::ToolManifest method;
    // The successful newest run of each runnable tool, by tool id.
    std::map<std::string, report::ReportRun> runs;
    // The runnable tools without one, in the method's order.
    std::vector<toolkit::ToolManifest> missing;
  };

  struct Job {
    Status status;
    // The project that holds the runs: their stored input paths resolve in it.
    project::ProjectBundle bundle;
    std::optional<data::CRS> display;
    // Facts of the layers on the map, by input key.
    std::map<std::string, report::InputFacts> known;
  };

  struct Figure {
    std::vector<charts::ChartSpec> specs;
    std::string svg;
    std::vector<std::string> panels;
    std::set<std::string> known;
    // The plane the maps were drawn in for the user, who chose none.
    std::optional<std::string> plane;
  };

  struct Line {
    // Kept as its wording, not as the text of the language it was made in:
    // the panel shows it in the language in force when it is drawn.
    toolkit::LocalizedText message;
    std::optional<std::string> saved;
    // A report that was not written shows as every failed save does.
    bool failed = false;
    // A report not written, refused for its path or failed in the writing:
    // every failure is made here, so each shows as a failure.
    static Line failure(toolkit::LocalizedText message) { return Line{std::move(message), std::nullopt, true}; }
  };

  struct Pending {
    Job job;
    report::ReportFormat format;
    std::string path;
    std::map<std::string, Figure> figures;
    std::string section;
    // Sent with the render request; the host's answer to an older job, which
    // a later start replaced, must not complete this one.
    std::int64_t number = 0;
  };

  struct Collected {
    std::map<std::string, Figure> figures;
    std::map<std::string, report::ReportImage> placeholders;
    std::vector<toolkit::Json> requests;
  };

  // A job a newer start replaced, kept so that the host's answer naming its
  // number still writes its file.
  struct Earlier {
    Pending job;
    std::map<std::string, report::ReportImage> unavailable;
  };

  // Status line and saved path per section key (a run folder's path).
  static std::map<std::string, Line> shown;
  static std::optional<Pending> pending;
  // The placeholders of the pending job's figures that could not be built.
  static std::map<std::string, report::ReportImage> unavailable;
  // Replaced jobs by number, at most `kEarlierJobs` of them: the oldest is
  // dropped with a line that says so.
  static std::map<std::int64_t, Earlier> earlier;
  static constexpr std::size_t kEarlierJobs = 8;

  // Sets the tool panel's export section provider to build sections for
  // `app`; the application's destruction takes it away again.
  static void install(App& app);
  static void uninstall(const App& app);

  static std::optional<toolkit::ToolManifest> method(std::string_view tool);
  static Status status(const toolkit::ToolManifest& method, const std::vector<report::ReportRun>& newestFirst);
  // The runs a report of `outcome` draws on: the outcome, then one run of
  // each other tool of the project that holds the outcome's folder, newest
  // first. With a method, only its runnable tools are looked for, and a run
  // that is out of date is left out, so that its step is still to run: made
  // before a step it needs succeeded again, or on another run of that step
  // than the report's (an older outcome's later steps ran on a newer one),
  // or after such a run. Without a method, each other tool's newest run.
  static std::vector<report::ReportRun> runs(const Runner::Outcome& outcome, const Workspace& workspace,
                                             const toolkit::ToolManifest* method = nullptr);
  static std::vector<Node> section(const Status& status, const std::string& key, App& app, const UI& ui);
  static Job prepare(const Status& status, App& app);
  static void start(report::ReportFormat format, const std::string& path, const Status& status,
                    const std::string& section, App& app);

  // ---- figures ----
  static Collected collect(const Job& job);
  // The same over a given plan of (tool, output) figures.
  static Collected collect(const Job& job, const std::vector<report::PlannedFigure>& planned);
  static std::optional<Figure> figure(const report::ReportRun& run, const std::string& output,
                                      const std::optional<data::CRS>& display);
  static std::optional<std::pair<std::string, std::vector<std::string>>> commonTitle(
      const std::vector<std::optional<std::string>>& titles);
  static std::pair<double, double> svgSizeMM(std::string_view svg);
  // Pixels at 300 dpi, halves away from zero; nothing outside 1...2^31-1.
  static std::optional<std::int64_t> pixels(double mm);
  static report::Report build(const Job& job, const std::map<std::string, report::ReportImage>& images);
  // The report builder's sources; `images` must outlive them.
  static report::ReportSources sources(const Job& job, const std::map<std::string, report::ReportImage>& images,
                                       const std::optional<project::Tutorial>& tutorial);

  // ---- completion ----
  // `job`: the number the host echoed, if any: it completes that job, the
  // pending one or one a newer start replaced; an unknown number changes
  // nothing. Without a number the pending job is completed.
  static std::optional<toolkit::Json> finish(const toolkit::Json& pngs, App& app,
                                             std::optional<std::int64_t> job = std::nullopt);
  // Whether a saved line waited for that file.
  static bool pdfFailed(const std::string& path);
  static toolkit::Json json(const report::Report& report);

  // Empties the session state; for tests.
  static void resetForTesting();
};

}  // namespace kestrow::app
