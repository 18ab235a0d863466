#include "data/data_source.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <set>
#include <vector>

#include <cpl_error.h>

#include "data/csv_import.h"
#include "data/data_error.h"
#include "data/earth_cut.h"
#include "data/gdal_env.h"
#include "data/map_document.h"
#include "data/opened_once.h"
#include "data/read_failures.h"
#include "data/shapefile_table.h"
#include "data/source_text.h"
#include "data/sqlite_budget.h"
#include "data/text_decoder.h"
#include "toolkit/collation.h"
#include "toolkit/echoed.h"
#include "toolkit/folder_names.h"

namespace fs = std::filesystem;

namespace kestrow::data {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

Field::Kind fieldKind(OGRFieldType t) {
  switch (static_cast<int>(t)) {
    case 0:
    case 12: return Field::Kind::integer;
    case 2: return Field::Kind::real;
    case 4: return Field::Kind::string;
    case 9:
    case 11: return Field::Kind::date;
    default: return Field::Kind::other;
  }
}

// The named layer when given and present, else the first; null when none.
// Appends the parts of a geometry: its vertices for a point, line or ring,
// else the parts of its members in order.
void collectParts(OGRGeometryH g, std::vector<std::vector<Point>>& parts) {
  const auto flat = wkbFlatten(OGR_G_GetGeometryType(g));
  if (flat == wkbPoint || flat == wkbLineString || flat == wkbLinearRing) {
    const int n = OGR_G_GetPointCount(g);
    if (n <= 0) return;
    std::vector<Point> part(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) part[static_cast<std::size_t>(i)] = Point{OGR_G_GetX(g, i), OGR_G_GetY(g, i)};
    parts.push_back(std::move(part));
    return;
  }
  for (int i = 0; i < OGR_G_GetGeometryCount(g); ++i) collectParts(OGR_G_GetGeometryRef(g, i), parts);
}

// Which features have a shape, then each one's points cut to those on the
// display's Earth, in one conversion for the layer.
void keepPointsOnTheEarth(const EarthCut& cut, std::vector<Feature>& features, std::vector<bool>& shaped,
                          std::vector<bool>& lost) {
  std::vector<double> xs, ys;
  shaped.reserve(features.size());
  for (const auto& feature : features) {
    shaped.push_back(!feature.parts.empty());
    for (const auto& part : feature.parts) {
      for (const auto& p : part) {
        xs.push_back(p.x);
        ys.push_back(p.y);
      }
    }
  }
  const std::vector<bool> on = cut.onTheEarth(std::move(xs), std::move(ys));
  std::size_t k = 0;
  lost.assign(features.size(), false);
  for (std::size_t i = 0; i < features.size(); ++i) {
    Feature& feature = features[i];
    for (auto& part : feature.parts) {
      std::vector<Point> kept;
      for (const auto& p : part)
        if (on[k++]) kept.push_back(p);
      if (kept.size() < part.size()) lost[i] = true;
      part = std::move(kept);
    }
    std::erase_if(feature.parts, [](const std::vector<Point>& part) { return part.empty(); });
  }
}

// An area an edge of which the display tears apart (a transverse Mercator's
// back equator, where y jumps from one edge of the plane to the other) would
// be drawn as a band across the map: it is left out, and counted with those
// the display has no place for. `from` holds every point as stored, in the
// order of the features' parts and outlines.
void leaveOutTornAreas(const Reprojector& reprojector, const std::vector<Point>& from, std::vector<Feature>& features) {
  Bounds drawn;
  for (const auto& feature : features) {
    for (const auto& part : feature.parts) {
      for (const auto& p : part) {
        if (std::isfinite(p.x) && std::isfinite(p.y)) drawn.add(p.x, p.y);
      }
    }
  }
  const double farApart = 0.5 * std::max(drawn.maxX - drawn.minX, drawn.maxY - drawn.minY);
  const auto placed = [](const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); };
  std::size_t k = 0;
  for (auto& feature : features) {
    bool torn = false;
    for (const auto& part : feature.parts) {
      for (std::size_t j = 1; j < part.size() && !torn; ++j) {
        const Point& pa = part[j - 1];
        const Point& pb = part[j];
        // Only an edge short on the Earth: one stored across 180° (170° to
        // -170°, or a whole turn's from -180° to 180°) is read as the map
        // reads it, not along its stored longitudes.
        const Point& a = from[k + j - 1];
        const Point& b = from[k + j];
        torn = placed(pa) && placed(pb) && std::fabs(b.x - a.x) < 90 &&
               std::hypot(pb.x - pa.x, pb.y - pa.y) > farApart && tornApart(reprojector, a, b, pa, pb);
      }
      k += part.size();
    }
    if (feature.outline) {
      for (const auto& line : *feature.outline) k += line.size();
    }
    if (!torn) continue;
    feature.parts.clear();
    feature.outline.reset();
  }
}

// Each feature's points where they lie on the Earth (EarthCut::ontoItsWorld),
// in one conversion for the layer; where any moved and `keepStored`, the
// features as they were.
std::optional<std::vector<Feature>> pointsOntoTheirWorld(const EarthCut& cut, std::vector<Feature>& features,
                                                         bool keepStored) {
  std::vector<Point> all;
  for (const auto& feature : features) {
    for (const auto& part : feature.parts) all.insert(all.end(), part.begin(), part.end());
  }
  if (!cut.ontoItsWorld(all)) return std::nullopt;
  std::optional<std::vector<Feature>> stored;
  if (keepStored) stored = features;
  std::size_t k = 0;
  for (auto& feature : features) {
    for (auto& part : feature.parts) {
      for (auto& p : part) p = all[k++];
    }
  }
  return stored;
}

// Far more text than any cell or attribute table of a layer holds; a view
// can make a long text per row, so a file's size does not bound it.
constexpr std::size_t kMaxValueBytes = std::size_t{16} << 20;
constexpr std::size_t kMaxLayerTextBytes = std::size_t{1} << 30;
// GDAL reads one column more than this of a CSV table (see GDALEnv::setUp),
// so that a wider table shows as such rather than cut.
constexpr int kMaxCSVColumns = 2000;

// A layer read again from its file must give the features it gave when it
// was added, in the same order: they pair with the rows of its table by
// position. A file changed since (shapes edited while a project is open), or
// one GDAL could not read whole this time, is refused with both counts.
void requireSameFeatures(const Layer& layer, std::size_t read, const ReadFailures& failures) {
  const auto vector = layer.vector();
  const std::size_t had = vector ? vector->features().size() : read;
  if (failures.count() == 0 && read == had) return;
  throw DataError(toolkit::L("datakit.datasource.has_changed_since_its_layer.5e2d18",
                             {{"file", toolkit::echoedPath(layer.source().filename().string())},
                              {"layer", layer.name()},
                              {"read", std::to_string(read)},
                              {"had", std::to_string(had)}}));
}

// A name as an SQL identifier, a text as an SQL literal.
std::string sqlQuoted(const std::string& text, char quote) {
  std::string q(1, quote);
  for (const char c : text) q += c == quote ? std::string(2, c) : std::string(1, c);
  return q + quote;
}
std::string sqlName(const std::string& name) { return sqlQuoted(name, '"'); }
std::string sqlText(const std::string& text) { return sqlQuoted(text, '\''); }

