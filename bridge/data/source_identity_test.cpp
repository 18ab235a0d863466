#include "data/source_identity.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

#include <gtest/gtest.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>
#include <sqlite3.h>

#include "data/csv_import.h"
#include "data/data_error.h"
#include "data/data_source.h"
#include "data/gdal_env.h"
#include "data/testing_data.h"
#include "data/testing_raster.h"
#include "data/testing_shapefile.h"
#include "property.h"

namespace kestrow::data {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

const std::string kPoints = "x,y,v\n1,1,10\n2,2,20\n";

// The same bytes are the same source whatever their time says; other bytes
// of the same size, another member, or a member gone are not.
TEST(SourceIdentityTest, TheBytesDecideAndEveryMemberCounts) {
  TempDir dir;
  testing::writeFile(dir / "p.csv", kPoints);
  const auto layer = CSVImport::load(dir / "p.csv", "x", "y", std::nullopt, std::nullopt);
  ASSERT_TRUE(layer->identity);
  EXPECT_EQ(layer->identity->kind, "CSV");
  ASSERT_EQ(layer->identity->members.size(), 1u);
  EXPECT_EQ(layer->identity->members[0].bytes, kPoints.size());
  EXPECT_FALSE(SourceIdentity::changed(*layer));

  fs::last_write_time(dir / "p.csv", fs::last_write_time(dir / "p.csv") + std::chrono::hours(1));
  EXPECT_FALSE(SourceIdentity::changed(*layer)) << "touched, not changed";
  testing::writeFile(dir / "p.csv", "x,y,v\n1,1,90\n2,2,20\n");
  const auto said = SourceIdentity::changed(*layer);
  ASSERT_TRUE(said);
  EXPECT_EQ(said->id(), "datakit.sourceidentity.has_changed_since_it_was_added.4b7e2c");
  EXPECT_THROW(SourceIdentity::requireUnchanged(*layer), DataError);
  fs::remove(dir / "p.csv");
  EXPECT_TRUE(SourceIdentity::changed(*layer)) << "gone";

  // A shapefile is its members: its .dbf alone written again, to the same
  // size, changes it.
  const fs::path shp = testing::writeShapefile(dir.path(), "s", {{"name", 4}}, 2);
  const auto shapes = DataSource::loadVector(shp);
  ASSERT_TRUE(shapes->identity);
  EXPECT_EQ(shapes->identity->kind, "ESRI Shapefile");
  EXPECT_EQ(shapes->identity->members.size(), 5u) << "shp, shx, dbf, prj, cpg";
  EXPECT_FALSE(SourceIdentity::changed(*shapes));
  const auto size = fs::file_size(dir / "s.dbf");
  testing::setCells(dir / "s.dbf", {{"abcd"}, {"efgh"}});
  ASSERT_EQ(fs::file_size(dir / "s.dbf"), size);
  EXPECT_TRUE(SourceIdentity::changed(*shapes));
}

// An archive is the bytes it was read from: made again with its members in
// another order it holds the same data in other bytes, and the layer, which
// can tell that only by reading them again, says it has changed (a reload
// then reads them).
TEST(SourceIdentityTest, AnArchiveMadeAgainInAnotherOrderIsSaidChanged) {
  TempDir dir;
  ASSERT_TRUE(fs::exists(testing::writeShapefile(dir.path(), "s", {{"name", 4}}, 2)));
  const fs::path archive = dir / "s.zip";
  const auto zipped = [&](std::vector<std::string> members) {
    fs::remove(archive);
    std::vector<std::string> args{"zip", "-q", "-X", "-j", archive.string()};
    for (const std::string& m : members) args.push_back((dir / m).string());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, "/usr/bin/zip", nullptr, nullptr, argv.data(), environ), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  };
  const std::vector<std::string> members{"s.shp", "s.shx", "s.dbf", "s.prj", "s.cpg"};
  zipped(members);
  const auto layer = DataSource::loadVector(archive, "s");
  ASSERT_TRUE(layer->identity);
  const auto size = fs::file_size(archive);
  EXPECT_FALSE(SourceIdentity::changed(*layer));
  const auto made = fs::last_write_time(archive);
  zipped({members.rbegin(), members.rend()});
  ASSERT_EQ(fs::file_size(archive), size) << "the same members";
  // Made again later, as another program would (GDAL knows an archive
  // again by its size and time).
  fs::last_write_time(archive, made + std::chrono::seconds(2));
  const auto said = SourceIdentity::changed(*layer);
  ASSERT_TRUE(said);
  EXPECT_EQ(said->id(), "datakit.sourceidentity.has_changed_since_it_was_added.4b7e2c");
  const auto again = DataSource::loadVector(archive, "s");
  ASSERT_TRUE(again->vector() && layer->vector());
  EXPECT_EQ(again->vector()->features().size(), layer->vector()->features().size());
}

