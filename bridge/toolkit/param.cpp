#include "toolkit/param.h"

#include <array>

#include "toolkit/num.h"

namespace kestrow::toolkit {

using namespace coding;

namespace {

constexpr std::array<std::pair<ParamType, std::string_view>, 13> kTypes{{
    {ParamType::layer, "layer"},
    {ParamType::field, "field"},
    {ParamType::fields, "fields"},
    {ParamType::number, "number"},
    {ParamType::int_, "int"},
    {ParamType::intRange, "intRange"},
    {ParamType::numberList, "numberList"},
    {ParamType::choice, "choice"},
    {ParamType::multichoice, "multichoice"},
    {ParamType::bool_, "bool"},
    {ParamType::crs, "crs"},
    {ParamType::seed, "seed"},
    {ParamType::file, "file"},
}};

}  // namespace

const std::vector<ParamType>& ParamTypes::allCases() {
  static const std::vector<ParamType> all = [] {
    std::vector<ParamType> v;
    for (const auto& [t, raw] : kTypes) v.push_back(t);
    return v;
  }();
  return all;
}

std::string_view ParamTypes::rawValue(ParamType t) { return kTypes[static_cast<std::size_t>(t)].second; }

std::optional<ParamType> ParamTypes::fromRawValue(std::string_view text) {
  for (const auto& [t, raw] : kTypes) {
    if (raw == text) return t;
  }
  return std::nullopt;
}

namespace coding {

Condition readCondition(const Json& j, const CodingPath& path) {
  if (!j.is_object()) typeMismatch(path, "an object", j);
  Condition c;
  for (auto it = j.begin(); it != j.end(); ++it) {
    c.insert_or_assign(it.key(), JSONValue::fromJSON(it.value(), appended(path, it.key())));
  }
  return c;
}

Json conditionJSON(const Condition& c) {
  Json j = Json::object();
  for (const auto& [k, v] : c) j[k] = v.toJSON();
  return j;
}

}  // namespace coding

// ---- Choice -----------------------------------------------------------------

std::string Choice::text(const Language& language) const {
  if (label) return label->render(language);
  if (auto b = value.bool_()) return *b ? "TRUE" : "FALSE";
  if (auto n = value.number()) return Num::short_(*n);
  if (const std::string* s = value.string()) return *s;
  return value.jsonText();
}

ModelColumns ModelColumns::fromJSON(const Json& j, const CodingPath& path) {
  ObjectReader r(j, path);
  return ModelColumns{r.required("response", readString), r.required("columns", readString)};
}

Json ModelColumns::toJSON() const { return Json{{"response", response}, {"columns", columns}}; }

Choice Choice::fromJSON(const Json& j, const CodingPath& path) {
  if (!j.is_object()) return Choice(JSONValue::fromJSON(j, path), std::nullopt, std::nullopt);
  ObjectReader r(j, path);
  // "value" may itself be null, so it is looked up directly.
  auto v = j.find("value");
  if (v == j.end()) {
    throw DecodingError(DecodingError::Kind::keyNotFound, path, "No value associated with key \"value\".");
  }
  Choice c;
  c.value = JSONValue::fromJSON(*v, r.pathOf("value"));
  c.label = r.optional("label", readRecord<LocalizedText>);
  c.hidden = r.optional("hidden", readBool);
  return c;
}

Json Choice::toJSON() const {
  if (!label && !hidden) return value.toJSON();
  Json j = Json::object();
  j["value"] = value.toJSON();
  j["label"] = label ? label->toJSON() : Json();
  if (hidden) j["hidden"] = *hidden;
  return j;
}

// ---- DefaultValue -----------------------------------------------------------

DefaultValue DefaultValue::fromJSON(const Json& j, const CodingPath& path) {
  JSONValue v = JSONValue::fromJSON(j, path);
  if (const JSONValue* fn = v.member("fn"); fn && fn->string()) {
    JSONObject args;
    if (const JSONValue* a = v.member("args"); a && a->object()) args = *a->object();
    return function(*fn->string(), std::move(args));
  }
  return value(std::move(v));
}

Json DefaultValue::toJSON() const {
  if (const JSONValue* v = literal()) return v->toJSON();
  const Function& f = std::get<Function>(v_);
  Json j = Json::object();
  j["fn"] = f.name;
  if (!f.args.empty()) j["args"] = JSONValue(f.args).toJSON();
  return j;
}

// ---- ConditionalLabel -------------------------------------------------------

ConditionalLabel ConditionalLabel::fromJSON(const Json& j, const CodingPath& path) {
  ObjectReader r(j, path);
  ConditionalLabel c;
  c.when = r.required("when", readCondition);
  c.label = r.required("label", readRecord<LocalizedText>);
  return c;
}

Json ConditionalLabel::toJSON() const {
  Json j = Json::object();
  j["when"] = conditionJSON(when);
  j["label"] = label.toJSON();
  return j;
}

// ---- Param ------------------------------------------------------------------

Param Param::fromJSON(const Json& j, const CodingPath& path) {
  ObjectReader r(j, path);
  Param p;
  p.id = r.required("id", readString);
  p.type = r.required("type", [](const Json& v, const CodingPath& cp) {
    return readEnum<ParamType>(v, cp, ParamTypes::fromRawValue, "ParamType");
  });
  p.label = r.required("label", readRecord<LocalizedText>);
  p.labelIf = r.optional("labelIf", readRecords<ConditionalLabel>);
  p.help = r.optional("help", readRecord<LocalizedText>);
  p.default_ = r.optional("default", readRecord<DefaultValue>);
  p.advanced = r.optional("advanced", readBool);
  p.hidden = r.optional("hidden", readBool);
  p.optional = r.optional("optional", readBool);
  p.visibleIf = r.optional("visibleIf", readCondition);
  p.unit = r.optional("unit", readRecord<LocalizedText>);
  p.unitOf = r.optional("unitOf", readString);
  p.accepts = r.optional("accepts", [](const Json& v, const CodingPath& cp) { return readArray(v, cp, readGeometryKind); });
  p.of = r.optional("of", readString);
  p.kind = r.optional("kind", readFieldKind);
  p.min = r.optional("min", readDouble);
  p.max = r.optional("max", readDouble);
  p.step = r.optional("step", readDouble);
  p.minCount = r.optional("minCount", readInt);
  p.maxCount = r.optional("maxCount", readInt);
  p.choices = r.optional("choices", readRecords<Choice>);
  p.extensions = r.optional("extensions", readStrings);
  p.coordinate = r.optional("coordinate", readCoordinateAxis);
  p.geometryIn = r.optional("geometryIn", readString);
  p.whenGeographic = r.optional("whenGeographic", readBool);
  p.whenTable = r.optional("whenTable", readBool);
  p.randomizable = r.optional("randomizable", readBool);
  p.groups = r.optional("groups", readBool);
  p.groupBins = r.optional("groupBins", readString);
  p.style = r.optional("style", readRecord<FieldStyle>);
  p.modelColumns = r.optional("modelColumns", readRecord<ModelColumns>);
  return p;
}

Json Param::toJSON() const {
  Json j = Json::object();
  j["id"] = id;
  j["type"] = std::string(ParamTypes::rawValue(type));
  j["label"] = label.toJSON();
  if (labelIf) j["labelIf"] = recordsJSON(*labelIf);
  if (help) j["help"] = help->toJSON();
  if (default_) j["default"] = default_->toJSON();
  if (advanced) j["advanced"] = *advanced;
  if (hidden) j["hidden"] = *hidden;
  if (optional) j["optional"] = *optional;
  if (visibleIf) j["visibleIf"] = conditionJSON(*visibleIf);
  if (unit) j["unit"] = unit->toJSON();
  if (unitOf) j["unitOf"] = *unitOf;
  if (accepts) {
    Json a = Json::array();
    for (auto k : *accepts) a.push_back(std::string(GeometryKinds::rawValue(k)));
    j["accepts"] = std::move(a);
  }
  if (of) j["of"] = *of;
  if (kind) j["kind"] = std::string(FieldKinds::rawValue(*kind));
  if (min) j["min"] = *min;
  if (max) j["max"] = *max;
  if (step) j["step"] = *step;
  if (minCount) j["minCount"] = *minCount;
  if (maxCount) j["maxCount"] = *maxCount;
  if (choices) j["choices"] = recordsJSON(*choices);
  if (extensions) j["extensions"] = *extensions;
  if (coordinate) j["coordinate"] = std::string(CoordinateAxes::rawValue(*coordinate));
  if (geometryIn) j["geometryIn"] = *geometryIn;
  if (whenGeographic) j["whenGeographic"] = *whenGeographic;
  if (whenTable) j["whenTable"] = *whenTable;
  if (randomizable) j["randomizable"] = *randomizable;
  if (groups) j["groups"] = *groups;
  if (groupBins) j["groupBins"] = *groupBins;
  if (style) j["style"] = style->toJSON();
  if (modelColumns) j["modelColumns"] = modelColumns->toJSON();
  return j;
}

}  // namespace kestrow::toolkit