// The SQL test that a GeoPackage geometry value holds a shape: it is neither
// absent nor a blob whose header marks it empty.
std::string holdsShape(const std::string& g) {
  return g + " IS NOT NULL AND NOT (hex(substr(" + g + ", 1, 2)) = '4750' AND instr('13579BDF', substr(hex(substr(" +
         g + ", 4, 1)), 1, 1)) > 0)";
}

// The rows of an SQL statement on the dataset, each as its texts; nothing
// when SQLite refuses the statement (which leaves no error behind).
std::vector<std::vector<std::string>> sqlRows(GDALDatasetH ds, const std::string& sql) {
  std::vector<std::vector<std::string>> rows;
  {
    const ReadFailures refused;
    OGRLayerH result = GDALDatasetExecuteSQL(ds, sql.c_str(), nullptr, nullptr);
    if (result) {
      while (FeatureHandle f{OGR_L_GetNextFeature(result)}) {
        std::vector<std::string> row;
        for (int i = 0; i < OGR_F_GetFieldCount(f.get()); ++i) row.emplace_back(OGR_F_GetFieldAsString(f.get(), i));
        rows.push_back(std::move(row));
      }
      GDALDatasetReleaseResultSet(ds, result);
    }
  }
  CPLErrorReset();
  return rows;
}

// The count an SQL statement answers with; -1 when it answers nothing.
GIntBig sqlCount(GDALDatasetH ds, const std::string& sql) {
  const auto rows = sqlRows(ds, sql);
  if (rows.empty() || rows[0].empty()) return -1;
  return std::strtoll(rows[0][0].c_str(), nullptr, 10);
}

// How many of the features GDAL read without a shape (or with an empty one)
// hold one in their file that GDAL could not read. GDAL says so for some; it
// reads others as nothing without a word: a shapefile's record of no parts or
// of no place in its index, a GeoPackage blob it cannot parse.
std::size_t lostShapes(GDALDatasetH ds, OGRLayerH layer, const fs::path& file, const std::string& driver,
                       const std::vector<std::int64_t>& shapeless, std::size_t failedShapes, std::size_t read) {
  if (driver == "ESRI Shapefile") {
    const auto shp = ShapefileTable::shapesFile(file, layer);
    return shp ? ShapefileTable::recordsWithShapes(*shp, shapeless) : failedShapes;
  }
  const std::string column = OGR_L_GetGeometryColumn(layer);
  if (driver != "GPKG" || column.empty()) return failedShapes;
  // Every blob that holds a shape beyond the shapes GDAL gave is lost.
  const std::string sql = "SELECT COUNT(*) FROM " + sqlName(OGR_L_GetName(layer)) + " WHERE " + holdsShape(sqlName(column));
  SQLiteBudget::renew(ds, file.string(), OGR_L_GetName(layer));
  const GIntBig held = sqlCount(ds, sql);
  const auto shaped = static_cast<GIntBig>(read - shapeless.size());
  return held > shaped ? static_cast<std::size_t>(held - shaped) : failedShapes;
}

// A GeoPackage layer whose description names a shape column its table does
// not have (renamed or dropped since): GDAL would read no row of it.
void requireShapeColumn(GDALDatasetH ds, OGRLayerH layer, const fs::path& file) {
  const std::string column = OGR_L_GetGeometryColumn(layer);
  if (column.empty()) return;
  const std::string table = OGR_L_GetName(layer);
  SQLiteBudget::renew(ds, file.string(), table);
  const GIntBig found = sqlCount(ds, "SELECT COUNT(*) FROM pragma_table_info(" + sqlText(table) +
                                         ") WHERE lower(name) = lower(" + sqlText(column) + ")");
  if (found != 0) return;
  throw DataError(toolkit::L("datakit.datasource.names_a_shape_column_its.4c7e21",
                             {{"file", file.filename().string()}, {"layer", table}, {"column", column}}));
}

// Rows looked at, at each end of a table, for shapes GDAL cannot read: enough
// to catch a table damaged throughout or at either end, few enough that a
// listing of large tables stays quick. Reading the layer counts every one.
constexpr int kSampledRows = 8;

// A GeoPackage table whose first or last rows hold shapes GDAL cannot read;
// reading it would refuse it once every row is read. Views are left to that
// reading: a view's ends may take long to compute.
void requireSampledShapes(GDALDatasetH ds, OGRLayerH layer, const fs::path& file) {
  const std::string column = OGR_L_GetGeometryColumn(layer);
  const std::string fid = OGR_L_GetFIDColumn(layer);
  if (column.empty() || fid.empty()) return;
  const std::string table = OGR_L_GetName(layer);
  SQLiteBudget::renew(ds, file.string(), table);
  if (sqlCount(ds, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND lower(name) = lower(" + sqlText(table) +
                       ")") != 1) {
    return;
  }
  const std::string end = " FROM (SELECT " + sqlName(fid) + " AS f, " + sqlName(column) + " AS g FROM " +
                          sqlName(table) + " ORDER BY " + sqlName(fid);
  const std::string limit = " LIMIT " + std::to_string(kSampledRows) + ") WHERE " + holdsShape("g");
  // Given as texts: GDAL takes a table's own key, as it comes, for the row
  // number of the answer instead of one of its values.
  const std::string row = "SELECT CAST(f AS TEXT)";
  const auto held = sqlRows(ds, row + end + limit + " UNION " + row + end + " DESC" + limit);
  // A sample SQLite could not take within its budget tells nothing.
  if (SQLiteBudget::outcome(ds) != SQLiteBudget::Outcome::within) return;
  std::size_t lost = 0;
  {
    const ReadFailures failures;
    for (const auto& row : held) {
      if (row.empty()) continue;
      FeatureHandle f{OGR_L_GetFeature(layer, std::strtoll(row[0].c_str(), nullptr, 10))};
      OGRGeometryH g = f ? OGR_F_GetGeometryRef(f.get()) : nullptr;
      if (!g || OGR_G_IsEmpty(g)) ++lost;
    }
  }
  CPLErrorReset();
  if (lost == 0) return;
  throw DataError(toolkit::L("datakit.datasource.holds_shapes_that_cannot_be.e83b50",
                             {{"file", file.filename().string()}, {"layer", table}}));
}

std::string lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The tables of a geodatabase's catalogue, each with the stem of its files
// ("a00000009"). The catalogue is a system table GDAL lists only when asked
// to. Its row number is the number of the table's file; system tables start
// "GDB_", and a table of another file format has no file of its own.
std::vector<std::pair<std::string, std::string>> geodatabaseTables(const std::string& path) {
  std::vector<std::pair<std::string, std::string>> tables;
  if (auto all = GDALEnv::open(path, GDAL_OF_VECTOR, CStringList{"LIST_ALL_TABLES=YES"})) {
    if (OGRLayerH catalog = GDALDatasetGetLayerByName(all.get(), "GDB_SystemCatalog")) {
      const int name = OGR_FD_GetFieldIndex(OGR_L_GetLayerDefn(catalog), "Name");
      const int format = OGR_FD_GetFieldIndex(OGR_L_GetLayerDefn(catalog), "FileFormat");
      OGR_L_ResetReading(catalog);
      while (name >= 0 && format >= 0) {
        FeatureHandle f{OGR_L_GetNextFeature(catalog)};
        if (!f) break;
        const std::string table = OGR_F_GetFieldAsString(f.get(), name);
        if (OGR_F_GetFieldAsInteger(f.get(), format) != 0 || lowered(table).starts_with("gdb_")) continue;
        char stem[32];
        std::snprintf(stem, sizeof stem, "a%08llx", static_cast<unsigned long long>(OGR_F_GetFID(f.get())));
        tables.emplace_back(table, stem);
      }
    }
  }
  CPLErrorReset();
  return tables;
}

// Whether a geodatabase table file is shorter than its header says it is.
// Its 40-byte header gives the file's whole size at byte 24; GDAL lists a
// table cut short as one of no rows and no columns, without a word.
bool cutShort(const fs::path& table) {
  std::ifstream in(table, std::ios::binary);
  char header[40];
  if (!in.read(header, sizeof header)) return true;
  std::uint64_t declared = 0;
  for (int i = 7; i >= 0; --i) declared = declared << 8 | static_cast<unsigned char>(header[24 + i]);
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(table, ec);
  return !ec && declared > size;
}

// A geodatabase table whose index (its ".gdbtablx", where each row lies)
// is gone: GDAL guesses where the rows lie, and may guess wrong. One whose
// table file is cut short reads as empty.
void requireTableFiles(OGRLayerH layer, const fs::path& file) {
  const std::string name = OGR_L_GetName(layer);
  for (const auto& [table, stem] : geodatabaseTables(file.string())) {
    if (lowered(table) != lowered(name)) continue;
    std::error_code ec;
    if (!fs::exists(file / (stem + ".gdbtablx"), ec)) {
      throw DataError(toolkit::L("datakit.datasource.lacks_its_index_file.5a20c8",
                                 {{"file", file.filename().string()}, {"layer", name}, {"index", stem + ".gdbtablx"}}));
    }
    if (cutShort(file / (stem + ".gdbtable"))) {
      throw DataError(toolkit::L("datakit.datasource.its_table_file_is_cut_short.71e4a2",
                                 {{"file", file.filename().string()}, {"layer", name}, {"table", stem + ".gdbtable"}}));
    }
  }
}

// What refuses a layer before any of its features is read: a shapefile's
// missing or damaged attribute table, a GeoPackage shape column its table
// lacks, a geodatabase table without its index or cut short, a table wider than GDAL
// reads whole, column names that are not UTF-8
// or that differ only in their bytes. Asked by the listing as by the reading,
// so that a layer the chooser offers as sound is not then refused for what
// the file already showed. The listing also looks at a few rows for what the
// reading finds only at its end, and counts: shapes that cannot be read.
// Throws DataError.
void requireReadableLayer(GDALDatasetH ds, OGRLayerH layer, const fs::path& file, bool listing) {
  const std::string fileName = file.filename().string();
  const std::string driver = GDALGetDriverShortName(GDALGetDatasetDriver(ds));
  if (driver == "ESRI Shapefile") ShapefileTable::require(file, layer);
  if (driver == "GPKG") {
    requireShapeColumn(ds, layer, file);
    if (listing) requireSampledShapes(ds, layer, file);
  }
  if (driver == "OpenFileGDB") requireTableFiles(layer, file);
  OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
  const int fieldCount = OGR_FD_GetFieldCount(defn);
  if (driver == "CSV" && fieldCount > kMaxCSVColumns) {
    throw DataError(toolkit::L("datakit.datasource.has_more_columns_than.6a0e5d",
                               {{"file", fileName}, {"limit", std::to_string(kMaxCSVColumns)}}));
  }
  std::vector<std::string> names;
  for (int i = 0; i < fieldCount; ++i) {
    std::string name = OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(defn, i));
    if (!isWellFormedUTF8(name)) throw SourceText::notUTF8(fileName);
    names.push_back(std::move(name));
  }
  SourceText::requireDistinct(names, fileName);
}

