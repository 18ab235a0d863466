// A host on the map page: layers added with "add_data" (North Carolina's
// counties, meuse in EPSG:28992, meuse_grid shown as cells, GeoTIFFs and
// GeoJSON files written here), then identify, selection, drawings, the pointer
// read-out, the layer list and the display coordinate system, all through
// `kestrow_call` with views as a host sends them. GDAL, gdallocationinfo,
// cs2cs and Python's zlib are the oracles.
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/host/testing_pale_marks.h"
#include "app/host/testing_run_host.h"
#include "app/host/testing_world_host.h"

namespace kestrow::host_testing {

void writeHostTools(const fs::path&) {}

namespace {

const fs::path kShared = fs::path(KESTROW_SOURCE_DIR) / "bridge/data/testdata";

fs::path copied(const std::string& name) {
  const fs::path to = RunHost::shared().root / "in" / name;
  fs::create_directories(to.parent_path());
  fs::copy_file(kShared / name, to, fs::copy_options::overwrite_existing);
  return to;
}

// Adds the files; a CSV file's dialog is answered with its x and y columns in
// `crs`. Answers the state after the import.
Reply add(const std::vector<fs::path>& files, const std::string& crs = "EPSG:28992") {
  Reply paths = Reply::array();
  for (const fs::path& f : files) paths.push_back(f.string());
  Reply s = send({{"op", "add_data"}, {"paths", paths}});
  if (s["plan"].empty()) return s;
  for (const Reply& entry : s["plan"])
    EXPECT_TRUE(send({{"op", "add_csv"}, {"path", entry["path"]}, {"x", "x"}, {"y", "y"}, {"crs", crs}})["ok"]);
  return send({{"op", "add_done"}});
}

const Reply& entryOf(const Reply& state, const std::string& id) {
  for (const Reply& l : state["layers"]) {
    if (l["id"] == id) return l;
  }
  static const Reply none;
  ADD_FAILURE() << id;
  return none;
}
std::vector<std::string> names(const Reply& state) {
  std::vector<std::string> out;
  for (const Reply& l : state["layers"]) out.push_back(l["name"]);
  return out;
}
std::vector<std::int64_t> selection(const Reply& state, const std::string& id) {
  return entryOf(state, id).value("selection", std::vector<std::int64_t>{});
}

// A host's view and its forward transform, written out as the host computes it.
struct View {
  double cx, cy, upp, width, height;
  bool geographic;
  Reply json() const { return {{"cx", cx}, {"cy", cy}, {"upp", upp}, {"width", width}, {"height", height}}; }
  double k() const { return geographic ? std::max(std::cos(cy * M_PI / 180), 0.1) : 1.0; }
  Reply at(double x, double y) const { return Reply::array({width / 2 + (x - cx) * k() / upp, height / 2 + (y - cy) / upp}); }
};
// North Carolina in its own degrees, 1000 × 400 points.
const View kNC{-79.5, 35.3, 0.0095, 1000, 400, true};
// meuse in metres of EPSG:28992.
const View kMeuse{179800, 331800, 5, 800, 900, false};

// GDAL's SQLite dialect over a vector file: one row of numbers per feature,
// its FID first. A selected "fid" becomes the result's own FID, not a field.
std::vector<std::vector<double>> sql(const fs::path& file, const std::string& query) {
  GDALAllRegister();
  GDALDatasetH ds = GDALOpenEx(file.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  EXPECT_NE(ds, nullptr);
  std::vector<std::vector<double>> rows;
  if (!ds) return rows;
  OGRLayerH result = GDALDatasetExecuteSQL(ds, query.c_str(), nullptr, "SQLite");
  EXPECT_NE(result, nullptr) << query;
  if (result) {
    OGRFeatureH f;
    while ((f = OGR_L_GetNextFeature(result)) != nullptr) {
      std::vector<double> row{static_cast<double>(OGR_F_GetFID(f))};
      for (int i = 0; i < OGR_F_GetFieldCount(f); ++i) row.push_back(OGR_F_GetFieldAsDouble(f, i));
      rows.push_back(row);
      OGR_F_Destroy(f);
    }
    GDALDatasetReleaseResultSet(ds, result);
  }
  GDALClose(ds);
  return rows;
}

// A 5 × 4 Float32 GeoTIFF in EPSG:28992 over meuse, cell (c, r) = c + 10 r + 0.25.
fs::path writeTiff(const std::string& name) {
  GDALAllRegister();
  const fs::path file = RunHost::shared().root / "in" / name;
  fs::create_directories(file.parent_path());
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), file.c_str(), 5, 4, 1, GDT_Float32, nullptr);
  double gt[6] = {179000, 400, 0, 333600, 0, -400};
  GDALSetGeoTransform(ds, gt);
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(srs, 28992);
  GDALSetSpatialRef(ds, srs);
  OSRDestroySpatialReference(srs);
  std::vector<float> cells(20);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 5; ++c) cells[static_cast<std::size_t>(r * 5 + c)] = static_cast<float>(c + 10 * r + 0.25);
  }
  EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, 0, 5, 4, cells.data(), 5, 4, GDT_Float32, 0, 0), CE_None);
  GDALClose(ds);
  return file;
}

fs::path writeGeoJSON(const std::string& name, const std::string& features) {
  const fs::path file = RunHost::shared().root / "in" / name;
  writeFile(file, R"({"type":"FeatureCollection","features":[)" + features + "]}");
  return file;
}


// ---- identify ----

TEST(KestrowMapPageHostTest, IdentifyFindsTheCountyUnderPointsOnItsSurface) {
  const fs::path nc = copied("nc.gpkg");
  const Reply s = add({nc});
  const std::string id = layerID(s, "nc");
  const auto points = sql(nc, "SELECT fid, ST_X(ST_PointOnSurface(geom)), ST_Y(ST_PointOnSurface(geom)) "
                              "FROM \"nc.gpkg\" WHERE fid % 10 = 3 LIMIT 10");
  ASSERT_EQ(points.size(), 10u);
  for (const auto& p : points) {
    const Reply r = send({{"op", "identify"}, {"view", kNC.json()}, {"at", kNC.at(p[1], p[2])}});
    ASSERT_TRUE(r.contains("identified")) << p[0];
    EXPECT_EQ(r["identified"]["layer"], id);
    EXPECT_EQ(r["identified"]["feature"], static_cast<std::int64_t>(p[0]) - 1);
    EXPECT_EQ(r["inspector"]["kind"], "identify");
  }
  // Off the coast: nothing, and the identified feature is forgotten.
  const Reply sea = send({{"op", "identify"}, {"view", kNC.json()}, {"at", kNC.at(-74, 33)}});
  EXPECT_FALSE(sea.contains("identified"));
  EXPECT_EQ(sea["inspector"]["kind"], "identify");
  // Without a view nothing happens.
  EXPECT_FALSE(send({{"op", "identify"}, {"at", kNC.at(-74, 33)}}).contains("identified"));
}

