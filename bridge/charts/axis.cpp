/*
 * Handles the settings of a chart axis: layering one set over another, converting to and from
 * JSON, and hashing. A setting may be absent, and merging relies on that to tell "not given" from
 * a given value.
 */
#include "charts/axis.h"

#include "charts/chart_hash.h"

namespace kestrow::charts {

Axis Axis::merged(const Axis& over) const {
  // Starts from a copy, so neither this axis nor the overriding one changes.
  Axis a = *this;
  auto take = [](auto& field, const auto& other) {
    // Tests presence, not value: with min 0 and max 10 here and only max 20 in over, the result is
    // min 0 and max 20. A flag given as false still replaces true, and a given list replaces the
    // old one whole instead of extending it. An override cannot unset a field.
    if (other) field = other;
  };
  take(a.title, over.title);
  take(a.scale, over.scale);
  take(a.min, over.min);
  take(a.max, over.max);
  take(a.breaks, over.breaks);
  take(a.order, over.order);
  take(a.zero, over.zero);
  take(a.labels, over.labels);
  take(a.categoryLabels, over.categoryLabels);
  take(a.verticalLabels, over.verticalLabels);
  // A field left out of this list would silently keep the base value.
  take(a.counts, over.counts);
  return a;
}

Axis Axis::read(const Json& j, const ReadPath& path) {
  RecordReader r(j, path);
  Axis a;
  a.title = r.optional("title", readLocalizedText);
  a.scale = r.optional("scale", readEnum<Scale>);
  a.min = r.optional("min", readNumber);
  a.max = r.optional("max", readNumber);
  a.breaks = r.optional("breaks", readNumbers);
  a.order = r.optional("order", readTexts);
  a.zero = r.optional("zero", readFlag);
  a.labels = r.optional("labels", readTexts);
  a.categoryLabels = r.optional("categoryLabels", readTextMap);
  a.verticalLabels = r.optional("verticalLabels", readFlag);
  a.counts = r.optional("counts", readFlag);
  return a;
}

void Axis::write(JsonWriter& w) const {
  w.beginObject();
  writeOptional(w, "title", title, writeLocalizedText);
  writeOptional(w, "scale", scale, writeEnum<Scale>);
  writeOptional(w, "min", min, writeNumber);
  writeOptional(w, "max", max, writeNumber);
  writeOptional(w, "breaks", breaks, writeNumbers);
  writeOptional(w, "order", order, writeTexts);
  writeOptional(w, "zero", zero, writeFlag);
  writeOptional(w, "labels", labels, writeTexts);
  writeOptional(w, "categoryLabels", categoryLabels, writeTextMap);
  writeOptional(w, "verticalLabels", verticalLabels, writeFlag);
  writeOptional(w, "counts", counts, writeFlag);
  w.endObject();
}

std::size_t Axis::hashValue() const {
  return hashMembers(title, scale, min, max, breaks, order, zero, labels, categoryLabels, verticalLabels, counts);
}

}  // namespace kestrow::charts