// What is said of the tables `names`, left out for the reason the keys say
// (`one` for a single table).
void sayLeftOut(std::vector<toolkit::LocalizedText>& said, const char* one, const char* many, const fs::path& file,
                const std::vector<std::string>& names) {
  if (names.empty()) return;
  said.push_back(toolkit::L(names.size() == 1 ? one : many,
                            {{"file", file.filename().string()},
                             {"count", std::to_string(names.size())},
                             {"names", DataSource::quotedNames(names)}}));
}

// The layers the source declares that GDAL leaves out of its list (`listed`,
// lower-cased), one text per reason. A GeoPackage's contents name its tables;
// GDAL leaves out one the file does not hold, and one of shapes whose shape
// column the file does not describe. A geodatabase's catalogue names its
// tables; GDAL leaves out one whose file is gone.
std::vector<toolkit::LocalizedText> unlistedLayers(GDALDatasetH ds, const std::string& path, const fs::path& file,
                                                   const std::set<std::string>& listed) {
  std::vector<toolkit::LocalizedText> said;
  const std::string driver = GDALGetDriverShortName(GDALGetDatasetDriver(ds));
  const auto unlistedOf = [&listed](const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::string> names;
    for (const auto& row : rows) {
      if (!row.empty() && !listed.contains(lowered(row[0]))) names.push_back(row[0]);
    }
    return names;
  };
  if (driver == "GPKG") {
    SQLiteBudget::renew(ds, path);
    const std::string held = "(SELECT lower(name) FROM sqlite_master WHERE type IN ('table', 'view'))";
    sayLeftOut(said, "datakit.datasource.lists_a_table_it_does_not_hold.93b2d5",
               "datakit.datasource.lists_tables_it_does.0c5b7e", file,
               unlistedOf(sqlRows(ds, "SELECT table_name FROM gpkg_contents WHERE lower(table_name) NOT IN " + held)));
    sayLeftOut(said, "datakit.datasource.lists_a_table_of_shapes.4d7ea1",
               "datakit.datasource.lists_tables_of_shapes.b61d3a", file,
               unlistedOf(sqlRows(ds, "SELECT table_name FROM gpkg_contents WHERE lower(data_type) = 'features' AND "
                                      "lower(table_name) IN " + held + " AND lower(table_name) NOT IN "
                                      "(SELECT lower(table_name) FROM gpkg_geometry_columns)")));
  } else if (driver == "OpenFileGDB") {
    const fs::path folder(path);
    std::vector<std::string> gone;
    for (const auto& [table, stem] : geodatabaseTables(path)) {
      std::error_code ec;
      if (!listed.contains(lowered(table)) && !fs::exists(folder / (stem + ".gdbtable"), ec)) gone.push_back(table);
    }
    sayLeftOut(said, "datakit.datasource.lists_a_layer_whose_files_are.c08a6e",
               "datakit.datasource.lists_layers_whose_files_are.7f2c94", file, gone);
  }
  return said;
}

SourceText::ReadDataset openLayerSource(const Layer& layer, OGRLayerH& chosen) {
  CPLErrorReset();
  auto ds = SourceText::openVector(layer.source(), layer.openOptions);
  const std::string file = layer.source().filename().string();
  if (!ds) throw DataError::openFailure(layer.source());
  chosen = SourceText::layerOf(ds.get(), layer.sublayer(), file);
  if (!chosen) {
    throw DataError(toolkit::L("datakit.layerinputs.has_no_vector_layer.3d63bc", {{"lastPathComponent", file}}));
  }
  SQLiteBudget::renew(ds.get(), layer.source().string(), OGR_L_GetName(chosen));
  return ds;
}

