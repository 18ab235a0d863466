/*
 * Picks a table's coordinate columns, finds the rows that carry data, and judges and reports
 * covariates that cannot tell a model anything. A caller measures a covariate with
 * covariate_spread, collects those that do not vary, and hands them to warn_unusable_covariates,
 * which groups them by reason and warns through the Context. When nothing varies,
 * refuse_constant_covariates ends the step with an error instead. No state is kept between calls.
 */
#include "gcf/tables.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/error.h"
#include "core/inputs.h"
#include "spatial/grid_reach.h"

namespace morvex::gcf {

bool is_coordinate_name(std::string_view name) noexcept {
  return name == "x" || name == "y" || name == ".x" || name == ".y";
}

// Returns column names, not values. A table holding both pairs yields the geometry's, and fields x
// and y serve when the geometry is absent or its x is all missing.
std::pair<std::string, std::string> table_coordinates(const morvex_table& table) {
  const morvex_column* gx = find_field(table, ".x");
  const morvex_column* gy = find_field(table, ".y");
  if (gx != nullptr && gy != nullptr) {
    // Only ".x" decides: a geometry whose x is all missing stands for none.
    for (double v : to_doubles(*gx)) {
      // One value is enough to settle the choice. The test is for NaN alone, so an infinite x
      // still counts as a value.
      if (!std::isnan(v)) return {".x", ".y"};
    }
  }
  if (find_field(table, "x") != nullptr && find_field(table, "y") != nullptr) return {"x", "y"};
  const std::string name(name_of(table.name));
  throw_error(MORVEX_E_INVALID_INPUT,
              "Table '" + name + "' has no coordinates (the geometry's .x/.y, or fields x and y).",
              "表“" + name + "”没有坐标（几何的 .x/.y，或字段 x 和 y）。");
}

std::vector<size_t> locations_with_values(const std::vector<std::vector<double>>& columns, size_t rows) {
  std::vector<size_t> out;
  out.reserve(rows);
  for (size_t i = 0; i < rows; ++i) {
    // With no columns the inner loop never runs, so starting from true is what keeps every row.
    // Otherwise each column must hold at least `rows` values, as they are indexed without a check.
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
      // Comparing with the first finite value is enough: if any two values differ, at least one
      // differs from the first. The loop does not stop there, because `valued` must count the
      // whole column. {NaN, 5, 5, 7} gives valued 3 and varies true.
      first = &v;
    } else if (v != *first) {
      out.varies = true;
    }
  }
  return out;
}

namespace {

// Why a covariate says nothing, counted over the grid's `cells`; covariates
// whose reasons read alike share one sentence.
struct Unusable {
  std::string one_en, one_zh, many_en, many_zh;
};
// Expects a spread that does not vary, and does not check it. The texts are clauses without a
// final full stop, since the callers continue the sentence.
Unusable why_unusable(const CovariateSpread& spread, size_t cells) {
  const std::string valued = std::to_string(spread.valued), n = std::to_string(cells);
  if (spread.valued == 0)
    return {"it has no value at any of the " + n + " grid cells", "它在 " + n + " 个格元中都没有值",
            "each has no value at any of the " + n + " grid cells", "它们在 " + n + " 个格元中都没有值"};
  // A lone value is constant too, so this case must come before the general one, which would
  // otherwise speak of "all 1 grid cells".
  if (spread.valued == 1)
    return {"it has a value at only 1 of the " + n + " grid cells", "它在 " + n + " 个格元中只有 1 个有值",
            "each has a value at only 1 of the " + n + " grid cells", "它们各自在 " + n + " 个格元中只有 1 个有值"};
  return {"it has the same value at all " + valued + " grid cells that have one",
          "它在全部 " + valued + " 个有值的格元上取值相同",
          "each has the same value at all " + valued + " grid cells that have one",
          "它们各自在全部 " + valued + " 个有值的格元上取值相同"};
}

}  // namespace

void warn_unusable_covariates(const std::vector<UnusableCovariate>& unusable, size_t covariates, size_t cells,
                              bool first, Context& ctx) {
  // Counted over the grid's cells in every step and toolset, so the count a
  // later step repeats is the one the first step said. One sentence names
  // every covariate left out for the same reason, in the order chosen.
  std::vector<std::pair<Unusable, std::vector<std::string>>> alike;
  for (const UnusableCovariate& u : unusable) {
    Unusable why = why_unusable(u.spread, cells);
    // The English clause is the grouping key, and it includes the counts: covariates constant over
    // 90 and over 100 cells get separate warnings. Groups stay in order of first appearance, so a,
    // b, c with a and c empty and b constant warns about a and c first, then b.
    const auto at = std::find_if(alike.begin(), alike.end(), [&](const auto& a) { return a.first.one_en == why.one_en; });
    if (at == alike.end()) {
      alike.emplace_back(std::move(why), std::vector<std::string>{u.name});
    } else {
      at->second.push_back(u.name);
    }
  }
  const std::string total = std::to_string(covariates);
  for (const auto& [why, names] : alike) {
    // A group of one is named in a singular sentence, without the "k of total" count.
    if (names.size() == 1) {
      const std::string& name = names.front();
      if (first) {
        ctx.warn("The covariate " + name + " was left out: " + why.one_en +
                     ", and a covariate needs two different values to say anything. The later steps go without it.",
                 "协变量 " + name + " 已去掉：" + why.one_zh + "，而协变量至少要有两个不同的值才有意义。后续步骤不再使用它。");
      } else {
        ctx.warn("The covariate " + name + " is left out, as the first step left it out: " + why.one_en + ".",
                 "协变量 " + name + " 未使用，第 1 步已去掉它：" + why.one_zh + "。");
      }
      continue;
    }
    const std::string k = std::to_string(names.size()), en = spatial::name_list(names, spatial::Language::en),
                      zh = spatial::name_list(names, spatial::Language::zh);
    if (first) {
      ctx.warn(k + " of " + total + " covariates were left out (" + en + "): " + why.many_en +
                   ", and a covariate needs two different values to say anything. The later steps go without them.",
               "共 " + total + " 个协变量中，有 " + k + " 个已去掉（" + zh + "）：" + why.many_zh +
                   "，而协变量至少要有两个不同的值才有意义。后续步骤不再使用它们。");
    } else {
      ctx.warn(k + " of " + total + " covariates are left out, as the first step left them out (" + en + "): " +
                   why.many_en + ".",
               "共 " + total + " 个协变量中，有 " + k + " 个未使用，第 1 步已去掉它们（" + zh + "）：" + why.many_zh + "。");
    }
  }
}

void refuse_constant_covariates() {
  throw_error(MORVEX_E_INVALID_INPUT,
              "None of the chosen covariates has two different values on the grid: choose covariates that vary.",
              "所选协变量在格网上都没有两个不同的值：请选择有变化的协变量。");
}

}  // namespace morvex::gcf
