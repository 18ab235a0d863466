/*
 * Moves each option block between JSON and its struct and computes its hash. A read wraps the
 * value and its path in a RecordReader and pulls the members out by key, while the matching write
 * emits the same keys in the same order between beginObject and endObject. hashValue folds in
 * exactly the members that the defaulted equality in the header compares. A new member therefore
 * has to enter the struct, read, write and hashValue together, or it is lost on a round trip or
 * ignored by the hash.
 */
#include "charts/chart_options.h"

#include "charts/chart_hash.h"

namespace kestrow::charts {

HistogramOptions HistogramOptions::read(const Json& j, const ReadPath& path) {
  RecordReader r(j, path);
  HistogramOptions h;
  // breaks and bins are read independently, so a block may carry both; nothing here prefers one to
  // the other.
  h.breaks = r.optional("breaks", readNumbers);
  h.bins = r.optional("bins", readInteger);
  h.closed = r.optional("closed", readText);
  h.density = r.optional("density", readFlag);
  return h;
}

void HistogramOptions::write(JsonWriter& w) const {
  w.beginObject();
  writeOptional(w, "breaks", breaks, writeNumbers);
  writeOptional(w, "bins", bins, writeInteger);
  writeOptional(w, "closed", closed, writeText);
  writeOptional(w, "density", density, writeFlag);
  w.endObject();
}

// Equal options have to give equal hashes, so this may use only what operator== compares. Leaving
// a member out would merely cost collisions.
std::size_t HistogramOptions::hashValue() const { return hashMembers(breaks, bins, closed, density); }

FitOptions FitOptions::read(const Json& j, const ReadPath& path) {
  RecordReader r(j, path);
  // method is the one required member, and FitOptions has no default constructor, so it is read
  // before the object can exist; the optional members are filled in afterwards.
  FitOptions f(r.required("method", readEnum<Method>));
  f.r2 = r.optional("r2", readFlag);
  f.observed = r.optional("observed", readText);
  return f;
}

void FitOptions::write(JsonWriter& w) const {
  w.beginObject();
  // Written without a presence test because the struct always holds a method, and because read
  // insists on the key.
  w.key("method");
  w.enumeration(method);
  writeOptional(w, "r2", r2, writeFlag);
  writeOptional(w, "observed", observed, writeText);
  w.endObject();
}

std::size_t FitOptions::hashValue() const { return hashMembers(method, r2, observed); }

HeatmapOptions HeatmapOptions::read(const Json& j, const ReadPath& path) {
  RecordReader r(j, path);
  HeatmapOptions h;
  h.transform = r.optional("transform", readEnum<Transform>);
  h.midpoint = r.optional("midpoint", readNumber);
  h.min = r.optional("min", readNumber);
  h.max = r.optional("max", readNumber);
  h.digits = r.optional("digits", readInteger);
  h.legendTitle = r.optional("legendTitle", readLocalizedText);
  return h;
}

void HeatmapOptions::write(JsonWriter& w) const {
  w.beginObject();
  writeOptional(w, "transform", transform, writeEnum<Transform>);
  writeOptional(w, "midpoint", midpoint, writeNumber);
  writeOptional(w, "min", min, writeNumber);
  writeOptional(w, "max", max, writeNumber);
  writeOptional(w, "digits", digits, writeInteger);
  writeOptional(w, "legendTitle", legendTitle, writeLocalizedText);
  w.endObject();
}

std::size_t HeatmapOptions::hashValue() const { return hashMembers(transform, midpoint, min, max, digits, legendTitle); }

SurfaceOptions SurfaceOptions::read(const Json& j, const ReadPath& path) {
  RecordReader r(j, path);
  // The single member goes straight through the constructor, which takes the optional as it is; an
  // absent view gives the same value as a default-constructed block.
  return SurfaceOptions(r.optional("view", readEnum<View>));
}

void SurfaceOptions::write(JsonWriter& w) const {
  w.beginObject();
  writeOptional(w, "view", view, writeEnum<View>);
  w.endObject();
}

std::size_t SurfaceOptions::hashValue() const { return hashMembers(view); }

FillScale FillScale::read(const Json& j, const ReadPath& path) {
  RecordReader r(j, path);
  FillScale f;
  f.palette = r.optional("palette", readRecord<PaletteRef>);
  // The three numbers are not compared with one another here: min 5 with max 2 is stored just as
  // given.
  f.min = r.optional("min", readNumber);
  f.max = r.optional("max", readNumber);
  f.midpoint = r.optional("midpoint", readNumber);
  f.title = r.optional("title", readLocalizedText);
  return f;
}

void FillScale::write(JsonWriter& w) const {
  w.beginObject();
  writeOptional(w, "palette", palette, writeRecord<PaletteRef>);
  writeOptional(w, "min", min, writeNumber);
  writeOptional(w, "max", max, writeNumber);
  writeOptional(w, "midpoint", midpoint, writeNumber);
  writeOptional(w, "title", title, writeLocalizedText);
  w.endObject();
}

std::size_t FillScale::hashValue() const { return hashMembers(palette, min, max, midpoint, title); }

SizeScale SizeScale::read(const Json& j, const ReadPath& path) {
  RecordReader r(j, path);
  SizeScale s;
  s.title = r.optional("title", readLocalizedText);
  s.breaks = r.optional("breaks", readNumbers);
  s.maxRadius = r.optional("maxRadius", readNumber);
  return s;
}

void SizeScale::write(JsonWriter& w) const {
  w.beginObject();
  writeOptional(w, "title", title, writeLocalizedText);
  writeOptional(w, "breaks", breaks, writeNumbers);
  writeOptional(w, "maxRadius", maxRadius, writeNumber);
  w.endObject();
}

std::size_t SizeScale::hashValue() const { return hashMembers(title, breaks, maxRadius); }

}  // namespace kestrow::charts
