#pragma once
// The pieces LISP's report documents are made of: label objects, chart heads,
// data objects and their columns. Each is the shared chart builder under the
// name the LISP report uses for it.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/charts.h"
#include "core/json.h"

namespace morvex::methods::lisp {

// {"en": en, "zh": zh}.
inline Json bilingual_text(std::string_view en, std::string_view zh) { return charts::text(en, zh); }

// "schema", "kind", "id", "title", "size" {width, height}, "palette" {name}.
inline Json chart_base(std::string_view kind, std::string_view id, Json title, double width,
                       double height, std::string_view palette) {
  return charts::chart_head(kind, id, std::move(title), width, height, palette);
}

// {"columns": columns}; the vector is consumed.
inline Json chart_data(std::vector<Json> columns) { return charts::data_columns(std::move(columns)); }

inline Json chart_string_column(std::string_view name, const std::vector<std::string>& values,
                                Json label) {
  return charts::string_column(name, std::move(label), values);
}

// NaN and NA become null; the JSON writer writes infinities as null too.
inline Json chart_number_column(std::string_view name, std::span<const double> values, Json label) {
  return charts::number_column(name, std::move(label), values);
}

}  // namespace morvex::methods::lisp
