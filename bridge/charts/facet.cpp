/*
 * Turns facet settings from JSON into structs and back, and hashes them. FacetOptions hands the
 * entries of its panel map to FacetPanel, so nested axes pass through the same pair of steps. Each
 * key is spelled once in read and again in write, and the two must match for a value to survive a
 * round trip.
 */
#include "charts/facet.h"

#include "charts/chart_hash.h"

namespace kestrow::charts {

FacetPanel FacetPanel::read(const Json& j, const ReadPath& path) {
  RecordReader r(j, path);
  auto x = r.optional("x", readRecord<Axis>);
  // x is read in its own statement because C++ leaves the order of evaluating arguments open; this
  // way "x" is always read before "y".
  return FacetPanel(std::move(x), r.optional("y", readRecord<Axis>));
}

void FacetPanel::write(JsonWriter& w) const {
  w.beginObject();
  writeOptional(w, "x", x, writeRecord<Axis>);
  writeOptional(w, "y", y, writeRecord<Axis>);
  w.endObject();
}

std::size_t FacetPanel::hashValue() const { return hashMembers(x, y); }

FacetOptions FacetOptions::read(const Json& j, const ReadPath& path) {
  RecordReader r(j, path);
  // "by" is read first since the struct has no default constructor.
  FacetOptions f(r.required("by", readText));
  f.columns = r.optional("columns", readInteger);
  f.scales = r.optional("scales", readEnum<Scales>);
  f.order = r.optional("order", readTexts);
  f.labels = r.optional("labels", readTextMap);
  f.label = r.optional("label", readEnum<LabelPlace>);
  f.tags = r.optional("tags", readEnum<Tags>);
  f.panels = r.optional("panels", [](const Json& j, const ReadPath& p) { return readMap(j, p, readRecord<FacetPanel>); });
  return f;
}

void FacetOptions::write(JsonWriter& w) const {
  w.beginObject();
  w.key("by");
  w.text(by);
  writeOptional(w, "columns", columns, writeInteger);
  writeOptional(w, "scales", scales, writeEnum<Scales>);
  writeOptional(w, "order", order, writeTexts);
  writeOptional(w, "labels", labels, writeTextMap);
  writeOptional(w, "label", label, writeEnum<LabelPlace>);
  writeOptional(w, "tags", tags, writeEnum<Tags>);
  writeOptional(w, "panels", panels, [](JsonWriter& w, const auto& m) { writeMap(w, m, writeRecord<FacetPanel>); });
  w.endObject();
}

std::size_t FacetOptions::hashValue() const { return hashMembers(by, columns, scales, order, labels, label, tags, panels); }

}  // namespace kestrow::charts