// The columns of a GeoPackage table without a registered geometry column
// whose every value is a GeoPackage shape (a blob with the "GP" header of
// version 0). GDAL reads such a column by its declared type: as bytes, as
// text cut at the header's version byte, as whole numbers (0) for a column
// declared INT; so SQLite, not GDAL's values, tells which they are. The table
// is then shapeless only because the file does not say where its shapes are.
class UnregisteredShapes {
 public:
  UnregisteredShapes(GDALDatasetH ds, const std::string& driver, OGRLayerH layer) {
    OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
    if (driver != "GPKG" || OGR_FD_GetGeomFieldCount(defn) != 0 || OGR_FD_GetFieldCount(defn) == 0) return;
    // One pass for every column: its values, and those that are shapes.
    std::string sql = "SELECT ";
    for (int i = 0; i < OGR_FD_GetFieldCount(defn); ++i) {
      const std::string c = sqlName(OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(defn, i)));
      sql += std::string(i ? ", " : "") + "SUM(" + c + " IS NOT NULL), SUM(typeof(" + c + ") = 'blob' AND length(" +
             c + ") >= 8 AND hex(substr(" + c + ", 1, 3)) = '475000')";
    }
    sql += " FROM " + sqlName(OGR_L_GetName(layer));
    const auto rows = sqlRows(ds, sql);
    if (rows.empty()) return;
    const std::vector<std::string>& sums = rows[0];
    for (int i = 0; i < OGR_FD_GetFieldCount(defn); ++i) {
      const auto at = static_cast<std::size_t>(2 * i);
      if (at + 1 >= sums.size()) break;
      const long long values = std::strtoll(sums[at].c_str(), nullptr, 10);
      if (values > 0 && std::strtoll(sums[at + 1].c_str(), nullptr, 10) == values) held_.push_back(i);
    }
  }

  bool holds(int field) const { return std::find(held_.begin(), held_.end(), field) != held_.end(); }

  std::optional<std::string> column(OGRFeatureDefnH defn) const {
    if (held_.empty()) return std::nullopt;
    return std::string(OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(defn, held_.front())));
  }

 private:
  std::vector<int> held_;  // the columns of shapes
};

}  // namespace

GeometryKind DataSource::kind(OGRwkbGeometryType type) {
  switch (wkbFlatten(OGR_GT_GetLinear(type))) {
    case wkbPoint:
    case wkbMultiPoint: return GeometryKind::point;
    case wkbLineString:
    case wkbMultiLineString: return GeometryKind::line;
    case wkbPolygon:
    case wkbMultiPolygon: return GeometryKind::polygon;
    default: return GeometryKind::none;
  }
}

std::vector<DataSource::Item> DataSource::inspect(const fs::path& file, std::vector<toolkit::LocalizedText>* unlisted,
                                                  std::vector<Refusal>* refused) {
  GDALEnv::setUp();
  CPLErrorReset();
  if (auto why = GDALEnv::refusal(file.string())) throw DataError(std::move(*why));
  const SourceText::ReadDataset ds = SourceText::openEvenRefused(file, GDAL_OF_RASTER | GDAL_OF_VECTOR);
  // Where the reading was refused, none: the file is listed as GDAL opens it.
  const std::string& path = ds.get_deleter().reading.path.empty() ? file.string() : ds.get_deleter().reading.path;
  const std::vector<SourceText::Table>& tables = ds.get_deleter().reading.tables;
  // A folder's table refused is offered with the reason the file alone is
  // refused with first; where none is read, that is the reason.
  const auto refusalOf = [&file](const SourceText::Table& t) {
    try {
      CSVImport::requireContent(file / t.file);
    } catch (const DataError& e) {
      return e.message();
    }
    return *t.refusal;
  };
  const bool anyRead = std::any_of(tables.begin(), tables.end(), [](const auto& t) { return !t.refusal; });
  if (!tables.empty() && !anyRead) throw DataError(refusalOf(tables.front()));
  if (!ds) throw DataError::openFailure(file);
  std::vector<Item> items;
  if (GDALGetRasterCount(ds.get()) > 0) items.push_back(Item{file.stem().string(), true, GeometryKind::none, {}});
  for (int i = 0; i < GDALDatasetGetLayerCount(ds.get()); ++i) {
    OGRLayerH layer = GDALDatasetGetLayer(ds.get(), i);
    // A file of thousands of layers that each count at once still heeds the stop.
    if (SQLiteBudget::stopAsked()) SQLiteBudget::stopped(file.filename().string());
    Item item{OGR_L_GetName(layer), false, kind(OGR_L_GetGeomType(layer)), {}};
    // A count that would take SQLite longer than the file justifies (a view
    // without end) is left out; reading that layer is refused in its turn.
    SQLiteBudget::renew(ds.get(), path, item.name);
    const GIntBig count = OGR_L_GetFeatureCount(layer, FALSE);
    const SQLiteBudget::Outcome counted = SQLiteBudget::outcome(ds.get());
    if (counted == SQLiteBudget::Outcome::stopped) SQLiteBudget::require(ds.get(), file.filename().string(), item.name);
    bool readable = true;
    try {
      requireReadableLayer(ds.get(), layer, file, true);
    } catch (const DataError& e) {
      // Offered without a count, as a layer not known to be sound.
      readable = false;
      if (refused) refused->push_back(Refusal{item.name, e.message()});
    }
    if (readable && count >= 0 && counted == SQLiteBudget::Outcome::within) item.featureCount = count;
    items.push_back(std::move(item));
    if (SQLiteBudget::stopAsked()) SQLiteBudget::stopped(file.filename().string());
  }
  // GDAL reads a folder or an archive as the shapefiles it can open; one it
  // reads none of is said by its shapefiles' reasons alone, as the add says.
  if (!items.empty() && std::string(GDALGetDriverShortName(GDALGetDatasetDriver(ds.get()))) == "ESRI Shapefile") {
    for (Refusal& r : unlistedShapefiles(file, items)) {
      items.push_back(Item{r.layer, false, GeometryKind::none, {}});
      if (refused) refused->push_back(std::move(r));
    }
  }
  for (const SourceText::Table& t : tables) {
    if (!t.refusal || std::any_of(items.begin(), items.end(), [&](const Item& i) { return i.name == t.layer; })) continue;
    items.push_back(Item{t.layer, false, GeometryKind::none, {}});
    if (refused) refused->push_back(Refusal{t.layer, refusalOf(t)});
  }
  // GDAL lists a folder's tables as the file system gives their files, in no
  // order a user could tell: they are listed by name, as a file manager does.
  if (!tables.empty()) {
    std::vector<std::pair<std::string, Item>> keyed;
    keyed.reserve(items.size());
    for (Item& item : items) keyed.emplace_back(toolkit::NaturalOrder::key(item.name), std::move(item));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    items.clear();
    for (auto& [key, item] : keyed) items.push_back(std::move(item));
  }
  if (unlisted) {
    std::set<std::string> listed;
    for (const Item& item : items) {
      if (!item.isRaster) listed.insert(lowered(item.name));
    }
    for (auto& said : unlistedLayers(ds.get(), path, file, listed)) unlisted->push_back(std::move(said));
  }
  return items;
}

