#include "report/report_builder.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <set>
#include <string_view>
#include <utility>

#include "core/first_step_naming.h"
#include "report/selection_steps.h"
#include "toolkit/doi.h"
#include "toolkit/layer_info.h"

namespace kestrow::report {

using toolkit::L;
using toolkit::ParamType;
using toolkit::ToolManifest;

namespace {
constexpr const char* kDash = "\u2013";
}

std::string ReportBuilder::text(const std::string& key, const toolkit::TextArguments& arguments) {
  return L(key, arguments)(ReportText::language());
}

std::string ReportBuilder::cellOrDash(const CSVRow& row, std::string_view column) {
  const auto c = row.cell(column);
  if (!c || c->empty()) return kDash;
  return std::string(*c);
}

// ---- planned figures ----

std::vector<PlannedFigure> ReportBuilder::plannedFigures(const ToolManifest& method) {
  const auto& id = method.id;
  const auto ids = toolIDs(method);
  if (id == "sie") return {{"sie", "sier2"}};
  if (id == "gc") return {{"gc", "gcmaps"}, {"gc", "curves"}};
  if (id == "opgd") return {{"opgd", "feature"}};
  if (id == "dsi") return {{"dsi", "theta"}, {"dsi", "comparison"}};
  if (id == "lisp") return {{"lisp", "pairmaps"}, {"lisp", "qmaps"}, {"lisp", "variogram_plot"}};
  if (id == "gos") return {{"gos", "predictionplot"}};
  if (id == "gcf" || id == "sda" || id == "sdo") {
    if (ids.size() != 3) return {};
    if (id == "gcf") return {{ids[2], "feature"}, {ids[2], "selectedmaps"}};
    if (id == "sda") return {{ids[1], "selectedplot"}, {ids[2], "predictionplot"}, {ids[2], "cvplot"}};
    return {{ids[1], "selectedplot"}, {ids[2], "outliermaps"}, {ids[2], "predictionplot"}, {ids[2], "cvplot"}};
  }
  return {};
}

std::vector<std::string> ReportBuilder::figureOutputs(const PlannedFigure& planned, const ReportRun& run) {
  // The GCF narrative looks its map pages up by these ids: a figure drawn
  // under any other id would never reach the report.
  if (planned.output == "selectedmaps") return selectedMapPages(run);
  return {planned.output};
}

std::vector<std::string> ReportBuilder::toolIDs(const ToolManifest& manifest) {
  std::vector<std::string> ids;
  for (const auto& t : manifest.runnableTools()) ids.push_back(t.id);
  return ids;
}

// ---- draft ----

bool ReportBuilder::Draft::figure(const std::string& tool, const std::string& output, const std::string& caption) {
  return figure(tool, output, [&caption](const ReportImage&) { return caption; });
}

bool ReportBuilder::Draft::figure(const std::string& tool, const std::string& output,
                                  const std::function<std::string(const ReportImage&)>& caption) {
  if (!s.figure) return false;
  const auto image = s.figure(tool, output);
  if (!image) return false;
  if (image->unavailable) {
    blocks.emplace_back(Report::NoFigure{text("report.reportbuilder.figure_not_available.892256",
                                              {{"why", *image->unavailable}})});
    return true;
  }
  ++figures;
  Report::Figure f;
  std::string said = caption(*image);
  if (image->plane) said = text("datakit.mapdisplay.caption_the_maps_are_drawn.33f2d5", {{"caption", said}, {"plane", *image->plane}});
  f.caption = text("report.reportbuilder.figure.5f867e", {{"figures", std::to_string(figures)}}) + said;
  f.png = image->png;
  f.pixelWidth = image->pixelWidth;
  f.pixelHeight = image->pixelHeight;
  blocks.emplace_back(std::move(f));
  if (!image->shortened.empty()) {
    std::string note = text("report.reportbuilder.names_shortened_in_the_figure.86dd1c");
    for (std::size_t i = 0; i < image->shortened.size(); ++i) {
      if (i > 0) note += "; ";
      note += image->shortened[i].shown + " = " + image->shortened[i].full;
    }
    blocks.emplace_back(Report::Note{std::move(note)});
  }
  return true;
}

std::string ReportBuilder::Draft::printedAlike(const std::string& key, toolkit::TextArguments arguments) {
  arguments.emplace_back("why", std::exchange(printingSaid_, true)
                                    ? toolkit::TextArgument(std::string())
                                    : toolkit::TextArgument(L("report.reportbuilder.printed_values_may_be_alike.5b71c2")));
  return text(key, arguments);
}

std::optional<int> ReportBuilder::Draft::table(const std::string& caption, std::vector<std::string> header,
                                               std::vector<std::vector<std::string>> rows) {
  if (rows.empty()) return std::nullopt;
  ++tables;
  const std::size_t count = rows.size();
  if (count > maxRows) rows.resize(maxRows);
  blocks.emplace_back(Report::Table{
      text("report.reportbuilder.table.037aa3", {{"tables", std::to_string(tables)}}) + caption, std::move(header),
      std::move(rows)});
  if (count > maxRows)
    blocks.emplace_back(Report::Note{text("report.reportbuilder.the_table_shows_the_first.43956e",
                                          {{"maxRows", std::to_string(maxRows)}, {"count", std::to_string(count)}})});
  return tables;
}

std::optional<int> ReportBuilder::Draft::table(const std::string& caption, std::vector<std::string> header,
                                               std::vector<std::vector<std::string>> rows,
                                               const std::vector<std::size_t>& values, std::size_t keep) {
  const bool given = !rows.empty();
  std::vector<std::vector<std::string>> carrying;
  for (auto& row : rows) {
    const bool any = std::any_of(values.begin(), values.end(), [&row](std::size_t i) {
      return i < row.size() && !row[i].empty() && row[i] != kDash;
    });
    if (any && carrying.size() < keep) carrying.push_back(std::move(row));
  }
  if (given && carrying.empty()) {
    // The caption names the table as the reader would have seen it.
    std::string what = caption;
    for (const std::string stop : {".", "\u3002"})
      if (what.size() >= stop.size() && what.ends_with(stop)) what.resize(what.size() - stop.size());
    blocks.emplace_back(Report::Note{text("report.reportbuilder.no_row_of_holds_a.6b1d4e", {{"what", what}})});
    return std::nullopt;
  }
  return table(caption, std::move(header), std::move(carrying));
}

// ---- lookups ----

const ReportRun& ReportBuilder::run(const ReportSources& sources, const std::string& tool) {
  const auto it = sources.runs.find(tool);
  if (it == sources.runs.end() || it->second.record.status != RunRecord::Status::ok)
    throw ReportError(toolkit::L("report.reportbuilder.has_no_finished_run.53c8d0", {{"tool", tool}}));
  return it->second;
}

CSVTable ReportBuilder::need(std::optional<CSVTable> table, const toolkit::LocalizedText& what) {
  if (!table || table->rowCount() == 0)
    throw ReportError(toolkit::L("report.reportbuilder.the_run_wrote_no_table.511996", {{"what", what}}));
  return std::move(*table);
}

CSVTable ReportBuilder::need(std::optional<CSVTable> table, const std::string& what) {
  return need(std::move(table), toolkit::LocalizedText::same(what));
}

std::optional<ReportBuilder::Top> ReportBuilder::top(const std::vector<CSVRow>& rows, std::string_view column,
                                                     std::string_view name, bool lowest, int decimals) {
  // The figures a report ranks are ratios and shares: values within their
  // rounding are one value, and every model or factor holding it is named.
  std::optional<double> extreme;
  for (const auto& r : rows) {
    const auto v = r.x(column);
    if (!v || std::isnan(*v)) continue;
    if (!extreme || morvex::cmp::compare_within_rounding(*v, *extreme, morvex::cmp::kRatioScale) == (lowest ? -1 : 1))
      extreme = v;
  }
  if (!extreme) return std::nullopt;
  Top t;
  t.value = *extreme;
  for (const auto& r : rows)
    if (const auto v = r.x(column); v && same(*v, *extreme, decimals)) t.names.push_back(cellOrDash(r, name));
  return t;
}

bool ReportBuilder::same(double a, double b, int decimals) {
  return decimals >= 0 ? morvex::cmp::alike_as_printed(a, b, decimals, morvex::cmp::kRatioScale)
                       : morvex::cmp::equal_within_rounding(a, b, morvex::cmp::kRatioScale);
}

std::vector<CSVRow> ReportBuilder::ranked(const std::vector<CSVRow>& rows, std::string_view column, int decimals) {
  if (decimals < 0) return ranked(rows, [column](const CSVRow& r) { return r.x(column); });
  return ranked(rows, column, morvex::cmp::Printing{decimals});
}

std::vector<CSVRow> ReportBuilder::ranked(const std::vector<CSVRow>& rows, std::string_view column,
                                          morvex::cmp::Printing printing) {
  std::vector<double> keys;
  for (const CSVRow& r : rows) keys.push_back(r.x(column).value_or(std::numeric_limits<double>::quiet_NaN()));
  std::vector<CSVRow> out;
  for (std::size_t i : morvex::cmp::order_as_printed(keys, printing, morvex::cmp::kRatioScale)) out.push_back(rows[i]);
  return out;
}

namespace {

std::string layerName(const InputFacts& facts, const InputRecord& input) {
  return facts.name ? *facts.name : input.name ? *input.name : ReportBuilder::text("report.reportbuilder.layer.0819b0");
}

}  // namespace

std::optional<ReportBuilder::DataPart> ReportBuilder::dataPart(const ReportSources& sources, const ReportRun& run,
                                                               const InputRecord* input,
                                                               const std::optional<RowUse>& use) {
  auto described = ReportBuilder::described(sources, input, use);
  if (!described) return std::nullopt;
  DataPart part;
  part.name = layerName(sources.of(*input), *input);
  part.text = std::move(*described);
  part.role = input->param;
  for (const auto& tool : sources.method.runnableTools()) {
    if (tool.id != run.record.tool.id || !tool.params) continue;
    for (const auto& param : *tool.params)
      if (param.id == input->param) {
        part.role = param.label(ReportText::language());
        break;
      }
  }
  return part;
}

std::string ReportBuilder::dataText(const std::vector<DataPart>& parts) {
  std::set<std::string> names;
  bool shared = false;
  for (const auto& p : parts) shared = !names.insert(p.name).second || shared;
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i)
    out += (i ? "; " : "") +
           (shared ? text("report.reportbuilder.role_layer.6d41be", {{"role", parts[i].role}, {"layer", parts[i].text}})
                   : parts[i].text);
  return out;
}

