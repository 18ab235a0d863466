// The once-only set-up (each case in a fresh process), the open function's
// driver list and network refusal, and the data errors made from GDAL messages.

#include "data/gdal_env.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <chrono>
#include <map>
#include <thread>

#include <cpl_error.h>
#include <gdal.h>
#include <gtest/gtest.h>

#include "data/data_error.h"
#include "data/testing_data.h"

namespace kestrow::data {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

const fs::path kSystemProjDb = "/usr/share/proj/proj.db";

std::map<std::string, std::string> probe(const fs::path& program, const std::vector<std::string>& args = {}) {
  std::vector<std::string> argv{program.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = testing::runProgram(argv);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  std::map<std::string, std::string> out;
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    auto eq = line.find('=');
    if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return out;
}

// A host application's layout: bin/<program> and Resources/ beside bin.
fs::path installProbe(const TempDir& dir) {
  fs::create_directories(dir / "app/bin");
  fs::create_directories(dir / "app/Resources");
  fs::path program = dir / "app/bin/probe";
  fs::copy_file(GDAL_ENV_PROBE_PATH, program);
  return program;
}

void placeProjDb(const fs::path& folder) {
  fs::create_directories(folder);
  fs::copy_file(kSystemProjDb, folder / "proj.db");
}

TEST(GDALEnvSetUpTest, WithoutProjDatabaseGDALKeepsItsOwnLookup) {
  auto r = probe(GDAL_ENV_PROBE_PATH);
  EXPECT_EQ(r["projDataDirectory"], "");
  EXPECT_EQ(r["GDAL_DATA"], "<unset>");
  EXPECT_EQ(r["OGR_ORGANIZE_POLYGONS"], "ONLY_CCW");
  EXPECT_NE(r["drivers"], "0");
  // PROJ's own default lookup still finds its database.
  EXPECT_EQ(r["searchPaths"].find("/app/"), std::string::npos);
}

TEST(GDALEnvSetUpTest, ResourceProjFolderWithoutGdalSiblingSetsOnlyTheSearchPath) {
  TempDir dir;
  auto program = installProbe(dir);
  placeProjDb(dir / "app/Resources/proj");
  auto r = probe(program);
  EXPECT_EQ(r["projDataDirectory"], (dir / "app/Resources/proj").string());
  EXPECT_EQ(r["searchPaths"], (dir / "app/Resources/proj").string());
  EXPECT_EQ(r["GDAL_DATA"], "<unset>");
  EXPECT_EQ(r["OGR_ORGANIZE_POLYGONS"], "ONLY_CCW");
}

TEST(GDALEnvSetUpTest, GdalSiblingBecomesGdalData) {
  TempDir dir;
  auto program = installProbe(dir);
  placeProjDb(dir / "app/Resources/proj");
  fs::create_directories(dir / "app/Resources/gdal");
  auto r = probe(program);
  EXPECT_EQ(r["searchPaths"], (dir / "app/Resources/proj").string());
  EXPECT_EQ(r["GDAL_DATA"], (dir / "app/Resources/gdal").string());
}

TEST(GDALEnvSetUpTest, ResourceFolderWinsOverTheCheckoutAndTheCheckoutServesAlone) {
  TempDir dir;
  auto program = installProbe(dir);
  placeProjDb(dir / "app/Resources/proj");
  const fs::path checkoutProj = dir / "checkout/third_party/install/x86_64/share/proj";
  placeProjDb(checkoutProj);
  auto both = probe(program, {"--checkout", (dir / "checkout").string()});
  EXPECT_EQ(both["searchPaths"], (dir / "app/Resources/proj").string());

  fs::remove(dir / "app/Resources/proj/proj.db");
  auto checkoutOnly = probe(program, {"--checkout", (dir / "checkout").string()});
  EXPECT_EQ(checkoutOnly["searchPaths"], checkoutProj.string());
}

TEST(GDALEnvSetUpTest, ASecondCallDoesNothing) {
  TempDir dir;
  auto program = installProbe(dir);
  placeProjDb(dir / "app/Resources/proj");
  fs::create_directories(dir / "app/Resources/gdal");
  auto r = probe(program, {"--twice"});
  EXPECT_EQ(r["OGR_ORGANIZE_POLYGONS"], "DEFAULT");
  EXPECT_EQ(r["GDAL_DATA"], "/second-call-changed-nothing");
}

// Writes a 2 × 2 byte raster with the named driver.
void writeRaster(const std::string& driver, const fs::path& path) {
  GDALEnv::setUp();
  GDALDriverH d = GDALGetDriverByName(driver.c_str());
  ASSERT_NE(d, nullptr) << driver;
  DatasetHandle ds(GDALCreate(d, path.c_str(), 2, 2, 1, GDT_Byte, nullptr));
  ASSERT_TRUE(ds);
  unsigned char cells[4] = {1, 2, 3, 4};
  ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds.get(), 1), GF_Write, 0, 0, 2, 2, cells, 2, 2, GDT_Byte, 0, 0), CE_None);
}

