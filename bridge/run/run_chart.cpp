#include "run/run_chart.h"

#include <algorithm>
#include <ios>

#include "charts/display_name.h"
#include "data/data_source.h"
#include "data/field_codes.h"
#include "data/layer.h"
#include "data/map_display.h"
#include "project/document.h"
#include "project/project_bundle.h"
#include "project/project_error.h"
#include "run/run_engine.h"
#include "run/tool_catalog.h"
#include "toolkit/json_coding.h"
#include "toolkit/layer_info.h"
#include "toolkit/paths.h"
#include "toolkit/run_values.h"

namespace kestrow::run::RunChart {

using data::CRS;
using toolkit::JSONValue;
using workerclient::CoordinateForm;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kNoteBytes = 4'000'000;

bool namesCoordinate(const JSONValue& value) {
  if (const auto* text = value.string()) return toolkit::CoordinateColumns::isCoordinate(*text);
  if (const auto list = value.strings())
    for (const auto& name : *list)
      if (toolkit::CoordinateColumns::isCoordinate(name)) return true;
  return false;
}

std::optional<CoordinateForm> formOf(const toolkit::ToolManifest& tool, const project::RunRecord& record,
                                     const std::string& layerParam) {
  using toolkit::CoordsRequirement;
  switch (tool.coords.value_or(CoordsRequirement::none)) {
    case CoordsRequirement::native:
      return CoordinateForm::native;
    case CoordsRequirement::lonlat:
      return CoordinateForm::lonlat;
    case CoordsRequirement::projected:
      return CoordinateForm::projected;
    case CoordsRequirement::projectedKm:
      return CoordinateForm::projectedKm;
    case CoordsRequirement::none:
      break;
  }
  for (const auto& p : tool.params.value_or(std::vector<toolkit::Param>{})) {
    if (p.of != layerParam) continue;
    const auto it = record.params.find(p.id);
    if (it != record.params.end() && namesCoordinate(it->second)) return CoordinateForm::native;
  }
  return std::nullopt;
}

std::optional<CRS> inputCRS(const project::InputRecord& input, const fs::path& project) {
  if (input.csv && !input.csv->x.empty()) {
    if (input.csv->crs.empty()) return std::nullopt;
    return CRS::fromUserInput(input.csv->crs);
  }
  // A recorded path is opened only when it names a plain file: no GDAL
  // virtual file and no URL, whatever the record says.
  std::string file;
  try {
    file = project::ProjectBundle(project).dataSourcePath(input.path);
  } catch (const project::ProjectError&) {
    return std::nullopt;
  }
  return data::DataSource::fileCRS(file, input.sublayer);
}

}  // namespace

std::string readChart(const fs::path& file) {
  // A run's charts lie in its "outputs" folder. The file is checked as it is
  // opened, at every reading: a link put in its place after the run folder
  // was listed must not lead out of it.
  return toolkit::readNamedFile(file, maxChartBytes, "cannot read the chart", file.parent_path().parent_path());
}

std::optional<project::RunRecord> recordBeside(const fs::path& file) {
  const fs::path record = file.parent_path().parent_path() / "run.json";
  std::error_code ec;
  if (!fs::is_regular_file(record, ec)) return std::nullopt;
  try {
    return project::RunRecord::fromJSON(project::readDocument(record));
  } catch (...) {
    return std::nullopt;
  }
}

charts::ChartSpec load(const fs::path& file) {
  std::string bytes;
  try {
    bytes = readChart(file);
  } catch (const fs::filesystem_error&) {
    throw std::ios_base::failure("cannot read " + file.string());
  }
  return ofItsRun(charts::ChartSpec::decode(bytes), file);
}

charts::ChartSpec ofItsRun(charts::ChartSpec spec, const fs::path& file) {
  // An unreadable record leaves the chart as stored.
  const std::optional<project::RunRecord> record = recordBeside(file);
  if (!record) return spec;
  spec.fieldCodes = fieldCodes(*record);
  if (!spec.lacksMapCRS()) return spec;
  const auto tool = ToolCatalog::tool(record->tool.id);
  if (!tool) return spec;
  const fs::path runFolder = file.parent_path().parent_path();
  const auto crs = mapCRS(*record, *tool, runFolder.parent_path().parent_path());
  if (!crs) return spec;
  return spec.withMapCRS(data::MapDisplay::text(*crs));
}

charts::ChartSpec shown(const charts::ChartSpec& spec, const std::optional<CRS>& display) {
  return data::MapDisplay::project(spec, data::MapDisplay::chartCRS(display));
}

