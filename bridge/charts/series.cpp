/*
 * Converts a series to and from JSON and hashes it. Reading and writing go through the same member
 * names with matching converters, so what one emits the other takes back, and unset members stay
 * optional throughout. A member added to the struct has to be added to all three functions here by
 * hand, while the defaulted equality picks it up by itself.
 */
#include "charts/series.h"

#include "charts/chart_hash.h"

namespace kestrow::charts {

// No member is required and no combination is checked here: a series with an upper y but no y is
// read as it stands.
Series Series::read(const Json& j, const ReadPath& path) {
  RecordReader r(j, path);
  Series s;
  s.caps = r.optional("caps", readFlag);
  s.mark = r.optional("mark", readEnum<Mark>);
  s.x = r.optional("x", readText);
  s.y = r.optional("y", readText);
  s.yUpper = r.optional("yUpper", readText);
  s.palette = r.optional("palette", readRecord<PaletteRef>);
  s.corners = r.optional("corners", readTexts);
  s.rings = r.optional("rings", readText);
  s.outline = r.optional("outline", readFlag);
  s.group = r.optional("group", readText);
  s.error = r.optional("error", readText);
  s.xError = r.optional("xError", readText);
  s.fill = r.optional("fill", readText);
  s.size = r.optional("size", readText);
  s.text = r.optional("text", readText);
  s.shape = r.optional("shape", readEnum<PointShape>);
  s.label = r.optional("label", readLocalizedText);
  s.color = r.optional("color", readInteger);
  s.dash = r.optional("dash", readFlag);
  s.points = r.optional("points", readFlag);
  return s;
}

// Members go out in a fixed order, the one used for reading, whatever order the input had. A
// member missing from this list would be lost when a series is written and read again.
void Series::write(JsonWriter& w) const {
  w.beginObject();
  writeOptional(w, "caps", caps, writeFlag);
  writeOptional(w, "mark", mark, writeEnum<Mark>);
  writeOptional(w, "x", x, writeText);
  writeOptional(w, "y", y, writeText);
  writeOptional(w, "yUpper", yUpper, writeText);
  writeOptional(w, "palette", palette, writeRecord<PaletteRef>);
  writeOptional(w, "corners", corners, writeTexts);
  writeOptional(w, "rings", rings, writeText);
  writeOptional(w, "outline", outline, writeFlag);
  writeOptional(w, "group", group, writeText);
  writeOptional(w, "error", error, writeText);
  writeOptional(w, "xError", xError, writeText);
  writeOptional(w, "fill", fill, writeText);
  writeOptional(w, "size", size, writeText);
  writeOptional(w, "text", text, writeText);
  writeOptional(w, "shape", shape, writeEnum<PointShape>);
  writeOptional(w, "label", label, writeLocalizedText);
  writeOptional(w, "color", color, writeInteger);
  writeOptional(w, "dash", dash, writeFlag);
  writeOptional(w, "points", points, writeFlag);
  w.endObject();
}

// Covers the same members that equality compares. Leaving one out would keep equal series hashing
// alike but make series that differ only there collide.
std::size_t Series::hashValue() const {
  return hashMembers(caps, mark, x, y, yUpper, palette, corners, rings, outline, group, error, xError, fill, size,
                     text, shape, label, color, dash, points);
}

}  // namespace kestrow::charts