TEST(GDALEnvOpenTest, OnlyListedDriversOpenFiles) {
  TempDir dir;
  writeRaster("HFA", dir / "cells.img");
  writeRaster("GTiff", dir / "cells.tif");
  EXPECT_FALSE(GDALEnv::open((dir / "cells.img").string(), GDAL_OF_RASTER));
  EXPECT_TRUE(GDALEnv::open((dir / "cells.tif").string(), GDAL_OF_RASTER));
  // GDAL itself can read it: the refusal is the list's.
  DatasetHandle plain(GDALOpenEx((dir / "cells.img").c_str(), GDAL_OF_RASTER, nullptr, nullptr, nullptr));
  EXPECT_TRUE(plain);
}

// A file given alone is read only as a format its name claims; a name kin
// formats share (".json", ".sqlite", ".vrt") claims each of them, and
// another format under it is refused as under any other claiming name.
TEST(GDALEnvOpenTest, AFileIsReadOnlyAsAFormatItsNameClaims) {
  TempDir dir;
  const fs::path gpkg = testing::fixture("columbus.gpkg");
  const auto made = [&](const std::vector<std::string>& args) {
    std::vector<std::string> argv{"/usr/bin/ogr2ogr", "-q"};
    argv.insert(argv.end(), args.begin(), args.end());
    EXPECT_EQ(testing::runProgram(argv).exitCode, 0);
  };
  made({"-f", "GeoJSON", (dir / "geo.json").string(), gpkg.string()});
  made({"-f", "SQLite", (dir / "plain.sqlite").string(), gpkg.string()});
  made({"-f", "SQLite", "-dsco", "SPATIALITE=YES", (dir / "spatial.sqlite").string(), gpkg.string()});
  testing::writeFile(dir / "topo.json",
                     R"({"type":"Topology","objects":{"a":{"type":"GeometryCollection","geometries":)"
                     R"([{"type":"Point","coordinates":[1,2],"properties":{"v":1}}]}},"arcs":[]})");
  testing::writeFile(dir / "esri.json",
                     R"({"geometryType":"esriGeometryPoint","fields":[{"name":"v","type":"esriFieldTypeInteger"}],)"
                     R"("features":[{"attributes":{"v":1},"geometry":{"x":1,"y":2}}]})");
  writeRaster("GTiff", dir / "cells.tif");
  testing::writeFile(dir / "cells.vrt",
                     "<VRTDataset rasterXSize=\"2\" rasterYSize=\"2\"><VRTRasterBand dataType=\"Byte\" band=\"1\">"
                     "<SimpleSource><SourceFilename relativeToVRT=\"1\">cells.tif</SourceFilename>"
                     "<SourceBand>1</SourceBand></SimpleSource></VRTRasterBand></VRTDataset>");
  for (const char* name : {"gpkg.json", "gpkg.sqlite", "gpkg.vrt"}) fs::copy_file(gpkg, dir / name);
  fs::copy_file(dir / "cells.tif", dir / "tif.vrt");
  fs::copy_file(dir / "geo.json", dir / "geo.sqlite");
  // GDAL reads CSV text by its extension alone, under no other.
  testing::writeFile(dir / "table.csv", "\"x\",\"y\",\"soil\"\n1,2,\"clay\"\n4,5,\"sand\"\n");
  for (const char* name : {"fake.json", "csv_as.vrt", "csv_as.sqlite"}) fs::copy_file(dir / "table.csv", dir / name);
  struct Row {
    const char* file;
    unsigned flags;
    bool read;
    // CSV text, which GDAL reads as CSV only when told to.
    bool csv = false;
  };
  const std::vector<Row> rows{
      {"geo.json", GDAL_OF_VECTOR, true},        {"topo.json", GDAL_OF_VECTOR, true},
      {"esri.json", GDAL_OF_VECTOR, true},       {"plain.sqlite", GDAL_OF_VECTOR, true},
      {"spatial.sqlite", GDAL_OF_VECTOR, true},  {"cells.vrt", GDAL_OF_RASTER, true},
      {"gpkg.json", GDAL_OF_VECTOR, false},      {"gpkg.sqlite", GDAL_OF_VECTOR, false},
      {"gpkg.vrt", GDAL_OF_VECTOR, false},       {"tif.vrt", GDAL_OF_RASTER, false},
      {"geo.sqlite", GDAL_OF_VECTOR, false},
      {"fake.json", GDAL_OF_VECTOR, false, true}, {"csv_as.vrt", GDAL_OF_VECTOR, false, true},
      {"csv_as.sqlite", GDAL_OF_VECTOR, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    const fs::path file = dir / row.file;
    // GDAL reads every one of them by its bytes: the refusal is the name's.
    const std::string read = (row.csv ? "CSV:" : "") + file.string();
    DatasetHandle plain(GDALOpenEx(read.c_str(), row.flags, nullptr, nullptr, nullptr));
    EXPECT_TRUE(plain);
    EXPECT_EQ(static_cast<bool>(GDALEnv::open(file.string(), row.flags)), row.read);
    EXPECT_EQ(GDALEnv::otherFormat(file).has_value(), !row.read);
  }
}

// columbus as a shapefile "col" in `dir`, and zipped as "col.zip" beside it.
fs::path columbusShapefile(const TempDir& dir) {
  const fs::path shp = dir / "col.shp";
  EXPECT_EQ(testing::runProgram({"/usr/bin/ogr2ogr", "-q", shp.string(), testing::fixture("columbus.gpkg").string()}).exitCode, 0);
  EXPECT_EQ(testing::runProgram({"/usr/bin/python3", "-c",
                                 "import sys, zipfile\n"
                                 "with zipfile.ZipFile(sys.argv[1] + '/col.zip', 'w') as z:\n"
                                 "    for e in ('shp', 'shx', 'dbf', 'prj'): z.write(sys.argv[1] + '/col.' + e, 'col.' + e)\n",
                                 dir.path().string()})
                .exitCode,
            0);
  return shp;
}

// Narrowed to one allowed driver, or to one member of an archive, the open
// meets the same refusals, and keeps GDAL's word of its failure for our own
// reading while leaving the caller's last error as it was.
TEST(GDALEnvOpenTest, ANarrowedOpenTriesOneDriverOrMemberAndKeepsGDALsWordApart) {
  TempDir dir;
  const fs::path shp = columbusShapefile(dir);
  const std::string zip = (dir / "col.zip").string();
  writeRaster("HFA", dir / "cells.img");
  CPLErrorReset();
  CPLError(CE_Warning, CPLE_AppDefined, "the caller's own");
  std::string said = "stale";
  EXPECT_TRUE(GDALEnv::open(shp.string(), GDAL_OF_VECTOR, {"ESRI Shapefile", "", &said}));
  EXPECT_EQ(said, "");
  EXPECT_FALSE(GDALEnv::open(shp.string(), GDAL_OF_VECTOR, {"GPKG", "", &said}));
  // The shapefile's index cut short: GDAL's word of it is kept apart.
  const fs::path cut = dir / "cut.shp";
  for (const char* e : {".shp", ".shx", ".dbf"}) fs::copy_file(dir / (std::string("col") + e), fs::path(cut).replace_extension(e));
  fs::resize_file(fs::path(cut).replace_extension(".shx"), 60);
  EXPECT_FALSE(GDALEnv::open(cut.string(), GDAL_OF_VECTOR, {"ESRI Shapefile", "", &said}));
  EXPECT_NE(said, "") << "GDAL's word kept";
  EXPECT_STREQ(CPLGetLastErrorMsg(), "the caller's own");
  // A driver GDAL has but the product does not read is never tried.
  EXPECT_FALSE(GDALEnv::open((dir / "cells.img").string(), GDAL_OF_RASTER, {"HFA", "", &said}));
  // A member of the archive, read as its shapefiles are; none outside it.
  EXPECT_TRUE(GDALEnv::open(zip, GDAL_OF_VECTOR, {"ESRI Shapefile", "col.shp", &said}));
  for (const std::string member : {"../col.shp", "/col.shp", "a//col.shp", "./col.shp", "/vsicurl/http://x/col.shp"}) {
    SCOPED_TRACE(member);
    EXPECT_FALSE(GDALEnv::open(zip, GDAL_OF_VECTOR, {"ESRI Shapefile", member, &said}));
  }
  EXPECT_FALSE(GDALEnv::open(zip, GDAL_OF_VECTOR, {"GPKG", "col.shp", &said}));
  EXPECT_FALSE(GDALEnv::open(shp.string(), GDAL_OF_VECTOR, {"ESRI Shapefile", "col.shp", &said})) << "no archive";
  // A virtual path is refused before GDAL sees it: no word of GDAL's.
  EXPECT_FALSE(GDALEnv::open("/vsizip/" + zip + "/col.shp", GDAL_OF_VECTOR, {"ESRI Shapefile", "", &said}));
  EXPECT_EQ(said, "");
  EXPECT_STREQ(CPLGetLastErrorMsg(), "the caller's own");
}

// A member's path is read only where it stays inside its archive, however
// its writer spelled the way out.
TEST(GDALEnvOpenTest, AMembersPathIsReadOnlyWhereItStaysInsideItsArchive) {
  const std::vector<std::pair<std::string, bool>> rows{
      {"x.shp", true},          {"in/x.shp", true},         {"in/deeper/x.shp", true},
      {"..x.shp", true},        {"x..shp", true},           {"../x.shp", false},
      {"in/../../x.shp", false}, {"in/..", false},           {"..", false},
      {"/x.shp", false},        {"/etc/passwd", false},     {"\\x.shp", false},
      {"..\\x.shp", false},   {"in\\x.shp", false},      {"C:\\x.shp", false},
      {"./x.shp", false},       {"in/./x.shp", false},      {"in//x.shp", false},
      {"in/", false},           {"", false},                {"/vsicurl/http://x/x.shp", false},
      {"/vsizip/a.zip/x.shp", false}, {"/vsimem/x.shp", false}};
  for (const auto& [member, inside] : rows) EXPECT_EQ(GDALEnv::withinArchive(member), inside) << member;
}

// A shapefile whose shapes file is cut within its header is said by that
// file, as the shapefile's other files are, never by GDAL's name of its
// format.
TEST(DataErrorTest, ADamagedShapefileIsSaidByItsShapesFile) {
  TempDir dir;
  const fs::path shp = columbusShapefile(dir);
  fs::resize_file(shp, 50);
  EXPECT_FALSE(GDALEnv::open(shp.string(), GDAL_OF_VECTOR));
  const toolkit::LocalizedText said = DataError::openFailure(shp).message();
  EXPECT_EQ(said.id().value_or(""), "datakit.dataerror.shapefile_shapes_damaged.aaba9d");
  EXPECT_NE(said.en().find("the shapefile’s shapes file is damaged or cut short"), std::string::npos) << said.en();
  EXPECT_NE(said.zh().find("图形文件已损坏或不完整"), std::string::npos) << said.zh();
  EXPECT_EQ(said.en().find("ESRI Shapefile"), std::string::npos) << said.en();
}

int freePort() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

bool httpGet(int port, const std::string& path) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  if (ok) {
    std::string req = "GET " + path + " HTTP/1.0\r\n\r\n";
    ok = ::write(s, req.data(), req.size()) == static_cast<ssize_t>(req.size());
    char buf[4096];
    while (ok && ::read(s, buf, sizeof buf) > 0) {
    }
  }
  ::close(s);
  return ok;
}