TEST(KestrowMapPageHostTest, IdentifyOnTheToolPageReturnsToTheMap) {
  add({copied("nc.gpkg")});
  EXPECT_EQ(send({{"op", "page"}, {"page", 4}})["page"], 4);
  const Reply r = send({{"op", "identify"}, {"view", kNC.json()}, {"at", kNC.at(-74, 33)}});
  EXPECT_EQ(r["page"], 0);
}

TEST(KestrowMapPageHostTest, IdentifyOverARasterShowsTheCellGdalFinds) {
  const fs::path tif = writeTiff("cells.tif");
  const Reply s = add({tif});
  ASSERT_EQ(s["layers"].size(), 1u);
  const double x = 180130, y = 332500;
  const Reply r = send({{"op", "identify"}, {"view", kMeuse.json()}, {"at", kMeuse.at(x, y)}});
  EXPECT_FALSE(r.contains("identified"));
  EXPECT_EQ(r["inspector"]["kind"], "identify");
  const ProgramRun where = runProgram({"/usr/bin/gdallocationinfo", "-xml", "-geoloc", tif.string(),
                                       std::to_string(x), std::to_string(y)});
  ASSERT_EQ(where.status, 0);
  const auto attribute = [&](const std::string& name) {
    const std::size_t at = where.out.find(name + "=\"");
    EXPECT_NE(at, std::string::npos) << where.out;
    return std::stoll(where.out.substr(at + name.size() + 2));
  };
  const std::int64_t col = attribute("pixel"), row = attribute("line");
  const ProgramRun value = runProgram({"/usr/bin/gdallocationinfo", "-valonly", "-geoloc", tif.string(),
                                       std::to_string(x), std::to_string(y)});
  const std::string label = "cells: column " + std::to_string(col + 1) + ", row " + std::to_string(row + 1);
  EXPECT_NE(containing(r["inspector"]["nodes"], "label", label), nullptr) << r["inspector"].dump();
  const Reply* band = withText(r["inspector"]["nodes"], "label", wording("morvex.inspector.band.306f0e") + " 1");
  ASSERT_NE(band, nullptr);
  const Reply* shown = find(r["inspector"]["nodes"], [&](const Reply& n) {
    return n.value("k", "") == "row" && n["items"].size() == 2 && n["items"][0] == *band;
  });
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(std::stod((*shown)["items"][1]["text"].get<std::string>()), std::stod(value.out));
}

// ---- select ----

TEST(KestrowMapPageHostTest, ADraggedRectangleSelectsWhatGdalFindsIntersecting) {
  const fs::path nc = copied("nc.gpkg");
  const std::string id = layerID(add({nc}), "nc");
  // Corners in view points, mapped back to degrees as the library does.
  const double x0 = 380, y0 = 140, x1 = 610, y1 = 260;
  const auto back = [](double vx, double vy) {
    return std::pair{kNC.cx + (vx - kNC.width / 2) * kNC.upp / kNC.k(), kNC.cy + (vy - kNC.height / 2) * kNC.upp};
  };
  const auto [mx0, my0] = back(x0, y0);
  const auto [mx1, my1] = back(x1, y1);
  std::ostringstream query;
  query.precision(17);
  query << "SELECT fid FROM \"nc.gpkg\" WHERE ST_Intersects(geom, BuildMbr(" << mx0 << "," << my0 << "," << mx1 << ","
        << my1 << ")) ORDER BY fid";
  std::vector<std::int64_t> expected;
  for (const auto& row : sql(nc, query.str())) expected.push_back(static_cast<std::int64_t>(row[0]) - 1);
  ASSERT_GT(expected.size(), 5u);
  const Reply r = send({{"op", "select"}, {"view", kNC.json()}, {"from", {x0, y0}}, {"to", {x1, y1}}});
  EXPECT_EQ(selection(r, id), expected);
}

TEST(KestrowMapPageHostTest, ModifiersCombineWithTheSelection) {
  const std::string id = layerID(add({copied("meuse.csv")}), "meuse");
  const Reply view = kMeuse.json();
  // Two overlapping rectangles over the meuse points.
  const Reply a0 = Reply::array({200, 200}), a1 = Reply::array({500, 600});
  const Reply b0 = Reply::array({350, 400}), b1 = Reply::array({700, 800});
  const auto drag = [&](const Reply& from, const Reply& to, const Reply& modifiers) {
    return selection(send({{"op", "select"}, {"view", view}, {"from", from}, {"to", to}, {"modifiers", modifiers}}), id);
  };
  const auto A = drag(a0, a1, Reply::array());
  const auto B = drag(b0, b1, Reply::array());
  ASSERT_FALSE(A.empty());
  ASSERT_FALSE(B.empty());
  std::set<std::int64_t> both(A.begin(), A.end()), onlyA(A.begin(), A.end()), toggled(A.begin(), A.end());
  for (auto i : B) {
    both.insert(i);
    onlyA.erase(i);
    if (!toggled.erase(i)) toggled.insert(i);
  }
  ASSERT_LT(onlyA.size(), A.size()) << "the rectangles must share points";
  const auto sorted = [](const std::set<std::int64_t>& s) { return std::vector<std::int64_t>(s.begin(), s.end()); };
  drag(a0, a1, Reply::array());
  EXPECT_EQ(drag(b0, b1, Reply::array({"shift", "shift"})), sorted(both));
  drag(a0, a1, Reply::array());
  EXPECT_EQ(drag(b0, b1, Reply::array({"ctrl"})), sorted(toggled));
  drag(a0, a1, Reply::array());
  EXPECT_EQ(drag(b0, b1, Reply::array({"alt", "ctrl"})), sorted(toggled)) << "ctrl comes before alt";
  drag(a0, a1, Reply::array());
  EXPECT_EQ(drag(b0, b1, Reply::array({"alt"})), sorted(onlyA));
  drag(a0, a1, Reply::array());
  EXPECT_EQ(drag(b0, b1, Reply::array({"shift", 3})), B) << "a mistyped member is no modifier";
}

