#include "sd/model_input.h"

#include <algorithm>
#include <cmath>

#include "core/error.h"
#include "gcf/blocks.h"
#include "gcf/catalog.h"
#include "gcf/forest_fit.h"
#include "gcf/tables.h"
#include "sd/number_label.h"
#include "sd/off_grid.h"
#include "spatial/albers.h"

namespace morvex::sd {
namespace {

std::string left_out_list(const std::vector<std::string>& names) {
  std::string list;
  const size_t shown = std::min<size_t>(names.size(), 8);
  for (size_t i = 0; i < shown; ++i) {
    if (i) list += ", ";
    list += names[i];
  }
  if (names.size() > 8) list += ", …";
  return list;
}

}  // namespace

ModelInput read_model_input(const Params& params, const Inputs& inputs, Context& ctx, const Method& method) {
  const std::string& label = method.name;
  const morvex_table& samples = inputs.table(params.get_string("samples"));
  if (!method.geographic) {
    refuse_degrees(params, params.get_string("samples"), label);
    if (params.has("grid")) refuse_degrees(params, params.get_string("grid"), label);
  }
  const Json* catalog = params.find("catalog");
  if (!catalog || catalog->is_null())
    throw_error(1,
                "Give the variable catalogue of the Scales step (which covariate each " + label +
                    " variable belongs to).",
                "请提供“尺度”一步的变量目录(每个 " + label + " 变量属于哪个协变量)。");
  const std::vector<std::string> covariates = params.get_string_list("covariates");
  const std::vector<std::string> candidates = params.get_string_list("candidates");
  if (candidates.empty()) throw_error(1, "Choose the " + label + " variables.", "请选择 " + label + " 变量。");

  ModelInput in;
  double block_size = 0;
  in.select = gcf::read_select_params(params, block_size);
  in.select.label = label;
  const gcf::CatalogVariables chosen = gcf::check_catalog(params, covariates, candidates, label);

  const std::vector<double> response = gcf::numeric_field(samples, params.get_string("y"));
  const auto xy_names = gcf::table_coordinates(samples);
  const std::vector<double> xs = gcf::numeric_field(samples, xy_names.first);
  const std::vector<double> ys = gcf::numeric_field(samples, xy_names.second);

  // The chosen variables' columns first: a sample at which every generated
  // variable is missing has no grid cell within any radius, which no larger
  // radius of this step would mend.
  std::vector<std::vector<double>> columns;
  std::vector<size_t> generated_at;
  for (size_t v = 0; v < chosen.features.size(); ++v) {
    columns.push_back(gcf::numeric_field(samples, chosen.features[v]));
    if (chosen.categories[v] != "X") generated_at.push_back(v);
  }
  const auto off_grid = [&](size_t i) {
    return !generated_at.empty() && std::none_of(generated_at.begin(), generated_at.end(), [&](size_t v) {
      return std::isfinite(columns[v][i]);
    });
  };

  std::vector<double> sx, sy;
  int64_t located = 0, outside = 0;
  for (int64_t r = 0; r < samples.nrow; ++r) {
    const auto i = static_cast<size_t>(r);
    if (!std::isfinite(response[i])) {
      ++in.n_without_y;
    } else if (!std::isfinite(xs[i]) || !std::isfinite(ys[i])) {
      ++in.n_without_location;
    } else {
      ++located;
      if (off_grid(i)) {
        ++outside;
        continue;
      }
      in.rows.push_back(r);
      in.y.push_back(response[i]);
      sx.push_back(xs[i]);
      sy.push_back(ys[i]);
    }
  }
  const std::string used = std::to_string(in.rows.size());
  const std::string records = std::to_string(samples.nrow);
  const std::string no_y = std::to_string(in.n_without_y);
  const std::string no_loc = std::to_string(in.n_without_location);
  ctx.info(used + " samples from " + records + " records (" + no_y + " without y, " + no_loc +
               " without a location).",
           "共 " + records + " 条记录,使用 " + used + " 个样本(" + no_y + " 条缺 y," + no_loc + " 条缺位置)。");
  if (outside > 0 && outside == located) {
    const std::string all = std::to_string(located);
    throw_error(2,
                "None of the " + all + " samples lies on the grid: no " + label +
                    " variable has a value at any of them. Check that the samples and the grid cover the same area.",
                all + " 个样本都不在格网上:没有一个样本有 " + label + " 变量的值。请检查样本与格网是否覆盖同一区域。");
  }
  if (outside > 0) {
    const std::string k = std::to_string(outside);
    ctx.warn(outside == 1 ? "1 sample lies outside the grid and was left out (no " + label + " variable has a value there)."
                          : k + " samples lie outside the grid and were left out (no " + label +
                                " variable has a value there).",
             k + " 个样本位于格网之外,已去掉(那里没有任何 " + label + " 变量的值)。");
  }
  if (in.rows.size() < 10)
    throw_error(2, "Fewer than 10 samples have a value of y and a location.", "同时有 y 值和位置的样本少于 10 个。");
  gcf::check_forest_response(in.y, params.get_string("y"));

  std::vector<std::string> raw_names;
  std::vector<std::vector<double>> raw_values;
  std::vector<std::string> left_out;
  int64_t generated = 0;
  for (size_t v = 0; v < chosen.features.size(); ++v) {
    std::vector<double>& column = columns[v];
    const bool complete = std::all_of(in.rows.begin(), in.rows.end(),
                                      [&](int64_t r) { return std::isfinite(column[static_cast<size_t>(r)]); });
    const bool raw = chosen.categories[v] == "X";
    if (raw) {
      raw_names.push_back(chosen.features[v]);
      raw_values.push_back(column);
    } else {
      ++generated;
      if (!complete) {
        left_out.push_back(chosen.features[v]);
        continue;
      }
    }
    in.names.push_back(chosen.features[v]);
    in.groups.push_back(chosen.groups[v]);
    in.categories.push_back(chosen.categories[v]);
    in.values.push_back(std::move(column));
  }
  gcf::check_missing_predictors(raw_names, raw_values, in.rows, false, "samples", "样本");
  if (!left_out.empty()) {
    const std::string k = std::to_string(left_out.size());
    const std::string total = std::to_string(generated);
    const std::string list = left_out_list(left_out);
    if (static_cast<int64_t>(left_out.size()) == generated)
      throw_error(2,
                  "All " + k + " " + label +
                      " variables have missing values at the samples (empty neighbourhoods): use larger buffer radii.",
                  "全部 " + k + " 个 " + label + " 变量在样本上都有缺失值(邻域为空):请增大缓冲半径。");
    ctx.warn(k + " of " + total + " " + label +
                 " variables were left out because they have missing values at the samples (empty neighbourhoods): " +
                 list + ".",
             "共 " + total + " 个 " + label + " 变量中,有 " + k + " 个在样本上有缺失值(邻域为空),已去掉:" + list +
                 "。");
  }

  if (method.geographic) {
    const spatial::AlbersParams albers = spatial::albers_for_points(sx, sy);
    std::vector<double> px(sx.size()), py(sy.size());
    spatial::albers_project(sx, sy, albers, px, py);
    for (size_t i = 0; i < px.size(); ++i) {
      px[i] /= 1000;
      py[i] /= 1000;
    }
    const std::string size = number_label(block_size);
    ctx.info("Spatial blocks of " + size + " km on " + albers.definition + ".",
             "空间块边长 " + size + " km,投影为 " + albers.definition + "。");
    in.blocks = gcf::spatial_block_ids(px, py, block_size);
  } else {
    in.blocks = gcf::spatial_block_ids(sx, sy, block_size);
  }
  return in;
}

}  // namespace morvex::sd
