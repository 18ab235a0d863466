#include "data/source_identity.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <system_error>

#include <sys/stat.h>

#include <gdal.h>
#include <ogr_api.h>
#include <sqlite3.h>

#include "data/data_error.h"
#include "data/gdal_env.h"
#include "data/gdal_handles.h"
#include "data/layer.h"
#include "data/map_document.h"
#include "data/opened_once.h"
#include "data/raster_file.h"
#include "data/sqlite_budget.h"
#include "data/sqlite_snapshot.h"
#include "project/fingerprints.h"
#include "project/sha256.h"
#include "toolkit/echoed.h"
#include "toolkit/file_failure.h"
#include "toolkit/folder_names.h"
#include "toolkit/paths.h"

namespace fs = std::filesystem;

namespace kestrow::data {

namespace {

// To the earlier second: a file written within the second of a record may
// have come after it, and is never taken for what the record holds.
std::chrono::sys_seconds recordedNow() {
  return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

// `seconds` × 10⁹ + `nanoseconds`, held at the ends of the range where it
// passes them: a file dated past 2262 or long before 1970 is later or
// earlier than any moment it is compared with.
std::int64_t nanosecondsOf(std::int64_t seconds, std::int64_t nanoseconds) {
  std::int64_t out = 0;
  if (__builtin_mul_overflow(seconds, std::int64_t{1'000'000'000}, &out) ||
      __builtin_add_overflow(out, nanoseconds, &out))
    return seconds < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  return out;
}

std::atomic<std::uint64_t> identityFilesLooked{0};

}  // namespace

// A file's `stat`, with the moment just before it was asked for; `found`
// false when it could not be looked at.
struct SourceIdentity::StampOnce::Stamp {
  bool found = false;
  struct ::stat st {};
  std::chrono::system_clock::time_point lookedAt;
};

namespace {

std::chrono::system_clock::time_point lookClockNow();

// The file as it stands, or as this thread's reply scope first saw it.
SourceIdentity::StampOnce::Stamp stampOf(const fs::path& file) {
  using Stamp = SourceIdentity::StampOnce::Stamp;
  std::map<std::string, Stamp>* const shared =
      SourceIdentity::StampOnce::current() ? &SourceIdentity::StampOnce::stamps() : nullptr;
  if (shared)
    if (const auto at = shared->find(file.native()); at != shared->end()) return at->second;
  Stamp stamp;
  // Before the stat, so that the moment is never later than the look.
  stamp.lookedAt = lookClockNow();
  identityFilesLooked.fetch_add(1, std::memory_order_relaxed);
  stamp.found = ::stat(file.c_str(), &stamp.st) == 0;
  if (shared) shared->emplace(file.native(), stamp);
  return stamp;
}

bool isDirectory(const fs::path& file) {
  const SourceIdentity::StampOnce::Stamp stamp = stampOf(file);
  return stamp.found && S_ISDIR(stamp.st.st_mode);
}

bool isRegularFile(const fs::path& file) {
  const SourceIdentity::StampOnce::Stamp stamp = stampOf(file);
  return stamp.found && S_ISREG(stamp.st.st_mode);
}

// The modification time in nanoseconds of the file clock, from `stat`:
// `fs::last_write_time` refuses a time past 2262, and such a file would have
// no identity at all.
std::int64_t modifiedTime(const struct ::stat& st) {
  static const std::int64_t unixEpoch = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::file_clock::from_sys(std::chrono::sys_seconds{}).time_since_epoch()).count();
  std::int64_t seconds = 0;
  if (__builtin_add_overflow(static_cast<std::int64_t>(st.st_mtim.tv_sec), unixEpoch, &seconds))
    seconds = st.st_mtim.tv_sec < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  return nanosecondsOf(seconds, st.st_mtim.tv_nsec);
}

std::optional<std::int64_t> modifiedTime(const fs::path& file) {
  const SourceIdentity::StampOnce::Stamp stamp = stampOf(file);
  if (!stamp.found) return std::nullopt;
  return modifiedTime(stamp.st);
}

// The test's moment and the moment the file clock stands from, in
// nanoseconds since the epoch; `kMachine` where the machine's clock and the
// kernel's times hold.
constexpr std::int64_t kMachine = std::numeric_limits<std::int64_t>::min();
std::atomic<std::int64_t> testNow{kMachine};
std::atomic<std::int64_t> fileClockStandsFrom{kMachine};

std::chrono::system_clock::time_point lookClockNow() {
  const std::int64_t at = testNow.load(std::memory_order_acquire);
  if (at == kMachine) return std::chrono::system_clock::now();
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(at)));
}

// A file time as the file system keeps it, its seconds and nanoseconds
// apart: in nanoseconds alone a time past 2262 has no value.
struct FileTime {
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
  auto operator<=>(const FileTime&) const = default;
};

FileTime fileTime(const struct ::timespec& t) {
  const FileTime at{static_cast<std::int64_t>(t.tv_sec), static_cast<std::int64_t>(t.tv_nsec)};
  const std::int64_t from = fileClockStandsFrom.load(std::memory_order_acquire);
  if (from == kMachine) return at;
  // Floored, so that the nanoseconds stay within a second.
  const std::int64_t second = from / 1'000'000'000 - (from % 1'000'000'000 < 0 ? 1 : 0);
  const FileTime stands{second, from - second * 1'000'000'000};
  return at >= stands ? stands : at;
}

// A file's device, inode, size and times as one line, "-" where it cannot
// be looked at. The change time too: a program may set a file's time back,
// never that. `settled`, where given, is cleared when the file changed too
// recently to be settled at the moment of the look (`settledAt`): a write
// within the same tick of the file system's clock may follow the look and
// leave the line as it is.
std::string statLine(const fs::path& file, bool* settled = nullptr) {
  const SourceIdentity::StampOnce::Stamp stamp = stampOf(file);
  if (!stamp.found) return "-\n";
  const struct ::stat& st = stamp.st;
  const auto lookedAt = stamp.lookedAt;
  const FileTime modified = fileTime(st.st_mtim), changed = fileTime(st.st_ctim);
  if (settled) {
    // A change time past the clock's range is later than any look.
    const std::int64_t at = nanosecondsOf(changed.seconds, changed.nanoseconds);
    const bool ahead = at == std::numeric_limits<std::int64_t>::max() ||
                       at > std::numeric_limits<std::int64_t>::max() -
                                std::chrono::duration_cast<std::chrono::nanoseconds>(SourceIdentity::settledAfter).count();
    if (ahead || !SourceIdentity::settledAt(std::chrono::system_clock::time_point(
                                                std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                                    std::chrono::nanoseconds(at))),
                                            lookedAt))
      *settled = false;
  }
  const auto seconds = [](const FileTime& t) {
    return std::to_string(t.seconds) + ' ' + std::to_string(t.nanoseconds) + ' ';
  };
  std::string out;
  for (const long long v : {static_cast<long long>(st.st_dev), static_cast<long long>(st.st_ino),
                            static_cast<long long>(st.st_size)})
    out += std::to_string(v) + ' ';
  out += seconds(modified) + seconds(changed) + '\n';
  return out;
}

// Where SQLite keeps the rows committed to `file` but not yet written into it.
fs::path walOf(const fs::path& file) { return fs::path(file.string() + "-wal"); }

std::atomic<std::uint64_t> identityBytesHashed{0};

// Whether a member is a file its source is read without, though what is
// read changes (a system, column types, an encoding, a raster's statistics
// or georeferencing, a spatial index, SQLite's write-ahead log).
bool optionalSidecar(const std::string& member) {
  std::string name = member;
  for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  static const char* const kSidecars[] = {".prj", ".cpg", ".csvt", ".aux.xml", ".ovr", ".msk", ".tfw", ".tifw",
                                          ".wld", ".shp.xml", ".qix", ".sbn", ".sbx", "-wal"};
  return std::any_of(std::begin(kSidecars), std::end(kSidecars),
                     [&](const char* ending) { return name.ends_with(ending); });
}

// Whether GDAL reads `kind` as a raster and never as a table: only such a
// driver reads sidecars of its own beside the file (GeoTIFF's .aux.xml).
bool rasterOnly(const std::string& kind) {
  if (kind.empty()) return false;
  GDALEnv::setUp();
  GDALDriverH driver = GDALGetDriverByName(kind.c_str());
  return driver && GDALGetMetadataItem(driver, GDAL_DCAP_RASTER, nullptr) &&
         !GDALGetMetadataItem(driver, GDAL_DCAP_VECTOR, nullptr);
}

// The files beside `file` that change what is read from it though its own
// bytes stay: SQLite's write-ahead log, where another program's committed
// rows wait (empty, it holds nothing; its -shm index is no data), and the
// sidecars GDAL reads with the file (a raster's .aux.xml with offset,
// scale, nodata or system, overviews, world files, as GDAL lists them; a
// CSV's .csvt of column types and .prj). A sidecar written after the layer
// was taken is found then, and so tells the change. Nothing when a raster
// cannot be opened.
std::optional<std::vector<project::Fingerprints::Member>> companions(const fs::path& file, const std::string& kind) {
  std::vector<project::Fingerprints::Member> out;
  std::error_code ec;
  const fs::path wal = walOf(file);
  if (fs::is_regular_file(wal, ec) && fs::file_size(wal, ec) > 0 && !ec)
    out.push_back({wal.filename().string(), wal});
  // GDAL's CSV reader takes column types and a system from files beside the
  // table that its list of files leaves out.
  if (kind == "CSV") {
    for (const char* extension : {".csvt", ".prj"}) {
      const fs::path sidecar = fs::path(file).replace_extension(extension);
      if (fs::is_regular_file(sidecar, ec)) out.push_back({sidecar.filename().string(), sidecar});
    }
  }
  // Other tables' sidecars are their own members already (a shapefile's);
  // opening one again here would read a GeoJSON whole at every look.
  if (!rasterOnly(kind)) return out;
  const char* const drivers[] = {kind.c_str(), nullptr};
  GDALDatasetH dataset =
      GDALOpenEx(file.string().c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, drivers, nullptr, nullptr);
  if (!dataset) return std::nullopt;
  char** files = GDALGetFileList(dataset);
  for (char** f = files; f && *f; ++f) {
    const fs::path listed(*f);
    if (listed.parent_path() != file.parent_path() || listed.filename() == file.filename()) continue;
    if (fs::is_regular_file(listed, ec)) out.push_back({listed.filename().string(), listed});
  }
  CSLDestroy(files);
  GDALClose(dataset);
  return out;
}

// The rows of a GeoPackage table as SQLite gives them, with what its reading
// rests on: its own schema, its gpkg_contents, gpkg_geometry_columns and
// gpkg_data_columns rows and the gpkg_spatial_ref_sys rows they name. Another
// table of the same file edited, added or dropped changes none of it; a
// change of any of the table's own rows does.
class TableDigest {
 public:
  enum class Outcome { read, absent, busy, overrun };

