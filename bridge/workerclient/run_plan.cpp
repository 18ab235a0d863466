/*
 * Turns a tool's manifest, the user's values and the known layers into a plan for one run: the
 * parameters, their JSON text, one input for each layer parameter with a value, and the warnings.
 * RunPlan::make resolves and validates the values first and throws a BridgeError before building
 * anything from values that fail. Each Input records what its table must carry, and
 * addingCoordinates and addingGeometry later append those columns to a table with the help of a
 * provider. These two return a new table and leave the given one as it is.
 */
#include "workerclient/run_plan.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include "toolkit/layer_info.h"
#include "toolkit/number_list.h"
#include "toolkit/run_values.h"
#include "toolkit/validation_report.h"
#include "workerclient/decimal.h"
#include "workerclient/hashing.h"
#include "toolkit/echoed.h"

namespace kestrow::workerclient {

using toolkit::CoordinateColumns;
using toolkit::CoordsRequirement;
using toolkit::JSONValue;
using toolkit::L;
using toolkit::LayerMap;
using toolkit::Param;
using toolkit::ParamType;
using toolkit::ParamValues;
using toolkit::ToolManifest;
using toolkit::ValidationIssue;

// These texts and fromRawValue must stay exact inverses, so a new form needs a line in both. The
// return after the switch serves a value outside the enumeration.
std::string_view CoordinateForms::rawValue(CoordinateForm f) {
  switch (f) {
    case CoordinateForm::native:
      return "native";
    case CoordinateForm::lonlat:
      return "lonlat";
    case CoordinateForm::projected:
      return "projected";
    case CoordinateForm::projectedKm:
      return "projected-km";
  }
  return "native";
}

// The match is exact and case-sensitive; "Native" or an empty text gives no form.
std::optional<CoordinateForm> CoordinateForms::fromRawValue(std::string_view text) {
  if (text == "native") return CoordinateForm::native;
  if (text == "lonlat") return CoordinateForm::lonlat;
  if (text == "projected") return CoordinateForm::projected;
  if (text == "projected-km") return CoordinateForm::projectedKm;
  return std::nullopt;
}

// This version refuses every request; coordinates from named fields need a provider with an answer
// of its own.
LayerCoordinates LayerCoordinateProvider::values(const std::string&, const std::string&, const std::string&) const {
  throw BridgeError(L("datakit.layerinputs.unknown_layer.0f6526"));
}

LayerGeometries LayerGeometryProvider::geometry(const std::string& layerID, const std::string&,
                                                std::optional<CoordinateForm>) const {
  // The reference layer and the form are ignored here, so the result is whatever the one-argument
  // call gives for the layer.
  return geometry(layerID);
}

namespace {

const std::vector<Param>& paramsOf(const ToolManifest& m) {
  // Static, so that the returned reference stays valid for a manifest without parameters.
  static const std::vector<Param> none;
  return m.params ? *m.params : none;
}

// Null both for a missing id and for a value that is not text. The pointer is for use while the
// map stays unchanged.
const std::string* textValue(const ParamValues& values, const std::string& id) {
  auto it = values.find(id);
  return it == values.end() ? nullptr : it->second.string();
}

bool contains(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// A tool that states no requirement and one that states none both give no form; make may still
// choose native for them.
std::optional<CoordinateForm> formOf(std::optional<CoordsRequirement> coords) {
  if (!coords) return std::nullopt;
  switch (*coords) {
    case CoordsRequirement::native:
      return CoordinateForm::native;
    case CoordsRequirement::lonlat:
      return CoordinateForm::lonlat;
    case CoordsRequirement::projected:
      return CoordinateForm::projected;
    case CoordsRequirement::projectedKm:
      return CoordinateForm::projectedKm;
    case CoordsRequirement::none:
      return std::nullopt;
  }
  return std::nullopt;
}

BridgeTable withCoordinates(const BridgeTable& table, const LayerCoordinates& xy) {
  // Rows are matched by position alone, so both lists must have one entry per row: a table of 100
  // rows with 99 values of x throws.
  if (static_cast<int64_t>(xy.x.size()) != table.rowCount || static_cast<int64_t>(xy.y.size()) != table.rowCount) {
    throw BridgeError(L("morvexbridgecore.runplan.the_layer_has_coordinates_for.ec0558",
                        {{"count", decimal(static_cast<int64_t>(xy.x.size()))}, {"rowCount", decimal(table.rowCount)}}));
  }
  auto column = [](std::string_view name, const std::vector<double>& v) {
    std::vector<std::optional<double>> values;
    values.reserve(v.size());
    // NaN marks a feature without a coordinate and is sent as a missing value.
    for (double d : v) values.push_back(std::isnan(d) ? std::nullopt : std::optional<double>(d));
    return BridgeColumn::numeric(std::string(name), values);
  };
  std::vector<BridgeColumn> columns;
  columns.reserve(table.columns.size() + 2);
  for (const auto& c : table.columns) {
    // Columns that already bear a coordinate name are dropped, so the pair appended below is the
    // only one with these names.
    if (!CoordinateColumns::isCoordinate(c.name)) columns.push_back(c);
  }
  columns.push_back(column(CoordinateColumns::x, xy.x));
  columns.push_back(column(CoordinateColumns::y, xy.y));
  return BridgeTable(table.name, std::move(columns), table.rowCount);
}

}  // namespace

// Three cases: no form asks for nothing and returns the table unchanged; named fields, set by make
// for table layers, are read through provider.values; otherwise the provider gives the layer's
// coordinates in the wanted form.
BridgeTable RunPlan::Input::addingCoordinates(const BridgeTable& table, const LayerCoordinateProvider& provider) const {
  if (!coordinates) return table;
  if (coordinateFields) return addingCoordinates(table, coordinateFields->x, coordinateFields->y, provider);
  return withCoordinates(table, provider.coordinates(layerID, *coordinates));
}

BridgeTable RunPlan::Input::addingCoordinates(const BridgeTable& table, const std::string& x, const std::string& y,
                                              const LayerCoordinateProvider& provider) const {
  return withCoordinates(table, provider.values(layerID, x, y));
}

BridgeTable RunPlan::Input::addingGeometry(const BridgeTable& table, const LayerGeometryProvider& provider) const {
  if (!geometry) return table;
  // The geometry needs the longer call when it must follow another layer or a form other than
  // native. With lonlat and no reference layer, the layer itself is passed as the reference.
  const bool transformed = geometryLike.has_value() || (coordinates && *coordinates != CoordinateForm::native);
  LayerGeometries texts =
      transformed ? provider.geometry(layerID, geometryLike.value_or(layerID), coordinates) : provider.geometry(layerID);
  // A provider may have no geometry to give; the table then goes on without the column.
  if (!texts) return table;
  if (static_cast<int64_t>(texts->size()) != table.rowCount) {
    throw BridgeError(L("morvexbridgecore.runplan.the_layer_has_geometries_for.16c607",
                        {{"count", decimal(static_cast<int64_t>(texts->size()))}, {"rowCount", decimal(table.rowCount)}}));
  }
  std::vector<BridgeColumn> columns = table.columns;
  columns.push_back(BridgeColumn::strings(std::string(CoordinateColumns::geometry), std::move(*texts)));
  return BridgeTable(table.name, std::move(columns), table.rowCount);
}

// Drops the parameters that are marked for geographic layers or for tables, which serve the
// preparation of the inputs and are not part of the JSON text. A key the manifest does not know is
// kept.
ParamValues RunPlan::engineOnly(const ParamValues& values, const ToolManifest& tool) {
  ParamValues out;
  for (const auto& [key, value] : values) {
    if (const Param* p = tool.param(key)) {
      if (p->whenGeographic.value_or(false)) continue;
      if (p->whenTable && *p->whenTable) continue;
    }
    out.emplace(key, value);
  }
  return out;
}

// The steps depend on one another: hide, resolve again, validate, copy the parameters, build the
// inputs from them, share fields between the inputs, then write the JSON. An error at any step
// leaves no partial plan.
RunPlan RunPlan::make(const ToolManifest& tool, const ParamValues& values, const LayerMap& layers,
                      const toolkit::LastOutputLookup& lastOutput) {
  if (tool.tools || !tool.engine) {
    throw BridgeError(L("morvexbridgecore.runplan.is_a_toolset_run_one.b1b678", {{"id", tool.id}}));
  }
  const std::vector<Param>& params = paramsOf(tool);

  // The first resolution only decides what is hidden; a hidden parameter then
  // takes what the second resolution gives it, usually its default.
  const ParamValues resolved = tool.resolve(values, layers, lastOutput);
  const bool needsCRS = tool.needsComputeCRS(resolved, layers);
  // Follows p.of to the layer parameter, its value to a layer id, and that id to the layer. A gap
  // anywhere on the way counts as not a table.
  auto layerIsTable = [&](const Param& p) {
    if (!p.of) return false;
    const std::string* id = textValue(resolved, *p.of);
    if (!id) return false;
    auto it = layers.find(*id);
    return it != layers.end() && it->second.geometry == toolkit::GeometryKind::table;
  };
  ParamValues reduced = values;
  for (const Param& p : params) {
    // A parameter is hidden by its visibility rule, when it is for geographic layers and no
    // computing system is needed, or when it is for tables and its layer is none. So a field
    // chosen for a table earlier is dropped once the user switches to a point layer.
    const bool hidden = !tool.isVisible(p, resolved) || (p.whenGeographic.value_or(false) && !needsCRS) ||
                        (p.whenTable.value_or(false) && !layerIsTable(p));
    if (hidden) reduced.erase(p.id);
  }
  const ParamValues finalValues = tool.resolve(reduced, layers, lastOutput);

  // Validation sees the final values, so a value removed as hidden cannot cause an error.
  const std::vector<ValidationIssue> issues = toolkit::validate(tool, finalValues, layers);
  const std::vector<ValidationIssue> failures = toolkit::errors(issues);
  if (!failures.empty()) {
    std::string en, zh;
    // All failures go into one exception, one per line in both languages, so the user can mend
    // them together.
    for (std::size_t i = 0; i < failures.size(); ++i) {
      if (i > 0) {
        en += '\n';
        zh += '\n';
      }
      en += failures[i].message.en();
      zh += failures[i].message.zh();
    }
    throw BridgeError(std::move(en), std::move(zh));
  }

  RunPlan plan;
  plan.tool = tool.id;
  plan.engine = *tool.engine;

  for (const Param& p : params) {
    auto it = finalValues.find(p.id);
    if (it == finalValues.end() || it->second.isNull()) continue;
    if (p.type == ParamType::layer) {
      // The layer's id is replaced by the parameter's own id, which is also the name of the
      // input's table. A parameter "points" set to layer "L7" is sent as "points", and "L7" lives
      // on in Input::layerID. Code below that needs the real id must therefore read finalValues.
      plan.params.insert_or_assign(p.id, JSONValue(p.id));
    } else if (p.type == ParamType::numberList && it->second.string()) {
      JSONValue::Array numbers;
      for (double x : toolkit::NumberList::parse(*it->second.string())) numbers.emplace_back(x);
      plan.params.insert_or_assign(p.id, JSONValue(std::move(numbers)));
    } else {
      plan.params.insert_or_assign(p.id, it->second);
    }
  }

  for (const Param& P : params) {
    // plan.params must be filled by now: a layer parameter left empty is absent from it and gets
    // no input.
    if (P.type != ParamType::layer || !plan.params.contains(P.id)) continue;
    const std::string* layerID = textValue(finalValues, P.id);
    if (!layerID) continue;
    auto known = layers.find(*layerID);
    // Null for a layer that is not in the map; the input is still made, but the checks that need
    // the layer's fields or kind are passed over.
    const toolkit::LayerInfo* layer = known == layers.end() ? nullptr : &known->second;

    Input input;
    input.table = P.id;
    input.layerID = *layerID;
    std::set<std::string> categoricalNames, otherNames;
    bool usesCoordinates = false;
    // Coordinate parameters that name fields repeating the features' own
    // x and y place the points where the layer's system does, so the maps
    // of the run are maps of the layer as where the geometry is named.
    bool fieldsLocate = false, fieldsElsewhere = false;
    for (const Param& Q : params) {
      // Picks the parameters that choose fields of this layer. Those meant for tables wait for the
      // coordinate step further down.
      if (Q.of != P.id || !plan.params.contains(Q.id) || Q.whenTable.value_or(false)) continue;
      const JSONValue& v = plan.params.at(Q.id);
      std::vector<std::string> names;
      if (Q.type == ParamType::field) {
        if (const std::string* s = v.string()) names.push_back(*s);
      } else if (auto list = v.strings()) {
        names = std::move(*list);
      }
      for (const auto& name : names) {
        (Q.kind == toolkit::FieldKind::categorical ? categoricalNames : otherNames).insert(name);
        // Coordinate names are not ordinary fields: they ask for coordinates, which
        // addingCoordinates appends, and so stay out of input.fields.
        if (CoordinateColumns::isCoordinate(name)) {
          usesCoordinates = true;
          continue;
        }
        if (Q.coordinate) {
          // Without a known layer nothing can be shown to locate the features, so the name counts
          // as elsewhere.
          const bool locates = layer && std::any_of(layer->fields.begin(), layer->fields.end(), [&](const auto& f) {
                                 return f.name == name && f.locatesFeatures;
                               });
          (locates ? fieldsLocate : fieldsElsewhere) = true;
        }
        // Keeps the order of first use, with each name once.
        if (!contains(input.fields, name)) input.fields.push_back(name);
      }
    }
    // The tool's own requirement comes first. Without one, native is chosen if a coordinate column
    // is used or if every coordinate parameter's field locates the features; an x that does and a
    // y that does not leave the form unset.
    input.coordinates = formOf(tool.coords);
    if (!input.coordinates && (usesCoordinates || (fieldsLocate && !fieldsElsewhere)))
      input.coordinates = CoordinateForm::native;

    // A table has no geometry to take x and y from, so two of its fields must supply them, named
    // by the parameters meant for tables.
    if (input.coordinates && layer && layer->geometry == toolkit::GeometryKind::table) {
      const Param* xParam = nullptr;
      const Param* yParam = nullptr;
      bool tableFields = false;
      for (const Param& R : params) {
        if (R.of != P.id || !R.whenTable.value_or(false)) continue;
        tableFields = true;
        // The first parameter for each axis wins; later ones are ignored.
        if (R.coordinate == toolkit::CoordinateAxis::x && !xParam) xParam = &R;
        if (R.coordinate == toolkit::CoordinateAxis::y && !yParam) yParam = &R;
      }
      // If the tool offers no such parameters, the input keeps its form without named fields. If
      // it does, both axes must have a value, or the run stops here.
      if (tableFields) {
        const std::string* x = xParam ? textValue(plan.params, xParam->id) : nullptr;
        const std::string* y = yParam ? textValue(plan.params, yParam->id) : nullptr;
        if (!x || !y) {
          throw BridgeError(L("morvexbridgecore.runplan.is_a_table_choose_the.c0a1b5", {{"name", toolkit::echoed(layer->name)}}));
        }
        input.coordinateFields = CoordinateFields{*x, *y};
      }
    }

    // Geometry is sent when this parameter asks for it or when the tool asks for it on every
    // input.
    input.geometry = P.geometryIn.has_value() || tool.geometry.value_or(false);
    if (P.geometryIn) {
      // Read from finalValues, since plan.params holds the parameter's id in place of the layer's.
      if (const std::string* like = textValue(finalValues, *P.geometryIn)) input.geometryLike = *like;
    }
    for (const auto& name : categoricalNames) {
      // A field counts as categorical if all its uses are: one chosen both as a group and as a
      // number is left out of the set.
      if (!otherNames.contains(name)) input.categorical.insert(name);
    }
    plan.inputs.push_back(std::move(input));
  }

  // A field one input sends is also sent by every other input whose layer has
  // it, so the worker can join the tables on shared fields.
  for (Input& i : plan.inputs) {
    // An input whose layer is not in the map gains no fields, because what the layer has cannot be
    // checked.
    auto known = layers.find(i.layerID);
    if (known == layers.end()) continue;
    const toolkit::LayerInfo& layer = known->second;
    for (const Input& k : plan.inputs) {
      if (k.table == i.table) continue;
      for (std::size_t f = 0; f < k.fields.size(); ++f) {
        const std::string name = k.fields[f];
        // Skipping names already there keeps each field once, even when several inputs share it.
        // If one input sends "zone" and this layer has "zone" too, it is added here at the end; if
        // the layer lacks it, nothing changes.
        if (contains(i.fields, name)) continue;
        const bool present = std::any_of(layer.fields.begin(), layer.fields.end(),
                                         [&](const toolkit::FieldInfo& fi) { return fi.name == name; });
        if (present) i.fields.push_back(name);
      }
    }
  }

  // plan.params keeps the full set; the reduction applies to the JSON text alone.
  plan.paramsJSON = JSONValue(engineOnly(plan.params, tool)).jsonText();
  for (const auto& issue : issues) {
    // Errors have already thrown above, so what is picked out here are the warnings that accompany
    // a run that may start.
    if (issue.severity == ValidationIssue::Severity::warning) plan.warnings.push_back(issue);
  }
  return plan;
}

// Must agree with equality: equal inputs need equal hashes. Leaving a member out merely costs
// collisions, but adding one that equality ignores would break lookups.
std::size_t RunPlan::Input::hashValue() const {
  std::size_t seed = 0;
  hashMix(seed, table);
  hashMix(seed, layerID);
  for (const auto& f : fields) hashMix(seed, f);
  // The added 1 keeps the form numbered 0 apart from no form, which goes in as 0.
  hashCombine(seed, coordinates ? static_cast<std::size_t>(*coordinates) + 1 : 0);
  hashMix(seed, geometry);
  hashCombine(seed, geometryLike ? std::hash<std::string>{}(*geometryLike) : 0);
  for (const auto& c : categorical) hashMix(seed, c);
  if (coordinateFields) {
    hashMix(seed, coordinateFields->x);
    hashMix(seed, coordinateFields->y);
  }
  return seed;
}

std::size_t RunPlan::hashValue() const {
  std::size_t seed = 0;
  hashMix(seed, tool);
  hashCombine(seed, static_cast<std::size_t>(engine.kind));
  hashMix(seed, engine.entry);
  for (const auto& [key, value] : params) {
    hashMix(seed, key);
    hashMix(seed, value);
  }
  hashMix(seed, paramsJSON);
  // Inputs and warnings enter through their own hashes, so a member added to Input belongs in its
  // hashValue and needs no change here.
  for (const auto& i : inputs) hashCombine(seed, i.hashValue());
  for (const auto& w : warnings) hashCombine(seed, toolkit::hashValue(w));
  return seed;
}

}  // namespace kestrow::workerclient
