#pragma once
// The one error of the data tools: a localised message, optionally wrapped
// around GDAL's last error message.

#include <string>

#include "toolkit/localized_text.h"

namespace kestrow::data {

class DataToolError : public toolkit::BilingualError {
 public:
  explicit DataToolError(const toolkit::LocalizedText& message) : BilingualError(message) {}
  DataToolError(const std::string& english, const std::string& chinese)
      : BilingualError(toolkit::LocalizedText(english, chinese)) {}

  // The message followed by GDAL's last error message when GDAL has one.
  // Call it right after the GDAL call that failed; it does not clear GDAL's
  // error, the tools' constructors do.
  static DataToolError gdal(const toolkit::LocalizedText& message);
};

}  // namespace kestrow::data