// A file written to after its identity was taken (another program appending
// while it is read) fails the last look of the read.
TEST(SourceIdentityTest, AFileWrittenToWhileItIsReadIsSaidToHaveChanged) {
  TempDir dir;
  testing::writeFile(dir / "p.csv", kPoints);
  const auto before = SourceIdentity::take(dir / "p.csv");
  ASSERT_TRUE(before);
  EXPECT_NO_THROW(SourceIdentity::requireStillAsRead(before, dir / "p.csv"));
  testing::writeFile(dir / "p.csv", kPoints + "7777.77,");
  try {
    SourceIdentity::requireStillAsRead(before, dir / "p.csv");
    ADD_FAILURE() << "no refusal";
  } catch (const DataError& e) {
    EXPECT_EQ(e.message().id(), "datakit.sourceidentity.changed_while_it_was_read.9d31f0");
  }
}

// A shapefile whose .dbf and .prj were both rewritten since the layer was
// read: every text that says so names both files, and each says them wholly
// in the language it is shown in, however often that changes after the text
// was made.
TEST(SourceIdentityTest, EveryFileThatDiffersIsNamedInTheLanguageShown) {
  TempDir dir;
  const fs::path shp = testing::writeShapefile(dir.path(), "s", {{"name", 4}}, 2);
  const auto layer = DataSource::loadVector(shp);
  ASSERT_TRUE(layer->identity);
  const auto before = SourceIdentity::take(shp);
  const auto read = SourceIdentity::requireUnchanged(*layer);
  ASSERT_TRUE(before);
  ASSERT_TRUE(read);
  testing::setCells(dir / "s.dbf", {{"abcd"}, {"efgh"}});
  testing::writeFile(dir / "s.prj", "LOCAL_CS[\"other\"]");
  const toolkit::Language en = toolkit::Language::en(), zh = toolkit::Language::zhHans();
  std::vector<std::pair<std::string, toolkit::LocalizedText>> said;
  const auto refusal = [](const auto& read) -> toolkit::LocalizedText {
    try {
      read();
    } catch (const DataError& e) {
      return e.message();
    }
    ADD_FAILURE() << "no refusal";
    return {};
  };
  // Made under either language, as a session may switch after it.
  for (const toolkit::Language& made : {en, zh}) {
    toolkit::Language::setCurrent(made);
    const std::string under = " made in " + made.code();
    said.emplace_back("a later read" + under, *SourceIdentity::changed(*layer));
    said.emplace_back("a read that ran on" + under, refusal([&] { SourceIdentity::requireHeldTo(read, *layer); }));
    said.emplace_back("a load" + under, refusal([&] { SourceIdentity::requireStillAsRead(before, shp); }));
  }
  toolkit::Language::setCurrent(en);
  for (const auto& [what, text] : said) {
    SCOPED_TRACE(what);
    const std::string inEnglish = text.render(en), inChinese = text.render(zh);
    for (const std::string& rendered : {inEnglish, inChinese}) {
      EXPECT_NE(rendered.find("s.dbf"), std::string::npos) << rendered;
      EXPECT_NE(rendered.find("s.prj"), std::string::npos) << rendered;
    }
    // The catalogues' own words for a list of two.
    EXPECT_NE(inEnglish.find(" and “"), std::string::npos) << inEnglish;
    EXPECT_EQ(inChinese.find(" and "), std::string::npos) << inChinese;
    EXPECT_EQ(inChinese.find("has changed"), std::string::npos) << inChinese;
    EXPECT_EQ(inEnglish.find("已"), std::string::npos) << inEnglish;
    EXPECT_EQ(inEnglish.find("，"), std::string::npos) << inEnglish;
  }
  // A Chinese list joins its items with "、", as Chinese writes a list.
  EXPECT_NE(said.front().second.render(zh).find("“s.dbf”已被更改、“s.prj”已被更改"), std::string::npos)
      << said.front().second.render(zh);
}

