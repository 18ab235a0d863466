#pragma once
// The data layers' one error: a localised message, with GDAL's own message
// attached as a line where GDAL reported one.

#include <filesystem>
#include <optional>
#include <string>

#include "toolkit/localized_text.h"

namespace kestrow::data {

class DataError : public toolkit::BilingualError {
 public:
  // The message, with the line "(GDAL: detail)" under it when a detail is given.
  explicit DataError(const toolkit::LocalizedText& message, const std::optional<std::string>& detail = std::nullopt);
  // A literal bilingual message; the detail line is added to both texts.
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
  // here but damaged), with GDAL's line under the last two kinds; else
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

  // GDAL's last error message, nothing when it is missing or empty.
  static std::optional<std::string> lastGDALMessage();
};

}  // namespace kestrow::data
