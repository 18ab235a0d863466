// The figures of a report job drawn as SVG for the host, and the report
// assembled once the host has rendered them.
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <exception>
#include <filesystem>
#include <memory>

#include "app/export_results.h"
#include "charts/svg_renderer.h"
#include "data/map_display.h"
#include "project/tutorial.h"
#include "report/report_builder.h"
#include "run/data_loading.h"
#include "run/locations.h"
#include "run/run_chart.h"
#include "run/tool_catalog.h"
#include "toolkit/paths.h"

namespace kestrow::app {

namespace fs = std::filesystem;
using charts::ChartSpec;
using report::ReportImage;
using report::ReportRun;
using toolkit::LocalizedText;

namespace {

// Turns the chart files of a job's runs into SVG with pixel sizes, and later joins the rendered
// images with the run data for the report builder. collect walks the planned figures, has figure
// draw them, and sorts the results into requests for the host, figures kept for its answer, and
// placeholders holding a reason. These share one key, tool id, slash, output id, and the images
// given to sources must use it too, since its figure callback looks them up that way. An exception
// from one chart costs the report that figure alone.
constexpr const char* kUnreadable = "the chart could not be read.";
constexpr const char* kUndrawn = "the chart could not be drawn.";

// The text ends up in the report, so a bilingual error is put in the report's language, not the
// interface's. An exception of neither known type gives the general sentence, which keeps its own
// what() text out of the report.
std::string reason(const std::exception& e) {
  if (const auto* bilingual = dynamic_cast<const toolkit::BilingualError*>(&e))
    return bilingual->message()(report::ReportText::language());
  if (const auto* failure = dynamic_cast<const report::ReportError*>(&e)) return failure->message();
  return kUnreadable;
}

std::optional<std::string> titleOf(const ChartSpec& spec) {
  if (!spec.title) return std::nullopt;
  return (*spec.title)(report::ReportText::language());
}

// An untitled panel adds an empty string, so index i here stays panel i of the chart.
std::vector<std::string> panelTitles(const ChartSpec& spec) {
  std::vector<std::string> titles;
  if (!spec.panels) return titles;
  for (const ChartSpec& p : *spec.panels) titles.push_back(titleOf(p).value_or(""));
  return titles;
}

// Spaces and tabs only: a line break inside a title stays.
std::string trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

// Finds the first attribute of that name whose value is digits and dots followed by mm. The space
// before the name keeps stroke-width from answering for width. Whatever fails on the way gives 0,
// which pixels then refuses, so no separate error is passed on.
double millimetres(const icu::UnicodeString& svg, const char* name) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError pe;
  const std::string pattern = std::string(" ") + name + "=\"([0-9.]+)mm\"";
  std::unique_ptr<icu::RegexPattern> re(icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), 0, pe, status));
  if (U_FAILURE(status) || !re) return 0;
  std::unique_ptr<icu::RegexMatcher> m(re->matcher(svg, status));
  if (U_FAILURE(status) || !m || !m->find(status) || U_FAILURE(status)) return 0;
  std::string match;
  m->group(status).toUTF8String(match);
  if (U_FAILURE(status)) return 0;
  const std::size_t quote = match.find('"');
  const std::size_t unit = match.find('m', quote);
  if (quote == std::string::npos || unit == std::string::npos) return 0;
  const std::string digits = match.substr(quote + 1, unit - quote - 1);
  double value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The pattern lets through values such as 1.2.3, where parsing stops after 1.2. Asking that the
  // parse reach the end turns these into 0 instead of a wrong size.
  if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
  return value;
}

}  // namespace

// Splits at the first colon and succeeds when the trimmed heads agree: "Head: A" and "Head:B" give
// "Head" with "A" and "B". One title that is absent, has no colon or has another head makes the
// whole list fail, so a grid has either short panel titles throughout or full ones.
std::optional<std::pair<std::string, std::vector<std::string>>> ExportResults::commonTitle(
    const std::vector<std::optional<std::string>>& titles) {
  if (titles.empty()) return std::nullopt;
  std::string head;
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < titles.size(); ++i) {
    if (!titles[i]) return std::nullopt;
    const std::size_t colon = titles[i]->find(':');
    if (colon == std::string::npos) return std::nullopt;
    std::string h = trimmed(std::string_view(*titles[i]).substr(0, colon));
    if (i == 0) {
      head = std::move(h);
    } else if (h != head) {
      return std::nullopt;
    }
    rest.push_back(trimmed(std::string_view(*titles[i]).substr(colon + 1)));
  }
  return std::make_pair(std::move(head), std::move(rest));
}

// The length is capped at INT32_MAX because ICU's StringPiece takes a 32-bit length.
std::pair<double, double> ExportResults::svgSizeMM(std::string_view svg) {
  const icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(svg.data(), static_cast<std::int32_t>(std::min<std::size_t>(svg.size(), INT32_MAX))));
  return {millimetres(text, "width"), millimetres(text, "height")};
}

