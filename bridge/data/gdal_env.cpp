#include "data/gdal_env.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <string_view>
#include <system_error>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_http.h>
#include <cpl_minixml.h>
#include <cpl_string.h>
#include <ogr_api.h>

#include "data/sqlite_budget.h"
#include "data/sqlite_snapshot.h"
#include "data/zip_names.h"
#include "toolkit/folder_names.h"
#include "toolkit/library_lifetime.h"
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

constexpr std::size_t kMaxVRTBytes = std::size_t{64} << 20;
constexpr int kMaxVRTNesting = 8;

bool isMemoryFile(std::string_view path) { return path.starts_with("/vsimem/"); }

bool isAddress(std::string_view path) {
  if (isMemoryFile(path)) return false;
  return toolkit::hasVirtualFilePrefix(path) || toolkit::hasScheme(path) || path.find("://") != std::string_view::npos;
}

enum class Entry { missing, file, folder, odd };

// Links followed: a regular file or a folder; a pipe, device or socket is odd,
// as GDAL would block on it or read it without end.
Entry entryAt(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return Entry::missing;
  if (S_ISREG(st.st_mode)) return Entry::file;
  return S_ISDIR(st.st_mode) ? Entry::folder : Entry::odd;
}

// Whether no entry of `folder` is odd (`entryAt`), as its listing tells each
// entry's kind: only a link, or an entry whose kind the listing leaves
// open, is looked at. A folder whose tables are read one by one is asked
// at each read: its one listing (`FolderNames`) answers, not a listing of
// its own each time. A folder that cannot be listed whole leaves GDAL's
// open to say why.
bool plainEntries(const fs::path& folder) {
  const auto entries = toolkit::FolderNames::entriesOf(folder);
  if (!entries) return true;
  const fs::path at = folder.empty() ? fs::path(".") : folder;
  for (std::size_t i = 0; i < entries->names.size(); ++i) {
    switch (entries->kinds[i]) {
      case toolkit::FolderNames::Kind::file:
      case toolkit::FolderNames::Kind::folder:
        break;
      case toolkit::FolderNames::Kind::other:
        return false;
      case toolkit::FolderNames::Kind::looked:
        // A link that leads nowhere is a missing file, not an odd one.
        if (entryAt(at / entries->names[i]) == Entry::odd) return false;
        break;
    }
  }
  return true;
}

// GDAL opens the files beside a file that share its name (a shapefile's .dbf
// and .shx, a raster's .aux.xml and .ovr, a GeoPackage's -wal), and those in a
// folder it opens.
bool plainNeighbours(const fs::path& file, bool folder) {
  if (folder) return plainEntries(file);
  const fs::path in = file.parent_path();
  const std::string stem = file.stem().string();
  const auto names = toolkit::FolderNames::of(in);
  if (!names) return true;
  const fs::path at = in.empty() ? fs::path(".") : in;
  const std::string prefix = stem + ".";
  for (auto it = std::lower_bound(names->begin(), names->end(), prefix); it != names->end() && it->starts_with(prefix);
       ++it) {
    if (entryAt(at / *it) == Entry::odd) return false;
  }
  return true;
}

// Every HTTP request of a driver fails at once, before any connection.
CPLHTTPResult* refuseFetch(const char*, CSLConstList, GDALProgressFunc, void*, CPLHTTPFetchWriteFunc, void*, void*) {
  auto* result = static_cast<CPLHTTPResult*>(CPLCalloc(1, sizeof(CPLHTTPResult)));
  result->nStatus = 1;
  result->pszErrBuf = CPLStrdup("network access is off");
  return result;
}

// GDAL's own handler writes every warning and error to the standard error of
// the host process, in GDAL's words. GDAL keeps the last message all the
// same (CPLGetLastErrorMsg), which is where the failures that quote it read
// it, in a message of ours.
void CPL_STDCALL keptForOurMessages(CPLErr, CPLErrorNum, const char*) {}

// GDAL outlives a host's unloading of the library, so the handler it calls
// is given back before the library's code goes.
struct ErrorHandlerGivenBack {
  CPLErrorHandler before;
  ~ErrorHandlerGivenBack() { CPLSetErrorHandler(before); }
};

bool localFile(const fs::path& file, bool mustExist, int nesting);

