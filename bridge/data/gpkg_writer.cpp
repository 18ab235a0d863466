#include "data/gpkg_writer.h"

#include <cpl_error.h>
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "data/data_error.h"
#include "data/data_tool_error.h"
#include "data/gdal_env.h"
#include "data/source_layer.h"
#include "toolkit/cancellation.h"
#include "toolkit/file_failure.h"
#include "toolkit/unicode.h"

namespace fs = std::filesystem;

namespace kestrow::data {

using toolkit::L;

namespace {

using FieldDefnHandle = std::unique_ptr<std::remove_pointer_t<OGRFieldDefnH>, detail::HandleRelease<OGR_Fld_Destroy>>;

}  // namespace

std::string GPKGWriter::folded(std::string_view name) {
  std::string s(name);
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return s;
}

namespace {

// GDAL's GeoPackage driver refuses a layer name that begins with ASCII
// punctuation other than "_", in its own English words.
bool refusedFirst(char c) {
  return c > ' ' && c < '\x7f' && c != '_' && !(c >= '0' && c <= '9') && !(c >= 'A' && c <= 'Z') &&
         !(c >= 'a' && c <= 'z');
}

}  // namespace

std::string GPKGWriter::layerName(const std::string& wanted) {
  // A NUL would end the name GDAL gets.
  std::string name = wanted.substr(0, wanted.find('\0'));
  if (name.empty()) return "layer";
  const std::string low = folded(name);
  for (const char* prefix : {"gpkg", "sqlite_", "rtree_"}) {
    if (low.rfind(prefix, 0) == 0) return "layer_" + name;
  }
  if (refusedFirst(name.front())) return "_" + name;
  return name;
}

namespace {

// A write the disk or the system refused, worded by its cause: the room
// left in the file's folder first, the library's words only choosing
// among the causes, never shown.
GPKGWriter::Refused writeRefused(const fs::path& file, const std::string& shown, const std::string& said) {
  return GPKGWriter::Refused(toolkit::FileFailure::written(shown, said + DataError::lastGDALMessage().value_or(""),
                                                           file.parent_path()));
}

// A write GDAL refused: for want of room, in the folder or in any words the
// library said while writing the file, it is the disk's failure, worded as
// every other write onto it is, wherever in the file the limit fell;
// otherwise `what` failed, with the cause the library names. The words are
// read before `closing`, when given, is closed.
[[noreturn]] void refuseWrite(const fs::path& file, const std::string& shown, const std::string& said,
                              toolkit::LocalizedText what, DatasetHandle* closing = nullptr) {
  const int cause = toolkit::FileFailure::libraryCause(said + DataError::lastGDALMessage().value_or(""));
  if (cause == ENOSPC || cause == EDQUOT || cause == EFBIG || toolkit::FileFailure::roomError(file.parent_path())) {
    GPKGWriter::Refused error = writeRefused(file, shown, said);
    if (closing) closing->reset();
    throw error;
  }
  DataToolError error = DataToolError::gdal(std::move(what));
  if (closing) closing->reset();
  throw error;
}

// Keeps the failures GDAL reports on this thread while one lives, after
// those already kept (a bounded share of them: they only choose a cause).
class WriteFailures {
 public:
  explicit WriteFailures(std::string& said) : said_(said) { CPLPushErrorHandlerEx(&WriteFailures::handle, this); }
  ~WriteFailures() { CPLPopErrorHandler(); }
  WriteFailures(const WriteFailures&) = delete;
  WriteFailures& operator=(const WriteFailures&) = delete;

