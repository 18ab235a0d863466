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
              "表“" + name + "”没有坐标（几何的 .x/.y，或字段 x 和 y）。");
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

CovariateSpread covariate_spread(std::span<const double> column) {
  CovariateSpread out;
  const double* first = nullptr;
  for (const double& v : column) {
    if (!std::isfinite(v)) continue;
    ++out.valued;
    if (first == nullptr) {
      first = &v;
    } else if (v != *first) {
      out.varies = true;
    }
  }
  return out;
}

void warn_unusable_covariate(const std::string& name, const CovariateSpread& spread, size_t cells, bool first,
                             Context& ctx) {
  // Counted over the grid's cells in every step and toolset, so the count a
  // later step repeats is the one the first step said.
  const std::string valued = std::to_string(spread.valued), n = std::to_string(cells);
  std::string why_en, why_zh;
  if (spread.valued == 0) {
    why_en = "it has no value at any of the " + n + " grid cells";
    why_zh = "它在 " + n + " 个格元中都没有值";
  } else if (spread.valued == 1) {
    why_en = "it has a value at only 1 of the " + n + " grid cells";
    why_zh = "它在 " + n + " 个格元中只有 1 个有值";
  } else {
    why_en = "it has the same value at all " + valued + " grid cells that have one";
    why_zh = "它在全部 " + valued + " 个有值的格元上取值相同";
  }
  if (first) {
    ctx.warn("The covariate " + name + " was left out: " + why_en +
                 ", and a covariate needs two different values to say anything. The later steps go without it.",
             "协变量 " + name + " 已去掉：" + why_zh + "，而协变量至少要有两个不同的值才有意义。后续步骤不再使用它。");
  } else {
    ctx.warn("The covariate " + name + " is left out, as the first step left it out: " + why_en + ".",
             "协变量 " + name + " 未使用，第 1 步已去掉它：" + why_zh + "。");
  }
}

void refuse_constant_covariates() {
  throw_error(MORVEX_E_INVALID_INPUT,
              "None of the chosen covariates has two different values on the grid: choose covariates that vary.",
              "所选协变量在格网上都没有两个不同的值：请选择有变化的协变量。");
}

}  // namespace morvex::gcf
