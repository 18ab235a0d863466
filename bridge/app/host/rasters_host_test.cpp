// A host that makes the meuse grid from rasters, as a user does: dist and
// part.a written as GeoTIFFs (no data outside the 3103 cells of the CSV
// grid), added to the map, stacked by "Raster to grid", and the point grid
// given to gcf, sda and sdo beside the same grid read from its CSV. Every step
// must give the same tables on both.
#include <array>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/host/testing_flow_host.h"

namespace kestrow::host_testing {

void writeHostTools(const fs::path& tools) {
  for (const char* id : {"gcf", "sda", "sdo"}) copyProjectTool(tools, id);
}

namespace {

const char* kGridCSV = KESTROW_SOURCE_DIR "/bridge/data/testdata/meuse_grid.csv";

// Places a dataset under the geotransform, in RD New unless `system` is false.
void georeference(GDALDatasetH ds, const std::array<double, 6>& transform, bool system = true) {
  double gt[6];
  std::copy(transform.begin(), transform.end(), gt);
  GDALSetGeoTransform(ds, gt);
  if (!system) return;
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(srs, 28992);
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

// Made once per process: the tests of one program share the map.
void gridsOnMap() {
  const std::vector<std::string> shown = layerNames(send({{"op", "state"}}));
  if (std::find(shown.begin(), shown.end(), "part.a_grid") != shown.end()) return;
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
  const Reply* status = withID(nodes(s), "status");
  ASSERT_NE(status, nullptr);
  // The cells outside the CSV grid have no value in either raster.
  EXPECT_EQ(status->value("text", ""),
            wording("morvex.datatoolpanel.done_features_data.eb8ce4",
                    {{"featureCount", "3103"}, {"lastPathComponent", "part.a_grid.gpkg"}}) +
                "\n" + wording("datakit.datatools.of_cells_became_points_the.c4d2a9", {{"kept", "3103"}, {"cells", "8112"}}));
  const std::vector<std::string> names = layerNames(s);
  ASSERT_NE(std::find(names.begin(), names.end(), "part.a_grid"), names.end()) << s["layers"].dump().substr(0, 2000);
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
PointFields pointFields(const std::string& tool, const std::string& id) {
  PointFields out;
  const fs::path run = lastRun(tool);
  const auto outputs = outputsOf(readJSON(run / "run.json"));
  const fs::path file = run / outputs.at(id)["path"].get<std::string>();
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
  gridsOnMap();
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
    setParam("y", "om (2 missing)");
    setParam("blockSize", "500");
    setParam("B", "10");
    setParam("selectTrees", "20");
    ranOK(setParam("seed", "3"));
    selectTables[grid] = tablesOf("gcf.select");
  }
  expectSameTables(fieldTables["meuse_grid_points"], fieldTables["part.a_grid"], "gcf field");
  // The candidates at every cell (the CSV grid carries columns of its own).
  expectSamePoints(cells["meuse_grid_points"], cells["part.a_grid"], 3103, "gcf candidates");
  expectSameTables(selectTables["meuse_grid_points"], selectTables["part.a_grid"], "gcf select");
}

// sda and sdo through their three steps on either grid: the same variables at
// the samples, the same selection, the same cross-validation and prediction.
TEST(KestrowRastersHostTest, SdaAndSdoOnTheRasterGridGiveTheResultsOfTheCSVGrid) {
  gridsOnMap();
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
      setParam("y", "om (2 missing)");
      setParam("blockSize", c.blockSize);
      setParam("B", "10");
      setParam("selectTrees", "20");
      s = ranOK(setParam("seed", "4"));
      tables[grid]["select"] = tablesOf(c.tool + ".select");
      s = toStep(s, 2);
      EXPECT_EQ(selected(withID(nodes(s), "param:grid")), grid);
      setParam("trees", "20");
      ranOK(setParam("folds", "3"));
      tables[grid]["cv"] = tablesOf(c.tool + ".cv");
      prediction[grid] = pointFields(c.tool + ".cv", "prediction");
    }
    for (const char* step : {"field", "select", "cv"}) {
      expectSameTables(tables["meuse_grid_points"][step], tables["part.a_grid"][step], c.tool + " " + step);
    }
    expectSamePoints(variables["meuse_grid_points"], variables["part.a_grid"], 155, c.tool + " variables");
    expectSamePoints(prediction["meuse_grid_points"], prediction["part.a_grid"], 3103, c.tool + " prediction");
  }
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
  writeFile(folder / "damaged.tif", "II*\0 not a tiff at all");
  struct Case {
    std::string file, key, format;
  };
  const std::vector<Case> cases = {
      {"dist.asc", "datakit.gdalenv.is_in_a_format_that.7e4c10", "Arc/Info ASCII Grid"},
      {"dist.nc", "datakit.gdalenv.is_in_a_format_that.7e4c10", "Network Common Data Format"},
      {"picture.tif", "datakit.gdalenv.is_in_a_format_that.7e4c10", "Portable Network Graphics"},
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
    EXPECT_EQ(text.rfind(wording("datakit.gdalenv.cannot_open_the_file_is.a5d861", {{"name", "damaged.tif"}}, language), 0), 0u)
        << text;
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
fs::path writeCells(const fs::path& file, const std::vector<double>& cells, int bands = 1) {
  GDALAllRegister();
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), file.c_str(), 4, 3, bands, GDT_Float64, nullptr);
  EXPECT_NE(ds, nullptr);
  georeference(ds, {178440, 40, 0, 333760, 0, -40});
  for (int b = 1; b <= bands; ++b) {
    GDALRasterBandH band = GDALGetRasterBand(ds, b);
    GDALSetRasterNoDataValue(band, -9999);
    std::vector<double> v = b == 1 ? cells : std::vector<double>(12, 7);
    EXPECT_EQ(GDALRasterIO(band, GF_Write, 0, 0, 4, 3, v.data(), 4, 3, GDT_Float64, 0, 0), CE_None);
  }
  GDALClose(ds);
  return file;
}

// The value of the information sheet's row under that key, or nothing.
std::optional<std::string> infoRow(const Reply& state, const std::string& key) {
  const Reply* tab = withID(nodes(state), "inspector-tab");
  EXPECT_NE(tab, nullptr);
  if (!tab) return std::nullopt;
  const Reply info = act(action(tab), indexOf(tab, wording("morvex.inspector.info.a2cd8d")));
  const Reply* row = find(nodes(info), [&](const Reply& n) {
    return n.value("k", "") == "row" && n.contains("items") && n["items"].size() == 2 &&
           n["items"][0].value("text", "") == key;
  });
  if (!row) return std::nullopt;
  return (*row)["items"][1].value("text", "");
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
  EXPECT_EQ(infoRow(s, wording("morvex.inspector.no_data_value.4be21f")), "-9999");

  const fs::path infinite = writeCells(folder / "infinite.tif", {inf, -inf, -9999, inf, inf, inf, -inf, inf, inf, inf, inf, inf});
  const Reply refused = send({{"op", "add_data"}, {"paths", {infinite.string()}}});
  const std::vector<Reply> told = alerts(refused);
  ASSERT_EQ(told.size(), 1u) << refused["effects"].dump();
  EXPECT_EQ(told[0]["text"], wording("datakit.datasource.has_no_finite_values_every.2c8e6b", {{"lastPathComponent", "infinite.tif"}}));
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
  std::size_t readingReports = 0;
  double last = -1;
  for (const auto& [fraction, message] : shown.reports) {
    if (message != reading) continue;
    ++readingReports;
    EXPECT_GE(fraction, last);
    last = fraction;
  }
  EXPECT_GE(readingReports, 5u);
  EXPECT_EQ(last, 1);
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
}

// A raster drawn in classes has a class per distinct value, which no choice
// makes fewer: with more values than the palette's colours the advice is
// another palette or a ramp.
TEST(KestrowRastersHostTest, AClassifiedRasterIsAdvisedAPaletteNotFewerClasses) {
  const fs::path file = writeCells(testFolder("classes") / "twelve.tif", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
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
                                               {{"n", "12"}, {"palette", "Set2"}, {"maxClasses", "8"}}));
}

}  // namespace
}  // namespace kestrow::host_testing