std::optional<std::string> ReportBuilder::described(const ReportSources& sources, const InputRecord* input,
                                                    const std::optional<RowUse>& use) {
  if (!input) return std::nullopt;
  const InputFacts facts = sources.of(*input);
  const std::string name = layerName(facts, *input);
  std::vector<std::string> parts;
  if (facts.rows) parts.push_back(std::to_string(*facts.rows) + (*facts.rows == 1 ? " row" : " rows"));
  if (use)
    if (auto t = use->text(facts.rows)) parts.push_back(std::move(*t));
  if (parts.empty()) return name;
  std::string out = name + " (";
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "; " : "") + parts[i];
  return out + ")";
}

std::vector<std::string> ReportBuilder::randomSeeds(const ReportSources& sources) {
  std::vector<std::string> lines;
  std::set<std::string> seen;
  for (const auto& tool : sources.method.runnableTools()) {
    const auto it = sources.runs.find(tool.id);
    if (it == sources.runs.end() || !tool.params) continue;
    const ReportRun& r = it->second;
    for (const auto& param : *tool.params) {
      if (param.type != ParamType::seed) continue;
      const auto value = r.number(param.id);
      if (!value) continue;
      if (param.id == "seedSpatial" || param.id == "seedRandom") {
        const auto partitions = r.strings("partitions");
        const std::string wanted = param.id == "seedSpatial" ? "spatial" : "random";
        if (std::find(partitions.begin(), partitions.end(), wanted) == partitions.end()) continue;
      }
      if (tool.id == "dsi") {
        // Tree zones draw no random numbers, so their seed did not matter.
        const auto summary = r.table("summary");
        if (summary && summary->rowCount() > 0) {
          const auto method = summary->cell(0, "strata_method");
          if (method && *method == "tree") continue;
        }
      }
      std::string line = param.label(ReportText::language()) + " = " + Fmt::setting(*value);
      if (seen.insert(line).second) lines.push_back(std::move(line));
    }
  }
  return lines;
}

