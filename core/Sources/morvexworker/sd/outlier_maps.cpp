#include "sd/outlier_maps.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>

#include "core/charts.h"
#include "core/charts_layout.h"
#include "core/json.h"
#include "core/name_positions.h"
#include "core/outline_layers.h"
#include "sd/number_label.h"

namespace morvex::methods {
namespace {

constexpr uint64_t kTileLimit = 1000000;

bool positive(const sd::VariableSpec& v) { return v.sign == "p"; }

// Positive maps first, then the others; within a sign the user's covariate
// order, then growing radius. Signs other than "p" form one class, so the
// order stays a strict weak one whatever sign texts a catalogue holds.
std::vector<size_t> panel_order(const std::vector<sd::VariableSpec>& variables,
                                const std::vector<std::string>& covariates) {
  const size_t n = variables.size();
  const NamePositions covariate_at(covariates);
  std::vector<size_t> position(n, std::numeric_limits<size_t>::max());
  for (size_t i = 0; i < n; ++i) {
    const size_t at = covariate_at.of(variables[i].group);
    if (at != covariates.size()) position[i] = at;
  }
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const bool pa = positive(variables[a]), pb = positive(variables[b]);
    if (pa != pb) return pa;
    if (position[a] != position[b]) return position[a] < position[b];
    return variables[a].buffer < variables[b].buffer;
  });
  return order;
}

Json legend(bool shared, const std::string& op) {
  if (!shared) return charts::text("Outlier strength", "异常强度");
  if (op == "count") return charts::text("Cells", "格元数");
  if (op == "rawsum") return charts::text("Sum of v − mean", "v − 均值之和");
  return charts::text("Sum of z", "z 之和");
}

struct Description {
  const char* en;
  const char* zh;
};

Description description(bool shared, const std::string& op) {
  if (shared && op == "rawsum") {
    return {"the sum of v − mean over the cells with z above +s (positive outliers, red) or below −s (negative "
            "outliers, blue)",
            "z 大于 +s 的格元（正异常，红色）或小于 −s 的格元（负异常，蓝色）的 v − 均值之和"};
  }
  if (shared && op == "count") {
    return {"the number of cells with z above +s (positive outliers, red), or minus the number below −s (negative "
            "outliers, blue)",
            "z 大于 +s 的格元数（正异常，红色），或小于 −s 的格元数的相反数（负异常，蓝色）"};
  }
  return {"the sum of the z scores above +s (positive outliers, red) or below −s (negative outliers, blue)",
          "大于 +s 的 z 之和（正异常，红色）或小于 −s 的 z 之和（负异常，蓝色）"};
}

std::string panel_label(size_t j) {
  if (j < 26) return std::string(1, static_cast<char>('a' + j));
  return std::to_string(j + 1);
}

}  // namespace

