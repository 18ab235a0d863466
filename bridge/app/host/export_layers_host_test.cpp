// A host saving layers of the map as files: "layer_export_choices" before
// its save dialog and "layer_export" after it, over layers added with
// "add_data" from North Carolina's counties, a shapefile and a GeoJSON file
// made here with ogr2ogr, meuse's points and a GeoTIFF, and over a layer an
// opgd run derived. Every written file is read back with ogrinfo or gdalinfo.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/host/testing_full_disk.h"
#include "app/host/testing_run_host.h"
#include "property.h"

namespace kestrow::host_testing {

void writeHostTools(const fs::path&) {}

namespace {

const std::string kCounties = KESTROW_SOURCE_DIR "/bridge/data/testdata/nc.gpkg";
const std::string kMeuse = KESTROW_SOURCE_DIR "/examples/data/meuse.csv";
// An Albers projection no EPSG code names.
const std::string kAlbers = "+proj=aea +lat_1=34 +lat_2=36.5 +lat_0=33 +lon_0=-79 +datum=NAD83 +units=m +no_defs";

void run(const std::vector<std::string>& args) {
  const ProgramRun r = runProgram(args);
  ASSERT_EQ(r.status, 0) << args[0] << ": " << r.out;
}

// The counties as a shapefile in an Albers system without a code.
fs::path shapefile() {
  const fs::path out = testFolder("files") / "counties.shp";
  run({"/usr/bin/ogr2ogr", "-q", "-t_srs", kAlbers, out.string(), kCounties});
  return out;
}
// Two counties' names and births under names longer than a shapefile holds.
fs::path geojson() {
  const fs::path out = testFolder("files") / "births.geojson";
  run({"/usr/bin/ogr2ogr", "-q", "-f", "GeoJSON", out.string(), kCounties, "-sql",
       "SELECT geom, NAME AS county_name_long, BIR74 AS births_in_1974, SID74 FROM \"nc.gpkg\" WHERE FIPSNO < 37009"});
  return out;
}

Reply addFiles(const std::vector<std::string>& paths) {
  Reply s = send({{"op", "add_data"}, {"paths", paths}});
  EXPECT_EQ(s.value("ok", false), true) << s.dump();
  EXPECT_TRUE(alerts(s).empty()) << s["effects"].dump();
  return s;
}
void addMeuse() {
  // On a map of the world, which shows the Dutch points beside the counties
  // (North Carolina's own system shows none of them, and would say so).
  send({{"op", "display_crs"}, {"crs", "EPSG:4326"}});
  const Reply s = addFiles({kMeuse});
  ASSERT_EQ(s["plan"].size(), 1u) << s["plan"].dump();
  const Reply r = send({{"op", "add_csv"}, {"path", kMeuse}, {"x", "x"}, {"y", "y"}, {"crs", "EPSG:28992"}});
  ASSERT_EQ(r, Reply({{"ok", true}})) << r.dump();
  send({{"op", "add_done"}});
}

// Layer name to id, from a fresh state.
std::map<std::string, std::string> layerIDs() {
  std::map<std::string, std::string> ids;
  const Reply state = send({{"op", "state"}});
  for (const Reply& l : state["layers"]) ids[l["name"].get<std::string>()] = l["id"].get<std::string>();
  return ids;
}

Reply choices(const std::string& id) {
  const Reply r = send({{"op", "layer_export_choices"}, {"layer", id}});
  EXPECT_FALSE(r.contains("effects")) << "an own reply";
  return r;
}
Reply exportAs(const std::string& id, const std::string& format, const fs::path& path) {
  return send({{"op", "layer_export"}, {"layer", id}, {"format", format}, {"path", path.string()}});
}

// ogrinfo's summary of the file's one layer.
struct VectorSummary {
  long count = -1;
  std::vector<std::string> fields;
  bool hasSystem = false;
};
VectorSummary ogrSummary(const fs::path& file) {
  const ProgramRun r = runProgram({"/usr/bin/ogrinfo", "-ro", "-so", "-al", file.string()});
  EXPECT_EQ(r.status, 0) << r.out;
  VectorSummary s;
  for (const std::string& line : lines(r.out)) {
    if (line.rfind("Feature Count: ", 0) == 0) s.count = std::stol(line.substr(15));
    if (line.rfind("Layer SRS WKT:", 0) == 0 && line.find("(unknown)") == std::string::npos) s.hasSystem = true;
    // Field lines: "name: Type (width.precision)".
    const std::size_t colon = line.find(": ");
    if (colon == std::string::npos || line[0] == ' ' || line.back() != ')') continue;
    const std::string type = line.substr(colon + 2, line.find(' ', colon + 2) - colon - 2);
    for (const char* t : {"Integer", "Integer64", "Real", "String", "Date", "DateTime"}) {
      if (type == t) s.fields.push_back(line.substr(0, colon));
    }
  }
  return s;
}

bool has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Whether `text` is the shortest text that reads back as the double it
// reads as: one significant digit fewer, printf's rounding of that double
// reads as another.
bool shortestOf(const std::string& text) {
  const double v = std::strtod(text.c_str(), nullptr);
  std::string digits;
  for (const char c : text.substr(0, text.find_first_of("eE"))) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  if (digits.size() <= 1) return true;
  char fewer[400];
  std::snprintf(fewer, sizeof fewer, "%.*g", static_cast<int>(digits.size()) - 1, v);
  return std::strtod(fewer, nullptr) != v;
}

std::uint64_t bitsOf(double v) { return std::bit_cast<std::uint64_t>(v); }

// A double of any kind an export meets: one of any bits, a decimal of few
// digits (2.6), a tiny or huge one, a negative zero.
rc::Gen<double> anyValue() {
  return rc::gen::oneOf(
      rc::gen::suchThat(rc::gen::arbitrary<double>(), [](double v) { return std::isfinite(v); }),
      rc::gen::map(rc::gen::pair(rc::gen::inRange(-100000, 100000), rc::gen::inRange(0, 8)),
                   [](std::pair<int, int> p) { return p.first / std::pow(10.0, p.second); }),
      rc::gen::map(rc::gen::pair(rc::gen::inRange(1, 10), rc::gen::inRange(-300, 300)),
                   [](std::pair<int, int> p) { return p.first * std::pow(10.0, p.second); }),
      rc::gen::just(-0.0), rc::gen::element(HUGE_VAL, -HUGE_VAL, std::numeric_limits<double>::max()));
}

// A coordinate of a projected system: metres with any fraction, or a
// fraction of a metre of any size.
rc::Gen<double> anyCoordinate() {
  return rc::gen::oneOf(
      rc::gen::map(rc::gen::pair(rc::gen::inRange(100000, 300000), rc::gen::arbitrary<std::uint32_t>()),
                   [](std::pair<int, std::uint32_t> p) { return p.first + p.second / 4294967296.0; }),
      rc::gen::map(rc::gen::pair(rc::gen::inRange(1, 1000), rc::gen::inRange(1, 12)),
                   [](std::pair<int, int> p) { return p.first / std::pow(10.0, p.second); }));
}

TEST(KestrowExportLayersHostTest, EverySourceIsOfferedItsFormatsWithTheProposedOneAndNotes) {
  addFiles({kCounties, shapefile().string(), geojson().string()});
  addMeuse();
  const fs::path grid = testFolder("files") / "grid.tif";
  writeGrid(grid);
  addFiles({grid.string()});
  const std::map<std::string, std::string> ids = layerIDs();
  ASSERT_EQ(ids.size(), 5u) << nlohmann::json(ids).dump();

  const std::vector<std::string> vectorIDs = {"geopackage", "shapefile", "geojson", "csv"};
  const std::vector<std::string> vectorExts = {"gpkg", "shp", "geojson", "csv"};
  // Each note a line: its wording, with the layer's system named where the
  // wording names it.
  const auto noteKeys = [](const Reply& notes) {
    std::vector<std::string> keys;
    std::istringstream lines(notes.get<std::string>());
    for (std::string line; std::getline(lines, line);) {
      std::string found;
      for (const char* key : {"datakit.resultwriterlayerexport.geojson_cannot_name_this_coordinate.b8b26b",
                              "datakit.resultwriterlayerexport.coordinates_in_geojson_keep_the.8a03d7",
                              "datakit.resultwriterlayerexport.in_a_csv_this_layer.b29ebb",
                              "datakit.resultwriterlayerexport.coordinates_in_a_csv_are.4f1c2e"}) {
        const std::string w = wording(key, {{"crs", "\x01"}});
        const std::size_t slot = std::min(w.find('\x01'), w.size());
        const std::string before = w.substr(0, slot), after = slot < w.size() ? w.substr(slot + 1) : "";
        if (line.size() >= before.size() + after.size() && line.compare(0, before.size(), before) == 0 &&
            line.compare(line.size() - after.size(), after.size(), after) == 0 && (slot < w.size() || line == w))
          found = key;
      }
      keys.push_back(found.empty() ? line : found);
    }
    return keys;
  };
  const std::string noCode = "datakit.resultwriterlayerexport.geojson_cannot_name_this_coordinate.b8b26b";
  const std::string keeps = "datakit.resultwriterlayerexport.coordinates_in_geojson_keep_the.8a03d7";
  const std::string wkt = "datakit.resultwriterlayerexport.in_a_csv_this_layer.b29ebb";
  const std::string system = "datakit.resultwriterlayerexport.coordinates_in_a_csv_are.4f1c2e";
  struct Case {
    std::string layer;
    std::int64_t proposed;
    std::vector<std::string> geojsonNotes;  // no code GeoJSON could name; the system kept, not RFC 7946's
    std::vector<std::string> csvNotes;      // polygons kept as WKT; the system the coordinates are in
  };
  for (const Case& c : std::vector<Case>{{"nc", 0, {keeps}, {wkt, system}},
                                         {"counties", 1, {noCode, keeps}, {wkt, system}},
                                         {"births", 2, {keeps}, {wkt, system}},
                                         {"meuse", 3, {keeps}, {system}}}) {
    ASSERT_TRUE(ids.contains(c.layer)) << c.layer;
    const Reply r = choices(ids.at(c.layer));
    ASSERT_EQ(r["formats"].size(), 4u) << r.dump();
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(r["formats"][i]["id"], vectorIDs[i]) << c.layer;
      EXPECT_EQ(r["formats"][i]["ext"], vectorExts[i]) << c.layer;
      EXPECT_TRUE(r["formats"][i]["title"].is_string());
    }
    EXPECT_EQ(r["default"], c.proposed) << c.layer;
    EXPECT_EQ(r["name"], c.layer);
    EXPECT_EQ(r["title"], wording("kestrowbridge.appproject.export_layer.f7a980"));
    EXPECT_EQ(r["formatLabel"], wording("morvex.layerexportpanel.format.1a5682"));
    EXPECT_EQ(r["formats"][0]["notes"], "") << "a GeoPackage holds any layer";
    EXPECT_EQ(noteKeys(r["formats"][2]["notes"]), c.geojsonNotes) << c.layer << r.dump();
    EXPECT_EQ(noteKeys(r["formats"][3]["notes"]), c.csvNotes) << c.layer << r.dump();
  }