std::shared_ptr<Layer> DataSource::loadVector(const fs::path& file, const std::optional<std::string>& layerName,
                                              const std::optional<CRS>& displayCRS,
                                              const std::optional<CRS>& assignCRS,
                                              const std::vector<std::string>& openOptions, GDALDatasetH opened) {
  GDALEnv::setUp();
  CPLErrorReset();
  const std::string fileName = file.filename().string();
  // The looks of the read (what GDAL opens beside the file, the identity's
  // members) list its folder once.
  const toolkit::FolderNames::Scope listedOnce;
  if (auto why = GDALEnv::refusal(file.string())) throw DataError(std::move(*why));
  // Its passes over the source (typed, blanked, as written) look at its files once.
  const SourceText::LookOnce looked;
  const SourceText::Reading reading = SourceText::reading(file, layerName);
  // A CSV is read as a CSV however it is reached: a folder's table as the
  // file alone, with its column types, its header and its notes.
  if (const SourceText::Table* table = reading.table(layerName); table && (layerName || reading.tables.size() == 1)) {
    if (openOptions.empty()) return CSVImport::loadTable(file, *table, displayCRS);
    if (table->refusal) throw DataError(*table->refusal);
  }
  // A folder's CSV table is opened as its own file, which it reads as: GDAL
  // opening the folder types every table of it, at each table's read.
  const SourceText::Table* member = !opened && layerName ? reading.table(layerName) : nullptr;
  SourceText::ReadDataset own;
  // A named layer of a file is read through the opening the command keeps
  // for all the layers it reads of that file.
  std::error_code plain;
  if (!opened && !member && layerName && openOptions.empty() && fs::is_regular_file(file, plain))
    opened = OpenedOnce::vector(file);
  if (!opened) own = SourceText::openVector(member ? file / member->file : file, openOptions);
  GDALDatasetH ds = opened ? opened : own.get();
  if (!ds) throw DataError::openFailure(file);
  OGRLayerH ogr = SourceText::layerOf(ds, member ? std::nullopt : layerName, fileName);
  if (!ogr) throw DataError(toolkit::L("datakit.datasource.has_no_vector_layer.c99ade", {{"lastPathComponent", fileName}}));
  const std::string driver = GDALGetDriverShortName(GDALGetDatasetDriver(ds));
  // Taken before the rows are read: the layer is the bytes it was read from.
  // A GeoPackage layer is its own table's, the file's only one too, so that
  // another table added beside it later changes nothing of it.
  const std::optional<std::string> scope =
      layerName || driver != "GPKG" ? layerName : std::optional<std::string>(OGR_L_GetName(ogr));
  const std::optional<SourceIdentity> before = SourceIdentity::takeToRead(file, driver, scope);
  requireReadableLayer(ds, ogr, file, false);

  std::optional<CRS> crs = assignCRS ? assignCRS : CRS::fromSRS(OGR_L_GetSpatialRef(ogr));
  std::unique_ptr<Reprojector> reprojector;
  if (crs && displayCRS) reprojector = Reprojector::make(*crs, *displayCRS);
  const bool converting = reprojector != nullptr;

  OGRFeatureDefnH defn = OGR_L_GetLayerDefn(ogr);
  const int fieldCount = OGR_FD_GetFieldCount(defn);
  std::vector<Field> fields;
  for (int i = 0; i < fieldCount; ++i) {
    OGRFieldDefnH fd = OGR_FD_GetFieldDefn(defn, i);
    fields.push_back(Field{OGR_Fld_GetNameRef(fd), fieldKind(OGR_Fld_GetType(fd)), OGR_Fld_GetSubType(fd) == OFSTBoolean});
  }

  // A column of shapes the file does not register is text here, each value
  // said to be a shape's bytes: never 0 nor a text cut at a zero byte.
  SQLiteBudget::renew(ds, reading.path, OGR_L_GetName(ogr));
  const UnregisteredShapes unregistered(ds, driver, ogr);
  const std::string shapeBytes = toolkit::L("datakit.datasource.a_shape_s_bytes.2b7d90").text();
  for (int i = 0; i < fieldCount; ++i) {
    if (!unregistered.holds(i)) continue;
    fields[static_cast<std::size_t>(i)].kind = Field::Kind::string;
    fields[static_cast<std::size_t>(i)].isBoolean = false;
  }

  GeometryKind geometryKind = kind(OGR_L_GetGeomType(ogr));
  std::vector<std::optional<std::vector<double>>> numeric(static_cast<std::size_t>(fieldCount));
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].kind == Field::Kind::integer || fields[i].kind == Field::Kind::real) numeric[i].emplace();
  }
  std::vector<std::vector<bool>> textNulls(static_cast<std::size_t>(fieldCount));
  std::vector<Feature> features;
  std::vector<std::vector<std::string>> attributes;
  std::vector<double> pointX, pointY;
  std::vector<Point> centres;
  Bounds fileBounds;

  const std::string shownName = layerName ? *layerName : OGR_L_GetName(ogr);
  const std::string tableName = OGR_L_GetName(ogr);
  SQLiteBudget::renew(ds, reading.path, tableName);
  const std::uint64_t featureLimit = SQLiteBudget::featureLimit(ds, reading.path, tableName);
  // What the file declares, before reading; -1 where only reading tells. A
  // shapefile's header counts the records marked deleted, which GDAL skips;
  // its table is checked on its own. A CSV declares nothing: GDAL counts its
  // records by a pass of the same reader over the same bytes, which tells
  // no more than the read below and costs a read of the whole file.
  GIntBig declared = driver == "ESRI Shapefile" || driver == "CSV" ? -1 : OGR_L_GetFeatureCount(ogr, FALSE);
  // Features by the kind of their geometry: point, line, polygon, other.
  std::array<std::size_t, 4> kindCounts{};
  std::size_t textBytes = 0;
  // The features read without a shape, or with an empty one, and how many of
  // them GDAL said it could not read.
  std::vector<std::int64_t> shapeless;
  std::size_t failedShapes = 0;
  // Features whose coordinates are no numbers a map has (1e400 reads as
  // infinite): they stay in the table without a place, as rows without a
  // shape do, and are counted with them.
  std::size_t unplaced = 0;
  const ReadFailures failures;
  // SQLite asks a GeoPackage's read for the stop as it works.
  const bool sqliteBeneath = GDALGetInternalHandle(ds, "SQLITE_HANDLE") != nullptr;
  OGR_L_ResetReading(ogr);
  for (;;) {
    const std::size_t failedBefore = failures.count();
    FeatureHandle f{OGR_L_GetNextFeature(ogr)};
    if (!f) break;
    if (features.size() >= featureLimit) SQLiteBudget::refuse(fileName, shownName);
    if (!sqliteBeneath) SQLiteBudget::pollRows(features.size() + 1, fileName);
    {
      OGRGeometryH g = OGR_F_GetGeometryRef(f.get());
      if (!g || OGR_G_IsEmpty(g)) {
        shapeless.push_back(OGR_F_GetFID(f.get()));
        if (failures.count() > failedBefore) ++failedShapes;
      }
    }
    Feature feature;
    double px = kNaN, py = kNaN;
    Point centre{kInf, kInf};
    if (OGRGeometryH g = OGR_F_GetGeometryRef(f.get())) {
      GeometryHandle linear;
      if (OGR_GT_IsNonLinear(OGR_G_GetGeometryType(g))) {
        linear.reset(OGR_G_GetLinearGeometry(g, 0, nullptr));
        if (linear) g = linear.get();
      }
      OGREnvelope env;
      if (!OGR_G_IsEmpty(g)) OGR_G_GetEnvelope(g, &env);
      const bool placed = std::isfinite(env.MinX) && std::isfinite(env.MinY) && std::isfinite(env.MaxX) &&
                          std::isfinite(env.MaxY);
      if (!OGR_G_IsEmpty(g) && !placed) ++unplaced;
      if (!OGR_G_IsEmpty(g) && placed) {
        fileBounds.add(env.MinX, env.MinY);
        fileBounds.add(env.MaxX, env.MaxY);
        centre = Point{(env.MinX + env.MaxX) * 0.5, (env.MinY + env.MaxY) * 0.5};
        if (wkbFlatten(OGR_G_GetGeometryType(g)) == wkbPoint) {
          px = OGR_G_GetX(g, 0);
          py = OGR_G_GetY(g, 0);
        }
      }
      if (placed || OGR_G_IsEmpty(g)) collectParts(g, feature.parts);
      if (!OGR_G_IsEmpty(g)) ++kindCounts[static_cast<std::size_t>(kind(OGR_G_GetGeometryType(g)))];
      if (geometryKind == GeometryKind::none) geometryKind = kind(OGR_G_GetGeometryType(g));
    }
    std::vector<std::string> row(static_cast<std::size_t>(fieldCount));
    for (int i = 0; i < fieldCount; ++i) {
      const bool present = OGR_F_IsFieldSetAndNotNull(f.get(), i);
      if (present && unregistered.holds(i)) {
        row[static_cast<std::size_t>(i)] = shapeBytes;
        continue;
      }
      if (present) {
        const char* value = OGR_F_GetFieldAsString(f.get(), i);
        if (std::strlen(value) > kMaxValueBytes) {
          throw DataError(toolkit::L("datakit.datasource.holds_a_value_longer.3f7b21",
                                     {{"file", fileName}, {"layer", shownName},
                                      {"limit", std::to_string(kMaxValueBytes >> 20)}}));
        }
        row[static_cast<std::size_t>(i)] = value;
        textBytes += row[static_cast<std::size_t>(i)].size();
        if (textBytes > kMaxLayerTextBytes) {
          throw DataError(toolkit::L("datakit.datasource.holds_more_text_than.8e31c4",
                                     {{"file", fileName}, {"layer", shownName},
                                      {"limit", std::to_string(kMaxLayerTextBytes >> 20)}}));
        }
        if (!isWellFormedUTF8(row[static_cast<std::size_t>(i)])) throw SourceText::notUTF8(fileName);
      }
      if (auto& column = numeric[static_cast<std::size_t>(i)]) {
        column->push_back(present ? OGR_F_GetFieldAsDouble(f.get(), i) : kNaN);
      }
      if (!present && !numeric[static_cast<std::size_t>(i)]) {
        auto& nulls = textNulls[static_cast<std::size_t>(i)];
        nulls.resize(features.size() + 1);
        nulls.back() = true;
      }
    }
    features.push_back(std::move(feature));
    attributes.push_back(std::move(row));
    pointX.push_back(px);
    pointY.push_back(py);
    if (converting) centres.push_back(centre);
  }
  // A statement SQLite ended early reads as the end of the layer.
  SQLiteBudget::require(ds, fileName, shownName);
  // A row whose shape could not be read would be added as a row without one.
  if (!shapeless.empty()) {
    const std::size_t lost = lostShapes(ds, ogr, file, driver, shapeless, failedShapes, features.size());
    SQLiteBudget::require(ds, fileName, shownName);
    if (lost > 0) {
      throw DataError(toolkit::L("datakit.datasource.holds_shapes_that_cannot.9a4e17",
                                 {{"file", driver == "ESRI Shapefile" ? ShapefileTable::blamed(file, ogr) : fileName},
                                  {"layer", shownName},
                                  {"count", std::to_string(lost)},
                                  {"total", std::to_string(features.size())}}));
    }
  }
  // So does a record GDAL could not read, and a file cut short of the
  // features its header counts.
  const auto read = static_cast<GIntBig>(features.size());
  // A GeoPackage's count is GDAL's cache beside the rows (gpkg_ogr_contents),
  // which another program may leave stale: its rows, as SQLite counts them,
  // are what it declares; a file cut short still fails to count them.
  if (read < declared && driver == "GPKG") {
    SQLiteBudget::renew(ds, reading.path, tableName);
    if (const GIntBig counted = sqlCount(ds, "SELECT COUNT(*) FROM " + sqlName(tableName)); counted >= 0)
      declared = counted;
  }
  if (read < declared) {
    throw DataError(toolkit::L("datakit.datasource.could_not_be_read_to.2b7d90",
                               {{"file", fileName},
                                {"layer", shownName},
                                {"read", std::to_string(read)},
                                {"declared", std::to_string(declared)},
                                {"lost", std::to_string(declared - read)}}));
  }
  // Without a count to hold the read against (or with it met), how many
  // records were lost is not known: that one was is said.
  if (failures.count() > 0) {
    throw DataError(toolkit::L("datakit.datasource.a_record_could_not_be.e53a19",
                               {{"file", fileName}, {"layer", shownName}, {"read", std::to_string(read)}}));
  }

  // A layer of one kind that takes the first feature's would draw, measure
  // and hand the worker the other features as if they were of that kind.
  const auto kindsHeld = std::count_if(kindCounts.begin(), kindCounts.end(), [](std::size_t n) { return n > 0; });
  if (kindsHeld > 1) {
    // Each kind the file holds, with the word its count takes: "1 point", "2 points".
    static constexpr std::array<std::array<const char*, 2>, 4> kCounted = {{
        {"datakit.datasource.1_point.b5a0e1", "datakit.datasource.count_points.2c41d7"},
        {"datakit.datasource.1_line.6a3f90", "datakit.datasource.count_lines.d0e8b2"},
        {"datakit.datasource.1_polygon.1f7c5d", "datakit.datasource.count_polygons.8e2a64"},
        {"datakit.datasource.1_collection_or_other_shape.4b9d13",
         "datakit.datasource.count_collections_or_other_shapes.c7e105"},
    }};
    std::vector<toolkit::LocalizedText> kinds;
    for (std::size_t k = 0; k < kindCounts.size(); ++k) {
      if (kindCounts[k] == 0) continue;
      kinds.push_back(kindCounts[k] == 1 ? toolkit::L(kCounted[k][0])
                                         : toolkit::L(kCounted[k][1], {{"count", std::to_string(kindCounts[k])}}));
    }
    throw DataError(toolkit::L("datakit.datasource.mixes_kinds_of_geometry.7d3e52",
                               {{"lastPathComponent", fileName},
                                {"kinds", toolkit::LocalizedText::list(std::move(kinds),
                                                                       toolkit::L("datakit.datasource.text.6868e7"))}}));
  }
  // The layer is of the kind its shapes are, whatever its header declares (a
  // layer declared as points may hold polygons).
  if (kindsHeld == 1) {
    const auto at = std::find_if(kindCounts.begin(), kindCounts.begin() + 3, [](std::size_t n) { return n > 0; });
    if (at != kindCounts.begin() + 3) geometryKind = static_cast<GeometryKind>(at - kindCounts.begin());
  }

  // Lines and areas are cut where the display's Earth ends before they are
  // converted, so that what is drawn, identified and selected is one shape.
  std::optional<EarthCut> cut;
  // Which features had a shape before the cut, so that those it leaves
  // without one are counted as lying off the display's Earth, and which it
  // leaves part of out, so that those still drawn are counted as cut.
  std::vector<bool> shaped, lost;
  // A layer converted from another system is shown within the display's
  // area, where the conversion is defined; one stored in the display's own
  // system is read as it stands, as a raster there is, so that Raster to
  // grid's points lie where the raster's cells are drawn (but for lines and
  // areas past a world map's edge or parallels, cut as they are when
  // converted into it, so that a layer is one shape in every display).
  const bool cutting = converting && !crs->isSame(*displayCRS);
  const bool shapes = geometryKind == GeometryKind::line || geometryKind == GeometryKind::polygon;
  // Which features the cut reads: in its own system a shape only where it
  // reaches past the world's map (stored across its seam, as 177°, 180°,
  // -179.6° or Web Mercator's x jumping from one edge to the other; past its
  // edge; past Mercator's parallels): it is the pieces on the map.
  std::vector<bool> cutHere;
  std::size_t readAcross180 = 0;
  // Read for no display, a layer is shown in its own system (a map without
  // one takes its first layer's), and is cut and told shown there.
  const std::optional<CRS>& shownIn = displayCRS ? displayCRS : crs;
  if (shapes && crs && shownIn) {
    cut = EarthCut::forLayer(*crs, *shownIn, cutting);
    if (cut) {
      cutHere.reserve(features.size());
      for (const auto& feature : features) cutHere.push_back(cutting || cut->storedPastItsMap(feature.parts));
      shaped.reserve(features.size());
      lost.assign(features.size(), false);
      for (std::size_t i = 0; i < features.size(); ++i) {
        shaped.push_back(cutHere[i] && !features[i].parts.empty());
        if (!cutHere[i]) continue;
        if (crs->isGeographic && EarthCut::readTheShortWay(features[i].parts)) ++readAcross180;
        bool cutAway = false;
        features[i].parts = cut->cut(features[i].parts, geometryKind == GeometryKind::polygon, &cutAway);
        lost[i] = cutAway;
      }
      // Every area, cut here or not: two features stored either side of
      // 180° meet there in any display that draws both sides.
      if (geometryKind == GeometryKind::polygon) {
        for (auto& feature : features) feature.outline = cut->outlineOf(feature.parts);
      }
      if (std::find(cutHere.begin(), cutHere.end(), true) == cutHere.end()) cut.reset();
    }
  }
  // A point is drawn where it lies on the Earth, as a shape stored past its
  // map's edge is cut: 185° in degrees at 175° W, in a map in degrees as in
  // any other. Then it is kept where it lies on the display's Earth, and
  // left out beyond it as a line or an area is: drawn, counted and listed by
  // one rule.
  // A regular grid is one piece, its cells drawn where its points are: moved
  // with them where they are still a grid where they are drawn (a grid
  // wholly past 180°, or one of a whole turn from 0° to 360°, whose columns
  // past 180° fall on its own lattice a turn west); kept as stored, points
  // and cells alike, where the move would part it (a grid from 170° to
  // 190°), as one lattice cannot lie at both edges of the map.
  std::optional<std::optional<PointGrid>> gridFound;
  // Shown in its own system, the cut its cells are placed by.
  std::optional<EarthCut> ownCut;
  if (geometryKind == GeometryKind::point && crs && shownIn) {
    cut = EarthCut::forLayer(*crs, *shownIn, cutting);
    if (cut) {
      // Converted, the grid is found where the conversion puts the points,
      // so the points as stored are not kept.
      std::optional<std::vector<Feature>> asStored = pointsOntoTheirWorld(*cut, features, !converting);
      if (asStored) {
        gridFound = PointGrid::detect(features);
        if (std::optional<PointGrid> storedGrid = PointGrid::detect(*asStored)) {
          // The moved points still form the grid where its lattice is no
          // larger than as stored: one parted at the map's edges spans the
          // world between its blocks, however few cells it fills there.
          const auto cellsOf = [](const PointGrid& g) { return g.cols * g.rows; };
          if (!*gridFound || cellsOf(**gridFound) > cellsOf(*storedGrid)) {
            features = std::move(*asStored);
            gridFound = std::move(storedGrid);
          }
        }
      }
      if (cutting) keepPointsOnTheEarth(*cut, features, shaped, lost);
    }
    if (!converting) ownCut = cut;
    if (!cutting) cut.reset();
  }
  // Every point converts on its own, so one call for all parts (and the
  // lines outlines are drawn along) gives what a call per part gives.
  if (converting) {
    const auto eachPoint = [&](const auto& each) {
      for (auto& feature : features) {
        for (auto& part : feature.parts) {
          for (auto& p : part) each(p);
        }
        if (!feature.outline) continue;
        for (auto& line : *feature.outline) {
          for (auto& p : line) each(p);
        }
      }
    };
    std::vector<double> xs, ys;
    eachPoint([&](const Point& p) {
      xs.push_back(p.x);
      ys.push_back(p.y);
    });
    // An area's edges as stored, to tell an edge the display tears from one
    // it stretches: in degrees, where a short edge is a short way on the
    // Earth (a world plane's edge stored across its seam runs the way its
    // cut reads it, which a straight line in the plane does not follow).
    const bool tearsTold = geometryKind == GeometryKind::polygon && crs && crs->isGeographic;
    std::vector<Point> from;
    if (tearsTold) {
      from.reserve(xs.size());
      for (std::size_t j = 0; j < xs.size(); ++j) from.push_back(Point{xs[j], ys[j]});
    }
    reprojector->transform(xs, ys);
    std::size_t k = 0;
    eachPoint([&](Point& p) {
      p = Point{xs[k], ys[k]};
      ++k;
    });
    if (tearsTold) leaveOutTornAreas(*reprojector, from, features);
    // A point the display's own formulas cannot place (a transverse
    // Mercator's a quarter turn from its meridian) is left out and counted
    // as one beyond its Earth is, not drawn as nothing without a word, cut
    // or not (a planet's systems convert among themselves but to no Earth
    // a cut is made on).
    if (geometryKind == GeometryKind::point) {
      if (shaped.size() != features.size()) {
        shaped.clear();
        for (const auto& feature : features) shaped.push_back(!feature.parts.empty());
        lost.assign(features.size(), false);
      }
      for (std::size_t i = 0; i < features.size(); ++i) {
        for (auto& part : features[i].parts) {
          if (std::erase_if(part, [](const Point& p) { return !std::isfinite(p.x) || !std::isfinite(p.y); }) > 0)
            lost[i] = true;
        }
        std::erase_if(features[i].parts, [](const std::vector<Point>& part) { return part.empty(); });
      }
    }
  }
  std::optional<PointGrid> pointGrid;
  if (geometryKind == GeometryKind::point) {
    // Longitudes are read round the turn, so that a grid stored either side
    // of 180° is one lattice of its own columns, not one spanning the world
    // between its blocks.
    const double turn = crs && crs->isGeographic ? 360 : 0;
    pointGrid = gridFound ? std::move(*gridFound) : PointGrid::detect(features);
    std::optional<PointGrid> lattice;
    std::unique_ptr<Reprojector> within;
    const Reprojector* placing = nullptr;
    const EarthCut* placedBy = nullptr;
    if (!pointGrid && converting) {
      lattice = PointGrid::examine(pointX, pointY, turn).grid;
      placing = reprojector.get();
      placedBy = cut ? &*cut : nullptr;
    } else if (!gridFound && !converting && turn > 0) {
      // On a map in its own degrees such a grid's cells lie where its points
      // are, parted at the map's edges as an area would be.
      std::optional<PointGrid> round = PointGrid::detect(features, turn);
      const auto cellsOf = [](const PointGrid& g) { return g.cols * g.rows; };
      if (round && (!pointGrid || cellsOf(*round) < cellsOf(*pointGrid)) && (within = Reprojector::within(*crs))) {
        lattice = std::move(round);
        placing = within.get();
        placedBy = ownCut ? &*ownCut : nullptr;
      }
    }
    if (lattice && placing) {
      // A cell is drawn where its point is, cut at the display's seam and
      // edge as an area is, and left out with it; a point whose cell the
      // display tears apart, or places too little of to draw, is left out
      // with it and counted so.
      std::vector<bool> placed, undrawn;
      placed.reserve(features.size());
      for (const auto& feature : features) placed.push_back(!feature.parts.empty());
      pointGrid = lattice->projected(*placing, placedBy, placed, &undrawn);
      for (std::size_t i = 0; i < undrawn.size() && i < features.size(); ++i) {
        if (undrawn[i]) features[i].parts.clear();
      }
    }
  }
  std::size_t offTheEarth = 0, cutAtTheEdge = 0;
  if (!shaped.empty()) {
    for (std::size_t i = 0; i < features.size(); ++i) {
      if (cut && geometryKind != GeometryKind::point && cutHere[i]) {
        bool cutAway = false;
        features[i].parts = cut->within(features[i].parts, geometryKind == GeometryKind::polygon, &cutAway);
        lost[i] = lost[i] || cutAway;
        if (features[i].outline) features[i].outline = cut->within(*features[i].outline, false);
        if (features[i].parts.empty()) features[i].outline.reset();
      }
      if (!shaped[i]) continue;
      if (features[i].parts.empty()) {
        ++offTheEarth;
      } else if (lost[i]) {
        ++cutAtTheEdge;
      }
    }
  }
  Rect extent = Rect::null();
  for (auto& feature : features) {
    Bounds b;
    for (const auto& part : feature.parts) {
      for (const auto& p : part) {
        if (std::isfinite(p.x) && std::isfinite(p.y)) b.add(p.x, p.y);
      }
    }
    feature.bbox = b.rect();
    extent = extent.united(feature.bbox);
  }

  auto data = std::make_shared<VectorData>(geometryKind, std::move(fields), std::move(features), std::move(attributes),
                                           std::move(numeric));
  for (auto& nulls : textNulls) {
    if (!nulls.empty()) nulls.resize(data->features().size());
  }
  data->textNulls = std::move(textNulls);
  data->offTheEarth = offTheEarth;
  data->cutAtTheEdge = cutAtTheEdge;
  data->readAcross180 = readAcross180;
  if (converting) data->storedCentres = std::move(centres);
  data->pointGrid = std::move(pointGrid);

  SourceIdentity::requireStillAsRead(before, file);
  auto layer = Layer::make(layerName ? *layerName : file.stem().string(), file, layerName, driver, crs, data, extent);
  if (before) {
    auto identity = std::make_shared<SourceIdentity>(*before);
    identity->kind = driver;
    layer->identity = std::move(identity);
  }
  if (!fileBounds.empty()) layer->fileExtent = fileBounds.rect();
  if (crs) layer->shownCRS = shownIn;
  layer->openOptions = openOptions;
  for (const auto& o : reading.options) {
    if (std::find(openOptions.begin(), openOptions.end(), o) == openOptions.end()) layer->openOptions.push_back(o);
  }
  layer->encodingNote = reading.note;
  if ((!shapeless.empty() || unplaced > 0) && geometryKind != GeometryKind::none) {
    const std::size_t placeless = shapeless.size() + unplaced;
    layer->shapelessNote = toolkit::L(placeless == 1 ? "datakit.datasource.row_has_no_shape_it.d52534"
                                                     : "datakit.datasource.rows_have_no_shape_they.f392be",
                                      {{"file", fileName},
                                       {"layer", shownName},
                                       {"count", std::to_string(placeless)},
                                       {"total", std::to_string(layer->vector()->features().size())}});
  }
  if (const auto column = unregistered.column(defn)) {
    layer->shapelessNote = toolkit::L("datakit.datasource.keeps_shapes_in_a_column.e7a4c1",
                                      {{"file", fileName}, {"layer", shownName}, {"column", *column}});
  }
  return layer;
}

