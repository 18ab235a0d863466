#pragma once
// Layer and field descriptions as tool validation, forms, defaults and run
// plans see them, the kinds manifests use to accept layers and fields, and the
// reserved coordinate and geometry column names.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "toolkit/json_coding.h"
#include "toolkit/localized_text.h"

namespace kestrow::toolkit {

struct Param;

// rasterGrid (a raster, or points on a regular grid) and pointGrid (points on
// a regular grid only) are kinds a parameter accepts, never a layer's own.
enum class GeometryKind { point, line, polygon, raster, table, rasterGrid, pointGrid };

struct GeometryKinds {
  static const std::vector<GeometryKind>& allCases();
  static std::string_view rawValue(GeometryKind k);
  static std::optional<GeometryKind> fromRawValue(std::string_view text);
  static LocalizedText label(GeometryKind k);
};

// A parameter's accepted field kind; an absent kind behaves like `any`.
enum class FieldKind { numeric, categorical, any };

struct FieldKinds {
  static std::string_view rawValue(FieldKind k);
  static std::optional<FieldKind> fromRawValue(std::string_view text);
};

enum class CoordinateAxis { x, y };

struct CoordinateAxes {
  static std::string_view rawValue(CoordinateAxis a);
  static std::optional<CoordinateAxis> fromRawValue(std::string_view text);
  // ".x" or ".y".
  static std::string_view column(CoordinateAxis a);
};

// Reserved column names; the leading dot keeps them apart from real fields.
struct CoordinateColumns {
  static constexpr std::string_view x = ".x";
  static constexpr std::string_view y = ".y";
  static constexpr std::string_view geometry = ".geom";
  static bool isCoordinate(std::string_view name) { return name == x || name == y; }
  // The X label for ".x", the Y label for any other name.
  static LocalizedText label(std::string_view name);
};

struct FieldInfo {
  enum class Kind { numeric, categorical };
  static std::string_view rawValue(Kind k);
  static std::optional<Kind> kindFromRawValue(std::string_view text);

  std::string name;
  Kind kind = Kind::numeric;
  std::int64_t naCount = 0;
  bool integerValued = false;
  // For a categorical field: how many of its cells read as numbers.
  std::int64_t numberCount = 0;
  // How many different values its cells hold, missing cells aside.
  std::int64_t distinctCount = 0;
  // The fewest rows that share one value, and that value as text (missing
  // cells aside; 0 and empty for a field without values).
  std::int64_t smallestGroup = 0;
  std::string smallestGroupValue = {};
  // For a numeric field: the mean and sample standard deviation of its cells,
  // missing cells aside (absent where fewer than two cells hold a value).
  std::optional<double> mean = std::nullopt;
  std::optional<double> sd = std::nullopt;
  // The field repeats each feature's x or y: the location, not a measure.
  bool locatesFeatures = false;

  // Whether the field fits a requested kind (absent = any).
  bool matches(std::optional<FieldKind> kind) const;
  // Whether the field names the features rather than measures them: whole
  // numbers, a different one at each of the `features`, under a name that
  // reads as an identifier or a record number ("id", "fid", "objectid",
  // "recno", "station_id", "sample_no", or one of them renamed as "fid_2").
  bool namesFeatures(std::int64_t features) const;
  // How many of a categorical field's cells among `features` hold text that
  // reads as no number.
  std::int64_t textCells(std::int64_t features) const { return features - naCount - numberCount; }

  friend bool operator==(const FieldInfo&, const FieldInfo&) = default;
  std::size_t hashValue() const;
};

// Why a field list leaves out a field of its layer that a user may look for,
// in the order the form names the reasons.
enum class LeftOut { numbersAsText, textAmongNumbers, text, noValues, locatesFeatures, namesFeatures };

struct FieldOffer {
  std::vector<FieldInfo> offered;
  // In the layer's field order.
  std::vector<std::pair<FieldInfo, LeftOut>> leftOut;
};

// Why shapes without a coordinate system have no longitude and latitude, with
// the advice a file read by `driver` can follow to be given one.
LocalizedText noCoordinateSystem(std::string_view name, std::string_view driver);

struct LayerInfo {
  std::string id;
  std::string name;
  GeometryKind geometry = GeometryKind::point;
  bool isRegularGrid = false;
  std::int64_t featureCount = 0;
  std::vector<FieldInfo> fields;
  std::optional<double> medianSpacing;
  std::optional<double> maxDistance;
  bool isGeographic = false;
  std::optional<std::string> suggestedCRS;
  // Shapes without a coordinate system, loaded or assigned: no longitude and
  // latitude can be given for them.
  bool withoutCRS = false;
  // The GDAL reader of the layer's file ("CSV", "ESRI Shapefile", "GPKG"):
  // where a coordinate system the file lacks is given.
  std::string driver{};

  bool hasGeometry() const { return geometry != GeometryKind::table; }
  // ".x"/".y" as synthetic numeric fields on layers with geometry; else by exact name.
  std::optional<FieldInfo> field(std::string_view name) const;
  // The fields a field parameter may offer: coordinates first for a
  // coordinate parameter on a layer with geometry, then fields of its kind.
  std::vector<FieldInfo> choices(const Param& param) const;
  // What a form's list of `param` offers: its choices without the fields that
  // hold no value; a list that measures (a number list other than a
  // coordinate's) or puts the rows into groups also leaves out the fields
  // that number the records, and, in the form of a tool that places the
  // features itself (`locating`: by the layer's locations or its coordinate
  // lists), those that repeat their locations. With each field left out that
  // a user may look for and why; a field of another kind than the list's is
  // named only when a number list leaves out text.
  FieldOffer offer(const Param& param, bool locating) const;
  bool isAccepted(const std::optional<std::vector<GeometryKind>>& accepts) const;

  friend bool operator==(const LayerInfo&, const LayerInfo&) = default;
  std::size_t hashValue() const;

 private:
  std::vector<FieldInfo> coordinateChoices(const Param& param) const;
};

namespace coding {
GeometryKind readGeometryKind(const Json& j, const CodingPath& path);
FieldKind readFieldKind(const Json& j, const CodingPath& path);
CoordinateAxis readCoordinateAxis(const Json& j, const CodingPath& path);
}  // namespace coding

}  // namespace kestrow::toolkit

template <>
struct std::hash<kestrow::toolkit::FieldInfo> {
  std::size_t operator()(const kestrow::toolkit::FieldInfo& f) const { return f.hashValue(); }
};
template <>
struct std::hash<kestrow::toolkit::LayerInfo> {
  std::size_t operator()(const kestrow::toolkit::LayerInfo& l) const { return l.hashValue(); }
};