TEST(KestrowMapPageHostTest, AClickInOneCandidateClearsTheOthersAndAHiddenSelectedLayerIsTheOnlyOne) {
  Reply s = add({copied("nc.gpkg")});
  const fs::path other = RunHost::shared().root / "in" / "nc2.gpkg";
  fs::copy_file(kShared / "nc.gpkg", other);
  s = add({other});
  const std::string first = layerID(s, "nc"), second = layerID(s, "nc2");
  s = send({{"op", "select_layer"}});
  EXPECT_TRUE(s["selectedLayer"].is_null());
  const Reply all = Reply::array({0, 0}), corner = Reply::array({1000, 400});
  s = send({{"op", "select"}, {"view", kNC.json()}, {"from", all}, {"to", corner}});
  EXPECT_EQ(selection(s, first).size(), 100u);
  EXPECT_EQ(selection(s, second).size(), 100u);
  // A click on a county: the first candidate with a hit keeps it alone.
  const auto county = sql(other, "SELECT fid, ST_X(ST_PointOnSurface(geom)), ST_Y(ST_PointOnSurface(geom)) "
                                 "FROM \"nc.gpkg\" WHERE fid = 40");
  ASSERT_EQ(county.size(), 1u);
  s = send({{"op", "select"}, {"view", kNC.json()}, {"from", kNC.at(county[0][1], county[0][2])},
            {"to", kNC.at(county[0][1], county[0][2])}});
  const std::size_t hitFirst = selection(s, first).size(), hitSecond = selection(s, second).size();
  EXPECT_EQ(hitFirst + hitSecond, 1u) << s["layers"].dump();
  // With shift the other layer keeps its selection.
  send({{"op", "select"}, {"view", kNC.json()}, {"from", all}, {"to", corner}});
  s = send({{"op", "select"}, {"view", kNC.json()}, {"from", kNC.at(county[0][1], county[0][2])},
            {"to", kNC.at(county[0][1], county[0][2])}, {"modifiers", {"shift"}}});
  EXPECT_EQ(selection(s, first).size() + selection(s, second).size(), 200u);
  // The selected layer alone, even hidden.
  send({{"op", "clear_selection"}});
  send({{"op", "select_layer"}, {"layer", second}});
  s = send({{"op", "layer_visible"}, {"layer", second}, {"on", false}});
  EXPECT_EQ(s["selectedLayer"], second);
  s = send({{"op", "select"}, {"view", kNC.json()}, {"from", all}, {"to", corner}});
  EXPECT_TRUE(selection(s, first).empty());
  EXPECT_EQ(selection(s, second).size(), 100u);
}

// ---- drawings ----

// The PNG's size and its pixels' byte count, read with Python's zlib and struct.
std::string pngShape(const std::string& base64) {
  const ProgramRun run = runProgram(
      {"/usr/bin/python3", "-c",
       "import base64, struct, sys, zlib\n"
       "png = base64.b64decode(sys.stdin.read(), validate=True)\n"
       "assert png[:8] == b'\\x89PNG\\r\\n\\x1a\\n'\n"
       "pos, idat, size = 8, b'', None\n"
       "while pos < len(png):\n"
       "    n, kind = struct.unpack('>I4s', png[pos:pos + 8])\n"
       "    body = png[pos + 8:pos + 8 + n]\n"
       "    assert struct.unpack('>I', png[pos + 8 + n:pos + 12 + n])[0] == zlib.crc32(kind + body)\n"
       "    if kind == b'IHDR': size = struct.unpack('>II', body[:8])\n"
       "    if kind == b'IDAT': idat += body\n"
       "    pos += 12 + n\n"
       "print(size[0], size[1], len(zlib.decompress(idat)))\n"},
      base64);
  EXPECT_EQ(run.status, 0);
  return run.out;
}

TEST(KestrowMapPageHostTest, DrawingsOfARasterMeuseAndMeuseGrid) {
  const Reply s = add({writeTiff("cells.tif"), copied("meuse.csv"), copied("meuse_grid.csv")});
  // The raster: exactly these members; an RGBA PNG of 5 × 4 with a filter byte per row.
  Reply d = send({{"op", "layer_draw"}, {"layer", layerID(s, "cells")}});
  std::set<std::string> members;
  for (auto it = d.begin(); it != d.end(); ++it) members.insert(it.key());
  EXPECT_EQ(members, (std::set<std::string>{"id", "key", "opacity", "extent", "kind", "image", "ok"}));
  EXPECT_EQ(pngShape(d["image"]), "5 4 84\n");
  EXPECT_EQ(d["key"], entryOf(s, layerID(s, "cells"))["key"]);

  // meuse: each feature is the CSV's own coordinates, exactly.
  d = send({{"op", "layer_draw"}, {"layer", layerID(s, "meuse")}});
  const std::vector<std::string> rows = lines(readText(kShared / "meuse.csv"));
  ASSERT_EQ(d["features"].size(), rows.size() - 1);
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const std::size_t comma = rows[i].find(','), second = rows[i].find(',', comma + 1);
    const double x = std::stod(rows[i].substr(0, comma)), y = std::stod(rows[i].substr(comma + 1, second - comma - 1));
    EXPECT_EQ(d["features"][i - 1], Reply::array({Reply::array({x, y})})) << i;
  }
  EXPECT_EQ(d["radii"].size(), rows.size() - 1);
  EXPECT_FALSE(d.contains("lineWidth"));

  // meuse_grid as cells, with no cell picture on a projected display: corners.
  d = send({{"op", "layer_draw"}, {"layer", layerID(s, "meuse_grid")}});
  EXPECT_EQ(d["cells"], true);
  if (!d.contains("image")) {
    EXPECT_EQ(d["corners"], d["features"]);
    EXPECT_EQ(d["colors"].size(), d["features"].size());
  } else {
    EXPECT_EQ(d["imageBounds"].size(), 4u);
  }
  EXPECT_EQ(d["features"].size(), 3103u);
  EXPECT_EQ(d["features"][0].size(), 8u);
}

TEST(KestrowMapPageHostTest, ALineIsDrawnAtLeastOnePointWide) {
  const fs::path line = writeGeoJSON(
      "river.geojson", R"({"type":"Feature","properties":{},"geometry":{"type":"LineString","coordinates":[[5.7,50.9],[5.8,51.0]]}})");
  const Reply s = add({line});
  const Reply d = send({{"op", "layer_draw"}, {"layer", layerID(s, "river")}});
  EXPECT_EQ(d["kind"], "line");
  EXPECT_GE(d["lineWidth"].get<double>(), 1.0);
  EXPECT_EQ(d["features"], Reply::parse("[[[5.7,50.9,5.8,51.0]]]"));
  EXPECT_EQ(d["noFill"], false);
}

// ---- pointer ----

