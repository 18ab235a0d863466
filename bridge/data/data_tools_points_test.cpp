// Points from CSV tables and reprojected copies, read back with GDAL and
// checked against the CSV text and PROJ's cs2cs.

#include <cmath>
#include <sstream>

#include <gtest/gtest.h>

#include "data/csv_import.h"
#include "data/data_tool_error.h"
#include "data/data_tools.h"
#include "data/gdal_env.h"
#include "data/source_layer.h"
#include "data/testing_data.h"

namespace kestrow::data {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// Members are destroyed in reverse order, so the features are freed before the dataset whose layer
// they came from. Keep ds first.
struct Output {
  DatasetHandle ds;
  OGRLayerH layer = nullptr;
  std::vector<FeatureHandle> features;
};

// Reads the first layer into memory in the layer's order. If the file does not open, the failure
// is recorded and an empty Output comes back, so callers assert the feature count before indexing.
Output readBack(const fs::path& file) {
  Output o;
  o.ds = GDALEnv::open(file.string(), GDAL_OF_VECTOR);
  EXPECT_TRUE(o.ds);
  if (!o.ds) return o;
  o.layer = GDALDatasetGetLayer(o.ds.get(), 0);
  while (OGRFeatureH f = OGR_L_GetNextFeature(o.layer)) o.features.emplace_back(f);
  return o;
}

// A plain splitter, kept apart from GDAL so that the expected values do not come from the library
// under test. It suits simple tables: a comma inside quotes would still split the cell, and an
// empty cell at the end of a line is dropped.
std::vector<std::vector<std::string>> csvCells(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::stringstream s(line);
    std::string cell;
    while (std::getline(s, cell, ',')) {
      if (cell.size() >= 2 && cell.front() == '"') cell = cell.substr(1, cell.size() - 2);
      cells.push_back(cell);
    }
    rows.push_back(cells);
  }
  return rows;
}

// Compares the whole output with the CSV text, cell by cell. The empty notes mean that each row
// got its point and no field had to be renamed.
TEST(CSVToPointsTest, MeuseBecomes155PointsWithEveryColumn) {
  TempDir dir;
  fs::copy_file(testing::fixture("meuse.csv"), dir / "meuse.csv");
  auto result = DataTools::csvToPoints(dir / "meuse.csv", "x", "y", "EPSG:28992", dir / "out", "meuse points");
  EXPECT_EQ(result.url, dir / "out" / "meuse points.gpkg");
  EXPECT_EQ(result.featureCount, 155);
  EXPECT_TRUE(result.notes.empty());
  auto out = readBack(result.url);
  ASSERT_EQ(out.features.size(), 155u);
  EXPECT_EQ(wkbFlatten(OGR_L_GetGeomType(out.layer)), wkbPoint);
  SpatialReferenceHandle rd(OSRNewSpatialReference(nullptr));
  OSRImportFromEPSG(rd.get(), 28992);
  ASSERT_TRUE(OGR_L_GetSpatialRef(out.layer));
  EXPECT_TRUE(OSRIsSame(OGR_L_GetSpatialRef(out.layer), rd.get()));

  // Row 0 is the header, so feature r belongs to cells[r + 1].
  const auto cells = csvCells(dir / "meuse.csv");
  OGRFeatureDefnH defn = OGR_L_GetLayerDefn(out.layer);
  // The coordinate columns stay as ordinary fields, so x and y are among the 14. The assertion
  // also guards the indexing of the header cells below.
  ASSERT_EQ(OGR_FD_GetFieldCount(defn), 14);
  for (int i = 0; i < 14; ++i) EXPECT_EQ(OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(defn, i)), cells[0][static_cast<std::size_t>(i)]);
  const int om = OGR_FD_GetFieldIndex(defn, "om");
  // The column holds NA cells and must still come out as numbers, not text.
  EXPECT_EQ(OGR_Fld_GetType(OGR_FD_GetFieldDefn(defn, om)), OFTReal);
  int nullOM = 0;
  for (std::size_t r = 0; r < 155; ++r) {
    OGRFeatureH f = out.features[r].get();
    const auto& row = cells[r + 1];
    OGRGeometryH g = OGR_F_GetGeometryRef(f);
    ASSERT_TRUE(g);
    // Exact equality is intended: the doubles parsed from the text must reach the file unrounded.
    EXPECT_EQ(OGR_G_GetX(g, 0), std::stod(row[0]));
    EXPECT_EQ(OGR_G_GetY(g, 0), std::stod(row[1]));
    for (int c = 0; c < 14; ++c) {
      const std::string& cell = row[static_cast<std::size_t>(c)];
      const OGRFieldType type = OGR_Fld_GetType(OGR_FD_GetFieldDefn(defn, c));
      // NA is a null in a numeric column, while in a text column it stays the text NA and is
      // compared in the next branch.
      if (cell == "NA" && type != OFTString) {
        EXPECT_TRUE(OGR_F_IsFieldNull(f, c)) << r << " " << c;
        if (c == om) ++nullOM;
      } else if (type == OFTString) {
        EXPECT_STREQ(OGR_F_GetFieldAsString(f, c), cell.c_str());
      } else {
        EXPECT_EQ(OGR_F_GetFieldAsDouble(f, c), std::stod(cell)) << r << " " << c;
      }
    }
  }
  // Proves that the null branch really ran for this column; without the count, a table lacking NA
  // cells would pass unnoticed.
  EXPECT_EQ(nullOM, 2);
}

