#include "gcf/tables.h"

#include <cmath>

#include "core/error.h"
#include "core/inputs.h"

namespace morvex::gcf {

bool is_coordinate_name(std::string_view name) noexcept {
  return name == "x" || name == "y" || name == ".x" || name == ".y";
}

std::pair<std::string, std::string> table_coordinates(const morvex_table& table) {
  const morvex_column* gx = find_field(table, ".x");
  const morvex_column* gy = find_field(table, ".y");
  if (gx != nullptr && gy != nullptr) {
    // Only ".x" decides: a geometry whose x is all missing stands for none.
    for (double v : to_doubles(*gx)) {
      if (!std::isnan(v)) return {".x", ".y"};
    }
  }
  if (find_field(table, "x") != nullptr && find_field(table, "y") != nullptr) return {"x", "y"};
  const std::string name(name_of(table.name));
  throw_error(MORVEX_E_INVALID_INPUT,
              "Table '" + name + "' has no coordinates (the geometry's .x/.y, or fields x and y).",
              "表“" + name + "”没有坐标(几何的 .x/.y,或字段 x 和 y)。");
}

std::vector<double> numeric_field(const morvex_table& table, std::string_view name) {
  const morvex_column& field = get_field(table, name);
  if (field.type != 0 && field.type != 1) {
    const std::string n(name);
    throw_error(MORVEX_E_INVALID_INPUT, "Field '" + n + "' is not numeric.", "字段“" + n + "”不是数值型。");
  }
  return to_doubles(field);
}

std::vector<size_t> locations_with_values(const std::vector<std::vector<double>>& columns, size_t rows) {
  std::vector<size_t> out;
  out.reserve(rows);
  for (size_t i = 0; i < rows; ++i) {
    bool any = columns.empty();
    for (const std::vector<double>& col : columns) {
      if (std::isfinite(col[i])) {
        any = true;
        break;
      }
    }
    if (any) out.push_back(i);
  }
  return out;
}

}  // namespace morvex::gcf