namespace {

struct MappedInput {
  std::optional<CoordinateForm> form;
  std::optional<CRS> layer;
  std::optional<CRS> computation;
};

// The layer input whose coordinates a run with automatic map units mapped.
std::optional<MappedInput> mappedInput(const project::RunRecord& record, const toolkit::ToolManifest& tool,
                                       const fs::path& project) {
  const auto units = record.params.find("map_units");
  if (units == record.params.end() || !units->second.string() || *units->second.string() != "auto")
    return std::nullopt;
  for (const auto& p : tool.params.value_or(std::vector<toolkit::Param>{})) {
    if (p.type != toolkit::ParamType::layer || p.geometryIn) continue;
    const auto input = std::find_if(record.inputs.begin(), record.inputs.end(),
                                    [&](const project::InputRecord& i) { return i.param == p.id; });
    if (input == record.inputs.end()) continue;
    const auto form = formOf(tool, record, p.id);
    if (!form && !tool.geometry.value_or(false)) continue;

    MappedInput mapped{form, inputCRS(*input, project), std::nullopt};
    if (const auto it = record.params.find(toolkit::computeCRSParam); it != record.params.end())
      if (const auto* text = it->second.string()) mapped.computation = CRS::fromUserInput(*text);
    if (!RunEngine::mapUnits(mapped.form, mapped.layer, mapped.computation)) return std::nullopt;
    return mapped;
  }
  return std::nullopt;
}

}  // namespace

std::optional<CRS> mapCRS(const project::RunRecord& record, const toolkit::ToolManifest& tool,
                          const fs::path& project) {
  const std::optional<MappedInput> mapped = mappedInput(record, tool, project);
  if (!mapped) return std::nullopt;
  return RunEngine::mapCRS(mapped->form, mapped->layer, mapped->computation);
}

std::optional<CRS> layerCRSOf(const fs::path& file) {
  const std::optional<project::RunRecord> record = recordBeside(file);
  if (!record) return std::nullopt;
  const auto tool = ToolCatalog::tool(record->tool.id);
  if (!tool) return std::nullopt;
  const fs::path runFolder = file.parent_path().parent_path();
  const std::optional<MappedInput> mapped = mappedInput(*record, *tool, runFolder.parent_path().parent_path());
  return mapped ? mapped->layer : std::nullopt;
}

std::optional<toolkit::LocalizedText> largeMapNote(const std::vector<std::string>& charts) {
  std::vector<charts::ChartSpec> kept;
  for (const auto& text : charts) {
    if (text.size() < kNoteBytes) continue;
    try {
      kept.push_back(charts::ChartSpec::decode(text));
    } catch (...) {
      // a text that does not decode is left out
    }
  }
  if (kept.empty()) return std::nullopt;
  return charts::ChartSpec::largeMapNote(kept);
}

namespace {

// Whether a record's codes were written before a shortened name was marked:
// one of them is a long field's first 20 characters alone.
bool codedUnmarked(const std::vector<std::string>& fields, const std::vector<std::string>& codes) {
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (charts::DisplayName::longerThan(fields[i], charts::DisplayName::limit) &&
        codes[i] == charts::DisplayName::cut(fields[i]) && codes[i] != charts::DisplayName::abbreviated(fields[i]))
      return true;
  return false;
}

// An input's fields to their codes as the run read them; over its fields
// alone in records written before the codes were kept or marked.
std::map<std::string, std::string> inputCodes(const project::InputRecord& input) {
  if (!input.fields) return {};
  if (!input.codes || input.codes->size() != input.fields->size() || codedUnmarked(*input.fields, *input.codes))
    return data::fieldCodes(*input.fields);
  std::map<std::string, std::string> out;
  for (std::size_t i = 0; i < input.fields->size(); ++i) out.emplace((*input.fields)[i], (*input.codes)[i]);
  return out;
}

}  // namespace

std::map<std::string, std::string> fieldCodes(const project::RunRecord& record) {
  std::map<std::string, std::string> codes;
  for (const project::InputRecord& input : record.inputs) codes.merge(inputCodes(input));
  return codes;
}

std::map<std::string, std::string> layerFieldCodes(const data::Layer& layer) {
  std::vector<std::string> names;
  if (const auto vector = layer.vector()) {
    names.reserve(vector->fields().size());
    for (const data::Field& f : vector->fields()) names.push_back(f.name);
  }
  std::vector<std::map<std::string, std::string>> sources;
  if (layer.derived)
    if (const std::optional<project::RunRecord> record = recordBeside(layer.source()))
      for (const project::InputRecord& input : record->inputs) sources.push_back(inputCodes(input));
  return data::fieldCodes(names, sources);
}

}  // namespace kestrow::run::RunChart