// Tables "t<i>" of `rows[i]` points each with a value v, t0 in EPSG:28992
// and the others in `othersEPSG`, written as `file` by GDAL's driver
// `driver` with the layers' creation options `options`.
void writeTables(const fs::path& file, const char* driver, const std::vector<int>& rows, int othersEPSG,
                 char** options) {
  GDALEnv::setUp();
  GDALDriverH writer = GDALGetDriverByName(driver);
  ASSERT_NE(writer, nullptr);
  GDALDatasetH ds = GDALCreate(writer, file.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
  ASSERT_NE(ds, nullptr);
  for (std::size_t t = 0; t < rows.size(); ++t) {
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, t == 0 ? 28992 : othersEPSG);
    OGRLayerH layer = GDALDatasetCreateLayer(ds, ("t" + std::to_string(t)).c_str(), srs, wkbPoint, options);
    OSRRelease(srs);
    ASSERT_NE(layer, nullptr);
    OGRFieldDefnH field = OGR_Fld_Create("v", OFTReal);
    OGR_L_CreateField(layer, field, TRUE);
    OGR_Fld_Destroy(field);
    for (int i = 0; i < rows[t]; ++i) {
      OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
      OGR_F_SetFieldDouble(feature, 0, i * 1.5 + static_cast<double>(t));
      OGRGeometryH point = OGR_G_CreateGeometry(wkbPoint);
      OGR_G_SetPoint_2D(point, 0, i, 2.0 * i);
      OGR_F_SetGeometryDirectly(feature, point);
      ASSERT_EQ(OGR_L_CreateFeature(layer, feature), OGRERR_NONE);
      OGR_F_Destroy(feature);
    }
  }
  GDALClose(ds);
}

// A GeoPackage of such tables. Without a spatial index, whose triggers call
// GDAL's SQL functions that the other program below has not.
void writeGeoPackage(const fs::path& file, const std::vector<int>& rows, int othersEPSG) {
  char* options[] = {const_cast<char*>("SPATIAL_INDEX=NO"), nullptr};
  writeTables(file, "GPKG", rows, othersEPSG, options);
}