  // `byteBound`: the most bytes the digest reads before it gives up. A
  // table's stored rows are no larger than its file, but a view's may be
  // any size (one computed text of 200 MB a row is a few SQLite steps), so
  // the step budget alone does not bound the reading.
  TableDigest(sqlite3* db, std::string table, std::uint64_t byteBound)
      : db_(db), table_(std::move(table)), byteBound_(byteBound) {}

  Outcome read() {
    hash_.update(kVersion.data(), kVersion.size());
    // The name as the file spells it: the table's name is not the user's
    // text to be put into SQL unquoted.
    std::string type, name;
    if (const Outcome o = rows("SELECT type, name, sql FROM sqlite_master WHERE name = ?1 COLLATE NOCASE AND type "
                               "IN ('table', 'view')",
                               [&](sqlite3_stmt* st) {
                                 type = text(st, 0);
                                 name = text(st, 1);
                               });
        o != Outcome::read)
      return o;
    if (name.empty()) return Outcome::absent;
    for (const char* sql : {"SELECT * FROM gpkg_contents WHERE table_name = ?1 COLLATE NOCASE",
                            "SELECT * FROM gpkg_geometry_columns WHERE table_name = ?1 COLLATE NOCASE"}) {
      if (const Outcome o = optionalRows(sql, true); o != Outcome::read) return o;
    }
    // Only the table's own rows of gpkg_data_columns: the file may gain that
    // table, empty or with another table's rows, and no absent table differs
    // from one that holds none of this table's rows.
    if (const Outcome o = optionalRows(
            "SELECT * FROM gpkg_data_columns WHERE table_name = ?1 COLLATE NOCASE ORDER BY column_name", false,
            Rows::only);
        o != Outcome::read)
      return o;
    for (const std::int64_t srs : srs_) {
      bound_ = srs;
      if (const Outcome o = optionalRows("SELECT * FROM gpkg_spatial_ref_sys WHERE srs_id = ?1", false);
          o != Outcome::read)
        return o;
    }
    std::string quoted = "\"";
    for (const char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    quoted += '"';
    // In the order of its rows' ids, which is the order they are read in;
    // a view, or a table without row ids, in the order SQLite gives them.
    if (type == "table") {
      const Outcome o = rows("SELECT * FROM " + quoted + " ORDER BY _rowid_", nullptr, false);
      if (o != Outcome::absent) return o;
    }
    return rows("SELECT * FROM " + quoted, nullptr, false);
  }

  project::FileDigest digest() {
    const std::uint64_t bytes = hash_.length();
    const auto sum = hash_.finalize();
    return {project::SHA256Hash::hex(sum), bytes};
  }

 private:
  static constexpr std::string_view kVersion{"GeoPackage table 1\n"};

  static std::string text(sqlite3_stmt* st, int column) {
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
    return t ? std::string(t, static_cast<std::size_t>(sqlite3_column_bytes(st, column))) : std::string();
  }

  void number(std::uint64_t v) {
    std::uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(v >> (8 * i));
    hash_.update(bytes, 8);
  }

  void bytes(const void* data, int size) {
    number(static_cast<std::uint64_t>(size));
    if (size > 0) hash_.update(data, static_cast<std::size_t>(size));
  }

  // Each value with its kind and length, so that no two rows hash alike.
  void row(sqlite3_stmt* st) {
    hash_.update(std::uint8_t{'r'});
    const int columns = sqlite3_column_count(st);
    for (int i = 0; i < columns; ++i) {
      const int type = sqlite3_column_type(st, i);
      hash_.update(static_cast<std::uint8_t>(type));
      switch (type) {
        case SQLITE_INTEGER: number(static_cast<std::uint64_t>(sqlite3_column_int64(st, i))); break;
        case SQLITE_FLOAT: number(std::bit_cast<std::uint64_t>(sqlite3_column_double(st, i))); break;
        case SQLITE_TEXT: bytes(sqlite3_column_text(st, i), sqlite3_column_bytes(st, i)); break;
        case SQLITE_BLOB: bytes(sqlite3_column_blob(st, i), sqlite3_column_bytes(st, i)); break;
        default: break;
      }
      if (collectSRS_ && type == SQLITE_INTEGER && std::string_view(sqlite3_column_name(st, i)) == "srs_id")
        srs_.insert(sqlite3_column_int64(st, i));
    }
  }

  static Outcome failure(int code) {
    const int primary = code & 0xff;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) return Outcome::busy;
    if (primary == SQLITE_INTERRUPT) return Outcome::overrun;
    return Outcome::absent;
  }