std::string readAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(GDALEnvOpenTest, AVirtualRasterNamingAURLMakesNoRequest) {
  TempDir dir;
  writeRaster("GTiff", dir / "remote.tif");
  const int port = freePort();
  const fs::path log = dir / "server.log";
  pid_t server = -1;
  {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::string portText = std::to_string(port), folder = dir.path().string();
    std::vector<std::string> argv{"/usr/bin/python3", "-u", "-m", "http.server", portText, "--bind", "127.0.0.1",
                                  "--directory", folder};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    ASSERT_EQ(::posix_spawn(&server, argv[0].c_str(), &actions, nullptr, args.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
  }
  // Wait for the server by making a first request of our own.
  bool up = false;
  for (int i = 0; i < 300 && !up; ++i) {
    up = httpGet(port, "/ready");
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(up);

  const std::string url = "/vsicurl/http://127.0.0.1:" + std::to_string(port) + "/remote.tif";
  testing::writeFile(dir / "remote.vrt",
                     "<VRTDataset rasterXSize=\"2\" rasterYSize=\"2\"><VRTRasterBand dataType=\"Byte\" band=\"1\">"
                     "<SimpleSource><SourceFilename relativeToVRT=\"0\">" + url +
                         "</SourceFilename><SourceBand>1</SourceBand></SimpleSource></VRTRasterBand></VRTDataset>");
  auto r = probe(GDAL_ENV_PROBE_PATH, {"--open", (dir / "remote.vrt").string()});
  // And the file opened by URL directly.
  auto direct = probe(GDAL_ENV_PROBE_PATH, {"--open", url});
  EXPECT_EQ(direct["opened"], "no");

  ASSERT_TRUE(httpGet(port, "/done"));
  std::string lines;
  for (int i = 0; i < 300 && lines.find("/done") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    lines = readAll(log);
  }
  ::kill(server, SIGTERM);
  ::waitpid(server, nullptr, 0);
  EXPECT_NE(lines.find("/ready"), std::string::npos);
  EXPECT_EQ(lines.find("remote.tif"), std::string::npos) << lines;
  EXPECT_NE(r["read"], "yes");
}

// Each row: GDAL's last message (absent: none), the failure, the expected key
// and whether GDAL's words are kept on the error for a log.
struct ErrorCase {
  const char* gdalMessage;  // nullptr: no message at all
  char failure;             // 'r' read, 'o' open, 'w' write
  const char* key;
  bool detailLine;
};

TEST(DataErrorTest, KeysAndKeptDetailsFollowGDALsMessage) {
  const ErrorCase cases[] = {
      {"Unable to open x.shx or x.SHX. Set SHAPE_RESTORE_SHX config option to YES", 'o',
       "datakit.gdalenv.cannot_open_the_shapefile_s.64954f", false},
      {"Failed to open file A.SHX", 'o', "datakit.gdalenv.cannot_open_the_shapefile_s.64954f", false},
      {"not recognized as a supported file format", 'o', "datakit.gdalenv.cannot_open_the_file_is.a5d861", true},
      {"Too big tiles: 65536 x 65536", 'o', "datakit.gdalenv.cannot_open_its_raster_is.0e5a93", false},
      {"Integer overflow in tile matrix", 'o', "datakit.gdalenv.cannot_open_its_raster_is.0e5a93", false},
      {nullptr, 'o', "datakit.gdalenv.cannot_open_the_file_is.a5d861", false},
      // A write is worded from the cause GDAL names, never in its words (an
      // SQL statement among them).
      {nullptr, 'w', "toolkit.filefailure.cannot_be_written_because.e24c1f", false},
      {"open failed: Permission denied", 'w', "toolkit.filefailure.cannot_be_written_permission.81a113", false},
      {"No space left on device", 'w', "toolkit.filefailure.cannot_be_written_disk_full.a52c08", false},
      {"sqlite3_exec(CREATE TABLE \"w\" (fid INTEGER PRIMARY KEY)) failed: database or disk is full", 'w',
       "toolkit.filefailure.cannot_be_written_disk_full.a52c08", false},
      {"Field width too large", 'w', "toolkit.filefailure.cannot_be_written_because.e24c1f", false},
      {"", 'w', "toolkit.filefailure.cannot_be_written_because.e24c1f", false},
      {"", 'r', "datakit.gdalenv.cannot_read.9d4aee", false},
      {"I/O error", 'r', "datakit.gdalenv.cannot_read.9d4aee", true},
  };
  CPLPushErrorHandler(CPLQuietErrorHandler);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.gdalMessage ? c.gdalMessage : "(none)") + " " + c.failure);
    CPLErrorReset();
    if (c.gdalMessage) CPLError(CE_Failure, CPLE_AppDefined, "%s", c.gdalMessage);
    DataError e = c.failure == 'r' ? DataError::cannotRead("a.shp")
                  : c.failure == 'o' ? DataError::cannotOpen("a.shp")
                                     : DataError::cannotWrite("a.shp");
    const auto& m = e.message();
    EXPECT_EQ(m.id().value_or(""), c.key);
    // GDAL's words are kept for a log, never shown.
    EXPECT_EQ(e.libraryText(), c.detailLine ? std::string(c.gdalMessage) : std::string());
    for (const auto& lang : {toolkit::Language::en(), toolkit::Language::zhHans()}) {
      const std::string text = m.render(lang);
      EXPECT_NE(text.find("a.shp"), std::string::npos) << text;
      EXPECT_NE(text, m.id().value_or(""));  // the catalogue holds its wording
      EXPECT_EQ(text.find("GDAL"), std::string::npos) << text;
    }
  }
  CPLPopErrorHandler();
  // The description is the English rendering whatever the interface language.
  CPLErrorReset();
  toolkit::Language::setCurrent(toolkit::Language::zhHans());
  DataError e = DataError::cannotRead("b.csv");
  EXPECT_EQ(e.description(), e.message().render(toolkit::Language::en()));
  EXPECT_EQ(e.errorDescription(), e.message().render(toolkit::Language::zhHans()));
  toolkit::Language::setCurrent(toolkit::Language::en());
}

TEST(DataErrorTest, LiteralMessagesKeepTheDetailOffBothTexts) {
  DataError pair("Broken", "损坏", std::string("why"));
  EXPECT_EQ(pair.message().render(toolkit::Language::en()), "Broken");
  EXPECT_EQ(pair.message().render(toolkit::Language::zhHans()), "损坏");
  EXPECT_EQ(pair.libraryText(), "why");
  DataError same("x.tif");
  EXPECT_EQ(same.message().render(toolkit::Language::zhHans()), "x.tif");
  DataError keyed(toolkit::L("datakit.gdalenv.cannot_read.9d4aee", {{"name", "n"}}));
  EXPECT_EQ(keyed.message().id().value_or(""), "datakit.gdalenv.cannot_read.9d4aee");
}

TEST(GDALEnvTest, VersionIsGDALsReleaseName) {
  // GDAL reuses the buffer of its answer on the next call: copy it first.
  const std::string expected = GDALVersionInfo("RELEASE_NAME");
  EXPECT_EQ(GDALEnv::version(), expected);
}

}  // namespace
}  // namespace kestrow::data