SourceText::ReadDataset DataSource::openVector(const fs::path& file) {
  GDALEnv::setUp();
  CPLErrorReset();
  if (GDALEnv::refusal(file.string())) return DatasetHandle();
  return SourceText::openVector(file);
}

std::optional<CRS> DataSource::fileCRS(const fs::path& file, const std::optional<std::string>& sublayer) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return std::nullopt;
  try {
    auto ds = SourceText::openVector(file);
    if (!ds) return std::nullopt;
    OGRLayerH layer = SourceText::layerOf(ds.get(), sublayer, file.filename().string());
    if (!layer) return std::nullopt;
    return CRS::fromSRS(OGR_L_GetSpatialRef(layer));
  } catch (const DataError&) {
    return std::nullopt;
  }
}

std::vector<std::optional<std::string>> DataSource::wktGeometries(const Layer& layer, const Reprojector* transform) {
  GDALEnv::setUp();
  OGRLayerH ogr = nullptr;
  auto ds = openLayerSource(layer, ogr);
  std::vector<std::optional<std::string>> out;
  const ReadFailures failures;
  OGR_L_ResetReading(ogr);
  while (FeatureHandle f{OGR_L_GetNextFeature(ogr)}) {
    OGRGeometryH g = OGR_F_GetGeometryRef(f.get());
    if (!g || OGR_G_IsEmpty(g)) {
      out.emplace_back();
      continue;
    }
    GeometryHandle copy(OGR_G_Clone(g));
    if (!copy) {
      out.emplace_back();
      continue;
    }
    OGR_G_FlattenTo2D(copy.get());
    if (transform && OGR_G_Transform(copy.get(), transform->handle()) != OGRERR_NONE) {
      out.emplace_back();
      continue;
    }
    char* raw = nullptr;
    if (OGR_G_ExportToWkt(copy.get(), &raw) != OGRERR_NONE || !raw) {
      CPLFree(raw);
      out.emplace_back();
      continue;
    }
    GDALText wkt(raw);
    out.emplace_back(wkt.get());
  }
  SQLiteBudget::require(ds.get(), layer.source().filename().string(), layer.name());
  requireSameFeatures(layer, out.size(), failures);
  return out;
}

