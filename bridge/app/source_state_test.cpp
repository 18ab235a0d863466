// What a state reply costs and says of the layers' files, through kestrow_call
// in this process: it hashes no file that stood still since it was hashed
// (at the add, a reopen or a read for another display system), however the
// folder around it moved, and still finds every real change, a GeoPackage's
// rows committed to its write-ahead log by a program that keeps it open
// among them; and what a CSV add opens of its table.
#include <dirent.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "app/bridge.h"
#include "app/testing_app.h"
#include "bytes_read.h"
#include "data/source_identity.h"
#include "data/source_text.h"
#include "data/testing_data.h"
#include "data/testing_raster.h"
#include "toolkit/folder_names.h"

// The listings this program makes of one folder, and the files it opens in
// it, by anyone (the standard library, GDAL): each is counted on its way to
// the C library's own.
namespace {
// Constant-initialised: the C library's calls may come before any
// constructor of this program has run.
std::mutex watchLock;
std::string watchedFolder;
std::atomic<std::uint64_t> watchedListings{0}, watchedFilesOpened{0};

// `where` names the entry opened: the folder listed, or the file opened in it.
void countIfWatched(const std::function<std::filesystem::path()>& where, std::atomic<std::uint64_t>& count) {
  const std::lock_guard guard(watchLock);
  if (watchedFolder.empty()) return;
  std::error_code ec;
  if (std::filesystem::equivalent(where(), std::filesystem::path(watchedFolder), ec) && !ec) ++count;
}

template <class Open>
FILE* openedFile(const char* name, const char* mode, const char* symbol) {
  static const auto next = reinterpret_cast<Open>(dlsym(RTLD_NEXT, symbol));
  if (name) countIfWatched([name] { return std::filesystem::path(name).parent_path(); }, watchedFilesOpened);
  return next(name, mode);
}
}  // namespace

extern "C" FILE* fopen(const char* name, const char* mode) {
  return openedFile<FILE* (*)(const char*, const char*)>(name, mode, "fopen");
}

extern "C" FILE* fopen64(const char* name, const char* mode) {
  return openedFile<FILE* (*)(const char*, const char*)>(name, mode, "fopen64");
}

extern "C" DIR* fdopendir(int fd) {
  static const auto next = reinterpret_cast<DIR* (*)(int)>(dlsym(RTLD_NEXT, "fdopendir"));
  countIfWatched([fd] { return std::filesystem::path("/proc/self/fd/" + std::to_string(fd)); }, watchedListings);
  return next(fd);
}

extern "C" DIR* opendir(const char* name) {
  static const auto next = reinterpret_cast<DIR* (*)(const char*)>(dlsym(RTLD_NEXT, "opendir"));
  countIfWatched([name] { return std::filesystem::path(name); }, watchedListings);
  return next(name);
}

