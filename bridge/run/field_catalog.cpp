/*
 * Reads a field step's catalogue row by row, matching text in its named columns. leftOutAt() is
 * the single test of a reason, and everyGeneratedLeftOut() stops at the first matching row that
 * fails it.
 */
#include "run/field_catalog.h"

#include <algorithm>

namespace kestrow::run {

bool leftOutAt(const CSVTable& catalogue, std::size_t row) { return !CSVTable::isNA(catalogue.cell(row, "left_out")); }

std::optional<std::vector<std::size_t>> everyGeneratedLeftOut(const CSVTable& catalogue,
                                                              std::span<const std::string> covariates) {
  if (!catalogue.column("feature") || !catalogue.column("group")) return std::nullopt;
  const bool categorised = catalogue.column("category").has_value();
  // With covariates {"c"} and groups c, c, c, where row 0 has category X and rows 1 and 2 give
  // reasons, the result is {1, 2}.
  std::vector<std::size_t> rows;
  for (std::size_t i = 0; i < catalogue.rowCount(); ++i) {
    if (categorised && catalogue.cell(i, "category") == "X") continue;
    const auto group = catalogue.cell(i, "group");
    if (!group || std::find(covariates.begin(), covariates.end(), *group) == covariates.end()) continue;
    // One the field step kept is a candidate: the selection chooses among it.
    if (!leftOutAt(catalogue, i)) return std::nullopt;
    rows.push_back(i);
  }
  if (rows.empty()) return std::nullopt;
  return rows;
}

std::string generatedFamily(const CSVTable& catalogue) {
  for (std::size_t i = 0; i < catalogue.rowCount(); ++i) {
    const auto category = catalogue.cell(i, "category");
    // "SDO_p" is cut at the underscore to "SDO"; "SDA" has none, so substr takes it whole.
    if (category && !category->empty() && *category != "X") return std::string(category->substr(0, category->find('_')));
  }
  return {};
}

}  // namespace kestrow::run
