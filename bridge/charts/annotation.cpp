/*
 * Converts an annotation to and from a JSON object and hashes it. Reading and writing use the same
 * key names, so a key renamed on one side alone would no longer round-trip. The three functions
 * list the fields by hand, so a new field has to be added to each of them.
 */
#include "charts/annotation.h"

#include "charts/chart_hash.h"

namespace kestrow::charts {

Annotation Annotation::read(const Json& j, const ReadPath& path) {
  RecordReader r(j, path);
  // The type is read first because Annotation has no default constructor; the other fields are
  // then filled in on the finished object.
  Annotation a(r.required("type", readEnum<Kind>));
  a.value = r.optional("value", readNumber);
  a.intercept = r.optional("intercept", readNumber);
  a.slope = r.optional("slope", readNumber);
  a.x = r.optional("x", readNumber);
  a.y = r.optional("y", readNumber);
  a.text = r.optional("text", readLocalizedText);
  a.dash = r.optional("dash", readFlag);
  a.pos = r.optional("pos", readEnum<Pos>);
  a.offset = r.optional("offset", readNumber);
  a.strong = r.optional("strong", readFlag);
  a.align = r.optional("align", readEnum<Align>);
  a.panel = r.optional("panel", readText);
  return a;
}

void Annotation::write(JsonWriter& w) const {
  w.beginObject();
  w.key("type");
  w.enumeration(type);
  writeOptional(w, "value", value, writeNumber);
  writeOptional(w, "intercept", intercept, writeNumber);
  writeOptional(w, "slope", slope, writeNumber);
  writeOptional(w, "x", x, writeNumber);
  writeOptional(w, "y", y, writeNumber);
  writeOptional(w, "text", text, writeLocalizedText);
  writeOptional(w, "dash", dash, writeFlag);
  writeOptional(w, "pos", pos, writeEnum<Pos>);
  writeOptional(w, "offset", offset, writeNumber);
  writeOptional(w, "strong", strong, writeFlag);
  writeOptional(w, "align", align, writeEnum<Align>);
  writeOptional(w, "panel", panel, writeText);
  w.endObject();
}

std::size_t Annotation::hashValue() const {
  // Takes the same thirteen fields that operator== compares, so that the hash and equality depend
  // on the same data.
  return hashMembers(type, value, intercept, slope, x, y, text, dash, pos, offset, strong, align, panel);
}

}  // namespace kestrow::charts
