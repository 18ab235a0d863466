#pragma once
// The once-only GDAL and PROJ set-up of the process, GDAL string lists, and the
// one function through which the data layers open files with GDAL.

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/gdal_handles.h"
#include "toolkit/localized_text.h"

namespace kestrow::data {

// A GDAL string list owned for as long as GDAL reads it.
class CStringList {
 public:
  CStringList() = default;
  CStringList(std::initializer_list<std::string_view> texts);
  explicit CStringList(const std::vector<std::string>& texts);
  CStringList(const CStringList&) = delete;
  CStringList& operator=(const CStringList&) = delete;
  ~CStringList();

  void add(std::string_view text);
  // The null-terminated list; null while it is empty, as GDAL expects.
  char** list() const noexcept { return list_; }

 private:
  char** list_ = nullptr;
};

struct GDALEnv {
  // Registers the drivers and points GDAL and PROJ at their data; runs once per
  // process, later calls return at once. Safe from several threads.
  static void setUp();
  // The first candidate folder that holds proj.db: "proj" in the host's
  // resource folder, then the folders below a source checkout.
  static std::optional<std::filesystem::path> projDataDirectory();
  // GDAL's release name.
  static std::string version();

  // The drivers the data layers open documents' data with.
  static const std::vector<std::string>& allowedDrivers();

  // Why GDAL must not be given the path, or nothing. It reads only local
  // files: no address, connection or virtual file system (but the library's own
  // memory files); nothing that would block or never end in the place of the
  // file or of a file beside it of the same name (a named pipe, a device); and
  // a VRT only over sources that pass the same test. A path that does not exist
  // is left to GDAL, whose message says so.
  static std::optional<toolkit::LocalizedText> refusal(const std::string& path);

  // For a file that the allowed drivers cannot open: the message that it is
  // in a format GDAL knows but the system does not read, naming the format
  // and the ones it reads; nothing when GDAL knows no format for it either.
  static std::optional<toolkit::LocalizedText> otherFormat(const std::filesystem::path& file);
  // For a file that GDAL could not open though a driver the system reads
  // takes it for its own by its first bytes or its name: the message that it
  // is a file of that format but damaged or cut short; nothing otherwise.
  static std::optional<toolkit::LocalizedText> damagedFormat(const std::filesystem::path& file);

  // A zip archive ("ny8.zip" as well as "ny8.shp.zip") is read as the
  // shapefiles at its top level, whatever its name says: the path GDAL reads
  // it through, or nothing for any other file. GDAL has listed the archive
  // by then with the names of its files decoded as they were written
  // (ZipNames), so every read of it finds the same names.
  static std::optional<std::string> archivePath(const std::filesystem::path& file);
  // Whether `member`, a path inside an archive ("/" between folders), stays
  // inside it: no empty, "." or ".." step, no leading "/", no backslash
  // (a step to another folder where it is read as one), no virtual file
  // system of its own. Asked before any member is read, as an archive's
  // listing is its writer's and may name anything.
  static bool withinArchive(std::string_view member);

  // GDALOpenEx restricted to the allowed drivers, after the set-up; null when
  // GDAL cannot open the file with them or the path is refused. SQLite's
  // work on a GeoPackage opened to read is bounded (SQLiteBudget), and one in
  // WAL mode is read from a private copy, never in place (SQLiteSnapshot).
  static DatasetHandle open(const std::string& path, unsigned flags, const CStringList& openOptions = {},
                            const CStringList& siblingFiles = {});
  // What an open is narrowed to beyond the allowed drivers, and where it
  // keeps GDAL's word of its failure for our own reading.
  struct Narrowed {
    // The one allowed driver tried; empty: every allowed driver.
    std::string driver;
    // A file inside the zip archive `path` (its path there, "/" between
    // folders), read as the archive's shapefiles are; empty: the archive.
    std::string member;
    // Where an open that fails leaves GDAL's last message (empty where GDAL
    // said none, or the path was refused); the caller's own last error is
    // kept. Never to be shown: it is in GDAL's words.
    std::string* failure = nullptr;
  };
  static DatasetHandle open(const std::string& path, unsigned flags, const Narrowed& narrowed,
                            const CStringList& openOptions = {}, const CStringList& siblingFiles = {});

  // The resource folder of the running program: "Resources" in the folder above
  // the program's own folder, when that exists.
  static std::optional<std::filesystem::path> resourceFolder();
};

namespace detail {
// The set-up with the source checkout root given; the public set-up passes
// SourceCheckout::root(). Shares the once-only guard with GDALEnv::setUp.
void setUpGDAL(const std::optional<std::filesystem::path>& checkoutRoot);
std::optional<std::filesystem::path> projDataDirectory(const std::optional<std::filesystem::path>& resources,
                                                       const std::optional<std::filesystem::path>& checkoutRoot);
}  // namespace detail

}  // namespace kestrow::data
