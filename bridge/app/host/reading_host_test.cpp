// Reading files as a host has the library read them: what one read ran into
// (a GeoPackage view without end, a stop) never reaches the next read; the
// files read are never written, nor is anything put beside them. Each case is
// a process of its own with fresh XDG folders and the real worker.
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <cpl_conv.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/host/testing_run_host.h"
#include "app/host/testing_tutorial_host.h"

namespace kestrow::host_testing {

// opgd as it ships, with its tutorial and example.
void writeHostTools(const fs::path& tools) { copyProjectTutorial(tools, "opgd"); }

namespace {

const std::string kMeuse = KESTROW_SOURCE_DIR "/examples/data/meuse.csv";

// meuse's points in another format, written by ogr2ogr as the layer named
// after the file, or as a further layer `layer` of a file written before.
fs::path meuseAs(const fs::path& file, const std::string& driver, const std::string& layer = "") {
  std::error_code ec;
  if (layer.empty()) fs::remove(file, ec);
  std::vector<std::string> args{"/usr/bin/ogr2ogr", "-q", "-f", driver, "-a_srs", "EPSG:28992", "-nln",
                                layer.empty() ? file.stem().string() : layer, "-oo", "X_POSSIBLE_NAMES=x", "-oo",
                                "Y_POSSIBLE_NAMES=y", "-oo", "AUTODETECT_TYPE=YES", file.string(), kMeuse};
  if (!layer.empty()) args.insert(args.begin() + 2, "-update");
  const ProgramRun made = runProgram(args);
  EXPECT_EQ(made.status, 0) << made.out;
  return file;
}

// The ways a read of a GeoPackage ends early.
enum class Ending { cancelledChooser, stoppedRead };

// The view is counted for the chooser, which the user then closes.
void cancelChooser() {
  const fs::path file = endlessGeoPackage(testFolder("views") / "endless.gpkg");
  const Reply planned = send({{"op", "add_data"}, {"paths", {file.string()}}});
  ASSERT_EQ(planned["plan"].size(), 1u) << planned.dump();
  EXPECT_EQ(planned["plan"][0]["layers"]["items"].size(), 2u) << planned.dump();
  send({{"op", "add_done"}});
}

// The host's stop, answered at its first question, ends the count.
void stopRead() {
  const fs::path file = endlessGeoPackage(testFolder("views") / "stopped.gpkg");
  const auto stop = [](void*, double, const char*) -> int { return 1; };
  const Reply stopped = RunHost::shared().send({{"op", "add_data"}, {"paths", {file.string()}}}, stop, nullptr);
  const std::vector<Reply> shown = alerts(stopped);
  ASSERT_EQ(shown.size(), 1u) << stopped["effects"].dump();
  EXPECT_EQ(shown[0]["text"], wording("datakit.sqlitebudget.reading_was_stopped.a06c3f", {{"file", "stopped.gpkg"}}));
  send({{"op", "add_done"}});
}

void end(Ending ending) {
  if (ending == Ending::cancelledChooser) cancelChooser();
  else stopRead();
}

// The file added as its one layer, with no alert on the way; the state after.
Reply added(const fs::path& file) {
  const std::size_t before = layerNames(send({{"op", "state"}})).size();
  const Reply planned = send({{"op", "add_data"}, {"paths", {file.string()}}});
  EXPECT_TRUE(alerts(planned).empty()) << planned["effects"].dump();
  if (file.extension() == ".csv") {
    const Reply r = send({{"op", "add_csv"}, {"path", file.string()}, {"x", "x"}, {"y", "y"}, {"crs", "EPSG:28992"}});
    EXPECT_EQ(r, Reply({{"ok", true}})) << r.dump();
  }
  const Reply s = send({{"op", "add_done"}});
  EXPECT_TRUE(alerts(s).empty()) << s["effects"].dump();
  EXPECT_EQ(layerNames(s).size(), before + 1) << s["layers"].dump();
  return s;
}

// After each way a read ends early, each later read of another kind runs as
// if the first had never been: a CSV, a shapefile and a GeoJSON file added,
// the tutorial's example loaded, a saved project opened with its layer.
void expectLaterReadsClean(Ending ending) {
  const fs::path folder = testFolder("later");
  const fs::path shapefile = meuseAs(folder / "meuse_shp.shp", "ESRI Shapefile");
  const fs::path geojson = meuseAs(folder / "meuse_json.geojson", "GeoJSON");
  const fs::path csv = folder / "meuse.csv";
  fs::copy_file(kMeuse, csv, fs::copy_options::overwrite_existing);

  // The project is saved before any read ends early.
  added(geojson);
  const fs::path bundle = testFolder("places") / "clean.kestrow";
  ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
  send({{"op", "new_project"}});

  for (const fs::path& file : {csv, shapefile, geojson}) {
    SCOPED_TRACE(file.filename().string());
    end(ending);
    added(file);
  }
  {
    SCOPED_TRACE("the tutorial's example");
    end(ending);
    send({{"op", "new_project"}});
    const Reply page = nodes(send({{"op", "tutorial"}, {"tool", "opgd"}}));
    const Reply s = act(action(withID(page, "load-example")));
    EXPECT_TRUE(alerts(s).empty()) << s["effects"].dump();
    EXPECT_EQ(layerNames(s), std::vector<std::string>{"Meuse samples"});
  }
  {
    SCOPED_TRACE("open_project");
    send({{"op", "new_project"}});
    end(ending);
    const Reply s = send({{"op", "open_project"}, {"path", bundle.string()}});
    EXPECT_TRUE(alerts(s).empty()) << s["effects"].dump();
    EXPECT_EQ(layerNames(s), std::vector<std::string>{"meuse_json"});
  }
}

TEST(KestrowReadingHostTest, AClosedChooserOfAViewWithoutEndLeavesLaterReadsClean) {
  expectLaterReadsClean(Ending::cancelledChooser);
}

TEST(KestrowReadingHostTest, AStoppedReadLeavesLaterReadsClean) { expectLaterReadsClean(Ending::stoppedRead); }

// ---- inputs never written ----

// What a folder of inputs holds: each entry's name, kind, bytes and mtime.
struct Entry {
  std::string name;
  fs::file_type type;
  std::string bytes;
  fs::file_time_type modified;
  friend bool operator==(const Entry&, const Entry&) = default;
};

std::vector<Entry> contentsOf(const fs::path& folder) {
  std::vector<Entry> found;
  for (const auto& e : fs::directory_iterator(folder)) {
    const fs::file_status st = fs::symlink_status(e.path());
    found.push_back(Entry{e.path().filename().string(), st.type(),
                          st.type() == fs::file_type::regular ? readText(e.path()) : "",
                          fs::last_write_time(e.path())});
  }
  std::sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return found;
}

std::vector<std::string> namesOf(const std::vector<Entry>& entries) {
  std::vector<std::string> names;
  for (const Entry& e : entries) names.push_back(e.name);
  return names;
}

// Python run on the file opened as the SQLite database "db".
void withSQLite(const fs::path& file, const std::string& python) {
  const ProgramRun run = runProgram(
      {"/usr/bin/python3", "-c", "import sqlite3, sys, os\ndb = sqlite3.connect(sys.argv[1])\n" + python, file.string()});
  EXPECT_EQ(run.status, 0) << run.out;
}

// meuse as a GeoPackage in WAL mode. Left open: its last committed change,
// the rows after the 100th deleted, is still in its "-wal", as a program
// killed while it had the file open leaves it. Else closed: its header says
// WAL, and nothing lies beside it.
fs::path meuseInWALMode(const fs::path& file, bool leftOpen) {
  meuseAs(file, "GPKG");
  withSQLite(file, "db.execute('PRAGMA journal_mode=WAL')\n" +
                       (leftOpen ? "db.execute('PRAGMA wal_autocheckpoint=0')\n"
                                   "db.execute('DELETE FROM " + file.stem().string() + " WHERE fid > 100')\n"
                                   "db.commit()\n"
                                   "os._exit(0)\n"
                                 : std::string("db.close()\n")));
  EXPECT_EQ(readText(file).at(18), 2) << "WAL mode in the header";
  EXPECT_EQ(fs::exists(file.string() + "-wal"), leftOpen);
  return file;
}

// Each input in a folder of its own, the layer's name, and how many features
// the reading must give (none for a raster).
struct Input {
  std::string format;
  fs::path file;
  std::string layer;
  std::optional<std::size_t> features;
};

std::vector<Input> inputsOfEveryFormat() {
  const fs::path root = testFolder("inputs");
  const auto folder = [&](const std::string& name) {
    fs::create_directories(root / name);
    return root / name;
  };
  std::vector<Input> inputs;
  const fs::path csv = folder("csv") / "meuse.csv";
  fs::copy_file(kMeuse, csv, fs::copy_options::overwrite_existing);
  inputs.push_back({"CSV", csv, "meuse", 155});
  inputs.push_back({"shapefile", meuseAs(folder("shp") / "meuse_shp.shp", "ESRI Shapefile"), "meuse_shp", 155});
  inputs.push_back({"GeoJSON", meuseAs(folder("geojson") / "meuse_json.geojson", "GeoJSON"), "meuse_json", 155});
  inputs.push_back({"GeoPackage", meuseAs(folder("gpkg") / "meuse_gpkg.gpkg", "GPKG"), "meuse_gpkg", 155});
  inputs.push_back({"GeoPackage in WAL mode", meuseInWALMode(folder("wal") / "meuse_wal.gpkg", true), "meuse_wal", 100});
  inputs.push_back(
      {"GeoPackage closed in WAL mode", meuseInWALMode(folder("closed") / "meuse_closed.gpkg", false), "meuse_closed", 155});
  inputs.push_back({"FlatGeobuf", meuseAs(folder("fgb") / "meuse_fgb.fgb", "FlatGeobuf"), "meuse_fgb", 155});
  const fs::path tif = folder("tif") / "grid.tif";
  writeGrid(tif);
  inputs.push_back({"GeoTIFF", tif, "grid", std::nullopt});
  return inputs;
}

// Added, drawn, shown in the table with its summaries and exported, each
// input keeps its bytes and mtime, and no file appears beside it; the
// GeoPackage in WAL mode is read with its last change.
TEST(KestrowReadingHostTest, ReadingAFileNeitherChangesItNorPutsAFileBesideIt) {
  const fs::path out = testFolder("exported");
  for (const Input& input : inputsOfEveryFormat()) {
    SCOPED_TRACE(input.format);
    const fs::path folder = input.file.parent_path();
    const std::vector<Entry> before = contentsOf(folder);
    const Reply s = added(input.file);
    const std::string id = layerID(s, input.layer);
    ASSERT_FALSE(id.empty()) << s["layers"].dump();
    const Reply drawn = send({{"op", "layer_draw"}, {"layer", id}});
    if (input.features) {
      EXPECT_EQ(drawn["features"].size(), *input.features);
    }
    send({{"op", "page"}, {"page", 2}});
    const Reply table = send({{"op", "table_layer"}, {"index", 0}});
    EXPECT_TRUE(alerts(table).empty()) << table["effects"].dump();
    send({{"op", "page"}, {"page", 0}});
    const Reply exported = input.features ? send({{"op", "layer_export"}, {"layer", id}, {"format", "geojson"},
                                                  {"path", (out / (input.layer + ".geojson")).string()}})
                                          : send({{"op", "layer_export"}, {"layer", id}, {"format", "geotiff"},
                                                  {"path", (out / (input.layer + ".tif")).string()}});
    EXPECT_TRUE(alerts(exported).empty()) << exported.dump();
    const std::vector<Entry> after = contentsOf(folder);
    EXPECT_EQ(namesOf(after), namesOf(before));
    EXPECT_TRUE(after == before) << "the bytes or the mtime of an input changed";
  }
}

// ---- files checked as they are opened ----

std::vector<fs::path> chartFiles(const fs::path& bundle) {
  std::vector<fs::path> found;
  for (const auto& e : fs::recursive_directory_iterator(bundle / "runs")) {
    if (e.path().filename().string().ends_with(".chart.json")) found.push_back(e.path());
  }
  return found;
}

// The chart file with its title replaced by `title`, at `to`.
void retitled(const fs::path& chart, const std::string& title, const fs::path& to) {
  nlohmann::json spec = readJSON(chart);
  spec["title"] = {{"en", title}, {"zh", title}};
  const std::string text = spec.dump();
  std::error_code ec;
  fs::remove(to, ec);
  writeFile(to, text);
}

// A project opened, its charts drawn; a chart changed in place is drawn
// anew, but a chart replaced by a link to an outside copy afterwards is not
// read, however the run folder was checked when the project opened.
TEST(KestrowReadingHostTest, AChartLinkedOutOfItsRunAfterTheProjectOpenedIsNotRead) {
  meuseOnMap();
  opgdRun();
  const fs::path bundle = testFolder("places") / "late.kestrow";
  ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
  send({{"op", "new_project"}});
  const Reply opened = send({{"op", "open_project"}, {"path", bundle.string()}});
  EXPECT_TRUE(alerts(opened).empty()) << opened["effects"].dump();
  const std::vector<fs::path> charts = chartFiles(bundle);
  ASSERT_FALSE(charts.empty());
  send({{"op", "page"}, {"page", 3}});

  for (const fs::path& chart : charts) retitled(chart, "insidetitle", chart);
  const Reply inside = send({{"op", "page"}, {"page", 3}});
  ASSERT_NE(inside.dump().find("insidetitle"), std::string::npos) << "the page draws the charts as they are now";

  for (const fs::path& chart : charts) {
    const fs::path outside = testFolder("elsewhere") / chart.filename();
    retitled(chart, "outsidetitle", outside);
    fs::remove(chart);
    fs::create_symlink(outside, chart);
  }
  const Reply linked = send({{"op", "page"}, {"page", 3}});
  EXPECT_EQ(linked.dump().find("outsidetitle"), std::string::npos);
  const Reply layout = send({{"op", "page"}, {"page", 4}});
  EXPECT_EQ(layout.dump().find("outsidetitle"), std::string::npos);
}

// ---- bounded work and memory ----

// A GeoPackage whose one layer is a view given by `select` (with a column
// "fid" and a column "geom"), beside the tables `sql` makes first.
fs::path viewGeoPackage(const fs::path& file, const std::string& sql, const std::string& select) {
  std::error_code ec;
  fs::remove(file, ec);
  GDALAllRegister();
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GPKG"), file.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
  EXPECT_NE(ds, nullptr);
  for (const std::string& statement :
       {sql, "CREATE VIEW v AS " + select,
        std::string("INSERT INTO gpkg_contents (table_name, data_type, identifier, srs_id) VALUES ('v', 'features', "
                    "'v', 0)"),
        std::string("INSERT INTO gpkg_geometry_columns (table_name, column_name, geometry_type_name, srs_id, z, m) "
                    "VALUES ('v', 'geom', 'POINT', 0, 0, 0)")}) {
    if (!statement.empty()) GDALDatasetReleaseResultSet(ds, GDALDatasetExecuteSQL(ds, statement.c_str(), nullptr, nullptr));
  }
  GDALClose(ds);
  return file;
}

// The command-line host under a ceiling of address space and a deadline,
// adding the file and its first layer: it must answer every line in time,
// within the ceiling, and say why the layer is not added, in no library's
// words.
void expectBoundedRefusal(const fs::path& file, const std::string& seconds) {
  const std::string lines = Reply({{"op", "add_data"}, {"paths", {file.string()}}}).dump() + "\n" +
                            Reply({{"op", "add_items"}, {"path", file.string()}, {"chosen", {0}}}).dump() + "\n" +
                            Reply({{"op", "add_done"}}).dump() + "\n";
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer reserves terabytes of address space for its shadow, so
  // under it the ceiling is the largest resident size the host reached. Its
  // instrumented reads run several times slower (once past 60 s on a busy
  // machine), so the deadline, which stands for "never ends", is five times
  // as long.
  const ProgramRun run = runProgram(
      {"/usr/bin/timeout", std::to_string(5 * std::stoi(seconds)), KESTROW_CLI, "--lib", KESTROW_BRIDGE_LIBRARY},
      lines);
  struct rusage used {};
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &used), 0);
  EXPECT_LT(used.ru_maxrss, 3000000L) << "kB at the most";
#else
  const ProgramRun run = runProgram({"/usr/bin/timeout", seconds, "/usr/bin/prlimit", "--as=3000000000", KESTROW_CLI,
                                     "--lib", KESTROW_BRIDGE_LIBRARY},
                                    lines);
#endif
  EXPECT_EQ(run.status, 0) << "124: past the deadline; else killed or crashed\n" << run.out.substr(0, 2000);
  EXPECT_EQ(run.out.find("bad_alloc"), std::string::npos) << run.out.substr(0, 2000);
  EXPECT_EQ(run.out.find("\"layers\":[{"), std::string::npos) << "no layer is added";
  EXPECT_NE(run.out.find(file.filename().string()), std::string::npos) << "the refusal names the file\n"
                                                                      << run.out.substr(0, 2000);
}