// Another program's SQL on the file.
void executed(const fs::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  const int done = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  EXPECT_EQ(done, SQLITE_OK) << sql << ": " << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

enum class TableChange {
  ownValue, ownRowAdded, ownRowDeleted, ownColumnAdded, ownSystemEdited, ownColumnTitled,
  otherValue, otherRowAdded, otherDropped, tableAdded, othersSystemEdited, vacuumed, titlesAdded, othersColumnTitled,
  countCached
};

std::ostream& operator<<(std::ostream& os, TableChange c) {
  const char* names[] = {"own value",          "own row added",        "own row deleted",
                         "own column added",   "own system edited",    "own column titled",
                         "other's value",      "other's row added",    "other dropped",
                         "a table added",      "others' system edited", "vacuumed",
                         "an empty gpkg_data_columns added", "other's column titled", "its cached count edited"};
  return os << names[static_cast<int>(c)];
}

// A view may compute far more bytes than its file holds (a text of 20 MB a
// row in a file of kilobytes): its identity is then the whole file, taken
// without reading those rows, while a table and a small view of the same
// file keep identities of their own.
TEST(SourceIdentityTest, AViewComputingMoreThanItsFileHoldsIsTheWholeFile) {
  TempDir dir;
  const fs::path file = dir / "views.gpkg";
  writeGeoPackage(file, {3}, 4326);
  executed(file,
           "CREATE VIEW long AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 40) "
           "SELECT x AS fid, printf('%.*c', 20000000, 'x') AS t FROM c; "
           "CREATE VIEW small AS SELECT fid, v FROM t0");
  const auto computed = SourceIdentity::take(file, {}, std::string("long"));
  ASSERT_TRUE(computed);
  EXPECT_EQ(computed->table(file), std::nullopt);
  ASSERT_EQ(computed->members.size(), 1u);
  EXPECT_EQ(computed->members[0].bytes, fs::file_size(file));
  for (const std::string own : {"t0", "small"}) {
    const auto identity = SourceIdentity::take(file, {}, own);
    ASSERT_TRUE(identity) << own;
    EXPECT_EQ(identity->table(file), own);
  }
}

// A GeoPackage layer is its own table: any change of its rows, schema or
// coordinate system is a change of the layer, and nothing done to the
// file's other tables (edited, dropped, one added, the file rewritten whole
// by VACUUM) is, whichever table it was read from, named or as the file's
// only one.
KESTROW_PROPERTY(SourceIdentityProperty, AGeoPackageLayerIsItsOwnTable, 40, ()) {
  const auto rows = *rc::gen::container<std::vector<int>>(*rc::gen::inRange(1, 4), rc::gen::inRange(1, 30));
  const auto change = *rc::gen::element(TableChange::ownValue, TableChange::ownRowAdded, TableChange::ownRowDeleted,
                                        TableChange::ownColumnAdded, TableChange::ownSystemEdited,
                                        TableChange::otherValue, TableChange::otherRowAdded, TableChange::otherDropped,
                                        TableChange::tableAdded, TableChange::othersSystemEdited,
                                        TableChange::vacuumed, TableChange::ownColumnTitled, TableChange::titlesAdded,
                                        TableChange::othersColumnTitled, TableChange::countCached);
  const bool own = change <= TableChange::ownColumnTitled;
  const bool needsOther = change == TableChange::otherValue || change == TableChange::otherRowAdded ||
                          change == TableChange::otherDropped || change == TableChange::othersColumnTitled;
  RC_PRE(!needsOther || rows.size() >= 2);
  const int othersEPSG = *rc::gen::element(4326, 3857, 28992);
  // Another table's system, edited, must not be the layer's.
  RC_PRE(change != TableChange::othersSystemEdited || (rows.size() >= 2 && othersEPSG != 28992));
  const std::size_t read = *rc::gen::inRange<std::size_t>(0, rows.size());
  const std::size_t other = (read + 1) % rows.size();
  TempDir dir;
  const fs::path file = dir / "tables.gpkg";
  writeGeoPackage(file, rows, othersEPSG);
  const std::string table = "t" + std::to_string(read);
  const std::optional<std::string> name =
      rows.size() == 1 && *rc::gen::arbitrary<bool>() ? std::nullopt : std::optional(table);
  const auto layer = DataSource::loadVector(file, name);
  RC_ASSERT(layer->identity != nullptr);
  RC_ASSERT(!SourceIdentity::changed(*layer));
  const std::string o = "t" + std::to_string(other);
  const int ownSRS = read == 0 ? 28992 : othersEPSG;
  switch (change) {
    case TableChange::ownValue: executed(file, "UPDATE " + table + " SET v = v + 1 WHERE fid = 1"); break;
    case TableChange::ownRowAdded: executed(file, "INSERT INTO " + table + " (v) VALUES (7)"); break;
    case TableChange::ownRowDeleted: executed(file, "DELETE FROM " + table + " WHERE fid = 1"); break;
    case TableChange::ownColumnAdded: executed(file, "ALTER TABLE " + table + " ADD COLUMN w TEXT"); break;
    case TableChange::ownSystemEdited:
      executed(file, "UPDATE gpkg_spatial_ref_sys SET description = 'edited' WHERE srs_id = " + std::to_string(ownSRS));
      break;
    case TableChange::otherValue: executed(file, "UPDATE " + o + " SET v = v * 1000"); break;
    case TableChange::otherRowAdded: executed(file, "INSERT INTO " + o + " (v) VALUES (7)"); break;
    case TableChange::otherDropped:
      executed(file, "DROP TABLE " + o + "; DELETE FROM gpkg_geometry_columns WHERE table_name = '" + o +
                         "'; DELETE FROM gpkg_contents WHERE table_name = '" + o + "'");
      break;
    case TableChange::tableAdded: executed(file, "CREATE TABLE notes (a TEXT); INSERT INTO notes VALUES ('x')"); break;
    case TableChange::othersSystemEdited:
      executed(file, "UPDATE gpkg_spatial_ref_sys SET description = 'edited' WHERE srs_id = " +
                         std::to_string(read == 0 ? othersEPSG : 28992));
      break;
    case TableChange::vacuumed: executed(file, "UPDATE " + o + " SET v = v; VACUUM"); break;
    case TableChange::ownColumnTitled:
    case TableChange::titlesAdded:
    case TableChange::othersColumnTitled: {
      // The standard table of column titles, which the file need not hold.
      std::string sql = "CREATE TABLE gpkg_data_columns (table_name TEXT NOT NULL, column_name TEXT NOT NULL, name TEXT, "
                        "title TEXT, description TEXT, mime_type TEXT, constraint_name TEXT)";
      if (change != TableChange::titlesAdded)
        sql += "; INSERT INTO gpkg_data_columns (table_name, column_name, title) VALUES ('" +
               (change == TableChange::ownColumnTitled ? table : o) + "', 'v', 'Value')";
      executed(file, sql);
      break;
    }
    case TableChange::countCached:
      executed(file, "UPDATE gpkg_ogr_contents SET feature_count = feature_count + 5 WHERE table_name = '" + table + "'");
      break;
  }
  const auto said = SourceIdentity::changed(*layer);
  RC_ASSERT(said.has_value() == own);
  if (said)
    RC_ASSERT(said->id() == std::optional<std::string>("datakit.sourceidentity.has_changed_since_it_was_added.4b7e2c"));
  // Read again, the layer's table gives the identity it was added with.
  const auto again = DataSource::loadVector(file, name);
  RC_ASSERT(again->identity != nullptr);
  RC_ASSERT(layer->identity->sameBytes(*again->identity) == !own);
}

std::string bytesOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// What another program does to a raster's file between two asks of one
// command: nothing, its values written anew, its time moved, the file
// deleted, or put back as it was added.
enum class RasterEvent { none, rewritten, touched, deleted, putBack };
// What a part of the command asks: the drawer, the texts that say why.
enum class RasterAsk { image, undrawn, said, state };

// Within one command (`Layer::CheckOnce`) the drawer and every text take
// one answer however the file moves between their asks: no picture beside
// a reason, no picture left out without one; after the command, the next
// check says what the file holds then.
KESTROW_PROPERTY(SourceIdentityProperty, WithinACommandTheDrawerAndEveryTextTakeOneAnswer, 40, ()) {
  const auto before = *rc::gen::element(RasterEvent::none, RasterEvent::rewritten, RasterEvent::touched,
                                        RasterEvent::deleted);
  const auto steps = *rc::gen::container<std::vector<std::pair<RasterEvent, RasterAsk>>>(
      rc::gen::pair(rc::gen::element(RasterEvent::none, RasterEvent::rewritten, RasterEvent::touched,
                                     RasterEvent::deleted, RasterEvent::putBack),
                    rc::gen::element(RasterAsk::image, RasterAsk::undrawn, RasterAsk::said, RasterAsk::state)));
  TempDir dir;
  const fs::path tif = dir / "elev.tif";
  testing::RasterSpec spec;
  testing::writeTiff(tif, spec, [](int, int c, int r) { return 1 + 4 * r + c; });
  const std::string kept = bytesOf(tif);
  const auto layer = DataSource::loadRaster(tif, std::nullopt, "viridis");
  RC_ASSERT(layer->drawableImage() != nullptr);
  // Each write moves the file's time by a second of its own, as writes in
  // one tick of the file clock look alike.
  int moves = 0;
  const auto happen = [&](RasterEvent e) {
    std::error_code ec;
    if (e == RasterEvent::none) return;
    if (e == RasterEvent::deleted) {
      fs::remove(tif, ec);
      return;
    }
    if (e == RasterEvent::rewritten) testing::writeTiff(tif, spec, [&](int, int c, int r) { return 1000 * (moves + 1) + 4 * r + c; });
    if (e == RasterEvent::putBack) testing::writeFile(tif, kept);
    if (!fs::exists(tif)) return;
    fs::last_write_time(tif, fs::file_time_type(std::chrono::seconds(1700000000 + ++moves)), ec);
  };
  happen(before);
  {
    const Layer::CheckOnce command;
    const std::optional<toolkit::LocalizedText> first = layer->sourceSaid();
    const std::string state = layer->sourceState();
    for (const auto& [event, ask] : steps) {
      happen(event);
      switch (ask) {
        case RasterAsk::image: RC_ASSERT((layer->drawableImage() == nullptr) == first.has_value()); break;
        case RasterAsk::undrawn: RC_ASSERT(layer->undrawnBecause().has_value() == first.has_value()); break;
        case RasterAsk::said:
          RC_ASSERT(layer->sourceSaid().has_value() == first.has_value());
          if (first) RC_ASSERT(layer->sourceSaid()->text() == first->text());
          break;
        case RasterAsk::state: RC_ASSERT(layer->sourceState() == state); break;
      }
    }
  }
  std::error_code ec;
  const bool asAdded = fs::exists(tif, ec) && bytesOf(tif) == kept;
  RC_ASSERT(layer->sourceSaid().has_value() == !asAdded);
  RC_ASSERT((layer->drawableImage() != nullptr) == asAdded);
  RC_ASSERT(layer->undrawnBecause().has_value() == !asAdded);
}

// The moment the kernel last changed `file` (written, or its times set).
std::chrono::system_clock::time_point changedAt(const fs::path& file) {
  struct ::stat st {};
  EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
  return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(st.st_ctim.tv_sec) + std::chrono::nanoseconds(st.st_ctim.tv_nsec)));
}