  const Reply raster = choices(ids.at("grid"));
  ASSERT_EQ(raster["formats"].size(), 1u) << raster.dump();
  EXPECT_EQ(raster["formats"][0]["id"], "geotiff");
  EXPECT_EQ(raster["formats"][0]["title"], "GeoTIFF");
  EXPECT_EQ(raster["formats"][0]["ext"], "tif");
  EXPECT_EQ(raster["formats"][0]["notes"], "");
  EXPECT_EQ(raster["default"], 0);
}

// A Shapefile's DBF and GDAL's CSV writer write NULL as an empty text, as
// ogr2ogr shows; the GeoJSON and GeoPackage keep them apart, so only the
// first two say that they become alike, before the file is written, and
// only of the fields that hold both (the user's trial: a field of NULLs and
// no empty text was named).
TEST(KestrowExportLayersHostTest, ShapefileAndCSVSayEmptyTextsAndMissingValuesBecomeAlike) {
  const fs::path file = testFolder("files") / "blanks.geojson";
  writeFile(file, R"({"type":"FeatureCollection","features":[)"
                  R"({"type":"Feature","properties":{"name":"","code":"x","n":1,"t":null,"e":""},"geometry":{"type":"Point","coordinates":[0,0]}},)"
                  R"({"type":"Feature","properties":{"name":null,"code":"y","n":2,"t":"b","e":"c"},"geometry":{"type":"Point","coordinates":[1,0]}},)"
                  R"({"type":"Feature","properties":{"name":"a","code":"z","n":null,"t":null,"e":""},"geometry":{"type":"Point","coordinates":[2,0]}}]})");
  addFiles({file.string()});
  const std::string id = layerIDs().at("blanks");
  const std::string key = "datakit.resultwriterlayerexport.empty_texts_and_missing_values.7d21c4";
  for (const char* language : {"zh-Hans", "en"}) {
    send({{"op", "set_language"}, {"lang", language}});
    const Reply r = choices(id);
    ASSERT_EQ(r["formats"].size(), 4u) << r.dump();
    for (const Reply& f : r["formats"]) {
      const std::string notes = f["notes"];
      const std::string format = f["id"] == "csv" ? "CSV" : "Shapefile";
      const bool said = notes.find(wording(key, {{"aFormat", "a " + format}, {"names", "name"}}, language)) != std::string::npos;
      EXPECT_EQ(said, f["id"] == "csv" || f["id"] == "shapefile") << language << " " << f.dump();
    }
  }
  // The counties' texts hold neither: no such note.
  addFiles({kCounties});
  const Reply nc = choices(layerIDs().at("nc"));
  for (const Reply& f : nc["formats"]) {
    for (const char* format : {"CSV", "Shapefile"}) {
      const std::string w = wording(key, {{"format", format}, {"names", "\x01"}});
      EXPECT_EQ(f["notes"].get<std::string>().find(w.substr(0, w.find('\x01'))), std::string::npos) << f.dump();
    }
  }
}

TEST(KestrowExportLayersHostTest, ASlashInALayersNameBecomesAnUnderscore) {
  // A GeoPackage layer may carry "/" in its name; a file name may not.
  const fs::path two = testFolder("files") / "two.gpkg";
  run({"/usr/bin/ogr2ogr", "-q", two.string(), kCounties, "-nln", "births/deaths"});
  run({"/usr/bin/ogr2ogr", "-q", "-update", two.string(), kCounties, "-nln", "other"});
  const Reply s = addFiles({two.string()});
  ASSERT_EQ(s["plan"].size(), 1u) << s["plan"].dump();
  send({{"op", "add_items"}, {"path", two.string()}, {"chosen", {0, 1}}});
  send({{"op", "add_done"}});
  std::string id;
  for (const auto& [name, layer] : layerIDs()) {
    if (name.find("births") != std::string::npos) id = layer;
  }
  ASSERT_FALSE(id.empty()) << nlohmann::json(layerIDs()).dump();
  const std::string name = choices(id)["name"];
  EXPECT_EQ(name.find('/'), std::string::npos) << name;
  EXPECT_NE(name.find("births_deaths"), std::string::npos) << name;
}

TEST(KestrowExportLayersHostTest, WrittenFilesReadBackWithTheirCountsFieldsAndSystems) {
  addFiles({kCounties, geojson().string()});
  addMeuse();
  const fs::path grid = testFolder("files") / "grid.tif";
  writeGrid(grid);
  addFiles({grid.string()});
  const std::map<std::string, std::string> ids = layerIDs();
  const fs::path out = testFolder("files") / "out";
  fs::create_directories(out);

  struct Case {
    std::string layer, format, file;
    long count;
    std::vector<std::string> fields;
    bool system;
  };
  for (const Case& c : std::vector<Case>{
           {"nc", "geopackage", "nc.gpkg", 100, {"NAME", "FIPSNO", "BIR74"}, true},
           {"nc", "shapefile", "nc.shp", 100, {"NAME", "CRESS_ID", "SID79"}, true},
           {"nc", "geojson", "nc.geojson", 100, {"NAME", "BIR74"}, true},
           {"nc", "csv", "nc.csv", 100, {"NAME", "BIR74"}, false},
           {"meuse", "geopackage", "meuse.gpkg", 155, {"zinc", "dist", "ffreq"}, true},
           {"meuse", "shapefile", "meuse.shp", 155, {"zinc", "landuse"}, true},
           {"meuse", "csv", "meuse.csv", 155, {"zinc", "x", "y"}, false},
           {"births", "geopackage", "births.gpkg", 4, {"county_name_long", "births_in_1974"}, true},
       }) {
    const Reply s = exportAs(ids.at(c.layer), c.format, out / c.file);
    ASSERT_EQ(s.value("ok", false), true) << s.dump();
    EXPECT_TRUE(alerts(s).empty()) << c.file << s["effects"].dump();
    const VectorSummary read = ogrSummary(out / c.file);
    EXPECT_EQ(read.count, c.count) << c.file;
    for (const std::string& f : c.fields) EXPECT_TRUE(has(read.fields, f)) << c.file << ": " << f;
    if (c.system) {
      EXPECT_TRUE(read.hasSystem) << c.file;
    }
  }

  // The raster, as gdalinfo reads it: size, system and cells.
  const Reply s = exportAs(ids.at("grid"), "geotiff", out / "grid.tif");
  EXPECT_TRUE(alerts(s).empty()) << s["effects"].dump();
  const ProgramRun info = runProgram({"/usr/bin/gdalinfo", "-json", "-stats", (out / "grid.tif").string()});
  ASSERT_EQ(info.status, 0) << info.out;
  const nlohmann::json j = nlohmann::json::parse(info.out);
  EXPECT_EQ(j["size"], nlohmann::json::parse("[4, 3]"));
  EXPECT_NE(j["coordinateSystem"]["wkt"].get<std::string>().find("28992"), std::string::npos);
  EXPECT_EQ(j["bands"][0]["minimum"], 1);
  EXPECT_EQ(j["bands"][0]["maximum"], 12);
}

TEST(KestrowExportLayersHostTest, LongFieldNamesAsAShapefileGiveOneAlertListingEachChange) {
  addFiles({geojson().string()});
  const std::string id = layerIDs().at("births");
  const fs::path out = testFolder("files") / "short.shp";
  const Reply s = exportAs(id, "shapefile", out);
  const std::vector<Reply> said = alerts(s);
  ASSERT_EQ(said.size(), 1u) << s["effects"].dump();
  EXPECT_EQ(said[0]["title"], wording("morvex.layerexportpanel.exported_these_fields_have_another.7af882"));
  EXPECT_EQ(said[0]["info"], true);
  const std::vector<std::string> changes = lines(said[0]["text"].get<std::string>());
  ASSERT_EQ(changes.size(), 2u) << said[0].dump();
  const VectorSummary read = ogrSummary(out);
  EXPECT_EQ(read.count, 4);
  for (const std::string& line : changes) {
    const std::size_t arrow = line.find(" \u2192 ");
    ASSERT_NE(arrow, std::string::npos) << line;
    const std::string from = line.substr(0, arrow);
    const std::string to = line.substr(arrow + 5);
    EXPECT_TRUE(from == "county_name_long" || from == "births_in_1974") << line;
    EXPECT_LE(to.size(), 10u) << line;
    EXPECT_TRUE(has(read.fields, to)) << line;
  }
  EXPECT_TRUE(has(read.fields, "SID74"));
}

// The ids the alert offers are a list in the session's language: Chinese
// joins them with "、", as it joins every list.
TEST(KestrowExportLayersHostTest, AnUnknownFormatsAlertListsTheIdsAsTheSessionsLanguageDoes) {
  addFiles({shapefile().string()});
  const std::string id = layerIDs().at("counties");
  const struct {
    const char* lang;
    const char* ids;
  } cases[] = {{"en", "geopackage, shapefile, geojson, csv, geotiff"},
               {"zh-Hans", "geopackage、shapefile、geojson、csv、geotiff"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang);
    send({{"op", "set_language"}, {"lang", c.lang}});
    const std::vector<Reply> said = alerts(exportAs(id, "GeoJSON", testFolder("files") / "x.geojson"));
    ASSERT_EQ(said.size(), 1u);
    const std::string text = said[0].value("text", "");
    EXPECT_NE(text.find(c.ids), std::string::npos) << text;
    EXPECT_EQ(text, wording("kestrowbridge.appproject.is_not_a_format_id.7c2d15", {{"format", "GeoJSON"}, {"ids", c.ids}},
                            c.lang));
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

TEST(KestrowExportLayersHostTest, AnUnknownFormatTheOwnFileAndAnUnwritableTargetLeaveTheFiles) {
  const fs::path shp = shapefile();
  addFiles({shp.string()});
  const std::string id = layerIDs().at("counties");
  const std::string before = readText(shp);
  const fs::path elsewhere = testFolder("files") / "kept.geojson";
  writeFile(elsewhere, "kept");

  // Capitals name no format: nothing is written, and the alert says so.
  Reply s = exportAs(id, "GeoJSON", elsewhere);
  std::vector<Reply> said = alerts(s);
  ASSERT_EQ(said.size(), 1u) << s["effects"].dump();
  EXPECT_EQ(said[0]["title"], wording("kestrowbridge.appproject.export_layer.f7a980"));
  EXPECT_EQ(said[0]["text"], wording("kestrowbridge.appproject.is_not_a_format_id.7c2d15",
                                     {{"format", "GeoJSON"}, {"ids", "geopackage, shapefile, geojson, csv, geotiff"}}));
  EXPECT_FALSE(said[0].contains("info"));
  EXPECT_EQ(readText(elsewhere), "kept");

  s = exportAs(id, "shapefile", shp);
  said = alerts(s);
  ASSERT_EQ(said.size(), 1u) << s["effects"].dump();
  EXPECT_EQ(said[0]["title"], wording("kestrowbridge.appproject.export_layer.f7a980"));
  EXPECT_FALSE(said[0].contains("info"));
  EXPECT_EQ(readText(shp), before);

  // A folder that is a file cannot be written, whoever runs the test.
  const fs::path target = elsewhere / "inside.geojson";
  s = exportAs(id, "geojson", target);
  said = alerts(s);
  ASSERT_EQ(said.size(), 1u) << s["effects"].dump();
  EXPECT_EQ(said[0]["title"], wording("kestrowbridge.appproject.export_layer.f7a980"));
  EXPECT_EQ(said[0]["text"].get<std::string>().find(testFolder("files").string()), std::string::npos)
      << "paths are cut";
  EXPECT_EQ(readText(elsewhere), "kept");
  EXPECT_EQ(layerIDs().size(), 1u) << nlohmann::json(layerIDs()).dump();
}

// An export that the disk cut short is no export: in every format and both
// languages the alert names the file and the disk's cause, the file it would
// have replaced is as it was, and nothing of the export stays in the folder.
// GDAL's GeoJSON writer gave ok and a cut file; the shapefile's alert named
// "feature 35", the CSV's said "the system refused it".
TEST(KestrowExportLayersHostTest, AnExportOntoAFullDiskFailsWithItsCauseAndKeepsTheOldFile) {
  addMeuse();
  const std::string id = layerIDs().at("meuse");
  const fs::path folder = testFolder("files") / "full";
  fs::create_directories(folder);
  for (const std::string language : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", language}});
    for (const auto& [format, ext] : std::vector<std::pair<std::string, std::string>>{
             {"geojson", "geojson"}, {"shapefile", "shp"}, {"csv", "csv"}, {"geopackage", "gpkg"}}) {
      const fs::path out = folder / ("meuse." + ext);
      writeFile(out, "old");
      Reply s;
      {
        const FullDisk full(4096);
        s = exportAs(id, format, out);
      }
      const std::vector<Reply> said = alerts(s);
      ASSERT_EQ(said.size(), 1u) << format << ": " << s.dump();
      EXPECT_EQ(said[0]["text"],
                wording("toolkit.filefailure.cannot_be_written_because.e24c1f",
                        {{"file", out.filename().string()},
                         {"reason", wording("toolkit.filefailure.reason_too_large_for_the_disk.c5d2e7", {}, language)}},
                        language))
          << format;
      EXPECT_EQ(readText(out), "old") << format;
      std::vector<std::string> left;
      for (const auto& e : fs::directory_iterator(folder)) left.push_back(e.path().filename().string());
      EXPECT_EQ(left, std::vector<std::string>{out.filename().string()}) << format;
      fs::remove(out);
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A GeoPackage of several layers is more than the layer an export would
// replace: exporting onto one replaced the whole file and lost them all,
// with no word. It is refused naming them, in both languages, and the file
// stays as it was; a GeoPackage of one layer is replaced as any file is.
TEST(KestrowExportLayersHostTest, AnExportOntoAGeoPackageOfOtherLayersIsRefusedNamingThem) {
  addMeuse();
  const std::string id = layerIDs().at("meuse");
  const fs::path folder = testFolder("files") / "multi";
  fs::create_directories(folder);
  const fs::path multi = folder / "multi.gpkg";
  {
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GPKG"), multi.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    ASSERT_NE(ds, nullptr);
    for (const char* name : {"other", "second"}) ASSERT_NE(GDALDatasetCreateLayer(ds, name, nullptr, wkbPoint, nullptr), nullptr);
    GDALClose(ds);
  }
  const std::string before = readText(multi);
  for (const std::string language : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", language}});
    const std::vector<Reply> said = alerts(exportAs(id, "geopackage", multi));
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0]["text"], wording("datakit.resultwriterlayerexport.holds_other_layers.9a4f06",
                                       {{"file", "multi.gpkg"}, {"count", "2"}, {"layers", "\u201cother\u201d, \u201csecond\u201d"}},
                                       language));
    EXPECT_EQ(readText(multi), before);
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  const fs::path single = folder / "single.gpkg";
  ASSERT_TRUE(alerts(exportAs(id, "geopackage", single)).empty());
  EXPECT_TRUE(alerts(exportAs(id, "geopackage", single)).empty()) << "one layer is replaced";
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(folder)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"multi.gpkg", "single.gpkg"}));
}

// A name whose extension is another format's was written under another
// name ("a.csv" as "a.csv.gpkg"), with no word: it is refused, saying which
// extension the format takes, and nothing is written.
TEST(KestrowExportLayersHostTest, AnExportNamedWithAnotherFormatsExtensionIsRefusedAndWritesNothing) {
  addMeuse();
  const std::string id = layerIDs().at("meuse");
  const fs::path folder = testFolder("files") / "named";
  fs::create_directories(folder);
  struct Case {
    std::string format, file, named, title, ext;
  };
  const std::vector<Case> cases = {{"geopackage", "a.csv", "CSV", "GeoPackage", ".gpkg"},
                                   {"csv", "a.GPKG", "GeoPackage", "CSV", ".csv"},
                                   {"shapefile", "a.geojson", "GeoJSON", "Shapefile", ".shp"},
                                   {"geojson", "a.tif", "GeoTIFF", "GeoJSON", ".geojson"}};
  for (const std::string language : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", language}});
    for (const Case& c : cases) {
      SCOPED_TRACE(language + " " + c.format + " " + c.file);
      const std::vector<Reply> said = alerts(exportAs(id, c.format, folder / c.file));
      ASSERT_EQ(said.size(), 1u);
      EXPECT_EQ(said[0]["text"], wording("datakit.resultwriterlayerexport.names_another_format.3d8e51",
                                         {{"file", c.file},
                                          {"named", c.named},
                                          {"aNamed", "a " + c.named},
                                          {"aTitle", "a " + c.title},
                                          {"ext", c.ext}},
                                         language));
      EXPECT_TRUE(fs::is_empty(folder));
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A grid exported onto a full disk, as a vector layer is above: the worded
// cause, the old file as it was and nothing left beside it.
TEST(KestrowExportLayersHostTest, AGridExportedOntoAFullDiskFailsWithItsCauseAndKeepsTheOldFile) {
  const fs::path grid = testFolder("files") / "grid.tif";
  writeGrid(grid);
  addFiles({grid.string()});
  const std::string id = layerIDs().at("grid");
  const fs::path folder = testFolder("files") / "full-grid";
  fs::create_directories(folder);
  const fs::path out = folder / "grid.tif";
  for (const std::string language : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", language}});
    writeFile(out, "old");
    Reply s;
    {
      const FullDisk full(64);
      s = exportAs(id, "geotiff", out);
    }
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(folder)) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"grid.tif"});
    EXPECT_EQ(readText(out), "old");
    const std::vector<Reply> said = alerts(s);
    ASSERT_EQ(said.size(), 1u) << s.dump();
    EXPECT_EQ(said[0]["text"],
              wording("toolkit.filefailure.cannot_be_written_because.e24c1f",
                      {{"file", "grid.tif"},
                       {"reason", wording("toolkit.filefailure.reason_too_large_for_the_disk.c5d2e7", {}, language)}},
                      language));
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// Whether ogrinfo reads the file in meuse's system, EPSG:28992.
bool inMeuseSystem(const fs::path& file) {
  const ProgramRun r = runProgram({"/usr/bin/ogrinfo", "-ro", "-so", "-al", file.string()});
  return r.status == 0 && r.out.find("28992") != std::string::npos;
}

// meuse saved beside itself and twice under one name, as ogrinfo reads the
// files afterwards.
TEST(KestrowExportLayersHostTest, ExportsReplaceOnlyTheirOwnFilesAndNoneOfTheSources) {
  const fs::path folder = testFolder("files") / "own";
  fs::create_directories(folder);
  const fs::path csv = folder / "meuse.csv";
  fs::copy_file(kMeuse, csv);
  addFiles({csv.string()});
  const Reply r = send({{"op", "add_csv"}, {"path", csv.string()}, {"x", "x"}, {"y", "y"}, {"crs", "EPSG:28992"}});
  ASSERT_EQ(r, Reply({{"ok", true}})) << r.dump();
  send({{"op", "add_done"}});
  const std::string id = layerIDs().at("meuse");
  const std::string table = readText(csv);

  // Beside its source under its own name: a GeoPackage touches none of its files.
  Reply s = exportAs(id, "geopackage", folder / "meuse.gpkg");
  EXPECT_TRUE(alerts(s).empty()) << s["effects"].dump();
  EXPECT_EQ(ogrSummary(folder / "meuse.gpkg").count, 155);
  // A shapefile would write the CSV's ".prj".
  s = exportAs(id, "shapefile", folder / "meuse.shp");
  std::vector<Reply> said = alerts(s);
  ASSERT_EQ(said.size(), 1u) << s["effects"].dump();
  EXPECT_EQ(said[0]["text"], wording("datakit.resultwriterlayerexport.this_is_the_layer_s.4c79e1"));
  EXPECT_FALSE(fs::exists(folder / "meuse.shp"));
  EXPECT_FALSE(fs::exists(folder / "meuse.prj"));
  EXPECT_EQ(readText(csv), table);

  // A GeoJSON after a shapefile of its name leaves the shapefile's system.
  s = exportAs(id, "shapefile", folder / "m.shp");
  EXPECT_TRUE(alerts(s).empty()) << s["effects"].dump();
  s = exportAs(id, "geojson", folder / "m.geojson");
  EXPECT_TRUE(alerts(s).empty()) << s["effects"].dump();
  EXPECT_TRUE(fs::exists(folder / "m.prj"));
  EXPECT_EQ(ogrSummary(folder / "m.shp").count, 155);
  EXPECT_TRUE(inMeuseSystem(folder / "m.shp"));
  EXPECT_TRUE(inMeuseSystem(folder / "m.geojson"));

  // A shapefile named without ".shp" gets it, says so, and a second export
  // there works.
  for (int again = 0; again < 2; ++again) {
    s = exportAs(id, "shapefile", folder / "plain");
    const std::vector<Reply> said = alerts(s);
    ASSERT_EQ(said.size(), 1u) << again << s["effects"].dump();
    EXPECT_EQ(said[0]["text"], wording("kestrowbridge.appproject.extension_added.4a7d19", {{"file", "plain.shp"}, {"ext", ".shp"}}));
    EXPECT_EQ(said[0].value("info", false), true);
  }
  EXPECT_FALSE(fs::exists(folder / "plain"));
  EXPECT_EQ(ogrSummary(folder / "plain.shp").count, 155);
  EXPECT_TRUE(inMeuseSystem(folder / "plain.shp"));
}

// A CSV's .prj written beside "mix.csv" replaced the .prj of the shapefile
// "mix.shp", relabelling its metres as degrees with no word, after a save
// dialog that asked of "mix.csv" alone. Such a file is written only where
// no other file of its name reads it or where it says what that file's says.
TEST(KestrowExportLayersHostTest, AFileWrittenBesideTheOneNamedNeverRelabelsAnotherFileOfItsName) {
  addMeuse();
  addFiles({shapefile().string()});
  send({{"op", "add_done"}});
  const std::map<std::string, std::string> ids = layerIDs();
  const std::string meuse = ids.at("meuse"), counties = ids.at("counties");
  const fs::path folder = testFolder("files") / "beside";
  fs::create_directories(folder);
  struct Case {
    std::string first, firstFormat, second, secondFormat, sidecar, other;
  };
  const std::vector<Case> cases = {
      {meuse, "shapefile", counties, "csv", "mix.prj", "mix.shp"},   // the trial's: the shapefile's system kept
      {counties, "csv", meuse, "shapefile", "cvs.prj", "cvs.csv"},   // the other way: the CSV's kept
  };
  for (const std::string language : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", language}});
    for (const Case& c : cases) {
      SCOPED_TRACE(language + " " + c.sidecar);
      const std::string stem = fs::path(c.sidecar).stem().string();
      const fs::path first = folder / (stem + (c.firstFormat == "csv" ? ".csv" : ".shp"));
      const fs::path second = folder / (stem + (c.secondFormat == "csv" ? ".csv" : ".shp"));
      fs::remove_all(folder);
      fs::create_directories(folder);
      ASSERT_TRUE(alerts(exportAs(c.first, c.firstFormat, first)).empty());
      const std::string prj = readText(folder / c.sidecar);
      const std::vector<Reply> said = alerts(exportAs(c.second, c.secondFormat, second));
      ASSERT_EQ(said.size(), 1u);
      EXPECT_EQ(said[0]["text"], wording("datakit.resultwriterlayerexport.is_also_read_with.6b2f91",
                                         {{"sidecar", c.sidecar}, {"file", second.filename().string()}, {"other", c.other}},
                                         language));
      EXPECT_EQ(readText(folder / c.sidecar), prj);
      EXPECT_FALSE(fs::exists(second));
      EXPECT_EQ(ogrSummary(first).count, c.first == meuse ? 155 : 100);
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  // The same system in another spelling changes nothing the shapefile reads.
  fs::remove_all(folder);
  fs::create_directories(folder);
  ASSERT_TRUE(alerts(exportAs(meuse, "shapefile", folder / "same.shp")).empty());
  const Reply s = exportAs(meuse, "csv", folder / "same.csv");
  EXPECT_TRUE(alerts(s).empty()) << s["effects"].dump();
  EXPECT_TRUE(inMeuseSystem(folder / "same.shp"));
  EXPECT_TRUE(fs::exists(folder / "same.csv"));
}

TEST(KestrowExportLayersHostTest, ARunsDerivedLayerIsProposedAsAGeoPackage) {
  meuseOnMap();
  const std::map<std::string, std::string> before = layerIDs();
  opgdFilled({"dist", "elev"}, {"ffreq", "soil"});
  runShownTool();
  std::string derived;
  for (const auto& [name, id] : layerIDs()) {
    if (!before.contains(name)) derived = id;
  }
  ASSERT_FALSE(derived.empty()) << nlohmann::json(layerIDs()).dump();
  const Reply r = choices(derived);
  EXPECT_EQ(r["default"], 0) << r.dump();
  const fs::path out = testFolder("files") / "derived.shp";
  const Reply s = exportAs(derived, "shapefile", out);
  ASSERT_EQ(s.value("ok", false), true);
  EXPECT_EQ(ogrSummary(out).count, 155);
}

// A save-dialog answer that is no full path, or whose name holds a control
// character, writes nothing anywhere (not into the process's working folder).
TEST(KestrowExportLayersHostTest, RelativePathsAndControlCharactersAreRefused) {
  addFiles({kCounties});
  const std::string id = layerIDs().at("nc");
  const fs::path folder = testFolder("files");
  // Each with its name as quoted: control characters written as their signs.
  // A line break alone is a name of blanks, refused as such.
  for (const auto& [path, quoted] : std::vector<std::pair<std::string, std::string>>{
           {"\n", "\\u000A"}, {"relative.gpkg", "relative.gpkg"}, {(folder / "a\tb").string(), (folder / "a\u21E5b").string()},
           {(folder / "line\nbreak").string(), (folder / "line\\u000Abreak").string()}}) {
    const Reply r = exportAs(id, "geopackage", path);
    // A path that is not full is no place at all: the request is refused.
    if (path == "relative.gpkg") {
      EXPECT_EQ(r.value("ok", true), false) << r.dump();
      EXPECT_EQ(r["error"]["en"], wording("toolkit.savepath.not_a_full_path.c5e2a0", {{"path", quoted}}));
      continue;
    }
    // A name of blanks alone is refused as the request's path too.
    if (path == "\n") {
      EXPECT_EQ(r.value("ok", true), false) << r.dump();
      EXPECT_EQ(r["error"]["en"], wording("toolkit.savepath.the_name_is_only_blank.9e52c3", {{"name", quoted}}));
      continue;
    }
    // A control character too, the whole path quoted as every refusal of
    // a request's path quotes it.
    EXPECT_EQ(r.value("ok", true), false) << r.dump();
    EXPECT_EQ(r["error"]["en"], wording("toolkit.savepath.holds_a_control_character.8c14d2", {{"path", quoted}}));
    EXPECT_FALSE(fs::exists(fs::symlink_status(fs::current_path() / (path + ".gpkg")))) << path;
    EXPECT_FALSE(fs::exists(fs::symlink_status(fs::current_path() / path))) << path;
  }
  EXPECT_TRUE(fs::is_empty(folder));
}

TEST(KestrowExportLayersHostTest, RequiredMembersFailInTheirOrderAndWriteNothing) {
  addFiles({kCounties});
  const std::string id = layerIDs().at("nc");
  const fs::path out = testFolder("files") / "never.gpkg";
  std::string lower = id;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  const auto lacks = [](const std::string& key) { return wording("kestrowbridge.bridge.the_request_has_no.95bc22", {{"key", key}}); };
  const std::string noLayer = wording("kestrowbridge.appstate.no_such_layer.321390");
  for (const auto& [request, said] : std::vector<std::pair<Reply, std::string>>{
           {{{"op", "layer_export"}, {"format", "csv"}, {"path", out.string()}}, lacks("layer")},
           {{{"op", "layer_export"}, {"layer", lower}, {"format", "csv"}, {"path", out.string()}}, noLayer},
           {{{"op", "layer_export"}, {"layer", id}, {"path", out.string()}}, lacks("format")},
           {{{"op", "layer_export"}, {"layer", id}, {"format", ""}, {"path", out.string()}}, lacks("format")},
           {{{"op", "layer_export"}, {"layer", id}, {"format", "csv"}}, lacks("path")},
           {{{"op", "layer_export_choices"}, {"layer", 3}}, "In this request, “layer” is 3, but must be a layer’s id, as a text."},
       }) {
    const Reply r = send(request);
    EXPECT_EQ(r["ok"], false) << request.dump();
    EXPECT_EQ(r["error"]["en"], said) << request.dump();
  }
  EXPECT_FALSE(fs::exists(out));
}

// A CSV of words, yes and no, true and false, numbers among words, NA and
// Chinese text, added as points: every export, and the attribute table's,
// holds the values as the file writes them, as ogr2ogr reads them back, with
// the layer's text columns as text and its numbers as numbers.
TEST(KestrowExportLayersHostTest, EveryExportHoldsTheValuesTheFileWrites) {
  const fs::path folder = testFolder("files") / "values";
  fs::create_directories(folder);
  const fs::path csv = folder / "written_values.csv";
  writeFile(csv,
            "x,y,dir,flag,ok,v,na,name\n"
            "181072,333611,N,yes,true,12,1.5,\xE6\xB2\xB3\xE5\x8F\xA3\n"
            "181025,333558,N,no,false,high,NA,\xE5\xB1\xB1\xE5\x9C\xB0\n"
            "181165,333537,S,yes,true,7.5,2.5,\xE5\x9F\x8E\xE5\x8C\xBA\n"
            "181298,333484,NE,no,false,low,4,\xE6\xB2\xB3\xE5\x8F\xA3\n"
            "181307,333330,N,yes,false,3,5.25,\xE5\xB1\xB1\xE5\x9C\xB0\n"
            "181390,333260,SW,yes,true,high,6,\xE5\x9F\x8E\xE5\x8C\xBA\n"
            "181165,333370,N,no,true,9,7,\xE6\xB2\xB3\xE5\x8F\xA3\n"
            "181027,333363,E,no,false,1,8,\xE5\xB1\xB1\xE5\x9C\xB0\n");
  addFiles({csv.string()});
  Reply r = send({{"op", "add_csv"}, {"path", csv.string()}, {"x", "x"}, {"y", "y"}, {"crs", "EPSG:28992"}});
  ASSERT_EQ(r, Reply({{"ok", true}})) << r.dump();
  send({{"op", "add_done"}});
  const std::string id = layerIDs().at("written_values");

  const std::vector<std::string> texts = {"dir", "flag", "ok", "v", "name"};
  const std::map<std::string, std::vector<std::string>> expected = {
      {"dir", {"N", "N", "S", "NE", "N", "SW", "N", "E"}},
      {"flag", {"yes", "no", "yes", "no", "yes", "yes", "no", "no"}},
      {"ok", {"true", "false", "true", "false", "false", "true", "true", "false"}},
      {"v", {"12", "high", "7.5", "low", "3", "high", "9", "1"}},
      {"na", {"1.5", "", "2.5", "4", "5.25", "6", "7", "8"}},
      {"name",
       {"\xE6\xB2\xB3\xE5\x8F\xA3", "\xE5\xB1\xB1\xE5\x9C\xB0", "\xE5\x9F\x8E\xE5\x8C\xBA", "\xE6\xB2\xB3\xE5\x8F\xA3",
        "\xE5\xB1\xB1\xE5\x9C\xB0", "\xE5\x9F\x8E\xE5\x8C\xBA", "\xE6\xB2\xB3\xE5\x8F\xA3", "\xE5\xB1\xB1\xE5\x9C\xB0"}}};
  // The columns of a CSV, by name.
  auto columns = [](const fs::path& table) {
    const auto rows = csvRows(table);
    std::map<std::string, std::vector<std::string>> by;
    if (rows.empty()) return by;
    for (std::size_t r = 1; r < rows.size(); ++r) {
      for (std::size_t c = 0; c < rows[0].size() && c < rows[r].size(); ++c) by[rows[0][c]].push_back(rows[r][c]);
    }
    return by;
  };
  // ogrinfo's type of each field: "dir: String (0.0)" gives "String".
  auto types = [](const fs::path& file) {
    const ProgramRun info = runProgram({"/usr/bin/ogrinfo", "-ro", "-so", "-al", file.string()});
    EXPECT_EQ(info.status, 0) << info.out;
    std::map<std::string, std::string> by;
    for (const std::string& line : lines(info.out)) {
      const std::size_t colon = line.find(": ");
      if (colon == std::string::npos || line.empty() || line[0] == ' ' || line.back() != ')') continue;
      by[line.substr(0, colon)] = line.substr(colon + 2, line.find(' ', colon + 2) - colon - 2);
    }
    return by;
  };

  for (const char* format : {"geopackage", "shapefile", "geojson", "csv"}) {
    const std::string ext = std::string(format) == "geopackage" ? "gpkg"
                            : std::string(format) == "shapefile" ? "shp"
                                                                  : format;
    const fs::path out = folder / (std::string("out_") + format + "." + ext);
    const Reply s = exportAs(id, format, out);
    ASSERT_EQ(s.value("ok", false), true) << s.dump();
    EXPECT_TRUE(alerts(s).empty()) << format << s["effects"].dump();
    const fs::path back = folder / (std::string("back_") + format + ".csv");
    const ProgramRun run = runProgram({"/usr/bin/ogr2ogr", "-f", "CSV", back.string(), out.string()});
    ASSERT_EQ(run.status, 0) << run.out;
    auto read = columns(back);
    // A shapefile writes its reals with a fixed count of decimals (1.50).
    for (std::string& v : read["na"]) {
      if (v.empty()) continue;
      char shortest[32];
      v.assign(shortest, std::to_chars(shortest, shortest + sizeof shortest, std::stod(v)).ptr);
    }
    for (const auto& [name, values] : expected) EXPECT_EQ(read[name], values) << format << " " << name;
    if (std::string(format) != "csv") {
      const auto typed = types(out);
      for (const std::string& name : texts) EXPECT_EQ(typed.count(name) ? typed.at(name) : "", "String") << format << " " << name;
      EXPECT_EQ(typed.count("na") ? typed.at("na") : "", "Real") << format;
    }
  }

  // The attribute table's export writes a missing value as NA.
  send({{"op", "page"}, {"page", 2}});
  Reply s = send({{"op", "table_layer"}, {"index", 0}});
  const std::vector<std::string> shown = s["table"]["layers"].get<std::vector<std::string>>();
  const auto at = std::find(shown.begin(), shown.end(), "written_values");
  ASSERT_NE(at, shown.end()) << s["table"].dump();
  send({{"op", "table_layer"}, {"index", at - shown.begin()}});
  const fs::path table = folder / "table.csv";
  s = send({{"op", "table_export"}, {"path", table.string()}});
  EXPECT_TRUE(alerts(s).empty()) << s["effects"].dump();
  auto read = columns(table);
  for (auto [name, values] : expected) {
    for (auto& v : values) v = v.empty() ? "NA" : v;
    EXPECT_EQ(read[name], values) << "table " << name;
  }
  send({{"op", "page"}, {"page", 0}});
}

// A GeoPackage table with a FLOAT column (which GDAL reads as a real of the
// Float32 subtype) beside a REAL one, made through SQLite as another program
// makes it: its GeoJSON export is JSON, and each value reads back as the
// double SQLite holds, which the layer shows; an infinity, which JSON cannot
// write, is null, and the reply says how many of which field.
TEST(KestrowExportLayersHostTest, AFloatColumnsGeoJSONHoldsTheFilesDoublesAndItsInfinitiesAsNull) {
  const fs::path folder = testFolder("float32");
  const fs::path source = folder / "mini.gpkg";
  const std::vector<std::pair<double, double>> rows{{0.30000000000000004, 0.30000000000000004},
                                                    {1.7976931348623157e308, 2.6},
                                                    {123456.789, 1.0 / 3},
                                                    {9007199254740993.0, -1.5e-310},
                                                    {HUGE_VAL, -HUGE_VAL},
                                                    {-HUGE_VAL, 1e22}};
  const ProgramRun basis = runProgram({"/usr/bin/ogr2ogr", "-q", "-f", "GPKG", source.string(), kMeuse, "-nln",
                                       "basis", "-oo", "X_POSSIBLE_NAMES=x", "-oo", "Y_POSSIBLE_NAMES=y", "-a_srs",
                                       "EPSG:28992", "-limit", "1"});
  ASSERT_EQ(basis.status, 0) << basis.out;
  std::string values;
  for (const auto& [f, r] : rows) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%s(%.17g, %.17g)", values.empty() ? "" : ",", f, r);
    values += buf;
  }
  // Python writes an infinity as "inf", which it reads as a float.
  const ProgramRun made = runProgram(
      {"/usr/bin/python3", "-c",
       "import sqlite3, sys\n"
       "inf = float('inf')\n"
       "db = sqlite3.connect(sys.argv[1])\n"
       "db.execute('CREATE TABLE t(fid INTEGER PRIMARY KEY AUTOINCREMENT, geom POINT, f FLOAT, r REAL)')\n"
       "geom = db.execute('SELECT geom FROM basis').fetchone()[0]\n"
       "for f, r in [" + values + "]:\n"
       "    db.execute('INSERT INTO t(geom, f, r) VALUES(?, ?, ?)', (geom, f, r))\n"
       "db.execute(\"INSERT INTO gpkg_contents(table_name,data_type,identifier,srs_id) VALUES('t','features','t',28992)\")\n"
       "db.execute(\"INSERT INTO gpkg_geometry_columns VALUES('t','geom','POINT',28992,0,0)\")\n"
       "db.commit()\n",
       source.string()});
  ASSERT_EQ(made.status, 0) << made.out;
  send({{"op", "new_project"}});
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    const Reply planned = send({{"op", "add_data"}, {"paths", {source.string()}}});
    ASSERT_EQ(planned["plan"].size(), 1u) << planned.dump();
    const Reply& items = planned["plan"][0]["layers"]["items"];
    std::vector<std::int64_t> every;
    for (std::size_t i = 0; i < items.size(); ++i) every.push_back(static_cast<std::int64_t>(i));
    send({{"op", "add_items"}, {"path", source.string()}, {"chosen", every}});
    send({{"op", "add_done"}});
    const fs::path out = folder / (language + ".geojson");
    const Reply s = exportAs(layerIDs().at("t"), "geojson", out);
    // The file is JSON, each value the file's double or, for an infinity, null.
    const Reply written = Reply::parse(readText(out));
    const Reply& features = written.at("features");
    ASSERT_EQ(features.size(), rows.size()) << written.dump();
    std::map<std::string, std::size_t> infinite;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const Reply& properties = features[i].at("properties");
      for (const auto& [name, v] : {std::pair{std::string("f"), rows[i].first}, std::pair{std::string("r"), rows[i].second}}) {
        SCOPED_TRACE(name + " of row " + std::to_string(i));
        ASSERT_TRUE(properties.contains(name)) << properties.dump();
        if (std::isinf(v)) {
          EXPECT_TRUE(properties[name].is_null()) << properties.dump();
          ++infinite[name];
        } else {
          ASSERT_TRUE(properties[name].is_number()) << properties.dump();
          EXPECT_EQ(bitsOf(properties[name].get<double>()), bitsOf(v)) << properties.dump();
        }
      }
    }
    // The reply names each field whose infinities were written as null.
    const std::vector<Reply> said = alerts(s);
    ASSERT_EQ(said.size(), 1u) << s.dump();
    EXPECT_EQ(said[0]["title"], wording("kestrowbridge.appproject.export_layer.f7a980", {}, language));
    for (const auto& [name, count] : infinite) {
      EXPECT_NE(said[0]["text"].get<std::string>().find(
                    wording("datakit.resultwriterlayerexport.infinite_values_written_as_null.6b1f4e",
                            {{"format", "GeoJSON"}, {"field", name}, {"count", std::to_string(count)}}, language)),
                std::string::npos)
          << said[0].dump();
    }
    send({{"op", "new_project"}});
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

}  // namespace

// Every number a layer export writes as text (a CSV's cells, x and y, and
// the WKT of its shapes; a GeoJSON's properties and coordinates) reads back
// through GDAL as the very double the layer holds, and is the shortest text
// that does: "2.6", never "2.6000000000000001".
KESTROW_PROPERTY(KestrowExportLayersHostTest, EveryExportedNumberIsTheLayersValueInItsShortestText, 12, ()) {
  static int caseCount = 0;
  const fs::path folder = testFolder("numbers/" + std::to_string(++caseCount));
  const bool lines = *rc::gen::arbitrary<bool>();
  const auto values = *rc::gen::nonEmpty(rc::gen::container<std::vector<double>>(anyValue()));
  std::vector<std::vector<std::pair<double, double>>> shapes;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::size_t points = lines ? *rc::gen::inRange<std::size_t>(2, 4) : 1;
    std::vector<std::pair<double, double>> shape;
    for (std::size_t k = 0; k < points; ++k) shape.emplace_back(*anyCoordinate(), *anyCoordinate());
    shapes.push_back(std::move(shape));
  }
  // The source, written by GDAL.
  GDALAllRegister();
  const fs::path source = folder / "src.gpkg";
  {
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GPKG"), source.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    RC_ASSERT(static_cast<bool>(ds));
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, 28992);
    OGRLayerH layer = GDALDatasetCreateLayer(ds, "src", srs, lines ? wkbLineString : wkbPoint, nullptr);
    OSRRelease(srs);
    // "w" is a FLOAT column, which GDAL reads back as a real of the Float32
    // subtype: it holds the same doubles.
    for (const char* name : {"v", "w"}) {
      OGRFieldDefnH field = OGR_Fld_Create(name, OFTReal);
      if (name[0] == 'w') OGR_Fld_SetSubType(field, OFSTFloat32);
      OGR_L_CreateField(layer, field, TRUE);
      OGR_Fld_Destroy(field);
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
      OGRFeatureH f = OGR_F_Create(OGR_L_GetLayerDefn(layer));
      OGR_F_SetFieldDouble(f, 0, values[i]);
      OGR_F_SetFieldDouble(f, 1, values[i]);
      OGRGeometryH g = OGR_G_CreateGeometry(lines ? wkbLineString : wkbPoint);
      for (std::size_t k = 0; k < shapes[i].size(); ++k)
        OGR_G_SetPoint_2D(g, static_cast<int>(k), shapes[i][k].first, shapes[i][k].second);
      OGR_F_SetGeometryDirectly(f, g);
      RC_ASSERT(OGR_L_CreateFeature(layer, f) == OGRERR_NONE);
      OGR_F_Destroy(f);
    }
    GDALClose(ds);
  }
  // The values as the file holds them, which the layer shows: SQLite keeps
  // a negative zero as 0.
  std::vector<double> held;
  {
    GDALDatasetH ds = GDALOpenEx(source.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    RC_ASSERT(static_cast<bool>(ds));
    OGRLayerH layer = GDALDatasetGetLayer(ds, 0);
    while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
      held.push_back(OGR_F_GetFieldAsDouble(f, 0));
      OGR_F_Destroy(f);
    }
    GDALClose(ds);
  }
  RC_ASSERT(held.size() == values.size());
  send({{"op", "new_project"}});
  RC_ASSERT(send({{"op", "add_data"}, {"paths", {source.string()}}}).value("ok", false));
  send({{"op", "add_done"}});
  const std::string id = layerIDs().at("src");
  for (const std::string format : {"csv", "geojson"}) {
    const fs::path out = folder / ("out." + format);
    const Reply exported = exportAs(id, format, out);
    RC_ASSERT(fs::exists(out));
    const std::size_t infinities = static_cast<std::size_t>(
        std::count_if(held.begin(), held.end(), [](double v) { return std::isinf(v); }));
    const std::vector<Reply> said = alerts(exported);
    if (format == "geojson" && infinities > 0) {
      RC_ASSERT(said.size() == 1u);
      for (const char* name : {"v", "w"}) {
        RC_ASSERT(said[0]["text"].get<std::string>().find(wording(
                      "datakit.resultwriterlayerexport.infinite_values_written_as_null.6b1f4e",
                      {{"format", "GeoJSON"}, {"field", name}, {"count", std::to_string(infinities)}})) !=
                  std::string::npos);
      }
    } else {
      RC_ASSERT(said.empty());
    }
    const char* const csvPoints[] = {"X_POSSIBLE_NAMES=x", "Y_POSSIBLE_NAMES=y", nullptr};
    const char* const csvLines[] = {"GEOM_POSSIBLE_NAMES=WKT", nullptr};
    GDALDatasetH back = GDALOpenEx(out.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr,
                                   format == "csv" ? (lines ? csvLines : csvPoints) : nullptr, nullptr);
    RC_ASSERT(static_cast<bool>(back));
    OGRLayerH layer = GDALDatasetGetLayer(back, 0);
    OGR_L_ResetReading(layer);
    std::size_t row = 0;
    while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
      RC_ASSERT(row < values.size());
      // An infinity is JSON's null; a CSV writes it as R's "Inf".
      for (const char* name : {"v", "w"}) {
        const int v = OGR_F_GetFieldIndex(f, name);
        RC_ASSERT(v >= 0);
        if (format == "geojson" && std::isinf(held[row])) {
          RC_ASSERT(!OGR_F_IsFieldSetAndNotNull(f, v));
        } else {
          RC_ASSERT(bitsOf(OGR_F_GetFieldAsDouble(f, v)) == bitsOf(held[row]));
        }
      }
      OGRGeometryH g = OGR_F_GetGeometryRef(f);
      RC_ASSERT(static_cast<bool>(g));
      RC_ASSERT(static_cast<std::size_t>(OGR_G_GetPointCount(g)) == shapes[row].size());
      for (std::size_t k = 0; k < shapes[row].size(); ++k) {
        RC_ASSERT(bitsOf(OGR_G_GetX(g, static_cast<int>(k))) == bitsOf(shapes[row][k].first));
        RC_ASSERT(bitsOf(OGR_G_GetY(g, static_cast<int>(k))) == bitsOf(shapes[row][k].second));
      }
      OGR_F_Destroy(f);
      ++row;
    }
    GDALClose(back);
    RC_ASSERT(row == values.size());
    // Each number's text, as written, is its shortest.
    const std::string text = readText(out);
    // Past a CSV's header; a GeoJSON's numbers, its system's code included.
    const std::regex number(R"([-+]?[0-9]*\.?[0-9]+(?:[eE][-+]?[0-9]+)?)");
    const std::string body = format == "csv" ? text.substr(text.find('\n') + 1) : text;
    std::vector<std::string> numbers;
    for (std::sregex_iterator it(body.begin(), body.end(), number), end; it != end; ++it) numbers.push_back(it->str());
    RC_ASSERT(numbers.size() >= values.size());
    for (const std::string& n : numbers) {
      RC_ASSERT(shortestOf(n));
    }
  }
}

}  // namespace kestrow::host_testing