// A view that makes a text of 200 MB per row, and a view without end in a
// file padded to 40 MB: neither is read past a ceiling that grows with the
// file, nor ends in a raw allocation failure. Each takes a few seconds of
// processor time; the deadline stands for "never ends", so it is the same
// minute for both, which a machine running forty other jobs still meets.
TEST(KestrowReadingHostTest, ViewsOfLongValuesOrWithoutEndAreRefusedInBoundedTimeAndMemory) {
  {
    SCOPED_TRACE("a text of 200 MB per row");
    expectBoundedRefusal(viewGeoPackage(testFolder("bounded") / "long.gpkg", "",
                                        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 50) "
                                        "SELECT x AS fid, NULL AS geom, printf('%.*c', 200000000, 'x') AS t FROM c"),
                         "60");
  }
  {
    SCOPED_TRACE("a view without end in a padded file");
    expectBoundedRefusal(viewGeoPackage(testFolder("bounded") / "padded.gpkg",
                                        "CREATE TABLE pad AS SELECT zeroblob(40000000) AS b",
                                        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                                        "SELECT x AS fid, NULL AS geom FROM c"),
                         "60");
  }
}

// meuse as a GeoPackage beside `views` views of it, each a layer of points.
fs::path meuseWithViews(const fs::path& file, int views) {
  meuseAs(file, "GPKG");
  withSQLite(file, "for i in range(" + std::to_string(views) + "):\n"
                   "    db.execute('CREATE VIEW v%d AS SELECT fid, geom, zinc FROM " + file.stem().string() + "' % i)\n"
                   "    db.execute(\"INSERT INTO gpkg_contents (table_name, data_type, identifier, srs_id) VALUES "
                   "('v%d', 'features', 'v%d', 28992)\" % (i, i))\n"
                   "    db.execute(\"INSERT INTO gpkg_geometry_columns (table_name, column_name, geometry_type_name, "
                   "srs_id, z, m) VALUES ('v%d', 'geom', 'POINT', 28992, 0, 0)\" % i)\n"
                   "db.commit()\n");
  return file;
}

// meuse's points as `tables` further tables t0, t1, … of one GeoPackage,
// each a copy of its points with their zinc and an index table beside it,
// as GIS programs write one.
fs::path meuseWithTables(const fs::path& file, int tables) {
  meuseAs(file, "GPKG");
  withSQLite(file, "for i in range(" + std::to_string(tables) + "):\n"
                   "    db.execute('CREATE TABLE t%d (fid INTEGER PRIMARY KEY AUTOINCREMENT, geom POINT, zinc REAL)' % i)\n"
                   "    db.execute('INSERT INTO t%d SELECT fid, geom, zinc FROM " + file.stem().string() + "' % i)\n"
                   "    db.execute('CREATE VIRTUAL TABLE rtree_t%d_geom USING rtree(id, minx, maxx, miny, maxy)' % i)\n"
                   "    db.execute(\"INSERT INTO gpkg_contents (table_name, data_type, identifier, srs_id) VALUES "
                   "('t%d', 'features', 't%d', 28992)\" % (i, i))\n"
                   "    db.execute(\"INSERT INTO gpkg_geometry_columns (table_name, column_name, geometry_type_name, "
                   "srs_id, z, m) VALUES ('t%d', 'geom', 'POINT', 28992, 0, 0)\" % i)\n"
                   "db.commit()\n");
  return file;
}

// The stop asked for while a file of 2,000 views is listed ends the listing,
// though each view counts too fast for SQLite to ask it.
TEST(KestrowReadingHostTest, TheStopEndsTheListingOfAFileOfManyQuickLayers) {
  const fs::path file = meuseWithViews(testFolder("many") / "views.gpkg", 2000);
  const auto stop = [](void*, double, const char*) -> int { return 1; };
  const Reply stopped = RunHost::shared().send({{"op", "add_data"}, {"paths", {file.string()}}}, stop, nullptr);
  EXPECT_TRUE(!stopped.contains("plan") || stopped["plan"].empty()) << "no chooser";
  const std::vector<Reply> shown = alerts(stopped);
  ASSERT_EQ(shown.size(), 1u) << stopped["effects"].dump();
  EXPECT_EQ(shown[0]["text"], wording("datakit.sqlitebudget.reading_was_stopped.a06c3f", {{"file", "views.gpkg"}}));
}

