/*
 * Converts a map's frame settings from JSON and back under the same eight keys, and hashes the
 * same eight members, so a field added to the struct has to join both `read` and `write` to
 * survive a round trip.
 */
#include "charts/map_style.h"

#include "charts/chart_hash.h"

namespace kestrow::charts {

MapStyle MapStyle::read(const Json& j, const ReadPath& path) {
  RecordReader r(j, path);
  MapStyle m;
  m.bare = r.optional("bare", readFlag);
  m.northArrow = r.optional("northArrow", readFlag);
  m.scaleBar = r.optional("scaleBar", readFlag);
  m.units = r.optional("units", readEnum<Units>);
  m.crs = r.optional("crs", readText);
  m.northAngle = r.optional("northAngle", readNumber);
  m.groundFactor = r.optional("groundFactor", readNumber);
  m.barTrueAt = r.optional("barTrueAt", readNumber);
  return m;
}

void MapStyle::write(JsonWriter& w) const {
  w.beginObject();
  writeOptional(w, "bare", bare, writeFlag);
  writeOptional(w, "northArrow", northArrow, writeFlag);
  writeOptional(w, "scaleBar", scaleBar, writeFlag);
  writeOptional(w, "units", units, writeEnum<Units>);
  writeOptional(w, "crs", crs, writeText);
  writeOptional(w, "northAngle", northAngle, writeNumber);
  writeOptional(w, "groundFactor", groundFactor, writeNumber);
  writeOptional(w, "barTrueAt", barTrueAt, writeNumber);
  w.endObject();
}

// Takes in each member that the defaulted equality compares, so styles differing only in, say,
// `barTrueAt` are not bound to collide.
std::size_t MapStyle::hashValue() const {
  return hashMembers(bare, northArrow, scaleBar, units, crs, northAngle, groundFactor, barTrueAt);
}

}  // namespace kestrow::charts
