/*
 * Turns a failed open, read or write into a localized message, in many cases with GDAL's own text
 * kept beside it. openFailure tries the causes in a fixed order, from what the disk shows to what
 * GDAL said, and the first that fits is used. Shapefile faults come from the files themselves or,
 * failing that, from GDAL's message, and shapefileSaid words them by kind and by place. The state
 * they share is GDAL's last error, which is kept per thread and replaced by later errors, so these
 * functions belong right after the failed call and on its thread.
 */
#include "data/data_error.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>

#include <cpl_error.h>

#include "data/gdal_env.h"
#include "data/map_document.h"
#include "data/shapefile_table.h"
#include "data/sqlite_snapshot.h"
#include "toolkit/echoed.h"
#include "toolkit/file_failure.h"

namespace kestrow::data {

using toolkit::LocalizedText;

namespace {

// Changes only ASCII letters, whatever the locale, so the bytes of UTF-8 names inside a message
// pass through untouched.
std::string lowered(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
  return s;
}

// Whether GDAL's message of a failed open blames the shapefile's index.
bool indexBlamed(std::string_view gdalMessage) {
  // SHAPE_RESTORE_SHX is the GDAL option its message suggests when the .shx cannot be opened. The
  // second test catches other messages that name the index file, in upper or lower case.
  return gdalMessage.find("SHAPE_RESTORE_SHX") != std::string_view::npos ||
         lowered(std::string(gdalMessage)).find(".shx") != std::string::npos;
}

// A shapefile GDAL could not open, given alone: why, as its own files show
// it, or as GDAL's message names its index.
std::optional<LocalizedText> shapefileFailure(const std::filesystem::path& file, std::string_view gdalMessage) {
  // A shapefile inside an archive is not handled here, since the wording chosen below is for one
  // given alone.
  if (MapDocument::extensionOf(file) != "shp" || GDALEnv::archivePath(file)) return std::nullopt;
  return DataError::shapefileReason(file.string(), file.filename().string(), gdalMessage,
                                    DataError::ShapefilePlace::alone);
}

}  // namespace

// Looks for a fault of the index only, where shapefileReason considers the other members too. What
// the files show outranks GDAL's message, which is consulted only when they show nothing. Paths
// under /vsi are GDAL's virtual files, so the disk check does not apply to them.
std::optional<LocalizedText> DataError::shapefileIndexReason(const std::string& shp, const std::string& name,
                                                            std::string_view gdalMessage, ShapefilePlace place,
                                                            const std::string& container) {
  using Kind = ShapefileTable::IndexFault::Kind;
  // Where the files are on disk, they are read only once they pass the
  // refusal every open meets (a named pipe in the index's place).
  if (!shp.starts_with("/vsi") && GDALEnv::refusal(shp)) return std::nullopt;
  std::optional<ShapefileTable::IndexFault> fault = ShapefileTable::indexFault(shp);
  // An index whose bytes look sound that GDAL still names.
  if (!fault && indexBlamed(gdalMessage)) fault = ShapefileTable::IndexFault{Kind::damaged};
  if (!fault) return std::nullopt;
  // Wrapping the index fault as a member fault lets both functions share one choice of wording.
  return shapefileSaid({ShapefileTable::MemberFault::Kind::index, *fault}, name, place, container);
}

// Follows the same order as shapefileIndexReason, but a missing or damaged table or damaged shapes
// can also be the answer. A nullopt means that neither the files nor GDAL's message point to a
// cause, and the caller goes on looking.
std::optional<LocalizedText> DataError::shapefileReason(const std::string& shp, const std::string& name,
                                                       std::string_view gdalMessage, ShapefilePlace place,
                                                       const std::string& container) {
  if (!shp.starts_with("/vsi") && GDALEnv::refusal(shp)) return std::nullopt;
  std::optional<ShapefileTable::MemberFault> fault = ShapefileTable::memberFault(shp);
  if (!fault && indexBlamed(gdalMessage)) {
    // GDAL's message gives no numbers, so the index is called damaged, a kind whose wording takes
    // no counts.
    fault = {ShapefileTable::MemberFault::Kind::index, ShapefileTable::IndexFault{ShapefileTable::IndexFault::Kind::damaged}};
  }
  if (!fault) return std::nullopt;
  return shapefileSaid(*fault, name, place, container);
}

// The enum values serve directly as table positions: the row is the fault's kind, the column the
// place, with alone at 0, folder at 1 and archive at 2. A new or reordered enumerator needs the
// same change in these tables.
LocalizedText DataError::shapefileSaid(const ShapefileTable::MemberFault& fault, const std::string& name,
                                       ShapefilePlace place, const std::string& container) {
  using Kind = ShapefileTable::MemberFault::Kind;
  // By the fault, then by where the shapefile was read from: alone, in a
  // folder, in an archive.
  static const char* const kIndexKeys[5][3] = {
      {"datakit.dataerror.shapefile_index_missing.4c2e87", "datakit.datasource.shapefile_index_missing_from_folder.7b3e52",
       "datakit.datasource.shapefile_index_missing_from_archive.2f6b19"},
      {"datakit.dataerror.shapefile_index_cut_short.3b8d40", "datakit.datasource.shapefile_index_cut_short_in_folder.e6a213",
       "datakit.datasource.shapefile_index_cut_short_in_archive.51c9f7"},
      {"datakit.dataerror.shapefile_index_of_other_shapes.a04e6c",
       "datakit.datasource.shapefile_index_of_other_shapes_in_folder.8d2b95",
       "datakit.datasource.shapefile_index_of_other_shapes_in_archive.c7f318"},
      {"datakit.dataerror.shapefile_index_misplaces_shapes.2e97ab",
       "datakit.datasource.shapefile_index_misplaces_shapes_in_folder.9f4c06",
       "datakit.datasource.shapefile_index_misplaces_shapes_in_archive.64d1e8"},
      {"datakit.dataerror.shapefile_index_damaged.9a7d15", "datakit.datasource.shapefile_index_damaged_in_folder.c4a917",
       "datakit.datasource.shapefile_index_damaged_in_archive.6e02d8"}};
  // The null row holds the position of the index kind, whose keys come from kIndexKeys, so that
  // the later rows still line up with their enum values.
  static const char* const kMemberKeys[6][3] = {
      {"datakit.dataerror.shapefile_lacks_index_and_table.7e3a91",
       "datakit.datasource.shapefile_lacks_index_and_table_in_folder.4aeed3",
       "datakit.datasource.shapefile_lacks_index_and_table_in_archive.1faa01"},
      {"datakit.dataerror.shapefile_shapes_damaged.aaba9d", "datakit.datasource.shapefile_shapes_damaged_in_folder.baf502",
       "datakit.datasource.shapefile_shapes_damaged_in_archive.510503"},
      {nullptr, nullptr, nullptr},
      {"datakit.datasource.the_shapefile_s_attribute_table.5e0d21",
       "datakit.datasource.shapefile_table_missing_from_folder.4aca6e",
       "datakit.datasource.the_shapefile_s_attribute_table.1d7a58"},
      {"datakit.dataerror.shapefile_table_damaged.1cc423", "datakit.datasource.shapefile_table_damaged_in_folder.ff5ecf",
       "datakit.datasource.shapefile_table_damaged_in_archive.ab7bae"},
      {"datakit.dataerror.shapefile_table_short.67bb12", "datakit.datasource.shapefile_table_short_in_folder.dac15d",
       "datakit.datasource.shapefile_table_short_in_archive.46bdca"}};
  // The companion names are derived from the shapefile's: "roads.shp" gives "roads.shx" and
  // "roads.dbf".
  const std::string stem = std::filesystem::path(name).stem().string();
  toolkit::TextArguments arguments{{"name", toolkit::echoedPath(name)},
                                   {"shx", toolkit::echoedPath(stem + ".shx")},
                                   {"dbf", toolkit::echoedPath(stem + ".dbf")}};
  // A shapefile given alone has no container to name, so the container argument is not used for
  // it.
  if (place != ShapefilePlace::alone) {
    // The archive's table key names the archive as its own.
    arguments.emplace_back(fault.kind == Kind::tableMissing && place == ShapefilePlace::archive ? "archive" : "file",
                           toolkit::echoedPath(container));
  }
  // These two numbers go only with the misplaced kind, the one whose wording counts shapes.
  if (fault.kind == Kind::index && fault.index.kind == ShapefileTable::IndexFault::Kind::misplaced) {
    arguments.emplace_back("count", std::to_string(fault.index.misplaced));
    arguments.emplace_back("total", std::to_string(fault.index.listed));
  }
  if (fault.kind == Kind::tableShort) {
    arguments.emplace_back("rows", std::to_string(fault.rows));
    arguments.emplace_back("shapes", std::to_string(fault.shapes));
  }
  // A table of one row is said in the singular.
  static const char* const kOneRowKeys[3] = {"datakit.dataerror.shapefile_table_short_one_row.172982",
                                             "datakit.datasource.shapefile_table_short_one_row_in_folder.2084da",
                                             "datakit.datasource.shapefile_table_short_one_row_in_archive.c82ef6"};
  const int at = static_cast<int>(place);
  // This must come before the general lookup, which would pick the plural wording for the same
  // fault. One row for five shapes in a folder takes kOneRowKeys[1].
  if (fault.kind == Kind::tableShort && fault.rows == 1) return toolkit::L(kOneRowKeys[at], arguments);
  // An index fault is looked up by its own inner kind, any other by the member kind.
  return toolkit::L(fault.kind == Kind::index ? kIndexKeys[static_cast<int>(fault.index.kind)][at]
                                              : kMemberKeys[static_cast<int>(fault.kind)][at],
                    arguments);
}

// A missing detail is stored as an empty string, so the two cannot be told apart later.
DataError::DataError(const LocalizedText& message, const std::optional<std::string>& detail)
    : BilingualError(message), libraryText_(detail.value_or("")) {}

DataError::DataError(const std::string& en, const std::string& zh, const std::optional<std::string>& detail)
    : BilingualError(LocalizedText(en, zh)), libraryText_(detail.value_or("")) {}

DataError::DataError(const std::string& text) : BilingualError(LocalizedText::same(text)) {}

// Gives nullopt when GDAL has recorded no message. The text is copied because GDAL's buffer is
// reused by its next error.
std::optional<std::string> DataError::lastGDALMessage() {
  const char* m = CPLGetLastErrorMsg();
  if (!m || !*m) return std::nullopt;
  return std::string(m);
}

DataError DataError::cannotRead(const std::string& name) {
  return DataError(toolkit::L("datakit.gdalenv.cannot_read.9d4aee", {{"name", toolkit::echoedPath(name)}}), lastGDALMessage());
}

// Recognizes causes by phrases in GDAL's last message, tested in order, so one that names the
// index is put down to the index whatever else it says. No message, or one with none of these
// phrases, gives nullopt.
std::optional<LocalizedText> DataError::knownOpenFailure(const std::string& name) {
  const auto message = lastGDALMessage();
  if (!message) return std::nullopt;
  // Lowering the whole message once lets the phrases below match whatever capitals GDAL used.
  const std::string low = lowered(*message);
  if (message->find("SHAPE_RESTORE_SHX") != std::string::npos || low.find(".shx") != std::string::npos) {
    return toolkit::L("datakit.gdalenv.cannot_open_the_shapefile_s.64954f",
                      {{"name", toolkit::echoedPath(name)},
                       {"shx", toolkit::echoedPath(std::filesystem::path(name).stem().string() + ".shx")}});
  }
  // A GeoPackage another program holds locked is sound, only in use.
  if (low.find("database is locked") != std::string::npos || low.find("database table is locked") != std::string::npos) {
    return toolkit::L("datakit.dataerror.is_in_use_by_another_program.5c1e8a", {{"name", name}});
  }
  // A GeoPackage's tile matrix whose tiles or matrix are larger than a raster
  // may be, or whose sizes overflow.
  if (low.find("too big") != std::string::npos || low.find("overflow") != std::string::npos) {
    return toolkit::L("datakit.gdalenv.cannot_open_its_raster_is.0e5a93", {{"name", toolkit::echoedPath(name)}});
  }
  return std::nullopt;
}

// A recognized cause is told on its own; only the general message carries GDAL's text as detail,
// since there it is the one clue to what went wrong.
DataError DataError::cannotOpen(const std::string& name) {
  if (auto known = knownOpenFailure(name)) return DataError(*known);
  return DataError(toolkit::L("datakit.gdalenv.cannot_open_the_file_is.a5d861", {{"name", toolkit::echoedPath(name)}}), lastGDALMessage());
}

// Answers only when the file is certainly absent. A path that does not exist leaves ec clear,
// while a failed check, such as a parent folder that may not be searched, sets it and gives
// nullopt, so that is not reported as missing.
std::optional<toolkit::LocalizedText> DataError::missing(const std::filesystem::path& file) {
  std::error_code ec;
  if (std::filesystem::exists(file, ec) || ec) return std::nullopt;
  return toolkit::FileFailure::text(toolkit::FileUse::read, file.string(), ENOENT);
}

// Explains a failed open by ruling out causes one by one. The order matters: access to the file
// and a mistaken format come first, then folders, then shapefile faults and GDAL's known messages,
// and damage is considered only after all of these.
DataError DataError::openFailure(const std::filesystem::path& file) {
  if (auto refused = toolkit::FileFailure::unopened(file, file.string())) return DataError(std::move(*refused));
  if (auto other = GDALEnv::otherFormat(file)) return DataError(*other);
  const std::string name = file.filename().string();
  std::error_code ec;
  // If the check itself fails, folder is false and the path is treated as a file.
  const bool folder = std::filesystem::is_directory(file, ec);
  // A raster is one file, whatever a folder of its name holds.
  if (folder && MapDocument::rasterExtensions().contains(MapDocument::extensionOf(file)))
    return DataError(toolkit::FileFailure::text(toolkit::FileUse::read, name, EISDIR));
  // GDAL opens every folder that holds shapefiles (or CSV tables, or
  // FlatGeobuf files) it can read; one it cannot open holds none, which is
  // no damage.
  if (folder && MapDocument::extensionOf(file) != "gdb") {
    return DataError(toolkit::L("datakit.datasource.has_no_vector_layer.c99ade", {{"lastPathComponent", toolkit::echoedPath(name)}}));
  }
  // A geodatabase is a folder of tables that its catalogue, the first of
  // them, lists: without it, none can be found; an empty folder holds none.
  if (folder) {
    // On an error is_empty gives false, so a folder that cannot be listed goes on to the catalogue
    // test instead of being called empty.
    if (std::filesystem::is_empty(file, ec)) {
      return DataError(toolkit::L("datakit.datasource.has_no_vector_layer.c99ade", {{"lastPathComponent", toolkit::echoedPath(name)}}));
    }
    // A geodatabase that has its catalogue falls through to the tests below, as its trouble lies
    // elsewhere.
    if (!std::filesystem::exists(file / "a00000001.gdbtable", ec)) {
      return DataError(toolkit::L("datakit.datasource.is_not_a_readable_file_geodatabase.3c9f52",
                                  {{"lastPathComponent", toolkit::echoedPath(name)}, {"catalogue", "a00000001.gdbtable"}}));
    }
  }
  // An absent GDAL message becomes "", so the shapefile's files are still examined. This precedes
  // knownOpenFailure because that would also match a message about the index, but with a less
  // exact reason.
  if (auto shapefile = shapefileFailure(file, lastGDALMessage().value_or(""))) return DataError(*shapefile);
  // Known causes are settled before any talk of damage; otherwise a GeoPackage that is merely
  // locked could be reported as damaged.
  if (knownOpenFailure(name)) return cannotOpen(name);
  if (auto damaged = GDALEnv::damagedFormat(file)) {
    // A GeoPackage that lists no tables is reported as having no layers, not as damaged.
    if (MapDocument::extensionOf(file) == "gpkg" && SQLiteSnapshot::listsNoTables(file.string())) {
      return DataError(toolkit::L("datakit.datasource.has_no_vector_layer.c99ade", {{"lastPathComponent", toolkit::echoedPath(name)}}));
    }
    return DataError(*damaged, lastGDALMessage());
  }
  // Nothing more exact was found, so this normally ends in the general message with GDAL's text
  // attached.
  return cannotOpen(name);
}

// GDAL's last message goes into the wording of the failure here, not into the separate detail, and
// is passed as "" when there is none.
DataError DataError::cannotWrite(const std::string& what, const std::filesystem::path& folder) {
  return DataError(toolkit::FileFailure::written(what, lastGDALMessage().value_or(""), folder));
}

}  // namespace kestrow::data
