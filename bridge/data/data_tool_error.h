#pragma once
// The one error of the data tools: a localised message, optionally followed by
// the cause GDAL's last error names, in the product's words.

#include <optional>
#include <string>
#include <string_view>

#include "toolkit/localized_text.h"

namespace kestrow::data {

class DataToolError : public toolkit::BilingualError {
 public:
  explicit DataToolError(const toolkit::LocalizedText& message) : BilingualError(message) {}
  DataToolError(const std::string& english, const std::string& chinese)
      : BilingualError(toolkit::LocalizedText(english, chinese)) {}

  // The message followed by the cause GDAL's last error message names (a name
  // or number taken twice, a read-only or damaged file ...), when it names one
  // the product can word. GDAL's own text never reaches the user: the error
  // keeps it for diagnosis only (libraryText). Call it right after the GDAL
  // call that failed; it does not clear GDAL's error, the tools' constructors do.
  static DataToolError gdal(const toolkit::LocalizedText& message);
  // The cause a library's error text names, in the product's words; nothing
  // for a text that names none the product knows.
  static std::optional<toolkit::LocalizedText> cause(std::string_view libraryText);

  // What GDAL said, for a log; empty when it said nothing.
  const std::string& libraryText() const noexcept { return libraryText_; }

 private:
  std::string libraryText_;
};

}  // namespace kestrow::data