 private:
  static void CPL_STDCALL handle(CPLErr level, CPLErrorNum, const char* message) {
    auto* self = static_cast<WriteFailures*>(CPLGetErrorHandlerUserData());
    if (!self || level < CE_Failure || !message || self->said_.size() >= kKept) return;
    self->said_.append(message, std::min(std::strlen(message), kKept)).push_back('\n');
  }
  static constexpr std::size_t kKept = 1 << 16;
  std::string& said_;
};

}  // namespace

GPKGWriter::GPKGWriter(const fs::path& url, const std::string& layerName, OGRSpatialReferenceH srs,
                       OGRwkbGeometryType geometryType, const std::string& shownName)
    : shaped_(geometryType != wkbNone),
      name_(GPKGWriter::layerName(layerName)),
      shown_(shownName.empty() ? url.filename().string() : shownName) {
  GDALEnv::setUp();
  CPLErrorReset();
  const std::string fileName = url.filename().string();
  GDALDriverH driver = GDALGetDriverByName("GPKG");
  // Creating the file and its layer writes to it: a lack of room there is
  // the disk's failure, worded as every other write onto it is.
  const WriteFailures failures(said_);
  if (driver) ds_.reset(GDALCreate(driver, url.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
  if (!ds_) refuseWrite(url, shown_, said_, L("datakit.datatools.cannot_create.278fa3", {{"lastPathComponent", fileName}}));
  lyr_ = GDALDatasetCreateLayer(ds_.get(), name_.c_str(), srs, geometryType, nullptr);
  if (!lyr_) {
    refuseWrite(url, shown_, said_, L("datakit.datatools.cannot_create_layer.a8f317", {{"layerName", layerName}}), &ds_);
  }
}

GPKGWriter::~GPKGWriter() {
  if (!ds_) return;
  // Every statement of the close is ended as it starts, and SQLite rolls the
  // open transaction back; the errors that makes are no one's to hear.
  if (auto* db = static_cast<sqlite3*>(GDALGetInternalHandle(ds_.get(), "SQLITE_HANDLE"))) {
    sqlite3_progress_handler(db, 1, [](void*) { return 1; }, nullptr);
  }
  CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
  ds_.reset();
  CPLErrorReset();
}

int GPKGWriter::addField(const std::string& name, OGRFieldType type) {
  FieldDefnHandle definition(OGR_Fld_Create(name.c_str(), type));
  if (!definition) throw DataToolError(L("datakit.datatools.cannot_create_field.f35171", {{"name", name}}));
  return create(definition.get(), name);
}

int GPKGWriter::addField(OGRFieldDefnH like, const std::string& name) {
  FieldDefnHandle definition(OGR_Fld_Create(name.c_str(), OGR_Fld_GetType(like)));
  if (!definition) throw DataToolError(L("datakit.datatools.cannot_create_field.f35171", {{"name", name}}));
  OGR_Fld_SetSubType(definition.get(), OGR_Fld_GetSubType(like));
  OGR_Fld_SetWidth(definition.get(), OGR_Fld_GetWidth(like));
  OGR_Fld_SetPrecision(definition.get(), OGR_Fld_GetPrecision(like));
  return create(definition.get(), name);
}

int GPKGWriter::create(OGRFieldDefnH definition, const std::string& name) {
  const auto refused = [&] {
    return DataToolError::gdal(L("datakit.datatools.cannot_create_field.20e382", {{"name", name}}));
  };
  if (!ds_) throw refused();
  // GDAL's GeoPackage driver makes the table only at the first write, so it
  // accepts a column SQLite will refuse then ("duplicate column name"); the
  // clash is refused here, where the field is named.
  const std::string wanted = folded(name);
  OGRFeatureDefnH defn = OGR_L_GetLayerDefn(lyr_);
  bool clash = wanted == folded(OGR_L_GetFIDColumn(lyr_)) || wanted == folded(OGR_L_GetGeometryColumn(lyr_));
  for (int i = 0; !clash && i < OGR_FD_GetFieldCount(defn); ++i) {
    clash = wanted == folded(OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(defn, i)));
  }
  if (clash) {
    CPLErrorReset();
    throw refused();
  }
  if (OGR_L_CreateField(lyr_, definition, TRUE) != OGRERR_NONE) throw refused();
  return OGR_FD_GetFieldCount(OGR_L_GetLayerDefn(lyr_)) - 1;
}

std::string GPKGWriter::freeName(const std::string& name, const std::set<std::string>& reserved) const {
  OGRFeatureDefnH defn = OGR_L_GetLayerDefn(lyr_);
  const auto taken = [&](const std::string& candidate) {
    const std::string wanted = folded(candidate);
    if (reserved.count(wanted) || wanted == folded(OGR_L_GetFIDColumn(lyr_)) ||
        wanted == folded(OGR_L_GetGeometryColumn(lyr_))) {
      return true;
    }
    for (int i = 0; i < OGR_FD_GetFieldCount(defn); ++i) {
      if (wanted == folded(OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(defn, i)))) return true;
    }
    return false;
  };
  std::string candidate = name;
  for (int k = 2; taken(candidate); ++k) candidate = name + "_" + std::to_string(k);
  return candidate;
}

GPKGWriter::FieldMap GPKGWriter::copyFields(const SourceLayer& source, const std::set<std::string>& dropping) {
  std::set<std::string> dropped;
  for (const auto& n : dropping) dropped.insert(toolkit::canonicalComposition(n));
  // A table from a GeoPackage begins with its "fid": GDAL would take an
  // integer one as the identifier and refuse any other, so such a field is
  // renamed in every tool, as a joined field or a band is, and keeps its values.
  std::set<std::string> reserved;
  for (const auto& n : source.fieldNames) reserved.insert(folded(n));
  for (const auto& n : dropping) reserved.insert(folded(n));
  const std::string fid = folded(OGR_L_GetFIDColumn(lyr_));
  const std::string geom = folded(OGR_L_GetGeometryColumn(lyr_));
  FieldMap map;
  for (std::size_t i = 0; i < source.fields.size(); ++i) {
    const std::string& name = source.fieldNames[i];
    if (dropped.count(toolkit::canonicalComposition(name))) continue;
    std::string outName = name;
    if (folded(name) == fid || folded(name) == geom) {
      outName = freeName(name, reserved);
      renamed_.push_back(L("datakit.datatools.the_field_is_named_because.e5a1c9", {{"n", name}, {"out", outName}}));
    }
    const int out = addField(source.fields[i], outName);
    map.emplace_back(static_cast<int>(i), out);
  }
  return map;
}

FeatureHandle GPKGWriter::feature(const SourceFeature& source, const FieldMap& map) const {
  FeatureHandle out(OGR_F_Create(OGR_L_GetLayerDefn(lyr_)));
  copy(source, map, out.get());
  return out;
}

void GPKGWriter::copy(const SourceFeature& source, const FieldMap& map, OGRFeatureH into) const {
  OGRFeatureH out = into;
  OGRFeatureDefnH outDefn = OGR_L_GetLayerDefn(lyr_);
  for (const auto& [s, d] : map) {
    OGRFeatureH from = source.supplier(s);
    if (!OGR_F_IsFieldSet(from, s)) continue;
    if (OGR_F_IsFieldNull(from, s)) {
      OGR_F_SetFieldNull(out, d);
      continue;
    }
    const OGRFieldType sourceType = OGR_Fld_GetType(OGR_F_GetFieldDefnRef(from, s));
    const OGRFieldType outType = OGR_Fld_GetType(OGR_FD_GetFieldDefn(outDefn, d));
    if (sourceType == outType) {
      OGR_F_SetFieldRaw(out, d, OGR_F_GetRawFieldRef(from, s));
    } else if (outType == OFTInteger || outType == OFTInteger64) {
      OGR_F_SetFieldInteger64(out, d, OGR_F_GetFieldAsInteger64(from, s));
    } else if (outType == OFTReal) {
      OGR_F_SetFieldDouble(out, d, OGR_F_GetFieldAsDouble(from, s));
    } else {
      OGR_F_SetFieldString(out, d, OGR_F_GetFieldAsString(from, s));
    }
  }
}

void GPKGWriter::write(OGRFeatureH feature) {
  if (!started_ && ds_) {
    started_ = true;
    GDALDatasetStartTransaction(ds_.get(), FALSE);
  }
  const auto refused = [&] {
    return L("datakit.datatools.cannot_write_feature.f2b176", {{"count", std::to_string(count_ + 1)}});
  };
  if (!ds_) throw DataToolError::gdal(refused());
  bool written = false;
  {
    const WriteFailures failures(said_);
    written = OGR_L_CreateFeature(lyr_, feature) == OGRERR_NONE;
  }
  if (!written) refuseWrite(GDALGetDescription(ds_.get()), shown_, said_, refused());
  ++count_;
  if (OGRGeometryH g = OGR_F_GetGeometryRef(feature); shaped_ && (!g || OGR_G_IsEmpty(g))) {
    ++shapeless_;
    if (shapelessIds_.size() < kShapelessNamed) {
      const GIntBig fid = OGR_F_GetFID(feature);
      shapelessIds_.push_back(fid == OGRNullFID ? count_ : static_cast<std::int64_t>(fid));
    }
  }
}

namespace {

// A commit's progress as SQLite counts its work: GDAL builds the spatial
// index at the close by one scan of the rows' bounds, then one insert of
// each row into the R-tree; each half of the share is its rows counted.
struct CommitProgress {
  const std::function<bool(double)>* stopped = nullptr;
  sqlite3* db = nullptr;
  std::string insert;  // how the index's insert begins
  double rows = 0;
  double done = 0;
  bool asked = false;