std::optional<std::string> ReportBuilder::settingText(const toolkit::Param& param, const toolkit::JSONValue& value) {
  const auto& language = ReportText::language();
  const auto choice = [&](const toolkit::JSONValue& v) -> std::string {
    if (param.choices)
      for (const auto& c : *param.choices)
        if (c.value == v) return c.text(language);
    return toolkit::Choice(v, std::nullopt, std::nullopt).text(language);
  };
  // A length in a layer's unit takes the unit the report found for it.
  const std::string unit = param.unit && !param.unitOf ? " " + (*param.unit)(language) : std::string();
  switch (param.type) {
    case ParamType::number:
    case ParamType::int_:
      if (const auto x = value.number()) return Fmt::setting(*x) + unit;
      return std::nullopt;
    case ParamType::numberList:
    case ParamType::intRange: {
      const auto xs = value.numbers();
      if (!xs || xs->empty()) return std::nullopt;
      std::string out;
      for (std::size_t i = 0; i < xs->size(); ++i)
        out += (i ? (param.type == ParamType::intRange ? kDash : ", ") : "") + Fmt::setting((*xs)[i]);
      return out + unit;
    }
    case ParamType::choice:
      return choice(value);
    case ParamType::multichoice: {
      const auto* items = value.array();
      if (!items || items->empty()) return std::nullopt;
      std::vector<std::string> texts;
      for (const auto& v : *items) texts.push_back(choice(v));
      return Fmt::and_(texts);
    }
    case ParamType::bool_:
      if (const auto b = value.bool_())
        return text(*b ? "report.reportbuilder.yes.4a2b7e" : "report.reportbuilder.no.e3f91c");
      return std::nullopt;
    case ParamType::field:
    case ParamType::fields: {
      // The points' own coordinates are named as the form names them.
      const auto named = [&language](const std::string& name) {
        return toolkit::CoordinateColumns::isCoordinate(name) ? toolkit::CoordinateColumns::label(name)(language) : name;
      };
      if (const auto name = value.string(); name && !name->empty() && param.type == ParamType::field)
        return named(*name);
      const auto* items = value.array();
      if (!items || items->empty() || param.type != ParamType::fields) return std::nullopt;
      std::string out;
      for (const auto& v : *items) {
        const auto name = v.string();
        if (!name) return std::nullopt;
        out += (out.empty() ? "" : ", ") + named(*name);
      }
      return out;
    }
    default:
      // Layers and seeds have rows of their own; a file is a run's output
      // that its settings already describe.
      return std::nullopt;
  }
}

