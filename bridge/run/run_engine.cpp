#include "run/run_engine.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "data/gdal_coordinate_provider.h"
#include "toolkit/localized_text.h"
#include "toolkit/run_values.h"
#include "workerclient/bridge_error.h"
#include "toolkit/echoed.h"
#include "run/field_catalog.h"
#include "run/run_chart.h"

namespace kestrow::run {

using data::CRS;
using toolkit::JSONValue;
using toolkit::L;
using toolkit::LocalizedText;
using workerclient::BridgeError;
using workerclient::CoordinateForm;
using workerclient::RunPlan;

namespace {

std::shared_ptr<data::Layer> find(const RunEngine::LayerByID& layers, const std::string& id) {
  const auto it = layers.find(id);
  return it == layers.end() ? nullptr : it->second;
}

std::optional<CRS> layerCRS(const RunEngine::LayerByID& layers, const std::string& id) {
  const auto layer = find(layers, id);
  return layer ? layer->effectiveCRS() : std::nullopt;
}

std::optional<std::string> unitText(const CRS& crs) {
  if (crs.metresPerUnit == 1.0) return "metres";
  if (crs.metresPerUnit == 1000.0) return "km";
  return std::nullopt;
}

LocalizedText systemName(const std::optional<CRS>& crs) {
  return crs ? LocalizedText::same(crs->name) : L("runkit.runengine.none.5b7048");
}

bool hasPrefix(const std::string& text, std::string_view prefix) { return text.starts_with(prefix); }

}  // namespace

RunEngine::Prepared RunEngine::prepare(const toolkit::ToolManifest& tool, const toolkit::ParamValues& values,
                                       const std::vector<std::shared_ptr<data::Layer>>& layers,
                                       const toolkit::LastOutputLookup& lastOutput) const {
  std::optional<CRS> formCRS;
  if (const auto it = values.find(toolkit::computeCRSParam); it != values.end())
    if (const auto* text = it->second.string()) formCRS = CRS::fromUserInput(*text);
  if (formCRS && formCRS->isGeographic) formCRS.reset();

  toolkit::LayerMap infos;
  for (const auto& layer : layers) {
    const auto id = layer->idText();
    infos.insert_or_assign(id, layer->layerInfo(id, formCRS));
  }

  auto plan = RunPlan::make(tool, values, infos, lastOutput);

  LayerByID byID;
  for (const auto& layer : layers) byID.emplace(layer->idText(), layer);
  // The worker computes on the bytes the map shows, or not at all: shapes
  // and points are read from the files again below.
  std::vector<std::pair<std::shared_ptr<data::Layer>, data::SourceIdentity>> checked;
  for (const auto& input : plan.inputs) {
    const auto layer = find(byID, input.layerID);
    if (!layer) continue;
    if (auto now = data::SourceIdentity::requireUnchanged(*layer)) checked.emplace_back(layer, std::move(*now));
  }

  {
    std::vector<std::shared_ptr<data::Layer>> measured;
    for (const auto& input : plan.inputs)
      if (!input.geometryLike && !input.coordinateFields)
        if (auto layer = find(byID, input.layerID)) measured.push_back(std::move(layer));
    requireMeasurableSystems(tool.id, measured);
  }
  if (hasPrefix(tool.id, "sda.") || hasPrefix(tool.id, "sdo.")) {
    addCandidateCovariates(plan, byID);
    addLeftOutReach(plan, byID);
  }

  const auto computation = computeCRS(plan, byID);

  // One provider for the whole run, so each layer's conversions are made once.
  const data::GDALCoordinateProvider provider(byID, computation);
  std::vector<workerclient::BridgeTable> tables;
  tables.reserve(plan.inputs.size());
  for (const auto& input : plan.inputs) {
    const auto layer = find(byID, input.layerID);
    if (!layer) throw BridgeError(L("runkit.runengine.the_chosen_layer_is_gone.e97728"));
    auto table = layer->bridgeTable(input.table, input.fields, input.categorical);
    const auto own = layer->effectiveCRS();
    const bool geometryOnly = input.geometryLike && !computation && own && own->isGeographic;
    if (!geometryOnly) table = input.addingCoordinates(table, provider);
    table = input.addingGeometry(table, provider);
    tables.push_back(std::move(table));
  }
  for (const auto& [layer, now] : checked) data::SourceIdentity::requireHeldTo(now, *layer);

  toolkit::ParamValues extra;
  if (tool.geometry.value_or(false) || tool.coords == toolkit::CoordsRequirement::native) {
    JSONValue::Array geographic;
    for (const auto& input : plan.inputs) {
      const auto crs = layerCRS(byID, input.layerID);
      if (crs && crs->isGeographic) geographic.emplace_back(input.table);
    }
    if (!geographic.empty()) extra.insert_or_assign("_geographic", JSONValue::array(std::move(geographic)));
    // The unit of the first coordinate layer, for the worker's messages about
    // distances in the coordinates' own unit ("within 250 m").
    if (tool.coords == toolkit::CoordsRequirement::native) {
      const auto first = std::find_if(plan.inputs.begin(), plan.inputs.end(),
                                      [](const RunPlan::Input& i) { return !i.geometryLike; });
      if (first != plan.inputs.end()) {
        const auto crs = layerCRS(byID, first->layerID);
        if (const auto unit = crs && !crs->isGeographic ? unitText(*crs) : std::nullopt)
          extra.insert_or_assign("_units", JSONValue(*unit));
      }
    }
    // Radii the user left to the default are made from the samples' spread,
    // not typed: the worker's advice on them must not send the user to check
    // what they never gave.
    if (hasPrefix(tool.id, "sdo.")) {
      const toolkit::Param* buffers = tool.param("buffers");
      const auto given = values.find("buffers");
      if (buffers && buffers->default_ && buffers->default_->isFunction() &&
          (given == values.end() || given->second.isNull()) && plan.params.contains("buffers"))
        extra.insert_or_assign("_default_buffers", JSONValue(true));
    }
  }
  if (madeDefaultLevels(plan)) extra.insert_or_assign("_default_quantiles", JSONValue(true));

  std::optional<CRS> chartCRS;
  if (const auto it = plan.params.find("map_units");
      it != plan.params.end() && it->second.string() && *it->second.string() == "auto") {
    const auto first = std::find_if(plan.inputs.begin(), plan.inputs.end(), [](const RunPlan::Input& i) {
      return !i.geometryLike && (i.coordinates || i.geometry);
    });
    if (first != plan.inputs.end()) {
      const auto crs = layerCRS(byID, first->layerID);
      if (const auto units = mapUnits(first->coordinates, crs, computation)) {
        extra.insert_or_assign("map_units", JSONValue(*units));
        chartCRS = mapCRS(first->coordinates, crs, computation);
      }
    }
  }

  std::string workerParams = plan.paramsJSON;
  if (!extra.empty()) {
    auto params = RunPlan::engineOnly(plan.params, tool);
    for (auto& [name, value] : extra) params.insert_or_assign(name, std::move(value));
    workerParams = JSONValue(std::move(params)).jsonText();
  }

  return Prepared{tool, values, std::move(plan), std::move(byID), std::move(tables), std::move(workerParams),
                  std::move(chartCRS)};
}

bool RunEngine::madeDefaultLevels(const RunPlan& plan) {
  // The field step of sda writes its default quantile levels as their
  // variables' names give them (0.3, where R's seq holds
  // 0.30000000000000004); the step that computes them again is told, from
  // the record of the run that wrote the catalogue, to read them back as
  // those levels.
  const auto catalog = plan.params.find("catalog");
  if (catalog == plan.params.end() || !catalog->second.string()) return false;
  const auto record = RunChart::recordBeside(std::filesystem::path(*catalog->second.string()));
  if (!record || record->tool.id != "sda.field") return false;
  const auto given = record->params.find("quantiles");
  return given == record->params.end() || given->second.isNull();
}

void RunEngine::requireMeasurableSystems(std::string_view toolID,
                                         const std::vector<std::shared_ptr<data::Layer>>& layers) {
  // sdo and gcf measure samples and grid in one coordinate system without
  // reprojecting either: a grid in degrees beside samples in metres matches
  // nothing, so it is refused, naming both systems, before any work.
  const bool sdo = toolID.starts_with("sdo.");
  if (!sdo && !toolID.starts_with("gcf.")) return;
  requireSameCRS(layers);
  // They measure their radii, blocks, neighbours and outliers in the layers'
  // own unit: a layer in longitude and latitude is refused, by the name the
  // user sees in the map's list (the worker knows only the form's input ids).
  for (const auto& layer : layers)
    if (const auto crs = layer->effectiveCRS(); crs && crs->isGeographic)
      throw BridgeError(L(sdo ? "runkit.runengine.layer_is_in_longitude_and_latitude.7d41a2"
                              : "runkit.runengine.layer_is_in_longitude_and_latitude_gcf.3b9e50",
                          {{"name", toolkit::echoed(layer->name())}}));
}

void RunEngine::requireSameCRS(const std::vector<std::shared_ptr<data::Layer>>& layers) {
  if (layers.size() < 2) return;
  const auto first = layers.front()->effectiveCRS();
  for (std::size_t i = 1; i < layers.size(); ++i) {
    const auto other = layers[i]->effectiveCRS();
    const bool same = (!first && !other) || (first && other && first->isSame(*other));
    if (same) continue;
    throw BridgeError(L("runkit.runengine.and_must_have_the_same.50555b", {{"name", toolkit::echoed(layers.front()->name())},
                                                                           {"name2", toolkit::echoed(layers[i]->name())},
                                                                           {"a", systemName(first)},
                                                                           {"b", systemName(other)}}));
  }
}

std::optional<RunEngine::CatalogueBeside> RunEngine::catalogueBeside(RunPlan& plan, const LayerByID& layers,
                                                                     std::string_view table) {
  const auto input = std::find_if(plan.inputs.begin(), plan.inputs.end(),
                                  [&](const RunPlan::Input& i) { return i.table == table; });
  if (input == plan.inputs.end()) return std::nullopt;
  const auto layer = find(layers, input->layerID);
  auto data = layer ? layer->vector() : nullptr;
  if (!data) return std::nullopt;
  const auto catalog = plan.params.find("catalog");
  if (catalog == plan.params.end() || !catalog->second.string()) return std::nullopt;
  try {
    // The table reader refuses anything but a regular file of bounded size:
    // a FIFO or a device named there never blocks the command.
    return CatalogueBeside{&*input, std::move(data), CSVTable(std::filesystem::path(*catalog->second.string()))};
  } catch (...) {
    return std::nullopt;  // an unreadable catalogue adds nothing and reports nothing
  }
}

void RunEngine::addCandidateCovariates(RunPlan& plan, const LayerByID& layers) {
  const auto candidates = plan.params.find("candidates");
  if (candidates == plan.params.end()) return;
  const auto chosen = candidates->second.strings();
  if (!chosen) return;
  const auto grid = catalogueBeside(plan, layers, "grid");
  if (!grid) return;
  for (std::size_t i = 0; i < grid->catalogue.rowCount(); ++i) {
    const auto feature = grid->catalogue.cell(i, "feature");
    const auto field = grid->catalogue.cell(i, "group");
    if (!feature || !field || std::find(chosen->begin(), chosen->end(), *feature) == chosen->end()) continue;
    if (!grid->data->fieldIndex(*field)) continue;
    auto& fields = grid->input->fields;
    if (std::find(fields.begin(), fields.end(), *field) == fields.end()) fields.emplace_back(*field);
  }
}

void RunEngine::addLeftOutReach(RunPlan& plan, const LayerByID& layers) {
  const auto samples = catalogueBeside(plan, layers, "samples");
  if (!samples) return;
  std::vector<std::string> covariates;
  if (const auto it = plan.params.find("covariates"); it != plan.params.end())
    covariates = it->second.strings().value_or(std::vector<std::string>{});
  const auto rows = everyGeneratedLeftOut(samples->catalogue, covariates);
  if (!rows) return;
  auto& fields = samples->input->fields;
  for (const std::size_t i : *rows)
    if (const auto feature = samples->catalogue.cell(i, "feature"))
      if (samples->data->fieldIndex(*feature) &&
          std::find(fields.begin(), fields.end(), *feature) == fields.end())
        fields.emplace_back(*feature);
}

std::optional<CRS> RunEngine::computeCRS(const RunPlan& plan, const LayerByID& inputs) {
  const auto it = plan.params.find(toolkit::computeCRSParam);
  if (it == plan.params.end() || !it->second.string()) return std::nullopt;
  const auto& text = *it->second.string();
  const auto crs = CRS::fromUserInput(text);
  if (!crs) throw BridgeError(L("runkit.runengine.unknown_coordinate_system_for_computing.6597d2", {{"s", text}}));
  if (crs->isGeographic)
    throw BridgeError(L("runkit.runengine.the_coordinate_system_for_computing.fbd779", {{"label", crs->label()}}));
  for (const auto& input : plan.inputs) {
    if (input.geometryLike) continue;
    const auto layer = find(inputs, input.layerID);
    if (!layer) continue;
    const auto own = layer->effectiveCRS();
    if (!own || own->isGeographic || crs->isSame(*own)) continue;
    throw BridgeError(L("runkit.runengine.is_in_and_the_coordinate.3114d3",
                        {{"name", toolkit::echoed(layer->name())}, {"label", own->label()}, {"label2", crs->label()}}));
  }
  return crs;
}

std::optional<std::string> RunEngine::mapUnits(std::optional<CoordinateForm> form, const std::optional<CRS>& crs,
                                               const std::optional<CRS>& displayCRS) {
  if (!crs) return std::nullopt;
  switch (form.value_or(CoordinateForm::native)) {
    case CoordinateForm::lonlat:
      return "degrees";
    case CoordinateForm::projectedKm:
      return "km";
    case CoordinateForm::native:
      return crs->isGeographic ? std::optional<std::string>("degrees") : unitText(*crs);
    case CoordinateForm::projected:
      if (!crs->isGeographic) return unitText(*crs);
      return displayCRS ? unitText(*displayCRS) : std::nullopt;
  }
  return std::nullopt;
}

std::optional<CRS> RunEngine::mapCRS(std::optional<CoordinateForm> form, const std::optional<CRS>& crs,
                                     const std::optional<CRS>& displayCRS) {
  if (!crs) return std::nullopt;
  switch (form.value_or(CoordinateForm::native)) {
    case CoordinateForm::lonlat:
      return CRS::fromUserInput("EPSG:4326");
    case CoordinateForm::projected:
    case CoordinateForm::projectedKm:
      return crs->isGeographic ? displayCRS : crs;
    case CoordinateForm::native:
      return crs;
  }
  return crs;
}

}  // namespace kestrow::run