namespace kestrow::app {
namespace {

// The listings of `folder`, and the files opened in it, while it is held.
class ListingsOf {
 public:
  explicit ListingsOf(const std::filesystem::path& folder) {
    const std::lock_guard guard(watchLock);
    watchedFolder = folder.string();
    watchedListings = 0;
    watchedFilesOpened = 0;
  }
  ~ListingsOf() {
    const std::lock_guard guard(watchLock);
    watchedFolder.clear();
  }
  ListingsOf(const ListingsOf&) = delete;
  ListingsOf& operator=(const ListingsOf&) = delete;
  std::uint64_t count() const { return watchedListings.load(); }
  std::uint64_t filesOpened() const { return watchedFilesOpened.load(); }
};

namespace fs = std::filesystem;
using toolkit::Json;

const fs::path kMeuse = KESTROW_SOURCE_DIR "/examples/data/meuse.csv";

Json send(const Json& request) { return Json::parse(testing::call(request.dump())); }

// Each layer's drawing key in a state reply, by the layer's name.
std::map<std::string, std::string> keys(const Json& state) {
  std::map<std::string, std::string> out;
  for (const Json& l : state.value("layers", Json::array())) out[l.value("name", "")] = l.value("key", "");
  return out;
}

std::string idOf(const Json& state, const std::string& name) {
  for (const Json& l : state.value("layers", Json::array()))
    if (l.value("name", "") == name) return l.value("id", "");
  ADD_FAILURE() << "no layer " << name;
  return {};
}

// The bytes the state reply hashed to tell its layers' files, and its keys.
struct Replied {
  std::uint64_t hashed;
  std::map<std::string, std::string> keys;
};
Replied stateReply() {
  const std::uint64_t before = data::SourceIdentity::bytesHashed();
  const Json state = send({{"op", "state"}});
  return {data::SourceIdentity::bytesHashed() - before, keys(state)};
}

void mustRun(const std::vector<std::string>& argv) {
  const data::testing::ProgramOutput out = data::testing::runProgram(argv);
  ASSERT_EQ(out.exitCode, 0) << argv[0] << ": " << out.out;
}

// meuse's points as `to`, of GDAL's format `format`, with no spatial index:
// its triggers call SQL functions a plain SQLite connection lacks.
void pointsAs(const std::string& format, const fs::path& to) {
  std::vector<std::string> argv{"/usr/bin/ogr2ogr", "-q", "-f", format, "-a_srs", "EPSG:28992",
                                "-oo", "X_POSSIBLE_NAMES=x", "-oo", "Y_POSSIBLE_NAMES=y", "-oo", "AUTODETECT_TYPE=YES",
                                "-nln", to.stem().string()};
  if (format == "GPKG") argv.insert(argv.end(), {"-lco", "SPATIAL_INDEX=NO"});
  argv.insert(argv.end(), {to.string(), kMeuse.string()});
  mustRun(argv);
}

void sql(sqlite3* db, const std::string& statement) {
  char* error = nullptr;
  ASSERT_EQ(sqlite3_exec(db, statement.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
  sqlite3_free(error);
}

std::string bytesOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Until every file written so far is older than a look can be trusted by:
// a look taken sooner may not tell a write in the same tick from no write.
void settled() { std::this_thread::sleep_for(data::SourceIdentity::settledAfter + std::chrono::milliseconds(200)); }

// Each layer's files' bytes, as the identity of its source hashes them.
std::uint64_t heldBytes(const fs::path& file, const std::optional<std::string>& table) {
  // Held by name: a range over a member of the temporary would outlive it.
  const std::optional<data::SourceIdentity> taken =
      data::SourceIdentity::take(file, data::SourceIdentity::kindOf(file), table);
  EXPECT_TRUE(taken) << file;
  std::uint64_t held = 0;
  if (taken)
    for (const auto& m : taken->members) held += m.bytes;
  return held;
}

// One byte of a number in `file` past `from` changed in place: its size kept.
void digitEdited(const fs::path& file, std::size_t from) {
  std::fstream io(file, std::ios::in | std::ios::out | std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(io)), std::istreambuf_iterator<char>());
  const std::size_t at = bytes.find_first_of("0123456789", from);
  ASSERT_NE(at, std::string::npos);
  io.seekp(static_cast<std::streamoff>(at));
  io.put(bytes[at] == '9' ? '8' : static_cast<char>(bytes[at] + 1));
}

// A 28992 grid whose cells hold `scale` × (10 × row + column).
void gridAt(const fs::path& tif, double scale = 1) {
  data::testing::RasterSpec spec;
  spec.epsg = 28992;
  spec.originX = 179000;
  spec.originY = 333000;
  data::testing::writeTiff(tif, spec, [scale](int, int c, int r) { return scale * (10 * r + c); });
}

class SourceStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kestrow-source-state-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    testing::useTestHome(folder_);
    send({{"op", "new_project"}});
  }
  void TearDown() override {
    send({{"op", "new_project"}});
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  void add(const fs::path& file) {
    const Json added = send({{"op", "add_data"}, {"paths", Json::array({file.string()})}});
    ASSERT_TRUE(added.value("ok", false)) << added.dump().substr(0, 800);
    for (const Json& entry : added.value("plan", Json::array())) {
      if (entry.contains("layers")) send({{"op", "add_items"}, {"path", entry["path"]}, {"chosen", {0}}});
    }
    if (file.extension() == ".csv") {
      const Json r = send({{"op", "add_csv"}, {"path", file.string()}, {"x", "x"}, {"y", "y"}, {"crs", "EPSG:28992"}});
      ASSERT_TRUE(r.value("ok", false)) << r.dump().substr(0, 800);
    }
    send({{"op", "add_done"}});
  }

  // meuse's points as data/pts.csv and as the table of data/tab.gpkg.
  struct PointsAndTable {
    fs::path data, csv, gpkg;
  };
  PointsAndTable pointsAndTable() {
    const fs::path data = folder_ / "data";
    fs::create_directories(data);
    PointsAndTable out{data, data / "pts.csv", data / "tab.gpkg"};
    fs::copy_file(kMeuse, out.csv);
    pointsAs("GPKG", out.gpkg);
    return out;
  }

  // A folder of that many small tables added whole to a new project; the
  // looks at files of the identity its chosen tables' add made.
  std::uint64_t addFolderOfTables(const fs::path& folder, int tables) {
    fs::create_directories(folder);
    for (int i = 0; i < tables; ++i)
      data::testing::writeFile(folder / ("t" + std::to_string(i) + ".csv"), "k,v\n" + std::to_string(i) + ",1.5\n");
    send({{"op", "new_project"}});
    const Json planned = send({{"op", "add_data"}, {"paths", Json::array({folder.string()})}});
    EXPECT_TRUE(planned.value("ok", false)) << planned.dump().substr(0, 800);
    Json chosen = Json::array();
    for (int i = 0; i < tables; ++i) chosen.push_back(i);
    const std::uint64_t before = data::SourceIdentity::filesLooked();
    send({{"op", "add_items"}, {"path", folder.string()}, {"chosen", chosen}});
    send({{"op", "add_done"}});
    return data::SourceIdentity::filesLooked() - before;
  }

  fs::path folder_;
};

// A state reply hashes only a file whose own size, times or place moved
// since it was hashed: not every layer's files again on the first reply
// after an add, a reopen or a read for another display system, nor every
// layer of a folder a file (an .aux.xml) was put into; each real change
// still moves its layer's key.
TEST_F(SourceStateTest, AStateReplyHashesOnlyFilesThatMovedSinceTheyWereHashed) {
  const fs::path data = folder_ / "data";
  fs::create_directories(data);
  const fs::path csv = data / "pts.csv", gpkg = data / "tab.gpkg", shp = data / "shp.shp", tif = data / "grid.tif";
  fs::copy_file(kMeuse, csv);
  pointsAs("GPKG", gpkg);
  pointsAs("ESRI Shapefile", shp);
  gridAt(tif);
  settled();
  // A read hashes the files it reads before it, and again after it to tell
  // a change meanwhile; a CSV's passes over its text (as typed, its NA cells
  // blanked) take its one hash where it stood still: the replies of an add
  // hash nothing more.
  std::uint64_t adding = 0;
  for (const auto& [file, table] : std::vector<std::pair<fs::path, std::optional<std::string>>>{
           {csv, std::nullopt}, {gpkg, "tab"}, {shp, std::nullopt}, {tif, std::nullopt}}) {
    SCOPED_TRACE(file.filename().string());
    const std::uint64_t held = heldBytes(file, table);
    const std::uint64_t before = data::SourceIdentity::bytesHashed();
    ASSERT_NO_FATAL_FAILURE(add(file));
    const std::uint64_t hashed = data::SourceIdentity::bytesHashed() - before;
    if (file != csv) {
      EXPECT_EQ(hashed, 2 * held);
    } else {
      EXPECT_EQ(hashed, held) << "a CSV's passes over its text hash it once";
    }
    adding += hashed;
  }
  const std::vector<std::string> names{"pts", "tab", "shp", "grid"};

  const Replied added = stateReply();
  ASSERT_EQ(added.keys.size(), names.size());
  EXPECT_EQ(added.hashed, 0u) << "after the add";
  EXPECT_EQ(stateReply().hashed, 0u) << "a reply later";

  // Read again for another display system.
  send({{"op", "display_crs"}, {"crs", "EPSG:4326"}});
  const Replied shown = stateReply();
  EXPECT_EQ(shown.hashed, 0u) << "after a read for another system";

  const fs::path bundle = folder_ / "p.kestrow";
  ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
  send({{"op", "new_project"}});
  const std::uint64_t opening = data::SourceIdentity::bytesHashed();
  send({{"op", "open_project"}, {"path", bundle.string()}});
  EXPECT_EQ(data::SourceIdentity::bytesHashed() - opening, adding) << "a reopen reads as the adds did, and no more";
  const Replied reopened = stateReply();
  ASSERT_EQ(reopened.keys.size(), names.size());
  EXPECT_EQ(reopened.hashed, 0u) << "after a reopen";

  // A file no layer reads put into their folder moves the folder alone.
  data::testing::writeFile(data / "tab.gpkg.aux.xml", "<PAMDataset/>\n");
  const Replied beside = stateReply();
  EXPECT_EQ(beside.hashed, 0u) << "after an .aux.xml appeared beside them";
  EXPECT_EQ(beside.keys, reopened.keys);

  // A real change of one member: its key moves, the others' stay, and that
  // file alone is hashed.
  struct Edit {
    std::string layer;
    fs::path file;
    std::size_t from;
  };
  const std::vector<Edit> edits{{"pts", csv, 200}, {"shp", fs::path(shp).replace_extension(".dbf"), 2000}};
  std::map<std::string, std::string> before = beside.keys;
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.file.filename().string());
    digitEdited(e.file, e.from);
    settled();
    const Replied edited = stateReply();
    EXPECT_EQ(edited.hashed, fs::file_size(e.file));
    for (const std::string& name : names) {
      if (name == e.layer) {
        EXPECT_NE(edited.keys.at(name), before.at(name));
      } else {
        EXPECT_EQ(edited.keys.at(name), before.at(name)) << name;
      }
    }
    before = edited.keys;
  }
  // The GeoPackage's table and the raster, edited as other programs do.
  mustRun({"/usr/bin/ogrinfo", "-q", gpkg.string(), "-sql", "UPDATE tab SET zinc = zinc * 1000"});
  gridAt(tif, 1000);
  settled();
  const Replied rewritten = stateReply();
  EXPECT_GT(rewritten.hashed, 0u);
  EXPECT_NE(rewritten.keys.at("tab"), before.at("tab"));
  EXPECT_NE(rewritten.keys.at("grid"), before.at("grid"));
  EXPECT_EQ(stateReply().hashed, 0u) << "a reply after the changes were found";
}