std::string ReportBuilder::settings(const ReportSources& sources, const std::vector<std::string>& shown,
                                    const Units& units) {
  struct Setting {
    std::string tool, label, written;
  };
  std::vector<Setting> found;
  for (const auto& tool : sources.method.runnableTools()) {
    const auto it = sources.runs.find(tool.id);
    if (it == sources.runs.end() || !tool.params) continue;
    const auto& values = it->second.record.params;
    for (const auto& param : *tool.params) {
      // The step of a toolset's member and the units of its maps change no number.
      if (param.hidden.value_or(false) || param.id == "step" || param.id == "map_units") continue;
      // A field the narrative names in a row of its own is not named twice.
      if ((param.type == ParamType::field || param.type == ParamType::fields) &&
          std::find(shown.begin(), shown.end(), param.id) != shown.end())
        continue;
      const auto value = values.find(param.id);
      if (value == values.end() || !tool.isVisible(param, values)) continue;
      auto written = settingText(param, value->second);
      if (!written) continue;
      // The unit stands once, after the value: the label names the setting.
      if (param.unitOf) {
        const auto unit = units.find(*param.unitOf);
        if (unit != units.end()) {
          *written += " " + unit->second;
        } else if (param.unit) {
          *written += " " + (*param.unit)(ReportText::language());
        }
      }
      found.push_back({tool.id, tool.label(param, values)(ReportText::language()), std::move(*written)});
    }
  }
  // A setting two steps hold alike is said once; held with other values, it
  // is said for each step by the step's name, or the line would give one
  // setting two values.
  std::map<std::string, std::set<std::string>> valuesOf;
  for (const Setting& f : found) valuesOf[f.label].insert(f.written);
  std::vector<std::string> lines;
  std::set<std::string> seen;
  for (const Setting& f : found) {
    std::string label = f.label;
    if (valuesOf[f.label].size() > 1) {
      if (const auto step = sources.method.stepTitle(f.tool))
        label = text("report.reportbuilder.setting_of_step.4d1a7b", {{"label", f.label}, {"step", (*step)(ReportText::language())}});
    }
    std::string line = label + " = " + f.written;
    if (seen.insert(line).second) lines.push_back(std::move(line));
  }
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "; " : "") + lines[i];
  return out;
}