// Processor seconds of this process's children that ended while `body` ran.
template <class Body>
double childSeconds(Body body) {
  const auto seconds = [] {
    struct rusage used {};
    EXPECT_EQ(getrusage(RUSAGE_CHILDREN, &used), 0);
    return static_cast<double>(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(used.ru_utime.tv_usec + used.ru_stime.tv_usec);
  };
  const double before = seconds();
  body();
  return seconds() - before;
}

// The processor seconds a file of many layers may take, a sanitizer's
// instrumented reading some seven times as long (the switch's 5.4 s took 38
// under AddressSanitizer); an opening per layer takes a hundred times more.
#if defined(__SANITIZE_ADDRESS__)
constexpr double kSeconds = 80;
#else
constexpr double kSeconds = 12;
#endif

// The command-line host given `lines`, ended ten times past kSeconds.
ProgramRun cliWithinItsDeadline(const std::string& lines) {
  return runProgram({"/usr/bin/timeout", std::to_string(static_cast<int>(10 * kSeconds)), KESTROW_CLI, "--lib",
                     KESTROW_BRIDGE_LIBRARY},
                    lines);
}

// The command-line host given `requests`, one a line, takes less than
// kSeconds of processor time, ends and alerts nothing.
void expectQuickAndQuiet(const std::vector<Reply>& requests, const std::string& what) {
  std::string lines;
  for (const Reply& r : requests) lines += r.dump() + "\n";
  ProgramRun run;
  const double spent = childSeconds([&] { run = cliWithinItsDeadline(lines); });
  EXPECT_LT(spent, kSeconds) << "processor seconds of " << what;
  EXPECT_EQ(run.status, 0) << "124: past the deadline";
  EXPECT_EQ(run.out.find("\"alert\""), std::string::npos) << run.out.substr(0, 2000);
}

// The extent ogrinfo gives of a layer ("Extent: (178605.000000,
// 329714.000000) - (181390.000000, 333611.000000)"): min x, min y, max x, max y.
std::array<double, 4> ogrinfoExtent(const std::string& out) {
  std::array<double, 4> e{std::nan(""), std::nan(""), std::nan(""), std::nan("")};
  const std::size_t at = out.find("Extent: ");
  EXPECT_NE(at, std::string::npos) << out.substr(0, 2000);
  if (at != std::string::npos) {
    EXPECT_EQ(std::sscanf(out.c_str() + at, "Extent: (%lf, %lf) - (%lf, %lf)", &e[0], &e[1], &e[2], &e[3]), 4) << out;
  }
  return e;
}

// Every layer of a file of 601 views chosen at once costs what reading them
// costs, about 3 s of processor time: it took 34 to 40 s, the display's area
// worked out again from PROJ's database for each layer of the one system.
// The file is opened once for them all: an opening per layer reads every
// layer's description each time, half an hour, which the command-line
// host's deadline ends. Counted in processor seconds, which a loaded machine
// does not stretch as it stretches the clock.
TEST(KestrowReadingHostTest, AllLayersOfAFileOfManyViewsAreAddedInOneOpening) {
  const fs::path file = meuseWithViews(testFolder("many") / "views601.gpkg", 601);
  std::vector<int> all(602);
  for (int i = 0; i < 602; ++i) all[static_cast<std::size_t>(i)] = i;
  const std::string lines = Reply({{"op", "add_data"}, {"paths", {file.string()}}}).dump() + "\n" +
                            Reply({{"op", "add_items"}, {"path", file.string()}, {"chosen", all}}).dump() + "\n";
  ProgramRun run;
  const double spent = childSeconds([&] { run = cliWithinItsDeadline(lines); });
  EXPECT_LT(spent, kSeconds) << "processor seconds of the add";
  EXPECT_EQ(run.status, 0) << "124: past the deadline";
  EXPECT_EQ(run.out.find("\"alert\""), std::string::npos) << run.out.substr(0, 2000);

  // What is added is what GDAL reads of each view: its points' extent and
  // its system, in the map's system with nothing said.
  const Reply planned = send({{"op", "add_data"}, {"paths", {file.string()}}});
  const Reply chosen = send({{"op", "add_items"}, {"path", file.string()}, {"chosen", all}});
  const Reply done = send({{"op", "add_done"}});
  EXPECT_TRUE(alerts(planned).empty() && alerts(chosen).empty() && alerts(done).empty()) << chosen.dump();
  const std::vector<std::string> names = layerNames(done);
  ASSERT_EQ(names.size(), 602u);
  for (const Reply& layer : done["layers"]) EXPECT_EQ(layer.value("kind", ""), "point") << layer.dump();
  for (const std::string view : {"v0", "v300", "v600"}) {
    SCOPED_TRACE(view);
    const ProgramRun info = runProgram({"/usr/bin/ogrinfo", "-so", "-ro", file.string(), view});
    ASSERT_EQ(info.status, 0) << info.out;
    EXPECT_NE(info.out.find("Feature Count: 155"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("ID[\"EPSG\",28992]"), std::string::npos) << info.out;
    const Reply shown = send({{"op", "select_layer"}, {"layer", layerID(done, view)}});
    EXPECT_EQ(infoRow(shown, "CRS"), "EPSG:28992 Amersfoort / RD New");
    const std::optional<std::string> extent = infoRow(shown, wording("morvex.datatoolpanel.extent.a428bb"));
    ASSERT_TRUE(extent);
    // meuse's coordinates are whole metres, which the sheet writes whole.
    const auto whole = [&](std::size_t i) {
      return std::to_string(static_cast<long long>(std::llround(ogrinfoExtent(info.out)[i])));
    };
    EXPECT_EQ(extent->substr(0, extent->find('\n', extent->find('\n') + 1)),
              "x " + whole(0) + " \u2026 " + whole(2) + "\ny " + whole(1) + " \u2026 " + whole(3));
  }
}

// The points of a layer of the file as GDAL reads them, converted by GDAL
// into `to`, longitude first.
std::vector<std::pair<double, double>> convertedByGDAL(const fs::path& file, const std::string& layer, int to) {
  std::vector<std::pair<double, double>> points;
  GDALAllRegister();
  GDALDatasetH ds = GDALOpenEx(file.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  EXPECT_NE(ds, nullptr);
  if (!ds) return points;
  OGRLayerH l = GDALDatasetGetLayerByName(ds, layer.c_str());
  OGRSpatialReferenceH target = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(target, to);
  OSRSetAxisMappingStrategy(target, OAMS_TRADITIONAL_GIS_ORDER);
  OGRCoordinateTransformationH ct = OCTNewCoordinateTransformation(OGR_L_GetSpatialRef(l), target);
  EXPECT_NE(ct, nullptr);
  OGR_L_ResetReading(l);
  while (OGRFeatureH f = OGR_L_GetNextFeature(l)) {
    double x = OGR_G_GetX(OGR_F_GetGeometryRef(f), 0), y = OGR_G_GetY(OGR_F_GetGeometryRef(f), 0);
    EXPECT_TRUE(OCTTransform(ct, 1, &x, &y, nullptr));
    points.emplace_back(x, y);
    OGR_F_Destroy(f);
  }
  OCTDestroyCoordinateTransformation(ct);
  OSRDestroySpatialReference(target);
  GDALClose(ds);
  return points;
}

// Each named layer of `state` drawn with its points where GDAL converts the
// file's points into longitude and latitude.
void expectDrawnWhereGDALPutsThem(const fs::path& file, const Reply& state, const std::vector<std::string>& layers) {
  for (const std::string& layer : layers) {
    SCOPED_TRACE(layer);
    const std::vector<std::pair<double, double>> want = convertedByGDAL(file, layer, 4326);
    const Reply drawn = send({{"op", "layer_draw"}, {"layer", layerID(state, layer)}});
    ASSERT_EQ(drawn["features"].size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      const Reply& p = drawn["features"][i][0];
      EXPECT_NEAR(p[0].get<double>(), want[i].first, 1e-9) << i;
      EXPECT_NEAR(p[1].get<double>(), want[i].second, 1e-9) << i;
    }
  }
}

// The map's system switched over a file of 601 views: the layers are read
// again through one opening of the file and one cut of their system. With
// an opening per layer the switch took some 30 s of processor time beside
// the add's 3. Each layer is where GDAL converts its points.
TEST(KestrowReadingHostTest, TheMapsSystemSwitchedOverAFileOfManyViewsOpensItOnce) {
  const fs::path file = meuseWithViews(testFolder("switch") / "views601.gpkg", 601);
  std::vector<int> all(602);
  for (int i = 0; i < 602; ++i) all[static_cast<std::size_t>(i)] = i;
  expectQuickAndQuiet({{{"op", "add_data"}, {"paths", {file.string()}}},
                       {{"op", "add_items"}, {"path", file.string()}, {"chosen", all}},
                       {{"op", "add_done"}},
                       {{"op", "display_crs"}, {"crs", "EPSG:4326"}}},
                      "the add and the switch");

  send({{"op", "add_data"}, {"paths", {file.string()}}});
  send({{"op", "add_items"}, {"path", file.string()}, {"chosen", all}});
  const Reply done = send({{"op", "add_done"}});
  const Reply switched = send({{"op", "display_crs"}, {"crs", "EPSG:4326"}});
  EXPECT_TRUE(alerts(switched).empty()) << switched.dump().substr(0, 2000);
  expectDrawnWhereGDALPutsThem(file, done, {"v0", "v300", "v600", "views601"});
}

// A file of many layers is opened once by a command that reads them all
// (the add, a switch of the map's system, the project opened again), not
// once per layer: opening a GeoPackage reads the description of every table
// in it, and SQLite's first statement on a connection its whole schema, so
// that a project of 300 layers took 55 s to open again, and its add and
// each switch 14 s. The open tells the host which layer it reads.
TEST(KestrowReadingHostTest, AProjectOfManyLayersOfAFileOpensAgainInTheTimeItsLayersTakeToRead) {
  constexpr int kTables = 300;
  const fs::path file = meuseWithTables(testFolder("reopen") / "tables.gpkg", kTables);
  const fs::path bundle = testFolder("reopen") / "many.kestrow";
  std::vector<int> all(kTables + 1);
  for (int i = 0; i <= kTables; ++i) all[static_cast<std::size_t>(i)] = i;
  const fs::path cli = testFolder("cli") / "many.kestrow";
  expectQuickAndQuiet({{{"op", "add_data"}, {"paths", {file.string()}}},
                       {{"op", "add_items"}, {"path", file.string()}, {"chosen", all}},
                       {{"op", "add_done"}},
                       {{"op", "display_crs"}, {"crs", "EPSG:4326"}},
                       {{"op", "save_project_as"}, {"path", cli.string()}},
                       {{"op", "new_project"}},
                       {{"op", "open_project"}, {"path", cli.string()}}},
                      "the add, the switch and the open");

  send({{"op", "add_data"}, {"paths", {file.string()}}});
  send({{"op", "add_items"}, {"path", file.string()}, {"chosen", all}});
  ASSERT_EQ(layerNames(send({{"op", "add_done"}})).size(), static_cast<std::size_t>(kTables + 1));
  send({{"op", "display_crs"}, {"crs", "EPSG:4326"}});
  ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
  send({{"op", "new_project"}});
  Reports told;
  const Reply opened = RunHost::shared().send({{"op", "open_project"}, {"path", bundle.string()}}, record, &told);
  EXPECT_TRUE(alerts(opened).empty()) << opened["effects"].dump().substr(0, 2000);
  ASSERT_EQ(told.messages.size(), static_cast<std::size_t>(kTables + 1));
  EXPECT_EQ(told.messages.front(), wording("morvex.importer.reading.6c0f3a", {{"name", "tables"}}));
  EXPECT_EQ(told.messages.back(), wording("morvex.importer.reading.6c0f3a", {{"name", "t299"}}));
  EXPECT_TRUE(std::is_sorted(told.fractions.begin(), told.fractions.end()));
  EXPECT_LT(told.fractions.back(), 1.0);

  // What opens is what GDAL reads of each table, drawn where GDAL puts it.
  expectDrawnWhereGDALPutsThem(file, send({{"op", "state"}}), {"t0", "t150", "t299", "tables"});
}

// ---- what a reader could not read ----

// Every alert of adding the file, through each step of the import.
std::vector<std::string> addAlerts(const fs::path& file) {
  std::vector<std::string> told;
  const auto collect = [&](const Reply& r) {
    for (const Reply& a : alerts(r)) told.push_back(a.value("text", ""));
  };
  const Reply planned = send({{"op", "add_data"}, {"paths", {file.string()}}});
  collect(planned);
  // The table's dialog is answered when it is shown, as a user answers it.
  const bool dialog = std::any_of(planned["plan"].begin(), planned["plan"].end(),
                                  [](const Reply& p) { return p.contains("csv"); });
  if (dialog) {
    collect(send({{"op", "add_csv"}, {"path", file.string()}, {"x", "x"}, {"y", "y"}, {"crs", "EPSG:28992"}}));
  }
  collect(send({{"op", "add_done"}}));
  return told;
}

// Each file added in English and in Chinese: nothing is added, and one alert
// says why, which `check` is given with the language and the file's index.
void expectEachRefused(const std::vector<std::pair<std::string, fs::path>>& files,
                       const std::function<void(const std::string&, const std::string&, std::size_t)>& check) {
  for (const std::string language : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", language}});
    for (std::size_t i = 0; i < files.size(); ++i) {
      SCOPED_TRACE(language + ": " + files[i].first);
      const std::size_t before = layerNames(send({{"op", "state"}})).size();
      const std::vector<std::string> told = addAlerts(files[i].second);
      EXPECT_EQ(layerNames(send({{"op", "state"}})).size(), before) << "nothing is added";
      ASSERT_EQ(told.size(), 1u);
      check(told[0], language, i);
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// Damaged files of each format: each is refused with a word, never added with
// fewer rows, columns or shapes than it holds.
TEST(KestrowReadingHostTest, ADamagedFileIsRefusedWithAWordNotAddedShort) {
  const fs::path folder = testFolder("damaged");
  struct Case {
    std::string name;
    fs::path file;
  };
  std::vector<Case> cases;
  const fs::path fgb = meuseAs(folder / "whole.fgb", "FlatGeobuf");
  const std::string bytes = readText(fgb);
  for (const double share : {0.25, 0.5, 0.75, 0.95, 0.99}) {
    const std::string stem = "cut_" + std::to_string(static_cast<int>(share * 100));
    writeFile(folder / (stem + ".fgb"), bytes.substr(0, static_cast<std::size_t>(bytes.size() * share)));
    cases.push_back({"FlatGeobuf cut at " + std::to_string(share), folder / (stem + ".fgb")});
  }
  const fs::path blobs = meuseAs(folder / "blobs.gpkg", "GPKG");
  withSQLite(blobs,
             "for t in [r[0] for r in db.execute(\"SELECT name FROM sqlite_master WHERE type = 'trigger'\")]:\n"
             "    db.execute('DROP TRIGGER \"%s\"' % t)\n"
             "db.execute(\"UPDATE blobs SET geom = x'4750000100000000' WHERE fid > 50\")\n"
             "db.commit()\n");
  cases.push_back({"GeoPackage of unreadable shapes", blobs});
  std::string wide = "x,y";
  for (int i = 0; i < 2500; ++i) wide += ",c" + std::to_string(i);
  wide += "\n181072,333611";
  for (int i = 0; i < 2500; ++i) wide += "," + std::to_string(i);
  writeFile(folder / "wide.csv", wide + "\n");
  cases.push_back({"CSV of 2,502 columns", folder / "wide.csv"});
  const fs::path ghost = viewGeoPackage(folder / "ghost.gpkg", "", "SELECT 1 AS fid, NULL AS geom");
  withSQLite(ghost, "db.execute('DROP VIEW v')\ndb.commit()\n");
  cases.push_back({"GeoPackage whose contents name a missing table", ghost});

  std::vector<std::pair<std::string, fs::path>> files;
  for (const Case& c : cases) files.emplace_back(c.name, c.file);
  expectEachRefused(files, [&](const std::string& told, const std::string&, std::size_t i) {
    EXPECT_NE(told.find(cases[i].file.filename().string()), std::string::npos) << told;
    EXPECT_EQ(told.find("GDAL:"), std::string::npos) << told;
  });
}

// A GeoPackage whose header declares points but whose rows are polygons
// becomes a layer of polygons, as its shapes are.
TEST(KestrowReadingHostTest, ALayerDeclaredAsPointsThatHoldsPolygonsIsAPolygonLayer) {
  const fs::path file = testFolder("declared") / "counties.gpkg";
  fs::copy_file(KESTROW_SOURCE_DIR "/bridge/data/testdata/nc.gpkg", file, fs::copy_options::overwrite_existing);
  withSQLite(file, "db.execute(\"UPDATE gpkg_geometry_columns SET geometry_type_name = 'POINT'\")\ndb.commit()\n");
  const Reply s = added(file);
  const Reply& layers = s["layers"];
  ASSERT_FALSE(layers.empty());
  const Reply drawn = send({{"op", "layer_draw"}, {"layer", layers[0]["id"]}});
  EXPECT_FALSE(drawn.contains("radii")) << "not drawn as points";
  ASSERT_FALSE(drawn["features"].empty());
  EXPECT_GT(drawn["features"][0][0].size(), 3u) << "a ring, not a point";
}

// A GeoPackage whose contents name tables it does not hold beside one it
// does: the one is added, the others named as left out, listed as each
// language lists names.
TEST(KestrowReadingHostTest, ATableTheContentsNameButTheFileLacksIsSaidToBeLeftOut) {
  struct Case {
    std::vector<std::string> ghosts;
    std::string language, names;
  };
  const std::vector<Case> cases = {
      {{"ghost"}, "en", "“ghost”"},
      {{"ghost"}, "zh-Hans", "“ghost”"},
      {{"ghost", "wraith"}, "en", "“ghost” and “wraith”"},
      {{"ghost", "wraith"}, "zh-Hans", "“ghost”、“wraith”"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language + ": " + c.names);
    const fs::path file = meuseAs(testFolder("listed-" + std::to_string(c.ghosts.size())) / "listed.gpkg", "GPKG");
    std::string script;
    for (const std::string& g : c.ghosts) {
      script += "db.execute(\"INSERT INTO gpkg_contents (table_name, data_type, identifier, srs_id) VALUES "
                "('" + g + "', 'features', '" + g + "', 0)\")\n";
    }
    withSQLite(file, script + "db.commit()\n");
    send({{"op", "set_language"}, {"lang", c.language}});
    const std::size_t before = layerNames(send({{"op", "state"}})).size();
    const Reply planned = send({{"op", "add_data"}, {"paths", {file.string()}}});
    const Reply s = send({{"op", "add_done"}});
    std::vector<Reply> told = alerts(planned);
    for (const Reply& a : alerts(s)) told.push_back(a);
    ASSERT_EQ(told.size(), 1u) << planned["effects"].dump() << s["effects"].dump();
    EXPECT_EQ(told[0]["text"], wording(c.ghosts.size() == 1 ? "datakit.datasource.lists_a_table_it_does_not_hold.93b2d5"
                                                            : "datakit.datasource.lists_tables_it_does.0c5b7e",
                                       {{"file", "listed.gpkg"},
                                        {"count", std::to_string(c.ghosts.size())},
                                        {"names", c.names}},
                                       c.language));
    EXPECT_EQ(layerNames(s).size(), before + 1);
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A layer's file changed after it was added (its shapes edited while the
// project is open): a run that reads its shapes again refuses it, saying the
// file changed, instead of pairing the rows left with the wrong shapes.
TEST(KestrowReadingHostTest, ARunOnALayerWhoseFileChangedSinceItWasAddedSaysSo) {
  const fs::path file = meuseAs(testFolder("edited") / "meuse_points.gpkg", "GPKG");
  added(file);
  const Reply filled = opgdFilled({"dist", "elev"}, {"ffreq", "soil"});
  ASSERT_EQ(selected(withID(nodes(filled), "param:layer")), "meuse_points");
  withSQLite(file, "for t in [r[0] for r in db.execute(\"SELECT name FROM sqlite_master WHERE type = 'trigger'\")]:\n"
                   "    db.execute('DROP TRIGGER \"%s\"' % t)\n"
                   "db.execute('DELETE FROM meuse_points WHERE fid > 100')\n"
                   "db.commit()\n");
  const Reply ran = runFrom(filled);
  const std::string expected = wording("datakit.sourceidentity.has_changed_since_it_was_added.4b7e2c",
                                       {{"file", "meuse_points.gpkg"}, {"layer", "meuse_points"}});
  EXPECT_NE(ran.dump().find(expected), std::string::npos) << ran["effects"].dump();
}

// meuse written as UTF-16 without a byte-order mark, in either byte order,
// adds as the same 155 points it is in UTF-8.
TEST(KestrowReadingHostTest, AUTF16TableWithoutItsMarkIsReadAsUTF16) {
  const std::string text = readText(kMeuse);
  for (const bool little : {true, false}) {
    SCOPED_TRACE(little ? "little-endian" : "big-endian");
    std::string wide;
    for (const char c : text) {
      if (little) wide += c;
      wide += '\0';
      if (!little) wide += c;
    }
    const fs::path file = testFolder("utf16") / (little ? "meuse_le.csv" : "meuse_be.csv");
    writeFile(file, wide);
    const Reply s = added(file);
    const Reply drawn = send({{"op", "layer_draw"}, {"layer", layerID(s, file.stem().string())}});
    EXPECT_EQ(drawn["features"].size(), 155u);
  }
}

// ---- every way a shapefile comes in: the file, its folder, a zip ----

// Python run with the folder as the working folder.
void python(const fs::path& folder, const std::string& code) {
  const ProgramRun run = runProgram(
      {"/usr/bin/python3", "-c", "import os, sys, struct, zipfile\nos.chdir(sys.argv[1])\n" + code, folder.string()});
  EXPECT_EQ(run.status, 0) << run.out;
}

// The files of `folder` (those named, else all) at the top of the archive `zip`.
void zipped(const fs::path& folder, const fs::path& zip, const std::vector<std::string>& names = {}) {
  std::vector<std::string> args{"/usr/bin/python3", "-c",
                                "import os, sys, zipfile\nos.chdir(sys.argv[1])\n"
                                "z = zipfile.ZipFile(sys.argv[2], 'w')\n"
                                "for f in sys.argv[3:] or sorted(os.listdir('.')):\n"
                                "    z.write(f)\n"
                                "z.close()\n",
                                folder.string(), zip.string()};
  args.insert(args.end(), names.begin(), names.end());
  const ProgramRun run = runProgram(args);
  EXPECT_EQ(run.status, 0) << run.out;
}

// meuse's shapefile in a folder of its own, its .dbf dropped or three of its
// records emptied (GDAL reads them as rows without a shape), then zipped
// without a folder inside under a plain ".zip" name.
struct Shapefile {
  fs::path file, folder, zip;
};
// meuse's shapefile `stem` written into `folder` with the damage named.
fs::path damagedShapefileIn(const fs::path& folder, const std::string& stem, const std::string& damage) {
  const fs::path file = meuseAs(folder / (stem + ".shp"), "ESRI Shapefile");
  if (damage == "nodbf") {
    fs::remove(folder / (stem + ".dbf"));
  } else {
    // The index entries of records 5 and 9 point nowhere (offset 0), that of
    // record 12 holds no content: three shapes of 155 lost.
    python(folder,
           "shx = bytearray(open('" + stem + ".shx', 'rb').read())\n"
           "for i in (5, 9):\n"
           "    struct.pack_into('>i', shx, 100 + 8 * i, 0)\n"
           "struct.pack_into('>i', shx, 100 + 8 * 12 + 4, 0)\n"
           "open('" + stem + ".shx', 'wb').write(shx)\n");
  }
  return file;
}
Shapefile damagedShapefile(const std::string& damage) {
  const fs::path folder = testFolder("ways/" + damage);
  const fs::path file = damagedShapefileIn(folder, "meuse", damage);
  const fs::path zip = testFolder("ways") / (damage + ".zip");
  zipped(folder, zip);
  return {file, folder, zip};
}

// A Float32 raster of 64 × 64 cells numbered 1 to 4,096 row by row, written
// by gdal_translate with the given format and creation options.
fs::path numberedRaster(const fs::path& file, const std::vector<std::string>& creation) {
  std::string grid = "ncols 64\nnrows 64\nxllcorner 181000\nyllcorner 330000\ncellsize 40\n";
  for (int r = 0; r < 64; ++r) {
    for (int c = 0; c < 64; ++c) grid += std::to_string(r * 64 + c + 1) + (c < 63 ? " " : "\n");
  }
  const fs::path asc = file.parent_path() / (file.stem().string() + ".asc");
  writeFile(asc, grid);
  std::error_code ec;
  fs::remove(file, ec);
  std::vector<std::string> args{"/usr/bin/gdal_translate", "-q", "-ot", "Float32", "-a_srs", "EPSG:28992"};
  args.insert(args.end(), creation.begin(), creation.end());
  args.insert(args.end(), {asc.string(), file.string()});
  const ProgramRun made = runProgram(args);
  EXPECT_EQ(made.status, 0) << made.out;
  fs::remove(asc, ec);
  return file;
}

// A GeoPackage raster in four tiles of 32 × 32.
fs::path tiledRaster(const fs::path& file) {
  return numberedRaster(file, {"-of", "GPKG", "-co", "BLOCKSIZE=32", "-co", "RASTER_TABLE=cells"});
}

// Damaged files by each way in: each is refused, in the language shown, with
// what was lost and how much of it, never added short or said in GDAL's words.
TEST(KestrowReadingHostTest, EachWayInRefusesADamagedFileSayingWhatWasLost) {
  struct Case {
    std::string name;
    fs::path path;
    std::string key;
    std::vector<std::pair<std::string, std::string>> arguments;
    // A line said after the reason, naming what the archive holds besides.
    std::optional<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> besides = {};
  };
  std::vector<Case> cases;
  const Shapefile nodbf = damagedShapefile("nodbf");
  const Shapefile emptied = damagedShapefile("emptied");
  // The reason names the shapefile itself, also when it is read through its
  // folder or archive (whose name the message then gives above it); the
  // archive's says to put the file back into the archive.
  cases.push_back({"shapefile without its .dbf, by its file", nodbf.file,
                   "datakit.datasource.the_shapefile_s_attribute_table.5e0d21",
                   {{"name", "meuse.shp"}, {"dbf", "meuse.dbf"}}});
  cases.push_back({"shapefile without its .dbf, by its folder", nodbf.folder,
                   "datakit.datasource.shapefile_table_missing_from_folder.4aca6e",
                   {{"name", "meuse.shp"}, {"dbf", "meuse.dbf"}, {"file", nodbf.folder.filename().string()}}});
  cases.push_back({"shapefile without its .dbf, by its zip", nodbf.zip,
                   "datakit.datasource.the_shapefile_s_attribute_table.1d7a58",
                   {{"name", "meuse.shp"}, {"dbf", "meuse.dbf"}, {"archive", nodbf.zip.filename().string()}}});
  // The index lost the places of three records: the index is blamed, with
  // the remedy of the way in.
  for (const auto& [way, path, key] : std::vector<std::tuple<std::string, fs::path, std::string>>{
           {"file", emptied.file, "datakit.dataerror.shapefile_index_misplaces_shapes.2e97ab"},
           {"folder", emptied.folder, "datakit.datasource.shapefile_index_misplaces_shapes_in_folder.9f4c06"},
           {"zip", emptied.zip, "datakit.datasource.shapefile_index_misplaces_shapes_in_archive.64d1e8"}}) {
    cases.push_back({"shapefile of three emptied records, by its " + way, path, key,
                     {{"name", "meuse.shp"},
                      {"shx", "meuse.shx"},
                      {"file", path.filename().string()},
                      {"count", "3"},
                      {"total", "155"}}});
  }
  // Blobs GDAL cannot parse (empty ones) and blobs of a point without
  // coordinates not marked empty, which GDAL reads as empty shapes.
  const fs::path folder = testFolder("ways");
  const fs::path blobs = meuseAs(folder / "blobs.gpkg", "GPKG");
  withSQLite(blobs,
             "for t in [r[0] for r in db.execute(\"SELECT name FROM sqlite_master WHERE type = 'trigger'\")]:\n"
             "    db.execute('DROP TRIGGER \"%s\"' % t)\n"
             "db.execute(\"UPDATE blobs SET geom = x'' WHERE fid <= 3\")\n"
             "db.execute(\"UPDATE blobs SET geom = x'47500001000000000101000000000000000000f87f000000000000f87f'"
             " WHERE fid IN (4, 5)\")\n"
             "db.commit()\n");
  cases.push_back({"GeoPackage of empty blobs", blobs, "datakit.datasource.holds_shapes_that_cannot.9a4e17",
                   {{"file", "blobs.gpkg"}, {"layer", "blobs"}, {"count", "5"}, {"total", "155"}}});
  const fs::path table = folder / "table.zip";
  fs::copy_file(kMeuse, testFolder("ways/table") / "meuse.csv", fs::copy_options::overwrite_existing);
  zipped(folder / "table", table);
  cases.push_back({"zip of a CSV table", table, "datakit.gdalenv.is_a_zip_archive_that.4d81c2",
                   {{"lastPathComponent", "table.zip"}},
                   std::pair{std::string("datakit.datasource.also_holds_a_file_that_only.e5a390"),
                             std::vector<std::pair<std::string, std::string>>{
                                 {"file", "table.zip"}, {"count", "1"}, {"names", "“meuse.csv”"}}}});
  const fs::path tile = tiledRaster(folder / "tile.gpkg");
  withSQLite(tile, "db.execute(\"UPDATE cells SET tile_data = x'49492a0001020304' WHERE zoom_level = 1 AND "
                   "tile_column = 0 AND tile_row = 0\")\ndb.commit()\n");
  cases.push_back({"GeoPackage raster of a damaged tile", tile, "datakit.datasource.holds_cells_that_cannot_be.6b3d48",
                   {{"lastPathComponent", "tile.gpkg"}}});
  const fs::path matrix = tiledRaster(folder / "matrix.gpkg");
  withSQLite(matrix, "db.execute('UPDATE gpkg_tile_matrix SET matrix_width = 2147483647, matrix_height = 2147483647, "
                     "tile_width = 65536, tile_height = 65536 WHERE zoom_level = 1')\ndb.commit()\n");
  cases.push_back({"GeoPackage raster of an overflowing tile matrix", matrix,
                   "datakit.gdalenv.cannot_open_its_raster_is.0e5a93", {{"name", "matrix.gpkg"}}});

  for (const std::string language : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", language}});
    for (const Case& c : cases) {
      SCOPED_TRACE(language + ": " + c.name);
      const std::size_t before = layerNames(send({{"op", "state"}})).size();
      const std::vector<std::string> told = addAlerts(c.path);
      EXPECT_EQ(layerNames(send({{"op", "state"}})).size(), before) << "nothing is added";
      ASSERT_EQ(told.size(), 1u);
      std::string why = wording(c.key, c.arguments, language);
      if (c.besides) why += "\n" + wording(c.besides->first, c.besides->second, language);
      const std::string name = c.path.filename().string();
      EXPECT_EQ(told[0], why.find(name) != std::string::npos
                             ? why
                             : wording("morvex.importer.could_not_open_n.3b2729",
                                       {{"lastPathComponent", name}, {"why", why}}, language));
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A shapefile whose .cpg names an encoding its text cannot be read in (one
// iconv does not know, UTF-7, or one its bytes do not decode in, IBM037) is
// refused alike by its file, its folder and its zip, in the language shown,
// never added with its text damaged.
TEST(KestrowReadingHostTest, AShapefileWhoseCpgCannotBeReadIsRefusedAlikeByEveryWayIn) {
  for (const std::string declared : {"UTF-7", "IBM037"}) {
    const fs::path folder = testFolder("cpg/" + declared);
    const fs::path csv = testFolder("cpg") / "towns.csv";
    writeFile(csv, "id,name,x,y\n1,Z\xC3\xBCrich0,1,2\n2,\xE5\x8C\x97\xE4\xBA\xAC" "1,3,4\n");
    std::error_code ec;
    fs::remove(folder / "towns.shp", ec);
    const ProgramRun made = runProgram({"/usr/bin/ogr2ogr", "-q", "-f", "ESRI Shapefile", "-lco", "ENCODING=UTF-8",
                                        "-oo", "X_POSSIBLE_NAMES=x", "-oo", "Y_POSSIBLE_NAMES=y", "-nln", "towns", (folder / "towns.shp").string(), csv.string()});
    ASSERT_EQ(made.status, 0) << made.out;
    writeFile(folder / "towns.cpg", declared);
    const fs::path zip = testFolder("cpg") / (declared + ".zip");
    zipped(folder, zip);
    for (const std::string language : {"en", "zh-Hans"}) {
      send({{"op", "new_project"}});
      send({{"op", "set_language"}, {"lang", language}});
      std::map<std::string, std::vector<std::string>> told;
      for (const auto& [way, path] : std::vector<std::pair<std::string, fs::path>>{
               {"file", folder / "towns.shp"}, {"folder", folder}, {"zip", zip}}) {
        SCOPED_TRACE(declared + ", " + language + ", by its " + way);
        told[way] = addAlerts(path);
        EXPECT_TRUE(layerNames(send({{"op", "state"}})).empty()) << "nothing is added";
        ASSERT_EQ(told[way].size(), 1u);
        const std::string why = wording("datakit.sourcetext.says_its_text_is_in.4f5942",
                                        {{"t", "towns.dbf"}, {"declared", declared}}, language);
        EXPECT_NE(told[way][0].find(why), std::string::npos) << told[way][0];
      }
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// GeoPackage tables whose shapes lie in a column the file does not register
// as their geometry (a table of blobs, views over it and over the points'
// own column, each listed as attributes): each is added as the table it is,
// and the add says which column holds its shapes and why they are not drawn,
// in the language shown; a table of text holds no such column.
TEST(KestrowReadingHostTest, ATableWhoseShapeColumnIsNotRegisteredIsAddedSayingSo) {
  const fs::path file = meuseAs(testFolder("unregistered") / "pts.gpkg", "GPKG");
  withSQLite(file,
             "db.execute('CREATE TABLE t (fid INTEGER PRIMARY KEY, zinc REAL, shape BLOB)')\n"
             "db.execute('INSERT INTO t SELECT fid, zinc, geom FROM pts')\n"
             "db.execute('CREATE VIEW v0 AS SELECT fid, zinc, geom FROM pts')\n"
             "db.execute('CREATE VIEW v1 AS SELECT fid, zinc, shape FROM t')\n"
             "db.execute('CREATE VIEW v2 AS SELECT fid, zinc, shape FROM v1')\n"
             "db.execute(\"CREATE VIEW words AS SELECT fid, 'GPS' AS label FROM t\")\n"
             "db.execute('CREATE TABLE ti (fid INTEGER PRIMARY KEY, zinc REAL, shape INT)')\n"
             "db.execute('INSERT INTO ti SELECT fid, zinc, geom FROM pts')\n"
             "db.execute('CREATE TABLE tp (fid INTEGER PRIMARY KEY, zinc REAL, shape POINT)')\n"
             "db.execute('INSERT INTO tp SELECT fid, zinc, geom FROM pts')\n"
             "for n in ('t', 'v0', 'v1', 'v2', 'words', 'ti', 'tp'):\n"
             "    db.execute(\"INSERT INTO gpkg_contents (table_name, data_type, identifier) VALUES (?, 'attributes', ?)\", (n, n))\n"
             "db.commit()\n");
  const std::vector<std::pair<std::string, std::string>> held{
      {"t", "shape"}, {"v0", "geom"}, {"v1", "shape"}, {"v2", "shape"}, {"ti", "shape"}, {"tp", "shape"}};
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "new_project"}});
    send({{"op", "set_language"}, {"lang", language}});
    const Reply planned = send({{"op", "add_data"}, {"paths", {file.string()}}});
    ASSERT_EQ(planned["plan"].size(), 1u) << planned.dump().substr(0, 800);
    ASSERT_EQ(planned["plan"][0]["layers"]["items"].size(), 8u) << planned.dump().substr(0, 800);
    // The answer tells it at once, and the import's end does not again.
    const Reply answered = send({{"op", "add_items"}, {"path", file.string()}, {"chosen", {0, 1, 2, 3, 4, 5, 6, 7}}});
    EXPECT_EQ(answered["ok"], true);
    const Reply done = send({{"op", "add_done"}});
    EXPECT_TRUE(alerts(done).empty()) << done["effects"].dump().substr(0, 800);
    std::string told;
    for (const Reply& a : alerts(answered)) told += a.value("text", "") + "\n";
    for (const auto& [layer, column] : held) {
      EXPECT_NE(told.find(wording("datakit.datasource.keeps_shapes_in_a_column.e7a4c1",
                                  {{"file", "pts.gpkg"}, {"layer", layer}, {"column", column}}, language)),
                std::string::npos)
          << layer << ": " << told;
    }
    EXPECT_EQ(told.find("“words”"), std::string::npos) << told;
    EXPECT_EQ(told.find("“pts”"), std::string::npos) << told;
    EXPECT_EQ(layerNames(done).size(), 8u);
    // Whatever the column's declared type, its cells say they are a shape's
    // bytes: never 0, nor "GP" cut at the header's zero byte.
    for (const auto& [layer, column] : held) {
      const Reply table = send({{"op", "layer_table"}, {"layer", layerID(done, layer)}});
      std::size_t at = 0;
      for (const Reply& c : table["table"]["columns"]) {
        if (c.value("title", "") == column) break;
        ++at;
      }
      const Reply rows = send({{"op", "table_rows"}, {"from", 0}, {"count", 2}})["rows"];
      ASSERT_EQ(rows.size(), 2u) << layer;
      for (const Reply& row : rows) {
        EXPECT_EQ(row[at], wording("datakit.datasource.a_shape_s_bytes.2b7d90", {}, language)) << layer << ": " << row.dump();
      }
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// The same zipped shapefile adds as its 155 points under a plain ".zip" name
// as under ".shp.zip".
TEST(KestrowReadingHostTest, AZippedShapefileIsAddedWhateverItsArchiveIsCalled) {
  const fs::path folder = testFolder("zipped");
  meuseAs(folder / "meuse.shp", "ESRI Shapefile");
  for (const std::string name : {"ny8.zip", "ny8.shp.zip"}) {
    SCOPED_TRACE(name);
    const fs::path zip = testFolder("archives") / name;
    zipped(folder, zip, {"meuse.shp", "meuse.shx", "meuse.dbf", "meuse.prj"});
    send({{"op", "new_project"}});
    const Reply s = added(zip);
    ASSERT_EQ(s["layers"].size(), 1u);
    const Reply drawn = send({{"op", "layer_draw"}, {"layer", s["layers"][0]["id"]}});
    EXPECT_EQ(drawn["features"].size(), 155u);
  }
}

// ---- the layers of one source, each read on its own ----

// Python that drops a GeoPackage's triggers, which keep its blobs well formed.
const std::string kDropTriggers =
    "for t in [r[0] for r in db.execute(\"SELECT name FROM sqlite_master WHERE type = 'trigger'\")]:\n"
    "    db.execute('DROP TRIGGER \"%s\"' % t)\n";

using Arguments = std::vector<std::pair<std::string, std::string>>;

// A source of three layers of meuse's 155 points, "a", "b" and the damaged
// "bad", and why "bad" cannot be added: its key and arguments.
struct Source {
  std::string name;
  fs::path path;
  std::string key;
  Arguments arguments;
  // What the chooser says of "bad", which it offers without a count, when it
  // is not what reading "bad" says: the chooser looks at a GeoPackage's first
  // and last rows only, so it cannot count every shape that cannot be read.
  std::string listedKey = "";
  Arguments listedArguments = {};
};

Source sourceOfThree(const std::string& kind, const std::string& damage) {
  const fs::path folder = testFolder("three/" + kind + "-" + damage);
  if (kind == "GeoPackage") {
    const fs::path file = meuseAs(folder / "a.gpkg", "GPKG");
    meuseAs(file, "GPKG", "b");
    meuseAs(file, "GPKG", "bad");
    withSQLite(file, kDropTriggers + "db.execute(\"UPDATE bad SET geom = x'' WHERE fid <= 3\")\ndb.commit()\n");
    return {kind + " of empty blobs", file, "datakit.datasource.holds_shapes_that_cannot.9a4e17",
            {{"file", "a.gpkg"}, {"layer", "bad"}, {"count", "3"}, {"total", "155"}},
            "datakit.datasource.holds_shapes_that_cannot_be.e83b50", {{"file", "a.gpkg"}, {"layer", "bad"}}};
  }
  const fs::path shapes = folder / "shapes";
  fs::create_directories(shapes);
  meuseAs(shapes / "a.shp", "ESRI Shapefile");
  meuseAs(shapes / "b.shp", "ESRI Shapefile");
  damagedShapefileIn(shapes, "bad", damage);
  fs::path path = shapes;
  if (kind == "zip") {
    path = folder / "shapes.zip";
    zipped(shapes, path);
  }
  // The folder or archive holds sound shapefiles too: the message names the bad one.
  if (damage == "nodbf" && kind == "zip") {
    return {kind + " of a shapefile without its .dbf", path, "datakit.datasource.the_shapefile_s_attribute_table.1d7a58",
            {{"name", "bad.shp"}, {"dbf", "bad.dbf"}, {"archive", "shapes.zip"}}};
  }
  if (damage == "nodbf") {
    return {kind + " of a shapefile without its .dbf", path, "datakit.datasource.shapefile_table_missing_from_folder.4aca6e",
            {{"name", "bad.shp"}, {"dbf", "bad.dbf"}, {"file", path.filename().string()}}};
  }
  return {kind + " of a shapefile of three emptied records", path,
          kind == "zip" ? "datakit.datasource.shapefile_index_misplaces_shapes_in_archive.64d1e8"
                        : "datakit.datasource.shapefile_index_misplaces_shapes_in_folder.9f4c06",
          {{"name", "bad.shp"}, {"shx", "bad.shx"}, {"file", path.filename().string()}, {"count", "3"}, {"total", "155"}}};
}

// Why the layer "bad" of `path` is not added, as the user reads it: the
// reason, under a line naming the layer when the reason does not.
std::string badLayerRefusal(const fs::path& path, const std::string& key, const Arguments& arguments,
                            const std::string& language) {
  const std::string why = wording(key, arguments, language);
  if (why.find("“bad”") != std::string::npos) return why;
  return wording("morvex.importer.the_layer_of_cannot_be_added.8c51f4",
                 {{"layer", "bad"}, {"lastPathComponent", path.filename().string()}, {"why", why}}, language);
}
std::string badLayerRefusal(const Source& source, const std::string& language) {
  return badLayerRefusal(source.path, source.key, source.arguments, language);
}

// The layers `chosen` of the source added: "a" and "b", and they alone, whole
// with 155 points each. What the add says.
std::vector<Reply> addedSoundLayers(const fs::path& path, const std::vector<std::int64_t>& chosen) {
  EXPECT_EQ(send({{"op", "add_items"}, {"path", path.string()}, {"chosen", chosen}}), Reply({{"ok", true}}));
  const Reply s = send({{"op", "add_done"}});
  std::vector<std::string> names = layerNames(s);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
  for (const std::string& name : {std::string("a"), std::string("b")}) {
    const Reply drawn = send({{"op", "layer_draw"}, {"layer", layerID(s, name)}});
    EXPECT_EQ(drawn["features"].size(), 155u) << name;
  }
  const std::vector<Reply> told = alerts(s);
  if (told.size() > 1) ADD_FAILURE() << s["effects"].dump();
  return told;
}

// The layers of a GeoPackage, a folder of shapefiles and a zip of them, the
// damaged one chosen first, in the middle or last: each readable layer is
// added. The chooser offers the damaged layer without a count, and refuses
// it, saying why in the language shown; choosing it says no more.
TEST(KestrowReadingHostTest, EveryReadableLayerChosenIsAddedWhereverTheDamagedOneStands) {
  std::vector<Source> sources{sourceOfThree("GeoPackage", "blobs")};
  for (const std::string kind : {"folder", "zip"}) {
    for (const std::string damage : {"nodbf", "emptied"}) sources.push_back(sourceOfThree(kind, damage));
  }
  for (const std::string language : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", language}});
    for (const Source& source : sources) {
      for (const std::size_t at : {0u, 1u, 2u}) {
        SCOPED_TRACE(language + ": " + source.name + ", the damaged layer chosen " +
                     (at == 0 ? "first" : at == 1 ? "in the middle" : "last"));
        send({{"op", "new_project"}});
        const Reply planned = send({{"op", "add_data"}, {"paths", {source.path.string()}}});
        ASSERT_EQ(planned["plan"].size(), 1u) << planned.dump();
        const Reply& labels = planned["plan"][0]["layers"]["items"];
        ASSERT_EQ(labels.size(), 3u) << labels.dump();
        std::map<std::string, std::int64_t> position;
        std::map<std::string, std::string> label;
        for (std::size_t i = 0; i < labels.size(); ++i) {
          const std::string text = labels[i].get<std::string>();
          const std::string name = text.substr(0, text.find("  ("));
          position[name] = static_cast<std::int64_t>(i);
          label[name] = text;
        }
        EXPECT_EQ(label["a"], "a  (155)");
        EXPECT_EQ(label["b"], "b  (155)");
        const std::vector<Reply> offered = alerts(planned);
        EXPECT_EQ(label["bad"], "bad") << "no count for a layer that cannot be added";
        ASSERT_EQ(offered.size(), 1u) << planned["effects"].dump();
        EXPECT_EQ(offered[0]["text"], source.listedKey.empty()
                                          ? badLayerRefusal(source, language)
                                          : badLayerRefusal(source.path, source.listedKey, source.listedArguments, language));
        // A refusal, as the same layer's where it is the source's only one.
        EXPECT_EQ(offered[0].value("info", false), false);
        std::vector<std::int64_t> chosen{position["a"], position["b"]};
        chosen.insert(chosen.begin() + static_cast<std::ptrdiff_t>(at), position["bad"]);
        EXPECT_TRUE(addedSoundLayers(source.path, chosen).empty());
      }
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// The .gdbtable files of a geodatabase folder.
std::set<fs::path> tableFiles(const fs::path& gdb) {
  std::set<fs::path> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(gdb, ec)) {
    if (e.path().extension() == ".gdbtable") found.insert(e.path());
  }
  return found;
}

// Damage to one layer that its source shows before its rows are read: the
// chooser offers the layer without a count and says why, or, where GDAL
// does not list the layer at all, names it as left out.
enum class Damage { firstShapes, lastShapes, renamedShapeColumn, undescribedShapeColumn, missingTableFile, cutTableFile };

struct DamagedLayer {
  std::string name;
  fs::path path;
  // Whether the chooser lists "bad" (without a count).
  bool listed;
  // What adding the source says first, of "bad" or of it left out.
  std::string listedKey;
  Arguments listedArguments;
};

// A GeoPackage (or, for a missing or cut table file, a geodatabase) of meuse's
// points as "a", "b" and "bad", "bad" written first, second or last; the
// source is named after its first layer.
DamagedLayer damagedLayer(Damage damage, std::size_t at) {
  std::vector<std::string> order{"a", "b"};
  order.insert(order.begin() + static_cast<std::ptrdiff_t>(at), "bad");
  const bool gdb = damage == Damage::missingTableFile || damage == Damage::cutTableFile;
  const fs::path folder = testFolder("agree/" + std::to_string(static_cast<int>(damage)) + "-" + std::to_string(at));
  const fs::path path = folder / (order[0] + (gdb ? ".gdb" : ".gpkg"));
  const std::string driver = gdb ? "OpenFileGDB" : "GPKG";
  const std::string file = path.filename().string();
  std::set<fs::path> badFiles;
  fs::remove_all(path);
  if (gdb) {
    // Made empty first, so that the files new with each layer are its own
    // rather than the geodatabase's system tables.
    GDALAllRegister();
    GDALDatasetH made = GDALCreate(GDALGetDriverByName(driver.c_str()), path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    EXPECT_NE(made, nullptr);
    if (made) GDALClose(made);
  }
  for (std::size_t i = 0; i < order.size(); ++i) {
    const std::set<fs::path> before = tableFiles(path);
    meuseAs(path, driver, i == 0 && !gdb ? "" : order[i]);
    if (order[i] == "bad") {
      for (const fs::path& f : tableFiles(path)) {
        if (!before.contains(f)) badFiles.insert(f);
      }
    }
  }
  switch (damage) {
    case Damage::firstShapes:
      withSQLite(path, kDropTriggers + "db.execute(\"UPDATE bad SET geom = x'' WHERE fid <= 3\")\ndb.commit()\n");
      return {"empty blobs in the first rows", path, true, "datakit.datasource.holds_shapes_that_cannot_be.e83b50",
              {{"file", file}, {"layer", "bad"}}};
    case Damage::lastShapes:
      withSQLite(path, kDropTriggers +
                           "db.execute(\"UPDATE bad SET geom = x'4750000100000000' WHERE fid > 150\")\ndb.commit()\n");
      return {"blobs without a shape in the last rows", path, true,
              "datakit.datasource.holds_shapes_that_cannot_be.e83b50", {{"file", file}, {"layer", "bad"}}};
    case Damage::renamedShapeColumn:
      withSQLite(path, kDropTriggers + "db.execute('ALTER TABLE bad RENAME COLUMN geom TO shape')\ndb.commit()\n");
      return {"a renamed shape column", path, true, "datakit.datasource.names_a_shape_column_its.4c7e21",
              {{"file", file}, {"layer", "bad"}, {"column", "geom"}}};
    case Damage::undescribedShapeColumn:
      withSQLite(path, "db.execute(\"DELETE FROM gpkg_geometry_columns WHERE table_name = 'bad'\")\ndb.commit()\n");
      return {"a shape column left undescribed", path, false, "datakit.datasource.lists_a_table_of_shapes.4d7ea1",
              {{"file", file}, {"count", "1"}, {"names", "“bad”"}}};
    case Damage::missingTableFile:
      EXPECT_EQ(badFiles.size(), 1u) << "one table file made for \"bad\"";
      for (const fs::path& f : badFiles) fs::remove(f);
      return {"a geodatabase table whose file is gone", path, false,
              "datakit.datasource.lists_a_layer_whose_files_are.c08a6e",
              {{"file", file}, {"count", "1"}, {"names", "“bad”"}}};
    case Damage::cutTableFile: {
      // Cut inside its rows, its 40-byte header whole, as a copy that
      // stopped does.
      std::string table;
      for (const fs::path& f : badFiles) {
        if (f.extension() != ".gdbtable") continue;
        table = f.filename().string();
        fs::resize_file(f, 200);
      }
      EXPECT_FALSE(table.empty()) << "a table file made for \"bad\"";
      return {"a geodatabase table file cut short", path, true, "datakit.datasource.its_table_file_is_cut_short.71e4a2",
              {{"file", file}, {"layer", "bad"}, {"table", table}}};
    }
  }
  return {};
}

// Each damage to a GeoPackage or geodatabase layer, the layer first, in the
// middle or last in its source, in both languages: the chooser offers the
// sound layers with their counts and says, in the language shown, why "bad"
// cannot be added, listing it without a count, or that it is left out;
// adding every layer offered adds the sound ones whole and leaves out "bad"
// without saying it again, never a layer the chooser offered as sound.
TEST(KestrowReadingHostTest, TheChooserSaysOfEachDamagedLayerWhatTheAddWillSay) {
  std::vector<DamagedLayer> sources;
  for (const Damage damage : {Damage::firstShapes, Damage::lastShapes, Damage::renamedShapeColumn,
                              Damage::undescribedShapeColumn, Damage::missingTableFile, Damage::cutTableFile}) {
    for (const std::size_t at : {0u, 1u, 2u}) {
      sources.push_back(damagedLayer(damage, at));
      sources.back().name += std::string(", written ") + (at == 0 ? "first" : at == 1 ? "in the middle" : "last");
    }
  }
  for (const std::string language : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", language}});
    for (const DamagedLayer& source : sources) {
      SCOPED_TRACE(language + ": " + source.name);
      send({{"op", "new_project"}});
      const Reply planned = send({{"op", "add_data"}, {"paths", {source.path.string()}}});
      const std::vector<Reply> offered = alerts(planned);
      ASSERT_EQ(offered.size(), 1u) << planned["effects"].dump();
      EXPECT_EQ(offered[0]["text"], source.listed ? badLayerRefusal(source.path, source.listedKey,
                                                                    source.listedArguments, language)
                                                  : wording(source.listedKey, source.listedArguments, language));
      // A refusal, listed or left out, as the layer's where it is the only one.
      EXPECT_EQ(offered[0].value("info", false), false);
      ASSERT_EQ(planned["plan"].size(), 1u) << planned.dump();
      std::vector<std::string> labels = planned["plan"][0]["layers"]["items"].get<std::vector<std::string>>();
      std::vector<std::int64_t> all;
      for (std::size_t i = 0; i < labels.size(); ++i) all.push_back(static_cast<std::int64_t>(i));
      std::sort(labels.begin(), labels.end());
      const std::vector<std::string> sound{"a  (155)", "b  (155)"};
      const std::vector<std::string> withBad{"a  (155)", "b  (155)", "bad"};
      EXPECT_EQ(labels, source.listed ? withBad : sound);

      EXPECT_TRUE(addedSoundLayers(source.path, all).empty());
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A file picked inside a geodatabase, by a path relative to the host's
// working folder or absolute, lists the geodatabase's layers, and the same
// path sent back with the layers chosen adds those layers whole with their
// coordinate system, not the one file read as a table of its own.
TEST(KestrowReadingHostTest, AFileInsideAGeodatabaseStandsForItsFolderWhateverItsPath) {
  const fs::path folder = testFolder("inside");
  const fs::path gdb = folder / "sites.gdb";
  fs::remove_all(gdb);
  meuseAs(gdb, "OpenFileGDB");
  meuseAs(gdb, "OpenFileGDB", "more");
  const std::set<fs::path> tables = tableFiles(gdb);
  ASSERT_FALSE(tables.empty());
  const std::string inside = tables.rbegin()->filename().string();
  // Full paths all: one that is not is refused before any reading.
  for (const std::string& given : {(folder / "." / "sites.gdb" / inside).string(), (gdb / "." / inside).string(),
                                   (gdb / inside).string()}) {
    SCOPED_TRACE(given);
    send({{"op", "new_project"}});
    const Reply planned = send({{"op", "add_data"}, {"paths", {given}}});
    EXPECT_TRUE(alerts(planned).empty()) << planned["effects"].dump();
    ASSERT_EQ(planned["plan"].size(), 1u) << planned.dump();
    EXPECT_EQ(planned["plan"][0]["layers"]["items"], Reply({"sites  (155)", "more  (155)"}));
    EXPECT_EQ(send({{"op", "add_items"}, {"path", given}, {"chosen", {0, 1}}}), Reply({{"ok", true}}));
    const Reply s = send({{"op", "add_done"}});
    EXPECT_TRUE(alerts(s).empty()) << s["effects"].dump();
    std::vector<std::string> names = layerNames(s);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"more", "sites"}));
    for (const std::string& name : names) {
      const Reply drawn = send({{"op", "layer_draw"}, {"layer", layerID(s, name)}});
      EXPECT_EQ(drawn["features"].size(), 155u) << name;
    }
  }
}

// The host's stop while the chosen layers of a file are read ends them all:
// no layer is added, and the stop alone is said, not once per layer.
TEST(KestrowReadingHostTest, AStopWhileChosenLayersAreReadEndsThemAll) {
  for (const std::string kind : {"GeoPackage", "folder", "zip"}) {
    SCOPED_TRACE(kind);
    const Source source = sourceOfThree(kind, "nodbf");
    send({{"op", "new_project"}});
    const Reply planned = send({{"op", "add_data"}, {"paths", {source.path.string()}}});
    ASSERT_EQ(planned["plan"].size(), 1u) << planned.dump();
    const auto stop = [](void*, double, const char*) -> int { return 1; };
    const Reply answered =
        RunHost::shared().send({{"op", "add_items"}, {"path", source.path.string()}, {"chosen", {0, 1, 2}}}, stop, nullptr);
    const Reply s = send({{"op", "add_done"}});
    EXPECT_TRUE(layerNames(s).empty()) << s["layers"].dump();
    EXPECT_TRUE(alerts(s).empty()) << s["effects"].dump();
    const std::vector<Reply> told = alerts(answered);
    ASSERT_EQ(told.size(), 1u) << answered.dump();
    EXPECT_EQ(told[0]["text"],
              wording("datakit.sqlitebudget.reading_was_stopped.a06c3f", {{"file", source.path.filename().string()}}));
  }
}

// A file whose name says zip archive or GeoTIFF but whose bytes are another
// format (a text, a GeoPackage renamed) or an archive cut short is refused
// as what it is, in the language shown, never as an archive holding no
// shapefile; a real archive of no shapefile still says so.
TEST(KestrowReadingHostTest, AFileThatIsNotWhatItsNameSaysIsRefusedAsSuch) {
  const fs::path folder = testFolder("misnamed");
  const fs::path gpkg = meuseAs(folder / "meuse_points.gpkg", "GPKG");
  const fs::path shapes = folder / "shapes";
  fs::create_directories(shapes);
  meuseAs(shapes / "meuse.shp", "ESRI Shapefile");
  const fs::path whole = folder / "whole.zip";
  zipped(shapes, whole);
  const fs::path table = folder / "table";
  fs::create_directories(table);
  fs::copy_file(kMeuse, table / "meuse.csv", fs::copy_options::overwrite_existing);
  struct Case {
    std::string name;
    fs::path path;
    std::string key;
    std::string format = "GeoPackage";
  };
  std::vector<Case> cases;
  const std::string claimed = "datakit.gdalenv.its_name_claims_another_format.912ac4";
  for (const std::string extension : {".zip", ".tif", ".TIFF"}) {
    const std::string key = extension == ".zip" ? "datakit.gdalenv.is_not_a_zip_archive.c2d0a8"
                                                : "datakit.gdalenv.is_not_a_geotiff.5b7a2e";
    // A format read here is named as what the file holds: a CSV's text, a GeoPackage.
    writeFile(folder / ("text" + extension), "x,y\n1,2\n");
    cases.push_back({"a text named " + extension, folder / ("text" + extension), extension == ".zip" ? key : claimed, "CSV"});
    fs::copy_file(gpkg, folder / ("renamed" + extension), fs::copy_options::overwrite_existing);
    cases.push_back({"a GeoPackage named " + extension, folder / ("renamed" + extension), extension == ".zip" ? key : claimed});
  }
  const std::string bytes = readText(whole);
  writeFile(folder / "cut.zip", bytes.substr(0, bytes.size() / 2));
  cases.push_back({"a zip archive cut short", folder / "cut.zip", "datakit.gdalenv.is_a_damaged_zip_archive.3e91b7"});
  zipped(table, folder / "table.zip");
  cases.push_back({"a zip archive of no shapefile", folder / "table.zip", "datakit.gdalenv.is_a_zip_archive_that.4d81c2"});

  std::vector<std::pair<std::string, fs::path>> files;
  for (const Case& c : cases) files.emplace_back(c.name, c.path);
  expectEachRefused(files, [&](const std::string& told, const std::string& language, std::size_t i) {
    std::string why = wording(cases[i].key,
                              {{"lastPathComponent", cases[i].path.filename().string()},
                               // Chinese names a format with no article.
                               {"aClaim", language == "en" ? "a GeoTIFF" : "GeoTIFF"},
                               {"aFormat", language == "en" ? "a " + cases[i].format : cases[i].format}},
                              language);
    // The archive's table is named as left out.
    if (cases[i].path.filename() == "table.zip") {
      why += "\n" + wording("datakit.datasource.also_holds_a_file_that_only.e5a390",
                            {{"file", "table.zip"}, {"count", "1"}, {"names", "“meuse.csv”"}}, language);
    }
    EXPECT_EQ(told, why);
  });
}

// ---- damaged files say why in plain words, before any line of GDAL's ----

const std::string kColumbus = KESTROW_SOURCE_DIR "/bridge/data/testdata/columbus.gpkg";
const std::string kCounties = KESTROW_SOURCE_DIR "/bridge/data/testdata/nc.gpkg";

// The first `share` of a file's bytes, written as `cut`.
fs::path cutShort(const fs::path& whole, const fs::path& cut, double share) {
  const std::string bytes = readText(whole);
  writeFile(cut, bytes.substr(0, static_cast<std::size_t>(static_cast<double>(bytes.size()) * share)));
  return cut;
}

// Columbus's 49 polygons written by ogr2ogr in `driver`, in longitude and
// latitude as GeoJSON would have them.
fs::path columbusAs(const fs::path& file, const std::string& driver) {
  std::error_code ec;
  fs::remove(file, ec);
  const ProgramRun made = runProgram(
      {"/usr/bin/ogr2ogr", "-q", "-f", driver, "-a_srs", "EPSG:4326", file.string(), kColumbus, "columbus"});
  EXPECT_EQ(made.status, 0) << made.out;
  return file;
}

// An uncompressed GeoTIFF in strips of 4 rows: 16 KB of cells after a header
// of a few hundred bytes.
fs::path stripTIFF(const fs::path& file) { return numberedRaster(file, {"-co", "BLOCKYSIZE=4"}); }

// The features GDAL's own ogrinfo gives of a file before it stops.
std::size_t featuresOgrinfoReads(const fs::path& file) {
  const ProgramRun listed = runProgram({"/usr/bin/ogrinfo", "-ro", "-al", "-q", file.string()});
  std::size_t count = 0;
  for (std::size_t at = listed.out.find("OGRFeature("); at != std::string::npos;
       at = listed.out.find("OGRFeature(", at + 1)) {
    ++count;
  }
  return count;
}

// Every damaged file, of each format and each kind of damage, in each
// language: the alert is why in plain words, the message of its key alone,
// with no line of GDAL's own English under it (it said "(GDAL: database
// disk image is malformed)" in a Chinese session too); a count
// the file declares is said with what was read and what would be lost, and
// where it declares none that is not said to be "?".
TEST(KestrowReadingHostTest, EveryDamagedFileSaysWhyInPlainWordsAndNoneOfGDALs) {
  const fs::path folder = testFolder("plain");
  struct Case {
    std::string name;
    fs::path path;
    std::string key;
    std::vector<std::pair<std::string, std::string>> arguments;
  };
  std::vector<Case> cases;
  const auto damagedFormat = [](const fs::path& file, const std::string& format) {
    return std::vector<std::pair<std::string, std::string>>{
        {"lastPathComponent", file.filename().string()}, {"format", format}, {"aFormat", "a " + format}};
  };
  const std::string damaged = "datakit.gdalenv.is_a_file_but_damaged.8b31f4";
  for (const double share : {0.25, 0.9}) {
    const fs::path cut = cutShort(kCounties, folder / ("counties_" + std::to_string(int(share * 100)) + ".gpkg"), share);
    cases.push_back({"GeoPackage cut at " + std::to_string(share), cut, damaged, damagedFormat(cut, "GeoPackage")});
  }
  const fs::path tiff = stripTIFF(folder / "cells.tif");
  const fs::path header = cutShort(tiff, folder / "header_cut.tif", 100.0 / static_cast<double>(fs::file_size(tiff)));
  cases.push_back({"GeoTIFF cut in its header", header, damaged, damagedFormat(header, "GeoTIFF")});
  const fs::path cells = cutShort(tiff, folder / "cells_cut.tif", 0.5);
  cases.push_back({"GeoTIFF cut among its cells", cells, "datakit.datasource.its_cells_cannot_all_be.d47a06",
                   {{"lastPathComponent", "cells_cut.tif"}}});
  const fs::path json = columbusAs(folder / "columbus.geojson", "GeoJSON");
  const fs::path jsonCut = cutShort(json, folder / "columbus_cut.geojson", 0.5);
  cases.push_back({"GeoJSON cut short", jsonCut, damaged, damagedFormat(jsonCut, "GeoJSON")});
  std::string text = readText(json);
  const std::size_t coordinates = text.find("\"coordinates\": ");
  ASSERT_NE(coordinates, std::string::npos);
  text.insert(coordinates + 15, "\"oops\", \"x");
  writeFile(folder / "columbus_bad.geojson", text);
  cases.push_back({"GeoJSON of a geometry that is no JSON", folder / "columbus_bad.geojson", damaged,
                   damagedFormat(folder / "columbus_bad.geojson", "GeoJSON")});
  // Declared counts: FlatGeobuf's header holds one, a GeoJSON sequence none.
  const fs::path fgb = cutShort(columbusAs(folder / "columbus.fgb", "FlatGeobuf"), folder / "columbus_cut.fgb", 0.5);
  const std::size_t fgbRead = featuresOgrinfoReads(fgb);
  ASSERT_LT(fgbRead, 49u);
  cases.push_back({"FlatGeobuf cut short", fgb, "datakit.datasource.could_not_be_read_to.2b7d90",
                   {{"file", "columbus_cut.fgb"}, {"layer", "columbus"}, {"read", std::to_string(fgbRead)},
                    {"declared", "49"}, {"lost", std::to_string(49 - fgbRead)}}});
  const fs::path seq =
      cutShort(columbusAs(folder / "columbus.geojsons", "GeoJSONSeq"), folder / "columbus_cut.geojsons", 0.5);
  cases.push_back({"GeoJSON sequence cut short", seq, "datakit.datasource.a_record_could_not_be.e53a19",
                   {{"file", "columbus_cut.geojsons"}, {"layer", "columbus_cut"},
                    {"read", std::to_string(featuresOgrinfoReads(seq))}}});
  // Files named .csv that hold no text; a text table with one NUL byte.
  const std::string notText = "datakit.sourcetext.is_not_a_text_table.6f2b84";
  fs::copy_file(kCounties, folder / "counties.csv", fs::copy_options::overwrite_existing);
  cases.push_back({"GeoPackage named .csv", folder / "counties.csv", notText, {{"file", "counties.csv"}}});
  fs::copy_file(tiff, folder / "cells.csv", fs::copy_options::overwrite_existing);
  cases.push_back({"GeoTIFF named .csv", folder / "cells.csv", notText, {{"file", "cells.csv"}}});
  python(folder, "z = zipfile.ZipFile('sheet.csv', 'w')\nz.writestr('xl/workbook.xml', '<workbook/>')\nz.close()\n");
  cases.push_back({"zip archive named .csv", folder / "sheet.csv", notText, {{"file", "sheet.csv"}}});
  writeFile(folder / "stray.csv", std::string("x,y\n181072,333611\n181025,333558\0\n", 33));
  cases.push_back({"text table with a NUL byte on line 3", folder / "stray.csv",
                   "datakit.sourcetext.line_of_holds_a_nul.0b9f3d", {{"file", "stray.csv"}, {"line", "3"}}});

  std::vector<std::pair<std::string, fs::path>> files;
  for (const Case& c : cases) files.emplace_back(c.name, c.path);
  expectEachRefused(files, [&](const std::string& told, const std::string& language, std::size_t i) {
    const Case& c = cases[i];
    const std::string why = wording(c.key, c.arguments, language);
    EXPECT_EQ(why.find("GDAL"), std::string::npos) << why;
    EXPECT_EQ(why.find("?"), std::string::npos) << why;
    EXPECT_EQ(told, why);
  });
}

// A received project whose data/ or layouts/ folder is a link out of it: the
// data tool's output and the layout are refused, said in the language shown,
// and nothing appears in the folder the link leads to.
TEST(KestrowReadingHostTest, NothingIsWrittenThroughALinkedProjectFolder) {
  for (const std::string linked : {"data", "layouts"}) {
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(linked + ", " + language);
      send({{"op", "set_language"}, {"lang", "en"}});
      send({{"op", "new_project"}});
      meuseOnMap();
      const fs::path bundle = testFolder("linked-" + linked + "-" + language) / "received.kestrow";
      ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
      send({{"op", "new_project"}});
      const fs::path outside = testFolder("outside-" + linked + "-" + language);
      std::error_code ec;
      fs::remove_all(bundle / linked, ec);
      fs::create_directory_symlink(outside, bundle / linked);
      send({{"op", "open_project"}, {"path", bundle.string()}});
      send({{"op", "set_language"}, {"lang", language}});
      const std::string expected = wording("projectcore.project.the_folder_of_is_a.e4b7a0",
                                           {{"folder", linked}, {"name", "received.kestrow"}}, language);
      if (linked == "data") {
        Reply s = send({{"op", "tool"}, {"tool", "data.csv-points"}});
        s = act(action(find(nodes(s), [](const Reply& n) { return n.value("k", "") == "popup"; })), kMeuse);
        s = act(action(withID(nodes(s), "data:crs")), "EPSG:28992");
        act(action(withID(nodes(s), "data:name")), "points");
        s = act(action(withID(nodes(send({{"op", "state"}})), "run")));
        const Reply* status = withID(nodes(s), "status");
        ASSERT_NE(status, nullptr);
        EXPECT_EQ((*status)["text"], expected);
      } else {
        Reply s = send({{"op", "page"}, {"page", 1}});
        const Reply* column = field(nodes(s), wording("morvex.layoutpage.page.7a8f22", {}, language));
        ASSERT_NE(column, nullptr);
        s = act(action(find(*column, [](const Reply& n) { return n.value("k", "") == "popup"; })), 1);
        const std::vector<Reply> shown = alerts(s);
        ASSERT_EQ(shown.size(), 1u) << s["effects"].dump();
        EXPECT_EQ(shown[0]["text"], expected);
      }
      EXPECT_TRUE(fs::is_empty(outside)) << "nothing written through the link";
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

}  // namespace
}  // namespace kestrow::host_testing