TEST(KestrowMapPageHostTest, PointerTextsAndScales) {
  EXPECT_EQ(send({{"op", "pointer"}, {"at", {1, 2}}, {"dpi", 96}}), Reply::parse(R"({"ok":true})"));
  Reply r = send({{"op", "pointer"}, {"view", kMeuse.json()}});
  EXPECT_EQ(r["scale"], "") << "no layers";
  EXPECT_EQ(r["pointer"], "");
  add({copied("meuse.csv")});
  View v = kMeuse;
  v.upp = 10;
  r = send({{"op", "pointer"}, {"view", v.json()}, {"at", v.at(2.34 + 179800, -0.56 + 331800)}});
  EXPECT_EQ(r["pointer"], "179802.3, 331799.4");
  // RD New's scale factor near meuse keeps the ground length within 1e-3.
  EXPECT_EQ(r["scale"], "1 : 38000");
  v.upp = 0.01;
  EXPECT_EQ(send({{"op", "pointer"}, {"view", v.json()}})["scale"], "1 : 38");
  // "at" that is no point is refused, not read as the view's corner.
  r = send({{"op", "pointer"}, {"view", v.json()}, {"at", "x"}});
  EXPECT_EQ(r["ok"], false) << r.dump();
  EXPECT_EQ(r["error"]["en"], wording("kestrowbridge.bridge.is_not_a_point_send.2f7c90", {{"key", "at"}}));
  EXPECT_FALSE(r.contains("pointer"));
  // A view whose numbers are too large for a double names no place: no
  // "-inf, -inf".
  for (const char* upp : {"1e400", "1e308"}) {
    SCOPED_TRACE(upp);
    r = parsedReply(RunHost::shared().sendText(std::string(R"({"op":"pointer","view":{"cx":179800,"cy":331800,"upp":)") +
                                               upp + R"(,"width":400,"height":300},"at":[10,10]})"));
    EXPECT_EQ(r["pointer"], "") << r.dump();
  }
}

