/*
 * Reads a palette reference from JSON, writes it back under the same keys, and hashes it. The name
 * is read as required and written unconditionally; the other members go through the optional
 * helpers both ways.
 */
#include "charts/palette_ref.h"

#include "charts/chart_hash.h"

namespace kestrow::charts {
PaletteRef PaletteRef::read(const Json& j, const ReadPath& path) {
  RecordReader r(j, path);
  PaletteRef p(r.required("name", readText));
  p.classes = r.optional("classes", readInteger);
  p.reverse = r.optional("reverse", readFlag);
  p.levels = r.optional("levels", readTexts);
  p.skip = r.optional("skip", readInteger);
  p.cycle = r.optional("cycle", readFlag);
  p.picks = r.optional("picks", readIntegers);
  p.cross = r.optional("cross", readText);
  return p;
}

void PaletteRef::write(JsonWriter& w) const {
  w.beginObject();
  w.key("name");
  w.text(name);
  writeOptional(w, "classes", classes, writeInteger);
  writeOptional(w, "reverse", reverse, writeFlag);
  writeOptional(w, "levels", levels, writeTexts);
  writeOptional(w, "skip", skip, writeInteger);
  writeOptional(w, "cycle", cycle, writeFlag);
  writeOptional(w, "picks", picks, writeIntegers);
  writeOptional(w, "cross", cross, writeText);
  w.endObject();
}

// Covers the members that the defaulted equality compares, so equal references hash alike; a new
// member belongs in read and write as well.
std::size_t PaletteRef::hashValue() const { return hashMembers(name, classes, reverse, levels, skip, cycle, picks, cross); }

}  // namespace kestrow::charts