// Identify on a raster and the pictures of a resampled view hashed every
// file of it twice (before the read and after it): a large GeoTIFF read its
// size twice for each click. They ask the layer's check as a state reply
// does: a file that stood still is hashed not at all, one touched (its
// look moved, its bytes kept) once, and a real change is still said.
TEST_F(SourceStateTest, IdentifyAndAViewsPictureHashOnlyFilesThatMovedSinceTheyWereHashed) {
  const fs::path tif = folder_ / "grid.tif";
  gridAt(tif);
  // A file looked at in the tick of its write is hashed again until it
  // settles: the counts below are of files that stood still.
  settled();
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
  ASSERT_NO_FATAL_FAILURE(add(tif));
  const std::string id = idOf(send({{"op", "state"}}), "grid");
  // The view's centre on the first cell.
  const Json view{{"cx", 179050}, {"cy", 332950}, {"upp", 0.1}, {"width", 1000}, {"height", 1000}};
  const Json identify{{"op", "identify"}, {"view", view}, {"at", Json::array({500, 500})}};
  const auto hashedBy = [](const Json& request) {
    const std::uint64_t before = data::SourceIdentity::bytesHashed();
    const Json reply = send(request);
    return std::pair{data::SourceIdentity::bytesHashed() - before, reply};
  };
  const auto [still, found] = hashedBy(identify);
  EXPECT_EQ(still, 0u) << "an identify of a file that stood still";
  EXPECT_EQ(found["inspector"].value("kind", ""), "identify") << found.dump().substr(0, 800);
  EXPECT_EQ(found.value("effects", Json::array()).size(), 0u) << found.dump().substr(0, 800);
  fs::last_write_time(tif, fs::last_write_time(tif) - std::chrono::seconds(5));
  settled();
  EXPECT_EQ(hashedBy(identify).first, fs::file_size(tif)) << "touched: hashed once";
  EXPECT_EQ(hashedBy(identify).first, 0u) << "and not again";

  // A view of another display system: its pictures are warped from the file.
  send({{"op", "display_crs"}, {"crs", "EPSG:3857"}});
  const Json drawn = send({{"op", "layer_draw"}, {"layer", id}});
  const Json& e = drawn["extent"];
  ASSERT_TRUE(e.is_array() && e.size() == 4) << drawn.dump().substr(0, 400);
  const double cx = (e[0].get<double>() + e[2].get<double>()) / 2, cy = (e[1].get<double>() + e[3].get<double>()) / 2;
  const double upp = (e[3].get<double>() - e[1].get<double>()) / 300;
  const Json shown{{"op", "layer_draw"}, {"layer", id},
                   {"view", {{"cx", cx}, {"cy", cy}, {"upp", upp}, {"width", 400}, {"height", 400}}}};
  const auto [picture, viewed] = hashedBy(shown);
  EXPECT_EQ(picture, 0u) << "a view's picture of a file that stood still";
  EXPECT_TRUE(viewed["image"].is_string()) << viewed.dump().substr(0, 400);
  EXPECT_TRUE(viewed.contains("imageBounds")) << viewed.dump().substr(0, 400);

  // A real change is said by either, and draws nothing.
  gridAt(tif, 1000);
  const Json changed = send(shown);
  EXPECT_TRUE(changed["image"].is_null());
  EXPECT_EQ(changed.value("changed", ""), testing::text("datakit.sourceidentity.since_added_nothing_drawn_added.d6c038",
                                                        {{"file", "grid.tif"}, {"layer", "grid"}}));
}

// A raster rewritten by another program is one change: the paint in the
// seconds after the write alerts it, and the paint after the file has
// settled (whose check now keeps its look) does not alert it again.
TEST_F(SourceStateTest, AChangeSeenBeforeItsFileSettledIsAlertedOnce) {
  const fs::path tif = folder_ / "dem.tif";
  gridAt(tif);
  settled();
  ASSERT_NO_FATAL_FAILURE(add(tif));
  const std::string id = idOf(send({{"op", "state"}}), "dem");
  gridAt(tif, 1000);
  const auto alertsOf = [](const Json& reply) {
    std::size_t n = 0;
    for (const Json& e : reply.value("effects", Json::array())) n += e.contains("alert");
    return n;
  };
  const Json first = send({{"op", "layer_draw"}, {"layer", id}});
  EXPECT_TRUE(first["image"].is_null());
  EXPECT_EQ(alertsOf(first), 1u) << first.dump().substr(0, 800);
  settled();
  const Json later = send({{"op", "layer_draw"}, {"layer", id}});
  EXPECT_TRUE(later["image"].is_null());
  EXPECT_FALSE(later.value("changed", "").empty());
  EXPECT_EQ(alertsOf(later), 0u) << later.dump().substr(0, 800);
}