// Of the five rows, the first and fourth have both coordinates. The others lack x as NA, x as a
// blank, and y as NA, and all five must still be written.
TEST(CSVToPointsTest, RowsWithoutCoordinatesKeepTheirAttributes) {
  TempDir dir;
  testing::writeFile(dir / "p.csv", "px,py,v\n1,2,a\nNA,3,b\n,4,c\n5.5,6,d\n7,NA,e\n");
  auto result = DataTools::csvToPoints(dir / "p.csv", "px", "py", "", dir.path(), "p");
  EXPECT_EQ(result.featureCount, 5);
  auto out = readBack(result.url);
  ASSERT_EQ(out.features.size(), 5u);
  // GeoPackage records a layer without a system as its undefined one (srs_id 0).
  OGRSpatialReferenceH none = OGR_L_GetSpatialRef(out.layer);
  // Either answer is accepted: no system at all, or the undefined one, which must carry no
  // authority code.
  if (none) {
    EXPECT_STREQ(OSRGetName(none), "Undefined geographic SRS");
    EXPECT_EQ(OSRGetAuthorityCode(none, nullptr), nullptr);
  }
  const std::vector<bool> hasPoint = {true, false, false, true, false};
  for (std::size_t i = 0; i < 5; ++i) {
    OGRGeometryH g = OGR_F_GetGeometryRef(out.features[i].get());
    // A missing point may read back as a null or as an empty geometry; both count as no point.
    EXPECT_EQ(g != nullptr && !OGR_G_IsEmpty(g), hasPoint[i]) << i;
    // Column v holds a to e in row order, so 'a' + i checks that the rows kept their order as well
    // as their attributes.
    EXPECT_STREQ(OGR_F_GetFieldAsString(out.features[i].get(), 2), std::string(1, static_cast<char>('a' + i)).c_str());
  }
  OGRGeometryH last = OGR_F_GetGeometryRef(out.features[3].get());
  EXPECT_EQ(OGR_G_GetX(last, 0), 5.5);
  EXPECT_EQ(OGR_G_GetY(last, 0), 6);
}

// Each case must throw its exact message and leave the output folder unmade.
TEST(CSVToPointsTest, InputFailuresComeBeforeAnyFolder) {
  TempDir dir;
  fs::copy_file(testing::fixture("meuse.csv"), dir / "meuse.csv");
  struct Case {
    std::string x, y, crs, description;
  };
  // In the second case both columns are missing, and x is the one named. In the third both columns
  // exist, so the system alone is at fault.
  const std::vector<Case> cases = {
      {"x", "north", "", "“meuse.csv” has no column “north”."},
      {"east", "north", "", "“meuse.csv” has no column “east”."},
      {"x", "y", "not a system", "“not a system” is not a known coordinate system."},
  };
  for (const auto& c : cases) {
    try {
      DataTools::csvToPoints(dir / "meuse.csv", c.x, c.y, c.crs, dir / "out", "m");
      FAIL() << c.description;
    } catch (const DataToolError& e) {
      EXPECT_EQ(e.description(), c.description);
    }
    EXPECT_FALSE(fs::exists(dir / "out"));
  }
}