// What another program does to a layer's file after a look at it.
enum class AfterTheLook { nothing, rewrittenAtItsSize, appendedTo };

// A CSV's file dated anywhere from days back to days ahead of the clock, on
// a file system that keeps times finely or to a tick in which a write
// leaves its times as they were (its clock here standing from the file's
// last change, the look within that tick), looked at any moment after its
// last change: no write after the look goes unsaid by the next check, and a
// file that stands still is, once its change time is old enough, hashed by
// one check more at most, however far ahead its modification time stands.
KESTROW_PROPERTY(SourceIdentityProperty, NoLookHidesAWriteAndAStillFileSettlesByItsChangeTime, 40, ()) {
  // Over the whole of each range at every size of the search.
  const auto anyOf = [](int from, int to) { return rc::gen::resize(100, rc::gen::inRange(from, to)); };
  const int datedHours = *anyOf(-72, 73);
  const bool coarse = *rc::gen::arbitrary<bool>();
  const int lookedAfterMs = *anyOf(0, coarse ? 2000 : 8000);
  const int checkedAfterMs = *anyOf(0, 8000);
  const auto after =
      *rc::gen::element(AfterTheLook::nothing, AfterTheLook::rewrittenAtItsSize, AfterTheLook::appendedTo);
  TempDir dir;
  const fs::path csv = dir / "p.csv";
  testing::writeFile(csv, kPoints);
  const auto layer = CSVImport::load(csv, "x", "y", std::nullopt, std::nullopt);
  RC_ASSERT(layer->identity != nullptr);
  fs::last_write_time(csv, fs::file_time_type::clock::now() + std::chrono::hours(datedHours));
  const auto changed = changedAt(csv);
  SourceIdentity::ClockForTests clock;
  if (coarse) clock.standsFrom(changed);
  clock.at(changed + std::chrono::milliseconds(lookedAfterMs));
  RC_ASSERT(layer->sourceState().empty());
  if (after == AfterTheLook::rewrittenAtItsSize) {
    std::fstream io(csv, std::ios::in | std::ios::out | std::ios::binary);
    io.seekp(static_cast<std::streamoff>(kPoints.find("10")));
    io.put('9');
  } else if (after == AfterTheLook::appendedTo) {
    std::ofstream(csv, std::ios::binary | std::ios::app) << "3,3,30\n";
  }
  clock.at(changed + std::chrono::milliseconds(lookedAfterMs + checkedAfterMs));
  RC_ASSERT(layer->sourceState().empty() == (after == AfterTheLook::nothing));
  if (after != AfterTheLook::nothing) return;
  clock.at(changed + SourceIdentity::settledAfter + std::chrono::milliseconds(1 + lookedAfterMs + checkedAfterMs));
  RC_ASSERT(layer->sourceState().empty());
  const std::uint64_t hashed = SourceIdentity::bytesHashed();
  RC_ASSERT(layer->sourceState().empty());
  RC_ASSERT(layer->sourceState().empty());
  RC_ASSERT(SourceIdentity::bytesHashed() == hashed);
}