// A GeoPackage edited through its write-ahead log by a program that keeps
// it open (QGIS does): the rows land in "-wal" alone, the file and its folder
// stay as they were, and the key stayed. Our own reads of it leave no file
// beside it to read as a change.
TEST_F(SourceStateTest, AGeoPackageEditedThroughItsWriteAheadLogIsSaidChanged) {
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "new_project"}});
    send({{"op", "set_language"}, {"lang", language}});
    const fs::path data = folder_ / language;
    fs::create_directories(data);
    const fs::path gpkg = data / "src.gpkg";
    pointsAs("GPKG", gpkg);
    {
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(gpkg.c_str(), &db), SQLITE_OK);
      sql(db, "PRAGMA journal_mode=WAL");
      sqlite3_close(db);
    }
    settled();
    const auto besideIt = [&] {
      std::vector<std::string> names;
      for (const auto& e : fs::directory_iterator(data)) names.push_back(e.path().filename().string());
      std::sort(names.begin(), names.end());
      return names;
    };
    const std::vector<std::string> alone{"src.gpkg"};
    ASSERT_EQ(besideIt(), alone);

    ASSERT_NO_FATAL_FAILURE(add(gpkg));
    const std::string id = idOf(send({{"op", "state"}}), "src");
    EXPECT_TRUE(send({{"op", "layer_draw"}, {"layer", id}}).value("changed", "").empty());
    // Read again for another system and back: the content, and so the key, is new.
    send({{"op", "display_crs"}, {"crs", "EPSG:4326"}});
    send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
    EXPECT_TRUE(send({{"op", "layer_draw"}, {"layer", id}}).value("changed", "").empty());
    const Replied read = stateReply();
    EXPECT_EQ(read.hashed, 0u);
    EXPECT_EQ(besideIt(), alone) << "our reads left files beside it";
    const std::string sound = read.keys.at("src");

    // Another program opens it and reads: its -wal and -shm appear, no row moves.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(gpkg.c_str(), &db), SQLITE_OK);
    sql(db, "PRAGMA wal_autocheckpoint=0");
    sql(db, "SELECT COUNT(*) FROM src");
    EXPECT_EQ(stateReply().keys.at("src"), sound);
    const std::string fileBytes = bytesOf(gpkg);

    sql(db, "UPDATE src SET zinc = zinc * 1000");
    ASSERT_EQ(bytesOf(gpkg), fileBytes) << "the rows went into the file itself";
    const std::string changed = stateReply().keys.at("src");
    EXPECT_NE(changed, sound);
    const Json drawn = send({{"op", "layer_draw"}, {"layer", id}});
    EXPECT_EQ(drawn.value("changed", ""), testing::text("datakit.sourceidentity.has_changed_since_it_was_added.4b7e2c",
                                                        {{"file", "src.gpkg"}, {"layer", "src"}}));
    EXPECT_EQ(drawn.value("key", ""), changed);

    // Put back, still through the log: the layer is the file again.
    sql(db, "UPDATE src SET zinc = zinc / 1000");
    EXPECT_EQ(stateReply().keys.at("src"), sound);
    sqlite3_close(db);
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// The latest change time (written, or its times set) of these files and
// folders, as the kernel keeps it.
std::chrono::system_clock::time_point lastChanged(const std::vector<fs::path>& paths) {
  std::chrono::system_clock::time_point latest{};
  for (const fs::path& p : paths) {
    struct ::stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    const std::chrono::system_clock::time_point at(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(st.st_ctim.tv_sec) + std::chrono::nanoseconds(st.st_ctim.tv_nsec)));
    latest = std::max(latest, at);
  }
  return latest;
}

// Files dated hours ahead of the clock (a zip made in a zone ahead keeps
// its local times; a copy keeps a file server's): while their change time
// is within the seconds a write may hide in, every reply hashes them again;
// once it is older, one reply hashes them as they are looked at settled and
// no reply after it does, however far ahead their modification time stands.
TEST_F(SourceStateTest, AFileDatedAheadOfTheClockIsSettledByItsChangeTime) {
  const auto [data, csv, gpkg] = pointsAndTable();
  for (const fs::path& file : {csv, gpkg})
    fs::last_write_time(file, fs::file_time_type::clock::now() + std::chrono::hours(8));
  const auto changed = lastChanged({data, csv, gpkg});
  data::SourceIdentity::ClockForTests clock;
  clock.at(changed + std::chrono::seconds(1));
  const std::uint64_t held = heldBytes(csv, std::nullopt) + heldBytes(gpkg, "tab");
  ASSERT_NO_FATAL_FAILURE(add(csv));
  ASSERT_NO_FATAL_FAILURE(add(gpkg));

  const Replied first = stateReply();
  ASSERT_EQ(first.keys.size(), 2u);
  EXPECT_EQ(first.hashed, held) << "a look within a second of a change was trusted";
  EXPECT_EQ(stateReply().hashed, held) << "a reply later, at the same moment";

  clock.at(changed + data::SourceIdentity::settledAfter + std::chrono::seconds(1));
  EXPECT_EQ(stateReply().hashed, held) << "looked at settled, hashed once more";
  EXPECT_EQ(stateReply().hashed, 0u) << "settled, though dated hours ahead";
  EXPECT_EQ(stateReply().hashed, 0u) << "and at every reply after";
  EXPECT_EQ(stateReply().keys, first.keys);
}

