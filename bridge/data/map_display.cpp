#include "data/map_display.h"

#include "toolkit/json_value.h"

namespace kestrow::data::MapDisplay {

std::string text(const CRS& crs) {
  if (crs.epsg) return "EPSG:" + std::to_string(*crs.epsg);
  return crs.wkt;
}

std::string stamp(std::string_view chartJSON, const CRS& crs) {
  constexpr std::string_view kMap = "\"map\":{";
  std::string member = "\"crs\":";
  toolkit::JSONValue(text(crs)).appendJsonText(member);

  std::string out;
  out.reserve(chartJSON.size());
  std::size_t from = 0;
  for (auto at = chartJSON.find(kMap); at != std::string_view::npos; at = chartJSON.find(kMap, from)) {
    const std::size_t end = at + kMap.size();
    out.append(chartJSON.substr(from, end - from));
    out += member;
    // An empty object takes the member alone, so the result stays valid JSON.
    if (end >= chartJSON.size() || chartJSON[end] != '}') out.push_back(',');
    from = end;
  }
  out.append(chartJSON.substr(from));
  return out;
}

}  // namespace kestrow::data::MapDisplay
