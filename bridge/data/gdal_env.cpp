#include "data/gdal_env.h"

#include <mutex>
#include <system_error>

#include <cpl_conv.h>
#include <cpl_error.h>

#include "toolkit/paths.h"
#include "toolkit/source_checkout.h"

namespace fs = std::filesystem;

namespace kestrow::data {

CStringList::CStringList(std::initializer_list<std::string_view> texts) {
  for (auto t : texts) add(t);
}

CStringList::CStringList(const std::vector<std::string>& texts) {
  for (const auto& t : texts) add(t);
}

CStringList::~CStringList() { CSLDestroy(list_); }

void CStringList::add(std::string_view text) { list_ = CSLAddString(list_, std::string(text).c_str()); }

namespace {

std::once_flag setUpOnce;

bool holdsFile(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

}  // namespace

const std::vector<std::string>& GDALEnv::allowedDrivers() {
  // The spec's "GNM" is two drivers in GDAL 3.6.
  static const std::vector<std::string> drivers{
      "VRT",     "GTiff",      "COG",     "MEM",     "GNMFile", "GNMDatabase", "ESRI Shapefile", "CSV",
      "GeoJSON", "GeoJSONSeq", "ESRIJSON", "TopoJSON", "GPKG",   "SQLite",      "OpenFileGDB",    "FlatGeobuf"};
  return drivers;
}

std::optional<fs::path> GDALEnv::resourceFolder() {
  auto exe = toolkit::executableFile();
  if (!exe) return std::nullopt;
  fs::path folder = exe->parent_path().parent_path() / "Resources";
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return std::nullopt;
  return folder;
}

std::optional<fs::path> detail::projDataDirectory(const std::optional<fs::path>& resources,
                                                  const std::optional<fs::path>& checkoutRoot) {
  std::vector<fs::path> candidates;
  if (resources) candidates.push_back(*resources / "proj");
  if (checkoutRoot) {
    candidates.push_back(*checkoutRoot / "third_party/install/arm64/share/proj");
    candidates.push_back(*checkoutRoot / "third_party/install/x86_64/share/proj");
    candidates.push_back(toolkit::standardizedFile(*checkoutRoot / "../../third_party/install/win-x64/share/proj"));
  }
  for (const auto& c : candidates) {
    if (holdsFile(c / "proj.db")) return c;
  }
  return std::nullopt;
}

std::optional<fs::path> GDALEnv::projDataDirectory() {
  return detail::projDataDirectory(resourceFolder(), toolkit::SourceCheckout::root());
}

void detail::setUpGDAL(const std::optional<fs::path>& checkoutRoot) {
  std::call_once(setUpOnce, [&] {
    GDALAllRegister();
    CPLSetConfigOption("OGR_ORGANIZE_POLYGONS", "ONLY_CCW");
    // Documents' data never reaches the network: /vsicurl/ (and the drivers
    // built on it) open only this one file name, which no URL can be.
    CPLSetConfigOption("CPL_VSIL_CURL_ALLOWED_FILENAME", "/kestrow/no-network-access\n");
    auto proj = detail::projDataDirectory(GDALEnv::resourceFolder(), checkoutRoot);
    if (!proj) return;
    CStringList paths{proj->string()};
    OSRSetPROJSearchPaths(paths.list());
    fs::path gdalData = proj->parent_path() / "gdal";
    std::error_code ec;
    if (fs::exists(gdalData, ec)) CPLSetConfigOption("GDAL_DATA", gdalData.string().c_str());
  });
}

void GDALEnv::setUp() { detail::setUpGDAL(toolkit::SourceCheckout::root()); }

std::string GDALEnv::version() {
  setUp();
  return GDALVersionInfo("RELEASE_NAME");
}

DatasetHandle GDALEnv::open(const std::string& path, unsigned flags, const CStringList& openOptions,
                            const CStringList& siblingFiles) {
  setUp();
  static const CStringList drivers(allowedDrivers());
  return DatasetHandle(GDALOpenEx(path.c_str(), flags, drivers.list(), openOptions.list(), siblingFiles.list()));
}

}  // namespace kestrow::data