// A file dated past 2262 (a year typed wrong, a clock run wild) or before
// 1970, with a fraction of a second: `fs::last_write_time` refuses a time
// past 2262, so such a file had no identity and an edit of it was never
// said. Each is hashed once, as any file is, no change is said of either,
// and an edit of the one dated 2300 is said by its drawing.
TEST_F(SourceStateTest, AFileDatedPast2262OrBefore1970IsLookedAtAsAnyOther) {
  const auto [data, csv, gpkg] = pointsAndTable();
  const auto dated = [](const fs::path& file, std::chrono::sys_days day, long nanoseconds) {
    const auto seconds = static_cast<::time_t>(day.time_since_epoch() / std::chrono::seconds(1));
    const struct ::timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
  };
  using std::chrono::January;
  const std::chrono::sys_days late = std::chrono::year(2300) / January / 1;
  dated(csv, late, 250'000'000);
  dated(gpkg, std::chrono::year(1960) / January / 1, 500'000'000);
  const auto changed = lastChanged({data, csv, gpkg});
  data::SourceIdentity::ClockForTests clock;
  clock.at(changed + data::SourceIdentity::settledAfter + std::chrono::seconds(1));
  EXPECT_EQ(heldBytes(csv, std::nullopt), fs::file_size(csv)) << "the file dated 2300 has no identity";
  EXPECT_GT(heldBytes(gpkg, "tab"), 0u);
  ASSERT_NO_FATAL_FAILURE(add(csv));
  ASSERT_NO_FATAL_FAILURE(add(gpkg));
  const Replied first = stateReply();
  ASSERT_EQ(first.keys.size(), 2u);
  EXPECT_EQ(first.hashed, 0u) << "settled files, hashed by their adds";
  EXPECT_EQ(stateReply().hashed, 0u);
  const Json state = send({{"op", "state"}});
  for (const char* layer : {"pts", "tab"}) {
    const Json drawn = send({{"op", "layer_draw"}, {"layer", idOf(state, layer)}});
    EXPECT_FALSE(drawn.contains("changed")) << layer << ": " << drawn.value("changed", "");
  }

  digitEdited(csv, 200);
  dated(csv, late, 250'000'000);
  clock.at(lastChanged({csv}) + data::SourceIdentity::settledAfter + std::chrono::seconds(1));
  const Replied edited = stateReply();
  EXPECT_EQ(edited.hashed, fs::file_size(csv)) << "the edited file alone is hashed";
  EXPECT_NE(edited.keys.at("pts"), first.keys.at("pts"));
  EXPECT_EQ(edited.keys.at("tab"), first.keys.at("tab"));
  const Json drawn = send({{"op", "layer_draw"}, {"layer", idOf(state, "pts")}});
  EXPECT_EQ(drawn.value("changed", ""), testing::text("datakit.sourceidentity.has_changed_since_it_was_added.4b7e2c",
                                                      {{"file", "pts.csv"}, {"layer", "pts"}}));
}

// A file written again in the tick of a look at it, on a file system that
// keeps times to a coarse tick (FAT, SMB, NFS: here its clock stands from
// the look on): the write leaves its size and every time as they were, so
// its look is no proof of its bytes. The reply after it says the change,
// and a file that stood still in the meantime is not hashed again.
TEST_F(SourceStateTest, AFileWrittenInTheTickOfALookIsHashedAgainUntilItSettles) {
  const auto [data, csv, gpkg] = pointsAndTable();
  const auto changed = lastChanged({data, csv, gpkg});
  data::SourceIdentity::ClockForTests clock;
  clock.at(changed + data::SourceIdentity::settledAfter + std::chrono::seconds(1));
  ASSERT_NO_FATAL_FAILURE(add(csv));
  ASSERT_NO_FATAL_FAILURE(add(gpkg));
  const Replied settledReply = stateReply();
  EXPECT_EQ(settledReply.hashed, 0u) << "settled files, hashed by the add";

  // The file's clock stands from here: the touch and the write below both
  // read as this moment.
  fs::last_write_time(csv, fs::file_time_type::clock::now());
  const auto tick = lastChanged({csv});
  clock.standsFrom(tick);
  clock.at(tick + std::chrono::seconds(1));
  const Replied looked = stateReply();
  EXPECT_EQ(looked.hashed, fs::file_size(csv)) << "touched: its look moved";
  EXPECT_EQ(looked.keys, settledReply.keys);
  const std::string lookOf = data::SourceIdentity::take(csv, "CSV")->look(csv);
  digitEdited(csv, 200);
  ASSERT_EQ(fs::file_size(csv), fs::file_size(kMeuse));
  ASSERT_EQ(data::SourceIdentity::take(csv, "CSV")->look(csv), lookOf) << "the write moved the file's look";
  const Replied next = stateReply();
  EXPECT_NE(next.keys.at("pts"), looked.keys.at("pts")) << "a write in the tick of the last look was missed";
  EXPECT_EQ(next.keys.at("tab"), looked.keys.at("tab"));
  EXPECT_EQ(next.hashed, fs::file_size(csv)) << "the table that stood still was hashed again";
  const Json drawn = send({{"op", "layer_draw"}, {"layer", idOf(send({{"op", "state"}}), "pts")}});
  EXPECT_EQ(drawn.value("changed", ""), testing::text("datakit.sourceidentity.has_changed_since_it_was_added.4b7e2c",
                                                      {{"file", "pts.csv"}, {"layer", "pts"}}));
}


// Every check of a layer's files (its drawing, the attribute table's alert,
// a save's list of changed files, an export of the table) is the layer's one
// check: it hashes only the files whose own look moved since they were
// hashed, and those once. A shapefile's .dbf touched is hashed, its .shp and
// .shx are not, and the next check hashes nothing.
TEST_F(SourceStateTest, EveryCheckOfALayersFilesHashesOnlyTheFilesThatMoved) {
  const fs::path data = folder_ / "data";
  fs::create_directories(data);
  const fs::path csv = data / "pts.csv", shp = data / "shp.shp";
  fs::copy_file(kMeuse, csv);
  pointsAs("ESRI Shapefile", shp);
  std::vector<fs::path> written{data};
  for (const auto& e : fs::directory_iterator(data)) written.push_back(e.path());
  data::SourceIdentity::ClockForTests clock;
  clock.at(lastChanged(written) + data::SourceIdentity::settledAfter + std::chrono::seconds(1));
  ASSERT_NO_FATAL_FAILURE(add(csv));
  ASSERT_NO_FATAL_FAILURE(add(shp));
  const Json state = send({{"op", "state"}});
  const std::map<std::string, std::string> ids{{"pts", idOf(state, "pts")}, {"shp", idOf(state, "shp")}};
  const fs::path bundle = folder_ / "p.kestrow";
  const std::vector<std::pair<std::string, std::function<Json(const std::string&)>>> checks{
      {"layer_draw", [](const std::string& id) { return Json{{"op", "layer_draw"}, {"layer", id}}; }},
      {"layer_table", [](const std::string& id) { return Json{{"op", "layer_table"}, {"layer", id}}; }},
      {"save_project_as",
       [&](const std::string&) { return Json{{"op", "save_project_as"}, {"path", bundle.string()}}; }},
  };
  const auto hashedBy = [](const Json& request) {
    const std::uint64_t before = data::SourceIdentity::bytesHashed();
    const Json reply = send(request);
    EXPECT_FALSE(reply.contains("error")) << reply.dump().substr(0, 400);
    return data::SourceIdentity::bytesHashed() - before;
  };
  for (const auto& [op, request] : checks) {
    for (const auto& [layer, file] : std::vector<std::pair<std::string, fs::path>>{
             {"shp", fs::path(shp).replace_extension(".dbf")}, {"pts", csv}}) {
      SCOPED_TRACE(op + " of " + file.filename().string());
      // Its look moved, its bytes kept, and settled.
      fs::last_write_time(file, fs::last_write_time(file) - std::chrono::seconds(10));
      clock.at(lastChanged({file}) + data::SourceIdentity::settledAfter + std::chrono::seconds(1));
      EXPECT_EQ(hashedBy(request(ids.at(layer))), fs::file_size(file)) << "the touched file alone, once";
      EXPECT_EQ(hashedBy(request(ids.at(layer))), 0u) << "and not again";
    }
  }
}

