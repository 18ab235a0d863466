// A host whose data files change after they were added (values edited with
// the same rows, rows removed, a shapefile's .dbf alone replaced or its .cpg
// changed, a GeoPackage's layer dropped, a raster rewritten in place) or are
// held locked by another program: every later read (a run, a layer export,
// Raster to grid, the project reopened) either reads the bytes the layer
// shows or says, in the session's language, that the file has changed since
// it was added, or is in use; nothing ends "Done" on other bytes, and no
// input file is written.
#include <algorithm>
#include <cctype>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/host/testing_history_host.h"
#include "app/host/testing_report_host.h"
#include "charts/svg_ink_testing.h"
#include "property.h"

namespace kestrow::host_testing {

// gc to run; two toolsets whose steps' runs a reopen names as the history
// lists them.
void writeHostTools(const fs::path& tools) {
  for (const char* tool : {"gc", "sdo", "sda"}) copyProjectTool(tools, tool);
}

namespace {

const std::string kMeuse = KESTROW_SOURCE_DIR "/examples/data/meuse.csv";

enum class Format { csv, geopackage, shapefile, geotiff, fileGeodatabase };
// A change of the file's bytes, or a lock another program holds on it while
// the read happens, which changes no byte.
enum class Change {
  none,
  valuesTimes1000,
  rowsRemoved,
  layerDropped,
  lockHeld,
  encodingSidecar,
  sameSizeAndTime,
  deleted,
  // The .shp alone deleted from the folder a shapefile layer was added from.
  shpDeletedFromItsFolder,
  // Rewritten at its size with its time put back while the read runs.
  rewrittenDuringTheRead,
  // Another layer's shapefile deleted from the folder both were added from.
  siblingDeletedFromItsFolder,
  // Rows written by another program into a WAL GeoPackage's -wal file, the
  // .gpkg's own bytes left as they were.
  rowsInTheWAL,
  // A GeoTIFF's .aux.xml written beside it: its nodata, offset and scale.
  auxSidecarWritten,
  // Another table of the layer's GeoPackage edited, or dropped: no change of
  // the layer's own table.
  otherTableEdited,
  otherTableDropped
};
enum class Moment { beforeRun, beforeExport, beforeReopen, beforeGrid, beforeSaveAndReopen, beforeIdentify, beforeTable,
                    beforeDraw, duringReopen, backAfterReopen };

// When an edit at its size and time is made: apart from any look at the
// file, or in the second of the add's look or of the last state reply's,
// its time forced to that second, so that no look taken then tells it.
enum class Tick { apart, ofTheAdd, ofTheLastLook };

std::ostream& operator<<(std::ostream& os, Tick t) {
  const char* names[] = {"apart from a look", "in the second of the add", "in the second of the last look"};
  return os << names[static_cast<int>(t)];
}

// The file's modification time set to this second, as a file system of
// times to the second gives a write now.
void inThisSecond(const fs::path& file) {
  fs::last_write_time(file, std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now()));
}

std::ostream& operator<<(std::ostream& os, Format f) {
  const char* names[] = {"CSV", "GeoPackage", "shapefile", "GeoTIFF", "file geodatabase"};
  return os << names[static_cast<int>(f)];
}
std::ostream& operator<<(std::ostream& os, Change c) {
  const char* names[] = {"none", "values times 1000", "rows removed", "its layer dropped", "a lock held",
                         "its .cpg changed", "a value edited at its size, its time put back", "deleted",
                         "its .shp deleted from its folder", "rewritten at its size and time during the read",
                         "another layer's shapefile deleted from its folder", "rows committed to its -wal file",
                         "its .aux.xml written", "another table of its file edited",
                         "another table of its file dropped"};
  return os << names[static_cast<int>(c)];
}
std::ostream& operator<<(std::ostream& os, Moment m) {
  const char* names[] = {"before a run", "before an export", "before a reopen", "before Raster to grid",
                         "before a save and a reopen", "before identify", "before the table and its export",
                         "before the layer is drawn", "while a reopen looks at its folder and reads it",
                         "before a reopen, then back to the saved bytes"};
  return os << names[static_cast<int>(m)];
}

const char* extension(Format f) {
  const char* extensions[] = {".csv", ".gpkg", ".shp", ".tif", ".gdb"};
  return extensions[static_cast<int>(f)];
}

// The changes that apply to a format, and the reads that follow them: a
// raster is exported or made into a grid, a table is run on, exported and
// reopened.
std::vector<Change> changesOf(Format f) {
  switch (f) {
    case Format::csv:
      return {Change::none,    Change::valuesTimes1000, Change::rowsRemoved, Change::sameSizeAndTime,
              Change::deleted, Change::rewrittenDuringTheRead};
    case Format::geopackage:
      return {Change::none,     Change::valuesTimes1000, Change::rowsRemoved,    Change::layerDropped,
              Change::lockHeld, Change::sameSizeAndTime, Change::deleted,     Change::rowsInTheWAL,
              Change::otherTableEdited, Change::otherTableDropped};
    case Format::shapefile:
      return {Change::none,    Change::valuesTimes1000, Change::rowsRemoved,           Change::encodingSidecar,
              Change::sameSizeAndTime, Change::deleted, Change::shpDeletedFromItsFolder,
              Change::siblingDeletedFromItsFolder};
    case Format::geotiff:
      return {Change::none, Change::valuesTimes1000, Change::sameSizeAndTime, Change::deleted,
              Change::auxSidecarWritten};
    // Of two tables: its own edited, or the other one.
    case Format::fileGeodatabase: return {Change::none, Change::valuesTimes1000, Change::otherTableEdited};
  }
  return {};
}
// A deleted file is read again by an export or by a save and a reopen; a
// write during a read is made while an export reads.
std::vector<Moment> momentsOf(Format f, Change c) {
  if (c == Change::deleted || c == Change::shpDeletedFromItsFolder) {
    if (f == Format::geotiff)
      return {Moment::beforeExport, Moment::beforeSaveAndReopen, Moment::beforeDraw, Moment::beforeIdentify};
    return {Moment::beforeExport, Moment::beforeSaveAndReopen, Moment::beforeTable, Moment::beforeDraw};
  }
  if (c == Change::rewrittenDuringTheRead) return {Moment::beforeExport};
  if (f == Format::fileGeodatabase && c == Change::valuesTimes1000)
    return {Moment::beforeRun,  Moment::beforeExport, Moment::beforeSaveAndReopen, Moment::beforeTable,
            Moment::beforeDraw, Moment::backAfterReopen};
  if (f == Format::fileGeodatabase)
    return {Moment::beforeRun, Moment::beforeExport, Moment::beforeSaveAndReopen, Moment::beforeTable,
            Moment::beforeDraw};
  // Made by another program while a reopen lists the layer's folder and
  // reads its files.
  const bool duringReopen = f != Format::geotiff && (c == Change::none || c == Change::valuesTimes1000 ||
                                                     c == Change::rowsRemoved || c == Change::sameSizeAndTime ||
                                                     c == Change::encodingSidecar);
  if (c == Change::siblingDeletedFromItsFolder)
    return {Moment::beforeRun, Moment::beforeExport, Moment::beforeSaveAndReopen, Moment::beforeTable,
            Moment::beforeDraw};
  // A raster saved and reopened after its change is read afresh and held to
  // the bytes saved: what its texts say is then put beside what it draws.
  if (f == Format::geotiff)
    return {Moment::beforeExport, Moment::beforeGrid, Moment::beforeIdentify, Moment::beforeDraw,
            Moment::beforeSaveAndReopen};
  // A layer of features reopened on the changed files shows them; the
  // files put back to the bytes the project saved are then a change of it.
  if (duringReopen)
    return {Moment::beforeRun,   Moment::beforeExport, Moment::beforeReopen,  Moment::beforeSaveAndReopen,
            Moment::beforeTable, Moment::beforeDraw,   Moment::duringReopen, Moment::backAfterReopen};
  return {Moment::beforeRun, Moment::beforeExport, Moment::beforeReopen, Moment::beforeSaveAndReopen,
          Moment::beforeTable, Moment::beforeDraw};
}

void mustRun(const std::vector<std::string>& args) {
  const ProgramRun r = runProgram(args);
  ASSERT_EQ(r.status, 0) << args[0] << ": " << r.out;
}

// meuse's CSV with zinc times `factor` and its first `rows` rows, written by
// Python's csv module.
void editedCSV(const fs::path& to, int factor, int rows) {
  mustRun({"/usr/bin/python3", "-c",
           "import csv, sys\n"
           "src, out, factor, rows = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])\n"
           "r = list(csv.reader(open(src, newline='')))\n"
           "z = r[0].index('zinc')\n"
           "body = r[1:rows + 1]\n"
           "for row in body: row[z] = str(int(float(row[z]) * factor))\n"
           "w = csv.writer(open(out, 'w', newline=''), lineterminator='\\n')\n"
           "w.writerow(r[0]); w.writerows(body)\n",
           kMeuse, to.string(), std::to_string(factor), std::to_string(rows)});
}

// meuse's CSV with a long text column "note" that makes it larger than a
// hash takes in one go: hashing it again after a read asks the host's stop.
void longRowsCSV(const fs::path& to) {
  std::ifstream in(kMeuse, std::ios::binary);
  std::string text, line;
  for (bool header = true; std::getline(in, line); header = false)
    text += line + (header ? ",\"note\"" : ",\"" + std::string(8000, 'n') + "\"") + "\n";
  ASSERT_GT(text.size(), std::size_t{1} << 20);
  writeFile(to, text);
}

// A host that, asked first during a read, rewrites the file at its size and
// time as another program would, and answers go on.
struct RewriterAtFirstAsk {
  fs::path file;
  int calls = 0;
  static int32_t asked(void* context, double, const char*);
};

// The CSV as the format, by ogr2ogr, as another program writes it.
void written(Format format, const fs::path& csv, const fs::path& to) {
  if (format == Format::fileGeodatabase) {
    // Of two tables, "src" first (its files a00000009.*) and "other", so
    // that the layer is read as one of them.
    for (const std::string& table : {to.stem().string(), std::string("other")}) {
      std::vector<std::string> argv{"/usr/bin/ogr2ogr", "-q", "-f", "OpenFileGDB", "-a_srs", "EPSG:28992", "-oo",
                                    "X_POSSIBLE_NAMES=x", "-oo", "Y_POSSIBLE_NAMES=y", "-oo", "AUTODETECT_TYPE=YES",
                                    "-nln", table, to.string(), csv.string()};
      if (table == "other") argv.insert(argv.begin() + 2, "-update");
      mustRun(argv);
    }
    return;
  }
  if (format == Format::csv) {
    fs::copy_file(csv, to, fs::copy_options::overwrite_existing);
    return;
  }
  mustRun({"/usr/bin/ogr2ogr", "-q", "-f", format == Format::geopackage ? "GPKG" : "ESRI Shapefile", "-a_srs",
           "EPSG:28992", "-oo", "X_POSSIBLE_NAMES=x", "-oo", "Y_POSSIBLE_NAMES=y", "-oo", "AUTODETECT_TYPE=YES",
           "-nln", to.stem().string(), to.string(), csv.string()});
}

// The GeoPackage put in WAL mode, as a program that writes it while others
// read does. Its spatial index goes first: its triggers call GDAL's SQL
// functions, which the writer below has not.
void inWALMode(const fs::path& gpkg) {
  mustRun({"/usr/bin/ogrinfo", "-q", gpkg.string(), "-sql",
           "SELECT DisableSpatialIndex('" + gpkg.stem().string() + "', 'geom')"});
  mustRun({"/usr/bin/python3", "-c",
           "import sqlite3, sys\n"
           "db = sqlite3.connect(sys.argv[1])\n"
           "assert db.execute('PRAGMA journal_mode=WAL').fetchone()[0] == 'wal'\n"
           "db.close()\n",
           gpkg.string()});
}

// Another program's UPDATE committed to the -wal file and left there: it
// ends without closing the database, so nothing is checkpointed into the
// .gpkg, whose bytes stay as they were.
void committedToTheWAL(const fs::path& gpkg, const std::string& sql) {
  const std::string before = readText(gpkg);
  mustRun({"/usr/bin/python3", "-c",
           "import os, sqlite3, sys\n"
           "db = sqlite3.connect(sys.argv[1])\n"
           "db.execute('PRAGMA wal_autocheckpoint=0')\n"
           "db.execute(sys.argv[2]); db.commit()\n"
           "os._exit(0)\n",
           gpkg.string(), sql});
  ASSERT_EQ(readText(gpkg), before);
  ASSERT_GT(fs::file_size(gpkg.string() + "-wal"), 0u);
}

// A PAM sidecar that GDAL applies to the grid's first band.
void auxSidecar(const fs::path& grid) {
  writeFile(grid.string() + ".aux.xml",
            "<PAMDataset><PAMRasterBand band=\"1\"><NoDataValue>1.5</NoDataValue><Offset>100000</Offset>"
            "<Scale>1000</Scale></PAMRasterBand></PAMDataset>\n");
}

// The grid of writeGrid rewritten in place, the same cells times 1000.
void rewriteGrid(const fs::path& grid) {
  GDALDatasetH ds = GDALOpen(grid.c_str(), GA_Update);
  ASSERT_NE(ds, nullptr);
  float cells[12];
  for (int i = 0; i < 12; ++i) cells[i] = static_cast<float>((i + 1) * 1000);
  ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, 0, 4, 3, cells, 4, 3, GDT_Float32, 0, 0), CE_None);
  GDALClose(ds);
}

// Another program's rewrite that leaves the file's size and modification
// time as they were: only the bytes tell it.
template <class Rewrite>
void atItsSizeAndTime(const fs::path& file, Rewrite rewrite) {
  const auto bytes = fs::file_size(file);
  const auto time = fs::last_write_time(file);
  rewrite();
  ASSERT_EQ(fs::file_size(file), bytes) << file;
  fs::last_write_time(file, time);
}

// One digit of the file's data, past `from`, made another: a same-size edit
// of a value as another program makes it in place.
void editedDigit(const fs::path& file, std::size_t from) {
  std::string bytes = readText(file);
  const std::size_t at = bytes.find_first_of("0123456789", from);
  ASSERT_NE(at, std::string::npos) << file;
  bytes[at] = static_cast<char>('0' + (bytes[at] - '0' + 1) % 10);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

int32_t RewriterAtFirstAsk::asked(void* context, double, const char*) {
  auto* self = static_cast<RewriterAtFirstAsk*>(context);
  if (self->calls++ == 0) atItsSizeAndTime(self->file, [&] { editedDigit(self->file, 200); });
  return 0;
}

// meuse as GeoJSON, by ogr2ogr.
void writtenGeoJSON(const fs::path& to) {
  mustRun({"/usr/bin/ogr2ogr", "-q", "-f", "GeoJSON", "-a_srs", "EPSG:28992", "-oo", "X_POSSIBLE_NAMES=x", "-oo",
           "Y_POSSIBLE_NAMES=y", "-oo", "AUTODETECT_TYPE=YES", to.string(), kMeuse});
}

// Another program's change of the file in place: a GeoPackage through
// SQLite, a shapefile by its .dbf alone, a CSV written again.
void change(Format format, Change c, const fs::path& file, const fs::path& scratch) {
  if (c == Change::none || c == Change::lockHeld || c == Change::rewrittenDuringTheRead ||
      c == Change::siblingDeletedFromItsFolder)
    return;
  if (c == Change::shpDeletedFromItsFolder) {
    fs::remove(file);
    return;
  }
  if (c == Change::deleted) {
    for (const auto& e : fs::directory_iterator(file.parent_path())) {
      if (e.path().stem() == file.stem()) fs::remove(e.path());
    }
    return;
  }
  if (c == Change::sameSizeAndTime) {
    const fs::path data = format == Format::shapefile ? fs::path(file).replace_extension(".dbf") : file;
    atItsSizeAndTime(data, [&] {
      switch (format) {
        case Format::csv: editedDigit(data, readText(data).find('\n')); break;
        case Format::shapefile: {
          // Past the header, whose length the bytes 8 and 9 give.
          const std::string bytes = readText(data);
          editedDigit(data, static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9]) << 8);
          break;
        }
        case Format::geopackage:
          mustRun({"/usr/bin/ogrinfo", "-q", data.string(), "-sql", "UPDATE src SET zinc = zinc + 1 WHERE fid = 1"});
          break;
        case Format::geotiff: rewriteGrid(data); break;
        case Format::fileGeodatabase: break;
      }
    });
    return;
  }
  if (c == Change::rowsInTheWAL) {
    committedToTheWAL(file, "UPDATE \"" + file.stem().string() + "\" SET zinc = zinc * 1000");
    return;
  }
  if (c == Change::auxSidecarWritten) {
    auxSidecar(file);
    return;
  }
  if (c == Change::layerDropped) {
    mustRun({"/usr/bin/ogrinfo", "-q", file.string(), "-sql", "DELLAYER:" + file.stem().string()});
    return;
  }
  if (format == Format::fileGeodatabase) {
    // Rewrites the table's rows in place: its .gdbtable alone changes.
    const std::string table = c == Change::otherTableEdited ? "other" : file.stem().string();
    mustRun({"/usr/bin/ogrinfo", "-q", "-update", file.string(), "-dialect", "SQLite", "-sql",
             "UPDATE \"" + table + "\" SET zinc = zinc * 1000"});
    return;
  }
  if (c == Change::otherTableEdited) {
    mustRun({"/usr/bin/ogrinfo", "-q", file.string(), "-sql", "UPDATE other SET zinc = zinc * 1000"});
    return;
  }
  if (c == Change::otherTableDropped) {
    mustRun({"/usr/bin/ogrinfo", "-q", file.string(), "-sql", "DELLAYER:other"});
    return;
  }
  if (c == Change::encodingSidecar) {
    // Text all ASCII reads the same in either: only the sidecar's bytes differ.
    writeFile(fs::path(file).replace_extension(".cpg"), "CP1252");
    return;
  }
  if (format == Format::geotiff) {
    rewriteGrid(file);
    return;
  }
  const int factor = c == Change::valuesTimes1000 ? 1000 : 1;
  const int rows = c == Change::rowsRemoved ? 100 : 155;
  fs::create_directories(scratch);
  const fs::path csv = scratch / "edited.csv";
  editedCSV(csv, factor, rows);
  switch (format) {
    case Format::csv: fs::copy_file(csv, file, fs::copy_options::overwrite_existing); break;
    case Format::geopackage:
      for (const std::string& sql : {"UPDATE \"" + file.stem().string() + "\" SET zinc = zinc * " + std::to_string(factor),
                                     "DELETE FROM \"" + file.stem().string() + "\" WHERE fid > " + std::to_string(rows)}) {
        mustRun({"/usr/bin/ogrinfo", "-q", file.string(), "-sql", sql});
      }
      break;
    case Format::shapefile: {
      const fs::path other = scratch / (file.stem().string() + ".shp");
      written(Format::shapefile, csv, other);
      fs::copy_file(fs::path(other).replace_extension(".dbf"), fs::path(file).replace_extension(".dbf"),
                    fs::copy_options::overwrite_existing);
      break;
    }
    case Format::geotiff:
    case Format::fileGeodatabase: break;
  }
}

// Another program holding a GeoPackage locked (an exclusive transaction
// open, which writes nothing to the file) for the life of the value.
class LockHolder {
 public:
  LockHolder(const fs::path& file, const fs::path& folder) : ready_(folder / "ready"), release_(folder / "release") {
    std::error_code ec;
    fs::remove(ready_, ec);
    fs::remove(release_, ec);
    holder_ = std::thread([this, file] {
      const ProgramRun run = runProgram({"/usr/bin/python3", "-c",
                                         "import os, sqlite3, sys, time\n"
                                         "db = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                                         "db.execute('BEGIN EXCLUSIVE'); db.execute('CREATE TABLE lock_holder (a)')\n"
                                         "open(sys.argv[2], 'w').close()\n"
                                         "end = time.time() + 60\n"
                                         "while not os.path.exists(sys.argv[3]) and time.time() < end: time.sleep(0.02)\n"
                                         "db.execute('ROLLBACK')\n",
                                         file.string(), ready_.string(), release_.string()});
      EXPECT_EQ(run.status, 0) << run.out;
      ended_ = true;
    });
    while (!fs::exists(ready_) && !ended_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ~LockHolder() {
    writeFile(release_, "");
    holder_.join();
  }

 private:
  fs::path ready_, release_;
  std::atomic<bool> ended_{false};
  std::thread holder_;
};

// Every file of the folder with its bytes.
// Every file of the folder, and of the file geodatabases in it, by its
// path below it, with its bytes; other folders in it (a run's outputs) are
// not the input's.
std::map<std::string, std::string> bytesOf(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (auto e = fs::recursive_directory_iterator(folder); e != fs::recursive_directory_iterator(); ++e) {
    if (e->is_directory() && e->path().extension() != ".gdb") e.disable_recursion_pending();
    // SQLite's -shm is an index its readers write to, not the file's data.
    const std::string name = e->path().lexically_relative(folder).generic_string();
    if (e->is_regular_file() && !name.ends_with("-shm")) out[name] = readText(e->path());
  }
  return out;
}

// The layer on the map: a CSV by its coordinates, the others as they are.
void add(Format format, const fs::path& file) {
  const Reply added = send({{"op", "add_data"}, {"paths", {file.string()}}});
  ASSERT_EQ(added.value("ok", false), true) << added.dump().substr(0, 800);
  // Of a file of several layers, the one of its name, else its first.
  for (const Reply& entry : added.value("plan", Reply::array())) {
    if (!entry.contains("layers")) continue;
    const std::vector<std::string> items = entry["layers"].value("items", std::vector<std::string>());
    const auto own = std::find_if(items.begin(), items.end(),
                                  [&](const std::string& item) { return item.starts_with(file.stem().string() + " "); });
    const long chosen = own == items.end() ? 0 : own - items.begin();
    send({{"op", "add_items"}, {"path", entry["path"]}, {"chosen", {chosen}}});
  }
  if (format == Format::csv) {
    const Reply r = send({{"op", "add_csv"}, {"path", file.string()}, {"x", "x"}, {"y", "y"}, {"crs", "EPSG:28992"}});
    ASSERT_EQ(r.value("ok", false), true) << r.dump();
  }
  send({{"op", "add_done"}});
}

std::size_t doneRuns() {
  std::size_t n = 0;
  for (const fs::path& run : runFolders("gc")) n += readJSON(run / "run.json").value("status", "") == "ok";
  return n;
}

// gc on zinc over the layer, its form filled in English and run in the
// session's language.
Reply gcOn(const std::string& name, const std::string& language) {
  send({{"op", "set_language"}, {"lang", "en"}});
  Reply s = send({{"op", "tool"}, {"tool", "gc"}});
  const Reply* layer = withID(nodes(s), "param:layer");
  s = act(action(layer), indexOf(layer, name));
  tick(paramLabel("gc", "vars"), {"zinc"});
  send({{"op", "set_language"}, {"lang", language}});
  return pressRun(send({{"op", "state"}}));
}

// Back once the clock has moved into the next second: a run started then
// starts in a later second than the layers added before, as a user's run
// after an add does, records being kept to the second.
void untilTheNextSecond() {
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  while (std::chrono::system_clock::now() < now + std::chrono::seconds(1))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// The folder of a gc run on "src", the project saved after it; none where
// it did not make exactly one.
fs::path savedGcRun() {
  const std::vector<fs::path> before = runFolders("gc");
  gcOn("src", "en");
  EXPECT_EQ(send({{"op", "save_project"}})["saved"], true);
  std::vector<fs::path> after = runFolders("gc");
  std::erase_if(after, [&](const fs::path& run) { return std::find(before.begin(), before.end(), run) != before.end(); });
  EXPECT_EQ(after.size(), 1u);
  return after.size() == 1 ? after[0] : fs::path();
}

// The folder of the one gc run the project saved as `bundle` holds: other
// tests' runs beside it in the host's folder sort before or after it by
// their folders' names.
fs::path gcRunIn(const fs::path& bundle) {
  std::vector<fs::path> found;
  for (const auto& e : fs::directory_iterator(bundle / "runs")) {
    const fs::path record = e.path() / "run.json";
    if (fs::exists(record) && readJSON(record)["tool"].value("id", "") == "gc") found.push_back(e.path());
  }
  EXPECT_EQ(found.size(), 1u) << bundle;
  return found.empty() ? fs::path() : found[0];
}

bool says(const Reply& reply, const std::string& text) { return reply.dump().find(text) != std::string::npos; }

// Whether the reply says `file` is not found, named by its name or its path,
// with the advice to put it back or add it again.
// Whether `reply` says `file` is not found: with its remedy, or without it
// under the heading of an open's alert, which gives the remedy for all.
bool saysNotFound(const Reply& reply, const fs::path& file, const std::string& language) {
  for (const std::string& path : {file.filename().string(), file.string()}) {
    for (const char* key : {"datakit.sourceidentity.file_not_found_put_it_back.5c2e81",
                            "datakit.sourceidentity.file_not_found_said_above.6a0afb"})
      if (says(reply, wording(key, {{"path", path}}, language))) return true;
  }
  return false;
}

// The GeoPackage with a second layer "other": meuse's first 20 rows, zinc -1.
void withOther(const fs::path& file) {
  mustRun({"/usr/bin/ogr2ogr", "-q", "-update", "-f", "GPKG", "-a_srs", "EPSG:28992", "-oo", "X_POSSIBLE_NAMES=x",
           "-oo", "Y_POSSIBLE_NAMES=y", "-oo", "AUTODETECT_TYPE=YES", "-nln", "other", file.string(), kMeuse});
  mustRun({"/usr/bin/ogrinfo", "-q", file.string(), "-sql", "DELETE FROM other WHERE fid > 20"});
  mustRun({"/usr/bin/ogrinfo", "-q", file.string(), "-sql", "UPDATE other SET zinc = -1"});
}

std::string gone(const fs::path& file, const std::string& layer, const std::string& language) {
  return wording("datakit.sourcetext.no_longer_holds_the_layer.5d19e3",
                 {{"file", file.filename().string()}, {"layer", layer}}, language);
}

int caseCount = 0;

// A new project of meuse's CSV as the layer "src", saved as <name>.kestrow in
// the folder <name>.
fs::path savedCSVProject(const std::string& name) {
  send({{"op", "new_project"}});
  const fs::path folder = testFolder(name);
  const fs::path file = folder / "src.csv";
  fs::copy_file(kMeuse, file, fs::copy_options::overwrite_existing);
  add(Format::csv, file);
  const fs::path bundle = folder / (name + ".kestrow");
  EXPECT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
  return bundle;
}

// A new project of meuse's table as the shapefile layer "src" in `folder`,
// saved there as p.kestrow.
fs::path savedShapefileProject(const fs::path& folder) {
  send({{"op", "new_project"}});
  const fs::path file = folder / "src.shp";
  written(Format::shapefile, kMeuse, file);
  add(Format::shapefile, file);
  const fs::path bundle = folder / "p.kestrow";
  EXPECT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
  return bundle;
}

// Whether a text of a layer's files reads wholly in `language`: in English
// no Chinese character or full-width mark, in Chinese none of the English
// words of a file's fate or of a list.
bool whollyIn(const std::string& text, const std::string& language) {
  if (language == "en") {
    return std::none_of(text.begin(), text.end(), [](char c) {
             const auto byte = static_cast<unsigned char>(c);
             return byte >= 0xE3 && byte <= 0xE9;
           }) &&
           text.find("\xEF\xBC") == std::string::npos;
  }
  for (const char* english : {" and ", "has changed", "is gone", "put beside", "since", "changed while"}) {
    if (text.find(english) != std::string::npos) return false;
  }
  return true;
}

// The key of the form of an alert's words for one layer or run, of those
// worded for their count (`key` where it is none of them): most cases here
// name one.
// The form of one of every alert's words worded for their count, by the
// key of the form of several: the catalogue has no plural forms, so each
// count's form is a key of its own.
const std::map<std::string, std::string>& oneForms() {
  static const std::map<std::string, std::string> one = {
      {"morvex.mainwindow.some_layers_could_not_be.c2e64c",
       "kestrowbridge.appproject.a_layer_could_not_be_loaded.7a0e53"},
      {"kestrowbridge.appproject.the_runs_that_read_it_are_marked.2f71e5",
       "kestrowbridge.appproject.the_run_that_read_it_is_marked.6ba587"},
      {"kestrowbridge.appproject.their_data_files_are_there.8c4a27",
       "kestrowbridge.appproject.its_data_files_are_there.1c6b08"},
      {"morvex.mainwindow.their_data_files_are_missing.a99a7f",
       "kestrowbridge.appproject.its_data_files_are_missing.52d9f7"},
      {"kestrowbridge.appproject.some_layers_record_no_bytes.7d41e9",
       "kestrowbridge.appproject.a_layer_records_no_bytes.3fa861"},
      {"kestrowbridge.appproject.their_entries_hold_no_record.c83a5f",
       "kestrowbridge.appproject.its_entry_holds_no_record.e8d215"},
      {"kestrowbridge.appproject.some_layers_lost_their_style.3b90d4",
       "kestrowbridge.appproject.a_layer_lost_its_style.94c2d7"},
      {"kestrowbridge.appproject.some_runs_stopped_before_they_finished.c67e18",
       "kestrowbridge.appproject.a_run_stopped_before_it_finished.3d9f42"},
      {"kestrowbridge.appproject.they_left_no_record.a83c06", "kestrowbridge.appproject.it_left_no_record.5e2b71"},
      {"kestrowbridge.appproject.some_settings_are_not_read.a3d5f8",
       "kestrowbridge.appproject.a_setting_is_not_read.5c71e2"},
      {"kestrowbridge.appproject.its_project_json_holds_settings.6b1e2d",
       "kestrowbridge.appproject.its_project_json_holds_a_setting.d04a9b"},
      {"kestrowbridge.appproject.some_layout_settings_are_not.1f8c35",
       "kestrowbridge.appproject.a_layout_setting_is_not.86b3f0"},
      {"kestrowbridge.appproject.its_layout_file_holds_settings.9d2a47",
       "kestrowbridge.appproject.its_layout_file_holds_a_setting.2e95c4"},
      {"kestrowbridge.appproject.saved_with_layers_whose_files.3c90b2",
       "kestrowbridge.appproject.saved_with_a_layer_whose_files.9e04c1"},
      {"kestrowbridge.appproject.saved_with_layers_whose_files_are_missing.6c3e1b",
       "kestrowbridge.appproject.saved_with_a_layer_whose_files_are_missing.40b7da"},
      {"kestrowbridge.appproject.files_beside_some_layers_were.3d8a17",
       "kestrowbridge.appproject.files_beside_a_layer_were.0b5f92"},
      {"kestrowbridge.appproject.these_layers_were_saved_by.b62e0f",
       "kestrowbridge.appproject.this_layer_was_saved_by.c4e07b"},
      {"kestrowbridge.appproject.their_records_do_not_say.4f61a9",
       "kestrowbridge.appproject.its_record_does_not_say.61d3a8"},
      {"kestrowbridge.appproject.some_layers_records_are_damaged.5e0b73",
       "kestrowbridge.appproject.a_layers_record_is_damaged.4e8138"},
      {"kestrowbridge.appproject.their_entries_record_a_digest.a41c08",
       "kestrowbridge.appproject.its_entry_records_a_digest.afb414"},
      {"kestrowbridge.appproject.some_layers_list_a_file_twice.8d1e46",
       "kestrowbridge.appproject.a_layers_record_lists_a_file_twice.13d7f4"},
      {"kestrowbridge.appproject.their_entries_list_a_file_again.f25c07",
       "kestrowbridge.appproject.its_entry_lists_a_file_again.81db97"},
      {"kestrowbridge.appproject.list_a_file_twice_apart.4f6b2d",
       "kestrowbridge.appproject.a_layer_lists_a_file_twice_apart.1df469"},
      {"kestrowbridge.appproject.entries_list_a_file_again_apart.9e1c35",
       "kestrowbridge.appproject.its_entry_lists_a_file_again_apart.6c3279"},
      {"kestrowbridge.appproject.records_disagree_with_files.9b21d4",
       "kestrowbridge.appproject.record_of_a_layer_disagrees.4b25d0"},
      {"kestrowbridge.appproject.their_files_are_unchanged_entries_edited.0c8f63",
       "kestrowbridge.appproject.its_files_are_unchanged_entry_edited.7be3a1"},
      {"kestrowbridge.appproject.layers_files_changed_since_added.58c0e4",
       "kestrowbridge.appproject.a_layers_files_changed_since_added.1ab96a"},
      {"kestrowbridge.appproject.layers_read_where_they_were_saved.ac6299",
       "kestrowbridge.appproject.a_layer_read_where_it_was_saved.26ea82"},
      {"kestrowbridge.appproject.their_files_are_read_where_they_were.e96084",
       "kestrowbridge.appproject.its_file_is_read_where_it_was.240f31"},
      {"kestrowbridge.appproject.the_runs_computed_before_the_change.8475a5",
       "kestrowbridge.appproject.the_run_computed_before_the_change.b43568"},
      {"kestrowbridge.appproject.some_runs_could_not_be_read.e41b6a",
       "kestrowbridge.appproject.a_run_could_not_be_read.b27f14"},
      {"kestrowbridge.appproject.their_run_json_is_damaged.7c3e15",
       "kestrowbridge.appproject.its_run_json_is_damaged.0e6d5a"},
      {"kestrowbridge.appproject.some_runs_used_data_that.2f8e41",
       "kestrowbridge.appproject.a_run_used_data_that.06dd80"},
      {"kestrowbridge.appproject.these_files_have_changed_since.6a0d93",
       "kestrowbridge.appproject.files_changed_since_the_run_used.3b8e20"},
      {"kestrowbridge.appproject.files_no_layer_shows_changed_since.c75e03",
       "kestrowbridge.appproject.files_no_layer_shows_changed_since_the_run.f4d1a6"},
      {"kestrowbridge.appproject.some_runs_records_do_not_match.e3a174",
       "kestrowbridge.appproject.a_runs_record_does_not_match.a9fbee"},
      {"kestrowbridge.appproject.run_records_do_not_match_layers.5d2c90",
       "kestrowbridge.appproject.run_record_does_not_match_layers.afc700"},
      {"kestrowbridge.appproject.runs_inputs_not_on_the_map.1d7e40",
       "kestrowbridge.appproject.a_runs_inputs_not_on_the_map.77b542"},
      {"kestrowbridge.appproject.runs_read_files_no_layer_shows.a93c52",
       "kestrowbridge.appproject.run_read_files_no_layer_shows.ecdeef"},
      {"kestrowbridge.appproject.runs_inputs_are_gone.9a40c3", "kestrowbridge.appproject.a_runs_input_is_gone.2d61b7"},
      {"kestrowbridge.appproject.runs_read_files_now_gone.c83a09",
       "kestrowbridge.appproject.run_read_files_now_gone.5e17f2"},
      {"kestrowbridge.appproject.runs_list_a_file_twice_apart.5f8d20",
       "kestrowbridge.appproject.a_run_lists_a_file_twice_apart.13e08e"},
      {"kestrowbridge.appproject.run_entries_list_a_file_again_apart.a2c871",
       "kestrowbridge.appproject.run_entry_lists_a_file_again_apart.0202f5"},
  };
  return one;
}

std::string ofOneKey(const std::string& key) {
  const std::map<std::string, std::string>& one = oneForms();
  const auto found = one.find(key);
  return found == one.end() ? key : found->second;
}

// The words of `key` in the form of one layer or run.
std::string ofOne(const std::string& key, const std::string& language) { return wording(ofOneKey(key), {}, language); }

// The first lines of the headings of one layer whose files are gone, or
// there but unreadable (`there`): of a layer read from one file and of one
// read from several.
std::vector<std::string> oneLayersHeadings(bool there, const std::string& language) {
  std::vector<std::string> lines;
  for (const char* key : there ? std::vector<const char*>{"kestrowbridge.appproject.its_data_file_is_there.4d81a2",
                                                          "kestrowbridge.appproject.its_data_files_are_there.1c6b08"}
                               : std::vector<const char*>{"kestrowbridge.appproject.its_data_file_is_missing.b3f07c",
                                                          "kestrowbridge.appproject.its_data_files_are_missing.52d9f7"}) {
    const std::string heading = wording(key, {}, language);
    lines.push_back(heading.substr(0, heading.find('\n')));
  }
  return lines;
}

// Whether `title` is the alert `key` titles, in the form of any count.
bool isTitle(const std::string& title, const std::string& key, const std::string& language) {
  return title == wording(key, {}, language) || title == ofOne(key, language);
}

// The key of the words `key` names in the form of `count` layers, runs or
// settings.
std::string inCountsForm(std::size_t count, const std::string& key) { return count == 1 ? ofOneKey(key) : key; }

// Whether `reply` says the words of `key`, in the form of any count.
bool saysInAnyCount(const Reply& reply, const std::string& key, const std::string& language) {
  const std::string dumped = reply.dump();
  for (const std::string& form : {key, ofOneKey(key)}) {
    // As the reply holds it: a line break within the words as "\n".
    const std::string words = nlohmann::json(wording(form, {}, language)).dump();
    if (dumped.find(words.substr(1, words.size() - 2)) != std::string::npos) return true;
  }
  return false;
}

// The alert of `reply` titled by `key` in `language`, in the form of any
// count; an empty one where none is.
Reply alertTitled(const Reply& reply, const std::string& key, const std::string& language) {
  for (const Reply& a : alerts(reply)) {
    if (isTitle(a.value("title", ""), key, language)) return a;
  }
  return Reply::object();
}

// The alert of `reply` that says so; an empty one where none does.
Reply runsOnChangedData(const Reply& reply, const std::string& language) {
  for (const Reply& a : alerts(reply)) {
    if (tellsRunsOnChangedData(a, language)) return a;
  }
  return Reply::object();
}

// A layer's change as said before the runs listed under it.
std::string changeAlone(const std::string& text, const std::string& language) {
  std::size_t cut = text.size();
  for (const std::string& h : runsUnderAChange(language)) cut = std::min(cut, text.find("\n" + h + "\n"));
  return text.substr(0, cut);
}

// `bundle` opened afresh in `language`, from a new project in English.
Reply reopenedIn(const fs::path& bundle, const std::string& language) {
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
  send({{"op", "set_language"}, {"lang", language}});
  return send({{"op", "open_project"}, {"path", bundle.string()}});
}

// A run on a GeoPackage of one table, added without a choice of its table,
// was said on every reopen to have read "files that no layer on the map
// shows" and was marked as run on changed data: its record names the table
// it read, the layer none.
TEST(KestrowSourceIdentityHostTest, ARunOnAGeoPackageOfOneTableReopensAsItWasSaved) {
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    const fs::path folder = testFolder("one-table/" + language);
    const fs::path gpkg = folder / "src.gpkg";
    written(Format::geopackage, kMeuse, gpkg);
    send({{"op", "set_language"}, {"lang", "en"}});
    send({{"op", "new_project"}});
    add(Format::geopackage, gpkg);
    const std::size_t before = doneRuns();
    gcOn("src", language);
    ASSERT_EQ(doneRuns(), before + 1);
    const fs::path bundle = folder / "p.kestrow";
    ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
    ASSERT_FALSE(readJSON(bundle / "project.json")["layers"][0]["source"].contains("sublayer"));
    const Reply opened = reopenedIn(bundle, language);
    EXPECT_TRUE(alerts(opened).empty()) << opened["effects"].dump().substr(0, 1500);
    std::size_t runs = 0;
    for (const Reply& group : opened["history"]) {
      for (const Reply& run : group["runs"]) {
        ++runs;
        EXPECT_FALSE(run.value("changedData", false)) << run.dump();
      }
    }
    EXPECT_GE(runs, 1u) << opened["history"].dump();
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

// The layer `layer` of the folder `folder` added, as the user chooses it
// among the folder's layers.
void addedFromFolder(const fs::path& folder, const std::string& layer) {
  const Reply planned = send({{"op", "add_data"}, {"paths", {folder.string()}}});
  ASSERT_EQ(planned.value("plan", Reply::array()).size(), 1u) << planned.dump().substr(0, 800);
  const std::vector<std::string> items = planned["plan"][0]["layers"]["items"].get<std::vector<std::string>>();
  const auto at = std::find_if(items.begin(), items.end(), [&](const std::string& item) { return item.starts_with(layer); });
  ASSERT_NE(at, items.end()) << nlohmann::json(items).dump();
  send({{"op", "add_items"}, {"path", planned["plan"][0]["path"]}, {"chosen", {at - items.begin()}}});
  send({{"op", "add_done"}});
}

// A run on a layer of a folder of FlatGeobuf files (GDAL reads a folder of
// them, or of CSV files or shapefiles, as one source of a layer each) was
// said on every reopen as a run whose record disagrees with the project:
// only a shapefile counted as a folder's file a run reads.
TEST(KestrowSourceIdentityHostTest, ARunOnALayerOfAFolderOfFilesReopensAsItWasSaved) {
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    const fs::path folder = testFolder("folder-of-files/" + language);
    const fs::path data = folder / "data";
    fs::create_directories(data);
    for (const char* name : {"pts", "other"})
      mustRun({"/usr/bin/ogr2ogr", "-q", "-f", "FlatGeobuf", "-a_srs", "EPSG:28992", "-oo", "X_POSSIBLE_NAMES=x", "-oo",
               "Y_POSSIBLE_NAMES=y", "-oo", "AUTODETECT_TYPE=YES", "-nln", name, (data / (std::string(name) + ".fgb")).string(),
               kMeuse});
    send({{"op", "set_language"}, {"lang", "en"}});
    send({{"op", "new_project"}});
    ASSERT_NO_FATAL_FAILURE(addedFromFolder(data, "pts"));
    ASSERT_EQ(layerNames(send({{"op", "state"}})), std::vector<std::string>{"pts"});
    const std::size_t before = doneRuns();
    gcOn("pts", language);
    ASSERT_EQ(doneRuns(), before + 1);
    const fs::path bundle = folder / "p.kestrow";
    ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
    const fs::path ran = gcRunIn(bundle);
    ASSERT_EQ(readJSON(ran / "run.json")["inputs"][0].value("sublayer", ""), "pts");
    const Reply opened = reopenedIn(bundle, language);
    EXPECT_TRUE(alertTitled(opened, "kestrowbridge.appproject.some_runs_records_do_not_match.e3a174", language).empty())
        << opened["effects"].dump().substr(0, 1500);
    EXPECT_TRUE(alerts(opened).empty()) << opened["effects"].dump().substr(0, 1500);
    for (const Reply& group : opened["history"]) {
      for (const Reply& run : group["runs"]) EXPECT_FALSE(run.value("changedData", false)) << run.dump();
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

// A project saved by an earlier version held a geodatabase's layer, and the
// runs on it, to every file of the geodatabase: reopened, the other
// tables' files listed are no part of what the layer or its run read, and
// nothing is said of them.
TEST(KestrowSourceIdentityHostTest, ARunOnAGeodatabaseTableRecordedWithEveryFileReopensAsItWasSaved) {
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    const fs::path folder = testFolder("geodatabase-every-file/" + language);
    const fs::path gdb = folder / "x.gdb";
    ASSERT_NO_FATAL_FAILURE(written(Format::fileGeodatabase, kMeuse, folder / "pts.gdb"));
    fs::rename(folder / "pts.gdb", gdb);
    send({{"op", "set_language"}, {"lang", "en"}});
    send({{"op", "new_project"}});
    ASSERT_NO_FATAL_FAILURE(addedFromFolder(gdb, "pts"));
    const std::size_t before = doneRuns();
    gcOn("pts", language);
    ASSERT_EQ(doneRuns(), before + 1);
    const fs::path bundle = folder / "p.kestrow";
    ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
    // Every file of the geodatabase, as the earlier version listed them.
    mustRun({"/usr/bin/python3", "-c",
             "import hashlib, json, os, sys\n"
             "gdb, run, project = sys.argv[1:4]\n"
             "files = [{'path': n, 'sha256': hashlib.sha256(open(os.path.join(gdb, n), 'rb').read()).hexdigest(),\n"
             "          'bytes': os.path.getsize(os.path.join(gdb, n))} for n in sorted(os.listdir(gdb))]\n"
             "r = json.load(open(run))\n"
             "assert len(r['inputs'][0]['files']) < len(files)\n"
             "r['inputs'][0]['files'] = files\n"
             "json.dump(r, open(run, 'w'))\n"
             "p = json.load(open(project))\n"
             "p['layers'][0]['source']['files'] = files\n"
             "json.dump(p, open(project, 'w'))\n",
             gdb.string(), (gcRunIn(bundle) / "run.json").string(), (bundle / "project.json").string()});
    const Reply opened = reopenedIn(bundle, language);
    EXPECT_TRUE(alerts(opened).empty()) << opened["effects"].dump().substr(0, 1500);
    for (const Reply& group : opened["history"]) {
      for (const Reply& run : group["runs"]) EXPECT_FALSE(run.value("changedData", false)) << run.dump();
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

// Two layers "pts" of two file geodatabases "x.gdb", one of which another
// program appended to: the alert named its table's files beside the geodatabase
// ("…/a/a00000009.gdbtable") rather than in it.
TEST(KestrowSourceIdentityHostTest, AChangedFileGeodatabaseNamesItsFilesInsideIt) {
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    const fs::path folder = testFolder("file-geodatabase/" + language);
    std::vector<fs::path> gdbs;
    for (const char* place : {"a", "b"}) {
      fs::create_directories(folder / place);
      gdbs.push_back(folder / place / "x.gdb");
      // Of two tables, so that the layer is read as one of them.
      ASSERT_NO_FATAL_FAILURE(written(Format::fileGeodatabase, kMeuse, folder / place / "pts.gdb"));
      fs::rename(folder / place / "pts.gdb", gdbs.back());
    }
    send({{"op", "set_language"}, {"lang", language}});
    send({{"op", "new_project"}});
    for (const fs::path& gdb : gdbs) ASSERT_NO_FATAL_FAILURE(addedFromFolder(gdb, "pts"));
    const Reply state = send({{"op", "state"}});
    ASSERT_EQ(layerNames(state), (std::vector<std::string>{"pts", "pts"}));
    // Its rows written again after them, as another program appends.
    mustRun({"/usr/bin/ogr2ogr", "-q", "-update", "-append", "-oo", "X_POSSIBLE_NAMES=x", "-oo", "Y_POSSIBLE_NAMES=y",
             "-oo", "AUTODETECT_TYPE=YES", "-nln", "pts", gdbs[0].string(), kMeuse});
    std::string id;
    for (const Reply& l : state["layers"]) {
      const Reply drawn = send({{"op", "layer_draw"}, {"layer", l["id"]}});
      if (!drawn.value("changed", "").empty()) {
        ASSERT_TRUE(id.empty()) << "both said changed";
        id = l.value("id", "");
        const std::string said = drawn.value("changed", "");
        EXPECT_NE(said.find(gdbs[0].string() + "/a0"), std::string::npos) << said;
        EXPECT_EQ(said.find((folder / "a").string() + "/a0"), std::string::npos) << said;
        EXPECT_EQ(said.find(gdbs[1].string()), std::string::npos) << said;
      }
    }
    EXPECT_FALSE(id.empty()) << "no layer said changed";
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

// A file geodatabase of two tables, both added: another program's edit of
// one table's rows (only its a00000009.gdbtable changes) marked both layers
// changed, and named the file without its geodatabase. Only the edited
// layer is said changed, its file named inside "x.gdb/"; the other draws,
// shows no change and runs.
TEST(KestrowSourceIdentityHostTest, AnEditOfOneTableOfAFileGeodatabaseIsAChangeOfItsLayerAlone) {
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    const fs::path gdb = testFolder("geodatabase-tables/" + language) / "x.gdb";
    ASSERT_NO_FATAL_FAILURE(written(Format::fileGeodatabase, kMeuse, gdb.parent_path() / "pts.gdb"));
    fs::rename(gdb.parent_path() / "pts.gdb", gdb);
    send({{"op", "set_language"}, {"lang", "en"}});
    send({{"op", "new_project"}});
    const Reply planned = send({{"op", "add_data"}, {"paths", {gdb.string()}}});
    ASSERT_EQ(planned.value("plan", Reply::array()).size(), 1u) << planned.dump().substr(0, 800);
    send({{"op", "add_items"}, {"path", planned["plan"][0]["path"]}, {"chosen", {0, 1}}});
    send({{"op", "add_done"}});
    std::vector<std::string> names = layerNames(send({{"op", "state"}}));
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names, (std::vector<std::string>{"other", "pts"}));
    send({{"op", "set_language"}, {"lang", language}});
    const auto before = bytesOf(gdb);
    mustRun({"/usr/bin/ogrinfo", "-q", "-update", gdb.string(), "-dialect", "SQLite", "-sql",
             "UPDATE pts SET zinc = zinc * 1000"});
    // The edit is of the first table written, whose files are a00000009.*.
    auto after = bytesOf(gdb);
    for (auto& [name, bytes] : after)
      if (before.at(name) == bytes) bytes.clear();
    std::erase_if(after, [](const auto& file) { return file.second.empty(); });
    ASSERT_EQ(after.size(), 1u);
    ASSERT_EQ(after.begin()->first, "a00000009.gdbtable");

    const Reply state = send({{"op", "state"}});
    const std::string said = wording("datakit.sourceidentity.has_changed_since_it_was_added.4b7e2c",
                                     {{"file", "x.gdb/a00000009.gdbtable"}, {"layer", "pts"}}, language);
    const std::string ptsDrawn = send({{"op", "layer_draw"}, {"layer", layerID(state, "pts")}}).value("changed", "");
    EXPECT_EQ(ptsDrawn, said);
    const Reply otherDrawn = send({{"op", "layer_draw"}, {"layer", layerID(state, "other")}});
    EXPECT_FALSE(otherDrawn.contains("changed")) << otherDrawn.value("changed", "");
    EXPECT_TRUE(alerts(otherDrawn).empty());
    // The sheet and the table say it in the same words.
    const std::string fileNow = wording("morvex.inspector.file_now.a71c3e", {}, language);
    EXPECT_EQ(infoRow(send({{"op", "select_layer"}, {"layer", layerID(state, "pts")}}), fileNow, language).value_or(""),
              said);
    EXPECT_FALSE(infoRow(send({{"op", "select_layer"}, {"layer", layerID(state, "other")}}), fileNow, language));
    const Reply table = send({{"op", "layer_table"}, {"layer", layerID(state, "pts")}});
    EXPECT_TRUE(says(table, said)) << table.dump().substr(0, 1500);
    send({{"op", "page"}, {"page", 0}});
    const std::size_t runs = doneRuns();
    gcOn("other", language);
    EXPECT_EQ(doneRuns(), runs + 1);
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

// Another program's change of a layer's file at the host's first ask during
// a command: while a reopen lists the folder and reads the files.
struct ChangeAtFirstAsk {
  Format format;
  Change change;
  fs::path file, scratch;
  int calls = 0;
  static int32_t asked(void* context, double, const char*) {
    auto* self = static_cast<ChangeAtFirstAsk*>(context);
    if (self->calls++ == 0) kestrow::host_testing::change(self->format, self->change, self->file, self->scratch);
    return 0;
  }
};


// Painted pixels of the middle fifth of the page's first panel, as librsvg
// draws `svg`, with that box's count of pixels.
std::pair<std::size_t, std::size_t> inkedMidPanel(const std::string& svg, const Reply& panels) {
  const charts::testing::InkReader reader(svg);
  EXPECT_TRUE(reader.ok()) << reader.message();
  if (!reader.ok() || panels.empty()) return {0, 0};
  const Reply& p = panels[0];
  const double x = p[0], y = p[1], w = p[2], h = p[3];
  const charts::testing::InkBox box{x + 0.4 * w, y + 0.4 * h, x + 0.6 * w, y + 0.6 * h};
  const auto pixels = reader.pixels(2);
  return {pixels.inkedIn(box), static_cast<std::size_t>(0.2 * w * 2) * static_cast<std::size_t>(0.2 * h * 2)};
}

}  // namespace

// Every change, in every format, at every moment: the read after it reads
// the bytes the layer shows, or says the file changed; a lock held by
// another program meanwhile is said as the file in use, never as damaged or
// missing; no input file's bytes change.
namespace {

// The texts a layer's panels give of its file agree with its drawing: the
// sheet's "File now" row is the drawing's own "changed" or "missing" text,
// or absent where the drawing says neither; a raster the drawing gives no
// image of is never said to show its file's data, its Style tab gives no
// stretch but says why nothing is drawn, and its size and extent are said
// to be as read. `file` and `layer` name what a text of it would name.
void textsAgreeWithTheDrawing(const std::string& id, bool raster, const std::string& file, const std::string& layer,
                              const std::string& language) {
  const Reply drawn = send({{"op", "layer_draw"}, {"layer", id}});
  const std::string said = drawn.value("changed", drawn.value("missing", ""));
  const Reply selected = send({{"op", "select_layer"}, {"layer", id}});
  RC_ASSERT(withID(nodes(selected), "inspector-tab") != nullptr);
  const auto rowOf = [&](const std::string& key) { return infoRow(selected, wording(key, {}, language), language); };
  RC_ASSERT(rowOf("morvex.inspector.file_now.a71c3e").value_or("") == said);
  const Reply styled = styleTab(selected, language);
  const std::string why = wording("morvex.styleeditor.nothing_drawn_file_changed.2d7e94", {{"why", said}}, language);
  RC_ASSERT(says(styled["inspector"], why) == (raster && !said.empty()));
  if (said.empty()) return;
  // Beside the extent and size kept: as read when added, or as the file
  // was when a reopen read it afresh.
  const std::string extent = rowOf("morvex.datatoolpanel.extent.a428bb").value_or("");
  RC_ASSERT(extent.ends_with("\n" + wording("morvex.inspector.as_read_when_added.e4a7d3", {}, language)) ||
            extent.ends_with("\n" + wording("morvex.inspector.as_read_when_opened.8c2f51", {}, language)));
  RC_ASSERT(!rowOf("morvex.inspector.stretch.d2b513"));
  if (!raster) return;
  RC_ASSERT(drawn["image"].is_null());
  const std::string stretched =
      wording("morvex.styleeditor.stretched_over_the_display_grid.95cde8", {{"lo", "\x01"}, {"hi", "\x01"}}, language);
  RC_ASSERT(!says(styled["inspector"], stretched.substr(0, stretched.find('\x01'))));
  for (const char* shows : {"datakit.sourceidentity.since_added_not_what_it_held.7b52e9",
                            "datakit.sourceidentity.since_added_not_the_runs_data.c41d7a",
                            "datakit.sourceidentity.put_beside_not_what_it_held.5d90e4",
                            "datakit.sourceidentity.put_beside_not_the_runs_data.2a7c93"}) {
    RC_ASSERT(said != wording(shows, {{"file", file}, {"layer", layer}}, language));
  }
}

}  // namespace

KESTROW_PROPERTY(KestrowSourceIdentityHostTest, EveryReadAfterAChangeReadsTheLayersBytesOrSaysSo, 16, ()) {
  // A quarter of the cases put a name in the folder between a reopen's look
  // at it and the read of the layer after (a shapefile's .cpg written while
  // the folder's first layer is read), a moment the others reach rarely.
  const bool atTheLook = *rc::gen::inRange(0, 4) == 0;
  const Format format = atTheLook ? Format::shapefile
                                  : *rc::gen::element(Format::csv, Format::geopackage, Format::shapefile, Format::geotiff,
                                                      Format::fileGeodatabase);
  const Change changed = atTheLook ? Change::encodingSidecar : *rc::gen::elementOf(changesOf(format));
  const Moment moment = atTheLook ? Moment::duringReopen : *rc::gen::elementOf(momentsOf(format, changed));
  const Tick tick = changed == Change::sameSizeAndTime && moment != Moment::duringReopen
                        ? *rc::gen::element(Tick::apart, Tick::ofTheAdd, Tick::ofTheLastLook)
                        : Tick::apart;
  const std::string language = *rc::gen::element<std::string>("en", "zh-Hans");
  const std::string n = std::to_string(++caseCount);
  send({{"op", "new_project"}});
  send({{"op", "set_language"}, {"lang", language}});
  const fs::path folder = testFolder("case" + n + "/data");
  const fs::path file = folder / (std::string("src") + extension(format));
  if (format == Format::geotiff) {
    writeGrid(file);
  } else if (changed == Change::rewrittenDuringTheRead) {
    // Large enough that hashing it again after the read asks the host.
    longRowsCSV(file);
  } else {
    written(format, kMeuse, file);
  }
  // A GeoPackage may hold another layer, which is then the file's first
  // once "src" is dropped.
  const bool otherTable = changed == Change::otherTableEdited || changed == Change::otherTableDropped;
  const bool another = format == Format::geopackage && (otherTable || *rc::gen::arbitrary<bool>());
  if (another) withOther(file);
  // Both tables added as layers, the runs on "src" alone: the other table's
  // layer is no layer a run on "src" read.
  const bool bothAdded = another && *rc::gen::arbitrary<bool>();
  const bool otherChanged = bothAdded && otherTable;
  // A GeoPackage in WAL mode or in rollback mode: each change, a same-size
  // edit with its time put back among them, is told alike.
  if (format == Format::geopackage && (changed == Change::rowsInTheWAL || *rc::gen::arbitrary<bool>()))
    inWALMode(file);
  const bool fromFolder = changed == Change::shpDeletedFromItsFolder;
  const bool sibling = changed == Change::siblingDeletedFromItsFolder;
  if (sibling) written(format, kMeuse, folder / "zz.shp");
  // A long CSV of the folder read first, so that a reopen asks the host
  // after it has looked at the folder for it and before it reads the layer.
  const bool readFirst = moment == Moment::duringReopen;
  if (readFirst) {
    longRowsCSV(folder / "first.csv");
    add(Format::csv, folder / "first.csv");
  }
  // The file an edit at its size and time rewrites.
  const fs::path edited = format == Format::shapefile ? fs::path(file).replace_extension(".dbf") : file;
  if (tick == Tick::ofTheAdd) inThisSecond(edited);
  if (bothAdded) {
    const Reply added = send({{"op", "add_data"}, {"paths", {file.string()}}});
    RC_ASSERT(added.value("plan", Reply::array()).size() == 1u);
    send({{"op", "add_items"}, {"path", added["plan"][0]["path"]}, {"chosen", {0, 1}}});
    send({{"op", "add_done"}});
  } else {
    add(format, fromFolder || sibling ? folder : file);
  }
  const Reply afterAdd = send({{"op", "state"}});
  const std::vector<std::string> added = layerNames(afterAdd);
  RC_ASSERT(added.size() == (bothAdded ? 2u : 1u) + (readFirst ? 1u : 0u));
  const std::string layer = bothAdded || readFirst ? "src" : added[0];
  RC_ASSERT(std::find(added.begin(), added.end(), layer) != added.end());
  // The file's first table, the one changes other than another table's act on.
  if (format == Format::geopackage || format == Format::fileGeodatabase) RC_ASSERT(layer == "src");
  // A file gone, or a member file gone from the folder read.
  const bool fileGone = changed == Change::deleted || fromFolder;
  // The member file whose bytes changed is the one named: a shapefile's
  // .dbf or .cpg, never its unchanged .shp.
  fs::path named = file;
  if (format == Format::shapefile && (changed == Change::valuesTimes1000 || changed == Change::rowsRemoved ||
                                      changed == Change::sameSizeAndTime))
    named.replace_extension(".dbf");
  if (changed == Change::encodingSidecar) named.replace_extension(".cpg");
  if (changed == Change::auxSidecarWritten) named = file.string() + ".aux.xml";
  if (format == Format::fileGeodatabase) named = file / "a00000009.gdbtable";
  // As the texts name it: a geodatabase's table file inside it.
  const std::string namedAs = format == Format::fileGeodatabase
                                  ? file.filename().string() + "/" + named.filename().string()
                                  : named.filename().string();
  // A sidecar written where there was none is said as put beside the files.
  const bool putBeside = changed == Change::encodingSidecar || changed == Change::auxSidecarWritten;
  // Reopened, a layer of features shows what its file holds then; a raster,
  // drawn from its file, shows nothing of bytes it is not held to.
  const bool raster = format == Format::geotiff;
  const char* sinceSavedKey = putBeside && raster ? "datakit.sourceidentity.put_beside_nothing_drawn_added.b02e47"
                              : putBeside         ? "datakit.sourceidentity.put_beside_not_what_it_held.5d90e4"
                              : raster            ? "datakit.sourceidentity.since_added_nothing_drawn_added.d6c038"
                                                  : "datakit.sourceidentity.since_added_not_what_it_held.7b52e9";
  // In the session that added it, a raster is held to its bytes as after a
  // reopen: nothing of it is drawn.
  const std::string said =
      wording(raster      ? sinceSavedKey
              : putBeside ? "datakit.sourceidentity.put_beside_since_it_was_added.8e41b2"
                          : "datakit.sourceidentity.has_changed_since_it_was_added.4b7e2c",
              {{"file", namedAs}, {"layer", layer}}, language);
  const std::string inUse =
      wording("datakit.dataerror.is_in_use_by_another_program.5c1e8a", {{"name", file.filename().string()}}, language);
  const std::string damaged = wording("datakit.gdalenv.is_a_file_but_damaged.8b31f4",
                                      {{"lastPathComponent", file.filename().string()}, {"format", "GeoPackage"}, {"aFormat", "a GeoPackage"}}, language);
  const bool bytesChanged =
      changed != Change::none && changed != Change::lockHeld && !fileGone && !sibling && !otherTable;

  const fs::path bundle = testFolder("case" + n) / "saved.kestrow";
  const bool reopened = moment == Moment::beforeReopen || moment == Moment::beforeSaveAndReopen ||
                        moment == Moment::duringReopen || moment == Moment::backAfterReopen;
  if (reopened) RC_ASSERT(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"] == true);
  // The files as the project saved them.
  const std::map<std::string, std::string> saved = bytesOf(folder);
  if (moment == Moment::beforeReopen) {
    const std::size_t before = doneRuns();
    gcOn(layer, language);
    RC_ASSERT(doneRuns() == before + 1);
  }
  // Its first lines: the layers follow on lines of their own. Both tables'
  // layers of a GeoPackage gone are missing, under the heading of several.
  std::vector<std::string> missingHeadings = oneLayersHeadings(false, language);
  const std::string several = wording("morvex.mainwindow.their_data_files_are_missing.a99a7f", {}, language);
  missingHeadings.push_back(several.substr(0, several.find('\n')));
  const auto saysMissing = [&](const Reply& reply) {
    return std::any_of(missingHeadings.begin(), missingHeadings.end(),
                       [&](const std::string& heading) { return says(reply, heading); });
  };
  // The drawing as added: a later one of features draws the same, whatever
  // the file holds; of a raster, the same while identify finds its cells.
  Reply drawn;
  if (moment == Moment::beforeDraw) drawn = send({{"op", "layer_draw"}, {"layer", layerID(send({{"op", "state"}}), layer)}});
  // The layer's drawing key in a state reply, which moves with what is said
  // of its files.
  const auto keyOf = [&](const Reply& state) {
    for (const Reply& l : state.value("layers", Reply::array()))
      if (l.value("name", "") == layer) return l.value("key", "");
    return std::string();
  };
  std::string lookedKey = keyOf(afterAdd);
  if (tick == Tick::ofTheLastLook) {
    inThisSecond(edited);
    lookedKey = keyOf(send({{"op", "state"}}));
  }
  if (moment != Moment::duringReopen) change(format, changed, file, testFolder("case" + n + "/scratch"));
  // An edit in the tick of a look is said at the next read all the same.
  if (tick != Tick::apart) RC_ASSERT(keyOf(send({{"op", "state"}})) != lookedKey);
  if (sibling) {
    // The shapefile of the layer not chosen.
    const std::string other = layer == "src" ? "zz" : "src";
    for (const std::string ext : {".shp", ".shx", ".dbf", ".prj", ".cpg"}) fs::remove(folder / (other + ext));
  }
  auto inputs = bytesOf(folder);
  std::optional<LockHolder> lock;
  if (changed == Change::lockHeld) lock.emplace(file, testFolder("case" + n + "/lock"));

  Reply answer;
  bool ended = false;  // the read ended "Done", or wrote its output
  switch (moment) {
    case Moment::beforeRun: {
      const std::size_t before = doneRuns();
      answer = gcOn(layer, language);
      ended = doneRuns() == before + 1;
      RC_ASSERT(doneRuns() <= before + 1);
      break;
    }
    case Moment::beforeExport: {
      const fs::path out = testFolder("case" + n + "/out") / (format == Format::geotiff ? "copy.tif" : "copy.gpkg");
      const Reply request{{"op", "layer_export"}, {"layer", layerID(send({{"op", "state"}}), layer)},
                          {"format", format == Format::geotiff ? "geotiff" : "geopackage"}, {"path", out.string()}};
      if (changed == Change::rewrittenDuringTheRead) {
        RewriterAtFirstAsk rewriter{file};
        answer = RunHost::shared().send(request, &RewriterAtFirstAsk::asked, &rewriter);
        RC_ASSERT(rewriter.calls >= 1);
        // The other program's write is the file's bytes now.
        inputs = bytesOf(folder);
      } else {
        answer = send(request);
      }
      ended = fs::exists(out);
      break;
    }
    case Moment::beforeGrid: {
      Reply s = send({{"op", "tool"}, {"tool", "data.raster-grid"}});
      const Reply* from = find(nodes(s), [](const Reply& node) { return node.value("k", "") == "popup"; });
      RC_ASSERT(from != nullptr);
      s = act(action(from), indexOf(from, layer));
      answer = act(action(withID(nodes(s), "run")));
      const std::vector<std::string> names = layerNames(send({{"op", "state"}}));
      ended = std::find(names.begin(), names.end(), "src_grid") != names.end();
      break;
    }
    case Moment::beforeReopen: {
      answer = send({{"op", "open_project"}, {"path", bundle.string()}});
      // The run is said computed from data changed since exactly when its
      // layer's bytes changed: under the layer's change where the reopen
      // says one, else under the runs' own title, never under both.
      const bool runsAlert = says(answer, ofOne("kestrowbridge.appproject.some_runs_used_data_that.2f8e41", language));
      const bool underTheChange =
          says(answer, ofOne("kestrowbridge.appproject.the_runs_computed_before_the_change.8475a5", language));
      RC_ASSERT((runsAlert || underTheChange) == bytesChanged);
      RC_ASSERT(!(runsAlert && underTheChange));
      if (bytesChanged) RC_ASSERT(says(answer, named.string()));
      // A layer shown as its file is now, which the run read before, is said
      // with that run; never without a run.
      const std::vector<std::string> shown = layerNames(answer);
      if (bytesChanged && std::find(shown.begin(), shown.end(), layer) != shown.end()) {
        RC_ASSERT(says(answer, wording(putBeside ? "datakit.sourceidentity.put_beside_not_the_runs_data.2a7c93"
                                                 : "datakit.sourceidentity.since_added_not_the_runs_data.c41d7a",
                                       {{"file", namedAs}, {"layer", layer}}, language)));
        RC_ASSERT(underTheChange);
      }
      RC_ASSERT(!says(answer, wording(sinceSavedKey,
                                      {{"file", namedAs}, {"layer", layer}}, language)));
      // The other table's layer, which no run read, is never said to hold
      // other data than the runs were computed from.
      if (bothAdded)
        RC_ASSERT(!says(answer, wording("datakit.sourceidentity.since_added_not_the_runs_data.c41d7a",
                                        {{"file", file.filename().string()}, {"layer", "other"}}, language)));
      // A present file is read as it is now, never called missing.
      RC_ASSERT(!saysMissing(answer));
      if (changed == Change::layerDropped) {
        // The layer is not read from another layer of its file.
        const std::vector<std::string> names = layerNames(answer);
        RC_ASSERT(std::find(names.begin(), names.end(), layer) == names.end());
        if (another) RC_ASSERT(says(answer, gone(file, layer, language)));
      }
      ended = !bytesChanged;
      break;
    }
    case Moment::beforeSaveAndReopen: {
      // The save says the changed file; the reopen says it again and keeps
      // the layer held to the bytes it was saved with.
      const Reply saved = send({{"op", "save_project"}});
      RC_ASSERT(saved["saved"] == true);
      // Titled by what the files listed have come to: changed, or missing.
      const std::vector<Reply> told = alerts(saved);
      RC_ASSERT(told.size() == (bytesChanged || fileGone || otherChanged ? 1u : 0u));
      // A GeoPackage gone takes both its tables' layers, where both were
      // added: the title is of two layers.
      if (!told.empty() && !otherChanged) {
        const std::size_t layers = fileGone && bothAdded ? 2 : 1;
        RC_ASSERT(told[0]["title"] ==
                  wording(inCountsForm(layers, fileGone ? "kestrowbridge.appproject.saved_with_layers_whose_files_are_missing.6c3e1b"
                                                        : "kestrowbridge.appproject.saved_with_layers_whose_files.3c90b2"),
                          {}, language));
      }
      if (bytesChanged) RC_ASSERT(says(saved, said));
      if (changed == Change::deleted) {
        // The save says the file missing and keeps the layer's path to it.
        RC_ASSERT(says(saved, wording("kestrowbridge.appproject.is_missing_the_project_keeps.7a2f61",
                                      {{"file", file.filename().string()}, {"layer", layer}}, language)));
      }
      // Named with its layer: a folder's layers may all miss a file.
      if (fromFolder)
        RC_ASSERT(says(saved, wording("kestrowbridge.appproject.layer_and_what_is_said.5f3a0c",
                                      {{"layer", layer},
                                       {"what", wording("datakit.sourceidentity.file_not_found_put_it_back.5c2e81",
                                                        {{"path", file.string()}}, language)}},
                                      language)));
      RC_ASSERT(!says(saved, damaged));
      answer = send({{"op", "open_project"}, {"path", bundle.string()}});
      // Only a file that is not there is called missing.
      RC_ASSERT(saysMissing(answer) == fileGone);
      const std::vector<std::string> names = layerNames(answer);
      const bool listed = std::find(names.begin(), names.end(), layer) != names.end();
      if (fileGone) {
        // Not read from what is left of it (a .dbf alone, as a table).
        RC_ASSERT(!listed);
        if (fromFolder) RC_ASSERT(saysNotFound(answer, file, language));
      } else if (changed == Change::layerDropped) {
        RC_ASSERT(!listed);
      } else if (bytesChanged) {
        // A file that can no longer be read (a .dbf of fewer rows than
        // shapes) is among those that could not be read, with why.
        // Shown, it shows what the file holds now, and is said as changed
        // since the save, never as holding other data than it shows.
        // No run read it: the runs are not spoken of.
        const std::string sinceSaved =
            wording(sinceSavedKey, {{"file", namedAs}, {"layer", layer}}, language);
        RC_ASSERT(says(answer, listed ? sinceSaved : ofOne("morvex.mainwindow.some_layers_could_not_be.c2e64c", language)));
        // A raster draws nothing of its changed file in the session and after
        // a reopen alike, and is said so in the same words.
        if (!raster) RC_ASSERT(!says(answer, said));
      } else if (changed == Change::none || sibling || otherTable) {
        RC_ASSERT(listed);
        // Only the other table's layer is spoken of, where it changed.
        if (otherChanged) {
          RC_ASSERT(!says(answer, "\u201c" + layer + "\u201d"));
        } else {
          RC_ASSERT(alerts(answer).empty());
        }
      }
      ended = !bytesChanged && !fileGone;
      break;
    }
    case Moment::beforeTable: {
      // The table opened on the layer, then written out as shown.
      const fs::path out = testFolder("case" + n + "/out") / "table.csv";
      const Reply opened = send({{"op", "layer_table"}, {"layer", layerID(send({{"op", "state"}}), layer)}});
      const Reply exported = send({{"op", "table_export"}, {"path", out.string()}});
      send({{"op", "page"}, {"page", 0}});
      answer = Reply::array({opened, exported});
      ended = fs::exists(out);
      // Said as the table opens, not only once it is written.
      if (bytesChanged) RC_ASSERT(says(opened, said));
      break;
    }
    case Moment::beforeDraw: {
      const Reply state = send({{"op", "state"}});
      const std::string id = layerID(state, layer);
      answer = send({{"op", "layer_draw"}, {"layer", id}});
      ended = !answer.contains("changed") && !answer.contains("missing");
      // The key a host redraws by moves with what the drawing says of the
      // files, as the state gives it.
      std::string keyNow;
      for (const Reply& l : state.value("layers", Reply::array()))
        if (l.value("id", "") == id) keyNow = l.value("key", "");
      RC_ASSERT(keyNow == answer.value("key", ""));
      if (bytesChanged || fileGone) RC_ASSERT(keyNow != drawn.value("key", ""));
      if (changed == Change::none) RC_ASSERT(keyNow == drawn.value("key", ""));
      RC_ASSERT(alerts(answer).empty() == ended);
      // A file not found is its own member, never said as changed.
      RC_ASSERT(answer.contains("missing") == fileGone);
      const bool drawsAsAdded = ended || format != Format::geotiff;
      RC_ASSERT(answer.value("image", Reply()) == (drawsAsAdded ? drawn.value("image", Reply()) : Reply()));
      RC_ASSERT(answer.value("extent", Reply()) == drawn.value("extent", Reply()));
      RC_ASSERT(answer.value("features", Reply()) == drawn.value("features", Reply()));
      break;
    }
    case Moment::duringReopen: {
      ChangeAtFirstAsk changer{format, changed, file, testFolder("case" + n + "/scratch")};
      // Written long ago, so that the folder's names are kept from one look
      // to the next while it shows them unchanged.
      fs::last_write_time(folder, fs::file_time_type::clock::now() - std::chrono::hours(24));
      send({{"op", "new_project"}});
      send({{"op", "set_language"}, {"lang", language}});
      const Reply opened = RunHost::shared().send({{"op", "open_project"}, {"path", bundle.string()}},
                                                  &ChangeAtFirstAsk::asked, &changer);
      RC_ASSERT(changer.calls >= 1);
      inputs = bytesOf(folder);
      // Said by the reopen, which read the files after the change, or by
      // the export after it, of a layer read before it: never written from
      // other bytes than the layer shows.
      const fs::path out = testFolder("case" + n + "/out") / "copy.gpkg";
      const std::vector<std::string> names = layerNames(opened);
      const bool listed = std::find(names.begin(), names.end(), layer) != names.end();
      Reply exported;
      if (listed)
        exported = send({{"op", "layer_export"}, {"layer", layerID(send({{"op", "state"}}), layer)},
                         {"format", "geopackage"}, {"path", out.string()}});
      answer = Reply::array({opened, exported});
      ended = fs::exists(out);
      RC_ASSERT(!saysMissing(opened));
      // The change is made at the first ask, while the folder's first layer
      // is read: after a look at the folder and before the layer's read,
      // which is to see it.
      if (bytesChanged) {
        RC_ASSERT(says(opened, named.filename().string()));
        RC_ASSERT(!ended);
      } else {
        RC_ASSERT(alerts(opened).empty());
        RC_ASSERT(ended);
      }
      break;
    }
    case Moment::backAfterReopen: {
      const Reply opened = send({{"op", "open_project"}, {"path", bundle.string()}});
      RC_ASSERT(!saysMissing(opened));
      for (const auto& e : fs::directory_iterator(folder)) fs::remove_all(e.path());
      for (const auto& [name, bytes] : saved) {
        fs::create_directories((folder / name).parent_path());
        writeFile(folder / name, bytes);
      }
      inputs = bytesOf(folder);
      RC_ASSERT(inputs == saved);
      const std::vector<std::string> names = layerNames(opened);
      if (std::find(names.begin(), names.end(), layer) == names.end()) {
        // Files that could not be read as one layer (a .dbf of fewer rows
        // than shapes): nothing of them is shown.
        RC_ASSERT(bytesChanged);
        answer = opened;
        break;
      }
      const std::string id = layerID(send({{"op", "state"}}), layer);
      const fs::path out = testFolder("case" + n + "/out") / "copy.gpkg";
      const Reply table = send({{"op", "layer_table"}, {"layer", id}});
      const Reply exported =
          send({{"op", "layer_export"}, {"layer", id}, {"format", "geopackage"}, {"path", out.string()}});
      send({{"op", "page"}, {"page", 0}});
      const std::size_t before = doneRuns();
      const Reply run = gcOn(layer, language);
      RC_ASSERT(doneRuns() <= before + 1);
      answer = Reply::array({table, exported, run});
      ended = fs::exists(out) || doneRuns() == before + 1;
      if (!bytesChanged) {
        RC_ASSERT(ended);
        break;
      }
      // What the layer shows is the files as the opening read them: the
      // saved bytes back are said as a change since then, by every read.
      const std::string since = table["table"].value("changed", "");
      const std::string several = wording("datakit.sourceidentity.files_differ_since_opened.38153f",
                                          {{"files", "\x01"}, {"layer", layer}}, language);
      const bool ofSeveral = since.starts_with(several.substr(0, several.find('\x01'))) &&
                             since.ends_with(several.substr(several.find('\x01') + 1));
      RC_ASSERT(ofSeveral || since == wording("datakit.sourceidentity.changed_since_opened.d99ea9",
                                              {{"file", namedAs}, {"layer", layer}}, language));
      RC_ASSERT(says(exported, since));
      RC_ASSERT(says(run, since));
      RC_ASSERT(!ended);
      break;
    }
    case Moment::beforeIdentify: {
      send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
      // The view's centre on the first cell, which holds 1.
      const Reply view = {{"cx", 180005}, {"cy", 330995}, {"upp", 0.1}, {"width", 1000}, {"height", 1000}};
      answer = send({{"op", "identify"}, {"view", view}, {"at", Reply::array({500, 500})}});
      ended = alerts(answer).empty() && says(answer["inspector"], "\"text\":\"1\"");
      RC_ASSERT(!says(answer["inspector"], "\"text\":\"1000\""));
      // Where no cell is found for the file's sake, the panel says why, as
      // the alert does, rather than asking for a click on a cell.
      if (!ended && !alerts(answer).empty()) {
        RC_ASSERT(says(answer["inspector"], alerts(answer)[0].value("text", "")));
        RC_ASSERT(!says(answer["inspector"], wording("morvex.inspector.no_feature_here_click_a.3922d2", {}, language)));
      }
      break;
    }
  }
  lock.reset();
  // What the layer's panels say agrees with what its drawing shows.
  if (const std::vector<std::string> shown = layerNames(send({{"op", "state"}}));
      std::find(shown.begin(), shown.end(), layer) != shown.end()) {
    textsAgreeWithTheDrawing(layerID(send({{"op", "state"}}), layer), raster, namedAs, layer, language);
  }
  // A layer whose file changed says so again after a switch of language,
  // wholly in the language then shown.
  if (const std::vector<std::string> shown = layerNames(send({{"op", "state"}}));
      bytesChanged && std::find(shown.begin(), shown.end(), layer) != shown.end()) {
    const std::string other = language == "en" ? "zh-Hans" : "en";
    send({{"op", "set_language"}, {"lang", other}});
    const Reply again = send({{"op", "layer_draw"}, {"layer", layerID(send({{"op", "state"}}), layer)}});
    RC_ASSERT(again.contains("changed"));
    RC_ASSERT(whollyIn(again.value("changed", ""), other));
    send({{"op", "set_language"}, {"lang", language}});
  }
  // Every drawer of a raster's held pixels asks the one decision: the map's
  // drawing and the print page show the picture together, only while the
  // file holds the bytes it was drawn from, and the page says why in the
  // words of the map's alert.
  if (const std::vector<std::string> shown = layerNames(send({{"op", "state"}}));
      format == Format::geotiff && std::find(shown.begin(), shown.end(), layer) != shown.end()) {
    const Reply map = send({{"op", "layer_draw"}, {"layer", layerID(send({{"op", "state"}}), layer)}});
    const Reply page = send({{"op", "page"}, {"page", 1}});
    const auto [inked, area] = inkedMidPanel(page["layout"].value("svg", ""), page["layout"]["panels"]);
    const bool pictured = map["image"].is_string();
    RC_ASSERT(area > 0u);
    const bool shownOnPage = pictured ? inked > area * 9 / 10 : inked == 0u;
    RC_ASSERT(shownOnPage);
    if (!reopened) RC_ASSERT(pictured == !(bytesChanged || fileGone));
    for (const Reply& alert : alerts(map)) RC_ASSERT(says(nodes(page), alert.value("text", "")));
    send({{"op", "page"}, {"page", 0}});
  }
  if (fileGone) {
    // A file gone is said as not found (or, reopened, missing), never as
    // changed, and nothing is written.
    RC_ASSERT(!ended);
    RC_ASSERT(!says(answer, said));
    if (!reopened) RC_ASSERT(saysNotFound(answer, file, language));
  } else if (!reopened) {
    if (bytesChanged) {
      RC_ASSERT(!ended);
      RC_ASSERT(says(answer, said));
    } else if (changed == Change::lockHeld) {
      RC_ASSERT(ended || says(answer, inUse));
    } else {
      RC_ASSERT(ended);
    }
  }
  RC_ASSERT(!says(answer, damaged));
  RC_ASSERT(bytesOf(folder) == inputs);
  send({{"op", "set_language"}, {"lang", "en"}});
}

// The table of a CSV edited at its size with its time put back: opening it
// says the file changed, with how to reload, and its export writes nothing;
// the table of the file as added writes each number as the file holds it.
// A run whose layer's file had gone named it as it was: "File not found:
// s​rc󠀠x.csv. Put the file back…", its U+200B and U+E0020 unseen, where
// every other echo shows them by their signs.
TEST(KestrowSourceIdentityHostTest, ARunsMissingSourceShowsTheCharactersOneCannotSeeByTheirSigns) {
  const fs::path folder = testFolder("unseen-source");
  const fs::path file = folder / "s\u200brc\U000E0020x\u00a0.csv";
  fs::copy_file(kMeuse, file, fs::copy_options::overwrite_existing);
  add(Format::csv, file);
  const std::vector<std::string> names = layerNames(send({{"op", "state"}}));
  ASSERT_FALSE(names.empty());
  fs::remove(file);
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    const Reply ran = gcOn(names.back(), language);
    // What the run tells: its status line and its alerts (the layer's own
    // name, in the form's lists, is the layer's and no echo).
    std::string told;
    if (const Reply* status = withID(nodes(ran), "status")) told += status->value("text", "") + "\n";
    for (const Reply& alert : alerts(ran)) told += alert.value("text", "") + "\n";
    // The status line shows a path by its file name.
    const std::string shown = "s\\u200Brc\\U000E0020x\\u00A0.csv";
    EXPECT_NE(told.find(wording("datakit.sourceidentity.file_not_found_put_it_back.5c2e81", {{"path", shown}}, language)),
              std::string::npos)
        << told;
    for (const char* unseen : {"\u200b", "\U000E0020", "\u00a0"}) EXPECT_EQ(told.find(unseen), std::string::npos) << told;
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

TEST(KestrowSourceIdentityHostTest, TheTableOfAnEditedFileSaysSoAndItsExportWritesTheFilesNumbers) {
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "new_project"}});
    const fs::path folder = testFolder("table/" + language);
    const fs::path file = folder / "src.csv";
    fs::copy_file(kMeuse, file, fs::copy_options::overwrite_existing);
    add(Format::csv, file);
    send({{"op", "set_language"}, {"lang", language}});
    const std::string id = layerID(send({{"op", "state"}}), "src");
    const fs::path asAdded = folder / "out" / "as-added.csv";
    fs::create_directories(asAdded.parent_path());
    Reply exported = send({{"op", "layer_table"}, {"layer", id}});
    ASSERT_TRUE(alerts(exported).empty()) << exported["effects"].dump();
    send({{"op", "table_export"}, {"path", asAdded.string()}});
    atItsSizeAndTime(file, [&] { editedDigit(file, readText(file).find('\n')); });
    const std::string changed = wording("datakit.sourceidentity.has_changed_since_it_was_added.4b7e2c",
                                        {{"file", "src.csv"}, {"layer", "src"}}, language);
    const Reply opened = send({{"op", "layer_table"}, {"layer", id}});
    ASSERT_EQ(alerts(opened).size(), 1u) << opened["effects"].dump();
    EXPECT_EQ(alerts(opened)[0].value("text", ""), changed);
    EXPECT_EQ(opened["table"].value("changed", ""), changed);
    const fs::path afterEdit = folder / "out" / "after-edit.csv";
    exported = send({{"op", "table_export"}, {"path", afterEdit.string()}});
    EXPECT_FALSE(fs::exists(afterEdit));
    ASSERT_EQ(alerts(exported).size(), 1u) << exported["effects"].dump();
    EXPECT_EQ(alerts(exported)[0].value("text", ""), changed);
    send({{"op", "page"}, {"page", 0}});
    send({{"op", "set_language"}, {"lang", "en"}});

    // The file as added, cell by cell as Python's csv module reads both:
    // "0.00135803", never "0.0013580300000000001".
    const ProgramRun same = runProgram({"/usr/bin/python3", "-c",
                                        "import csv, sys\n"
                                        "a = list(csv.reader(open(sys.argv[1], newline='')))\n"
                                        "b = list(csv.reader(open(sys.argv[2], newline='')))\n"
                                        "bad = [(i, x, y) for i, (r, s) in enumerate(zip(a, b)) for x, y in zip(r, s) if x != y]\n"
                                        "print(len(a), len(b), bad[:3])\n"
                                        "sys.exit(len(a) != len(b) or bool(bad))\n",
                                        kMeuse, asAdded.string()});
    EXPECT_EQ(same.status, 0) << same.out;
  }
}

// Two CSVs "src.csv" in two folders added as two layers "src", and a lone
// "solo.csv": the table page's "changed" line and the sheet's "File now"
// row named an edited file by its name alone though another layer had its
// name, and a deleted one by its whole path though no name clashed. They
// now say what the table's alert says: the file's name, its whole path
// only where same-named layers need it.
TEST(KestrowSourceIdentityHostTest, TheTableAndTheSheetNameAChangedFileAsItsAlertDoes) {
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "new_project"}});
    const fs::path folder = testFolder("named_as_alerted/" + language);
    const fs::path first = folder / "a" / "src.csv", second = folder / "b" / "src.csv", solo = folder / "solo.csv";
    for (const fs::path& file : {first, second, solo}) {
      fs::create_directories(file.parent_path());
      fs::copy_file(kMeuse, file, fs::copy_options::overwrite_existing);
    }
    add(Format::csv, first);
    const std::string firstID = layerID(send({{"op", "state"}}), "src");
    add(Format::csv, second);
    add(Format::csv, solo);
    send({{"op", "set_language"}, {"lang", language}});
    const std::string soloID = layerID(send({{"op", "state"}}), "solo");
    atItsSizeAndTime(first, [&] { editedDigit(first, readText(first).find('\n')); });
    fs::remove(solo);
    struct Case {
      std::string id, why;
    };
    const Case cases[] = {
        {firstID, wording("datakit.sourceidentity.has_changed_since_it_was_added.4b7e2c",
                          {{"file", first.string()}, {"layer", "src"}}, language)},
        {soloID, wording("datakit.sourceidentity.not_found_drawn_as_read.bc8f7a",
                         {{"path", "solo.csv"}, {"layer", "solo"}}, language)},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.why);
      const Reply opened = send({{"op", "layer_table"}, {"layer", c.id}});
      ASSERT_EQ(alerts(opened).size(), 1u) << opened["effects"].dump();
      EXPECT_EQ(alerts(opened)[0].value("text", ""), c.why);
      EXPECT_EQ(opened["table"].value("changed", ""), c.why);
      send({{"op", "page"}, {"page", 0}});
      EXPECT_EQ(infoRow(send({{"op", "select_layer"}, {"layer", c.id}}), wording("morvex.inspector.file_now.a71c3e", {}, language),
                        language),
                c.why);
      EXPECT_EQ(send({{"op", "layer_draw"}, {"layer", c.id}}).value(c.id == soloID ? "missing" : "changed", ""), c.why);
    }
    send({{"op", "set_language"}, {"lang", "en"}});
  }
  send({{"op", "new_project"}});
}

// A layer without geometry whose file is gone (a folder's CSV table, a
// GeoPackage's attribute table) was said "still drawn", though a table is
// never drawn: its table page, its sheet and its alert say its rows are still
// shown as read before.
TEST(KestrowSourceIdentityHostTest, ATableWhoseFileIsGoneSaysItsRowsAreStillShown) {
  struct Case {
    std::string name;
    std::function<void(const fs::path& folder)> added;
    std::string gone;
  };
  const Case cases[] = {
      {"folder's CSV table",
       [](const fs::path& folder) {
         writeFile(folder / "attrs.csv", "id,kind\n1,clay\n2,sand\n3,peat\n");
         ASSERT_EQ(send({{"op", "add_data"}, {"paths", {folder.string()}}}).value("ok", false), true);
         send({{"op", "add_done"}});
       },
       "attrs.csv"},
      {"GeoPackage attribute table",
       [](const fs::path& folder) {
         const fs::path csv = folder.parent_path() / (folder.filename().string() + "-attrs.csv");
         writeFile(csv, "id,kind\n1,clay\n2,sand\n3,peat\n");
         mustRun({"/usr/bin/ogr2ogr", "-q", "-f", "GPKG", "-nln", "attrs", (folder / "attrs.gpkg").string(), csv.string()});
         fs::remove(csv);
         add(Format::geopackage, folder / "attrs.gpkg");
       },
       "attrs.gpkg"},
  };
  for (const std::string language : {"en", "zh-Hans"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(language + " " + c.name);
      send({{"op", "new_project"}});
      const fs::path folder = testFolder("rows_as_read/" + language + "/" + c.gone.substr(c.gone.find('.') + 1));
      c.added(folder);
      const Reply state = send({{"op", "state"}});
      const std::string id = layerID(state, "attrs");
      const auto& layers = state["layers"];
      const auto entry = std::find_if(layers.begin(), layers.end(), [&](const Reply& l) { return l["id"] == id; });
      ASSERT_NE(entry, layers.end());
      ASSERT_EQ((*entry)["kind"], "none") << entry->dump();
      send({{"op", "set_language"}, {"lang", language}});
      fs::remove(folder / c.gone);
      const std::string said =
          wording("datakit.sourceidentity.not_found_rows_as_read.b5659c", {{"path", c.gone}, {"layer", "attrs"}}, language);
      const Reply opened = send({{"op", "layer_table"}, {"layer", id}});
      ASSERT_EQ(alerts(opened).size(), 1u) << opened["effects"].dump();
      EXPECT_EQ(alerts(opened)[0].value("text", ""), said);
      EXPECT_EQ(opened["table"].value("changed", ""), said);
      send({{"op", "page"}, {"page", 0}});
      EXPECT_EQ(infoRow(send({{"op", "select_layer"}, {"layer", id}}), wording("morvex.inspector.file_now.a71c3e", {}, language),
                        language),
                said);
      send({{"op", "set_language"}, {"lang", "en"}});
    }
  }
  send({{"op", "new_project"}});
}

// A raster rewritten in place at its size with its modification time put
// back: identify says the file changed, in the session's language, and
// shows none of the new cells.
TEST(KestrowSourceIdentityHostTest, IdentifyOfARasterRewrittenAtItsSizeAndTimeSaysItChanged) {
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "new_project"}});
    send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
    const fs::path grid = testFolder("identified-" + language) / "elev.tif";
    writeGrid(grid);
    ASSERT_EQ(send({{"op", "add_data"}, {"paths", {grid.string()}}}).value("ok", false), true);
    // The view's centre on the first cell, which holds 1.
    const Reply view = {{"cx", 180005}, {"cy", 330995}, {"upp", 0.1}, {"width", 1000}, {"height", 1000}};
    const Reply at = Reply::array({500, 500});
    const Reply before = send({{"op", "identify"}, {"view", view}, {"at", at}});
    ASSERT_TRUE(alerts(before).empty()) << before["effects"].dump();
    ASSERT_EQ(before["inspector"].value("kind", ""), "identify");
    atItsSizeAndTime(grid, [&] { rewriteGrid(grid); });
    send({{"op", "set_language"}, {"lang", language}});

    const Reply identified = send({{"op", "identify"}, {"view", view}, {"at", at}});
    const std::vector<Reply> told = alerts(identified);
    ASSERT_EQ(told.size(), 1u) << identified.dump().substr(0, 1500);
    EXPECT_EQ(told[0]["title"], wording("morvex.mainwindow.cannot_identify_a_cell_of.4e81c7", {{"name", "elev"}}, language));
    EXPECT_EQ(told[0]["text"], wording("datakit.sourceidentity.since_added_nothing_drawn_added.d6c038",
                                       {{"file", "elev.tif"}, {"layer", "elev"}}, language));
    EXPECT_FALSE(says(identified["inspector"], "\"1000\"")) << identified["inspector"].dump();
    send({{"op", "set_language"}, {"lang", "en"}});
  }
}

// A raster rewritten in place at its size and time: its next drawing shows
// none of the cells identify no longer finds, in their place, and says the
// file changed, in the session's language.
TEST(KestrowSourceIdentityHostTest, ARasterRewrittenInPlaceIsNotDrawnAndSaidChanged) {
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "new_project"}});
    const fs::path grid = testFolder("drawn-" + language) / "elev.tif";
    writeGrid(grid);
    ASSERT_EQ(send({{"op", "add_data"}, {"paths", {grid.string()}}}).value("ok", false), true);
    const std::string id = layerID(send({{"op", "state"}}), "elev");
    const Reply before = send({{"op", "layer_draw"}, {"layer", id}});
    ASSERT_FALSE(before.contains("changed")) << before.dump().substr(0, 400);
    atItsSizeAndTime(grid, [&] { rewriteGrid(grid); });
    send({{"op", "set_language"}, {"lang", language}});
    const Reply drawn = send({{"op", "layer_draw"}, {"layer", id}});
    const std::string changed = wording("datakit.sourceidentity.since_added_nothing_drawn_added.d6c038",
                                        {{"file", "elev.tif"}, {"layer", "elev"}}, language);
    ASSERT_EQ(alerts(drawn).size(), 1u) << drawn.dump().substr(0, 400);
    EXPECT_EQ(alerts(drawn)[0].value("text", ""), changed);
    EXPECT_EQ(drawn.value("changed", ""), changed);
    EXPECT_TRUE(drawn["image"].is_null());
    EXPECT_EQ(drawn["extent"], before["extent"]);
    send({{"op", "set_language"}, {"lang", "en"}});
  }
}

// A raster or a CSV changed while the session is open was alerted under the
// layer's name alone ("elev"), and the same change after a reopen under
// "A layer’s files have changed since the layer was added": one fault has
// one title, at the drawing, at the table, at a print's export and at the
// reopen, in either language.
TEST(KestrowSourceIdentityHostTest, AChangeInTheSessionIsTitledAsTheReopenTitlesIt) {
  const std::string title = "kestrowbridge.appproject.a_layers_files_changed_since_added.1ab96a";
  struct Case {
    const char* name;
    bool raster, printedFirst = false;
  };
  for (const Case c : {Case{"raster", true}, Case{"csv", false}, Case{"raster printed", true, true}}) {
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(std::string(c.name) + " " + language);
      send({{"op", "set_language"}, {"lang", "en"}});
      send({{"op", "new_project"}});
      const fs::path folder = testFolder(std::string("titled-") + c.name + "-" + language);
      const fs::path file = folder / (c.raster ? "elev.tif" : "src.csv");
      if (c.raster) {
        writeGrid(file);
        ASSERT_EQ(send({{"op", "add_data"}, {"paths", {file.string()}}}).value("ok", false), true);
      } else {
        fs::copy_file(kMeuse, file, fs::copy_options::overwrite_existing);
        add(Format::csv, file);
      }
      const std::string id = layerID(send({{"op", "state"}}), file.stem().string());
      ASSERT_FALSE(send({{"op", "layer_draw"}, {"layer", id}}).contains("changed"));
      atItsSizeAndTime(file, [&] { c.raster ? rewriteGrid(file) : editedDigit(file, readText(file).find('\n')); });
      send({{"op", "set_language"}, {"lang", language}});
      if (c.printedFirst) {
        // The print page's export is the first to meet the change.
        const Reply page = send({{"op", "page"}, {"page", 1}});
        const Reply* button = find(nodes(page), [](const Reply& n) {
          return n.value("k", "") == "button" && n.value("text", "") == "SVG";
        });
        const Reply exported = act(action(button), (folder / "page.svg").string());
        ASSERT_EQ(alerts(exported).size(), 1u) << exported.dump().substr(0, 600);
        EXPECT_EQ(alerts(exported)[0].value("title", ""), wording(title, {}, language));
        send({{"op", "page"}, {"page", 0}});
        continue;
      }
      const Reply drawn = send({{"op", "layer_draw"}, {"layer", id}});
      ASSERT_EQ(alerts(drawn).size(), 1u) << drawn.dump().substr(0, 400);
      EXPECT_EQ(alerts(drawn)[0].value("title", ""), wording(title, {}, language));
      EXPECT_EQ(alerts(drawn)[0].value("text", ""), drawn.value("changed", "")) << drawn.dump().substr(0, 400);
      if (!c.raster) {
        // Alerted once for the change: the table says it under the same
        // title once the map's drawing has not.
        atItsSizeAndTime(file, [&] { editedDigit(file, readText(file).find('\n', readText(file).find('\n') + 1)); });
        const Reply table = send({{"op", "layer_table"}, {"layer", id}});
        ASSERT_EQ(alerts(table).size(), 1u) << table["effects"].dump();
        EXPECT_EQ(alerts(table)[0].value("title", ""), wording(title, {}, language));
        send({{"op", "page"}, {"page", 0}});
      }
      const fs::path bundle = folder / "p.kestrow";
      ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
      const Reply opened = reopenedIn(bundle, language);
      EXPECT_FALSE(alertTitled(opened, title, language).empty()) << opened["effects"].dump().substr(0, 2000);
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

// A raster rewritten or deleted after it was added, the print page shown:
// the page, each reply after and its exports leave its old cells out as the
// map does, and say why in the words the map's alert says it, in the
// session's language; the file put back brings the picture back.
TEST(KestrowSourceIdentityHostTest, ARasterWhoseFileChangedIsLeftOffThePrintPageAndItsExportsAndSaidSo) {
  struct Case {
    const char* name;
    bool deleted;
  };
  for (const Case c : {Case{"rewritten at its size and time", false}, Case{"deleted", true}}) {
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(std::string(c.name) + " " + language);
      send({{"op", "new_project"}});
      send({{"op", "set_language"}, {"lang", language}});
      const fs::path folder = testFolder(std::string("page-") + (c.deleted ? "gone-" : "rewritten-") + language);
      const fs::path grid = folder / "elev.tif";
      writeGrid(grid);
      ASSERT_EQ(send({{"op", "add_data"}, {"paths", {grid.string()}}}).value("ok", false), true);
      const std::string id = layerID(send({{"op", "state"}}), "elev");
      Reply s = send({{"op", "page"}, {"page", 1}});
      const auto [before, area] = inkedMidPanel(s["layout"].value("svg", ""), s["layout"]["panels"]);
      ASSERT_GT(area, 0u);
      ASSERT_GT(before, area * 9 / 10) << "the raster is drawn on the page as added";
      const std::string kept = readText(grid);
      if (c.deleted) {
        fs::remove(grid);
      } else {
        atItsSizeAndTime(grid, [&] { rewriteGrid(grid); });
      }
      s = send({{"op", "state"}});
      EXPECT_EQ(inkedMidPanel(s["layout"].value("svg", ""), s["layout"]["panels"]).first, 0u)
          << "no old cell is drawn on the page";
      // The map's alert, word for word, beside the page and with each export.
      const Reply map = send({{"op", "layer_draw"}, {"layer", id}});
      ASSERT_EQ(alerts(map).size(), 1u) << map.dump().substr(0, 400);
      const Reply alert = alerts(map)[0];
      const std::string said = alert.value("text", "");
      EXPECT_TRUE(map["image"].is_null());
      EXPECT_TRUE(map.contains(c.deleted ? "missing" : "changed"));
      if (!c.deleted) {
        EXPECT_EQ(said, wording("datakit.sourceidentity.since_added_nothing_drawn_added.d6c038",
                                {{"file", "elev.tif"}, {"layer", "elev"}}, language));
      }
      EXPECT_NE(said.find("elev.tif"), std::string::npos) << said;
      s = send({{"op", "page"}, {"page", 1}});
      EXPECT_TRUE(says(nodes(s), said)) << nodes(s).dump().substr(0, 1500);
      const auto button = [&](const std::string& label) {
        return find(nodes(s), [&](const Reply& n) { return n.value("k", "") == "button" && n.value("text", "") == label; });
      };
      const fs::path svg = folder / "page.svg";
      const Reply svgExport = act(action(button("SVG")), svg.string());
      ASSERT_TRUE(fs::exists(svg));
      EXPECT_EQ(inkedMidPanel(readText(svg), s["layout"]["panels"]).first, 0u) << "no old cell in the SVG";
      const Reply pdfExport = act(action(button("PDF")), (folder / "page.pdf").string());
      // The map's drawing alerted the change: one alert for one change.
      for (const Reply* exported : {&svgExport, &pdfExport})
        EXPECT_TRUE(alerts(*exported).empty()) << exported->dump().substr(0, 600);
      // The PDF is drawn by the host from the page the effect hands it.
      std::string handed;
      for (const Reply& effect : pdfExport.value("effects", Reply::array()))
        if (effect.contains("renderSVG")) handed = effect["renderSVG"].value("svg", "");
      ASSERT_FALSE(handed.empty());
      EXPECT_EQ(inkedMidPanel(handed, s["layout"]["panels"]).first, 0u) << "no old cell in the PDF's page";
      // The file as it was: the page shows it again, and says nothing of it.
      {
        std::ofstream(grid, std::ios::binary | std::ios::trunc) << kept;
      }
      s = send({{"op", "state"}});
      EXPECT_GT(inkedMidPanel(s["layout"].value("svg", ""), s["layout"]["panels"]).first, area * 9 / 10);
      EXPECT_FALSE(says(nodes(s), said));
      send({{"op", "page"}, {"page", 0}});
      send({{"op", "set_language"}, {"lang", "en"}});
    }
  }
}

namespace {

// A 600 x 600 grid of cells `times` x their place: over a chunk of bytes,
// so a check that hashes it asks the host's stop first.
void writeLargeGrid(const fs::path& file, float times) {
  constexpr int n = 600;
  std::vector<float> cells(static_cast<std::size_t>(n) * n);
  for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = times * static_cast<float>(i % 977);
  writeGrid(file, n, n, cells);
}

// A host whose progress function, asked while a command checks a file,
// has another program write it at each ask: with the values of `writes`
// (0 for the file as it was, a sync putting it back), one for each ask.
struct WrittenAtEachAsk {
  fs::path file;
  std::string kept;
  std::vector<float> writes;
  std::size_t asks = 0;
  static int32_t asked(void* context, double, const char*) {
    auto* self = static_cast<WrittenAtEachAsk*>(context);
    if (self->asks < self->writes.size()) {
      if (const float times = self->writes[self->asks]; times != 0)
        writeLargeGrid(self->file, times);
      else
        std::ofstream(self->file, std::ios::binary | std::ios::trunc) << self->kept;
    }
    ++self->asks;
    return 0;
  }
};

}  // namespace

namespace {

// The texts the page draws, as one text without blanks: a note wrapped
// over lines reads as it was written.
std::string pageWords(const std::string& svg) {
  const charts::testing::InkReader reader(svg);
  EXPECT_TRUE(reader.ok()) << reader.message();
  std::string out;
  for (const charts::testing::DrawnText& t : charts::testing::drawnTexts(reader))
    for (const char c : t.text)
      if (c != ' ' && c != '\n') out.push_back(c);
  return out;
}

std::string withoutBlanks(std::string text) {
  std::erase_if(text, [](char c) { return c == ' ' || c == '\n'; });
  return text;
}

std::size_t rectsOf(const std::string& svg) {
  const charts::testing::InkReader reader(svg);
  return reader.document().select_nodes("//rect").size();
}

}  // namespace

// A large raster's file touched, then rewritten and put back while one
// command checks it (the host's stop is asked before each hash): a drawing,
// or a print page, that leaves its picture out says why, in the session's
// language, whatever the file held when a later part of the command looked.
TEST(KestrowSourceIdentityHostTest, AFilePutBackWhileACommandChecksItNeverLeavesAPictureOutWithoutItsReason) {
  const std::vector<std::vector<float>> sequences{{1000, 0}, {1000, 2000, 0}, {1000, 2000, 3000, 0}};
  for (const std::string op : {"layer_draw", "page"}) {
    for (const std::string language : {"en", "zh-Hans"}) {
      for (std::size_t k = 0; k < sequences.size(); ++k) {
        SCOPED_TRACE(op + " " + language + " writes " + std::to_string(k));
        send({{"op", "new_project"}});
        send({{"op", "set_language"}, {"lang", language}});
        const fs::path grid = testFolder("put-back-" + op + "-" + language + std::to_string(k)) / "big.tif";
        writeLargeGrid(grid, 1);
        ASSERT_GT(fs::file_size(grid), 1u << 20);
        ASSERT_EQ(send({{"op", "add_data"}, {"paths", {grid.string()}}}).value("ok", false), true);
        const std::string id = layerID(send({{"op", "state"}}), "big");
        const Reply request =
            op == "page" ? Reply{{"op", "page"}, {"page", 1}} : Reply{{"op", "layer_draw"}, {"layer", id}};
        const Reply before = send(request);
        WrittenAtEachAsk host{grid, readText(grid), sequences[k]};
        // Its bytes as they were, its look moved: the next check hashes it.
        fs::last_write_time(grid, fs::last_write_time(grid) + std::chrono::seconds(5));
        const Reply r = RunHost::shared().send(request, &WrittenAtEachAsk::asked, &host);
        ASSERT_GE(host.asks, 1u) << "the command hashed the file and asked the host first";
        const std::string changed = wording("datakit.sourceidentity.since_added_nothing_drawn_added.d6c038",
                                            {{"file", "big.tif"}, {"layer", "big"}}, language);
        if (op == "layer_draw") {
          ASSERT_TRUE(before["image"].is_string());
          // Left out exactly where said changed, with its alert.
          EXPECT_EQ(r["image"].is_null(), r.contains("changed")) << r.dump().substr(0, 400);
          if (r["image"].is_null()) {
            EXPECT_EQ(r.value("changed", ""), changed);
            EXPECT_EQ(alerts(r).size(), 1u) << r.dump().substr(0, 400);
          }
        } else {
          const auto [drawn, area] = inkedMidPanel(before["layout"].value("svg", ""), before["layout"]["panels"]);
          ASSERT_GT(drawn, area * 9 / 10);
          const bool leftOut = inkedMidPanel(r["layout"].value("svg", ""), r["layout"]["panels"]).first == 0;
          EXPECT_EQ(says(nodes(r), changed), leftOut) << nodes(r).dump().substr(0, 1500);
          EXPECT_EQ(pageWords(r["layout"].value("svg", "")).find(withoutBlanks(changed)) != std::string::npos, leftOut);
        }
        send({{"op", "set_language"}, {"lang", "en"}});
      }
    }
  }
  send({{"op", "new_project"}});
}


// A large raster drawn for a view of another display system: the command's
// check finds its file as it was (touched, put back), and another program
// rewrites it before the view's picture has been read from it. The picture
// is not drawn, and the drawing says why there and then, with its alert,
// rather than keeping the overview picture with no word until the next
// command.
TEST(KestrowSourceIdentityHostTest, AFileMovedBeforeAViewsPictureIsReadIsSaidByThatDrawing) {
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "new_project"}});
    send({{"op", "set_language"}, {"lang", language}});
    const fs::path grid = testFolder("moved-in-draw-" + language) / "big.tif";
    writeLargeGrid(grid, 1);
    ASSERT_EQ(send({{"op", "add_data"}, {"paths", {grid.string()}}}).value("ok", false), true);
    send({{"op", "display_crs"}, {"crs", "EPSG:3857"}});
    const std::string id = layerID(send({{"op", "state"}}), "big");
    const Reply overview = send({{"op", "layer_draw"}, {"layer", id}});
    ASSERT_TRUE(overview["image"].is_string()) << overview.dump().substr(0, 400);
    const Reply& e = overview["extent"];
    ASSERT_TRUE(e.is_array() && e.size() == 4) << overview.dump().substr(0, 400);
    const double cx = (e[0].get<double>() + e[2].get<double>()) / 2, cy = (e[1].get<double>() + e[3].get<double>()) / 2;
    const double upp = (e[3].get<double>() - e[1].get<double>()) / 300;
    const Reply request{{"op", "layer_draw"}, {"layer", id},
                        {"view", {{"cx", cx}, {"cy", cy}, {"upp", upp}, {"width", 400}, {"height", 400}}}};
    // The first ask puts its bytes back (the check finds them held), the
    // second, as the picture's read is proved, writes other values.
    WrittenAtEachAsk host{grid, readText(grid), {0, 1000}};
    fs::last_write_time(grid, fs::last_write_time(grid) + std::chrono::seconds(5));
    const Reply r = RunHost::shared().send(request, &WrittenAtEachAsk::asked, &host);
    ASSERT_EQ(host.asks, 2u) << "the check and the picture's proof each hashed the file";
    const std::string changed = wording("datakit.sourceidentity.since_added_nothing_drawn_added.d6c038",
                                        {{"file", "big.tif"}, {"layer", "big"}}, language);
    EXPECT_TRUE(r["image"].is_null()) << r.dump().substr(0, 400);
    EXPECT_FALSE(r.contains("imageBounds")) << r.dump().substr(0, 400);
    EXPECT_EQ(r.value("changed", ""), changed) << r.dump().substr(0, 400);
    EXPECT_EQ(alerts(r).size(), 1u) << r.dump().substr(0, 400);
    const Reply next = send(request);
    EXPECT_TRUE(next["image"].is_null());
    EXPECT_EQ(next.value("changed", ""), changed);
    EXPECT_EQ(next.value("key", ""), r.value("key", "")) << "the drawing's key is that of the change";
    EXPECT_TRUE(alerts(next).empty()) << "one alert for the change";
    send({{"op", "set_language"}, {"lang", "en"}});
  }
  send({{"op", "new_project"}});
}

// A GeoTIFF overwritten after it was added, the print page shown: its
// legend draws no ramp of values the page does not show, and says on the
// page, in the map's words and the session's language, why nothing of it is
// drawn, every word inked; the alert comes once for the change, not once
// for each drawing of the map and each export, and again for a new change.
TEST(KestrowSourceIdentityHostTest, AChangedRasterOnThePrintPageHasItsWordsInTheLegendAndOneAlertForTheChange) {
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "new_project"}});
    send({{"op", "set_language"}, {"lang", language}});
    const fs::path folder = testFolder("legend-" + language);
    const fs::path grid = folder / "elev.tif";
    writeGrid(grid);
    ASSERT_EQ(send({{"op", "add_data"}, {"paths", {grid.string()}}}).value("ok", false), true);
    const std::string id = layerID(send({{"op", "state"}}), "elev");
    Reply s = send({{"op", "page"}, {"page", 1}});
    const std::string shown = s["layout"].value("svg", "");
    const std::string kept = readText(grid);
    atItsSizeAndTime(grid, [&] { rewriteGrid(grid); });
    const std::string said = wording("datakit.sourceidentity.since_added_nothing_drawn_added.d6c038",
                                     {{"file", "elev.tif"}, {"layer", "elev"}}, language);

    s = send({{"op", "state"}});
    const std::string page = s["layout"].value("svg", "");
    // The ramp's 64 steps are gone with it.
    EXPECT_LE(rectsOf(page) + 64, rectsOf(shown));
    EXPECT_EQ(pageWords(shown).find(withoutBlanks(said)), std::string::npos);
    EXPECT_NE(pageWords(page).find(withoutBlanks(said)), std::string::npos) << pageWords(page);
    const charts::testing::InkReader reader(page);
    EXPECT_EQ(charts::testing::textsUnseen(reader, 2), std::vector<std::string>{});
    EXPECT_EQ(charts::testing::textsOutside(reader, 0.5), std::vector<std::string>{});

    std::size_t told = 0;
    for (int paint = 0; paint < 2; ++paint) {
      const Reply drawn = send({{"op", "layer_draw"}, {"layer", id}});
      EXPECT_EQ(drawn.value("changed", ""), said) << "every drawing says it";
      told += alerts(drawn).size();
    }
    s = send({{"op", "page"}, {"page", 1}});
    const auto button = [&](const std::string& label) {
      return find(nodes(s), [&](const Reply& n) { return n.value("k", "") == "button" && n.value("text", "") == label; });
    };
    const fs::path svg = folder / "page.svg";
    told += alerts(act(action(button("SVG")), svg.string())).size();
    EXPECT_NE(pageWords(readText(svg)).find(withoutBlanks(said)), std::string::npos) << "the export says it too";
    EXPECT_EQ(told, 1u) << "one alert for one change";

    // Put back, then changed again: a new change, alerted anew.
    { std::ofstream(grid, std::ios::binary | std::ios::trunc) << kept; }
    EXPECT_TRUE(alerts(send({{"op", "layer_draw"}, {"layer", id}})).empty());
    fs::remove(grid);
    EXPECT_EQ(alerts(send({{"op", "layer_draw"}, {"layer", id}})).size(), 1u);
    EXPECT_TRUE(alerts(send({{"op", "layer_draw"}, {"layer", id}})).empty());
    send({{"op", "page"}, {"page", 0}});
    send({{"op", "set_language"}, {"lang", "en"}});
  }
  send({{"op", "new_project"}});
}

namespace {

// Raster to grid of the layer says `said` and makes no grid layer.
void refusedGrid(const std::string& layer, const std::string& said) {
  Reply s = send({{"op", "tool"}, {"tool", "data.raster-grid"}});
  const Reply* from = find(nodes(s), [](const Reply& n) { return n.value("k", "") == "popup"; });
  ASSERT_NE(from, nullptr);
  s = act(action(from), indexOf(from, layer));
  s = act(action(withID(nodes(s), "run")));
  EXPECT_TRUE(says(s, said)) << nodes(s).dump().substr(0, 1500);
  const std::vector<std::string> names = layerNames(send({{"op", "state"}}));
  EXPECT_EQ(std::find(names.begin(), names.end(), layer + "_grid"), names.end()) << nlohmann::json(names).dump();
}

// A new project of meuse as the WAL GeoPackage <folder>/data/src.gpkg, its
// layer "src" added, the session in `language`.
fs::path addedWALGeoPackage(const fs::path& folder, const std::string& language) {
  send({{"op", "new_project"}});
  const fs::path gpkg = folder / "data" / "src.gpkg";
  fs::create_directories(gpkg.parent_path());
  written(Format::geopackage, kMeuse, gpkg);
  inWALMode(gpkg);
  add(Format::geopackage, gpkg);
  send({{"op", "set_language"}, {"lang", language}});
  return gpkg;
}

}  // namespace

// A WAL GeoPackage edited by a program that holds it open: the new values
// sit in its -wal file, the .gpkg's bytes unchanged. The export, the save
// and the reopen each say the GeoPackage changed.
TEST(KestrowSourceIdentityHostTest, AWALGeoPackageEditedByAnotherProgramIsSaidChanged) {
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    const fs::path folder = testFolder("wal-" + language);
    const fs::path gpkg = addedWALGeoPackage(folder, language);
    committedToTheWAL(gpkg, "UPDATE src SET zinc = zinc * 1000");
    const std::string said = wording("datakit.sourceidentity.has_changed_since_it_was_added.4b7e2c",
                                     {{"file", "src.gpkg"}, {"layer", "src"}}, language);

    const fs::path out = folder / "copy.csv";
    const Reply exported = send({{"op", "layer_export"}, {"layer", layerID(send({{"op", "state"}}), "src")},
                                 {"format", "csv"}, {"path", out.string()}});
    EXPECT_TRUE(says(exported, said)) << exported.dump().substr(0, 800);
    EXPECT_FALSE(fs::exists(out));

    const fs::path bundle = folder / "p.kestrow";
    const Reply saved = send({{"op", "save_project_as"}, {"path", bundle.string()}});
    EXPECT_EQ(saved["saved"], true);
    EXPECT_TRUE(says(saved, said)) << saved.dump().substr(0, 800);
    send({{"op", "new_project"}});
    const Reply reopened = send({{"op", "open_project"}, {"path", bundle.string()}});
    EXPECT_FALSE(alerts(reopened).empty()) << reopened.dump().substr(0, 800);
    EXPECT_TRUE(says(reopened, "src.gpkg")) << reopened.dump().substr(0, 800);
    send({{"op", "set_language"}, {"lang", "en"}});
  }
}

// A WAL GeoPackage edited in place by another program at its size, its
// modification time put back (as `touch -r`, `cp -p` and `rsync -t` leave
// it): only its bytes tell it. The export says the file changed; the layer
// removed and the file added again holds the file's values, never a copy
// read before the edit.
TEST(KestrowSourceIdentityHostTest, AWALGeoPackageEditedAtItsSizeAndTimeIsSaidChangedAndReAddedAsItIsNow) {
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    const fs::path folder = testFolder("wal-same-stamp-" + language);
    const fs::path gpkg = addedWALGeoPackage(folder, language);
    atItsSizeAndTime(gpkg, [&] {
      mustRun({"/usr/bin/python3", "-c",
               "import sqlite3, sys\n"
               "db = sqlite3.connect(sys.argv[1])\n"
               "db.execute('UPDATE src SET zinc = zinc * 1000'); db.commit(); db.close()\n",
               gpkg.string()});
    });
    const std::string said = wording("datakit.sourceidentity.has_changed_since_it_was_added.4b7e2c",
                                     {{"file", "src.gpkg"}, {"layer", "src"}}, language);
    const fs::path before = folder / "before.csv";
    const Reply exported = send({{"op", "layer_export"}, {"layer", layerID(send({{"op", "state"}}), "src")},
                                 {"format", "csv"}, {"path", before.string()}});
    EXPECT_TRUE(says(exported, said)) << exported.dump().substr(0, 800);
    EXPECT_FALSE(fs::exists(before));

    send({{"op", "layer_remove"}, {"layer", layerID(send({{"op", "state"}}), "src")}});
    add(Format::geopackage, gpkg);
    const fs::path after = folder / "after.csv";
    const Reply again = send({{"op", "layer_export"}, {"layer", layerID(send({{"op", "state"}}), "src")},
                              {"format", "csv"}, {"path", after.string()}});
    EXPECT_TRUE(alerts(again).empty()) << again.dump().substr(0, 800);
    // meuse's first zinc, 1022, as the file holds it now.
    EXPECT_NE(readText(after).find(",1022000"), std::string::npos) << readText(after).substr(0, 400);
    send({{"op", "set_language"}, {"lang", "en"}});
  }
}

// A GeoPackage of two tables, the layer read from the first: the second
// edited, then dropped, by another program is no change of the layer (its
// table, drawing, export, run and the project reopened say nothing); its own
// table edited is. A project saved while a GeoPackage layer was held to its
// whole file reads as before, and is held to its table once saved again.
TEST(KestrowSourceIdentityHostTest, AnotherTableOfItsGeoPackageChangedIsNoChangeOfALayer) {
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "new_project"}});
    const fs::path folder = testFolder("tables-" + language);
    const fs::path gpkg = folder / "data" / "src.gpkg";
    fs::create_directories(gpkg.parent_path());
    written(Format::geopackage, kMeuse, gpkg);
    withOther(gpkg);
    add(Format::geopackage, gpkg);
    ASSERT_EQ(layerNames(send({{"op", "state"}})), std::vector<std::string>{"src"});
    const fs::path bundle = folder / "p.kestrow";
    ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
    std::size_t runs = doneRuns();
    gcOn("src", language);
    ASSERT_EQ(doneRuns(), ++runs);
    const std::string said = wording("datakit.sourceidentity.has_changed_since_it_was_added.4b7e2c",
                                     {{"file", "src.gpkg"}, {"layer", "src"}}, language);
    int step = 0;
    // Every read of the layer: whether each wrote or ended "Done", and what
    // each said.
    const auto readAll = [&](bool expectChanged) {
      SCOPED_TRACE(expectChanged ? "its own table edited" : "another table changed");
      const std::string id = layerID(send({{"op", "state"}}), "src");
      const fs::path out = folder / "out" / std::to_string(++step);
      fs::create_directories(out);
      const Reply table = send({{"op", "layer_table"}, {"layer", id}});
      const Reply tableExport = send({{"op", "table_export"}, {"path", (out / "table.csv").string()}});
      send({{"op", "page"}, {"page", 0}});
      const Reply drawn = send({{"op", "layer_draw"}, {"layer", id}});
      const Reply exported =
          send({{"op", "layer_export"}, {"layer", id}, {"format", "csv"}, {"path", (out / "layer.csv").string()}});
      const std::size_t before = doneRuns();
      const Reply run = gcOn("src", language);
      EXPECT_EQ(says(table, said), expectChanged) << table.dump().substr(0, 600);
      EXPECT_EQ(alerts(table).empty(), !expectChanged);
      EXPECT_EQ(fs::exists(out / "table.csv"), !expectChanged) << tableExport.dump().substr(0, 600);
      EXPECT_EQ(drawn.contains("changed"), expectChanged) << drawn.dump().substr(0, 600);
      EXPECT_FALSE(drawn.contains("missing"));
      EXPECT_EQ(fs::exists(out / "layer.csv"), !expectChanged) << exported.dump().substr(0, 600);
      EXPECT_EQ(says(exported, said), expectChanged);
      EXPECT_EQ(doneRuns(), before + (expectChanged ? 0 : 1)) << run.dump().substr(0, 600);
      if (expectChanged) {
        EXPECT_TRUE(says(run, said)) << run.dump().substr(0, 600);
      }
      const Reply reopened = send({{"op", "open_project"}, {"path", bundle.string()}});
      const std::vector<std::string> names = layerNames(reopened);
      EXPECT_NE(std::find(names.begin(), names.end(), "src"), names.end());
      EXPECT_EQ(!runsOnChangedData(reopened, language).empty(), expectChanged)
          << reopened.dump().substr(0, 800);
      if (!expectChanged) {
        EXPECT_TRUE(alerts(reopened).empty()) << reopened.dump().substr(0, 800);
      }
      send({{"op", "set_language"}, {"lang", language}});
    };
    for (const std::string sql : {"UPDATE other SET zinc = zinc * 1000", "DELLAYER:other"}) {
      SCOPED_TRACE(sql);
      mustRun({"/usr/bin/ogrinfo", "-q", gpkg.string(), "-sql", sql});
      readAll(false);
    }
    // Through SQLite, as another program writes them: the standard table of
    // column titles made, empty, then given another table's row, and the
    // count GDAL caches beside the rows left stale. None is the layer's.
    for (const std::string sql :
         {"CREATE TABLE gpkg_data_columns (table_name TEXT NOT NULL, column_name TEXT NOT NULL, name TEXT, "
          "title TEXT, description TEXT, mime_type TEXT, constraint_name TEXT)",
          "INSERT INTO gpkg_data_columns (table_name, column_name, title) VALUES ('other', 'zinc', 'Zinc')",
          "UPDATE gpkg_ogr_contents SET feature_count = 7 WHERE table_name = 'src'",
          "UPDATE gpkg_ogr_contents SET feature_count = 1000 WHERE table_name = 'src'"}) {
      SCOPED_TRACE(sql);
      mustRun({"/usr/bin/python3", "-c",
               "import sqlite3, sys\n"
               "db = sqlite3.connect(sys.argv[1]); db.execute(sys.argv[2]); db.commit()\n",
               gpkg.string(), sql});
      readAll(false);
    }

    // The project as an earlier version saved it: the layer held to the
    // whole file's bytes.
    const fs::path document = bundle / "project.json";
    const auto earlierForm = [&] {
      nlohmann::json project = readJSON(document);
      const ProgramRun sum = runProgram({"/usr/bin/sha256sum", gpkg.string()});
      EXPECT_EQ(sum.status, 0);
      project["layers"][0]["source"]["files"] = nlohmann::json::array(
          {{{"path", "src.gpkg"}, {"sha256", sum.out.substr(0, 64)}, {"bytes", fs::file_size(gpkg)}}});
      writeFile(document, project.dump(2));
    };
    earlierForm();
    Reply reopened = send({{"op", "open_project"}, {"path", bundle.string()}});
    EXPECT_TRUE(alerts(reopened).empty()) << reopened.dump().substr(0, 800);
    ASSERT_EQ(send({{"op", "save_project"}})["saved"], true);
    const nlohmann::json files = readJSON(document)["layers"][0]["source"]["files"];
    ASSERT_EQ(files.size(), 1u) << files.dump();
    EXPECT_EQ(files[0].value("path", ""), "src.gpkg/src");
    // Held to the whole file, another table's change is the file's, as it
    // was before.
    earlierForm();
    mustRun({"/usr/bin/python3", "-c",
             "import sqlite3, sys\n"
             "db = sqlite3.connect(sys.argv[1]); db.execute('CREATE TABLE notes (a)'); db.commit()\n",
             gpkg.string()});
    reopened = send({{"op", "open_project"}, {"path", bundle.string()}});
    EXPECT_EQ(alerts(reopened).size(), 1u) << reopened.dump().substr(0, 800);
    EXPECT_TRUE(says(reopened, "src.gpkg")) << reopened.dump().substr(0, 800);
    // Its table's own identity, which the change of the file left as it was.
    nlohmann::json project = readJSON(document);
    project["layers"][0]["source"]["files"] = files;
    writeFile(document, project.dump(2));
    reopened = send({{"op", "open_project"}, {"path", bundle.string()}});
    EXPECT_TRUE(alerts(reopened).empty()) << reopened.dump().substr(0, 800);
    send({{"op", "set_language"}, {"lang", language}});

    mustRun({"/usr/bin/ogrinfo", "-q", gpkg.string(), "-sql", "UPDATE src SET zinc = zinc * 1000"});
    readAll(true);
    send({{"op", "set_language"}, {"lang", "en"}});
  }
}

// A GeoTIFF's .aux.xml written after the add (nodata, offset and scale that
// GDAL applies to its cells): nothing is drawn and the drawing says so, Raster
// to grid makes nothing, and a reopen after a save says the sidecar changed.
TEST(KestrowSourceIdentityHostTest, ARastersSidecarWrittenAfterTheAddIsSaidChanged) {
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "new_project"}});
    const fs::path folder = testFolder("aux-" + language);
    const fs::path grid = folder / "data" / "elev.tif";
    fs::create_directories(grid.parent_path());
    writeGrid(grid);
    ASSERT_EQ(send({{"op", "add_data"}, {"paths", {grid.string()}}}).value("ok", false), true);
    const std::string id = layerID(send({{"op", "state"}}), "elev");
    const Reply before = send({{"op", "layer_draw"}, {"layer", id}});
    const fs::path bundle = folder / "p.kestrow";
    ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
    auxSidecar(grid);
    send({{"op", "set_language"}, {"lang", language}});
    const std::string said = wording("datakit.sourceidentity.put_beside_nothing_drawn_added.b02e47",
                                     {{"file", "elev.tif.aux.xml"}, {"layer", "elev"}}, language);

    const Reply drawn = send({{"op", "layer_draw"}, {"layer", id}});
    ASSERT_EQ(alerts(drawn).size(), 1u) << drawn.dump().substr(0, 400);
    EXPECT_EQ(alerts(drawn)[0].value("text", ""), said);
    EXPECT_TRUE(drawn["image"].is_null());
    EXPECT_EQ(drawn["extent"], before["extent"]);

    refusedGrid("elev", said);

    send({{"op", "new_project"}});
    const Reply reopened = send({{"op", "open_project"}, {"path", bundle.string()}});
    EXPECT_TRUE(says(reopened, "elev.tif.aux.xml")) << reopened.dump().substr(0, 800);
    send({{"op", "set_language"}, {"lang", "en"}});
  }
}

// A CSV edited at its size and time before the save: every reopen says it
// changed since the layer was added (the save keeps the bytes the layer was
// read from), never since the save. Deleted then, the save's alert is
// titled by that, and the drawing says it missing, not changed, with the
// features it still draws as read and no second alert.
TEST(KestrowSourceIdentityHostTest, AChangeBeforeASaveIsSaidSinceTheLayerWasAddedAndEachAlertFitsItsCase) {
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "new_project"}});
    const fs::path folder = testFolder("before-save-" + language);
    const fs::path file = folder / "data" / "src.csv";
    fs::create_directories(file.parent_path());
    fs::copy_file(kMeuse, file, fs::copy_options::overwrite_existing);
    add(Format::csv, file);
    send({{"op", "set_language"}, {"lang", language}});
    atItsSizeAndTime(file, [&] { editedDigit(file, readText(file).find('\n')); });
    const fs::path bundle = folder / "p.kestrow";
    const Reply saved = send({{"op", "save_project_as"}, {"path", bundle.string()}});
    ASSERT_EQ(alerts(saved).size(), 1u) << saved.dump().substr(0, 800);
    EXPECT_EQ(alerts(saved)[0]["title"], ofOne("kestrowbridge.appproject.saved_with_layers_whose_files.3c90b2", language));
    const std::string sinceAdded = wording("datakit.sourceidentity.since_added_not_what_it_held.7b52e9",
                                           {{"file", "src.csv"}, {"layer", "src"}}, language);
    const std::string sinceSaved = language == "en" ? "since the project was saved" : "自项目保存以来";
    for (int reopen = 0; reopen < 2; ++reopen) {
      SCOPED_TRACE(reopen);
      send({{"op", "new_project"}});
      const Reply opened = send({{"op", "open_project"}, {"path", bundle.string()}});
      const std::vector<Reply> told = alerts(opened);
      ASSERT_EQ(told.size(), 1u) << opened.dump().substr(0, 800);
      EXPECT_EQ(told[0]["title"], ofOne("kestrowbridge.appproject.layers_files_changed_since_added.58c0e4", language));
      EXPECT_EQ(told[0]["text"], sinceAdded);
      EXPECT_FALSE(says(opened, sinceSaved)) << opened.dump().substr(0, 800);
      const Reply again = send({{"op", "save_project"}});
      EXPECT_FALSE(says(again, sinceSaved)) << again.dump().substr(0, 800);
    }

    fs::remove(file);
    const Reply savedMissing = send({{"op", "save_project"}});
    ASSERT_EQ(alerts(savedMissing).size(), 1u) << savedMissing.dump().substr(0, 800);
    EXPECT_EQ(alerts(savedMissing)[0]["title"],
              ofOne("kestrowbridge.appproject.saved_with_layers_whose_files_are_missing.6c3e1b", language));
    // The drawing after says it as its features show it, with no second
    // alert for the one deletion.
    const Reply drawn = send({{"op", "layer_draw"}, {"layer", layerID(send({{"op", "state"}}), "src")}});
    EXPECT_FALSE(drawn.contains("changed")) << drawn.dump().substr(0, 400);
    EXPECT_EQ(drawn.value("missing", ""), wording("datakit.sourceidentity.not_found_drawn_as_read.bc8f7a",
                                                  {{"path", "src.csv"}, {"layer", "src"}}, language))
        << drawn.dump().substr(0, 400);
    EXPECT_TRUE(alerts(drawn).empty()) << drawn.dump().substr(0, 400);
    send({{"op", "set_language"}, {"lang", "en"}});
  }
}

// A raster rewritten in place with the same grid and its values times 1000:
// neither Raster to grid nor an export of the layer reads the new values.
TEST(KestrowSourceIdentityHostTest, ARasterRewrittenInPlaceIsNeitherGriddedNorExported) {
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "new_project"}});
    send({{"op", "set_language"}, {"lang", language}});
    const fs::path folder = testFolder("raster-" + language);
    const fs::path grid = folder / "elev.tif";
    writeGrid(grid);
    const Reply added = send({{"op", "add_data"}, {"paths", {grid.string()}}});
    ASSERT_EQ(added.value("ok", false), true) << added.dump().substr(0, 800);
    rewriteGrid(grid);
    const std::string rewritten = readText(grid);
    const std::string said = wording("datakit.sourceidentity.since_added_nothing_drawn_added.d6c038",
                                     {{"file", "elev.tif"}, {"layer", "elev"}}, language);

    refusedGrid("elev", said);

    const fs::path out = folder / "copy.tif";
    const Reply exported = send({{"op", "layer_export"}, {"layer", layerID(send({{"op", "state"}}), "elev")},
                                 {"format", "geotiff"}, {"path", out.string()}});
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(says(exported, said)) << exported.dump().substr(0, 800);
    EXPECT_EQ(readText(grid), rewritten);
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A GeoPackage another program holds locked (an exclusive transaction open)
// is said to be in use, in the session's language, never damaged; once the
// lock is gone it adds.
TEST(KestrowSourceIdentityHostTest, AGeoPackageHeldLockedIsInUseNotDamaged) {
  send({{"op", "new_project"}});
  const fs::path folder = testFolder("locked");
  const fs::path file = folder / "held.gpkg";
  written(Format::geopackage, kMeuse, file);
  Reply refused;
  {
    const LockHolder lock(file, folder);
    send({{"op", "set_language"}, {"lang", "zh-Hans"}});
    refused = send({{"op", "add_data"}, {"paths", {file.string()}}});
    send({{"op", "set_language"}, {"lang", "en"}});
  }
  const std::string said = wording("datakit.dataerror.is_in_use_by_another_program.5c1e8a", {{"name", "held.gpkg"}}, "zh-Hans");
  EXPECT_TRUE(says(refused, said)) << refused.dump().substr(0, 1500);
  EXPECT_FALSE(says(refused, wording("datakit.gdalenv.is_a_file_but_damaged.8b31f4", {{"lastPathComponent", "held.gpkg"}, {"format", "GeoPackage"}, {"aFormat", "a GeoPackage"}}, "zh-Hans")));
  add(Format::geopackage, file);
  EXPECT_EQ(layerNames(send({{"op", "state"}})), std::vector<std::string>{"held"});
}

// A project of six layers of one GeoPackage another program holds locked
// reopens waiting for the lock once, not once per layer: a fresh command-line
// host opens it well within its deadline, each layer said to be in use.
TEST(KestrowSourceIdentityHostTest, AReopenWaitsForALockedFileOnceNotPerLayer) {
  send({{"op", "new_project"}});
  const fs::path folder = testFolder("locked-six");
  const fs::path file = folder / "six.gpkg";
  for (int i = 0; i < 6; ++i) {
    std::vector<std::string> args{"/usr/bin/ogr2ogr", "-q", "-f", "GPKG", "-a_srs", "EPSG:28992", "-oo",
                                  "X_POSSIBLE_NAMES=x", "-oo", "Y_POSSIBLE_NAMES=y", "-oo", "AUTODETECT_TYPE=YES",
                                  "-nln", "l" + std::to_string(i), file.string(), kMeuse};
    if (i > 0) args.insert(args.begin() + 2, "-update");
    mustRun(args);
  }
  send({{"op", "add_data"}, {"paths", {file.string()}}});
  send({{"op", "add_items"}, {"path", file.string()}, {"chosen", {0, 1, 2, 3, 4, 5}}});
  ASSERT_EQ(layerNames(send({{"op", "add_done"}})).size(), 6u);
  const fs::path bundle = folder / "six.kestrow";
  ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
  send({{"op", "new_project"}});
  ProgramRun run;
  {
    const LockHolder lock(file, testFolder("locked-six/lock"));
    run = runProgram({"/usr/bin/timeout", "20", KESTROW_CLI, "--lib", KESTROW_BRIDGE_LIBRARY},
                     Reply({{"op", "open_project"}, {"path", bundle.string()}}).dump() + "\n");
  }
  EXPECT_EQ(run.status, 0) << "124: past the deadline";
  const std::string inUse = wording("datakit.dataerror.is_in_use_by_another_program.5c1e8a", {{"name", "six.gpkg"}}, "en");
  std::size_t said = 0;
  for (std::size_t at = run.out.find(Reply(inUse).dump().substr(1, 20)); at != std::string::npos;
       at = run.out.find(Reply(inUse).dump().substr(1, 20), at + 1))
    ++said;
  EXPECT_EQ(said, 6u) << run.out.substr(0, 3000);
}

// A GeoPackage of the layers "a" and "b" changed between its chooser and
// the add: "a" dropped, half of "b"'s rows deleted. Choosing "a" says it is
// gone, in the session's language, and never adds another layer in its
// place; "b" is added with the rows it holds now, its new count said, and a
// run on it reads it as added.
TEST(KestrowSourceIdentityHostTest, ALayerDroppedAfterTheChooserIsSaidAndAChangedOneIsAddedAsItIsNow) {
  struct Case {
    std::string name;
    std::vector<std::int64_t> chosen;  // of the chooser's "a", "b"
    std::vector<std::string> added;
    int kept = 78;  // of "b"'s 155 rows
  };
  const std::vector<Case> cases{{"both chosen", {0, 1}, {"b"}},
                                {"the dropped one alone", {0}, {}},
                                {"both chosen, one row of b left", {0, 1}, {"b"}, 1}};
  int made = 0;
  for (const std::string language : {"en", "zh-Hans"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(language + ": " + c.name);
      send({{"op", "new_project"}});
      send({{"op", "set_language"}, {"lang", language}});
      const fs::path file = testFolder("chosen/" + std::to_string(++made)) / "two.gpkg";
      for (const std::string layer : {"a", "b"}) {
        std::vector<std::string> args{"/usr/bin/ogr2ogr", "-q", "-f", "GPKG", "-a_srs", "EPSG:28992", "-oo",
                                      "X_POSSIBLE_NAMES=x", "-oo", "Y_POSSIBLE_NAMES=y", "-oo", "AUTODETECT_TYPE=YES",
                                      "-nln", layer, file.string(), kMeuse};
        if (layer == "b") args.insert(args.begin() + 2, "-update");
        mustRun(args);
      }
      const Reply planned = send({{"op", "add_data"}, {"paths", {file.string()}}});
      ASSERT_EQ(planned["plan"].size(), 1u) << planned.dump().substr(0, 800);
      ASSERT_EQ(planned["plan"][0]["layers"]["items"], Reply({"a  (155)", "b  (155)"}));
      mustRun({"/usr/bin/ogrinfo", "-q", file.string(), "-sql", "DELLAYER:a"});
      mustRun({"/usr/bin/ogrinfo", "-q", file.string(), "-sql", "DELETE FROM b WHERE fid > " + std::to_string(c.kept)});

      // The answer tells it at once, and the import's end does not again.
      const Reply answered = send({{"op", "add_items"}, {"path", file.string()}, {"chosen", c.chosen}});
      EXPECT_EQ(answered["ok"], true);
      const Reply done = send({{"op", "add_done"}});
      EXPECT_TRUE(alerts(done).empty()) << done["effects"].dump();
      const std::string gone = wording("morvex.importer.is_no_longer_in_it_was.b4e9d2",
                                       {{"layer", "a"}, {"lastPathComponent", "two.gpkg"}}, language);
      // "b", added with the rows it holds now, says its count moved.
      std::vector<std::string> expected{gone};
      if (!c.added.empty()) {
        const char* key = c.kept == 1 ? "morvex.importer.now_holds_one_row_not_the.3e6c07"
                                      : "morvex.importer.now_holds_rows_not_the.8f3a61";
        expected.push_back(wording(key,
                                   {{"layer", "b"}, {"lastPathComponent", "two.gpkg"},
                                    {"count", std::to_string(c.kept)}, {"listed", "155"}},
                                   language));
        if (language == "en") {
          EXPECT_NE(expected.back().find(c.kept == 1 ? "now holds 1 row," : "now holds 78 rows,"), std::string::npos);
        }
      }
      std::vector<std::string> told;
      for (const Reply& a : alerts(answered)) told.push_back(a.value("text", ""));
      EXPECT_EQ(told, expected) << answered.dump();
      EXPECT_EQ(layerNames(done), c.added);
      if (c.added.empty()) continue;
      EXPECT_EQ(send({{"op", "layer_draw"}, {"layer", layerID(done, "b")}})["features"].size(), static_cast<std::size_t>(c.kept));
      if (c.kept == 1) continue;
      const std::size_t before = doneRuns();
      gcOn("b", language);
      EXPECT_EQ(doneRuns(), before + 1) << "the layer is the file as it was added";
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// No command reloads a layer from its file: every message that a file has
// changed since its layer was added tells the user how to reload it (remove
// the layer, add the file again), in both languages.
TEST(KestrowSourceIdentityHostTest, EveryChangedFileMessageSaysHowToReload) {
  using Arguments = std::vector<std::pair<std::string, std::string>>;
  const std::vector<std::pair<std::string, Arguments>> said{
      {"datakit.sourceidentity.has_changed_since_it_was_added.4b7e2c", {{"file", "f"}, {"layer", "l"}}},
      {"datakit.sourceidentity.since_added_not_the_runs_data.c41d7a", {{"file", "f"}, {"layer", "l"}}},
      {"datakit.sourceidentity.since_added_not_what_it_held.7b52e9", {{"file", "f"}, {"layer", "l"}}},
      {"datakit.sourceidentity.put_beside_since_it_was_added.8e41b2", {{"file", "f"}, {"layer", "l"}}},
      {"datakit.sourceidentity.put_beside_not_the_runs_data.2a7c93", {{"file", "f"}, {"layer", "l"}}},
      {"datakit.sourceidentity.put_beside_not_what_it_held.5d90e4", {{"file", "f"}, {"layer", "l"}}},
      // Of a reopened layer of features whose files moved from what the
      // opening read.
      {"datakit.sourceidentity.changed_since_opened.d99ea9", {{"file", "f"}, {"layer", "l"}}},
      {"datakit.sourceidentity.put_beside_since_opened.92129a", {{"file", "f"}, {"layer", "l"}}},
      {"datakit.sourceidentity.files_differ_since_opened.38153f", {{"files", "f"}, {"layer", "l"}}},
      // Of a raster, drawn from its file, which shows nothing until reloaded.
      {"datakit.sourceidentity.since_added_nothing_drawn_runs.91b4d6", {{"file", "f"}, {"layer", "l"}}},
      {"datakit.sourceidentity.since_added_nothing_drawn_added.d6c038", {{"file", "f"}, {"layer", "l"}}},
      {"datakit.sourceidentity.put_beside_nothing_drawn_runs.3c6a90", {{"file", "f"}, {"layer", "l"}}},
      {"datakit.sourceidentity.put_beside_nothing_drawn_added.b02e47", {{"file", "f"}, {"layer", "l"}}},
      {"datakit.sourceidentity.files_differ_nothing_drawn_runs.e7d215", {{"files", "f"}, {"layer", "l"}}},
      {"datakit.sourceidentity.files_differ_nothing_drawn_added.4a93fb", {{"files", "f"}, {"layer", "l"}}},
      {"datakit.sourceidentity.not_the_file_read_nothing_drawn.5f81c2", {{"file", "f"}, {"layer", "l"}, {"read", "g"}}},
      {"datakit.datasource.has_changed_since_its_layer.5e2d18", {{"file", "f"}, {"layer", "l"}, {"read", "1"}, {"had", "2"}}},
      {"kestrowbridge.appproject.these_files_have_changed_since.6a0d93", {}}};
  for (const auto& [key, arguments] : said) {
    SCOPED_TRACE(key);
    const std::string english = wording(key, arguments, "en");
    EXPECT_TRUE(english.find("(remove the layer and add the file again)") != std::string::npos ||
                english.find("(remove them and add the files again)") != std::string::npos)
        << english;
    const std::string chinese = wording(key, arguments, "zh-Hans");
    EXPECT_TRUE(chinese.find("重新加载") != std::string::npos && chinese.find("移除") != std::string::npos) << chinese;
  }
}

// A saved project whose layer's file then changed (a GeoJSON edited at its
// size with its time put back, a shapefile's .cpg changed): a save says the
// file changed, the reopen says it in the session's language and keeps the
// layer held to the saved bytes, so an export of it writes nothing.
TEST(KestrowSourceIdentityHostTest, AFileChangedAfterASaveIsSaidBySaveAndReopen) {
  struct Case {
    std::string extension;
    std::string language;
  };
  for (const Case& c : {Case{".geojson", "en"}, Case{".geojson", "zh-Hans"}, Case{".shp", "zh-Hans"}, Case{".shp", "en"}}) {
    SCOPED_TRACE(c.extension + " " + c.language);
    send({{"op", "new_project"}});
    const fs::path folder = testFolder("saved-changed" + c.extension + "-" + c.language);
    const fs::path file = folder / ("src" + c.extension);
    if (c.extension == ".shp") {
      written(Format::shapefile, kMeuse, file);
    } else {
      writtenGeoJSON(file);
    }
    add(Format::shapefile, file);
    ASSERT_EQ(layerNames(send({{"op", "state"}})), std::vector<std::string>{"src"});
    const fs::path bundle = folder / "saved.kestrow";
    const Reply first = send({{"op", "save_project_as"}, {"path", bundle.string()}});
    ASSERT_EQ(first["saved"], true);
    ASSERT_TRUE(alerts(first).empty()) << first["effects"].dump();
    if (c.extension == ".shp") {
      writeFile(fs::path(file).replace_extension(".cpg"), "CP1252");
    } else {
      atItsSizeAndTime(file, [&] { editedDigit(file, readText(file).find("\"features\"")); });
    }
    send({{"op", "set_language"}, {"lang", c.language}});
    // The member file that changed is named: the .cpg, not the .shp.
    const std::string named = c.extension == ".shp" ? "src.cpg" : file.filename().string();
    // The .cpg was not there: it is said as put beside the files.
    const bool added = c.extension == ".shp";
    const std::string said = wording(added ? "datakit.sourceidentity.put_beside_since_it_was_added.8e41b2"
                                           : "datakit.sourceidentity.has_changed_since_it_was_added.4b7e2c",
                                     {{"file", named}, {"layer", "src"}}, c.language);

    const Reply saved = send({{"op", "save_project"}});
    EXPECT_EQ(saved["saved"], true);
    ASSERT_EQ(alerts(saved).size(), 1u) << saved.dump().substr(0, 800);
    EXPECT_EQ(alerts(saved)[0]["title"], ofOne("kestrowbridge.appproject.saved_with_layers_whose_files.3c90b2", c.language));
    EXPECT_EQ(alerts(saved)[0]["text"], said);

    // Reopened, the layer shows what the file holds now: the reopen and every
    // later refusal say so, never that it shows other data than the file's.
    // The project holds no run: none is spoken of.
    const std::string sinceSaved = wording(added ? "datakit.sourceidentity.put_beside_not_what_it_held.5d90e4"
                                                 : "datakit.sourceidentity.since_added_not_what_it_held.7b52e9",
                                           {{"file", named}, {"layer", "src"}}, c.language);
    send({{"op", "new_project"}});
    const Reply opened = send({{"op", "open_project"}, {"path", bundle.string()}});
    bool told = false;
    for (const Reply& a : alerts(opened)) {
      told = told || (a["title"] == ofOne("kestrowbridge.appproject.layers_files_changed_since_added.58c0e4", c.language) &&
                      a["text"] == sinceSaved);
    }
    EXPECT_TRUE(told) << opened["effects"].dump();
    EXPECT_FALSE(says(opened, said)) << opened["effects"].dump();
    ASSERT_EQ(layerNames(opened), std::vector<std::string>{"src"});
    const fs::path out = folder / "copy.gpkg";
    const Reply exported = send({{"op", "layer_export"}, {"layer", layerID(send({{"op", "state"}}), "src")},
                                 {"format", "geopackage"}, {"path", out.string()}});
    EXPECT_TRUE(says(exported, sinceSaved)) << exported.dump().substr(0, 800);
    EXPECT_FALSE(says(exported, said)) << exported.dump().substr(0, 800);
    // Read again for another system from the files as the opening read
    // them, which the layer shows: taken, and the change the reopen said is
    // not alerted again; an export after it is still refused.
    const Reply moved = send({{"op", "display_crs"}, {"crs", "EPSG:4326"}});
    EXPECT_FALSE(says(moved, said)) << moved["effects"].dump();
    EXPECT_FALSE(says(moved, sinceSaved)) << moved["effects"].dump();
    const Reply exportedAfter = send({{"op", "layer_export"}, {"layer", layerID(send({{"op", "state"}}), "src")},
                                      {"format", "geopackage"}, {"path", out.string()}});
    EXPECT_TRUE(says(exportedAfter, sinceSaved)) << exportedAfter.dump().substr(0, 800);
    send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
    EXPECT_FALSE(fs::exists(out));
    send({{"op", "set_language"}, {"lang", "en"}});
  }
}

// The smaller reads after a change, each said as what happened to the file,
// in the session's language: an export of a deleted file says it is not
// found, not changed; a lock held at an export advises trying again, never
// adding a layer already there; the table of an edited file says it
// changed; a reopened project's history marks the done run computed from
// the data as it was.
TEST(KestrowSourceIdentityHostTest, EachReadAfterAChangeSaysWhatHappenedToTheFile) {
  enum class Kind { deletedBeforeExport, lockedAtExport, tableAfterAnEdit, historyAfterAnEdit };
  struct Case {
    std::string name;
    Kind kind;
    std::string language;
  };
  const std::vector<Case> cases{{"a deleted file exported", Kind::deletedBeforeExport, "zh-Hans"},
                                {"a locked file exported", Kind::lockedAtExport, "en"},
                                {"the table of an edited file", Kind::tableAfterAnEdit, "zh-Hans"},
                                {"the history of a reopened project", Kind::historyAfterAnEdit, "en"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + c.language);
    const bool geopackage = c.kind == Kind::lockedAtExport;
    const Format format = geopackage ? Format::geopackage : Format::csv;
    send({{"op", "new_project"}});
    const std::string at = "smaller/" + std::to_string(static_cast<int>(c.kind));
    const fs::path folder = testFolder(at);
    const fs::path file = folder / (std::string("src") + extension(format));
    written(format, kMeuse, file);
    add(format, file);
    const fs::path bundle = folder / "saved.kestrow";
    if (c.kind == Kind::historyAfterAnEdit) {
      ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
      const std::size_t before = doneRuns();
      gcOn("src", "en");
      ASSERT_EQ(doneRuns(), before + 1);
    }
    if (c.kind == Kind::deletedBeforeExport) fs::remove(file);
    if (c.kind == Kind::tableAfterAnEdit || c.kind == Kind::historyAfterAnEdit) {
      change(format, Change::valuesTimes1000, file, folder / "scratch");
    }
    std::optional<LockHolder> lock;
    if (geopackage) lock.emplace(file, testFolder(at + "/lock"));
    send({{"op", "set_language"}, {"lang", c.language}});
    const std::string changed = wording("datakit.sourceidentity.has_changed_since_it_was_added.4b7e2c",
                                        {{"file", file.filename().string()}, {"layer", "src"}}, c.language);
    switch (c.kind) {
      case Kind::deletedBeforeExport:
      case Kind::lockedAtExport: {
        const fs::path out = testFolder(at + "/out") / "copy.geojson";
        const Reply exported = send({{"op", "layer_export"}, {"layer", layerID(send({{"op", "state"}}), "src")},
                                     {"format", "geojson"}, {"path", out.string()}});
        lock.reset();
        EXPECT_FALSE(says(exported, changed)) << exported["effects"].dump();
        if (c.kind == Kind::deletedBeforeExport) {
          EXPECT_TRUE(saysNotFound(exported, file, c.language)) << exported["effects"].dump();
          EXPECT_FALSE(fs::exists(out));
        } else {
          const std::string inUse = wording("datakit.dataerror.is_in_use_by_another_program.5c1e8a",
                                            {{"name", file.filename().string()}}, c.language);
          EXPECT_TRUE(fs::exists(out) || says(exported, inUse)) << exported["effects"].dump();
          for (const std::string language : {"en", "zh-Hans"}) {
            const std::string advice =
                wording("datakit.dataerror.is_in_use_by_another_program.5c1e8a", {{"name", "x"}}, language);
            EXPECT_EQ(advice.find(language == "en" ? "add it again" : "再次添加"), std::string::npos) << advice;
          }
        }
        break;
      }
      case Kind::tableAfterAnEdit: {
        send({{"op", "page"}, {"page", 2}});
        const Reply table = send({{"op", "table_layer"}, {"index", 0}});
        EXPECT_EQ(table["table"].value("changed", ""), changed) << table["table"].dump().substr(0, 800);
        send({{"op", "page"}, {"page", 0}});
        break;
      }
      case Kind::historyAfterAnEdit: {
        const Reply opened = send({{"op", "open_project"}, {"path", bundle.string()}});
        std::vector<std::string> titles;
        for (const Reply& group : opened["history"]) {
          for (const Reply& run : group["runs"]) {
            if (run.value("changedData", false)) titles.push_back(run.value("title", ""));
          }
        }
        ASSERT_EQ(titles.size(), 1u) << opened["history"].dump() << opened["effects"].dump();
        EXPECT_EQ(titles[0].rfind("\u26A0 ", 0), 0u) << titles[0];
        break;
      }
    }
    send({{"op", "set_language"}, {"lang", "en"}});
  }
}

// A project reopened after a change of its layer's files says what is true
// of them, in the session's language: a shapefile's .dbf replaced alone by a
// sound one of fewer rows has changed (project.json holds its hash), the
// .dbf named, never is damaged; a shapefile deleted from a folder layer is
// not found, by its export and by the reopen, which adds no table without
// shapes from the .dbf left; a missing file's text tells how to mend it.
// Another layer's shapefile deleted from the folder is no change of this
// one: it exports and reopens.
TEST(KestrowSourceIdentityHostTest, AReopenAfterAChangeSaysWhatIsTrueOfTheFiles) {
  enum class Kind { dbfReplaced, shpDeletedFromAFolder, siblingDeletedFromAFolder, shpDeleted, dbfReplacedInAZip };
  struct Case {
    Kind kind;
    std::string language;
  };
  for (const Case& c : {Case{Kind::siblingDeletedFromAFolder, "en"}, Case{Kind::dbfReplaced, "en"},
                        Case{Kind::dbfReplaced, "zh-Hans"}, Case{Kind::shpDeletedFromAFolder, "zh-Hans"},
                        Case{Kind::shpDeletedFromAFolder, "en"}, Case{Kind::siblingDeletedFromAFolder, "zh-Hans"},
                        Case{Kind::shpDeleted, "en"}, Case{Kind::shpDeleted, "zh-Hans"},
                        Case{Kind::dbfReplacedInAZip, "en"}, Case{Kind::dbfReplacedInAZip, "zh-Hans"}}) {
    const bool zipped = c.kind == Kind::dbfReplacedInAZip;
    const bool dbf = c.kind == Kind::dbfReplaced || zipped;
    const bool sibling = c.kind == Kind::siblingDeletedFromAFolder;
    const bool plain = c.kind == Kind::shpDeleted;
    SCOPED_TRACE(std::string(dbf ? ".dbf replaced " : sibling ? "another .shp deleted " : ".shp deleted ") +
                 (plain ? "from a file layer " : "") + c.language);
    send({{"op", "new_project"}});
    const fs::path folder =
        testFolder(std::string("reopen-") + (zipped ? "zip-" : dbf ? "dbf-" : sibling ? "sibling-" : plain ? "plain-" : "shp-") +
                   c.language);
    const fs::path shapes = folder / "shapes";
    fs::create_directories(shapes);
    const fs::path file = shapes / "src.shp";
    written(Format::shapefile, kMeuse, file);
    if (sibling) written(Format::shapefile, kMeuse, shapes / "zz.shp");
    const fs::path archive = shapes / "src.zip";
    const auto zipUp = [&] {
      fs::remove(archive);
      mustRun({"/usr/bin/zip", "-q", "-j", archive.string(), file.string(), fs::path(file).replace_extension(".shx").string(),
               fs::path(file).replace_extension(".dbf").string()});
    };
    if (zipped) zipUp();
    add(Format::shapefile, zipped ? archive : dbf || plain ? file : shapes);
    ASSERT_EQ(layerNames(send({{"op", "state"}})).size(), 1u);
    const std::string layer = layerNames(send({{"op", "state"}}))[0];
    const fs::path bundle = folder / "saved.kestrow";
    const Reply savedAs = send({{"op", "save_project_as"}, {"path", bundle.string()}});
    ASSERT_EQ(savedAs["saved"], true) << savedAs.dump().substr(0, 1500);
    if (sibling) {
      const fs::path other = shapes / ((layer == "src" ? "zz" : "src") + std::string(".shp"));
      fs::remove(other);
      send({{"op", "set_language"}, {"lang", c.language}});
      const fs::path out = folder / "copy.geojson";
      const Reply exported = send({{"op", "layer_export"}, {"layer", layerID(send({{"op", "state"}}), layer)},
                                   {"format", "geojson"}, {"path", out.string()}});
      EXPECT_TRUE(fs::exists(out)) << exported["effects"].dump();
      EXPECT_FALSE(saysNotFound(exported, other, c.language)) << exported["effects"].dump();
      send({{"op", "new_project"}});
      const Reply opened = send({{"op", "open_project"}, {"path", bundle.string()}});
      EXPECT_EQ(layerNames(opened), std::vector<std::string>{layer}) << opened["effects"].dump();
      EXPECT_FALSE(saysNotFound(opened, other, c.language)) << opened["effects"].dump();
      send({{"op", "set_language"}, {"lang", "en"}});
      continue;
    }
    const auto before = bytesOf(shapes);
    if (dbf) {
      // Another program's sound .dbf of 20 rows for the 155 shapes.
      const fs::path csv = folder / "scratch" / "first20.csv";
      fs::create_directories(csv.parent_path());
      editedCSV(csv, 1, 20);
      written(Format::shapefile, csv, folder / "scratch" / "src.shp");
      fs::copy_file(folder / "scratch" / "src.dbf", shapes / "src.dbf", fs::copy_options::overwrite_existing);
      if (zipped) zipUp();
    } else {
      fs::remove(file);
    }
    send({{"op", "set_language"}, {"lang", c.language}});
    if (!dbf) {
      const fs::path out = folder / "copy.geojson";
      const Reply exported = send({{"op", "layer_export"}, {"layer", layerID(send({{"op", "state"}}), layer)},
                                   {"format", "geojson"}, {"path", out.string()}});
      EXPECT_TRUE(saysNotFound(exported, file, c.language)) << exported["effects"].dump();
      EXPECT_FALSE(fs::exists(out));
    }
    send({{"op", "new_project"}});
    const Reply opened = send({{"op", "open_project"}, {"path", bundle.string()}});
    if (dbf) {
      EXPECT_TRUE(says(opened, wording("kestrowbridge.appproject.since_added_cannot_be_read_now.2d9f63",
                                       {{"file", zipped ? "src.zip" : "src.dbf"}, {"layer", layer}}, c.language)))
          << opened["effects"].dump();
      EXPECT_FALSE(says(opened, c.language == "en" ? "damaged" : "损坏")) << opened["effects"].dump();
    } else {
      EXPECT_TRUE(saysNotFound(opened, file, c.language)) << opened["effects"].dump();
      // Under the heading of files missing, not of files that are there:
      // the archive's layer is read from one file, the shapefile's from
      // several.
      const std::vector<std::string> missing = oneLayersHeadings(false, c.language);
      EXPECT_TRUE(says(opened, missing[zipped ? 0 : 1])) << opened["effects"].dump();
      for (const std::string& there : oneLayersHeadings(true, c.language))
        EXPECT_FALSE(says(opened, there)) << opened["effects"].dump();
    }
    EXPECT_TRUE(layerNames(opened).empty()) << opened["layers"].dump();
    const std::string advice = wording("datakit.sourceidentity.file_not_found_put_it_back.5c2e81", {{"path", "x"}}, c.language);
    // A file not found is not offered to be added from anywhere.
    EXPECT_EQ(advice.find(c.language == "en" ? "add the file" : "添加"), std::string::npos) << advice;
    if (!dbf) {
      EXPECT_EQ(bytesOf(shapes).size(), before.size() - 1);
    }
    send({{"op", "set_language"}, {"lang", "en"}});
  }
}

// Each kind of source a layer is added from (a file, a folder of
// shapefiles, a file geodatabase, a zipped shapefile), saved, with or
// without a run on it, then rewritten by another program with its first 20
// rows: the reopened layer is read from the files as they are then, which
// its alert says once, and a reload is said to be what lets them be
// computed and written from, never to show them anew. The layer's table
// shows those 20 rows, and still does, in the same words, once the files
// are rewritten again with 40. In either language.
TEST(KestrowSourceIdentityHostTest, AReopenedLayerOfChangedFilesSaysOnceThatItShowsThemAsOpened) {
  enum class Kind { file, folder, geodatabase, archive };
  struct Row {
    Kind kind;
    bool run;
    // One file or several differ: the sentence names the file or its files.
    bool several;
  };
  // The claim and the remedy, each said once, in the two languages.
  const auto claim = [](bool several, const std::string& language) {
    if (language == "en")
      return std::string(several ? "shows its files as they were when the project was opened"
                                 : "shows the file as it was when the project was opened");
    return std::string(several ? "\u8be5\u56fe\u5c42\u663e\u793a\u7684\u662f\u6253\u5f00\u9879\u76ee\u65f6\u8fd9\u4e9b\u6587\u4ef6\u7684\u5185\u5bb9"
                               : "\u8be5\u56fe\u5c42\u663e\u793a\u7684\u662f\u6253\u5f00\u9879\u76ee\u65f6\u8be5\u6587\u4ef6\u7684\u5185\u5bb9");
  };
  // Of a change since the opening: what the layer shows is the file as the
  // opening read it.
  const auto asOpened = [](bool several, const std::string& language) {
    if (language == "en")
      return std::string(several ? "which are its files as they were then" : "which are the file as it was then");
    return std::string(several ? "\uff08\u5373\u6253\u5f00\u9879\u76ee\u65f6\u8fd9\u4e9b\u6587\u4ef6\u7684\u5185\u5bb9\uff09"
                               : "\uff08\u5373\u6253\u5f00\u9879\u76ee\u65f6\u8be5\u6587\u4ef6\u7684\u5185\u5bb9\uff09");
  };
  const auto remedy = [](bool several, const std::string& language) {
    if (language == "en")
      return std::string("Reload it (remove the layer and add the file again) to compute and write from ") +
             (several ? "the files as they are now." : "the file as it is now.");
    return std::string(several ? "\u4ee5\u4fbf\u6309\u8fd9\u4e9b\u6587\u4ef6\u73b0\u5728\u7684\u5185\u5bb9\u8ba1\u7b97\u548c\u5199\u51fa\u3002"
                               : "\u4ee5\u4fbf\u6309\u8be5\u6587\u4ef6\u73b0\u5728\u7684\u5185\u5bb9\u8ba1\u7b97\u548c\u5199\u51fa\u3002");
  };
  const auto count = [](const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
  };
  const char* names[] = {"file", "folder", "geodatabase", "archive"};
  for (const Row& row : {Row{Kind::file, false, false}, Row{Kind::file, true, false}, Row{Kind::folder, false, true},
                         Row{Kind::geodatabase, false, true}, Row{Kind::geodatabase, true, true},
                         Row{Kind::archive, false, false}}) {
    for (const std::string language : {"en", "zh-Hans"}) {
      const std::string name = std::string(names[static_cast<int>(row.kind)]) + (row.run ? "-run-" : "-") + language;
      SCOPED_TRACE(name);
      const fs::path folder = testFolder("reopened-shows/" + name);
      const fs::path scratch = folder / "scratch";
      const fs::path shapes = folder / "shapes";
      fs::create_directories(scratch);
      fs::create_directories(shapes);
      const fs::path first20 = scratch / "first20.csv";
      editedCSV(first20, 1, 20);
      const fs::path archive = shapes / "src.zip";
      const auto zipped = [&](const fs::path& shp) {
        fs::remove(archive);
        mustRun({"/usr/bin/zip", "-q", "-j", archive.string(), shp.string(), fs::path(shp).replace_extension(".shx").string(),
                 fs::path(shp).replace_extension(".dbf").string(), fs::path(shp).replace_extension(".prj").string()});
      };
      // The source written from `csv`, as another program writes it.
      const auto source = [&](const fs::path& csv, const std::string& version) {
        switch (row.kind) {
          case Kind::file:
            fs::copy_file(csv, shapes / "src.csv", fs::copy_options::overwrite_existing);
            break;
          case Kind::folder:
          case Kind::archive: {
            const fs::path shp = scratch / version / "src.shp";
            fs::create_directories(shp.parent_path());
            written(Format::shapefile, csv, shp);
            if (row.kind == Kind::archive) {
              zipped(shp);
            } else {
              for (const char* ext : {".shp", ".shx", ".dbf", ".prj"})
                fs::copy_file(fs::path(shp).replace_extension(ext), (shapes / "src").replace_extension(ext),
                              fs::copy_options::overwrite_existing);
            }
            break;
          }
          case Kind::geodatabase: {
            const fs::path gdb = scratch / version / "src.gdb";
            fs::create_directories(gdb.parent_path());
            written(Format::fileGeodatabase, csv, gdb);
            fs::remove_all(shapes / "src.gdb");
            fs::copy(gdb, shapes / "src.gdb", fs::copy_options::recursive);
            break;
          }
        }
      };
      source(kMeuse, "added");
      // A folder of two shapefiles, so that the layer is chosen among them.
      if (row.kind == Kind::folder) written(Format::shapefile, kMeuse, shapes / "zz.shp");
      send({{"op", "set_language"}, {"lang", "en"}});
      send({{"op", "new_project"}});
      switch (row.kind) {
        case Kind::file: add(Format::csv, shapes / "src.csv"); break;
        case Kind::folder: ASSERT_NO_FATAL_FAILURE(addedFromFolder(shapes, "src")); break;
        case Kind::geodatabase: ASSERT_NO_FATAL_FAILURE(addedFromFolder(shapes / "src.gdb", "src")); break;
        case Kind::archive: add(Format::shapefile, archive); break;
      }
      ASSERT_EQ(layerNames(send({{"op", "state"}})), std::vector<std::string>{"src"});
      if (row.run) {
        const std::size_t before = doneRuns();
        gcOn("src", "en");
        ASSERT_EQ(doneRuns(), before + 1);
      }
      const fs::path bundle = folder / "p.kestrow";
      ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
      untilTheNextSecond();
      source(first20, "opened");
      const Reply opened = reopenedIn(bundle, language);
      const Reply alert = alertTitled(opened, "kestrowbridge.appproject.a_layers_files_changed_since_added.1ab96a", language);
      const std::string said = alert.value("text", "");
      ASSERT_FALSE(said.empty()) << opened["effects"].dump().substr(0, 2000);
      EXPECT_EQ(count(said, claim(row.several, language)), 1u) << said;
      EXPECT_TRUE(changeAlone(said, language).ends_with(remedy(row.several, language))) << said;
      // "now" once, in the remedy: never of what the layer shows.
      EXPECT_EQ(count(said, language == "en" ? " now" : "\u73b0\u5728"), 1u) << said;
      // What it says the layer shows is what the layer shows.
      const std::string id = layerID(opened, "src");
      Reply table = send({{"op", "layer_table"}, {"layer", id}});
      EXPECT_EQ(table["table"]["rowCount"], 20) << table["table"].dump().substr(0, 400);
      // Rewritten again, with 40 rows: the layer still shows the 20 rows of
      // the opening, as its words say of a change since the opening.
      send({{"op", "page"}, {"page", 0}});
      untilTheNextSecond();
      const fs::path first40 = scratch / "first40.csv";
      editedCSV(first40, 1, 40);
      source(first40, "again");
      table = send({{"op", "layer_table"}, {"layer", id}});
      EXPECT_EQ(table["table"]["rowCount"], 20) << table["table"].dump().substr(0, 400);
      const std::string again = table["table"].value("changed", "");
      EXPECT_EQ(count(again, asOpened(row.several, language)), 1u) << again;
      send({{"op", "page"}, {"page", 0}});
      send({{"op", "set_language"}, {"lang", "en"}});
      send({{"op", "new_project"}});
    }
  }
}

// A project saved with meuse's 155 rows whose file was rewritten with 20 of
// them before it was opened again: the reopened layer shows those 20 rows.
// The file then put back to the bytes the project saved held the layer to
// the saved record and was taken as unchanged: its table showed 20 rows
// without a word, its exports and a run went ahead on 155. It is a change
// of what the layer shows, said by every read: nothing is computed or
// written, and the drawing still shows the 20 rows.
TEST(KestrowSourceIdentityHostTest, AReopenedLayerWhoseFileIsPutBackToItsSavedBytesIsSaidChangedSinceTheOpening) {
  // Rewritten whole with 20 rows, or (the property's shrunk case) a
  // shapefile's .dbf alone with zinc × 1000.
  struct Row {
    Format format;
    bool dbfAlone;
  };
  for (const Row row : {Row{Format::csv, false}, Row{Format::shapefile, false}, Row{Format::geopackage, false},
                        Row{Format::shapefile, true}}) {
    const Format format = row.format;
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(testing::Message() << format << (row.dbfAlone ? " .dbf " : " ") << language);
      const std::string at =
          "put-back/" + std::string(extension(format)).substr(1) + (row.dbfAlone ? "-dbf-" : "-") + language;
      const fs::path folder = testFolder(at + "/data");
      const fs::path file = folder / (std::string("src") + extension(format));
      const fs::path out = testFolder(at + "/out");
      written(format, kMeuse, file);
      send({{"op", "set_language"}, {"lang", "en"}});
      send({{"op", "new_project"}});
      add(format, file);
      const fs::path bundle = testFolder(at + "/project") / "p.kestrow";
      ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
      const std::map<std::string, std::string> saved = bytesOf(folder);
      untilTheNextSecond();
      const std::size_t shown = row.dbfAlone ? 155 : 20;
      if (row.dbfAlone) {
        change(format, Change::valuesTimes1000, file, testFolder(at + "/scratch"));
      } else {
        const fs::path first20 = testFolder(at + "/scratch") / "first20.csv";
        editedCSV(first20, 1, 20);
        for (const auto& [name, bytes] : saved) fs::remove(folder / name);
        written(format, first20, file);
      }
      const Reply opened = reopenedIn(bundle, language);
      ASSERT_FALSE(alertTitled(opened, "kestrowbridge.appproject.a_layers_files_changed_since_added.1ab96a", language)
                       .empty())
          << opened["effects"].dump().substr(0, 1500);
      const std::string id = layerID(opened, "src");
      const Reply drawnAtOpening = send({{"op", "layer_draw"}, {"layer", id}});
      ASSERT_EQ(drawnAtOpening["features"].size(), shown);

      untilTheNextSecond();
      for (const auto& e : fs::directory_iterator(folder)) fs::remove_all(e.path());
      for (const auto& [name, bytes] : saved) writeFile(folder / name, bytes);
      ASSERT_EQ(bytesOf(folder), saved);
      // The one text of the files that differ from those the layer shows:
      // the CSV, the GeoPackage or the lone .dbf by its name, a shapefile
      // rewritten whole by the list its sentence holds.
      const auto isChangeSinceTheOpening = [&](const std::string& text) {
        if (format != Format::shapefile || row.dbfAlone)
          return text == wording("datakit.sourceidentity.changed_since_opened.d99ea9",
                                 {{"file", row.dbfAlone ? "src.dbf" : file.filename().string()}, {"layer", "src"}},
                                 language);
        const std::string sentence = wording("datakit.sourceidentity.files_differ_since_opened.38153f",
                                             {{"files", "\x01"}, {"layer", "src"}}, language);
        const std::string head = sentence.substr(0, sentence.find('\x01'));
        const std::string tail = sentence.substr(sentence.find('\x01') + 1);
        return text.starts_with(head) && text.ends_with(tail) &&
               text.find(wording("datakit.sourceidentity.file_rewritten.b4c93e", {{"file", "src.dbf"}}, language)) !=
                   std::string::npos;
      };
      const Reply table = send({{"op", "layer_table"}, {"layer", id}});
      const std::string said = table["table"].value("changed", "");
      ASSERT_TRUE(isChangeSinceTheOpening(said)) << table["table"].dump().substr(0, 800);
      EXPECT_EQ(table["table"]["rowCount"], shown);
      const auto saysIt = [&](const Reply& reply) { return says(reply, said); };
      const Reply tableExported = send({{"op", "table_export"}, {"path", (out / "table.csv").string()}});
      EXPECT_TRUE(saysIt(tableExported)) << tableExported["effects"].dump().substr(0, 800);
      EXPECT_FALSE(fs::exists(out / "table.csv"));
      send({{"op", "page"}, {"page", 0}});
      const Reply exported = send({{"op", "layer_export"}, {"layer", id}, {"format", "geojson"},
                                   {"path", (out / "copy.geojson").string()}});
      EXPECT_TRUE(saysIt(exported)) << exported["effects"].dump().substr(0, 800);
      EXPECT_FALSE(fs::exists(out / "copy.geojson"));
      const std::size_t runsBefore = doneRuns();
      const Reply run = gcOn("src", language);
      EXPECT_TRUE(saysIt(run)) << run.dump().substr(0, 800);
      EXPECT_EQ(doneRuns(), runsBefore);

      const Reply state = send({{"op", "state"}});
      const Reply drawn = send({{"op", "layer_draw"}, {"layer", id}});
      EXPECT_EQ(drawn.value("changed", ""), said) << drawn.dump().substr(0, 600);
      EXPECT_EQ(drawn["features"], drawnAtOpening["features"]);
      EXPECT_NE(drawn.value("key", ""), drawnAtOpening.value("key", ""));
      for (const Reply& l : state.value("layers", Reply::array())) {
        if (l.value("id", "") == id) {
          EXPECT_EQ(l.value("key", ""), drawn.value("key", ""));
        }
      }
      EXPECT_EQ(bytesOf(folder), saved);
      send({{"op", "set_language"}, {"lang", "en"}});
      send({{"op", "new_project"}});
    }
  }
}

// One edit of a shapefile's .dbf was alerted by every drawing of the map
// after the first, by every opening of its table and by every save: one
// change is said once, the later replies keeping the layer's changed text
// and key without a new alert. Its .shp then moved away, the drawing said
// "File not found" beside the shapes it still drew: it says they are drawn
// as read before, as the sheet and the table do, and alerts that once.
TEST(KestrowSourceIdentityHostTest, OneChangeOfALayersFilesIsAlertedOnceAndAFileGoneSaysTheShapesAreDrawnAsRead) {
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    const fs::path folder = testFolder("alerted-once/" + language);
    const fs::path file = folder / "src.shp";
    savedShapefileProject(folder);
    send({{"op", "set_language"}, {"lang", language}});
    const std::string id = layerID(send({{"op", "state"}}), "src");
    const Reply before = send({{"op", "layer_draw"}, {"layer", id}});
    ASSERT_EQ(before["features"].size(), 155u);
    change(Format::shapefile, Change::valuesTimes1000, file, testFolder("alerted-once/" + language + "-scratch"));
    const std::string changed = wording("datakit.sourceidentity.has_changed_since_it_was_added.4b7e2c",
                                        {{"file", "src.dbf"}, {"layer", "src"}}, language);
    std::vector<std::string> told;
    const auto alerted = [&](const Reply& reply) {
      for (const Reply& a : alerts(reply)) told.push_back(a.value("text", ""));
    };
    std::string key;
    for (int i = 0; i < 2; ++i) {
      const Reply drawn = send({{"op", "layer_draw"}, {"layer", id}});
      EXPECT_EQ(drawn.value("changed", ""), changed) << drawn.dump().substr(0, 400);
      if (i == 0) key = drawn.value("key", "");
      EXPECT_EQ(drawn.value("key", ""), key);
      alerted(drawn);
    }
    for (int i = 0; i < 2; ++i) {
      const Reply table = send({{"op", "layer_table"}, {"layer", id}});
      EXPECT_EQ(table["table"].value("changed", ""), changed);
      alerted(table);
      send({{"op", "page"}, {"page", 0}});
    }
    for (int i = 0; i < 2; ++i) {
      const Reply saved = send({{"op", "save_project"}});
      EXPECT_EQ(saved["saved"], true);
      alerted(saved);
    }
    const Reply again = send({{"op", "layer_draw"}, {"layer", id}});
    EXPECT_EQ(again.value("changed", ""), changed);
    EXPECT_EQ(again.value("key", ""), key);
    alerted(again);
    // Said in the other language once it is chosen, as the same change.
    const std::string other = language == "en" ? "zh-Hans" : "en";
    send({{"op", "set_language"}, {"lang", other}});
    const Reply switched = send({{"op", "layer_draw"}, {"layer", id}});
    EXPECT_EQ(switched.value("changed", ""), wording("datakit.sourceidentity.has_changed_since_it_was_added.4b7e2c",
                                                     {{"file", "src.dbf"}, {"layer", "src"}}, other));
    alerted(switched);
    send({{"op", "set_language"}, {"lang", language}});
    EXPECT_EQ(told, std::vector<std::string>{changed}) << "one edit, one alert";

    told.clear();
    fs::rename(file, folder / "moved.shp.away");
    const std::string gone = wording("datakit.sourceidentity.not_found_drawn_as_read.bc8f7a",
                                     {{"path", "src.shp"}, {"layer", "src"}}, language);
    for (int i = 0; i < 2; ++i) {
      const Reply drawn = send({{"op", "layer_draw"}, {"layer", id}});
      EXPECT_EQ(drawn.value("missing", ""), gone) << drawn.dump().substr(0, 400);
      EXPECT_EQ(drawn["features"], before["features"]);
      alerted(drawn);
    }
    const Reply table = send({{"op", "layer_table"}, {"layer", id}});
    EXPECT_EQ(table["table"].value("changed", ""), gone);
    alerted(table);
    send({{"op", "page"}, {"page", 0}});
    EXPECT_EQ(told, std::vector<std::string>{gone}) << "one move, one alert";
    send({{"op", "set_language"}, {"lang", "en"}});
    send({{"op", "new_project"}});
  }
}

// Another program rewrites the file in place while a run or an export reads
// it, putting its size and time back, as the host's stop is asked after the
// read: neither ends done on the new bytes, and no run record names other
// bytes than those the layer shows.
TEST(KestrowSourceIdentityHostTest, AFileRewrittenAtItsSizeAndTimeDuringAReadIsSaidChanged) {
  using Rewriter = RewriterAtFirstAsk;
  for (const std::string language : {"en", "zh-Hans"}) {
    for (const bool run : {true, false}) {
      SCOPED_TRACE(language + (run ? " run" : " export"));
      send({{"op", "new_project"}});
      const fs::path folder = testFolder(std::string("during-") + (run ? "run-" : "export-") + language);
      const fs::path file = folder / "src.csv";
      longRowsCSV(file);
      add(Format::csv, file);
      const std::string said = wording("datakit.sourceidentity.has_changed_since_it_was_added.4b7e2c",
                                       {{"file", "src.csv"}, {"layer", "src"}}, language);
      Rewriter rewriter{file};
      Reply answer;
      const fs::path out = folder / "copy.geojson";
      const std::size_t before = doneRuns();
      if (run) {
        send({{"op", "set_language"}, {"lang", "en"}});
        Reply s = send({{"op", "tool"}, {"tool", "gc"}});
        const Reply* layer = withID(nodes(s), "param:layer");
        s = act(action(layer), indexOf(layer, "src"));
        tick(paramLabel("gc", "vars"), {"zinc"});
        send({{"op", "set_language"}, {"lang", language}});
        const Reply prepared = act(action(withID(nodes(send({{"op", "state"}})), "run")));
        ASSERT_TRUE(prepared.value("run", false)) << prepared.dump().substr(0, 800);
        answer = RunHost::shared().send({{"op", "panel_run"}}, &Rewriter::asked, &rewriter);
      } else {
        send({{"op", "set_language"}, {"lang", language}});
        answer = RunHost::shared().send({{"op", "layer_export"}, {"layer", layerID(send({{"op", "state"}}), "src")},
                                         {"format", "geojson"}, {"path", out.string()}},
                                        &Rewriter::asked, &rewriter);
      }
      ASSERT_GE(rewriter.calls, 1) << answer.dump().substr(0, 800);
      EXPECT_TRUE(says(answer, said)) << answer.dump().substr(0, 1500);
      EXPECT_EQ(doneRuns(), before);
      EXPECT_FALSE(fs::exists(out));
      send({{"op", "set_language"}, {"lang", "en"}});
    }
  }
}

// A zipped shapefile made again by another program within the same second at
// the same size, its time put back: its members stored in another order, one
// value of its table edited. Every read of the archive sees the bytes it holds
// now: the layer says it changed, and the layer added again reads the edited
// value; it was "has no vector layer", read through where the members had been.
TEST(KestrowSourceIdentityHostTest, AZipRemadeAtItsSizeAndTimeIsSaidChangedAndAddedAgainAsItIsNow) {
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "new_project"}});
    const fs::path folder = testFolder("zip-remade-" + language);
    const fs::path file = folder / "src.shp";
    written(Format::shapefile, kMeuse, file);
    const fs::path archive = folder / "src.zip";
    const auto zipped = [&](const std::vector<std::string>& order) {
      fs::remove(archive);
      std::vector<std::string> args{"/usr/bin/zip", "-q", "-0", "-X", "-j", archive.string()};
      for (const std::string& extension : order) args.push_back(fs::path(file).replace_extension(extension).string());
      mustRun(args);
    };
    zipped({".shp", ".shx", ".dbf"});
    add(Format::shapefile, archive);
    ASSERT_EQ(layerNames(send({{"op", "state"}})), std::vector<std::string>{"src"});
    const std::string dbf = readText(fs::path(file).replace_extension(".dbf"));
    // The first record's first digit, past the header GDAL's own reading names.
    const std::size_t header = static_cast<unsigned char>(dbf[8]) | static_cast<unsigned char>(dbf[9]) << 8;
    atItsSizeAndTime(archive, [&] {
      editedDigit(fs::path(file).replace_extension(".dbf"), header);
      zipped({".dbf", ".shx", ".shp"});
    });
    send({{"op", "set_language"}, {"lang", language}});
    const std::string id = layerID(send({{"op", "state"}}), "src");
    const Reply table = send({{"op", "layer_table"}, {"layer", id}});
    send({{"op", "page"}, {"page", 0}});
    EXPECT_EQ(table["table"].value("changed", ""),
              wording("datakit.sourceidentity.has_changed_since_it_was_added.4b7e2c",
                      {{"file", "src.zip"}, {"layer", "src"}}, language))
        << table["table"].dump().substr(0, 800);
    send({{"op", "layer_remove"}, {"layer", id}});
    const Reply again = Reply::array(
        {send({{"op", "add_data"}, {"paths", {archive.string()}}}), send({{"op", "add_done"}})});
    EXPECT_EQ(again[0].value("ok", false), true) << again.dump().substr(0, 800);
    EXPECT_TRUE(alerts(again[0]).empty() && alerts(again[1]).empty()) << again.dump().substr(0, 1500);
    ASSERT_EQ(layerNames(send({{"op", "state"}})), std::vector<std::string>{"src"}) << again.dump().substr(0, 1500);
    // Exported as it was added again, it holds the edited table as GDAL
    // reads the archive fresh in another process.
    const fs::path out = folder / "out" / "again.csv";
    fs::create_directories(out.parent_path());
    const Reply exported = send({{"op", "layer_export"}, {"layer", layerID(send({{"op", "state"}}), "src")},
                                 {"format", "csv"}, {"path", out.string()}});
    ASSERT_TRUE(fs::exists(out)) << exported.dump().substr(0, 800);
    const ProgramRun fresh = runProgram({"/usr/bin/ogr2ogr", "-q", "-f", "CSV", (folder / "out" / "fresh.csv").string(),
                                         "/vsizip/" + archive.string() + "/src.shp"});
    ASSERT_EQ(fresh.status, 0) << fresh.out;
    const ProgramRun same = runProgram({"/usr/bin/python3", "-c",
                                        "import csv, sys\n"
                                        "a = list(csv.DictReader(open(sys.argv[1], newline='')))\n"
                                        "b = list(csv.DictReader(open(sys.argv[2], newline='')))\n"
                                        "def num(t):\n"
                                        "    try: return float(t)\n"
                                        "    except ValueError: return t\n"
                                        "keys = [k for k in b[0] if k in a[0]]\n"
                                        "bad = [(i, k) for i, (r, s) in enumerate(zip(a, b)) for k in keys\n"
                                        "       if r[k] != s[k] and num(r[k]) != num(s[k])]\n"
                                        "print(len(a), len(b), keys, bad[:3])\n"
                                        "sys.exit(len(a) != len(b) or not keys or bool(bad))\n",
                                        out.string(), (folder / "out" / "fresh.csv").string()});
    EXPECT_EQ(same.status, 0) << same.out;
    send({{"op", "set_language"}, {"lang", "en"}});
  }
}

// A layer's file deleted before a save is said by save and Save As alike, in
// the session's language, as missing (never as changed): the project is
// saved keeping the layer's path to it.
// A layer's file replaced by a folder of its name: the export and the table
// say the source is a folder, not a file; they did search the folder for the
// file's own name and said "File not found" of a path that never existed
// (".../src.geojson/src.geojson").
TEST(KestrowSourceIdentityHostTest, ALayersFileReplacedByAFolderIsSaidToBeAFolder) {
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "new_project"}});
    const fs::path folder = testFolder("became_a_folder_" + language);
    const fs::path file = folder / "src.geojson";
    writtenGeoJSON(file);
    add(Format::shapefile, file);
    send({{"op", "set_language"}, {"lang", language}});
    fs::remove(file);
    fs::create_directory(file);
    const std::string said = wording("toolkit.filefailure.cannot_be_read_a_folder.a19832", {{"file", "src.geojson"}},
                                     language);
    const fs::path out = folder / "copy.csv";
    const Reply exported = send({{"op", "layer_export"}, {"layer", layerID(send({{"op", "state"}}), "src")},
                                 {"format", "csv"}, {"path", out.string()}});
    EXPECT_TRUE(says(exported, said)) << exported.dump().substr(0, 800);
    EXPECT_FALSE(says(exported, "src.geojson/src.geojson")) << exported.dump().substr(0, 800);
    EXPECT_FALSE(fs::exists(out));
    const Reply table = send({{"op", "layer_table"}, {"layer", layerID(send({{"op", "state"}}), "src")}});
    EXPECT_TRUE(says(table, said)) << table.dump().substr(0, 800);
  }
}

TEST(KestrowSourceIdentityHostTest, ALayersFileDeletedBeforeASaveIsSaidMissing) {
  struct Case {
    Format format;
    bool saveAs;
    std::string language;
  };
  const std::vector<Case> cases{{Format::csv, true, "zh-Hans"},
                                {Format::geopackage, false, "en"},
                                {Format::geotiff, true, "en"},
                                {Format::csv, false, "zh-Hans"}};
  for (const Case& c : cases) {
    const std::string name = std::string("deleted-") + std::string(extension(c.format)).substr(1) + (c.saveAs ? "-as-" : "-") + c.language;
    SCOPED_TRACE(name);
    send({{"op", "new_project"}});
    const fs::path folder = testFolder(name);
    const fs::path file = folder / (std::string("src") + extension(c.format));
    if (c.format == Format::geotiff) {
      writeGrid(file);
    } else {
      written(c.format, kMeuse, file);
    }
    add(c.format, file);
    const fs::path bundle = folder / "saved.kestrow";
    if (!c.saveAs) {
      ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
    }
    fs::remove(file);
    send({{"op", "set_language"}, {"lang", c.language}});
    const Reply saved = c.saveAs ? send({{"op", "save_project_as"}, {"path", bundle.string()}})
                                 : send({{"op", "save_project"}});
    const std::string layer = layerNames(send({{"op", "state"}})).at(0);
    const std::vector<Reply> told = alerts(saved);
    ASSERT_EQ(told.size(), 1u) << saved.dump().substr(0, 1500);
    EXPECT_EQ(told[0]["title"], ofOne("kestrowbridge.appproject.saved_with_layers_whose_files_are_missing.6c3e1b", c.language));
    EXPECT_EQ(told[0]["text"], wording("kestrowbridge.appproject.is_missing_the_project_keeps.7a2f61",
                                       {{"file", file.filename().string()}, {"layer", layer}}, c.language));
    EXPECT_EQ(saved.value("saved", false), true) << saved.dump().substr(0, 800);
    EXPECT_TRUE(says(readJSON(bundle / "project.json"), file.filename().string()));
    send({{"op", "set_language"}, {"lang", "en"}});
  }
}

// The change property's shrunk case (seed 20270341): a GeoPackage whose two
// tables were both added, deleted before a save, is said of both layers
// under the title of several, as both lost their file.
TEST(KestrowSourceIdentityHostTest, AGeoPackageOfTwoAddedTablesDeletedBeforeASaveIsSaidOfBothLayers) {
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "new_project"}});
    const fs::path folder = testFolder("deleted-two-tables-" + language);
    const fs::path file = folder / "src.gpkg";
    written(Format::geopackage, kMeuse, file);
    withOther(file);
    const Reply added = send({{"op", "add_data"}, {"paths", {file.string()}}});
    ASSERT_EQ(added.value("plan", Reply::array()).size(), 1u) << added.dump().substr(0, 800);
    send({{"op", "add_items"}, {"path", added["plan"][0]["path"]}, {"chosen", {0, 1}}});
    send({{"op", "add_done"}});
    const fs::path bundle = folder / "saved.kestrow";
    ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
    fs::remove(file);
    send({{"op", "set_language"}, {"lang", language}});
    const Reply saved = send({{"op", "save_project"}});
    EXPECT_EQ(saved.value("saved", false), true);
    const std::vector<Reply> told = alerts(saved);
    ASSERT_EQ(told.size(), 1u) << saved.dump().substr(0, 1500);
    EXPECT_EQ(told[0]["title"], wording("kestrowbridge.appproject.saved_with_layers_whose_files_are_missing.6c3e1b", {}, language));
    for (const char* layer : {"src", "other"})
      EXPECT_TRUE(says(saved, wording("kestrowbridge.appproject.is_missing_the_project_keeps.7a2f61",
                                      {{"file", "src.gpkg"}, {"layer", layer}}, language)))
          << layer << " " << told[0].dump();
    // Reopened, both are missing, under the heading of several layers.
    const Reply opened = send({{"op", "open_project"}, {"path", bundle.string()}});
    const std::string several = wording("morvex.mainwindow.their_data_files_are_missing.a99a7f", {}, language);
    EXPECT_TRUE(says(opened, several.substr(0, several.find('\n')))) << opened["effects"].dump().substr(0, 1200);
    EXPECT_TRUE(layerNames(opened).empty());
    send({{"op", "set_language"}, {"lang", "en"}});
  }
  send({{"op", "new_project"}});
}

// A GeoPackage whose last layer was dropped is a sound file of no layer:
// adding it, or reopening a project of its layer, says so in the session's
// language, never that it is damaged.
TEST(KestrowSourceIdentityHostTest, AGeoPackageOfNoLayerLeftIsSaidToHoldNoneNotToBeDamaged) {
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "new_project"}});
    const fs::path folder = testFolder("emptied-" + language);
    const fs::path file = folder / "src.gpkg";
    written(Format::geopackage, kMeuse, file);
    add(Format::geopackage, file);
    const fs::path bundle = folder / "saved.kestrow";
    ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
    mustRun({"/usr/bin/ogrinfo", "-q", file.string(), "-sql", "DELLAYER:src"});
    const std::string bytes = readText(file);
    send({{"op", "set_language"}, {"lang", language}});
    const std::string none = wording("datakit.datasource.has_no_vector_layer.c99ade", {{"lastPathComponent", "src.gpkg"}}, language);
    const std::string damaged = wording("datakit.gdalenv.is_a_file_but_damaged.8b31f4",
                                        {{"lastPathComponent", "src.gpkg"}, {"format", "GeoPackage"}, {"aFormat", "a GeoPackage"}}, language);
    const Reply opened = send({{"op", "open_project"}, {"path", bundle.string()}});
    EXPECT_TRUE(says(opened, none)) << opened["effects"].dump();
    EXPECT_FALSE(says(opened, damaged));
    send({{"op", "new_project"}});
    const Reply added = send({{"op", "add_data"}, {"paths", {file.string()}}});
    EXPECT_TRUE(says(added, none)) << added.dump().substr(0, 1500);
    EXPECT_FALSE(says(added, damaged));
    send({{"op", "add_done"}});
    send({{"op", "set_language"}, {"lang", "en"}});
    EXPECT_EQ(readText(file), bytes);
  }
}

// A project of one layer of a GeoPackage of two, that layer dropped from
// the file before the reopen: the reopen says the layer is no longer in its
// file, among the layers that could not be read, and never reads the other
// layer under its name, in either language.
TEST(KestrowSourceIdentityHostTest, ALayerDroppedBeforeAReopenIsSaidNotReadFromAnotherLayer) {
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "new_project"}});
    const fs::path folder = testFolder("dropped-" + language);
    const fs::path file = folder / "src.gpkg";
    written(Format::geopackage, kMeuse, file);
    withOther(file);
    const Reply planned = send({{"op", "add_data"}, {"paths", {file.string()}}});
    ASSERT_EQ(planned["plan"].size(), 1u) << planned.dump().substr(0, 800);
    ASSERT_EQ(planned["plan"][0]["layers"]["items"], Reply({"src  (155)", "other  (20)"}));
    send({{"op", "add_items"}, {"path", file.string()}, {"chosen", {0}}});
    ASSERT_EQ(layerNames(send({{"op", "add_done"}})), std::vector<std::string>{"src"});
    const fs::path bundle = folder / "saved.kestrow";
    ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
    mustRun({"/usr/bin/ogrinfo", "-q", file.string(), "-sql", "DROP TABLE src"});
    const std::string bytes = readText(file);

    send({{"op", "new_project"}});
    send({{"op", "set_language"}, {"lang", language}});
    const Reply opened = send({{"op", "open_project"}, {"path", bundle.string()}});
    send({{"op", "set_language"}, {"lang", "en"}});
    EXPECT_TRUE(layerNames(opened).empty()) << nlohmann::json(layerNames(opened)).dump();
    const std::string title = ofOne("morvex.mainwindow.some_layers_could_not_be.c2e64c", language);
    // Of the one file a GeoPackage's table is read from.
    const std::string there = wording("kestrowbridge.appproject.its_data_file_is_there.4d81a2", {}, language);
    bool found = false;
    for (const Reply& a : alerts(opened)) {
      const std::string text = a.value("text", "");
      // The layer and its file, paired by the language's own colon.
      const std::string listed =
          wording("kestrowbridge.appproject.layer_and_what_is_said.5f3a0c", {{"layer", "src"}, {"what", ""}}, language);
      found = found || (a.value("title", "") == title && text.starts_with(there + listed) &&
                        text.ends_with("src.gpkg\n" + gone(file, "src", language)));
    }
    EXPECT_TRUE(found) << opened["effects"].dump();
    EXPECT_EQ(readText(file), bytes);
  }
}

// A project.json of another layout holds members this version does not
// read: opening it names each, in the session's language, and a save here
// writes each back as it was read; a project this version wrote names none.
TEST(KestrowSourceIdentityHostTest, AProjectsUnreadSettingsAreNamedWhenItOpens) {
  const fs::path bundle = savedCSVProject("unread");
  for (const std::string language : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", language}});
    EXPECT_FALSE(saysInAnyCount(send({{"op", "open_project"}, {"path", bundle.string()}}),
                                "kestrowbridge.appproject.some_settings_are_not_read.a3d5f8", language));
  }
  Reply document = readJSON(bundle / "project.json");
  document["note"] = "kept by another program";
  document["layers"][0]["extra"] = 1;
  document["layers"][0]["source"]["a/b"] = Reply{{"c", true}};
  document["layers"][0]["gone"] = nullptr;
  ASSERT_TRUE(document["layers"][0]["style"].is_object());
  document["layers"][0]["style"]["outline"] = Reply{{"dash", 3}};
  writeFile(bundle / "project.json", document.dump(2) + "\n");
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    const Reply opened = send({{"op", "open_project"}, {"path", bundle.string()}});
    std::string expected = wording("kestrowbridge.appproject.its_project_json_holds_settings.6b1e2d", {}, language);
    // A layer's setting by its layer's name, a slash in a member's name as it
    // stands; one of the project itself by its name, as a layer's.
    for (const std::string member : {"extra", "gone", "source.a/b", "style.outline"})
      expected += "\n" + layerSetting("src", member, language);
    expected += "\nnote";
    bool found = false;
    for (const Reply& a : alerts(opened)) {
      found = found || (a.value("title", "") ==
                            wording("kestrowbridge.appproject.some_settings_are_not_read.a3d5f8", {}, language) &&
                        a.value("text", "") == expected);
    }
    EXPECT_TRUE(found) << opened["effects"].dump();
    EXPECT_EQ(layerNames(opened), std::vector<std::string>{"src"});
    // A save keeps them as they were read.
    ASSERT_EQ(send({{"op", "save_project"}})["saved"], true);
    const Reply saved = readJSON(bundle / "project.json");
    EXPECT_EQ(saved["note"], "kept by another program");
    EXPECT_EQ(saved["layers"][0]["extra"], 1);
    ASSERT_TRUE(saved["layers"][0].contains("gone")) << saved.dump();
    EXPECT_TRUE(saved["layers"][0]["gone"].is_null());
    EXPECT_EQ(saved["layers"][0]["source"]["a/b"], (Reply{{"c", true}}));
    EXPECT_EQ(saved["layers"][0]["style"]["outline"], (Reply{{"dash", 3}}));
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A project whose runs folder cannot be made (here a file holds its name,
// as a read-only folder refuses it) fails the run in the session's language,
// with no library's English text.
TEST(KestrowSourceIdentityHostTest, ARunFolderThatCannotBeMadeIsSaidInTheSessionsLanguage) {
  const fs::path bundle = savedCSVProject("runless");
  fs::remove_all(bundle / "runs");
  writeFile(bundle / "runs", "");
  const Reply ran = gcOn("src", "zh-Hans");
  send({{"op", "set_language"}, {"lang", "en"}});
  const Reply* status = withID(nodes(ran), "status");
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->value("text", ""),
            wording("toolkit.filefailure.cannot_be_written_a_file_is.3d8e52", {{"file", "runs"}}, "zh-Hans"));
  EXPECT_EQ(doneRuns(), 0u);
}

// A file named with a line feed, a tab or a carriage return gives a layer
// whose name the save dialogs would take (the character shown as a space),
// kept so through a save and a reopen, and a data tool's default name made
// from it is taken as it is offered.
TEST(KestrowMadeNamesHostTest, ANameWithALineBreakOrTabIsMendedAsTheSaveDialogsWouldHaveIt) {
  for (const std::string character : {"\n", "\t", "\r"}) {
    SCOPED_TRACE(nlohmann::json(character).dump());
    send({{"op", "new_project"}});
    const fs::path folder = testFolder("named-" + std::to_string(static_cast<int>(character[0])));
    const fs::path file = folder / ("a" + character + "b.csv");
    fs::copy_file(kMeuse, file, fs::copy_options::overwrite_existing);
    add(Format::csv, file);
    EXPECT_EQ(layerNames(send({{"op", "state"}})), std::vector<std::string>{"a b"});

    const fs::path bundle = folder / "named.kestrow";
    ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
    EXPECT_EQ(readJSON(bundle / "project.json")["layers"][0]["name"], "a b");
    const Reply opened = send({{"op", "open_project"}, {"path", bundle.string()}});
    EXPECT_TRUE(alerts(opened).empty()) << opened["effects"].dump();
    EXPECT_EQ(layerNames(opened), std::vector<std::string>{"a b"});

    // The calculator's default name, "a b_twice", written without a word.
    Reply s = send({{"op", "tool"}, {"tool", "data.calculate"}});
    const Reply* layer = find(nodes(s), [](const Reply& n) { return n.value("k", "") == "popup"; });
    ASSERT_NE(layer, nullptr);
    s = act(action(layer), indexOf(layer, "a b"));
    for (const auto& [id, text] : std::vector<std::pair<std::string, std::string>>{{"data:field", "twice"}, {"data:expr", "zinc * 2"}}) {
      const Reply* box = withID(nodes(s), id);
      ASSERT_NE(box, nullptr) << id << nodes(s).dump().substr(0, 1500);
      s = act(action(box), text);
    }
    s = act(action(withID(nodes(s), "run")));
    const std::vector<std::string> names = layerNames(send({{"op", "state"}}));
    EXPECT_NE(std::find(names.begin(), names.end(), "a b_twice"), names.end())
        << nlohmann::json(names).dump() << nodes(s).dump().substr(0, 1500);
  }
}

// A layer's stored path pointed at another file of its kind (a hand-edited
// project.json) while the file its record names still holds those bytes:
// the layer is shown from that file, the reopen says the entry disagrees
// with the record, naming both files, and never calls either file changed
// or the other one the layer's; the save that follows writes the entry
// back to the file the layer was read from, and says nothing.
TEST(KestrowSourceIdentityHostTest, AStoredPathPointedAtAnotherFileIsSaidAsTheDocumentsAndShownFromItsOwn) {
  const fs::path bundle = savedCSVProject("pointed");
  const fs::path other = bundle.parent_path() / "other.csv";
  fs::copy_file(bundle.parent_path() / "src.csv", other, fs::copy_options::overwrite_existing);
  editedDigit(other, readText(other).find('\n'));
  const Reply asSaved = readJSON(bundle / "project.json");
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    Reply document = asSaved;
    std::string path = document["layers"][0]["source"]["path"];
    ASSERT_NE(path.find("src.csv"), std::string::npos) << path;
    document["layers"][0]["source"]["path"] = path.replace(path.find("src.csv"), 7, "other.csv");
    writeFile(bundle / "project.json", document.dump(2) + "\n");
    const Reply opened = reopenedIn(bundle, language);
    const std::string quotedOther = wording("datakit.sourceidentity.quoted_file.71c4d2", {{"file", "other.csv"}}, language);
    const std::string quotedSrc = wording("datakit.sourceidentity.quoted_file.71c4d2", {{"file", "src.csv"}}, language);
    const std::string said = wording("kestrowbridge.appproject.entry_and_record_name_files.6e0b38",
                                     {{"layer", "src"}, {"entry", quotedOther}, {"record", quotedSrc}, {"shown", quotedSrc}},
                                     language);
    EXPECT_TRUE(says(opened, said)) << opened["effects"].dump().substr(0, 1200);
    EXPECT_FALSE(says(opened, wording("datakit.sourceidentity.not_the_file_it_was_read_from.e51a70",
                                      {{"file", "other.csv"}, {"layer", "src"}, {"read", "src.csv"}}, language)));
    for (const char* key : {"datakit.sourceidentity.since_added_not_what_it_held.7b52e9",
                            "datakit.sourceidentity.since_added_not_the_runs_data.c41d7a",
                            "datakit.sourceidentity.has_changed_since_it_was_added.4b7e2c"}) {
      for (const char* file : {"src.csv", "other.csv"})
        EXPECT_FALSE(says(opened, wording(key, {{"file", file}, {"layer", "src"}}, language))) << key;
    }
    EXPECT_EQ(alerts(opened).size(), 1u) << opened["effects"].dump().substr(0, 1200);
    const Reply saved = send({{"op", "save_project"}});
    EXPECT_EQ(saved["saved"], true);
    EXPECT_TRUE(alerts(saved).empty()) << saved.dump().substr(0, 1200);
    const std::string written = readJSON(bundle / "project.json")["layers"][0]["source"]["path"];
    EXPECT_NE(written.find("src.csv"), std::string::npos) << written;
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}


// Two folders each with a p.csv and a g.tif of the same names, all four
// added; the first folder's entries then pointed by hand at the second's
// files, their records left naming the first's bytes. The file found is
// another layer's, holding that layer's bytes: the entry's file has changed
// for this layer, which is said so, never shown as holding the record's
// bytes nor its digest called damaged, and a save does not take the other
// file's digests for this layer's record.
TEST(KestrowSourceIdentityHostTest, AnEntryPointedAtAFileOfItsNameElsewhereIsAChangeNotTheRecordsBytes) {
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
  const fs::path folder = testFolder("same-name-elsewhere");
  const fs::path e1 = folder / "e1", e2 = folder / "e2";
  fs::create_directories(e1);
  fs::create_directories(e2);
  editedCSV(e1 / "p.csv", 1, 30);
  editedCSV(e2 / "p.csv", 3, 11);
  for (const auto& [grid, size] : {std::pair{e1 / "g.tif", std::pair{"10", "10"}}, {e2 / "g.tif", {"20", "5"}}})
    mustRun({"/usr/bin/gdal_create", "-q", "-of", "GTiff", "-ot", "Byte", "-outsize", size.first, size.second, "-bands", "1",
             "-burn", "7", "-a_srs", "EPSG:28992", "-a_ullr", "0", "10", "10", "0", grid.string()});
  ASSERT_EQ(fs::file_size(e1 / "g.tif"), fs::file_size(e2 / "g.tif"));
  // Every file stood well before the record is made.
  untilTheNextSecond();
  for (const fs::path& file : {e1 / "p.csv", e2 / "p.csv"}) add(Format::csv, file);
  for (const fs::path& file : {e1 / "g.tif", e2 / "g.tif"}) add(Format::geotiff, file);
  const fs::path bundle = folder / "p.kestrow";
  ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
  // The digests each file holds, as sha256sum gives them.
  const auto digestOf = [](const fs::path& file) {
    const ProgramRun sum = runProgram({"/usr/bin/sha256sum", file.string()});
    return sum.out.substr(0, 64);
  };
  Reply document = readJSON(bundle / "project.json");
  ASSERT_EQ(document["layers"].size(), 4u);
  std::vector<std::string> e1Digests;
  for (Reply& layer : document["layers"]) {
    std::string path = layer["source"]["path"];
    if (path.find("e1/") == std::string::npos) continue;
    e1Digests.push_back(layer["source"]["files"][0]["sha256"]);
    layer["source"]["path"] = path.replace(path.find("e1/"), 3, "e2/");
  }
  ASSERT_EQ(e1Digests, (std::vector<std::string>{digestOf(e1 / "p.csv"), digestOf(e1 / "g.tif")}));
  const Reply edited = document;
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    writeFile(bundle / "project.json", edited.dump(2) + "\n");
    const Reply opened = reopenedIn(bundle, language);
    const std::string quoted = wording("datakit.sourceidentity.quoted_file.71c4d2", {{"file", "p.csv"}}, language);
    EXPECT_FALSE(says(opened, wording("kestrowbridge.appproject.entry_and_record_name_files.6e0b38",
                                      {{"layer", "p"}, {"entry", quoted}, {"record", quoted}, {"shown", quoted}}, language)))
        << opened["effects"].dump().substr(0, 1200);
    EXPECT_FALSE(says(opened, "/source/files/0/sha256")) << opened["effects"].dump().substr(0, 1200);
    // Named by its whole path, as another layer has its layer's name; the
    // table shows what its file holds now, the raster, drawn from its file,
    // nothing.
    for (const auto& [file, key] : {std::pair{"p.csv", "datakit.sourceidentity.since_added_not_what_it_held.7b52e9"},
                                    std::pair{"g.tif", "datakit.sourceidentity.since_added_nothing_drawn_added.d6c038"}})
      EXPECT_TRUE(says(opened, wording(key, {{"file", (e2 / file).string()}, {"layer", fs::path(file).stem().string()}},
                                       language)))
          << file << " " << opened["effects"].dump().substr(0, 1200);
    // A save keeps the first folder's digests as the changed layers' records.
    ASSERT_EQ(send({{"op", "save_project"}})["saved"], true);
    std::vector<std::string> kept;
    const Reply written = readJSON(bundle / "project.json");
    for (const Reply& layer : written["layers"]) {
      const std::string digest = layer["source"]["files"][0]["sha256"];
      if (std::find(e1Digests.begin(), e1Digests.end(), digest) != e1Digests.end()) kept.push_back(digest);
    }
    EXPECT_EQ(kept.size(), 2u);
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

// A new user's raster overwritten between a save and the reopen, beside an
// old byte-identical copy of it in its folder: the reopen said the project's
// record had been edited and moved the layer onto the copy (the next save
// wrote the copy's path), where the copy stood a second before
// the add. The layer's own file there with other bytes is that file
// changed, whatever else in its folder holds its old bytes; a copy is taken
// only for a file another layer's record names with other bytes (two
// records swapped by hand).
TEST(KestrowSourceIdentityHostTest, ALayersFileOverwrittenBesideACopyOfItIsAChangeNotMovedOntoTheCopy) {
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    const fs::path folder = testFolder("overwritten-beside-a-copy/" + language);
    const fs::path a = folder / "a.tif", copy = folder / "copy_of_a.tif", other = folder / "other.tif";
    mustRun({"/usr/bin/gdal_create", "-q", "-of", "GTiff", "-ot", "Byte", "-outsize", "20", "10", "-bands", "1", "-burn", "3",
             "-a_srs", "EPSG:28992", "-a_ullr", "0", "10", "20", "0", a.string()});
    mustRun({"/usr/bin/gdal_create", "-q", "-of", "GTiff", "-ot", "Byte", "-outsize", "40", "30", "-bands", "1", "-burn", "77",
             "-a_srs", "EPSG:28992", "-a_ullr", "0", "30", "20", "0", other.string()});
    fs::copy_file(a, copy);
    // Both stood a second before the layer's record is made, whatever
    // second the test starts in.
    untilTheNextSecond();
    send({{"op", "set_language"}, {"lang", "en"}});
    send({{"op", "new_project"}});
    add(Format::geotiff, a);
    const fs::path bundle = folder / "p.kestrow";
    ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
    mustRun({"/usr/bin/gdal_translate", "-q", other.string(), a.string()});

    const Reply opened = reopenedIn(bundle, language);
    EXPECT_FALSE(says(opened, "copy_of_a.tif")) << opened["effects"].dump().substr(0, 1500);
    EXPECT_TRUE(alertTitled(opened, "kestrowbridge.appproject.record_of_a_layer_disagrees.4b25d0", language).empty());
    const std::string id = layerID(send({{"op", "state"}}), "a");
    const Reply drawn = send({{"op", "layer_draw"}, {"layer", id}});
    EXPECT_TRUE(drawn["image"].is_null());
    EXPECT_TRUE(drawn.contains("changed")) << drawn.dump().substr(0, 600);
    ASSERT_EQ(send({{"op", "save_project"}})["saved"], true);
    const Reply written = readJSON(bundle / "project.json");
    ASSERT_EQ(written["layers"].size(), 1u);
    EXPECT_EQ(fs::path(written["layers"][0]["source"].value("path", "")).filename(), "a.tif");
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

// Two layers of a hand-edited project.json given one id: which of them a
// run's link or a derived layer names is not known, so the document is
// refused, naming both layers and the id, and left as it was, never opened
// with one layer renumbered.
TEST(KestrowSourceIdentityHostTest, ALayerIdGivenToTwoLayersIsRefusedNotRenumbered) {
  const fs::path bundle = savedCSVProject("ids");
  Reply document = readJSON(bundle / "project.json");
  ASSERT_EQ(document["layers"].size(), 1u);
  Reply twin = document["layers"][0];
  twin["name"] = "twin";
  document["layers"].push_back(twin);
  writeFile(bundle / "project.json", document.dump(2) + "\n");
  const std::string before = readText(bundle / "project.json");
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "new_project"}});
    send({{"op", "set_language"}, {"lang", language}});
    const Reply opened = send({{"op", "open_project"}, {"path", bundle.string()}});
    EXPECT_TRUE(says(opened, wording("projectcore.project.cannot_be_opened_two_layers.6f2b93",
                                     {{"name", bundle.filename().string()},
                                      {"first", document["layers"][0]["name"].get<std::string>()},
                                      {"second", "twin"},
                                      {"id", twin["id"].get<std::string>()}},
                                     language)))
        << opened["effects"].dump().substr(0, 1200);
    EXPECT_TRUE(layerNames(send({{"op", "state"}})).empty());
    EXPECT_EQ(readText(bundle / "project.json"), before);
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}


// A stored setting of the wrong kind ("classes": 2.5 or 1e300, a method no
// version has, "visible": "yes"), one past what it can be (opacity 2, a
// radius of -5, 99 classes), a style that is no object, or a layer
// opacity its style does not draw with is named as not read when the
// project opens, which opens with the default or the nearest value it can
// take; the other settings are read as stored, and a save writes back every
// one as read.
TEST(KestrowSourceIdentityHostTest, AStyleSettingOfTheWrongKindIsSaidAndTheRestOfTheStyleKept) {
  struct Case {
    const char* what;
    Reply bad;  // members set in the stored style
    // The settings named, within the layer, each with "=" and the value
    // used where that is the nearest it can take rather than its default.
    std::vector<std::string> listed;
    double layerOpacity = 1;  // the layer's own, beside its style's 1
    Reply layer = Reply::object();  // members set in the stored layer
  };
  const std::vector<Case> cases{{"classes 2.5", {{"classes", 2.5}}, {"style.classes"}},
                                {"classes 1e300", {{"classes", 1e300}}, {"style.classes"}},
                                {"method bogus and classes as text", {{"method", "bogus"}, {"classes", "5"}},
                                 {"style.classes", "style.method"}},
                                {"the layer's own opacity 0.5", Reply::object(), {"opacity"}, 0.5},
                                {"a style that is no object", "a style", {"style"}},
                                {"a style that is a list", Reply::array({1, 2}), {"style"}},
                                // A count of classes past the style panel's 1 to 12
                                // is brought into it, as an opacity is; within it,
                                // the symbology decides what the palette gives.
                                {"classes -1", {{"classes", -1}}, {"style.classes=1"}},
                                {"classes 99", {{"classes", 99}}, {"style.classes=12"}},
                                {"classes 12", {{"classes", 12}}, {}},
                                {"opacity 2 and lineWidth -5", {{"opacity", 2}, {"lineWidth", -5}},
                                 {"style.lineWidth=0", "style.opacity"}},
                                {"pointRadius -5", {{"pointRadius", -5}}, {"style.pointRadius=1"}},
                                {"the layer's own opacity 2.5", Reply::object(), {"opacity"}, 2.5},
                                {"visible as text", Reply::object(), {"visible"}, 1, {{"visible", "yes"}}},
                                {"visible as null", Reply::object(), {"visible"}, 1, {{"visible", nullptr}}},
                                // A palette this version does not have gives no colours.
                                {"a palette this version does not have", {{"palette", "Nichts"}}, {"style.palette"}}};
  int made = 0;
  for (const Case& c : cases) {
    const fs::path bundle = savedCSVProject("style" + std::to_string(++made));
    Reply document = readJSON(bundle / "project.json");
    ASSERT_TRUE(document["layers"][0]["style"].is_object());
    document["layers"][0]["style"]["fill"] = "#123456";
    ASSERT_EQ(document["layers"][0]["style"].value("opacity", 1.0), 1.0);
    document["layers"][0]["opacity"] = c.layerOpacity;
    for (const auto& [key, value] : c.layer.items()) document["layers"][0][key] = value;
    if (c.bad.is_object()) {
      for (const auto& [key, value] : c.bad.items()) document["layers"][0]["style"][key] = value;
    } else {
      document["layers"][0]["style"] = c.bad;
    }
    writeFile(bundle / "project.json", document.dump(2) + "\n");
    const Reply stored = document["layers"][0];
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(std::string(c.what) + ", " + language);
      send({{"op", "new_project"}});
      send({{"op", "set_language"}, {"lang", language}});
      const Reply opened = send({{"op", "open_project"}, {"path", bundle.string()}});
      std::string expected =
          wording(inCountsForm(c.listed.size(), "kestrowbridge.appproject.its_project_json_holds_settings.6b1e2d"), {}, language);
      for (const std::string& listed : c.listed) {
        const std::size_t used = listed.find('=');
        const std::string line = layerSetting("src", listed.substr(0, used), language);
        expected += "\n" + (used == std::string::npos
                                 ? line
                                 : wording("kestrowbridge.appproject.uses_the_nearest_value_it.8d3f52",
                                           {{"setting", line}, {"value", listed.substr(used + 1)}}, language));
      }
      bool found = false;
      for (const Reply& a : alerts(opened)) found = found || a.value("text", "") == expected;
      EXPECT_EQ(found, !c.listed.empty()) << opened["effects"].dump().substr(0, 1200);
      if (c.listed.empty()) {
        EXPECT_FALSE(says(opened, expected)) << opened["effects"].dump().substr(0, 1200);
      }
      EXPECT_EQ(layerNames(opened), std::vector<std::string>{"src"});
      // A save here writes back what was read, the settings not read among it.
      ASSERT_EQ(send({{"op", "save_project"}})["saved"], true);
      const Reply saved = readJSON(bundle / "project.json")["layers"][0];
      EXPECT_EQ(saved["opacity"], stored["opacity"]);
      EXPECT_EQ(saved["visible"], stored["visible"]);
      if (stored["style"].is_object()) {
        for (const auto& [key, value] : stored["style"].items()) EXPECT_EQ(saved["style"][key], value) << key;
      } else {
        EXPECT_EQ(saved["style"], stored["style"]);
      }
    }
    const fs::path copy = bundle.parent_path() / "copy.kestrow";
    EXPECT_EQ(send({{"op", "save_project_as"}, {"path", copy.string()}})["saved"], true);
    EXPECT_EQ(readJSON(copy / "project.json")["layers"][0]["style"], stored["style"]);
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A graduated layer stored with more classes than its palette gives (10 or
// 12 on the 9 colours of YlGnBu, or 99 brought to 12) opens drawn with the
// nearest count the palette gives, never as a single symbol, and the
// opening names the setting in the session's language; on a palette with
// colours enough (RdYlBu's 11) the stored count is drawn and nothing said.
TEST(KestrowSourceIdentityHostTest, AGraduatedLayerWithMoreClassesThanItsPaletteGivesIsDrawnWithTheNearestAndSaid) {
  const struct {
    std::string palette;
    int classes;
    bool named;
  } cases[] = {{"YlGnBu", 10, true}, {"YlGnBu", 12, true}, {"YlGnBu", 99, true}, {"RdYlBu", 10, false}};
  int made = 0;
  for (const auto& c : cases) {
    const fs::path bundle = savedCSVProject("palette-classes" + std::to_string(++made));
    Reply document = readJSON(bundle / "project.json");
    Reply& style = document["layers"][0]["style"];
    style["renderer"] = "graduated";
    style["field"] = "zinc";
    style["method"] = "quantile";
    style["palette"] = c.palette;
    style["classes"] = c.classes;
    document["layers"][0].erase("classBreaks");
    writeFile(bundle / "project.json", document.dump(2) + "\n");
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(c.palette + " " + std::to_string(c.classes) + ", " + language);
      send({{"op", "new_project"}});
      send({{"op", "set_language"}, {"lang", language}});
      const Reply opened = send({{"op", "open_project"}, {"path", bundle.string()}});
      const std::string named = layerSetting("src", "style.classes", language);
      EXPECT_EQ(says(opened, named), c.named) << opened["effects"].dump().substr(0, 1200);
      if (c.named) {
        EXPECT_TRUE(says(opened, wording("kestrowbridge.appproject.uses_the_nearest_value_it.8d3f52",
                                         {{"setting", named}, {"value", "9"}}, language)))
            << opened["effects"].dump().substr(0, 1200);
      }
      const Reply state = send({{"op", "state"}});
      ASSERT_EQ(layerNames(state), std::vector<std::string>{"src"});
      const Reply swatch = state["layers"][0]["swatch"];
      // Graduated: its swatch shows the classes' colours (at most nine), never one fill.
      EXPECT_TRUE(swatch.contains("bands")) << swatch.dump();
      EXPECT_EQ(swatch.value("bands", Reply::array()).size(), 9u) << swatch.dump();
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// Every data tool whose input is a map layer reads that layer's file as the
// bytes the layer shows: a CSV edited at its size with its time put back
// after the add gives no output from any of them, and each says the file has
// changed since the layer was added, in the session's language. CSV points
// offers the map's CSV layers by name and is held to them as the others are.
TEST(KestrowSourceIdentityHostTest, EveryDataToolRefusesALayersFileChangedSinceItWasAdded) {
  using Fields = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    std::string tool;
    Fields fields;  // typed into the form after the layer is chosen
    std::string output;
    std::string language;
  };
  const std::vector<Case> cases{
      {"data.csv-points", {}, "src_points", "en"},
      {"data.csv-points", {}, "src_points", "zh-Hans"},
      {"data.reproject", {{"data:crs", "EPSG:4326"}}, "src_epsg4326", "en"},
      {"data.calculate", {{"data:field", "twice"}, {"data:expr", "zinc * 2"}}, "src_twice", "zh-Hans"},
      {"data.clip",
       {{"data:xmin", "0"}, {"data:ymin", "0"}, {"data:xmax", "1000000"}, {"data:ymax", "1000000"}},
       "src_clip",
       "en"}};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.tool + " " + c.language);
    send({{"op", "set_language"}, {"lang", "en"}});
    send({{"op", "new_project"}});
    const fs::path folder = testFolder("tools/" + std::to_string(i));
    const fs::path file = folder / "src.csv";
    written(Format::csv, kMeuse, file);
    add(Format::csv, file);
    // ",1022," is meuse's first zinc; ",9022," keeps the file's size.
    atItsSizeAndTime(file, [&] {
      std::string bytes = readText(file);
      const std::size_t at = bytes.find(",1022,");
      ASSERT_NE(at, std::string::npos);
      bytes[at + 1] = '9';
      std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    });
    const auto before = readText(file);
    send({{"op", "set_language"}, {"lang", c.language}});
    Reply s = send({{"op", "tool"}, {"tool", c.tool}});
    const Reply* input = find(nodes(s), [](const Reply& n) { return n.value("k", "") == "popup"; });
    ASSERT_NE(input, nullptr);
    s = act(action(input), indexOf(input, "src"));
    for (const auto& [id, value] : c.fields) {
      const Reply* field = withID(nodes(s), id);
      ASSERT_NE(field, nullptr) << id;
      s = act(action(field), value);
    }
    s = act(action(withID(nodes(s), "run")));
    const Reply* status = withID(nodes(s), "status");
    ASSERT_NE(status, nullptr);
    const std::string changed = wording("datakit.sourceidentity.has_changed_since_it_was_added.4b7e2c",
                                        {{"file", file.filename().string()}, {"layer", "src"}}, c.language);
    EXPECT_NE(status->value("text", "").find(changed), std::string::npos) << status->value("text", "");
    EXPECT_EQ(status->value("style", ""), "red");
    const std::vector<std::string> names = layerNames(send({{"op", "state"}}));
    EXPECT_EQ(std::find(names.begin(), names.end(), c.output), names.end());
    EXPECT_EQ(readText(file), before);
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}


// A sidecar GDAL reads with the file, written after the add, is a change of
// the layer: a CSV's .csvt of column types (its table says so) and a
// GeoTIFF's .aux.xml that gives it a coordinate system (Raster grid says so
// and makes no grid), in the session's language.
TEST(KestrowSourceIdentityHostTest, ASidecarWrittenAfterTheAddIsSaidChanged) {
  struct Case {
    Format format;
    std::string sidecar;
    std::string text;
    std::string language;
  };
  const std::vector<Case> cases{
      {Format::csv, "src.csvt", "Integer,Real,Real,Real,Real,Real,Real,Real,Real,Real,Real,Real,Real,Real\n", "en"},
      {Format::csv, "src.csvt", "String,String,String,String,String,String,String,String,String,String,String,String,"
                                "String,String\n", "zh-Hans"},
      {Format::geotiff, "src.tif.aux.xml", "<PAMDataset><SRS>EPSG:4326</SRS></PAMDataset>\n", "en"},
      {Format::geotiff, "src.tif.aux.xml", "<PAMDataset><SRS>EPSG:4326</SRS></PAMDataset>\n", "zh-Hans"}};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.sidecar + " " + c.language);
    send({{"op", "set_language"}, {"lang", "en"}});
    send({{"op", "new_project"}});
    const fs::path folder = testFolder("sidecars/" + std::to_string(i));
    const fs::path file = folder / (std::string("src") + extension(c.format));
    if (c.format == Format::geotiff) {
      writeGrid(file);
      ASSERT_EQ(send({{"op", "add_data"}, {"paths", {file.string()}}}).value("ok", false), true);
    } else {
      written(c.format, kMeuse, file);
      add(c.format, file);
    }
    writeFile(folder / c.sidecar, c.text);
    send({{"op", "set_language"}, {"lang", c.language}});
    // A raster, drawn from its files, draws nothing of files it is not held to.
    const std::string said = wording(c.format == Format::geotiff ? "datakit.sourceidentity.put_beside_nothing_drawn_added.b02e47"
                                                                 : "datakit.sourceidentity.put_beside_since_it_was_added.8e41b2",
                                     {{"file", c.sidecar}, {"layer", "src"}}, c.language);
    if (c.format == Format::geotiff) {
      refusedGrid("src", said);
    } else {
      send({{"op", "page"}, {"page", 2}});
      const Reply table = send({{"op", "table_layer"}, {"index", 0}});
      EXPECT_EQ(table["table"].value("changed", ""), said) << table["table"].dump().substr(0, 800);
      send({{"op", "page"}, {"page", 0}});
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}


// A project saved before a sidecar was part of its layer's identity (a
// CSV's .csvt and .prj, a shapefile's .cpg) lists none among the layer's
// files. Reopened, a sidecar that was there when the project was saved is no
// change: nothing is said and the layer's table and runs read it. One
// written after that save is.
TEST(KestrowSourceIdentityHostTest, ASidecarAnEarlierSaveDidNotListIsNoChangeUnlessWrittenSince) {
  const struct {
    Format format;
    std::string sidecar, atTheSave, since;
  } cases[] = {{Format::csv, "src.prj", "EPSG:28992\n", "EPSG:4326\n"},
               {Format::shapefile, "src.cpg", "UTF-8\n", "CP1252\n"}};
  for (const auto& c : cases) {
    for (const bool since : {false, true}) {
      SCOPED_TRACE(c.sidecar + (since ? ": written after the save" : ": there at the save"));
      send({{"op", "set_language"}, {"lang", "en"}});
      send({{"op", "new_project"}});
      const fs::path folder = testFolder("earlier-sidecar/" + c.sidecar + (since ? "/since" : "/before"));
      const fs::path file = folder / "data" / (std::string("src") + extension(c.format));
      fs::create_directories(file.parent_path());
      written(c.format, kMeuse, file);
      const fs::path sidecar = folder / "data" / c.sidecar;
      writeFile(sidecar, c.atTheSave);
      add(c.format, file);
      const fs::path bundle = folder / "p.kestrow";
      ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
      // As an earlier version wrote it: without the sidecar.
      nlohmann::json project = readJSON(bundle / "project.json");
      nlohmann::json& files = project["layers"][0]["source"]["files"];
      const std::size_t listed = files.size();
      nlohmann::json kept = nlohmann::json::array();
      for (const nlohmann::json& f : files) {
        if (f["path"] != c.sidecar) kept.push_back(f);
      }
      files = kept;
      ASSERT_EQ(files.size() + 1, listed) << files.dump();
      project["layers"][0]["source"].erase("recorded");
      project["layers"][0]["source"].erase("filesComplete");
      project["modified"] = "2030-01-01T00:00:00Z";
      if (since) {
        // The sidecar written a day after that save.
        writeFile(sidecar, c.since);
        const std::chrono::sys_seconds nextDay{std::chrono::sys_days{std::chrono::year{2030} / 1 / 2}};
        fs::last_write_time(sidecar, fs::file_time_type::clock::from_sys(nextDay));
      }
      writeFile(bundle / "project.json", project.dump(2));
      send({{"op", "new_project"}});
      const Reply reopened = send({{"op", "open_project"}, {"path", bundle.string()}});
      const std::string changed = ofOne("kestrowbridge.appproject.layers_files_changed_since_added.58c0e4", "en");
      bool said = false;
      for (const Reply& a : alerts(reopened)) said = said || isTitle(a.value("title", ""), "kestrowbridge.appproject.layers_files_changed_since_added.58c0e4", "en");
      EXPECT_EQ(said, since) << reopened["effects"].dump().substr(0, 800);
      if (since) {
        EXPECT_TRUE(says(reopened, c.sidecar)) << reopened["effects"].dump().substr(0, 800);
      } else {
        // Taken by its time alone, which cannot tell it from one copied in
        // since: the user hears which file was taken so.
        const std::vector<Reply> told = alerts(reopened);
        ASSERT_EQ(told.size(), 1u) << reopened["effects"].dump().substr(0, 800);
        EXPECT_EQ(told[0].value("title", ""),
                  ofOne("kestrowbridge.appproject.files_beside_some_layers_were.3d8a17", "en"));
        EXPECT_NE(told[0].value("text", "").find(layerSetting("src", c.sidecar)), std::string::npos)
            << told[0].dump();
      }
      send({{"op", "page"}, {"page", 2}});
      const Reply table = send({{"op", "table_layer"}, {"index", 0}});
      EXPECT_EQ(table["table"].value("changed", "").empty(), !since) << table["table"].dump().substr(0, 600);
      send({{"op", "page"}, {"page", 0}});
    }
  }
}

// A sidecar no save listed, written after the save that recorded its layer
// (a shapefile's .cpg, a .tfw beside a GeoTIFF without georeferencing): the
// reopen says the layer changed, and so does every reopen after a later
// Save or Save As, whose `modified` is newer than the sidecar. The save
// that recorded the layer's bytes is what the sidecar is older or newer
// than, never the latest save of the project.
TEST(KestrowSourceIdentityHostTest, ASidecarWrittenAfterTheLayersRecordStaysAChangeThroughLaterSaves) {
  const struct {
    Format format;
    std::string sidecar, text;
    bool saveAs;
  } cases[] = {{Format::shapefile, "src.cpg", "CP1252\n", false},
               {Format::shapefile, "src.cpg", "CP1252\n", true},
               {Format::geotiff, "src.tfw", "10\n0\n0\n-10\n995\n2015\n", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sidecar + (c.saveAs ? " then Save As" : " then Save"));
    send({{"op", "set_language"}, {"lang", "en"}});
    send({{"op", "new_project"}});
    const fs::path folder = testFolder("record-time/" + c.sidecar + (c.saveAs ? "-as" : ""));
    const fs::path file = folder / "data" / (std::string("src") + extension(c.format));
    fs::create_directories(file.parent_path());
    if (c.format == Format::geotiff) {
      // A grid with no place on the Earth: a .tfw would give it one.
      GDALAllRegister();
      GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), file.c_str(), 4, 3, 1, GDT_Byte, nullptr);
      ASSERT_NE(ds, nullptr);
      GDALClose(ds);
      ASSERT_EQ(send({{"op", "add_data"}, {"paths", {file.string()}}}).value("ok", false), true);
    } else {
      written(c.format, kMeuse, file);
      add(c.format, file);
    }
    fs::path bundle = folder / "p.kestrow";
    ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
    // That save made a day before the sidecar was written.
    const std::string madeAt = "2020-01-01T00:00:00Z";
    nlohmann::json project = readJSON(bundle / "project.json");
    project["modified"] = madeAt;
    project["layers"][0]["source"]["recorded"] = madeAt;
    writeFile(bundle / "project.json", project.dump(2));
    const fs::path sidecar = folder / "data" / c.sidecar;
    writeFile(sidecar, c.text);
    const std::chrono::sys_seconds nextDay{std::chrono::sys_days{std::chrono::year{2020} / 1 / 2}};
    fs::last_write_time(sidecar, fs::file_time_type::clock::from_sys(nextDay));
    const std::string changed = ofOne("kestrowbridge.appproject.layers_files_changed_since_added.58c0e4", "en");
    const auto saidChanged = [&](const Reply& opened) {
      for (const Reply& a : alerts(opened)) {
        if (isTitle(a.value("title", ""), "kestrowbridge.appproject.layers_files_changed_since_added.58c0e4", "en") && a.value("text", "").find(c.sidecar) != std::string::npos) return true;
      }
      return false;
    };
    for (int save = 0; save < 3; ++save) {
      SCOPED_TRACE("opening after " + std::to_string(save) + " later saves");
      send({{"op", "new_project"}});
      const Reply opened = send({{"op", "open_project"}, {"path", bundle.string()}});
      EXPECT_TRUE(saidChanged(opened)) << opened["effects"].dump().substr(0, 800);
      const nlohmann::json stored = readJSON(bundle / "project.json")["layers"][0]["source"];
      for (const nlohmann::json& f : stored["files"]) EXPECT_NE(f["path"], c.sidecar) << stored.dump();
      EXPECT_EQ(stored.value("recorded", ""), madeAt) << stored.dump();
      if (c.saveAs) {
        bundle = folder / ("p" + std::to_string(save) + ".kestrow");
        ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
      } else {
        ASSERT_EQ(send({{"op", "save_project"}})["saved"], true);
      }
      ASSERT_GT(readJSON(bundle / "project.json").value("modified", ""), madeAt);
    }
  }
  send({{"op", "new_project"}});
}

// What a hand edit or an earlier version leaves in a layer's stored record
// of its files: the record as saved, a digest that is no digest, a size
// beside the digest of other bytes, or a digest of its form that is not the
// file's.
enum class Record { asSaved, noDigest, sizeBesideItsDigest, anotherDigest };
// A sidecar of the layer's file the record does not list: none, one there
// when the project was saved (an earlier version left it out), or one
// written after the save.
enum class Sidecar { none, thereAtTheSave, writtenSince };

std::ostream& operator<<(std::ostream& os, Record r) {
  const char* names[] = {"as saved", "a digest that is no digest", "a size beside its digest",
                         "another digest of its form"};
  return os << names[static_cast<int>(r)];
}
std::ostream& operator<<(std::ostream& os, Sidecar c) {
  const char* names[] = {"no sidecar", "a sidecar there at the save", "a sidecar written since"};
  return os << names[static_cast<int>(c)];
}

// Every stored record of a layer's files, damaged or not, beside a sidecar
// written before or after the save: the reopen names a record that cannot
// be of any bytes with its layer, says a change exactly where a digest of
// its form differs or a sidecar was written since, never calls the present
// file missing, and a save then writes a record of digests only, the bytes
// the file holds where nothing changed; no input file's bytes change.
KESTROW_PROPERTY(KestrowSourceIdentityHostTest, AReopenNamesADamagedRecordAndSaysOnlyAChangeSinceTheSave, 12, ()) {
  const Format format = *rc::gen::element(Format::csv, Format::shapefile);
  const Record record = *rc::gen::element(Record::asSaved, Record::noDigest, Record::sizeBesideItsDigest,
                                          Record::anotherDigest);
  const Sidecar sidecar = *rc::gen::element(Sidecar::none, Sidecar::thereAtTheSave, Sidecar::writtenSince);
  const std::string language = *rc::gen::element<std::string>("en", "zh-Hans");
  const std::string n = std::to_string(++caseCount);
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
  const fs::path folder = testFolder("record" + n + "/data");
  const fs::path file = folder / (std::string("src") + extension(format));
  written(format, kMeuse, file);
  const std::string sidecarName = format == Format::csv ? "src.prj" : "src.cpg";
  const fs::path sidecarFile = folder / sidecarName;
  if (sidecar == Sidecar::thereAtTheSave) writeFile(sidecarFile, format == Format::csv ? "EPSG:28992\n" : "UTF-8\n");
  add(format, file);
  const fs::path bundle = testFolder("record" + n) / "p.kestrow";
  RC_ASSERT(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"] == true);
  nlohmann::json project = readJSON(bundle / "project.json");
  const nlohmann::json files = project["layers"][0]["source"]["files"];
  // As an earlier version saved it: without the sidecar.
  nlohmann::json stored = nlohmann::json::array();
  for (const nlohmann::json& f : files) {
    if (sidecar != Sidecar::thereAtTheSave || f["path"] != sidecarName) stored.push_back(f);
  }
  RC_ASSERT(!stored.empty());
  const std::size_t at = *rc::gen::inRange<std::size_t>(0, stored.size());
  nlohmann::json& member = stored[at];
  const std::string digest = member["sha256"];
  std::string named;  // the member named as damaged, within the layer
  switch (record) {
    case Record::asSaved: break;
    case Record::noDigest: {
      // Cut, with a space or a letter after it, or past its 64 digits.
      const std::size_t kept = *rc::gen::inRange<std::size_t>(0, 65);
      const std::string after = kept == 64 ? *rc::gen::element<std::string>(" ", "0", "g")
                                           : *rc::gen::element<std::string>("", " ", "g", "abc");
      member["sha256"] = digest.substr(0, kept) + after;
      named = memberOfFile(at, "sha256", language);
      break;
    }
    case Record::sizeBesideItsDigest: {
      const std::uint64_t bytes = member["bytes"];
      const std::uint64_t by = *rc::gen::inRange<std::uint64_t>(1, 5000);
      member["bytes"] = *rc::gen::arbitrary<bool>() || by > bytes ? bytes + by : bytes - by;
      named = memberOfFile(at, "bytes", language);
      break;
    }
    case Record::anotherDigest: {
      std::string other = digest;
      char& digit = other[*rc::gen::inRange<std::size_t>(0, other.size())];
      digit = digit == '0' ? 'a' : '0';
      member["sha256"] = other;
      break;
    }
  }
  project["layers"][0]["source"]["files"] = stored;
  if (sidecar == Sidecar::thereAtTheSave) project["layers"][0]["source"].erase("filesComplete");
  // The save that recorded the layer, a day before a sidecar written since.
  project["modified"] = "2030-01-01T00:00:00Z";
  project["layers"][0]["source"]["recorded"] = project["modified"];
  writeFile(bundle / "project.json", project.dump(2));
  if (sidecar == Sidecar::writtenSince) {
    writeFile(sidecarFile, format == Format::csv ? "EPSG:4326\n" : "CP1252\n");
    const std::chrono::sys_seconds nextDay{std::chrono::sys_days{std::chrono::year{2030} / 1 / 2}};
    fs::last_write_time(sidecarFile, fs::file_time_type::clock::from_sys(nextDay));
  }
  const auto inputs = bytesOf(folder);

  send({{"op", "new_project"}});
  send({{"op", "set_language"}, {"lang", language}});
  const Reply opened = send({{"op", "open_project"}, {"path", bundle.string()}});
  const std::vector<Reply> told = alerts(opened);
  const auto titled = [&](const std::string& key) {
    return std::any_of(told.begin(), told.end(), [&](const Reply& a) { return isTitle(a.value("title", ""), key, language); });
  };
  const bool damaged = !named.empty();
  const bool changed = record == Record::anotherDigest || sidecar == Sidecar::writtenSince;
  RC_ASSERT(layerNames(opened) == std::vector<std::string>{"src"});
  RC_ASSERT(titled("kestrowbridge.appproject.some_layers_records_are_damaged.5e0b73") == damaged);
  if (damaged) RC_ASSERT(says(opened, layerSetting("src", named, language)));
  RC_ASSERT(titled("kestrowbridge.appproject.layers_files_changed_since_added.58c0e4") == changed);
  if (sidecar == Sidecar::writtenSince && record != Record::anotherDigest) RC_ASSERT(says(opened, sidecarName));
  RC_ASSERT(!titled("morvex.mainwindow.some_layers_could_not_be.c2e64c"));
  // A sidecar an earlier version did not list is taken by its time, and said so.
  const bool takenByItsTime = sidecar == Sidecar::thereAtTheSave;
  RC_ASSERT(titled("kestrowbridge.appproject.files_beside_some_layers_were.3d8a17") == takenByItsTime);
  RC_ASSERT(told.size() == static_cast<std::size_t>(damaged) + static_cast<std::size_t>(changed) +
                               static_cast<std::size_t>(takenByItsTime));

  RC_ASSERT(send({{"op", "save_project"}})["saved"] == true);
  const nlohmann::json now = readJSON(bundle / "project.json")["layers"][0]["source"]["files"];
  for (const nlohmann::json& f : now) {
    const std::string d = f["sha256"];
    RC_ASSERT(d.size() == 64u);
    RC_ASSERT(std::all_of(d.begin(), d.end(), [](unsigned char c) { return std::isxdigit(c) != 0; }));
  }
  // The files as saved, in the order stored, a file the record gained after them.
  nlohmann::json inStoredOrder = nlohmann::json::array();
  for (const nlohmann::json& f : stored) {
    for (const nlohmann::json& saved : files)
      if (saved["path"] == f["path"]) inStoredOrder.push_back(saved);
  }
  for (const nlohmann::json& saved : files) {
    if (std::none_of(stored.begin(), stored.end(), [&](const nlohmann::json& f) { return f["path"] == saved["path"]; }))
      inStoredOrder.push_back(saved);
  }
  if (!changed) RC_ASSERT(now == inStoredOrder);
  RC_ASSERT(bytesOf(folder) == inputs);
  send({{"op", "set_language"}, {"lang", "en"}});
}

// `file` as a source of its format: the 4 x 3 grid as a GeoTIFF, meuse's
// table as any other.
void writtenSource(Format format, const fs::path& file) {
  if (format == Format::geotiff) {
    writeGrid(file);
  } else {
    written(format, kMeuse, file);
  }
}

// A sidecar the save did not list is a change whatever its time: a
// GeoTIFF's .aux.xml giving it another system, copied in with an old time
// (as `cp -p` or an unzip keeps it), and a CSV's .prj said changed once and
// then given a time older than the save. Each is said on every reopen,
// through the saves between, and Raster to grid refuses the raster.
TEST(KestrowSourceIdentityHostTest, ASidecarNoSaveListedIsAChangeHoweverOldItsTime) {
  const struct {
    Format format;
    std::string name, sidecar, text;
  } cases[] = {{Format::geotiff, "r3413", "r3413.tif.aux.xml", "<PAMDataset><SRS>EPSG:3031</SRS></PAMDataset>\n"},
               {Format::csv, "src", "src.prj", "EPSG:4326\n"}};
  const std::chrono::sys_seconds longAgo{std::chrono::sys_days{std::chrono::year{2026} / 12 / 1}};
  const std::string changed = ofOne("kestrowbridge.appproject.layers_files_changed_since_added.58c0e4", "en");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sidecar);
    send({{"op", "set_language"}, {"lang", "en"}});
    send({{"op", "new_project"}});
    const fs::path folder = testFolder("unlisted-sidecar/" + c.name);
    const fs::path file = folder / (c.name + extension(c.format));
    writtenSource(c.format, file);
    add(c.format, file);
    const fs::path bundle = folder / "p.kestrow";
    ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
    const fs::path sidecar = folder / c.sidecar;
    writeFile(sidecar, c.text);
    // The .prj is written after the save first, and said; the .aux.xml
    // comes in with a time before it at once.
    if (c.format == Format::geotiff) fs::last_write_time(sidecar, fs::file_time_type::clock::from_sys(longAgo));
    const auto inputs = bytesOf(folder);
    for (int opening = 0; opening < 3; ++opening) {
      SCOPED_TRACE("opening " + std::to_string(opening));
      send({{"op", "new_project"}});
      const Reply opened = send({{"op", "open_project"}, {"path", bundle.string()}});
      bool said = false;
      for (const Reply& a : alerts(opened)) {
        said = said || (isTitle(a.value("title", ""), "kestrowbridge.appproject.layers_files_changed_since_added.58c0e4", "en") &&
                        a.value("text", "").find(c.sidecar) != std::string::npos);
      }
      EXPECT_TRUE(said) << opened["effects"].dump().substr(0, 800);
      if (c.format == Format::geotiff) {
        refusedGrid(c.name, wording("datakit.sourceidentity.put_beside_nothing_drawn_added.b02e47",
                                    {{"file", c.sidecar}, {"layer", c.name}}, "en"));
      } else {
        send({{"op", "page"}, {"page", 2}});
        const Reply table = send({{"op", "table_layer"}, {"index", 0}});
        EXPECT_NE(table["table"].value("changed", ""), "") << table["table"].dump().substr(0, 600);
        send({{"op", "page"}, {"page", 0}});
      }
      ASSERT_EQ(send({{"op", "save_project"}})["saved"], true);
      const nlohmann::json source = readJSON(bundle / "project.json")["layers"][0]["source"];
      for (const nlohmann::json& f : source["files"]) EXPECT_NE(f["path"], c.sidecar) << source.dump();
      fs::last_write_time(sidecar, fs::file_time_type::clock::from_sys(longAgo));
    }
    EXPECT_EQ(bytesOf(folder), inputs);
  }
  send({{"op", "new_project"}});
}

// What becomes of a sidecar between the save and the reopen, and the time
// it then has, before or after the save.
enum class SidecarFate { untouched, touched, rewritten, added, removed };
std::ostream& operator<<(std::ostream& os, SidecarFate f) {
  const char* names[] = {"untouched", "given another time", "rewritten", "added", "removed"};
  return os << names[static_cast<int>(f)];
}

// How a run record lists its input's files: as the run wrote them, one of
// them listed twice alike, in another order, or a digest in upper case (as
// a hand edit or another program leaves them).
enum class RunListing { asWritten, twice, reordered, upperCase, dotted };
std::ostream& operator<<(std::ostream& os, RunListing l) {
  const char* names[] = {"as written", "a file listed twice", "in another order", "a digest in upper case",
                         "a path written ./"};
  return os << names[static_cast<int>(l)];
}

// Sidecars added, removed, rewritten or only given another time, before or
// after the save, beside a CSV, a shapefile and a GeoTIFF, with or without a
// run on the layer whose record lists its files in any order, twice or in
// upper case: every reopen, and every reopen after a save, says the layer
// and its run changed exactly when its files or their bytes differ from
// those the save and the run listed, naming the sidecar; a time alone or a
// listing is never a change; no input file's bytes change.
KESTROW_PROPERTY(KestrowSourceIdentityHostTest, ASidecarIsAChangeExactlyWhenTheSavedFilesOrBytesDiffer, 16, ()) {
  const Format format = *rc::gen::element(Format::csv, Format::shapefile, Format::geotiff);
  const bool thereAtTheSave = *rc::gen::arbitrary<bool>();
  const SidecarFate fate = thereAtTheSave ? *rc::gen::element(SidecarFate::untouched, SidecarFate::touched,
                                                              SidecarFate::rewritten, SidecarFate::removed)
                                          : *rc::gen::element(SidecarFate::untouched, SidecarFate::added);
  const bool beforeTheSave = *rc::gen::arbitrary<bool>();
  const std::string language = *rc::gen::element<std::string>("en", "zh-Hans");
  struct Sidecar {
    std::string name, atTheSave, since;
  };
  const std::vector<Sidecar> sidecars =
      format == Format::csv         ? std::vector<Sidecar>{{"src.prj", "EPSG:28992\n", "EPSG:4326\n"},
                                                           {"src.csvt", "Integer,Real,Real,Real,Real,Real,Real,Real,Real,"
                                                                        "Real,Real,Real,Real,Real\n",
                                                            "String,String,String,String,String,String,String,String,"
                                                            "String,String,String,String,String,String\n"}}
      : format == Format::shapefile ? std::vector<Sidecar>{{"src.cpg", "UTF-8\n", "CP1252\n"}}
                                    : std::vector<Sidecar>{{"src.tif.aux.xml",
                                                            "<PAMDataset><SRS>EPSG:28992</SRS></PAMDataset>\n",
                                                            "<PAMDataset><SRS>EPSG:3031</SRS></PAMDataset>\n"}};
  const Sidecar& sidecar = sidecars[*rc::gen::inRange<std::size_t>(0, sidecars.size())];
  // gc reads a table: the raster has no run.
  const bool run = format != Format::geotiff && *rc::gen::arbitrary<bool>();
  const RunListing listing = run ? *rc::gen::element(RunListing::asWritten, RunListing::twice, RunListing::reordered,
                                                     RunListing::upperCase, RunListing::dotted)
                                 : RunListing::asWritten;
  // The layer's mark that its record lists every file, as written (true) or
  // edited by hand (false, "yes"), and one of its files listed twice alike.
  const int mark = *rc::gen::inRange(0, 3);
  const nlohmann::json marked = mark == 0 ? nlohmann::json(true) : mark == 1 ? nlohmann::json(false) : nlohmann::json("yes");
  const bool listedTwice = *rc::gen::arbitrary<bool>();
  // The layer's own entries written "./src.shp", as another program may.
  const bool dottedRecord = *rc::gen::arbitrary<bool>();
  RC_TAG(format, thereAtTheSave, fate, beforeTheSave, sidecar.name, run, listing, marked.dump(), listedTwice,
         dottedRecord);
  const std::string n = std::to_string(++caseCount);
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
  const fs::path folder = testFolder("sidecar-fate" + n + "/data");
  const fs::path file = folder / (std::string("src") + extension(format));
  const fs::path beside = folder / sidecar.name;
  writtenSource(format, file);
  if (thereAtTheSave) writeFile(beside, sidecar.atTheSave);
  add(format, file);
  if (run) {
    const std::size_t before = doneRuns();
    gcOn("src", "en");
    RC_ASSERT(doneRuns() == before + 1);
  }
  const fs::path bundle = testFolder("sidecar-fate" + n) / "p.kestrow";
  RC_ASSERT(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"] == true);
  const std::string savedAt = readJSON(bundle / "project.json")["layers"][0]["source"].value("recorded", "");
  RC_ASSERT(!savedAt.empty());
  if (listing != RunListing::asWritten) {
    for (const auto& e : fs::recursive_directory_iterator(bundle / "runs")) {
      if (e.path().filename() != "run.json") continue;
      nlohmann::json record = readJSON(e.path());
      for (nlohmann::json& input : record["inputs"]) {
        nlohmann::json& files = input["files"];
        RC_ASSERT(!files.empty());
        const std::size_t at = *rc::gen::inRange<std::size_t>(0, files.size());
        if (listing == RunListing::twice) files.push_back(files[at]);
        if (listing == RunListing::reordered) std::reverse(files.begin(), files.end());
        if (listing == RunListing::upperCase) {
          std::string digest = files[at]["sha256"];
          std::transform(digest.begin(), digest.end(), digest.begin(), [](unsigned char ch) { return std::toupper(ch); });
          files[at]["sha256"] = digest;
        }
        if (listing == RunListing::dotted) files[at]["path"] = "./" + files[at]["path"].get<std::string>();
      }
      writeFile(e.path(), record.dump(2));
    }
  }
  {
    nlohmann::json project = readJSON(bundle / "project.json");
    nlohmann::json& source = project["layers"][0]["source"];
    source["filesComplete"] = marked;
    if (dottedRecord) {
      for (nlohmann::json& f : source["files"]) f["path"] = "./" + f["path"].get<std::string>();
    }
    if (listedTwice) source["files"].push_back(source["files"][*rc::gen::inRange<std::size_t>(0, source["files"].size())]);
    writeFile(bundle / "project.json", project.dump(2));
  }
  switch (fate) {
    case SidecarFate::untouched: break;
    case SidecarFate::touched: break;
    case SidecarFate::rewritten: writeFile(beside, sidecar.since); break;
    case SidecarFate::added: writeFile(beside, sidecar.since); break;
    case SidecarFate::removed: fs::remove(beside); break;
  }
  // A day before the save, or years after it.
  const std::chrono::sys_seconds when{beforeTheSave ? std::chrono::sys_days{std::chrono::year{2026} / 12 / 1}
                                                    : std::chrono::sys_days{std::chrono::year{2031} / 1 / 1}};
  if (fate != SidecarFate::untouched && fate != SidecarFate::removed)
    fs::last_write_time(beside, fs::file_time_type::clock::from_sys(when));
  // Under a mark that is not true, a sidecar older than the save is taken
  // as saved, and so by the runs older than it.
  const bool takenByItsTime = mark != 0 && fate == SidecarFate::added && beforeTheSave;
  const bool differs =
      (fate == SidecarFate::rewritten || fate == SidecarFate::added || fate == SidecarFate::removed) && !takenByItsTime;
  const auto inputs = bytesOf(folder);
  for (int opening = 0; opening < 2; ++opening) {
    send({{"op", "set_language"}, {"lang", "en"}});
    send({{"op", "new_project"}});
    send({{"op", "set_language"}, {"lang", language}});
    const Reply opened = send({{"op", "open_project"}, {"path", bundle.string()}});
    const std::vector<Reply> told = alerts(opened);
    const std::string changedTitle = ofOne("kestrowbridge.appproject.layers_files_changed_since_added.58c0e4", language);
    const std::string missingTitle = ofOne("morvex.mainwindow.some_layers_could_not_be.c2e64c", language);
    const std::string takenTitle = ofOne("kestrowbridge.appproject.files_beside_some_layers_were.3d8a17", language);
    const std::string unreadTitle = ofOne("kestrowbridge.appproject.some_layers_list_a_file_twice.8d1e46", language);
    const std::string settingsTitle = ofOne("kestrowbridge.appproject.some_settings_are_not_read.a3d5f8", language);
    bool saidChanged = false, saidGone = false, saidRuns = false, saidTaken = false, saidUnread = false;
    std::size_t others = 0;
    for (const Reply& a : told) {
      const bool names = a.value("text", "").find(sidecar.name) != std::string::npos;
      const std::string title = a.value("title", "");
      saidChanged = saidChanged || (names && title == changedTitle);
      saidGone = saidGone || (names && title == missingTitle);
      saidRuns = saidRuns || (names && tellsRunsOnChangedData(a, language));
      saidTaken = saidTaken || (names && title == takenTitle);
      saidUnread = saidUnread || title == unreadTitle;
      // A mark that is not true is a setting not read, and kept as stored.
      others += title != takenTitle && title != unreadTitle && !(mark != 0 && title == settingsTitle);
    }
    // A sidecar removed leaves the layer read, as other data: a change,
    // never a file of the layer missing. The layer's note and the runs
    // alert decide alike, and a save ends what it records.
    RC_ASSERT(saidChanged == differs);
    RC_ASSERT(!saidGone);
    RC_ASSERT(saidRuns == (run && differs));
    RC_ASSERT(saidTaken == (takenByItsTime && opening == 0));
    RC_ASSERT(saidUnread == (listedTwice && opening == 0));
    if (!differs) RC_ASSERT(others == 0u);
    // Said again after a switch of language, wholly in the language shown.
    if (differs) {
      const std::string other = language == "en" ? "zh-Hans" : "en";
      send({{"op", "set_language"}, {"lang", other}});
      const Reply drawn = send({{"op", "layer_draw"}, {"layer", layerID(send({{"op", "state"}}), "src")}});
      const std::string text = drawn.value("changed", "");
      RC_ASSERT(text.find(sidecar.name) != std::string::npos);
      RC_ASSERT(whollyIn(text, other));
      send({{"op", "set_language"}, {"lang", language}});
    }
    RC_ASSERT(send({{"op", "save_project"}})["saved"] == true);
  }
  RC_ASSERT(bytesOf(folder) == inputs);
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A shapefile layer's record of its files with a digest in upper case beside
// a member no version of ours writes (another program's), in the same entry
// or another: both are the same record of the bytes, and a save writes each
// back as it was stored.
TEST(KestrowSourceIdentityHostTest, AnUpperCaseDigestBesideAnotherProgramsMemberIsWrittenBackAsStored) {
  const struct {
    std::size_t upper, other;
  } cases[] = {{0, 1}, {1, 1}, {2, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE("upper case in entry " + std::to_string(c.upper) + ", another member in " + std::to_string(c.other));
    const fs::path bundle =
        savedShapefileProject(testFolder("upper-beside-other/" + std::to_string(c.upper) + std::to_string(c.other)));
    nlohmann::json project = readJSON(bundle / "project.json");
    nlohmann::json& files = project["layers"][0]["source"]["files"];
    ASSERT_GT(files.size(), std::max(c.upper, c.other)) << files.dump();
    std::string digest = files[c.upper]["sha256"];
    std::transform(digest.begin(), digest.end(), digest.begin(), [](unsigned char ch) { return std::toupper(ch); });
    files[c.upper]["sha256"] = digest;
    files[c.other]["checkedBy"] = "another program";
    const nlohmann::json stored = files;
    writeFile(bundle / "project.json", project.dump(2));
    send({{"op", "new_project"}});
    const Reply opened = send({{"op", "open_project"}, {"path", bundle.string()}});
    EXPECT_EQ(layerNames(opened), std::vector<std::string>{"src"});
    const std::string changed = ofOne("kestrowbridge.appproject.layers_files_changed_since_added.58c0e4", "en");
    for (const Reply& a : alerts(opened))
      EXPECT_FALSE(isTitle(a.value("title", ""), "kestrowbridge.appproject.layers_files_changed_since_added.58c0e4", "en"))
          << a.dump();
    ASSERT_EQ(send({{"op", "save_project"}})["saved"], true);
    EXPECT_EQ(readJSON(bundle / "project.json")["layers"][0]["source"]["files"], stored);
  }
  send({{"op", "new_project"}});
}

// A layer's stored `recorded`, as a saved project of meuse's CSV holds it:
// one that is no time is named among the settings not read and written back
// as it stands; an RFC 3339 time with a fraction or a zone offset is a time,
// read and written back as stored; none is filled in by a save where the
// bytes are those recorded, never where they changed; a damaged record taken
// afresh is recorded anew.
TEST(KestrowSourceIdentityHostTest, ALayersRecordTimeIsWrittenBackAsStoredOrRecordedAnewWhenTakenAfresh) {
  const struct {
    std::string what;
    nlohmann::json recorded;  // null: none stored
    bool unread = false;
    bool changed = false, damaged = false;
    bool storedNull = false;  // a null stored, not none
  } cases[] = {
      {"no time", "yesterday", true},
      {"a null", nullptr, true, false, false, true},
      {"a number", 12345, true},
      {"a time with a fraction", "2026-12-01T10:00:00.25Z"},
      {"a time with an offset", "2026-12-01T10:00:00+00:00"},
      {"none, the bytes as recorded", nullptr},
      {"none, the bytes changed", nullptr, false, true},
      {"a time, the record damaged", "2020-01-01T00:00:00Z", false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path bundle = savedCSVProject("record-time-" + std::to_string(&c - cases));
    nlohmann::json project = readJSON(bundle / "project.json");
    nlohmann::json& source = project["layers"][0]["source"];
    if (c.recorded.is_null() && !c.storedNull) {
      source.erase("recorded");
    } else {
      source["recorded"] = c.recorded;
    }
    if (c.changed) {
      std::string digest = source["files"][0]["sha256"];
      digest[5] = digest[5] == '0' ? '1' : '0';
      source["files"][0]["sha256"] = digest;
    }
    if (c.damaged) source["files"][0]["sha256"] = "abc";
    const std::string modified = project["modified"];
    writeFile(bundle / "project.json", project.dump(2));
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(language);
      const Reply opened = reopenedIn(bundle, language);
      ASSERT_EQ(layerNames(opened), std::vector<std::string>{"src"});
      const std::string unreadTitle = ofOne("kestrowbridge.appproject.some_settings_are_not_read.a3d5f8", language);
      bool named = false;
      for (const Reply& a : alerts(opened)) {
        named = named || (a.value("title", "") == unreadTitle &&
                          a.value("text", "").find(layerSetting("src", "source.recorded", language)) != std::string::npos);
      }
      EXPECT_EQ(named, c.unread) << opened["effects"].dump().substr(0, 800);
      ASSERT_EQ(send({{"op", "save_project"}})["saved"], true);
      const nlohmann::json written = readJSON(bundle / "project.json")["layers"][0]["source"];
      if (c.damaged) {
        ASSERT_TRUE(written.contains("recorded")) << written.dump();
        EXPECT_GT(written["recorded"].get<std::string>(), c.recorded.get<std::string>()) << written.dump();
      } else if (c.changed) {
        EXPECT_FALSE(written.contains("recorded")) << written.dump();
      } else if (c.storedNull) {
        ASSERT_TRUE(written.contains("recorded")) << written.dump();
        EXPECT_TRUE(written["recorded"].is_null()) << written.dump();
      } else if (c.recorded.is_null()) {
        EXPECT_EQ(written.value("recorded", nlohmann::json()), modified) << written.dump();
      } else {
        EXPECT_EQ(written.value("recorded", nlohmann::json()), c.recorded) << written.dump();
      }
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

// An RFC 3339 record time is the time a sidecar of a project saved before
// every file was listed is older or newer than: a .prj written the day after
// "2026-12-01T10:00:00+00:00" is a change, as it is after "…Z".
TEST(KestrowSourceIdentityHostTest, ARecordTimeWithAnOffsetOrFractionIsTheTimeASidecarIsComparedWith) {
  for (const std::string recorded : {"2026-12-01T10:00:00Z", "2026-12-01T10:00:00+00:00", "2026-12-01T10:00:00.5Z"}) {
    SCOPED_TRACE(recorded);
    const fs::path bundle = savedCSVProject("offset-" + std::to_string(recorded.size()));
    nlohmann::json project = readJSON(bundle / "project.json");
    project["layers"][0]["source"]["recorded"] = recorded;
    project["layers"][0]["source"].erase("filesComplete");
    writeFile(bundle / "project.json", project.dump(2));
    const fs::path prj = bundle.parent_path() / "src.prj";
    writeFile(prj, "EPSG:4326\n");
    const std::chrono::sys_seconds nextDay{std::chrono::sys_days{std::chrono::year{2026} / 12 / 2}};
    fs::last_write_time(prj, fs::file_time_type::clock::from_sys(nextDay));
    send({{"op", "new_project"}});
    const Reply opened = send({{"op", "open_project"}, {"path", bundle.string()}});
    const std::string changed = ofOne("kestrowbridge.appproject.layers_files_changed_since_added.58c0e4", "en");
    bool said = false;
    for (const Reply& a : alerts(opened))
      said = said || (isTitle(a.value("title", ""), "kestrowbridge.appproject.layers_files_changed_since_added.58c0e4", "en") && a.value("text", "").find("src.prj") != std::string::npos);
    EXPECT_TRUE(said) << opened["effects"].dump().substr(0, 800);
  }
  send({{"op", "new_project"}});
}

// A shapefile layer's record of its files in another order than a save
// writes it (as another program or a hand edit leaves it), with or without
// the mark that it lists every file: the same files, so the reopen says
// nothing changed and a run on the layer goes ahead, in both languages.
TEST(KestrowSourceIdentityHostTest, ALayersFilesListedInAnotherOrderAreTheSameFiles) {
  const struct {
    std::vector<std::size_t> order;  // the saved entries' places, as stored
    bool listsEvery;
    std::string language;
  } cases[] = {{{3, 0, 1, 2}, true, "en"}, {{3, 0, 1, 2}, false, "zh-Hans"}, {{1, 0, 2, 3}, true, "zh-Hans"},
               {{0, 1, 3, 2}, false, "en"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.order[0]) + std::to_string(c.order[1]) + std::to_string(c.order[2]) +
                 std::to_string(c.order[3]) + (c.listsEvery ? " every file listed " : " ") + c.language);
    send({{"op", "set_language"}, {"lang", "en"}});
    const fs::path folder = testFolder("files-order/" + std::to_string(&c - cases));
    const fs::path bundle = savedShapefileProject(folder);
    nlohmann::json project = readJSON(bundle / "project.json");
    nlohmann::json& source = project["layers"][0]["source"];
    const nlohmann::json saved = source["files"];
    ASSERT_EQ(saved.size(), c.order.size()) << saved.dump();
    nlohmann::json files = nlohmann::json::array();
    for (std::size_t at : c.order) files.push_back(saved[at]);
    source["files"] = files;
    if (!c.listsEvery) source.erase("filesComplete");
    writeFile(bundle / "project.json", project.dump(2));
    const auto inputs = bytesOf(folder);

    send({{"op", "new_project"}});
    send({{"op", "set_language"}, {"lang", c.language}});
    const Reply opened = send({{"op", "open_project"}, {"path", bundle.string()}});
    ASSERT_EQ(layerNames(opened), std::vector<std::string>{"src"});
    EXPECT_TRUE(alerts(opened).empty()) << opened["effects"].dump().substr(0, 800);
    const std::size_t before = doneRuns();
    const Reply run = gcOn("src", c.language);
    EXPECT_EQ(doneRuns(), before + 1) << run.dump().substr(0, 800);
    EXPECT_FALSE(says(run, "src.shp")) << run.dump().substr(0, 800);
    EXPECT_EQ(bytesOf(folder), inputs);
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

// A shapefile layer's record as an earlier version or another program left
// it: a digest in upper case, a member of another program's in an entry, and
// the mark that every file is listed absent or of a value this version does
// not read ("yes") or false, with an old .cpg beside it that the record does
// not list. The .cpg is taken as saved and said so; the save writes each
// stored entry back as it stands and adds the .cpg's, and marks every file
// listed, which it now is: the next opening reads the record as complete.
TEST(KestrowSourceIdentityHostTest, AnEarlierRecordIsWrittenBackAsStoredBesideTheSidecarItGains) {
  const struct {
    nlohmann::json mark;  // null: none stored
    bool sidecar;
    std::string language;
  } cases[] = {{nullptr, true, "en"}, {"yes", true, "zh-Hans"}, {false, true, "en"}, {"yes", false, "en"},
               {nullptr, false, "zh-Hans"}};
  const std::chrono::sys_seconds longAgo{std::chrono::sys_days{std::chrono::year{2000} / 1 / 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mark.dump() + (c.sidecar ? " with an old .cpg " : " ") + c.language);
    send({{"op", "set_language"}, {"lang", "en"}});
    const fs::path folder = testFolder("earlier-record/" + std::to_string(&c - cases));
    const fs::path bundle = savedShapefileProject(folder);
    nlohmann::json project = readJSON(bundle / "project.json");
    nlohmann::json& source = project["layers"][0]["source"];
    nlohmann::json& files = source["files"];
    ASSERT_GE(files.size(), 2u) << files.dump();
    std::string digest = files[0]["sha256"];
    std::transform(digest.begin(), digest.end(), digest.begin(), [](unsigned char ch) { return std::toupper(ch); });
    files[0]["sha256"] = digest;
    files[1]["x-note"] = "keep me";
    // In another order than a save writes them: the order stored stands.
    std::reverse(files.begin(), files.end());
    if (c.mark.is_null()) {
      source.erase("filesComplete");
    } else {
      source["filesComplete"] = c.mark;
    }
    const nlohmann::json stored = files;
    writeFile(bundle / "project.json", project.dump(2));
    if (c.sidecar) {
      writeFile(folder / "src.cpg", "UTF-8");
      fs::last_write_time(folder / "src.cpg", fs::file_time_type::clock::from_sys(longAgo));
    }

    send({{"op", "new_project"}});
    send({{"op", "set_language"}, {"lang", c.language}});
    const Reply opened = send({{"op", "open_project"}, {"path", bundle.string()}});
    ASSERT_EQ(layerNames(opened), std::vector<std::string>{"src"});
    const std::string taken = ofOne("kestrowbridge.appproject.files_beside_some_layers_were.3d8a17", c.language);
    bool said = false;
    for (const Reply& a : alerts(opened))
      said = said || (a.value("title", "") == taken && a.value("text", "").find("src.cpg") != std::string::npos);
    EXPECT_EQ(said, c.sidecar) << opened["effects"].dump().substr(0, 800);
    ASSERT_EQ(send({{"op", "save_project"}})["saved"], true);
    const nlohmann::json written = readJSON(bundle / "project.json")["layers"][0]["source"];
    ASSERT_TRUE(written.contains("files")) << written.dump();
    ASSERT_EQ(written["files"].size(), stored.size() + (c.sidecar ? 1 : 0)) << written["files"].dump();
    // Each stored entry as stored and where stored, the gained one after them.
    for (std::size_t i = 0; i < stored.size(); ++i) EXPECT_EQ(written["files"][i], stored[i]) << written["files"].dump();
    if (c.sidecar) {
      EXPECT_EQ(written["files"].back().value("path", ""), "src.cpg") << written["files"].dump();
    }
    EXPECT_EQ(written.value("filesComplete", nlohmann::json()), true) << written.dump();
    if (!c.mark.is_null()) {
      // Only the other program's member is still said as not read.
      const Reply again = reopenedIn(bundle, c.language);
      EXPECT_FALSE(says(again, "filesComplete")) << again["effects"].dump().substr(0, 800);
      for (const Reply& a : alerts(again)) EXPECT_NE(a.value("title", ""), taken) << a.dump();
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

// A mark of listing every file written by hand as false or "yes" beside a
// record this version saved: a .cpg copied in since with an old time is
// taken by its time, as for an earlier version's record, but never in
// silence nor as an earlier version's: the opening names it under a text
// that says the mark is not true; a record without the mark is said as an
// earlier version's.
TEST(KestrowSourceIdentityHostTest, ASidecarTakenByItsTimeUnderAMarkThatIsNotTrueIsSaidSo) {
  const struct {
    nlohmann::json mark;  // null: none stored
    std::string language, said;
  } cases[] = {{false, "en", "kestrowbridge.appproject.their_records_do_not_say.4f61a9"},
               {"yes", "en", "kestrowbridge.appproject.their_records_do_not_say.4f61a9"},
               {false, "zh-Hans", "kestrowbridge.appproject.their_records_do_not_say.4f61a9"},
               {"yes", "zh-Hans", "kestrowbridge.appproject.their_records_do_not_say.4f61a9"},
               {nullptr, "zh-Hans", "kestrowbridge.appproject.these_layers_were_saved_by.b62e0f"}};
  const std::chrono::sys_seconds longAgo{std::chrono::sys_days{std::chrono::year{2000} / 1 / 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mark.dump() + " " + c.language);
    send({{"op", "set_language"}, {"lang", "en"}});
    const fs::path folder = testFolder("unmarked/" + std::to_string(&c - cases));
    const fs::path bundle = savedShapefileProject(folder);
    nlohmann::json project = readJSON(bundle / "project.json");
    nlohmann::json& source = project["layers"][0]["source"];
    ASSERT_EQ(source.value("filesComplete", nlohmann::json()), true) << source.dump();
    if (c.mark.is_null()) {
      source.erase("filesComplete");
    } else {
      source["filesComplete"] = c.mark;
    }
    writeFile(bundle / "project.json", project.dump(2));
    // Two, listed in the words of the session.
    writeFile(folder / "src.cpg", "UTF-8");
    fs::last_write_time(folder / "src.cpg", fs::file_time_type::clock::from_sys(longAgo));
    writeFile(folder / "src.qix", "index");
    fs::last_write_time(folder / "src.qix", fs::file_time_type::clock::from_sys(longAgo));
    const Reply opened = reopenedIn(bundle, c.language);
    ASSERT_EQ(layerNames(opened), std::vector<std::string>{"src"});
    const std::string title = ofOne("kestrowbridge.appproject.files_beside_some_layers_were.3d8a17", c.language);
    const std::vector<Reply> told = alerts(opened);
    const auto taken = std::find_if(told.begin(), told.end(), [&](const Reply& a) { return a.value("title", "") == title; });
    ASSERT_NE(taken, told.end()) << opened["effects"].dump().substr(0, 800);
    const std::string both =
        wording("toolkitcore.localizedtext.list_last.591486", {{"first", "src.cpg"}, {"next", "src.qix"}}, c.language);
    EXPECT_EQ(taken->value("text", ""), ofOne(c.said, c.language) + "\n" + layerSetting("src", both, c.language));
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

// A record time with a fraction of a second, of a project saved before every
// file was listed, is compared with a sidecar's time as finely as it is
// given: a .prj written 0.4 s before "…10:00:00.9Z" was there at the save
// and is taken as saved; one 0.4 s after "…10:00:00.1Z" is a change. A
// stamp to the whole second covers its second: the .prj within it may have
// come before the save, and is taken as saved and said so.
TEST(KestrowSourceIdentityHostTest, ASidecarWithinTheSecondOfARecordTimeIsComparedWithItsFraction) {
  const struct {
    std::string recorded;
    bool change;
  } cases[] = {{"2026-12-01T10:00:00.9Z", false},
               {"2026-12-01T10:00:00.1Z", true},
               {"2026-12-01T10:00:00Z", false},
               {"2026-12-01T10:00:00+00:00", false},
               {"2026-12-01T09:59:59Z", true}};
  const auto sidecarAt = std::chrono::sys_days{std::chrono::year{2026} / 12 / 1} + std::chrono::hours(10) +
                         std::chrono::milliseconds(500);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.recorded);
    const fs::path bundle = savedCSVProject("fraction-" + std::to_string(&c - cases));
    nlohmann::json project = readJSON(bundle / "project.json");
    project["layers"][0]["source"]["recorded"] = c.recorded;
    project["layers"][0]["source"].erase("filesComplete");
    writeFile(bundle / "project.json", project.dump(2));
    const fs::path prj = bundle.parent_path() / "src.prj";
    writeFile(prj, "EPSG:28992\n");
    fs::last_write_time(prj, fs::file_time_type::clock::from_sys(sidecarAt));
    send({{"op", "new_project"}});
    const Reply opened = send({{"op", "open_project"}, {"path", bundle.string()}});
    const std::vector<Reply> told = alerts(opened);
    const auto titled = [&](const std::string& key) {
      return std::any_of(told.begin(), told.end(), [&](const Reply& a) {
        return isTitle(a.value("title", ""), key, "en") && a.value("text", "").find("src.prj") != std::string::npos;
      });
    };
    EXPECT_EQ(titled("kestrowbridge.appproject.layers_files_changed_since_added.58c0e4"), c.change)
        << opened["effects"].dump().substr(0, 800);
    EXPECT_EQ(titled("kestrowbridge.appproject.files_beside_some_layers_were.3d8a17"), !c.change)
        << opened["effects"].dump().substr(0, 800);
    // Taken as saved, the .prj is said to be no later than the save, which
    // a file within a stamp's whole second is, never older than it, which
    // such a file is not.
    if (c.change) continue;
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(language);
      const Reply taken =
          alertTitled(reopenedIn(bundle, language), "kestrowbridge.appproject.files_beside_some_layers_were.3d8a17", language);
      const std::string text = taken.value("text", "");
      EXPECT_NE(text.find("src.prj"), std::string::npos) << taken.dump();
      EXPECT_EQ(text.find(language == "en" ? "older than" : "早于"), std::string::npos) << text;
      EXPECT_NE(text.find(language == "en" ? "no later than" : "不晚于"), std::string::npos) << text;
    }
    send({{"op", "set_language"}, {"lang", "en"}});
  }
  send({{"op", "new_project"}});
}

// A sidecar added beside a run's input after the run (a .cpg beside its
// shapefile), or its .dbf edited at its size with its time put back: the
// reopen's alert of runs computed from data changed since names the file
// that changed, not the input, whose own bytes are those the run read.
TEST(KestrowSourceIdentityHostTest, TheRunsAlertNamesTheSidecarAddedNotTheInput) {
  for (const bool edited : {false, true}) {
    SCOPED_TRACE(edited ? "the .dbf edited at its size" : "a .cpg added");
    const fs::path folder = testFolder(edited ? "runs-sidecar/dbf" : "runs-sidecar/cpg");
    const fs::path bundle = savedShapefileProject(folder);
    const std::size_t before = doneRuns();
    gcOn("src", "en");
    ASSERT_EQ(doneRuns(), before + 1);
    ASSERT_EQ(send({{"op", "save_project"}})["saved"], true);
    if (edited) {
      change(Format::shapefile, Change::sameSizeAndTime, folder / "src.shp", folder / "scratch");
    } else {
      writeFile(folder / "src.cpg", "UTF-8");
    }
    const fs::path named = folder / (edited ? "src.dbf" : "src.cpg");
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(language);
      const Reply opened = reopenedIn(bundle, language);
      const std::vector<Reply> told = alerts(opened);
      const auto runs =
          std::find_if(told.begin(), told.end(), [&](const Reply& a) { return tellsRunsOnChangedData(a, language); });
      ASSERT_NE(runs, told.end()) << opened["effects"].dump().substr(0, 800);
      const std::string text = runs->value("text", "");
      EXPECT_NE(text.find(named.string()), std::string::npos) << text;
      EXPECT_EQ(text.find("src.shp"), std::string::npos) << text;
      // The run and its file as the language pairs them.
      const std::string line = text.substr(text.rfind('\n') + 1);
      const std::string run = line.substr(0, line.find(language == "en" ? ": " : "："));
      EXPECT_EQ(line, wording("kestrowbridge.appproject.run_on_changed_files.7c3e15",
                              {{"run", run}, {"files", named.string()}}, language));
      EXPECT_NE(run.find("gc"), std::string::npos) << line;
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

// A sidecar put beside a shapefile layer's files (a .cpg) is said as new
// there, and one of its own files rewritten (its .prj) as changed: in the
// session, where a run is refused, and on a reopen after the save, in both
// languages.
TEST(KestrowSourceIdentityHostTest, ASidecarPutBesideALayerIsSaidNewThereNotChanged) {
  const struct {
    std::string file, text, said;
    bool reopened;
  } cases[] = {{"src.cpg", "UTF-8", "datakit.sourceidentity.put_beside_since_it_was_added.8e41b2", false},
               {"src.prj", "EPSG:4326\n", "datakit.sourceidentity.has_changed_since_it_was_added.4b7e2c", false},
               {"src.cpg", "UTF-8", "datakit.sourceidentity.put_beside_not_what_it_held.5d90e4", true},
               {"src.prj", "EPSG:4326\n", "datakit.sourceidentity.since_added_not_what_it_held.7b52e9", true}};
  for (const std::string language : {"en", "zh-Hans"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.file + (c.reopened ? " before the reopen " : " in the session ") + language);
      send({{"op", "set_language"}, {"lang", "en"}});
      const fs::path folder = testFolder("put-beside/" + language + std::to_string(&c - cases));
      const fs::path bundle = savedShapefileProject(folder);
      writeFile(folder / c.file, c.text);
      const std::string said = wording(c.said, {{"file", c.file}, {"layer", "src"}}, language);
      if (c.reopened) {
        send({{"op", "new_project"}});
        send({{"op", "set_language"}, {"lang", language}});
        const Reply opened = send({{"op", "open_project"}, {"path", bundle.string()}});
        EXPECT_TRUE(says(opened, said)) << opened["effects"].dump().substr(0, 800);
      } else {
        const std::size_t before = doneRuns();
        const Reply run = gcOn("src", language);
        EXPECT_EQ(doneRuns(), before);
        EXPECT_TRUE(says(run, said)) << run.dump().substr(0, 800);
      }
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

// A shapefile layer's .prj rewritten and a .cpg put beside it: the one text
// of the layer names both, each as what became of it, in the session where a
// run is refused, on a reopen, and in the reopen's alert of the runs computed
// from them, in both languages.
TEST(KestrowSourceIdentityHostTest, EveryFileOfALayerThatDiffersIsNamedInItsOneText) {
  const auto filesSaid = [](const std::string& language) {
    const std::string changed = wording("datakit.sourceidentity.file_rewritten.b4c93e", {{"file", "src.prj"}}, language);
    const std::string added = wording("datakit.sourceidentity.file_put_beside.6d2f18", {{"file", "src.cpg"}}, language);
    return wording("toolkitcore.localizedtext.list_last.591486", {{"first", changed}, {"next", added}}, language);
  };
  for (const std::string language : {"en", "zh-Hans"}) {
    for (const bool reopened : {false, true}) {
      SCOPED_TRACE(std::string(reopened ? "before the reopen " : "in the session ") + language);
      send({{"op", "set_language"}, {"lang", "en"}});
      const fs::path folder = testFolder("every-file/" + language + (reopened ? "/reopened" : "/session"));
      const fs::path bundle = savedShapefileProject(folder);
      const std::size_t before = doneRuns();
      if (reopened) {
        gcOn("src", "en");
        ASSERT_EQ(doneRuns(), before + 1);
        ASSERT_EQ(send({{"op", "save_project"}})["saved"], true);
      }
      writeFile(folder / "src.prj", "EPSG:4326\n");
      writeFile(folder / "src.cpg", "UTF-8");
      if (!reopened) {
        const Reply run = gcOn("src", language);
        EXPECT_EQ(doneRuns(), before);
        const std::string said = wording("datakit.sourceidentity.files_differ_since_added.41c7e0",
                                         {{"files", filesSaid(language)}, {"layer", "src"}}, language);
        EXPECT_TRUE(says(run, said)) << run.dump().substr(0, 1200);
        continue;
      }
      const Reply opened = reopenedIn(bundle, language);
      const std::vector<Reply> told = alerts(opened);
      const auto titled = [&](const std::string& key) {
        return std::find_if(told.begin(), told.end(), [&](const Reply& a) { return isTitle(a.value("title", ""), key, language); });
      };
      const auto layer = titled("kestrowbridge.appproject.layers_files_changed_since_added.58c0e4");
      ASSERT_NE(layer, told.end()) << opened["effects"].dump().substr(0, 1200);
      EXPECT_EQ(changeAlone(layer->value("text", ""), language),
                wording("datakit.sourceidentity.files_differ_not_the_runs_data.8f3a52",
                        {{"files", filesSaid(language)}, {"layer", "src"}}, language));
      // The runs that read it are said under it, and nowhere else.
      EXPECT_EQ(titled("kestrowbridge.appproject.some_runs_used_data_that.2f8e41"), told.end());
      const auto runs = layer;
      const std::string both = wording("toolkitcore.localizedtext.list_last.591486",
                                       {{"first", (folder / "src.prj").string()}, {"next", (folder / "src.cpg").string()}},
                                       language);
      // The run and its files paired as the language pairs them.
      EXPECT_NE(runs->value("text", "").find((language == "en" ? ": " : "：") + both), std::string::npos) << runs->dump();
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

// A CSV layer's sidecars GDAL reads with it (its .prj, its .csvt) are among
// the files its runs record: reopened with nothing touched, the runs on it
// are computed from the bytes there, and no alert or history mark says
// otherwise, in either language.
TEST(KestrowSourceIdentityHostTest, RunsOnACSVWithItsSidecarsReopenAsComputedFromTheFilesThere) {
  const struct {
    std::string sidecar, text;
  } cases[] = {{"src.prj", "EPSG:28992\n"},
               {"src.csvt", "Integer,Real,Real,Real,Real,Real,Real,Real,Real,Real,Real,Real,Real,Real\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sidecar);
    send({{"op", "set_language"}, {"lang", "en"}});
    send({{"op", "new_project"}});
    const fs::path folder = testFolder("runs-csv-sidecar/" + c.sidecar);
    const fs::path file = folder / "src.csv";
    written(Format::csv, kMeuse, file);
    writeFile(folder / c.sidecar, c.text);
    add(Format::csv, file);
    const std::size_t before = doneRuns();
    gcOn("src", "en");
    ASSERT_EQ(doneRuns(), before + 1);
    const fs::path bundle = folder / "p.kestrow";
    ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(language);
      const Reply opened = reopenedIn(bundle, language);
      const std::string title = ofOne("kestrowbridge.appproject.some_runs_used_data_that.2f8e41", language);
      for (const Reply& told : alerts(opened)) EXPECT_NE(told.value("title", ""), title) << told.dump();
      std::size_t runs = 0;
      for (const Reply& group : opened["history"]) {
        for (const Reply& run : group["runs"]) {
          ++runs;
          EXPECT_FALSE(run.value("changedData", false)) << run.dump();
        }
      }
      EXPECT_GE(runs, 1u) << opened["history"].dump();
    }
    // The sidecar rewritten since is what the alert names.
    writeFile(folder / c.sidecar, c.text + c.text);
    const Reply opened = reopenedIn(bundle, "en");
    const std::vector<Reply> told = alerts(opened);
    const auto said =
        std::find_if(told.begin(), told.end(), [&](const Reply& a) { return tellsRunsOnChangedData(a, "en"); });
    ASSERT_NE(said, told.end()) << opened["effects"].dump().substr(0, 800);
    EXPECT_NE(said->value("text", "").find((folder / c.sidecar).string()), std::string::npos) << said->dump();
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

// A CSV layer with its .prj beside a GeoPackage and a GeoJSON layer of the
// same name ("src", as the product names each by its file): a run on the
// CSV is of the CSV's file, so a reopen with nothing touched says no run's
// data changed, and a run's input names no other file's layer.
TEST(KestrowSourceIdentityHostTest, RunsOnALayerBesideOthersOfItsNameReopenAsComputedFromItsFiles) {
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
  const fs::path folder = testFolder("runs-one-name");
  const fs::path file = folder / "src.csv";
  written(Format::csv, kMeuse, file);
  writeFile(folder / "src.prj", "EPSG:28992\n");
  add(Format::csv, file);
  written(Format::geopackage, kMeuse, folder / "src.gpkg");
  add(Format::geopackage, folder / "src.gpkg");
  writtenGeoJSON(folder / "src.geojson");
  add(Format::geopackage, folder / "src.geojson");
  const std::size_t before = doneRuns();
  gcOn(wording("kestrowbridge.layertitles.layer_of_file.3b8e52", {{"layer", "src"}, {"file", "src.csv"}}, "en"), "en");
  ASSERT_EQ(doneRuns(), before + 1);
  const fs::path bundle = folder / "p.kestrow";
  ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
  std::vector<std::string> stored;
  const Reply document = readJSON(bundle / "project.json");
  for (const Reply& layer : document["layers"])
    stored.push_back(layer.value("name", "") + " " + layer["source"].value("path", ""));
  // The run's output layer after them.
  ASSERT_GE(stored.size(), 3u);
  ASSERT_EQ(std::vector<std::string>(stored.begin(), stored.begin() + 3),
            (std::vector<std::string>{"src ../src.csv", "src ../src.gpkg", "src ../src.geojson"}));
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    const Reply opened = reopenedIn(bundle, language);
    EXPECT_TRUE(alerts(opened).empty()) << opened["effects"].dump().substr(0, 800);
    EXPECT_EQ(layerNames(opened).size(), stored.size());
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

// A sidecar the layer was saved with removed since (a CSV's .csvt beside
// its .prj, a shapefile's .prj or .cpg) leaves a present, sound layer: the
// reopen keeps it on the map and says the sidecar is gone, never that the
// layer's files are missing; the alert of runs on it names the sidecar
// alone, not the one left untouched; in both languages.
TEST(KestrowSourceIdentityHostTest, ASidecarRemovedSinceTheSaveIsAChangeOfItsLayerNotAFileMissing) {
  const struct {
    Format format;
    std::string removed;
  } cases[] = {{Format::csv, "src.csvt"}, {Format::shapefile, "src.prj"}, {Format::shapefile, "src.cpg"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.removed);
    send({{"op", "set_language"}, {"lang", "en"}});
    send({{"op", "new_project"}});
    const fs::path folder = testFolder("sidecar-removed/" + c.removed);
    const fs::path file = folder / (c.format == Format::csv ? "src.csv" : "src.shp");
    written(c.format, kMeuse, file);
    if (c.format == Format::csv) {
      writeFile(folder / "src.prj", "EPSG:28992\n");
      writeFile(folder / "src.csvt", "Integer,Real,Real,Real,Real,Real,Real,Real,Real,Real,Real,Real,Real,Real\n");
    } else if (!fs::exists(folder / c.removed)) {
      writeFile(folder / c.removed, "UTF-8");
    }
    add(c.format, file);
    const std::size_t before = doneRuns();
    gcOn("src", "en");
    ASSERT_EQ(doneRuns(), before + 1);
    const fs::path bundle = folder / "p.kestrow";
    ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
    ASSERT_TRUE(fs::remove(folder / c.removed));
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(language);
      const Reply opened = reopenedIn(bundle, language);
      const std::vector<std::string> names = layerNames(opened);
      EXPECT_NE(std::find(names.begin(), names.end(), "src"), names.end()) << opened["effects"].dump().substr(0, 1200);
      EXPECT_FALSE(saysNotFound(opened, folder / c.removed, language)) << opened["effects"].dump().substr(0, 1200);
      EXPECT_FALSE(saysInAnyCount(opened, "morvex.mainwindow.some_layers_could_not_be.c2e64c", language));
      EXPECT_TRUE(says(opened, wording("datakit.sourceidentity.file_gone.0e7a25", {{"file", c.removed}}, language)))
          << opened["effects"].dump().substr(0, 1200);
      const std::vector<Reply> told = alerts(opened);
      const auto runs =
          std::find_if(told.begin(), told.end(), [&](const Reply& a) { return tellsRunsOnChangedData(a, language); });
      ASSERT_NE(runs, told.end()) << opened["effects"].dump().substr(0, 1200);
      const std::string text = runs->value("text", "");
      EXPECT_NE(text.find((folder / c.removed).string()), std::string::npos) << text;
      EXPECT_EQ(text.find((folder / "src.prj").string()) != std::string::npos, c.removed == "src.prj") << text;
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

// A layer's record listing one of its files twice, the second an identical
// copy (a project.json edited by hand or by another program), lists the
// same files: the reopen says nothing changed, only that the entry is
// listed again, keeps the layer and runs on it go ahead, in either language.
TEST(KestrowSourceIdentityHostTest, AFileListedTwiceAlikeIsTheSameFileNotAChange) {
  const fs::path bundle = savedShapefileProject(testFolder("listed-twice"));
  Reply document = readJSON(bundle / "project.json");
  Reply& files = document["layers"][0]["source"]["files"];
  ASSERT_GE(files.size(), 2u) << files.dump();
  files.push_back(files[0]);
  writeFile(bundle / "project.json", document.dump(2) + "\n");
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    const Reply opened = reopenedIn(bundle, language);
    EXPECT_EQ(layerNames(opened), std::vector<std::string>{"src"}) << opened["effects"].dump().substr(0, 800);
    const std::vector<Reply> told = alerts(opened);
    ASSERT_EQ(told.size(), 1u) << opened["effects"].dump().substr(0, 800);
    EXPECT_EQ(told[0].value("title", ""), ofOne("kestrowbridge.appproject.some_layers_list_a_file_twice.8d1e46", language));
  }
  const std::size_t before = doneRuns();
  gcOn("src", "zh-Hans");
  EXPECT_EQ(doneRuns(), before + 1);
  // Listed again with other bytes (a well-formed digest of the right size,
  // or the right digest beside another size), the entry is said once, to
  // clash with the first, not to be no record of any bytes; the file listed
  // first still holds the bytes the layer was read from, and the save lists
  // it once.
  const Reply alike = files.back();
  for (const bool digest : {true, false}) {
    SCOPED_TRACE(digest ? "another digest" : "another size");
    files.back() = alike;
    if (digest) {
      files.back()["sha256"] = std::string(64, '0');
    } else {
      files.back()["bytes"] = alike["bytes"].get<std::uint64_t>() + 1;
    }
    writeFile(bundle / "project.json", document.dump(2) + "\n");
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(language);
      const Reply opened = reopenedIn(bundle, language);
      const std::vector<Reply> told = alerts(opened);
      ASSERT_EQ(told.size(), 1u) << opened["effects"].dump().substr(0, 800);
      EXPECT_EQ(told[0].value("title", ""),
                ofOne("kestrowbridge.appproject.list_a_file_twice_apart.4f6b2d", language));
      const std::string text = told[0].value("text", "");
      EXPECT_EQ(text.rfind(ofOne("kestrowbridge.appproject.entries_list_a_file_again_apart.9e1c35", language), 0),
                0u)
          << text;
      const std::string list =
          wording("projectcore.project.the_layers_list_of_files.3d7a41", {{"list", "source.files"}}, language);
      EXPECT_EQ(text, ofOne("kestrowbridge.appproject.entries_list_a_file_again_apart.9e1c35", language) + "\n" +
                          layerSetting("src",
                                       wording("projectcore.project.entry_of.6c3f08",
                                               {{"n", std::to_string(files.size())}, {"list", list}}, language),
                                       language));
    }
    ASSERT_EQ(send({{"op", "save_project"}})["saved"], true);
    const Reply saved = readJSON(bundle / "project.json")["layers"][0]["source"]["files"];
    EXPECT_EQ(saved.size(), files.size() - 1) << saved.dump();
    EXPECT_EQ(saved.dump().find(std::string(64, '0')), std::string::npos) << saved.dump();
    EXPECT_EQ(std::count(saved.begin(), saved.end(), alike), 1) << saved.dump();
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

// A run's record listing one of its input's files again (a run.json edited
// by hand), as a layer's record does: alike, it is the same file and
// nothing is said; with other bytes, the run is held to the file's first
// entry and the later entry is named as listing the file twice with
// different bytes, never taken as data changed since the run (the first
// entry right) nor said twice; the first entry wrong, the run's record is
// what differs from the file, which still holds the bytes the layer read
// before the run: the run is said as its record not matching, never as
// computed from changed data, in both languages.
TEST(KestrowSourceIdentityHostTest, ARunsRecordListingAFileTwiceIsHeldToItsFirstEntryAndSaidSo) {
  const fs::path bundle = savedShapefileProject(testFolder("run-listed-twice"));
  untilTheNextSecond();
  const fs::path ran = savedGcRun();
  ASSERT_FALSE(ran.empty());
  const fs::path record = ran / "run.json";
  const Reply run = readJSON(record);
  const Reply files = run["inputs"][0]["files"];
  ASSERT_FALSE(files.empty()) << run["inputs"].dump();
  const std::string dbf = "src.dbf";
  const auto at = std::find_if(files.begin(), files.end(), [&](const Reply& f) { return f.value("path", "") == dbf; });
  ASSERT_NE(at, files.end()) << files.dump();
  const std::size_t first = static_cast<std::size_t>(at - files.begin());
  const struct {
    std::string why;
    bool wrongFirst;  // the entry of other bytes put before the right one
    bool alike;
    bool recordDiffers;
  } cases[] = {{"listed twice alike", false, true, false},
               {"listed again with another digest", false, false, false},
               {"listed first with another digest", true, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Reply edited = run;
    Reply& listed = edited["inputs"][0]["files"];
    Reply other = files[first];
    if (!c.alike) other["sha256"] = std::string(64, '0');
    listed.insert(listed.begin() + static_cast<std::ptrdiff_t>(c.wrongFirst ? first : first + 1), other);
    writeFile(record, edited.dump(2) + "\n");
    // The later of the two entries, counted from 1.
    const std::string entry = std::to_string(first + 2);
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(language);
      const Reply opened = reopenedIn(bundle, language);
      EXPECT_TRUE(alertTitled(opened, "kestrowbridge.appproject.some_runs_used_data_that.2f8e41", language).empty())
          << opened["effects"].dump().substr(0, 1200);
      const Reply runs = alertTitled(opened, "kestrowbridge.appproject.some_runs_records_do_not_match.e3a174", language);
      EXPECT_EQ(!runs.empty(), c.recordDiffers) << opened["effects"].dump().substr(0, 1200);
      if (!runs.empty()) {
        EXPECT_NE(runs.value("text", "").find(dbf), std::string::npos) << runs.dump();
      }
      const Reply twice = alertTitled(opened, "kestrowbridge.appproject.runs_list_a_file_twice_apart.5f8d20", language);
      EXPECT_EQ(twice.empty(), c.alike) << opened["effects"].dump().substr(0, 1200);
      if (!c.alike) {
        const std::string list = wording("kestrowbridge.appproject.the_inputs_list_of_files.b3e915",
                                         {{"input", "src"}, {"list", "inputs[0].files"}}, language);
        EXPECT_EQ(twice.value("text", ""),
                  ofOne("kestrowbridge.appproject.run_entries_list_a_file_again_apart.a2c871", language) + "\n" +
                      wording("kestrowbridge.appproject.run_and_entry.6d0f42",
                              {{"run", runAsListed(opened, ran.string(), language)},
                               {"entry", wording("projectcore.project.entry_of.6c3f08", {{"n", entry}, {"list", list}},
                                                 language)}},
                              language));
      }
      // One alert of each kind, and none of a damaged record or of the layer.
      EXPECT_EQ(alerts(opened).size(), std::size_t{!c.alike} + std::size_t{c.recordDiffers})
          << opened["effects"].dump().substr(0, 1200);
    }
  }
  writeFile(record, run.dump(2) + "\n");
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

// A file named with control characters is named in the "has changed" text
// as every reply names it, each character as a sign one sees: an escape or
// a line break in the name never reaches the user as it is.
TEST(KestrowSourceIdentityHostTest, AChangedFileIsNamedWithItsControlCharactersVisible) {
  const std::string name = "me\x1bu\nse.csv";
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", "en"}});
    send({{"op", "new_project"}});
    const fs::path file = testFolder("control/" + language) / name;
    written(Format::csv, kMeuse, file);
    add(Format::csv, file);
    change(Format::csv, Change::sameSizeAndTime, file, testFolder("control/" + language + "/scratch"));
    send({{"op", "set_language"}, {"lang", language}});
    send({{"op", "page"}, {"page", 2}});
    const std::string changed = send({{"op", "table_layer"}, {"index", 0}})["table"].value("changed", "");
    send({{"op", "page"}, {"page", 0}});
    // U+241B and U+240A, the Control Pictures of escape and line feed.
    EXPECT_NE(changed.find("\u201Cme\\u001Bu\\u000Ase.csv\u201D"), std::string::npos) << changed;
    EXPECT_EQ(changed.find_first_of("\x1b\n"), std::string::npos) << changed;
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A saved project with a gc run on its shapefile layer, whose record's mark
// that every file is listed was edited by hand to false or "yes", with an
// old .cpg put beside it since that neither the layer's record nor the
// run's lists. Older than both records, it was there before and simply not
// recorded: the reopen says once that it was taken as saved, with how to
// reload it were it put there since, never that it was put beside since or
// that the runs were computed from data changed since; the layer runs on
// its files as they are, and after a save nothing more is said.
TEST(KestrowSourceIdentityHostTest, AnOldSidecarNoRecordListsIsTakenAsSavedAndSaidOnce) {
  const std::chrono::sys_seconds longAgo{std::chrono::sys_days{std::chrono::year{2000} / 1 / 1}};
  const struct {
    nlohmann::json mark;
    std::string language;
  } cases[] = {{false, "en"}, {"yes", "zh-Hans"}, {false, "zh-Hans"}, {"yes", "en"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mark.dump() + " " + c.language);
    send({{"op", "set_language"}, {"lang", "en"}});
    const fs::path folder = testFolder("runs-unmarked/" + std::to_string(&c - cases));
    const fs::path bundle = savedShapefileProject(folder);
    const std::size_t before = doneRuns();
    gcOn("src", "en");
    ASSERT_EQ(doneRuns(), before + 1);
    ASSERT_EQ(send({{"op", "save_project"}})["saved"], true);
    nlohmann::json project = readJSON(bundle / "project.json");
    project["layers"][0]["source"]["filesComplete"] = c.mark;
    writeFile(bundle / "project.json", project.dump(2));
    writeFile(folder / "src.cpg", "UTF-8");
    fs::last_write_time(folder / "src.cpg", fs::file_time_type::clock::from_sys(longAgo));
    const auto inputs = bytesOf(folder);
    for (const bool afterASave : {false, true}) {
      SCOPED_TRACE(afterASave ? "after a save" : "first opening");
      const Reply opened = reopenedIn(bundle, c.language);
      const std::vector<std::string> names = layerNames(opened);
      ASSERT_NE(std::find(names.begin(), names.end(), "src"), names.end());
      const Reply taken = alertTitled(opened, "kestrowbridge.appproject.files_beside_some_layers_were.3d8a17", c.language);
      EXPECT_EQ(taken.value("text", "").find(layerSetting("src", "src.cpg", c.language)) != std::string::npos, !afterASave)
          << opened["effects"].dump().substr(0, 1200);
      for (const char* key : {"kestrowbridge.appproject.some_runs_used_data_that.2f8e41",
                              "kestrowbridge.appproject.layers_files_changed_since_added.58c0e4"}) {
        EXPECT_TRUE(alertTitled(opened, key, c.language).empty()) << key << " " << opened["effects"].dump().substr(0, 1200);
      }
      if (afterASave) {
        EXPECT_TRUE(alerts(opened).empty()) << opened["effects"].dump().substr(0, 1200);
      }
      // The layer is its files as they are.
      const std::size_t done = doneRuns();
      gcOn("src", c.language);
      EXPECT_EQ(doneRuns(), done + 1);
      send({{"op", "set_language"}, {"lang", c.language}});
      ASSERT_EQ(send({{"op", "save_project"}})["saved"], true);
      EXPECT_EQ(bytesOf(folder), inputs);
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

// A file listed twice alike in a layer's record (a hand edit's copy of an
// entry) opens the layer as saved and is named, by its entry counted from
// 1, as listed again, in both languages; the save lists the file once, as
// was said, and the reopen after it says nothing more.
TEST(KestrowSourceIdentityHostTest, AFileListedTwiceInALayersRecordIsNamedAndSavedOnce) {
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", "en"}});
    const fs::path folder = testFolder("listed-twice/" + language);
    const fs::path bundle = savedShapefileProject(folder);
    nlohmann::json project = readJSON(bundle / "project.json");
    nlohmann::json& files = project["layers"][0]["source"]["files"];
    const nlohmann::json saved = files;
    ASSERT_GE(files.size(), 2u) << files.dump();
    files.push_back(files[1]);
    const std::size_t repeated = files.size() - 1;
    writeFile(bundle / "project.json", project.dump(2));
    const Reply opened = reopenedIn(bundle, language);
    ASSERT_EQ(layerNames(opened), std::vector<std::string>{"src"});
    const Reply unread = alertTitled(opened, "kestrowbridge.appproject.some_layers_list_a_file_twice.8d1e46", language);
    const std::string list =
        wording("projectcore.project.the_layers_list_of_files.3d7a41", {{"list", "source.files"}}, language);
    const std::string entry =
        wording("projectcore.project.entry_of.6c3f08", {{"n", std::to_string(repeated + 1)}, {"list", list}}, language);
    EXPECT_EQ(unread.value("text", ""),
              ofOne("kestrowbridge.appproject.their_entries_list_a_file_again.f25c07", language) + "\n" +
                  layerSetting("src", entry, language))
        << opened["effects"].dump().substr(0, 1200);
    for (const Reply& a : alerts(opened)) {
      if (a.value("title", "") != unread.value("title", "")) ADD_FAILURE() << "also said: " << a.dump();
    }
    ASSERT_EQ(send({{"op", "save_project"}})["saved"], true);
    EXPECT_EQ(readJSON(bundle / "project.json")["layers"][0]["source"]["files"], saved);
    const Reply again = reopenedIn(bundle, language);
    EXPECT_TRUE(alerts(again).empty()) << again["effects"].dump().substr(0, 800);
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

// A shapefile whose .dbf was replaced by another program's of 20 rows for
// its 155 shapes and whose .prj was rewritten, after the save: the reopen
// cannot read the layer from them and names both files, in both languages.
TEST(KestrowSourceIdentityHostTest, AReopenThatCannotReadAPartlyReplacedSourceNamesEveryFileThatDiffers) {
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", "en"}});
    const fs::path folder = testFolder("partly-replaced/" + language);
    const fs::path bundle = savedShapefileProject(folder);
    ASSERT_TRUE(fs::exists(folder / "src.prj"));
    const fs::path csv = folder / "scratch" / "first20.csv";
    fs::create_directories(csv.parent_path());
    editedCSV(csv, 1, 20);
    written(Format::shapefile, csv, folder / "scratch" / "src.shp");
    fs::copy_file(folder / "scratch" / "src.dbf", folder / "src.dbf", fs::copy_options::overwrite_existing);
    writeFile(folder / "src.prj", readText(folder / "src.prj") + " ");
    const auto inputs = bytesOf(folder);
    const Reply opened = reopenedIn(bundle, language);
    EXPECT_TRUE(layerNames(opened).empty()) << opened["layers"].dump();
    const std::string both = wording("toolkitcore.localizedtext.list_last.591486",
                                     {{"first", wording("datakit.sourceidentity.quoted_file.71c4d2", {{"file", "src.dbf"}}, language)},
                                      {"next", wording("datakit.sourceidentity.quoted_file.71c4d2", {{"file", "src.prj"}}, language)}},
                                     language);
    EXPECT_TRUE(says(opened, wording("kestrowbridge.appproject.files_since_added_cannot_be_read_now.b61f04",
                                     {{"files", both}, {"layer", "src"}}, language)))
        << opened["effects"].dump().substr(0, 1200);
    EXPECT_EQ(bytesOf(folder), inputs);
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

namespace {

// A host that, at each ask during a read, has another program append a row
// to the file: the file grows between every look Kestrow takes at it.
struct AppenderAtEachAsk {
  fs::path file;
  int calls = 0;
  static int32_t asked(void* context, double, const char*) {
    auto* self = static_cast<AppenderAtEachAsk*>(context);
    ++self->calls;
    std::ifstream in(self->file, std::ios::binary);
    std::string line, last;
    while (std::getline(in, line)) {
      if (!line.empty()) last = line;
    }
    in.close();
    std::ofstream(self->file, std::ios::binary | std::ios::app) << last << "\n";
    return 0;
  }
};

}  // namespace

// A CSV another program appends to while it is added, or while the project
// holding it is opened: the add and the reopen say the file changed while
// it was being read, never take the rows without a record of their bytes;
// the reopened layer's record is saved back whole, and the next reopen says
// the file changed since it was added. In both languages.
TEST(KestrowSourceIdentityHostTest, AFileAppendedToWhileItIsAddedOrReopenedIsSaidAndKeepsItsRecord) {
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", "en"}});
    send({{"op", "new_project"}});
    send({{"op", "set_language"}, {"lang", language}});
    const fs::path folder = testFolder("appended-while-read/" + language);
    const fs::path file = folder / "src.csv";
    longRowsCSV(file);
    const std::string whileRead =
        wording("datakit.sourceidentity.changed_while_it_was_read.9d31f0", {{"file", "src.csv"}}, language);

    ASSERT_EQ(send({{"op", "add_data"}, {"paths", {file.string()}}}).value("ok", false), true);
    AppenderAtEachAsk appender{file};
    const Reply added = RunHost::shared().send(
        {{"op", "add_csv"}, {"path", file.string()}, {"x", "x"}, {"y", "y"}, {"crs", "EPSG:28992"}},
        &AppenderAtEachAsk::asked, &appender);
    ASSERT_GE(appender.calls, 1);
    EXPECT_TRUE(says(added, whileRead)) << added.dump().substr(0, 1200);
    send({{"op", "add_done"}});
    EXPECT_TRUE(layerNames(send({{"op", "state"}})).empty());

    // Added whole once the other program is done, and saved with its record.
    add(Format::csv, file);
    ASSERT_EQ(layerNames(send({{"op", "state"}})), std::vector<std::string>{"src"});
    const fs::path bundle = folder / "p.kestrow";
    ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
    const Reply recorded = readJSON(bundle / "project.json")["layers"][0]["source"];
    ASSERT_TRUE(recorded.contains("files")) << recorded.dump();

    send({{"op", "set_language"}, {"lang", "en"}});
    send({{"op", "new_project"}});
    send({{"op", "set_language"}, {"lang", language}});
    appender.calls = 0;
    const Reply opened =
        RunHost::shared().send({{"op", "open_project"}, {"path", bundle.string()}}, &AppenderAtEachAsk::asked, &appender);
    ASSERT_GE(appender.calls, 1);
    // The layer is in the project: the project, not the file, is what to
    // open again.
    EXPECT_TRUE(says(opened, wording("kestrowbridge.appproject.changed_while_reopened.3b9e62", {{"file", "src.csv"}},
                                     language)))
        << opened["effects"].dump().substr(0, 1200);
    EXPECT_FALSE(says(opened, whileRead)) << opened["effects"].dump().substr(0, 1200);
    ASSERT_EQ(send({{"op", "save_project"}})["saved"], true);
    const Reply saved = readJSON(bundle / "project.json")["layers"][0]["source"];
    EXPECT_EQ(saved.value("files", Reply()), recorded["files"]) << saved.dump();
    EXPECT_EQ(saved.value("filesComplete", Reply()), recorded.value("filesComplete", Reply())) << saved.dump();

    const Reply again = reopenedIn(bundle, language);
    const std::vector<Reply> told = alerts(again);
    EXPECT_FALSE(told.empty()) << again["effects"].dump().substr(0, 1200);
    EXPECT_TRUE(says(again, "src.csv")) << again["effects"].dump().substr(0, 1200);
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

namespace {

// A host that, asked first during an open, puts a .cpg beside a shapefile
// as another program would.
struct SidecarAtFirstAsk {
  fs::path sidecar;
  int calls = 0;
  static int32_t asked(void* context, double, const char*) {
    auto* self = static_cast<SidecarAtFirstAsk*>(context);
    if (self->calls++ == 0) writeFile(self->sidecar, "UTF-8");
    return 0;
  }
};

}  // namespace

// Two layers' files in one folder of data written long before, a long CSV
// read first and a shapefile: a .cpg another program puts beside the
// shapefile while the CSV is read, after the folder was looked at for it,
// is seen when the shapefile is looked at, and the reopen says the layer's
// files changed, naming it, in both languages; never read unrecorded.
TEST(KestrowSourceIdentityHostTest, ASidecarPutBesideDuringAnOpenIsSeenByTheLaterLayersLook) {
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", "en"}});
    send({{"op", "new_project"}});
    const fs::path folder = testFolder("sidecar-during-open/" + language);
    longRowsCSV(folder / "first.csv");
    written(Format::shapefile, kMeuse, folder / "src.shp");
    add(Format::csv, folder / "first.csv");
    add(Format::shapefile, folder / "src.shp");
    ASSERT_EQ(layerNames(send({{"op", "state"}})).size(), 2u);
    const fs::path bundle = testFolder("sidecar-during-open/" + language + "-project") / "p.kestrow";
    ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
    fs::last_write_time(folder, fs::file_time_type::clock::now() - std::chrono::hours(24));
    send({{"op", "new_project"}});
    send({{"op", "set_language"}, {"lang", language}});
    SidecarAtFirstAsk writer{folder / "src.cpg"};
    const Reply opened =
        RunHost::shared().send({{"op", "open_project"}, {"path", bundle.string()}}, &SidecarAtFirstAsk::asked, &writer);
    ASSERT_GE(writer.calls, 1);
    ASSERT_TRUE(fs::exists(folder / "src.cpg"));
    const Reply changed = alertTitled(opened, "kestrowbridge.appproject.layers_files_changed_since_added.58c0e4", language);
    EXPECT_NE(changed.value("text", "").find("src.cpg"), std::string::npos) << opened["effects"].dump().substr(0, 1200);
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

// A layer's record edited by another program in a project with a run on
// the layer: a member listed as "./src.dbf" is the same file as "src.dbf",
// said listed twice and saved once; an entry for a file that is not there
// (a .qix) is said gone, never the .shp whose bytes are those the run read,
// and, as the run's own record and its files agree, no run is said computed
// from data changed since. In both languages.
TEST(KestrowSourceIdentityHostTest, TheRunsAlertNamesTheMemberThatDiffersAndADotPathIsTheSameFile) {
  const struct {
    std::string member;
    bool sameBytes;  // a copy of the .dbf's entry, else one of another file
  } cases[] = {{"./src.dbf", true}, {"src.qix", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    send({{"op", "set_language"}, {"lang", "en"}});
    const fs::path bundle = savedShapefileProject(testFolder("runs-name-member/" + c.member.substr(c.member.size() - 3)));
    const std::size_t before = doneRuns();
    gcOn("src", "en");
    ASSERT_EQ(doneRuns(), before + 1);
    ASSERT_EQ(send({{"op", "save_project"}})["saved"], true);
    Reply document = readJSON(bundle / "project.json");
    Reply& files = document["layers"][0]["source"]["files"];
    const auto dbf = std::find_if(files.begin(), files.end(), [](const Reply& f) { return f.value("path", "") == "src.dbf"; });
    ASSERT_NE(dbf, files.end()) << files.dump();
    Reply added = *dbf;
    added["path"] = c.member;
    if (!c.sameBytes) added["sha256"] = std::string(64, 'b');
    files.push_back(added);
    writeFile(bundle / "project.json", document.dump(2) + "\n");
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(language);
      const Reply opened = reopenedIn(bundle, language);
      const std::string effects = opened["effects"].dump().substr(0, 1600);
      const std::vector<Reply> told = alerts(opened);
      const std::string runsTitle = ofOne("kestrowbridge.appproject.some_runs_used_data_that.2f8e41", language);
      const auto runs = std::find_if(told.begin(), told.end(), [&](const Reply& a) { return a.value("title", "") == runsTitle; });
      if (c.sameBytes) {
        EXPECT_TRUE(says(opened, ofOne("kestrowbridge.appproject.some_layers_list_a_file_twice.8d1e46", language)))
            << effects;
        EXPECT_EQ(runs, told.end()) << effects;
        EXPECT_FALSE(says(opened, "src.shp")) << effects;
      } else {
        EXPECT_EQ(runs, told.end()) << effects;
        const Reply layerSaid =
            alertTitled(opened, "kestrowbridge.appproject.layers_files_changed_since_added.58c0e4", language);
        const std::string text = layerSaid.value("text", "");
        EXPECT_NE(text.find("src.qix"), std::string::npos) << effects;
        EXPECT_EQ(text.find("src.shp"), std::string::npos) << text;
      }
    }
    if (c.sameBytes) {
      ASSERT_EQ(send({{"op", "save_project"}})["saved"], true);
      const Reply saved = readJSON(bundle / "project.json")["layers"][0]["source"]["files"];
      EXPECT_EQ(saved.dump().find("./"), std::string::npos) << saved.dump();
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

// A run's record whose files were written "./src.cpg" (by hand, by another
// program) lists the files it read as "src.cpg" does: a layer's record that
// lost its .cpg and the mark that it lists every file opens alike under
// either form, the .cpg one the run read, in both languages.
TEST(KestrowSourceIdentityHostTest, ARunsFilesWrittenWithADotPathAreTheFilesItRead) {
  std::map<std::string, std::vector<std::string>> told;
  for (const bool dotted : {false, true}) {
    SCOPED_TRACE(dotted ? "./ paths" : "plain paths");
    send({{"op", "set_language"}, {"lang", "en"}});
    send({{"op", "new_project"}});
    const fs::path folder = testFolder(dotted ? "runs-dotted/dotted" : "runs-dotted/plain");
    written(Format::shapefile, kMeuse, folder / "src.shp");
    writeFile(folder / "src.cpg", "UTF-8");
    const auto longAgo = fs::file_time_type::clock::from_sys(
        std::chrono::sys_seconds{std::chrono::sys_days{std::chrono::year{2000} / 1 / 1}});
    fs::last_write_time(folder / "src.cpg", longAgo);
    add(Format::shapefile, folder / "src.shp");
    const fs::path bundle = folder / "p.kestrow";
    ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
    const fs::path ran = savedGcRun();
    ASSERT_FALSE(ran.empty());
    Reply run = readJSON(ran / "run.json");
    bool cpg = false;
    for (Reply& f : run["inputs"][0]["files"]) {
      cpg = cpg || f["path"] == "src.cpg";
      if (dotted) f["path"] = "./" + f["path"].get<std::string>();
    }
    ASSERT_TRUE(cpg) << run["inputs"].dump();
    writeFile(ran / "run.json", run.dump(2) + "\n");
    Reply project = readJSON(bundle / "project.json");
    Reply& source = project["layers"][0]["source"];
    source["filesComplete"] = false;
    Reply files = Reply::array();
    for (const Reply& f : source["files"]) {
      if (f["path"] != "src.cpg") files.push_back(f);
    }
    ASSERT_LT(files.size(), source["files"].size());
    source["files"] = files;
    writeFile(bundle / "project.json", project.dump(2));
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(language);
      const Reply opened = reopenedIn(bundle, language);
      std::vector<std::string>& texts = told[language + (dotted ? " dotted" : "")];
      for (const Reply& a : alerts(opened)) {
        std::string text = a.value("title", "") + "\n" + a.value("text", "");
        // The folder of each case named in its own alerts.
        for (std::size_t at; (at = text.find(folder.string())) != std::string::npos;) text.replace(at, folder.string().size(), "<folder>");
        texts.push_back(text);
      }
      EXPECT_TRUE(alertTitled(opened, "kestrowbridge.appproject.layers_files_changed_since_added.58c0e4", language).empty())
          << opened["effects"].dump().substr(0, 1200);
      EXPECT_TRUE(alertTitled(opened, "kestrowbridge.appproject.some_runs_used_data_that.2f8e41", language).empty())
          << opened["effects"].dump().substr(0, 1200);
    }
  }
  for (const std::string language : {"en", "zh-Hans"}) EXPECT_EQ(told[language + " dotted"], told[language]) << language;
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

// A project's GeoPackage replaced by another whose one table has another
// name: the reopen says the layer's table is not in the file, keeps the
// layer's entry for the save, and shows no other table's rows under its
// name. In both languages.
TEST(KestrowSourceIdentityHostTest, AGeoPackageReplacedByAnotherSaysTheLayersTableIsNotInIt) {
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", "en"}});
    send({{"op", "new_project"}});
    const fs::path folder = testFolder("gpkg-replaced/" + language);
    const fs::path file = folder / "src.gpkg";
    written(Format::geopackage, kMeuse, file);
    add(Format::geopackage, file);
    const fs::path bundle = folder / "p.kestrow";
    ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
    fs::remove(file);
    written(Format::geopackage, kMeuse, folder / "other.gpkg");
    fs::rename(folder / "other.gpkg", file);
    const Reply opened = reopenedIn(bundle, language);
    EXPECT_TRUE(layerNames(opened).empty()) << opened["effects"].dump().substr(0, 1200);
    EXPECT_TRUE(says(opened, wording("kestrowbridge.appproject.table_not_in_file.7c4e19",
                                     {{"file", "src.gpkg"}, {"table", "src"}, {"layer", "src"}}, language)))
        << opened["effects"].dump().substr(0, 1200);
    ASSERT_EQ(send({{"op", "save_project"}})["saved"], true);
    const Reply saved = readJSON(bundle / "project.json");
    ASSERT_EQ(saved["layers"].size(), 1u) << saved.dump();
    EXPECT_EQ(saved["layers"][0].value("name", ""), "src");
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

// A run on one table of a GeoPackage of two, both added, is computed from
// its own table's bytes: with the file untouched, a save and reopen says no
// run used changed data, whether both layers are kept, the other table's
// layer is removed or the run's own is removed before the save (that run,
// whose input no layer shows, is said as such alone); only an edit of the
// run's own table says the run's data changed, in either language.
TEST(KestrowSourceIdentityHostTest, ARunOnOneTableOfAGeoPackageReopensAsComputedFromThatTable) {
  const struct {
    std::string removed;  // the layer removed before the save, if any
    std::string sql;      // run on the file after the save, if any
    bool changed;
  } cases[] = {{"", "", false},
               {"other", "", false},
               {"src", "", false},
               {"", "UPDATE other SET zinc = zinc * 1000", false},
               {"", "UPDATE src SET zinc = zinc * 1000", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE("removed '" + c.removed + "', then '" + c.sql + "'");
    send({{"op", "set_language"}, {"lang", "en"}});
    send({{"op", "new_project"}});
    const fs::path folder = testFolder("two-tables/" + c.removed + std::to_string(c.sql.size()));
    const fs::path gpkg = folder / "src.gpkg";
    written(Format::geopackage, kMeuse, gpkg);
    withOther(gpkg);
    const Reply added = send({{"op", "add_data"}, {"paths", {gpkg.string()}}});
    ASSERT_EQ(added.value("ok", false), true) << added.dump().substr(0, 800);
    const Reply plan = added.value("plan", Reply::array());
    ASSERT_EQ(plan.size(), 1u) << plan.dump();
    send({{"op", "add_items"}, {"path", plan[0]["path"]}, {"chosen", {0, 1}}});
    std::vector<std::string> names = layerNames(send({{"op", "add_done"}}));
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names, (std::vector<std::string>{"other", "src"}));
    const std::size_t before = doneRuns();
    gcOn("src", "en");
    ASSERT_EQ(doneRuns(), before + 1);
    const nlohmann::json input = readJSON(runFolders("gc").back() / "run.json")["inputs"][0];
    ASSERT_EQ(input.value("sublayer", ""), "src") << input.dump();
    if (!c.removed.empty()) {
      const Reply removed = send({{"op", "layer_remove"}, {"layer", layerID(send({{"op", "state"}}), c.removed)}});
      const std::vector<std::string> left = layerNames(removed);
      ASSERT_EQ(std::find(left.begin(), left.end(), c.removed), left.end());
    }
    const fs::path bundle = folder / "p.kestrow";
    ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
    if (!c.sql.empty()) mustRun({"/usr/bin/ogrinfo", "-q", gpkg.string(), "-sql", c.sql});
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(language);
      const Reply opened = reopenedIn(bundle, language);
      const Reply runs = runsOnChangedData(opened, language);
      EXPECT_EQ(!runs.empty(), c.changed) << opened["effects"].dump().substr(0, 1200);
      // The other table edited is its layer's change alone, which no run read.
      if (c.sql.empty()) {
        const bool offMap = c.removed == "src";
        EXPECT_EQ(alerts(opened).size(), std::size_t{offMap}) << opened["effects"].dump().substr(0, 1200);
        EXPECT_EQ(alertTitled(opened, "kestrowbridge.appproject.runs_inputs_not_on_the_map.1d7e40", language).empty(),
                  !offMap);
      } else if (!c.changed) {
        EXPECT_TRUE(says(opened, wording("datakit.sourceidentity.since_added_not_what_it_held.7b52e9",
                                         {{"file", "src.gpkg"}, {"layer", "other"}}, language)))
            << opened["effects"].dump().substr(0, 1200);
      }
      if (c.changed) {
        EXPECT_NE(runs.value("text", "").find("src.gpkg"), std::string::npos) << runs.dump();
      }
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

// What to do of each run computed from a file changed since is said once:
// where a layer on the map was read from the file, under that layer's
// change (reload it, then run the tool again); where none is (the layer
// removed before the save, an earlier step's output since replaced), in the
// runs alert: run the tool again, never reload a layer that is not there;
// in both languages.
TEST(KestrowSourceIdentityHostTest, TheRunsAlertSaysToReloadOnlyALayerThatIsOnTheMap) {
  for (const bool removed : {false, true}) {
    SCOPED_TRACE(removed ? "its layer removed" : "its layer kept");
    send({{"op", "set_language"}, {"lang", "en"}});
    const fs::path folder = testFolder(removed ? "runs-advice/removed" : "runs-advice/kept");
    savedShapefileProject(folder);
    const std::size_t before = doneRuns();
    gcOn("src", "en");
    ASSERT_EQ(doneRuns(), before + 1);
    if (removed) send({{"op", "layer_remove"}, {"layer", layerID(send({{"op", "state"}}), "src")}});
    ASSERT_EQ(send({{"op", "save_project"}})["saved"], true);
    change(Format::shapefile, Change::valuesTimes1000, folder / "src.shp", folder / "scratch");
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(language);
      const Reply opened = reopenedIn(folder / "p.kestrow", language);
      // A run of a layer on the map whose change is said is said under it.
      const Reply runs = runsOnChangedData(opened, language);
      ASSERT_FALSE(runs.empty()) << opened["effects"].dump().substr(0, 1200);
      EXPECT_EQ(alertTitled(opened, "kestrowbridge.appproject.some_runs_used_data_that.2f8e41", language).empty(), !removed)
          << opened["effects"].dump().substr(0, 1200);
      const std::string text = runs.value("text", "");
      EXPECT_NE(text.find((folder / "src.dbf").string()), std::string::npos) << text;
      if (!removed) {
        EXPECT_NE(text.find("\n" + runsUnderAChange(language)[0] + "\n"), std::string::npos) << text;
        continue;
      }
      // No layer to reload is never asked to be reloaded.
      const std::string reloadAdvice = language == "en" ? "(remove it and add it again)" : "移除后再次添加";
      EXPECT_EQ(text.find(reloadAdvice) != std::string::npos, !removed) << text;
      const std::string reload = ofOne("kestrowbridge.appproject.these_files_have_changed_since.6a0d93", language);
      const std::string runAgain = ofOne("kestrowbridge.appproject.files_no_layer_shows_changed_since.c75e03", language);
      EXPECT_EQ(text.rfind(removed ? runAgain : reload, 0), 0u) << text;
      EXPECT_EQ(text.find(removed ? reload : runAgain), std::string::npos) << text;
      EXPECT_NE(text.find((folder / "src.dbf").string()), std::string::npos) << text;
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

}  // namespace kestrow::host_testing

namespace kestrow::host_testing {
namespace {

// The rows GDAL's own reader counts in `table` of `gpkg`.
std::size_t featuresOf(const fs::path& gpkg, const std::string& table) {
  const ProgramRun info = runProgram({"/usr/bin/ogrinfo", "-ro", "-so", gpkg.string(), table});
  const std::size_t at = info.out.find("Feature Count: ");
  EXPECT_NE(at, std::string::npos) << info.out;
  return at == std::string::npos ? 0 : std::stoul(info.out.substr(at + 15));
}

// The rows the layer `name` shows, through its table's export.
std::size_t rowsShown(const std::string& name, const fs::path& out) {
  fs::create_directories(out.parent_path());
  send({{"op", "layer_table"}, {"layer", layerID(send({{"op", "state"}}), name)}});
  send({{"op", "table_export"}, {"path", out.string()}});
  send({{"op", "page"}, {"page", 0}});
  const std::vector<std::string> read = lines(readText(out));
  return read.empty() ? 0 : read.size() - 1;
}

// A new project in English of a GeoPackage `gpkg` of two tables, "src"
// (meuse) and "other", both added.
void bothTablesAdded(const fs::path& gpkg, const std::function<void()>& beforeTheAdd = {}) {
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
  written(Format::geopackage, kMeuse, gpkg);
  withOther(gpkg);
  if (beforeTheAdd) beforeTheAdd();
  const Reply added = send({{"op", "add_data"}, {"paths", {gpkg.string()}}});
  ASSERT_EQ(added.value("ok", false), true) << added.dump().substr(0, 800);
  send({{"op", "add_items"}, {"path", added["plan"][0]["path"]}, {"chosen", {0, 1}}});
  send({{"op", "add_done"}});
}

// Whether the layers `names` are all on the map of `reply`.
bool onTheMap(const Reply& reply, const std::vector<std::string>& names) {
  const std::vector<std::string> shown = layerNames(reply);
  return std::all_of(names.begin(), names.end(),
                     [&](const std::string& name) { return std::find(shown.begin(), shown.end(), name) != shown.end(); });
}

// Of every run of the opened project, whether its history entry is marked
// as computed from data changed since.
std::vector<bool> runsMarked(const Reply& opened) {
  std::vector<bool> marked;
  const Reply history = opened.value("history", Reply::array());
  // The first group is the project's own; earlier projects' runs follow.
  if (history.empty()) return marked;
  for (const Reply& run : history[0]["runs"]) marked.push_back(run.value("changedData", false));
  return marked;
}

}  // namespace

// A GeoPackage layer's entry pointed by hand at the file's other table,
// and then its own table really edited: the file still holds the table the
// record names, so it was never replaced; the layer is that table, said
// changed since it was added and shown with the rows it holds now.
TEST(KestrowSourceIdentityHostTest, AnEntryNamingAnotherTableOfAnEditedGeoPackageIsAChangeOfItsOwnTable) {
  const fs::path folder = testFolder("other-table-then-edited");
  const fs::path gpkg = folder / "src.gpkg";
  ASSERT_NO_FATAL_FAILURE(bothTablesAdded(gpkg));
  const fs::path bundle = folder / "p.kestrow";
  ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
  Reply document = readJSON(bundle / "project.json");
  for (Reply& layer : document["layers"]) {
    if (layer.value("name", "") == "src") layer["source"]["sublayer"] = "other";
  }
  writeFile(bundle / "project.json", document.dump(2) + "\n");
  mustRun({"/usr/bin/ogrinfo", "-q", gpkg.string(), "-sql", "DELETE FROM src WHERE fid > 15"});
  ASSERT_EQ(featuresOf(gpkg, "src"), 15u);
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    const Reply opened = reopenedIn(bundle, language);
    const std::string effects = opened["effects"].dump().substr(0, 1600);
    EXPECT_TRUE(says(opened, wording("datakit.sourceidentity.since_added_not_what_it_held.7b52e9",
                                     {{"file", "src.gpkg"}, {"layer", "src"}}, language)))
        << effects;
    EXPECT_FALSE(says(opened, wording("kestrowbridge.appproject.table_not_in_file.7c4e19",
                                      {{"file", "src.gpkg"}, {"table", "src"}, {"layer", "src"}}, language)))
        << effects;
    ASSERT_TRUE(onTheMap(opened, {"other", "src"})) << effects;
    // Its table shows the rows the file holds now; an export of a changed
    // layer writes none.
    const Reply table = send({{"op", "layer_table"}, {"layer", layerID(send({{"op", "state"}}), "src")}});
    EXPECT_EQ(table["table"].value("rowCount", 0u), featuresOf(gpkg, "src")) << table.dump().substr(0, 400);
    send({{"op", "page"}, {"page", 0}});
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

// A saved project of a GeoPackage's two tables "src" and "other", gc run on
// "src", its project.json edited by hand while the file stays as it was:
// the file is never said replaced, missing or changed for an edit of the
// document alone, both layers stay on the map each showing the table that
// holds the bytes its record gives, an entry naming another table than its
// record is said as the project's record disagreeing with the file, and the
// run on "src" is still computed from the layer "src". In both languages.
TEST(KestrowSourceIdentityHostTest, AHandEditedLayerEntryOfAnUnchangedGeoPackageIsSaidAsTheDocumentNotTheFile) {
  enum class Said { disagrees, changed, damaged, nothing };
  const struct {
    std::string name;
    std::function<void(Reply& src, Reply& other)> edit;
    Said said;
    std::string layer, entry, record;  // of the disagreement said
  } cases[] = {
      {"the other table named by the entry of other", [](Reply&, Reply& other) { other["source"]["sublayer"] = "src"; },
       Said::disagrees, "other", "src", "other"},
      {"the other table named by the entry of src", [](Reply& src, Reply&) { src["source"]["sublayer"] = "other"; },
       Said::disagrees, "src", "other", "src"},
      {"the two records' members swapped",
       [](Reply& src, Reply& other) {
         std::swap(src["source"]["files"][0]["path"], other["source"]["files"][0]["path"]);
       },
       Said::disagrees, "src", "src", "other"},
      {"a digest of other bytes",
       [](Reply& src, Reply&) { src["source"]["files"][0]["sha256"] = std::string(64, 'a'); }, Said::changed, "", "", ""},
      {"a size of no bytes of that digest",
       [](Reply& src, Reply&) {
         src["source"]["files"][0]["bytes"] = src["source"]["files"][0]["bytes"].get<std::uint64_t>() + 7;
       },
       Said::damaged, "", "", ""},
      {"the record's time set back",
       [](Reply& src, Reply&) { src["source"]["recorded"] = "2001-02-03T04:05:06Z"; }, Said::nothing, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = testFolder("hand-edited/" + std::to_string(&c - cases));
    const fs::path gpkg = folder / "src.gpkg";
    ASSERT_NO_FATAL_FAILURE(bothTablesAdded(gpkg));
    gcOn("src", "en");
    const fs::path bundle = folder / "p.kestrow";
    ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
    const std::map<std::string, std::string> bytes = bytesOf(folder);
    Reply document = readJSON(bundle / "project.json");
    Reply* layers[2] = {nullptr, nullptr};
    for (Reply& layer : document["layers"]) {
      if (layer.value("name", "") == "src") layers[0] = &layer;
      if (layer.value("name", "") == "other") layers[1] = &layer;
    }
    ASSERT_TRUE(layers[0] && layers[1]) << document.dump().substr(0, 800);
    ASSERT_EQ((*layers[0])["source"]["files"].size(), 1u) << document.dump().substr(0, 800);
    c.edit(*layers[0], *layers[1]);
    writeFile(bundle / "project.json", document.dump(2) + "\n");
    // The file's status moved after its record was made (as a copy or a
    // change of its mode moves it): the record's time cannot vouch that it
    // held the bytes then, so a digest of other bytes is a change.
    if (c.said == Said::changed) fs::permissions(gpkg, fs::status(gpkg).permissions());
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(language);
      const Reply opened = reopenedIn(bundle, language);
      const std::string effects = opened["effects"].dump().substr(0, 1600);
      ASSERT_TRUE(onTheMap(opened, {"other", "src"})) << effects;
      EXPECT_TRUE(alertTitled(opened, "morvex.mainwindow.some_layers_could_not_be.c2e64c", language).empty()) << effects;
      EXPECT_TRUE(alertTitled(opened, "kestrowbridge.appproject.some_runs_used_data_that.2f8e41", language).empty())
          << effects;
      const Reply disagrees = alertTitled(opened, "kestrowbridge.appproject.records_disagree_with_files.9b21d4", language);
      EXPECT_EQ(!disagrees.empty(), c.said == Said::disagrees) << effects;
      if (c.said == Said::disagrees) {
        EXPECT_NE(disagrees.value("text", "").find(wording("kestrowbridge.appproject.entry_and_record_name_tables.3e7a52",
                                                           {{"layer", c.layer},
                                                            {"file", "src.gpkg"},
                                                            {"entry", c.entry},
                                                            {"record", c.record},
                                                            {"shown", c.layer}},
                                                           language)),
                  std::string::npos)
            << disagrees.dump();
      }
      EXPECT_EQ(!alertTitled(opened, "kestrowbridge.appproject.layers_files_changed_since_added.58c0e4", language).empty(),
                c.said == Said::changed)
          << effects;
      EXPECT_EQ(!alertTitled(opened, "kestrowbridge.appproject.some_layers_records_are_damaged.5e0b73", language).empty(),
                c.said == Said::damaged)
          << effects;
      // Each layer shows its own table's rows, as GDAL counts them; one held
      // to a record its file does not bear out writes none.
      for (const std::string table : {"src", "other"}) {
        const bool heldToOtherBytes = c.said == Said::changed && table == "src";
        EXPECT_EQ(rowsShown(table, folder / "out" / (language + "-" + table + ".csv")),
                  heldToOtherBytes ? 0u : featuresOf(gpkg, table))
            << table;
      }
    }
    // A save writes the entries the layers were shown by: the next open is
    // silent of the document.
    send({{"op", "set_language"}, {"lang", "en"}});
    ASSERT_EQ(send({{"op", "save_project"}})["saved"], true);
    const Reply again = reopenedIn(bundle, "en");
    EXPECT_TRUE(alertTitled(again, "kestrowbridge.appproject.records_disagree_with_files.9b21d4", "en").empty())
        << again["effects"].dump().substr(0, 1200);
    std::map<std::string, std::string> after = bytesOf(folder);
    EXPECT_EQ(after.at("src.gpkg"), bytes.at("src.gpkg"));
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}


// A GeoPackage layer's entry and its record each naming a table, neither of
// which holds the digest recorded (edited at once by hand, the file as it
// was): the layer is never shown from the table whose bytes another layer's
// record holds. Its record's own table, pointed away from by the entry, is
// the layer's, and the digest is said damaged; an entry left on its own table
// beside a record pointed at the other's is the entry's. In both languages,
// the rows as GDAL counts them, and the save writes the table shown.
TEST(KestrowSourceIdentityHostTest, AGeoPackageLayerWhoseTableAndDigestAreEditedAtOnceIsNeverShownFromAnotherLayers) {
  const struct {
    std::string name;
    std::function<void(Reply& src)> edit;
    std::string entry, record;
    bool damaged;
  } cases[] = {
      {"the entry pointed at the other table",
       [](Reply& src) {
         src["source"]["sublayer"] = "other";
         src["source"]["files"][0]["sha256"] = std::string(64, '0');
       },
       "other", "src", true},
      {"the record pointed at the other table",
       [](Reply& src) {
         src["source"]["files"][0]["path"] = "src.gpkg/other";
         src["source"]["files"][0]["sha256"] = std::string(64, '0');
       },
       "src", "other", false},
      // Found by the hand-edit property: the layer was left off the map.
      {"the entry pointed at a table that is not there",
       [](Reply& src) {
         src["source"]["sublayer"] = "none";
         src["source"]["files"][0]["sha256"] = std::string(64, '0');
       },
       "none", "src", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = testFolder("table-and-digest/" + std::to_string(&c - cases));
    const fs::path gpkg = folder / "src.gpkg";
    // The file stood as it is since before its layers were added.
    ASSERT_NO_FATAL_FAILURE(bothTablesAdded(gpkg, untilTheNextSecond));
    const fs::path bundle = folder / "p.kestrow";
    ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
    const std::map<std::string, std::string> bytes = bytesOf(folder);
    Reply document = readJSON(bundle / "project.json");
    Reply* src = nullptr;
    for (Reply& layer : document["layers"]) {
      if (layer.value("name", "") == "src") src = &layer;
    }
    ASSERT_TRUE(src && (*src)["source"]["files"].size() == 1u) << document.dump().substr(0, 800);
    c.edit(*src);
    writeFile(bundle / "project.json", document.dump(2) + "\n");
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(language);
      const Reply opened = reopenedIn(bundle, language);
      const std::string effects = opened["effects"].dump().substr(0, 1600);
      ASSERT_TRUE(onTheMap(opened, {"other", "src"})) << effects;
      // Each layer shows its own table's rows: src's are never other's.
      for (const std::string table : {"src", "other"})
        EXPECT_EQ(rowsShown(table, folder / "out" / (language + "-" + table + ".csv")), featuresOf(gpkg, table))
            << table;
      const Reply disagrees = alertTitled(opened, "kestrowbridge.appproject.records_disagree_with_files.9b21d4", language);
      // Its digest is of no table's bytes: the table shown is never said to hold them.
      EXPECT_NE(disagrees.value("text", "").find(wording("kestrowbridge.appproject.entry_and_record_name_tables_no_digest.4f8a61",
                                                         {{"layer", "src"},
                                                          {"file", "src.gpkg"},
                                                          {"entry", c.entry},
                                                          {"record", c.record},
                                                          {"shown", "src"}},
                                                         language)),
                std::string::npos)
          << effects;
      EXPECT_EQ(!alertTitled(opened, "kestrowbridge.appproject.some_layers_records_are_damaged.5e0b73", language).empty(),
                c.damaged)
          << effects;
      EXPECT_TRUE(alertTitled(opened, "kestrowbridge.appproject.layers_files_changed_since_added.58c0e4", language).empty())
          << effects;
      EXPECT_TRUE(alertTitled(opened, "morvex.mainwindow.some_layers_could_not_be.c2e64c", language).empty()) << effects;
    }
    send({{"op", "set_language"}, {"lang", "en"}});
    ASSERT_EQ(send({{"op", "save_project"}})["saved"], true);
    const Reply saved = readJSON(bundle / "project.json");
    for (const Reply& layer : saved["layers"]) {
      if (layer.value("name", "") != "src") continue;
      EXPECT_EQ(layer["source"].value("sublayer", ""), "src") << layer.dump();
      EXPECT_EQ(layer["source"]["files"][0].value("path", ""), "src.gpkg/src") << layer.dump();
    }
    const Reply again = reopenedIn(bundle, "en");
    EXPECT_TRUE(alerts(again).empty()) << again["effects"].dump().substr(0, 1200);
    EXPECT_EQ(bytesOf(folder).at("src.gpkg"), bytes.at("src.gpkg"));
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

// A run's record of its input edited by hand (the other table's member
// named with its digest kept, a digest of no such bytes) while the file and
// the layer read before the run stay as they were: the reopen says the
// run's record does not match its inputs, keeps the run marked, and never
// tells the user that the data changed nor to reload the layers; an edit of
// the table itself is still the data changed. In both languages.
TEST(KestrowSourceIdentityHostTest, AHandEditedRunRecordOfUnchangedLayersIsSaidAsTheRecordNotTheData) {
  enum class Edit { otherTablesMember, digest, tableEdited };
  for (const Edit edit : {Edit::otherTablesMember, Edit::digest, Edit::tableEdited}) {
    SCOPED_TRACE(static_cast<int>(edit));
    const fs::path folder = testFolder("run-record-edited/" + std::to_string(static_cast<int>(edit)));
    const fs::path gpkg = folder / "src.gpkg";
    ASSERT_NO_FATAL_FAILURE(bothTablesAdded(gpkg));
    untilTheNextSecond();
    const std::size_t before = doneRuns();
    gcOn("src", "en");
    ASSERT_EQ(doneRuns(), before + 1);
    const fs::path bundle = folder / "p.kestrow";
    ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
    const fs::path ran = gcRunIn(bundle);
    Reply record = readJSON(ran / "run.json");
    Reply& member = record["inputs"][0]["files"][0];
    ASSERT_EQ(member.value("path", ""), "src.gpkg/src") << record["inputs"].dump();
    if (edit == Edit::otherTablesMember) member["path"] = "src.gpkg/other";
    if (edit == Edit::digest) member["sha256"] = std::string(64, 'b');
    writeFile(ran / "run.json", record.dump(2) + "\n");
    if (edit == Edit::tableEdited) mustRun({"/usr/bin/ogrinfo", "-q", gpkg.string(), "-sql", "UPDATE src SET zinc = zinc * 1000"});
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(language);
      const Reply opened = reopenedIn(bundle, language);
      const std::string effects = opened["effects"].dump().substr(0, 1600);
      const Reply recordSaid = alertTitled(opened, "kestrowbridge.appproject.some_runs_records_do_not_match.e3a174", language);
      const Reply changed = runsOnChangedData(opened, language);
      EXPECT_EQ(recordSaid.empty(), edit == Edit::tableEdited) << effects;
      EXPECT_EQ(changed.empty(), edit != Edit::tableEdited) << effects;
      if (!recordSaid.empty()) {
        const std::string text = recordSaid.value("text", "");
        EXPECT_NE(text.find(runAsListed(opened, ran.string(), language)), std::string::npos) << text;
        EXPECT_NE(text.find(gpkg.string()), std::string::npos) << text;
        EXPECT_EQ(text.find(ofOne("kestrowbridge.appproject.these_files_have_changed_since.6a0d93", language)),
                  std::string::npos)
            << text;
      }
      EXPECT_EQ(runsMarked(opened), std::vector<bool>{true}) << opened["history"].dump().substr(0, 800);
      EXPECT_TRUE(onTheMap(opened, {"other", "src"})) << effects;
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

}  // namespace kestrow::host_testing

namespace kestrow::host_testing {
namespace {

// The CSV as a FlatGeobuf, by ogr2ogr.
void writtenFlatGeobuf(const fs::path& csv, const fs::path& to) {
  mustRun({"/usr/bin/ogr2ogr", "-q", "-f", "FlatGeobuf", "-a_srs", "EPSG:28992", "-oo", "X_POSSIBLE_NAMES=x", "-oo",
           "Y_POSSIBLE_NAMES=y", "-oo", "AUTODETECT_TYPE=YES", to.string(), csv.string()});
}

// Two layers of each format in `folder`, each pair of other rows: CSVs "a"
// and "b", shapefiles "sa" and "sb", FlatGeobufs "fa" and "fb", the GeoJSON
// "c" and the GeoPackage tables "src" and "other" of two.gpkg; written a
// second before they are added, as files a user adds were there before,
// gc run on "src", the project saved as p.kestrow. Its document.
Reply everyFormatSaved(const fs::path& folder) {
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
  fs::create_directories(folder);
  fs::copy_file(kMeuse, folder / "a.csv", fs::copy_options::overwrite_existing);
  editedCSV(folder / "b.csv", 3, 100);
  written(Format::shapefile, folder / "a.csv", folder / "sa.shp");
  written(Format::shapefile, folder / "b.csv", folder / "sb.shp");
  writtenFlatGeobuf(folder / "a.csv", folder / "fa.fgb");
  writtenFlatGeobuf(folder / "b.csv", folder / "fb.fgb");
  writtenGeoJSON(folder / "c.geojson");
  written(Format::geopackage, kMeuse, folder / "src.gpkg");
  withOther(folder / "src.gpkg");
  fs::rename(folder / "src.gpkg", folder / "two.gpkg");
  untilTheNextSecond();
  for (const char* name : {"a.csv", "b.csv"}) add(Format::csv, folder / name);
  for (const char* name : {"sa.shp", "sb.shp", "fa.fgb", "fb.fgb", "c.geojson"}) add(Format::shapefile, folder / name);
  const Reply added = send({{"op", "add_data"}, {"paths", {(folder / "two.gpkg").string()}}});
  send({{"op", "add_items"}, {"path", added["plan"][0]["path"]}, {"chosen", {0, 1}}});
  send({{"op", "add_done"}});
  gcOn("src", "en");
  EXPECT_EQ(send({{"op", "save_project_as"}, {"path", (folder / "p.kestrow").string()}})["saved"], true);
  return readJSON(folder / "p.kestrow" / "project.json");
}

// The entry of the layer `name` in `document`.
Reply& entryOf(Reply& document, const std::string& name) {
  for (Reply& layer : document["layers"]) {
    if (layer.value("name", "") == name) return layer;
  }
  static Reply none;
  ADD_FAILURE() << "no layer " << name;
  return none;
}

// The stored path `path` of an entry with its file's name replaced by `name`.
std::string besidePath(const std::string& path, const std::string& name) {
  return (fs::path(path).parent_path() / name).generic_string();
}

const std::vector<std::string> kEveryLayer{"a", "b", "sa", "sb", "fa", "fb", "c", "src", "other"};

}  // namespace

// A saved project of every format, its project.json edited by hand while
// the files stay as they were: the files that hold the bytes a layer's
// record gives are what it was read from, so it is shown from them, the
// disagreement of its entry or of its record's list is said as the
// document's, and the next save writes the entry anew; no sound file is
// said changed, gone, put beside, replaced or damaged, no layer is dropped
// and the run on "src" stays computed from its layer. A digest edited in
// the record of a file that has stood as it is since before the record was
// made is the record damaged. Real changes of the files (appended, the same
// size rewritten, two swapped on disk) are still said as changes. In both
// languages.
TEST(KestrowSourceIdentityHostTest, AHandEditedEntryOfUnchangedFilesOfEveryFormatIsSaidAsTheDocument) {
  enum class Said { disagrees, damaged, changed };
  const auto swapPaths = [](Reply& document, const std::string& x, const std::string& y) {
    Reply &a = entryOf(document, x)["source"]["files"], &b = entryOf(document, y)["source"]["files"];
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) std::swap(a[i]["path"], b[i]["path"]);
  };
  const auto pointAt = [](Reply& document, const std::string& layer, const std::string& name) {
    Reply& source = entryOf(document, layer)["source"];
    source["path"] = besidePath(source["path"].get<std::string>(), name);
  };
  const struct {
    std::string name;
    std::function<void(Reply& document)> edit;
    std::function<void(const fs::path& folder)> onDisk;
    Said said;
  } cases[] = {
      {"a CSV's path set to another CSV", [&](Reply& d) { pointAt(d, "a", "b.csv"); }, {}, Said::disagrees},
      {"a shapefile's path set to another", [&](Reply& d) { pointAt(d, "sa", "sb.shp"); }, {}, Said::disagrees},
      {"a FlatGeobuf's path set to another", [&](Reply& d) { pointAt(d, "fa", "fb.fgb"); }, {}, Said::disagrees},
      {"a GeoJSON's path set to a CSV",
       [&](Reply& d) {
         pointAt(d, "c", "a.csv");
         entryOf(d, "c")["source"]["csv"] = {{"crs", "EPSG:28992"}, {"x", "x"}, {"y", "y"}};
       },
       {}, Said::disagrees},
      {"a CSV's path set to a GeoPackage table",
       [&](Reply& d) {
         pointAt(d, "a", "two.gpkg");
         entryOf(d, "a")["source"]["sublayer"] = "src";
       },
       {}, Said::disagrees},
      {"two CSVs' records swapped", [&](Reply& d) { swapPaths(d, "a", "b"); }, {}, Said::disagrees},
      {"two FlatGeobufs' records swapped", [&](Reply& d) { swapPaths(d, "fa", "fb"); }, {}, Said::disagrees},
      {"every member of two shapefiles swapped", [&](Reply& d) { swapPaths(d, "sa", "sb"); }, {}, Said::disagrees},
      {"only the .dbf members of two shapefiles swapped",
       [&](Reply& d) {
         Reply &a = entryOf(d, "sa")["source"]["files"], &b = entryOf(d, "sb")["source"]["files"];
         for (Reply& m : a) {
           if (m["path"] != "sa.dbf") continue;
           for (Reply& n : b) {
             if (n["path"] == "sb.dbf") std::swap(m["path"], n["path"]);
           }
         }
       },
       {}, Said::disagrees},
      {"a record listing no files", [&](Reply& d) { entryOf(d, "a")["source"]["files"] = Reply::array(); }, {},
       Said::disagrees},
      {"a shapefile's .prj record dropped",
       [&](Reply& d) {
         Reply& files = entryOf(d, "sa")["source"]["files"];
         Reply kept = Reply::array();
         for (const Reply& m : files) {
           if (m["path"] != "sa.prj") kept.push_back(m);
         }
         files = kept;
       },
       {}, Said::disagrees},
      {"another CSV's record added to a CSV's",
       [&](Reply& d) { entryOf(d, "a")["source"]["files"].push_back(entryOf(d, "b")["source"]["files"][0]); }, {},
       Said::disagrees},
      // In a folder a name came into since the record (the project), as
      // the hand-edit property found it: the other's file is there, sound.
      {"another shapefile's member added to a shapefile's record with a digest of other bytes",
       [&](Reply& d) {
         Reply member = entryOf(d, "sa")["source"]["files"][0];
         member["sha256"] = std::string(64, '0');
         entryOf(d, "sb")["source"]["files"].push_back(member);
       },
       {}, Said::disagrees},
      {"a table that is not in the GeoPackage", [&](Reply& d) { entryOf(d, "src")["source"]["sublayer"] = "third"; },
       {}, Said::disagrees},
      {"a digest edited, the two tables' records swapped",
       [&](Reply& d) {
         entryOf(d, "src")["source"]["files"][0]["sha256"] = std::string(64, '0');
         swapPaths(d, "src", "other");
       },
       {}, Said::disagrees},
      {"a table that is not there, the two tables' records swapped",
       [&](Reply& d) {
         entryOf(d, "src")["source"]["sublayer"] = "third";
         swapPaths(d, "src", "other");
       },
       {}, Said::disagrees},
      {"a digest edited of a file older than its record",
       [&](Reply& d) { entryOf(d, "a")["source"]["files"][0]["sha256"] = std::string(64, '0'); }, {}, Said::damaged},
      {"a CSV appended to", {},
       [](const fs::path& folder) { std::ofstream(folder / "a.csv", std::ios::app) << "999,181000,333000,1,2\n"; },
       Said::changed},
      {"a CSV rewritten at its size", {}, [](const fs::path& folder) { editedDigit(folder / "a.csv", 40); },
       Said::changed},
      {"two CSVs swapped on disk", {},
       [](const fs::path& folder) {
         fs::rename(folder / "a.csv", folder / "t.csv");
         fs::rename(folder / "b.csv", folder / "a.csv");
         fs::rename(folder / "t.csv", folder / "b.csv");
       },
       Said::changed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = testFolder("every-format-edited/" + std::to_string(&c - cases));
    Reply document = everyFormatSaved(folder);
    const fs::path bundle = folder / "p.kestrow";
    if (c.edit) {
      c.edit(document);
      writeFile(bundle / "project.json", document.dump(2) + "\n");
    }
    if (c.onDisk) c.onDisk(folder);
    const std::map<std::string, std::string> bytes = bytesOf(folder);
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(language);
      const Reply opened = reopenedIn(bundle, language);
      const std::string effects = opened["effects"].dump().substr(0, 2000);
      const bool disagrees =
          !alertTitled(opened, "kestrowbridge.appproject.records_disagree_with_files.9b21d4", language).empty();
      const bool damaged =
          !alertTitled(opened, "kestrowbridge.appproject.some_layers_records_are_damaged.5e0b73", language).empty();
      const bool changed =
          !alertTitled(opened, "kestrowbridge.appproject.layers_files_changed_since_added.58c0e4", language).empty();
      EXPECT_EQ(disagrees, c.said == Said::disagrees) << effects;
      EXPECT_EQ(damaged, c.said == Said::damaged) << effects;
      EXPECT_EQ(changed, c.said == Said::changed) << effects;
      EXPECT_EQ(alerts(opened).size(), 1u) << effects;
      EXPECT_TRUE(onTheMap(opened, kEveryLayer)) << effects;
      EXPECT_EQ(runsMarked(opened), std::vector<bool>{false}) << opened["history"].dump().substr(0, 800);
    }
    EXPECT_EQ(bytesOf(folder), bytes);
    if (c.said == Said::changed) continue;
    // The save writes the entries as the layers were read: the next open is
    // silent, and the layers show the rows their files hold.
    send({{"op", "set_language"}, {"lang", "en"}});
    ASSERT_EQ(send({{"op", "save_project"}})["saved"], true);
    const Reply again = reopenedIn(bundle, "en");
    EXPECT_TRUE(alerts(again).empty()) << again["effects"].dump().substr(0, 1200);
    EXPECT_TRUE(onTheMap(again, kEveryLayer));
    EXPECT_EQ(rowsShown("src", folder / "out" / "src.csv"), featuresOf(folder / "two.gpkg", "src"));
    EXPECT_EQ(rowsShown("b", folder / "out" / "b.csv"), 100u);
    EXPECT_EQ(bytesOf(folder), bytes);
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

}  // namespace kestrow::host_testing

namespace kestrow::host_testing {

// A gc run on a shapefile layer whose input no layer of the reopened project
// shows (its entry deleted from project.json by hand, the layer removed
// before the save): its results cannot be checked against a layer, so the
// run is marked and the reopen says so once, naming the run and the file;
// its record pointed at a file that is not there is said once as the
// record's, naming that path; with the layer kept and nothing edited, the
// run is neither marked nor said. In both languages.
TEST(KestrowSourceIdentityHostTest, ARunWhoseInputNoLayerShowsIsMarkedAndSaidOnce) {
  enum class Edit { none, entryDeleted, layerRemoved, recordPointedElsewhere };
  for (const Edit edit : {Edit::none, Edit::entryDeleted, Edit::layerRemoved, Edit::recordPointedElsewhere}) {
    SCOPED_TRACE(static_cast<int>(edit));
    send({{"op", "set_language"}, {"lang", "en"}});
    const fs::path folder = testFolder("run-off-map/" + std::to_string(static_cast<int>(edit)));
    const fs::path bundle = savedShapefileProject(folder);
    const std::size_t before = doneRuns();
    gcOn("src", "en");
    ASSERT_EQ(doneRuns(), before + 1);
    if (edit == Edit::layerRemoved) send({{"op", "layer_remove"}, {"layer", layerID(send({{"op", "state"}}), "src")}});
    ASSERT_EQ(send({{"op", "save_project"}})["saved"], true);
    const fs::path ran = gcRunIn(bundle);
    std::string named = (folder / "src.shp").string();
    if (edit == Edit::entryDeleted) {
      Reply document = readJSON(bundle / "project.json");
      Reply kept = Reply::array();
      for (const Reply& layer : document["layers"]) {
        if (layer.value("name", "") != "src") kept.push_back(layer);
      }
      ASSERT_EQ(kept.size() + 1, document["layers"].size());
      document["layers"] = kept;
      writeFile(bundle / "project.json", document.dump(2) + "\n");
    }
    if (edit == Edit::recordPointedElsewhere) {
      Reply record = readJSON(ran / "run.json");
      record["inputs"][0]["path"] = "../nowhere.shp";
      writeFile(ran / "run.json", record.dump(2) + "\n");
      named = (folder / "nowhere.shp").string();
    }
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(language);
      const Reply opened = reopenedIn(bundle, language);
      const std::string effects = opened["effects"].dump().substr(0, 1200);
      const bool ofTheRecord = edit == Edit::recordPointedElsewhere;
      const Reply said = alertTitled(opened, "kestrowbridge.appproject.runs_inputs_not_on_the_map.1d7e40", language);
      const Reply record = alertTitled(opened, "kestrowbridge.appproject.some_runs_records_do_not_match.e3a174", language);
      EXPECT_EQ(said.empty(), edit == Edit::none || ofTheRecord) << effects;
      EXPECT_EQ(record.empty(), !ofTheRecord) << effects;
      if (ofTheRecord) {
        EXPECT_NE(record.value("text", "").find(named), std::string::npos) << effects;
      }
      EXPECT_EQ(runsMarked(opened), std::vector<bool>{edit != Edit::none}) << opened["history"].dump().substr(0, 800);
      EXPECT_EQ(alerts(opened).size(), std::size_t{edit != Edit::none}) << effects;
      if (!said.empty()) {
        const std::string text = said.value("text", "");
        EXPECT_EQ(text.rfind(ofOne("kestrowbridge.appproject.runs_read_files_no_layer_shows.a93c52", language), 0), 0u)
            << text;
        EXPECT_NE(text.find(runAsListed(opened, ran.string(), language)), std::string::npos) << text;
        EXPECT_NE(text.find(named), std::string::npos) << text;
      }
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

}  // namespace kestrow::host_testing

namespace kestrow::host_testing {
namespace {

// A GeoPackage of three tables holds a third, "z", that no layer shows.
enum class EditedFormat { csv, shapefile, flatGeobuf, geoJSON, geopackage, zippedShapefile, geoJSONSeq, geopackage3, geoTIFF };
enum class Edit {
  pathToOther,
  recordPathsSwapped,
  recordEmptied,
  memberAdded,
  memberDropped,
  otherTable,
  missingTable,
  digest,
  otherTableAndDigest,
  thirdTable,
  thirdTableAndDigest
};
enum class RealChange { none, appended, sameSizeRewritten, swappedOnDisk };
// Of a gc run on "x": none, its record as written, or edited by hand: its
// input's file (a GeoPackage's table) named as the other layer's, the whole
// input pointed at the other layer, or a GeoPackage input's table left out.
// A run's record pointed at the third layer, of another format in a folder
// of its own, keeps the names and digests of x's files: the record names
// one file and its bytes are another's. So does one pointed, by a path
// that climbs out of the project with "..", at a file of another name and
// kind in a folder no layer is in (a shapefile left with its .shp and .prj),
// or at an unrelated file beside copies of x's own files.
enum class RunEdit { noRun, unedited, pathToOther, whollyAtOther, tableDropped, pathToThird, pathUpToAnotherFolder,
                     pathAtUnrelatedFile, pathAtAFolder, pathEmpty, pathAtNothing, pathAtACopy, pathAtADevice };

std::ostream& operator<<(std::ostream& os, EditedFormat f) {
  const char* names[] = {"CSV",         "shapefile",        "FlatGeobuf", "GeoJSON",
                         "GeoPackage",  "zipped shapefile", "GeoJSONSeq", "GeoPackage of three tables", "GeoTIFF"};
  return os << names[static_cast<int>(f)];
}
std::ostream& operator<<(std::ostream& os, Edit e) {
  const char* names[] = {"path to the other layer's file", "record paths swapped", "record emptied",
                         "the other's member added",       "a member dropped",     "the other table named",
                         "a table that is not there",      "a digest edited",
                         "the other table named and a digest edited", "the third table named",
                         "the third table named and a digest edited"};
  return os << names[static_cast<int>(e)];
}
std::ostream& operator<<(std::ostream& os, RealChange c) {
  const char* names[] = {"no change", "appended", "rewritten at its size", "swapped on disk"};
  return os << names[static_cast<int>(c)];
}
std::ostream& operator<<(std::ostream& os, RunEdit e) {
  const char* names[] = {"no run", "the run's record as written", "the run's input named as the other layer's",
                         "the run's input pointed wholly at the other layer", "the run's table left out",
                         "the run's input named as the third layer's",
                         "the run's input moved to another folder, relative with ..",
                         "the run's input at an unrelated file of another name",
                         "the run's input at the folder above the project (..)", "the run's input path emptied",
                         "the run's input at a file that is not there", "the run's input at a byte-identical copy",
                         "the run's input at /dev/null"};
  return os << names[static_cast<int>(e)];
}

// The paths under `root` an alert's text names, each as far as its name's
// plain characters go: the test's files are named in them, and every text
// ends a path with a space, a mark or a character of its own language.
std::vector<fs::path> pathsNamedIn(const std::string& text, const fs::path& root) {
  std::vector<fs::path> named;
  const std::string head = root.string() + "/";
  for (std::size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1)) {
    std::size_t end = at;
    while (end < text.size() && static_cast<unsigned char>(text[end]) < 0x80 &&
           std::string_view(" \n\t,;:()\"'").find(text[end]) == std::string_view::npos)
      ++end;
    std::string path = text.substr(at, end - at);
    while (path.ends_with(".")) path.pop_back();
    named.emplace_back(path);
  }
  return named;
}

// The input of a run record pointed wholly at the layer `entry` of the
// project's document: its file, table and record of bytes, and no CSV
// reading of its own. A run's record and the project's document store
// their paths from the same folder, the bundle.
void pointedWhollyAt(Reply& input, const Reply& entry) {
  input["path"] = entry["source"]["path"];
  input["files"] = entry["source"]["files"];
  input.erase("csv");
  input.erase("sublayer");
  if (entry["source"].contains("sublayer")) input["sublayer"] = entry["source"]["sublayer"];
}


// The shapefile of the CSV `csv` zipped into `folder` as the CSV's stem with
// ".zip", its loose files left beside the CSV. The archive.
fs::path zippedShapefileOf(const fs::path& csv, const fs::path& folder) {
  const fs::path shapes = csv.parent_path() / csv.stem();
  written(Format::shapefile, csv, shapes.string() + ".shp");
  const fs::path archive = folder / (csv.stem().string() + ".zip");
  std::vector<std::string> args{"/usr/bin/zip", "-q", "-X", "-j", archive.string()};
  for (const char* extension : {".shp", ".shx", ".dbf", ".prj"}) args.push_back(shapes.string() + extension);
  mustRun(args);
  return archive;
}

// The third layer "w", of other rows than x and y, in a folder of its own
// beside `folder`'s: a GeoJSON, or a zipped shapefile beside GeoJSON layers,
// so that it is never of x's format. Its file.
fs::path thirdLayerWritten(EditedFormat format, const fs::path& folder) {
  const fs::path rows = folder.parent_path() / "rows";
  const fs::path apart = folder / "d2";
  fs::create_directories(apart);
  editedCSV(rows / "w.csv", 5, 60);
  if (format == EditedFormat::geoJSON) return zippedShapefileOf(rows / "w.csv", apart);
  mustRun({"/usr/bin/ogr2ogr", "-q", "-f", "GeoJSON", "-a_srs", "EPSG:28992", "-oo", "X_POSSIBLE_NAMES=x", "-oo",
           "Y_POSSIBLE_NAMES=y", "-oo", "AUTODETECT_TYPE=YES", "-nln", "w", (apart / "w.geojson").string(),
           (rows / "w.csv").string()});
  return apart / "w.geojson";
}

// The two layers "x" and "y" of `format` in `folder`, of other rows: files
// x and y (a zipped shapefile's loose files left out of `folder`), or the
// tables x and y of xy.gpkg. The main file of each.
std::pair<fs::path, fs::path> twoLayersWritten(EditedFormat format, const fs::path& folder) {
  const fs::path rows = folder.parent_path() / "rows";
  fs::create_directories(folder);
  fs::create_directories(rows);
  fs::copy_file(kMeuse, rows / "x.csv", fs::copy_options::overwrite_existing);
  editedCSV(rows / "y.csv", 3, 100);
  const auto as = [&](const std::string& driver, const std::string& extension) {
    for (const std::string name : {"x", "y"}) {
      const bool update = driver == "GPKG" && name == "y";
      std::vector<std::string> args{"/usr/bin/ogr2ogr", "-q", "-f", driver, "-a_srs", "EPSG:28992", "-oo",
                                    "X_POSSIBLE_NAMES=x", "-oo", "Y_POSSIBLE_NAMES=y", "-oo", "AUTODETECT_TYPE=YES",
                                    "-nln", name, (folder / (driver == "GPKG" ? "xy" + extension : name + extension)).string(),
                                    (rows / (name + ".csv")).string()};
      if (update) args.insert(args.begin() + 2, "-update");
      mustRun(args);
    }
  };
  switch (format) {
    case EditedFormat::csv:
      for (const char* name : {"x.csv", "y.csv"}) fs::copy_file(rows / name, folder / name);
      return {folder / "x.csv", folder / "y.csv"};
    case EditedFormat::shapefile: as("ESRI Shapefile", ".shp"); return {folder / "x.shp", folder / "y.shp"};
    case EditedFormat::flatGeobuf: as("FlatGeobuf", ".fgb"); return {folder / "x.fgb", folder / "y.fgb"};
    case EditedFormat::geoJSON: as("GeoJSON", ".geojson"); return {folder / "x.geojson", folder / "y.geojson"};
    case EditedFormat::geopackage: as("GPKG", ".gpkg"); return {folder / "xy.gpkg", folder / "xy.gpkg"};
    case EditedFormat::geoJSONSeq: as("GeoJSONSeq", ".geojsonl"); return {folder / "x.geojsonl", folder / "y.geojsonl"};
    case EditedFormat::geopackage3:
      as("GPKG", ".gpkg");
      editedCSV(rows / "z.csv", 7, 40);
      mustRun({"/usr/bin/ogr2ogr", "-q", "-update", "-f", "GPKG", "-a_srs", "EPSG:28992", "-oo", "X_POSSIBLE_NAMES=x",
               "-oo", "Y_POSSIBLE_NAMES=y", "-oo", "AUTODETECT_TYPE=YES", "-nln", "z", (folder / "xy.gpkg").string(),
               (rows / "z.csv").string()});
      return {folder / "xy.gpkg", folder / "xy.gpkg"};
    case EditedFormat::zippedShapefile:
      for (const std::string name : {"x", "y"}) zippedShapefileOf(rows / (name + ".csv"), folder);
      return {folder / "x.zip", folder / "y.zip"};
    case EditedFormat::geoTIFF:
      // Grids of other sizes and values, as gdal_create writes them.
      for (const auto& [name, width, value] : {std::tuple{"x", "6", "1"}, std::tuple{"y", "4", "2"}})
        mustRun({"/usr/bin/gdal_create", "-q", "-of", "GTiff", "-outsize", width, "3", "-bands", "1", "-ot", "Float32",
                 "-burn", value, "-a_srs", "EPSG:28992", "-a_ullr", "180000", "333300", "180600", "333000",
                 (folder / (std::string(name) + ".tif")).string()});
      return {folder / "x.tif", folder / "y.tif"};
  }
  return {};
}

// The source of a layer's entry, `mine`, edited by hand as `edit` says,
// beside the other layer's, `other` (records' names swapped change both);
// `dropped` the member a dropped one ends with.
void entryEdited(Edit edit, Reply& mine, Reply& other, const std::string& dropped) {
  switch (edit) {
    case Edit::pathToOther:
      mine["path"] = other["path"];
      break;
    case Edit::recordPathsSwapped:
      for (std::size_t k = 0; k < std::min(mine["files"].size(), other["files"].size()); ++k)
        std::swap(mine["files"][k]["path"], other["files"][k]["path"]);
      break;
    case Edit::recordEmptied:
      mine["files"] = Reply::array();
      break;
    case Edit::memberAdded:
      if (!other["files"].empty()) mine["files"].push_back(other["files"][0]);
      break;
    case Edit::memberDropped: {
      Reply kept = Reply::array();
      for (const Reply& m : mine["files"]) {
        if (!m.value("path", "").ends_with(dropped)) kept.push_back(m);
      }
      mine["files"] = kept;
      break;
    }
    case Edit::otherTable:
      mine["sublayer"] = other["sublayer"];
      break;
    case Edit::missingTable:
      mine["sublayer"] = "none";
      break;
    case Edit::digest:
      if (!mine["files"].empty()) mine["files"][0]["sha256"] = std::string(64, '0');
      break;
    case Edit::otherTableAndDigest:
      mine["sublayer"] = other["sublayer"];
      if (!mine["files"].empty()) mine["files"][0]["sha256"] = std::string(64, '0');
      break;
    case Edit::thirdTable:
      mine["sublayer"] = "z";
      break;
    case Edit::thirdTableAndDigest:
      mine["sublayer"] = "z";
      if (!mine["files"].empty()) mine["files"][0]["sha256"] = std::string(64, '0');
      break;
  }
}

// The input of a gc run's record edited by hand as `edit` says, `other` the
// entry of the layer it is pointed at, of a GeoPackage's tables or not.
void runInputEdited(RunEdit edit, Reply& input, const Reply& other, bool ofTables) {
  switch (edit) {
    case RunEdit::pathToOther:
      if (ofTables) {
        input["sublayer"] = other["source"]["sublayer"];
      } else {
        input["path"] = other["source"]["path"];
      }
      break;
    case RunEdit::whollyAtOther: pointedWhollyAt(input, other); break;
    case RunEdit::tableDropped: input.erase("sublayer"); break;
    case RunEdit::pathToThird:
      // A table names none of a file of one layer.
      input["path"] = other["source"]["path"];
      input.erase("sublayer");
      break;
    case RunEdit::pathUpToAnotherFolder:
    case RunEdit::pathAtUnrelatedFile:
      input["path"] = other["source"]["path"];
      input.erase("sublayer");
      break;
    case RunEdit::pathAtAFolder: input["path"] = ".."; break;
    case RunEdit::pathEmpty: input["path"] = ""; break;
    case RunEdit::pathAtNothing: input["path"] = "../data/nosuch" + fs::path(input.value("path", "")).extension().string(); break;
    case RunEdit::pathAtACopy: {
      const fs::path path(input.value("path", ""));
      input["path"] = (path.parent_path() / ("copy_of_" + path.filename().string())).string();
      break;
    }
    case RunEdit::pathAtADevice: input["path"] = "/dev/null"; break;
    case RunEdit::noRun:
    case RunEdit::unedited: break;
  }
}

// Whether the edit points a run's record at what no run read: a folder,
// nothing, a file not there, a copy under another name or a device.
bool atNoFileRead(RunEdit edit) {
  return edit == RunEdit::pathAtAFolder || edit == RunEdit::pathEmpty || edit == RunEdit::pathAtNothing ||
         edit == RunEdit::pathAtACopy || edit == RunEdit::pathAtADevice;
}

// For a run's record to be pointed at, files no layer reads: in `data`/d3
// a shapefile "z" of which only the .shp and .prj are left, reached from
// the project with ".."; in `data`/d4 an unrelated GeoPackage "nc" beside
// copies of `x`'s files, whose bytes are those the record keeps. The entry
// of a source the record is pointed at, as a document names it.
Reply unrelatedFileFor(RunEdit edit, const fs::path& data, const fs::path& x) {
  const fs::path rows = data.parent_path() / "rows";
  if (edit == RunEdit::pathUpToAnotherFolder) {
    const fs::path made = rows / "z", at = data / "d3";
    fs::create_directories(made);
    fs::create_directories(at);
    written(Format::shapefile, kMeuse, made / "z.shp");
    for (const char* ext : {".shp", ".prj"}) fs::copy_file(made / (std::string("z") + ext), at / (std::string("z") + ext));
    return {{"source", {{"path", "../data/d3/z.shp"}}}};
  }
  const fs::path at = data / "d4";
  fs::create_directories(at);
  written(Format::geopackage, kMeuse, at / "nc.gpkg");
  for (const fs::path& file : std::vector<fs::path>(fs::directory_iterator(x.parent_path()), {})) {
    if (fs::is_regular_file(file) && file.stem() == x.stem()) fs::copy_file(file, at / file.filename());
  }
  return {{"source", {{"path", (at / "nc.gpkg").string()}}}};
}

}  // namespace

// Hand edits of a saved project's layer entries against files that stay as
// they were, of every field of every format and two at once: a layer's
// record of bytes is what it was read from, so a reopen never calls a sound
// file changed, gone, put beside, replaced or unreadable, keeps both layers
// on the map, says the edit as the document's (or a digest of no such bytes
// as the record damaged), and the save after it leaves a project that opens
// silently. A real change of the files (appended, rewritten at the same
// size, swapped on disk) is still said as a change. A run on "x" beside the
// edits is never said computed from changed files, nor from files no layer
// shows, while they stand as they were: its record pointed by hand at the
// other layer's file or table, wholly at the other layer (path, table and
// digests, against the rows it keeps), or at the file of a third layer of
// another format in a folder of its own, is said as the record's and
// marked, naming only files that are there or that the record names; a
// real change of x's files is said as the run's.
KESTROW_PROPERTY(KestrowSourceIdentityHostTest, AHandEditOfALayersEntryAgainstUnchangedFilesIsSaidAsTheDocument, 8, ()) {
  const EditedFormat format =
      *rc::gen::element(EditedFormat::csv, EditedFormat::shapefile, EditedFormat::flatGeobuf, EditedFormat::geoJSON,
                        EditedFormat::geopackage, EditedFormat::zippedShapefile, EditedFormat::geoJSONSeq,
                        EditedFormat::geopackage3, EditedFormat::geoTIFF);
  const bool gpkg = format == EditedFormat::geopackage || format == EditedFormat::geopackage3;
  // The other layer's files in a folder of their own half the time, as a
  // user's data often are: a record pointed at them names another folder.
  const bool yApart = !gpkg && *rc::gen::arbitrary<bool>();
  // A change in place that keeps a shapefile or a GeoPackage whole is of
  // its rows, which the other properties edit; a CSV's is its text. The
  // tables of one GeoPackage cannot be swapped on disk.
  std::vector<RealChange> changes{RealChange::none, RealChange::none, RealChange::none};
  if (format == EditedFormat::csv) changes.insert(changes.end(), {RealChange::appended, RealChange::sameSizeRewritten});
  if (!gpkg) changes.push_back(RealChange::swappedOnDisk);
  const RealChange real = *rc::gen::elementOf(changes);
  std::vector<Edit> possible{Edit::pathToOther, Edit::recordPathsSwapped, Edit::recordEmptied, Edit::memberAdded,
                             Edit::digest};
  if (format == EditedFormat::shapefile) possible.push_back(Edit::memberDropped);
  if (gpkg)
    possible = {Edit::otherTable,    Edit::missingTable, Edit::recordPathsSwapped, Edit::recordEmptied,
                Edit::digest,        Edit::otherTableAndDigest};
  if (format == EditedFormat::geopackage3) possible.insert(possible.end(), {Edit::thirdTable, Edit::thirdTableAndDigest});
  // An entry whose path or record names the other layer's files in another
  // folder names files beside none of its own (its record keeps names, not
  // folders), and the layer is not loaded: not yet told as the record's.
  if (yApart)
    std::erase_if(possible, [](Edit edit) {
      return edit == Edit::memberAdded || edit == Edit::pathToOther || edit == Edit::recordPathsSwapped;
    });
  std::vector<RunEdit> runEdits{RunEdit::noRun};
  if (format != EditedFormat::geoTIFF) {
    runEdits.push_back(RunEdit::unedited);
    if (real == RealChange::none)
      runEdits.insert(runEdits.end(), {RunEdit::pathToOther, RunEdit::whollyAtOther, RunEdit::pathToThird,
                                       RunEdit::pathUpToAnotherFolder, RunEdit::pathAtUnrelatedFile,
                                       RunEdit::pathAtAFolder, RunEdit::pathEmpty, RunEdit::pathAtNothing,
                                       RunEdit::pathAtACopy, RunEdit::pathAtADevice});
    if (real == RealChange::none && gpkg) runEdits.push_back(RunEdit::tableDropped);
  }
  const RunEdit runEdit = *rc::gen::elementOf(runEdits);
  std::vector<Edit> edits;
  if (real == RealChange::none) {
    edits.push_back(*rc::gen::elementOf(possible));
    // A second edit, of the other layer, half the time.
    if (*rc::gen::arbitrary<bool>()) edits.push_back(*rc::gen::elementOf(possible));
  }
  const bool aSecondBeforeTheRun = runEdit != RunEdit::noRun && *rc::gen::arbitrary<bool>();
  const std::string language = *rc::gen::element<std::string>("en", "zh-Hans");
  const std::string n = std::to_string(++caseCount);
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
  const fs::path folder = testFolder("hand-edit" + n);
  auto [x, y] = twoLayersWritten(format, folder / "data");
  if (yApart) {
    fs::create_directories(folder / "data" / "d1");
    for (const fs::path& file : std::vector<fs::path>(fs::directory_iterator(folder / "data"), {})) {
      if (file.stem() == "y" && fs::is_regular_file(file)) fs::rename(file, folder / "data" / "d1" / file.filename());
    }
    y = folder / "data" / "d1" / y.filename();
  }
  // A layer of another format beside every layer a run reads.
  const std::optional<fs::path> third =
      format == EditedFormat::geoTIFF ? std::nullopt : std::optional(thirdLayerWritten(format, folder / "data"));
  // Files there a second before the add, as a user's data are.
  untilTheNextSecond();
  if (gpkg) {
    const Reply added = send({{"op", "add_data"}, {"paths", {x.string()}}});
    send({{"op", "add_items"}, {"path", added["plan"][0]["path"]}, {"chosen", {0, 1}}});
    send({{"op", "add_done"}});
  } else {
    for (const fs::path& file : {x, y}) add(format == EditedFormat::csv ? Format::csv : Format::shapefile, file);
  }
  if (third) add(Format::shapefile, *third);
  if (runEdit != RunEdit::noRun) {
    if (aSecondBeforeTheRun) untilTheNextSecond();
    const std::size_t before = doneRuns();
    gcOn("x", "en");
    RC_ASSERT(doneRuns() == before + 1);
  }
  const fs::path bundle = folder / "p.kestrow";
  RC_ASSERT(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"] == true);
  Reply document = readJSON(bundle / "project.json");
  if (runEdit != RunEdit::noRun && runEdit != RunEdit::unedited) {
    const fs::path ran = gcRunIn(bundle);
    RC_ASSERT(!ran.empty());
    Reply record = readJSON(ran / "run.json");
    Reply& input = record["inputs"][0];
    // Copies of x's files under other names, holding the bytes the record keeps.
    if (runEdit == RunEdit::pathAtACopy) {
      for (const fs::path& file : std::vector<fs::path>(fs::directory_iterator(x.parent_path()), {})) {
        if (fs::is_regular_file(file) && file.stem() == x.stem())
          fs::copy_file(file, file.parent_path() / ("copy_of_" + file.filename().string()));
      }
    }
    const bool unrelated = runEdit == RunEdit::pathUpToAnotherFolder || runEdit == RunEdit::pathAtUnrelatedFile;
    runInputEdited(runEdit, input,
                   unrelated ? unrelatedFileFor(runEdit, folder / "data", x)
                             : entryOf(document, runEdit == RunEdit::pathToThird ? "w" : "y"),
                   gpkg);
    writeFile(ran / "run.json", record.dump(2) + "\n");
  }
  for (std::size_t i = 0; i < edits.size(); ++i) {
    Reply& mine = entryOf(document, i == 0 ? "x" : "y")["source"];
    Reply& other = entryOf(document, i == 0 ? "y" : "x")["source"];
    entryEdited(edits[i], mine, other,
                edits[i] == Edit::memberDropped ? *rc::gen::element<std::string>(".prj", ".dbf", ".shx") : "");
  }
  const bool edited = document != readJSON(bundle / "project.json");
  writeFile(bundle / "project.json", document.dump(2) + "\n");
  switch (real) {
    case RealChange::none: break;
    case RealChange::appended: std::ofstream(x, std::ios::app) << "999,181000,333000,1,2\n"; break;
    case RealChange::sameSizeRewritten: editedDigit(x, 40); break;
    case RealChange::swappedOnDisk:
      for (const fs::path& file : std::vector<fs::path>(fs::directory_iterator(x.parent_path()), {})) {
        if (file.stem() != "x") continue;
        const fs::path other = y.parent_path() / ("y" + file.extension().string());
        fs::rename(file, file.string() + ".t");
        fs::rename(other, file);
        fs::rename(file.string() + ".t", other);
      }
      break;
  }
  const auto inputs = bytesOf(folder / "data");
  const auto besideInputs = yApart ? bytesOf(folder / "data" / "d1") : std::map<std::string, std::string>{};
  const auto thirdBytes = third ? bytesOf(third->parent_path()) : std::map<std::string, std::string>{};
  const Reply opened = reopenedIn(bundle, language);
  const auto titled = [&](const std::string& key) { return !alertTitled(opened, key, language).empty(); };
  // Every file an alert names is there, or is the file a record names: a
  // user sent to look at it finds what it says.
  const auto namesFilesThatAre = [&](const Reply& reply) {
    std::set<fs::path> recorded;
    if (runEdit != RunEdit::noRun) {
      const Reply record = readJSON(gcRunIn(bundle) / "run.json");
      for (const Reply& input : record["inputs"])
        recorded.insert((bundle / input.value("path", "")).lexically_normal());
    }
    for (const Reply& a : alerts(reply)) {
      for (const fs::path& path : pathsNamedIn(a.value("text", ""), folder)) {
        if (!fs::exists(path)) RC_LOG() << path << " in " << a.value("text", "") << "\n";
        RC_ASSERT(fs::exists(path) || recorded.contains(path.lexically_normal()));
      }
    }
  };
  namesFilesThatAre(opened);
  RC_ASSERT(onTheMap(opened, third ? std::vector<std::string>{"x", "y", "w"} : std::vector<std::string>{"x", "y"}));
  RC_ASSERT(!titled("morvex.mainwindow.some_layers_could_not_be.c2e64c"));
  const bool runRecordSaid = titled("kestrowbridge.appproject.some_runs_records_do_not_match.e3a174");
  const bool runOffMapSaid = titled("kestrowbridge.appproject.runs_inputs_not_on_the_map.1d7e40");
  if (runEdit != RunEdit::noRun) {
    const bool runSaidChanged = !runsOnChangedData(opened, language).empty();
    // The table the run's record names is on the map where a layer shows
    // its rows (the tables' counts differ); edits of both entries may leave
    // none showing it, and a run of a table no layer shows is said so.
    bool shown = true;
    const bool atAFileOfItsOwn = runEdit == RunEdit::pathToThird || runEdit == RunEdit::pathUpToAnotherFolder ||
                                 runEdit == RunEdit::pathAtUnrelatedFile || atNoFileRead(runEdit);
    if (gpkg && !atAFileOfItsOwn) {
      const std::string table = runEdit == RunEdit::pathToOther || runEdit == RunEdit::whollyAtOther ? "y" : "x";
      const std::size_t rows = featuresOf(x, table);
      shown = rowsShown("x", folder / "out" / "run-x.csv") == rows || rowsShown("y", folder / "out" / "run-y.csv") == rows;
    }
    RC_ASSERT(runOffMapSaid == !shown);
    RC_ASSERT(runSaidChanged == (real != RealChange::none));
    if (real != RealChange::none || runEdit == RunEdit::unedited) RC_ASSERT(!runRecordSaid);
    if (shown && (runEdit == RunEdit::pathToOther || runEdit == RunEdit::whollyAtOther)) RC_ASSERT(runRecordSaid);
    // The third layer shows the file the record names, of bytes the record
    // does not give: whatever the entries of x and y say, the record was
    // edited.
    if (atAFileOfItsOwn) RC_ASSERT(runRecordSaid);
    // Copies of x's files hold the bytes the record keeps: none is changed.
    // Nor is any file of a folder the record names, nor of the project.
    for (const Reply& a : alerts(opened)) {
      for (const fs::path& path : pathsNamedIn(a.value("text", ""), folder)) {
        RC_ASSERT(path.parent_path().filename() != "d4" || path.filename() == "nc.gpkg");
        if (atNoFileRead(runEdit)) {
          RC_LOG() << path << " in " << a.value("text", "") << "\n";
          RC_ASSERT(!path.lexically_normal().string().starts_with(bundle.string() + "/"));
          RC_ASSERT(!path.filename().string().starts_with("copy_of_") || runEdit == RunEdit::pathAtACopy);
        }
      }
      if (atNoFileRead(runEdit))
        RC_ASSERT(!isTitle(a.value("title", ""), "kestrowbridge.appproject.some_runs_used_data_that.2f8e41", language));
    }
    RC_ASSERT(runsMarked(opened) == std::vector<bool>{runSaidChanged || runRecordSaid || runOffMapSaid});
  }
  // A table of the GeoPackage is never shown under the other layer's name
  // while its entry or its record still names its own (edits that leave
  // neither tell nothing of which table was the layer's).
  if (gpkg) {
    for (const std::string table : {"x", "y"}) {
      const Reply& source = entryOf(document, table)["source"];
      const bool named = source.value("sublayer", "") == table ||
                         (!source["files"].empty() && source["files"][0].value("path", "").ends_with("/" + table));
      if (named) RC_ASSERT(rowsShown(table, folder / "out" / (table + ".csv")) == featuresOf(x, table));
    }
  }
  // A zipped shapefile's or a GeoJSONSeq's layer, whatever was edited of the
  // document alone, shows the rows of its own file, which its record's bytes
  // are.
  const bool oneFile = format == EditedFormat::zippedShapefile || format == EditedFormat::geoJSONSeq;
  if (oneFile && real == RealChange::none) {
    for (const auto& [name, file] : {std::pair{std::string("x"), x}, std::pair{std::string("y"), y}}) {
      const std::string read = format == EditedFormat::zippedShapefile ? "/vsizip/" + file.string() : file.string();
      RC_ASSERT(rowsShown(name, folder / "out" / (name + ".csv")) == featuresOf(read, name));
    }
  }
  if (real != RealChange::none) {
    RC_ASSERT(titled("kestrowbridge.appproject.layers_files_changed_since_added.58c0e4"));
    RC_ASSERT(!titled("kestrowbridge.appproject.records_disagree_with_files.9b21d4"));
  } else {
    RC_ASSERT(!titled("kestrowbridge.appproject.layers_files_changed_since_added.58c0e4"));
    RC_ASSERT(!says(opened, "replaced"));
    RC_ASSERT(titled("kestrowbridge.appproject.records_disagree_with_files.9b21d4") ||
                  titled("kestrowbridge.appproject.some_layers_records_are_damaged.5e0b73") ||
              !edited);
    send({{"op", "set_language"}, {"lang", "en"}});
    RC_ASSERT(send({{"op", "save_project"}})["saved"] == true);
    // A save writes no run's record: one edited by hand, or of a table no
    // layer shows, is said again.
    const Reply again = reopenedIn(bundle, language);
    namesFilesThatAre(again);
    for (const Reply& a : alerts(again)) {
      const std::string title = a.value("title", "");
      RC_ASSERT(
          (runRecordSaid && isTitle(title, "kestrowbridge.appproject.some_runs_records_do_not_match.e3a174", language)) ||
          (runOffMapSaid && isTitle(title, "kestrowbridge.appproject.runs_inputs_not_on_the_map.1d7e40", language)));
    }
    RC_ASSERT(onTheMap(again, {"x", "y"}));
  }
  RC_ASSERT(bytesOf(folder / "data") == inputs);
  if (yApart) RC_ASSERT(bytesOf(folder / "data" / "d1") == besideInputs);
  if (third) RC_ASSERT(bytesOf(third->parent_path()) == thirdBytes);
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A run record's input path edited by hand to a folder, to nothing, to a
// file not there, to a byte-identical copy or to a device is said as the
// record's, naming the path it gives: no file is said changed, none that
// does not exist, and none of the project's own (its project.json and run
// logs, which a folder's listing would otherwise sweep in).
TEST(KestrowSourceIdentityHostTest, ARunRecordPointedAtNoFileARunReadsIsSaidAsTheRecordsNotAsChangedData) {
  send({{"op", "set_language"}, {"lang", "en"}});
  const fs::path bundle = savedCSVProject("run-path-at-no-file");
  const fs::path folder = bundle.parent_path();
  const fs::path ran = savedGcRun();
  ASSERT_FALSE(ran.empty());
  fs::copy_file(folder / "src.csv", folder / "same_copy.csv");
  const Reply record = readJSON(ran / "run.json");
  const std::string stored = record["inputs"][0].value("path", "");
  ASSERT_EQ(fs::path(stored).filename(), "src.csv") << record["inputs"].dump();
  const std::string up = fs::path(stored).parent_path().string();
  for (const std::string& path : {std::string(".."), std::string(""), up + "/nosuch.csv", std::string("/nonexistent/dir/x.csv"),
                                 up + "/" + bundle.filename().string(), up + "/same_copy.csv", std::string("/dev/null")}) {
    Reply edited = record;
    edited["inputs"][0]["path"] = path;
    writeFile(ran / "run.json", edited.dump(2) + "\n");
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE("“" + path + "” " + language);
      const Reply opened = reopenedIn(bundle, language);
      EXPECT_TRUE(alertTitled(opened, "kestrowbridge.appproject.some_runs_used_data_that.2f8e41", language).empty())
          << opened["effects"].dump().substr(0, 1500);
      EXPECT_TRUE(alertTitled(opened, "kestrowbridge.appproject.runs_inputs_not_on_the_map.1d7e40", language).empty())
          << opened["effects"].dump().substr(0, 1500);
      const Reply said = alertTitled(opened, "kestrowbridge.appproject.some_runs_records_do_not_match.e3a174", language);
      ASSERT_FALSE(said.empty()) << opened["effects"].dump().substr(0, 1500);
      for (const Reply& a : alerts(opened)) {
        for (const fs::path& named : pathsNamedIn(a.value("text", ""), folder))
          EXPECT_FALSE(named.lexically_normal().string().starts_with(bundle.string() + "/")) << a.value("text", "");
        EXPECT_FALSE(says(a, "project.json")) << a.value("text", "");
        EXPECT_FALSE(says(a, "log.txt")) << a.value("text", "");
      }
    }
  }
  writeFile(ran / "run.json", record.dump(2) + "\n");
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

// The run-record cases the hand-edit property found, on a GeoPackage of
// three tables x (155 rows), y (100) and z (40), x and y added a second
// after they were written and gc run on x, the files untouched since: a
// run's input whose table was left out of its record is of the table its
// recorded bytes are, so it is never said computed from changed data,
// whatever the layers' entries say; where no layer shows that table, the
// run is said to be of an input no layer shows. In both languages.
TEST(KestrowSourceIdentityHostTest, TheRunRecordCasesTheHandEditPropertyFoundHold) {
  struct Case {
    std::vector<Edit> entries;  // of x, then of y
    RunEdit run;
  };
  const std::vector<Case> cases{
      {{Edit::thirdTableAndDigest, Edit::recordPathsSwapped}, RunEdit::tableDropped},
      {{}, RunEdit::tableDropped},
      {{Edit::thirdTableAndDigest}, RunEdit::unedited},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    send({{"op", "set_language"}, {"lang", "en"}});
    send({{"op", "new_project"}});
    const fs::path folder = testFolder("run-record-property-cases/" + std::to_string(i));
    const fs::path gpkg = twoLayersWritten(EditedFormat::geopackage3, folder / "data").first;
    untilTheNextSecond();
    const Reply added = send({{"op", "add_data"}, {"paths", {gpkg.string()}}});
    send({{"op", "add_items"}, {"path", added["plan"][0]["path"]}, {"chosen", {0, 1}}});
    send({{"op", "add_done"}});
    const std::size_t before = doneRuns();
    gcOn("x", "en");
    ASSERT_EQ(doneRuns(), before + 1);
    const fs::path bundle = folder / "p.kestrow";
    ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
    Reply document = readJSON(bundle / "project.json");
    const fs::path ran = gcRunIn(bundle);
    Reply record = readJSON(ran / "run.json");
    runInputEdited(cases[i].run, record["inputs"][0], entryOf(document, "y"), true);
    writeFile(ran / "run.json", record.dump(2) + "\n");
    for (std::size_t k = 0; k < cases[i].entries.size(); ++k)
      entryEdited(cases[i].entries[k], entryOf(document, k == 0 ? "x" : "y")["source"],
                  entryOf(document, k == 0 ? "y" : "x")["source"], "");
    writeFile(bundle / "project.json", document.dump(2) + "\n");
    const std::map<std::string, std::string> bytes = bytesOf(folder / "data");
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(language);
      const Reply opened = reopenedIn(bundle, language);
      const std::string effects = opened["effects"].dump().substr(0, 2000);
      const auto titled = [&](const std::string& key) { return !alertTitled(opened, key, language).empty(); };
      EXPECT_FALSE(titled("kestrowbridge.appproject.some_runs_used_data_that.2f8e41")) << effects;
      const std::size_t rows = featuresOf(gpkg, "x");
      const bool shown = rowsShown("x", folder / "out" / (language + "-x.csv")) == rows ||
                         rowsShown("y", folder / "out" / (language + "-y.csv")) == rows;
      const bool offMap = titled("kestrowbridge.appproject.runs_inputs_not_on_the_map.1d7e40");
      EXPECT_EQ(offMap, !shown) << effects;
      EXPECT_FALSE(titled("kestrowbridge.appproject.some_runs_records_do_not_match.e3a174")) << effects;
      EXPECT_EQ(runsMarked(opened), std::vector<bool>{offMap}) << opened["history"].dump().substr(0, 800);
    }
    EXPECT_EQ(bytesOf(folder / "data"), bytes);
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

}  // namespace kestrow::host_testing

namespace kestrow::host_testing {
namespace {

// The SHA-256 of `file` as sha256sum gives it.
std::string sha256sumOf(const fs::path& file) {
  const ProgramRun sum = runProgram({"/usr/bin/sha256sum", file.string()});
  EXPECT_EQ(sum.status, 0) << sum.out;
  return sum.out.substr(0, 64);
}

// A new project in English of a zipped shapefile "pz.zip" (meuse, 155 rows,
// its loose files left beside it), the shapefile "qs" (100 rows) and the
// GeoJSONSeq "g" (40 rows), each added, saved as p.kestrow. Its document.
Reply zipAndSequenceSaved(const fs::path& folder) {
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
  fs::create_directories(folder);
  written(Format::shapefile, kMeuse, folder / "pz.shp");
  mustRun({"/usr/bin/zip", "-q", "-X", "-j", (folder / "pz.zip").string(), (folder / "pz.shp").string(),
           (folder / "pz.shx").string(), (folder / "pz.dbf").string(), (folder / "pz.prj").string()});
  editedCSV(folder / "q.csv", 3, 100);
  written(Format::shapefile, folder / "q.csv", folder / "qs.shp");
  editedCSV(folder / "g.csv", 7, 40);
  mustRun({"/usr/bin/ogr2ogr", "-q", "-f", "GeoJSONSeq", "-a_srs", "EPSG:28992", "-oo", "X_POSSIBLE_NAMES=x", "-oo",
           "Y_POSSIBLE_NAMES=y", "-oo", "AUTODETECT_TYPE=YES", (folder / "g.geojsonl").string(),
           (folder / "g.csv").string()});
  untilTheNextSecond();
  for (const char* name : {"pz.zip", "qs.shp", "g.geojsonl"}) add(Format::shapefile, folder / name);
  EXPECT_EQ(send({{"op", "save_project_as"}, {"path", (folder / "p.kestrow").string()}})["saved"], true);
  return readJSON(folder / "p.kestrow" / "project.json");
}

}  // namespace

// A saved project of a zipped shapefile beside another shapefile and a
// GeoJSONSeq, its project.json edited by hand while the files stay as they
// were: the zipped layer is shown from the archive its record names, which
// holds the recorded bytes, whether its entry is pointed at another
// shapefile or at the same data unzipped beside it, or the names in its and
// the GeoJSONSeq's records are swapped; records swapped whole are each shown
// from the file its record names, as for every format. Each layer shows the
// rows the file of its record's bytes holds as GDAL reads it, the edit is
// said as the document's and never as a file gone, put beside or changed,
// and the next save records that file by its digest as sha256sum gives it.
// In both languages.
TEST(KestrowSourceIdentityHostTest, AHandEditedEntryOfAZippedShapefileIsSaidAsTheDocumentAndShownFromItsArchive) {
  const auto pointAt = [](Reply& document, const std::string& layer, const std::string& name) {
    Reply& source = entryOf(document, layer)["source"];
    source["path"] = besidePath(source["path"].get<std::string>(), name);
  };
  // Whether the layers' records were swapped whole: each then names the
  // other's file with its bytes, and each layer is shown from the file its
  // record names, as a CSV's is.
  const struct {
    std::string name;
    std::function<void(Reply& document)> edit;
    bool swapped;
  } cases[] = {
      {"the zip's path set to another shapefile", [&](Reply& d) { pointAt(d, "pz", "qs.shp"); }, false},
      {"the zip's path set to its data unzipped", [&](Reply& d) { pointAt(d, "pz", "pz.shp"); }, false},
      {"the zip's and the GeoJSONSeq's names swapped in their lists",
       [&](Reply& d) {
         std::swap(entryOf(d, "pz")["source"]["files"][0]["path"], entryOf(d, "g")["source"]["files"][0]["path"]);
       },
       false},
      // Found by the hand-edit property (of two GeoJSONSeqs): the GeoJSONSeq
      // was shown from the zip.
      {"the names in their lists swapped, the GeoJSONSeq's path set to the zip",
       [&](Reply& d) {
         std::swap(entryOf(d, "pz")["source"]["files"][0]["path"], entryOf(d, "g")["source"]["files"][0]["path"]);
         pointAt(d, "g", "pz.zip");
       },
       false},
      {"the zip's and the GeoJSONSeq's lists swapped whole",
       [&](Reply& d) { std::swap(entryOf(d, "pz")["source"]["files"], entryOf(d, "g")["source"]["files"]); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = testFolder("zip-entry-edited/" + std::to_string(&c - cases));
    Reply document = zipAndSequenceSaved(folder);
    const fs::path bundle = folder / "p.kestrow";
    ASSERT_EQ(entryOf(document, "pz")["source"]["files"].size(), 1u) << document["layers"].dump().substr(0, 1200);
    c.edit(document);
    writeFile(bundle / "project.json", document.dump(2) + "\n");
    const std::map<std::string, std::string> bytes = bytesOf(folder);
    const std::size_t zipped = featuresOf("/vsizip/" + (folder / "pz.zip").string(), "pz");
    const std::size_t sequence = featuresOf(folder / "g.geojsonl", "g");
    ASSERT_EQ(zipped, 155u);
    ASSERT_EQ(sequence, 40u);
    const std::string pzFile = c.swapped ? "g.geojsonl" : "pz.zip", gFile = c.swapped ? "pz.zip" : "g.geojsonl";
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(language);
      const Reply opened = reopenedIn(bundle, language);
      const std::string effects = opened["effects"].dump().substr(0, 2000);
      EXPECT_FALSE(alertTitled(opened, "kestrowbridge.appproject.records_disagree_with_files.9b21d4", language).empty())
          << effects;
      EXPECT_EQ(alerts(opened).size(), 1u) << effects;
      EXPECT_TRUE(onTheMap(opened, {"pz", "qs", "g"})) << effects;
      EXPECT_EQ(rowsShown("pz", folder / "out" / "pz.csv"), c.swapped ? sequence : zipped);
      EXPECT_EQ(rowsShown("g", folder / "out" / "g.csv"), c.swapped ? zipped : sequence);
      EXPECT_EQ(rowsShown("qs", folder / "out" / "qs.csv"), 100u);
    }
    send({{"op", "set_language"}, {"lang", "en"}});
    ASSERT_EQ(send({{"op", "save_project"}})["saved"], true);
    Reply saved = readJSON(bundle / "project.json");
    const Reply& source = entryOf(saved, "pz")["source"];
    EXPECT_EQ(fs::path(source.value("path", "")).filename(), pzFile) << source.dump();
    ASSERT_EQ(source["files"].size(), 1u) << source.dump();
    EXPECT_EQ(source["files"][0].value("path", ""), pzFile) << source.dump();
    EXPECT_EQ(source["files"][0].value("sha256", ""), sha256sumOf(folder / pzFile)) << source.dump();
    EXPECT_EQ(entryOf(saved, "g")["source"]["files"][0].value("sha256", ""), sha256sumOf(folder / gFile));
    const Reply again = reopenedIn(bundle, "en");
    EXPECT_TRUE(alerts(again).empty()) << again["effects"].dump().substr(0, 1200);
    EXPECT_EQ(rowsShown("pz", folder / "out" / "pz.csv"), c.swapped ? sequence : zipped);
    EXPECT_EQ(bytesOf(folder), bytes);
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

// A record of bytes that leaves out one of its layer's files that have
// stood since, or two: the reopen says each in its count's form, in both
// languages, and names the files.
TEST(KestrowSourceIdentityHostTest, ARecordLeavingOutFilesSaysThemInTheirCountsForm) {
  const struct {
    std::vector<std::string> dropped;
    std::string key;
  } cases[] = {
      {{"src.prj"}, "kestrowbridge.appproject.record_leaves_out_file.5b2e07"},
      {{"src.prj", "src.shx"}, "kestrowbridge.appproject.record_leaves_out_files.8d3f52"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    send({{"op", "set_language"}, {"lang", "en"}});
    send({{"op", "new_project"}});
    const fs::path folder = testFolder("record-leaves-out/" + std::to_string(c.dropped.size()));
    written(Format::shapefile, kMeuse, folder / "src.shp");
    untilTheNextSecond();
    add(Format::shapefile, folder / "src.shp");
    ASSERT_EQ(send({{"op", "save_project_as"}, {"path", (folder / "p.kestrow").string()}})["saved"], true);
    Reply document = readJSON(folder / "p.kestrow" / "project.json");
    Reply& files = entryOf(document, "src")["source"]["files"];
    Reply kept = Reply::array();
    for (const Reply& m : files) {
      if (std::find(c.dropped.begin(), c.dropped.end(), m.value("path", "")) == c.dropped.end()) kept.push_back(m);
    }
    ASSERT_EQ(kept.size() + c.dropped.size(), files.size());
    files = kept;
    writeFile(folder / "p.kestrow" / "project.json", document.dump(2) + "\n");
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(language);
      const Reply opened = reopenedIn(folder / "p.kestrow", language);
      const std::string text =
          alertTitled(opened, "kestrowbridge.appproject.record_of_a_layer_disagrees.4b25d0", language).value("text", "");
      const auto quoted = [&](const std::string& file) {
        return wording("datakit.sourceidentity.quoted_file.71c4d2", {{"file", file}}, language);
      };
      std::vector<std::string> said;
      const auto ofSrc = [&](const std::string& files) {
        return wording("kestrowbridge.appproject.the_layer_member.2f9d60",
                       {{"layer", "src"}, {"member", wording(c.key, {{"files", files}}, language)}}, language);
      };
      if (c.dropped.size() == 1) {
        said.push_back(ofSrc(quoted(c.dropped[0])));
      } else {
        // Joined as each language joins a list: "“a” and “b”", "“a”、“b”".
        for (const auto& [first, next] : {std::pair{0, 1}, std::pair{1, 0}}) {
          said.push_back(ofSrc(quoted(c.dropped[first]) + (language == "en" ? " and " : "、") + quoted(c.dropped[next])));
        }
      }
      EXPECT_TRUE(std::any_of(said.begin(), said.end(),
                              [&](const std::string& s) { return text.find(s) != std::string::npos; }))
          << text << "\n" << said[0];
      EXPECT_EQ(alerts(opened).size(), 1u) << opened["effects"].dump().substr(0, 1200);
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

// A project of the shapefiles a, b and c, saved, with a gc run on each of
// its first layers where the alert is of runs: what each alert kind's edit
// works on.
struct Counting {
  fs::path folder, bundle;
  Reply document;
  // The run folder of each layer's run, by the layer's name.
  std::map<std::string, fs::path> runs;
};

// An alert of a reopen or a save about layers or runs, by the keys of its
// title and heading in the form of several (`head` empty where the alert has
// none), and the edit of one subject that makes it speak of that subject.
struct CountedKind {
  const char* name;
  const char* title;
  const char* head;
  bool ofRuns;
  // Said by a save after the edit, not by a reopen.
  bool bySave;
  std::function<void(Counting& c, const std::string& layer, const std::string& next)> edit;
};

// The shapefile `layer`'s files, each of them.
std::vector<fs::path> filesOfLayer(const fs::path& folder, const std::string& layer) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.is_regular_file() && e.path().stem() == layer) files.push_back(e.path());
  return files;
}

void rewritten(const Counting& c, const std::string& layer) {
  const fs::path edited = c.folder / (layer + "-edited.csv");
  editedCSV(edited, 1000, 155);
  written(Format::shapefile, edited, c.folder / (layer + ".shp"));
}

void dropped(Counting& c, const std::string& layer) {
  Reply& layers = c.document["layers"];
  for (std::size_t i = 0; i < layers.size(); ++i) {
    if (layers[i].value("name", "") == layer) {
      layers.erase(i);
      return;
    }
  }
}

Reply& runInput(const Counting& c, const std::string& layer, Reply& record) {
  record = readJSON(c.runs.at(layer) / "run.json");
  return record["inputs"][0];
}

const std::vector<CountedKind>& countedKinds() {
  const auto digest = [](char c) { return std::string(64, c); };
  static const std::vector<CountedKind> kinds = {
      {"damaged", "kestrowbridge.appproject.some_layers_records_are_damaged.5e0b73",
       "kestrowbridge.appproject.their_entries_record_a_digest.a41c08", false, false,
       [=](Counting& c, const std::string& layer, const std::string&) {
         entryOf(c.document, layer)["source"]["files"][0]["sha256"] = digest('0');
       }},
      {"listed again alike", "kestrowbridge.appproject.some_layers_list_a_file_twice.8d1e46",
       "kestrowbridge.appproject.their_entries_list_a_file_again.f25c07", false, false,
       [](Counting& c, const std::string& layer, const std::string&) {
         Reply& files = entryOf(c.document, layer)["source"]["files"];
         files.push_back(files[0]);
       }},
      {"listed again otherwise", "kestrowbridge.appproject.list_a_file_twice_apart.4f6b2d",
       "kestrowbridge.appproject.entries_list_a_file_again_apart.9e1c35", false, false,
       [=](Counting& c, const std::string& layer, const std::string&) {
         Reply& files = entryOf(c.document, layer)["source"]["files"];
         Reply again = files[0];
         again["sha256"] = digest('1');
         files.push_back(again);
       }},
      {"files left out", "kestrowbridge.appproject.records_disagree_with_files.9b21d4",
       "kestrowbridge.appproject.their_files_are_unchanged_entries_edited.0c8f63", false, false,
       [](Counting& c, const std::string& layer, const std::string&) {
         Reply& files = entryOf(c.document, layer)["source"]["files"];
         Reply kept = Reply::array();
         for (const Reply& m : files) {
           const std::string path = m.value("path", "");
           if (!path.ends_with(".prj") && !path.ends_with(".shx")) kept.push_back(m);
         }
         files = kept;
       }},
      {"rewritten", "kestrowbridge.appproject.layers_files_changed_since_added.58c0e4", "", false, false,
       [](Counting& c, const std::string& layer, const std::string&) { rewritten(c, layer); }},
      {"files gone", "morvex.mainwindow.some_layers_could_not_be.c2e64c",
       "morvex.mainwindow.their_data_files_are_missing.a99a7f", false, false,
       [](Counting& c, const std::string& layer, const std::string&) {
         for (const fs::path& file : filesOfLayer(c.folder, layer)) fs::remove(file);
       }},
      {"no record", "kestrowbridge.appproject.some_layers_record_no_bytes.7d41e9",
       "kestrowbridge.appproject.their_entries_hold_no_record.c83a5f", false, false,
       [](Counting& c, const std::string& layer, const std::string&) {
         entryOf(c.document, layer)["source"]["files"] = nullptr;
       }},
      {"a setting not read", "kestrowbridge.appproject.some_settings_are_not_read.a3d5f8",
       "kestrowbridge.appproject.its_project_json_holds_settings.6b1e2d", false, false,
       [](Counting& c, const std::string& layer, const std::string&) { entryOf(c.document, layer)["opacity"] = "x"; }},
      {"a sidecar taken by its time", "kestrowbridge.appproject.files_beside_some_layers_were.3d8a17",
       "kestrowbridge.appproject.their_records_do_not_say.4f61a9", false, false,
       [](Counting& c, const std::string& layer, const std::string&) {
         entryOf(c.document, layer)["source"]["filesComplete"] = false;
         const fs::path cpg = c.folder / (layer + ".cpg");
         writeFile(cpg, "UTF-8");
         const std::chrono::sys_seconds longAgo{std::chrono::sys_days{std::chrono::year{2000} / 1 / 1}};
         fs::last_write_time(cpg, fs::file_time_type::clock::from_sys(longAgo));
       }},
      {"saved changed", "kestrowbridge.appproject.saved_with_layers_whose_files.3c90b2", "", false, true,
       [](Counting& c, const std::string& layer, const std::string&) { rewritten(c, layer); }},
      {"saved gone", "kestrowbridge.appproject.saved_with_layers_whose_files_are_missing.6c3e1b", "", false, true,
       [](Counting& c, const std::string& layer, const std::string&) {
         for (const fs::path& file : filesOfLayer(c.folder, layer)) fs::remove(file);
       }},
      // Said under each layer's change, the one run that read it with it.
      {"run on changed data", "kestrowbridge.appproject.layers_files_changed_since_added.58c0e4", "", true, false,
       [](Counting& c, const std::string& layer, const std::string&) { rewritten(c, layer); }},
      {"run on changed data off the map", "kestrowbridge.appproject.some_runs_used_data_that.2f8e41",
       "kestrowbridge.appproject.files_no_layer_shows_changed_since.c75e03", true, false,
       [](Counting& c, const std::string& layer, const std::string&) {
         dropped(c, layer);
         rewritten(c, layer);
       }},
      {"run record damaged", "kestrowbridge.appproject.some_runs_could_not_be_read.e41b6a",
       "kestrowbridge.appproject.their_run_json_is_damaged.7c3e15", true, false,
       [](Counting& c, const std::string& layer, const std::string&) {
         writeFile(c.runs.at(layer) / "run.json", "{broken");
       }},
      {"run record pointed at another layer", "kestrowbridge.appproject.some_runs_records_do_not_match.e3a174",
       "kestrowbridge.appproject.run_records_do_not_match_layers.5d2c90", true, false,
       [](Counting& c, const std::string& layer, const std::string& next) {
         Reply record;
         Reply& input = runInput(c, layer, record);
         input["path"] = besidePath(input["path"].get<std::string>(), next + ".shp");
         writeFile(c.runs.at(layer) / "run.json", record.dump(2) + "\n");
       }},
      {"run of a layer removed", "kestrowbridge.appproject.runs_inputs_not_on_the_map.1d7e40",
       "kestrowbridge.appproject.runs_read_files_no_layer_shows.a93c52", true, false,
       [](Counting& c, const std::string& layer, const std::string&) { dropped(c, layer); }},
      {"run record listing a file again", "kestrowbridge.appproject.runs_list_a_file_twice_apart.5f8d20",
       "kestrowbridge.appproject.run_entries_list_a_file_again_apart.a2c871", true, false,
       [=](Counting& c, const std::string& layer, const std::string&) {
         Reply record;
         Reply& input = runInput(c, layer, record);
         Reply again = input["files"][0];
         again["sha256"] = digest('1');
         input["files"].push_back(again);
         writeFile(c.runs.at(layer) / "run.json", record.dump(2) + "\n");
       }},
  };
  return kinds;
}

// Alerts whose words of several have a form of one that no kind above
// reaches, each told in that form by its own test: a style lost when the
// host stops the class breaks (the style host test), the layout's settings
// (the project host test), a layer whose present file cannot be read and a
// record an earlier version saved beside a sidecar (tests of this file), a
// run's input file gone (the toolsets host test).
const std::set<std::string> kToldByTheirOwnTests = {
    "kestrowbridge.appproject.runs_inputs_are_gone.9a40c3",
    "kestrowbridge.appproject.runs_read_files_now_gone.c83a09",
    "kestrowbridge.appproject.some_layers_lost_their_style.3b90d4",
    "kestrowbridge.appproject.some_layout_settings_are_not.1f8c35",
    "kestrowbridge.appproject.its_layout_file_holds_settings.9d2a47",
    "kestrowbridge.appproject.their_data_files_are_there.8c4a27",
    "kestrowbridge.appproject.these_layers_were_saved_by.b62e0f",
    "kestrowbridge.appproject.layers_read_where_they_were_saved.ac6299",
    "kestrowbridge.appproject.these_files_have_changed_since.6a0d93",
    // A run killed part-way, said at the next open (the projects' host test).
    "kestrowbridge.appproject.some_runs_stopped_before_they_finished.c67e18",
};
// Words that only several can take: one layer's files are missing or
// changed, never both.
const std::set<std::string> kOfSeveralOnly = {"kestrowbridge.appproject.saved_with_layers_whose_files_missing.b84e09"};

// Where the alert of `kind` about the first `count` of the layers a, b and
// c (or their runs), in `language`, is not worded for its count: what is
// wrong; empty where it is.
std::string notWordedForItsCount(const CountedKind& kind, std::size_t count, const std::string& language,
                                 const std::string& at) {
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
  Counting c;
  c.folder = testFolder("counted/" + at);
  const std::vector<std::string> names{"a", "b", "c"};
  for (const std::string& name : names) written(Format::shapefile, kMeuse, c.folder / (name + ".shp"));
  untilTheNextSecond();
  for (const std::string& name : names) add(Format::shapefile, c.folder / (name + ".shp"));
  if (kind.ofRuns) {
    for (std::size_t i = 0; i < count; ++i) gcOn(names[i], "en");
    send({{"op", "set_language"}, {"lang", "en"}});
  }
  c.bundle = c.folder / "p.kestrow";
  if (send({{"op", "save_project_as"}, {"path", c.bundle.string()}})["saved"] != true) return "not saved";
  c.document = readJSON(c.bundle / "project.json");
  if (kind.ofRuns) {
    for (const auto& e : fs::directory_iterator(c.bundle / "runs")) {
      const fs::path record = e.path() / "run.json";
      if (!fs::exists(record)) continue;
      const Reply read = readJSON(record);
      if (read["tool"].value("id", "") == "gc")
        c.runs[fs::path(read["inputs"][0].value("path", "")).stem().string()] = e.path();
    }
    if (c.runs.size() != count) return "runs made: " + std::to_string(c.runs.size());
  }
  for (std::size_t i = 0; i < count; ++i) kind.edit(c, names[i], names[(i + 1) % names.size()]);
  Reply said;
  if (kind.bySave) {
    send({{"op", "set_language"}, {"lang", language}});
    said = send({{"op", "save_project"}});
    send({{"op", "set_language"}, {"lang", "en"}});
  } else {
    writeFile(c.bundle / "project.json", c.document.dump(2) + "\n");
    said = reopenedIn(c.bundle, language);
  }
  const std::string effects = said["effects"].dump().substr(0, 1500);
  const std::string one = ofOneKey(kind.title), form = count == 1 ? one : kind.title,
                    other = count == 1 ? kind.title : one;
  if (one == kind.title) return std::string("no form of one: ") + kind.title;
  Reply alert;
  for (const Reply& a : alerts(said)) {
    const std::string title = a.value("title", "");
    if (title == wording(other, {}, language)) return "titled in the other count's form: " + title;
    if (title == wording(form, {}, language)) alert = a;
  }
  if (alert.empty()) return "no alert titled " + wording(form, {}, language) + "\n" + effects;
  const std::string text = alert.value("text", "");
  if (*kind.head) {
    const std::string head = wording(inCountsForm(count, kind.head), {}, language);
    if (!text.starts_with(head)) return "not headed " + head + "\n" + text;
  }
  // No word of several for one, in either language.
  if (count == 1) {
    const std::vector<std::string> plural =
        language == "en" ? std::vector<std::string>{"Some ", "some layers", "some runs", "These layers", "these layers",
                                                    "Their ", "These runs", "these runs", "those runs", "the runs below",
                                                    "the layers were", "each of them"}
                         : std::vector<std::string>{"部分图层", "部分运行", "部分设置", "这些图层", "这些运行",
                                                    "这些设置"};
    for (const std::string& word : plural) {
      if ((alert.value("title", "") + "\n" + text).find(word) != std::string::npos)
        return "“" + word + "” said of one:\n" + alert.value("title", "") + "\n" + text;
    }
  }
  // A list of two or three files joined as Chinese joins a list.
  if (language == "zh-Hans" && text.find("”，“") != std::string::npos) return "a list joined by commas:\n" + text;
  return "";
}

// Every alert's words of several in the catalogue that name layers or runs
// ("Some …", "These …", "Their …") have a form of one and a kind of the
// property below that reaches them, or a test of their own: a new alert
// worded only for several fails here before any user reads it of one.
TEST(KestrowSourceIdentityHostTest, EveryAlertWordedForSeveralHasItsFormOfOne) {
  std::set<std::string> reached(kToldByTheirOwnTests);
  for (const CountedKind& kind : countedKinds()) {
    reached.insert(kind.title);
    if (*kind.head) reached.insert(kind.head);
  }
  std::size_t seen = 0;
  for (const auto& [key, value] : catalogue("en").items()) {
    if (!key.starts_with("kestrowbridge.appproject.") && !key.starts_with("morvex.mainwindow.")) continue;
    const std::string text = value.get<std::string>();
    const bool ofSeveral = text.starts_with("Some ") || text.starts_with("These ") || text.starts_with("Their ") ||
                           text.find("some layers") != std::string::npos || text.find("some runs") != std::string::npos;
    if (!ofSeveral || kOfSeveralOnly.contains(key)) continue;
    // A form of one itself ("These files have changed since the run below…").
    if (std::any_of(oneForms().begin(), oneForms().end(), [&](const auto& forms) { return forms.second == key; })) continue;
    ++seen;
    EXPECT_NE(ofOneKey(key), key) << key << ": " << text;
    EXPECT_TRUE(reached.contains(key)) << key << ": " << text;
  }
  EXPECT_GE(seen, 30u);
}

// Each alert of a reopen or a save about one, two or three layers or runs,
// in either language, is titled and headed in the form of its count, and
// says nothing of one in words of several: a trial's one run was told
// "These files have changed since the runs below used them, so those runs’
// results…" and "Some runs could not be read".
KESTROW_PROPERTY(KestrowSourceIdentityHostTest, EveryAlertOfLayersAndRunsIsWordedForItsCount, 24, ()) {
  static int made = 0;
  const std::size_t kind = *rc::gen::inRange<std::size_t>(0, countedKinds().size());
  const std::size_t count = *rc::gen::inRange<std::size_t>(1, 4);
  const std::string language = *rc::gen::element<std::string>("en", "zh-Hans");
  const std::string failure =
      notWordedForItsCount(countedKinds()[kind], count, language, "property/" + std::to_string(++made));
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
  RC_ASSERT(failure == std::string());
}

// The same of every kind about the layers themselves, for one layer and
// for two, in both languages, on every run of the suite; a list of two
// files joins them as each language does.
TEST(KestrowSourceIdentityHostTest, EveryAlertOfLayersIsWordedForItsCount) {
  for (const CountedKind& kind : countedKinds()) {
    if (kind.ofRuns) continue;
    for (const std::size_t count : {std::size_t{1}, std::size_t{2}}) {
      for (const std::string language : {"en", "zh-Hans"}) {
        SCOPED_TRACE(std::string(kind.name) + " " + std::to_string(count) + " " + language);
        EXPECT_EQ(notWordedForItsCount(kind, count, language,
                                       std::string(kind.name) + std::to_string(count) + language),
                  "");
      }
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

// The trial's one run, through the commands a user sends: gc on the table
// src of a GeoPackage beside another table, the project saved, then another
// program's UPDATE of one row of src, or its run.json damaged: the reopen
// speaks of the one run in the singular, title and body, in both languages,
// where it said "These files have changed since the runs below used them,
// so those runs’ results…" and "Some runs could not be read".
TEST(KestrowSourceIdentityHostTest, OneRunsAlertsSpeakOfOneRun) {
  const struct {
    const char* what;
    const char* title;
    const char* head;
  } cases[] = {
      {"a row updated", "kestrowbridge.appproject.a_layers_files_changed_since_added.1ab96a",
       "kestrowbridge.appproject.the_run_computed_before_the_change.b43568"},
      {"its record damaged", "kestrowbridge.appproject.a_run_could_not_be_read.b27f14",
       "kestrowbridge.appproject.its_run_json_is_damaged.0e6d5a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = testFolder(std::string("one-run/") + c.what);
    const fs::path gpkg = folder / "src.gpkg";
    ASSERT_NO_FATAL_FAILURE(bothTablesAdded(gpkg, untilTheNextSecond));
    const std::size_t before = doneRuns();
    gcOn("src", "en");
    ASSERT_EQ(doneRuns(), before + 1);
    send({{"op", "set_language"}, {"lang", "en"}});
    const fs::path bundle = folder / "p.kestrow";
    ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
    if (c.title == std::string("kestrowbridge.appproject.a_layers_files_changed_since_added.1ab96a")) {
      mustRun({"/usr/bin/ogrinfo", "-q", gpkg.string(), "-sql", "UPDATE src SET zinc = zinc + 1 WHERE fid = 1"});
    } else {
      writeFile(gcRunIn(bundle) / "run.json", "{broken");
    }
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(language);
      const Reply opened = reopenedIn(bundle, language);
      const Reply said = alertTitled(opened, c.title, language);
      ASSERT_EQ(said.value("title", ""), wording(c.title, {}, language)) << opened["effects"].dump().substr(0, 1500);
      const std::string text = said.value("text", "");
      // Of the runs, from their heading on: the layer's change before it
      // speaks of the project's runs as a whole.
      const std::size_t head = text.find(wording(c.head, {}, language));
      ASSERT_NE(head, std::string::npos) << text;
      for (const std::string plural : {"runs", "these", "those", "Their", "这些运行", "部分运行"})
        EXPECT_EQ(text.find(plural, head), std::string::npos) << plural << "\n" << text;
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

namespace {

// Whether a line of an alert opens as every line does: with a capital
// word in English, with a word and not a mark or a path in Chinese.
bool opensAsALine(const std::string& line, const std::string& language) {
  if (line.empty()) return false;
  if (language == "en") return std::isupper(static_cast<unsigned char>(line.front())) != 0;
  return !line.starts_with("“") && !line.starts_with("/") && static_cast<unsigned char>(line.front()) >= 0x80;
}

// Of an alert's paragraphs of same-named layers "p" in folders under
// `root`, the folders they tell: each must be a sentence that opens as
// every line does, names its layer once and its files by their whole paths,
// as the user has them.
std::set<fs::path> foldersToldApart(const std::string& text, const fs::path& root, const std::string& language) {
  const std::string layer = language == "en" ? "the layer “p”" : "图层“p”";
  std::set<fs::path> told;
  for (std::size_t from = 0; from != std::string::npos;) {
    const std::string paragraph = text.substr(from, text.find("\n\n", from) - from);
    EXPECT_TRUE(opensAsALine(paragraph, language)) << paragraph;
    EXPECT_NE(paragraph.find(layer), std::string::npos) << paragraph;
    EXPECT_EQ(paragraph.find(layer), paragraph.rfind(layer)) << paragraph;
    EXPECT_EQ(paragraph.find("../"), std::string::npos) << paragraph;
    const std::vector<fs::path> named = pathsNamedIn(paragraph, root);
    EXPECT_FALSE(named.empty()) << paragraph;
    for (const fs::path& path : named) told.insert(path.parent_path());
    from = text.find("\n\n", from);
    if (from != std::string::npos) from += 2;
  }
  return told;
}

}  // namespace

// Three layers of one name "p", each of its file p.csv in a folder of its
// own, two of whose files another program rewrote, and one of whose record
// leaves out a file that has stood: the reopen's alerts of the change and of
// the record tell each apart by its whole path, where the trial's said
// "“p.csv” has changed since the layer “p” was added" of either, then
// "the layer “p” of “../d2/p.shp”: “p.shp” … since the layer “p” was
// added", a sentence in lower case naming the layer twice, beside the whole
// paths of the run lines. In both languages.
TEST(KestrowSourceIdentityHostTest, ChangedAndDisagreeingSameNamedLayersAreToldApart) {
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
  const fs::path folder = testFolder("same-named-changed");
  for (const char* d : {"d1", "d2", "d3"}) {
    fs::create_directories(folder / d);
    written(Format::shapefile, kMeuse, folder / d / "p.shp");
  }
  untilTheNextSecond();
  for (const char* d : {"d1", "d2", "d3"}) add(Format::shapefile, folder / d / "p.shp");
  ASSERT_EQ(layerNames(send({{"op", "state"}})), (std::vector<std::string>{"p", "p", "p"}));
  ASSERT_EQ(send({{"op", "save_project_as"}, {"path", (folder / "p.kestrow").string()}})["saved"], true);
  Reply document = readJSON(folder / "p.kestrow" / "project.json");
  // Each layer's path as the user has it, not as the bundle stores it.
  std::vector<std::string> paths;
  for (const Reply& layer : document["layers"])
    paths.push_back((folder / "p.kestrow" / layer["source"].value("path", "")).lexically_normal().string());
  // d1's record leaves out its .prj; d2 and d3's files are rewritten.
  Reply kept = Reply::array();
  for (const Reply& m : document["layers"][0]["source"]["files"])
    if (!m.value("path", "").ends_with(".prj")) kept.push_back(m);
  document["layers"][0]["source"]["files"] = kept;
  writeFile(folder / "p.kestrow" / "project.json", document.dump(2) + "\n");
  editedCSV(folder / "edited.csv", 1000, 155);
  for (const char* d : {"d2", "d3"}) written(Format::shapefile, folder / "edited.csv", folder / d / "p.shp");
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    const Reply opened = reopenedIn(folder / "p.kestrow", language);
    const auto apart = [&](const std::string& path) {
      const std::string said =
          wording("kestrowbridge.appproject.the_layer_of_file_member.6c1d84", {{"layer", "p"}, {"file", path}, {"member", "@"}},
                  language);
      return said.substr(0, said.find('@'));
    };
    const std::string bare =
        wording("kestrowbridge.appproject.the_layer_member.2f9d60", {{"layer", "p"}, {"member", ""}}, language);
    // Every paragraph of the change alert is a sentence that names its
    // layer once and its files by their whole paths, in its layer's folder,
    // which tells it apart; each of the two changed is told.
    const std::string changed =
        alertTitled(opened, "kestrowbridge.appproject.layers_files_changed_since_added.58c0e4", language).value("text", "");
    ASSERT_FALSE(changed.empty()) << opened["effects"].dump().substr(0, 2000);
    for (const fs::path& path : pathsNamedIn(changed, folder)) EXPECT_TRUE(fs::exists(path)) << path;
    EXPECT_EQ(foldersToldApart(changed, folder, language),
              (std::set<fs::path>{fs::path(paths[1]).parent_path(), fs::path(paths[2]).parent_path()}))
        << changed;
    const std::string disagrees =
        alertTitled(opened, "kestrowbridge.appproject.record_of_a_layer_disagrees.4b25d0", language).value("text", "");
    ASSERT_FALSE(disagrees.empty()) << opened["effects"].dump().substr(0, 2000);
    EXPECT_NE(disagrees.find(apart(paths[0])), std::string::npos) << disagrees;
    EXPECT_EQ(disagrees.find(bare), std::string::npos) << disagrees;
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

// Three layers of one name "p", each of its shapefile p.shp in a folder of
// its own, one of whose files is gone and two rewritten by another program
// since they were added: the alert after the save tells each apart by its
// files' whole paths, as the reopen does, where it named each by its name
// alone. In both languages.
TEST(KestrowSourceIdentityHostTest, TheAlertAfterASaveTellsSameNamedLayersApart) {
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", "en"}});
    send({{"op", "new_project"}});
    const fs::path folder = testFolder("same-named-saved/" + language);
    for (const char* d : {"d1", "d2", "d3"}) {
      fs::create_directories(folder / d);
      written(Format::shapefile, kMeuse, folder / d / "p.shp");
    }
    for (const char* d : {"d1", "d2", "d3"}) add(Format::shapefile, folder / d / "p.shp");
    ASSERT_EQ(layerNames(send({{"op", "state"}})), (std::vector<std::string>{"p", "p", "p"}));
    for (const char* extension : {".shp", ".shx", ".dbf", ".prj"}) fs::remove(folder / "d1" / ("p" + std::string(extension)));
    editedCSV(folder / "edited.csv", 1000, 155);
    for (const char* d : {"d2", "d3"}) written(Format::shapefile, folder / "edited.csv", folder / d / "p.shp");
    send({{"op", "set_language"}, {"lang", language}});
    const Reply saved = send({{"op", "save_project_as"}, {"path", (folder / "p.kestrow").string()}});
    ASSERT_EQ(saved["saved"], true);
    std::string text;
    for (const Reply& a : alerts(saved)) {
      if (a.value("title", "") ==
          wording("kestrowbridge.appproject.saved_with_layers_whose_files_missing.b84e09", {}, language))
        text = a.value("text", "");
    }
    ASSERT_FALSE(text.empty()) << saved["effects"].dump().substr(0, 2000);
    EXPECT_TRUE(whollyIn(text, language)) << text;
    EXPECT_EQ(foldersToldApart(text, folder, language),
              (std::set<fs::path>{folder / "d1", folder / "d2", folder / "d3"}))
        << text;
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

// A trial's layers "cols" of f1/cols.gpkg and f2/cols.gpkg and "pts" of the
// shapefile s/pts.shp, saved, then files of one or two of them deleted: the
// reopen's alert is titled as every other, without a full stop ("A layer
// could not be loaded"); its heading speaks of the one file a GeoPackage's
// layer is read from ("The layer’s data file is missing") and of a shapefile's
// files; and each line opens with the layer named as the other alerts name
// one ("The layer “cols”: File not found: …"), where it read "cols: File not
// found: …". In both languages.
TEST(KestrowSourceIdentityHostTest, AMissingLayersAlertIsTitledAndLinedAsEveryAlert) {
  const struct {
    const char* what;
    std::vector<std::string> gone;  // of the folder, without extension
    const char* heading;            // in the count's form
  } cases[] = {
      {"a GeoPackage", {"f2/cols.gpkg"}, "kestrowbridge.appproject.its_data_file_is_missing.b3f07c"},
      {"a shapefile", {"s/pts"}, "kestrowbridge.appproject.its_data_files_are_missing.52d9f7"},
      {"both", {"f2/cols.gpkg", "s/pts"}, "morvex.mainwindow.their_data_files_are_missing.a99a7f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    send({{"op", "set_language"}, {"lang", "en"}});
    send({{"op", "new_project"}});
    const fs::path folder = testFolder(std::string("missing-lines/") + c.what);
    for (const char* d : {"f1", "f2", "s"}) fs::create_directories(folder / d);
    for (const char* d : {"f1", "f2"}) written(Format::geopackage, kMeuse, folder / d / "cols.gpkg");
    written(Format::shapefile, kMeuse, folder / "s" / "pts.shp");
    for (const char* file : {"f1/cols.gpkg", "f2/cols.gpkg", "s/pts.shp"}) add(Format::geopackage, folder / file);
    const fs::path bundle = folder / "p.kestrow";
    ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
    for (const std::string& gone : c.gone) {
      if (gone.ends_with(".gpkg")) fs::remove(folder / gone);
      for (const char* extension : {".shp", ".shx", ".dbf", ".prj", ".cpg"})
        if (!gone.ends_with(".gpkg")) fs::remove(folder / (gone + extension));
    }
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(language);
      const Reply opened = reopenedIn(bundle, language);
      const Reply said = alertTitled(opened, "morvex.mainwindow.some_layers_could_not_be.c2e64c", language);
      ASSERT_FALSE(said.empty()) << opened["effects"].dump().substr(0, 2000);
      const std::string title = said.value("title", "");
      EXPECT_FALSE(title.ends_with(".") || title.ends_with("。")) << title;
      EXPECT_EQ(title, c.gone.size() == 1 ? ofOne("morvex.mainwindow.some_layers_could_not_be.c2e64c", language)
                                          : wording("morvex.mainwindow.some_layers_could_not_be.c2e64c", {}, language));
      std::string text = said.value("text", "");
      const std::string heading = wording(c.heading, {}, language);
      ASSERT_EQ(text.rfind(heading, 0), 0u) << text;
      // The files lay beside the project: the list ends with the paragraph
      // that says their places are kept from its folder.
      const std::string kept = "\n\n" + wording("kestrowbridge.appproject.places_kept_from_the_project.54609d", {}, language);
      ASSERT_TRUE(text.ends_with(kept)) << text;
      text.resize(text.size() - kept.size());
      // One line for each layer gone, each naming its layer first.
      std::vector<std::string> lines;
      for (std::size_t from = heading.size(); from < text.size();) {
        const std::size_t end = std::min(text.find('\n', from), text.size());
        if (end > from) lines.push_back(text.substr(from, end - from));
        from = end + 1;
      }
      ASSERT_EQ(lines.size(), c.gone.size()) << text;
      for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string layer = c.gone[i].ends_with(".gpkg") ? "cols" : "pts";
        EXPECT_TRUE(opensAsALine(lines[i], language)) << lines[i];
        EXPECT_EQ(lines[i].rfind(language == "en" ? "The layer “" + layer + "”: " : "图层“" + layer + "”：", 0), 0u)
            << lines[i];
        const std::string path = (folder / (c.gone[i].ends_with(".gpkg") ? c.gone[i] : c.gone[i] + ".shp")).string();
        EXPECT_NE(lines[i].find("“" + path + "”"), std::string::npos) << lines[i];
      }
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

// Three layers "cols" (the shapefiles d1/cols.shp and d2/cols.shp and the
// zipped d3/cols.zip) and two "pts" (c1/pts.csv and c2/pts.csv), where a
// trial's gc offered "cols, cols, cols, pts, pts": gc's layer chooser, and
// the data tools', tell each apart, by its file's name where that is its
// own, else by its whole path, and no two items read alike. In both
// languages.
TEST(KestrowSourceIdentityHostTest, ALayerChooserTellsSameNamedLayersApart) {
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
  const fs::path folder = testFolder("same-named-chooser");
  for (const char* d : {"d1", "d2", "d3", "c1", "c2"}) fs::create_directories(folder / d);
  for (const char* d : {"d1", "d2"}) written(Format::shapefile, kMeuse, folder / d / "cols.shp");
  written(Format::shapefile, kMeuse, folder / "cols.shp");
  std::vector<std::string> zip{"/usr/bin/zip", "-q", "-X", "-j", (folder / "d3" / "cols.zip").string()};
  for (const char* extension : {".shp", ".shx", ".dbf", ".prj"}) zip.push_back((folder / ("cols" + std::string(extension))).string());
  mustRun(zip);
  for (const char* d : {"c1", "c2"}) fs::copy_file(kMeuse, folder / d / "pts.csv");
  for (const char* d : {"d1", "d2"}) add(Format::shapefile, folder / d / "cols.shp");
  add(Format::shapefile, folder / "d3" / "cols.zip");
  for (const char* d : {"c1", "c2"}) add(Format::csv, folder / d / "pts.csv");
  ASSERT_EQ(layerNames(send({{"op", "state"}})), (std::vector<std::string>{"pts", "pts", "cols", "cols", "cols"}));
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    const auto of = [&](const std::string& layer, const std::string& file) {
      return Reply(wording("kestrowbridge.layertitles.layer_of_file.3b8e52", {{"layer", layer}, {"file", file}}, language));
    };
    for (const std::string tool : {"gc", "data.reproject"}) {
      SCOPED_TRACE(tool);
      const Reply s = send({{"op", "tool"}, {"tool", tool}});
      // gc's by its parameter, the data tool's as its first pop-up.
      const Reply* chooser = tool == "gc" ? withID(nodes(s), "param:layer")
                                          : find(nodes(s), [](const Reply& n) { return n.value("k", "") == "popup"; });
      ASSERT_NE(chooser, nullptr);
      const Reply items = chooser->value("items", Reply::array());
      std::set<Reply> offered(items.begin() + 1, items.end());
      EXPECT_EQ(offered.size(), items.size() - 1) << items.dump();
      EXPECT_EQ(offered, (std::set<Reply>{of("cols", (folder / "d1" / "cols.shp").string()),
                                          of("cols", (folder / "d2" / "cols.shp").string()), of("cols", "cols.zip"),
                                          of("pts", (folder / "c1" / "pts.csv").string()),
                                          of("pts", (folder / "c2" / "pts.csv").string())}))
          << items.dump();
    }
    // The CSV points tool offers the layers read from CSV files.
    const Reply s = send({{"op", "tool"}, {"tool", "data.csv-points"}});
    const Reply* csv = find(nodes(s), [](const Reply& n) { return n.value("k", "") == "popup"; });
    ASSERT_NE(csv, nullptr);
    const Reply items = csv->value("items", Reply::array());
    for (const char* d : {"c1", "c2"}) {
      EXPECT_NE(std::find(items.begin(), items.end(), of("pts", (folder / d / "pts.csv").string())), items.end())
          << items.dump();
    }
    // The join's table chooser, its second pop-up while no layer is chosen,
    // offers every layer between "Choose…" and "CSV file…".
    const Reply join = send({{"op", "tool"}, {"tool", "data.join"}});
    int popups = 0;
    const Reply* table = find(nodes(join), [&](const Reply& n) { return n.value("k", "") == "popup" && popups++ == 1; });
    ASSERT_NE(table, nullptr);
    const Reply tables = table->value("items", Reply::array());
    ASSERT_GE(tables.size(), 2u) << tables.dump();
    const std::set<Reply> joined(tables.begin() + 1, tables.end() - 1);
    EXPECT_EQ(joined, (std::set<Reply>{of("cols", (folder / "d1" / "cols.shp").string()),
                                       of("cols", (folder / "d2" / "cols.shp").string()), of("cols", "cols.zip"),
                                       of("pts", (folder / "c1" / "pts.csv").string()),
                                       of("pts", (folder / "c2" / "pts.csv").string())}))
        << tables.dump();
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

// Three layers of one name, "p" (a CSV, a shapefile and another shapefile
// of that file name in a folder below), and the same CSV added twice, each
// with a damaged record: the reopen's alert tells every one apart, by its
// file where the others' differ, else by its stored path, else by its place
// among them, in both languages.
TEST(KestrowSourceIdentityHostTest, ADamagedRecordOfOneOfSameNamedLayersNamesWhichLayer) {
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
  const fs::path folder = testFolder("same-named-damaged");
  fs::create_directories(folder / "y");
  fs::copy_file(kMeuse, folder / "p.csv", fs::copy_options::overwrite_existing);
  written(Format::shapefile, kMeuse, folder / "p.shp");
  written(Format::shapefile, kMeuse, folder / "y" / "p.shp");
  // Files there before the add: a digest of other bytes in their records is
  // the record damaged.
  untilTheNextSecond();
  add(Format::csv, folder / "p.csv");
  add(Format::shapefile, folder / "p.shp");
  add(Format::shapefile, folder / "y" / "p.shp");
  ASSERT_EQ(layerNames(send({{"op", "state"}})), (std::vector<std::string>{"p", "p", "p"}));
  ASSERT_EQ(send({{"op", "save_project_as"}, {"path", (folder / "p.kestrow").string()}})["saved"], true);
  Reply document = readJSON(folder / "p.kestrow" / "project.json");
  ASSERT_EQ(document["layers"].size(), 3u);
  // The CSV's entry again, as a layer of the same file.
  document["layers"].push_back(document["layers"][0]);
  document["layers"][3]["id"] = "6f1c2a9e-4b7d-4e15-9a3c-2d8e0f5b7a14";
  // Each layer's path as the user has it, not as the bundle stores it.
  std::vector<std::string> paths;
  for (Reply& layer : document["layers"]) {
    layer["source"]["files"][0]["sha256"] = std::string(64, '0');
    paths.push_back((folder / "p.kestrow" / layer["source"].value("path", "")).lexically_normal().string());
  }
  writeFile(folder / "p.kestrow" / "project.json", document.dump(2) + "\n");
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    const Reply opened = reopenedIn(folder / "p.kestrow", language);
    const std::string text =
        alertTitled(opened, "kestrowbridge.appproject.some_layers_records_are_damaged.5e0b73", language).value("text", "");
    const auto prefix = [&](const std::string& key, const std::vector<std::pair<std::string, std::string>>& args) {
      std::vector<std::pair<std::string, std::string>> all{{"layer", "p"}, {"member", "@"}};
      all.insert(all.end(), args.begin(), args.end());
      const std::string said = wording(key, all, language);
      return said.substr(0, said.find('@'));
    };
    const std::string of = "kestrowbridge.appproject.the_layer_of_file_member.6c1d84";
    const std::string among = "kestrowbridge.appproject.the_layer_among_its_name_member.0d7f35";
    // The two entries of p.csv by their place, the shapefiles by their paths.
    for (const std::string& line : {prefix(among, {{"place", "1"}, {"count", "4"}}),
                                    prefix(among, {{"place", "4"}, {"count", "4"}}), prefix(of, {{"file", paths[1]}}),
                                    prefix(of, {{"file", paths[2]}})})
      EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << opened["effects"].dump().substr(0, 2000);
    EXPECT_EQ(text.find(wording("kestrowbridge.appproject.the_layer_member.2f9d60", {{"layer", "p"}, {"member", ""}},
                                language)),
              std::string::npos)
        << text;
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

// A gc run on the CSV layer "a" beside the CSV layer "b", added in the
// run's second or a second before it, its run.json's input path edited by
// hand to b's file while every file stays as it was: the run's record names
// a's bytes, which a's file still holds, so it is the record that does not
// match the files, never the data changed; the run is marked and the layers
// are not to be reloaded. An edit that also gives b's size and digest
// names bytes b holds, but the rows the record keeps (155) are not b's
// (100): it is the record's fault all the same. In both languages.
TEST(KestrowSourceIdentityHostTest, ARunRecordPointedAtAnotherLayersFileIsSaidAsTheRecordNotTheData) {
  for (const bool aSecondBefore : {false, true}) {
    for (const bool withItsDigest : {false, true}) {
      SCOPED_TRACE(std::to_string(aSecondBefore) + " " + std::to_string(withItsDigest));
      send({{"op", "set_language"}, {"lang", "en"}});
      send({{"op", "new_project"}});
      const fs::path folder =
          testFolder("run-path-edited/" + std::to_string(aSecondBefore) + std::to_string(withItsDigest));
      fs::copy_file(kMeuse, folder / "a.csv", fs::copy_options::overwrite_existing);
      editedCSV(folder / "b.csv", 3, 100);
      untilTheNextSecond();
      add(Format::csv, folder / "a.csv");
      add(Format::csv, folder / "b.csv");
      if (aSecondBefore) untilTheNextSecond();
      const std::size_t before = doneRuns();
      gcOn("a", "en");
      ASSERT_EQ(doneRuns(), before + 1);
      const fs::path bundle = folder / "p.kestrow";
      ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
      const fs::path ran = gcRunIn(bundle);
      Reply record = readJSON(ran / "run.json");
      Reply& input = record["inputs"][0];
      ASSERT_EQ(fs::path(input.value("path", "")).filename(), "a.csv") << record["inputs"].dump();
      input["path"] = besidePath(input["path"].get<std::string>(), "b.csv");
      if (withItsDigest) {
        input["files"] = Reply::array({{{"path", "b.csv"},
                                        {"bytes", fs::file_size(folder / "b.csv")},
                                        {"sha256", sha256sumOf(folder / "b.csv")}}});
      }
      writeFile(ran / "run.json", record.dump(2) + "\n");
      const std::map<std::string, std::string> bytes = bytesOf(folder);
      for (const std::string language : {"en", "zh-Hans"}) {
        SCOPED_TRACE(language);
        const Reply opened = reopenedIn(bundle, language);
        const std::string effects = opened["effects"].dump().substr(0, 1600);
        const Reply recordSaid =
            alertTitled(opened, "kestrowbridge.appproject.some_runs_records_do_not_match.e3a174", language);
        const Reply changed = alertTitled(opened, "kestrowbridge.appproject.some_runs_used_data_that.2f8e41", language);
        EXPECT_TRUE(changed.empty()) << effects;
        EXPECT_FALSE(recordSaid.empty()) << effects;
        EXPECT_EQ(runsMarked(opened), std::vector<bool>{true}) << opened["history"].dump().substr(0, 800);
        EXPECT_TRUE(onTheMap(opened, {"a", "b"})) << effects;
      }
      EXPECT_EQ(bytesOf(folder), bytes);
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

// Two tables' records swapped by hand, then the second layer's entry and
// digest edited to name the first's table with a digest of no bytes, the
// file untouched since: the first layer's record holds the first table's
// bytes, so that table is the first layer's, and the second layer is never
// shown from it; a digest of no table's bytes is never said held by the
// table shown. Rows against GDAL's count, in both languages.
TEST(KestrowSourceIdentityHostTest, SwappedRecordsThenAnEditedTableAndDigestNeverShowALayerFromAnothersTable) {
  const fs::path folder = testFolder("swapped-then-table-and-digest");
  const fs::path gpkg = folder / "src.gpkg";
  ASSERT_NO_FATAL_FAILURE(bothTablesAdded(gpkg, untilTheNextSecond));
  const fs::path bundle = folder / "p.kestrow";
  ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
  Reply document = readJSON(bundle / "project.json");
  std::swap(entryOf(document, "src")["source"]["files"][0]["path"], entryOf(document, "other")["source"]["files"][0]["path"]);
  entryOf(document, "other")["source"]["sublayer"] = "src";
  entryOf(document, "other")["source"]["files"][0]["sha256"] = std::string(64, '0');
  writeFile(bundle / "project.json", document.dump(2) + "\n");
  const std::map<std::string, std::string> bytes = bytesOf(folder);
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    const Reply opened = reopenedIn(bundle, language);
    const std::string effects = opened["effects"].dump().substr(0, 2000);
    ASSERT_TRUE(onTheMap(opened, {"other", "src"})) << effects;
    for (const std::string table : {"src", "other"})
      EXPECT_EQ(rowsShown(table, folder / "out" / (language + "-" + table + ".csv")), featuresOf(gpkg, table))
          << table << " " << effects;
    // Said once, of the digest as of no table's bytes.
    const std::string text =
        alertTitled(opened, "kestrowbridge.appproject.records_disagree_with_files.9b21d4", language).value("text", "");
    const std::string said = wording("kestrowbridge.appproject.entry_and_record_name_tables_no_digest.4f8a61",
                                     {{"layer", "other"}, {"file", "src.gpkg"}, {"entry", "src"}, {"record", "src"},
                                      {"shown", "other"}},
                                     language);
    EXPECT_NE(text.find(said), std::string::npos) << effects;
    const std::string named = wording("kestrowbridge.appproject.the_layer_member.2f9d60", {{"layer", "other"}, {"member", ""}}, language);
    EXPECT_EQ(text.find(named), text.rfind(named)) << effects;
    EXPECT_TRUE(alertTitled(opened, "kestrowbridge.appproject.layers_files_changed_since_added.58c0e4", language).empty())
        << effects;
  }
  // The save writes each entry as its layer was read: the next open is silent.
  send({{"op", "set_language"}, {"lang", "en"}});
  ASSERT_EQ(send({{"op", "save_project"}})["saved"], true);
  const Reply again = reopenedIn(bundle, "en");
  EXPECT_TRUE(alerts(again).empty()) << again["effects"].dump().substr(0, 1200);
  for (const std::string table : {"src", "other"})
    EXPECT_EQ(rowsShown(table, folder / "out" / ("again-" + table + ".csv")), featuresOf(gpkg, table)) << table;
  EXPECT_EQ(bytesOf(folder), bytes);
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

}  // namespace kestrow::host_testing

namespace kestrow::host_testing {
namespace {

// The layers of a user's folder `d`: "pts" (meuse's first 40 rows as a
// CSV), the GeoJSONSeq "nc" (100 rows) and the tables a (20 rows), b (49)
// and c (10) of three.gpkg, written a second before they are added; gc run
// on "pts", the project saved as p.kestrow. Its document.
Reply ptsBesideThreeTablesSaved(const fs::path& d) {
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
  fs::create_directories(d / "rows");
  editedCSV(d / "pts.csv", 1, 40);
  editedCSV(d / "rows" / "nc.csv", 3, 100);
  const auto into = [&](const std::string& format, const std::string& table, const fs::path& to, const fs::path& csv,
                        bool update) {
    std::vector<std::string> args{"/usr/bin/ogr2ogr", "-q", "-f", format, "-a_srs", "EPSG:28992",
                                  "-oo", "X_POSSIBLE_NAMES=x", "-oo", "Y_POSSIBLE_NAMES=y", "-oo",
                                  "AUTODETECT_TYPE=YES", "-nln", table, to.string(), csv.string()};
    if (update) args.insert(args.begin() + 2, "-update");
    mustRun(args);
  };
  into("GeoJSONSeq", "nc", d / "nc.geojsonl", d / "rows" / "nc.csv", false);
  for (const auto& [table, rows] : {std::pair{"a", 20}, std::pair{"b", 49}, std::pair{"c", 10}}) {
    editedCSV(d / "rows" / (std::string(table) + ".csv"), 2, rows);
    into("GPKG", table, d / "three.gpkg", d / "rows" / (std::string(table) + ".csv"), table != std::string("a"));
  }
  untilTheNextSecond();
  add(Format::csv, d / "pts.csv");
  add(Format::shapefile, d / "nc.geojsonl");
  const Reply added = send({{"op", "add_data"}, {"paths", {(d / "three.gpkg").string()}}});
  send({{"op", "add_items"}, {"path", added["plan"][0]["path"]}, {"chosen", {0, 1, 2}}});
  send({{"op", "add_done"}});
  gcOn("pts", "en");
  EXPECT_EQ(send({{"op", "save_project_as"}, {"path", (d.parent_path() / "p.kestrow").string()}})["saved"], true);
  return readJSON(d.parent_path() / "p.kestrow" / "project.json");
}

}  // namespace

// A gc run on the CSV layer "pts" beside a GeoJSONSeq and the three tables
// of a GeoPackage, every file as it was, its run.json edited by hand: its
// input's path pointed at the GeoPackage, whose tables are all unchanged
// layers, or the whole input (path, table and files with their digests)
// pointed at another layer. Either is the record's fault, said as the
// records edited since and not the data, the run marked: never a changed
// file, nor a file no layer shows. The stored rows (40) and fields are not
// those of the layer the record now names. Unedited, the run reopens as
// computed from its layer. In both languages.
TEST(KestrowSourceIdentityHostTest, ARunRecordPointedAtAGeoPackagesFileOrWhollyAtAnotherLayerIsSaidAsTheRecord) {
  enum class RunEdit { none, pathToGeoPackage, whollyAtSequence, whollyAtTable };
  for (const RunEdit edit : {RunEdit::none, RunEdit::pathToGeoPackage, RunEdit::whollyAtSequence, RunEdit::whollyAtTable}) {
    SCOPED_TRACE(static_cast<int>(edit));
    const fs::path folder = testFolder("run-record-repointed/" + std::to_string(static_cast<int>(edit)));
    Reply document = ptsBesideThreeTablesSaved(folder / "d");
    const fs::path bundle = folder / "p.kestrow";
    const fs::path ran = gcRunIn(bundle);
    Reply record = readJSON(ran / "run.json");
    Reply& input = record["inputs"][0];
    ASSERT_EQ(fs::path(input.value("path", "")).filename(), "pts.csv") << record["inputs"].dump();
    ASSERT_EQ(input.value("rows", 0), 40) << record["inputs"].dump();
    fs::path named = folder / "d" / "pts.csv";
    if (edit == RunEdit::pathToGeoPackage) {
      input["path"] = besidePath(input["path"].get<std::string>(), "three.gpkg");
      named = folder / "d" / "three.gpkg";
    }
    if (edit == RunEdit::whollyAtSequence) {
      pointedWhollyAt(input, entryOf(document, "nc"));
      named = folder / "d" / "nc.geojsonl";
    }
    if (edit == RunEdit::whollyAtTable) {
      pointedWhollyAt(input, entryOf(document, "b"));
      named = folder / "d" / "three.gpkg";
    }
    writeFile(ran / "run.json", record.dump(2) + "\n");
    const std::map<std::string, std::string> bytes = bytesOf(folder / "d");
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(language);
      const Reply opened = reopenedIn(bundle, language);
      const std::string effects = opened["effects"].dump().substr(0, 1600);
      const std::string recordSaid =
          alertTitled(opened, "kestrowbridge.appproject.some_runs_records_do_not_match.e3a174", language).value("text", "");
      EXPECT_TRUE(alertTitled(opened, "kestrowbridge.appproject.some_runs_used_data_that.2f8e41", language).empty())
          << effects;
      EXPECT_TRUE(alertTitled(opened, "kestrowbridge.appproject.runs_inputs_not_on_the_map.1d7e40", language).empty())
          << effects;
      EXPECT_FALSE(saysInAnyCount(opened, "kestrowbridge.appproject.files_no_layer_shows_changed_since.c75e03", language))
          << effects;
      EXPECT_EQ(recordSaid.empty(), edit == RunEdit::none) << effects;
      // The run at the head of its line, which names the file its record names.
      if (edit != RunEdit::none) {
        const std::string head = wording("kestrowbridge.appproject.run_on_changed_files.7c3e15",
                                         {{"run", runAsListed(opened, ran.string(), language)}, {"files", ""}}, language);
        const std::size_t at = recordSaid.find("\n" + head);
        ASSERT_NE(at, std::string::npos) << recordSaid;
        EXPECT_NE(recordSaid.substr(at, recordSaid.find('\n', at + 1) - at).find(named.string()), std::string::npos)
            << recordSaid;
      }
      EXPECT_EQ(runsMarked(opened), std::vector<bool>{edit != RunEdit::none}) << opened["history"].dump().substr(0, 800);
      EXPECT_TRUE(onTheMap(opened, {"pts", "nc", "a", "b", "c"})) << effects;
      EXPECT_TRUE(alertTitled(opened, "kestrowbridge.appproject.records_disagree_with_files.9b21d4", language).empty())
          << effects;
    }
    EXPECT_EQ(bytesOf(folder / "d"), bytes);
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

// A trial's layers, each in a folder of its own as a user keeps them: the
// GeoJSONSeq "seq" (49 rows) and the table ta (30) of three.gpkg in data,
// the zipped shapefile "cols" (60) in data/d1 and the CSV "pts" (80) in
// data/c1, and the shapefile "sx" (70) in data/s1; gc run on seq, pts and
// sx, and each run's record pointed by hand at another layer's file (seq's
// at d1/cols.zip, pts's at three.gpkg, sx's at seq.geojsonl), every file as
// it was. The alert of the records names files that are there: the file
// each record names and the file its bytes are in, where the trial's joined
// the recorded file's name to the edited path's folder ("…/d1/seq.geojsonl",
// "…/data/pts.csv"; the hand-edit property's "…/data/x.dbf" and the rest of
// a shapefile's files). In both languages.
TEST(KestrowSourceIdentityHostTest, ARunRecordPointedAtAnotherFolderNamesFilesThatAreThere) {
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
  const fs::path folder = testFolder("run-record-other-folder");
  const fs::path data = folder / "data", rows = folder / "rows";
  for (const fs::path& d : {data / "d1", data / "c1", data / "s1", rows}) fs::create_directories(d);
  const auto into = [&](const std::string& format, const std::string& name, const fs::path& to, const fs::path& csv) {
    std::vector<std::string> args{"/usr/bin/ogr2ogr", "-q", "-f", format, "-a_srs", "EPSG:28992", "-oo",
                                  "X_POSSIBLE_NAMES=x", "-oo", "Y_POSSIBLE_NAMES=y", "-oo", "AUTODETECT_TYPE=YES",
                                  "-nln", name, to.string(), csv.string()};
    if (fs::exists(to)) args.insert(args.begin() + 2, "-update");
    mustRun(args);
  };
  editedCSV(rows / "seq.csv", 3, 49);
  into("GeoJSONSeq", "seq", data / "seq.geojsonl", rows / "seq.csv");
  // ta is added of the tables ta and tb.
  editedCSV(rows / "ta.csv", 2, 30);
  into("GPKG", "ta", data / "three.gpkg", rows / "ta.csv");
  editedCSV(rows / "tb.csv", 4, 45);
  into("GPKG", "tb", data / "three.gpkg", rows / "tb.csv");
  editedCSV(rows / "cols.csv", 5, 60);
  zippedShapefileOf(rows / "cols.csv", data / "d1");
  editedCSV(data / "c1" / "pts.csv", 1, 80);
  editedCSV(rows / "sx.csv", 6, 70);
  written(Format::shapefile, rows / "sx.csv", data / "s1" / "sx.shp");
  untilTheNextSecond();
  for (const fs::path& file : {data / "seq.geojsonl", data / "d1" / "cols.zip", data / "three.gpkg", data / "s1" / "sx.shp"})
    add(Format::shapefile, file);
  add(Format::csv, data / "c1" / "pts.csv");
  for (const char* layer : {"seq", "pts", "sx"}) gcOn(layer, "en");
  const fs::path bundle = folder / "p.kestrow";
  ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
  Reply document = readJSON(bundle / "project.json");
  // Each run's folder by its layer, its record pointed at the other file.
  std::map<std::string, fs::path> runOf;
  const std::map<std::string, std::string> pointedAt{{"seq", "cols"}, {"pts", "ta"}, {"sx", "seq"}};
  for (const auto& e : fs::directory_iterator(bundle / "runs")) {
    Reply record = readJSON(e.path() / "run.json");
    Reply& input = record["inputs"][0];
    const std::string layer = fs::path(input.value("path", "")).stem().string();
    ASSERT_TRUE(pointedAt.contains(layer)) << record["inputs"].dump();
    ASSERT_EQ(input["path"], entryOf(document, layer)["source"]["path"]) << record["inputs"].dump();
    runOf[layer] = e.path();
    input["path"] = entryOf(document, pointedAt.at(layer))["source"]["path"];
    writeFile(e.path() / "run.json", record.dump(2) + "\n");
  }
  ASSERT_EQ(runOf.size(), 3u);
  const std::map<std::string, std::string> bytes = bytesOf(data);
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    const Reply opened = reopenedIn(bundle, language);
    const std::string effects = opened["effects"].dump().substr(0, 2000);
    const std::string text =
        alertTitled(opened, "kestrowbridge.appproject.some_runs_records_do_not_match.e3a174", language).value("text", "");
    ASSERT_FALSE(text.empty()) << effects;
    for (const fs::path& path : pathsNamedIn(text, folder)) EXPECT_TRUE(fs::exists(path)) << path << "\n" << text;
    // Each run's line names the file its record names and the file of the
    // layer whose bytes it gives.
    for (const auto& [layer, named, held] :
         {std::tuple{"seq", data / "d1" / "cols.zip", data / "seq.geojsonl"},
          std::tuple{"pts", data / "three.gpkg", data / "c1" / "pts.csv"},
          std::tuple{"sx", data / "seq.geojsonl", data / "s1" / "sx.shp"}}) {
      const std::string head = wording("kestrowbridge.appproject.run_on_changed_files.7c3e15",
                                       {{"run", runAsListed(opened, runOf[layer].string(), language)}, {"files", ""}}, language);
      const std::size_t at = text.find("\n" + head);
      ASSERT_NE(at, std::string::npos) << text;
      const std::string line = text.substr(at + 1, text.find('\n', at + 1) - at - 1);
      EXPECT_EQ(pathsNamedIn(line, folder), (std::vector<fs::path>{named, held})) << line;
    }
    EXPECT_TRUE(alertTitled(opened, "kestrowbridge.appproject.some_runs_used_data_that.2f8e41", language).empty())
        << effects;
    EXPECT_EQ(runsMarked(opened), (std::vector<bool>{true, true, true})) << opened["history"].dump().substr(0, 800);
    EXPECT_TRUE(onTheMap(opened, {"seq", "cols", "ta", "pts", "sx"})) << effects;
  }
  EXPECT_EQ(bytesOf(data), bytes);
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

}  // namespace kestrow::host_testing

namespace kestrow::host_testing {

// A run record whose input's path was edited to a file of another name in
// another folder: its names joined to that folder were listed as changed
// files, one there that does not exist, another whose bytes are the very
// ones the record keeps, and the run said computed from changed data.
TEST(KestrowSourceIdentityHostTest, ARunRecordPointedAtAnUnrelatedFileNamesOnlyFilesThereThatDiffer) {
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
  const fs::path folder = testFolder("run-record-unrelated-file");
  const fs::path m1 = folder / "m1", s2 = folder / "s2", other = folder / "other", made = folder / "made";
  for (const fs::path& d : {m1, s2, other, made}) fs::create_directories(d);
  fs::copy_file(kMeuse, m1 / "meuse.csv");
  // A shapefile of which only the .shp and .prj are left, as the user's.
  written(Format::shapefile, kMeuse, made / "zones.shp");
  for (const char* ext : {".shp", ".prj"}) fs::copy_file(made / ("zones" + std::string(ext)), s2 / ("zones" + std::string(ext)));
  // Beside an unrelated GeoPackage, a copy of the run's own file.
  written(Format::geopackage, kMeuse, other / "nc.gpkg");
  fs::copy_file(kMeuse, other / "meuse.csv");
  untilTheNextSecond();
  add(Format::csv, m1 / "meuse.csv");
  gcOn("meuse", "en");
  const fs::path bundle = folder / "p.kestrow";
  ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
  fs::path run;
  for (const auto& e : fs::directory_iterator(bundle / "runs")) run = e.path();
  ASSERT_FALSE(run.empty());
  const Reply saved = readJSON(run / "run.json");
  ASSERT_EQ(saved["inputs"][0]["path"], "../m1/meuse.csv") << saved["inputs"].dump();
  for (const auto& [edited, named] : {std::pair{std::string("../s2/zones.shp"), s2 / "zones.shp"},
                                      std::pair{(other / "nc.gpkg").string(), other / "nc.gpkg"}}) {
    SCOPED_TRACE(edited);
    Reply record = saved;
    record["inputs"][0]["path"] = edited;
    writeFile(run / "run.json", record.dump(2) + "\n");
    const std::map<std::string, std::string> bytes = bytesOf(folder / "other");
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(language);
      const Reply opened = reopenedIn(bundle, language);
      std::string text;
      for (const Reply& a : alerts(opened)) text += a.value("text", "") + "\n";
      const std::vector<fs::path> paths = pathsNamedIn(text, folder);
      ASSERT_FALSE(paths.empty()) << opened["effects"].dump().substr(0, 2000);
      for (const fs::path& path : paths) {
        EXPECT_TRUE(fs::exists(path)) << path << "\n" << text;
        EXPECT_NE(path, other / "meuse.csv") << text;
      }
      EXPECT_NE(std::find(paths.begin(), paths.end(), named), paths.end()) << text;
      // A run keeps its input's path among its files: one that is none of
      // them was edited, and the run is said as its record's, not the data's.
      EXPECT_FALSE(alertTitled(opened, "kestrowbridge.appproject.some_runs_records_do_not_match.e3a174", language).empty())
          << text;
      EXPECT_TRUE(alertTitled(opened, "kestrowbridge.appproject.some_runs_used_data_that.2f8e41", language).empty())
          << text;
      EXPECT_EQ(runsMarked(opened), (std::vector<bool>{true}));
    }
    EXPECT_EQ(bytesOf(folder / "other"), bytes);
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

}  // namespace kestrow::host_testing

namespace kestrow::host_testing {
namespace {

// A saved project of one CSV layer and one gc run on it, made once for the
// test case's host: each generated case copies it whole, the CSV beside its
// bundle as the run's record names it.
struct PlacedRunsBase {
  fs::path folder, bundle, run;
};
const PlacedRunsBase& placedRunsBase() {
  return madeForThisCasesHost([] {
    PlacedRunsBase b;
    b.folder = testFolder("placed-runs-base");
    const fs::path file = b.folder / "src.csv";
    fs::copy_file(kMeuse, file, fs::copy_options::overwrite_existing);
    send({{"op", "set_language"}, {"lang", "en"}});
    send({{"op", "new_project"}});
    add(Format::csv, file);
    gcOn("src", "en");
    b.bundle = b.folder / "p.kestrow";
    EXPECT_EQ(send({{"op", "save_project_as"}, {"path", b.bundle.string()}})["saved"], true);
    b.run = gcRunIn(b.bundle);
    send({{"op", "new_project"}});
    return b;
  });
}

struct PlacedRun {
  std::string tool;
  std::string status;
  bool readsTheFile = false;
};

std::ostream& operator<<(std::ostream& os, const PlacedRun& r) {
  return os << r.tool << " " << r.status << (r.readsTheFile ? " reading the file" : "");
}

}  // namespace

// Runs of single tools, of a toolset's steps and of tools this version does
// not know, in any order and of any outcome, some reading a file that is
// deleted before the project is opened again: the history lists them all,
// newest first, and the alert names every done run that read the file by
// its place among the rows listed under its tool, as a user counts them
// there, in either language.
KESTROW_PROPERTY(KestrowSourceIdentityHostProperty, AGoneInputsRunsAreNamedByThePlaceAUserCountsInTheHistory, 30, ()) {
  static int made = 0;
  // Steps of one toolset come often, so that a run has another step of its
  // tool beside it; most runs end well and read the file.
  const auto run = rc::gen::build<PlacedRun>(
      rc::gen::set(&PlacedRun::tool, rc::gen::weightedElement<std::string>({{2, "gc"},
                                                                            {1, "opgd"},
                                                                            {3, "sdo.field"},
                                                                            {3, "sdo.select"},
                                                                            {2, "sdo.cv"},
                                                                            {2, "sda.field"},
                                                                            {2, "sda.select"},
                                                                            {1, "sda.cv"},
                                                                            {1, "gcf.field"},
                                                                            {1, "gcf.predict"}})),
      rc::gen::set(&PlacedRun::status, rc::gen::weightedElement<std::string>({{4, "ok"}, {1, "failed"}, {1, "cancelled"}})),
      rc::gen::set(&PlacedRun::readsTheFile, rc::gen::weightedElement<bool>({{2, true}, {1, false}})));
  // Oldest first.
  const std::vector<PlacedRun> runs = *rc::gen::container<std::vector<PlacedRun>>(*rc::gen::inRange<std::size_t>(1, 10), run);
  const std::string language = *rc::gen::element<std::string>("en", "zh-Hans");
  const PlacedRunsBase& base = placedRunsBase();
  RC_PRE(!base.run.empty());
  const fs::path folder = testFolder("placed-runs/" + std::to_string(++made));
  fs::remove_all(folder);
  fs::copy(base.folder, folder, fs::copy_options::recursive);
  const fs::path bundle = folder / base.bundle.filename();
  // Saved where the copy is: the base's file, where the copy was saved
  // from, is another project's.
  Reply document = readJSON(bundle / "project.json");
  document["savedIn"] = fs::canonical(bundle).string();
  writeFile(bundle / "project.json", document.dump(2) + "\n");
  const Reply record = readJSON(base.run / "run.json");
  fs::remove_all(bundle / "runs" / base.run.filename());
  std::vector<std::string> folders;
  for (std::size_t k = 0; k < runs.size(); ++k) {
    const std::string second = (k < 10 ? "0" : "") + std::to_string(k);
    const std::string name = std::string("2026-05-01T10-00-") + second + "_" + runs[k].tool;
    Reply r = record;
    r["tool"]["id"] = runs[k].tool;
    r["started"] = std::string("2026-05-01T10:") + second + ":00Z";
    r["status"] = runs[k].status;
    r["outputs"] = Reply::array();
    if (!runs[k].readsTheFile) r["inputs"] = Reply::array();
    writeFile(bundle / "runs" / name / "run.json", r.dump(2) + "\n");
    folders.push_back(name);
  }
  fs::remove(folder / "src.csv");
  const Reply opened = reopenedIn(bundle, language);
  send({{"op", "set_language"}, {"lang", "en"}});
  RC_LOG() << opened["history"].dump() << "\n";
  // Every run listed, newest first.
  RC_ASSERT(!opened["history"].empty());
  std::vector<std::string> listed;
  for (const Reply& row : opened["history"][0]["runs"]) listed.push_back(fs::path(row.value("folder", "")).filename());
  RC_ASSERT(listed == std::vector<std::string>(folders.rbegin(), folders.rend()));
  // The layer "src" waits for the file: the runs that read it are said in
  // its alert, one line each, and no alert of runs says the file again.
  for (const char* key : {"kestrowbridge.appproject.a_runs_input_is_gone.2d61b7",
                          "kestrowbridge.appproject.runs_inputs_are_gone.9a40c3"})
    RC_ASSERT(alertTitled(opened, key, language).empty());
  const std::string said =
      alertTitled(opened, "morvex.mainwindow.some_layers_could_not_be.c2e64c", language).value("text", "") + "\n";
  bool anyDone = false;
  for (std::size_t k = 0; k < runs.size(); ++k) {
    const bool named = runs[k].status == "ok" && runs[k].readsTheFile;
    anyDone = anyDone || named;
    // A toolset's steps are one tool's rows: counted with every later run
    // of that tool.
    // gcf is no tool of this host: its runs, as those of a tool a later
    // version made, are each listed under their own id.
    const auto toolOf = [](const std::string& id) { return id.starts_with("gcf.") ? id : id.substr(0, id.find('.')); };
    std::size_t place = 1;
    for (std::size_t later = k + 1; later < runs.size(); ++later) place += toolOf(runs[later].tool) == toolOf(runs[k].tool);
    const std::optional<ListedRun> row = listedRun(opened, folders[k]);
    RC_ASSERT(row.has_value());
    RC_ASSERT(row->under == toolOf(runs[k].tool));
    RC_ASSERT(row->place == place);
    const std::string line = "\n" + runAsListed(opened, (bundle / "runs" / folders[k]).string(), language) + "\n";
    RC_ASSERT((said.find(line) != std::string::npos) == named);
  }
  const std::string readers = "kestrowbridge.appproject.the_runs_that_read_it_are_marked.2f71e5";
  const bool headed = said.find(ofOne(readers, language)) != std::string::npos ||
                      said.find(wording(readers, {}, language)) != std::string::npos;
  RC_ASSERT(headed == anyDone);
}

}  // namespace kestrow::host_testing

namespace kestrow::host_testing {

// A run's input in the project's own folder deleted before the project is
// opened again (the project's copy of its data, an earlier run's output a
// later run read): the project said only that a layer could not be loaded
// and marked every run as whole, where the file changed names and marks the
// runs that read it. The runs that read it are named as the history lists
// them, with the file, and marked, in either language; none is said to have
// a record that was edited.
TEST(KestrowSourceIdentityHostTest, ARunsInputGoneFromTheProjectsOwnFolderNamesAndMarksTheRunsThatReadIt) {
  // The file's layer may be gone from the map too, so that no layer waits
  // for the file, and the run that wrote an output may be gone with its
  // folder: the reading run's record still names the file it read.
  enum class Gone { projectsCopy, copyOffTheMap, earlierRunsOutput, outputOffTheMap, earlierRunsFolder };
  for (const Gone gone :
       {Gone::projectsCopy, Gone::copyOffTheMap, Gone::earlierRunsOutput, Gone::outputOffTheMap, Gone::earlierRunsFolder}) {
    for (const std::string language : {"en", "zh-Hans"}) {
      const std::string name = std::string(gone == Gone::projectsCopy        ? "copy"
                                           : gone == Gone::copyOffTheMap     ? "copy-off-map"
                                           : gone == Gone::earlierRunsOutput ? "output"
                                           : gone == Gone::outputOffTheMap   ? "off-map"
                                                                             : "run-folder") +
                               "-" + language;
      SCOPED_TRACE(name);
      const fs::path bundle = testFolder("gone-inside/" + name) / "p.kestrow";
      send({{"op", "set_language"}, {"lang", "en"}});
      send({{"op", "new_project"}});
      ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
      fs::create_directories(bundle / "data");
      const fs::path copy = bundle / "data" / "meuse.csv";
      fs::copy_file(kMeuse, copy);
      untilTheNextSecond();
      add(Format::csv, copy);
      const std::vector<std::string> before = layerNames(send({{"op", "state"}}));
      const auto runsHere = [&] {
        std::vector<fs::path> found;
        for (const auto& e : fs::directory_iterator(bundle / "runs")) found.push_back(e.path());
        return found;
      };
      gcOn("meuse", "en");
      ASSERT_EQ(runsHere().size(), 1u);
      fs::path file = copy, reader = runsHere()[0];
      const fs::path writer = reader;
      if (gone == Gone::copyOffTheMap) {
        send({{"op", "layer_remove"}, {"layer", layerID(send({{"op", "state"}}), "meuse")}});
        ASSERT_TRUE(fs::exists(copy));
      }
      if (gone != Gone::projectsCopy && gone != Gone::copyOffTheMap) {
        // The layer the first run left on the map, read by a second run.
        std::string made;
        for (const std::string& layer : layerNames(send({{"op", "state"}})))
          if (std::find(before.begin(), before.end(), layer) == before.end()) made = layer;
        ASSERT_FALSE(made.empty()) << send({{"op", "state"}}).dump().substr(0, 2000);
        const Reply first = readJSON(reader / "run.json");
        ASSERT_FALSE(first["outputs"].empty()) << first.dump();
        for (const Reply& out : first["outputs"])
          if (out.value("id", "") == "gc") file = reader / out.value("path", "");
        untilTheNextSecond();
        gcOn(made, "en");
        const std::vector<fs::path> both = runsHere();
        ASSERT_EQ(both.size(), 2u);
        reader = both[0] == reader ? both[1] : both[0];
        ASSERT_EQ(readJSON(reader / "run.json")["inputs"][0].value("path", "").find("runs/"), 0u)
            << readJSON(reader / "run.json")["inputs"].dump();
        if (gone == Gone::outputOffTheMap || gone == Gone::earlierRunsFolder) {
          // Every layer the two runs left goes, the one read among them.
          for (const std::string& layer : layerNames(send({{"op", "state"}})))
            if (std::find(before.begin(), before.end(), layer) == before.end())
              send({{"op", "layer_remove"}, {"layer", layerID(send({{"op", "state"}}), layer)}});
          ASSERT_EQ(layerNames(send({{"op", "state"}})), before);
        }
      }
      ASSERT_EQ(send({{"op", "save_project"}})["saved"], true);
      ASSERT_TRUE(fs::remove(file)) << file;
      if (gone == Gone::earlierRunsFolder) {
        ASSERT_GT(fs::remove_all(writer), 0u) << writer;
      }
      const Reply opened = reopenedIn(bundle, language);
      send({{"op", "set_language"}, {"lang", "en"}});
      // A file a layer waits for is said with that layer, the runs that
      // read it under it; one no layer waits for, in the alert of runs.
      const bool waits = gone == Gone::projectsCopy || gone == Gone::earlierRunsOutput;
      const Reply said = alertTitled(opened,
                                     waits ? "morvex.mainwindow.some_layers_could_not_be.c2e64c"
                                           : "kestrowbridge.appproject.runs_inputs_are_gone.9a40c3",
                                     language);
      ASSERT_FALSE(said.empty()) << opened["effects"].dump().substr(0, 3000);
      const std::string text = said.value("text", "");
      EXPECT_NE(text.find(file.lexically_normal().string()), std::string::npos) << text;
      const std::string line = "\n" + runAsListed(opened, reader.string(), language);
      EXPECT_NE(text.find(waits ? line : line + (language == "en" ? ": " : "\uff1a") + file.lexically_normal().string()),
                std::string::npos)
          << text;
      if (waits) {
        EXPECT_TRUE(alertTitled(opened, "kestrowbridge.appproject.runs_inputs_are_gone.9a40c3", language).empty())
            << opened["effects"].dump().substr(0, 3000);
      }
      EXPECT_TRUE(alertTitled(opened, "kestrowbridge.appproject.some_runs_records_do_not_match.e3a174", language).empty())
          << opened["effects"].dump().substr(0, 3000);
      const std::optional<ListedRun> row = listedRun(opened, reader.string());
      ASSERT_TRUE(row.has_value());
      for (const Reply& run : opened["history"][0]["runs"])
        EXPECT_EQ(run.value("changedData", false), fs::path(run.value("folder", "")).filename() == reader.filename())
            << run.dump();
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

}  // namespace kestrow::host_testing

namespace kestrow::host_testing {

// One deleted file was said at the open in two alerts, the runs' ("Some
// runs’ inputs are gone … open the project again, or run the tools again")
// and the layer's ("comes back once the file is in place"), each with its
// own remedy. The file is named in one alert, with its layer and the run
// that read it, which is still marked.
TEST(KestrowSourceIdentityHostTest, OneFileGoneIsSaidOnceWithItsLayerAndTheRunsThatReadIt) {
  for (const Change changed : {Change::deleted}) {
    for (const std::string language : {"en", "zh-Hans"}) {
      const std::string name = "deleted-" + language;
      SCOPED_TRACE(name);
      const fs::path folder = testFolder("said-once/" + name);
      const fs::path bundle = folder / "p.kestrow";
      const fs::path csv = folder / "src.csv";
      send({{"op", "set_language"}, {"lang", "en"}});
      send({{"op", "new_project"}});
      fs::remove_all(folder);
      fs::create_directories(folder);
      ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
      fs::copy_file(kMeuse, csv, fs::copy_options::overwrite_existing);
      untilTheNextSecond();
      add(Format::csv, csv);
      untilTheNextSecond();
      gcOn("src", "en");
      const std::vector<fs::path> runs{gcRunIn(bundle)};
      ASSERT_FALSE(runs[0].empty());
      ASSERT_EQ(send({{"op", "save_project"}})["saved"], true);
      change(Format::csv, changed, csv, folder / "scratch");
      const Reply opened = reopenedIn(bundle, language);
      send({{"op", "set_language"}, {"lang", "en"}});
      std::vector<std::string> naming;
      for (const Reply& a : alerts(opened))
        if (const std::string text = a.value("text", ""); text.find("src.csv") != std::string::npos) naming.push_back(text);
      ASSERT_EQ(naming.size(), 1u) << opened["effects"].dump().substr(0, 4000);
      EXPECT_NE(naming[0].find("\n" + runAsListed(opened, runs[0].string(), language)), std::string::npos) << naming[0];
      EXPECT_NE(naming[0].find(wording("kestrowbridge.appproject.the_run_that_read_it_is_marked.6ba587", {}, language)),
                std::string::npos)
          << naming[0];
      const std::optional<ListedRun> row = listedRun(opened, runs[0].string());
      ASSERT_TRUE(row.has_value());
      for (const Reply& run : opened["history"][0]["runs"]) EXPECT_TRUE(run.value("changedData", false)) << run.dump();
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

// One edited file was said at the open in two alerts: the layer's ("A
// layer’s files have changed…", reload it) and the runs' ("A run was
// computed from data that has changed since", reload and run again), the
// latter alone naming which files the run read changed. Each changed file
// is named in one alert: the layer's, with the run that read it and its
// changed files under it, and the run still marked. So too where the
// project was last saved before the run, and where the .dbf was edited at
// its size with its time put back, which its content alone tells.
TEST(KestrowSourceIdentityHostTest, OneEditedFileIsSaidOnceWithItsLayerAndTheRunsThatReadIt) {
  const struct {
    const char* what;
    Change change;
    const char* changed;  // the file of the shapefile that changes
    bool savedAfterTheRun;
  } cases[] = {
      {"dbf-rewritten", Change::valuesTimes1000, "src.dbf", true},
      {"cpg-put-beside", Change::encodingSidecar, "src.cpg", true},
      {"dbf-rewritten-saved-before-the-run", Change::valuesTimes1000, "src.dbf", false},
      {"dbf-edited-at-its-size-and-time", Change::sameSizeAndTime, "src.dbf", false},
  };
  for (const auto& c : cases) {
    for (const std::string language : {"en", "zh-Hans"}) {
      const std::string name = std::string(c.what) + "-" + language;
      SCOPED_TRACE(name);
      const fs::path folder = testFolder("edited-said-once/" + name);
      fs::remove_all(folder);
      fs::create_directories(folder);
      const fs::path shp = folder / "src.shp";
      send({{"op", "set_language"}, {"lang", "en"}});
      const fs::path bundle = savedShapefileProject(folder);
      untilTheNextSecond();
      gcOn("src", "en");
      const fs::path run = gcRunIn(bundle);
      ASSERT_FALSE(run.empty());
      if (c.savedAfterTheRun) {
        ASSERT_EQ(send({{"op", "save_project"}})["saved"], true);
      }
      untilTheNextSecond();
      change(Format::shapefile, c.change, shp, folder / "scratch");
      const Reply opened = reopenedIn(bundle, language);
      send({{"op", "set_language"}, {"lang", "en"}});
      std::vector<std::string> naming;
      for (const Reply& a : alerts(opened))
        if (const std::string text = a.value("text", ""); text.find(c.changed) != std::string::npos) naming.push_back(text);
      ASSERT_EQ(naming.size(), 1u) << opened["effects"].dump().substr(0, 4000);
      EXPECT_FALSE(alertTitled(opened, "kestrowbridge.appproject.layers_files_changed_since_added.58c0e4", language).empty())
          << opened["effects"].dump().substr(0, 4000);
      EXPECT_TRUE(alertTitled(opened, "kestrowbridge.appproject.some_runs_used_data_that.2f8e41", language).empty())
          << opened["effects"].dump().substr(0, 4000);
      const std::string heading = wording("kestrowbridge.appproject.the_run_computed_before_the_change.b43568", {}, language);
      const std::size_t under = naming[0].find("\n" + heading + "\n" + runAsListed(opened, run.string(), language));
      ASSERT_NE(under, std::string::npos) << naming[0];
      EXPECT_NE(naming[0].find((folder / c.changed).lexically_normal().string(), under), std::string::npos) << naming[0];
      const std::optional<ListedRun> row = listedRun(opened, run.string());
      ASSERT_TRUE(row.has_value());
      for (const Reply& r : opened["history"][0]["runs"]) EXPECT_TRUE(r.value("changedData", false)) << r.dump();
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

// Runs of a file a layer on the map reads whose change no layer says (the
// layer added again after the edit, so that it holds the file as it is)
// stay in the runs' alert, which tells them to reload and run again.
TEST(KestrowSourceIdentityHostTest, RunsOfAFileWhoseLayerWasAddedAgainSinceStayInTheRunsAlert) {
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    const fs::path folder = testFolder("readded/" + language);
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path shp = folder / "src.shp";
    send({{"op", "set_language"}, {"lang", "en"}});
    const fs::path bundle = savedShapefileProject(folder);
    std::vector<fs::path> runs;
    for (int i = 0; i < 2; ++i) {
      untilTheNextSecond();
      const std::size_t before = doneRuns();
      gcOn("src", "en");
      ASSERT_EQ(doneRuns(), before + 1);
    }
    for (const auto& e : fs::directory_iterator(bundle / "runs")) runs.push_back(e.path());
    ASSERT_EQ(runs.size(), 2u);
    untilTheNextSecond();
    change(Format::shapefile, Change::valuesTimes1000, shp, folder / "scratch");
    send({{"op", "layer_remove"}, {"layer", layerID(send({{"op", "state"}}), "src")}});
    add(Format::shapefile, shp);
    ASSERT_EQ(send({{"op", "save_project"}})["saved"], true);
    const Reply opened = reopenedIn(bundle, language);
    send({{"op", "set_language"}, {"lang", "en"}});
    EXPECT_TRUE(alertTitled(opened, "kestrowbridge.appproject.layers_files_changed_since_added.58c0e4", language).empty())
        << opened["effects"].dump().substr(0, 3000);
    const Reply said = alertTitled(opened, "kestrowbridge.appproject.some_runs_used_data_that.2f8e41", language);
    ASSERT_EQ(said.value("title", ""), wording("kestrowbridge.appproject.some_runs_used_data_that.2f8e41", {}, language))
        << opened["effects"].dump().substr(0, 3000);
    const std::string text = said.value("text", "");
    EXPECT_TRUE(text.starts_with(wording("kestrowbridge.appproject.these_files_have_changed_since.6a0d93", {}, language)))
        << text;
    for (const fs::path& run : runs)
      EXPECT_NE(text.find(runAsListed(opened, run.string(), language)), std::string::npos) << text;
    EXPECT_NE(text.find((folder / "src.dbf").string()), std::string::npos) << text;
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

// A project moved without its data, a run on its layer: the layer is read
// where the file was when the project was saved, and so is the run's input,
// which is not said gone; saved where it is now and opened again, neither
// is said at all.
TEST(KestrowSourceIdentityHostTest, AProjectMovedAloneFindsItsRunsInputsWhereItsLayersAre) {
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    const fs::path folder = testFolder("moved-runs/" + language);
    fs::remove_all(folder);
    fs::create_directories(folder / "p3");
    fs::create_directories(folder / "other" / "x");
    send({{"op", "set_language"}, {"lang", "en"}});
    const fs::path bundle = savedShapefileProject(folder / "p3");
    untilTheNextSecond();
    gcOn("src", "en");
    ASSERT_EQ(send({{"op", "save_project"}})["saved"], true);
    send({{"op", "new_project"}});
    const fs::path moved = folder / "other" / "x" / "p.kestrow";
    fs::rename(bundle, moved);
    const Reply opened = reopenedIn(moved, language);
    const std::vector<Reply> told = alerts(opened);
    ASSERT_EQ(told.size(), 1u) << opened["effects"].dump().substr(0, 3000);
    EXPECT_EQ(told[0].value("title", ""), wording("kestrowbridge.appproject.a_layer_read_where_it_was_saved.26ea82", {}, language));
    for (const Reply& run : opened["history"][0]["runs"]) EXPECT_FALSE(run.value("changedData", false)) << run.dump();
    send({{"op", "set_language"}, {"lang", "en"}});
    ASSERT_EQ(send({{"op", "save_project"}})["saved"], true);
    const Reply again = reopenedIn(moved, language);
    EXPECT_TRUE(alerts(again).empty()) << again["effects"].dump().substr(0, 3000);
    for (const Reply& run : again["history"][0]["runs"]) EXPECT_FALSE(run.value("changedData", false)) << run.dump();
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

// Two layers of one GeoPackage, the file deleted: each layer's line waits
// for it, and the run that read it was listed under both. It is listed
// once, under the first.
TEST(KestrowSourceIdentityHostTest, ARunOfAFileTwoGoneLayersWaitForIsListedOnce) {
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    const fs::path folder = testFolder("listed-once/" + language);
    const fs::path bundle = folder / "p.kestrow";
    send({{"op", "set_language"}, {"lang", "en"}});
    send({{"op", "new_project"}});
    fs::remove_all(folder);
    fs::create_directories(folder);
    ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
    const fs::path gpkg = twoLayersWritten(EditedFormat::geopackage, folder / "data").first;
    untilTheNextSecond();
    const Reply added = send({{"op", "add_data"}, {"paths", {gpkg.string()}}});
    send({{"op", "add_items"}, {"path", added["plan"][0]["path"]}, {"chosen", {0, 1}}});
    send({{"op", "add_done"}});
    untilTheNextSecond();
    gcOn("x", "en");
    const fs::path run = gcRunIn(bundle);
    ASSERT_FALSE(run.empty());
    ASSERT_EQ(send({{"op", "save_project"}})["saved"], true);
    fs::remove(gpkg);
    const Reply opened = reopenedIn(bundle, language);
    send({{"op", "set_language"}, {"lang", "en"}});
    std::vector<std::string> naming;
    for (const Reply& a : alerts(opened))
      if (const std::string text = a.value("text", ""); text.find("xy.gpkg") != std::string::npos) naming.push_back(text);
    ASSERT_EQ(naming.size(), 1u) << opened["effects"].dump().substr(0, 4000);
    const std::string listed = "\n" + runAsListed(opened, run.string(), language);
    const std::size_t first = naming[0].find(listed);
    ASSERT_NE(first, std::string::npos) << naming[0];
    EXPECT_EQ(naming[0].find(listed, first + listed.size()), std::string::npos) << naming[0];
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

// A gone folder input that no layer waits for (a file geodatabase, a folder
// of shapefiles read one file a layer) was said as an edited run record
// ("records do not match"): its record keeps the names of the files inside
// it, not its own. It is said gone, as a gone file is.
TEST(KestrowSourceIdentityHostTest, AGoneFolderInputNoLayerWaitsForIsSaidGoneNotAnEditedRecord) {
  for (const bool geodatabase : {true, false}) {
    for (const std::string language : {"en", "zh-Hans"}) {
      const std::string name = std::string(geodatabase ? "gdb" : "shapefiles") + "-" + language;
      SCOPED_TRACE(name);
      const fs::path folder = testFolder("gone-folder/" + name);
      const fs::path bundle = folder / "p.kestrow";
      // Named so that the layer "src" is the one added of it.
      const fs::path input = folder / (geodatabase ? "src.gdb" : "src");
      send({{"op", "set_language"}, {"lang", "en"}});
      send({{"op", "new_project"}});
      fs::remove_all(folder);
      fs::create_directories(folder);
      ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
      if (geodatabase) {
        written(Format::fileGeodatabase, kMeuse, input);
      } else {
        fs::create_directories(input);
        written(Format::shapefile, kMeuse, input / "src.shp");
        written(Format::shapefile, kMeuse, input / "other.shp");
      }
      untilTheNextSecond();
      add(Format::shapefile, input);
      ASSERT_EQ(layerNames(send({{"op", "state"}})), std::vector<std::string>{"src"});
      untilTheNextSecond();
      gcOn("src", "en");
      const std::vector<fs::path> runs{gcRunIn(bundle)};
      ASSERT_FALSE(runs[0].empty());
      const Reply record = readJSON(runs[0] / "run.json");
      ASSERT_EQ(record["inputs"].size(), 1u) << record.dump();
      ASSERT_EQ(fs::path(record["inputs"][0].value("path", "")).filename(), input.filename()) << record["inputs"].dump();
      // Only the run's input is left, no layer on the map waiting for it.
      for (const std::string& layer : layerNames(send({{"op", "state"}})))
        send({{"op", "layer_remove"}, {"layer", layerID(send({{"op", "state"}}), layer)}});
      ASSERT_EQ(send({{"op", "save_project"}})["saved"], true);
      ASSERT_GT(fs::remove_all(input), 0u);
      const Reply opened = reopenedIn(bundle, language);
      send({{"op", "set_language"}, {"lang", "en"}});
      EXPECT_TRUE(alertTitled(opened, "kestrowbridge.appproject.some_runs_records_do_not_match.e3a174", language).empty())
          << opened["effects"].dump().substr(0, 3000);
      const Reply said = alertTitled(opened, "kestrowbridge.appproject.runs_inputs_are_gone.9a40c3", language);
      ASSERT_FALSE(said.empty()) << opened["effects"].dump().substr(0, 3000);
      const std::string line = "\n" + runAsListed(opened, runs[0].string(), language) + (language == "en" ? ": " : "\uff1a");
      EXPECT_NE(said.value("text", "").find(line + input.lexically_normal().string()), std::string::npos)
          << said.value("text", "");
      for (const Reply& run : opened["history"][0]["runs"]) EXPECT_TRUE(run.value("changedData", false)) << run.dump();
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

}  // namespace kestrow::host_testing