// cs2cs on "a b" lines; "*" where it cannot convert a point.
std::vector<std::pair<std::string, std::string>> cs2cs(const std::vector<std::string>& systems,
                                                       const std::vector<std::pair<double, double>>& points,
                                                       const fs::path& scratch) {
  std::ostringstream text;
  // Seventeen significant digits carry a double through text unchanged, so the comparison is not
  // blurred by the input file. The output format below does the same for the way back.
  text.precision(17);
  for (const auto& [a, b] : points) text << a << " " << b << "\n";
  testing::writeFile(scratch, text.str());
  std::vector<std::string> argv{"/usr/bin/cs2cs", "-f", "%.17g"};
  // Callers pass either two system names or a source, +to and a target; cs2cs accepts both forms.
  argv.insert(argv.end(), systems.begin(), systems.end());
  argv.push_back(scratch.string());
  auto out = testing::runProgram(argv);
  EXPECT_EQ(out.exitCode, 0);
  std::vector<std::pair<std::string, std::string>> result;
  std::istringstream lines(out.out);
  // Output is read in threes, and z is read just to be dropped. Callers compare the number of
  // results with the number of points before pairing them by index.
  std::string a, b, z;
  while (lines >> a >> b >> z) result.emplace_back(a, b);
  return result;
}

// Goes down through parts and rings to the geometries that hold points, appending in stored order.
// Two geometries of the same structure therefore give lists that can be compared index by index.
void vertices(OGRGeometryH g, std::vector<std::pair<double, double>>& out) {
  if (const int n = OGR_G_GetGeometryCount(g); n > 0) {
    for (int i = 0; i < n; ++i) vertices(OGR_G_GetGeometryRef(g, i), out);
    return;
  }
  for (int i = 0; i < OGR_G_GetPointCount(g); ++i) out.emplace_back(OGR_G_GetX(g, i), OGR_G_GetY(g, i));
}

// Checks each vertex of the 100 features against an outside program. Empty notes mean that no
// shape failed to transform, was repaired or was left invalid.
TEST(ReprojectTest, NCInUTMMatchesCs2cs) {
  TempDir dir;
  fs::copy_file(testing::fixture("nc.gpkg"), dir / "nc.gpkg");
  auto utm = CRS::fromUserInput("EPSG:32617");
  ASSERT_TRUE(utm);
  auto result = DataTools::reproject(VectorSource(dir / "nc.gpkg"), *utm, dir / "out", "nc utm");
  EXPECT_EQ(result.featureCount, 100);
  EXPECT_TRUE(result.notes.empty());
  auto in = readBack(dir / "nc.gpkg");
  auto out = readBack(result.url);
  ASSERT_EQ(out.features.size(), 100u);
  EXPECT_EQ(OGR_L_GetGeomType(out.layer), wkbMultiPolygon);
  EXPECT_EQ(OGR_FD_GetFieldCount(OGR_L_GetLayerDefn(out.layer)), 14);
  EXPECT_STREQ(OSRGetAuthorityCode(OGR_L_GetSpatialRef(out.layer), nullptr), "32617");
  std::vector<std::pair<double, double>> source, written;
  for (std::size_t i = 0; i < 100; ++i) {
    // Features are paired by position, so an equal attribute shows that the order was kept before
    // their vertices are compared.
    EXPECT_STREQ(OGR_F_GetFieldAsString(out.features[i].get(), 4), OGR_F_GetFieldAsString(in.features[i].get(), 4));
    vertices(OGR_F_GetGeometryRef(in.features[i].get()), source);
    vertices(OGR_F_GetGeometryRef(out.features[i].get()), written);
  }
  // An unequal count would mean added or lost vertices, and the comparison by index below would
  // pair the wrong points.
  ASSERT_EQ(source.size(), written.size());
  // cs2cs takes EPSG:4267 in its own axis order: latitude first.
  std::vector<std::pair<double, double>> latLon;
  for (const auto& [lon, lat] : source) latLon.emplace_back(lat, lon);
  auto expected = cs2cs({"EPSG:4267", "EPSG:32617"}, latLon, dir / "pts.txt");
  ASSERT_EQ(expected.size(), written.size());
  for (std::size_t i = 0; i < written.size(); ++i) {
    // The target is in metres, so the tolerance is a micrometre. ASSERT stops at the first
    // mismatch instead of reporting thousands.
    ASSERT_NEAR(written[i].first, std::stod(expected[i].first), 1e-6) << i;
    ASSERT_NEAR(written[i].second, std::stod(expected[i].second), 1e-6) << i;
  }
}

