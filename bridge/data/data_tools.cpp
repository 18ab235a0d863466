/*
 * Creates output GeoPackages under names that are not taken, and holds the small helpers for
 * systems, keys and features around that work. produce() reserves a name with an empty file, lets
 * the tool's body write in a private folder beside it, and moves the finished file over the
 * reservation. When anything fails on the way, the two guard objects remove what was made.
 */
#include "data/data_tools.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <system_error>

#include "data/data_tool_error.h"
#include "data/gpkg_writer.h"
#include "data/source_layer.h"
#include "toolkit/echoed.h"
#include "toolkit/unicode.h"

namespace fs = std::filesystem;

namespace kestrow::data {

using toolkit::L;

// Called, when set, after a free name is chosen and before it is reserved, the moment at which
// another process could take it.
std::function<void(const fs::path&)> DataTools::beforeReserving;

namespace {

// For example “ ../up ” is trimmed, its slash replaced to give “.._up”, and its leading dots
// replaced to give “___up”. A name of nothing but blanks becomes “result”.
std::string cleanedName(const std::string& name) {
  std::size_t b = 0, e = name.size();
  while (b < e && (name[b] == ' ' || name[b] == '\t')) ++b;
  while (e > b && (name[e - 1] == ' ' || name[e - 1] == '\t')) --e;
  std::string s = name.substr(b, e - b);
  // A NUL would end the path at the system call.
  for (char& c : s) {
    if (c == '/' || c == ':' || c == '\\' || c == '\0') c = '_';
  }
  // A leading dot would hide the file, and GDAL refuses it in a layer name
  // (".." and "../up" typed as names).
  for (char& c : s) {
    if (c != '.') break;
    c = '_';
  }
  return s.empty() ? "result" : s;
}

// Counter 1 adds nothing: the names run result.gpkg, result-2.gpkg, result-3.gpkg.
fs::path candidate(const fs::path& folder, const std::string& stem, int k) {
  return folder / (k == 1 ? stem + ".gpkg" : stem + "-" + std::to_string(k) + ".gpkg");
}

bool taken(const fs::path& p) {
  struct stat st;
  // lstat does not follow links, so a link whose target is gone still counts as taken.
  return ::lstat(p.c_str(), &st) == 0;
}

// The first free candidate from counter k on.
std::pair<fs::path, int> firstFree(const fs::path& folder, const std::string& stem, int k) {
  while (taken(candidate(folder, stem, k))) ++k;
  return {candidate(folder, stem, k), k};
}

DataToolError cannotCreate(const fs::path& url) {
  return DataToolError(L("datakit.datatools.cannot_create.278fa3", {{"lastPathComponent", url.filename().string()}}));
}

// The empty file that holds the output's name while the tool writes. It is
// removed on failure only while it is still the file this call made.
class Reservation {
 public:
  Reservation(const fs::path& folder, const std::string& stem) {
    auto [path, k] = firstFree(folder, stem, 1);
    if (DataTools::beforeReserving) DataTools::beforeReserving(path);
    for (;;) {
      // O_EXCL makes checking and creating one step. If the name was taken since firstFree looked,
      // the open fails with EEXIST and the search goes on from the next counter; any other error
      // ends it.
      fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ >= 0 || errno != EEXIST) break;
      std::tie(path, k) = firstFree(folder, stem, k + 1);
    }
    url_ = path;
    if (fd_ < 0) throw cannotCreate(url_);
    struct stat st;
    // Device and inode identify the file made here, so that the destructor does not unlink another
    // file that has since taken the name.
    if (::fstat(fd_, &st) == 0) {
      dev_ = st.st_dev;
      ino_ = st.st_ino;
    }
  }
  Reservation(const Reservation&) = delete;
  Reservation& operator=(const Reservation&) = delete;
  ~Reservation() {
    if (fd_ >= 0) ::close(fd_);
    if (kept_) return;
    struct stat st;
    if (::lstat(url_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_) ::unlink(url_.c_str());
  }
  const fs::path& url() const { return url_; }
  void keep() { kept_ = true; }

 private:
  fs::path url_;
  int fd_ = -1;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  bool kept_ = false;
};

// A folder of its own beside the output, so that GDAL never creates a file
// where one exists (GDAL 3.6 empties an existing GeoPackage it is asked to
// create) and side files stay out of the output folder.
class PrivateFolder {
 public:
  explicit PrivateFolder(const fs::path& folder) {
    // Made inside the output folder so that the later rename stays within one file system. mkdtemp
    // replaces the X's in the string itself.
    std::string pattern = (folder / ".kestrow-write-XXXXXX").string();
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  ~PrivateFolder() {
    if (path_.empty()) return;
    std::error_code ec;
    // The form with an error code does not throw for a failed removal, as a destructor must not.
    fs::remove_all(path_, ec);
  }
  bool ok() const { return !path_.empty(); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

}  // namespace

fs::path DataTools::outputURL(const fs::path& folder, const std::string& name) {
  return firstFree(folder, cleanedName(name), 1).first;
}

DataTools::Result DataTools::produce(const fs::path& folder, const std::string& name, const Body& body) {
  fs::create_directories(folder);
  Reservation reservation(folder, cleanedName(name));
  const fs::path& url = reservation.url();
  // Taken from the reserved name, so a counter such as “-2” carries over to the layer name.
  const std::string layerName = GPKGWriter::layerName(url.stem().string());
  PrivateFolder work(folder);
  if (!work.ok()) throw cannotCreate(url);
  const fs::path file = work.path() / url.filename();
  Written written = body(file, layerName);
  std::error_code ec;
  // The rename replaces the empty reserved file in one step. Only after it succeeds is the
  // reservation kept; before that, an exception removes the empty file.
  fs::rename(file, url, ec);
  if (ec) throw cannotCreate(url);
  reservation.keep();
  return Result{url, layerName, written.count, std::move(written.notes), written.counts};
}

DataTools::Written DataTools::finished(GPKGWriter& writer, std::vector<toolkit::LocalizedText> notes, Counts counts) {
  // The writer is finished first; its shapeless counts are read afterwards.
  const std::int64_t count = writer.finish();
  counts.shapeless = writer.shapeless();
  counts.shapelessIds = writer.shapelessIds();
  return Written{count, std::move(notes), std::move(counts)};
}

std::string DataTools::crsInputText(const std::string& text) {
  std::size_t b = 0, e = text.size();
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (b < e && space(text[b])) ++b;
  while (e > b && space(text[e - 1])) --e;
  return text.substr(b, e - b);
}

// Blank input means no system was given and returns nothing; text that cannot be understood
// throws.
std::optional<CRS> DataTools::parseCRS(const std::string& text) {
  const std::string trimmed = crsInputText(text);
  if (trimmed.empty()) return std::nullopt;
  auto crs = CRS::fromUserInput(trimmed);
  if (!crs) throw DataToolError(L("datakit.datatools.unknown_coordinate_system.216204", {{"s", toolkit::echoed(trimmed)}}));
  return crs;
}

std::optional<std::string> DataTools::numberText(double value) {
  if (std::isnan(value)) return std::nullopt;
  // Whole numbers lose their decimals, 3.0 giving “3”. The bound keeps the cast within range;
  // larger values and infinities go to to_chars, which writes the shortest text that reads back as
  // the same double.
  if (std::round(value) == value && std::fabs(value) < 1e15) return std::to_string(static_cast<std::int64_t>(value));
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

// Integers and whole reals give the same text, so a key 3 in one table matches 3.0 in another. A
// null gives no key, unlike an empty string.
std::optional<std::string> DataTools::keyText(const SourceFeature& feature, int index) {
  if (feature.isNull(index)) return std::nullopt;
  OGRFeatureH f = feature.supplier(index);
  switch (OGR_Fld_GetType(OGR_F_GetFieldDefnRef(f, index))) {
    case OFTInteger:
    case OFTInteger64:
      return std::to_string(OGR_F_GetFieldAsInteger64(f, index));
    case OFTReal:
      return numberText(OGR_F_GetFieldAsDouble(f, index));
    default:
      return std::string(OGR_F_GetFieldAsString(f, index));
  }
}

SpatialReferenceHandle DataTools::outputSRS(const SourceLayer& source) {
  // The layer owns its system, so the caller gets a clone. Otherwise one is built from the
  // source's WKT with x before y, and the result is null when there is neither.
  if (OGRSpatialReferenceH own = OGR_L_GetSpatialRef(source.layer())) return SpatialReferenceHandle(OSRClone(own));
  if (!source.crs) return nullptr;
  SpatialReferenceHandle srs(OSRNewSpatialReference(source.crs->wkt.c_str()));
  if (srs) OSRSetAxisMappingStrategy(srs.get(), OAMS_TRADITIONAL_GIS_ORDER);
  return srs;
}

// Visits what is left to read from the source's current position. Each feature is held for one
// turn of the loop, so visit should copy whatever it needs later.
void DataTools::walk(SourceLayer& source, const std::function<void(SourceFeature&)>& visit) {
  while (auto feature = source.next()) visit(*feature);
}

}  // namespace kestrow::data
