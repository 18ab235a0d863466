/*
 * Turns legends, their sections and their items from JSON into values and back, and hashes them.
 * Reading runs downwards, the legend reading its sections and each section its items, and writing
 * follows the same nesting. Both directions spell the keys by hand, so a key added or renamed in
 * one has to change in the other.
 */
#include "charts/legend.h"

#include "charts/chart_hash.h"

namespace kestrow::charts {

LegendSection::Item LegendSection::Item::read(const Json& j, const ReadPath& path) {
  RecordReader r(j, path);
  // Item has no default constructor, so the label is read first and the optional members are
  // filled in afterwards.
  Item item(r.required("label", readLocalizedText));
  item.shape = r.optional("shape", readEnum<PointShape>);
  item.color = r.optional("color", readInteger);
  return item;
}

void LegendSection::Item::write(JsonWriter& w) const {
  w.beginObject();
  w.key("label");
  w.localizedText(label);
  writeOptional(w, "shape", shape, writeEnum<PointShape>);
  writeOptional(w, "color", color, writeInteger);
  w.endObject();
}

std::size_t LegendSection::Item::hashValue() const { return hashMembers(label, shape, color); }

LegendSection LegendSection::read(const Json& j, const ReadPath& path) {
  RecordReader r(j, path);
  // Read in a statement of its own, the title comes before the items; as two constructor arguments
  // their order would be unspecified.
  auto title = r.optional("title", readLocalizedText);
  return LegendSection(std::move(title), r.required("items", readRecords<Item>));
}

void LegendSection::write(JsonWriter& w) const {
  w.beginObject();
  writeOptional(w, "title", title, writeLocalizedText);
  w.key("items");
  writeList(w, items, writeRecord<Item>);
  w.endObject();
}

std::size_t LegendSection::hashValue() const { return hashMembers(title, items); }

Legend Legend::read(const Json& j, const ReadPath& path) {
  RecordReader r(j, path);
  Legend l;
  l.position = r.optional("position", readEnum<Position>);
  l.title = r.optional("title", readLocalizedText);
  l.labels = r.optional("labels", readTextMap);
  l.sections = r.optional("sections", readRecords<LegendSection>);
  return l;
}

void Legend::write(JsonWriter& w) const {
  w.beginObject();
  writeOptional(w, "position", position, writeEnum<Position>);
  writeOptional(w, "title", title, writeLocalizedText);
  writeOptional(w, "labels", labels, writeTextMap);
  // The lambda binds the element writer that writeList takes as a third argument.
  writeOptional(w, "sections", sections,
                [](JsonWriter& w, const auto& l) { writeList(w, l, writeRecord<LegendSection>); });
  w.endObject();
}

std::size_t Legend::hashValue() const { return hashMembers(position, title, labels, sections); }

}  // namespace kestrow::charts