std::optional<std::string> ReportBuilder::coordinateSystem(const ReportSources& sources) {
  bool read = false;
  for (const auto& tool : sources.method.runnableTools()) {
    const auto it = sources.runs.find(tool.id);
    if (it == sources.runs.end()) continue;
    for (const auto& input : it->second.record.inputs) {
      auto facts = sources.of(input);
      if (facts.coordinates) return std::move(*facts.coordinates);
      // Only a layer that was read can tell that it has no system; one that
      // could not be read leaves the question open.
      read = read || facts.rows.has_value();
    }
  }
  if (read) return text("report.reportbuilder.none_given.5f1e0c");
  return std::nullopt;
}

std::optional<std::string> ReportBuilder::fieldCoordinates(const ReportRun& run, std::string_view xParam,
                                                           std::string_view yParam) {
  const auto x = run.text(xParam), y = run.text(yParam);
  if (!x || !y || x->empty() || y->empty()) return std::nullopt;
  if (toolkit::CoordinateColumns::isCoordinate(*x) && toolkit::CoordinateColumns::isCoordinate(*y)) return std::nullopt;
  // The columns a CSV layer's points were made from carry the layer's system.
  const InputRecord* layer = run.input("layer");
  if (!layer && !run.record.inputs.empty()) layer = &run.record.inputs.front();
  if (layer && layer->csv && layer->csv->x == *x && layer->csv->y == *y) return std::nullopt;
  return text("report.reportbuilder.fields_and_in_their_own.6a2c1f", {{"x", *x}, {"y", *y}});
}

InfoRows ReportBuilder::info(const ReportSources& sources, const InfoRows& rows,
                              const std::vector<std::string>& shown, const Units& units) {
  InfoRows out;
  out.emplace_back(text("report.reportbuilder.date.a520dd"), Fmt::isoDay(sources.date));
  out.emplace_back(text("report.reportbuilder.software.9ee443"), "Kestrow " + sources.software);
  const std::string coordinatesKey = text("report.reportbuilder.coordinates.ca35d4");
  bool coordinates = false;
  for (const auto& row : rows)
    if (!row.second.empty()) {
      out.push_back(row);
      coordinates = coordinates || row.first == coordinatesKey;
    }
  // Distances, windows and buffers are measured in the layers' system, so
  // every report names it, not only the one that reports on coordinates.
  if (!coordinates)
    if (auto system = coordinateSystem(sources); system && !system->empty())
      out.emplace_back(coordinatesKey, std::move(*system));
  if (auto values = settings(sources, shown, units); !values.empty())
    out.emplace_back(text("report.reportbuilder.settings.7c04d9"), std::move(values));
  const auto seeds = randomSeeds(sources);
  if (!seeds.empty()) {
    std::string value;
    for (std::size_t i = 0; i < seeds.size(); ++i) value += (i ? "; " : "") + seeds[i];
    out.emplace_back(text(seeds.size() == 1 ? "report.reportbuilder.random_seed.35b8b4"
                                            : "report.reportbuilder.random_seeds.db1216"),
                     std::move(value));
  }
  return out;
}