TEST(ReprojectTest, TheSameSystemCopiesGeometriesUnchanged) {
  TempDir dir;
  fs::copy_file(testing::fixture("nc.gpkg"), dir / "nc.gpkg");
  VectorSource source(dir / "nc.gpkg");
  // Taking the system from the file itself ensures that reproject sees the same system and goes
  // down its path without a transform.
  auto same = SourceLayer(source).crs;
  ASSERT_TRUE(same);
  auto result = DataTools::reproject(source, *same, dir.path(), "copy");
  EXPECT_TRUE(result.notes.empty());
  auto in = readBack(dir / "nc.gpkg");
  auto out = readBack(result.url);
  ASSERT_EQ(out.features.size(), 100u);
  for (std::size_t i = 0; i < 100; ++i) {
    OGRGeometryH a = OGR_F_GetGeometryRef(in.features[i].get());
    OGRGeometryH b = OGR_F_GetGeometryRef(out.features[i].get());
    // Both are exported in the same byte order, so equal bytes mean the same structure and
    // coordinates to the last bit. A needless transform could shift the last digits and would show
    // here.
    std::vector<unsigned char> wa(static_cast<std::size_t>(OGR_G_WkbSize(a))), wb(static_cast<std::size_t>(OGR_G_WkbSize(b)));
    OGR_G_ExportToWkb(a, wkbNDR, wa.data());
    OGR_G_ExportToWkb(b, wkbNDR, wb.data());
    EXPECT_EQ(wa, wb) << i;
  }
}

// Checks that a point the target cannot show loses its geometry but not its row, and that the note
// counts those points and no others.
TEST(ReprojectTest, PointsPastTheHorizonAreWrittenWithoutGeometryAndCounted) {
  TempDir dir;
  // Longitudes from -150 to 150: an orthographic view centred on 0, 0 sees
  // those within 90 degrees.
  std::string csv = "lon,lat,id\n";
  std::vector<std::pair<double, double>> points;
  // Thirteen longitudes in steps of 25. Those from -75 (i = 3) to 75 (i = 9) are in view; three on
  // each side, such as -100 and 100, lie past the horizon.
  for (int i = 0; i <= 12; ++i) {
    const double lon = -150 + 25 * i, lat = 10;
    points.emplace_back(lon, lat);
    csv += std::to_string(lon) + "," + std::to_string(lat) + "," + std::to_string(i) + "\n";
  }
  // A fourteenth row without coordinates. It has no geometry to transform, so it must not be
  // counted among the failures.
  csv += ",,13\n";
  testing::writeFile(dir / "p.csv", csv);
  const std::string ortho = "+proj=ortho +lat_0=0 +lon_0=0 +ellps=WGS84 +units=m +no_defs";
  auto target = CRS::fromUserInput(ortho);
  ASSERT_TRUE(target);
  auto wgs = CRS::fromUserInput("EPSG:4326");
  auto result = DataTools::reproject(VectorSource::csvPoints(dir / "p.csv", "lon", "lat", wgs), *target, dir.path(), "o");
  EXPECT_EQ(result.featureCount, 14);
  auto converted = cs2cs({"+proj=longlat +datum=WGS84", "+to", ortho}, points, dir / "pts.txt");
  ASSERT_EQ(converted.size(), points.size());
  int failing = 0;
  // Takes the expected count from cs2cs rather than fixing it here; the comparison adds 1 for each
  // point it could not convert.
  for (const auto& c : converted) failing += c.first == "*";
  // With no failing point there would be no note, and the test would not reach the case it is for.
  ASSERT_GT(failing, 0);
  ASSERT_EQ(result.notes.size(), 1u);
  EXPECT_EQ(result.notes[0].id(), "datakit.datatools.feature_s_could_not_be.b01b36");
  EXPECT_EQ(result.notes[0].render(toolkit::Language::en()),
            "Features that could not be transformed, written without a geometry: " + std::to_string(failing) + ".");
  auto out = readBack(result.url);
  ASSERT_EQ(out.features.size(), 14u);
  for (std::size_t i = 0; i < converted.size(); ++i) {
    OGRGeometryH g = OGR_F_GetGeometryRef(out.features[i].get());
    // The output must lack a geometry exactly where cs2cs gave up, so the two programs have to
    // agree point by point and not just in number.
    EXPECT_EQ(g != nullptr, converted[i].first != "*") << i;
    if (g) {
      EXPECT_NEAR(OGR_G_GetX(g, 0), std::stod(converted[i].first), 1e-6);
      EXPECT_NEAR(OGR_G_GetY(g, 0), std::stod(converted[i].second), 1e-6);
    }
  }
  EXPECT_EQ(OGR_F_GetGeometryRef(out.features[13].get()), nullptr);
}

