// A table joined onto a layer by the text of a key field in each.

#include <algorithm>
#include <set>
#include <unordered_map>

#include "data/data_tool_error.h"
#include "data/data_tools.h"
#include "data/gpkg_writer.h"
#include "data/source_layer.h"
#include "toolkit/echoed.h"

namespace fs = std::filesystem;

namespace kestrow::data {

using toolkit::L;

namespace {

// The match is exact, including case. If a name occurs twice, the first position wins.
std::optional<int> indexOf(const std::vector<std::string>& names, const std::string& name) {
  auto it = std::find(names.begin(), names.end(), name);
  if (it == names.end()) return std::nullopt;
  return static_cast<int>(it - names.begin());
}

}  // namespace

// Opens both sources, checks the key fields and the requested fields, then reads the whole table
// into a map before produce is called. A bad argument or a duplicate key therefore throws before
// any output is started. The layer is then streamed once, and each feature looks up its row by key
// text.
DataTools::Result DataTools::join(const VectorSource& source, const std::string& key, const VectorSource& tableSource,
                                  const std::string& tableKey, const std::optional<std::vector<std::string>>& fields,
                                  const fs::path& folder, const std::string& name) {
  SourceLayer layer(source);
  SourceLayer table(tableSource);
  const auto keyIndex = indexOf(layer.fieldNames, key);
  if (!keyIndex) throw DataToolError(L("datakit.datatools.has_no_field.34a129", {{"name", toolkit::echoed(source.name)}, {"key", toolkit::echoed(key)}}));
  const auto tableKeyIndex = indexOf(table.fieldNames, tableKey);
  if (!tableKeyIndex) {
    throw DataToolError(L("datakit.datatools.has_no_field.7bd478", {{"name", toolkit::echoed(tableSource.name)}, {"tableKey", toolkit::echoed(tableKey)}}));
  }
  std::vector<std::string> copied;
  // A given list is taken as it stands, so it may include the table's key field. Without a list,
  // each table field except the key is copied, because the key would repeat the layer's own
  // values.
  if (fields) {
    copied = *fields;
  } else {
    for (const auto& n : table.fieldNames) {
      if (n != tableKey) copied.push_back(n);
    }
  }
  std::vector<int> copiedIndices;
  for (const auto& n : copied) {
    const auto i = indexOf(table.fieldNames, n);
    if (!i) throw DataToolError(L("datakit.datatools.has_no_field.4235c5", {{"name", toolkit::echoed(tableSource.name)}, {"n", toolkit::echoed(n)}}));
    copiedIndices.push_back(*i);
  }

  // Rows are held in memory by key text, so table order does not matter and features can be
  // matched in one pass over the layer.
  std::unordered_map<std::string, SourceFeature> rows;
  while (auto row = table.next()) {
    auto text = keyText(*row, *tableKeyIndex);
    // A row without key text can match nothing, so it is dropped before the duplicate check;
    // several such rows are no error.
    if (!text) continue;
    if (rows.count(*text)) {
      throw DataToolError(L("datakit.datatools.the_key_appears_more_than.2a6e0a",
                            {{"k", toolkit::echoed(*text)}, {"name", toolkit::echoed(tableSource.name)}, {"tableKey", toolkit::echoed(tableKey)}}));
    }
    rows.emplace(std::move(*text), std::move(*row));
  }

  return produce(folder, name, [&](const fs::path& file, const std::string& layerName) {
    GPKGWriter writer(file, layerName, outputSRS(layer).get(), layer.geometryType);
    const auto map = writer.copyFields(layer, {});
    // The output's own columns are taken too: a joined "fid" or "geom" gets
    // a suffix instead of a field the writer must refuse.
    std::vector<toolkit::LocalizedText> renamed;
    // Pairs of table field index and output field index. copyFields has to run first, so that
    // freeName sees the layer's fields: with NAME already there, a joined NAME becomes NAME_2.
    GPKGWriter::FieldMap joined;
    for (std::size_t k = 0; k < copied.size(); ++k) {
      const std::string candidate = writer.freeName(copied[k]);
      if (candidate != copied[k]) {
        renamed.push_back(L("datakit.datatools.joined_field_is_named.a50ee4", {{"n", copied[k]}, {"out", candidate}}));
      }
      const int out = writer.addField(table.fields[static_cast<std::size_t>(copiedIndices[k])], candidate);
      joined.emplace_back(copiedIndices[k], out);
    }
    std::int64_t total = 0, matched = 0;
    walk(layer, [&](SourceFeature& feature) {
      FeatureHandle out = writer.feature(feature, map);
      // OGR_F_SetGeometry clones the geometry, so the source feature keeps its own.
      if (OGRGeometryH g = feature.geometry()) OGR_F_SetGeometry(out.get(), g);
      ++total;
      const auto text = keyText(feature, *keyIndex);
      // A feature without key text takes the same path as one whose key is not in the table: it is
      // written with nulls and counts in total only.
      auto row = text ? rows.find(*text) : rows.end();
      if (row == rows.end()) {
        for (const auto& [s, d] : joined) OGR_F_SetFieldNull(out.get(), d);
      } else {
        ++matched;
        // The row stays in the map, so several features may take their values from the same row.
        writer.copy(row->second, joined, out.get());
      }
      writer.write(out.get());
    });
    // "of 1 features" would miscount a layer of one feature.
    std::vector<toolkit::LocalizedText> notes{
        total == 1 ? L("datakit.datatools.of_1_feature_matched_a_row.4b8d17", {{"matched", std::to_string(matched)}})
                   : L("datakit.datatools.of_features_matched_a_row.16315a",
                       {{"matched", std::to_string(matched)}, {"total", std::to_string(total)}})};
    // The match count stays first, then the writer's renames, then those of the joined fields.
    notes.insert(notes.end(), writer.renamed().begin(), writer.renamed().end());
    notes.insert(notes.end(), renamed.begin(), renamed.end());
    Counts counts;
    counts.matched = matched;
    return finished(writer, std::move(notes), counts);
  });
}

}  // namespace kestrow::data
