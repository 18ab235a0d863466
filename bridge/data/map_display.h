#pragma once
// Operations that serve map charts: the text of a chart's coordinate system
// and the stamping of that text into stored chart JSON. No state.

#include <string>
#include <string_view>

#include "data/crs.h"

namespace kestrow::data::MapDisplay {

// "EPSG:<code>" when the system has a code, else its whole WKT; the user-input
// constructor reads both forms back.
std::string text(const CRS& crs);

// Inserts "crs" as the first member of every `"map":{` object, panels
// included. The JSON is edited as text, never parsed, so text that holds no
// map object comes back unchanged; never fails.
std::string stamp(std::string_view chartJSON, const CRS& crs);

}  // namespace kestrow::data::MapDisplay