const std::string& ReportBuilder::softwareCitation() {
  static const std::string citation =
      "Kestrow: a desktop system for the spatial analysis of stratified heterogeneity.";
  return citation;
}

std::vector<std::string> ReportBuilder::references(const ReportSources& sources) {
  std::vector<std::string> out;
  if (sources.method.citation)
    for (const auto& c : *sources.method.citation)
      // Printed as given: a reader types or searches the DOI as written.
      out.push_back(c.doi ? c.text + " " + std::string(toolkit::DOI::resolver) + *c.doi : c.text);
  out.push_back(softwareCitation());
  return out;
}

// ---- dispatch ----

namespace {

// The folds the last step needs, as each step before it counts the samples:
// a later step that recounts them (after records without y, say) gives the
// limit that holds, and a reader who followed the earlier one would be
// refused.
bool toldFoldsNeeded(const std::string& line) {
  static constexpr std::string_view en = " samples, the cross-validation of the last step needs at least ";
  static constexpr std::string_view zh = " 个样本时，最后一步的交叉验证至少需要 ";
  return (line.starts_with("With ") && line.find(en) != std::string::npos) ||
         (line.starts_with("有 ") && line.find(zh) != std::string::npos);
}

// A later step's sentence on samples or variables the first step named,
// referring to its naming: beside the first step's own sentence it says the
// same fact again.
bool referToFirstStepsNaming(const std::string& line) {
  for (const morvex::first_step_naming::Words& words : morvex::first_step_naming::kAll) {
    for (const std::string_view phrase : {words.en_one, words.en_many, words.zh_one, words.zh_many})
      if (line.find(phrase) != std::string::npos) return true;
  }
  return false;
}

// The selection's warning that its top count takes in every candidate that
// ranks, in either language.
bool toldTopCountTakesAll(const std::string& line) {
  return (line.starts_with("Top variables per resample (") &&
          line.find(") is not below the number of candidates") != std::string::npos) ||
         (line.starts_with("每次重抽样的前列变量数（") && line.find("）不小于") != std::string::npos);
}

// The selection's warning that kept variables are near-copies at the
// samples, of another kept one or of a covariate of the model.
bool toldKeptNearCopies(const std::string& line) {
  return line.starts_with("A selected variable moves with ") || line.starts_with("Selected variables move with ") ||
         line.starts_with("有入选变量在样本上近似复制了");
}

// The claim an English text opens with: its words before the first colon,
// where three words or more stand before it ("E says little on these data:
// at the …"), not a label such as a model's name or a library's ("automap /
// gstat: …"). Empty where the text opens with no claim.
std::string_view englishClaim(std::string_view text) {
  const std::size_t at = text.find(": ");
  if (at == std::string_view::npos) return {};
  const std::string_view claim = text.substr(0, at);
  // A word holds a letter: a slash or a dash between words is none.
  std::size_t words = 0;
  bool inWord = false, lettered = false;
  for (std::size_t i = 0; i <= claim.size(); ++i) {
    const unsigned char c = i < claim.size() ? static_cast<unsigned char>(claim[i]) : ' ';
    if (c == ' ') {
      words += inWord && lettered;
      inWord = lettered = false;
      continue;
    }
    inWord = true;
    lettered = lettered || std::isalpha(c) || c >= 0x80;
  }
  return words >= 3 ? claim : std::string_view();
}

// What the report's own sections say already: each text, and the claim it
// opens with. A run's notice that says one of them again is left out. The
// sections are written in English (ReportText), and a notice's claim is
// read from its English wording whatever the report's language: Chinese
// separates no words by blanks, so reading each language's own text would
// leave out different notices in the two.
struct SaidAlready {
  std::set<std::string, std::less<>> texts, claims;
  explicit SaidAlready(const Report& report) {
    const auto add = [this](const std::string& text) {
      texts.insert(text);
      if (const std::string_view claim = englishClaim(text); !claim.empty()) claims.emplace(claim);
    };
    for (const std::string& t : report.method) add(t);
    for (const std::string& t : report.steps) add(t);
    for (const Report::Block& block : report.results) {
      if (const auto* x = std::get_if<Report::Bullet>(&block)) add(x->text);
      if (const auto* x = std::get_if<Report::Note>(&block)) add(x->text);
    }
  }
  bool operator()(const toolkit::LocalizedText& notice, const std::string& line) const {
    const std::string claim = ReportBuilder::openingClaim(notice);
    return texts.contains(line) || (!claim.empty() && claims.contains(claim));
  }
};

}  // namespace

