#pragma once
// The data layers' one error: a localised message in the product's words.
// GDAL's own message, where it reported one, is kept on the error for a log
// and never shown: its English words are no reason a user can act on.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "data/shapefile_table.h"
#include "toolkit/localized_text.h"

namespace kestrow::data {

class DataError : public toolkit::BilingualError {
 public:
  // The message; the detail is kept as the library's text.
  explicit DataError(const toolkit::LocalizedText& message, const std::optional<std::string>& detail = std::nullopt);
  // A literal bilingual message; the detail is kept as the library's text.
  DataError(const std::string& en, const std::string& zh, const std::optional<std::string>& detail);
  // A literal message that reads the same in every language.
  explicit DataError(const std::string& text);

  // Made from GDAL's last error message: call directly after the GDAL call
  // that failed. `name` and `what` name the file (or what was written).
  static DataError cannotRead(const std::string& name);
  static DataError cannotOpen(const std::string& name);
  // `folder`: where the files were being written, probed for room when the
  // write failed (toolkit::FileFailure::written).
  static DataError cannotWrite(const std::string& what, const std::filesystem::path& folder = {});
  // For a file that exists but that GDAL could not open, made directly after
  // the open: why, in words the user can act on first (its name claims a
  // format its bytes do not hold; a known failure; a file of a format read
  // here but damaged); else
  // cannotOpen of its name.
  static DataError openFailure(const std::filesystem::path& file);
  // For a file no longer where its layer was read from (deleted, moved or
  // renamed since): that it is not found, as the data loading says it;
  // nothing while the file is there.
  static std::optional<toolkit::LocalizedText> missing(const std::filesystem::path& file);

  // For an open that GDAL's last error explains in a way the user can act on
  // (a shapefile's missing index, a raster or tile matrix too large or
  // damaged to read): that reason, in the user's words; nothing otherwise.
  static std::optional<toolkit::LocalizedText> knownOpenFailure(const std::string& name);

  // Where a shapefile was to be read from: as a file of its own, among the
  // files of a folder, or out of a zip archive.
  enum class ShapefilePlace { alone, folder, archive };
  // Why the shapefile `shp` (a file, or a member of an archive GDAL reads)
  // cannot be read where its index is to blame, as the index's bytes show
  // it (missing, cut short, made for other shapes, placing shapes where
  // none is; else damaged where GDAL's message of the failed open,
  // `gdalMessage`, names it), with the remedy for where it was read from
  // (`container`: the folder's or archive's name). `name` is how the
  // shapefile is named to the user. Nothing where the index is not to
  // blame. One decision, wherever the shapefile was read from.
  static std::optional<toolkit::LocalizedText> shapefileIndexReason(const std::string& shp, const std::string& name,
                                                                    std::string_view gdalMessage, ShapefilePlace place,
                                                                    const std::string& container = {});
  // Why the shapefile `shp` cannot be read where one of its own files is to
  // blame (ShapefileTable::memberFault, or its index where GDAL's message
  // names it), in the words of `place`, with its remedy; nothing where none
  // is. What a refused open, a folder's or archive's skipped shapefile and
  // the load's check all say.
  static std::optional<toolkit::LocalizedText> shapefileReason(const std::string& shp, const std::string& name,
                                                               std::string_view gdalMessage, ShapefilePlace place,
                                                               const std::string& container = {});
  // The fault `fault` of the shapefile named `name`, said for `place`.
  static toolkit::LocalizedText shapefileSaid(const ShapefileTable::MemberFault& fault, const std::string& name,
                                              ShapefilePlace place, const std::string& container = {});

  // GDAL's last error message, nothing when it is missing or empty.
  static std::optional<std::string> lastGDALMessage();

  // What GDAL said, for a log; empty when it said nothing.
  const std::string& libraryText() const noexcept { return libraryText_; }

 private:
  std::string libraryText_;
};

}  // namespace kestrow::data