// A file geodatabase of such tables, all in EPSG:28992, written by GDAL's
// own driver: its tables are files numbered in the order they were made,
// listed in its catalogue.
void writeFileGeodatabase(const fs::path& gdb, const std::vector<int>& rows) {
  writeTables(gdb, "OpenFileGDB", rows, 28992, nullptr);
}

enum class GeodatabaseChange { ownValue, ownRowAdded, ownRowDeleted, tableAdded, otherValue, otherRowAdded };

std::ostream& operator<<(std::ostream& os, GeodatabaseChange c) {
  const char* names[] = {"own value", "own row added", "own row deleted", "a table added", "other's value",
                         "other's row added"};
  return os << names[static_cast<int>(c)];
}

// Another program's edit of the geodatabase through GDAL: of the table
// `table`'s first row, a row like it added, or a table added.
void editedGeodatabase(const fs::path& gdb, const std::string& table, GeodatabaseChange change) {
  GDALDatasetH ds = GDALOpenEx(gdb.c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr);
  ASSERT_NE(ds, nullptr);
  if (change == GeodatabaseChange::tableAdded) {
    ASSERT_NE(GDALDatasetCreateLayer(ds, "added", nullptr, wkbNone, nullptr), nullptr);
  } else {
    OGRLayerH layer = GDALDatasetGetLayerByName(ds, table.c_str());
    ASSERT_NE(layer, nullptr);
    OGR_L_ResetReading(layer);
    OGRFeatureH first = OGR_L_GetNextFeature(layer);
    ASSERT_NE(first, nullptr);
    if (change == GeodatabaseChange::ownRowDeleted) {
      ASSERT_EQ(OGR_L_DeleteFeature(layer, OGR_F_GetFID(first)), OGRERR_NONE);
    } else if (change == GeodatabaseChange::ownValue || change == GeodatabaseChange::otherValue) {
      OGR_F_SetFieldDouble(first, 0, OGR_F_GetFieldAsDouble(first, 0) * 1000 + 1);
      ASSERT_EQ(OGR_L_SetFeature(layer, first), OGRERR_NONE);
    } else {
      // At a place of the table's own, so that its extent stays.
      OGR_F_SetFID(first, OGRNullFID);
      ASSERT_EQ(OGR_L_CreateFeature(layer, first), OGRERR_NONE);
    }
    OGR_F_Destroy(first);
  }
  GDALClose(ds);
}