  void measure() {
    std::int64_t scanned = 0, inserted = 0;
    for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s; s = sqlite3_next_stmt(db, s)) {
      if (sqlite3_stmt_busy(s)) scanned = std::max<std::int64_t>(scanned, sqlite3_stmt_status(s, SQLITE_STMTSTATUS_FULLSCAN_STEP, 0));
      const char* sql = sqlite3_sql(s);
      if (sql && std::string_view(sql).starts_with(insert)) inserted += sqlite3_stmt_status(s, SQLITE_STMTSTATUS_RUN, 0);
    }
    // The inserts begin once the scan has ended.
    const double read = inserted > 0 ? rows : std::min(static_cast<double>(scanned), rows);
    if (rows > 0) done = std::max(done, (read + std::min(static_cast<double>(inserted), rows)) / (2 * rows));
  }
};

// A name as SQLite quotes it.
std::string quoted(const std::string& name) {
  std::string out = "\"";
  for (const char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

}  // namespace

std::int64_t GPKGWriter::finish(const std::function<bool(double)>& stopped) {
  if (!ds_) return count_;
  // SQLite asks the stop every so many steps of its work and ends the
  // statement when it is asked for; the file is then left uncommitted.
  CommitProgress poll;
  poll.stopped = &stopped;
  poll.rows = static_cast<double>(count_);
  poll.insert = "INSERT INTO " + quoted("rtree_" + name_ + "_" + OGR_L_GetGeometryColumn(lyr_));
  if (auto* db = static_cast<sqlite3*>(GDALGetInternalHandle(ds_.get(), "SQLITE_HANDLE")); db && stopped) {
    poll.db = db;
    sqlite3_progress_handler(db, 10000, [](void* data) {
      auto* p = static_cast<CommitProgress*>(data);
      p->measure();
      p->asked = p->asked || (*p->stopped)(p->done);
      return p->asked ? 1 : 0;
    }, &poll);
  }
  // A commit or close refused is a write the disk or the system refused:
  // SQLite's "disk I/O error" names no cause a user can act on, so the
  // room left in the folder is asked first and the library's words only
  // choose among the causes.
  const fs::path file = GDALGetDescription(ds_.get());
  const auto failed = [&] {
    if (poll.asked) throw toolkit::CancellationError();
    throw writeRefused(file, shown_, said_);
  };
  bool committed = true;
  {
    const WriteFailures failures(said_);
    committed = !started_ || GDALDatasetCommitTransaction(ds_.get()) == OGRERR_NONE;
  }
  if (!committed) failed();
  // GDAL 3.6's close returns nothing: a failure shows only as an error
  // raised while it runs.
  CPLErrorReset();
  {
    // A stop during the close is said by the close's own error only.
    const WriteFailures failures(said_);
    ds_.reset();
  }
  if (poll.asked || CPLGetLastErrorType() == CE_Failure || CPLGetLastErrorType() == CE_Fatal) failed();
  return count_;
}

}  // namespace kestrow::data