// Every file a VRT names as a source (raster sources, the warped dataset) must
// itself be a local regular file; a VRT that does not parse is never opened.
bool localSources(const fs::path& vrt, int nesting) {
  if (nesting > kMaxVRTNesting) return false;
  const auto text = toolkit::readRegularFile(vrt, kMaxVRTBytes);
  if (!text) return false;
  CPLXMLNode* root = CPLParseXMLString(text->c_str());
  if (!root) return false;
  bool ok = true;
  std::vector<const CPLXMLNode*> pending{root};
  while (ok && !pending.empty()) {
    const CPLXMLNode* node = pending.back();
    pending.pop_back();
    for (; node; node = node->psNext) {
      if (node->eType != CXT_Element) continue;
      const std::string_view name = node->pszValue;
      if (name == "SourceFilename" || name == "SourceDataset") {
        const std::string source = CPLGetXMLValue(node, nullptr, "");
        const bool relative = CPLTestBool(CPLGetXMLValue(node, "relativeToVRT", "0"));
        if (isAddress(source) ||
            !localFile(relative ? vrt.parent_path() / source : fs::path(source), true, nesting + 1)) {
          ok = false;
          break;
        }
      }
      if (node->psChild) pending.push_back(node->psChild);
    }
  }
  CPLDestroyXMLNode(root);
  return ok;
}

bool localFile(const fs::path& file, bool mustExist, int nesting) {
  const Entry entry = entryAt(file);
  if (entry == Entry::missing) return !mustExist;
  if (entry == Entry::odd) return false;
  const bool folder = entry == Entry::folder;
  if (mustExist && folder) return false;
  if (!plainNeighbours(file, folder)) return false;
  const bool vrt = !folder && toolkit::readFileHead(file, 1024).value_or("").find("<VRTDataset") != std::string::npos;
  return !vrt || localSources(file, nesting);
}

// Whether a file's first bytes begin as `mark` does, as far as they go: a
// file cut short within its mark is still of that format, only damaged.
bool beginsAs(std::string_view head, std::string_view mark) {
  return head.size() <= mark.size() ? mark.starts_with(head) : head.starts_with(mark);
}

// What a file named as a zip archive holds by its bytes: a file cut short
// within its first entry's mark, or holding the start of one, is an archive
// cut short.
enum class ZipBytes { archive, cutShort, other };

ZipBytes zipBytes(const fs::path& file) {
  const std::optional<ZipLayout> layout = readZipLayout(file);
  if (!layout) return ZipBytes::other;
  if (layout->endRecord) return ZipBytes::archive;
  const bool entry = beginsAs(layout->head, std::string_view("PK\3\4", 4));
  const bool empty = beginsAs(layout->head, std::string_view("PK\5\6", 4));
  return entry || empty ? ZipBytes::cutShort : ZipBytes::other;
}