// A view of 0 or fewer map units per point names no view: a negative one was
// taken as the smallest, a scale of "1 : 0", and a select or an identify went
// on as over a point. Each command that reads a view says so, in the words
// of every request number refused, and does what it does without one.
TEST(KestrowMapPageHostTest, AViewOfNoUnitsPerPointIsSaidAndNotUsed) {
  const Reply s = add({copied("meuse.csv")});
  const std::string meuse = layerID(s, "meuse");
  for (const std::string language : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", language}});
    for (const std::string upp : {"-1", "0", "-1e400", "-0.5"}) {
      SCOPED_TRACE(language + " " + upp);
      const std::string view = R"("view":{"cx":179800,"cy":331800,"upp":)" + upp + R"(,"width":400,"height":300})";
      const std::string note =
          wording("kestrowbridge.mapcommands.units_per_point_not_above_0.6d0e3b", {{"value", upp}}, language);
      const auto sent = [&view](const std::string& request) {
        return parsedReply(RunHost::shared().sendText("{" + request + "," + view + "}"));
      };
      Reply r = sent(R"("op":"pointer","at":[10,10],"dpi":96)");
      EXPECT_EQ(r.value("note", ""), note) << r.dump();
      EXPECT_FALSE(r.contains("scale")) << r.dump();
      EXPECT_FALSE(r.contains("pointer")) << r.dump();
      r = sent(R"("op":"identify","at":[200,150])");
      EXPECT_EQ(r.value("note", ""), note) << r.dump().substr(0, 400);
      r = sent(R"("op":"select","from":[0,0],"to":[400,300])");
      EXPECT_EQ(r.value("note", ""), note) << r.dump().substr(0, 400);
      EXPECT_TRUE(selection(r, meuse).empty());
      r = sent(R"("op":"layer_draw","layer":")" + meuse + R"(")");
      EXPECT_EQ(r.value("note", ""), note) << r.dump().substr(0, 400);
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// With no display system (points added without one), a view centred past any
// place names none, as one past a double's range does: 1e308 was written as
// its 309 digits.
TEST(KestrowMapPageHostTest, APointerTooFarToBeAPlaceIsBlank) {
  add({copied("meuse.csv")}, "");
  for (const std::string cx : {"1e400", "1e308", "-1e20", "2e15"}) {
    SCOPED_TRACE(cx);
    const Reply r = parsedReply(RunHost::shared().sendText(R"({"op":"pointer","view":{"cx":)" + cx +
                                                           R"(,"cy":0,"upp":1,"width":100,"height":100},"at":[5,5]})"));
    EXPECT_EQ(r["pointer"], "") << r.dump();
  }
  View v = kMeuse;
  v.upp = 10;
  const Reply near = send({{"op", "pointer"}, {"view", v.json()}, {"at", v.at(2.34 + 179800, -0.56 + 331800)}});
  EXPECT_EQ(near["pointer"], "179802.3, 331799.4") << near.dump();
}

// A view in degrees centred on (179.9, -89.99) reaches past the edges of the
// world: its corner reads nothing, in either language, where a place on the
// Earth would be named.
TEST(KestrowMapPageHostTest, ThePointerPastTheEdgesOfTheWorldIsBlank) {
  add({copied("nc.gpkg")});
  View v = kNC;
  v.cx = 179.9;
  v.cy = -89.99;
  v.upp = 0.05;
  for (const std::string language : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", language}});
    const double x = v.cx + v.width / 2 * v.upp, y = v.cy - v.height / 2 * v.upp;
    ASSERT_GT(x, 180);
    EXPECT_EQ(send({{"op", "pointer"}, {"view", v.json()}, {"at", v.at(x, y)}})["pointer"], "") << language;
    EXPECT_EQ(send({{"op", "pointer"}, {"view", v.json()}, {"at", v.at(179.5, -89.995)}})["pointer"],
              "179.50000°E, 89.99500°S")
        << language;
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

TEST(KestrowMapPageHostTest, PointerInDegrees) {
  add({copied("nc.gpkg")});
  View v = kNC;
  v.cy = 60;
  v.upp = 0.001;
  const Reply r = send({{"op", "pointer"}, {"view", v.json()}, {"at", v.at(-79.25, 35.125)}, {"dpi", 96}});
  EXPECT_EQ(r["pointer"], "79.25000°W, 35.12500°N");
  // 0.001 · 111320 / (0.0254 / 96) = 420736.6: the cosine cancels.
  EXPECT_EQ(r["scale"], "1 : 421000");
}

TEST(KestrowMapPageHostTest, NoDisplaySystemGivesNoScaleAndPlainNumbers) {
  add({copied("meuse.csv")}, "");
  const Reply r = send({{"op", "pointer"}, {"view", kMeuse.json()}, {"at", {400, 450}}});
  EXPECT_EQ(r["scale"], "");
  EXPECT_EQ(r["pointer"], "179800.0, 331800.0");
}

// Columbus as a GeoPackage carries GDAL's "Undefined Cartesian SRS": no
// system anybody defined, so the map neither names one nor claims a scale,
// in the map view or on the layout page, as for data without a system.
TEST(KestrowMapPageHostTest, AnUndefinedCartesianSystemIsNoSystem) {
  const Reply s = add({copied("columbus.gpkg")});
  const Reply plain = send({{"op", "state"}});
  EXPECT_EQ(s["crs"]["items"], Reply::array({"No coordinate system"})) << s["crs"].dump();
  View v = kMeuse;
  v.cx = 8.5;
  v.cy = 12.8;
  v.upp = 0.01;
  EXPECT_EQ(send({{"op", "pointer"}, {"view", v.json()}})["scale"], "");
  const Reply page = send({{"op", "page"}, {"page", 1}});
  const std::string svg = page["layout"].value("svg", "");
  ASSERT_FALSE(svg.empty());
  EXPECT_EQ(svg.find(" m</text>"), std::string::npos) << svg.substr(0, 400);
  EXPECT_EQ(svg.find(" km</text>"), std::string::npos);
  send({{"op", "page"}, {"page", 0}});
  send({{"op", "layer_remove"}, {"layer", layerID(plain, "columbus")}});
}

// The Boston tracts as points in five natural-breaks classes of CMEDV: the
// palest class (YlGnBu's #FFFFCC) under the style's white outline vanished on
// the white page, on the map, the layout page and in the legend. So did the
// white middle class of a diverging palette kept when the field changed.
TEST(KestrowMapPageHostTest, ThePalestClassOfPointsShowsOnTheWhitePage) {
  const Reply plan = send({{"op", "add_data"}, {"paths", Reply::array({copied("boston.csv").string()})}});
  ASSERT_EQ(plan["plan"].size(), 1u);
  send({{"op", "add_csv"}, {"path", plan["plan"][0]["path"]}, {"x", "LON"}, {"y", "LAT"}, {"crs", "EPSG:4267"}});
  Reply s = send({{"op", "add_done"}});
  const std::string id = layerID(s, "boston");
  const auto control = [](const Reply& state, const std::string& label) -> const Reply* {
    const Reply* column = field(nodes(state), label);
    return column ? find((*column)["items"], [](const Reply& n) { return n.contains("action"); }) : nullptr;
  };
  s = act(action(control(s, "Renderer")), 2);
  s = act(action(control(s, "Field")), indexOf(control(s, "Field"), "CMEDV"));
  ASSERT_EQ(selected(control(s, "Method")), "Natural breaks (Jenks)");
  const View v{-71.05, 42.2, 0.0008, 800, 700, true};
  const auto expectShown = [&](const std::string& what) {
    SCOPED_TRACE(what);
    const Reply drawn = send({{"op", "layer_draw"}, {"layer", id}});
    const std::optional<double> stroke = lightness(drawn.value("stroke", ""));
    ASSERT_TRUE(stroke) << drawn.value("stroke", "none");
    EXPECT_LT(*stroke, 90);
    const Reply state = send({{"op", "state"}, {"view", v.json()}});
    const PaleCircles legend = paleCircles(state.value("legend", ""));
    EXPECT_GT(legend.pale, 0);
    EXPECT_EQ(legend.unoutlined, 0);
    const Reply page = send({{"op", "page"}, {"page", 1}});
    const PaleCircles marks = paleCircles(page["layout"].value("svg", ""));
    EXPECT_GT(marks.pale, 10);
    EXPECT_EQ(marks.unoutlined, 0) << marks.pale;
    send({{"op", "page"}, {"page", 0}});
  };
  expectShown("YlGnBu");
  s = send({{"op", "state"}});
  s = act(action(control(s, "Palette")), indexOf(control(s, "Palette"), "RdBu"));
  s = act(action(control(s, "Field")), indexOf(control(s, "Field"), "NOX"));
  ASSERT_EQ(selected(control(s, "Palette")), "RdBu");
  // NOX lies above 0 throughout: RdBu, kept as chosen, gives its classes its
  // blue arm from the neutral 0 on, so no class is its white middle, on the
  // map or in its key.
  {
    SCOPED_TRACE("RdBu kept for NOX");
    const Reply state = send({{"op", "state"}, {"view", v.json()}});
    EXPECT_EQ(paleCircles(state.value("legend", "")).pale, 0);
    const Reply page = send({{"op", "page"}, {"page", 1}});
    EXPECT_EQ(paleCircles(page["layout"].value("svg", "")).pale, 0);
    EXPECT_EQ(page["layout"].value("svg", "").find("#F7F7F7"), std::string::npos);
    send({{"op", "page"}, {"page", 0}});
  }
  send({{"op", "layer_remove"}, {"layer", id}});
}

// The meuse grid drawn as cells in five classes of dist: the palest class
// (YlGnBu's #FFFFCC) with no cell outline was a blank patch of the page that
// read as missing data, on the map and on the layout page alike.
TEST(KestrowMapPageHostTest, ThePalestClassOfGridCellsShowsOnTheWhitePage) {
  Reply s = add({copied("meuse_grid.csv")});
  const std::string id = layerID(s, "meuse_grid");
  const Reply plain = send({{"op", "layer_draw"}, {"layer", id}});
  ASSERT_EQ(plain.value("cells", false), true) << plain.dump().substr(0, 300);
  EXPECT_TRUE(plain["cellStroke"].is_null()) << "one dark grey colour needs no outline";
  const auto control = [](const Reply& state, const std::string& label) -> const Reply* {
    const Reply* column = field(nodes(state), label);
    return column ? find((*column)["items"], [](const Reply& n) { return n.contains("action"); }) : nullptr;
  };
  s = send({{"op", "state"}});
  s = act(action(control(s, "Renderer")), 2);
  s = act(action(control(s, "Field")), indexOf(control(s, "Field"), "dist"));
  ASSERT_EQ(selected(control(s, "Palette")), "YlGnBu");
  const Reply drawn = send({{"op", "layer_draw"}, {"layer", id}});
  ASSERT_TRUE(drawn["cellStroke"].is_string()) << drawn["cellStroke"].dump();
  const std::optional<double> stroke = lightness(drawn["cellStroke"].get<std::string>());
  ASSERT_TRUE(stroke) << drawn["cellStroke"].dump();
  EXPECT_LT(*stroke, 90);
  // The layout page outlines the cells in that colour too.
  const Reply page = send({{"op", "page"}, {"page", 1}});
  const std::string svg = page["layout"].value("svg", "");
  EXPECT_NE(svg.find("stroke=\"" + drawn["cellStroke"].get<std::string>() + "\""), std::string::npos)
      << svg.substr(0, 400);
  send({{"op", "page"}, {"page", 0}});
  send({{"op", "layer_remove"}, {"layer", id}});
}

// ---- layer list ----

// A reply's layer entries are kept for the next one: the selected mark of
// each follows the selected layer from reply to reply, and moves off again.
TEST(KestrowMapPageHostTest, OnlyTheSelectedLayerIsMarkedInEachState) {
  Reply s;
  for (const char* name : {"A", "B", "C"}) {
    s = add({writeGeoJSON(std::string(name) + ".geojson",
                          R"({"type":"Feature","properties":{},"geometry":{"type":"Point","coordinates":[5.7,50.9]}})")});
  }
  std::map<std::string, std::string> id;
  for (const char* name : {"A", "B", "C"}) id[name] = layerID(s, name);
  for (const std::string chosen : {"A", "B", "C", "", "B", "B", ""}) {
    Reply request{{"op", "select_layer"}};
    if (!chosen.empty()) request["layer"] = id[chosen];
    for (const Reply& reply : {send(request), send({{"op", "state"}})}) {
      EXPECT_EQ(reply["selectedLayer"], chosen.empty() ? Reply() : Reply(id[chosen])) << chosen;
      for (const Reply& entry : reply["layers"]) {
        EXPECT_EQ(entry["selected"], !chosen.empty() && entry["id"] == id[chosen]) << chosen << " " << entry.dump();
      }
    }
  }
}

TEST(KestrowMapPageHostTest, TheLayerListReadBackFromEachState) {
  std::vector<fs::path> files;
  for (const char* name : {"A", "B", "C", "D"}) {
    files.push_back(writeGeoJSON(std::string(name) + ".geojson",
                                 R"({"type":"Feature","properties":{},"geometry":{"type":"Point","coordinates":[5.7,50.9]}})"));
  }
  Reply s;
  for (const fs::path& f : files) s = add({f});
  ASSERT_EQ(names(s), (std::vector<std::string>{"D", "C", "B", "A"})) << "each added on top";
  // Put them in the order A, B, C, D.
  s = send({{"op", "layer_move"}, {"from", 3}, {"to", 0}});
  s = send({{"op", "layer_move"}, {"from", 3}, {"to", 1}});
  s = send({{"op", "layer_move"}, {"from", 3}, {"to", 2}});
  ASSERT_EQ(names(s), (std::vector<std::string>{"A", "B", "C", "D"}));
  struct Move {
    Reply from, to;
    std::vector<std::string> order;
  };
  const std::vector<Move> moves = {
      {0, 3, {"B", "C", "A", "D"}}, {0, 4, {"B", "C", "D", "A"}}, {0, 9, {"B", "C", "D", "A"}},
      {3, 0, {"D", "A", "B", "C"}}, {1, 1, {"A", "B", "C", "D"}}, {1, 2, {"A", "B", "C", "D"}},
      {4, 0, {"A", "B", "C", "D"}}, {-1, 0, {"A", "B", "C", "D"}}, {1, -1, {"A", "B", "C", "D"}},
  };
  for (const Move& m : moves) {
    EXPECT_EQ(names(send({{"op", "layer_move"}, {"from", m.from}, {"to", m.to}})), m.order) << m.from << " " << m.to;
    // Back to A, B, C, D through the names' own positions.
    for (int target = 0; target < 4; ++target) {
      const Reply now = send({{"op", "state"}});
      const std::vector<std::string> order = names(now);
      const std::string want(1, static_cast<char>('A' + target));
      const auto at = std::find(order.begin(), order.end(), want) - order.begin();
      send({{"op", "layer_move"}, {"from", at}, {"to", target}});
    }
  }
  const std::string b = layerID(s, "B");

  // "select_layer" with "again": only while the selection is quiet.
  s = send({{"op", "select_layer"}, {"layer", b}});
  EXPECT_EQ(s["selectedLayer"], b);
  s = send({{"op", "select_layer"}, {"again", true}, {"layer", layerID(s, "C")}});
  EXPECT_EQ(s["selectedLayer"], b) << "not quiet: nothing changes";
  EXPECT_EQ(s["inspector"]["kind"], "layer");
  send({{"op", "page"}, {"page", 4}});
  s = send({{"op", "select_layer"}, {"again", true}});
  EXPECT_EQ(s["selectedLayer"], b);
  EXPECT_EQ(s["inspector"]["kind"], "layer") << "quiet: the layer is shown again";
  s = send({{"op", "select_layer"}, {"layer", "not a layer"}});
  EXPECT_TRUE(s["selectedLayer"].is_null());

  // "layer_visible" without "on" shows the layer and redraws it anyway.
  const std::string key = entryOf(s, b)["key"];
  s = send({{"op", "layer_visible"}, {"layer", b}, {"on", false}});
  EXPECT_EQ(entryOf(s, b)["visible"], false);
  s = send({{"op", "layer_visible"}, {"layer", b}});
  EXPECT_EQ(entryOf(s, b)["visible"], true);
  EXPECT_EQ(send({{"op", "layer_visible"}, {"layer", "nope"}})["ok"], false);

  // "layer_zoom": the drawn extent; "legend" twice; "map_tool".
  s = send({{"op", "layer_zoom"}, {"layer", b}});
  ASSERT_EQ(s["effects"].size(), 1u);
  EXPECT_EQ(s["effects"][0]["zoom"], Reply::parse("[5.7,50.9,5.7,50.9]"));
  const bool legend = s["showsLegend"];
  EXPECT_EQ(send({{"op", "legend"}})["showsLegend"], !legend);
  EXPECT_EQ(send({{"op", "legend"}})["showsLegend"], legend);
  EXPECT_EQ(send({{"op", "legend"}, {"on", false}})["showsLegend"], false);
  EXPECT_EQ(send({{"op", "map_tool"}, {"tool", 2}})["mapTool"], 2);
  // A text names no tool: the one in use stays, and the note says why.
  const Reply text = send({{"op", "map_tool"}, {"tool", "x"}});
  EXPECT_EQ(text["mapTool"], 2);
  EXPECT_TRUE(text.contains("note"));

  // "zoom_selection" and "clear_selection".
  s = send({{"op", "select_layer"}, {"layer", b}});
  // A view over the layers' one point, 1 by 0.4 degrees of latitude.
  const View overB{5.7, 50.9, 0.001, 1000, 400, true};
  s = send({{"op", "select"}, {"view", overB.json()}, {"from", {0, 0}}, {"to", {1000, 400}}});
  EXPECT_EQ(selection(s, b), (std::vector<std::int64_t>{0}));
  s = send({{"op", "zoom_selection"}});
  ASSERT_FALSE(s["effects"].empty());
  EXPECT_TRUE(s["effects"].back().contains("zoom")) << s["effects"].dump();
  s = send({{"op", "clear_selection"}});
  EXPECT_TRUE(selection(s, b).empty());

  // Removing the selected layer on the map page falls back to the first
  // layer, which the inspector then shows; on the tool page nothing is left
  // selected and the inspector keeps what it showed.
  ASSERT_EQ(s["page"], 0);
  s = send({{"op", "layer_remove"}, {"layer", b}});
  EXPECT_EQ(names(s), (std::vector<std::string>{"A", "C", "D"}));
  const std::string a = layerID(s, "A"), c = layerID(s, "C");
  EXPECT_EQ(s["selectedLayer"], a);
  EXPECT_EQ(s["inspector"]["kind"], "layer");
  send({{"op", "select_layer"}, {"layer", c}});
  const Reply tools = send({{"op", "page"}, {"page", 4}});
  ASSERT_EQ(tools["page"], 4);
  s = send({{"op", "layer_remove"}, {"layer", c}});
  EXPECT_EQ(names(s), (std::vector<std::string>{"A", "D"}));
  EXPECT_TRUE(s["selectedLayer"].is_null());
  EXPECT_EQ(s["page"], 4);
  EXPECT_NE(s["inspector"]["kind"], "layer");
  EXPECT_EQ(s["inspector"]["kind"], tools["inspector"]["kind"]);
}

TEST(KestrowMapPageHostTest, ATableHasNoExtentToZoomTo) {
  // Features without geometry: a table on the map's layer list.
  const Reply s = add({writeGeoJSON("table.geojson", R"({"type":"Feature","properties":{"v":1},"geometry":null},)"
                                                     R"({"type":"Feature","properties":{"v":2},"geometry":null})")});
  const std::string id = layerID(s, "table");
  EXPECT_EQ(entryOf(s, id)["kind"], "none");
  const Reply table = send({{"op", "layer_draw"}, {"layer", id}});
  EXPECT_TRUE(table.contains("extent")) << table.dump();
  EXPECT_TRUE(table["extent"].is_null()) << table.dump();
  const Reply z = send({{"op", "layer_zoom"}, {"layer", id}});
  for (const Reply& e : z["effects"]) EXPECT_FALSE(e.contains("zoom")) << e.dump();
}

// ---- display coordinate system ----

TEST(KestrowMapPageHostTest, WebMercatorOverMeuseMatchesCs2cs) {
  const Reply s = add({copied("meuse.csv")});
  const std::string id = layerID(s, "meuse");
  const Reply r = send({{"op", "display_crs"}, {"crs", "EPSG:3857"}});
  const Reply d = send({{"op", "layer_draw"}, {"layer", id}});
  const std::vector<std::string> rows = lines(readText(kShared / "meuse.csv"));
  std::string input;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    std::string row = rows[i].substr(0, rows[i].find(',', rows[i].find(',') + 1));
    row[row.find(',')] = ' ';
    input += row + "\n";
  }
  const ProgramRun cs2cs = runProgram({"/usr/bin/cs2cs", "-f", "%.9f", "EPSG:28992", "EPSG:3857"}, input);
  ASSERT_EQ(cs2cs.status, 0);
  const std::vector<std::string> out = lines(cs2cs.out);
  ASSERT_EQ(out.size(), rows.size() - 1);
  for (std::size_t i = 0; i < out.size(); ++i) {
    std::istringstream in(out[i]);
    double x = 0, y = 0;
    in >> x >> y;
    EXPECT_NEAR(d["features"][i][0][0].get<double>(), x, 1e-6) << i;
    EXPECT_NEAR(d["features"][i][0][1].get<double>(), y, 1e-6) << i;
  }
  EXPECT_NE(r.dump().find("EPSG:3857"), std::string::npos) << "the recent system in the menu";
}

// A box of the world in degrees as a GeoJSON feature.
std::string worldBox(int id, double west, double south, double east, double north) {
  return R"({"type":"Feature","properties":{"id":)" + std::to_string(id) +
         R"(},"geometry":{"type":"Polygon","coordinates":[)" + worldBoxRing(west, south, east, north) + "]}}";
}

// Each drawn part's points: finite, and no step between two of them crossing
// more than half of a map `width` wide.
void expectOnOneSide(const Reply& feature, double width, const std::string& what) {
  for (const Reply& part : feature) {
    for (std::size_t i = 0; i + 1 < part.size(); i += 2) {
      const double x = part[i].get<double>(), y = part[i + 1].get<double>();
      ASSERT_TRUE(std::isfinite(x) && std::isfinite(y)) << what;
      if (i < 2) continue;
      EXPECT_LE(std::fabs(x - part[i - 2].get<double>()), width / 2) << what << " drawn across the map";
    }
  }
}

// Antarctica, Greenland and a band of the Pacific across the date line, in
// longitude and latitude, shown on Web Mercator and on the Pacific's Mercator
// (EPSG:3832, whose sides meet at 30°W): no band across the map, Antarctica
// cut at Mercator's latitude limit, and identify finds each piece where it
// is drawn.
TEST(KestrowMapPageHostTest, WorldPolygonsAreCutWhereTheMercatorMapsEnd) {
  const fs::path world = writeGeoJSON("world.geojson", worldBox(1, -180, -90, 180, -65) + "," +
                                                           worldBox(2, -73, 60, -12, 83) + "," +
                                                           worldBox(3, 170, -20, 190, -10));
  const Reply s = add({world});
  const std::string id = layerID(s, "world");
  // Mercator's world: 2π times the sphere's radius wide.
  const double width = 2 * M_PI * 6378137;
  const auto mercator = [&](double lon, double lat) {
    return std::pair{6378137 * lon * M_PI / 180, 6378137 * std::log(std::tan(M_PI / 4 + lat * M_PI / 360))};
  };
  // The limit EPSG states for the system's area: 85.06°S.
  const double limit = -mercator(0, -85.06).second;
  send({{"op", "display_crs"}, {"crs", "EPSG:3857"}});
  Reply d = send({{"op", "layer_draw"}, {"layer", id}});
  ASSERT_EQ(d["features"].size(), 3u);
  for (std::size_t f = 0; f < 3; ++f) expectOnOneSide(d["features"][f], width, "feature " + std::to_string(f));
  ASSERT_FALSE(d["features"][0].empty()) << "Antarctica down to the limit";
  double lowest = INFINITY;
  for (const Reply& part : d["features"][0]) {
    for (std::size_t i = 1; i < part.size(); i += 2) lowest = std::min(lowest, part[i].get<double>());
  }
  EXPECT_NEAR(lowest, -limit, 1);
  // The Pacific band: two pieces, one each side of 180°.
  EXPECT_EQ(d["features"][2].size(), 2u);
  const View web{0, 0, width / 1000, 1000, 1000, false};
  for (const auto& [lon, lat, feature] : {std::tuple{0.0, -75.0, 0}, {175.0, -15.0, 2}, {-175.0, -15.0, 2}}) {
    const auto [x, y] = mercator(lon, lat);
    const Reply r = send({{"op", "identify"}, {"view", web.json()}, {"at", web.at(x, y)}});
    ASSERT_TRUE(r.contains("identified")) << lon << " " << lat;
    EXPECT_EQ(r["identified"]["feature"], feature) << lon << " " << lat;
  }
  // The band the date line cut is no longer there to be found on the equator.
  const auto [x0, y0] = mercator(0, -15);
  EXPECT_FALSE(send({{"op", "identify"}, {"view", web.json()}, {"at", web.at(x0, y0)}}).contains("identified"));

  // The Pacific's Mercator shows 60°S to 66.67°N from 98.69°E eastwards to
  // 68°W, as it does a raster: Antarctica is not on it, Greenland only as its
  // corner west of 68°W and south of 66.67°N, the band whole.
  send({{"op", "display_crs"}, {"crs", "EPSG:3832"}});
  d = send({{"op", "layer_draw"}, {"layer", id}});
  ASSERT_EQ(d["features"].size(), 3u);
  for (std::size_t f = 0; f < 3; ++f) expectOnOneSide(d["features"][f], width, "feature " + std::to_string(f));
  EXPECT_TRUE(d["features"][0].empty());
  EXPECT_EQ(d["features"][1].size(), 1u);
  EXPECT_EQ(d["features"][2].size(), 1u);
}

TEST(KestrowMapPageHostTest, DisplaySystemFailuresAlertAndKeepTheMap) {
  const fs::path meuse = copied("meuse.csv");
  const Reply s = add({meuse});
  const std::string id = layerID(s, "meuse");
  const Reply before = send({{"op", "layer_draw"}, {"layer", id}});
  Reply r = send({{"op", "display_crs"}, {"crs", "EPSG:notacode"}});
  ASSERT_FALSE(r["effects"].empty());
  EXPECT_TRUE(r["effects"][0].contains("alert"));
  EXPECT_EQ(send({{"op", "display_crs"}})["ok"], false);
  fs::remove(meuse);
  r = send({{"op", "display_crs"}, {"crs", "EPSG:3857"}});
  ASSERT_FALSE(r["effects"].empty());
  EXPECT_TRUE(r["effects"][0].contains("alert")) << r["effects"].dump();
  EXPECT_EQ(send({{"op", "layer_draw"}, {"layer", id}})["features"], before["features"]);
}

// The menu is kept from one reply to the next: each thing it is made of
// changes in turn, and the next reply shows the change.
TEST(KestrowMapPageHostTest, TheDisplayMenuFollowsTheSystemTheLayersTheRecentListAndTheLanguage) {
  Reply s = add({copied("meuse.csv")});
  const Reply first = s["crs"];
  ASSERT_EQ(first["items"].size(), 4u) << "WGS 84, the centred Albers, RD New, chooser: " << first.dump();
  const std::string albers = first["items"][1];
  const std::string rdNew = first["items"][2];
  EXPECT_EQ(first["on"], 2);
  EXPECT_EQ(send({{"op", "state"}})["crs"]["items"], first["items"]);

  // The system: the centred Albers shown, RD New recent.
  s = act(first["action"], 1);
  EXPECT_EQ(s["crs"]["items"], Reply::array({first["items"][0], albers, rdNew, first["items"][3]}));
  EXPECT_EQ(s["crs"]["on"], 1);
  const Reply centred = s["crs"];

  // The layers: the counties move the advised centre away from the shown one,
  // and taking them off brings it back.
  s = add({copied("nc.gpkg")});
  EXPECT_EQ(s["crs"]["items"][1], wording("datakit.crsadvice.albers_centred_again_on_the.c7348d"));
  EXPECT_EQ(s["crs"]["on"], 2);
  s = send({{"op", "layer_remove"}, {"layer", layerID(s, "nc")}});
  EXPECT_EQ(s["crs"]["items"], centred["items"]);
  EXPECT_EQ(s["crs"]["on"], 1);

  // The language of every title.
  send({{"op", "set_language"}, {"lang", "zh-Hans"}});
  s = send({{"op", "state"}});
  EXPECT_EQ(s["crs"]["items"][0], wording("morvex.displaycrsmenu.longitude_latitude_wgs_84.43fd49", {}, "zh-Hans"));
  EXPECT_EQ(s["crs"]["items"].back(), wording("morvex.displaycrsmenu.choose.2ee41e", {}, "zh-Hans"));
  send({{"op", "set_language"}, {"lang", "en"}});
  EXPECT_EQ(send({{"op", "state"}})["crs"]["items"], centred["items"]);

  // The recent list: Web Mercator shown, then RD New again, each time with
  // the one left behind listed below the shown one.
  s = send({{"op", "display_crs"}, {"crs", "EPSG:3857"}});
  ASSERT_EQ(s["crs"]["items"].size(), 5u) << s["crs"].dump();
  const std::string mercator = s["crs"]["items"][2];
  EXPECT_EQ(s["crs"]["items"][1], albers);
  EXPECT_EQ(s["crs"]["items"][3], rdNew);
  EXPECT_EQ(s["crs"]["on"], 2);
  s = send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
  EXPECT_EQ(s["crs"]["items"], Reply::array({first["items"][0], albers, rdNew, mercator, first["items"][3]}));
  EXPECT_EQ(s["crs"]["on"], 2);
}

TEST(KestrowMapPageHostTest, CrsSearchRowsAndTexts) {
  Reply r = send({{"op", "crs_search"}, {"query", "wgs 84"}});
  EXPECT_FALSE(r.contains("effects"));
  EXPECT_FALSE(r.contains("layers"));
  ASSERT_FALSE(r["rows"].empty());
  for (const Reply& row : r["rows"]) {
    std::string both = row["code"].get<std::string>() + " " + row["name"].get<std::string>();
    std::transform(both.begin(), both.end(), both.begin(), [](unsigned char c) { return std::tolower(c); });
    EXPECT_NE(both.find("wgs"), std::string::npos) << both;
    EXPECT_NE(both.find("84"), std::string::npos) << both;
  }
  EXPECT_EQ(r["title"], wording("morvex.displaycrsmenu.coordinate_system_of_the_map.aadb5c"));
  EXPECT_EQ(r["columns"],
            Reply::array({wording("morvex.displaycrsmenu.code.0e4ea1"), wording("morvex.displaycrsmenu.name.1191e2")}));
  EXPECT_EQ(r["buttons"], Reply::array({wording("morvex.displaycrsmenu.use.b09886"), wording("morvex.displaycrsmenu.cancel.5eebbb")}));
  EXPECT_EQ(send({{"op", "crs_search"}, {"query", "utm zone"}})["rows"].size(), 300u);
  EXPECT_EQ(send({{"op", "crs_search"}})["rows"].size(), 300u);
}

}  // namespace
}  // namespace kestrow::host_testing
