/*
 * Turns a complete chart description from bytes into typed values and back, and compares and
 * hashes it. decode parses the bytes and hands the document to read; encode lets write fill a
 * JsonWriter and takes its text. Panels are whole charts, so read, write, equal and hash call
 * themselves with depth + 1, and maxPanelDepth bounds each recursion: reading and writing report
 * an error, equality answers false unless both are the same object, and hashing stops descending.
 * The small records at the top follow the same read, write and hashValue pattern without
 * recursion.
 */
#include "charts/chart_spec.h"

#include "charts/chart_hash.h"

namespace kestrow::charts {

// ---- Small top-level records -------------------------------------------------

ChartSize ChartSize::read(const Json& j, const ReadPath& path) {
  RecordReader r(j, path);
  // Read into a local first because C++ leaves the evaluation order of arguments open; with both
  // reads inside the call, height might be read before width.
  const double width = r.required("width", readNumber);
  return ChartSize(width, r.required("height", readNumber));
}

void ChartSize::write(JsonWriter& w) const {
  w.beginObject();
  // Both members are required by read, so both are written without a presence test.
  w.key("width");
  w.number(width);
  w.key("height");
  w.number(height);
  w.endObject();
}

std::size_t ChartSize::hashValue() const { return hashMembers(width, height); }

ChartFont ChartFont::read(const Json& j, const ReadPath& path) {
  RecordReader r(j, path);
  // Taken out first for a fixed reading order, as in ChartSize::read, then moved into the record.
  auto family = r.optional("family", readText);
  return ChartFont(std::move(family), r.optional("size", readNumber));
}

void ChartFont::write(JsonWriter& w) const {
  w.beginObject();
  writeOptional(w, "family", family, writeText);
  writeOptional(w, "size", size, writeNumber);
  w.endObject();
}

std::size_t ChartFont::hashValue() const { return hashMembers(family, size); }

PanelKey PanelKey::read(const Json& j, const ReadPath& path) {
  RecordReader r(j, path);
  PanelKey k;
  // The four members are independent: a key with only a northArrow flag is as valid here as one
  // with a title and a list of panels.
  k.title = r.optional("title", readLocalizedText);
  k.panels = r.optional("panels", readIntegers);
  k.northArrow = r.optional("northArrow", readFlag);
  k.scaleBar = r.optional("scaleBar", readFlag);
  return k;
}

void PanelKey::write(JsonWriter& w) const {
  w.beginObject();
  writeOptional(w, "title", title, writeLocalizedText);
  writeOptional(w, "panels", panels, writeIntegers);
  writeOptional(w, "northArrow", northArrow, writeFlag);
  writeOptional(w, "scaleBar", scaleBar, writeFlag);
  w.endObject();
}

std::size_t PanelKey::hashValue() const { return hashMembers(title, panels, northArrow, scaleBar); }

TileSize TileSize::read(const Json& j, const ReadPath& path) {
  RecordReader r(j, path);
  auto width = r.optional("width", readNumber);
  return TileSize(width, r.optional("height", readNumber));
}

void TileSize::write(JsonWriter& w) const {
  w.beginObject();
  writeOptional(w, "width", width, writeNumber);
  writeOptional(w, "height", height, writeNumber);
  w.endObject();
}

std::size_t TileSize::hashValue() const { return hashMembers(width, height); }

// ---- ChartSpec ---------------------------------------------------------------

ChartSpec::ChartSpec(std::string kind, ChartSize size, ChartData data, std::vector<Series> series)
    : schema(schemaID), kind(std::move(kind)), size(size), data(std::move(data)), series(std::move(series)) {}

// Starts at an empty path and leaves depth to its default, so the document is read as the
// outermost chart.
ChartSpec ChartSpec::decode(std::string_view bytes) {
  const Json doc = toolkit::parseJsonDocument(bytes);
  return read(doc, ReadPath{});
}

// take comes last, once write has closed the root object; before that the text would be
// incomplete.
std::string ChartSpec::encode() const {
  JsonWriter w;
  write(w);
  return w.take();
}

// Members are read in the order in which write emits them. Those up to series go into locals,
// because the constructor needs kind, size, data and series before a ChartSpec can exist; the
// remaining ones are assigned straight to the finished object.
ChartSpec ChartSpec::read(const Json& j, const ReadPath& path, int depth) {
  RecordReader r(j, path);
  std::string schema = r.required("schema", readText);
  std::string kind = r.required("kind", readText);
  auto id = r.optional("id", readText);
  auto title = r.optional("title", readLocalizedText);
  auto subtitle = r.optional("subtitle", readLocalizedText);
  auto caption = r.optional("caption", readLocalizedText);
  ChartSize size = r.required("size", readRecord<ChartSize>);
  auto font = r.optional("font", readRecord<ChartFont>);
  auto language = r.optional("language", readLanguage);
  auto palette = r.optional("palette", readRecord<PaletteRef>);
  ChartData data = r.required("data", readRecord<ChartData>);
  auto x = r.optional("x", readRecord<Axis>);
  auto y = r.optional("y", readRecord<Axis>);
  auto legend = r.optional("legend", readRecord<Legend>);
  std::vector<Series> series = r.required("series", readRecords<Series>);

  ChartSpec s(std::move(kind), size, std::move(data), std::move(series));
  // The constructor has filled in schemaID; this puts back the text that was read, so a differing
  // schema survives reading and writing again. No comparison between the two is made here.
  s.schema = std::move(schema);
  s.id = std::move(id);
  s.title = std::move(title);
  s.subtitle = std::move(subtitle);
  s.caption = std::move(caption);
  s.font = std::move(font);
  s.language = std::move(language);
  s.palette = std::move(palette);
  s.x = std::move(x);
  s.y = std::move(y);
  s.legend = std::move(legend);
  s.histogram = r.optional("histogram", readRecord<HistogramOptions>);
  s.fit = r.optional("fit", readRecord<FitOptions>);
  s.heatmap = r.optional("heatmap", readRecord<HeatmapOptions>);
  s.surface = r.optional("surface", readRecord<SurfaceOptions>);
  s.fillScale = r.optional("fillScale", readRecord<FillScale>);
  s.sizeScale = r.optional("sizeScale", readRecord<SizeScale>);
  s.facet = r.optional("facet", readRecord<FacetOptions>);
  s.annotations = r.optional("annotations", readRecords<Annotation>);
  s.square = r.optional("square", readFlag);
  s.equalAxes = r.optional("equalAxes", readFlag);
  s.map = r.optional("map", readRecord<MapStyle>);
  s.tileSize = r.optional("tileSize", readRecord<TileSize>);
  // depth is captured by value and handed on by the inner lambda, since the reader callbacks
  // receive only a value and its path.
  s.panels = r.optional("panels", [depth](const Json& j, const ReadPath& p) {
    // Tested before the list is opened, so the recursion ends here and not one level further down.
    // A chart at depth maxPanelDepth may itself be read, but a panels member on it is refused,
    // even an empty list.
    if (depth >= maxPanelDepth) {
      corrupted(p, "Panels are nested more than " + std::to_string(maxPanelDepth) + " levels deep.");
    }
    // Every element is read as a full chart with all its required members, under its own path, so
    // a problem can be placed in the panel where it occurs.
    return readList(j, p, [depth](const Json& e, const ReadPath& at) { return read(e, at, depth + 1); });
  });
  s.panelColumns = r.optional("panelColumns", readInteger);
  s.panelTagStart = r.optional("panelTagStart", readInteger);
  s.panelLegends = r.optional("panelLegends", readEnum<PanelLegends>);
  s.panelGroupRows = r.optional("panelGroupRows", readInteger);
  s.panelFrame = r.optional("panelFrame", readNumber);
  s.panelMaxWidth = r.optional("panelMaxWidth", readNumber);
  s.panelLayout = r.optional("panelLayout", readTexts);
  s.panelKey = r.optional("panelKey", readRecord<PanelKey>);
  return s;
}

// schema, kind, size, data and series are written unconditionally because read requires them; the
// other members go through writeOptional. A member added to read needs its counterpart here, or
// encoding a decoded chart would lose it.
void ChartSpec::write(JsonWriter& w, int depth) const {
  w.beginObject();
  w.key("schema");
  w.text(schema);
  w.key("kind");
  w.text(kind);
  writeOptional(w, "id", id, writeText);
  writeOptional(w, "title", title, writeLocalizedText);
  writeOptional(w, "subtitle", subtitle, writeLocalizedText);
  writeOptional(w, "caption", caption, writeLocalizedText);
  w.key("size");
  size.write(w);
  writeOptional(w, "font", font, writeRecord<ChartFont>);
  writeOptional(w, "language", language, writeLanguage);
  writeOptional(w, "palette", palette, writeRecord<PaletteRef>);
  w.key("data");
  data.write(w);
  writeOptional(w, "x", x, writeRecord<Axis>);
  writeOptional(w, "y", y, writeRecord<Axis>);
  writeOptional(w, "legend", legend, writeRecord<Legend>);
  w.key("series");
  writeList(w, series, writeRecord<Series>);
  writeOptional(w, "histogram", histogram, writeRecord<HistogramOptions>);
  writeOptional(w, "fit", fit, writeRecord<FitOptions>);
  writeOptional(w, "heatmap", heatmap, writeRecord<HeatmapOptions>);
  writeOptional(w, "surface", surface, writeRecord<SurfaceOptions>);
  writeOptional(w, "fillScale", fillScale, writeRecord<FillScale>);
  writeOptional(w, "sizeScale", sizeScale, writeRecord<SizeScale>);
  writeOptional(w, "facet", facet, writeRecord<FacetOptions>);
  // writeList needs the writer of a single element as a third argument; the lambda binds it,
  // leaving the two-parameter form that writeOptional calls.
  writeOptional(w, "annotations", annotations, [](JsonWriter& w, const auto& l) { writeList(w, l, writeRecord<Annotation>); });
  writeOptional(w, "square", square, writeFlag);
  writeOptional(w, "equalAxes", equalAxes, writeFlag);
  writeOptional(w, "map", map, writeRecord<MapStyle>);
  writeOptional(w, "tileSize", tileSize, writeRecord<TileSize>);
  writeOptional(w, "panels", panels, [depth](JsonWriter& w, const std::vector<ChartSpec>& l) {
    // The same limit as in read, so a chart nested too deeply is reported when it is written
    // instead of yielding text that read would refuse.
    if (depth >= maxPanelDepth) {
      w.fail("Panels are nested more than " + std::to_string(maxPanelDepth) + " levels deep.");
    }
    w.beginArray();
    // Looped by hand, because each panel has to be given depth + 1 and a plain record writer has
    // no parameter for it.
    for (const auto& p : l) p.write(w, depth + 1);
    w.endArray();
  });
  writeOptional(w, "panelColumns", panelColumns, writeInteger);
  writeOptional(w, "panelTagStart", panelTagStart, writeInteger);
  writeOptional(w, "panelLegends", panelLegends, writeEnum<PanelLegends>);
  writeOptional(w, "panelGroupRows", panelGroupRows, writeInteger);
  writeOptional(w, "panelFrame", panelFrame, writeNumber);
  writeOptional(w, "panelMaxWidth", panelMaxWidth, writeNumber);
  writeOptional(w, "panelLayout", panelLayout, writeTexts);
  writeOptional(w, "panelKey", panelKey, writeRecord<PanelKey>);
  w.endObject();
}

// Compares the members of this level first and descends into the panels only when they agree.
bool ChartSpec::equal(const ChartSpec& a, const ChartSpec& b, int depth) {
  // More than a shortcut: a chart holding a NaN equals itself here, though comparing its members
  // would say otherwise.
  if (&a == &b) return true;
  // Beyond the nesting any reader accepts, only identity is equality.
  if (depth > maxPanelDepth) return false;
  // fieldCodes is compared beside the tuple, while hash mixes in only the tuple and the panels.
  // Charts that differ in fieldCodes alone are thus unequal but share a hash, which hashing
  // permits.
  if (a.fieldsButPanels() != b.fieldsButPanels() || a.fieldCodes != b.fieldCodes) return false;
  // No panels and an empty list of panels are different values, just as hash tells them apart.
  if (a.panels.has_value() != b.panels.has_value()) return false;
  if (!a.panels) return true;
  // Must precede the loop, which indexes both lists with the size of the first.
  if (a.panels->size() != b.panels->size()) return false;
  for (std::size_t i = 0; i < a.panels->size(); ++i) {
    if (!equal((*a.panels)[i], (*b.panels)[i], depth + 1)) return false;
  }
  return true;
}

// Has to agree with equal: whatever makes two hashes differ must also make the charts unequal.
std::size_t ChartSpec::hash(int depth) const {
  // std::apply spreads the tuple into separate arguments, so the members are hashed the same way
  // as in the small records.
  std::size_t seed = std::apply([](const auto&... f) { return hashMembers(f...); }, fieldsButPanels());
  // Adding 1 keeps the cases apart: no panels mixes in 0, an empty list 1, and three panels 4.
  toolkit::hashMix(seed, panels.has_value() ? panels->size() + 1 : 0);
  // At maxPanelDepth the number of panels still counts but their contents do not. The cut depends
  // on depth alone, so equal charts are cut at the same place and keep equal hashes.
  if (panels && depth < maxPanelDepth) {
    for (const auto& p : *panels) toolkit::hashMix(seed, p.hash(depth + 1));
  }
  return seed;
}

}  // namespace kestrow::charts