std::string ReportBuilder::openingClaim(const toolkit::LocalizedText& text) {
  return std::string(englishClaim(text(toolkit::Language::en())));
}

void ReportBuilder::addNotices(const ReportSources& sources, Report& report) {
  std::vector<std::string> notes;
  std::set<std::string> seen;
  bool firstStep = true, firstStepHeld = false;
  // The summary's line on the kept variables says already that the top
  // count takes in every candidate that ranks (unless only one ranks, which
  // it says instead): the notes do not say it again.
  const std::string& id = sources.method.id;
  bool topCountSaid = false;
  // A notice the narrative says already (the bias of E beside its
  // interpretation, say) is said once, where the narrative says it.
  const SaidAlready said(report);
  // So does it of kept near-copies.
  bool nearCopiesSaid = false;
  if (id == "sda" || id == "sdo" || id == "gcf") {
    const Steps steps(sources);
    topCountSaid = steps.saysTopCountTakesAll();
    nearCopiesSaid = steps.saysNearCopies();
  }
  for (const auto& tool : sources.method.runnableTools()) {
    const bool first = std::exchange(firstStep, false);
    const auto it = sources.runs.find(tool.id);
    if (it == sources.runs.end()) continue;
    firstStepHeld = firstStepHeld || first;
    for (const auto& n : it->second.notices()) {
      std::string line = n(ReportText::language());
      if (said(n, line)) continue;
      if (!first && firstStepHeld && referToFirstStepsNaming(line)) continue;
      if (topCountSaid && toldTopCountTakesAll(line)) continue;
      if (nearCopiesSaid && toldKeptNearCopies(line)) continue;
      if (toldFoldsNeeded(line)) {
        std::erase_if(notes, toldFoldsNeeded);
        notes.push_back(std::move(line));
        continue;
      }
      // A toolset's steps repeat a note on the same data; once is enough.
      if (!line.empty() && seen.insert(line).second) notes.push_back(std::move(line));
    }
  }
  if (notes.empty()) return;
  report.results.emplace_back(Report::Heading{text("report.reportbuilder.warnings_and_notes_of_the.5d2e17")});
  for (auto& n : notes) report.results.emplace_back(Report::Note{std::move(n)});
}

Report ReportBuilder::build(const ReportSources& sources) {
  Report report = narrative(sources);
  addNotices(sources, report);
  return report;
}

Report ReportBuilder::narrative(const ReportSources& sources) {
  const std::string& id = sources.method.id;
  // Methods whose narratives are still to come report that they have none.
  const auto none = [&id]() -> Report {
    throw ReportError(toolkit::L("report.reportbuilder.no_report_for.8e2887", {{"id", id}}));
  };
  if (id == "sie") return sie(sources);
  if (id == "gc") return gc(sources);
  if (id == "opgd") return opgd(sources);
  if (id == "dsi") return dsi(sources);
  if (id == "lisp") return lisp(sources);
  if (id == "gos") return gos(sources);
  if (id == "gcf") return gcf(sources);
  if (id == "sda")
    return secondDimension(sources, "SDA", text("report.reportbuilder.second_dimension_of_spatial_association.192043"));
  if (id == "sdo") return secondDimension(sources, "SDO", text("report.reportbuilder.second_dimension_outliers.703936"));
  return none();
}

}  // namespace kestrow::report