// A state reply looked at every layer's files about five times each (the
// source, its folder, its log and each member apart, the source again as
// its own member): the checks of one reply share what a look found, so a
// file is looked at once, and a folder many layers lie in once for all.
TEST_F(SourceStateTest, AStateReplyLooksAtEachFileOnce) {
  const fs::path data = folder_ / "data";
  fs::create_directories(data);
  constexpr int kLayers = 6;
  std::vector<fs::path> files;
  for (int i = 0; i < kLayers; ++i) {
    files.push_back(data / ("pts" + std::to_string(i) + ".csv"));
    fs::copy_file(kMeuse, files.back());
  }
  const fs::path shp = data / "shp.shp";
  pointsAs("ESRI Shapefile", shp);
  std::vector<fs::path> written{data};
  for (const auto& e : fs::directory_iterator(data)) written.push_back(e.path());
  data::SourceIdentity::ClockForTests clock;
  clock.at(lastChanged(written) + data::SourceIdentity::settledAfter + std::chrono::seconds(1));
  for (const fs::path& file : files) ASSERT_NO_FATAL_FAILURE(add(file));
  ASSERT_NO_FATAL_FAILURE(add(shp));
  // Each layer's files as its check names them: a CSV and its log, the
  // shapefile's source, its log and its other members; the folder once.
  std::set<std::string> looked{data.string()};
  for (const fs::path& file : files) looked.insert({file.string(), file.string() + "-wal"});
  looked.insert(shp.string() + "-wal");
  for (const auto& e : fs::directory_iterator(data))
    if (e.path().stem() == "shp") looked.insert(e.path().string());
  std::map<std::string, std::string> keys;
  for (int reply = 0; reply < 2; ++reply) {
    SCOPED_TRACE(reply);
    const std::uint64_t before = data::SourceIdentity::filesLooked();
    const Replied replied = stateReply();
    ASSERT_EQ(replied.keys.size(), files.size() + 1);
    EXPECT_EQ(replied.hashed, 0u);
    EXPECT_LE(data::SourceIdentity::filesLooked() - before, looked.size()) << "each file once";
    keys = replied.keys;
  }
  // A change of one file is still found, and of its layer alone.
  digitEdited(files[2], 200);
  clock.at(lastChanged({files[2]}) + data::SourceIdentity::settledAfter + std::chrono::seconds(1));
  const Replied edited = stateReply();
  EXPECT_EQ(edited.hashed, fs::file_size(files[2]));
  for (const auto& [name, key] : keys) {
    if (name == "pts2") {
      EXPECT_NE(edited.keys.at(name), key);
    } else {
      EXPECT_EQ(edited.keys.at(name), key) << name;
    }
  }
}

// Each table of a CSV folder added took the identity of the whole folder,
// looking at every file of it: an add of a folder's n tables looked at
// files n² times. A table's identity is its own files: the looks of an add
// grow as its tables.
TEST_F(SourceStateTest, AFoldersTablesAddedLookAtTheirOwnFilesAlone) {
  const auto looksToAdd = [&](int tables) {
    const std::uint64_t looks = addFolderOfTables(folder_ / ("tables" + std::to_string(tables)), tables);
    EXPECT_EQ(send({{"op", "state"}})["layers"].size(), static_cast<std::size_t>(tables));
    return looks;
  };
  const std::uint64_t few = looksToAdd(8), many = looksToAdd(32);
  // Four times the tables, at most four times the looks and a little.
  EXPECT_LE(many * 8, few * 32 + few * 8) << few << " looks for 8 tables, " << many << " for 32";
}

// A project of a folder's tables opened reads them one by one, each read
// apart: each looked at every file of the folder again for the folder's
// reading, so the looks grew as the square of the tables. A table's read
// looks at the folder and its own files: they grow as the tables.
TEST_F(SourceStateTest, AFoldersTablesReadOneByOneLookAtTheirOwnFilesAlone) {
  const auto looksToOpen = [&](int tables) {
    addFolderOfTables(folder_ / ("tables" + std::to_string(tables)), tables);
    const fs::path bundle = folder_ / ("p" + std::to_string(tables) + ".kestrow");
    EXPECT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
    const std::uint64_t before = data::SourceText::filesLooked();
    send({{"op", "open_project"}, {"path", bundle.string()}});
    const std::uint64_t looks = data::SourceText::filesLooked() - before;
    const Json layers = send({{"op", "state"}})["layers"];
    EXPECT_EQ(layers.size(), static_cast<std::size_t>(tables));
    return looks;
  };
  const std::uint64_t few = looksToOpen(8), many = looksToOpen(32);
  EXPECT_LE(many * 8, few * 32 + few * 8) << few << " looks for 8 tables, " << many << " for 32";
}

// A display system's change reads every layer again, each read apart: a
// file's read listed the folder beside it several times (for what GDAL opens
// beside it, for its identity), so the names listed grew as the square of a
// folder's files. One command's reads share a folder's listing while the
// folder stands still: the names listed grow as the files.
TEST_F(SourceStateTest, ADisplayChangeListsAFolderOfLayersOnceForItsReads) {
  const auto namesListedToShow = [&](int files) {
    const fs::path folder = folder_ / ("points" + std::to_string(files));
    fs::create_directories(folder);
    Json paths = Json::array();
    for (int i = 0; i < files; ++i) {
      const fs::path file = folder / ("p" + std::to_string(i) + ".geojson");
      data::testing::writeFile(file, R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"v":)" +
                                         std::to_string(i) +
                                         R"(},"geometry":{"type":"Point","coordinates":[5.7,50.9]}}]})");
      paths.push_back(file.string());
    }
    send({{"op", "new_project"}});
    const Json added = send({{"op", "add_data"}, {"paths", paths}});
    EXPECT_TRUE(added.value("ok", false)) << added.dump().substr(0, 800);
    for (const Json& entry : added.value("plan", Json::array()))
      if (entry.contains("layers")) send({{"op", "add_items"}, {"path", entry["path"]}, {"chosen", {0}}});
    send({{"op", "add_done"}});
    EXPECT_EQ(send({{"op", "state"}})["layers"].size(), static_cast<std::size_t>(files));
    // Shown in their own system first: the system of an earlier project may stay.
    send({{"op", "display_crs"}, {"crs", "EPSG:4326"}});
    const std::uint64_t before = toolkit::FolderNames::namesListed();
    const Json shown = send({{"op", "display_crs"}, {"crs", "EPSG:3857"}});
    EXPECT_TRUE(shown.value("ok", false)) << shown.dump().substr(0, 800);
    return toolkit::FolderNames::namesListed() - before;
  };
  const std::uint64_t few = namesListedToShow(8), many = namesListedToShow(32);
  EXPECT_GT(few, 0u);
  // Four times the files, at most four times the names listed and a little.
  EXPECT_LE(many * 8, few * 32 + few * 8) << few << " names listed for 8 files, " << many << " for 32";
}