// A plain table has no system to start from. The message names the source, “t”, not its file, and
// the folder stays unmade because the check precedes produce.
TEST(ReprojectTest, ASourceWithoutASystemFailsBeforeAnyFolder) {
  TempDir dir;
  testing::writeFile(dir / "t.csv", "a,b\n1,2\n");
  try {
    DataTools::reproject(VectorSource::csvTable(dir / "t.csv"), *CRS::fromUserInput("EPSG:4326"), dir / "out", "t");
    FAIL();
  } catch (const DataToolError& e) {
    EXPECT_EQ(e.description(), "“t” has no coordinate system, so it cannot be reprojected.");
  }
  EXPECT_FALSE(fs::exists(dir / "out"));
}

// Compass words and yes and no, which GDAL's detection reads as Boolean, and
// numbers with NA cells, through every data tool that reads a CSV: points from
// the file, a reprojected copy of its layer, and a join of its table.
TEST(CSVToPointsTest, EveryToolWritesTheValuesTheCSVWrites) {
  TempDir dir;
  const fs::path csv = dir / "wells.csv";
  testing::writeFile(csv,
                     "id,x,y,dir,flag,depth\n"
                     "1,181072,333611,N,yes,1.5\n"
                     "2,181025,333558,S,no,NA\n"
                     "3,181165,333537,NE,yes,2.5\n");
  // One value for each row. The NA in depth is expected back as blank text in a column that is
  // still numeric.
  const std::vector<std::string> dir_{"N", "S", "NE"}, flag{"yes", "no", "yes"}, depth{"1.5", "", "2.5"};
  // Looks a column up with count before at, so that a missing column fails the expectation and
  // names the tool instead of throwing.
  auto check = [&](const fs::path& out, const char* tool) {
    const auto read = testing::fieldsRead(out);
    EXPECT_EQ(read.type.count("dir") ? read.type.at("dir") : "", "String") << tool;
    EXPECT_EQ(read.type.count("flag") ? read.type.at("flag") : "", "String") << tool;
    EXPECT_EQ(read.type.count("depth") ? read.type.at("depth") : "", "Real") << tool;
    EXPECT_EQ(read.values.count("dir") ? read.values.at("dir") : std::vector<std::string>{}, dir_) << tool;
    EXPECT_EQ(read.values.count("flag") ? read.values.at("flag") : std::vector<std::string>{}, flag) << tool;
    EXPECT_EQ(read.values.count("depth") ? read.values.at("depth") : std::vector<std::string>{}, depth) << tool;
  };
  const auto points = DataTools::csvToPoints(csv, "x", "y", "EPSG:28992", dir / "out", "points");
  check(points.url, "points");

  // The second and third routes start from loaded layers, not from the bare path, so they check
  // that a layer carries the same column types into a tool.
  const auto layer = CSVImport::load(csv, "x", "y", CRS::fromUserInput("EPSG:28992"), std::nullopt);
  const auto utm = CRS::fromUserInput("EPSG:32631");
  ASSERT_TRUE(utm);
  const auto moved = DataTools::reproject(VectorSource(*layer), *utm, dir / "out", "moved");
  check(moved.url, "reproject");

  // Each key from 1 to 3 matches one id of the wells table, so the joined columns must come out
  // complete and in the same row order.
  testing::writeFile(dir / "ids.csv", "key,label\n1,a\n2,b\n3,c\n");
  const auto table = CSVImport::loadTable(csv);
  const auto joined = DataTools::join(VectorSource(dir / "ids.csv"), "key", VectorSource(*table), "id", std::nullopt,
                                      dir / "out", "joined");
  check(joined.url, "join");
}

}  // namespace
}  // namespace kestrow::data
