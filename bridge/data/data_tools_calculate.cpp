// A layer copied with one real field computed by a field expression.

#include <algorithm>
#include <cmath>

#include "data/data_tool_error.h"
#include "data/data_tools.h"
#include "data/gpkg_writer.h"
#include "data/source_layer.h"
#include "toolkit/field_expression.h"

namespace fs = std::filesystem;

namespace kestrow::data {

using toolkit::L;

namespace {

// How many of the written values are NA, the count said in its number; when
// none could be computed the note says so rather than counting.
toolkit::LocalizedText missingNote(std::int64_t missing, std::int64_t rows) {
  const std::string row = std::to_string(rows);
  if (missing == rows) {
    return rows == 1 ? L("datakit.datatools.no_value_could_be_computed_the_only.5c2e81")
                     : L("datakit.datatools.no_value_could_be_computed_all.1d7f40", {{"row", row}});
  }
  return missing == 1 ? L("datakit.datatools.one_of_values_is_na.8a43e2", {{"row", row}})
                      : L("datakit.datatools.of_values_are_na.c57c0c", {{"na", std::to_string(missing)}, {"row", row}});
}

// min(x) and max(x) with one argument: R users write them for the column's
// extreme, while here, as R's pmin and pmax, they give x itself in each row.
void singleExtremes(const toolkit::Expr& e, std::vector<std::string>& found) {
  const toolkit::ExprNode& n = e.node();
  if (n.kind == toolkit::Expr::Kind::call && (n.name == "min" || n.name == "max") && n.operands.size() == 1 &&
      std::find(found.begin(), found.end(), n.name) == found.end()) {
    found.push_back(n.name);
  }
  for (const auto& operand : n.operands) singleExtremes(operand, found);
  for (const auto& link : n.links) singleExtremes(link.operand, found);
}

}  // namespace

DataTools::Result DataTools::calculate(const VectorSource& source, const std::string& field,
                                       const std::string& expression, const fs::path& folder, const std::string& name) {
  std::size_t b = 0, e = field.size();
  while (b < e && (field[b] == ' ' || field[b] == '\t')) ++b;
  while (e > b && (field[e - 1] == ' ' || field[e - 1] == '\t')) --e;
  const std::string newField = field.substr(b, e - b);
  if (newField.empty()) throw DataToolError(L("datakit.datatools.enter_a_name_for_the.06b0fc"));
  const toolkit::FieldExpression parsed(expression);
  SourceLayer layer(source);
  std::vector<toolkit::LocalizedText> doubts;
  std::vector<std::string> extremes;
  singleExtremes(parsed.root(), extremes);
  for (const auto& f : extremes) doubts.push_back(L("datakit.datatools.with_one_argument_gives_it.3d9a51", {{"f", f}}));
  // A field of the same name is replaced; one of another type loses its
  // values (the Chinese names of a name field, say) to the numbers.
  const auto same = std::find(layer.fieldNames.begin(), layer.fieldNames.end(), newField);
  if (same != layer.fieldNames.end() &&
      OGR_Fld_GetType(layer.fields[static_cast<std::size_t>(same - layer.fieldNames.begin())]) != OFTReal) {
    doubts.push_back(L("datakit.datatools.replaces_a_field_of_another.7b40e2", {{"n", newField}}));
  }

  std::vector<std::pair<int, std::vector<double>*>> read;
  toolkit::ExpressionColumns columns;
  for (const auto& n : parsed.fieldNames()) {
    auto it = std::find(layer.fieldNames.begin(), layer.fieldNames.end(), n);
    if (it == layer.fieldNames.end()) continue;
    const int index = static_cast<int>(it - layer.fieldNames.begin());
    const OGRFieldType type = OGR_Fld_GetType(layer.fields[static_cast<std::size_t>(index)]);
    if (type != OFTInteger && type != OFTInteger64 && type != OFTReal) {
      throw DataToolError(L("datakit.datatools.field_is_not_numeric_the.c97f10", {{"n", n}}));
    }
    read.emplace_back(index, &columns[n]);
  }
  std::int64_t rowCount = 0;
  walk(layer, [&](SourceFeature& feature) {
    ++rowCount;
    for (auto& [index, column] : read) {
      OGRFeatureH from = feature.supplier(index);
      column->push_back(OGR_F_IsFieldSetAndNotNull(from, index) ? OGR_F_GetFieldAsDouble(from, index)
                                                                 : std::numeric_limits<double>::quiet_NaN());
    }
  });
  const std::vector<double> values = parsed.evaluate(columns, rowCount);
  layer.rewind();

  return produce(folder, name, [&](const fs::path& file, const std::string& layerName) {
    GPKGWriter writer(file, layerName, outputSRS(layer).get(), layer.geometryType);
    const auto map = writer.copyFields(layer, {newField});
    const int target = writer.addField(newField, OFTReal);
    std::size_t r = 0;
    std::int64_t missing = 0;
    walk(layer, [&](SourceFeature& feature) {
      if (r >= values.size()) throw DataToolError(L("datakit.datatools.the_layer_changed_while_it.dec099"));
      FeatureHandle out = writer.feature(feature, map);
      if (OGRGeometryH g = feature.geometry()) OGR_F_SetGeometry(out.get(), g);
      // An infinity is as undefined as a NaN to everything that later reads
      // the field (classes, legends, the methods), so it is written and
      // counted as a missing value too.
      if (!std::isfinite(values[r])) {
        OGR_F_SetFieldNull(out.get(), target);
        ++missing;
      } else {
        OGR_F_SetFieldDouble(out.get(), target, values[r]);
      }
      ++r;
      writer.write(out.get());
    });
    std::vector<toolkit::LocalizedText> notes;
    if (missing > 0) notes.push_back(missingNote(missing, static_cast<std::int64_t>(r)));
    notes.insert(notes.end(), doubts.begin(), doubts.end());
    notes.insert(notes.end(), writer.renamed().begin(), writer.renamed().end());
    Counts counts;
    counts.computed = static_cast<std::int64_t>(r) - missing;
    counts.doubtful = static_cast<std::int64_t>(doubts.size());
    return finished(writer, std::move(notes), counts);
  });
}

}  // namespace kestrow::data