// A project of a folder's tables opened reads them one by one: each read
// asked whether the folder holds an entry GDAL would block on by a listing
// of its own, so the listings grew as its tables. The open's reads share
// the folder's one listing while it stands still.
TEST_F(SourceStateTest, AFoldersTablesReadOneByOneListTheFolderOnceForAllTheirReads) {
  const auto listingsToOpen = [&](int tables) {
    const fs::path folder = folder_ / ("tables" + std::to_string(tables));
    addFolderOfTables(folder, tables);
    const fs::path bundle = folder_ / ("p" + std::to_string(tables) + ".kestrow");
    EXPECT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
    const ListingsOf listings(folder);
    send({{"op", "open_project"}, {"path", bundle.string()}});
    EXPECT_EQ(send({{"op", "state"}})["layers"].size(), static_cast<std::size_t>(tables));
    return listings.count();
  };
  const std::uint64_t few = listingsToOpen(8), many = listingsToOpen(32);
  EXPECT_GT(few, 0u);
  EXPECT_EQ(many, few) << few << " listings for 8 tables, " << many << " for 32";
}

// A folder's reading decided again after a change (a table put beside the
// others) listed the folder by a listing of its own beside the one the
// command's other looks share. What stays of the listings of its add: the
// command's shared listing at the add and at its end (2), GDAL's own as it
// opens the folder and its tables (4), and the plan's walk of the folder's
// members (1).
TEST_F(SourceStateTest, AFoldersReadingDecidedAgainListsTheFolderAsItsReadsDo) {
  // Times kept by the kernel's coarse clock (ext4, tmpfs), whatever this
  // machine's temporary folder lies on: a listing a tick after the change
  // is then kept for the command's other looks.
  struct CoarseClock {
    toolkit::FolderNames::StampRule was = toolkit::FolderNames::useStampRule(
        [](const fs::path&) { return toolkit::FolderNames::Stamp::coarseClock; });
    ~CoarseClock() { toolkit::FolderNames::useStampRule(was); }
  } const coarse;
  const fs::path folder = folder_ / "tables";
  addFolderOfTables(folder, 4);
  data::testing::writeFile(folder / "t9.csv", "k,v\n9,1.5\n");
  // A tick past the folder's change.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const ListingsOf listings(folder);
  const Json planned = send({{"op", "add_data"}, {"paths", Json::array({folder.string()})}});
  EXPECT_TRUE(planned.value("ok", false)) << planned.dump().substr(0, 800);
  send({{"op", "add_done"}});
  EXPECT_EQ(listings.count(), 7u);
}

// The first node of `tree` (a form's nodes and the items inside them, not a
// pop-up's) that `test` takes.
const Json* nodeWhere(const Json& tree, const std::function<bool(const Json&)>& test) {
  if (tree.is_array()) {
    for (const Json& n : tree)
      if (const Json* found = nodeWhere(n, test)) return found;
    return nullptr;
  }
  if (!tree.is_object()) return nullptr;
  if (test(tree)) return &tree;
  return tree.value("k", "") != "popup" && tree.contains("items") ? nodeWhere(tree["items"], test) : nullptr;
}

// A data tool's read of a folder's table opened the whole folder with GDAL,
// which opens every table of it: the files it opened grew as the folder's
// tables. It opens the table asked for alone.
TEST_F(SourceStateTest, ADataToolReadsAFoldersTableWithoutOpeningTheOthers) {
  const auto filesOpenedToCalculate = [&](int tables) {
    const fs::path folder = folder_ / ("calc" + std::to_string(tables));
    addFolderOfTables(folder, tables);
    Json s = send({{"op", "tool"}, {"tool", "data.calculate"}});
    const auto act = [&](const std::string& id, const Json& value) {
      const Json* node = nodeWhere(s["inspector"]["nodes"], [&](const Json& n) { return n.value("id", "") == id; });
      EXPECT_NE(node, nullptr) << id;
      Json request{{"op", "act"}, {"action", node ? node->value("action", "") : ""}};
      if (!value.is_null()) request["value"] = value;
      s = send(request);
    };
    const Json* input = nodeWhere(s["inspector"]["nodes"], [](const Json& n) { return n.value("k", "") == "popup"; });
    EXPECT_NE(input, nullptr);
    if (!input) return std::uint64_t{0};
    const Json items = (*input)["items"];
    const auto at = std::find(items.begin(), items.end(), Json("t3"));
    EXPECT_NE(at, items.end()) << items.dump();
    s = send({{"op", "act"}, {"action", input->value("action", "")}, {"value", at - items.begin()}});
    act("data:field", "k2");
    act("data:expr", "1");
    act("data:name", "calc" + std::to_string(tables));
    const ListingsOf looks(folder);
    act("run", Json());
    if (s.value("run", false)) s = send({{"op", "panel_run"}});
    const Json* status = nodeWhere(s["inspector"]["nodes"], [](const Json& n) { return n.value("id", "") == "status"; });
    EXPECT_TRUE(status && status->value("style", "") != "red") << (status ? status->dump() : s.dump().substr(0, 800));
    return looks.filesOpened();
  };
  const std::uint64_t few = filesOpenedToCalculate(8), many = filesOpenedToCalculate(32);
  EXPECT_GT(few, 0u);
  EXPECT_EQ(many, few) << few << " files opened in a folder of 8 tables, " << many << " of 32";
}

