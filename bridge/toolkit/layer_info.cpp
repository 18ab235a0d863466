#include "toolkit/layer_info.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "toolkit/echoed.h"
#include "toolkit/hashing.h"
#include "toolkit/param.h"

namespace kestrow::toolkit {
namespace {



struct GeometryEntry {
  GeometryKind kind;
  std::string_view raw;
  const char* label;
};

constexpr std::array<GeometryEntry, 7> kGeometries{{
    {GeometryKind::point, "point", "toolkitcore.manifest.point.6fc2e6"},
    {GeometryKind::line, "line", "toolkitcore.manifest.line.475cf1"},
    {GeometryKind::polygon, "polygon", "toolkitcore.manifest.polygon.f56c01"},
    {GeometryKind::raster, "raster", "toolkitcore.manifest.raster.927e07"},
    {GeometryKind::table, "table", "toolkitcore.manifest.table_no_geometry.ecd632"},
    {GeometryKind::rasterGrid, "raster-grid", "toolkitcore.manifest.regular_grid.1032ce"},
    {GeometryKind::pointGrid, "point-grid", "toolkitcore.manifest.point_grid.5d2b7e"},
}};

FieldInfo coordinateField(std::string_view name) { return FieldInfo{std::string(name), FieldInfo::Kind::numeric, 0, false}; }

}  // namespace

const std::vector<GeometryKind>& GeometryKinds::allCases() {
  static const std::vector<GeometryKind> all = [] {
    std::vector<GeometryKind> v;
    for (const auto& e : kGeometries) v.push_back(e.kind);
    return v;
  }();
  return all;
}

std::string_view GeometryKinds::rawValue(GeometryKind k) { return kGeometries[static_cast<std::size_t>(k)].raw; }

std::optional<GeometryKind> GeometryKinds::fromRawValue(std::string_view text) {
  for (const auto& e : kGeometries) {
    if (e.raw == text) return e.kind;
  }
  return std::nullopt;
}

LocalizedText GeometryKinds::label(GeometryKind k) { return L(kGeometries[static_cast<std::size_t>(k)].label); }

std::string_view FieldKinds::rawValue(FieldKind k) {
  switch (k) {
    case FieldKind::numeric: return "numeric";
    case FieldKind::categorical: return "categorical";
    case FieldKind::any: return "any";
  }
  return "any";
}

std::optional<FieldKind> FieldKinds::fromRawValue(std::string_view text) {
  if (text == "numeric") return FieldKind::numeric;
  if (text == "categorical") return FieldKind::categorical;
  if (text == "any") return FieldKind::any;
  return std::nullopt;
}

std::string_view CoordinateAxes::rawValue(CoordinateAxis a) { return a == CoordinateAxis::x ? "x" : "y"; }

std::optional<CoordinateAxis> CoordinateAxes::fromRawValue(std::string_view text) {
  if (text == "x") return CoordinateAxis::x;
  if (text == "y") return CoordinateAxis::y;
  return std::nullopt;
}

std::string_view CoordinateAxes::column(CoordinateAxis a) {
  return a == CoordinateAxis::x ? CoordinateColumns::x : CoordinateColumns::y;
}

LocalizedText CoordinateColumns::label(std::string_view name) {
  return name == x ? L("toolkitcore.manifest.geometry_x.194267") : L("toolkitcore.manifest.geometry_y.557f69");
}

std::string_view FieldInfo::rawValue(Kind k) { return k == Kind::numeric ? "numeric" : "categorical"; }

std::optional<FieldInfo::Kind> FieldInfo::kindFromRawValue(std::string_view text) {
  if (text == "numeric") return Kind::numeric;
  if (text == "categorical") return Kind::categorical;
  return std::nullopt;
}

bool FieldInfo::matches(std::optional<FieldKind> k) const {
  if (!k || *k == FieldKind::any) return true;
  if (*k == FieldKind::numeric) return kind == Kind::numeric;
  return kind == Kind::categorical || (kind == Kind::numeric && integerValued);
}

bool FieldInfo::namesFeatures(std::int64_t features) const {
  if (kind != Kind::numeric || !integerValued || naCount != 0 || features < 2 || distinctCount != features) {
    return false;
  }
  std::string lower;
  for (const char c : name) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  // A layer written by the product renames a field that meets a name it
  // holds ("fid" beside a GeoPackage's own) by adding "_2", "_3", ...: the
  // name before that suffix is the one to read.
  if (const std::size_t cut = lower.find_last_of('_');
      cut != std::string::npos && cut > 0 && cut + 1 < lower.size() &&
      lower.find_first_not_of("0123456789", cut + 1) == std::string::npos) {
    lower.erase(cut);
  }
  for (const std::string_view whole :
       {"id", "fid", "gid", "oid", "objectid", "ogc_fid", "recno", "rowid", "\u7f16\u53f7", "\u5e8f\u53f7"}) {
    if (lower == whole) return true;
  }
  // "sample_no" numbers its records as "sample_id" does; a bare "no" or
  // "num" may be a measure (nitric oxide, a count) and is left offered.
  for (const std::string_view end : {"_id", ".id", "-id", " id", "_no", ".no", "-no", " no"}) {
    if (lower.ends_with(end)) return true;
  }
  return false;
}

std::size_t FieldInfo::hashValue() const {
  std::size_t seed = 0;
  hashMix(seed, std::hash<std::string>{}(name));
  hashMix(seed, static_cast<std::size_t>(kind));
  hashMix(seed, std::hash<std::int64_t>{}(naCount));
  hashMix(seed, integerValued ? 1 : 0);
  hashMix(seed, std::hash<std::int64_t>{}(numberCount));
  hashMix(seed, std::hash<std::int64_t>{}(distinctCount));
  hashMix(seed, std::hash<std::int64_t>{}(smallestGroup));
  hashMix(seed, std::hash<std::string>{}(smallestGroupValue));
  hashMix(seed, std::hash<double>{}(mean.value_or(0)));
  hashMix(seed, std::hash<double>{}(sd.value_or(0)));
  return seed;
}

std::optional<FieldInfo> LayerInfo::field(std::string_view name) const {
  if (CoordinateColumns::isCoordinate(name)) {
    if (!hasGeometry()) return std::nullopt;
    return coordinateField(name);
  }
  for (const auto& f : fields) {
    if (f.name == name) return f;
  }
  return std::nullopt;
}

std::vector<FieldInfo> LayerInfo::choices(const Param& param) const {
  std::vector<FieldInfo> out = coordinateChoices(param);
  for (const auto& f : fields) {
    if (f.matches(param.kind)) out.push_back(f);
  }
  return out;
}

std::vector<FieldInfo> LayerInfo::coordinateChoices(const Param& param) const {
  std::vector<FieldInfo> out;
  if (param.coordinate && hasGeometry()) {
    bool x = *param.coordinate == CoordinateAxis::x;
    out.push_back(coordinateField(x ? CoordinateColumns::x : CoordinateColumns::y));
    out.push_back(coordinateField(x ? CoordinateColumns::y : CoordinateColumns::x));
  }
  return out;
}

FieldOffer LayerInfo::offer(const Param& param, bool locating) const {
  FieldOffer out{coordinateChoices(param), {}};
  // A record's number measures nothing and gives each row a group of its
  // own; a copy of the locations is no measure beside the locations a tool
  // already places the features by. A list of the coordinates, or of
  // categories and keys, may want either.
  const bool measures =
      (param.kind == FieldKind::numeric && !param.coordinate) || param.groups.value_or(false);
  for (const FieldInfo& f : fields) {
    // A field without a value measures, stratifies and names nothing, in
    // whichever list.
    if (f.naCount >= featureCount) {
      out.leftOut.emplace_back(f, LeftOut::noValues);
    } else if (!f.matches(param.kind)) {
      // A field its file holds as text is no number, whatever its cells read
      // as; a measure left out of a list of categories goes unsaid.
      if (param.kind != FieldKind::numeric || f.kind != FieldInfo::Kind::categorical) continue;
      const std::int64_t texts = f.textCells(featureCount);
      out.leftOut.emplace_back(f, texts == 0                                ? LeftOut::numbersAsText
                                  : f.numberCount > 0 && texts < f.numberCount ? LeftOut::textAmongNumbers
                                                                              : LeftOut::text);
    } else if (measures && locating && f.locatesFeatures) {
      out.leftOut.emplace_back(f, LeftOut::locatesFeatures);
    } else if (measures && f.namesFeatures(featureCount)) {
      out.leftOut.emplace_back(f, LeftOut::namesFeatures);
    } else {
      out.offered.push_back(f);
    }
  }
  return out;
}

bool LayerInfo::isAccepted(const std::optional<std::vector<GeometryKind>>& accepts) const {
  if (!accepts || accepts->empty()) return true;
  auto has = [&](GeometryKind k) { return std::find(accepts->begin(), accepts->end(), k) != accepts->end(); };
  if (has(geometry)) return true;
  if (has(GeometryKind::rasterGrid) && (geometry == GeometryKind::raster || isRegularGrid)) return true;
  // For a step that reads the grid as a table of points: a raster would pass
  // the form only to be refused when the run turns its inputs into tables.
  return has(GeometryKind::pointGrid) && geometry == GeometryKind::point && isRegularGrid;
}

LocalizedText noCoordinateSystem(std::string_view name, std::string_view driver) {
  // A CSV file's system is named in its coordinates' dialog, a shapefile's in
  // the .prj file beside it; any other format keeps it inside the file.
  const char* advice = driver == "CSV"              ? "datakit.layerinputs.name_its_system_in_the.3b06eb"
                       : driver == "ESRI Shapefile" ? "datakit.layerinputs.put_the_prj_file_beside.b60e7b"
                                                    : "datakit.layerinputs.its_file_holds_its_system.9369f6";
  return L("datakit.layerinputs.has_no_coordinate_system_so.654de3", {{"name", echoed(name)}, {"advice", L(advice)}});
}

std::size_t LayerInfo::hashValue() const {
  std::size_t seed = 0;
  hashMix(seed, std::hash<std::string>{}(id));
  hashMix(seed, std::hash<std::string>{}(name));
  hashMix(seed, static_cast<std::size_t>(geometry));
  hashMix(seed, isRegularGrid ? 1 : 0);
  hashMix(seed, std::hash<std::int64_t>{}(featureCount));
  hashMix(seed, fields.size());
  for (const auto& f : fields) hashMix(seed, f.hashValue());
  hashMix(seed, medianSpacing ? hashDouble(*medianSpacing) : 7);
  hashMix(seed, maxDistance ? hashDouble(*maxDistance) : 7);
  hashMix(seed, isGeographic ? 1 : 0);
  hashMix(seed, suggestedCRS ? std::hash<std::string>{}(*suggestedCRS) : 7);
  hashMix(seed, withoutCRS ? 1 : 0);
  hashMix(seed, std::hash<std::string>{}(driver));
  return seed;
}

namespace coding {
GeometryKind readGeometryKind(const Json& j, const CodingPath& path) {
  return readEnum<GeometryKind>(j, path, GeometryKinds::fromRawValue, "GeometryKind");
}
FieldKind readFieldKind(const Json& j, const CodingPath& path) {
  return readEnum<FieldKind>(j, path, FieldKinds::fromRawValue, "FieldKind");
}
CoordinateAxis readCoordinateAxis(const Json& j, const CodingPath& path) {
  return readEnum<CoordinateAxis>(j, path, CoordinateAxes::fromRawValue, "CoordinateAxis");
}
}  // namespace coding

}  // namespace kestrow::toolkit