  // The rows of `sql`, its columns named first; `absent` when it cannot be
  // prepared (no such table or column). `each` sees each row.
  // Whether a query's columns are hashed before its rows, and its absence as
  // such: `only` hashes nothing but the rows it gives.
  enum class Rows { named, only };

  template <class Each = std::nullptr_t>
  Outcome rows(const std::string& sql, Each each = nullptr, bool bindTable = true, Rows kind = Rows::named) {
    sqlite3_stmt* st = nullptr;
    if (const int prepared = sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr); prepared != SQLITE_OK) {
      sqlite3_finalize(st);
      return failure(prepared);
    }
    if (bindTable) {
      if (bound_)
        sqlite3_bind_int64(st, 1, *bound_);
      else
        sqlite3_bind_text(st, 1, table_.c_str(), static_cast<int>(table_.size()), SQLITE_TRANSIENT);
    }
    if (kind == Rows::named) {
      hash_.update(std::uint8_t{'s'});
      const int columns = sqlite3_column_count(st);
      number(static_cast<std::uint64_t>(columns));
      for (int i = 0; i < columns; ++i) {
        const char* column = sqlite3_column_name(st, i);
        bytes(column, column ? static_cast<int>(std::string_view(column).size()) : 0);
      }
    }
    int stepped = SQLITE_ROW;
    while ((stepped = sqlite3_step(st)) == SQLITE_ROW) {
      row(st);
      if constexpr (!std::is_same_v<Each, std::nullptr_t>) each(st);
      if (hash_.length() > byteBound_) {
        sqlite3_finalize(st);
        return Outcome::overrun;
      }
    }
    sqlite3_finalize(st);
    return stepped == SQLITE_DONE ? Outcome::read : failure(stepped) == Outcome::absent ? Outcome::overrun
                                                                                          : failure(stepped);
  }

  // Of a table the file need not hold: its absence is hashed as such.
  Outcome optionalRows(const char* sql, bool collectSRS, Rows kind = Rows::named) {
    collectSRS_ = collectSRS;
    const Outcome o = rows(std::string(sql), nullptr, true, kind);
    collectSRS_ = false;
    bound_.reset();
    if (o != Outcome::absent) return o;
    if (kind == Rows::only) return Outcome::read;
    hash_.update(std::uint8_t{'-'});
    return Outcome::read;
  }

  sqlite3* db_;
  std::string table_;
  project::SHA256Hash hash_;
  std::set<std::int64_t> srs_;
  std::optional<std::int64_t> bound_;
  std::uint64_t byteBound_;
  bool collectSRS_ = false;
};

// The digest of the table `table` of the GeoPackage `file`, read through
// SQLite as it stands committed (a WAL file's rows folded in, on a private
// copy). Nothing when the file is no GeoPackage, holds no such table, or
// its rows take longer to read than its size justifies: the whole file is
// then its identity. A table another program holds locked is read as its
// bytes stand, as its file's bytes would be hashed.
std::optional<project::FileDigest> tableDigest(const fs::path& file, const std::string& table) {
  const auto head = toolkit::readFileHead(file.string(), 16);
  if (!head || *head != std::string_view("SQLite format 3\0", 16)) return std::nullopt;
  const std::optional<std::string> read = SQLiteSnapshot::readPath(file.string());
  if (!read) return std::nullopt;
  for (const bool immutable : {false, true}) {
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READONLY | (immutable ? SQLITE_OPEN_URI : 0);
    std::string name = *read;
    if (immutable) {
      // Percent-escaped as a URI path, so no byte of the name reads as a query.
      std::string escaped;
      for (const unsigned char c : *read) {
        if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_') {
          escaped += static_cast<char>(c);
        } else {
          const char* digits = "0123456789ABCDEF";
          escaped += '%';
          escaped += digits[c >> 4];
          escaped += digits[c & 15];
        }
      }
      name = "file:" + escaped + "?immutable=1";
    }
    // The connection a command reading many tables of the file keeps: its
    // first statement parses the file's schema, a table's worth per table.
    sqlite3* const kept = immutable ? nullptr : OpenedOnce::connection(*read);
    if (kept) {
      db = kept;
    } else if (sqlite3_open_v2(name.c_str(), &db, flags, nullptr) != SQLITE_OK) {
      sqlite3_close(db);
      return std::nullopt;
    }
    SQLiteBudget::renew(db, *read, table);
    // Every value is hashed with its kind and length (nine bytes beside a
    // one-byte integer as SQLite stores it): sixteen times the file leaves
    // any stored table room, and a view past it is a whole file's identity.
    std::error_code sized;
    const std::uint64_t fileBytes = fs::file_size(*read, sized);
    TableDigest digest(db, table, sized ? std::uint64_t{1} << 30 : 16 * fileBytes + (std::uint64_t{1} << 20));
    TableDigest::Outcome outcome = TableDigest::Outcome::absent;
    // A file without gpkg_contents is some other SQLite database.
    {
      sqlite3_stmt* st = nullptr;
      bool geopackage = false;
      int code = sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE name = 'gpkg_contents' AND type = 'table'",
                                    -1, &st, nullptr);
      if (code == SQLITE_OK) code = sqlite3_step(st);
      geopackage = code == SQLITE_ROW;
      sqlite3_finalize(st);
      const int primary = code & 0xff;
      if (geopackage) {
        outcome = digest.read();
      } else if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
        outcome = TableDigest::Outcome::busy;
      }
    }
    const SQLiteBudget::Outcome spent = SQLiteBudget::outcome(db);
    if (!kept) sqlite3_close(db);
    if (spent == SQLiteBudget::Outcome::stopped) SQLiteBudget::stopped(file.filename().string());
    if (outcome == TableDigest::Outcome::read) return digest.digest();
    if (outcome != TableDigest::Outcome::busy) return std::nullopt;
  }
  return std::nullopt;
}

// The name of the member that stands for a GeoPackage table: no file of the
// source can have it, as nothing lies below a file.
std::string tableMember(const fs::path& file, const std::string& table) {
  return file.filename().string() + "/" + table;
}

bool isGeodatabase(const fs::path& folder) { return MapDocument::extensionOf(folder) == "gdb"; }

// The files of the layer `layer` of a folder that are its own
// (`fileOfLayer`), named and found as `Fingerprints::members` names and
// finds the folder's: only their names are looked at, so that each of a
// folder's many tables costs its own files, not every file of the folder.
std::vector<project::Fingerprints::Member> ownMembers(const fs::path& folder, const std::string& layer) {
  const fs::path standard = toolkit::standardizedFile(folder);
  const std::shared_ptr<const std::vector<std::string>> names = toolkit::FolderNames::of(standard);
  std::vector<project::Fingerprints::Member> out;
  if (!names) return out;
  // Sorted by their bytes, as the members are.
  for (const std::string& name : *names) {
    if (!SourceIdentity::fileOfLayer(name, layer)) continue;
    fs::path file = standard.string() + "/" + name;
    if (isRegularFile(file)) out.push_back({name, std::move(file)});
  }
  return out;
}