std::string lowerExtension(const fs::path& file) {
  std::string extension = file.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

bool namedAsTIFF(const fs::path& file) {
  const std::string extension = lowerExtension(file);
  return extension == ".tif" || extension == ".tiff";
}

// A TIFF or BigTIFF header in either byte order, or what is left of one.
bool holdsTIFF(const fs::path& file) {
  const std::string head = toolkit::readFileHead(file, 4).value_or("");
  for (const std::string_view mark : {std::string_view("II*\0", 4), std::string_view("MM\0*", 4),
                                      std::string_view("II+\0", 4), std::string_view("MM\0+", 4)}) {
    if (beginsAs(head, mark)) return true;
  }
  return false;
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
    toolkit::LibraryLifetime::held(new ErrorHandlerGivenBack{CPLSetErrorHandler(keptForOurMessages)});
    GDALAllRegister();
    CPLSetConfigOption("OGR_ORGANIZE_POLYGONS", "ONLY_CCW");
    // GDAL keeps the first 2,000 columns of a wider CSV table and says so
    // only in a warning; one column more lets a reader see the table is
    // wider and refuse it (the readers refuse it).
    CPLSetConfigOption("OGR_CSV_MAX_FIELD_COUNT", "2001");
    // Documents' data never reaches the network: /vsicurl/ (and the drivers
    // built on it) open only this one file name, which no URL can be.
    CPLSetConfigOption("CPL_VSIL_CURL_ALLOWED_FILENAME", "/kestrow/no-network-access\n");
    // Nor do the drivers that fetch by themselves (GeoJSON given an address,
    // the HTTP driver a VRT source may reach).
    CPLHTTPSetFetchCallback(refuseFetch, nullptr);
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

std::optional<toolkit::LocalizedText> GDALEnv::refusal(const std::string& path) {
  if (isMemoryFile(path)) return std::nullopt;
  if (isAddress(path)) return toolkit::L("runkit.runengine.only_files_on_this_computer.7d2b90", {{"path", path}});
  if (!localFile(path, false, 0)) {
    return toolkit::L("datakit.gdalenv.is_not_a_regular_file.5c1e07",
                      {{"lastPathComponent", fs::path(path).filename().string()}});
  }
  return std::nullopt;
}

std::optional<std::string> GDALEnv::archivePath(const fs::path& file) {
  if (lowerExtension(file) != ".zip" || isMemoryFile(file.string()) || entryAt(file) != Entry::file) return std::nullopt;
  std::error_code ec;
  const fs::path absolute = fs::absolute(file, ec);
  std::string path = "/vsizip/" + (ec ? file : absolute).string();
  ZipNames::list(file, path);
  return path;
}

namespace {

// The driver that takes the file for its own from its first bytes (or its
// name), of all GDAL has. Identifying opens nothing; the last error of the
// failed open is kept for the caller's message.
GDALDriverH identified(const fs::path& file) {
  const CPLErrorStateBackuper kept;
  CPLPushErrorHandler(CPLQuietErrorHandler);
  GDALDriverH driver = GDALIdentifyDriverEx(file.c_str(), GDAL_OF_RASTER | GDAL_OF_VECTOR, nullptr, nullptr);
  CPLPopErrorHandler();
  return driver;
}

bool allowedDriver(GDALDriverH driver) {
  const auto& allowed = GDALEnv::allowedDrivers();
  return std::find(allowed.begin(), allowed.end(), std::string(GDALGetDriverShortName(driver))) != allowed.end();
}

// The format as people name it ("GeoPackage", "GeoTIFF"): GDAL's long name,
// where the id of GDAL's reader it ends with ("Keyhole Markup Language
// (LIBKML)") gives way to the extension its files are known by ("(KML)"):
// which of GDAL's readers took a file is no word of the user's.
std::string formatName(GDALDriverH driver) {
  const char* longName = GDALGetDriverLongName(driver);
  const std::string id = GDALGetDriverShortName(driver);
  std::string name = longName && *longName ? std::string(longName) : id;
  for (const std::string& own : {" (" + id + ")", " [" + id + "]"}) {
    if (name.size() <= own.size() || !name.ends_with(own)) continue;
    name.resize(name.size() - own.size());
    // The extension, or the first of those its files take ("kml kmz").
    const char* one = GDALGetMetadataItem(driver, GDAL_DMD_EXTENSION, nullptr);
    const char* all = GDALGetMetadataItem(driver, GDAL_DMD_EXTENSIONS, nullptr);
    std::string known = one && *one ? one : all ? std::string(all).substr(0, std::string(all).find(' ')) : "";
    for (char& c : known) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    if (!known.empty()) name += " (" + known + ")";
    break;
  }
  return name;
}

// The format a file's extension claims, in the product's words, and the
// GDAL readers that read it; nothing for an extension that claims none.
// Some names are shared by kin formats, each of which they claim: ".json"
// GeoJSON, TopoJSON and ESRI JSON alike, ".sqlite" SQLite and SpatiaLite (one
// reader), ".vrt" a virtual raster or a virtual vector layer.
struct Claim {
  const char* name;
  std::vector<std::string> drivers;
};
const Claim* claimOf(const fs::path& file) {
  static const std::map<std::string, Claim> kClaims{
      {".shp", {"shapefile", {"ESRI Shapefile"}}},
      {".gpkg", {"GeoPackage", {"GPKG"}}},
      {".fgb", {"FlatGeobuf", {"FlatGeobuf"}}},
      {".geojson", {"GeoJSON", {"GeoJSON", "GeoJSONSeq", "TopoJSON", "ESRIJSON"}}},
      {".geojsonl", {"GeoJSON", {"GeoJSONSeq", "GeoJSON"}}},
      {".geojsons", {"GeoJSON", {"GeoJSONSeq", "GeoJSON"}}},
      {".json", {"GeoJSON", {"GeoJSON", "GeoJSONSeq", "TopoJSON", "ESRIJSON"}}},
      {".sqlite", {"SQLite", {"SQLite"}}},
      {".vrt", {"VRT", {"VRT", "OGR_VRT"}}},
      {".tif", {"GeoTIFF", {"GTiff"}}},
      {".tiff", {"GeoTIFF", {"GTiff"}}}};
  const auto found = kClaims.find(lowerExtension(file));
  return found == kClaims.end() ? nullptr : &found->second;
}

// Whether `driver` reads what the name of `file`, a file given to be read
// on its own, claims it holds: a GeoPackage named "x.shp" is no shapefile,
// though GDAL reads it by its bytes.
bool claimHeld(const fs::path& file, GDALDriverH driver) {
  const Claim* claim = claimOf(file);
  if (!claim || !driver) return true;
  const std::string id = GDALGetDriverShortName(driver);
  return std::find(claim->drivers.begin(), claim->drivers.end(), id) != claim->drivers.end();
}

// A format the product reads, in its own words.
std::string productFormatName(GDALDriverH driver) {
  static const std::map<std::string, std::string> kNames{
      {"ESRI Shapefile", "shapefile"}, {"GPKG", "GeoPackage"},  {"FlatGeobuf", "FlatGeobuf"},
      {"GeoJSON", "GeoJSON"},          {"GeoJSONSeq", "GeoJSON"}, {"GTiff", "GeoTIFF"},
      {"CSV", "CSV"},                  {"OpenFileGDB", "File Geodatabase"}, {"SQLite", "SQLite"},
      {"VRT", "VRT"},                  {"TopoJSON", "TopoJSON"},            {"ESRIJSON", "ESRI JSON"}};
  const auto found = kNames.find(GDALGetDriverShortName(driver));
  return found == kNames.end() ? formatName(driver) : found->second;
}

// The first four bytes of a shapefile's shapes file.
bool holdsShapes(const fs::path& file) {
  const auto head = toolkit::readFileHead(file, 4);
  return head && *head == std::string("\0\0\x27\x0A", 4);
}

// Whether `file` holds CSV text: GDAL's CSV reader takes a file by its
// extension alone, so text of a table under another name is known by
// reading it as CSV: no byte of a binary format, a header of two columns at
// least and a row under it.
bool holdsCSV(const fs::path& file) {
  const auto head = toolkit::readFileHead(file, 4096);
  if (!head || head->empty() || head->find('\0') != std::string::npos) return false;
  const CPLErrorStateBackuper kept;
  CPLPushErrorHandler(CPLQuietErrorHandler);
  const char* const csvOnly[] = {"CSV", nullptr};
  DatasetHandle table(GDALOpenEx(("CSV:" + file.string()).c_str(), GDAL_OF_VECTOR, csvOnly, nullptr, nullptr));
  CPLPopErrorHandler();
  OGRLayerH layer = table && GDALDatasetGetLayerCount(table.get()) == 1 ? GDALDatasetGetLayer(table.get(), 0) : nullptr;
  if (!layer || OGR_FD_GetFieldCount(OGR_L_GetLayerDefn(layer)) < 2) return false;
  OGR_L_ResetReading(layer);
  OGRFeatureH row = OGR_L_GetNextFeature(layer);
  if (row) OGR_F_Destroy(row);
  return row != nullptr;
}

}  // namespace

std::optional<toolkit::LocalizedText> GDALEnv::otherFormat(const fs::path& file) {
  setUp();
  if (refusal(file.string()) || isMemoryFile(file.string())) return std::nullopt;
  if (archivePath(file)) {
    // Named as an archive is not being one: a text or a GeoPackage renamed,
    // or an archive cut short, is never said to be an archive of no shapefile.
    const char* key = "datakit.gdalenv.is_a_zip_archive_that.4d81c2";
    switch (zipBytes(file)) {
      case ZipBytes::archive: break;
      case ZipBytes::cutShort: key = "datakit.gdalenv.is_a_damaged_zip_archive.3e91b7"; break;
      case ZipBytes::other: key = "datakit.gdalenv.is_not_a_zip_archive.c2d0a8"; break;
    }
    return toolkit::L(key, {{"lastPathComponent", file.filename().string()}});
  }
  GDALDriverH driver = identified(file);
  // A file of a format read here under another format's extension; a
  // shapefile's shapes file and CSV text GDAL knows by their extension alone.
  // GDAL's reader of XYZ grids, no format read here, takes any text of rows
  // of numbers for its own by its bytes: a CSV of numbers alone.
  const Claim* claim = entryAt(file) == Entry::file ? claimOf(file) : nullptr;
  const bool textOfNumbers = driver && std::string(GDALGetDriverShortName(driver)) == "XYZ";
  std::optional<std::string> held;
  if (claim && driver && allowedDriver(driver) && !claimHeld(file, driver)) held = productFormatName(driver);
  if (claim && !driver && lowerExtension(file) != ".shp" && holdsShapes(file)) held = "shapefile";
  if (claim && (!driver || textOfNumbers) && !held && holdsCSV(file)) held = "CSV";
  if (held) {
    return toolkit::L("datakit.gdalenv.its_name_claims_another_format.912ac4",
                      {{"lastPathComponent", file.filename().string()},
                       {"aClaim", toolkit::withIndefiniteArticle(claim->name)},
                       {"aFormat", toolkit::withIndefiniteArticle(*held)}});
  }
  if (!driver || allowedDriver(driver)) {
    // A file read as a GeoTIFF by its name alone that holds no TIFF.
    if (namedAsTIFF(file) && entryAt(file) == Entry::file && !holdsTIFF(file)) {
      return toolkit::L("datakit.gdalenv.is_not_a_geotiff.5b7a2e", {{"lastPathComponent", file.filename().string()}});
    }
    return std::nullopt;
  }
  return toolkit::L("datakit.gdalenv.is_in_a_format_that.7e4c10",
                    {{"lastPathComponent", file.filename().string()}, {"format", formatName(driver)}});
}

std::optional<toolkit::LocalizedText> GDALEnv::damagedFormat(const fs::path& file) {
  setUp();
  if (refusal(file.string()) || isMemoryFile(file.string()) || archivePath(file) || entryAt(file) != Entry::file) {
    return std::nullopt;
  }
  GDALDriverH driver = identified(file);
  if (!driver || !allowedDriver(driver)) return std::nullopt;
  const std::string format = formatName(driver);
  return toolkit::L("datakit.gdalenv.is_a_file_but_damaged.8b31f4",
                    {{"lastPathComponent", file.filename().string()},
                     {"format", format},
                     {"aFormat", toolkit::withIndefiniteArticle(format)}});
}

bool GDALEnv::withinArchive(std::string_view member) {
  if (member.empty() || member.front() == '/' || toolkit::hasVirtualFilePrefix(member)) return false;
  for (std::size_t from = 0; from <= member.size();) {
    const std::size_t to = std::min(member.find('/', from), member.size());
    const std::string_view step = member.substr(from, to - from);
    if (step.empty() || step == "." || step == "..") return false;
    from = to + 1;
  }
  return member.find('\\') == std::string_view::npos;
}

DatasetHandle GDALEnv::open(const std::string& path, unsigned flags, const CStringList& openOptions,
                            const CStringList& siblingFiles) {
  return open(path, flags, Narrowed{}, openOptions, siblingFiles);
}

namespace {

// GDAL's word of a failed open, quietly and leaving the caller's last
// error as it was.
struct FailureKept {
  std::string* failure;
  std::optional<CPLErrorStateBackuper> kept;
  explicit FailureKept(std::string* f) : failure(f) {
    if (!failure) return;
    failure->clear();
    kept.emplace();
    CPLPushErrorHandler(CPLQuietErrorHandler);
    CPLErrorReset();
  }
  void opened(bool ok) {
    if (failure && !ok) *failure = CPLGetLastErrorMsg();
  }
  ~FailureKept() {
    if (failure) CPLPopErrorHandler();
  }
};

}  // namespace

DatasetHandle GDALEnv::open(const std::string& path, unsigned flags, const Narrowed& narrowed,
                            const CStringList& openOptions, const CStringList& siblingFiles) {
  setUp();
  FailureKept said(narrowed.failure);
  if (refusal(path)) return DatasetHandle();
  static const CStringList drivers(allowedDrivers());
  const bool reading = !(flags & GDAL_OF_UPDATE);
  // Only shapefiles are read out of an archive, and never written into one.
  static const CStringList shapefiles{"ESRI Shapefile"};
  std::optional<std::string> archive = reading ? archivePath(path) : std::nullopt;
  if (!narrowed.member.empty()) {
    if (!archive || !withinArchive(narrowed.member)) return DatasetHandle();
    *archive += "/" + narrowed.member;
  }
  const auto& allowed = allowedDrivers();
  if (!narrowed.driver.empty() &&
      (std::find(allowed.begin(), allowed.end(), narrowed.driver) == allowed.end() ||
       (archive && narrowed.driver != "ESRI Shapefile"))) {
    return DatasetHandle();
  }
  const CStringList only{narrowed.driver};
  const char* const* tried = !narrowed.driver.empty() ? only.list() : archive ? shapefiles.list() : drivers.list();
  const std::optional<std::string> read = archive ? archive : reading ? SQLiteSnapshot::readPath(path) : path;
  if (!read) return DatasetHandle();
  DatasetHandle ds(GDALOpenEx(read->c_str(), flags, tried, openOptions.list(), siblingFiles.list()));
  // A file given to be read is read as the format its name claims, or not
  // at all (otherFormat says why).
  if (ds && reading && !archive && narrowed.driver.empty() && !path.starts_with("/vsi") &&
      entryAt(path) == Entry::file && !claimHeld(path, GDALGetDatasetDriver(ds.get()))) {
    ds = DatasetHandle();
  }
  said.opened(ds.get() != nullptr);
  // Bounded reading only: a budget must never cut a write short.
  if (reading) SQLiteBudget::renew(ds.get(), path);
  return ds;
}

}  // namespace kestrow::data
