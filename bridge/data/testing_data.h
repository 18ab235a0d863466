#pragma once
// Helpers of DataKit's tests: fixtures, temporary folders, running programs
// and the project's catalogues for rendering messages.
// (Test support only: this header is not part of the library.)

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gdal.h>
#include <ogr_api.h>
#include <gtest/gtest.h>

extern char** environ;

namespace kestrow::data::testing {

namespace fs = std::filesystem;

// Messages render through the project's own catalogues.
inline const bool kCatalogueChosen = [] {
  ::setenv("MORVEX_I18N", KESTROW_SOURCE_DIR "/Resources/i18n", 1);
  return true;
}();

inline fs::path fixture(const std::string& name) { return fs::path(KESTROW_SOURCE_DIR) / "bridge/data/testdata" / name; }

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "datakit-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

struct ProgramOutput {
  int exitCode = -1;
  std::string out;
};

// Runs the program (absolute path, no shell) and collects its standard output.
inline ProgramOutput runProgram(const std::vector<std::string>& argv) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  ProgramOutput result;
  if (rc != 0) {
    ::close(fds[0]);
    return result;
  }
  char buf[65536];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) result.out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

inline void writeFile(const fs::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary);
  f << bytes;
}

// cs2cs run on the points, one "a b" pair a line, its numbers written in the
// given printf form; gives its first two columns.
inline std::vector<std::pair<double, double>> cs2cs(const std::vector<std::string>& systems,
                                                    const std::vector<std::pair<double, double>>& points,
                                                    const std::string& form = "%.17g") {
  TempDir dir;
  std::string input;
  char line[128];
  for (const auto& [a, b] : points) {
    std::snprintf(line, sizeof line, "%.17g %.17g\n", a, b);
    input += line;
  }
  writeFile(dir / "in.txt", input);
  std::vector<std::string> argv{"/usr/bin/cs2cs", "-f", form};
  argv.insert(argv.end(), systems.begin(), systems.end());
  argv.push_back((dir / "in.txt").string());
  auto r = runProgram(argv);
  EXPECT_EQ(r.exitCode, 0);
  std::vector<std::pair<double, double>> out;
  std::istringstream lines(r.out);
  std::string a, b, rest;
  while (lines >> a >> b) {
    std::getline(lines, rest);
    out.emplace_back(std::strtod(a.c_str(), nullptr), std::strtod(b.c_str(), nullptr));
  }
  return out;
}

// The two numeric columns of a CSV file whose first two columns are x and y.
inline void readXY(const fs::path& csv, std::vector<double>& x, std::vector<double>& y) {
  std::ifstream in(csv);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream row(line);
    std::string a, b;
    std::getline(row, a, ',');
    std::getline(row, b, ',');
    double vx = 0, vy = 0;
    std::from_chars(a.data(), a.data() + a.size(), vx);
    std::from_chars(b.data(), b.data() + b.size(), vy);
    x.push_back(vx);
    y.push_back(vy);
  }
}

// A written vector file's fields as GDAL reads them back: each field's type
// ("String", "Integer(Boolean)", ...) and its texts in feature order, "" for
// unset and null.
struct FieldsRead {
  std::map<std::string, std::string> type;
  std::map<std::string, std::vector<std::string>> values;
};
inline FieldsRead fieldsRead(const fs::path& file) {
  FieldsRead read;
  GDALDatasetH ds = GDALOpenEx(file.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  if (!ds) return read;
  OGRLayerH layer = GDALDatasetGetLayer(ds, 0);
  OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
  for (int i = 0; i < OGR_FD_GetFieldCount(defn); ++i) {
    OGRFieldDefnH f = OGR_FD_GetFieldDefn(defn, i);
    std::string type = OGR_GetFieldTypeName(OGR_Fld_GetType(f));
    if (OGR_Fld_GetSubType(f) != OFSTNone) type += std::string("(") + OGR_GetFieldSubTypeName(OGR_Fld_GetSubType(f)) + ")";
    read.type[OGR_Fld_GetNameRef(f)] = type;
  }
  while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
    for (int i = 0; i < OGR_FD_GetFieldCount(defn); ++i) {
      read.values[OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(defn, i))].push_back(
          OGR_F_IsFieldSetAndNotNull(feature, i) ? OGR_F_GetFieldAsString(feature, i) : "");
    }
    OGR_F_Destroy(feature);
  }
  GDALClose(ds);
  return read;
}

// A GeoPackage of three wells beside a layer that is a recursive view without
// a limit, registered as a layer like any table.
inline fs::path endlessGeoPackage(const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);
  GDALAllRegister();
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GPKG"), file.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
  EXPECT_NE(ds, nullptr);
  OGRLayerH wells = GDALDatasetCreateLayer(ds, "wells", nullptr, wkbPoint, nullptr);
  OGRFieldDefnH depth = OGR_Fld_Create("depth", OFTReal);
  OGR_L_CreateField(wells, depth, TRUE);
  OGR_Fld_Destroy(depth);
  for (int i = 0; i < 3; ++i) {
    OGRFeatureH f = OGR_F_Create(OGR_L_GetLayerDefn(wells));
    OGR_F_SetFieldDouble(f, 0, 10.0 * (i + 1));
    OGRGeometryH point = OGR_G_CreateGeometry(wkbPoint);
    OGR_G_SetPoint_2D(point, 0, 180000 + 100 * i, 331000);
    OGR_F_SetGeometryDirectly(f, point);
    EXPECT_EQ(OGR_L_CreateFeature(wells, f), OGRERR_NONE);
    OGR_F_Destroy(f);
  }
  for (const char* sql :
       {"CREATE VIEW endless AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
        "SELECT x AS fid, NULL AS geom FROM c",
        "INSERT INTO gpkg_contents (table_name, data_type, identifier, srs_id) VALUES ('endless', 'features', "
        "'endless', 0)",
        "INSERT INTO gpkg_geometry_columns (table_name, column_name, geometry_type_name, srs_id, z, m) VALUES "
        "('endless', 'geom', 'POINT', 0, 0, 0)"}) {
    GDALDatasetReleaseResultSet(ds, GDALDatasetExecuteSQL(ds, sql, nullptr, nullptr));
  }
  GDALClose(ds);
  return file;
}

}  // namespace kestrow::data::testing