// A file geodatabase's layer is its own table: a change of its rows is a
// change of the layer, and so is one of the catalogue every layer is found
// through (a table added); another table's rows edited or added are not.
KESTROW_PROPERTY(SourceIdentityProperty, AFileGeodatabaseLayerIsItsOwnTable, 20, ()) {
  const auto rows = *rc::gen::container<std::vector<int>>(*rc::gen::inRange(2, 4), rc::gen::inRange(1, 30));
  const auto change = *rc::gen::element(GeodatabaseChange::ownValue, GeodatabaseChange::ownRowAdded,
                                        GeodatabaseChange::ownRowDeleted, GeodatabaseChange::tableAdded,
                                        GeodatabaseChange::otherValue, GeodatabaseChange::otherRowAdded);
  const bool said = change == GeodatabaseChange::ownValue || change == GeodatabaseChange::ownRowAdded ||
                    change == GeodatabaseChange::ownRowDeleted || change == GeodatabaseChange::tableAdded;
  const std::size_t read = *rc::gen::inRange<std::size_t>(0, rows.size());
  const std::size_t other = (read + 1 + *rc::gen::inRange<std::size_t>(0, rows.size() - 1)) % rows.size();
  RC_PRE(other != read);
  TempDir dir;
  const fs::path gdb = dir / "x.gdb";
  writeFileGeodatabase(gdb, rows);
  const std::string table = "t" + std::to_string(read);
  const auto layer = DataSource::loadVector(gdb, table);
  RC_ASSERT(layer->identity != nullptr);
  RC_ASSERT(!SourceIdentity::changed(*layer));
  // Its own table's files and the catalogue's, never every file of the
  // geodatabase.
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(gdb)) files += entry.is_regular_file();
  RC_ASSERT(layer->identity->members.size() < files);
  const bool own = said && change != GeodatabaseChange::tableAdded;
  editedGeodatabase(gdb, own ? table : "t" + std::to_string(other), change);
  const auto now = SourceIdentity::changed(*layer);
  RC_ASSERT(now.has_value() == said);
  // Read again, the layer's table gives the identity it was added with.
  const auto again = DataSource::loadVector(gdb, table);
  RC_ASSERT(again->identity != nullptr);
  RC_ASSERT(layer->identity->sameBytes(*again->identity) == !said);
}

}  // namespace
}  // namespace kestrow::data