// A CSV add, its dialog and then its points, asks GDAL what it makes of the
// table as a table (the header it takes, the columns' types) at its first
// reads alone: every later read, the points' coordinate columns among them,
// takes what those found. What stays, opened through the reading:
// - the dialog: the header, the table's types and rows, the rows of the
//   copy without NA cells (where a text column has them), and the cells as
//   written of the columns that stay text (where one does);
// - the add: nothing more, as the file is as its dialog read it (the add
//   inspected it again, opening its rows and cells a second time);
// - the points: the table's, their copy's without NA cells (where a text
//   column of theirs has them), and the number columns' cells as written.
TEST_F(SourceStateTest, ACSVAddAsksWhatGDALMakesOfTheTableAtItsFirstReadsAlone) {
  // Whole eastings, a few of them NA: the column the table types Integer
  // from a copy without those cells, where the points read it as Real.
  std::string withNA = "x,y,v\n";
  for (int i = 0; i < 20; ++i)
    withNA += (i % 7 == 3 ? std::string("NA") : std::to_string(181000 + 10 * i)) + "," + std::to_string(333000 + i) + ",1.5\n";
  const fs::path na = folder_ / "na.csv";
  data::testing::writeFile(na, withNA);
  const fs::path meuse = folder_ / "meuse.csv";
  fs::copy_file(kMeuse, meuse);
  const struct {
    fs::path file;
    std::uint64_t opens;
  } cases[] = {
      // 4 + 3: om's NA cells make a copy, landuse stays text.
      {meuse, 7},
      // 3 + 2: x's NA cells make a copy, no column stays text, and the
      // points read x as Real.
      {na, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.filename().string());
    send({{"op", "new_project"}});
    const std::uint64_t before = data::SourceText::opens();
    ASSERT_NO_FATAL_FAILURE(add(c.file));
    EXPECT_EQ(data::SourceText::opens() - before, c.opens);
  }
}

// A CSV added through its dialog read the whole file ten times over: the
// copy without NA cells read it again at the dialog and at the add to find
// none, GDAL counted the points' rows by a pass of their own, and the number
// columns' cells were read as written to find one GDAL lost, where every row
// held a number. Of a table far larger than anything else the process
// reads, what stays:
// - the dialog: the text prepared for GDAL (its encoding, quotes, header,
//   and whether it holds NA cells), GDAL's typing of the columns, and the
//   pass over the rows the dialog's figures come from;
// - the add: GDAL's typing of the points' columns and its pass over their
//   rows, and the hash of the bytes the layer is.
TEST_F(SourceStateTest, ACSVAddReadsItsFileOncePerPassItNeeds) {
  std::string text = "town,x,y,v\n";
  for (int i = 0; text.size() < (std::size_t{4} << 20); ++i)
    text += "\"Town " + std::to_string(i % 97) + "\"," + std::to_string(178000 + i % 3001) + ".5," +
            std::to_string(329000 + i % 4007) + ".25," + std::to_string(i % 13) + ".5\n";
  const fs::path file = folder_ / "towns.csv";
  data::testing::writeFile(file, text);
  // Settled, as a user's table is: one written in the last seconds has its
  // bytes hashed again after the read, as a write in its tick could hide.
  data::SourceIdentity::ClockForTests clock;
  clock.at(lastChanged({file, folder_}) + data::SourceIdentity::settledAfter + std::chrono::seconds(1));
  // The process reads more than the table: PROJ's database, the
  // catalogues. A small table of the same columns and system added first
  // leaves what stays for the large one its own bytes.
  const fs::path warm = folder_ / "warm.csv";
  data::testing::writeFile(warm, "town,x,y,v\n\"Town 1\",178000.5,329000.25,1.5\n\"Town 2\",178001.5,329001.25,2.5\n");
  ASSERT_TRUE(send({{"op", "add_data"}, {"paths", Json::array({warm.string()})}}).value("ok", false));
  ASSERT_TRUE(send({{"op", "add_csv"}, {"path", warm.string()}, {"x", "x"}, {"y", "y"}, {"crs", "EPSG:28992"}})
                  .value("ok", false));
  send({{"op", "add_done"}});
  const double size = static_cast<double>(text.size());
  const auto timesRead = [size](std::uint64_t from, std::uint64_t to) {
    return static_cast<double>(to - from) / size;
  };
  const std::uint64_t before = kestrow::testing::processBytesRead();
  const Json planned = send({{"op", "add_data"}, {"paths", Json::array({file.string()})}});
  ASSERT_TRUE(planned.value("ok", false)) << planned.dump().substr(0, 800);
  const std::uint64_t asked = kestrow::testing::processBytesRead();
  const Json added = send({{"op", "add_csv"}, {"path", file.string()}, {"x", "x"}, {"y", "y"}, {"crs", "EPSG:28992"}});
  ASSERT_TRUE(added.value("ok", false)) << added.dump().substr(0, 800);
  const std::uint64_t read = kestrow::testing::processBytesRead();
  send({{"op", "add_done"}});
  EXPECT_EQ(std::lround(timesRead(before, asked)), 3) << timesRead(before, asked);
  EXPECT_EQ(std::lround(timesRead(asked, read)), 3) << timesRead(asked, read);
  EXPECT_EQ(send({{"op", "state"}})["layers"].size(), 2u);
}

// The add takes its dialog's look at the file only while the file is as
// the dialog read it: one written again between them is read as it is now.
TEST_F(SourceStateTest, ACSVWrittenAgainBetweenItsDialogAndItsAddIsReadAsItIsNow) {
  const fs::path file = folder_ / "moved.csv";
  data::testing::writeFile(file, "x,y,v\n181000,333000,1\n181100,333100,2\n");
  send({{"op", "new_project"}});
  const Json planned = send({{"op", "add_data"}, {"paths", Json::array({file.string()})}});
  ASSERT_TRUE(planned.value("ok", false)) << planned.dump().substr(0, 800);
  data::testing::writeFile(file, "x,y,v\n181000,333000,1\n181100,333100,2\n181200,333200,3\n");
  const Json added = send({{"op", "add_csv"}, {"path", file.string()}, {"x", "x"}, {"y", "y"}, {"crs", "EPSG:28992"}});
  ASSERT_TRUE(added.value("ok", false)) << added.dump().substr(0, 800);
  send({{"op", "add_done"}});
  const Json table = send({{"op", "layer_table"}, {"layer", idOf(send({{"op", "state"}}), "moved")}});
  EXPECT_EQ(table["table"]["rowCount"], 3) << table.dump().substr(0, 800);
}

}  // namespace
}  // namespace kestrow::app