// The members with their sizes and times, unread; nothing when one cannot
// be looked at. Of a layer of a folder, its own files alone.
std::optional<std::vector<MemberIdentity>> statted(const fs::path& source, const std::string& kind,
                                                   const std::optional<std::string>& layer,
                                                   std::vector<project::Fingerprints::Member>* listed = nullptr) {
  std::vector<project::Fingerprints::Member> members;
  if (layer && isDirectory(source) && !isGeodatabase(source)) {
    members = ownMembers(source, *layer);
  } else {
    try {
      members = project::Fingerprints::members(source);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  if (isRegularFile(source)) {
    auto beside = companions(source, kind);
    if (!beside) return std::nullopt;
    for (auto& m : *beside) {
      const bool known = std::any_of(members.begin(), members.end(), [&](const auto& k) { return k.name == m.name; });
      if (!known) members.push_back(std::move(m));
    }
    std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  }
  std::vector<MemberIdentity> out;
  out.reserve(members.size());
  for (const auto& m : members) {
    // A member is a regular file: its size is its bytes.
    const SourceIdentity::StampOnce::Stamp stamp = stampOf(m.file);
    if (!stamp.found || !S_ISREG(stamp.st.st_mode)) return std::nullopt;
    out.push_back(MemberIdentity{m.name, static_cast<std::uint64_t>(stamp.st.st_size), modifiedTime(stamp.st), {}});
  }
  if (listed) *listed = std::move(members);
  return out;
}

// The files of `source` hashed again after a read, compared with `before`:
// sizes and times alone miss a write that puts them back. Before hashing
// more than a chunk, which takes a while, the host's stop is asked; a small
// file's hash is over before a stop could matter.
bool heldSince(const SourceIdentity& before, const fs::path& source) {
  std::uint64_t bytes = 0;
  for (const MemberIdentity& m : before.members) bytes += m.bytes;
  if (bytes > project::SHA256Hash::fileChunkBytes && SQLiteBudget::stopAsked())
    SQLiteBudget::stopped(source.filename().string());
  return before.sameBytes(source);
}

// The stems ("a00000009") of the files a file geodatabase's layer `layer`
// is read from: its own table's, and the system tables every layer's read
// rests on (the catalogue that finds the table, the items holding its
// definition and the systems of older geodatabases). Its catalogue,
// a00000001.gdbtable, lists each table by name, the table's number being
// its row's: GDAL reads it as any table. Nothing when the catalogue cannot
// be read or does not list the layer.
std::optional<std::set<std::string>> geodatabaseFilesOf(const fs::path& gdb, const std::string& layer) {
  const DatasetHandle catalogue = GDALEnv::open((gdb / "a00000001.gdbtable").string(), GDAL_OF_VECTOR | GDAL_OF_READONLY);
  if (!catalogue) return std::nullopt;
  OGRLayerH table = GDALDatasetGetLayer(catalogue.get(), 0);
  if (!table) return std::nullopt;
  const int nameField = OGR_FD_GetFieldIndex(OGR_L_GetLayerDefn(table), "Name");
  if (nameField < 0) return std::nullopt;
  const auto stemOf = [](GIntBig number) {
    char stem[32];
    std::snprintf(stem, sizeof stem, "a%08llx", static_cast<unsigned long long>(number));
    return std::string(stem);
  };
  const auto folded = [](std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return s;
  };
  std::set<std::string> stems;
  std::optional<std::string> own, ownAnyCase;
  OGR_L_ResetReading(table);
  for (FeatureHandle f(OGR_L_GetNextFeature(table)); f; f.reset(OGR_L_GetNextFeature(table))) {
    const char* name = OGR_F_GetFieldAsString(f.get(), nameField);
    const std::string named = name ? name : "";
    const std::string stem = stemOf(OGR_F_GetFID(f.get()));
    if (named == layer) own = stem;
    if (!ownAnyCase && folded(named) == folded(layer)) ownAnyCase = stem;
    if (named == "GDB_SystemCatalog" || named == "GDB_Items" || named == "GDB_SpatialRefs") stems.insert(stem);
  }
  if (!own) own = ownAnyCase;
  if (!own) return std::nullopt;
  stems.insert(*own);
  return stems;
}

}  // namespace

std::optional<SourceIdentity> SourceIdentity::take(const fs::path& source, std::string kind,
                                                   std::optional<std::string> scope) {
  const bool ofTable = scope.has_value();
  return takeAs(source, std::move(kind), std::move(scope), ofTable);
}

std::optional<SourceIdentity> SourceIdentity::takeToRead(const fs::path& source, std::string kind,
                                                         std::optional<std::string> scope) {
  const bool ofTable = scope.has_value();
  fs::path moving;
  std::optional<SourceIdentity> taken = takeAs(source, std::move(kind), std::move(scope), ofTable, &moving);
  if (!moving.empty()) changedWhileRead(source, {moving});
  return taken;
}

std::string SourceIdentity::kindOf(const fs::path& source) {
  GDALEnv::setUp();
  if (GDALEnv::refusal(source.string())) return {};
  GDALDriverH driver = GDALIdentifyDriverEx(source.string().c_str(), GDAL_OF_VECTOR | GDAL_OF_RASTER, nullptr, nullptr);
  return driver ? GDALGetDriverShortName(driver) : std::string();
}

std::optional<std::string> SourceIdentity::table(const fs::path& source) const {
  const std::string prefix = source.filename().string() + "/";
  if (members.size() != 1 || !members[0].path.starts_with(prefix) || members[0].path.size() == prefix.size())
    return std::nullopt;
  return members[0].path.substr(prefix.size());
}

std::optional<SourceIdentity> SourceIdentity::again(const fs::path& source, const SeenFiles* known) const {
  const std::optional<std::string> own = table(source);
  return takeAs(source, kind, own ? own : scope, own.has_value(), nullptr, known);
}

bool SourceIdentity::settledAt(std::chrono::system_clock::time_point changed,
                               std::chrono::system_clock::time_point lookedAt) {
  return changed + settledAfter < lookedAt;
}

SourceIdentity::ClockForTests::~ClockForTests() {
  testNow.store(kMachine, std::memory_order_release);
  fileClockStandsFrom.store(kMachine, std::memory_order_release);
}

void SourceIdentity::ClockForTests::at(std::chrono::system_clock::time_point now) {
  testNow.store(std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count(),
                std::memory_order_release);
}

void SourceIdentity::ClockForTests::standsFrom(std::chrono::system_clock::time_point from) {
  fileClockStandsFrom.store(std::chrono::duration_cast<std::chrono::nanoseconds>(from.time_since_epoch()).count(),
                            std::memory_order_release);
}

SourceIdentity::StampOnce::StampOnce() : stamps_(std::make_unique<std::map<std::string, Stamp>>()) {}

SourceIdentity::StampOnce::~StampOnce() = default;

std::map<std::string, SourceIdentity::StampOnce::Stamp>& SourceIdentity::StampOnce::stamps() {
  return *current()->stamps_;
}

std::uint64_t SourceIdentity::filesLooked() { return identityFilesLooked.load(std::memory_order_relaxed); }

std::uint64_t SourceIdentity::bytesHashed() { return identityBytesHashed.load(std::memory_order_relaxed); }

void SourceIdentity::ReadOnce::ownCopies(const fs::path& folder) {
  if (ReadOnce* const readOnce = current()) readOnce->copies_.push_back(folder.lexically_normal());
}

std::optional<SourceIdentity> SourceIdentity::takeAs(const fs::path& source, std::string kind,
                                                     std::optional<std::string> scope, bool ofTable, fs::path* moving,
                                                     const SeenFiles* known) {
  if (ReadOnce* const readOnce = ReadOnce::current()) {
    const fs::path at = source.lexically_normal();
    for (const fs::path& folder : readOnce->copies_) {
      if (std::mismatch(folder.begin(), folder.end(), at.begin(), at.end()).first == folder.end()) return std::nullopt;
    }
    if (!known) {
      std::optional<SourceIdentity> taken = takeAs(source, std::move(kind), std::move(scope), ofTable, moving,
                                                   &readOnce->seen_);
      if (taken && taken->seen)
        for (const auto& [file, looked] : *taken->seen) readOnce->seen_[file] = looked;
      return taken;
    }
  }
  auto seen = std::make_shared<SeenFiles>();
  // A digest `known` holds of a file that looks as it did then.
  const auto knownAs = [&](const std::string& file, const std::string& looked) -> const Seen* {
    if (!known) return nullptr;
    const auto at = known->find(file);
    return at != known->end() && at->second.look == looked ? &at->second : nullptr;
  };
  std::error_code ec;
  if (ofTable && scope && fs::is_regular_file(source, ec)) {
    // The table is what the file and its write-ahead log hold.
    bool settled = true;
    const std::string looked = statLine(source, &settled) + statLine(walOf(source), &settled);
    const std::string whole = source.string() + "/" + *scope;
    const auto time = modifiedTime(source);
    std::optional<project::FileDigest> digest;
    if (const Seen* before = knownAs(whole, looked)) {
      digest = project::FileDigest{before->sha256, before->bytes};
    } else if (time) {
      digest = tableDigest(source, *scope);
      if (digest) identityBytesHashed.fetch_add(digest->bytes, std::memory_order_relaxed);
    }
    if (time && digest) {
      // Unsettled, it is kept with no look, which no later look equals: its
      // digest still tells what it held, so one change is one change.
      (*seen)[whole] = Seen{settled ? looked : std::string(), digest->bytes, digest->sha256};
      MemberIdentity member{tableMember(source, *scope), digest->bytes, *time, std::move(digest->sha256)};
      return SourceIdentity{std::move(kind), {std::move(member)}, std::move(scope), false, false, recordedNow(),
                            std::move(seen), {}};
    }
  }
  // Sizes and times before the bytes: a write while they are hashed moves
  // the time past the one kept, and the loader's last look sees it.
  std::vector<project::Fingerprints::Member> listed;
  auto members = statted(source, kind, scope, &listed);
  if (!members) return std::nullopt;
  std::map<std::string, fs::path> fileOf;
  for (const auto& m : listed) fileOf.emplace(m.name, m.file);
  SourceIdentity taken{std::move(kind), std::move(*members), std::move(scope), false, false, recordedNow(), {}, {}};
  // Another layer's files of the folder are never hashed for this one.
  taken.keepOwnFiles(source);
  // Each file to hash, with its look, or nothing where that look may not
  // tell a write that follows it: that file is hashed again at the next check.
  std::vector<std::pair<MemberIdentity*, std::optional<std::string>>> toHash;
  std::uint64_t total = 0;
  for (MemberIdentity& m : taken.members) {
    const fs::path& file = fileOf.at(m.path);
    bool settled = true;
    std::string looked = statLine(file, &settled);
    if (const Seen* before = knownAs(file.string(), looked); before && before->bytes == m.bytes) {
      m.sha256 = before->sha256;
      (*seen)[file.string()] = *before;
      continue;
    }
    total += m.bytes;
    toHash.emplace_back(&m, settled ? std::optional<std::string>(std::move(looked)) : std::nullopt);
  }
  // Hashing more than a chunk takes a while: the host's stop is asked first,
  // as after a read.
  if (total > project::SHA256Hash::fileChunkBytes && SQLiteBudget::stopAsked())
    SQLiteBudget::stopped(source.filename().string());
  for (auto& [m, looked] : toHash) {
    const fs::path& file = fileOf.at(m->path);
    try {
      project::FileDigest d = project::SHA256Hash::hashFile(file);
      identityBytesHashed.fetch_add(d.bytes, std::memory_order_relaxed);
      if (d.bytes != m->bytes) {
        if (moving) *moving = file;
        return std::nullopt;
      }
      (*seen)[file.string()] = Seen{looked ? std::move(*looked) : std::string(), d.bytes, d.sha256};
      m->sha256 = std::move(d.sha256);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  taken.seen = std::move(seen);
  return taken;
}

void SourceIdentity::keepOwnFiles(const fs::path& source) {
  std::error_code ec;
  if (!scope || !fs::is_directory(source, ec)) return;
  if (isGeodatabase(source)) {
    // A geodatabase whose catalogue cannot be read keeps every file: no
    // change of the layer's own table is then missed.
    const std::optional<std::set<std::string>> own = geodatabaseFilesOf(source, *scope);
    if (own)
      std::erase_if(members, [&](const MemberIdentity& m) {
        const std::string stem = m.path.substr(0, m.path.find('.'));
        return m.path.find('/') != std::string::npos || !own->contains(stem);
      });
    return;
  }
  std::erase_if(members, [&](const MemberIdentity& m) { return !fileOfLayer(m.path, *scope); });
}

bool SourceIdentity::fileOfLayer(const std::string& name, const std::string& layer) {
  const auto folded = [](std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return s;
  };
  if (name.find('/') != std::string::npos) return false;
  const std::string own = folded(layer);
  // "b.shp", "b.dbf", and the sidecars of a sidecar ("b.shp.xml"); never
  // "b.old.shp", another layer's.
  const fs::path file(name);
  return folded(file.stem().string()) == own ||
         (folded(file.extension().string()) == ".xml" && folded(file.stem().stem().string()) == own);
}

bool SourceIdentity::sameBytes(const fs::path& source) const {
  const auto now = again(source);
  return now && sameBytes(*now);
}

bool MemberIdentity::sameDigest(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

bool SourceIdentity::sameBytes(const SourceIdentity& other) const {
  if (other.members.size() != members.size()) return false;
  // The files are a set: a record another program wrote in another order
  // lists the same files.
  const auto byPath = [](const std::vector<MemberIdentity>& in) {
    std::vector<const MemberIdentity*> sorted;
    sorted.reserve(in.size());
    for (const MemberIdentity& m : in) sorted.push_back(&m);
    std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return a->path < b->path; });
    return sorted;
  };
  const std::vector<const MemberIdentity*> mine = byPath(members), theirs = byPath(other.members);
  for (std::size_t i = 0; i < mine.size(); ++i) {
    const MemberIdentity& a = *theirs[i];
    const MemberIdentity& b = *mine[i];
    if (a.path != b.path || a.bytes != b.bytes || !MemberIdentity::sameDigest(a.sha256, b.sha256)) return false;
  }
  return true;
}

std::string SourceIdentity::look(const fs::path& source, bool* settled) const {
  const bool isFolder = isDirectory(source);
  const fs::path folder = isFolder ? source : source.parent_path();
  bool all = true;
  std::string out = statLine(folder.empty() ? fs::path(".") : folder, &all);
  if (!isFolder) out += statLine(source, &all) + statLine(walOf(source), &all);
  for (const MemberIdentity& m : members) {
    // A GeoPackage table is looked at as its file.
    if (!isFolder && m.path.find('/') != std::string::npos) continue;
    out += statLine(folder / fs::path(m.path), &all);
  }
  if (settled) *settled = all;
  return out;
}

bool SourceIdentity::notFound(const toolkit::LocalizedText& text) {
  return text.id() == std::string("datakit.sourceidentity.file_not_found_put_it_back.5c2e81");
}

toolkit::LocalizedText SourceIdentity::notFoundText(const fs::path& file) {
  return toolkit::L("datakit.sourceidentity.file_not_found_put_it_back.5c2e81", {{"path", toolkit::echoedPath(file.string())}});
}

toolkit::LocalizedText SourceIdentity::notFoundBare(const toolkit::LocalizedText& said) {
  const auto* arguments = said.arguments();
  if (!notFound(said) || !arguments || !arguments->contains("path")) return said;
  return toolkit::L("datakit.sourceidentity.file_not_found_said_above.6a0afb", {{"path", arguments->at("path")}});
}

toolkit::LocalizedText SourceIdentity::notFoundDrawnAsRead(const toolkit::LocalizedText& said, const Layer& layer) {
  const auto* arguments = said.arguments();
  if (!notFound(said) || !arguments || !arguments->contains("path")) return said;
  // A table is never drawn: what it still shows are its rows.
  const std::shared_ptr<VectorData> shapes = layer.vector();
  const bool table = shapes && shapes->kind() == GeometryKind::none;
  return toolkit::L(table ? "datakit.sourceidentity.not_found_rows_as_read.b5659c"
                          : "datakit.sourceidentity.not_found_drawn_as_read.bc8f7a",
                    {{"path", arguments->at("path")}, {"layer", toolkit::shownName(layer.name())}});
}

std::optional<toolkit::LocalizedText> SourceIdentity::gone(const fs::path& source) const {
  std::error_code ec;
  // A source read as a file is one of its own members; a folder now standing
  // in its place is said as such, not searched for the file's members.
  const bool readAsFile = std::any_of(members.begin(), members.end(),
                                      [&](const MemberIdentity& m) { return m.path == source.filename().string(); });
  const bool isFolder = fs::is_directory(source, ec);
  if (readAsFile && isFolder) return toolkit::FileFailure::unreadable(source, source.filename().string(), EISDIR, 0);
  const fs::path folder = isFolder ? source : source.parent_path();
  std::vector<fs::path> files{source};
  for (const MemberIdentity& m : members) {
    // A GeoPackage table is no file of its own.
    if (folder != source && m.path.find('/') != std::string::npos) continue;
    // Without a sidecar the layer is still read, as other data: that is a
    // change of the layer, said as one, and no file of it is missing.
    if (optionalSidecar(m.path)) continue;
    files.push_back(folder / fs::path(m.path));
  }
  for (const fs::path& file : files) {
    if (DataError::missing(file)) return notFoundText(file);
  }
  return std::nullopt;
}

std::optional<std::string> SourceIdentity::readFromAnotherFile(const fs::path& source) const {
  std::error_code ec;
  if (members.empty() || fs::is_directory(source, ec)) return std::nullopt;
  const std::string name = source.filename().string();
  const auto fileOf = [](const MemberIdentity& m) { return m.path.substr(0, m.path.find('/')); };
  const auto lower = [](std::string text) {
    for (char& ch : text) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
    return text;
  };
  if (std::any_of(members.begin(), members.end(), [&](const MemberIdentity& m) { return fileOf(m) == name; }))
    return std::nullopt;
  // A member of another kind (a sidecar added since) is no other file read.
  const std::string kindOfSource = lower(source.extension().string());
  for (const MemberIdentity& m : members) {
    if (lower(fs::path(fileOf(m)).extension().string()) == kindOfSource) return fileOf(m);
  }
  return std::nullopt;
}

toolkit::LocalizedText SourceIdentity::changedTextFor(const fs::path& file, const std::string& layer,
                                                      bool drawnFromFile) const {
  if (const auto read = readFromAnotherFile(file)) {
    return toolkit::L(drawnFromFile ? "datakit.sourceidentity.not_the_file_read_nothing_drawn.5f81c2"
                                    : "datakit.sourceidentity.not_the_file_it_was_read_from.e51a70",
                      {{"file", toolkit::echoedPath(file.filename().string())},
                       {"layer", toolkit::shownName(layer)},
                       {"read", toolkit::echoedPath(*read)}});
  }
  // A file no record of the layer lists was put beside its files since: it
  // is said as new there, as "changed" would send the user looking for an
  // edit of a file they had.
  const std::string name = file.filename().string();
  const bool listed = std::any_of(members.begin(), members.end(), [&](const MemberIdentity& m) {
    return m.path == name || m.path.starts_with(name + "/") || m.path.ends_with("/" + name);
  });
  if (!listed) {
    // A layer drawn from its file shows nothing of it now: it is not said
    // to show the files as they are.
    const char* key = record                  ? "datakit.sourceidentity.put_beside_since_opened.92129a"
                      : drawnFromFile && runs ? "datakit.sourceidentity.put_beside_nothing_drawn_runs.3c6a90"
                      : drawnFromFile         ? "datakit.sourceidentity.put_beside_nothing_drawn_added.b02e47"
                      : !saved                ? "datakit.sourceidentity.put_beside_since_it_was_added.8e41b2"
                      : runs                  ? "datakit.sourceidentity.put_beside_not_the_runs_data.2a7c93"
                                              : "datakit.sourceidentity.put_beside_not_what_it_held.5d90e4";
    return toolkit::L(key, {{"file", toolkit::echoedPath(name)}, {"layer", toolkit::shownName(layer)}});
  }
  if (record)
    return toolkit::L("datakit.sourceidentity.changed_since_opened.d99ea9",
                      {{"file", toolkit::echoedPath(name)}, {"layer", toolkit::shownName(layer)}});
  return saved || drawnFromFile ? changedSinceSavedText(file, layer, runs, drawnFromFile) : changedText(file, layer);
}

bool SourceIdentity::drawnFromItsFile(const Layer& layer) { return layer.isRaster(); }

std::vector<fs::path> SourceIdentity::changedFiles(const fs::path& source,
                                                  const std::optional<SourceIdentity>& now) const {
  // Another file than the one read is named as the file it is now.
  if (!now || readFromAnotherFile(source)) return {source};
  std::error_code ec;
  const fs::path folder = fs::is_directory(source, ec) ? source : source.parent_path();
  const auto differs = [](const std::vector<MemberIdentity>& in, const MemberIdentity& m) {
    const auto at = std::find_if(in.begin(), in.end(), [&](const MemberIdentity& n) { return n.path == m.path; });
    return at == in.end() || at->bytes != m.bytes || !MemberIdentity::sameDigest(at->sha256, m.sha256);
  };
  // A write-ahead log is SQLite's, not the user's: its change is said of
  // the database file the user added.
  const auto named = [&](const MemberIdentity& m) {
    const std::string& p = m.path;
    // Of a table, its GeoPackage.
    if (folder != source && p.find('/') != std::string::npos) return source;
    if (p.size() > 4 && p.compare(p.size() - 4, 4, "-wal") == 0) return folder / fs::path(p.substr(0, p.size() - 4));
    return folder / fs::path(p);
  };
  // Names kept beside another file than the one they were read with (an
  // entry's path edited to another folder or file) are joined to a folder
  // they were never in: there they name a file only where one is there, and
  // a change only where its bytes are not those kept.
  const bool besideOwnFile = folder == source || keptOf(source);
  const auto heldStill = [&](const MemberIdentity& m) {
    const fs::path file = named(m);
    if (DataError::missing(file)) return true;
    try {
      const project::FileDigest d = project::SHA256Hash::hashFile(file);
      identityBytesHashed.fetch_add(d.bytes, std::memory_order_relaxed);
      return d.bytes == m.bytes && MemberIdentity::sameDigest(d.sha256, m.sha256);
    } catch (const std::exception&) {
      return false;
    }
  };
  std::vector<fs::path> files;
  const auto add = [&](const MemberIdentity& m) {
    if (fs::path file = named(m); std::find(files.begin(), files.end(), file) == files.end()) files.push_back(std::move(file));
  };
  for (const MemberIdentity& m : members) {
    if (differs(now->members, m) && (besideOwnFile || !heldStill(m))) add(m);
  }
  for (const MemberIdentity& m : now->members) {
    if (differs(members, m)) add(m);
  }
  if (files.empty()) files.push_back(source);
  return files;
}

bool SourceIdentity::keptOf(const fs::path& source) const {
  std::error_code ec;
  if (fs::is_directory(source, ec)) return true;
  const std::string name = source.filename().string();
  if (std::any_of(members.begin(), members.end(), [&](const MemberIdentity& m) {
        return m.path == name || m.path.starts_with(name + "/") || m.path == name + "-wal";
      }))
    return true;
  // A folder that is gone kept the names of the files inside it, never its
  // own: a file geodatabase's tables, or the files of its layer in a folder
  // read one file a layer. A file's name with an extension is none of them.
  if (fs::exists(fs::symlink_status(source, ec))) return false;
  const std::string extension = MapDocument::extensionOf(source);
  return std::any_of(members.begin(), members.end(), [&](const MemberIdentity& m) {
    if (m.path.find('/') != std::string::npos) return false;
    if (extension == "gdb") return fs::path(m.path).extension() == ".gdbtable";
    return !source.has_extension() && scope && fileOfLayer(m.path, *scope);
  });
}

fs::path SourceIdentity::changedFile(const fs::path& source, const std::optional<SourceIdentity>& now) const {
  return changedFiles(source, now).front();
}

toolkit::LocalizedText SourceIdentity::changedTextFor(const fs::path& source, const std::optional<SourceIdentity>& now,
                                                      const std::string& layer, bool drawnFromFile) const {
  const std::vector<fs::path> files = changedFiles(source, now);
  const auto listed = [](const std::vector<MemberIdentity>& in, const std::string& name) {
    return std::any_of(in.begin(), in.end(), [&](const MemberIdentity& m) {
      return m.path == name || m.path.starts_with(name + "/") || m.path.ends_with("/" + name);
    });
  };
  // A sidecar removed is said gone, as "changed" would send the user
  // looking for an edit of a file that is not there. A file the read no
  // longer takes that is still there (another layer's file listed by hand)
  // is never said gone.
  const bool goneAlone = files.size() == 1 && now && listed(members, files.front().filename().string()) &&
                         !listed(now->members, files.front().filename().string()) &&
                         DataError::missing(files.front());
  if (files.size() == 1 && !goneAlone) return changedTextFor(files.front(), layer, drawnFromFile);
  // Every file that differs is named, as reloading takes them all: a .cpg
  // put beside a rewritten .prj changes what the layer reads as much.
  std::vector<toolkit::LocalizedText> items;
  for (const fs::path& file : files) {
    const std::string name = file.filename().string();
    const bool before = listed(members, name);
    const bool after = now && listed(now->members, name);
    items.push_back(toolkit::L(!before                                  ? "datakit.sourceidentity.file_put_beside.6d2f18"
                               : after || !DataError::missing(file) ? "datakit.sourceidentity.file_rewritten.b4c93e"
                                                                      : "datakit.sourceidentity.file_gone.0e7a25",
                               {{"file", toolkit::echoedPath(name)}}));
  }
  const char* key = record                  ? "datakit.sourceidentity.files_differ_since_opened.38153f"
                    : drawnFromFile && runs ? "datakit.sourceidentity.files_differ_nothing_drawn_runs.e7d215"
                    : drawnFromFile         ? "datakit.sourceidentity.files_differ_nothing_drawn_added.4a93fb"
                    : !saved                ? "datakit.sourceidentity.files_differ_since_added.41c7e0"
                    : runs                  ? "datakit.sourceidentity.files_differ_not_the_runs_data.8f3a52"
                                            : "datakit.sourceidentity.files_differ_not_what_it_held.c9d164";
  return toolkit::L(key, {{"files", toolkit::LocalizedText::inWords(items)}, {"layer", toolkit::shownName(layer)}});
}

toolkit::LocalizedText SourceIdentity::changedSinceSavedText(const fs::path& file, const std::string& layer,
                                                             bool runs, bool drawnFromFile) {
  // A reopened layer of features was read from the file as it is now and
  // shows that; one drawn from its file draws nothing of bytes it is not
  // held to, so it is never said to show them.
  const char* key = drawnFromFile && runs ? "datakit.sourceidentity.since_added_nothing_drawn_runs.91b4d6"
                    : drawnFromFile       ? "datakit.sourceidentity.since_added_nothing_drawn_added.d6c038"
                    : runs                ? "datakit.sourceidentity.since_added_not_the_runs_data.c41d7a"
                                          : "datakit.sourceidentity.since_added_not_what_it_held.7b52e9";
  return toolkit::L(key, {{"file", toolkit::echoedPath(file.filename().string())}, {"layer", toolkit::shownName(layer)}});
}

toolkit::LocalizedText SourceIdentity::changedText(const fs::path& source, const std::string& layer) {
  return toolkit::L("datakit.sourceidentity.has_changed_since_it_was_added.4b7e2c",
                    {{"file", toolkit::echoedPath(source.filename().string())}, {"layer", toolkit::shownName(layer)}});
}

std::optional<toolkit::LocalizedText> SourceIdentity::changed(const Layer& layer) {
  try {
    requireUnchanged(layer);
  } catch (const DataError& e) {
    return e.message();
  }
  return std::nullopt;
}

std::optional<toolkit::LocalizedText> SourceIdentity::changed(const Layer& layer, const SourceIdentity* held,
                                                              const SeenFiles* known,
                                                              std::shared_ptr<const SeenFiles>& seen) {
  try {
    requireUnchangedOf(held, layer.source(), layer.name(), layer.isRaster(), known, &seen);
  } catch (const DataError& e) {
    return e.message();
  }
  return std::nullopt;
}

namespace {

// Replies may be made while another thread draws the layer; the lock is not
// held while the files are hashed.
std::mutex& checkLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

void Layer::CheckOnce::forget() {
  if (CheckOnce* const commandCheck = current()) commandCheck->answers_.clear();
}

Layer::SourceStateMemo Layer::checkedSource() const {
  CheckOnce* const commandCheck = CheckOnce::current();
  if (!commandCheck || !identity) return checkedNow();
  // Each answer keeps the identity it was found for: a layer given another
  // (read again) is checked afresh.
  std::map<const Layer*, SourceStateMemo>& answers = commandCheck->answers_;
  const auto it = answers.find(this);
  if (it != answers.end() && it->second.identity == identity) return it->second;
  SourceStateMemo now = checkedNow();
  answers[this] = now;
  return now;
}

Layer::SourceStateMemo Layer::checkedNow() const {
  if (!identity) return {};
  std::mutex& lock = checkLock();
  const std::shared_ptr<const SourceIdentity> held = identity;
  bool settled = true;
  const std::string now = held->look(source(), &settled);
  // The files as the last check saw them, or as they were hashed when the
  // identity was taken: only those that no longer look so are hashed.
  std::shared_ptr<const SourceIdentity::SeenFiles> known;
  {
    const std::lock_guard<std::mutex> guard(lock);
    if (sourceStateMemo_ && sourceStateMemo_->identity == held && sourceStateMemo_->settled &&
        sourceStateMemo_->look == now)
      return *sourceStateMemo_;
    known = sourceStateMemo_ && sourceStateMemo_->seen ? sourceStateMemo_->seen : held->seen;
  }
  std::optional<toolkit::LocalizedText> said;
  std::shared_ptr<const SourceIdentity::SeenFiles> seen;
  try {
    said = SourceIdentity::changed(*this, held.get(), known.get(), seen);
  } catch (const std::exception&) {
    // A check that could not finish (the host's stop) tells nothing new.
    const std::lock_guard<std::mutex> guard(lock);
    return sourceStateMemo_ ? *sourceStateMemo_ : SourceStateMemo{};
  }
  std::string state;
  if (said) {
    const std::string text = said->text();
    state = (SourceIdentity::notFound(*said) ? "gone-" : "changed-") +
            std::to_string(std::hash<std::string_view>{}(text));
  }
  const std::lock_guard<std::mutex> guard(lock);
  // Files found as the layer holds them again: a later change is a new one,
  // whatever it looks like (a file deleted twice), and is alerted anew.
  if (!said) alertedChange_.reset();
  sourceStateMemo_ = SourceStateMemo{held, now, settled, state, said, seen ? seen : known};
  return *sourceStateMemo_;
}

std::string Layer::sourceState() const { return checkedSource().state; }

std::optional<toolkit::LocalizedText> Layer::sourceSaid() const { return checkedSource().said; }

std::optional<toolkit::LocalizedText> Layer::undrawnBecause() const {
  if (!SourceIdentity::drawnFromItsFile(*this)) return std::nullopt;
  return checkedSource().said;
}

CGImageRef Layer::drawableImage() const {
  const std::shared_ptr<RasterData> held = raster();
  if (!held || !held->image || undrawnBecause()) return nullptr;
  return held->image;
}

void Layer::requireHeldSinceChecked() const {
  if (!identity) return;
  const SourceStateMemo checked = checkedSource();
  // A look taken in the tick of a write tells nothing of a later write in
  // that tick: such files are asked again.
  if (!checked.said && checked.settled && identity->look(source()) == checked.look) return;
  // Moved since the command's check (or said changed by it): asked of the
  // files as they are now, past the command's one answer, as the values
  // read are of these bytes.
  if (checked.said) throw SourceChangedError(*checked.said, name(), source());
  const SourceStateMemo now = checkedNow();
  if (!now.said) return;
  // The change found is the command's answer from here on: what the command
  // says after the read gives up (a drawing without its picture) tells why,
  // as the next command would.
  if (CheckOnce* const commandCheck = CheckOnce::current()) commandCheck->answers_[this] = now;
  throw SourceChangedError(*now.said, name(), source());
}

bool Layer::changeToAlert() const {
  const SourceStateMemo checked = checkedSource();
  if (!checked.said) return false;
  // The change by what the files hold: their look moves with a file written
  // beside them (an export of the page into their folder), which is no new
  // change of the layer. By its words in one language: the same change said
  // in another language once it is chosen is no new one.
  std::string change = (SourceIdentity::notFound(*checked.said) ? "gone\n" : "changed\n") + checked.said->en();
  if (checked.seen)
    for (const auto& [file, seen] : *checked.seen) change += "\n" + file + " " + seen.sha256;
  const std::lock_guard<std::mutex> guard(checkLock());
  if (alertedChange_ == change) return false;
  alertedChange_ = std::move(change);
  return true;
}

std::optional<SourceIdentity> SourceIdentity::requireUnchanged(const Layer& layer) {
  return requireUnchangedOf(layer.identity.get(), layer.source(), layer.name(), layer.isRaster());
}

toolkit::LocalizedText SourceIdentity::quotedFiles(const std::vector<fs::path>& files) {
  std::vector<toolkit::LocalizedText> items;
  items.reserve(files.size());
  for (const fs::path& file : files)
    items.push_back(toolkit::L("datakit.sourceidentity.quoted_file.71c4d2",
                               {{"file", toolkit::echoedPath(file.filename().string())}}));
  return toolkit::LocalizedText::inWords(items);
}

void SourceIdentity::requireHeldTo(const std::optional<SourceIdentity>& read, const Layer& layer) {
  if (!read || heldSince(*read, layer.source())) return;
  // Every file that differs, as reloading takes them all.
  const std::vector<fs::path> files = read->changedFiles(layer.source(), read->again(layer.source()));
  if (files.size() == 1) throw SourceChangedError(changedText(files.front(), layer.name()), layer.name(), layer.source());
  throw SourceChangedError(toolkit::L("datakit.sourceidentity.files_changed_since_added.3a8e57",
                                      {{"files", quotedFiles(files)}, {"layer", toolkit::shownName(layer.name())}}),
                           layer.name(), layer.source());
}


std::optional<SourceIdentity> SourceIdentity::requireUnchanged(const SourceIdentity* kept, const fs::path& source,
                                                               const std::string& layer) {
  return requireUnchangedOf(kept, source, layer, false);
}

std::optional<SourceIdentity> SourceIdentity::requireUnchangedOf(const SourceIdentity* kept, const fs::path& source,
                                                                 const std::string& layer, bool raster,
                                                                 const SeenFiles* known,
                                                                 std::shared_ptr<const SeenFiles>* seen) {
  if (!kept) return std::nullopt;
  // A file gone is said as gone: "changed" would send the user to reload a
  // file that is not there.
  if (auto gone = kept->gone(source)) throw SourceChangedError(std::move(*gone), layer, source);
  auto now = kept->again(source, known);
  if (seen && now) *seen = now->seen;
  if (now && kept->sameBytes(*now)) {
    if (!kept->record) return now;
    // The files still hold what the opening read, which are not the bytes
    // the project saved: said as the opening said it.
    throw SourceChangedError(kept->record->changedTextFor(source, now, layer, raster), layer, source);
  }
  // A raster cut short or damaged since (a copy, a sync) could not be
  // reloaded either: why it cannot be read is what the user needs first.
  // One that reads whole is other bytes than the layer shows, so its change
  // is said, whatever a read of it would then make of them.
  if (raster) {
    try {
      requireReadableWhole(source);
    } catch (const DataError& e) {
      throw SourceChangedError(e.message(), layer, source);
    }
  }
  throw SourceChangedError(kept->changedTextFor(source, now, layer, raster), layer, source);
}

void SourceIdentity::requireReadableWhole(const fs::path& raster) {
  try {
    const RasterFile file(raster);
    std::vector<int> bands(static_cast<std::size_t>(file.bandCount));
    for (int b = 1; b <= file.bandCount; ++b) bands[static_cast<std::size_t>(b - 1)] = b;
    file.countValid(bands);
  } catch (const toolkit::BilingualError& e) {
    throw DataError(e.message());
  }
}

void SourceIdentity::requireStillAsRead(const std::optional<SourceIdentity>& before, const fs::path& source) {
  if (!before || heldSince(*before, source)) return;
  changedWhileRead(source, before->changedFiles(source, before->again(source)));
}

void SourceIdentity::changedWhileRead(const fs::path& source, std::vector<fs::path> files) {
  if (files.empty()) files.push_back(source);
  if (files.size() == 1) {
    const toolkit::LocalizedText text = toolkit::L("datakit.sourceidentity.changed_while_it_was_read.9d31f0",
                                                   {{"file", toolkit::echoedPath(files.front().filename().string())}});
    throw ChangedWhileReadError(text, std::move(files));
  }
  const toolkit::LocalizedText text =
      toolkit::L("datakit.sourceidentity.files_changed_while_they_were_read.e2d905", {{"files", quotedFiles(files)}});
  throw ChangedWhileReadError(text, std::move(files));
}

}  // namespace kestrow::data