std::optional<std::int64_t> ExportResults::pixels(double mm) {
  const double px = std::round(mm * 2.834645669291339 * 300 / 72);
  // A page of no size, or one no integer holds, cannot be rendered.
  if (!(px >= 1 && px <= 2147483647.0)) return std::nullopt;
  return static_cast<std::int64_t>(px);
}

// Resolves an output id to one chart or to the numbered instances of a declared output, and draws
// them as one SVG. Nothing found returns nullopt, while a chart that cannot be loaded or drawn
// throws; collect treats the two differently.
std::optional<ExportResults::Figure> ExportResults::figure(const ReportRun& run, const std::string& output,
                                                           const std::optional<data::CRS>& display) {
  const toolkit::ToolManifest* manifest = run::ToolCatalog::tool(run.record.tool.id);
  std::vector<const project::OutputRecord*> charts;
  for (const project::OutputRecord& o : run.record.outputs) {
    if (o.type == toolkit::OutputType::chart && o.path) charts.push_back(&o);
  }
  // Gathers the text values of the run's parameters, single or in lists. They travel with the
  // figure until the host answers, when finish passes them on to work out which names the drawing
  // shortened.
  std::set<std::string> known;
  for (const auto& [name, value] : run.record.params) {
    if (const std::string* s = value.string()) {
      known.insert(*s);
    } else if (auto list = value.strings()) {
      known.insert(list->begin(), list->end());
    }
  }

  std::vector<const project::OutputRecord*> chosen;
  // An exact id wins over instances, so "breakplot_1" is drawn alone while "breakplot" gathers
  // breakplot_1, breakplot_2 and so on.
  if (auto exact = std::find_if(charts.begin(), charts.end(), [&](const auto* o) { return o->id == output; });
      exact != charts.end()) {
    chosen.push_back(*exact);
  } else if (manifest) {
    std::vector<std::pair<std::int64_t, const project::OutputRecord*>> instances;
    for (const project::OutputRecord* o : charts) {
      const auto declared = manifest->output(o->id);
      if (declared && declared->first.id == output && declared->second > 0) instances.emplace_back(declared->second, o);
    }
    // Records may list instances in another order, so they are sorted by number: 3, 1, 2 is drawn
    // as 1, 2, 3. Charts with equal numbers keep their record order.
    std::stable_sort(instances.begin(), instances.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& i : instances) chosen.push_back(i.second);
  }
  if (chosen.empty()) return std::nullopt;

  std::vector<ChartSpec> specs;
  for (const project::OutputRecord* o : chosen) {
    // A stored path never leads out of its run folder.
    specs.push_back(run::RunChart::load(project::ProjectBundle::runFilePath(run.folder, *o->path)));
  }
  const toolkit::Language& language = report::ReportText::language();
  Figure f;
  f.known = std::move(known);
  if (specs.size() == 1) {
    ChartSpec spec = data::MapDisplay::project(specs[0], display, &f.plane);
    // The chart's own language is cleared so that the report language handed to render is the one
    // left to apply.
    spec.language.reset();
    f.svg = charts::SVGRenderer::render(spec, language);
    f.panels = panelTitles(spec);
    f.specs.push_back(std::move(spec));
    return f;
  }
  std::vector<std::optional<std::string>> titles;
  for (const ChartSpec& s : specs) titles.push_back(titleOf(s));
  // Titles are compared before projection and before being replaced, since a shared head has to
  // come from the charts' original titles. The head moves to the grid title and the panels keep
  // what follows it.
  const auto common = commonTitle(titles);
  for (std::size_t i = 0; i < specs.size(); ++i) {
    if (common) specs[i].title = LocalizedText::same(common->second[i]);
    specs[i].language.reset();
  }
  std::optional<LocalizedText> gridTitle;
  if (common) {
    gridTitle = LocalizedText::same(common->first);
  } else if (manifest) {
    // Without a shared head the grid takes the title the manifest declares for the output; with
    // neither it has none.
    if (auto declared = manifest->output(chosen.front()->id)) gridTitle = declared->first.title;
  }
  for (ChartSpec& s : specs) {
    std::optional<std::string> plane;
    s = data::MapDisplay::project(s, display, &plane);
    // The charts share one plane field, so the last chart that reports a plane sets it, and one
    // that reports none leaves it alone.
    if (plane) f.plane = std::move(plane);
    f.panels.push_back(titleOf(s).value_or(""));
  }
  f.svg = charts::SVGRenderer::render(specs, gridTitle, std::nullopt, language);
  f.specs = std::move(specs);
  return f;
}

ExportResults::Collected ExportResults::collect(const Job& job) {
  return collect(job, report::ReportBuilder::plannedFigures(job.status.method));
}