std::string outlier_maps(const std::vector<sd::VariableSpec>& variables,
                         const std::vector<std::vector<double>>& values, const sd::FieldInput& input,
                         const charts::MapOutline* outline, const std::string& map_unit, bool picked_none,
                         Context& ctx) {
  if (variables.empty()) return "";
  const size_t n = variables.size();
  const std::vector<size_t> order = panel_order(variables, input.covariates);

  std::vector<size_t> drawn;
  for (size_t c = 0; c < input.grid_x.size(); ++c) {
    if (outline == nullptr || (c < outline->inside.size() && outline->inside[c])) drawn.push_back(c);
  }
  // Every drawn cell stands once per panel in the text: the limit bounds its size.
  if (static_cast<uint64_t>(drawn.size()) * n > kTileLimit) {
    ctx.info("The maps of the selected variables are left out (more than 1000000 tiles); the variables at the "
             "cells are in the table gridVariables.",
             "入选变量的地图未生成（超过 1000000 个格元图块）；格元上的变量见表 gridVariables。");
    return "";
  }

  const std::string& op = variables.front().op;
  const double s = variables.front().s;
  const bool shared_op =
      std::all_of(variables.begin(), variables.end(), [&](const sd::VariableSpec& v) { return v.op == op; });
  const bool shared_s =
      std::all_of(variables.begin(), variables.end(), [&](const sd::VariableSpec& v) { return v.s == s; });
  const Json value_label = legend(shared_op, op);

  const int32_t columns = charts::grid_columns(static_cast<int32_t>(n));
  const size_t remainder = n % static_cast<size_t>(columns);
  const double w = std::min(190.0 / columns, 95.0);

  std::vector<double> x, y;
  x.reserve(drawn.size());
  y.reserve(drawn.size());
  for (size_t c : drawn) {
    x.push_back(input.grid_x[c]);
    y.push_back(input.grid_y[c]);
  }
  const double aspect = charts::aspect_ratio(x, y);
  const double h =
      map_unit.empty() ? charts::axis_map_height(w - 31, aspect) : charts::bare_map_height(w - 15, aspect);
  const bool has_path = outline != nullptr && !outline->path.empty();
  const bool has_cells = outline != nullptr && !outline->cell_paths.empty();

  std::string keys_en, keys_zh;
  bool bare_name = false, sign_and_radius = false;
  std::vector<Json> panels;
  panels.reserve(n);
  for (size_t j = 0; j < n; ++j) {
    const sd::VariableSpec& v = variables[order[j]];
    const bool pos = positive(v);
    const std::string label = panel_label(j);
    keys_en += (j == 0 ? " " : "; ") + label + ": " + v.name;
    keys_zh += (j == 0 ? "" : ";") + label + ":" + v.name;

    Json title;
    const double fits = w - 22;
    if (charts::text_width(v.name + (pos ? " (positive)" : " (negative)")) <= fits) {
      title = charts::text(v.name + (pos ? " (positive)" : " (negative)"), v.name + (pos ? "（正异常）" : "（负异常）"));
    } else if (charts::text_width(v.name) <= fits) {
      title = charts::text(v.name, v.name);
      bare_name = true;
    } else {
      const std::string b = sd::number_label(v.buffer);
      title = charts::text(std::string(pos ? "positive" : "negative") + ", b = " + b,
                           std::string(pos ? "正异常" : "负异常") + "，b = " + b);
      sign_and_radius = true;
    }

    charts::MapSpec spec;
    spec.id = "sdo-outlier-map";
    spec.title = std::move(title);
    spec.x = x;
    spec.y = y;
    const std::vector<double>& column = values[order[j]];
    spec.values.reserve(drawn.size());
    for (size_t c : drawn) spec.values.push_back(column[c]);
    spec.value_label = value_label;
    spec.palette = pos ? "Reds" : "Blues";
    if (pos) {
      spec.min = 0.0;
    } else {
      spec.max = 0.0;
    }
    spec.tiles = true;
    if (has_path) spec.outline = "outline";
    if (has_cells) spec.polygons = "units";
    spec.units = map_unit;
    spec.key = remainder == 0 && j + 1 == n;
    Json chart = charts::coordinate_map(spec);
    if (!pos) {
      Json scale = *chart.find("fillScale");
      Json palette = *scale.find("palette");
      palette.set("reverse", true);
      scale.set("palette", std::move(palette));
      chart.set("fillScale", std::move(scale));
    }
    chart.set("size", Json::object({{"width", w}, {"height", h}}));
    panels.push_back(std::move(chart));
  }

  std::string threshold_en, threshold_zh;
  if (shared_s) {
    threshold_en = "; s = " + sd::number_label(s);
    threshold_zh = "；s = " + sd::number_label(s);
  }
  const Description d = description(shared_op, op);
  std::string closing_en, closing_zh;
  if (sign_and_radius) {
    closing_en = " Maps:" + keys_en + ".";
    closing_zh = "各图：" + keys_zh + "。";
  } else if (bare_name) {
    closing_en = " In the titles, _p_ marks a positive outlier variable and _n_ a negative one.";
    closing_zh = "标题中 _p_ 表示正异常变量，_n_ 表示负异常变量。";
  }
  Json caption = charts::text(
      std::string(picked_none ? "Each kept" : "Each selected") +
          " SDO variable at the grid cells, generated as at the samples: among the cells within radius b "
      "of a cell, " +
          std::string(d.en) + threshold_en +
          ". White: no outlier there. Each map has its own scale from 0, for a larger radius holds more cells." +
          closing_en,
      std::string(picked_none ? "每个保留的" : "每个入选的") + " SDO 变量在格元上的值，生成方法与样本处相同：在格元半径 b 内的格元中，" + std::string(d.zh) +
          threshold_zh + "。白色：该处没有异常。每幅图的颜色标尺各自从 0 开始，因为半径越大，包含的格元越多。" +
          closing_zh);

  Json chart = charts::make_chart(
      "sdo-outliermaps",
      picked_none ? charts::text("Positive and negative outliers of the kept variables (the resamples picked none out)",
                                 "保留变量的正异常与负异常（重抽样未区分出任何一个）")
                  : charts::text("Positive and negative outliers of the selected variables", "入选变量的正异常与负异常"),
      std::move(panels), columns, false, std::move(caption), charts::polygon_layer("outline", outline));
  if (remainder != 0 && !map_unit.empty()) {
    charts::set_panel_key(chart, std::vector<int32_t>{}, Json());
  }
  return chart.dump();
}

}  // namespace morvex::methods
