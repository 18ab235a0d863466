#include "data/data_tool_error.h"

#include "data/data_error.h"

namespace kestrow::data {

DataToolError DataToolError::gdal(const toolkit::LocalizedText& message) {
  auto gdalMessage = DataError::lastGDALMessage();
  if (!gdalMessage) return DataToolError(toolkit::L("datakit.datatools.text.556e0b", {{"m", message}}));
  return DataToolError(toolkit::L("datakit.datatools.text.fe97c3", {{"m", message}, {"msg", *gdalMessage}}));
}

}  // namespace kestrow::data