ExportResults::Collected ExportResults::collect(const Job& job, const std::vector<report::PlannedFigure>& plan) {
  Collected c;
  for (const report::PlannedFigure& planned : plan) {
    const auto run = job.status.runs.find(planned.tool);
    if (run == job.status.runs.end()) continue;
    // Quantile maps are left out once pair maps of the same tool have been drawn. This depends on
    // the plan's order and on success: pair maps that ended as a placeholder are not in figures,
    // so the quantile maps are still tried.
    if (planned.output == "qmaps" && c.figures.contains(planned.tool + "/pairmaps")) continue;
    std::vector<std::string> ids;
    if (planned.output == "selectedmaps") {
      for (const project::OutputRecord& o : run->second.record.outputs) {
        // The output's type is not tested here. A table named selectedmaps_table gets an id too,
        // but figure picks charts alone and returns nothing for it.
        if (o.id.starts_with("selectedmaps_")) ids.push_back(o.id);
      }
    } else {
      ids.push_back(planned.output);
    }
    for (const std::string& id : ids) {
      const std::string key = planned.tool + "/" + id;
      std::optional<Figure> built;
      try {
        built = figure(run->second, id, job.display);
      } catch (const std::exception& e) {
        c.placeholders.insert_or_assign(key, ReportImage::missing(reason(e)));
        continue;
      }
      // A figure the run never made leaves neither a request nor a placeholder, unlike one that
      // exists but fails.
      if (!built) continue;
      const auto [widthMM, heightMM] = svgSizeMM(built->svg);
      const std::optional<std::int64_t> width = pixels(widthMM), height = pixels(heightMM);
      if (!width || !height) {
        c.placeholders.insert_or_assign(key, ReportImage::missing(kUndrawn));
        continue;
      }
      // The SVG is copied into the request before the next line moves the figure away; swapping
      // the two would send an emptied drawing.
      c.requests.push_back(toolkit::Json{{"key", key}, {"svg", built->svg}, {"width", *width}, {"height", *height}});
      c.figures.insert_or_assign(key, std::move(*built));
    }
  }
  return c;
}

report::Report ExportResults::build(const Job& job, const std::map<std::string, ReportImage>& images) {
  std::optional<project::Tutorial> tutorial;
  // The tutorial serves only to give data sets their English titles, so one that cannot be loaded
  // is dropped and the report is still built.
  try {
    if (auto folder = run::ToolCatalog::folder(job.status.method.id))
      tutorial = project::Tutorial::load(*folder / "tutorial" / "tutorial.json");
  } catch (const std::exception&) {
    tutorial.reset();
  }
  return report::ReportBuilder::build(sources(job, images, tutorial));
}

// The callbacks own copies of the tutorial and bundle, but out.figure keeps a reference to images.
// The map must therefore outlive the returned sources, as it does in build, where they are used
// within the same call.
report::ReportSources ExportResults::sources(const Job& job, const std::map<std::string, ReportImage>& images,
                                             const std::optional<project::Tutorial>& tutorial) {
  auto datasetTitle = [tutorial](const std::optional<std::string>& name) -> std::optional<std::string> {
    if (!tutorial || !name) return std::nullopt;
    for (const project::Tutorial::DataFile& d : tutorial->data) {
      if (d.title && (d.title->zh() == *name || d.title->en() == *name)) return d.title->en();
    }
    return std::nullopt;
  };

  report::ReportSources out;
  out.method = job.status.method;
  out.runs = job.status.runs;
  out.software = run::Locations::appVersion();
  out.date = std::chrono::system_clock::now();
  // Facts of the layers on the map first; any other input loads once per report.
  auto store = std::make_shared<std::map<std::string, report::InputFacts>>(job.known);
  // The run's own record comes first (ReportSources::of): the layer is read
  // only for a record that kept none of its facts.
  out.title = [datasetTitle](const project::InputRecord& input) { return datasetTitle(input.name); };
  out.facts = [store, bundle = job.bundle, datasetTitle](const project::InputRecord& input) {
    report::InputFacts facts;
    std::optional<fs::path> file;
    try {
      file = toolkit::standardizedFile(bundle.dataSourcePath(input.path));
    } catch (const std::exception&) {
      file.reset();
    }
    std::string key = file ? file->string() : std::string();
    // The null character parts file from sublayer, so a file "a" with sublayer "b" cannot share a
    // key with a file "ab". Job::known has to be keyed the same way for its facts to be found.
    key.push_back('\0');
    if (input.sublayer) key += *input.sublayer;
    if (auto found = store->find(key); file && found != store->end()) {
      facts = found->second;
    } else if (file) {
      try {
        const auto layer = run::DataLoading::load(*file, input.sublayer, input.csv, std::nullopt);
        if (layer) facts = report::InputFacts(*layer);
      } catch (const std::exception&) {
        facts = report::InputFacts();
      }
    }
    // Set after the lookup, because inputs sharing one file may carry different names. It also
    // replaces a name that came with the map's facts, even by nothing.
    facts.name = datasetTitle(input.name);
    // Empty facts of a failed load are stored as well, so a broken file is tried once per report.
    if (file) store->insert_or_assign(key, facts);
    return facts;
  };
  out.figure = [&images](const std::string& tool, const std::string& output) -> std::optional<ReportImage> {
    if (auto found = images.find(tool + "/" + output); found != images.end()) return found->second;
    return std::nullopt;
  };
  return out;
}

}  // namespace kestrow::app