std::pair<std::vector<double>, std::vector<double>> DataSource::surfacePoints(const Layer& layer) {
  GDALEnv::setUp();
  OGRLayerH ogr = nullptr;
  auto ds = openLayerSource(layer, ogr);
  std::vector<double> x, y;
  const ReadFailures failures;
  OGR_L_ResetReading(ogr);
  while (FeatureHandle f{OGR_L_GetNextFeature(ogr)}) {
    OGRGeometryH g = OGR_F_GetGeometryRef(f.get());
    double px = kNaN, py = kNaN;
    if (g && !OGR_G_IsEmpty(g)) {
      if (wkbFlatten(OGR_G_GetGeometryType(g)) == wkbPoint) {
        px = OGR_G_GetX(g, 0);
        py = OGR_G_GetY(g, 0);
      } else if (GeometryHandle p{OGR_G_PointOnSurface(g)}) {
        if (!OGR_G_IsEmpty(p.get())) {
          px = OGR_G_GetX(p.get(), 0);
          py = OGR_G_GetY(p.get(), 0);
        }
      }
    }
    x.push_back(px);
    y.push_back(py);
  }
  SQLiteBudget::require(ds.get(), layer.source().filename().string(), layer.name());
  requireSameFeatures(layer, x.size(), failures);
  return {std::move(x), std::move(y)};
}

}  // namespace kestrow::data
