/*
 * Turns the last error text of GDAL into a message a user can read. gdal() fetches that text, lets
 * cause() match it against lists of words, and joins the cause found to the caller's message,
 * which stands alone when nothing matches. The raw text is kept on the error only.
 */
#include "data/data_tool_error.h"

#include <cctype>
#include <array>

#include "data/data_error.h"

namespace kestrow::data {

std::optional<toolkit::LocalizedText> DataToolError::cause(std::string_view libraryText) {
  std::string low(libraryText);
  // The words in the table must be lower case to match. The cast matters because tolower is
  // undefined for negative char values.
  for (char& c : low) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // GDAL, SQLite, GEOS and PROJ word the same causes differently; the first
  // cause whose words appear decides, the more particular ones first.
  struct Cause {
    std::array<std::string_view, 6> words;
    const char* key;
  };
  // Order decides when several match: “unable to open database file: permission denied” gives the
  // permission cause, because the missing-file words come later.
  static constexpr Cause causes[] = {
      {{"unique constraint", "already exists", "duplicate"}, "datakit.datatools.cause_taken_twice.6a2d91"},
      {{"read-only", "readonly", "read only"}, "datakit.datatools.cause_read_only.b83e05"},
      {{"disk is full", "no space", "disk full"}, "datakit.datatools.cause_disk_full.1f7c4a"},
      {{"out of memory", "cannot allocate", "memory allocation"}, "datakit.datatools.cause_memory.e25b93"},
      {{"database is locked", "database table is locked", "busy"}, "datakit.datatools.cause_in_use.9c41d8"},
      {{"permission denied", "access denied"}, "datakit.datatools.cause_permission.3b6f27"},
      {{"malformed", "not a database", "corrupt", "damaged", "truncated", "checksum"},
       "datakit.datatools.cause_damaged.74a0ce"},
      {{"no such file", "does not exist", "unable to open database file", "not found"},
       "datakit.datatools.cause_missing.d05e6b"},
      {{"topologyexception", "self-intersection", "invalid geometry", "not valid"},
       "datakit.datatools.cause_invalid_geometry.58c1f3"},
  };
  for (const auto& [words, key] : causes) {
    for (const std::string_view w : words) {
      // Unused places in a word list are empty views, and an empty view is found in any text, so
      // they are skipped.
      if (!w.empty() && low.find(w) != std::string::npos) return toolkit::L(key);
    }
  }
  return std::nullopt;
}

DataToolError DataToolError::gdal(const toolkit::LocalizedText& message) {
  const auto gdalMessage = DataError::lastGDALMessage();
  const auto why = gdalMessage ? cause(*gdalMessage) : std::nullopt;
  DataToolError error(why ? toolkit::L("datakit.datatools.text_and_cause.c7e204", {{"m", message}, {"cause", *why}})
                          : toolkit::L("datakit.datatools.text.556e0b", {{"m", message}}));
  error.libraryText_ = gdalMessage.value_or("");
  return error;
}

}  // namespace kestrow::data
