// A host that makes the meuse grid from rasters, as a user does: dist and
// part.a written as GeoTIFFs (no data outside the 3103 cells of the CSV
// grid), added to the map, stacked by "Raster to grid", and the point grid
// given to gcf, sda and sdo beside the same grid read from its CSV. Every step
// must give the same tables on both.
#include <algorithm>
#include <array>
#include <chrono>
#include <cctype>
#include <cmath>
#include <iomanip>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <cpl_conv.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/host/testing_flow_host.h"
#include "app/host/testing_features_counted.h"
#include "property.h"

namespace kestrow::host_testing {

void writeHostTools(const fs::path& tools) {
  for (const char* id : {"gcf", "sda", "sdo"}) copyProjectTool(tools, id);
}

namespace {

const char* kGridCSV = KESTROW_SOURCE_DIR "/bridge/data/testdata/meuse_grid.csv";

// Places a dataset under the geotransform, in RD New (or the system `epsg`)
// unless `system` is false.
void georeference(GDALDatasetH ds, const std::array<double, 6>& transform, bool system = true, int epsg = 28992) {
  double gt[6];
  std::copy(transform.begin(), transform.end(), gt);
  GDALSetGeoTransform(ds, gt);
  if (!system) return;
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(srs, epsg);
  GDALSetSpatialRef(ds, srs);
  OSRDestroySpatialReference(srs);
}

// The grid's column as a Float64 GeoTIFF of its 78 × 104 cells of 40 m in RD
// New (or under the given geotransform, or without a system), -9999 where the CSV has no cell.
fs::path writeRaster(const fs::path& file, const std::string& column,
                     const std::array<double, 6>& transform = {178440, 40, 0, 333760, 0, -40},
                     bool system = true) {
  const auto rows = csvRows(kGridCSV);
  EXPECT_EQ(rows.size(), 3104u);
  const int width = 78, height = 104;
  GDALAllRegister();
  std::size_t c = 0;
  while (rows[0][c] != column) ++c;
  std::vector<double> cells(static_cast<std::size_t>(width * height), -9999.0);
  for (std::size_t r = 1; r < rows.size(); ++r) {
    const int col = static_cast<int>((std::stod(rows[r][0]) - 178440) / 40);
    const int row = static_cast<int>((333760 - std::stod(rows[r][1])) / 40);
    cells[static_cast<std::size_t>(row * width + col)] = std::stod(rows[r][c]);
  }
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), file.c_str(), width, height, 1, GDT_Float64, nullptr);
  EXPECT_NE(ds, nullptr);
  if (!ds) return file;
  georeference(ds, transform, system);
  GDALRasterBandH band = GDALGetRasterBand(ds, 1);
  GDALSetRasterNoDataValue(band, -9999);
  EXPECT_EQ(GDALRasterIO(band, GF_Write, 0, 0, width, height, cells.data(), width, height, GDT_Float64, 0, 0),
            CE_None);
  GDALClose(ds);
  return file;
}

// meuse, its CSV grid and the grid the raster tool makes of the two rasters,
// on the case's map; `status` gets the tool's status line.
void gridsOnMap(std::string& status) {
  meuseAndGridOnMap();
  const fs::path folder = testFolder("rasters");
  fs::create_directories(folder);
  writeRaster(folder / "dist.tif", "dist");
  writeRaster(folder / "part.a.tif", "part.a");
  const Reply added = send({{"op", "add_data"}, {"paths", {(folder / "dist.tif").string(), (folder / "part.a.tif").string()}}});
  ASSERT_EQ(added.value("ok", false), true) << added.dump().substr(0, 2000);
  Reply s = send({{"op", "tool"}, {"tool", "data.raster-grid"}});
  const Reply* from = find(nodes(s), [](const Reply& n) { return n.value("k", "") == "popup"; });
  ASSERT_NE(from, nullptr);
  // part.a first, so that the grid's fields come in the CSV's order.
  s = act(action(from), indexOf(from, "part.a"));
  const Reply* stack = field(nodes(s), wording("morvex.datatoolpanel.also_stack.97fd05"));
  ASSERT_NE(stack, nullptr) << nodes(s).dump().substr(0, 2000);
  s = act(action(withText(*stack, "checkbox", "dist")), true);
  s = act(action(withID(nodes(s), "run")));
  const Reply* shown = withID(nodes(s), "status");
  ASSERT_NE(shown, nullptr);
  status = shown->value("text", "");
  const std::vector<std::string> names = layerNames(s);
  ASSERT_NE(std::find(names.begin(), names.end(), "part.a_grid"), names.end()) << s["layers"].dump().substr(0, 2000);
}

// The status line of the raster tool: the cells outside the CSV grid have no
// value in either raster, and the line counts them out. Checked after the
// results, which are what the cases claim.
void expectTheGridsStatus(const std::string& status) {
  EXPECT_EQ(status, wording("morvex.datatoolpanel.done_features_data.eb8ce4",
                            {{"featureCount", "3,103"}, {"lastPathComponent", "part.a_grid.gpkg"}}) +
                        "\n" +
                        wording("datakit.datatools.of_cells_became_points_the.c4d2a9", {{"kept", "3,103"}, {"cells", "8,112"}}));
}

// The newest layer whose name begins so.
std::string newestLayer(const std::string& prefix) {
  const std::vector<std::string> names = layerNames(send({{"op", "state"}}));
  for (const std::string& name : names) {
    if (name.rfind(prefix, 0) == 0) return name;
  }
  ADD_FAILURE() << prefix << " among " << nlohmann::json(names).dump();
  return "";
}

// The rows of each table output of the tool's newest run, by output id.
std::map<std::string, std::vector<std::vector<std::string>>> tablesOf(const std::string& tool) {
  std::map<std::string, std::vector<std::vector<std::string>>> out;
  const fs::path run = lastRun(tool);
  const nlohmann::json record = readJSON(run / "run.json");
  EXPECT_EQ(record["status"], "ok") << run;
  for (const auto& [id, o] : outputsOf(record)) {
    const std::string path = o.value("path", "");
    if (fs::path(path).extension() == ".csv") out[id] = csvRows(run / path);
  }
  return out;
}

void expectSameTables(const std::map<std::string, std::vector<std::vector<std::string>>>& fromCSV,
                      const std::map<std::string, std::vector<std::vector<std::string>>>& fromRaster,
                      const std::string& what) {
  SCOPED_TRACE(what);
  ASSERT_FALSE(fromCSV.empty());
  ASSERT_EQ(fromCSV.size(), fromRaster.size());
  for (const auto& [id, rows] : fromCSV) {
    ASSERT_TRUE(fromRaster.count(id)) << id;
    const auto& other = fromRaster.at(id);
    ASSERT_EQ(rows.size(), other.size()) << id;
    std::size_t differing = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      if (rows[r] == other[r]) continue;
      if (++differing <= 3) ADD_FAILURE() << id << " row " << r << ": " << nlohmann::json(rows[r]).dump() << " against " << nlohmann::json(other[r]).dump();
    }
    EXPECT_EQ(differing, 0u) << id;
  }
}

// A derived grid's fields at each of its points, read with OGR, keyed by the
// point's coordinates.
using PointFields = std::map<std::pair<double, double>, std::map<std::string, std::string>>;
PointFields pointFieldsOf(const fs::path& file) {
  PointFields out;
  GDALDatasetH ds = GDALOpenEx(file.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
  EXPECT_NE(ds, nullptr) << file;
  if (!ds) return out;
  OGRLayerH layer = GDALDatasetGetLayer(ds, 0);
  while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
    OGRGeometryH p = OGR_F_GetGeometryRef(f);
    std::map<std::string, std::string> values;
    for (int i = 0; i < OGR_F_GetFieldCount(f); ++i) {
      values[OGR_Fld_GetNameRef(OGR_F_GetFieldDefnRef(f, i))] =
          OGR_F_IsFieldSetAndNotNull(f, i) ? OGR_F_GetFieldAsString(f, i) : "NA";
    }
    out[{OGR_G_GetX(p, 0), OGR_G_GetY(p, 0)}] = std::move(values);
    OGR_F_Destroy(f);
  }
  GDALClose(ds);
  return out;
}
PointFields pointFields(const std::string& tool, const std::string& id) {
  const fs::path run = lastRun(tool);
  const auto outputs = outputsOf(readJSON(run / "run.json"));
  return pointFieldsOf(run / outputs.at(id)["path"].get<std::string>());
}

void expectSamePoints(const PointFields& fromCSV, const PointFields& fromRaster, std::size_t points,
                      const std::string& what) {
  SCOPED_TRACE(what);
  ASSERT_EQ(fromCSV.size(), points);
  ASSERT_EQ(fromRaster.size(), points);
  std::size_t compared = 0, differing = 0;
  for (const auto& [at, values] : fromRaster) {
    ASSERT_TRUE(fromCSV.count(at)) << at.first << " " << at.second;
    for (const auto& [name, value] : values) {
      if (!fromCSV.at(at).count(name)) continue;
      ++compared;
      if (fromCSV.at(at).at(name) != value && ++differing <= 3) ADD_FAILURE() << name << " at " << at.first << " " << at.second;
    }
  }
  EXPECT_EQ(differing, 0u);
  EXPECT_GE(compared, points);
}

TEST(KestrowRastersHostTest, GcfOnTheRasterGridGivesTheResultsOfTheCSVGrid) {
  std::string status;
  gridsOnMap(status);
  std::map<std::string, std::map<std::string, std::vector<std::vector<std::string>>>> fieldTables, selectTables;
  std::map<std::string, PointFields> cells;
  for (const std::string grid : {"meuse_grid_points", "part.a_grid"}) {
    SCOPED_TRACE(grid);
    Reply s = send({{"op", "tool"}, {"tool", "gcf"}});
    s = toStep(s, 0);
    setParam("grid", grid);
    tick("Covariates", {"dist", "part.a"});
    setParam("buffers", "80, 120, 200");
    s = ranOK(setBox("Local variogram variables", false));
    fieldTables[grid] = tablesOf("gcf.field");
    cells[grid] = pointFields("gcf.field", "candidates");
    s = toStep(s, 1);
    EXPECT_EQ(selected(withID(nodes(s), "param:grid")), newestLayer(grid + "_field_candidates"));
    setParam("samples", "meuse_points");
    ranOK(selectionSettings("om (2 missing)", "500", "3"));
    selectTables[grid] = tablesOf("gcf.select");
  }
  expectSameTables(fieldTables["meuse_grid_points"], fieldTables["part.a_grid"], "gcf field");
  // The candidates at every cell (the CSV grid carries columns of its own).
  expectSamePoints(cells["meuse_grid_points"], cells["part.a_grid"], 3103, "gcf candidates");
  expectSameTables(selectTables["meuse_grid_points"], selectTables["part.a_grid"], "gcf select");
  expectTheGridsStatus(status);
}

// sda and sdo through their three steps on either grid: the same variables at
// the samples, the same selection, the same cross-validation and prediction.
TEST(KestrowRastersHostTest, SdaAndSdoOnTheRasterGridGiveTheResultsOfTheCSVGrid) {
  std::string status;
  gridsOnMap(status);
  struct Case {
    std::string tool;
    std::vector<std::pair<std::string, std::string>> field;
    std::string blockSize;
  };
  const std::vector<Case> cases = {{"sda", {{"buffers", "0.15, 0.3, 0.45"}, {"quantiles", "0, 0.1, 0.5, 0.9, 1"}}, "0.5"},
                                   {"sdo", {{"buffers", "200, 400, 600"}}, "500"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    std::map<std::string, std::map<std::string, std::map<std::string, std::vector<std::vector<std::string>>>>> tables;
    std::map<std::string, PointFields> variables, prediction;
    for (const std::string grid : {"meuse_grid_points", "part.a_grid"}) {
      SCOPED_TRACE(grid);
      toStep(send({{"op", "tool"}, {"tool", c.tool}}), 0);
      setParam("samples", "meuse_points");
      setParam("grid", grid);
      tick("Covariates", {"dist", "part.a"});
      Reply s = send({{"op", "state"}});
      for (const auto& [id, value] : c.field) s = setParam(id, value);
      s = ranOK(s);
      tables[grid]["field"] = tablesOf(c.tool + ".field");
      variables[grid] = pointFields(c.tool + ".field", "variables");
      toStep(s, 1);
      s = ranOK(selectionSettings("om (2 missing)", c.blockSize, "4"));
      tables[grid]["select"] = tablesOf(c.tool + ".select");
      s = toStep(s, 2);
      EXPECT_EQ(selected(withID(nodes(s), "param:grid")), grid);
      ranOK(predictionSettings());
      tables[grid]["cv"] = tablesOf(c.tool + ".cv");
      prediction[grid] = pointFields(c.tool + ".cv", "prediction");
    }
    for (const char* step : {"field", "select", "cv"}) {
      expectSameTables(tables["meuse_grid_points"][step], tables["part.a_grid"][step], c.tool + " " + step);
    }
    expectSamePoints(variables["meuse_grid_points"], variables["part.a_grid"], 155, c.tool + " variables");
    expectSamePoints(prediction["meuse_grid_points"], prediction["part.a_grid"], 3103, c.tool + " prediction");
  }
  expectTheGridsStatus(status);
}

// The rectangle round gdalinfo's corner coordinates: x min, y min, x max, y max.
std::array<double, 4> gdalinfoCorners(const fs::path& file) {
  const ProgramRun run = runProgram({"/usr/bin/gdalinfo", "-json", file.string()});
  EXPECT_EQ(run.status, 0);
  const nlohmann::json corners = nlohmann::json::parse(run.out)["cornerCoordinates"];
  std::array<double, 4> box{1e300, 1e300, -1e300, -1e300};
  for (const char* corner : {"upperLeft", "lowerLeft", "upperRight", "lowerRight"}) {
    box[0] = std::min(box[0], corners[corner][0].get<double>());
    box[1] = std::min(box[1], corners[corner][1].get<double>());
    box[2] = std::max(box[2], corners[corner][0].get<double>());
    box[3] = std::max(box[3], corners[corner][1].get<double>());
  }
  return box;
}

// A rotated grid in its own system is drawn where its cells are: the map
// zooms to the rectangle round its four corners, give or take a cell of the
// north-up view it is drawn through, and the information sheet says so.
TEST(KestrowRastersHostTest, ARotatedRasterIsPlacedByItsFourCorners) {
  const fs::path file = writeRaster(testFolder("rotated") / "rotated.tif", "dist",
                                    {178440, 34.64, 20, 333760, 20, -34.64});
  const std::array<double, 4> corners = gdalinfoCorners(file);
  // gdalinfo: x 178440 to 183221.92, y 330157.44 to 335320.
  EXPECT_NEAR(corners[2], 183221.92, 0.01);
  EXPECT_NEAR(corners[3], 335320, 0.01);
  const Reply added = send({{"op", "add_data"}, {"paths", {file.string()}}});
  ASSERT_EQ(added.value("ok", false), true);
  const Reply s = send({{"op", "add_done"}});
  EXPECT_TRUE(alerts(added).empty()) << added["effects"].dump();
  const std::vector<Reply> zoom = effects(added, "zoom");
  ASSERT_EQ(zoom.size(), 1u) << added["effects"].dump();
  // Within one 40 m cell of the view (drawn without the rotation, the upper
  // and right edges fell 1.6 km and 2.1 km short).
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(zoom[0][i].get<double>(), corners[i], 40) << i;
  const Reply* tab = withID(nodes(s), "inspector-tab");
  ASSERT_NE(tab, nullptr);
  const Reply info = act(action(tab), indexOf(tab, wording("morvex.inspector.info.a2cd8d")));
  const Reply* extent = find(nodes(info), [](const Reply& n) {
    return n.value("k", "") == "row" && n.contains("items") && n["items"].size() == 2 &&
           n["items"][0].value("text", "") == wording("morvex.datatoolpanel.extent.a428bb");
  });
  ASSERT_NE(extent, nullptr) << nodes(info).dump().substr(0, 3000);
  const std::string text = (*extent)["items"][1]["text"];
  EXPECT_EQ(text.substr(0, 8), "x 178440") << text;
  EXPECT_NE(text.find("… 1832"), std::string::npos) << text;
  EXPECT_NE(text.find("… 3353"), std::string::npos) << text;

  // Without a system too.
  const fs::path bare = writeRaster(testFolder("rotated") / "rotated-bare.tif", "dist",
                                    {178440, 34.64, 20, 333760, 20, -34.64}, false);
  const Reply bareAdded = send({{"op", "add_data"}, {"paths", {bare.string()}}});
  const std::vector<Reply> bareZoom = effects(bareAdded, "zoom");
  ASSERT_EQ(bareZoom.size(), 1u) << bareAdded["effects"].dump();
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(bareZoom[0][i].get<double>(), corners[i], 40) << i;
}

// A 2000 × 2000 Float32 raster of smooth values, DEFLATE-compressed in
// 512 × 512 tiles: 16 MB of cells in a file of a few hundred kilobytes.
fs::path writeLargeRaster(const fs::path& file) {
  GDALAllRegister();
  const int side = 2000;
  const char* options[] = {"COMPRESS=DEFLATE", "TILED=YES", "BLOCKXSIZE=512", "BLOCKYSIZE=512", nullptr};
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), file.c_str(), side, side, 1, GDT_Float32,
                               const_cast<char**>(options));
  EXPECT_NE(ds, nullptr);
  georeference(ds, {178440, 2, 0, 333760, 0, -2});
  std::vector<float> row(side);
  GDALRasterBandH band = GDALGetRasterBand(ds, 1);
  for (int r = 0; r < side; ++r) {
    for (int c = 0; c < side; ++c) row[static_cast<std::size_t>(c)] = static_cast<float>((r / 50) * 10 + c / 100);
    EXPECT_EQ(GDALRasterIO(band, GF_Write, 0, r, side, 1, row.data(), side, 1, GDT_Float32, 0, 0), CE_None);
  }
  GDALClose(ds);
  return file;
}

nlohmann::json gdalinfo(const fs::path& file) {
  const ProgramRun run = runProgram({"/usr/bin/gdalinfo", "-json", "-checksum", file.string()});
  EXPECT_EQ(run.status, 0) << run.out;
  return run.status == 0 ? nlohmann::json::parse(run.out) : nlohmann::json::object();
}

// An exported GeoTIFF keeps every value (gdalinfo's checksum), the source's
// compression and tiles, and a cloud-optimised file's overviews, so it is no
// larger than its source needs; before, a 300 KB file came out at 16 MB.
TEST(KestrowRastersHostTest, GeoTIFFExportKeepsCompressionTilesAndValues) {
  const fs::path folder = testFolder("export");
  fs::create_directories(folder);
  const fs::path tiled = writeLargeRaster(folder / "tiled.tif");
  const fs::path cog = folder / "cog.tif";
  ASSERT_EQ(runProgram({"/usr/bin/gdal_translate", "-q", "-of", "COG", "-co", "COMPRESS=LZW", tiled.string(), cog.string()}).status, 0);
  const fs::path plain = folder / "plain.tif";
  ASSERT_EQ(runProgram({"/usr/bin/gdal_translate", "-q", tiled.string(), plain.string()}).status, 0);
  struct Case {
    fs::path source;
    std::string compression;
    int block;
    std::size_t overviews;
  };
  for (const Case& c : {Case{tiled, "DEFLATE", 512, 0}, Case{cog, "LZW", 512, 2}, Case{plain, "DEFLATE", 256, 0}}) {
    SCOPED_TRACE(c.source.filename().string());
    const Reply added = send({{"op", "add_data"}, {"paths", {c.source.string()}}});
    ASSERT_EQ(added.value("ok", false), true) << added.dump().substr(0, 1000);
    const std::string id = layerID(added, c.source.stem().string());
    const fs::path out = folder / ("out-" + c.source.filename().string());
    const Reply exported = send({{"op", "layer_export"}, {"layer", id}, {"format", "geotiff"}, {"path", out.string()}});
    EXPECT_EQ(exported.value("ok", false), true) << exported.dump().substr(0, 1000);
    EXPECT_TRUE(alerts(exported).empty()) << exported["effects"].dump();
    ASSERT_TRUE(fs::exists(out));
    // The plain copy is held to the size of the compressed file it came from.
    const std::size_t sourceBytes = fs::file_size(c.source == plain ? tiled : c.source);
    EXPECT_LT(fs::file_size(out), 2 * sourceBytes + 100000) << fs::file_size(out) << " against " << sourceBytes;
    const nlohmann::json before = gdalinfo(c.source), after = gdalinfo(out);
    EXPECT_EQ(after["bands"][0]["checksum"], before["bands"][0]["checksum"]);
    EXPECT_EQ(after["metadata"]["IMAGE_STRUCTURE"]["COMPRESSION"], c.compression);
    EXPECT_EQ(after["bands"][0]["block"], nlohmann::json({c.block, c.block}));
    EXPECT_EQ(after["bands"][0].value("overviews", nlohmann::json::array()).size(), c.overviews);
    EXPECT_EQ(after["size"], nlohmann::json({2000, 2000}));
  }
  // gdal_translate's own copy is in strips without compression: 16 MB.
  EXPECT_GT(fs::file_size(plain), 15000000u);
}

// Files that GDAL reads in a format the system does not take are named as
// such, with the formats it takes, in both languages; a damaged GeoTIFF is
// still told it cannot be opened.
TEST(KestrowRastersHostTest, FormatsTheSystemDoesNotReadAreNamed) {
  const fs::path folder = testFolder("formats");
  fs::create_directories(folder);
  const fs::path tif = writeRaster(folder / "dist.tif", "dist");
  for (const char* format : {"AAIGrid:dist.asc", "netCDF:dist.nc", "PNG:picture.tif"}) {
    const std::string driver(format, std::strchr(format, ':'));
    const ProgramRun made = runProgram(
        {"/usr/bin/gdal_translate", "-q", "-of", driver, "-ot", driver == "PNG" ? "Byte" : "Float64", "-scale",
         tif.string(), (folder / (std::strchr(format, ':') + 1)).string()});
    ASSERT_EQ(made.status, 0) << made.out;
  }
  // Vector data in formats GDAL reads by readers of their own.
  for (const char* format : {"KML:points.kml", "GML:points.gml", "MapInfo File:points.tab"}) {
    const std::string driver(format, std::strchr(format, ':'));
    const ProgramRun made = runProgram({"/usr/bin/ogr2ogr", "-q", "-f", driver, "-oo", "X_POSSIBLE_NAMES=x", "-oo",
                                        "Y_POSSIBLE_NAMES=y", "-a_srs", "EPSG:28992",
                                        (folder / (std::strchr(format, ':') + 1)).string(),
                                        KESTROW_SOURCE_DIR "/examples/data/meuse.csv"});
    ASSERT_EQ(made.status, 0) << made.out;
  }
  writeFile(folder / "points.gpx",
            "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"k\" xmlns=\"http://www.topografix.com/GPX/1/1\">"
            "<wpt lat=\"50.97\" lon=\"5.74\"><name>a</name></wpt></gpx>\n");
  writeFile(folder / "damaged.tif", "II*\0 not a tiff at all");
  struct Case {
    std::string file, key, format;
  };
  const std::vector<Case> cases = {
      {"dist.asc", "datakit.gdalenv.is_in_a_format_that.7e4c10", "Arc/Info ASCII Grid"},
      {"dist.nc", "datakit.gdalenv.is_in_a_format_that.7e4c10", "Network Common Data Format"},
      {"picture.tif", "datakit.gdalenv.is_in_a_format_that.7e4c10", "Portable Network Graphics"},
      // Named as its files are known, never by the reader GDAL chose.
      {"points.kml", "datakit.gdalenv.is_in_a_format_that.7e4c10", "Keyhole Markup Language (KML)"},
      {"points.gml", "datakit.gdalenv.is_in_a_format_that.7e4c10", "Geography Markup Language (GML)"},
      {"points.gpx", "datakit.gdalenv.is_in_a_format_that.7e4c10", "GPX"},
      {"points.tab", "datakit.gdalenv.is_in_a_format_that.7e4c10", "MapInfo File"},
  };
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    for (const Case& c : cases) {
      SCOPED_TRACE(c.file);
      const Reply s = send({{"op", "add_data"}, {"paths", {(folder / c.file).string()}}});
      const std::vector<Reply> told = alerts(s);
      ASSERT_EQ(told.size(), 1u) << s["effects"].dump();
      EXPECT_EQ(told[0]["text"], wording(c.key, {{"lastPathComponent", c.file}, {"format", c.format}}, language));
    }
    const Reply damaged = send({{"op", "add_data"}, {"paths", {(folder / "damaged.tif").string()}}});
    const std::vector<Reply> told = alerts(damaged);
    ASSERT_EQ(told.size(), 1u) << damaged["effects"].dump();
    const std::string text = told[0]["text"];
    // Said to be a damaged GeoTIFF, in the product's words alone.
    EXPECT_EQ(text, wording("datakit.gdalenv.is_a_file_but_damaged.8b31f4",
                            {{"lastPathComponent", "damaged.tif"}, {"format", "GeoTIFF"}, {"aFormat", "a GeoTIFF"}}, language));
  }
  send({{"op", "set_language"}, {"lang", "en"}});

  // A GDAL virtual raster over a GeoTIFF is read, as the message says.
  const ProgramRun vrt = runProgram({"/usr/bin/gdal_translate", "-q", "-of", "VRT", tif.string(), (folder / "virtual.vrt").string()});
  ASSERT_EQ(vrt.status, 0) << vrt.out;
  const Reply added = send({{"op", "add_data"}, {"paths", {(folder / "virtual.vrt").string()}}});
  EXPECT_TRUE(alerts(added).empty()) << added["effects"].dump();
  const std::vector<std::string> names = layerNames(send({{"op", "state"}}));
  EXPECT_NE(std::find(names.begin(), names.end(), "virtual"), names.end());
  for (const std::string language : {"en", "zh-Hans"}) {
    EXPECT_NE(wording("datakit.gdalenv.is_in_a_format_that.7e4c10", {{"lastPathComponent", "x"}, {"format", "y"}}, language)
                  .find(".vrt"),
              std::string::npos)
        << language;
  }
}

// A file of a format read here under another format's extension is
// refused, named with what its name says and what it holds, whatever the
// extension: never added as the format GDAL found, nor given the general
// line.
TEST(KestrowRastersHostTest, AFileWhoseNameClaimsAnotherFormatIsToldBoth) {
  const fs::path folder = testFolder("claims");
  fs::remove_all(folder);
  fs::create_directories(folder / "made");
  const fs::path gpkg = KESTROW_SOURCE_DIR "/bridge/data/testdata/nc.gpkg";
  const ProgramRun made = runProgram({"/usr/bin/ogr2ogr", "-q", "-oo", "X_POSSIBLE_NAMES=x", "-oo", "Y_POSSIBLE_NAMES=y",
                                      (folder / "made" / "meuse.shp").string(), KESTROW_SOURCE_DIR "/examples/data/meuse.csv"});
  ASSERT_EQ(made.status, 0) << made.out;
  struct Row {
    std::string file;
    fs::path bytes;
    std::string claim, held;
  };
  const std::vector<Row> rows{{"wrong.shp", gpkg, "shapefile", "GeoPackage"},
                              {"wrong.gpkg", folder / "made" / "meuse.shp", "GeoPackage", "shapefile"},
                              {"wrong.fgb", gpkg, "FlatGeobuf", "GeoPackage"},
                              {"wrong.geojson", gpkg, "GeoJSON", "GeoPackage"},
                              {"wrong.tif", gpkg, "GeoTIFF", "GeoPackage"},
                              // Names that several kin formats share claim each of them.
                              {"wrong.json", gpkg, "GeoJSON", "GeoPackage"},
                              {"wrong.sqlite", gpkg, "SQLite", "GeoPackage"},
                              {"wrong.vrt", gpkg, "VRT", "GeoPackage"},
                              {"wrong2.vrt", folder / "made" / "meuse.shp", "VRT", "shapefile"},
                              // CSV text, which GDAL knows by its extension alone.
                              {"fake.json", KESTROW_SOURCE_DIR "/examples/data/meuse.csv", "GeoJSON", "CSV"},
                              {"csv_as.vrt", KESTROW_SOURCE_DIR "/examples/data/meuse.csv", "VRT", "CSV"},
                              // A CSV of numbers alone, which GDAL's reader of XYZ grids takes by its bytes.
                              {"numbers.json", folder / "made" / "numbers.csv", "GeoJSON", "CSV"},
                              {"numbers.tif", folder / "made" / "numbers.csv", "GeoTIFF", "CSV"}};
  writeFile(folder / "made" / "numbers.csv", "1,2,3\n4,5,6\n");
  for (const Row& row : rows) fs::copy_file(row.bytes, folder / row.file, fs::copy_options::overwrite_existing);
  // Chinese names a format with no article.
  const auto article = [](const std::string& name, const std::string& language) {
    if (language != "en") return name;
    // An initialism is said letter by letter: "an SQLite".
    const bool an = std::string("aeiou").find(static_cast<char>(std::tolower(name[0]))) != std::string::npos ||
                    name.starts_with("SQL");
    return std::string(an ? "an " : "a ") + name;
  };
  for (const std::string language : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", language}});
    for (const Row& row : rows) {
      SCOPED_TRACE(row.file + " " + language);
      send({{"op", "new_project"}});
      const Reply s = send({{"op", "add_data"}, {"paths", {(folder / row.file).string()}}});
      std::vector<std::string> texts;
      for (const Reply& a : alerts(s)) texts.push_back(a["text"]);
      EXPECT_EQ(texts, std::vector<std::string>{wording("datakit.gdalenv.its_name_claims_another_format.912ac4",
                                                        {{"lastPathComponent", row.file},
                                                         {"aClaim", article(row.claim, language)},
                                                         {"aFormat", article(row.held, language)}},
                                                        language)})
          << s["effects"].dump();
      EXPECT_EQ(s.value("plan", Reply::array()).size(), 0u);
      EXPECT_EQ(layerNames(send({{"op", "add_done"}})), std::vector<std::string>{});
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A raster without a system on a map in degrees is drawn at its own
// coordinates, which are no degrees: the user is told so when it arrives.
TEST(KestrowRastersHostTest, ARasterWithoutASystemOnADegreeMapIsNoted) {
  const fs::path folder = testFolder("nosystem");
  fs::create_directories(folder);
  const fs::path bare = writeRaster(folder / "bare.tif", "dist", {178440, 40, 0, 333760, 0, -40}, false);
  const Reply counties = send({{"op", "add_data"}, {"paths", {KESTROW_SOURCE_DIR "/bridge/data/testdata/nc.gpkg"}}});
  ASSERT_EQ(counties.value("ok", false), true);
  send({{"op", "add_done"}});
  ASSERT_EQ(send({{"op", "display_crs"}, {"crs", "EPSG:4326"}}).value("ok", false), true);
  const Reply s = send({{"op", "add_data"}, {"paths", {bare.string()}}});
  const std::vector<Reply> told = alerts(s);
  ASSERT_EQ(told.size(), 1u) << s["effects"].dump();
  EXPECT_EQ(told[0]["text"], wording("morvex.importer.has_no_coordinate_system_its.6d2f90", {{"name", "bare"}}));
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
}

// A raster of `bands` Float64 bands of 4 × 3 cells with no data -9999, the
// cells of band 1 given; the others hold 7.
fs::path writeCells(const fs::path& file, const std::vector<double>& cells, int bands = 1, int width = 4) {
  GDALAllRegister();
  const int height = static_cast<int>(cells.size()) / width;
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), file.c_str(), width, height, bands, GDT_Float64, nullptr);
  EXPECT_NE(ds, nullptr);
  georeference(ds, {178440, 40, 0, 333760, 0, -40});
  for (int b = 1; b <= bands; ++b) {
    GDALRasterBandH band = GDALGetRasterBand(ds, b);
    GDALSetRasterNoDataValue(band, -9999);
    std::vector<double> v = b == 1 ? cells : std::vector<double>(cells.size(), 7);
    EXPECT_EQ(GDALRasterIO(band, GF_Write, 0, 0, width, height, v.data(), width, height, GDT_Float64, 0, 0), CE_None);
  }
  GDALClose(ds);
  return file;
}


// The information sheet gives the finite range, the no-data value and the
// band the range is of; a raster whose every cell with data is infinite is
// called that, not "all no data".
TEST(KestrowRastersHostTest, TheInformationSheetGivesTheFiniteRangeItsBandAndTheNoDataValue) {
  const fs::path folder = testFolder("info");
  fs::create_directories(folder);
  const double inf = std::numeric_limits<double>::infinity();
  const fs::path three = writeCells(folder / "three.tif", {1.5, -inf, 4, inf, 2, -9999, 3, 3, 8.25, 1.5, 2, 2}, 3);
  const Reply s = send({{"op", "add_data"}, {"paths", {three.string()}}});
  ASSERT_EQ(s.value("ok", false), true);
  EXPECT_TRUE(alerts(s).empty()) << s["effects"].dump();
  EXPECT_EQ(infoRow(s, wording("morvex.inspector.min_max_band.61f0a2", {{"b", "1"}})), "1.5 \u2026 8.25");
  for (const char* b : {"1", "2", "3"}) {
    EXPECT_EQ(infoRow(s, wording("morvex.inspector.no_data_value_band.52c9e4", {{"b", b}})), "-9999") << b;
  }

  const fs::path infinite = writeCells(folder / "infinite.tif", {inf, -inf, -9999, inf, inf, inf, -inf, inf, inf, inf, inf, inf});
  const Reply refused = send({{"op", "add_data"}, {"paths", {infinite.string()}}});
  const std::vector<Reply> told = alerts(refused);
  ASSERT_EQ(told.size(), 1u) << refused["effects"].dump();
  EXPECT_EQ(told[0]["text"], wording("datakit.datasource.has_no_finite_values_every.2c8e6b", {{"lastPathComponent", "infinite.tif"}}));
}

// The sheet gives each band's no-data value, a scaled band's as the file
// stores it and said to be so, and says which cells a mask band leaves out,
// as it lists the bands, in either language: a new user's two scaled bands
// with their own no-data values were told only band 1's.
TEST(KestrowRastersHostTest, TheInformationSheetGivesEachBandsNoDataValueAndMask) {
  const fs::path folder = testFolder("info_bands");
  GDALAllRegister();
  struct Band {
    std::optional<double> noData;
    double scale, offset;
    const char* told;
  };
  // Stored −999 and −7, codes, not the values −999 × 0.1 + 100 or −7 × 0.2 + 0.3.
  const Band bands[] = {{-999, 0.1, 100, "-999"}, {-7, 0.2, 0.3, "-7"}, {std::nullopt, 1, 0, nullptr}};
  // A GeoTIFF holds one no-data value for all its bands: a VRT over it
  // gives each band its own.
  const auto write = [&](const fs::path& file, int count, bool mask) {
    const fs::path cells = fs::path(file).replace_extension(".tif");
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), cells.c_str(), 3, 2, count, GDT_Int16, nullptr);
    EXPECT_NE(ds, nullptr);
    georeference(ds, {340000, 100, 0, 600000, 0, -100});
    for (int b = 1; b <= count; ++b) GDALFillRaster(GDALGetRasterBand(ds, b), 5, 0);
    if (mask) {
      EXPECT_EQ(GDALCreateDatasetMaskBand(ds, GMF_PER_DATASET), CE_None);
      GDALRasterBandH m = GDALGetMaskBand(GDALGetRasterBand(ds, 1));
      std::uint8_t valid[6] = {255, 0, 255, 255, 255, 255};
      EXPECT_EQ(GDALRasterIO(m, GF_Write, 0, 0, 3, 2, valid, 3, 2, GDT_Byte, 0, 0), CE_None);
    }
    GDALDatasetH vrt = GDALCreateCopy(GDALGetDriverByName("VRT"), file.c_str(), ds, FALSE, nullptr, nullptr, nullptr);
    EXPECT_NE(vrt, nullptr);
    for (int b = 1; vrt && b <= count; ++b) {
      GDALRasterBandH band = GDALGetRasterBand(vrt, b);
      const Band& own = bands[b - 1];
      if (own.noData) GDALSetRasterNoDataValue(band, *own.noData);
      if (own.scale != 1) {
        GDALSetRasterScale(band, own.scale);
        GDALSetRasterOffset(band, own.offset);
      }
    }
    if (vrt) GDALClose(vrt);
    GDALClose(ds);
    return file;
  };
  const fs::path three = write(folder / "three_bands.vrt", 3, true), one = write(folder / "one_band.vrt", 1, false);
  const Reply s = send({{"op", "add_data"}, {"paths", {three.string()}}});
  ASSERT_EQ(s.value("ok", false), true) << s.dump().substr(0, 800);
  for (const std::string language : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", language}});
    const Reply state = send({{"op", "state"}});
    for (int b = 1; b <= 3; ++b) {
      const std::string number = std::to_string(b);
      const char* told = bands[b - 1].told;
      EXPECT_EQ(infoRow(state, wording("morvex.inspector.no_data_value_band.52c9e4", {{"b", number}}, language), language),
                told ? wording("morvex.inspector.no_data_as_stored.e3b61c", {{"value", told}}, language)
                     : wording("morvex.datatoolpanel.none.5b7048", {}, language))
          << language << " band " << b;
      EXPECT_EQ(infoRow(state, wording("morvex.inspector.mask_band.e07a36", {{"b", number}}, language), language),
                wording("morvex.inspector.cells_its_mask_band_leaves.b3e95a", {}, language))
          << language << " band " << b;
    }
    EXPECT_FALSE(infoRow(state, wording("morvex.inspector.no_data_value.4be21f", {}, language), language)) << language;
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  // A single band keeps its one row, and a file without a mask says none.
  const Reply single = send({{"op", "add_data"}, {"paths", {one.string()}}});
  ASSERT_EQ(single.value("ok", false), true) << single.dump().substr(0, 800);
  EXPECT_EQ(infoRow(single, wording("morvex.inspector.no_data_value.4be21f")),
            wording("morvex.inspector.no_data_as_stored.e3b61c", {{"value", "-999"}}));
  EXPECT_FALSE(infoRow(single, wording("morvex.inspector.mask.8d41c7")));
}

// What the host's progress callback was told, and whether it answers stop.
struct Told {
  std::vector<std::pair<double, std::string>> reports;
  bool stop = false;
  static int32_t callback(void* context, double fraction, const char* message) {
    auto* told = static_cast<Told*>(context);
    told->reports.emplace_back(fraction, message ? message : "");
    return told->stop ? 1 : 0;
  }
  // How many reports carried `message`, each share at least the one before;
  // `last` is the last share of them.
  std::size_t rising(const std::string& message, double& last) const {
    std::size_t count = 0;
    last = -1;
    for (const auto& [fraction, text] : reports) {
      if (text != message) continue;
      ++count;
      EXPECT_GE(fraction, last);
      last = fraction;
    }
    return count;
  }
};

// A display change with a large raster on the map reads it again with the
// progress of a run, and the host's stop leaves the map as it was.
TEST(KestrowRastersHostTest, ADisplayChangeWithALargeRasterShowsProgressAndStops) {
  const fs::path large = writeLargeRaster(testFolder("display") / "large.tif");
  ASSERT_EQ(send({{"op", "add_data"}, {"paths", {large.string()}}}).value("ok", false), true);
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
  const std::string reading = wording("morvex.displaycrsmenu.reading_in_the_new_system.5f83c2", {{"name", "large"}});

  Told stopped;
  stopped.stop = true;
  const Reply refused =
      RunHost::shared().send({{"op", "display_crs"}, {"crs", "EPSG:4326"}}, &Told::callback, &stopped);
  ASSERT_FALSE(stopped.reports.empty());
  EXPECT_EQ(stopped.reports.front().second, reading);
  const std::vector<Reply> told = alerts(refused);
  ASSERT_EQ(told.size(), 1u) << refused["effects"].dump();
  EXPECT_EQ(told[0]["text"], wording("morvex.mainwindow.the_change_was_stopped_the.b61d07"));
  // Still in RD New: a second switch there reads nothing again.
  Told same;
  RunHost::shared().send({{"op", "display_crs"}, {"crs", "EPSG:28992"}}, &Told::callback, &same);
  EXPECT_TRUE(same.reports.empty());

  Told shown;
  const Reply switched = RunHost::shared().send({{"op", "display_crs"}, {"crs", "EPSG:4326"}}, &Told::callback, &shown);
  EXPECT_TRUE(alerts(switched).empty()) << switched["effects"].dump();
  double last = -1;
  EXPECT_GE(shown.rising(reading, last), 5u);
  EXPECT_EQ(last, 1);
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
}

// A raster drawn in classes has a class per distinct value, which no choice
// makes fewer: with more values than the palette's colours the advice is
// another palette or a ramp.
TEST(KestrowRastersHostTest, AClassifiedRasterIsAdvisedAPaletteNotFewerClasses) {
  std::vector<double> many;
  for (int i = 0; i < 1760; ++i) many.push_back(i);
  for (const auto& [name, cells, count] :
       {std::tuple<std::string, std::vector<double>, std::string>{"twelve", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, "12"},
        std::tuple<std::string, std::vector<double>, std::string>{"many", many, "1,760"}}) {
  SCOPED_TRACE(name);
  const fs::path file = writeCells(testFolder("classes") / (name + ".tif"), cells, 1, cells.size() == 12 ? 4 : 40);
  const Reply s = send({{"op", "add_data"}, {"paths", {file.string()}}});
  ASSERT_EQ(s.value("ok", false), true);
  const Reply* tab = withID(nodes(s), "inspector-tab");
  ASSERT_NE(tab, nullptr);
  const Reply style = act(action(tab), indexOf(tab, wording("morvex.inspector.style.69a420")));
  const Reply* renderer = field(nodes(style), wording("morvex.styleeditor.renderer.602716"));
  ASSERT_NE(renderer, nullptr) << nodes(style).dump().substr(0, 3000);
  const Reply* popup = find(*renderer, [](const Reply& n) { return n.value("k", "") == "popup"; });
  ASSERT_NE(popup, nullptr);
  const Reply classified = act(action(popup), 1);
  const Reply* status = withID(nodes(classified), "style-status");
  ASSERT_NE(status, nullptr) << nodes(classified).dump().substr(0, 3000);
  EXPECT_EQ(status->value("style", ""), "red");
  EXPECT_EQ(status->value("text", ""), wording("datakit.symbology.the_raster_has_distinct_values.9d3e52",
                                               {{"n", count}, {"palette", "Set2"}, {"maxClasses", "8"}}));
  }
}

// A Byte GeoTIFF of width × height cells of 10 m in RD New whose cell (c, r)
// holds value(c, r); DEFLATE-compressed, so a large constant one stays small.
fs::path writeByteRaster(const fs::path& file, int width, int height, const std::function<int(int, int)>& value) {
  GDALAllRegister();
  const char* options[] = {"COMPRESS=DEFLATE", "TILED=YES", nullptr};
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), file.c_str(), width, height, 1, GDT_Byte,
                               const_cast<char**>(options));
  EXPECT_NE(ds, nullptr);
  if (!ds) return file;
  georeference(ds, {178440, 10, 0, 333760, 0, -10});
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width));
  GDALRasterBandH band = GDALGetRasterBand(ds, 1);
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) row[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(value(c, r));
    EXPECT_EQ(GDALRasterIO(band, GF_Write, 0, r, width, 1, row.data(), width, 1, GDT_Byte, 0, 0), CE_None);
  }
  GDALClose(ds);
  return file;
}

// Every file below the host's folders whose name begins so.
std::vector<fs::path> filesNamed(const std::string& prefix) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(RunHost::shared().root, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(prefix, 0) == 0 || name.rfind(".kestrow-write-", 0) == 0) out.push_back(it->path());
  }
  return out;
}

// The Raster to grid form with `grid` chosen and exactly `ticks` ticked, in
// that order.
Reply gridForm(const std::string& grid, const std::vector<std::string>& ticks) {
  Reply s = send({{"op", "tool"}, {"tool", "data.raster-grid"}});
  const Reply* from = find(nodes(s), [](const Reply& n) { return n.value("k", "") == "popup"; });
  EXPECT_NE(from, nullptr);
  if (!from) return s;
  s = act(action(from), indexOf(from, grid));
  const Reply* stack = field(nodes(s), wording("morvex.datatoolpanel.also_stack.97fd05"));
  EXPECT_NE(stack, nullptr);
  if (!stack) return s;
  // Ticks an earlier case left go first.
  std::vector<std::string> on;
  const Reply boxes = *stack;
  find(boxes, [&on](const Reply& n) {
    if (n.value("k", "") == "checkbox" && n.value("on", false)) on.push_back(n.value("text", ""));
    return false;
  });
  for (const std::string& name : on) {
    s = act(action(withText(*field(nodes(s), wording("morvex.datatoolpanel.also_stack.97fd05")), "checkbox", name)),
            false);
  }
  for (const std::string& name : ticks) {
    s = act(action(withText(*field(nodes(s), wording("morvex.datatoolpanel.also_stack.97fd05")), "checkbox", name)),
            true);
  }
  return s;
}

// Raster to grid of `grid`, with `ticks` stacked, over `files` added to a
// new project shown in `display`: its status line's style and text. The
// form is found by its English labels; the run is in `language`.
std::pair<std::string, std::string> gridStatus(const std::vector<fs::path>& files, const std::string& display,
                                               const std::string& grid, const std::vector<std::string>& ticks,
                                               const std::string& language) {
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", display}});
  Reply paths = Reply::array();
  for (const fs::path& f : files) paths.push_back(f.string());
  const Reply added = send({{"op", "add_data"}, {"paths", paths}});
  EXPECT_EQ(added.value("ok", false), true) << added.dump().substr(0, 800);
  send({{"op", "add_done"}});
  gridForm(grid, ticks);
  send({{"op", "set_language"}, {"lang", language}});
  const Reply s = act(action(withID(nodes(send({{"op", "state"}})), "run")));
  const Reply* status = withID(nodes(s), "status");
  EXPECT_NE(status, nullptr);
  if (!status) return {};
  return {(*status).value("style", ""), (*status).value("text", "")};
}

// The field names of a GeoPackage's first layer.
std::vector<std::string> fieldNames(const fs::path& file) {
  std::vector<std::string> names;
  GDALDatasetH ds = GDALOpenEx(file.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
  EXPECT_NE(ds, nullptr) << file;
  if (!ds) return names;
  OGRFeatureDefnH defn = OGR_L_GetLayerDefn(GDALDatasetGetLayer(ds, 0));
  for (int i = 0; i < OGR_FD_GetFieldCount(defn); ++i) names.emplace_back(OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(defn, i)));
  GDALClose(ds);
  return names;
}

// Raster to grid as a user drives it: the stack keeps the order of the
// ticks (not the map's, newest first), a stop leaves no file and no layer,
// and a raster past the budget is refused before any work, naming its points.
TEST(KestrowRastersHostTest, RasterToGridKeepsTheTickOrderStopsCleanlyAndRefusesPastTheBudget) {
  const fs::path folder = testFolder("stack");
  std::vector<std::string> paths;
  for (const char* name : {"stack_a", "stack_b", "stack_k"}) {
    const int seed = name[6];
    paths.push_back(writeByteRaster(folder / (std::string(name) + ".tif"), 40, 30,
                                    [seed](int c, int r) { return (seed + 3 * c + 7 * r) % 200 + 1; })
                        .string());
  }
  ASSERT_EQ(send({{"op", "add_data"}, {"paths", paths}}).value("ok", false), true);

  struct Case {
    std::vector<std::string> ticks, fields;
  };
  for (const Case& c : {Case{{"stack_b", "stack_k"}, {"stack_a", "stack_b", "stack_k"}},
                        Case{{"stack_k", "stack_b"}, {"stack_a", "stack_k", "stack_b"}}}) {
    const Reply s = gridForm("stack_a", c.ticks);
    const std::vector<fs::path> before = filesNamed("stack_a_grid");
    const Reply done = act(action(withID(nodes(s), "run")));
    const Reply* status = withID(nodes(done), "status");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->value("style", ""), "note") << status->dump();
    std::vector<fs::path> after = filesNamed("stack_a_grid");
    ASSERT_EQ(after.size(), before.size() + 1) << status->dump();
    fs::path made;
    for (const fs::path& f : after) {
      if (std::find(before.begin(), before.end(), f) == before.end()) made = f;
    }
    EXPECT_EQ(fieldNames(made), c.fields) << made;
  }

  // Stopped at its first report: the status says so, nothing is written.
  const Reply s = gridForm("stack_a", {"stack_b", "stack_k"});
  const std::vector<std::string> layersBefore = layerNames(send({{"op", "state"}}));
  const std::vector<fs::path> before = filesNamed("stack_a_grid");
  Told stopped;
  stopped.stop = true;
  const Reply refused = RunHost::shared().send({{"op", "act"}, {"action", action(withID(nodes(s), "run"))}},
                                               &Told::callback, &stopped);
  ASSERT_FALSE(stopped.reports.empty());
  EXPECT_EQ(stopped.reports.front().second,
            wording("morvex.datatoolpanel.tool_stage.3b9e57", {{"tool", wording("morvex.datatoolpanel.raster_grid_table.e318ac")},
                                                               {"stage", wording("datakit.datatools.counting_the_cells_with_a.1c7e20")}}));
  const Reply after = send({{"op", "state"}});
  const Reply* status = withID(nodes(after), "status");
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->value("text", ""), wording("morvex.datatoolpanel.the_tool_was_stopped_nothing.e07a5c"));
  EXPECT_EQ(status->value("style", ""), "red");
  EXPECT_EQ(filesNamed("stack_a_grid"), before);
  EXPECT_EQ(layerNames(after), layersBefore);
  // The stop was this run's: the next one runs to its end.
  const Reply again = act(action(withID(nodes(after), "run")));
  EXPECT_EQ(withID(nodes(again), "status")->value("style", ""), "note");
  EXPECT_EQ(filesNamed("stack_a_grid").size(), before.size() + 1);

  // 4000 × 2600 cells: ten million and forty thousand points.
  const fs::path large = writeByteRaster(folder / "stack_large.tif", 4000, 2600, [](int, int) { return 1; });
  ASSERT_EQ(send({{"op", "add_data"}, {"paths", {large.string()}}}).value("ok", false), true);
  const Reply form = gridForm("stack_large", {});
  Told told;
  RunHost::shared().send({{"op", "act"}, {"action", action(withID(nodes(form), "run"))}}, &Told::callback, &told);
  const Reply shown = send({{"op", "state"}});
  const Reply* budget = withID(nodes(shown), "status");
  ASSERT_NE(budget, nullptr);
  EXPECT_EQ(budget->value("text", ""), wording("datakit.datatools.would_make_points_one_per.7a41c5",
                                               {{"lastPathComponent", "stack_large.tif"},
                                                {"count", "10,400,000"},
                                                {"limit", "10,000,000"}}));
  EXPECT_TRUE(filesNamed("stack_large_grid").empty());
}

// Raster to grid's progress never falls back and always says what it is
// doing: counting, reading, writing, committing, then adding the grid to the
// map, in that order, in the language shown; a stop told while the points
// are being written is heard there and leaves nothing behind.
TEST(KestrowRastersHostTest, RasterToGridTellsItsStagesInOrderAndHearsAStopWhileWriting) {
  const fs::path folder = testFolder("stages");
  // 10,000 points: the writing is told after every 4,096 of them.
  const fs::path file = writeByteRaster(folder / "stages.tif", 100, 100, [](int col, int row) { return (col + row) % 7; });
  ASSERT_EQ(send({{"op", "add_data"}, {"paths", {file.string()}}}).value("ok", false), true);
  // The tool's form with the raster chosen as the grid.
  const auto chosen = [] {
    const Reply form = send({{"op", "tool"}, {"tool", "data.raster-grid"}});
    const Reply* from = find(nodes(form), [](const Reply& n) { return n.value("k", "") == "popup"; });
    EXPECT_NE(from, nullptr);
    if (from) act(action(from), indexOf(from, "stages"));
    return send({{"op", "state"}});
  };
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    const std::string tool = wording("morvex.datatoolpanel.raster_grid_table.e318ac", {}, language);
    const auto stage = [&](const char* key) {
      return wording("morvex.datatoolpanel.tool_stage.3b9e57", {{"tool", tool}, {"stage", wording(key, {}, language)}}, language);
    };
    const std::vector<std::string> stages = {
        stage("datakit.datatools.counting_the_cells_with_a.1c7e20"), stage("datakit.datatools.reading_the_bands.5d2a41"),
        stage("datakit.datatools.writing_the_points.8e6b13"),
        stage("datakit.datatools.committing_the_geopackage_and_building.a4f0c2"),
        wording("morvex.datatoolpanel.adding_to_the_map.c2d8a6", {{"lastPathComponent", "\x01"}}, language)};
    // The output's name varies (stages_grid-2.gpkg): the adding stage is
    // known by the words around it.
    const std::string adding = stages.back();
    const auto stageOf = [&](const std::string& message) {
      const auto it = std::find(stages.begin(), stages.end(), message);
      if (it != stages.end()) return static_cast<std::size_t>(it - stages.begin());
      const std::size_t hole = adding.find('\x01');
      const bool added = message.rfind(adding.substr(0, hole), 0) == 0 && message.size() > adding.size() - 1 &&
                         message.compare(message.size() - (adding.size() - hole - 1), std::string::npos, adding.substr(hole + 1)) == 0;
      return added ? stages.size() - 1 : stages.size();
    };
    const std::vector<fs::path> before = filesNamed("stages_grid");
    Told told;
    RunHost::shared().send({{"op", "act"}, {"action", action(withID(nodes(chosen()), "run"))}}, &Told::callback, &told);
    ASSERT_EQ(filesNamed("stages_grid").size(), before.size() + 1);
    double last = 0;
    std::size_t at = 0;
    for (const auto& [fraction, message] : told.reports) {
      EXPECT_GE(fraction, last) << message;
      last = fraction;
      const std::size_t k = stageOf(message);
      ASSERT_LT(k, stages.size()) << message;
      EXPECT_GE(k, at) << message;
      at = k;
    }
    EXPECT_EQ(at, stages.size() - 1);
    EXPECT_EQ(last, 1.0);

    // Stopped at the first share told past the start of the writing.
    struct StopWhileWriting {
      std::string writing;
      std::size_t after = 0;
      bool stopped = false;
      static int32_t callback(void* context, double fraction, const char* message) {
        auto* s = static_cast<StopWhileWriting*>(context);
        if (!s->stopped && fraction > 0.5 && message && s->writing == message) s->stopped = true;
        else if (s->stopped) ++s->after;
        return s->stopped ? 1 : 0;
      }
    } stop{stages[2]};
    const std::vector<fs::path> kept = filesNamed("stages_grid");
    RunHost::shared().send({{"op", "act"}, {"action", action(withID(nodes(chosen()), "run"))}}, &StopWhileWriting::callback, &stop);
    EXPECT_TRUE(stop.stopped);
    EXPECT_EQ(stop.after, 0u);
    const Reply state = send({{"op", "state"}});
    const Reply* status = withID(nodes(state), "status");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->value("text", ""), wording("morvex.datatoolpanel.the_tool_was_stopped_nothing.e07a5c", {}, language));
    EXPECT_EQ(filesNamed("stages_grid"), kept);
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// Reading the written grid back to add it listens for the stop while SQLite
// steps through its rows: the bar stays where it stood, with its words, and a
// stop heard there keeps the finished file and says where it lies.
TEST(KestrowRastersHostTest, RasterToGridStaysToldWhileAddingAndAStopThereKeepsTheGrid) {
  const fs::path folder = testFolder("adding_grid");
  // 250,000 points: reading them back takes SQLite millions of steps.
  const fs::path file = writeByteRaster(folder / "readback.tif", 500, 500, [](int col, int row) { return (col * row) % 11; });
  ASSERT_EQ(send({{"op", "add_data"}, {"paths", {file.string()}}}).value("ok", false), true);
  const std::string adding = wording("morvex.datatoolpanel.adding_to_the_map.c2d8a6", {{"lastPathComponent", "\x01"}});
  const std::string addingHead = adding.substr(0, adding.find('\x01'));
  // The tool's form with the raster chosen as the grid.
  const auto chosen = [] {
    const Reply form = send({{"op", "tool"}, {"tool", "data.raster-grid"}});
    const Reply* from = find(nodes(form), [](const Reply& n) { return n.value("k", "") == "popup"; });
    EXPECT_NE(from, nullptr);
    return from ? act(action(from), indexOf(from, "readback")) : form;
  };

  Told told;
  const std::vector<fs::path> before = filesNamed("readback_grid");
  RunHost::shared().send({{"op", "act"}, {"action", action(withID(nodes(chosen()), "run"))}},
                         &Told::callback, &told);
  ASSERT_EQ(filesNamed("readback_grid").size(), before.size() + 1);
  double last = 0;
  std::size_t whileAdding = 0;
  bool added = false;
  for (const auto& [fraction, message] : told.reports) {
    EXPECT_GE(fraction, last) << "“" << message << "”";
    EXPECT_FALSE(message.empty()) << fraction;
    last = std::max(last, fraction);
    if (message.rfind(addingHead, 0) == 0) {
      if (added) ++whileAdding;
      added = true;
    } else {
      EXPECT_FALSE(added) << "“" << message << "” after the adding began";
    }
  }
  EXPECT_TRUE(added);
  // The read back was heard listening for the stop, told as adding.
  EXPECT_GE(whileAdding, 1u);

  // Stopped once the adding is told: the written grid stays and is named.
  struct StopWhileAdding {
    std::string head;
    bool stopped = false;
    static int32_t callback(void* context, double, const char* message) {
      auto* s = static_cast<StopWhileAdding*>(context);
      if (message && std::string(message).rfind(s->head, 0) == 0) s->stopped = true;
      return s->stopped ? 1 : 0;
    }
  } stop{addingHead};
  const std::vector<fs::path> kept = filesNamed("readback_grid");
  const std::vector<std::string> layersBefore = layerNames(send({{"op", "state"}}));
  RunHost::shared().send({{"op", "act"}, {"action", action(withID(nodes(chosen()), "run"))}},
                         &StopWhileAdding::callback, &stop);
  ASSERT_TRUE(stop.stopped);
  const std::vector<fs::path> after = filesNamed("readback_grid");
  ASSERT_EQ(after.size(), kept.size() + 1);
  fs::path made;
  for (const fs::path& f : after) {
    if (std::find(kept.begin(), kept.end(), f) == kept.end()) made = f;
  }
  const Reply state = send({{"op", "state"}});
  const Reply* status = withID(nodes(state), "status");
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->value("text", ""),
            wording("morvex.datatoolpanel.adding_was_stopped_the_output.ba81a9", {{"file", made.filename().string()}}));
  EXPECT_EQ(layerNames(state), layersBefore);
  // The file kept is the whole grid, as GDAL reads it.
  GDALDatasetH ds = GDALOpenEx(made.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
  ASSERT_NE(ds, nullptr);
  EXPECT_EQ(OGR_L_GetFeatureCount(GDALDatasetGetLayer(ds, 0), TRUE), 250000);
  GDALClose(ds);
}

// A raster damaged after it was added (cut short by a copy, a sync): Raster
// to grid says why in plain words, in the language shown, and GDAL's own
// words never.
TEST(KestrowRastersHostTest, RasterToGridOfARasterCutShortSinceItWasAddedSaysWhyFirst) {
  const fs::path folder = testFolder("cut");
  struct Case {
    std::string damage;
    // The share of the file's bytes kept.
    double kept;
    std::string key;
    std::vector<std::pair<std::string, std::string>> arguments;
  };
  for (const std::string language : {"en", "zh-Hans"}) {
    for (const Case& c : {Case{"header", 0.001, "datakit.gdalenv.is_a_file_but_damaged.8b31f4", {{"format", "GeoTIFF"}, {"aFormat", "a GeoTIFF"}}},
                          Case{"cells", 0.6, "datakit.datatools.cannot_read_the_raster_whole.b8e2c7", {}}}) {
      SCOPED_TRACE(language + ": cut in its " + c.damage);
      const std::string stem = "cut_" + c.damage + "_" + language;
      // Nine tiles of values that DEFLATE cannot make small.
      const fs::path file = writeByteRaster(folder / (stem + ".tif"), 600, 600,
                                            [](int col, int row) { return (col * 7919 + row * 104729) % 251; });
      ASSERT_EQ(send({{"op", "add_data"}, {"paths", {file.string()}}}).value("ok", false), true);
      fs::resize_file(file, static_cast<std::uintmax_t>(static_cast<double>(fs::file_size(file)) * c.kept));
      // The raster chosen as the grid, alone on the map, then run in the language.
      const Reply form = send({{"op", "tool"}, {"tool", "data.raster-grid"}});
      const Reply* from = find(nodes(form), [](const Reply& n) { return n.value("k", "") == "popup"; });
      ASSERT_NE(from, nullptr);
      act(action(from), indexOf(from, stem));
      send({{"op", "set_language"}, {"lang", language}});
      const Reply done = act(action(withID(nodes(send({{"op", "state"}})), "run")));
      send({{"op", "set_language"}, {"lang", "en"}});
      const Reply* status = withID(nodes(done), "status");
      ASSERT_NE(status, nullptr);
      EXPECT_EQ(status->value("style", ""), "red");
      std::vector<std::pair<std::string, std::string>> arguments = c.arguments;
      arguments.emplace_back(c.key.find("gdalenv") != std::string::npos ? "lastPathComponent" : "name",
                             file.filename().string());
      const std::string why = wording(c.key, arguments, language);
      EXPECT_EQ(why.find("GDAL"), std::string::npos) << why;
      // GDAL's own line never shows: the reason is the product's alone.
      const std::string text = status->value("text", "");
      EXPECT_EQ(text, why);
      EXPECT_TRUE(filesNamed(stem + "_grid").empty());
    }
  }
}

// A raster stacked by Raster to grid whose sidecar, written since it was
// added, gives it another grid that no point can be placed by (its rows and
// columns on one line): the file reads whole, so what the user is told is
// that it changed and may be reloaded, not the fault of a grid the layer
// does not show; the sidecar, which was not there, is said as put beside it.
TEST(KestrowRastersHostTest, RasterToGridOfAStackedRasterReadableButChangedSaysTheChange) {
  const fs::path folder = testFolder("stacked-changed");
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "new_project"}});
    const std::string base = "base_" + language, other = "other_" + language;
    const auto raster = [&](const std::string& stem, int seed) {
      return writeByteRaster(folder / (stem + ".tif"), 40, 30,
                             [seed](int c, int r) { return (seed + 3 * c + 7 * r) % 200 + 1; });
    };
    const fs::path first = raster(base, 1), second = raster(other, 5);
    ASSERT_EQ(send({{"op", "add_data"}, {"paths", {first.string(), second.string()}}}).value("ok", false), true);
    const fs::path sidecar = second.string() + ".aux.xml";
    writeFile(sidecar, "<PAMDataset><GeoTransform>178440, 10, 0, 333760, 20, 0</GeoTransform></PAMDataset>\n");
    gridForm(base, {other});
    send({{"op", "set_language"}, {"lang", language}});
    const Reply done = act(action(withID(nodes(send({{"op", "state"}})), "run")));
    send({{"op", "set_language"}, {"lang", "en"}});
    const Reply* status = withID(nodes(done), "status");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->value("text", ""),
              wording("datakit.sourceidentity.put_beside_nothing_drawn_added.b02e47",
                      {{"file", sidecar.filename().string()}, {"layer", other}}, language));
    EXPECT_EQ(status->value("style", ""), "red");
    EXPECT_TRUE(filesNamed(base + "_grid").empty());
  }
}

// The RGBA pixels of a PNG, row by row from the top, read with Python's zlib
// and struct (each row's filter undone); width and height first.
std::vector<int> pngPixels(const std::string& base64, int& width, int& height) {
  const ProgramRun run = runProgram(
      {"/usr/bin/python3", "-c",
       "import base64, struct, sys, zlib\n"
       "png = base64.b64decode(sys.stdin.read(), validate=True)\n"
       "pos, idat = 8, b''\n"
       "while pos < len(png):\n"
       "    n, kind = struct.unpack('>I4s', png[pos:pos + 8])\n"
       "    body = png[pos + 8:pos + 8 + n]\n"
       "    if kind == b'IHDR': w, h, depth, colour = struct.unpack('>IIBB', body[:10])\n"
       "    if kind == b'IDAT': idat += body\n"
       "    pos += 12 + n\n"
       "assert depth == 8 and colour == 6\n"
       "raw, stride, out, prev = zlib.decompress(idat), w * 4, [], bytearray(w * 4)\n"
       "for r in range(h):\n"
       "    f, line = raw[r * (stride + 1)], bytearray(raw[r * (stride + 1) + 1:(r + 1) * (stride + 1)])\n"
       "    for i in range(stride):\n"
       "        a = line[i - 4] if i >= 4 else 0\n"
       "        b = prev[i]\n"
       "        c = prev[i - 4] if i >= 4 else 0\n"
       "        if f == 1: line[i] = (line[i] + a) & 255\n"
       "        elif f == 2: line[i] = (line[i] + b) & 255\n"
       "        elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255\n"
       "        elif f == 4:\n"
       "            p = a + b - c\n"
       "            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)\n"
       "            line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255\n"
       "    out += line\n"
       "    prev = line\n"
       "print(w, h, *out)\n"},
      base64);
  EXPECT_EQ(run.status, 0);
  std::istringstream in(run.out);
  in >> width >> height;
  std::vector<int> bytes;
  for (int v = 0; in >> v;) bytes.push_back(v);
  EXPECT_EQ(bytes.size(), static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  return bytes;
}

// A PNG's width and height, from its header (bytes 16 to 24, in the first
// 32 characters of its base64), without decoding its pixels.
std::pair<int, int> pngSize(const std::string& base64) {
  static const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<std::uint8_t> bytes;
  std::uint32_t bits = 0;
  int held = 0;
  for (std::size_t i = 0; i < std::min<std::size_t>(base64.size(), 32); ++i) {
    const std::size_t v = digits.find(base64[i]);
    EXPECT_NE(v, std::string::npos);
    bits = (bits << 6) | static_cast<std::uint32_t>(v & 63);
    held += 6;
    if (held >= 8) {
      held -= 8;
      bytes.push_back(static_cast<std::uint8_t>(bits >> held));
    }
  }
  EXPECT_GE(bytes.size(), 24u);
  if (bytes.size() < 24) return {0, 0};
  const auto word = [&](std::size_t at) {
    return static_cast<int>(bytes[at] << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3]);
  };
  return {word(16), word(20)};
}

// A map view in a projected system: centre, units per screen point and size.
struct MapView {
  double cx, cy, upp, width = 1000, height = 1000;
  Reply json() const { return {{"cx", cx}, {"cy", cy}, {"upp", upp}, {"width", width}, {"height", height}}; }
  Reply at(double x, double y) const { return Reply::array({width / 2 + (x - cx) / upp, height / 2 + (y - cy) / upp}); }
};

// GDAL's own cell under a display position: PROJ's conversion from the
// display system to the file's, then the inverse of the file's geotransform,
// a longitude tried a turn either way. None off the grid.
class GDALCellAt {
 public:
  GDALCellAt(const fs::path& file, int displayEPSG) : display_(OSRNewSpatialReference(nullptr)) {
    GDALAllRegister();
    GDALDatasetH ds = GDALOpen(file.c_str(), GA_ReadOnly);
    if (!ds) return;
    width_ = GDALGetRasterXSize(ds);
    height_ = GDALGetRasterYSize(ds);
    double gt[6];
    ok_ = GDALGetGeoTransform(ds, gt) == CE_None && GDALInvGeoTransform(gt, inverse_);
    own_ = OSRClone(GDALGetSpatialRef(ds));
    GDALClose(ds);
    OSRImportFromEPSG(display_, displayEPSG);
    OSRSetAxisMappingStrategy(display_, OAMS_TRADITIONAL_GIS_ORDER);
    OSRSetAxisMappingStrategy(own_, OAMS_TRADITIONAL_GIS_ORDER);
    geographic_ = OSRIsGeographic(own_) != 0;
    ct_ = OCTNewCoordinateTransformation(display_, own_);
    if (OGRCoordinateTransformationH forth = OCTNewCoordinateTransformation(own_, display_)) {
      for (const auto& [col, row] : {std::pair{0, 0}, {width_, 0}, {0, height_}, {width_, height_}}) {
        double x = gt[0] + col * gt[1] + row * gt[2], y = gt[3] + col * gt[4] + row * gt[5];
        if (OCTTransform(forth, 1, &x, &y, nullptr)) corners_.emplace_back(x, y);
      }
      OCTDestroyCoordinateTransformation(forth);
    }
  }
  ~GDALCellAt() {
    if (ct_) OCTDestroyCoordinateTransformation(ct_);
    if (own_) OSRDestroySpatialReference(own_);
    OSRDestroySpatialReference(display_);
  }
  GDALCellAt(const GDALCellAt&) = delete;
  GDALCellAt& operator=(const GDALCellAt&) = delete;
  std::optional<std::pair<int, int>> operator()(double x, double y) const {
    if (!ok_ || !ct_ || !OCTTransform(ct_, 1, &x, &y, nullptr)) return std::nullopt;
    double inverse[6];
    std::copy(std::begin(inverse_), std::end(inverse_), inverse);
    for (const double turn : geographic_ ? std::vector<double>{0, 360, -360} : std::vector<double>{0}) {
      double col = 0, row = 0;
      GDALApplyGeoTransform(inverse, x + turn, y, &col, &row);
      if (col >= 0 && row >= 0 && col < width_ && row < height_) return std::pair{static_cast<int>(col), static_cast<int>(row)};
    }
    return std::nullopt;
  }
  // The grid's corners in the display system.
  const std::vector<std::pair<double, double>>& corners() const { return corners_; }

 private:
  std::vector<std::pair<double, double>> corners_;
  OGRSpatialReferenceH display_, own_ = nullptr;
  OGRCoordinateTransformationH ct_ = nullptr;
  double inverse_[6] = {};
  int width_ = 0, height_ = 0;
  bool ok_ = false, geographic_ = false;
};

// The band values identify shows, as the inspector writes them; none when
// it shows no raster cell.
std::vector<std::string> identifiedBands(const Reply& reply, const std::string& language = "en") {
  std::vector<std::string> values;
  if (!reply.contains("inspector") || !reply["inspector"].contains("nodes")) return values;
  const std::string band = wording("morvex.inspector.band.306f0e", {}, language) + " ";
  find(reply["inspector"]["nodes"], [&](const Reply& n) {
    if (n.value("k", "") == "row" && n.contains("items") && n["items"].size() == 2 &&
        n["items"][0].value("text", "").rfind(band, 0) == 0) {
      values.push_back(n["items"][1].value("text", ""));
    }
    return false;
  });
  return values;
}

// An RGB GeoTIFF of 6 × 4 cells in RD New under the geotransform: red 40·col
// + 5, green 60·row + 5, blue 200; no no-data value.
fs::path writeColours(const fs::path& file, const std::array<double, 6>& transform) {
  GDALAllRegister();
  const int width = 6, height = 4;
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), file.c_str(), width, height, 3, GDT_Byte, nullptr);
  EXPECT_NE(ds, nullptr);
  if (!ds) return file;
  georeference(ds, transform);
  const GDALColorInterp colours[] = {GCI_RedBand, GCI_GreenBand, GCI_BlueBand};
  for (int b = 1; b <= 3; ++b) {
    GDALRasterBandH band = GDALGetRasterBand(ds, b);
    GDALSetRasterColorInterpretation(band, colours[b - 1]);
    std::vector<std::uint8_t> cells;
    for (int r = 0; r < height; ++r) {
      for (int c = 0; c < width; ++c) cells.push_back(static_cast<std::uint8_t>(b == 1 ? 40 * c + 5 : b == 2 ? 60 * r + 5 : 200));
    }
    EXPECT_EQ(GDALRasterIO(band, GF_Write, 0, 0, width, height, cells.data(), width, height, GDT_Byte, 0, 0), CE_None);
  }
  GDALClose(ds);
  return file;
}

// The picture layer_draw gives for a view of the whole layer, at about the
// size of its own picture but at most 24 pixels a side (a warped raster's
// own picture is drawn fine for hosts without a view), pixel by pixel,
// against identify in that view at each pixel's centre: identify names
// GDAL's cell there (writeColours's colours) or nothing where GDAL has none;
// a pixel whose centre it names is drawn in that cell's colour, and one
// drawn where it names none is on the rim, reaching a cell it shows.
void expectDrawnWhereIdentified(const std::string& layer, const std::string& label, const fs::path& file, int displayEPSG) {
  const Reply whole = send({{"op", "layer_draw"}, {"layer", layer}});
  ASSERT_TRUE(whole.contains("image") && whole["image"].is_string()) << label << whole.dump().substr(0, 400);
  auto [w, h] = pngSize(whole["image"]);
  ASSERT_GT(w, 0);
  const double ex0 = whole["extent"][0], ey0 = whole["extent"][1], ex1 = whole["extent"][2], ey1 = whole["extent"][3];
  const double side = std::min(std::max(w, h), 24);
  const double upp = std::max(ex1 - ex0, ey1 - ey0) / side;
  const MapView view{(ex0 + ex1) / 2, (ey0 + ey1) / 2, upp, std::ceil((ex1 - ex0) / upp) + 4, std::ceil((ey1 - ey0) / upp) + 4};
  const Reply d = send({{"op", "layer_draw"}, {"layer", layer}, {"view", view.json()}});
  ASSERT_TRUE(d.contains("image") && d["image"].is_string()) << label << d.dump().substr(0, 400);
  const std::vector<int> px = pngPixels(d["image"], w, h);
  ASSERT_GT(w, 0);
  const Reply& bounds = d.contains("imageBounds") ? d["imageBounds"] : d["extent"];
  const double x0 = bounds[0], y0 = bounds[1], x1 = bounds[2], y1 = bounds[3];
  const GDALCellAt gdalCell(file, displayEPSG);
  const auto colours = [](std::pair<int, int> cell) {
    return std::vector<std::string>{std::to_string(40 * cell.first + 5), std::to_string(60 * cell.second + 5), "200"};
  };
  std::size_t hidden = 0, opaque = 0;
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) {
      const std::size_t i = 4 * (static_cast<std::size_t>(r) * static_cast<std::size_t>(w) + static_cast<std::size_t>(c));
      const std::vector<std::string> drawn{std::to_string(px[i]), std::to_string(px[i + 1]), std::to_string(px[i + 2])};
      const auto identified = [&](double dc, double dr) {
        const double x = x0 + (c + 0.5 + dc) * (x1 - x0) / w, y = y1 - (r + 0.5 + dr) * (y1 - y0) / h;
        return identifiedBands(send({{"op", "identify"}, {"view", view.json()}, {"at", view.at(x, y)}}));
      };
      (px[i + 3] == 0 ? hidden : opaque) += 1;
      const std::vector<std::string> centre = identified(0, 0);
      const auto own = gdalCell(x0 + (c + 0.5) * (x1 - x0) / w, y1 - (r + 0.5) * (y1 - y0) / h);
      EXPECT_EQ(centre, own ? colours(*own) : std::vector<std::string>{}) << label << ": pixel " << c << ", " << r;
      if (!centre.empty()) {
        EXPECT_EQ(px[i + 3], 255) << label << ": pixel " << c << ", " << r;
        EXPECT_EQ(centre, drawn) << label << ": pixel " << c << ", " << r;
      } else if (px[i + 3] != 0) {
        // GDAL's cells over the pixel, sides and corners included, a
        // twentieth of a pixel apart.
        bool near = false;
        for (int u = 0; u <= 20 && !near; ++u) {
          for (int v = 0; v <= 20 && !near; ++v) {
            const auto cell = gdalCell(x0 + (c + u / 20.0) * (x1 - x0) / w, y1 - (r + v / 20.0) * (y1 - y0) / h);
            near = cell && colours(*cell) == drawn;
          }
        }
        // A turned grid's corner may cut the pixel as a sliver between them.
        const double pw = (x1 - x0) / w, ph = (y1 - y0) / h, left = x0 + c * pw, top = y1 - r * ph;
        for (const auto& [cx, cy] : gdalCell.corners()) {
          if (!(cx >= left && cx <= left + pw && cy <= top && cy >= top - ph)) continue;
          for (const double dx : {-1e-3, 1e-3}) {
            for (const double dy : {-1e-3, 1e-3}) {
              const auto cell = gdalCell(cx + dx * pw, cy + dy * ph);
              near = near || (cell && colours(*cell) == drawn);
            }
          }
        }
        EXPECT_TRUE(near) << label << ": pixel " << c << ", " << r << " (" << px[i] << ", " << px[i + 1] << ", " << px[i + 2]
                          << ") drawn where GDAL has not its cell";
      }
    }
  }
  EXPECT_GE(opaque, 20u) << label;
}

// Rasters whose rows run either way, whose columns run either way or that
// are rotated, drawn in their own system and after a display change: every
// pixel of layer_draw's picture is the cell identify finds under it, and the
// warp's fill is transparent.
TEST(KestrowRastersHostTest, EveryPixelOfARasterIsTheCellIdentifyFindsUnderIt) {
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
  const fs::path folder = testFolder("placed");
  struct Case {
    const char* name;
    std::array<double, 6> transform;
  };
  // Each 20 km east of the last, far from meuse: identify finds only it.
  const std::vector<Case> cases = {
      {"placed_north", {100000, 100, 0, 450000, 0, -100}},
      {"placed_south", {120000, 100, 0, 449600, 0, 100}},
      {"placed_west", {140600, -100, 0, 450000, 0, -100}},
      {"placed_both", {160600, -100, 0, 449600, 0, 100}},
      {"placed_rotated", {180000, 86.6, 50, 450000, 50, -86.6}},
  };
  std::vector<std::string> ids;
  std::vector<fs::path> files;
  for (const Case& c : cases) {
    const fs::path file = writeColours(folder / (std::string(c.name) + ".tif"), c.transform);
    const Reply added = send({{"op", "add_data"}, {"paths", {file.string()}}});
    ASSERT_EQ(added.value("ok", false), true);
    ids.push_back(layerID(added, c.name));
    files.push_back(file);
    expectDrawnWhereIdentified(ids.back(), std::string(c.name) + " in RD New", file, 28992);
  }
  // ETRS89 / LAEA Europe turns north a little against RD New: the views
  // have corners outside the rasters.
  const Reply changed = send({{"op", "display_crs"}, {"crs", "EPSG:3035"}});
  EXPECT_TRUE(alerts(changed).empty()) << changed["effects"].dump();
  for (std::size_t k = 0; k < cases.size(); ++k) {
    expectDrawnWhereIdentified(ids[k], std::string(cases[k].name) + " in ETRS89 / LAEA", files[k], 3035);
  }
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
}

// A raster deleted after it was added: identify, a display change and Raster
// to grid each say the file is not found in one text, with how to bring the
// layer back, in the language shown, rather than that it cannot be opened
// as a raster.
TEST(KestrowRastersHostTest, ARasterDeletedSinceItWasAddedIsSaidToBeMissing) {
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
  const fs::path folder = testFolder("deleted");
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    const std::string stem = "deleted_" + language;
    // Far from meuse and the other rasters: identify finds only this one.
    const fs::path file = writeColours(folder / (stem + ".tif"), {300000, 100, 0, 600000, 0, -100});
    const Reply added = send({{"op", "add_data"}, {"paths", {file.string()}}});
    ASSERT_EQ(added.value("ok", false), true);
    const std::string id = layerID(added, stem);
    const MapView view{300250, 599750, 10};
    ASSERT_FALSE(identifiedBands(send({{"op", "identify"}, {"view", view.json()}, {"at", view.at(300250, 599750)}})).empty());
    fs::remove(file);
    send({{"op", "set_language"}, {"lang", language}});
    // A path is shown by its file name, as the panels show paths.
    const std::string gone =
        wording("datakit.sourceidentity.file_not_found_put_it_back.5c2e81", {{"path", file.filename().string()}}, language);
    const std::string cannot = wording("datakit.datatools.cannot_open.02360a", {{"lastPathComponent", file.filename().string()}}, language);

    const Reply identified = send({{"op", "identify"}, {"view", view.json()}, {"at", view.at(300250, 599750)}});
    const std::vector<Reply> told = alerts(identified);
    ASSERT_EQ(told.size(), 1u) << identified["effects"].dump();
    EXPECT_EQ(told[0]["title"], wording("morvex.mainwindow.cannot_identify_a_cell_of.4e81c7", {{"name", stem}}, language));
    EXPECT_EQ(told[0]["text"], gone);
    EXPECT_TRUE(identifiedBands(identified).empty());

    const Reply form = send({{"op", "tool"}, {"tool", "data.raster-grid"}});
    const Reply* from = find(nodes(form), [](const Reply& n) { return n.value("k", "") == "popup"; });
    ASSERT_NE(from, nullptr);
    act(action(from), indexOf(from, stem));
    const Reply done = act(action(withID(nodes(send({{"op", "state"}})), "run")));
    const Reply* status = withID(nodes(done), "status");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->value("style", ""), "red");
    const std::string text = status->value("text", "");
    EXPECT_NE(text.find(gone), std::string::npos) << text;
    EXPECT_EQ(text.find(cannot), std::string::npos) << text;
    EXPECT_TRUE(filesNamed(stem + "_grid").empty());

    const Reply changed = send({{"op", "display_crs"}, {"crs", "EPSG:3035"}});
    const std::string said = alerts(changed).empty() ? changed["effects"].dump() : alerts(changed)[0]["text"].get<std::string>();
    EXPECT_NE(said.find(gone), std::string::npos) << changed["effects"].dump();
    EXPECT_EQ(said.find(cannot), std::string::npos) << said;

    send({{"op", "set_language"}, {"lang", "en"}});
    send({{"op", "layer_remove"}, {"layer", id}});
    send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
  }
}

// A raster replaced by another valid one after it was added (finer cells
// over the same place): identify and a display change say the file has
// changed, in the language shown, and never show the new file's cells.
TEST(KestrowRastersHostTest, ARasterReplacedSinceItWasAddedIsSaidToHaveChanged) {
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
  const fs::path folder = testFolder("replaced");
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    const std::string stem = "replaced_" + language;
    const fs::path file = writeColours(folder / (stem + ".tif"), {320000, 100, 0, 600000, 0, -100});
    const Reply added = send({{"op", "add_data"}, {"paths", {file.string()}}});
    ASSERT_EQ(added.value("ok", false), true);
    const std::string id = layerID(added, stem);
    const MapView view{320250, 599750, 10};
    ASSERT_EQ(identifiedBands(send({{"op", "identify"}, {"view", view.json()}, {"at", view.at(320250, 599750)}})),
              (std::vector<std::string>{"85", "125", "200"}));
    // Its cell under the same place holds 125, 185, 200.
    const fs::path other = writeColours(folder / (stem + "_other.tif"), {320100, 50, 0, 599900, 0, -50});
    fs::rename(other, file);
    send({{"op", "set_language"}, {"lang", language}});
    const std::string said = wording("datakit.sourceidentity.since_added_nothing_drawn_added.d6c038",
                                     {{"file", file.filename().string()}, {"layer", stem}}, language);

    const Reply identified = send({{"op", "identify"}, {"view", view.json()}, {"at", view.at(320250, 599750)}});
    const std::vector<Reply> told = alerts(identified);
    ASSERT_EQ(told.size(), 1u) << identified["effects"].dump();
    EXPECT_EQ(told[0]["title"], wording("morvex.mainwindow.cannot_identify_a_cell_of.4e81c7", {{"name", stem}}, language));
    EXPECT_EQ(told[0]["text"], said);
    EXPECT_TRUE(identifiedBands(identified).empty());

    const Reply changed = send({{"op", "display_crs"}, {"crs", "EPSG:3035"}});
    EXPECT_NE(changed.dump().find(said), std::string::npos) << changed["effects"].dump();

    send({{"op", "set_language"}, {"lang", "en"}});
    send({{"op", "layer_remove"}, {"layer", id}});
    send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
  }
}

// The sheet gives a scaled band's no-data value as the file stores it, in
// full, and says it is that stored code: scaled, −9999 × 0.1 reads as a
// value (−999.9) no cell holds, and a new user took it for one.
TEST(KestrowRastersHostTest, TheSheetTellsAScaledNoDataValueAsStored) {
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
  struct Case {
    const char* name;
    GDALDataType type;
    double noData, scale, offset;
    const char* told;
  };
  const Case cases[] = {
      {"offset_tenths", GDT_Int16, -999, 0.1, 100, "-999"},
      {"tenths", GDT_Int16, -9999, 0.1, 0, "-9999"},
      {"hundredths", GDT_UInt16, 65535, 0.01, -20, "65535"},
      {"fifths", GDT_Int32, -7, 0.2, 0.3, "-7"},
  };
  GDALAllRegister();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = testFolder("scaled_no_data") / (std::string(c.name) + ".tif");
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), file.c_str(), 2, 1, 1, c.type, nullptr);
    ASSERT_NE(ds, nullptr);
    georeference(ds, {340000, 100, 0, 600000, 0, -100});
    GDALRasterBandH band = GDALGetRasterBand(ds, 1);
    GDALSetRasterScale(band, c.scale);
    GDALSetRasterOffset(band, c.offset);
    GDALSetRasterNoDataValue(band, c.noData);
    double stored[2] = {c.noData, 3};
    ASSERT_EQ(GDALRasterIO(band, GF_Write, 0, 0, 2, 1, stored, 2, 1, GDT_Float64, 0, 0), CE_None);
    GDALClose(ds);
    const Reply added = send({{"op", "add_data"}, {"paths", {file.string()}}});
    ASSERT_EQ(added.value("ok", false), true) << added.dump().substr(0, 800);
    EXPECT_EQ(infoRow(added, wording("morvex.inspector.no_data_value.4be21f")),
              wording("morvex.inspector.no_data_as_stored.e3b61c", {{"value", c.told}}));
  }
}

// The style editor's stretch note tells the stretch in the digits the sheet
// does: a UInt32 band near three thousand million is not "3e+09 … 3e+09".
TEST(KestrowRastersHostTest, TheStretchNoteTellsTheSheetsNumbers) {
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
  const fs::path file = testFolder("stretch_note") / "large_counts.tif";
  GDALAllRegister();
  {
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), file.c_str(), 20, 10, 1, GDT_UInt32, nullptr);
    ASSERT_NE(ds, nullptr);
    georeference(ds, {340000, 100, 0, 600000, 0, -100});
    std::vector<std::uint32_t> cells;
    for (std::uint32_t i = 0; i < 200; ++i) cells.push_back(3000002031u + 578u * i);
    ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, 0, 20, 10, cells.data(), 20, 10, GDT_UInt32, 0, 0),
              CE_None);
    GDALClose(ds);
  }
  const Reply added = send({{"op", "add_data"}, {"paths", {file.string()}}});
  ASSERT_EQ(added.value("ok", false), true) << added.dump().substr(0, 800);
  const std::optional<std::string> stretch = infoRow(added, wording("morvex.inspector.stretch.d2b513"));
  ASSERT_TRUE(stretch);
  const std::size_t dots = stretch->find(" \u2026 ");
  ASSERT_NE(dots, std::string::npos) << *stretch;
  const Reply* tab = withID(nodes(added), "inspector-tab");
  ASSERT_NE(tab, nullptr);
  const Reply style = act(action(tab), indexOf(tab, wording("morvex.inspector.style.69a420")));
  const std::string pattern = wording("morvex.styleeditor.stretched_over_the_display_grid.95cde8", {{"lo", "\x01"}, {"hi", "\x02"}});
  const std::string head = pattern.substr(0, pattern.find('\x01'));
  const Reply* note = find(nodes(style), [&](const Reply& n) { return n.value("text", "").rfind(head, 0) == 0; });
  ASSERT_NE(note, nullptr) << nodes(style).dump().substr(0, 3000);
  const std::string said = note->value("text", "");
  EXPECT_EQ(said.find("e+"), std::string::npos) << said;
  EXPECT_EQ(said, wording("morvex.styleeditor.stretched_over_the_display_grid.95cde8",
                          {{"lo", stretch->substr(0, dots)}, {"hi", stretch->substr(dots + std::string(" \u2026 ").size())}}));
}

// The texts a legend's SVG draws, in order.
std::vector<std::string> drawnTexts(const std::string& svg) {
  std::vector<std::string> texts;
  for (std::size_t at = svg.find("<text"); at != std::string::npos; at = svg.find("<text", at + 1)) {
    const std::size_t open = svg.find('>', at), close = svg.find("</text>", at);
    if (open != std::string::npos && close != std::string::npos && open < close) {
      texts.push_back(svg.substr(open + 1, close - open - 1));
    }
  }
  return texts;
}

// A band's numbers read alike on the sheet, in identify and in the legend: a
// single-precision maximum of 119.083 is not "119.1" on the sheet, and a
// stretch of a band in hundredths ending at 84.65 is not keyed "≥84.7" while
// cells of 84.66 lie above it; every cell reads on its side of each end.
TEST(KestrowRastersHostTest, ABandsNumbersReadAlikeOnTheSheetInIdentifyAndTheLegend) {
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
  struct Case {
    const char* name;
    GDALDataType type;
    double scale;
    std::function<double(int)> stored;  // cell i of 200, row by row
  };
  const Case cases[] = {
      {"singles", GDT_Float32, 1, [](int i) { return static_cast<float>(i * (119.083 / 199)); }},
      {"hundredths", GDT_Int16, 0.01, [](int i) { return 8270.0 + i; }},
  };
  GDALAllRegister();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = testFolder("band_numbers") / (std::string(c.name) + ".tif");
    {
      GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), file.c_str(), 20, 10, 1, c.type, nullptr);
      ASSERT_NE(ds, nullptr);
      georeference(ds, {340000, 100, 0, 600000, 0, -100});
      GDALRasterBandH band = GDALGetRasterBand(ds, 1);
      if (c.scale != 1) GDALSetRasterScale(band, c.scale);
      std::vector<double> cells;
      for (int i = 0; i < 200; ++i) cells.push_back(c.stored(i));
      ASSERT_EQ(GDALRasterIO(band, GF_Write, 0, 0, 20, 10, cells.data(), 20, 10, GDT_Float64, 0, 0), CE_None);
      GDALClose(ds);
    }
    const Reply added = send({{"op", "add_data"}, {"paths", {file.string()}}});
    ASSERT_EQ(added.value("ok", false), true) << added.dump().substr(0, 800);
    const std::optional<std::string> range = infoRow(added, wording("morvex.inspector.min_max.c20ab2"));
    const std::optional<std::string> stretch = infoRow(added, wording("morvex.inspector.stretch.d2b513"));
    ASSERT_TRUE(range && stretch);
    const MapView view{341000, 599500, 5};
    std::vector<std::string> told;
    for (int i = 0; i < 200; ++i) {
      const Reply identified =
          send({{"op", "identify"}, {"view", view.json()}, {"at", view.at(340050 + 100 * (i % 20), 599950 - 100 * (i / 20))}});
      const std::vector<std::string> bands = identifiedBands(identified);
      ASSERT_EQ(bands.size(), 1u) << i;
      told.push_back(bands[0]);
    }
    // The sheet's range is the first and last cells' values as identify tells them.
    EXPECT_EQ(*range, told.front() + " \u2026 " + told.back());
    // The default stretch, 2 … 98 percent of 200 cells: the 5th and 196th values.
    EXPECT_EQ(*stretch, told[4] + " \u2026 " + told[195]);
    const std::vector<std::string> drawn = drawnTexts(send({{"op", "state"}, {"view", view.json()}}).value("legend", ""));
    const auto end = [&](const std::string& sign) -> std::optional<std::string> {
      for (const std::string& t : drawn)
        if (t.rfind(sign, 0) == 0) return t.substr(sign.size());
      return std::nullopt;
    };
    const std::optional<std::string> low = end("\u2264"), high = end("\u2265");
    ASSERT_TRUE(low && high) << ::testing::PrintToString(drawn);
    EXPECT_EQ(*low + " \u2026 " + *high, *stretch);
    for (int i = 0; i < 200; ++i) {
      const double p = std::stod(told[static_cast<std::size_t>(i)]);
      if (i < 4) {
        EXPECT_LE(p, std::stod(*low)) << told[static_cast<std::size_t>(i)];
      }
      if (i > 195) {
        EXPECT_GE(p, std::stod(*high)) << told[static_cast<std::size_t>(i)];
      }
    }
    send({{"op", "layer_remove"}, {"layer", layerID(added, c.name)}});
  }
}

// A single-precision band with a scale of 0.5 and an offset of 0.123 holds
// its floats' digits, not the three decimals of its scale and offset: two
// cells of −3.275353577 and −3.274920609 read apart, each as GDAL's own
// descaled value rounded to the digits shown, and the sheet's range is the
// first and last cells as identify tells them.
TEST(KestrowRastersHostTest, AScaledFloatBandIsToldByItsStoredFloatsDigits) {
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
  const fs::path file = testFolder("scaled_floats") / "fso.tif";
  const double scale = 0.5, offset = 0.123;
  std::vector<float> stored;
  for (int i = 0; i < 200; ++i) {
    const double value = i == 0 ? -3.275353577 : i == 1 ? -3.274920609 : -3.27 + i * 0.0576543;
    stored.push_back(static_cast<float>((value - offset) / scale));
  }
  GDALAllRegister();
  {
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), file.c_str(), 20, 10, 1, GDT_Float32, nullptr);
    ASSERT_NE(ds, nullptr);
    georeference(ds, {340000, 100, 0, 600000, 0, -100});
    GDALRasterBandH band = GDALGetRasterBand(ds, 1);
    GDALSetRasterScale(band, scale);
    GDALSetRasterOffset(band, offset);
    GDALSetRasterNoDataValue(band, -9999);
    ASSERT_EQ(GDALRasterIO(band, GF_Write, 0, 0, 20, 10, stored.data(), 20, 10, GDT_Float32, 0, 0), CE_None);
    GDALClose(ds);
  }
  const Reply added = send({{"op", "add_data"}, {"paths", {file.string()}}});
  ASSERT_EQ(added.value("ok", false), true) << added.dump().substr(0, 800);
  const std::optional<std::string> range = infoRow(added, wording("morvex.inspector.min_max.c20ab2"));
  const MapView view{341000, 599500, 5};
  std::vector<std::string> told;
  for (int i = 0; i < 200; ++i) {
    const std::vector<std::string> bands = identifiedBands(
        send({{"op", "identify"}, {"view", view.json()}, {"at", view.at(340050 + 100 * (i % 20), 599950 - 100 * (i / 20))}}));
    ASSERT_EQ(bands.size(), 1u) << i;
    told.push_back(bands[0]);
  }
  EXPECT_NE(told[0], told[1]);
  EXPECT_EQ(std::set<std::string>(told.begin(), told.end()).size(), told.size());
  for (std::size_t i = 0; i < told.size(); ++i) {
    // GDAL's descaled value, as gdallocationinfo gives it, at the decimals shown.
    const double descaled = static_cast<double>(stored[i]) * scale + offset;
    const std::size_t point = told[i].find('.');
    const int places = point == std::string::npos ? 0 : static_cast<int>(told[i].size() - point - 1);
    EXPECT_NEAR(std::stod(told[i]), descaled, 0.5 * std::pow(10.0, -places) * (1 + 1e-9)) << i << " " << told[i];
  }
  EXPECT_EQ(range, told.front() + " \u2026 " + told.back());
  send({{"op", "layer_remove"}, {"layer", layerID(added, "fso")}});
}

// A map whose only layer, a raster, has no cell in the area a system shows
// takes the system all the same, and the words that it is kept undrawn set
// the system's name apart in Chinese as in English.
TEST(KestrowRastersHostTest, ASystemThatShowsNoLayerNamesItSetApart) {
  const fs::path file = writeColours(testFolder("outside_area") / "near_meuse.tif", {178440, 100, 0, 333760, 0, -100});
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    send({{"op", "new_project"}});
    send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
    ASSERT_EQ(send({{"op", "add_data"}, {"paths", {file.string()}}}).value("ok", false), true);
    send({{"op", "add_done"}});
    const Reply changed = send({{"op", "display_crs"}, {"crs", "EPSG:3413"}});
    const std::vector<Reply> told = alerts(changed);
    ASSERT_EQ(told.size(), 1u) << changed["effects"].dump();
    const std::string said = told[0]["text"];
    const std::size_t at = said.find("EPSG:3413");
    ASSERT_NE(at, std::string::npos) << said;
    EXPECT_EQ(said.substr(at - 1, 1), " ") << said;
    const std::size_t end = said.find("North", at);
    ASSERT_NE(end, std::string::npos) << said;
    EXPECT_EQ(said.substr(end + 5, 1), " ") << said;
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
}

// A Byte raster in longitude and latitude (or the system `epsg`) under the
// geotransform, every cell 7 or the value of its column and row.
fs::path writeDegrees(const fs::path& file, int width, int height, const std::array<double, 6>& transform,
                      const std::function<int(int, int)>& value = {}, int epsg = 4326) {
  GDALAllRegister();
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), file.c_str(), width, height, 1, GDT_Byte, nullptr);
  EXPECT_NE(ds, nullptr);
  if (!ds) return file;
  georeference(ds, transform, true, epsg);
  GDALRasterBandH band = GDALGetRasterBand(ds, 1);
  GDALFillRaster(band, 7, 0);
  for (int r = 0; value && r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      auto v = static_cast<std::uint8_t>(value(c, r));
      EXPECT_EQ(GDALRasterIO(band, GF_Write, c, r, 1, 1, &v, 1, 1, GDT_Byte, 0, 0), CE_None);
    }
  }
  GDALClose(ds);
  return file;
}

// A new project in `language` shown in `display`, with `file` added to it:
// the reply, which says once that the layer is kept undrawn.
Reply addedUndrawn(const fs::path& file, const std::string& display, const std::string& language) {
  send({{"op", "set_language"}, {"lang", language}});
  send({{"op", "new_project"}});
  EXPECT_TRUE(alerts(send({{"op", "display_crs"}, {"crs", display}})).empty());
  const Reply added = send({{"op", "add_data"}, {"paths", {file.string()}}});
  EXPECT_EQ(added.value("ok", false), true) << added.dump().substr(0, 800);
  EXPECT_EQ(alerts(added).size(), 1u) << added["effects"].dump();
  return added;
}

// A raster a display system has no place for is kept, and its drawing and
// the word that it is kept say where it lies in degrees, in either language:
// a new user's raster over 170–190° E in EPSG:3413 was given the extent
// [-180, -20, 180, -10], its own units, as if on the map.
TEST(KestrowRastersHostTest, ARasterTheDisplayCannotShowIsPlacedInDegrees) {
  const fs::path file = writeDegrees(testFolder("kept_in_degrees") / "pacific.tif", 4, 2, {170, 5, 0, -10, 0, -5});
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    const Reply added = addedUndrawn(file, "EPSG:3413", language);
    const std::vector<Reply> told = alerts(added);
    ASSERT_EQ(told.size(), 1u);
    const Reply drawn = send({{"op", "layer_draw"}, {"layer", layerID(added, "pacific")}});
    EXPECT_TRUE(drawn["image"].is_null());
    EXPECT_TRUE(drawn["extent"].is_null()) << drawn.dump().substr(0, 400);
    EXPECT_EQ(drawn["lonLatExtent"], Reply::array({170, -20, 190, -10})) << drawn.dump().substr(0, 400);
    const auto degrees = [&](const char* key, const char* d) { return wording(key, {{"d", d}}, language); };
    const std::string said = wording("morvex.importer.is_kept_on_the_list_lies_over.b17e4d",
                                     {{"name", "pacific"},
                                      {"crs", "EPSG:3413 WGS 84 / NSIDC Sea Ice Polar Stereographic North"},
                                      {"west", degrees("morvex.importer.degrees_east.4c1f8a", "170")},
                                      {"east", degrees("morvex.importer.degrees_west.9e27b3", "170")},
                                      {"south", degrees("morvex.importer.degrees_south.d8b041", "20")},
                                      {"north", degrees("morvex.importer.degrees_south.d8b041", "10")}},
                                     language);
    EXPECT_EQ(drawn.value("outside", ""), said);
    EXPECT_EQ(told[0]["text"], said);
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
}

// The sheet groups a raster's size as it groups every count, and gives each
// band its own range, in either language: a new user's 20,000 × 20,000
// raster read "Size 20000 × 20000", and only band 1's range was given.
TEST(KestrowRastersHostTest, TheSheetGroupsTheSizeAndGivesEachBandsRange) {
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
  const fs::path file = testFolder("sheet_bands") / "three_ranges.tif";
  GDALAllRegister();
  {
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), file.c_str(), 1200, 2, 3, GDT_Float32, nullptr);
    ASSERT_NE(ds, nullptr);
    georeference(ds, {340000, 10, 0, 600000, 0, -10});
    for (int b = 1; b <= 3; ++b) {
      std::vector<float> cells;
      for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 1200; ++c) {
          cells.push_back(b == 1 ? static_cast<float>(c + r) : b == 2 ? static_cast<float>(-5 - c) : (c == 600 && r == 1 ? 1000.f : 7.5f));
        }
      }
      ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds, b), GF_Write, 0, 0, 1200, 2, cells.data(), 1200, 2, GDT_Float32, 0, 0), CE_None);
    }
    GDALClose(ds);
  }
  const Reply added = send({{"op", "add_data"}, {"paths", {file.string()}}});
  ASSERT_EQ(added.value("ok", false), true) << added.dump().substr(0, 800);
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    const Reply state = send({{"op", "state"}});
    EXPECT_EQ(infoRow(state, wording("morvex.inspector.size.f43ef0", {}, language), language), "1,200 \u00d7 2");
    const char* ranges[] = {"0 \u2026 1200", "-1204 \u2026 -5", "7.5 \u2026 1000"};
    for (int b = 1; b <= 3; ++b) {
      EXPECT_EQ(infoRow(state, wording("morvex.inspector.min_max_band.61f0a2", {{"b", std::to_string(b)}}, language), language),
                std::string(ranges[b - 1]))
          << b;
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A raster whose cells inside the display system's area are all no data,
// its cells of value lying beyond it, is kept undrawn with those words,
// not as having no cell there, in its alert and on its sheet, in either
// language: a new user's raster over 50–70° N in EPSG:3413, no data north
// of 60°, was said to have "no cell inside the area", and its sheet then
// said the system "has no place for any of its cells".
TEST(KestrowRastersHostTest, ARasterWhoseCellsInsideTheAreaAreAllNoDataIsSaidSo) {
  const fs::path file = testFolder("no_data_inside") / "subarctic.tif";
  GDALAllRegister();
  {
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), file.c_str(), 4, 4, 1, GDT_Byte, nullptr);
    ASSERT_NE(ds, nullptr);
    georeference(ds, {0, 5, 0, 70, 0, -5}, true, 4326);
    GDALRasterBandH band = GDALGetRasterBand(ds, 1);
    GDALSetRasterNoDataValue(band, 0);
    // Rows 70–60° N no data, 60–50° N of value.
    const std::uint8_t cells[16] = {0, 0, 0, 0, 0, 0, 0, 0, 7, 8, 9, 10, 11, 12, 13, 14};
    ASSERT_EQ(GDALRasterIO(band, GF_Write, 0, 0, 4, 4, const_cast<std::uint8_t*>(cells), 4, 4, GDT_Byte, 0, 0), CE_None);
    GDALClose(ds);
  }
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    const Reply added = addedUndrawn(file, "EPSG:3413", language);
    const std::vector<Reply> told = alerts(added);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0]["text"], wording("morvex.importer.is_kept_on_the_list_no_data_there.d5f0a3",
                                       {{"name", "subarctic"}, {"crs", "EPSG:3413 WGS 84 / NSIDC Sea Ice Polar Stereographic North"}},
                                       language));
    // The sheet says why as the alert does, not that the system has no place for it.
    EXPECT_EQ(infoRow(added, wording("morvex.inspector.shown_in.e517d9", {}, language), language),
              wording("morvex.inspector.not_shown_no_data_there.8e2f47",
                      {{"crs", "EPSG:3413 WGS 84 / NSIDC Sea Ice Polar Stereographic North"}}, language));
    const Reply drawn = send({{"op", "layer_draw"}, {"layer", layerID(added, "subarctic")}});
    EXPECT_TRUE(drawn["image"].is_null());
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
}

// Degrees to hundredths as a place is said: 52.3246 reads 52.32, 90 reads 90.
std::string hundredths(double degrees) {
  std::string t = std::to_string(std::round(std::fabs(degrees) * 100) / 100);
  t.erase(t.find_last_not_of('0') + 1);
  if (t.back() == '.') t.pop_back();
  return t;
}

// A raster round a pole lies over every longitude up to that pole, and the
// note that keeps it undrawn says so: a new user's 8 × 8 grid of 500 km round
// the south pole in EPSG:3031, shown in 3413, was said to lie over
// "longitudes 174.29° W … 180° and latitudes 62.89° S … 52.32° S", and a cap
// of degrees over every longitude over "180° … 180°".
TEST(KestrowRastersHostTest, ARasterRoundAPoleIsPlacedOverAllLongitudesToThePole) {
  struct Case {
    const char* name;
    int epsg;
    std::array<double, 6> transform;
    int width, height;
  };
  const std::vector<Case> cases{
      {"ross", 3031, {-2e6, 5e5, 0, 2e6, 0, -5e5}, 8, 8},
      {"cap", 4326, {-180, 10, 0, -50, 0, -10}, 36, 4},
  };
  const fs::path folder = testFolder("round_a_pole");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = writeDegrees(folder / (std::string(c.name) + ".tif"), c.width, c.height, c.transform, {}, c.epsg);
    // GDAL's bounds in degrees, which reach a pole inside.
    OGRSpatialReferenceH own = OSRNewSpatialReference(nullptr), degrees = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(own, c.epsg);
    OSRImportFromEPSG(degrees, 4326);
    OSRSetAxisMappingStrategy(own, OAMS_TRADITIONAL_GIS_ORDER);
    OSRSetAxisMappingStrategy(degrees, OAMS_TRADITIONAL_GIS_ORDER);
    OGRCoordinateTransformationH ct = OCTNewCoordinateTransformation(own, degrees);
    ASSERT_NE(ct, nullptr);
    const double x0 = c.transform[0], y1 = c.transform[3];
    const double x1 = x0 + c.width * c.transform[1], y0 = y1 + c.height * c.transform[5];
    double west = 0, south = 0, east = 0, north = 0;
    ASSERT_TRUE(OCTTransformBounds(ct, x0, y0, x1, y1, &west, &south, &east, &north, 21));
    OCTDestroyCoordinateTransformation(ct);
    OSRDestroySpatialReference(own);
    OSRDestroySpatialReference(degrees);
    ASSERT_EQ(south, -90);
    ASSERT_EQ(west, -180);
    ASSERT_EQ(east, 180);
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(language);
      const Reply added = addedUndrawn(file, "EPSG:3413", language);
      const std::vector<Reply> told = alerts(added);
      ASSERT_EQ(told.size(), 1u);
      const std::string said = wording("morvex.importer.is_kept_on_the_list_all_longitudes.c3a7e5",
                                       {{"name", c.name},
                                        {"crs", "EPSG:3413 WGS 84 / NSIDC Sea Ice Polar Stereographic North"},
                                        {"south", wording("morvex.importer.degrees_south.d8b041", {{"d", "90"}}, language)},
                                        {"north", wording("morvex.importer.degrees_south.d8b041", {{"d", hundredths(north)}}, language)}},
                                       language);
      EXPECT_EQ(told[0]["text"], said);
      const Reply drawn = send({{"op", "layer_draw"}, {"layer", layerID(added, c.name)}});
      EXPECT_EQ(drawn.value("outside", ""), said);
      ASSERT_TRUE(drawn["lonLatExtent"].is_array()) << drawn.dump().substr(0, 400);
      EXPECT_EQ(drawn["lonLatExtent"][0], -180);
      EXPECT_EQ(drawn["lonLatExtent"][1], -90);
      EXPECT_EQ(drawn["lonLatExtent"][2], 180);
      EXPECT_NEAR(drawn["lonLatExtent"][3].get<double>(), north, 1e-9);
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
}

// A display change to a system that has no place for a layer happens, a
// raster or a vector alike, and its alert names the layer and where it lies
// in degrees, in either language: a new user's raster alone over the
// Pacific refused 3413 ("The map stays as it was") where points there took
// it with an alert.
TEST(KestrowRastersHostTest, ADisplayChangeToASystemWithNoPlaceForALayerHappensAndNamesIt) {
  struct Case {
    const char* name;
    std::array<double, 6> transform;
    int width, height;
    // The place's key, and its west, east, south and north; none for points.
    const char* key;
    std::array<std::pair<const char*, const char*>, 4> bounds;
  };
  const char* kEast = "morvex.importer.degrees_east.4c1f8a";
  const char* kWest = "morvex.importer.degrees_west.9e27b3";
  const char* kSouth = "morvex.importer.degrees_south.d8b041";
  const std::vector<Case> cases{
      {"pacific", {170, 5, 0, -10, 0, -5}, 4, 2, "morvex.importer.is_kept_on_the_list_lies_over.b17e4d",
       {{{kEast, "170"}, {kWest, "170"}, {kSouth, "20"}, {kSouth, "10"}}}},
      {"cap", {-180, 10, 0, -50, 0, -10}, 36, 4, "morvex.importer.is_kept_on_the_list_all_longitudes.c3a7e5",
       {{{kEast, ""}, {kEast, ""}, {kSouth, "90"}, {kSouth, "50"}}}},
      {"points", {}, 0, 0, nullptr, {}},
  };
  const fs::path folder = testFolder("display_change_outside");
  const std::string label = "EPSG:3413 WGS 84 / NSIDC Sea Ice Polar Stereographic North";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path file;
    if (c.key) {
      file = writeDegrees(folder / (std::string(c.name) + ".tif"), c.width, c.height, c.transform);
    } else {
      // Two points in the Pacific, in degrees.
      file = folder / "points.geojson";
      std::ofstream(file) << R"({"type":"FeatureCollection","features":[)"
                          << R"({"type":"Feature","properties":{"id":1},"geometry":{"type":"Point","coordinates":[175,-15]}},)"
                          << R"({"type":"Feature","properties":{"id":2},"geometry":{"type":"Point","coordinates":[-175,-12]}}]})";
    }
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(language);
      send({{"op", "set_language"}, {"lang", language}});
      send({{"op", "new_project"}});
      send({{"op", "display_crs"}, {"crs", "EPSG:4326"}});
      const Reply added = send({{"op", "add_data"}, {"paths", {file.string()}}});
      ASSERT_EQ(added.value("ok", false), true) << added.dump().substr(0, 800);
      send({{"op", "add_done"}});
      const Reply changed = send({{"op", "display_crs"}, {"crs", "EPSG:3413"}});
      ASSERT_EQ(changed.value("ok", false), true) << changed.dump().substr(0, 800);
      const std::vector<Reply> told = alerts(changed);
      ASSERT_EQ(told.size(), 1u) << changed["effects"].dump();
      EXPECT_EQ(told[0]["title"], wording("morvex.chartpage.display_coordinate_system.448629", {}, language));
      // The layer by the name the layer list and every other alert give it.
      ASSERT_EQ(added["layers"].size(), 1u);
      const std::string name = added["layers"][0]["name"];
      ASSERT_EQ(name, c.name);
      if (c.key) {
        std::vector<std::pair<std::string, std::string>> args{{"name", name}, {"crs", label}};
        const char* names[] = {"west", "east", "south", "north"};
        for (std::size_t k = 0; k < 4; ++k) {
          if (*c.bounds[k].second) args.emplace_back(names[k], wording(c.bounds[k].first, {{"d", c.bounds[k].second}}, language));
        }
        EXPECT_EQ(told[0]["text"], wording(c.key, args, language));
      } else {
        // None of its features shown: it stays on the list, and is said to.
        EXPECT_EQ(told[0]["text"], featuresAlert(name, "none", 2, 2, language));
      }
      // The map is in the system chosen: choosing it again changes nothing.
      const Reply again = send({{"op", "display_crs"}, {"crs", "EPSG:3413"}});
      EXPECT_TRUE(alerts(again).empty()) << again["effects"].dump();
      const Reply state = send({{"op", "state"}});
      const Reply& menu = state["crs"];
      ASSERT_GE(menu.value("on", -1), 0) << menu.dump();
      EXPECT_NE(menu["items"][menu["on"].get<std::size_t>()].get<std::string>().find("EPSG:3413"), std::string::npos) << menu.dump();
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
}

// A degree raster whose first row lies beyond a pole, as a new user's
// 4 × 3 grids of 10° (rows 1…4, 11…14, 21…24 from the top) over 70…100° N
// and S: that row has no place on the Earth. Raster to grid writes none of
// its cells and says why; identify on either pole finds the row beside it;
// the sheet's range is of the cells shown and counts the one row singly.
TEST(KestrowRastersHostTest, ARowBeyondAPoleIsNeitherWrittenFoundNorInTheRange) {
  struct Case {
    const char* name;
    std::array<double, 6> transform;
    double pole;
    const char* range;
    const char* cut;
  };
  const auto value = [](int c, int r) { return 10 * r + c + 1; };
  const std::vector<Case> cases{
      {"past", {0, 10, 0, 100, 0, -10}, 90, "11 \u2026 24", "morvex.inspector.pole_north_row_beyond.5d1e27"},
      {"spast", {0, 10, 0, -70, 0, -10}, -90, "1 \u2026 14", "morvex.inspector.pole_south_row_beyond.0b6a94"},
  };
  const fs::path folder = testFolder("row_beyond_a_pole");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    send({{"op", "new_project"}});
    send({{"op", "display_crs"}, {"crs", "EPSG:4326"}});
    const fs::path file = writeDegrees(folder / (std::string(c.name) + ".tif"), 4, 3, c.transform, value);
    const Reply added = send({{"op", "add_data"}, {"paths", {file.string()}}});
    ASSERT_EQ(added.value("ok", false), true) << added.dump().substr(0, 800);

    const std::string grid = std::string(c.name) + "_grid";
    const std::vector<fs::path> before = filesNamed(grid);
    Reply form = send({{"op", "tool"}, {"tool", "data.raster-grid"}});
    const Reply* from = find(nodes(form), [](const Reply& n) { return n.value("k", "") == "popup"; });
    ASSERT_NE(from, nullptr);
    form = act(action(from), indexOf(from, c.name));
    const Reply done = act(action(withID(nodes(form), "run")));
    const Reply* status = withID(nodes(done), "status");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->value("text", ""),
              wording("morvex.datatoolpanel.done_features_data.eb8ce4", {{"featureCount", "8"}, {"lastPathComponent", grid + ".gpkg"}}) +
                  "\n" +
                  wording("datakit.datatools.cells_lie_beyond_a_pole.8a3f61",
                          {{"count", "4"}, {"lastPathComponent", file.filename().string()}}));
    fs::path made;
    for (const fs::path& f : filesNamed(grid)) {
      if (std::find(before.begin(), before.end(), f) == before.end() && f.extension() == ".gpkg") made = f;
    }
    const PointFields points = pointFieldsOf(made);
    EXPECT_EQ(points.size(), 8u) << made;
    for (const auto& [at, fields] : points) EXPECT_LE(std::fabs(at.second), 90.0) << at.first << ", " << at.second;

    // On the pole, the cell on the Earth's side of it; the row beyond holds
    // 1…4 (north) or 21…24 (south).
    const Reply view{{"cx", 5}, {"cy", c.pole}, {"upp", 0.001}, {"width", 1000}, {"height", 1000}, {"geo", true}};
    EXPECT_EQ(identifiedBands(send({{"op", "identify"}, {"view", view}, {"at", Reply::array({500, 500})}})),
              std::vector<std::string>{"11"});
    // The sheet of the raster, not of its grid.
    send({{"op", "new_project"}});
    send({{"op", "display_crs"}, {"crs", "EPSG:4326"}});
    const Reply again = send({{"op", "add_data"}, {"paths", {file.string()}}});
    EXPECT_EQ(infoRow(again, wording("morvex.inspector.min_max.c20ab2")), std::string(c.range));
    EXPECT_EQ(infoRow(again, wording("morvex.inspector.pole_cut.7a05d3")),
              wording(c.cut, {{"cells", "4"}, {"total", "12"}, {"height", "3"}}));
    // In a polar system the pole is one point, the middle row's too: where
    // identify finds a cell there, or a degree from it, it is that row's.
    // cs2cs EPSG:4326 EPSG:3413 (89° N 20° E), EPSG:3031 (89° S 20° E).
    ASSERT_TRUE(alerts(send({{"op", "display_crs"}, {"crs", c.pole > 0 ? "EPSG:3413" : "EPSG:3031"}})).empty());
    const std::pair<double, double> nearThePole =
        c.pole > 0 ? std::pair{98180.28599, -45782.21924} : std::pair{37162.22908, 102102.3853};
    for (const auto& [x, y] : {std::pair{0.0, 0.0}, nearThePole}) {
      const MapView v{x, y, 1};
      const std::vector<std::string> bands = identifiedBands(send({{"op", "identify"}, {"view", v.json()}, {"at", v.at(x, y)}}));
      if (x == 0 && bands.empty()) continue;
      ASSERT_EQ(bands.size(), 1u) << x << ", " << y;
      EXPECT_TRUE(bands[0] >= "11" && bands[0] <= "14") << bands[0];
    }
  }
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
}

// A degree raster whose rows run past the north pole (65° to 115°) is drawn
// in degrees, as in any other system, only up to the pole.
TEST(KestrowRastersHostTest, ADegreeRasterPastThePoleHasNoCellBeyondIt) {
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:4326"}});
  const fs::path file = writeDegrees(testFolder("past_the_pole") / "arctic.tif", 10, 5, {0, 10, 0, 115, 0, -10});
  const Reply added = send({{"op", "add_data"}, {"paths", {file.string()}}});
  ASSERT_EQ(added.value("ok", false), true) << added.dump().substr(0, 800);
  const Reply drawn = send({{"op", "layer_draw"}, {"layer", layerID(added, "arctic")}});
  ASSERT_TRUE(drawn["extent"].is_array()) << drawn.dump().substr(0, 400);
  EXPECT_LE(drawn["extent"][3].get<double>(), 90.0) << drawn["extent"].dump();
  send({{"op", "layer_remove"}, {"layer", layerID(added, "arctic")}});
}

// A new user's raster over −186…186° and −102…102° in 6° cells (62 × 34):
// the sheet said "2 of its 34 rows lie beyond the north pole" while Raster
// to grid said "248 cells … lie beyond a pole". Both count cells now, the
// sheet with the rows beside, pole by pole, and the two agree, in either
// language.
TEST(KestrowRastersHostTest, TheSheetAndRasterToGridCountTheCellsBeyondAPoleAlike) {
  const fs::path file = writeDegrees(testFolder("both_poles") / "both.tif", 62, 34, {-186, 6, 0, 102, 0, -6});
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    send({{"op", "new_project"}});
    send({{"op", "display_crs"}, {"crs", "EPSG:4326"}});
    const Reply added = send({{"op", "add_data"}, {"paths", {file.string()}}});
    ASSERT_EQ(added.value("ok", false), true) << added.dump().substr(0, 800);
    const std::vector<std::pair<std::string, std::string>> counts{
        {"cells", "124"}, {"total", "2,108"}, {"rows", "2"}, {"height", "34"}};
    EXPECT_EQ(infoRow(added, wording("morvex.inspector.pole_cut.7a05d3", {}, language), language),
              wording("morvex.inspector.pole_north_rows_beyond.3e81a7", counts, language) + "\n" +
                  wording("morvex.inspector.pole_south_rows_beyond.c4f219", counts, language));
    Reply form = send({{"op", "tool"}, {"tool", "data.raster-grid"}});
    const Reply* from = find(nodes(form), [](const Reply& n) { return n.value("k", "") == "popup"; });
    ASSERT_NE(from, nullptr);
    form = act(action(from), indexOf(from, "both"));
    const Reply done = act(action(withID(nodes(form), "run")));
    const Reply* status = withID(nodes(done), "status");
    ASSERT_NE(status, nullptr);
    const std::string note = wording("datakit.datatools.cells_lie_beyond_a_pole.8a3f61",
                                     {{"count", "248"}, {"lastPathComponent", "both.tif"}}, language);
    EXPECT_NE(status->value("text", "").find(note), std::string::npos) << status->value("text", "");
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
}

// A degree raster cut at a pole says so on its sheet, in both languages:
// how many of its rows lie beyond the pole, or that one runs past it; a
// raster that ends at the pole says nothing.
TEST(KestrowRastersHostTest, ADegreeRasterCutAtAPoleSaysSoOnItsSheet) {
  struct Case {
    const char* name;
    int width, height;
    std::array<double, 6> transform;
    const char* key;  // none: the sheet has no row for it
    int rows;
  };
  const std::vector<Case> cases{
      {"north", 10, 5, {0, 10, 0, 115, 0, -10}, "morvex.inspector.pole_north_rows_beyond.3e81a7", 2},
      {"south", 4, 7, {-20, 10, 0, -60, 0, -10}, "morvex.inspector.pole_south_rows_beyond.c4f219", 4},
      {"southup", 4, 7, {-20, 10, 0, -130, 0, 10}, "morvex.inspector.pole_south_rows_beyond.c4f219", 4},
      {"crossing", 1, 1, {0, 100, 0, 115, 0, -50}, "morvex.inspector.pole_north_row_crosses.9d0c52", 0},
      {"ending", 4, 3, {0, 10, 0, 90, 0, -10}, nullptr, 0},
  };
  const fs::path folder = testFolder("cut_at_a_pole");
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    send({{"op", "new_project"}});
    send({{"op", "display_crs"}, {"crs", "EPSG:4326"}});
    const std::string key = wording("morvex.inspector.pole_cut.7a05d3", {}, language);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const fs::path file = writeDegrees(folder / (std::string(c.name) + ".tif"), c.width, c.height, c.transform);
      const Reply added = send({{"op", "add_data"}, {"paths", {file.string()}}});
      ASSERT_EQ(added.value("ok", false), true) << added.dump().substr(0, 800);
      const std::optional<std::string> said = infoRow(added, key, language);
      if (!c.key) {
        EXPECT_FALSE(said) << *said;
      } else {
        const std::vector<std::pair<std::string, std::string>> arguments{{"cells", std::to_string(c.rows * c.width)},
                                                                         {"total", std::to_string(c.width * c.height)},
                                                                         {"rows", std::to_string(c.rows)},
                                                                         {"height", std::to_string(c.height)}};
        EXPECT_EQ(said, c.rows > 0 ? wording(c.key, arguments, language) : wording(c.key, {}, language));
      }
      send({{"op", "layer_remove"}, {"layer", layerID(added, c.name)}});
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
}

// OGR's conversion between two EPSG systems, each in easting (longitude)
// then northing (latitude) order; the caller destroys it.
OGRCoordinateTransformationH ogrConversion(int from, int to) {
  OGRSpatialReferenceH source = OSRNewSpatialReference(nullptr), target = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(source, from);
  OSRImportFromEPSG(target, to);
  OSRSetAxisMappingStrategy(source, OAMS_TRADITIONAL_GIS_ORDER);
  OSRSetAxisMappingStrategy(target, OAMS_TRADITIONAL_GIS_ORDER);
  OGRCoordinateTransformationH conversion = OCTNewCoordinateTransformation(source, target);
  OSRDestroySpatialReference(source);
  OSRDestroySpatialReference(target);
  return conversion;
}

// Where the UTM 33N line x = `easting`, followed north from `south` to
// `north`, leaves Web Mercator's square (85.0511°), as Web Mercator's x:
// halved along the line, each place placed by OGR.
double leavesTheSquareAt(double easting, double south, double north) {
  OGRCoordinateTransformationH toDegrees = ogrConversion(32633, 4326);
  const double square = std::atan(std::sinh(M_PI)) * 180 / M_PI;
  double in = south, out = north, x = easting, y = south;
  for (int halving = 0; halving < 60; ++halving) {
    x = easting;
    y = (in + out) / 2;
    EXPECT_TRUE(OCTTransform(toDegrees, 1, &x, &y, nullptr));
    (y <= square ? in : out) = (in + out) / 2;
  }
  x = easting;
  y = in;
  EXPECT_TRUE(OCTTransform(toDegrees, 1, &x, &y, nullptr));
  OCTDestroyCoordinateTransformation(toDegrees);
  return x * M_PI * 6378137 / 180;
}

// UTM 33N grids from 70° N and 72° N past Web Mercator's top, shown in
// 3857: the picture's frame reached where their edges meet the area's
// rounded 85.06°, while the square, and what is drawn, ends at 85.0511°:
// 7.4 km too far each way at x 200 … 800 km, further where an edge
// crosses the parallels at a slant. Each frame ends where the grid's west and east edges
// leave the square, to a metre; a grid inside the square is framed as
// gdalwarp frames it (`gdalwarp -t_srs EPSG:3857 utm.tif out.tif` on the
// same grid: x -1481060.403 … 4815100.574, in pixels of 42831.03 m).
TEST(KestrowRastersHostTest, AUTMGridPastMercatorsTopIsFramedWhereItLeavesTheSquare) {
  struct Case {
    const char* name;
    double west, east, south, north;
  };
  for (const Case& c : {Case{"narrow", 200000, 800000, 7000000, 9600000}, Case{"wide", -1000000, 2000000, 8000000, 9700000},
                        Case{"inside", 200000, 800000, 7000000, 9440000}}) {
    SCOPED_TRACE(c.name);
    send({{"op", "new_project"}});
    ASSERT_TRUE(alerts(send({{"op", "display_crs"}, {"crs", "EPSG:3857"}})).empty());
    constexpr int kColumns = 60, kRows = 244;
    const fs::path file = writeDegrees(testFolder(std::string("utm_top_") + c.name) / "utm.tif", kColumns, kRows,
                                       {c.west, (c.east - c.west) / kColumns, 0, c.north, 0, -(c.north - c.south) / kRows},
                                       {}, 32633);
    const Reply added = send({{"op", "add_data"}, {"paths", {file.string()}}});
    ASSERT_EQ(added.value("ok", false), true) << added.dump().substr(0, 800);
    const Reply drawn = send({{"op", "layer_draw"}, {"layer", layerID(added, "utm")}});
    ASSERT_TRUE(drawn["extent"].is_array()) << drawn.dump().substr(0, 400);
    const double x0 = drawn["extent"][0], x1 = drawn["extent"][2];
    if (std::string_view(c.name) == "inside") {
      constexpr double kWarpPixel = 42831.03;
      EXPECT_NEAR(x0, -1481060.403, kWarpPixel);
      EXPECT_NEAR(x1, 4815100.574, kWarpPixel);
      EXPECT_LE(drawn["extent"][3].get<double>(), M_PI * 6378137);
    } else {
      EXPECT_NEAR(x0, leavesTheSquareAt(c.west, c.south, c.north), 1) << drawn["extent"].dump();
      EXPECT_NEAR(x1, leavesTheSquareAt(c.east, c.south, c.north), 1) << drawn["extent"].dump();
      EXPECT_NEAR(drawn["extent"][3].get<double>(), M_PI * 6378137, 1);
    }
  }
  send({{"op", "new_project"}});
}

// A world degree grid in Web Mercator ends where that world's square does,
// at ±π × 6378137 m (85.0511°) on both axes, not at the rounded 85.06° of
// its area of use: nothing is drawn or found beyond it.
TEST(KestrowRastersHostTest, AWorldInWebMercatorEndsAtItsSquare) {
  send({{"op", "new_project"}});
  const fs::path file = writeDegrees(testFolder("square_world") / "world.tif", 36, 18, {-180, 10, 0, 90, 0, -10},
                                     [](int c, int r) { return r * 10 + c % 10 + 1; });
  const Reply added = send({{"op", "add_data"}, {"paths", {file.string()}}});
  ASSERT_EQ(added.value("ok", false), true) << added.dump().substr(0, 800);
  ASSERT_TRUE(alerts(send({{"op", "display_crs"}, {"crs", "EPSG:3857"}})).empty());
  const double edge = M_PI * 6378137;
  const Reply drawn = send({{"op", "layer_draw"}, {"layer", layerID(added, "world")}});
  ASSERT_TRUE(drawn["extent"].is_array()) << drawn.dump().substr(0, 400);
  const double x0 = drawn["extent"][0], y0 = drawn["extent"][1], x1 = drawn["extent"][2], y1 = drawn["extent"][3];
  EXPECT_NEAR(y0, -edge, 1e-6 * edge) << drawn["extent"].dump();
  EXPECT_NEAR(y1, edge, 1e-6 * edge) << drawn["extent"].dump();
  EXPECT_NEAR(x0, -edge, 1e-6 * edge);
  EXPECT_NEAR(x1, edge, 1e-6 * edge);
  for (const auto& [cy, found] : {std::pair{20048000.0, false}, std::pair{-20048000.0, false}, std::pair{20037000.0, true},
                                  std::pair{-20037000.0, true}}) {
    const MapView view{100000, cy, 1};
    EXPECT_EQ(identifiedBands(send({{"op", "identify"}, {"view", view.json()}, {"at", view.at(100000, cy)}})).size(),
              found ? 1u : 0u)
        << cy;
  }
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
}

// Degrees to a system by PROJ, outside the code under test.
class DegreesTo {
 public:
  explicit DegreesTo(int epsg) : degrees_(OSRNewSpatialReference(nullptr)), to_(OSRNewSpatialReference(nullptr)) {
    OSRImportFromEPSG(degrees_, 4326);
    OSRImportFromEPSG(to_, epsg);
    OSRSetAxisMappingStrategy(degrees_, OAMS_TRADITIONAL_GIS_ORDER);
    OSRSetAxisMappingStrategy(to_, OAMS_TRADITIONAL_GIS_ORDER);
    ct_ = OCTNewCoordinateTransformation(degrees_, to_);
  }
  ~DegreesTo() {
    if (ct_) OCTDestroyCoordinateTransformation(ct_);
    OSRDestroySpatialReference(degrees_);
    OSRDestroySpatialReference(to_);
  }
  DegreesTo(const DegreesTo&) = delete;
  DegreesTo& operator=(const DegreesTo&) = delete;
  bool ok() const { return ct_ != nullptr; }
  bool operator()(double& x, double& y) const { return ct_ && OCTTransform(ct_, 1, &x, &y, nullptr); }

 private:
  OGRSpatialReferenceH degrees_, to_;
  OGRCoordinateTransformationH ct_ = nullptr;
};

// Whether a place warped into a display can be shown depends on the place:
// a raster and a polygon in degrees over North Carolina lie "outside"
// EPSG:3413, whose area is north of 60° N, and over Greenland they are
// shown. A raster or a polygon stored in 3413 is read as it stands, no warp
// between, and shown wherever it lies. In either language.
TEST(KestrowRastersHostTest, APlaceWarpedIntoADisplayIsShownWithinItsAreaAndARasterInItsOwnSystemWhole) {
  struct Place {
    const char* name;
    double west, south, east, north;
    bool shown;  // in EPSG:3413, whose area is north of 60° N
  };
  const Place places[] = {{"carolina", -84, 34, -76, 36.5, false}, {"greenland", -50, 70, -30, 78, true}};
  const fs::path folder = testFolder("place_any_system");
  // The place's corners and sides' middles in 3413 (gdaltransform -s_srs
  // EPSG:4326 -t_srs EPSG:3413 agrees).
  const auto polar = [](const Place& p) {
    std::vector<std::pair<double, double>> ring{{p.west, p.south}, {(p.west + p.east) / 2, p.south}, {p.east, p.south},
                                                {p.east, p.north}, {(p.west + p.east) / 2, p.north}, {p.west, p.north}};
    const DegreesTo to(3413);
    for (auto& [x, y] : ring) EXPECT_TRUE(to(x, y));
    return ring;
  };
  for (const Place& p : places) {
    SCOPED_TRACE(p.name);
    const std::vector<std::pair<double, double>> ring = polar(p);
    double minX = HUGE_VAL, minY = HUGE_VAL, maxX = -HUGE_VAL, maxY = -HUGE_VAL;
    for (const auto& [x, y] : ring) {
      minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
    const std::string stem = p.name;
    std::vector<fs::path> files;
    files.push_back(writeDegrees(folder / (stem + "_raster_degrees.tif"), 8, 5,
                                 {p.west, (p.east - p.west) / 8, 0, p.north, 0, -(p.north - p.south) / 5}));
    files.push_back(writeDegrees(folder / (stem + "_raster_polar.tif"), 8, 5,
                                 {minX, (maxX - minX) / 8, 0, maxY, 0, -(maxY - minY) / 5}, {}, 3413));
    const auto polygon = [&](const std::string& name, const std::vector<std::pair<double, double>>& points, const char* crs) {
      std::string coordinates;
      for (const auto& [x, y] : points) coordinates += "[" + std::to_string(x) + "," + std::to_string(y) + "],";
      coordinates += "[" + std::to_string(points[0].first) + "," + std::to_string(points[0].second) + "]";
      const fs::path file = folder / (name + ".geojson");
      std::ofstream(file) << R"({"type":"FeatureCollection",)" << (crs ? std::string(R"("crs":{"type":"name","properties":{"name":")") + crs + R"("}},)" : "")
                          << R"("features":[{"type":"Feature","properties":{"id":1},"geometry":{"type":"Polygon","coordinates":[[)"
                          << coordinates << "]]}}]}";
      return file;
    };
    files.push_back(polygon(stem + "_shape_degrees",
                            {{p.west, p.south}, {p.east, p.south}, {p.east, p.north}, {p.west, p.north}}, nullptr));
    files.push_back(polygon(stem + "_shape_polar", ring, "urn:ogc:def:crs:EPSG::3413"));
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(language);
      for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        send({{"op", "set_language"}, {"lang", language}});
        send({{"op", "new_project"}});
        send({{"op", "display_crs"}, {"crs", "EPSG:3413"}});
        const Reply added = send({{"op", "add_data"}, {"paths", {file.string()}}});
        ASSERT_EQ(added.value("ok", false), true) << added.dump().substr(0, 800);
        std::string said;
        for (const Reply& a : alerts(added)) said += a["text"].get<std::string>() + "\n";
        const bool shown = p.shown || file.stem().string().ends_with("_polar");
        // Named in an alert exactly where the place is not shown.
        EXPECT_EQ(said.find(file.stem().string()) != std::string::npos, !shown) << said;
        const Reply drawn = send({{"op", "layer_draw"}, {"layer", layerID(added, file.stem().string())}});
        if (file.extension() == ".tif") {
          EXPECT_EQ(drawn["image"].is_string(), shown) << drawn.dump().substr(0, 300);
        }
        send({{"op", "add_done"}});
      }
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
}

// A raster stored in the display's own system is read as it stands again
// when the map comes back to that system from one that cannot show it, as
// when it was first added: whole, past the system's area too, found as GDAL
// reads it and drawn alike, in either language, whether or not its cells
// inside the area hold values. A new user's grid over 8–12° E in RD New,
// shown in 32650 and back, was drawn and found otherwise than when it was
// first added.
TEST(KestrowRastersHostTest, ARasterInTheDisplaysSystemIsReadAsItStandsAgainAfterAnotherSystem) {
  struct Case {
    const char* name;
    // Columns west of this one are no data.
    int blankWest;
  };
  const Case cases[] = {{"valued", 0}, {"blank_inside", 15}};
  const std::array<double, 6> transform{338388.057, 15019.025, 0, 355476.912, 0, -24014.439};
  const int width = 20, height = 10;
  // RD New's area ends at 7.22° E (projinfo EPSG:28992): the position lies
  // 3° past it, on a cell of value.
  const double px = 600000, py = 240000;
  {
    double x = 7.22 + 3, y = 49.982;
    const DegreesTo rd(28992);
    ASSERT_TRUE(rd(x, y));
    ASSERT_GT(px, x);
  }
  const MapView view{500000, 240000, 1000, 300, 300};
  const fs::path folder = testFolder("own_system_round_trip");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = folder / (std::string(c.name) + ".tif");
    {
      GDALAllRegister();
      GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), file.c_str(), width, height, 1, GDT_Float32, nullptr);
      ASSERT_NE(ds, nullptr);
      georeference(ds, transform);
      GDALRasterBandH band = GDALGetRasterBand(ds, 1);
      GDALSetRasterNoDataValue(band, -9999);
      std::vector<float> cells;
      for (int r = 0; r < height; ++r) {
        for (int k = 0; k < width; ++k) cells.push_back(k < c.blankWest ? -9999.f : static_cast<float>(1 + k + width * r));
      }
      ASSERT_EQ(GDALRasterIO(band, GF_Write, 0, 0, width, height, cells.data(), width, height, GDT_Float32, 0, 0), CE_None);
      GDALClose(ds);
    }
    // GDAL has a cell of value there.
    const auto gdal = GDALCellAt(file, 28992)(px, py);
    ASSERT_TRUE(gdal && gdal->first >= c.blankWest);
    const std::vector<std::string> gdalBands{std::to_string(1 + gdal->first + width * gdal->second)};
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(language);
      send({{"op", "set_language"}, {"lang", language}});
      send({{"op", "new_project"}});
      send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
      const Reply added = send({{"op", "add_data"}, {"paths", {file.string()}}});
      ASSERT_EQ(added.value("ok", false), true) << added.dump().substr(0, 800);
      send({{"op", "add_done"}});
      const std::string id = layerID(added, c.name);
      const auto said = [](const Reply& reply) {
        std::vector<std::string> texts;
        for (const Reply& a : alerts(reply)) texts.push_back(a["text"]);
        return texts;
      };
      const std::vector<std::string> addedSaid = said(added);
      EXPECT_TRUE(addedSaid.empty());
      const auto identified = [&] {
        return identifiedBands(send({{"op", "identify"}, {"view", view.json()}, {"at", view.at(px, py)}}), language);
      };
      EXPECT_EQ(identified(), gdalBands);
      const Reply fresh = send({{"op", "layer_draw"}, {"layer", id}});
      const Reply freshView = send({{"op", "layer_draw"}, {"layer", id}, {"view", view.json()}});
      ASSERT_EQ(said(send({{"op", "display_crs"}, {"crs", "EPSG:32650"}})).size(), 1u);
      const Reply back = send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
      ASSERT_EQ(back.value("ok", false), true) << back.dump().substr(0, 800);
      EXPECT_EQ(identified(), gdalBands);
      EXPECT_EQ(said(back), addedSaid);
      const Reply drawn = send({{"op", "layer_draw"}, {"layer", id}});
      // The geotransform's extent, 338,388 … 638,769 m by 115,332 … 355,477 m.
      ASSERT_TRUE(drawn["extent"].is_array()) << drawn.dump().substr(0, 400);
      EXPECT_NEAR(drawn["extent"][0].get<double>(), transform[0], 1e-6);
      EXPECT_NEAR(drawn["extent"][2].get<double>(), transform[0] + width * transform[1], 1e-6);
      EXPECT_NEAR(drawn["extent"][1].get<double>(), transform[3] + height * transform[5], 1e-6);
      EXPECT_NEAR(drawn["extent"][3].get<double>(), transform[3], 1e-6);
      EXPECT_EQ(drawn["extent"], fresh["extent"]);
      EXPECT_TRUE(drawn["image"].is_string());
      const Reply drawnView = send({{"op", "layer_draw"}, {"layer", id}, {"view", view.json()}});
      ASSERT_EQ(drawnView["image"].is_string(), freshView["image"].is_string());
      if (freshView["image"].is_string()) {
        int w = 0, h = 0, fw = 0, fh = 0;
        EXPECT_EQ(pngPixels(drawnView["image"], w, h), pngPixels(freshView["image"], fw, fh));
        EXPECT_EQ(std::pair(w, h), std::pair(fw, fh));
      }
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
}

// A degree grid's edges follow the rule of its inner edges in a polar system
// as on its own map: identify on the image of its first meridian and of the
// pole finds the cell drawn beside them, though the conversion back brings
// 0° to a hair west of it and names the pole by the central meridian,
// 45° W; on its last meridian or its lowest parallel, its east and south
// edges, it finds nothing, unless the grid goes round the pole and its first
// meridian lies there too. The first
// row is the shrunk case of a generated raster: one cell over 0…100° ×
// 65…115°.
TEST(KestrowRastersHostTest, ADegreeGridsEdgeMeridiansAreFoundInAPolarSystem) {
  send({{"op", "new_project"}});
  const DegreesTo toPolar(3413);
  ASSERT_TRUE(toPolar.ok());
  struct Case {
    const char* name;
    int width, height;
    std::array<double, 6> transform;
    std::vector<std::pair<double, double>> at;    // longitude, latitude: found
    std::vector<std::pair<double, double>> past;  // on its east or south edge: nothing found
  };
  const std::vector<Case> cases{
      {"edge0", 1, 1, {0, 100, 0, 115, 0, -50}, {{0, 65 + 12.5 / 24}, {0, 80}, {0, 90}}, {{100, 65 + 12.5 / 24}, {100, 89}}},
      {"edge170", 4, 2, {170, 25, 0, 90, 0, -12.5}, {{170, 66}, {200, 90}}, {{270, 70}, {-90, 80}}},
      {"edge300", 3, 3, {300, 20, 0, 88, 0, -6}, {{300, 71}, {-60, 80}}, {{0, 75}, {360, 87.9}}},
      {"cap", 2, 1, {0, 180, 0, 90, 0, -10}, {{0, 90}, {0, 85}, {180, 85}, {360, 85}}, {{360, 80}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = writeDegrees(testFolder("edges") / (std::string(c.name) + ".tif"), c.width, c.height, c.transform);
    const Reply added = send({{"op", "add_data"}, {"paths", {file.string()}}});
    ASSERT_EQ(added.value("ok", false), true) << added.dump().substr(0, 800);
    // The first layer on an empty map brings its own system.
    ASSERT_TRUE(alerts(send({{"op", "display_crs"}, {"crs", "EPSG:3413"}})).empty());
    for (const auto& [longitude, latitude] : c.at) {
      double x = longitude, y = latitude;
      ASSERT_TRUE(toPolar(x, y));
      const MapView view{x, y, 1};
      EXPECT_EQ(identifiedBands(send({{"op", "identify"}, {"view", view.json()}, {"at", view.at(x, y)}})),
                std::vector<std::string>{"7"})
          << longitude << "°, " << latitude << "° at " << x << ", " << y;
    }
    for (const auto& [longitude, latitude] : c.past) {
      double x = longitude, y = latitude;
      ASSERT_TRUE(toPolar(x, y));
      const MapView view{x, y, 1};
      EXPECT_TRUE(identifiedBands(send({{"op", "identify"}, {"view", view.json()}, {"at", view.at(x, y)}})).empty())
          << longitude << "°, " << latitude << "° at " << x << ", " << y;
    }
    send({{"op", "layer_remove"}, {"layer", layerID(added, c.name)}});
  }
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
}

// A degree grid whose row runs across a pole over part of the circle is
// drawn and found up to the pole in a polar or world system, as in degrees:
// a new user's 1° grid lost a cap of 9.6 km round the pole in EPSG:3413, and
// wider grids hundreds of kilometres.
TEST(KestrowRastersHostTest, ARowAcrossAPoleIsDrawnAndFoundUpToItInAnySystem) {
  struct Case {
    const char* name;
    int width, height;
    std::array<double, 6> transform;
    int epsg;
    std::vector<std::pair<double, double>> at;  // longitude, latitude
  };
  const std::vector<Case> cases{
      {"sect", 90, 30, {0, 1, 0, 90.5, 0, -1}, 3413, {{45, 89.95}, {10, 89.99}, {45, 90}}},
      {"one", 1, 1, {0, 100, 0, 100, 0, -100}, 3413, {{50, 89.9}, {1, 89.99}}},
      {"both", 2, 1, {-100, 100, 0, 100, 0, -200}, 3031, {{0, -89.9}, {-90, -89.99}, {0, -90}}},
      {"sect8857", 90, 30, {0, 1, 0, 90.5, 0, -1}, 8857, {{45, 89.95}, {10, 89.99}}},
  };
  const fs::path folder = testFolder("across_a_pole");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    send({{"op", "new_project"}});
    const fs::path file = writeDegrees(folder / (std::string(c.name) + ".tif"), c.width, c.height, c.transform);
    const Reply added = send({{"op", "add_data"}, {"paths", {file.string()}}});
    ASSERT_EQ(added.value("ok", false), true) << added.dump().substr(0, 800);
    ASSERT_TRUE(alerts(send({{"op", "display_crs"}, {"crs", "EPSG:" + std::to_string(c.epsg)}})).empty());
    const DegreesTo to(c.epsg);
    ASSERT_TRUE(to.ok());
    for (const auto& [longitude, latitude] : c.at) {
      double x = longitude, y = latitude;
      ASSERT_TRUE(to(x, y));
      const MapView view{x, y, 1};
      EXPECT_EQ(identifiedBands(send({{"op", "identify"}, {"view", view.json()}, {"at", view.at(x, y)}})),
                std::vector<std::string>{"7"})
          << longitude << "°, " << latitude << "° at " << x << ", " << y;
    }
  }
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
}

// Whether layer_draw's picture of `layer` for `view` is drawn at (x, y), a
// map position inside it: the pixel holding it, its far sides the last
// pixel's, is not transparent.
bool drawnThere(const std::string& layer, const MapView& view, double x, double y) {
  const Reply drawing = send({{"op", "layer_draw"}, {"layer", layer}, {"view", view.json()}});
  if (!drawing["image"].is_string()) return false;
  int w = 0, h = 0;
  const std::vector<int> px = pngPixels(drawing["image"], w, h);
  const Reply& b = drawing.contains("imageBounds") ? drawing["imageBounds"] : drawing["extent"];
  const double x0 = b[0], y0 = b[1], x1 = b[2], y1 = b[3];
  // A position on the picture's east or south side is in the pixel beyond
  // it, which the picture has not, as a cell's edges are told.
  if (w == 0 || !(x >= x0 && x < x1 && y > y0 && y <= y1)) return false;
  const auto index = [](double f, int n) { return std::clamp(static_cast<int>(std::floor(f * n)), 0, n - 1); };
  const int col = index((x - x0) / (x1 - x0), w), row = index((y1 - y) / (y1 - y0), h);
  return px[4 * (static_cast<std::size_t>(row) * static_cast<std::size_t>(w) + static_cast<std::size_t>(col)) + 3] != 0;
}

// Identify names GDAL's cell at any position, not only a pixel's centre, or
// nothing where GDAL has none; where it names one, layer_draw's pixel
// centred there is drawn, and where it names none nothing is drawn, at the
// grid's own edges too. A new user's 1 × 1
// grid in EPSG:3413, drawn as a staircase of pixels, was found at 19 of 200
// positions where nothing was drawn or not found where it was. Exact places
// the generated rasters found: the corner of a grid ending at 60° S in
// EPSG:3031, whose pixel showed nothing; the line between the rows of a
// south-up grid in degrees, which is the row south of it, as in its
// north-up twin (GDAL gives it to the row it begins, the one north of it);
// a grid's first meridian on the date line, along Web Mercator's east side,
// where a line of no width is neither drawn nor found.
TEST(KestrowRastersHostTest, IdentifyFindsACellExactlyWherePicturesPixelIsDrawn) {
  struct Case {
    const char* name;
    int width, height;
    std::array<double, 6> transform;
    int epsg;
    int positions;                                 // anywhere in the picture
    std::vector<std::pair<double, double>> exact;  // longitude, latitude
    std::vector<std::string> found;                // at the first exact position
  };
  const std::vector<Case> cases{
      {"one3413", 1, 1, {-40, 1, 0, 71, 0, -1}, 3413, 200, {}, {}},
      {"corner3031", 4, 1, {71, 11.25, 0, -60, 0, -15}, 3031, 0, {{71, -67.5}, {71, -75}, {116, -75}, {71, -60}, {116, -60}}, {"1"}},
      {"southup", 1, 2, {0, 45, 0, 60, 0, 7.5}, 4326, 0, {{10, 67.5}, {0, 60}, {45, 75}}, {"1"}},
      {"dateline3857", 1, 1, {180, 100, 0, 75, 0, -15}, 3857, 0, {{-170, 69.375}, {-170, 61}, {180, 69.375}, {-180, 69.375}, {-80, 70}}, {"1"}},
  };
  const fs::path folder = testFolder("drawn_at_any_position");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    send({{"op", "new_project"}});
    const fs::path file = writeDegrees(folder / (std::string(c.name) + ".tif"), c.width, c.height, c.transform,
                                       [](int col, int row) { return 1 + col + 10 * row; });
    const Reply added = send({{"op", "add_data"}, {"paths", {file.string()}}});
    ASSERT_EQ(added.value("ok", false), true) << added.dump().substr(0, 800);
    ASSERT_TRUE(alerts(send({{"op", "display_crs"}, {"crs", "EPSG:" + std::to_string(c.epsg)}})).empty());
    const std::string id = layerID(added, c.name);
    const Reply d = send({{"op", "layer_draw"}, {"layer", id}});
    ASSERT_TRUE(d.contains("image") && d["image"].is_string()) << d.dump().substr(0, 400);
    const double x0 = d["extent"][0], y0 = d["extent"][1], x1 = d["extent"][2], y1 = d["extent"][3];
    std::vector<std::pair<double, double>> at;
    // Positions spread by a fixed sequence over the picture.
    std::uint64_t state = 12345;
    const auto next = [&] {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      return static_cast<double>(state >> 11) / static_cast<double>(std::uint64_t{1} << 53);
    };
    for (int k = 0; k < c.positions; ++k) at.emplace_back(x0 + next() * (x1 - x0), y0 + next() * (y1 - y0));
    const DegreesTo to(c.epsg);
    for (const auto& [longitude, latitude] : c.exact) {
      double x = longitude, y = latitude;
      ASSERT_TRUE(c.epsg == 4326 || to(x, y));
      at.emplace_back(x, y);
    }
    const GDALCellAt gdalCell(file, c.epsg);
    std::size_t differ = 0, drawnAt = 0;
    for (std::size_t k = 0; k < at.size(); ++k) {
      const auto [x, y] = at[k];
      // A view of 9 × 9 pixels centred on the position, drawn for it: the
      // position is its middle pixel's centre.
      const MapView view{x, y, 1, 9, 9};
      const std::vector<std::string> bands = identifiedBands(send({{"op", "identify"}, {"view", view.json()}, {"at", view.at(x, y)}}));
      const bool drawn = drawnThere(id, view, x, y);
      drawnAt += drawn;
      const auto own = gdalCell(x, y);
      if (!bands.empty()) {
        // On the grid's edge (its far corners, its meridian on the date
        // line) the edge cell is GDAL's a hair inside; on an edge between
        // cells, the cell a hair east and south of it.
        const auto named = [&](const std::optional<std::pair<int, int>>& cell) {
          return cell && bands == std::vector<std::string>{std::to_string(1 + cell->first + 10 * cell->second)};
        };
        bool gdals = named(own);
        const double hair = 1e-9 * (std::fabs(x) + std::fabs(y) + 1);
        for (const double dx : {-hair, hair}) {
          for (const double dy : {-hair, hair}) gdals = gdals || (!own && named(gdalCell(x + dx, y + dy)));
        }
        gdals = gdals || named(gdalCell(x + hair, y - hair));
        EXPECT_TRUE(gdals) << x << ", " << y << ": " << bands[0];
        EXPECT_TRUE(drawn) << x << ", " << y;
        differ += !gdals || !drawn;
      } else {
        EXPECT_FALSE(drawn) << x << ", " << y << " drawn and nothing found";
        differ += drawn;
      }
      if (k == static_cast<std::size_t>(c.positions) && !c.found.empty()) {
        EXPECT_EQ(bands, c.found) << x << ", " << y;
      }
    }
    EXPECT_EQ(differ, 0u);
    EXPECT_GT(drawnAt, 0u);
  }
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
}

// The inspector of an identify's reply alone. Every reply carries the whole
// window (toolbar, legend, layers); building all of it for each of tens of
// thousands of pixels was most of the case's time.
Reply identifiedInspector(const Reply& request) {
  const std::string text = RunHost::shared().sendText(request.dump());
  return Reply::parse(text, [](int depth, Reply::parse_event_t event, const Reply& parsed) {
    return !(depth == 1 && event == Reply::parse_event_t::key && parsed != "inspector");
  });
}

// A place in degrees (WGS 84) in a display system, by GDAL's conversion.
std::pair<double, double> displayed(double lon, double lat, int epsg) {
  OGRSpatialReferenceH degrees = OSRNewSpatialReference(nullptr), display = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(degrees, 4326);
  OSRImportFromEPSG(display, epsg);
  OSRSetAxisMappingStrategy(degrees, OAMS_TRADITIONAL_GIS_ORDER);
  OSRSetAxisMappingStrategy(display, OAMS_TRADITIONAL_GIS_ORDER);
  OGRCoordinateTransformationH ct = OCTNewCoordinateTransformation(degrees, display);
  double x = lon, y = lat;
  EXPECT_TRUE(ct && OCTTransform(ct, 1, &x, &y, nullptr));
  if (ct) OCTDestroyCoordinateTransformation(ct);
  OSRDestroySpatialReference(degrees);
  OSRDestroySpatialReference(display);
  return {x, y};
}

// Every pixel of a view over a warped raster is drawn exactly where identify
// at its centre finds a cell, GDAL's, at the raster's own edges too, and the
// layer's extent holds every drawn pixel, in either language. A new user's
// rasters had a rim one pixel wide drawn along their own edges where nothing
// was found (368 of 8,568 opaque pixels of a Polish grid in Web Mercator, at
// every zoom, in English and Chinese).
TEST(KestrowRastersHostTest, AWarpedRastersOwnEdgesAreDrawnExactlyWhereIdentifyFindsACell) {
  struct Case {
    const char* name;
    int width, height;
    std::array<double, 6> transform;
    int stored, shown;
    // Where, in degrees, what is shown touches its extent's sides: views
    // close up there straddle the extent's edges.
    std::vector<std::pair<double, double>> touches = {};
  };
  const std::vector<Case> cases{
      {"pl3857", 48, 30, {14, 0.25, 0, 55, 0, -0.2}, 4326, 3857},
      {"sw32633", 40, 24, {2511706.025385587, 7559.480024229549, 0, 1286912.8015813995, 0, -8258.206722244484}, 2056, 32633},
      {"fr32632", 50, 40, {83542.44145252043, 20555.457068536198, 0, 7125503.769785794, 0, -24248.049161330284}, 2154, 32632},
      {"rot32633", 50, 30, {13, 0.2, 0.03, 44, 0.02, 0.15}, 4326, 32633},
      {"rot4326", 50, 30, {13, 0.2, 0.03, 44, 0.02, 0.15}, 4326, 4326},
      // 0.5° cells over 0–30° E, 40–55° N: UTM 33N shows 9–21° E of it, its
      // top a curve up to its corners at 55° N.
      {"deg32633", 60, 30, {0, 0.5, 0, 55, 0, -0.5}, 4326, 32633, {{9, 40}, {9, 55}, {15, 40}, {21, 55}}},
      // A globe in the polar system north of 60° N: a circle, touching its
      // extent at 45° E, 135° E, 135° W and 45° W.
      {"globe3413", 72, 36, {-180, 5, 0, 90, 0, -5}, 4326, 3413, {{45, 60}, {135, 60}, {-135, 60}, {-45, 60}}},
  };
  const auto value = [](int col, int row) { return 1 + (7 * col + 13 * row) % 200; };
  const fs::path folder = testFolder("own_edges_drawn_where_found");
  // What is drawn does not hang on the language, only identify's words do:
  // the new user's own grid is checked in both, the others in one each,
  // taking turns, since every pixel is an identify of its own.
  for (const auto& [c, language] : [&] {
         std::vector<std::pair<Case, std::string>> each{{cases[0], "en"}, {cases[0], "zh-Hans"}};
         for (std::size_t k = 1; k < cases.size(); ++k) each.emplace_back(cases[k], k % 2 ? "zh-Hans" : "en");
         return each;
       }()) {
    SCOPED_TRACE(c.name);
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    send({{"op", "new_project"}});
    ASSERT_TRUE(alerts(send({{"op", "display_crs"}, {"crs", "EPSG:" + std::to_string(c.shown)}})).empty());
    const fs::path file = writeDegrees(folder / (std::string(c.name) + ".tif"), c.width, c.height, c.transform, value, c.stored);
    const Reply added = send({{"op", "add_data"}, {"paths", {file.string()}}});
    ASSERT_EQ(added.value("ok", false), true) << added.dump().substr(0, 800);
    const std::string id = layerID(added, c.name);
    const Reply whole = send({{"op", "layer_draw"}, {"layer", id}});
    ASSERT_TRUE(whole["extent"].is_array());
    const double ex0 = whole["extent"][0], ey0 = whole["extent"][1], ex1 = whole["extent"][2], ey1 = whole["extent"][3];
    // A view in degrees is drawn with its longitudes shortened by the
    // cosine of its middle latitude, as a host shows it.
    const double shorten = c.shown == 4326 ? std::cos((ey0 + ey1) / 2 * M_PI / 180) : 1;
    const double span = std::max((ex1 - ex0) * shorten, ey1 - ey0);
    // Views of 50 and 40 pixels with the extent inside them and a margin,
    // and views three hundred times closer where what is shown touches the
    // extent's sides, whose rows and columns straddle its edges.
    struct Seen {
      int side;
      double cx, cy, upp;
      std::size_t least;
    };
    std::vector<Seen> seen{{50, (ex0 + ex1) / 2, (ey0 + ey1) / 2, span / (50 * 0.84), 400},
                           {40, (ex0 + ex1) / 2, (ey0 + ey1) / 2, span / (40 * 0.84), 250}};
    // Each twice, half a pixel apart, so that one of them has the pixels
    // across an edge centred beyond it.
    for (const auto& [lon, lat] : c.touches) {
      const auto [x, y] = displayed(lon, lat, c.shown);
      const double close = span / 300 / 30;
      seen.push_back({20, x, y, close, 0});
      seen.push_back({20, x + close / 2, y + close / 2, close, 0});
    }
    for (const Seen& at : seen) {
    SCOPED_TRACE(testing::Message() << "view of " << at.side << " pixels at " << at.cx << ", " << at.cy);
    const int kSide = at.side;
    const double upp = at.upp;
    const MapView view{at.cx, at.cy, upp, static_cast<double>(kSide), static_cast<double>(kSide)};
    const Reply drawing = send({{"op", "layer_draw"}, {"layer", id}, {"view", view.json()}});
    // A close view beside what is shown draws nothing, and identify finds
    // nothing in it.
    ASSERT_TRUE(drawing["image"].is_string() || at.least == 0) << drawing.dump().substr(0, 300);
    int w = 0, h = 0;
    const std::vector<int> px = drawing["image"].is_string() ? pngPixels(drawing["image"], w, h) : std::vector<int>{};
    const Reply& b = drawing.contains("imageBounds") ? drawing["imageBounds"] : drawing["extent"];
    const double bx0 = b[0], by0 = b[1], bx1 = b[2], by1 = b[3];
    const GDALCellAt gdalCell(file, c.shown);
    std::size_t opaque = 0, drawnOnly = 0, foundOnly = 0, wrong = 0, outsideTheExtent = 0;
    for (int row = 0; row < kSide; ++row) {
      for (int col = 0; col < kSide; ++col) {
        const double x = view.cx + (col + 0.5 - kSide / 2.0) * upp / shorten, y = view.cy + (kSide / 2.0 - row - 0.5) * upp;
        bool drawn = false;
        if (w > 0 && x >= bx0 && x <= bx1 && y >= by0 && y <= by1) {
          const int ic = std::clamp(static_cast<int>(std::floor((x - bx0) / (bx1 - bx0) * w)), 0, w - 1);
          const int ir = std::clamp(static_cast<int>(std::floor((by1 - y) / (by1 - by0) * h)), 0, h - 1);
          drawn = px[4 * (static_cast<std::size_t>(ir) * static_cast<std::size_t>(w) + static_cast<std::size_t>(ic)) + 3] != 0;
        }
        const std::vector<std::string> bands = identifiedBands(
            identifiedInspector({{"op", "identify"}, {"view", view.json()}, {"at", Reply::array({col + 0.5, kSide - row - 0.5})}}), language);
        opaque += drawn;
        drawnOnly += drawn && bands.empty();
        foundOnly += !drawn && !bands.empty();
        outsideTheExtent += drawn && !(x >= ex0 && x <= ex1 && y >= ey0 && y <= ey1);
        if (!bands.empty()) {
          // On an edge between cells, GDAL's cell a hair to either side.
          const double hair = 1e-9 * (std::fabs(x) + std::fabs(y) + 1);
          bool gdals = false;
          for (const double dx : {0.0, -hair, hair}) {
            for (const double dy : {0.0, -hair, hair}) {
              const auto own = gdalCell(x + dx, y + dy);
              gdals = gdals || (own && bands == std::vector<std::string>{std::to_string(value(own->first, own->second))});
            }
          }
          wrong += !gdals;
          EXPECT_TRUE(gdals) << x << ", " << y << ": " << bands[0];
        }
      }
    }
    EXPECT_GE(opaque, at.least);
    EXPECT_EQ(drawnOnly, 0u) << "of " << opaque << " opaque pixels";
    EXPECT_EQ(foundOnly, 0u);
    EXPECT_EQ(outsideTheExtent, 0u);
    EXPECT_EQ(wrong, 0u);
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
}

// A warped raster's extent is its grid's footprint within the system's
// area, traced, not a box of samples: 0.5° cells over 0–30° E, 40–55° N in
// UTM 33N (used over 9–21° E) reach, by cs2cs EPSG:4326 EPSG:32633,
// x −12,321.62 at 9° E 40° N and 1,012,321.62 at 21° E 40° N, y
// 4,427,757.22 at 15° E 40° N and 6,111,268.07 at 9° E 55° N; a globe of
// 1° cells in EPSG:3413 (north of 60° N) reaches ±3,323,160.27 m, the 60° N
// circle's radius ("60 45" → 3323160.2706 0). Identify finds GDAL's cell a
// few hundred metres inside each corner and the circle.
TEST(KestrowRastersHostTest, AWarpedRastersExtentIsItsFootprintWithinTheSystemsArea) {
  const fs::path folder = testFolder("warped_extent_traced");
  const auto value = [](int col, int row) { return 1 + (col + 61 * row) % 250; };
  struct Case {
    const char* name;
    int width, height;
    std::array<double, 6> transform;
    int shown;
    std::array<double, 4> extent;
    // Places in degrees just inside the corners of what is shown.
    std::vector<std::pair<double, double>> inside;
  };
  const std::vector<Case> cases{
      {"deg", 60, 30, {0, 0.5, 0, 55, 0, -0.5}, 32633, {-12321.6238, 4427757.2187, 1012321.6238, 6111268.0702},
       {{9.003, 40.003}, {20.997, 40.003}, {9.003, 54.997}, {20.997, 54.997}, {15.1, 40.003}}},
      {"globe", 360, 180, {-180, 1, 0, 90, 0, -1}, 3413, {-3323160.2706, -3323160.2706, 3323160.2706, 3323160.2706},
       {{-45, 60.003}, {45, 60.003}, {135, 60.003}, {-135, 60.003}, {0.5, 60.003}}},
  };
  for (const Case& c : cases) {
    const fs::path file = writeDegrees(folder / (std::string(c.name) + ".tif"), c.width, c.height, c.transform, value);
    const GDALCellAt gdalCell(file, c.shown);
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(std::string(c.name) + " " + language);
      send({{"op", "set_language"}, {"lang", language}});
      send({{"op", "new_project"}});
      ASSERT_TRUE(alerts(send({{"op", "display_crs"}, {"crs", "EPSG:" + std::to_string(c.shown)}})).empty());
      const Reply added = send({{"op", "add_data"}, {"paths", {file.string()}}});
      ASSERT_EQ(added.value("ok", false), true) << added.dump().substr(0, 800);
      const std::string id = layerID(added, c.name);
      const Reply whole = send({{"op", "layer_draw"}, {"layer", id}});
      ASSERT_TRUE(whole["extent"].is_array());
      for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(whole["extent"][k].get<double>(), c.extent[k], 1.0) << k;
      for (const auto& [lon, lat] : c.inside) {
        const auto [x, y] = displayed(lon, lat, c.shown);
        const auto own = gdalCell(x, y);
        ASSERT_TRUE(own.has_value()) << lon << ", " << lat;
        const MapView view{x, y, 10, 20, 20};
        const std::vector<std::string> bands =
            identifiedBands(send({{"op", "identify"}, {"view", view.json()}, {"at", view.at(x, y)}}), language);
        EXPECT_EQ(bands, std::vector<std::string>{std::to_string(value(own->first, own->second))}) << lon << ", " << lat;
      }
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
}

// A zone cuts what it shows at one line whatever a layer is: a raster of
// 0.5° cells over 5–25° E, 45–50° N and a polygon of the same box, both in
// degrees, shown in UTM 33N (its zone 12–18° E, used 3° either side) end at
// 9° and 21° E alike: both extents reach, by cs2cs EPSG:4326 EPSG:32633,
// x 27,108.21 at 9° E 45° N and 972,891.79 at 21° E, y 5,555,901.55 at
// 9° E 50° N and the bottom of the 45° N parallel at 15° E; the raster's
// cells are found on the zone's side of 9° E only.
TEST(KestrowRastersHostTest, AWarpedRasterAndAShapeOfOnePlaceAreCutAtOneLine) {
  const fs::path folder = testFolder("cut_at_one_line");
  const auto value = [](int col, int row) { return 1 + (col + 23 * row) % 250; };
  const fs::path raster = writeDegrees(folder / "box.tif", 40, 10, {5, 0.5, 0, 50, 0, -0.5}, value);
  const fs::path shape = folder / "box.geojson";
  std::ofstream(shape) << R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"id":1},)"
                       << R"("geometry":{"type":"Polygon","coordinates":[[[5,45],[25,45],[25,50],[5,50],[5,45]]]}}]})";
  // The zone as used, by GDAL: its west and east sides at the box's south,
  // its top at their corners on 50° N.
  const auto [west, south] = displayed(9, 45, 32633);
  const auto [east, southEast] = displayed(21, 45, 32633);
  const double top = displayed(9, 50, 32633).second, bottom = displayed(15, 45, 32633).second;
  EXPECT_NEAR(south, southEast, 1e-6);
  const GDALCellAt gdalCell(raster, 32633);
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    send({{"op", "new_project"}});
    ASSERT_TRUE(alerts(send({{"op", "display_crs"}, {"crs", "EPSG:32633"}})).empty());
    std::vector<std::array<double, 4>> extents;
    // What identify says where it finds nothing.
    Reply nothing;
    for (const fs::path& file : {raster, shape}) {
      const Reply added = send({{"op", "add_data"}, {"paths", {file.string()}}});
      ASSERT_EQ(added.value("ok", false), true) << added.dump().substr(0, 800);
      const Reply drawn = send({{"op", "layer_draw"}, {"layer", layerID(added, file.stem().string())}});
      ASSERT_TRUE(drawn["extent"].is_array()) << drawn.dump().substr(0, 300);
      extents.push_back({drawn["extent"][0], drawn["extent"][1], drawn["extent"][2], drawn["extent"][3]});
      send({{"op", "add_done"}});
      // Either side of 9° E at 47.3° N: outside the zone's use nothing, inside
      // the raster's cell as GDAL has it, then the shape laid over it.
      for (const double lon : {8.995, 9.005}) {
        const auto [x, y] = displayed(lon, 47.3, 32633);
        const MapView view{x, y, 10, 20, 20};
        const Reply identified = send({{"op", "identify"}, {"view", view.json()}, {"at", view.at(x, y)}});
        ASSERT_TRUE(identified.contains("inspector")) << lon;
        const Reply& nodes = identified["inspector"]["nodes"];
        if (file == raster) {
          const auto own = gdalCell(x, y);
          ASSERT_TRUE(own.has_value());
          EXPECT_EQ(identifiedBands(identified, language),
                    lon < 9 ? std::vector<std::string>{} : std::vector<std::string>{std::to_string(value(own->first, own->second))})
              << lon;
          if (lon < 9) nothing = nodes;
        } else {
          // The shape is found where the raster's cells are, and only there.
          EXPECT_EQ(nodes == nothing, lon < 9) << lon << ": " << nodes.dump();
          EXPECT_TRUE(identifiedBands(identified, language).empty()) << lon;
        }
      }
    }
    for (const auto& e : extents) {
      EXPECT_NEAR(e[0], west, 1.0);
      EXPECT_NEAR(e[2], east, 1.0);
      EXPECT_NEAR(e[1], bottom, 1.0);
      EXPECT_NEAR(e[3], top, 1.0);
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
}

// A band of 5° rows over 60–75° N, once round from 69° E, shown in the
// British grid by 8.7° W, 60.94° N: along the edge of the area PROJ shifts
// Great Britain's datum over, with another shift beside it, the cells were
// drawn transparent in a streak and identify found nothing there. A view of
// 1 km² there, 20 m a pixel, is drawn and identified whole as row 2 (cs2cs
// EPSG:27700 EPSG:4326 <<< "38584.74 1247224.69": 60.9415° N, 8.6797° W).
TEST(KestrowRastersHostTest, ARasterAlongTheEdgeOfADatumShiftsAreaIsDrawnAndFoundThere) {
  const fs::path folder = testFolder("datum_shift_edge");
  const auto value = [](int col, int row) { return 10 + col + 10 * row; };
  const fs::path file = writeDegrees(folder / "band.tif", 1, 3, {69, 360, 0, 75, 0, -5}, value);
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    send({{"op", "new_project"}});
    ASSERT_TRUE(alerts(send({{"op", "display_crs"}, {"crs", "EPSG:27700"}})).empty());
    const Reply added = send({{"op", "add_data"}, {"paths", {file.string()}}});
    ASSERT_EQ(added.value("ok", false), true) << added.dump().substr(0, 800);
    const std::string id = layerID(added, "band");
    constexpr int kSide = 50;
    const MapView view{38584.74, 1247224.69, 20, kSide, kSide};
    const Reply drawing = send({{"op", "layer_draw"}, {"layer", id}, {"view", view.json()}});
    ASSERT_TRUE(drawing["image"].is_string()) << drawing.dump().substr(0, 400);
    int w = 0, h = 0;
    const std::vector<int> px = pngPixels(drawing["image"], w, h);
    const Reply& b = drawing.contains("imageBounds") ? drawing["imageBounds"] : drawing["extent"];
    const double bx0 = b[0], by0 = b[1], bx1 = b[2], by1 = b[3];
    const GDALCellAt gdalCell(file, 27700);
    std::size_t hidden = 0, unfound = 0;
    for (int row = 0; row < kSide; ++row) {
      for (int col = 0; col < kSide; ++col) {
        const double x = view.cx + (col + 0.5 - kSide / 2.0) * view.upp, y = view.cy + (kSide / 2.0 - row - 0.5) * view.upp;
        ASSERT_EQ(gdalCell(x, y), (std::pair{0, 2})) << x << ", " << y;
        bool drawn = false;
        if (w > 0 && x >= bx0 && x <= bx1 && y >= by0 && y <= by1) {
          const int ic = std::clamp(static_cast<int>(std::floor((x - bx0) / (bx1 - bx0) * w)), 0, w - 1);
          const int ir = std::clamp(static_cast<int>(std::floor((by1 - y) / (by1 - by0) * h)), 0, h - 1);
          drawn = px[4 * (static_cast<std::size_t>(ir) * static_cast<std::size_t>(w) + static_cast<std::size_t>(ic)) + 3] != 0;
        }
        hidden += !drawn;
        const std::vector<std::string> bands = identifiedBands(
            send({{"op", "identify"}, {"view", view.json()}, {"at", Reply::array({col + 0.5, kSide - row - 0.5})}}), language);
        unfound += bands != std::vector<std::string>{std::to_string(value(0, 2))};
      }
    }
    EXPECT_EQ(hidden, 0u);
    EXPECT_EQ(unfound, 0u);
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
}

// A host that draws a warped raster without a view shows its own picture;
// identify through any view names GDAL's cell under the position where that
// holds a value and nothing elsewhere, and at the centre of each pixel of
// the picture that names a cell, the pixel is drawn. A 3 × 2 grid of 30° × 10° over 62–82° N in EPSG:3413, one of its cells no
// data, was found in pixels drawn transparent along its curved edges (and
// the cell of no data in pixels that showed its neighbour).
TEST(KestrowRastersHostTest, AHostThatSendsNoViewFindsCellsExactlyWhereItsPictureIsDrawn) {
  const fs::path folder = testFolder("no_view");
  const fs::path file = writeDegrees(folder / "cap.tif", 3, 2, {0, 30, 0, 82, 0, -10},
                                     [](int col, int row) { return col == 1 && row == 0 ? 0 : 1 + col + 10 * row; });
  {
    GDALDatasetH ds = GDALOpen(file.c_str(), GA_Update);
    ASSERT_NE(ds, nullptr);
    GDALSetRasterNoDataValue(GDALGetRasterBand(ds, 1), 0);
    GDALClose(ds);
  }
  send({{"op", "new_project"}});
  const Reply added = send({{"op", "add_data"}, {"paths", {file.string()}}});
  ASSERT_EQ(added.value("ok", false), true) << added.dump().substr(0, 800);
  ASSERT_TRUE(alerts(send({{"op", "display_crs"}, {"crs", "EPSG:3413"}})).empty());
  const std::string id = layerID(added, "cap");
  const Reply d = send({{"op", "layer_draw"}, {"layer", id}});
  ASSERT_TRUE(d["image"].is_string()) << d.dump().substr(0, 400);
  ASSERT_FALSE(d.contains("imageBounds"));
  int w = 0, h = 0;
  const std::vector<int> px = pngPixels(d["image"], w, h);
  const double x0 = d["extent"][0], y0 = d["extent"][1], x1 = d["extent"][2], y1 = d["extent"][3];
  ASSERT_GT(w, 0);
  const auto drawnAt = [&](double x, double y) {
    const auto index = [](double f, int n) { return std::clamp(static_cast<int>(std::floor(f * n)), 0, n - 1); };
    const int col = index((x - x0) / (x1 - x0), w), row = index((y1 - y) / (y1 - y0), h);
    return px[4 * (static_cast<std::size_t>(row) * static_cast<std::size_t>(w) + static_cast<std::size_t>(col)) + 3] != 0;
  };
  // GDAL's cell under a display position (PROJ's inverse, the grid's own
  // steps), as the band value it holds; empty off the grid or for no data.
  OGRCoordinateTransformationH back = ogrConversion(3413, 4326);
  ASSERT_NE(back, nullptr);
  const auto gdalValue = [&](double x, double y) -> std::string {
    double lon = x, lat = y;
    if (!OCTTransform(back, 1, &lon, &lat, nullptr) || !(lon >= 0 && lon < 90 && lat > 62 && lat <= 82)) return "";
    const int col = static_cast<int>(lon / 30), row = static_cast<int>((82 - lat) / 10);
    return col == 1 && row == 0 ? "" : std::to_string(1 + col + 10 * row);
  };
  const DegreesTo to(3413);
  std::vector<std::pair<double, double>> at;
  // The grid's curved edges and the edges of the cell of no data, a few
  // kilometres either side, then anywhere in the picture.
  for (double t = 0.05; t < 1; t += 0.1) {
    for (const double off : {-0.4, -0.15, 0.15, 0.4}) {
      for (const auto& [lon, lat] : std::vector<std::pair<double, double>>{
               {90 * t, 82 + off / 4}, {90 * t, 62 + off / 4}, {30 + off, 62 + 20 * t}, {60 + off, 62 + 20 * t},
               {off, 62 + 20 * t}, {90 + off, 62 + 20 * t}, {30 + 30 * t, 72 + off / 4}}) {
        double x = lon, y = lat;
        ASSERT_TRUE(to(x, y));
        at.emplace_back(x, y);
      }
    }
  }
  std::uint64_t state = 168;
  const auto next = [&] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / static_cast<double>(std::uint64_t{1} << 53);
  };
  for (int k = 0; k < 200; ++k) at.emplace_back(x0 + next() * (x1 - x0), y0 + next() * (y1 - y0));
  // Pixels' centres, every 23rd pixel.
  std::set<std::pair<double, double>> centres;
  for (int k = 0; k < w * h; k += 23) {
    const double x = x0 + (k % w + 0.5) * (x1 - x0) / w, y = y1 - (k / w + 0.5) * (y1 - y0) / h;
    at.emplace_back(x, y);
    centres.emplace(x, y);
  }
  const std::string noData = wording("morvex.inspector.no_data.957efb");
  std::size_t differ = 0, opaque = 0, named = 0;
  for (const auto& [x, y] : at) {
    // Identify through a view of 9 × 9 metres centred on the position.
    const MapView view{x, y, 1, 9, 9};
    const std::vector<std::string> bands = identifiedBands(send({{"op", "identify"}, {"view", view.json()}, {"at", view.at(x, y)}}));
    const bool inside = x >= x0 && x <= x1 && y >= y0 && y <= y1, drawn = inside && drawnAt(x, y);
    const bool found = bands.size() == 1 && bands[0] != noData;
    const std::string own = gdalValue(x, y);
    EXPECT_EQ(found ? bands[0] : "", own) << x << ", " << y << ": " << (bands.empty() ? "nothing" : bands[0]);
    differ += (found ? bands[0] : "") != own;
    opaque += drawn;
    named += found && bands[0] == own;
    if (centres.count({x, y}) > 0) {
      EXPECT_TRUE(drawn || !found) << "the centre of a pixel not drawn, " << x << ", " << y << ": " << bands[0];
      differ += found && !drawn;
    }
  }
  OCTDestroyCoordinateTransformation(back);
  EXPECT_EQ(differ, 0u);
  EXPECT_GT(opaque, 100u);
  EXPECT_GT(named, 100u);
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
}

// Grid positions (column, row) `beside` a cell either side of each line of
// a width × height grid, its edges included, at fifths of each cell along it.
void besideEveryGridLine(int width, int height, double beside, const std::function<void(double, double)>& place) {
  for (int k = 0; k <= width; ++k) {
    for (double t = 0.1; t < height; t += 0.2) {
      for (const double side : {-beside, beside}) place(k + side, t);
    }
  }
  for (int r = 0; r <= height; ++r) {
    for (double t = 0.1; t < width; t += 0.2) {
      for (const double side : {-beside, beside}) place(t, r + side);
    }
  }
}

// A host that draws a warped raster without a view shows its own picture;
// identify, following it, gives GDAL's cell (its value descaled) at
// positions a user can point at beside every edge of the grid and of its
// cells, and nothing beyond the grid or beyond what the display shows. A new
// user's pictures were one pixel a cell (15 × 18 pixels of about 520 km for
// a raster in UTM): a rotated grid of metres shown in degrees was found off
// its edges, a scaled band in UTM gave the neighbouring cell, and a degree
// grid in EPSG:3031 a cell north of 60° S, where the system shows nothing.
TEST(KestrowRastersHostTest, AWarpedRasterDrawnWithoutAViewIsIdentifiedAtGDALsCell) {
  struct Case {
    const char* name;
    int epsg, display, width, height;
    std::array<double, 6> transform;
    GDALDataType type;
    double scale, offset;
    // Where the display shows nothing, in the raster's own coordinates.
    std::function<bool(double, double)> beyond;
    std::vector<std::pair<double, double>> alsoAt;  // further positions, likewise
  };
  const double turn = 25 * M_PI / 180;
  const std::vector<Case> cases{
      // 6 × 4 cells of 4 × 2.5 km in UTM 33N, turned by 25°, in degrees.
      {"turned", 32633, 4326, 6, 4,
       {500000, 4000 * std::cos(turn), 2500 * std::sin(turn), 6000000, 4000 * std::sin(turn), -2500 * std::cos(turn)},
       GDT_Byte, 1, 0, [](double, double) { return false; }, {}},
      // Stored whole numbers, scale 0.05 and offset −20, over 10–22° E in
      // UTM 33N, which shows its zone and 3° either side, 9–21° E.
      {"scaled", 4326, 32633, 8, 5, {10, 1.5, 0, 55, 0, -3}, GDT_UInt16, 0.05, -20,
       [](double lon, double) { return lon > 21; }, {{20.8, 47}, {21.2, 47}, {21.9, 41}, {20.1, 53}}},
      // 4 × 3 cells of 10° × 6° over 54–72° S in EPSG:3031, which shows
      // only south of 60° S.
      {"south", 4326, 3031, 4, 3, {0, 10, 0, -54, 0, -6}, GDT_Byte, 1, 0,
       [](double, double lat) { return lat > -60; }, {{15, -59.7}, {25, -59.4}, {35, -57}}},
  };
  // Stored numbers, one cell no data.
  const auto storedAt = [](int col, int row) { return col == 2 && row == 1 ? 0 : 3 + 7 * col + 31 * row; };
  const fs::path folder = testFolder("no_view_gdal_cell");
  const std::string noData = wording("morvex.inspector.no_data.957efb");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = folder / (std::string(c.name) + ".tif");
    {
      GDALAllRegister();
      GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), file.c_str(), c.width, c.height, 1, c.type, nullptr);
      ASSERT_NE(ds, nullptr);
      georeference(ds, c.transform, true, c.epsg);
      GDALRasterBandH band = GDALGetRasterBand(ds, 1);
      GDALSetRasterNoDataValue(band, 0);
      if (c.scale != 1) {
        GDALSetRasterScale(band, c.scale);
        GDALSetRasterOffset(band, c.offset);
      }
      for (int r = 0; r < c.height; ++r) {
        for (int k = 0; k < c.width; ++k) {
          double v = storedAt(k, r);
          ASSERT_EQ(GDALRasterIO(band, GF_Write, k, r, 1, 1, &v, 1, 1, GDT_Float64, 0, 0), CE_None);
        }
      }
      GDALClose(ds);
    }
    send({{"op", "new_project"}});
    const Reply added = send({{"op", "add_data"}, {"paths", {file.string()}}});
    ASSERT_EQ(added.value("ok", false), true) << added.dump().substr(0, 800);
    ASSERT_TRUE(alerts(send({{"op", "display_crs"}, {"crs", "EPSG:" + std::to_string(c.display)}})).empty());
    const std::string id = layerID(added, c.name);
    const Reply d = send({{"op", "layer_draw"}, {"layer", id}});
    ASSERT_TRUE(d["image"].is_string()) << d.dump().substr(0, 400);
    ASSERT_FALSE(d.contains("imageBounds"));
    const double x0 = d["extent"][0], x1 = d["extent"][2];
    // GDAL's reading: its file opened afresh, its inverse geotransform and
    // its own unscaling.
    GDALDatasetH ds = GDALOpen(file.c_str(), GA_ReadOnly);
    ASSERT_NE(ds, nullptr);
    double gt[6], inverse[6];
    ASSERT_EQ(GDALGetGeoTransform(ds, gt), CE_None);
    ASSERT_TRUE(GDALInvGeoTransform(gt, inverse));
    OGRSpatialReferenceH own = OSRNewSpatialReference(nullptr), shown = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(own, c.epsg);
    OSRImportFromEPSG(shown, c.display);
    OSRSetAxisMappingStrategy(own, OAMS_TRADITIONAL_GIS_ORDER);
    OSRSetAxisMappingStrategy(shown, OAMS_TRADITIONAL_GIS_ORDER);
    OGRCoordinateTransformationH forth = OCTNewCoordinateTransformation(own, shown);
    ASSERT_NE(forth, nullptr);
    const auto gdalValue = [&](double x, double y) -> std::optional<double> {
      double col = 0, row = 0;
      GDALApplyGeoTransform(inverse, x, y, &col, &row);
      if (!(col >= 0 && row >= 0 && col < c.width && row < c.height)) return std::nullopt;
      GDALRasterBandH band = GDALGetRasterBand(ds, 1);
      double raw = 0;
      int hasNoData = 0;
      const double none = GDALGetRasterNoDataValue(band, &hasNoData);
      if (GDALRasterIO(band, GF_Read, static_cast<int>(col), static_cast<int>(row), 1, 1, &raw, 1, 1, GDT_Float64, 0, 0) != CE_None ||
          (hasNoData && raw == none)) {
        return std::nullopt;
      }
      return raw * GDALGetRasterScale(band, nullptr) + GDALGetRasterOffset(band, nullptr);
    };
    // Beside the grid's edges and between its cells, 6 % of a cell either
    // side (a few hundredths of the picture's width): along each line of
    // the grid at fifths of each cell.
    std::vector<std::pair<double, double>> at;
    constexpr double kBeside = 0.06;
    const auto place = [&](double col, double row) {
      double x = 0, y = 0;
      GDALApplyGeoTransform(gt, col, row, &x, &y);
      at.emplace_back(x, y);
    };
    besideEveryGridLine(c.width, c.height, kBeside, place);
    at.insert(at.end(), c.alsoAt.begin(), c.alsoAt.end());
    std::size_t named = 0, checked = 0;
    for (const auto& [sx, sy] : at) {
      double x = sx, y = sy;
      ASSERT_TRUE(OCTTransform(forth, 1, &x, &y, nullptr));
      const double upp = (x1 - x0) / 1e4;
      const MapView view{x, y, upp, 9, 9};
      const std::vector<std::string> bands = identifiedBands(send({{"op", "identify"}, {"view", view.json()}, {"at", view.at(x, y)}}));
      const bool found = bands.size() == 1 && bands[0] != noData;
      const std::optional<double> own = c.beyond(sx, sy) ? std::nullopt : gdalValue(sx, sy);
      ++checked;
      EXPECT_EQ(found, own.has_value()) << sx << ", " << sy << ": " << (bands.empty() ? "nothing" : bands[0]);
      if (found && own) {
        EXPECT_NEAR(std::stod(bands[0]), *own, 1e-9 * (1 + std::fabs(*own))) << sx << ", " << sy;
        named += std::fabs(std::stod(bands[0]) - *own) <= 1e-9 * (1 + std::fabs(*own));
      }
    }
    EXPECT_GT(named, checked / 3);
    OCTDestroyCoordinateTransformation(forth);
    OSRDestroySpatialReference(own);
    OSRDestroySpatialReference(shown);
    GDALClose(ds);
  }
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
}

// Identify names GDAL's cell at the exact position pointed at, or nothing
// where GDAL has none, whatever the zoom and wherever the view lies. A new
// user's 5 × 4 grid of 1 km in UTM 33N turned by 30°, shown in UTM 33N, gave
// column 1, row 2 a fiftieth of a cell outside its left edge at 1,000 m a
// pixel (row 1 at 100, nothing at 1 or 10); a 0–360° globe was found at a
// point through a view holding it, but not through one that did not.
TEST(KestrowRastersHostTest, IdentifyFindsGDALsCellAtTheExactPositionAtAnyZoomAndView) {
  struct Case {
    const char* name;
    int epsg, width, height;
    std::array<double, 6> transform;
    const char* display;
    double cell;       // a cell's side in display units
    std::size_t every;  // one position of so many is tried
  };
  const double turn = 30 * M_PI / 180;
  const std::vector<Case> cases{
      {"turned_utm", 32633, 5, 4,
       {500000, 1000 * std::cos(turn), 1000 * std::sin(turn), 5000000, 1000 * std::sin(turn), -1000 * std::cos(turn)},
       "EPSG:32633", 1000, 1},
      {"globe_0_360", 4326, 36, 18, {0, 10, 0, 90, 0, -10}, "EPSG:4326", 10, 17},
  };
  const fs::path folder = testFolder("exact_position");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = folder / (std::string(c.name) + ".tif");
    {
      GDALAllRegister();
      GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), file.c_str(), c.width, c.height, 1, GDT_Int16, nullptr);
      ASSERT_NE(ds, nullptr);
      georeference(ds, c.transform, true, c.epsg);
      std::vector<std::int16_t> cells;
      for (int k = 0; k < c.width * c.height; ++k) cells.push_back(static_cast<std::int16_t>(100 + k));
      ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, 0, c.width, c.height, cells.data(), c.width, c.height,
                             GDT_Int16, 0, 0),
                CE_None);
      GDALClose(ds);
    }
    send({{"op", "new_project"}});
    ASSERT_TRUE(alerts(send({{"op", "display_crs"}, {"crs", c.display}})).empty());
    const Reply added = send({{"op", "add_data"}, {"paths", {file.string()}}});
    ASSERT_EQ(added.value("ok", false), true) << added.dump().substr(0, 800);
    // GDAL's cell: the inverse geotransform of the position, a longitude
    // taken on the file's own turn of the world.
    double gt[6], inverse[6];
    std::copy(c.transform.begin(), c.transform.end(), gt);
    ASSERT_TRUE(GDALInvGeoTransform(gt, inverse));
    const auto gdalValue = [&](double x, double y) -> std::optional<std::string> {
      if (c.epsg == 4326 && x < 0) x += 360;
      double col = 0, row = 0;
      GDALApplyGeoTransform(inverse, x, y, &col, &row);
      if (!(col >= 0 && row >= 0 && col < c.width && row < c.height)) return std::nullopt;
      return std::to_string(100 + static_cast<int>(row) * c.width + static_cast<int>(col));
    };
    // A fiftieth of a cell either side of every grid line, at fifths along
    // it, and the cells' centres.
    std::vector<std::pair<double, double>> at;
    const auto place = [&](double col, double row) {
      double x = 0, y = 0;
      GDALApplyGeoTransform(gt, col, row, &x, &y);
      if (c.epsg == 4326 && x > 180) x -= 360;
      if (c.epsg == 4326 && !(y > -90 && y < 90)) return;
      at.emplace_back(x, y);
    };
    constexpr double kBeside = 0.02;
    besideEveryGridLine(c.width, c.height, kBeside, place);
    for (int r = 0; r < c.height; ++r) {
      for (int k = 0; k < c.width; ++k) place(k + 0.5, r + 0.5);
    }
    std::size_t found = 0, outside = 0;
    for (std::size_t k = 0; k < at.size(); k += c.every) {
      const auto [x, y] = at[k];
      const std::optional<std::string> own = gdalValue(x, y);
      (own ? found : outside) += 1;
      // Views centred on the position at four zooms, and one lying wholly
      // beside it (the position 9,000 pixels below its centre).
      std::vector<MapView> views;
      for (const double upp : {c.cell / 1000, c.cell / 100, c.cell / 10, c.cell}) views.push_back(MapView{x, y, upp});
      views.push_back(MapView{x, y + 9000 * c.cell / 1000, c.cell / 1000});
      for (const MapView& view : views) {
        const std::vector<std::string> bands = identifiedBands(send({{"op", "identify"}, {"view", view.json()}, {"at", view.at(x, y)}}));
        EXPECT_EQ(bands, own ? std::vector<std::string>{*own} : std::vector<std::string>{})
            << std::setprecision(17) << x << ", " << y << " through a view at " << view.cx << ", " << view.cy << ", "
            << view.upp << " a pixel";
      }
    }
    EXPECT_GT(found, 40u);
    // A whole globe has no edge off it but its poles.
    if (c.epsg != 4326) {
      EXPECT_GT(outside, 10u);
    }
  }
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
}

// A raster shown in the system it is stored in is read as it stands, no
// warp between, so it keeps every cell where its geotransform puts it,
// however far past the system's area of use, whether the display was set to
// that system under the authority's name or under the file's own text:
// every cell is found as GDAL reads it and drawn, and the extent is the
// geotransform's. A new user's grid over 4–26° E in UTM 33N (whose area is
// 12–18° E) found nothing at 4.5° or 25.5° E, cut to the zone; another's
// 30 × 30 grid of 240 km in EPSG:3031, reaching north of 60° S, found
// another cell at 10 of its centres once the display had been set first. A
// grid turned by −40° in EPSG:3413 reaches south of 60° N.
TEST(KestrowRastersHostTest, ARasterInTheDisplaysOwnSystemIsFoundAtEveryCellBeyondItsArea) {
  struct Case {
    const char* name;
    int epsg, width, height;
    std::array<double, 6> transform;
    // Places the first user pointed at, in degrees, each on a cell.
    std::vector<std::pair<double, double>> asked;
  };
  const double turn = -40 * M_PI / 180, cw = 4.4e6 / 6, ch = 4.1e6 / 5;
  const std::vector<Case> cases{
      {"wide", 32633, 88, 24, {-382084.2238721967, 20047.36872436814, 0, 5596865.557209954, 0, -30208.02985178776},
       {{4.5, 47}, {8, 47}, {22, 47}, {25.5, 47}}},
      {"ross", 3031, 30, 30, {-3.6e6, 240000, 0, 3.6e6, 0, -240000}, {}},
      {"turned", 3413, 6, 5, {-2e6, cw * std::cos(turn), ch * std::sin(turn), 1.9e6, cw * std::sin(turn), -ch * std::cos(turn)}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = testFolder("own_system_every_cell") / (std::string(c.name) + ".tif");
    {
      GDALAllRegister();
      GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), file.c_str(), c.width, c.height, 1, GDT_UInt16, nullptr);
      ASSERT_NE(ds, nullptr);
      georeference(ds, c.transform, true, c.epsg);
      std::vector<std::uint16_t> cells;
      for (int r = 0; r < c.height; ++r) {
        for (int k = 0; k < c.width; ++k) cells.push_back(static_cast<std::uint16_t>(1 + k + c.width * r));
      }
      ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, 0, c.width, c.height, cells.data(), c.width, c.height,
                             GDT_UInt16, 0, 0),
                CE_None);
      GDALClose(ds);
    }
    // GDAL's reading of each cell, from the file opened afresh.
    GDALDatasetH ds = GDALOpen(file.c_str(), GA_ReadOnly);
    ASSERT_NE(ds, nullptr);
    double gt[6];
    ASSERT_EQ(GDALGetGeoTransform(ds, gt), CE_None);
    const std::string ownText = GDALGetProjectionRef(ds);
    std::vector<std::uint16_t> own(static_cast<std::size_t>(c.width * c.height));
    ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Read, 0, 0, c.width, c.height, own.data(), c.width, c.height, GDT_UInt16, 0,
                           0),
              CE_None);
    GDALClose(ds);
    // Which cells' centres lie in the system's area of use, as PROJ states
    // it (projinfo: 32633 12–18° E, 0–84° N; 3031 south of 60° S; 3413
    // north of 60° N).
    OGRSpatialReferenceH stored = OSRNewSpatialReference(nullptr), degrees = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(stored, c.epsg);
    OSRImportFromEPSG(degrees, 4326);
    OSRSetAxisMappingStrategy(stored, OAMS_TRADITIONAL_GIS_ORDER);
    OSRSetAxisMappingStrategy(degrees, OAMS_TRADITIONAL_GIS_ORDER);
    double west = 0, south = 0, east = 0, north = 0;
    const char* areaName = nullptr;
    ASSERT_TRUE(OSRGetAreaOfUse(stored, &west, &south, &east, &north, &areaName));
    OGRCoordinateTransformationH toDegrees = OCTNewCoordinateTransformation(stored, degrees);
    ASSERT_NE(toDegrees, nullptr);
    const auto inTheArea = [&](double x, double y) {
      EXPECT_TRUE(OCTTransform(toDegrees, 1, &x, &y, nullptr));
      return x >= west && x <= east && y >= south && y <= north;
    };
    std::size_t inside = 0, beyond = 0;
    for (const std::string& display : {"EPSG:" + std::to_string(c.epsg), ownText}) {
      SCOPED_TRACE(display.substr(0, 40));
      send({{"op", "new_project"}});
      ASSERT_TRUE(alerts(send({{"op", "display_crs"}, {"crs", display}})).empty());
      const Reply added = send({{"op", "add_data"}, {"paths", {file.string()}}});
      ASSERT_EQ(added.value("ok", false), true) << added.dump().substr(0, 800);
      const Reply d = send({{"op", "layer_draw"}, {"layer", layerID(added, c.name)}});
      ASSERT_TRUE(d["image"].is_string()) << d.dump().substr(0, 400);
      const GDALCellAt gdalCell(file, c.epsg);
      const DegreesTo toStored(c.epsg);
      for (auto [x, y] : c.asked) {
        SCOPED_TRACE(std::to_string(x) + "° E");
        ASSERT_TRUE(toStored(x, y));
        const auto cell = gdalCell(x, y);
        ASSERT_TRUE(cell);
        EXPECT_FALSE(inTheArea(x, y));
        const MapView view{x, y, 1000, 9, 9};
        EXPECT_EQ(identifiedBands(send({{"op", "identify"}, {"view", view.json()}, {"at", view.at(x, y)}})),
                  std::vector<std::string>{std::to_string(own[static_cast<std::size_t>(cell->second * c.width + cell->first)])});
      }
      std::size_t wrong = 0;
      std::vector<std::pair<double, double>> centres;
      for (int r = 0; r < c.height; ++r) {
        for (int k = 0; k < c.width; ++k) {
          double x = 0, y = 0;
          GDALApplyGeoTransform(gt, k + 0.5, r + 0.5, &x, &y);
          centres.emplace_back(x, y);
          const MapView view{x, y, 1000, 9, 9};
          const std::vector<std::string> bands =
              identifiedBands(send({{"op", "identify"}, {"view", view.json()}, {"at", view.at(x, y)}}));
          const std::string gdal = std::to_string(own[static_cast<std::size_t>(r * c.width + k)]);
          const bool inArea = inTheArea(x, y);
          inside += inArea;
          beyond += !inArea;
          const bool right = bands.size() == 1 && bands[0] == gdal;
          EXPECT_TRUE(right) << "column " << k << ", row " << r << ": " << (bands.empty() ? "nothing" : bands[0]) << ", GDAL " << gdal;
          wrong += !right;
        }
      }
      EXPECT_EQ(wrong, 0u);
      // Drawn over the grid's whole footprint, opaque at every cell's centre.
      ASSERT_TRUE(d["extent"].is_array()) << d.dump().substr(0, 400);
      const double x0 = d["extent"][0], y0 = d["extent"][1], x1 = d["extent"][2], y1 = d["extent"][3];
      const double slack = 1e-9 * (x1 - x0 + y1 - y0);
      for (const auto& [col, row] : {std::pair{0, 0}, {c.width, 0}, {0, c.height}, {c.width, c.height}}) {
        double x = 0, y = 0;
        GDALApplyGeoTransform(gt, col, row, &x, &y);
        EXPECT_TRUE(x >= x0 - slack && x <= x1 + slack && y >= y0 - slack && y <= y1 + slack) << "corner " << x << ", " << y;
      }
      int w = 0, h = 0;
      const std::vector<int> px = pngPixels(d["image"], w, h);
      ASSERT_GT(w * h, 0);
      std::size_t differ = 0;
      for (const auto& [x, y] : centres) {
        const int col = std::clamp(static_cast<int>((x - x0) / (x1 - x0) * w), 0, w - 1);
        const int row = std::clamp(static_cast<int>((y1 - y) / (y1 - y0) * h), 0, h - 1);
        const bool opaque = px[4 * (static_cast<std::size_t>(row) * static_cast<std::size_t>(w) + static_cast<std::size_t>(col)) + 3] != 0;
        const bool within = x >= x0 && x <= x1 && y >= y0 && y <= y1;
        differ += !(within && opaque);
      }
      EXPECT_EQ(differ, 0u);
    }
    // The grids reach both sides of the area's edge.
    EXPECT_GT(inside, 0u);
    EXPECT_GT(beyond, 0u);
    OCTDestroyCoordinateTransformation(toDegrees);
    OSRDestroySpatialReference(stored);
    OSRDestroySpatialReference(degrees);
  }
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
}

// Identify names the cell GDAL finds under the position in a warped display,
// not the neighbour a coarse picture's pixel there shows: a new user's 3 × 3
// grid of 50 km in UTM 33N, shown in degrees, gave row 2 at a point 7.4 km
// inside row 3 (`gdallocationinfo -wgs84 u60.tif 15.746091993113513
// 59.91881520224694` gives (2P,2L)); the same point in Web Mercator gave
// row 3. Near the south pole in Equal Earth a whole globe of 2° cells gave
// the row above the last at 89.5° S and on the pole, where GDAL reads row 90.
TEST(KestrowRastersHostTest, IdentifyNamesTheCellGDALFindsUnderThePositionInAWarpedDisplay) {
  struct Case {
    const char* raster;
    int epsg;
    double x, y;  // the display position, or degrees where `degrees`
    bool degrees;
    const char* found;
  };
  // Column 3, row 3 of u60 holds 23, the row above it 13; glob's row r holds r.
  const std::vector<Case> cases{{"u60", 4326, 15.746091993113513, 59.91881520224694, false, "23"},
                                {"u60", 3857, 1752846.9, 8381685.1, false, "23"},
                                {"glob", 8857, 0, -89.5, true, "90"},
                                {"glob", 8857, 0, -90, true, "90"},
                                {"glob", 8857, 0.5, -87.5, true, "89"},
                                {"glob", 8857, 179, 89.5, true, "1"}};
  const fs::path folder = testFolder("warped_identify");
  const fs::path u60 = writeDegrees(folder / "u60.tif", 3, 3, {400000, 50000, 0, 6750000, 0, -50000},
                                    [](int col, int row) { return 1 + col + 10 * row; }, 32633);
  const fs::path glob = writeDegrees(folder / "glob.tif", 180, 90, {-180, 2, 0, 90, 0, -2}, [](int, int row) { return row + 1; });
  for (Case c : cases) {
    SCOPED_TRACE(std::string(c.raster) + " in " + std::to_string(c.epsg) + " at " + std::to_string(c.x) + ", " + std::to_string(c.y));
    const fs::path file = std::string(c.raster) == "u60" ? u60 : glob;
    if (c.degrees) {
      const DegreesTo to(c.epsg);
      ASSERT_TRUE(to(c.x, c.y));
    }
    send({{"op", "new_project"}});
    const Reply added = send({{"op", "add_data"}, {"paths", {file.string()}}});
    ASSERT_EQ(added.value("ok", false), true) << added.dump().substr(0, 800);
    // The first layer on an empty map brings its own system.
    ASSERT_TRUE(alerts(send({{"op", "display_crs"}, {"crs", "EPSG:" + std::to_string(c.epsg)}})).empty());
    const MapView view{c.x, c.y, 0.001};
    EXPECT_EQ(identifiedBands(send({{"op", "identify"}, {"view", view.json()}, {"at", view.at(c.x, c.y)}})),
              std::vector<std::string>{c.found});
  }
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
}

// A warped raster drawn for the host's view is warped at the view's own
// pixels: each pixel shows the cell GDAL finds under its centre, the one
// identify names there. A new user's 3 × 3 grid of 50 km in UTM 33N, shown
// in degrees, showed row 2's colour 7.4 km inside row 3 (`gdallocationinfo
// -wgs84 u60.tif 15.746091993113513 59.91881520224694` gives (2P,2L)): its
// picture had about two pixels a cell whatever the zoom.
TEST(KestrowRastersHostTest, AWarpedRasterIsDrawnAtTheViewsPixelsInTheCellIdentifyNames) {
  const fs::path folder = testFolder("view_pixels");
  const fs::path u60 = writeDegrees(folder / "u60.tif", 3, 3, {400000, 50000, 0, 6750000, 0, -50000},
                                    [](int col, int row) { return 1 + col + 10 * row; }, 32633);
  send({{"op", "new_project"}});
  const Reply added = send({{"op", "add_data"}, {"paths", {u60.string()}}});
  ASSERT_EQ(added.value("ok", false), true) << added.dump().substr(0, 800);
  ASSERT_TRUE(alerts(send({{"op", "display_crs"}, {"crs", "EPSG:4326"}})).empty());
  const std::string id = layerID(added, "u60");
  // A view's drawing, and at its pixel (i, j) (view points, rows upwards)
  // the colour drawn and the band value identify names at its centre.
  struct Drawn {
    MapView view;
    std::vector<int> pixels;
    int width = 0, height = 0;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  };
  const auto draw = [&](const MapView& view) {
    Drawn d{view, {}, 0, 0, 0, 0, 0, 0};
    const Reply drawing = send({{"op", "layer_draw"}, {"layer", id}, {"view", view.json()}});
    EXPECT_TRUE(drawing["image"].is_string()) << drawing.dump().substr(0, 400);
    if (!drawing["image"].is_string()) return d;
    d.pixels = pngPixels(drawing["image"], d.width, d.height);
    const Reply& bounds = drawing.contains("imageBounds") ? drawing["imageBounds"] : drawing["extent"];
    d.x0 = bounds[0];
    d.y0 = bounds[1];
    d.x1 = bounds[2];
    d.y1 = bounds[3];
    return d;
  };
  struct Seen {
    std::array<int, 4> colour;
    std::vector<std::string> bands;
    double x = 0, y = 0;  // the pixel's centre
  };
  const auto at = [&](const Drawn& d, double i, double j) {
    Seen seen{{0, 0, 0, 0}, identifiedBands(send({{"op", "identify"}, {"view", d.view.json()}, {"at", {i + 0.5, j + 0.5}}}))};
    // A degree view is drawn stretched along x by its latitude's cosine.
    const double k = std::max(std::cos(d.view.cy * M_PI / 180), 0.1);
    const double x = d.view.cx + (i + 0.5 - d.view.width / 2) * d.view.upp / k, y = d.view.cy + (j + 0.5 - d.view.height / 2) * d.view.upp;
    seen.x = x;
    seen.y = y;
    if (d.width == 0 || !(x > d.x0 && x < d.x1 && y > d.y0 && y < d.y1)) return seen;
    const auto col = static_cast<std::size_t>((x - d.x0) / (d.x1 - d.x0) * d.width);
    const auto row = static_cast<std::size_t>((d.y1 - y) / (d.y1 - d.y0) * d.height);
    for (std::size_t c = 0; c < 4; ++c) seen.colour[c] = d.pixels[4 * (row * static_cast<std::size_t>(d.width) + col) + c];
    return seen;
  };
  // At pixels of a view of the whole grid and of closer views on a cells'
  // edge (UTM x 450 km) and a corner (15° E, 6,650 km N): identify names
  // GDAL's cell at the pixel's centre, drawn in the colour of its value, one
  // for each value; a pixel drawn where it names none is on the rim, its
  // centre in no cell of GDAL's.
  const GDALCellAt gdalCell(u60, 4326);
  std::map<std::string, std::array<int, 4>> colourOf;
  std::size_t compared = 0;
  const auto compare = [&](const Drawn& d, int every) {
    for (int j = every / 2; j < 250; j += every) {
      for (int i = every / 3; i < 250; i += every) {
        const Seen seen = at(d, i, j);
        const auto own = gdalCell(seen.x, seen.y);
        EXPECT_EQ(seen.bands, own ? std::vector<std::string>{std::to_string(1 + own->first + 10 * own->second)}
                                  : std::vector<std::string>{})
            << d.view.cx << " " << i << ", " << j;
        EXPECT_TRUE(seen.bands.empty() ? seen.colour[3] == 0 || !own : seen.colour[3] != 0) << d.view.cx << " " << i << ", " << j;
        if (seen.bands.size() != 1) continue;
        const auto [known, added] = colourOf.emplace(seen.bands[0], seen.colour);
        EXPECT_EQ(seen.colour, known->second) << d.view.cx << " " << i << ", " << j << ": " << seen.bands[0];
        compared += !added;
      }
    }
  };
  // Rows 3 and 2 of column 3, at their centres (UTM 525 km E, 6,625 and
  // 6,675 km N: cs2cs gives 15.445019° E 59.762089° N, 15.451086° E
  // 60.211040° N).
  const Drawn whole = draw(MapView{14.55, 60.2, 0.0064, 250, 250});
  const auto centreOf = [&](double longitude, double latitude) {
    const double k = std::max(std::cos(whole.view.cy * M_PI / 180), 0.1);
    return at(whole, std::floor(125 + (longitude - whole.view.cx) * k / whole.view.upp),
              std::floor(125 + (latitude - whole.view.cy) / whole.view.upp));
  };
  const Seen row3 = centreOf(15.445019, 59.762089), row2 = centreOf(15.451086, 60.211040);
  ASSERT_EQ(row3.bands, std::vector<std::string>{"23"});
  ASSERT_EQ(row2.bands, std::vector<std::string>{"13"});
  ASSERT_NE(row3.colour, row2.colour);
  // The new user's position, at 1 mm a pixel: row 3's colour, and row 3.
  const Drawn close = draw(MapView{15.746091993113513, 59.91881520224694, 0.001, 250, 250});
  const Seen there = at(close, 125, 125);
  EXPECT_EQ(there.colour, row3.colour);
  EXPECT_EQ(there.bands, std::vector<std::string>{"23"});
  colourOf.emplace("23", row3.colour);
  colourOf.emplace("13", row2.colour);
  compare(whole, 17);
  compare(draw(MapView{14.097876, 60.208739, 0.0016, 250, 250}), 23);
  compare(draw(MapView{15, 59.987329, 0.00012, 250, 250}), 23);
  EXPECT_GT(compared, 300u);
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
}

// In a polar system a raster is drawn and found only on its cap, the
// system's area of use (60–90° N for EPSG:3413) that shapes are cut to, not
// in the rectangle of the system's coordinates around it: a new user's
// 1 × 1 grid at 10–20° E, 50–60° N was found at 10° E 55° N but not at
// 15° E 55° N, drawn in a corner of that rectangle.
TEST(KestrowRastersHostTest, APolarSystemShowsARasterOnlyOnItsCap) {
  const fs::path folder = testFolder("polar_cap");
  // Row 1 (60–70° N) holds 1, row 2 (50–60° N) 2.
  const fs::path across = writeDegrees(folder / "across60.tif", 1, 2, {10, 10, 0, 70, 0, -10}, [](int, int row) { return 1 + row; });
  const fs::path one60 = writeDegrees(folder / "one60.tif", 1, 1, {10, 10, 0, 60, 0, -10});
  const DegreesTo to(3413);
  // Whether the middle pixel of a view of 9 × 9 metres there is drawn, and
  // what identify finds there.
  const auto look = [&](const std::string& id, double longitude, double latitude) {
    double x = longitude, y = latitude;
    EXPECT_TRUE(to(x, y));
    const MapView view{x, y, 1, 9, 9};
    const std::vector<std::string> bands = identifiedBands(send({{"op", "identify"}, {"view", view.json()}, {"at", view.at(x, y)}}));
    return std::pair{drawnThere(id, view, x, y), bands};
  };
  send({{"op", "new_project"}});
  const Reply added = send({{"op", "add_data"}, {"paths", {across.string()}}});
  ASSERT_EQ(added.value("ok", false), true) << added.dump().substr(0, 800);
  ASSERT_TRUE(alerts(send({{"op", "display_crs"}, {"crs", "EPSG:3413"}})).empty());
  const std::string id = layerID(added, "across60");
  const std::pair<bool, std::vector<std::string>> none{false, {}}, north{true, {"1"}};
  for (const auto& [longitude, latitude] : std::vector<std::pair<double, double>>{{10.5, 55}, {15, 55}, {19.5, 59.9}, {12, 51}}) {
    EXPECT_EQ(look(id, longitude, latitude), none) << longitude << "° E " << latitude << "° N";
  }
  for (const auto& [longitude, latitude] : std::vector<std::pair<double, double>>{{15, 65}, {10.5, 60.1}, {19.5, 69.5}}) {
    EXPECT_EQ(look(id, longitude, latitude), north) << longitude << "° E " << latitude << "° N";
  }
  // A grid wholly south of the cap is kept on the list, not drawn.
  const Reply south = send({{"op", "add_data"}, {"paths", {one60.string()}}});
  ASSERT_EQ(south.value("ok", false), true) << south.dump().substr(0, 800);
  EXPECT_TRUE(send({{"op", "layer_draw"}, {"layer", layerID(south, "one60")}})["image"].is_null());
  EXPECT_EQ(look(layerID(south, "one60"), 15, 55), none);
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
}

// A display system that shows one layer is chosen though another has no cell
// in its area: that one is kept on the list, not drawn, and named in a note;
// a layer added outside the system is added so, with the same note; a
// system that shows them draws them again.
TEST(KestrowRastersHostTest, ASystemThatShowsOneLayerIsChosenAndKeepsTheOthersUndrawn) {
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:4326"}});
  const fs::path folder = testFolder("kept_outside");
  const fs::path world = writeDegrees(folder / "world.tif", 36, 18, {-180, 10, 0, 90, 0, -10});
  const fs::path south = writeDegrees(folder / "south.tif", 4, 4, {10, 0.5, 0, -38, 0, -0.5});
  const fs::path cape = writeDegrees(folder / "cape.tif", 4, 4, {18, 0.5, 0, -32, 0, -0.5});
  ASSERT_EQ(send({{"op", "add_data"}, {"paths", {world.string()}}}).value("ok", false), true);
  const Reply added = send({{"op", "add_data"}, {"paths", {south.string()}}});
  ASSERT_EQ(added.value("ok", false), true);
  const std::string worldID = layerID(added, "world"), southID = layerID(added, "south");
  const auto image = [](const std::string& id) { return send({{"op", "layer_draw"}, {"layer", id}})["image"]; };
  // The note for `name`, its system's name aside, with where it lies: south
  // over 10–12° E, 38–40° S, cape over 18–20° E, 32–34° S.
  const auto isKeptNote = [](const std::string& said, const std::string& name, const std::string& language) {
    const bool isSouth = name == "south";
    const auto degrees = [&](const char* key, const char* d) { return wording(key, {{"d", d}}, language); };
    const std::string pattern = wording("morvex.importer.is_kept_on_the_list_lies_over.b17e4d",
                                        {{"name", name},
                                         {"crs", "\x01"},
                                         {"west", degrees("morvex.importer.degrees_east.4c1f8a", isSouth ? "10" : "18")},
                                         {"east", degrees("morvex.importer.degrees_east.4c1f8a", isSouth ? "12" : "20")},
                                         {"south", degrees("morvex.importer.degrees_south.d8b041", isSouth ? "40" : "34")},
                                         {"north", degrees("morvex.importer.degrees_south.d8b041", isSouth ? "38" : "32")}},
                                        language);
    const std::string head = pattern.substr(0, pattern.find('\x01')), tail = pattern.substr(pattern.find('\x01') + 1);
    return said.rfind(head, 0) == 0 && said.size() > head.size() + tail.size() &&
           said.compare(said.size() - tail.size(), tail.size(), tail) == 0 && said.find("EPSG:3413") != std::string::npos;
  };
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    const Reply polar = send({{"op", "display_crs"}, {"crs", "EPSG:3413"}});
    ASSERT_EQ(polar.value("ok", false), true) << polar.dump().substr(0, 800);
    const std::vector<Reply> told = alerts(polar);
    ASSERT_EQ(told.size(), 1u) << polar["effects"].dump();
    EXPECT_TRUE(isKeptNote(told[0]["text"], "south", language)) << told[0]["text"];
    EXPECT_EQ(told[0]["text"].get<std::string>().find("world"), std::string::npos);
    EXPECT_TRUE(image(southID).is_null());
    EXPECT_TRUE(image(worldID).is_string());
    EXPECT_EQ(layerID(polar, "south"), southID);

    const Reply again = send({{"op", "add_data"}, {"paths", {cape.string()}}});
    ASSERT_EQ(again.value("ok", false), true) << again.dump().substr(0, 800);
    const std::string capeID = layerID(again, "cape");
    const std::vector<Reply> noted = alerts(again);
    ASSERT_EQ(noted.size(), 1u) << again["effects"].dump();
    EXPECT_TRUE(isKeptNote(noted[0]["text"], "cape", language)) << noted[0]["text"];
    EXPECT_TRUE(image(capeID).is_null());
    // Zoom to it says it is not drawn and leaves the view: no zoom to its
    // own degrees read as polar metres.
    const Reply zoomed = send({{"op", "layer_zoom"}, {"layer", capeID}});
    for (const Reply& e : zoomed["effects"]) EXPECT_FALSE(e.contains("zoom") || e.contains("zoomFull")) << e.dump();
    const std::vector<Reply> refused = alerts(zoomed);
    ASSERT_EQ(refused.size(), 1u) << zoomed["effects"].dump();
    EXPECT_TRUE(isKeptNote(refused[0]["text"], "cape", language)) << refused[0]["text"];
    // Adding it zoomed nowhere either.
    for (const Reply& e : again["effects"]) EXPECT_FALSE(e.contains("zoom")) << e.dump();
    // Its sheet says it is not shown and counts its extent in its own degrees, labelled so.
    const std::optional<std::string> shownIn = infoRow(again, wording("morvex.inspector.shown_in.e517d9", {}, language), language);
    const std::string notShown = wording("morvex.inspector.not_shown_in.5c81e4", {{"crs", "\x01"}}, language);
    ASSERT_TRUE(shownIn);
    EXPECT_EQ(shownIn->rfind(notShown.substr(0, notShown.find('\x01')), 0), 0u) << *shownIn;
    EXPECT_NE(shownIn->find("EPSG:3413"), std::string::npos) << *shownIn;
    const std::optional<std::string> extent = infoRow(again, wording("morvex.datatoolpanel.extent.a428bb", {}, language), language);
    const std::string own = wording("morvex.inspector.in_the_coordinates_of.6c0e4d", {{"crs", "\x01"}}, language);
    ASSERT_TRUE(extent);
    EXPECT_EQ(extent->find("x 18 \u2026 20\ny -34 \u2026 -32\n" + own.substr(0, own.find('\x01')) + "EPSG:4326"), 0u) << *extent;
    EXPECT_EQ(extent->find("3413"), std::string::npos) << *extent;

    const Reply degrees = send({{"op", "display_crs"}, {"crs", "EPSG:4326"}});
    EXPECT_TRUE(alerts(degrees).empty()) << degrees["effects"].dump();
    EXPECT_TRUE(image(southID).is_string());
    EXPECT_TRUE(image(capeID).is_string());
    send({{"op", "layer_remove"}, {"layer", capeID}});
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
}

// A two-band Int16 raster: band 1 stored in tenths (scale 0.1), band 2 soil
// classes named clay, silt and sand. Identify tells the first as the
// product's own digits and the second by its class's name.
TEST(KestrowRastersHostTest, IdentifyTellsScaledValuesByTheirDigitsAndCategoriesByName) {
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
  const fs::path file = testFolder("told") / "soil.tif";
  GDALAllRegister();
  {
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), file.c_str(), 3, 1, 2, GDT_Int16, nullptr);
    ASSERT_NE(ds, nullptr);
    georeference(ds, {340000, 100, 0, 600000, 0, -100});
    GDALRasterBandH tenths = GDALGetRasterBand(ds, 1), soil = GDALGetRasterBand(ds, 2);
    GDALSetRasterScale(tenths, 0.1);
    GDALSetRasterNoDataValue(tenths, -9999);
    std::int16_t stored[3] = {228, 7, -3};
    ASSERT_EQ(GDALRasterIO(tenths, GF_Write, 0, 0, 3, 1, stored, 3, 1, GDT_Int16, 0, 0), CE_None);
    const char* names[] = {"clay", "silt", "sand", nullptr};
    GDALSetRasterCategoryNames(soil, const_cast<char**>(names));
    std::int16_t classes[3] = {1, 2, 0};
    ASSERT_EQ(GDALRasterIO(soil, GF_Write, 0, 0, 3, 1, classes, 3, 1, GDT_Int16, 0, 0), CE_None);
    GDALClose(ds);
  }
  const Reply added = send({{"op", "add_data"}, {"paths", {file.string()}}});
  ASSERT_EQ(added.value("ok", false), true) << added.dump().substr(0, 800);
  // The sheet gives each band's no-data value as stored, a scaled band's
  // said to be so (a GeoTIFF's one value is every band's, band 2 unscaled),
  // and says in which system its extent is counted.
  EXPECT_EQ(infoRow(added, wording("morvex.inspector.no_data_value_band.52c9e4", {{"b", "1"}})),
            wording("morvex.inspector.no_data_as_stored.e3b61c", {{"value", "-9999"}}));
  EXPECT_EQ(infoRow(added, wording("morvex.inspector.no_data_value_band.52c9e4", {{"b", "2"}})), "-9999");
  EXPECT_EQ(infoRow(added, wording("morvex.inspector.min_max_band.61f0a2", {{"b", "1"}})), "-0.3 \u2026 22.8");
  const std::optional<std::string> extent = infoRow(added, wording("morvex.datatoolpanel.extent.a428bb"));
  ASSERT_TRUE(extent);
  const std::string rd = wording("morvex.inspector.in_the_coordinates_of.6c0e4d", {{"crs", "\x01"}});
  EXPECT_NE(extent->find("\n" + rd.substr(0, rd.find('\x01'))), std::string::npos) << *extent;
  EXPECT_NE(extent->find("28992"), std::string::npos) << *extent;
  const MapView view{340150, 599950, 10};
  const std::vector<std::vector<std::string>> expected = {{"22.8", "silt"}, {"0.7", "sand"}, {"-0.3", "clay"}};
  for (int c = 0; c < 3; ++c) {
    const Reply identified = send({{"op", "identify"}, {"view", view.json()}, {"at", view.at(340050 + 100 * c, 599950)}});
    EXPECT_EQ(identifiedBands(identified), expected[static_cast<std::size_t>(c)]) << c;
  }
  send({{"op", "layer_remove"}, {"layer", layerID(added, "soil")}});
}

// The information sheet of a raster shown in its own system gives its extent
// in the file's own coordinates, as GDAL's geotransform puts its corners: a
// new user's globe over 0 … 360° was said to lie over x −180 … 180, where it
// is drawn, though the file counts its longitudes from 0.
TEST(KestrowRastersHostTest, TheSheetGivesARasterInItsOwnSystemInTheFilesCoordinates) {
  send({{"op", "new_project"}});
  ASSERT_TRUE(alerts(send({{"op", "display_crs"}, {"crs", "EPSG:4326"}})).empty());
  const fs::path file = writeDegrees(testFolder("own_extent") / "globe360.tif", 36, 18, {0, 10, 0, 90, 0, -10},
                                     [](int c, int r) { return 1 + (c + r) % 200; });
  const Reply added = send({{"op", "add_data"}, {"paths", {file.string()}}});
  ASSERT_EQ(added.value("ok", false), true) << added.dump().substr(0, 800);
  // GDAL's own corners.
  GDALDatasetH ds = GDALOpen(file.c_str(), GA_ReadOnly);
  ASSERT_NE(ds, nullptr);
  double gt[6];
  ASSERT_EQ(GDALGetGeoTransform(ds, gt), CE_None);
  const int width = GDALGetRasterXSize(ds), height = GDALGetRasterYSize(ds);
  GDALClose(ds);
  const auto number = [](double v) { return std::to_string(static_cast<int>(std::lround(v))); };
  const std::string own = "x " + number(gt[0]) + " \u2026 " + number(gt[0] + width * gt[1]) + "\ny " +
                          number(gt[3] + height * gt[5]) + " \u2026 " + number(gt[3]);
  ASSERT_EQ(own, "x 0 \u2026 360\ny -90 \u2026 90");
  const std::optional<std::string> extent = infoRow(added, wording("morvex.datatoolpanel.extent.a428bb"));
  ASSERT_TRUE(extent);
  EXPECT_EQ(extent->substr(0, extent->find("\n", extent->find('\n') + 1)), own) << *extent;
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
}

// The information sheet gives a layer's extent in its own system whatever
// the map is shown in, and says it is reprojected exactly when the display
// system is another: after a change to Web Mercator a new user's counties in
// NAD27 were given Mercator metres said to be NAD27 degrees, without the
// reprojected row, and a raster's sheet depended on whether it came before
// or after the change. The degrees are ogrinfo's extent of nc.gpkg.
TEST(KestrowRastersHostTest, TheSheetGivesTheExtentInTheLayersOwnSystemAndSaysWhenItIsReprojected) {
  send({{"op", "new_project"}});
  ASSERT_TRUE(alerts(send({{"op", "display_crs"}, {"crs", "EPSG:4267"}})).empty());
  const fs::path folder = testFolder("own_system_sheet");
  fs::create_directories(folder);
  const fs::path before = writeRaster(folder / "before.tif", "dist");
  const fs::path after = writeRaster(folder / "after.tif", "dist");
  const Reply added = send({{"op", "add_data"}, {"paths", {KESTROW_SOURCE_DIR "/bridge/data/testdata/nc.gpkg", before.string()}}});
  ASSERT_EQ(added.value("ok", false), true) << added.dump().substr(0, 800);
  send({{"op", "add_done"}});
  const std::string in = wording("morvex.inspector.in_the_coordinates_of.6c0e4d", {{"crs", "\x01"}});
  const auto inThe = [&](const std::string& crs) { return in.substr(0, in.find('\x01')) + crs + in.substr(in.find('\x01') + 1); };
  const std::string nc = "x -84.32 \u2026 -75.46\ny 33.88 \u2026 36.59\n" + inThe("EPSG:4267 NAD27");
  const std::string rd = "x 178440 \u2026 181560\ny 329600 \u2026 333760\n" + inThe("EPSG:28992 Amersfoort / RD New");
  const std::string extentKey = wording("morvex.datatoolpanel.extent.a428bb"), shownKey = wording("morvex.inspector.shown_in.e517d9");
  const auto sheetOf = [&](const std::string& name) {
    const Reply s = send({{"op", "select_layer"}, {"layer", layerID(send({{"op", "state"}}), name)}});
    return std::pair{infoRow(s, extentKey), infoRow(s, shownKey)};
  };
  EXPECT_EQ(sheetOf("nc"), std::pair(std::optional(nc), std::optional<std::string>()));
  const std::optional<std::string> nad27 = "EPSG:4267 NAD27" + wording("morvex.inspector.reprojected.873d5a");
  EXPECT_EQ(sheetOf("before"), std::pair(std::optional(rd), nad27));

  const Reply changed = send({{"op", "display_crs"}, {"crs", "EPSG:3857"}});
  ASSERT_TRUE(alerts(changed).empty()) << changed["effects"].dump();
  const std::optional<std::string> mercator = "EPSG:3857 WGS 84 / Pseudo-Mercator" + wording("morvex.inspector.reprojected.873d5a");
  // The sheet the reply carries, of the layer selected, then each layer's.
  EXPECT_EQ(infoRow(changed, extentKey), rd);
  EXPECT_EQ(infoRow(changed, shownKey), mercator);
  EXPECT_EQ(sheetOf("nc"), std::pair(std::optional(nc), mercator));
  EXPECT_EQ(sheetOf("before"), std::pair(std::optional(rd), mercator));
  ASSERT_EQ(send({{"op", "add_data"}, {"paths", {after.string()}}}).value("ok", false), true);
  send({{"op", "add_done"}});
  EXPECT_EQ(sheetOf("after"), std::pair(std::optional(rd), mercator));
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
}

// A change of the display to another text of its own system reads no layer
// again: the raster keeps the view it was read into, under the old text,
// which is the same system. It is found at every cell as GDAL reads it,
// those past the system's area too (60° S lies 3,333,134 m from the pole;
// cs2cs puts the centres of the corner cells, 4.24 million metres from it,
// at 52.3° S), and its sheet says it is shown in its own system.
TEST(KestrowRastersHostTest, ADisplayChangeToAnotherTextOfItsSystemKeepsTheRasterAsItWas) {
  send({{"op", "new_project"}});
  ASSERT_TRUE(alerts(send({{"op", "display_crs"}, {"crs", "EPSG:3031"}})).empty());
  const int side = 6;
  const std::array<double, 6> gt{-3.6e6, 1.2e6, 0, 3.6e6, 0, -1.2e6};
  const fs::path file = testFolder("same_system_text") / "ross.tif";
  {
    GDALAllRegister();
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), file.c_str(), side, side, 1, GDT_UInt16, nullptr);
    ASSERT_NE(ds, nullptr);
    georeference(ds, gt, true, 3031);
    std::vector<std::uint16_t> cells;
    for (int i = 0; i < side * side; ++i) cells.push_back(static_cast<std::uint16_t>(1 + i));
    ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, 0, side, side, cells.data(), side, side, GDT_UInt16, 0, 0), CE_None);
    GDALClose(ds);
  }
  const Reply added = send({{"op", "add_data"}, {"paths", {file.string()}}});
  ASSERT_EQ(added.value("ok", false), true) << added.dump().substr(0, 800);
  const std::string id = layerID(added, "ross");
  const Reply before = send({{"op", "layer_draw"}, {"layer", id}});
  ASSERT_TRUE(before["image"].is_string());
  const Reply changed = send({{"op", "display_crs"}, {"crs", "+proj=stere +lat_0=-90 +lat_ts=-71 +lon_0=0 +x_0=0 +y_0=0 +datum=WGS84 +units=m +no_defs"}});
  ASSERT_TRUE(alerts(changed).empty()) << changed["effects"].dump();
  EXPECT_EQ(infoRow(changed, wording("morvex.inspector.shown_in.e517d9")), std::nullopt);
  const Reply after = send({{"op", "layer_draw"}, {"layer", id}});
  EXPECT_EQ(after["image"], before["image"]);
  EXPECT_EQ(after["extent"], before["extent"]);
  std::size_t beyond = 0;
  for (int r = 0; r < side; ++r) {
    for (int k = 0; k < side; ++k) {
      const double x = gt[0] + (k + 0.5) * gt[1], y = gt[3] + (r + 0.5) * gt[5];
      const MapView view{x, y, 1000, 9, 9};
      beyond += std::hypot(x, y) > 3333134;
      EXPECT_EQ(identifiedBands(send({{"op", "identify"}, {"view", view.json()}, {"at", view.at(x, y)}})),
                std::vector<std::string>{std::to_string(1 + k + side * r)})
          << k << ", " << r;
    }
  }
  EXPECT_GT(beyond, 0u);
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
}

// The texts a user gives for one system: its code, PROJ's and ESRI's
// definitions as gdalsrsinfo writes them, WKT2 as it writes it (beginning
// with a line break) and the code inside white space. Each is that system:
// its area of use, its name and the layers kept outside it.
std::vector<std::pair<std::string, std::string>> textsOf(int epsg, const std::string& proj, const std::string& esri) {
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(srs, epsg);
  char* raw = nullptr;
  const char* options[] = {"FORMAT=WKT2_2019", "MULTILINE=YES", nullptr};
  OSRExportToWktEx(srs, &raw, options);
  const std::string wkt2 = "\n" + std::string(raw) + "\n";
  CPLFree(raw);
  OSRDestroySpatialReference(srs);
  const std::string code = "EPSG:" + std::to_string(epsg);
  return {{"code", code}, {"PROJ", proj}, {"ESRI WKT", esri}, {"WKT2", wkt2}, {"spaces", " " + code}, {"tab", "\t" + code + "\n"}};
}

const char* kAntarcticPROJ = "+proj=stere +lat_0=-90 +lat_ts=-71 +lon_0=0 +x_0=0 +y_0=0 +datum=WGS84 +units=m +no_defs";
const char* kAntarcticESRI =
    "PROJCS[\"WGS_1984_Antarctic_Polar_Stereographic\",GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\","
    "SPHEROID[\"WGS_1984\",6378137.0,298.257223563]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]],"
    "PROJECTION[\"Stereographic_South_Pole\"],PARAMETER[\"False_Easting\",0.0],PARAMETER[\"False_Northing\",0.0],"
    "PARAMETER[\"Central_Meridian\",0.0],PARAMETER[\"Standard_Parallel_1\",-71.0],UNIT[\"Meter\",1.0]]";

// Points at these coordinates of the Arctic polar system (EPSG:3413), as GeoJSON.
fs::path arcticPoints(const fs::path& file, const std::vector<std::pair<int, int>>& at) {
  std::ofstream out(file);
  out << R"({"type":"FeatureCollection","crs":{"type":"name","properties":{"name":"urn:ogc:def:crs:EPSG::3413"}},)"
      << R"("features":[)";
  for (std::size_t i = 0; i < at.size(); ++i) {
    out << (i ? "," : "") << R"({"type":"Feature","properties":{"id":)" << i << R"(},"geometry":{"type":"Point","coordinates":[)"
        << at[i].first << "," << at[i].second << "]}}";
  }
  out << "]}";
  return file;
}

// Under any text of the Antarctic polar system, a raster and three points in
// the Arctic one are kept on the list, not drawn, and said so, whether the
// display was set before they were added or after: under PROJ's text the
// raster was drawn 100,000 km away with no word.
TEST(KestrowRastersHostTest, ALayerOutsideASystemIsOutsideItUnderAnyOfItsTexts) {
  const fs::path folder = testFolder("outside_any_text");
  const fs::path raster = writeDegrees(folder / "greenland.tif", 4, 4, {-200000, 100000, 0, -1000000, 0, -100000}, {}, 3413);
  const fs::path points = arcticPoints(folder / "arctic.geojson", {{0, -2000000}, {100000, -2100000}, {-200000, -1500000}});
  const std::string label = "EPSG:3031 WGS 84 / Antarctic Polar Stereographic";
  const std::string kept = wording("morvex.importer.is_kept_on_the_list_not_drawn.b4e9d1", {{"name", "greenland"}, {"crs", label}});
  const std::string keptHead = kept.substr(0, kept.find(label) + label.size());
  const std::string off = featuresAlert("arctic", "none", 3, 3, "en");
  for (const auto& [kind, text] : textsOf(3031, kAntarcticPROJ, kAntarcticESRI)) {
    for (const bool before : {true, false}) {
      SCOPED_TRACE(kind + (before ? ", set before adding" : ", set after adding"));
      send({{"op", "new_project"}});
      const Reply first = send({{"op", "display_crs"}, {"crs", before ? text : "EPSG:4326"}});
      ASSERT_TRUE(alerts(first).empty()) << first["effects"].dump();
      Reply added = send({{"op", "add_data"}, {"paths", {raster.string(), points.string()}}});
      ASSERT_EQ(added.value("ok", false), true) << added.dump().substr(0, 800);
      std::string said;
      for (const Reply& a : alerts(added)) said += a["text"].get<std::string>() + "\n";
      send({{"op", "add_done"}});
      if (!before) {
        ASSERT_TRUE(said.empty()) << said;
        const Reply changed = send({{"op", "display_crs"}, {"crs", text}});
        ASSERT_EQ(changed.value("ok", false), true) << changed.dump().substr(0, 800);
        for (const Reply& a : alerts(changed)) said += a["text"].get<std::string>() + "\n";
      }
      EXPECT_NE(said.find(keptHead), std::string::npos) << said;
      EXPECT_NE(said.find(off), std::string::npos) << said;
      const Reply state = send({{"op", "state"}});
      EXPECT_TRUE(send({{"op", "layer_draw"}, {"layer", layerID(state, "greenland")}})["image"].is_null());
      const Reply sheet = send({{"op", "select_layer"}, {"layer", layerID(state, "greenland")}});
      const std::optional<std::string> shown = infoRow(sheet, wording("morvex.inspector.shown_in.e517d9"));
      ASSERT_TRUE(shown);
      EXPECT_NE(shown->find(label), std::string::npos) << *shown;
    }
  }
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
}

// 40 points of the Arctic system on a map in the Antarctic one lie outside
// what it shows, and a raster of Greenland is kept off it; both are said when
// the system is chosen. A switch between the system's code and its WKT2 text
// keeps the view and reads nothing again, yet repeated "“arc3413”: 40 of 40
// features lie outside…" at every switch: the alert's comparison of systems
// was by text. The same system under another text is no change to say.
// RD New as projinfo prints it, and as epsg.io gives it with a shift to
// WGS 84 of its own, is GDAL's 70 % match of EPSG:28992 ("Oblique
// Stereographic (custom)"), another system by GDAL's comparison. 60 points
// around the world, one of them in Amsterdam, were 59 of 60 outside the map
// in the code and none outside it in either text, so a switch from a text to
// the code said "59 of 60" and one back said nothing. Such a text is used
// where its entry is: the same points lie outside it whichever way the map
// is switched, and a switch between its texts, one system, says it once
// (every switch had said "59 of 60" again).
TEST(KestrowRastersHostTest, TheSameProjectionUnderADatumOfItsOwnKeepsTheSamePointsOutside) {
  std::string rows = "lon,lat,v\n4.9,52.37,0\n";
  for (int i = 1; i < 60; ++i) rows += std::to_string(-175 + 6 * i) + "," + std::to_string(-60 + 5 * (i % 5)) + ",1\n";
  const fs::path points = testFolder("rd_texts") / "world.csv";
  writeFile(points, rows);
  const std::string off = featuresAlert("world", "outside", 59, 60, "en");
  const std::vector<std::string> texts = {
      "EPSG:28992",
      "+proj=sterea +lat_0=52.1561605555556 +lon_0=5.38763888888889 +k=0.9999079 +x_0=155000 +y_0=463000 "
      "+ellps=bessel +units=m +no_defs +type=crs",
      "+proj=sterea +lat_0=52.15616055555555 +lon_0=5.38763888888889 +k=0.9999079 +x_0=155000 +y_0=463000 "
      "+ellps=bessel +towgs84=565.417,50.3319,465.552,-0.398957,0.343988,-1.8774,4.0725 +units=m +no_defs"};
  const auto said = [](const Reply& r) {
    std::string all;
    for (const Reply& a : alerts(r)) all += a["text"].get<std::string>() + "\n";
    return all;
  };
  for (const std::string& from : texts) {
    for (const std::string& to : texts) {
      if (from == to) continue;
      SCOPED_TRACE(from.substr(0, 40) + " -> " + to.substr(0, 40));
      send({{"op", "new_project"}});
      send({{"op", "display_crs"}, {"crs", "EPSG:4326"}});
      send({{"op", "add_data"}, {"paths", {points.string()}}});
      send({{"op", "add_csv"}, {"path", points.string()}, {"x", "lon"}, {"y", "lat"}, {"crs", "EPSG:4326"}});
      send({{"op", "add_done"}});
      const Reply first = send({{"op", "display_crs"}, {"crs", from}});
      ASSERT_EQ(first.value("ok", false), true) << first.dump().substr(0, 800);
      EXPECT_NE(said(first).find(off), std::string::npos) << said(first);
      const Reply second = send({{"op", "display_crs"}, {"crs", to}});
      ASSERT_EQ(second.value("ok", false), true) << second.dump().substr(0, 800);
      EXPECT_TRUE(alerts(second).empty()) << said(second);
      // From another system it is said again.
      send({{"op", "display_crs"}, {"crs", "EPSG:4326"}});
      EXPECT_NE(said(send({{"op", "display_crs"}, {"crs", to}})).find(off), std::string::npos);
    }
  }
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
}

TEST(KestrowRastersHostTest, ASwitchToAnotherTextOfTheSystemRepeatsNoAlert) {
  const fs::path folder = testFolder("switch_texts");
  const fs::path raster = writeDegrees(folder / "greenland.tif", 4, 4, {-200000, 100000, 0, -1000000, 0, -100000}, {}, 3413);
  std::vector<std::pair<int, int>> at;
  for (int i = 0; i < 40; ++i) at.emplace_back(-300000 + 15000 * i, -1500000 - 10000 * i);
  const fs::path points = arcticPoints(folder / "arc3413.geojson", at);
  const std::string off = featuresAlert("arc3413", "none", 40, 40, "en");
  const std::vector<std::pair<std::string, std::string>> texts = textsOf(3031, kAntarcticPROJ, kAntarcticESRI);
  const std::string code = texts[0].second, wkt2 = texts[3].second;
  ASSERT_EQ(texts[3].first, "WKT2");
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:4326"}});
  const Reply added = send({{"op", "add_data"}, {"paths", {raster.string(), points.string()}}});
  ASSERT_EQ(added.value("ok", false), true) << added.dump().substr(0, 800);
  send({{"op", "add_done"}});
  const Reply chosen = send({{"op", "display_crs"}, {"crs", code}});
  std::string said;
  for (const Reply& a : alerts(chosen)) said += a["text"].get<std::string>() + "\n";
  ASSERT_NE(said.find(off), std::string::npos) << said;
  for (const std::string& text : {wkt2, code, wkt2}) {
    const Reply switched = send({{"op", "display_crs"}, {"crs", text}});
    ASSERT_EQ(switched.value("ok", false), true) << switched.dump().substr(0, 800);
    EXPECT_TRUE(alerts(switched).empty()) << switched["effects"].dump();
    for (const Reply& e : switched["effects"]) EXPECT_FALSE(e.contains("zoomFull")) << e.dump();
  }
  // From another system it is said again.
  send({{"op", "display_crs"}, {"crs", "EPSG:4326"}});
  said.clear();
  for (const Reply& a : alerts(send({{"op", "display_crs"}, {"crs", wkt2}}))) said += a["text"].get<std::string>() + "\n";
  EXPECT_NE(said.find(off), std::string::npos) << said;
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
}

// Raster to grid stacking a raster that does not overlap the first said
// "Done: 1,200 features" over a field missing at every point. It warns, and
// names the raster, in both languages.
TEST(KestrowRastersHostTest, RasterToGridWarnsOfAStackedRasterWithNoValueAtAnyPoint) {
  const fs::path folder = testFolder("no_overlap");
  const fs::path base = writeDegrees(folder / "base.tif", 40, 30, {4.0, 0.01, 0, 52.5, 0, -0.01});
  const fs::path away = writeDegrees(folder / "away.tif", 40, 30, {100.0, 0.01, 0, 30.5, 0, -0.01});
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    const auto [style, text] = gridStatus({base, away}, "EPSG:4326", "base", {"away"}, language);
    EXPECT_EQ(style, "orange");
    EXPECT_EQ(text,
              wording("morvex.datatoolpanel.warning_features.0c9f3e",
                      {{"featureCount", "1,200"}, {"lastPathComponent", "base_grid.gpkg"}}, language) +
                  "\n" +
                  wording("datakit.datatools.has_no_value_at_any_point.5c1d7e",
                          {{"lastPathComponent", "away.tif"}, {"first", "base.tif"}}, language));
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
}

// A system text is read the same in every field, white space at its ends
// no part of it: the display system and a CSV's system accept the code
// after a space or a tab and WKT2 after gdalsrsinfo's line break, as
// Reproject did. Before, both fields said "Unknown coordinate system".
TEST(KestrowRastersHostTest, ASystemTextWithWhiteSpaceAtItsEndsIsReadInEveryField) {
  const std::string rd = "EPSG:28992 Amersfoort / RD New";
  for (const auto& [kind, text] : textsOf(28992, "EPSG:28992", "EPSG:28992")) {
    SCOPED_TRACE(kind);
    send({{"op", "new_project"}});
    const Reply shown = send({{"op", "display_crs"}, {"crs", text}});
    ASSERT_TRUE(alerts(shown).empty()) << shown["effects"].dump();
    const fs::path csv = testFolder("spaced_text") / "meuse.csv";
    fs::copy_file(KESTROW_SOURCE_DIR "/bridge/data/testdata/meuse.csv", csv, fs::copy_options::overwrite_existing);
    const Reply added = send({{"op", "add_csv"}, {"path", csv.string()}, {"x", "x"}, {"y", "y"}, {"crs", text}});
    EXPECT_TRUE(alerts(added).empty()) << added["effects"].dump();
    send({{"op", "add_done"}});
    const Reply sheet = send({{"op", "select_layer"}, {"layer", layerID(send({{"op", "state"}}), "meuse")}});
    const std::optional<std::string> extent = infoRow(sheet, wording("morvex.datatoolpanel.extent.a428bb"));
    ASSERT_TRUE(extent);
    EXPECT_NE(extent->find(rd), std::string::npos) << *extent;
    EXPECT_EQ(infoRow(sheet, wording("morvex.inspector.shown_in.e517d9")), std::nullopt);
  }
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
}

// A CSV's system text is kept as it is read: white space at its ends, a line
// break, a no-break space or an ideographic space among them, is no part of
// what the layer keeps and the project stores. Only spaces and tabs were
// trimmed from the stored text, while the system was read without the rest.
TEST(KestrowRastersHostTest, ACSVsSystemTextIsStoredWithoutTheWhiteSpaceAtItsEnds) {
  for (const std::string& text : {std::string("\nEPSG:28992\n"), std::string("\u00A0EPSG:28992\u00A0"),
                                  std::string("\u3000EPSG:28992\u3000"), std::string(" \tEPSG:28992\r\n")}) {
    SCOPED_TRACE(::testing::PrintToString(text));
    send({{"op", "new_project"}});
    send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
    const fs::path csv = testFolder("stored_text") / "meuse.csv";
    fs::copy_file(KESTROW_SOURCE_DIR "/bridge/data/testdata/meuse.csv", csv, fs::copy_options::overwrite_existing);
    const Reply added = send({{"op", "add_csv"}, {"path", csv.string()}, {"x", "x"}, {"y", "y"}, {"crs", text}});
    EXPECT_TRUE(alerts(added).empty()) << added["effects"].dump();
    send({{"op", "add_done"}});
    const fs::path bundle = testFolder("stored_text") / "trimmed.kestrow";
    fs::remove_all(bundle);
    ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
    const Reply project = Reply::parse(readText(bundle / "project.json"));
    ASSERT_EQ(project["layers"].size(), 1u) << project.dump().substr(0, 800);
    EXPECT_EQ(project["layers"][0]["source"]["csv"]["crs"], "EPSG:28992") << project["layers"][0].dump();
  }
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
}

// A shapefile's own .prj (GDAL writes ESRI's LAEA Europe for EPSG:3035) is the
// system GDAL names the layer: a display set to that text shows the layer in
// its own system, reads no layer again (its file may be gone by then) and
// keeps the view the user had. Before, the sheet said "(reprojected)", the
// change read the layer again and the map zoomed to all layers.
TEST(KestrowRastersHostTest, AShapefilesOwnPrjIsTheSystemItsLayerIsIn) {
  const fs::path folder = testFolder("own_prj");
  const fs::path file = folder / "sites.shp";
  writePointLayers(file, "ESRI Shapefile", {{"sites", 3}}, 3035, {4321000, 3210000}, {100000, 50000});
  std::string prj;
  {
    std::ifstream in(folder / "sites.prj");
    prj.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ASSERT_NE(prj.find("PROJCS[\"ETRS_1989_LAEA\""), std::string::npos) << prj;
  send({{"op", "new_project"}});
  ASSERT_TRUE(alerts(send({{"op", "display_crs"}, {"crs", "EPSG:3035"}})).empty());
  const Reply added = send({{"op", "add_data"}, {"paths", {file.string()}}});
  ASSERT_EQ(added.value("ok", false), true) << added.dump().substr(0, 800);
  send({{"op", "add_done"}});
  const std::string id = layerID(added, "sites");
  const std::string shownKey = wording("morvex.inspector.shown_in.e517d9");
  EXPECT_EQ(infoRow(send({{"op", "select_layer"}, {"layer", id}}), shownKey), std::nullopt);
  for (const std::string ext : {".shp", ".shx", ".dbf", ".prj"}) fs::remove(folder / ("sites" + ext));
  const Reply changed = send({{"op", "display_crs"}, {"crs", prj}});
  ASSERT_EQ(changed.value("ok", false), true) << changed.dump().substr(0, 800);
  EXPECT_TRUE(alerts(changed).empty()) << changed["effects"].dump();
  for (const Reply& e : changed["effects"]) EXPECT_FALSE(e.contains("zoomFull")) << e.dump();
  EXPECT_EQ(infoRow(send({{"op", "select_layer"}, {"layer", id}}), shownKey), std::nullopt);
  // Drawn at the file's own coordinates, untouched.
  const Reply drawn = send({{"op", "layer_draw"}, {"layer", id}});
  ASSERT_EQ(drawn["features"].size(), 3u) << drawn.dump().substr(0, 800);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(drawn["features"][i], Reply::array({Reply::array({4321000.0 + 100000 * i, 3210000.0 + 50000 * i})})) << i;
  }
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
}

// A display change to another text of the same system keeps the user's view;
// a change to another system zooms to all layers. The system here is one no
// authority lists, as PROJ and as a WKT of another name.
TEST(KestrowRastersHostTest, ADisplayChangeToAnotherTextOfItsSystemKeepsTheView) {
  const std::string proj = "+proj=lcc +lat_0=35 +lon_0=-79 +lat_1=34 +lat_2=36.5 +x_0=0 +y_0=0 +datum=NAD27 +units=m +no_defs";
  const std::string wkt =
      R"wkt(PROJCS["Carolina survey conic",GEOGCS["NAD27",DATUM["North_American_Datum_1927",SPHEROID["Clarke 1866",6378206.4,294.978698213898]],)wkt"
      R"wkt(PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433]],PROJECTION["Lambert_Conformal_Conic_2SP"],)wkt"
      R"wkt(PARAMETER["latitude_of_origin",35],PARAMETER["central_meridian",-79],PARAMETER["standard_parallel_1",34],)wkt"
      R"wkt(PARAMETER["standard_parallel_2",36.5],PARAMETER["false_easting",0],PARAMETER["false_northing",0],UNIT["metre",1]])wkt";
  send({{"op", "new_project"}});
  ASSERT_TRUE(alerts(send({{"op", "display_crs"}, {"crs", proj}})).empty());
  const Reply added = send({{"op", "add_data"}, {"paths", {KESTROW_SOURCE_DIR "/bridge/data/testdata/nc.gpkg"}}});
  ASSERT_EQ(added.value("ok", false), true) << added.dump().substr(0, 800);
  send({{"op", "add_done"}});
  const auto zooms = [](const Reply& r) {
    return std::any_of(r["effects"].begin(), r["effects"].end(), [](const Reply& e) { return e.contains("zoomFull"); });
  };
  const Reply retold = send({{"op", "display_crs"}, {"crs", wkt}});
  ASSERT_EQ(retold.value("ok", false), true) << retold.dump().substr(0, 800);
  EXPECT_TRUE(alerts(retold).empty()) << retold["effects"].dump();
  EXPECT_FALSE(zooms(retold)) << retold["effects"].dump();
  const Reply other = send({{"op", "display_crs"}, {"crs", "EPSG:4326"}});
  EXPECT_TRUE(zooms(other)) << other["effects"].dump();
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
}

// The display system chosen on an empty map is the one its first layer is
// drawn in; a geocentric system is refused as no map system, in the
// language shown, and the choice stays as it was.
TEST(KestrowRastersHostTest, ASystemChosenOnAnEmptyMapIsKeptAndAGeocentricOneRefused) {
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "new_project"}});
    send({{"op", "set_language"}, {"lang", language}});
    const Reply geocentric = send({{"op", "display_crs"}, {"crs", "EPSG:4978"}});
    const std::vector<Reply> told = alerts(geocentric);
    ASSERT_EQ(told.size(), 1u) << geocentric["effects"].dump();
    EXPECT_EQ(told[0]["title"], wording("morvex.mainwindow.the_coordinate_system_was_not.e4b4e3", {}, language));
    const std::string said = told[0]["text"];
    const std::string pattern = wording("morvex.displaycrsmenu.is_geocentric_not_a_map.7d3e51", {{"crs", "\x01"}}, language);
    const std::size_t hole = pattern.find('\x01');
    ASSERT_NE(hole, std::string::npos);
    EXPECT_EQ(said.rfind(pattern.substr(0, hole), 0), 0u) << said;
    EXPECT_NE(said.find(pattern.substr(hole + 1)), std::string::npos) << said;
    EXPECT_NE(said.find("4978"), std::string::npos) << said;
    send({{"op", "set_language"}, {"lang", "en"}});

    const Reply chosen = send({{"op", "display_crs"}, {"crs", "EPSG:3857"}});
    EXPECT_TRUE(alerts(chosen).empty()) << chosen["effects"].dump();
    const fs::path file = writeColours(testFolder("chosen_" + language) / "near_meuse.tif", {178440, 100, 0, 333760, 0, -100});
    const Reply added = send({{"op", "add_data"}, {"paths", {file.string()}}});
    ASSERT_EQ(added.value("ok", false), true);
    // In Web Mercator the raster lies near 51° N, 6.6 million metres north;
    // in RD New, the file's own system, 333 km.
    const Reply d = send({{"op", "layer_draw"}, {"layer", layerID(added, "near_meuse")}});
    ASSERT_TRUE(d.contains("extent")) << d.dump().substr(0, 400);
    EXPECT_GT(d["extent"][1].get<double>(), 6.5e6) << d["extent"].dump();
  }
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
}

// A 1° raster over 0…360° × 50…90° N (cell (c, r) holds c + 1000 r + 1)
// shown in polar stereographic north, whose central meridian is 45° W: the
// image of the 0° meridian, where the file's first and last columns meet,
// is drawn and identified as theirs, at every row the system shows.
TEST(KestrowRastersHostTest, AZeroTo360RasterInAPolarSystemIsFoundOnItsZeroMeridian) {
  send({{"op", "new_project"}});
  ASSERT_TRUE(alerts(send({{"op", "display_crs"}, {"crs", "EPSG:3413"}})).empty());
  const fs::path file = testFolder("seam") / "cap360.tif";
  GDALAllRegister();
  {
    const int width = 360, height = 40;
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), file.c_str(), width, height, 1, GDT_Float32, nullptr);
    ASSERT_NE(ds, nullptr);
    georeference(ds, {0, 1, 0, 90, 0, -1}, true, 4326);
    std::vector<float> cells;
    for (int r = 0; r < height; ++r) {
      for (int c = 0; c < width; ++c) cells.push_back(static_cast<float>(c + 1000 * r + 1));
    }
    ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, 0, width, height, cells.data(), width, height,
                           GDT_Float32, 0, 0),
              CE_None);
    GDALClose(ds);
  }
  const Reply added = send({{"op", "add_data"}, {"paths", {file.string()}}});
  ASSERT_EQ(added.value("ok", false), true) << added.dump().substr(0, 800);
  const Reply d = send({{"op", "layer_draw"}, {"layer", layerID(added, "cap360")}});
  ASSERT_TRUE(d.contains("image") && d["image"].is_string()) << d.dump().substr(0, 400);
  int w = 0, h = 0;
  const std::vector<int> px = pngPixels(d["image"], w, h);
  const double x0 = d["extent"][0], y0 = d["extent"][1], x1 = d["extent"][2], y1 = d["extent"][3];
  // The meridian's image by PROJ, outside the code under test.
  const DegreesTo toPolar(3413);
  ASSERT_TRUE(toPolar.ok());
  std::size_t missed = 0, undrawn = 0, rows = 0;
  for (int tenth = 605; tenth < 900; tenth += 10) {
    const double latitude = tenth / 10.0;
    const int row = static_cast<int>(std::floor(90 - latitude));
    for (const double longitude : {0.0, 360.0}) {
      double x = longitude, y = latitude;
      ASSERT_TRUE(toPolar(x, y));
      ++rows;
      const MapView view{x, y, 1};
      const std::vector<std::string> bands =
          identifiedBands(send({{"op", "identify"}, {"view", view.json()}, {"at", view.at(x, y)}}));
      const std::string first = std::to_string(1000 * row + 1), last = std::to_string(1000 * row + 360);
      if (bands.size() != 1 || (bands[0] != first && bands[0] != last)) {
        if (++missed <= 3) ADD_FAILURE() << "at " << latitude << "° N, " << longitude << "°: " << nlohmann::json(bands).dump();
      }
      const int c = static_cast<int>((x - x0) / (x1 - x0) * w), r = static_cast<int>((y1 - y) / (y1 - y0) * h);
      if (c >= 0 && r >= 0 && c < w && r < h && px[4 * (static_cast<std::size_t>(r) * w + c) + 3] == 0) ++undrawn;
    }
  }
  EXPECT_EQ(missed, 0u) << "of " << rows;
  EXPECT_EQ(undrawn, 0u) << "of " << rows;
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
}

// Adding a large raster reads it with the progress and stop of a run: a stop
// adds no layer and says reading was stopped; otherwise progress rises to 1.
TEST(KestrowRastersHostTest, AddingALargeRasterShowsProgressAndStops) {
  const fs::path large = writeLargeRaster(testFolder("adding") / "adding.tif");
  const std::string reading = wording("morvex.importer.reading.6c0f3a", {{"name", "adding.tif"}});
  const std::vector<std::string> before = layerNames(send({{"op", "state"}}));
  Told stopped;
  stopped.stop = true;
  const Reply refused =
      RunHost::shared().send({{"op", "add_data"}, {"paths", {large.string()}}}, &Told::callback, &stopped);
  ASSERT_FALSE(stopped.reports.empty());
  EXPECT_EQ(stopped.reports.front().second, reading);
  const std::vector<Reply> told = alerts(refused);
  ASSERT_EQ(told.size(), 1u) << refused["effects"].dump();
  EXPECT_EQ(told[0]["text"], wording("datakit.sqlitebudget.reading_was_stopped.a06c3f", {{"file", "adding.tif"}}));
  EXPECT_EQ(layerNames(send({{"op", "state"}})), before);

  Told shown;
  const Reply added = RunHost::shared().send({{"op", "add_data"}, {"paths", {large.string()}}}, &Told::callback, &shown);
  EXPECT_TRUE(alerts(added).empty()) << added["effects"].dump();
  double last = -1;
  EXPECT_GE(shown.rising(reading, last), 2u);
  EXPECT_EQ(last, 1);
  const std::vector<std::string> names = layerNames(send({{"op", "state"}}));
  EXPECT_NE(std::find(names.begin(), names.end(), "adding"), names.end());
}

// A raster cut by its display's area is drawn, zoomed to and identified
// within the box of what is drawn: the footprint of its cells within the
// area, found with PROJ along its border and the area's edge. A new user's
// Swiss raster in UTM 33N was drawn in a rectangle 61 % empty, the area's
// box at the equator, not at the Alps. And the area's edge is drawn where
// identify finds it, pixel by pixel: the same user found 34 of 1,240
// pixels drawn just past 21° E where identify found nothing.
TEST(KestrowRastersHostTest, ARasterCutByItsDisplaysAreaIsDrawnInTheBoxOfWhatIsShownAndFoundWhereDrawn) {
  struct Case {
    const char* name;
    int epsg;
    std::array<double, 6> transform;  // 0.1° cells, 60 × 60
    double west, east;                // the part of it the display shows
  };
  // UTM 33N shows 9–21° E (its zone and 3° beside it), 32632 6–15° E.
  const std::vector<Case> cases{
      {"east33", 32633, {18, 0.1, 0, 50, 0, -0.1}, 18, 21},
      {"west32", 32632, {2, 0.1, 0, 50, 0, -0.1}, 3, 8},
  };
  const fs::path folder = testFolder("cut_by_the_area");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    send({{"op", "new_project"}});
    const fs::path file = writeDegrees(folder / (std::string(c.name) + ".tif"), 60, 60, c.transform,
                                       [](int col, int row) { return 1 + (col + row) % 200; });
    ASSERT_TRUE(alerts(send({{"op", "display_crs"}, {"crs", "EPSG:" + std::to_string(c.epsg)}})).empty());
    const Reply added = send({{"op", "add_data"}, {"paths", {file.string()}}});
    ASSERT_EQ(added.value("ok", false), true) << added.dump().substr(0, 800);
    const std::string id = layerID(added, c.name);
    const Reply d = send({{"op", "layer_draw"}, {"layer", id}});
    ASSERT_TRUE(d["image"].is_string()) << d.dump().substr(0, 400);
    int w = 0, h = 0;
    const std::vector<int> px = pngPixels(d["image"], w, h);
    ASSERT_GT(w, 0);
    const double x0 = d["extent"][0], y0 = d["extent"][1], x1 = d["extent"][2], y1 = d["extent"][3];
    const double pixel = std::max((x1 - x0) / w, (y1 - y0) / h);
    // PROJ's footprint of the part shown: its border at a hundredth of a degree.
    const DegreesTo to(c.epsg);
    double minX = HUGE_VAL, maxX = -HUGE_VAL, minY = HUGE_VAL, maxY = -HUGE_VAL;
    for (int k = 0; k <= 600; ++k) {
      const double t = k / 600.0;
      for (auto [x, y] : {std::pair{c.west + t * (c.east - c.west), 44.0}, std::pair{c.west + t * (c.east - c.west), 50.0},
                          std::pair{c.west, 44 + 6 * t}, std::pair{c.east, 44 + 6 * t}}) {
        ASSERT_TRUE(to(x, y));
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
      }
    }
    EXPECT_NEAR(x0, minX, pixel);
    EXPECT_NEAR(x1, maxX, pixel);
    EXPECT_NEAR(y0, minY, pixel);
    EXPECT_NEAR(y1, maxY, pixel);
    // Each side of the picture holds a drawn pixel: no empty band beside it.
    const auto opaque = [&](int col, int row) { return px[4 * (static_cast<std::size_t>(row) * w + col) + 3] != 0; };
    bool left = false, right = false, top = false, bottom = false;
    for (int row = 0; row < h; ++row) {
      left = left || opaque(0, row);
      right = right || opaque(w - 1, row);
    }
    for (int col = 0; col < w; ++col) {
      top = top || opaque(col, 0);
      bottom = bottom || opaque(col, h - 1);
    }
    EXPECT_TRUE(left && right && top && bottom);
    // The zoom goes to the same box.
    const Reply z = send({{"op", "layer_zoom"}, {"layer", id}});
    bool zoomed = false;
    for (const Reply& e : z["effects"]) {
      if (!e.contains("zoom")) continue;
      zoomed = true;
      EXPECT_EQ(e["zoom"], Reply::array({x0, y0, x1, y1})) << e.dump();
    }
    EXPECT_TRUE(zoomed) << z.dump().substr(0, 400);
    // A view of 24 × 24 pixels of 400 m across the area's edge at 47° N:
    // each pixel is drawn exactly where identify finds a cell at its centre,
    // GDAL's cell there.
    double ex = c.epsg == 32633 ? c.east : c.west, ey = 47;
    ASSERT_TRUE(to(ex, ey));
    const MapView view{ex, ey, 400, 24, 24};
    const Reply drawing = send({{"op", "layer_draw"}, {"layer", id}, {"view", view.json()}});
    ASSERT_TRUE(drawing["image"].is_string());
    int vw = 0, vh = 0;
    const std::vector<int> vp = pngPixels(drawing["image"], vw, vh);
    const double bx0 = drawing["imageBounds"][0], by0 = drawing["imageBounds"][1], bx1 = drawing["imageBounds"][2],
                 by1 = drawing["imageBounds"][3];
    const GDALCellAt gdalCell(file, c.epsg);
    std::size_t drawn = 0, differ = 0;
    for (int row = 0; row < vh; ++row) {
      for (int col = 0; col < vw; ++col) {
        const double x = bx0 + (col + 0.5) * (bx1 - bx0) / vw, y = by1 - (row + 0.5) * (by1 - by0) / vh;
        const bool shown = vp[4 * (static_cast<std::size_t>(row) * vw + col) + 3] != 0;
        const std::vector<std::string> bands = identifiedBands(send({{"op", "identify"}, {"view", view.json()}, {"at", view.at(x, y)}}));
        drawn += shown;
        if (shown != !bands.empty()) {
          ++differ;
          ADD_FAILURE() << "pixel " << col << ", " << row << " at " << x << ", " << y << (shown ? " drawn, nothing found" : " found, not drawn");
        }
        if (shown) {
          EXPECT_TRUE(gdalCell(x, y).has_value()) << x << ", " << y;
        }
      }
    }
    EXPECT_EQ(differ, 0u);
    EXPECT_GT(drawn, 0u);
    EXPECT_LT(drawn, static_cast<std::size_t>(vw * vh));
  }
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
}

// A position on a raster's outer edge follows the rule of its inner edges:
// on its west or north edge it is the edge cell's, on its east or south
// edge it is beyond the grid and finds nothing, in a north-up file and its
// south-up twin, shown in its own system and warped. A new user found the
// edge cell on the outer south and east edges.
TEST(KestrowRastersHostTest, APositionOnARastersOuterEastOrSouthEdgeFindsNoCell) {
  struct Place {
    double longitude, latitude;
    std::vector<std::string> found;
  };
  // 3 × 2 cells of 1° over 10–13° E, 50–52° N: 1 + column + 10 × row.
  const std::vector<Place> places{
      {10, 51.5, {"1"}},  {13, 51.5, {}},     {11.5, 52, {"2"}}, {11.5, 50, {}},
      {10, 52, {"1"}},    {13, 50, {}},       {13, 52, {}},      {10, 50, {}},
      {12.9999, 50.0001, {"13"}},
  };
  const fs::path folder = testFolder("outer_edges");
  const fs::path northUp = writeDegrees(folder / "northup.tif", 3, 2, {10, 1, 0, 52, 0, -1},
                                        [](int col, int row) { return 1 + col + 10 * row; });
  const fs::path southUp = writeDegrees(folder / "southup.tif", 3, 2, {10, 1, 0, 50, 0, 1},
                                        [](int col, int row) { return 1 + col + 10 * (1 - row); });
  for (const int epsg : {4326, 3857}) {
    for (const fs::path& file : {northUp, southUp}) {
      SCOPED_TRACE(file.stem().string() + " in EPSG:" + std::to_string(epsg));
      send({{"op", "new_project"}});
      ASSERT_TRUE(alerts(send({{"op", "display_crs"}, {"crs", "EPSG:" + std::to_string(epsg)}})).empty());
      const Reply added = send({{"op", "add_data"}, {"paths", {file.string()}}});
      ASSERT_EQ(added.value("ok", false), true) << added.dump().substr(0, 800);
      const DegreesTo to(epsg);
      for (const Place& place : places) {
        double x = place.longitude, y = place.latitude;
        ASSERT_TRUE(epsg == 4326 || to(x, y));
        const MapView view{x, y, epsg == 4326 ? 1e-4 : 10, 9, 9};
        EXPECT_EQ(identifiedBands(send({{"op", "identify"}, {"view", view.json()}, {"at", view.at(x, y)}})), place.found)
            << place.longitude << "° E " << place.latitude << "° N";
      }
    }
  }
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
}

// A pixel left transparent because its first band, the band drawn, is no
// data there is a cell of the raster all the same: identify says what it
// holds, the first band as no data and the others their values, in either
// language.
TEST(KestrowRastersHostTest, ACellWhoseFirstBandIsNoDataIsToldWithItsOtherBands) {
  const fs::path file = writeCells(testFolder("first_band_no_data") / "two.tif",
                                   {1, 2, 3, 4, 5, -9999, 7, 8, 9, 10, 11, 12}, 2);
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    send({{"op", "new_project"}});
    send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
    const Reply added = send({{"op", "add_data"}, {"paths", {file.string()}}});
    ASSERT_EQ(added.value("ok", false), true) << added.dump().substr(0, 800);
    const std::string id = layerID(added, "two");
    // Cell (1, 1): x 178480–178520, y 333680–333720.
    const MapView view{178500, 333700, 1, 9, 9};
    const Reply drawing = send({{"op", "layer_draw"}, {"layer", id}, {"view", MapView{178520, 333700, 40, 4, 3}.json()}});
    int w = 0, h = 0;
    const std::vector<int> px = pngPixels(drawing["image"], w, h);
    ASSERT_EQ(px.size(), 4u * 12);
    EXPECT_EQ(px[4 * 5 + 3], 0);
    EXPECT_NE(px[4 * 4 + 3], 0);
    const Reply identified = send({{"op", "identify"}, {"view", view.json()}, {"at", view.at(178500, 333700)}});
    EXPECT_EQ(identifiedBands(identified, language), (std::vector<std::string>{wording("morvex.inspector.no_data.957efb", {}, language), "7"}));
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// Raster to grid writes every cell of value, also those beyond what the
// display system shows, and says how many of them the map leaves out,
// in either language: a new user's grid said only "Done: 200 features".
TEST(KestrowRastersHostTest, RasterToGridSaysHowManyOfItsPointsLieBeyondWhatTheMapShows) {
  // 30 × 10 cells of 0.1° over 19–22° E; UTM 33N shows up to 21° E, so the
  // centres of 10 of the 30 columns lie beyond it.
  const fs::path file = writeDegrees(testFolder("grid_beyond") / "beyond.tif", 30, 10, {19, 0.1, 0, 48, 0, -0.1});
  // Another raster, not stacked, so that the form offers a stack.
  const fs::path other = writeDegrees(testFolder("grid_beyond") / "other.tif", 2, 2, {15, 0.1, 0, 48, 0, -0.1});
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    EXPECT_EQ(gridStatus({file, other}, "EPSG:32633", "beyond", {}, language).second,
              wording("morvex.datatoolpanel.done_features_data.eb8ce4",
                      {{"featureCount", "300"}, {"lastPathComponent", "beyond_grid.gpkg"}}, language) +
                  "\n" +
                  featuresAlert("beyond_grid", "outside", 100, 300, language));
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
}

// Raster to grid of a raster in the display's own system writes every cell
// and, the map showing them all, says none lies beyond it, in either
// language: the first user's 88 × 24 grid over 4–26° E in UTM 33N (whose
// area is 12–18° E) was said to have points outside what the map shows.
TEST(KestrowRastersHostTest, RasterToGridOfARasterInTheDisplaysOwnSystemLeavesNoPointBeyondTheMap) {
  const fs::path folder = testFolder("grid_own_system");
  const fs::path file = writeDegrees(folder / "wide.tif", 88, 24,
                                     {-382084.2238721967, 20047.36872436814, 0, 5596865.557209954, 0, -30208.02985178776},
                                     [](int col, int row) { return 1 + (col + row) % 200; }, 32633);
  // Another raster, not stacked, so that the form offers a stack.
  const fs::path other = writeDegrees(folder / "other.tif", 2, 2, {500000, 1000, 0, 5200000, 0, -1000}, {}, 32633);
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    EXPECT_EQ(gridStatus({file, other}, "EPSG:32633", "wide", {}, language).second,
              wording("morvex.datatoolpanel.done_features_data.eb8ce4",
                      {{"featureCount", "2,112"}, {"lastPathComponent", "wide_grid.gpkg"}}, language));
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
}

// The GeoPackage a Raster to grid run made: the one named so that was not
// among `before`.
fs::path madeGrid(const std::string& grid, const std::vector<fs::path>& before) {
  fs::path made;
  for (const fs::path& f : filesNamed(grid)) {
    if (std::find(before.begin(), before.end(), f) == before.end() && f.extension() == ".gpkg") made = f;
  }
  EXPECT_FALSE(made.empty()) << grid;
  return made;
}

// Raster to grid keeps every cell the map draws and identify finds: one
// that runs past a pole stands at the centre of its part on the Earth, where
// identify finds it in a polar display, in either language. A new user's
// 1 × 2 raster over 75° S to 99° S in EPSG:3031 lost its second row (87° S
// to 99° S, its centre at 93° S) with a note that it was "neither drawn nor
// identified", while identify found it at 89° S; in Chinese, the first row
// of a raster from 95° N in EPSG:3413 was lost alike.
TEST(KestrowRastersHostTest, RasterToGridKeepsACellRunningPastAPoleAtTheCentreOfItsPartOnTheEarth) {
  struct Case {
    const char* name;
    int width, height;
    std::array<double, 6> transform;
    int display;
    // Each cell's point, row by row, as the geotransform puts its part on
    // the Earth: the longitudes brought within ±180°.
    std::vector<std::pair<double, double>> points;
  };
  const double third = 100.0 / 3;
  const std::vector<Case> cases{
      {"polep", 1, 2, {0, 60, 0, -75, 0, -12}, 3031, {{30, -81}, {30, (-87.0 - 90) / 2}}},
      {"north", 3, 4, {180, third, 0, 95, 0, -8.75}, 3413, {}},
  };
  const auto value = [](int c, int r) { return 10 * r + c + 1; };
  const fs::path folder = testFolder("grid_past_a_pole");
  const fs::path other = writeDegrees(folder / "other.tif", 2, 2, {15, 0.1, 0, 48, 0, -0.1});
  for (const std::string language : {"en", "zh-Hans"}) {
    for (Case c : cases) {
      SCOPED_TRACE(language + " " + c.name);
      if (c.points.empty()) {
        for (int r = 0; r < c.height; ++r) {
          const double north = std::min(95 - 8.75 * r, 90.0), south = 95 - 8.75 * (r + 1);
          for (int k = 0; k < c.width; ++k) {
            const double lon = 180 + third * (k + 0.5);
            c.points.emplace_back(lon > 180 ? lon - 360 : lon, (north + south) / 2);
          }
        }
      }
      const fs::path file = writeDegrees(folder / (std::string(c.name) + ".tif"), c.width, c.height, c.transform, value);
      const std::string grid = std::string(c.name) + "_grid";
      const std::vector<fs::path> before = filesNamed(grid);
      const std::string display = "EPSG:" + std::to_string(c.display);
      const std::string cells = std::to_string(c.width * c.height);
      EXPECT_EQ(gridStatus({file, other}, display, c.name, {}, language).second,
                wording("morvex.datatoolpanel.done_features_data.eb8ce4", {{"featureCount", cells}, {"lastPathComponent", grid + ".gpkg"}},
                        language));
      const PointFields points = pointFieldsOf(madeGrid(grid, before));
      ASSERT_EQ(points.size(), c.points.size());
      send({{"op", "layer_visible"}, {"layer", layerID(send({{"op", "state"}}), grid)}, {"on", false}});
      for (std::size_t i = 0; i < c.points.size(); ++i) {
        const auto [lon, lat] = c.points[i];
        const auto at = std::find_if(points.begin(), points.end(), [&](const auto& p) {
          return std::fabs(p.first.first - lon) <= 1e-9 && std::fabs(p.first.second - lat) <= 1e-9;
        });
        ASSERT_NE(at, points.end()) << lon << ", " << lat;
        const std::string written = std::to_string(value(static_cast<int>(i) % c.width, static_cast<int>(i) / c.width));
        EXPECT_EQ(at->second.at(c.name), written);
        // Identify at the point, in the polar display, finds that cell.
        const auto [x, y] = displayed(lon, lat, c.display);
        const MapView v{x, y, 1};
        EXPECT_EQ(identifiedBands(send({{"op", "identify"}, {"view", v.json()}, {"at", v.at(x, y)}}), language),
                  std::vector<std::string>{written})
            << lon << ", " << lat;
      }
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
}

// A new user's rasters of one column from 70° S to 110° S in EPSG:3031,
// the rows beyond the pole with no data (0): the status said "1 cell …
// lies beyond a pole" and "1 of 3 cells became points", or no pole at all,
// while the sheet said 2 of the 4 rows lie beyond it. The cells beyond a
// pole are counted there whatever they hold; "without a value" is said of
// cells on the Earth alone.
TEST(KestrowRastersHostTest, CellsBeyondAPoleAreCountedThereWhateverTheyHold) {
  const fs::path folder = testFolder("no_data_past_a_pole");
  // A second raster, left unstacked, as the form offers stacking only then.
  const fs::path other = writeDegrees(folder / "other.tif", 2, 2, {15, 0.1, 0, 48, 0, -0.1});
  GDALAllRegister();
  for (const auto& [name, values, kept] : std::vector<std::tuple<std::string, std::array<std::uint8_t, 4>, int>>{
           {"nodata_ends", {0, 2, 3, 0}, 1}, {"nodata_beyond", {1, 2, 0, 0}, 2}}) {
    const fs::path file = folder / (name + ".tif");
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), file.c_str(), 1, 4, 1, GDT_Byte, nullptr);
    ASSERT_NE(ds, nullptr);
    georeference(ds, {0, 60, 0, -70, 0, -10}, true, 4326);
    GDALRasterBandH band = GDALGetRasterBand(ds, 1);
    GDALSetRasterNoDataValue(band, 0);
    ASSERT_EQ(GDALRasterIO(band, GF_Write, 0, 0, 1, 4, const_cast<std::uint8_t*>(values.data()), 1, 4, GDT_Byte, 0, 0), CE_None);
    GDALClose(ds);
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(name + " " + language);
      const std::string grid = name + "_grid";
      const std::string done = kept == 1 ? wording("morvex.datatoolpanel.done_feature.3b7f21", {{"lastPathComponent", grid + ".gpkg"}}, language)
                                         : wording("morvex.datatoolpanel.done_features_data.eb8ce4",
                                                   {{"featureCount", std::to_string(kept)}, {"lastPathComponent", grid + ".gpkg"}}, language);
      std::string expected = done + "\n" +
                             wording("datakit.datatools.cells_lie_beyond_a_pole.8a3f61",
                                     {{"count", "2"}, {"lastPathComponent", file.filename().string()}}, language);
      if (kept < 2)
        expected += "\n" + wording("datakit.datatools.of_cells_became_points_the.c4d2a9",
                                    {{"kept", std::to_string(kept)}, {"cells", "2"}}, language);
      EXPECT_EQ(gridStatus({file, other}, "EPSG:3031", name, {}, language).second, expected);
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
}

// A new user's raster of 72 cells over −186° … 186°, shown in Equal Earth:
// its first and last cells lie wholly under cells a turn on, so the map
// draws and identify finds those, yet Raster to grid wrote a point for each,
// two points at one place with different values. They are left out and
// counted, in either language.
TEST(KestrowRastersHostTest, CellsUnderOthersATurnOnAreLeftOutOfTheGridAndCounted) {
  const fs::path folder = testFolder("wider_than_a_turn");
  const fs::path other = writeDegrees(folder / "other.tif", 2, 2, {15, 0.1, 0, 48, 0, -0.1});
  const fs::path plain = writeByteRaster(folder / "plain.tif", 72, 1, [](int c, int) { return c + 1; });
  const fs::path file = folder / "wide.tif";
  ASSERT_EQ(runProgram({"/usr/bin/gdal_translate", "-q", "-a_srs", "EPSG:4326", "-a_ullr", "-186", "45", "186", "40",
                        plain.string(), file.string()})
                .status,
            0);
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    const std::vector<fs::path> before = filesNamed("wide_grid");
    EXPECT_EQ(gridStatus({file, other}, "EPSG:8857", "wide", {}, language).second,
              wording("morvex.datatoolpanel.done_features_data.eb8ce4", {{"featureCount", "70"}, {"lastPathComponent", "wide_grid.gpkg"}},
                      language) +
                  "\n" +
                  wording("datakit.datatools.cells_lie_under_cells_a.e1a6c3", {{"count", "2"}, {"lastPathComponent", "wide.tif"}}, language));
    // One point to a place, none of them the hidden cells' values (1 and 72).
    const PointFields points = pointFieldsOf(madeGrid("wide_grid", before));
    EXPECT_EQ(points.size(), 70u);
    for (const auto& [at, fields] : points) {
      SCOPED_TRACE(::testing::Message() << at.first << ", " << at.second);
      EXPECT_LE(std::fabs(at.first), 180);
      EXPECT_NE(fields.at("wide"), "1");
      EXPECT_NE(fields.at("wide"), "72");
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
}

// A raster wider than a turn says on its sheet how many of its cells lie
// under others a turn on, as Raster to grid's note counts those it leaves
// out, in a degree display as in every other, in either language; the area
// row speaks of the area alone. A new user's −186…186° raster (62 columns
// of 6°, two rows past each pole) said nothing of them in EPSG:4326, and
// in EPSG:8857 its area row gave "x -180 … 180" and "the rest is neither
// drawn nor identified" though Equal Earth's area is the whole world: the
// columns of 186–180° W and 180–186° E are hidden by the turn (centres
// 183° W and E, at 177° E and W, inside columns 60 and 1), 2 × 30 cells.
TEST(KestrowRastersHostTest, TheSheetAndRasterToGridCountTheCellsUnderATurnOnAlike) {
  const fs::path file = writeDegrees(testFolder("turn_counted") / "turned.tif", 62, 34, {-186, 6, 0, 102, 0, -6});
  for (const std::string language : {"en", "zh-Hans"}) {
    for (const char* display : {"EPSG:4326", "EPSG:3857", "EPSG:8857", "EPSG:3031", "EPSG:32601"}) {
      SCOPED_TRACE(language + " " + display);
      send({{"op", "set_language"}, {"lang", language}});
      send({{"op", "new_project"}});
      send({{"op", "display_crs"}, {"crs", display}});
      const Reply added = send({{"op", "add_data"}, {"paths", {file.string()}}});
      ASSERT_EQ(added.value("ok", false), true) << added.dump().substr(0, 800);
      EXPECT_EQ(infoRow(added, wording("morvex.inspector.turn_cut.a7f3b2", {}, language), language),
                wording("morvex.inspector.turn_columns_under.2b97a4",
                        {{"cells", "60"}, {"total", "2,108"}, {"columns", "2"}, {"width", "62"}}, language));
      // A whole world's area cuts nothing of it: no row says it does.
      const std::optional<std::string> area = infoRow(added, wording("morvex.inspector.area_cut.4b19e7", {}, language), language);
      if (std::string_view(display) == "EPSG:4326" || std::string_view(display) == "EPSG:8857") {
        EXPECT_FALSE(area) << *area;
      }
    }
    // The form stacks what else the map holds.
    const fs::path other = writeDegrees(testFolder("turn_counted") / "other.tif", 2, 2, {15, 0.1, 0, 48, 0, -0.1});
    const std::string status = gridStatus({file, other}, "EPSG:8857", "turned", {}, language).second;
    EXPECT_NE(status.find(wording("datakit.datatools.cells_lie_under_cells_a.e1a6c3", {{"count", "60"}, {"lastPathComponent", "turned.tif"}},
                                  language)),
              std::string::npos)
        << status;
  }
  // A raster within one turn has no such row.
  const fs::path one = writeDegrees(testFolder("turn_counted") / "one.tif", 60, 30, {-180, 6, 0, 90, 0, -6});
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:4326"}});
  const Reply added = send({{"op", "add_data"}, {"paths", {one.string()}}});
  EXPECT_FALSE(infoRow(added, wording("morvex.inspector.turn_cut.a7f3b2", {}, "en")));
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
}

// Raster to grid through the host writes exactly the cells identify finds,
// for generated degree rasters past either pole in degree, world and polar
// displays: every cell but those wholly beyond the pole, each at a point
// where identify finds its value in the display wherever the display shows
// the point, and identify finds no cell the grid lacks; the status counts
// the cells left beyond the pole only when some are, in either language.
// Its file changed after the add, no cell of it is drawn or found.
KESTROW_PROPERTY(KestrowRastersHostProperty, RasterToGridWritesExactlyTheCellsIdentifyFindsPastAPole, 12, ()) {
  const bool north = *rc::gen::arbitrary<bool>();
  const int width = *rc::gen::inRange(1, 6), height = *rc::gen::inRange(1, 7);
  const int firstMeridian = *rc::gen::inRange(0, 360), span = *rc::gen::element(45, 100, 360);
  const int from = *rc::gen::element(65, 75), pastBy = *rc::gen::element(3, 9, 14, 25);
  const int display = *rc::gen::element(4326, 3857, 8857, north ? 3413 : 3031);
  const std::string language = *rc::gen::element<std::string>("en", "zh-Hans");
  // Rows from `from` towards the pole and `pastBy` beyond it, north up.
  const double top = north ? 90.0 + pastBy : -from, bottom = north ? from : -90.0 - pastBy;
  const double cellW = static_cast<double>(span) / width, cellH = (top - bottom) / height;
  RC_LOG() << std::setprecision(17) << width << " x " << height << " from " << firstMeridian << " over " << span << ", " << bottom
           << " to " << top << " in EPSG:" << display << " " << language << "\n";
  const auto value = [](int c, int r) { return 10 * r + c + 1; };
  static int caseCount = 0;
  const fs::path file = writeDegrees(testFolder("grid_past_poles") / ("case" + std::to_string(++caseCount) + ".tif"), width, height,
                                     {static_cast<double>(firstMeridian), cellW, 0, top, 0, -cellH}, value);
  const std::string name = file.stem().string(), grid = name + "_grid";
  // The cells on the Earth, by the geotransform alone.
  std::set<std::string> onTheEarth;
  std::int64_t beyond = 0;
  for (int r = 0; r < height; ++r) {
    const double rowNorth = top - cellH * r, rowSouth = top - cellH * (r + 1);
    for (int c = 0; c < width; ++c) {
      if (rowSouth >= 90 || rowNorth <= -90) {
        ++beyond;
      } else {
        onTheEarth.insert(std::to_string(value(c, r)));
      }
    }
  }
  RC_PRE(!onTheEarth.empty());
  send({{"op", "set_language"}, {"lang", language}});
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:" + std::to_string(display)}});
  const Reply added = send({{"op", "add_data"}, {"paths", {file.string()}}});
  RC_ASSERT(added.value("ok", false));
  const std::vector<fs::path> before = filesNamed(grid);
  Reply form = send({{"op", "tool"}, {"tool", "data.raster-grid"}});
  const Reply* chooser = find(nodes(form), [](const Reply& n) { return n.value("k", "") == "popup"; });
  RC_ASSERT(chooser != nullptr);
  form = act(action(chooser), indexOf(chooser, name));
  const Reply done = act(action(withID(nodes(form), "run")));
  const Reply* status = withID(nodes(done), "status");
  RC_ASSERT(status != nullptr);
  const std::string said = status->value("text", "");
  RC_LOG() << said << "\n";
  const std::string count = std::to_string(onTheEarth.size());
  const std::string made = onTheEarth.size() == 1
                               ? wording("morvex.datatoolpanel.done_feature.3b7f21", {{"lastPathComponent", grid + ".gpkg"}}, language)
                               : wording("morvex.datatoolpanel.done_features_data.eb8ce4",
                                         {{"featureCount", count}, {"lastPathComponent", grid + ".gpkg"}}, language);
  RC_ASSERT(said.rfind(made, 0) == 0);
  const std::string oneBeyond = wording("datakit.datatools.cell_lies_beyond_a_pole.2b7c90", {{"lastPathComponent", file.filename().string()}}, language);
  const std::string manyBeyond = wording("datakit.datatools.cells_lie_beyond_a_pole.8a3f61",
                                         {{"count", std::to_string(beyond)}, {"lastPathComponent", file.filename().string()}}, language);
  RC_ASSERT((said.find(beyond == 1 ? oneBeyond : manyBeyond) != std::string::npos) == (beyond > 0));
  send({{"op", "layer_visible"}, {"layer", layerID(send({{"op", "state"}}), grid)}, {"on", false}});
  // Where the display shows a place: a world's Mercator square, a polar
  // cap, every place in degrees and Equal Earth.
  const auto shows = [&](double lat) {
    if (display == 3857) return std::fabs(lat) < 85.05;
    if (display == 3413 || display == 3031) return std::fabs(lat) > 60.001;
    return true;
  };
  const double upp = display == 4326 ? 1e-5 : 1;
  const auto identifyAt = [&](double lon, double lat) {
    const auto [x, y] = display == 4326 ? std::pair{lon, lat} : displayed(lon, lat, display);
    const MapView v{x, y, upp};
    return identifiedBands(send({{"op", "identify"}, {"view", v.json()}, {"at", v.at(x, y)}}), language);
  };
  const PointFields points = pointFieldsOf(madeGrid(grid, before));
  std::set<std::string> written;
  for (const auto& [at, fields] : points) {
    const std::string v = fields.at(name);
    RC_ASSERT(written.insert(v).second);
    RC_ASSERT(std::fabs(at.first) <= 180);
    RC_ASSERT(std::fabs(at.second) < 90);
    if (!shows(at.second)) continue;
    RC_LOG() << std::setprecision(17) << "point " << at.first << ", " << at.second << " of " << v << "\n";
    RC_ASSERT(identifyAt(at.first, at.second) == std::vector<std::string>{v});
  }
  RC_ASSERT(written == onTheEarth);
  // Identify over the raster finds only the grid's cells.
  for (int j = 0; j <= 8; ++j) {
    const double lat = std::clamp(bottom + (top - bottom) * (j + 0.5) / 9, -89.9, 89.9);
    for (int i = 0; i <= 8; ++i) {
      const double lon = firstMeridian + span * (i + 0.5) / 9;
      for (const std::string& found : identifyAt(lon - 360 * std::round(lon / 360), lat)) RC_ASSERT(onTheEarth.count(found) == 1u);
    }
  }
  // The file rewritten with other cells or deleted after the add: nothing of
  // it is drawn, in its place, and identify finds none of its cells where
  // they were.
  if (const int after = *rc::gen::inRange(0, 3); after > 0) {
    RC_LOG() << (after == 1 ? "deleted" : "rewritten") << " after the add\n";
    if (after == 1) {
      fs::remove(file);
    } else {
      writeDegrees(file, width, height, {static_cast<double>(firstMeridian), cellW, 0, top, 0, -cellH}, [](int, int) { return 200; });
    }
    const Reply drawn = send({{"op", "layer_draw"}, {"layer", layerID(send({{"op", "state"}}), name)}});
    RC_ASSERT(drawn["image"].is_null());
    RC_ASSERT(drawn.contains(after == 1 ? "missing" : "changed"));
    int looked = 0;
    for (const auto& [at, fields] : points) {
      if (!shows(at.second) || ++looked > 3) continue;
      RC_ASSERT(identifyAt(at.first, at.second).empty());
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// The grid of a raster over 0–360° lies on it as a map in degrees draws it,
// within ±180°: a new user's 36 × 18 cells of 10° from 0° E gave a grid
// zoomed to [0, −90, 360, 90], found at 265° E and not at 95° W, where its
// raster is drawn and found.
TEST(KestrowRastersHostTest, TheGridOfARasterOver0To360LiesOnItsRasterAsTheMapDrawsIt) {
  const fs::path folder = testFolder("grid_of_360");
  const auto value = [](int c, int r) { return (36 * r + c) % 250 + 1; };
  const fs::path file = writeDegrees(folder / "g360.tif", 36, 18, {0, 10, 0, 90, 0, -10}, value);
  const fs::path other = writeDegrees(folder / "other.tif", 2, 2, {15, 0.1, 0, 48, 0, -0.1});
  const std::vector<fs::path> before = filesNamed("g360_grid");
  EXPECT_EQ(gridStatus({file, other}, "EPSG:4326", "g360", {}, "en").second,
            wording("morvex.datatoolpanel.done_features_data.eb8ce4", {{"featureCount", "648"}, {"lastPathComponent", "g360_grid.gpkg"}}));
  const Reply s = send({{"op", "state"}});
  const std::string gridID = layerID(s, "g360_grid"), rasterID = layerID(s, "g360");
  send({{"op", "layer_visible"}, {"layer", rasterID}, {"on", false}});
  // The 315th cell, column 27 of row 9: 260–270° E, 0–10° N, its point at
  // 95° W 5° N, where the raster is drawn.
  const Reply west = send({{"op", "identify"}, {"view", {{"cx", -95}, {"cy", 5}, {"upp", 0.01}, {"width", 100}, {"height", 100}}},
                           {"at", Reply::array({50, 50})}});
  ASSERT_TRUE(west.contains("identified")) << west.dump().substr(0, 800);
  EXPECT_EQ(west["identified"]["layer"], gridID);
  EXPECT_EQ(west["identified"]["feature"], 314);
  const Reply east = send({{"op", "identify"}, {"view", {{"cx", 265}, {"cy", 5}, {"upp", 0.01}, {"width", 100}, {"height", 100}}},
                           {"at", Reply::array({50, 50})}});
  EXPECT_FALSE(east.contains("identified")) << east.dump().substr(0, 800);
  const std::vector<Reply> zoom = effects(send({{"op", "layer_zoom"}, {"layer", gridID}}), "zoom");
  ASSERT_EQ(zoom.size(), 1u);
  EXPECT_GE(zoom[0][0].get<double>(), -180.0) << zoom[0].dump();
  EXPECT_LE(zoom[0][2].get<double>(), 180.0) << zoom[0].dump();
  // Each point lies on its cell as the raster is drawn: identify of the
  // raster there gives the point's value.
  send({{"op", "layer_visible"}, {"layer", rasterID}, {"on", true}});
  send({{"op", "layer_visible"}, {"layer", gridID}, {"on", false}});
  const PointFields points = pointFieldsOf(madeGrid("g360_grid", before));
  ASSERT_EQ(points.size(), 648u);
  std::size_t checked = 0;
  for (const auto& [at, fields] : points) {
    EXPECT_GE(at.first, -180.0);
    EXPECT_LE(at.first, 180.0);
    if (++checked % 7 != 0) continue;
    const MapView v{at.first, at.second, 0.01};
    EXPECT_EQ(identifiedBands(send({{"op", "identify"}, {"view", v.json()}, {"at", v.at(at.first, at.second)}})),
              std::vector<std::string>{fields.at("g360")})
        << at.first << ", " << at.second;
  }
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
}

// The label the sheet gives the display system, read from its "Shown in"
// row: the system's own label, then that the layer is reprojected.
std::string shownLabel(const Reply& state, const std::string& language) {
  const std::optional<std::string> shownIn = infoRow(state, wording("morvex.inspector.shown_in.e517d9", {}, language), language);
  EXPECT_TRUE(shownIn);
  const std::string reprojected = wording("morvex.inspector.reprojected.873d5a", {}, language);
  if (!shownIn || shownIn->size() < reprojected.size()) return "";
  EXPECT_EQ(shownIn->substr(shownIn->size() - reprojected.size()), reprojected) << *shownIn;
  return shownIn->substr(0, shownIn->size() - reprojected.size());
}

// The area as PROJ's own projinfo gives it, in degrees: west, south, east,
// north.
std::array<double, 4> registeredArea(const std::string& code) {
  FILE* pipe = popen(("projinfo -q -o PROJJSON '" + code + "' 2>/dev/null").c_str(), "r");
  std::string text;
  if (pipe) {
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) text.append(buf, n);
    pclose(pipe);
  }
  const Reply bbox = Reply::parse(text, nullptr, false).value("bbox", Reply::object());
  EXPECT_FALSE(bbox.empty()) << code << ": " << text.substr(0, 300);
  return {bbox.value("west_longitude", 0.0), bbox.value("south_latitude", 0.0), bbox.value("east_longitude", 0.0),
          bbox.value("north_latitude", 0.0)};
}

// A bound as the sheet names a degree: its hemisphere, none on 0° nor on
// the date line (but at the ends of a whole turn, `round`).
std::string degreesNamed(double value, bool longitude, const std::string& language, bool round = false) {
  const char* key = "morvex.importer.degrees.6f3c92";
  if (value != 0 && (round || std::fabs(value) != 180)) {
    key = longitude ? (value < 0 ? "morvex.importer.degrees_west.9e27b3" : "morvex.importer.degrees_east.4c1f8a")
                    : (value < 0 ? "morvex.importer.degrees_south.d8b041" : "morvex.importer.degrees_north.2a6d5e");
  }
  std::ostringstream d;
  d << std::fabs(value);
  return wording(key, {{"d", d.str()}}, language);
}

// The sheet's row of a raster cut at a system's area: the part shown (its
// spans of x, west to east, then south and north) and the area projinfo
// gives the system, widened by 3° for a regional one, as stated otherwise.
std::string cutRow(const std::vector<std::pair<std::string, std::string>>& spans, const std::string& south,
                   const std::string& north, const std::string& display, bool widened, const Reply& state,
                   const std::string& language) {
  const auto [west, areaSouth, east, areaNorth] = registeredArea(display);
  std::string xs;
  for (const auto& [from, to] : spans) {
    const std::string span = from + " \u2026 " + to;
    xs = xs.empty() ? span : wording("morvex.inspector.spans_and.2f8d41", {{"first", xs}, {"second", span}}, language);
  }
  return wording(widened ? "morvex.inspector.only_part_within_the_widened_area.b6e3d1"
                         : "morvex.inspector.only_part_within_the_area_as_stated.7c20e5",
                 {{"x", xs}, {"south", south}, {"north", north},
                  {"crs", shownLabel(state, language)}, {"areaWest", degreesNamed(west, true, language, east - west >= 360)},
                  {"areaEast", degreesNamed(east, true, language, east - west >= 360)},
                  {"areaSouth", degreesNamed(areaSouth, false, language)},
                  {"areaNorth", degreesNamed(areaNorth, false, language)}, {"margin", "3"}},
                 language);
}

// A raster the display system's area cuts says on its sheet which part of
// it is drawn and found, in the coordinates of its extent, as a pole's cut
// is said, in either language; one the area holds whole, or cut only at a
// pole, says nothing of it. A new user's raster over 5–25° E in UTM 33N was
// drawn only over 9–21° E with the full extent on its sheet and no word;
// then the sheet said 9 … 21 where projinfo gives the zone 12–18° E: a
// regional system is used 3° past its stated area (data just across a
// zone's border stay in view), and the row gives that area and the margin.
// Another's rasters over -186…186° said "x -186 … 186" where nothing past
// ±180° is drawn, "x -180 … 186" in UTM 1N where only 180–171° W is kept,
// and "x -186 … 186" for a world raster in PDC Mercator, whose area runs
// from 98.69° E eastwards to 68° W; UTM 1N's widened area stopped at 180°.
// The areas (projinfo): EPSG:32633 12–18° E, 0–84° N, used 3° beyond;
// EPSG:32601 180–174° W, 0–84° N, and 32660 174–180° E, used 3° beyond
// and round across 180°; EPSG:3413 north of 60° N; EPSG:3031 south of
// 60° S; EPSG:3857 its square of ±20037508.34 m (85.0511°); EPSG:3832
// 98.69° E … 68° W, 60° S … 66.67° N.
TEST(KestrowRastersHostTest, ARasterCutByTheSystemsAreaSaysWhichPartIsShown) {
  using Spans = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* name;
    int width, height;
    std::array<double, 6> transform;
    const char* display;
    // The part shown (spans, south, north), or none where the sheet has no
    // row for it.
    std::optional<std::tuple<Spans, std::string, std::string>> part;
    // The system is used 3° past the area it states (a zone's, a national
    // grid's); with no part given, the part shown is the grid's footprint
    // within that.
    bool widened = false;
  };
  const std::vector<Case> cases{
      // A new user's raster: the sheet said 9 … 21 where projinfo gives 12–18° E.
      {"mb", 4, 2, {5, 5, 0, 50, 0, -5}, "EPSG:32633", std::nullopt, true},
      {"straddle", 10, 10, {5, 2, 0, 50, 0, -1}, "EPSG:32633", std::nullopt, true},
      // West of Greenwich and south of the equator, and a conic grid.
      {"peru", 8, 6, {-90, 2, 0, 4, 0, -2}, "EPSG:32718", std::nullopt, true},
      {"france", 10, 10, {-20, 4, 0, 60, 0, -3}, "EPSG:2154", std::nullopt, true},
      {"inside", 10, 10, {13, 0.4, 0, 50, 0, -1}, "EPSG:32633", std::nullopt},
      {"degrees", 10, 10, {5, 2, 0, 50, 0, -1}, "EPSG:4326", std::nullopt},
      {"cap", 9, 6, {0, 10, 0, 80, 0, -5}, "EPSG:3413", std::tuple{Spans{{"0", "90"}}, "60", "80"}},
      {"pastpole", 4, 5, {0, 10, 0, 115, 0, -10}, "EPSG:3413", std::nullopt},
      // Web Mercator's square ends at 85.0511° (its area's 85.06° rounded).
      {"globe", 36, 18, {0, 10, 0, 90, 0, -10}, "EPSG:3857", std::tuple{Spans{{"0", "360"}}, "-85.05", "85.05"}},
      // Wider than a turn: the columns past ±180° lie under others, which
      // is the turn's row, not the area's: the area cuts by place alone.
      {"wide", 62, 30, {-186, 6, 0, 90, 0, -6}, "EPSG:3857", std::tuple{Spans{{"-186", "186"}}, "-85.05", "85.05"}},
      {"wide", 62, 30, {-186, 6, 0, 90, 0, -6}, "EPSG:8857", std::nullopt},
      {"wide", 62, 30, {-186, 6, 0, 90, 0, -6}, "EPSG:3031", std::tuple{Spans{{"-186", "186"}}, "-90", "-60"}},
      // A zone beside 180°, widened round across it: 183–180° W are 177–180° E.
      {"wide", 62, 30, {-186, 6, 0, 90, 0, -6}, "EPSG:32601", std::tuple{Spans{{"-183", "-171"}, {"177", "186"}}, "-3", "87"}, true},
      {"wide", 62, 30, {-186, 6, 0, 90, 0, -6}, "EPSG:32660", std::tuple{Spans{{"-186", "-177"}, {"171", "183"}}, "-3", "87"}, true},
      // An area across 180°, not widened.
      {"world", 36, 18, {-180, 10, 0, 90, 0, -10}, "EPSG:3832", std::tuple{Spans{{"-180", "-68"}, {"98.69", "180"}}, "-60", "66.67"}},
  };
  // A number as the sheet writes it.
  const auto sheetNumber = [](double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", v);
    return std::string(text);
  };
  const fs::path folder = testFolder("cut_by_the_area");
  for (const std::string language : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", language}});
    for (const Case& c : cases) {
      SCOPED_TRACE(language + " " + c.name + " " + c.display);
      send({{"op", "new_project"}});
      ASSERT_TRUE(alerts(send({{"op", "display_crs"}, {"crs", c.display}})).empty());
      const fs::path file = writeDegrees(folder / (std::string(c.name) + ".tif"), c.width, c.height, c.transform);
      const Reply added = send({{"op", "add_data"}, {"paths", {file.string()}}});
      ASSERT_EQ(added.value("ok", false), true) << added.dump().substr(0, 800);
      const std::optional<std::string> said = infoRow(added, wording("morvex.inspector.area_cut.4b19e7", {}, language), language);
      if (c.widened && !c.part) {
        const auto [west, south, east, north] = registeredArea(c.display);
        const auto& g = c.transform;
        EXPECT_EQ(said, cutRow({{sheetNumber(std::max(g[0], west - 3)), sheetNumber(std::min(g[0] + g[1] * c.width, east + 3))}},
                               sheetNumber(std::max(g[3] + g[5] * c.height, south - 3)), sheetNumber(std::min(g[3], north + 3)),
                               c.display, true, added, language));
        continue;
      }
      if (!c.part) {
        EXPECT_FALSE(said) << *said;
        continue;
      }
      const auto& [spans, south, north] = *c.part;
      EXPECT_EQ(said, cutRow(spans, south, north, c.display, c.widened, added, language));
    }
  }
  // What is said is what is found: the straddling raster's cells at 20.9°
  // E and not at 21.1° E (cs2cs of 45° N in UTM 33N); the wide raster's at
  // 178.5° E in UTM 1N (the zone widened across 180°) and at 178.5° W in
  // 60N, not at 175° E or 174° W; the world's in PDC Mercator at 100° E
  // and 69° W, not at 97° E, 0° or 66° W.
  send({{"op", "set_language"}, {"lang", "en"}});
  const std::vector<std::tuple<const char*, int, std::vector<std::tuple<double, double, bool>>>> found{
      {"straddle", 32633, {{20.9, 45, true}, {21.1, 45, false}, {9.1, 45, true}, {8.9, 45, false}}},
      {"wide", 32601, {{178.5, 45, true}, {-172, 45, true}, {175, 45, false}, {-170, 45, false}}},
      {"wide", 32660, {{-178.5, 45, true}, {172, 45, true}, {-175, 45, false}, {170, 45, false}}},
      {"world", 3832, {{100, 10, true}, {-69, 10, true}, {97, 10, false}, {0, 10, false}, {-66, 10, false}}},
  };
  for (const auto& [name, epsg, points] : found) {
    send({{"op", "new_project"}});
    send({{"op", "display_crs"}, {"crs", "EPSG:" + std::to_string(epsg)}});
    send({{"op", "add_data"}, {"paths", {(folder / (std::string(name) + ".tif")).string()}}});
    for (const auto& [lon, lat, shown] : points) {
      const auto [x, y] = displayed(lon, lat, epsg);
      const MapView v{x, y, 1};
      EXPECT_EQ(identifiedBands(send({{"op", "identify"}, {"view", v.json()}, {"at", v.at(x, y)}})).size(), shown ? 1u : 0u)
          << name << " " << epsg << " " << lon;
    }
  }
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
}

// A turned raster's area row gives the range that bounds its part, and
// says so, in either language: its spans and band are no outline, as a
// turned grid's part within a cap is no box of its own x and y. A grid of
// 10 × 8 cells turned (x = 2c + 0.5r, y = 70 + 0.3c − 2r) cut at 60° N
// in EPSG:3413: its corners (0, 70) and (20, 73) inside, its west and east
// edges meet 60° N at 2.5° and 23.25° E, so the part lies within x 0 …
// 23.25, y 60 … 73. What is said is what is found: identify gives the
// value gdallocationinfo reads at places of the part, nothing south of
// 60° N where GDAL still finds a cell, nor off the grid.
TEST(KestrowRastersHostTest, ATurnedRastersAreaRowBoundsWhatIdentifyFinds) {
  const fs::path file = writeDegrees(testFolder("turned_cut") / "turned.tif", 10, 8, {0, 2, 0.5, 70, 0.3, -2},
                                     [](int c, int r) { return 1 + c + 10 * r; });
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    send({{"op", "new_project"}});
    send({{"op", "display_crs"}, {"crs", "EPSG:3413"}});
    const Reply added = send({{"op", "add_data"}, {"paths", {file.string()}}});
    ASSERT_EQ(added.value("ok", false), true) << added.dump().substr(0, 800);
    const auto [west, areaSouth, east, areaNorth] = registeredArea("EPSG:3413");
    const bool round = east - west >= 360;
    EXPECT_EQ(infoRow(added, wording("morvex.inspector.area_cut.4b19e7", {}, language), language),
              wording("morvex.inspector.part_within_the_area_as_stated_bounded.b4c07e",
                      {{"x", "0 \u2026 23.25"}, {"south", "60"}, {"north", "73"}, {"crs", shownLabel(added, language)},
                       {"areaWest", degreesNamed(west, true, language, round)}, {"areaEast", degreesNamed(east, true, language, round)},
                       {"areaSouth", degreesNamed(areaSouth, false, language)}, {"areaNorth", degreesNamed(areaNorth, false, language)},
                       {"margin", "3"}},
                      language));
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  // Places of the part, and beside it: (lon, lat, shown).
  const std::vector<std::tuple<double, double, bool>> places{
      {12, 65, true}, {3, 66, true}, {19, 71, true}, {22.5, 61, true}, {10, 60.5, true},
      {3.5, 58, false}, {12, 59, false}, {22, 59.5, false}, {-1, 65, false}, {25, 65, false}};
  for (const auto& [lon, lat, shown] : places) {
    SCOPED_TRACE(::testing::Message() << lon << ", " << lat);
    const ProgramRun gdal = runProgram({"/usr/bin/gdallocationinfo", "-valonly", "-wgs84", file.string(), std::to_string(lon),
                                        std::to_string(lat)});
    ASSERT_EQ(gdal.status, 0);
    std::string value = gdal.out;
    while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.pop_back();
    // South of 60° N the grid still holds the place: GDAL finds a cell.
    if (lat < 60 && lon > 0 && lon < 24) {
      EXPECT_FALSE(value.empty());
    }
    const auto [x, y] = displayed(lon, lat, 3413);
    const MapView v{x, y, 1};
    const std::vector<std::string> found = identifiedBands(send({{"op", "identify"}, {"view", v.json()}, {"at", v.at(x, y)}}));
    if (shown) {
      EXPECT_EQ(found, std::vector<std::string>{value});
    } else {
      EXPECT_TRUE(found.empty()) << found.front();
    }
  }
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
}

// The sheet names a band and its categories as identify does, in either
// language: a new user's bands elevation_dm and landcover were "band 1" and
// "band 2" on the sheet, the categorical one given as "0 … 2" without its
// classes, while identify, the legend and the grid named them.
TEST(KestrowRastersHostTest, TheSheetNamesBandsAndCategoriesAsIdentifyDoes) {
  const fs::path folder = testFolder("named_bands");
  GDALAllRegister();
  const auto write = [&](const fs::path& file, int bands, bool named) {
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), file.c_str(), 3, 2, bands, GDT_Byte, nullptr);
    EXPECT_NE(ds, nullptr);
    georeference(ds, {340000, 100, 0, 600000, 0, -100});
    const std::uint8_t heights[6] = {12, 40, 33, 20, 27, 58}, cover[6] = {0, 1, 2, 1, 1, 0};
    for (int b = 1; b <= bands; ++b) {
      GDALRasterBandH band = GDALGetRasterBand(ds, b);
      const bool categorical = b == bands;
      EXPECT_EQ(GDALRasterIO(band, GF_Write, 0, 0, 3, 2, const_cast<std::uint8_t*>(categorical ? cover : heights), 3, 2, GDT_Byte, 0, 0),
                CE_None);
      if (named) GDALSetDescription(band, categorical ? "landcover" : "elevation_dm");
      if (categorical) {
        const char* names[] = {"water", "forest", "crop", nullptr};
        GDALSetRasterCategoryNames(band, const_cast<char**>(names));
      }
      GDALSetRasterNoDataValue(band, 255);
    }
    GDALClose(ds);
    return file;
  };
  const fs::path named = write(folder / "named.tif", 2, true), numbered = write(folder / "numbered.tif", 2, false),
                 single = write(folder / "single.tif", 1, false);
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
  const std::string classes = "0 water\n1 forest\n2 crop";
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    const auto row = [&](const Reply& state, const char* key, const std::vector<std::pair<std::string, std::string>>& arguments) {
      return infoRow(state, wording(key, arguments, language), language);
    };
    Reply s = send({{"op", "add_data"}, {"paths", {named.string()}}});
    ASSERT_EQ(s.value("ok", false), true) << s.dump().substr(0, 800);
    EXPECT_EQ(row(s, "morvex.inspector.min_max_named.7d2e5b", {{"band", "elevation_dm"}}), "12 \u2026 58");
    EXPECT_EQ(row(s, "morvex.inspector.min_max_named.7d2e5b", {{"band", "landcover"}}), "0 \u2026 2");
    EXPECT_EQ(row(s, "morvex.inspector.categories_named.0c6e2a", {{"band", "landcover"}}), classes);
    EXPECT_FALSE(row(s, "morvex.inspector.categories_named.0c6e2a", {{"band", "elevation_dm"}}));
    EXPECT_EQ(row(s, "morvex.inspector.no_data_value_named.2f8a1c", {{"band", "landcover"}}), "255");
    EXPECT_FALSE(row(s, "morvex.inspector.min_max_band.61f0a2", {{"b", "1"}}));
    // Identify names the bands so, the second by its class.
    const MapView v{340150, 599950, 1};
    const Reply identified = send({{"op", "identify"}, {"view", v.json()}, {"at", v.at(340150, 599950)}});
    for (const auto& [band, value] : {std::pair{"elevation_dm", "40"}, std::pair{"landcover", "forest"}}) {
      const Reply* shown = find(identified["inspector"]["nodes"], [&](const Reply& n) {
        return n.value("k", "") == "row" && n.contains("items") && n["items"].size() == 2 && n["items"][0].value("text", "") == band;
      });
      ASSERT_NE(shown, nullptr) << identified["inspector"].dump().substr(0, 2000);
      EXPECT_EQ((*shown)["items"][1].value("text", ""), value);
    }
    // Bands without a description keep their numbers, as identify gives them.
    s = send({{"op", "add_data"}, {"paths", {numbered.string()}}});
    EXPECT_EQ(row(s, "morvex.inspector.min_max_band.61f0a2", {{"b", "1"}}), "12 \u2026 58");
    EXPECT_EQ(row(s, "morvex.inspector.categories_band.b3d1f8", {{"b", "2"}}), classes);
    EXPECT_EQ(row(s, "morvex.inspector.no_data_value_band.52c9e4", {{"b", "2"}}), "255");
    // One band: its categories under the sheet's own range.
    s = send({{"op", "add_data"}, {"paths", {single.string()}}});
    EXPECT_EQ(row(s, "morvex.inspector.categories.5e07b2", {}), classes);
    send({{"op", "new_project"}});
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
}

// A band's description and its categories' names are the file's own text:
// a line break or a mark that turns the text round in them is shown by its
// sign on the sheet and in identify, as a layer's name is, never breaking
// or turning the row.
TEST(KestrowRastersHostTest, ABandsOwnNamesAreShownByTheirSignsOnTheSheetAndInIdentify) {
  const fs::path file = testFolder("band_marks") / "marked.tif";
  GDALAllRegister();
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), file.c_str(), 3, 2, 1, GDT_Byte, nullptr);
  ASSERT_NE(ds, nullptr);
  georeference(ds, {340000, 100, 0, 600000, 0, -100});
  GDALRasterBandH band = GDALGetRasterBand(ds, 1);
  const std::uint8_t cover[6] = {0, 1, 0, 1, 1, 0};
  ASSERT_EQ(GDALRasterIO(band, GF_Write, 0, 0, 3, 2, const_cast<std::uint8_t*>(cover), 3, 2, GDT_Byte, 0, 0), CE_None);
  GDALSetDescription(band, "land\ncover\u202E");
  const char* names[] = {"wa\nter", "for\u202Eest", nullptr};
  GDALSetRasterCategoryNames(band, const_cast<char**>(names));
  GDALClose(ds);
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
  const Reply s = send({{"op", "add_data"}, {"paths", {file.string()}}});
  ASSERT_EQ(s.value("ok", false), true) << s.dump().substr(0, 800);
  const Reply* tab = withID(nodes(s), "inspector-tab");
  ASSERT_NE(tab, nullptr);
  const Reply info = act(action(tab), indexOf(tab, wording("morvex.inspector.info.a2cd8d", {}, "en")));
  const MapView v{340150, 599950, 1};
  const Reply identified = send({{"op", "identify"}, {"view", v.json()}, {"at", v.at(340150, 599950)}});
  for (const Reply* said : {&info, &identified}) {
    const std::string shown = (*said)["inspector"].dump();
    // As JSON writes them: a raw line break is "\\n", the turning mark
    // itself.
    EXPECT_EQ(shown.find("land\\ncover"), std::string::npos) << shown.substr(0, 2000);
    EXPECT_EQ(shown.find("\u202E"), std::string::npos) << shown.substr(0, 2000);
    EXPECT_EQ(shown.find("wa\\nter"), std::string::npos) << shown.substr(0, 2000);
  }
  EXPECT_NE(identified["inspector"].dump().find("for"), std::string::npos);
  send({{"op", "new_project"}});
}

// A raster the display system shows nothing of is stretched over nothing,
// and both its sheet and its style say so, in either language: a new user's
// polar raster in EPSG:3413 drew nothing while its style said "Stretched
// over 2 … 97 of the display grid".
TEST(KestrowRastersHostTest, AStretchOfARasterNothingOfWhichIsDrawnSaysSo) {
  // South of 60° S in EPSG:3031, none of it in EPSG:3413's cap.
  const fs::path file = writeDegrees(testFolder("stretch_of_nothing") / "ant.tif", 10, 10, {-3e6, 6e5, 0, 3e6, 0, -6e5},
                                     [](int c, int r) { return 2 + c + 10 * r; }, 3031);
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    const Reply added = addedUndrawn(file, "EPSG:3413", language);
    const std::optional<std::string> stretch = infoRow(added, wording("morvex.inspector.stretch.d2b513", {}, language), language);
    ASSERT_TRUE(stretch);
    const std::string pattern = wording("morvex.inspector.stretch_none_drawn.6a2f19", {{"crs", "\x01"}}, language);
    const std::string head = pattern.substr(0, pattern.find('\x01'));
    ASSERT_EQ(stretch->rfind(head, 0), 0u) << *stretch;
    ASSERT_GE(stretch->size(), pattern.size());
    const std::string label = stretch->substr(head.size(), stretch->size() - (pattern.size() - 1));
    EXPECT_NE(label.find("3413"), std::string::npos) << *stretch;
    EXPECT_EQ(*stretch, wording("morvex.inspector.stretch_none_drawn.6a2f19", {{"crs", label}}, language));
    const Reply* tab = withID(nodes(added), "inspector-tab");
    ASSERT_NE(tab, nullptr);
    const Reply style = act(action(tab), indexOf(tab, wording("morvex.inspector.style.69a420", {}, language)));
    const std::string note = wording("morvex.styleeditor.nothing_drawn_nothing_stretched.e41c7a", {{"crs", label}}, language);
    EXPECT_NE(find(nodes(style), [&](const Reply& n) { return n.value("text", "") == note; }), nullptr)
        << nodes(style).dump().substr(0, 3000);
    const std::string stretched = wording("morvex.styleeditor.stretched_over_the_display_grid.95cde8", {{"lo", "\x01"}}, language);
    const std::string stretchedHead = stretched.substr(0, stretched.find('\x01'));
    EXPECT_EQ(find(nodes(style), [&](const Reply& n) { return n.value("text", "").rfind(stretchedHead, 0) == 0; }), nullptr);
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
}


// Whether the identify panel of `reply` shows `text`.
bool panelShows(const Reply& reply, const std::string& text) {
  return reply.contains("inspector") && reply["inspector"].dump().find(text) != std::string::npos;
}

// Whether the panel gives a stretch of any ends ("Stretched over … of the
// display grid."), told by the words around the ends.
bool saysStretched(const Reply& reply, const std::string& language) {
  const std::string said = wording("morvex.styleeditor.stretched_over_the_display_grid.95cde8", {{"lo", "\x01"}, {"hi", "\x01"}}, language);
  const std::string before = said.substr(0, said.find('\x01')), after = said.substr(said.rfind('\x01') + 1);
  bool found = false;
  find(nodes(reply), [&](const Reply& n) {
    const std::string text = n.value("text", "");
    found = found || (text.starts_with(before) && text.ends_with(after));
    return false;
  });
  return found;
}

// A 4 × 3 grid of 1 … 12 in degrees written as `file`, its bytes kept
// beside it as "kept.bytes", added alone to a new project shown in
// EPSG:4326 in `language`: the layer's id, empty where the add failed.
std::string smallGridAdded(const fs::path& file, const std::string& language) {
  writeDegrees(file, 4, 3, {10, 1, 0, 5, 0, -1}, [](int c, int r) { return 1 + 4 * r + c; });
  fs::copy_file(file, file.parent_path() / "kept.bytes");
  send({{"op", "set_language"}, {"lang", language}});
  send({{"op", "new_project"}});
  EXPECT_TRUE(alerts(send({{"op", "display_crs"}, {"crs", "EPSG:4326"}})).empty());
  const Reply added = send({{"op", "add_data"}, {"paths", {file.string()}}});
  EXPECT_EQ(added.value("ok", false), true) << added.dump().substr(0, 800);
  return added.value("ok", false) ? layerID(added, file.stem().string()) : std::string();
}

// A new user's raster replaced by another one with gdal_translate, or
// deleted, after it was added: it was still drawn with its old cells while
// identify refused each of them, the panel said "No feature here", the
// deleted file's text lacked the remedy the drawing gave, and the sheet
// still gave the old range and stretch. Now nothing of it is drawn, in its
// place; identify, its panel, the drawing and the sheet say the one reason;
// the file put back as it was brings everything back.
TEST(KestrowRastersHostTest, ARasterWhoseFileChangedOrWentIsNotDrawnAndEveryPlaceSaysWhy) {
  const fs::path folder = testFolder("changed_after_the_add");
  const fs::path other = writeDegrees(folder / "m0.tif", 4, 3, {0, 1, 0, 3, 0, -1}, [](int c, int r) { return 100 + 4 * r + c; });
  for (const std::string language : {"en", "zh-Hans"}) {
    for (const bool removed : {false, true}) {
      SCOPED_TRACE(language + (removed ? " removed" : " replaced"));
      const fs::path own = testFolder("changed_after_the_add/" + language + (removed ? "_removed" : "_replaced"));
      const fs::path file = own / "eq.tif", kept = own / "kept.bytes";
      const std::string id = smallGridAdded(file, language);
      ASSERT_FALSE(id.empty());
      const MapView view{10.5, 4.5, 1e-4, 10, 10};
      const auto identify = [&] { return send({{"op", "identify"}, {"view", view.json()}, {"at", view.at(10.5, 4.5)}}); };
      ASSERT_EQ(identifiedBands(identify(), language), std::vector<std::string>{"1"});
      const Reply before = send({{"op", "layer_draw"}, {"layer", id}});
      ASSERT_TRUE(before["image"].is_string());
      const std::string range = wording("morvex.inspector.min_max.c20ab2", {}, language);
      const std::string stretch = wording("morvex.inspector.stretch.d2b513", {}, language);
      const std::string fileNow = wording("morvex.inspector.file_now.a71c3e", {}, language);
      ASSERT_TRUE(infoRow(send({{"op", "select_layer"}, {"layer", id}}), range, language).has_value());

      if (removed) {
        fs::remove(file);
      } else {
        ASSERT_EQ(runProgram({"/usr/bin/gdal_translate", "-q", "-a_srs", "EPSG:4326", "-a_ullr", "10", "5", "14", "2",
                              other.string(), file.string()})
                      .status,
                  0);
      }
      // The one reason, whole: a file gone with how to bring the layer back.
      const std::string why = removed ? wording("datakit.sourceidentity.file_not_found_put_it_back.5c2e81", {{"path", file.string()}}, language)
                                      : wording("datakit.sourceidentity.since_added_nothing_drawn_added.d6c038",
                                                {{"file", "eq.tif"}, {"layer", "eq"}}, language);
      // As a panel shows a path: by the file's name.
      const std::string shown =
          removed ? wording("datakit.sourceidentity.file_not_found_put_it_back.5c2e81", {{"path", "eq.tif"}}, language) : why;
      const Reply identified = identify();
      const std::vector<Reply> told = alerts(identified);
      ASSERT_EQ(told.size(), 1u) << identified.dump().substr(0, 1500);
      EXPECT_EQ(told[0].value("text", ""), shown);
      EXPECT_TRUE(identifiedBands(identified, language).empty());
      EXPECT_TRUE(panelShows(identified, shown)) << identified["inspector"].dump();
      EXPECT_FALSE(panelShows(identified, wording("morvex.inspector.no_feature_here_click_a.3922d2", {}, language)));

      const Reply drawn = send({{"op", "layer_draw"}, {"layer", id}});
      EXPECT_TRUE(drawn["image"].is_null()) << drawn.dump().substr(0, 300);
      EXPECT_EQ(drawn["extent"], before["extent"]);
      // In the alert's words: a panel's, the file by its name.
      EXPECT_EQ(drawn.value(removed ? "missing" : "changed", ""), shown);
      ASSERT_EQ(alerts(drawn).size(), 1u);
      EXPECT_EQ(alerts(drawn)[0].value("text", ""), shown);

      // The Style tab gives no stretch of bytes the file no longer holds:
      // it says what the drawing shows, nothing, and why.
      const Reply styled = styleTab(send({{"op", "select_layer"}, {"layer", id}}), language);
      EXPECT_FALSE(saysStretched(styled, language)) << styled["inspector"].dump().substr(0, 1500);
      EXPECT_TRUE(panelShows(styled, wording("morvex.styleeditor.nothing_drawn_file_changed.2d7e94", {{"why", shown}}, language)))
          << styled["inspector"].dump().substr(0, 1500);
      const Reply selected = send({{"op", "select_layer"}, {"layer", id}});
      EXPECT_EQ(infoRow(selected, fileNow, language), shown);
      EXPECT_EQ(infoRow(selected, range, language), std::nullopt);
      EXPECT_EQ(infoRow(selected, stretch, language), std::nullopt);
      // The size and extent kept are the layer's as read, said so beside
      // them: the file now holds 4 × 3 other cells, or nothing.
      const std::string asRead = "\n" + wording("morvex.inspector.as_read_when_added.e4a7d3", {}, language);
      EXPECT_EQ(infoRow(selected, wording("morvex.inspector.size.f43ef0", {}, language), language), "4 \u00d7 3" + asRead);
      EXPECT_TRUE(infoRow(selected, wording("morvex.datatoolpanel.extent.a428bb", {}, language), language).value_or("").ends_with(asRead));

      // The file as it was: drawn, found and described as before.
      fs::copy_file(kept, file, fs::copy_options::overwrite_existing);
      EXPECT_EQ(send({{"op", "layer_draw"}, {"layer", id}})["image"], before["image"]);
      EXPECT_EQ(identifiedBands(identify(), language), std::vector<std::string>{"1"});
      const Reply back = send({{"op", "select_layer"}, {"layer", id}});
      EXPECT_EQ(infoRow(back, fileNow, language), std::nullopt);
      EXPECT_TRUE(infoRow(back, range, language).has_value());
      EXPECT_EQ(infoRow(back, wording("morvex.inspector.size.f43ef0", {}, language), language), "4 \u00d7 3");
      EXPECT_TRUE(saysStretched(styleTab(back, language), language));
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
}

// A new user's raster replaced with gdal_translate, deleted and put back
// after it was added: the drawing key in `state` stayed as it was at the add
// throughout, so a host drawing again only when the key changes kept the
// old picture, then the empty one once the file was back. The key follows
// what `layer_draw` gives: it moves with each of those, stays over replies
// where nothing happened, and a file touched with its bytes kept is the
// same drawing under the same key.
TEST(KestrowRastersHostTest, ARastersDrawingKeyMovesWhenItsFileChangesGoesOrComesBack) {
  const fs::path folder = testFolder("key_follows_the_file");
  const fs::path other = writeDegrees(folder / "other.tif", 6, 4, {0, 1, 0, 4, 0, -1}, [](int c, int r) { return 500 + 6 * r + c; });
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    const fs::path own = testFolder("key_follows_the_file/" + language);
    const fs::path file = own / "k.tif", kept = own / "kept.bytes";
    const std::string id = smallGridAdded(file, language);
    ASSERT_FALSE(id.empty());
    const auto key = [&] {
      for (const Reply& l : send({{"op", "state"}}).value("layers", Reply::array()))
        if (l.value("id", "") == id) return l.value("key", "");
      ADD_FAILURE() << "no layer " << id;
      return std::string();
    };
    const auto draw = [&] { return send({{"op", "layer_draw"}, {"layer", id}}); };
    const std::string sound = key();
    ASSERT_TRUE(draw()["image"].is_string());
    EXPECT_EQ(key(), sound);

    ASSERT_EQ(runProgram({"/usr/bin/gdal_translate", "-q", "-a_srs", "EPSG:4326", "-a_ullr", "10", "5", "16", "1",
                          other.string(), file.string()})
                  .status,
              0);
    const std::string changed = key();
    EXPECT_NE(changed, sound);
    const Reply drawnChanged = draw();
    EXPECT_TRUE(drawnChanged["image"].is_null());
    EXPECT_EQ(drawnChanged.value("changed", ""),
              wording("datakit.sourceidentity.since_added_nothing_drawn_added.d6c038", {{"file", "k.tif"}, {"layer", "k"}}, language));
    EXPECT_EQ(drawnChanged.value("key", ""), changed);
    EXPECT_EQ(key(), changed);

    fs::remove(file);
    const Reply stateGone = send({{"op", "state"}});
    const std::string gone = key();
    EXPECT_NE(gone, changed);
    EXPECT_NE(gone, sound);
    const Reply drawnGone = draw();
    EXPECT_TRUE(drawnGone["image"].is_null());
    EXPECT_EQ(drawnGone.value("missing", ""),
              wording("datakit.sourceidentity.file_not_found_put_it_back.5c2e81", {{"path", "k.tif"}}, language));
    // Still a layer of the map, saved as one: the list of layers a project
    // could not open does not hold it as well.
    EXPECT_TRUE(stateGone.value("missingLayers", Reply::array()).empty());

    fs::copy_file(kept, file);
    const std::string back = key();
    EXPECT_NE(back, gone);
    EXPECT_EQ(back, sound);
    EXPECT_TRUE(draw()["image"].is_string());

    // Bytes kept, time moved: the same drawing.
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::hours(1));
    EXPECT_EQ(key(), sound);
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
}

// A new user's raster of 20 × 10 cells saved in a project, then overwritten
// with one of 40 × 30 before the project was opened again: the reopen's
// alert and the sheet's "File now" said "the layer shows what the file holds
// now" while the drawing gave no image, and the Style tab still said
// "Stretched over …". Each text of the layer now says what the drawing
// shows, nothing until it is reloaded, with how; the sheet's size is said
// to be the file's as the project opened it.
TEST(KestrowRastersHostTest, AReopenedRasterWhoseFileChangedIsSaidUndrawnWhereverItIsSpokenOf) {
  const fs::path folder = testFolder("reopened_changed_raster");
  const fs::path other = folder / "other.tif";
  ASSERT_EQ(runProgram({"/usr/bin/gdal_create", "-q", "-of", "GTiff", "-outsize", "40", "30", "-bands", "1", "-burn", "77",
                        "-a_srs", "EPSG:4326", "-a_ullr", "0", "10", "20", "0", other.string()})
                .status,
            0);
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    const fs::path file = folder / language / "s1b.tif", bundle = folder / language / "s1b.kestrow";
    fs::create_directories(file.parent_path());
    ASSERT_EQ(runProgram({"/usr/bin/gdal_create", "-q", "-of", "GTiff", "-outsize", "20", "10", "-bands", "1", "-burn", "5",
                          "-a_srs", "EPSG:4326", "-a_ullr", "0", "10", "20", "0", file.string()})
                  .status,
              0);
    send({{"op", "set_language"}, {"lang", language}});
    send({{"op", "new_project"}});
    ASSERT_TRUE(alerts(send({{"op", "display_crs"}, {"crs", "EPSG:4326"}})).empty());
    ASSERT_EQ(send({{"op", "add_data"}, {"paths", {file.string()}}}).value("ok", false), true);
    ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
    send({{"op", "new_project"}});
    ASSERT_EQ(runProgram({"/usr/bin/gdal_translate", "-q", other.string(), file.string()}).status, 0);

    const Reply opened = send({{"op", "open_project"}, {"path", bundle.string()}});
    const std::string said =
        wording("datakit.sourceidentity.since_added_nothing_drawn_added.d6c038", {{"file", "s1b.tif"}, {"layer", "s1b"}}, language);
    EXPECT_NE(opened.dump().find(said), std::string::npos) << opened["effects"].dump().substr(0, 1500);
    EXPECT_EQ(opened.dump().find(wording("datakit.sourceidentity.since_added_not_what_it_held.7b52e9",
                                         {{"file", "s1b.tif"}, {"layer", "s1b"}}, language)),
              std::string::npos);
    const std::string id = layerID(opened, "s1b");
    ASSERT_FALSE(id.empty());
    const Reply drawn = send({{"op", "layer_draw"}, {"layer", id}});
    EXPECT_TRUE(drawn["image"].is_null()) << drawn.dump().substr(0, 300);
    EXPECT_EQ(drawn.value("changed", ""), said);

    const Reply styled = styleTab(send({{"op", "select_layer"}, {"layer", id}}), language);
    EXPECT_FALSE(saysStretched(styled, language)) << styled["inspector"].dump().substr(0, 1500);
    EXPECT_TRUE(panelShows(styled, wording("morvex.styleeditor.nothing_drawn_file_changed.2d7e94", {{"why", said}}, language)));
    const Reply selected = send({{"op", "select_layer"}, {"layer", id}});
    EXPECT_EQ(infoRow(selected, wording("morvex.inspector.file_now.a71c3e", {}, language), language), said);
    // Read afresh by the reopen: the file's size then, said to be so.
    EXPECT_EQ(infoRow(selected, wording("morvex.inspector.size.f43ef0", {}, language), language),
              "40 \u00d7 30\n" + wording("morvex.inspector.as_read_when_opened.8c2f51", {}, language));
    EXPECT_EQ(infoRow(selected, wording("morvex.inspector.stretch.d2b513", {}, language), language), std::nullopt);

    // Reloaded as the text says: drawn, stretched and described as the file is.
    send({{"op", "layer_remove"}, {"layer", id}});
    const std::string again = layerID(send({{"op", "add_data"}, {"paths", {file.string()}}}), "s1b");
    ASSERT_FALSE(again.empty());
    EXPECT_TRUE(send({{"op", "layer_draw"}, {"layer", again}})["image"].is_string());
    const Reply reloaded = send({{"op", "select_layer"}, {"layer", again}});
    EXPECT_EQ(infoRow(reloaded, wording("morvex.inspector.size.f43ef0", {}, language), language), "40 \u00d7 30");
    EXPECT_TRUE(saysStretched(styleTab(reloaded, language), language));
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
}

// Two rasters side by side, the first overwritten after the add: identify
// alerted for it wherever the user pointed, on the second raster's cells
// and on empty map too. A changed raster is said only where the user
// points at it; elsewhere the cell there, or nothing, is found.
TEST(KestrowRastersHostTest, IdentifySaysAChangedRasterOnlyWhereItsCellsAre) {
  const fs::path folder = testFolder("identify_where_changed");
  const fs::path other = writeDegrees(folder / "other.tif", 4, 3, {0, 1, 0, 3, 0, -1}, [](int c, int r) { return 100 + 4 * r + c; });
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    const fs::path changed = folder / language / "west.tif", sound = folder / language / "east.tif";
    fs::create_directories(changed.parent_path());
    writeDegrees(changed, 4, 3, {10, 1, 0, 5, 0, -1}, [](int c, int r) { return 1 + 4 * r + c; });
    writeDegrees(sound, 4, 3, {20, 1, 0, 5, 0, -1}, [](int c, int r) { return 50 + 4 * r + c; });
    send({{"op", "set_language"}, {"lang", language}});
    send({{"op", "new_project"}});
    ASSERT_TRUE(alerts(send({{"op", "display_crs"}, {"crs", "EPSG:4326"}})).empty());
    // Whichever of the two identify asks first, the other is asked where
    // the first has no cell.
    ASSERT_EQ(send({{"op", "add_data"}, {"paths", {sound.string()}}}).value("ok", false), true);
    ASSERT_EQ(send({{"op", "add_data"}, {"paths", {changed.string()}}}).value("ok", false), true);
    ASSERT_EQ(runProgram({"/usr/bin/gdal_translate", "-q", "-a_srs", "EPSG:4326", "-a_ullr", "10", "5", "14", "2",
                          other.string(), changed.string()})
                  .status,
              0);
    const auto identify = [&](double x) {
      const MapView view{x, 4.5, 1e-4, 10, 10};
      return send({{"op", "identify"}, {"view", view.json()}, {"at", view.at(x, 4.5)}});
    };
    const Reply onSound = identify(20.5);
    EXPECT_TRUE(alerts(onSound).empty()) << onSound["effects"].dump();
    EXPECT_EQ(identifiedBands(onSound, language), std::vector<std::string>{"50"});
    const Reply onNothing = identify(30.5);
    EXPECT_TRUE(alerts(onNothing).empty()) << onNothing["effects"].dump();
    EXPECT_TRUE(panelShows(onNothing, wording("morvex.inspector.no_feature_here_click_a.3922d2", {}, language)));
    const Reply onChanged = identify(10.5);
    ASSERT_EQ(alerts(onChanged).size(), 1u) << onChanged["effects"].dump();
    EXPECT_EQ(alerts(onChanged)[0].value("text", ""),
              wording("datakit.sourceidentity.since_added_nothing_drawn_added.d6c038", {{"file", "west.tif"}, {"layer", "west"}},
                      language));
    EXPECT_TRUE(identifiedBands(onChanged, language).empty());
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
}

// Two rasters "grid.tif" in two folders, one replaced and the other deleted
// after they were added: every alert of the session (the drawing, identify,
// Raster to grid, a change of the display's system) names each by its
// whole path and titles it as the choosers do, so the user knows which of
// the two it means.
TEST(KestrowRastersHostTest, AlertsOfAChangedOrGoneRasterTellSameNamedLayersApartByTheirPaths) {
  const fs::path folder = testFolder("same_named_changed");
  const fs::path other = writeDegrees(folder / "other.tif", 4, 3, {0, 1, 0, 3, 0, -1}, [](int c, int r) { return 100 + 4 * r + c; });
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    const fs::path replaced = folder / language / "f2" / "grid.tif", deleted = folder / language / "g2" / "grid.tif";
    for (const fs::path& file : {replaced, deleted}) fs::create_directories(file.parent_path());
    writeDegrees(replaced, 4, 3, {10, 1, 0, 5, 0, -1}, [](int c, int r) { return 1 + 4 * r + c; });
    writeDegrees(deleted, 4, 3, {20, 1, 0, 5, 0, -1}, [](int c, int r) { return 50 + 4 * r + c; });
    send({{"op", "set_language"}, {"lang", language}});
    send({{"op", "new_project"}});
    ASSERT_TRUE(alerts(send({{"op", "display_crs"}, {"crs", "EPSG:4326"}})).empty());
    const std::string first = layerID(send({{"op", "add_data"}, {"paths", {replaced.string()}}}), "grid");
    std::string second;
    for (const Reply& l : send({{"op", "add_data"}, {"paths", {deleted.string()}}}).value("layers", Reply::array())) {
      if (l.value("name", "") == "grid" && l.value("id", "") != first) second = l.value("id", "");
    }
    ASSERT_FALSE(second.empty());
    // One of them changed at a time, pointed at where its cells are.
    const fs::path kept = replaced.string() + ".kept";
    fs::copy_file(replaced, kept);
    struct Case {
      std::string id;
      fs::path file;
      double x;
      std::string why;
      std::function<void()> made, undone;
    };
    const Case cases[] = {
        {first, replaced, 10.5,
         wording("datakit.sourceidentity.since_added_nothing_drawn_added.d6c038",
                 {{"file", replaced.string()}, {"layer", "grid"}}, language),
         [&] {
           ASSERT_EQ(runProgram({"/usr/bin/gdal_translate", "-q", "-a_srs", "EPSG:4326", "-a_ullr", "10", "5", "14", "2",
                                 other.string(), replaced.string()})
                         .status,
                     0);
         },
         [&] { fs::copy_file(kept, replaced, fs::copy_options::overwrite_existing); }},
        {second, deleted, 20.5,
         wording("datakit.sourceidentity.file_not_found_put_it_back.5c2e81", {{"path", deleted.string()}}, language),
         [&] { fs::remove(deleted); }, [] {}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.file.string());
      c.made();
      // As the choosers offer it.
      const std::string title =
          wording("kestrowbridge.layertitles.layer_of_file.3b8e52", {{"layer", "grid"}, {"file", c.file.string()}}, language);
      const Reply drawn = send({{"op", "layer_draw"}, {"layer", c.id}});
      ASSERT_EQ(alerts(drawn).size(), 1u) << drawn.dump().substr(0, 800);
      // A change is titled as every alert of a change is, its text naming
      // the file by its whole path; a file gone, by the layer told apart.
      EXPECT_EQ(alerts(drawn)[0].value("title", ""),
                c.file == deleted ? title
                                  : wording("kestrowbridge.appproject.a_layers_files_changed_since_added.1ab96a", {}, language));
      EXPECT_EQ(alerts(drawn)[0].value("text", ""), c.why);
      EXPECT_EQ(drawn.value(c.file == deleted ? "missing" : "changed", ""), c.why);

      const MapView view{c.x, 4.5, 1e-4, 10, 10};
      const Reply identified = send({{"op", "identify"}, {"view", view.json()}, {"at", view.at(c.x, 4.5)}});
      ASSERT_EQ(alerts(identified).size(), 1u) << identified["effects"].dump();
      EXPECT_EQ(alerts(identified)[0].value("title", ""),
                wording("morvex.mainwindow.cannot_identify_a_cell_of.4e81c7", {{"name", title}}, language));
      EXPECT_EQ(alerts(identified)[0].value("text", ""), c.why);
      // The panel, the sheet and the Style tab name the file as the alert
      // does, by its whole path, where the names clash.
      EXPECT_TRUE(panelShows(identified, c.why)) << identified["inspector"].dump().substr(0, 1200);
      const Reply selected = send({{"op", "select_layer"}, {"layer", c.id}});
      EXPECT_EQ(infoRow(selected, wording("morvex.inspector.file_now.a71c3e", {}, language), language), c.why);
      EXPECT_TRUE(panelShows(styleTab(selected, language),
                             wording("morvex.styleeditor.nothing_drawn_file_changed.2d7e94", {{"why", c.why}}, language)));

      const Reply form = send({{"op", "tool"}, {"tool", "data.raster-grid"}});
      const Reply* from = find(nodes(form), [](const Reply& n) { return n.value("k", "") == "popup"; });
      ASSERT_NE(from, nullptr);
      act(action(from), indexOf(from, title));
      const Reply done = act(action(withID(nodes(send({{"op", "state"}})), "run")));
      const Reply* status = withID(nodes(done), "status");
      ASSERT_NE(status, nullptr);
      EXPECT_EQ(status->value("style", ""), "red");
      EXPECT_NE(status->value("text", "").find(c.why), std::string::npos) << status->value("text", "");

      const Reply switched = send({{"op", "display_crs"}, {"crs", "EPSG:3857"}});
      ASSERT_EQ(alerts(switched).size(), 1u) << switched["effects"].dump();
      EXPECT_NE(alerts(switched)[0].value("text", "").find(c.why), std::string::npos) << alerts(switched)[0].dump();
      send({{"op", "display_crs"}, {"crs", "EPSG:4326"}});
      c.undone();
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
}

}  // namespace
}  // namespace kestrow::host_testing
