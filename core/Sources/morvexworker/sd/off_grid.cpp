#include "sd/off_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/error.h"
#include "core/number_text.h"
#include "core/thread_pool.h"
#include "gcf/cell_index.h"
#include "gcf/cross_validation.h"
#include "gcf/tables.h"
#include "stats/na.h"

namespace morvex::sd {

double rounded_past(double x) {
  // No radius lies past a distance that is none: the loop below would not end.
  if (!(std::isfinite(x) && x >= std::numeric_limits<double>::min())) return std::numeric_limits<double>::quiet_NaN();
  // The radius is read back from its three digits: the double of that text,
  // n / 10^k, must lie past x, as the reach is strict.
  const double k = 2 - std::floor(std::log10(x));
  const double scale = std::pow(10.0, std::fabs(k));
  const auto at = [&](double n) { return k > 0 ? n / scale : n * scale; };
  double n = std::ceil(k > 0 ? x * scale : x / scale);
  while (!(at(n) > x)) ++n;
  return at(n);
}

std::vector<double> reach_of_cells(const FieldInput& input, size_t covariate, const std::vector<size_t>& samples,
                                   int64_t fewest, const DistanceFn& distance) {
  std::vector<double> x, y;
  std::vector<size_t> cell_of;
  const std::vector<double>& values = input.grid_values[covariate];
  for (size_t k = 0; k < values.size(); ++k) {
    if (std::isnan(values[k]) || !std::isfinite(input.grid_x[k]) || !std::isfinite(input.grid_y[k])) continue;
    x.push_back(input.grid_x[k]);
    y.push_back(input.grid_y[k]);
    cell_of.push_back(k);
  }
  const double far = std::numeric_limits<double>::infinity();
  std::vector<double> out(samples.size(), far);
  const auto wanted = std::max<int64_t>(fewest, 1);
  if (static_cast<int64_t>(x.size()) < wanted) return out;
  const gcf::CellIndex index = gcf::build_cell_index(x, y, 1);
  for (size_t s = 0; s < samples.size(); ++s) {
    const size_t i = samples[s];
    // The nearest cells in the coordinates; the farthest of them by the
    // method's own distance, so a radius past it holds every one of them.
    const std::vector<int32_t> near =
        index.nearest_k(input.sample_x[i], input.sample_y[i], static_cast<int32_t>(std::min<int64_t>(wanted, INT32_MAX)));
    if (static_cast<int64_t>(near.size()) < wanted) continue;
    double d = 0;
    for (int32_t j : near) d = std::max(d, distance(static_cast<int64_t>(i), static_cast<int64_t>(cell_of[static_cast<size_t>(j)])));
    if (std::isfinite(d)) out[s] = d;
  }
  return out;
}

double radius_holding(const FieldInput& input, const std::vector<size_t>& samples, int64_t fewest,
                      const DistanceFn& distance) {
  double farthest = 0;
  for (size_t c = 0; c < input.grid_values.size(); ++c) {
    for (double d : reach_of_cells(input, c, samples, fewest, distance)) farthest = std::max(farthest, d);
  }
  return std::isfinite(farthest) && farthest > 0 ? rounded_past(farthest) : NAN;
}

namespace {

// Samples that lie among the grid's cells, none of them within reach of a
// cell centre: the radii, not the layers, are wrong, most often typed in
// another unit than the box asks for. A sample counts as among the cells
// when a cell with a value lies no farther from it, in the coordinates, than
// the cells lie from each other; most of the samples must, so that samples
// beside the grid still hear that the layers may not overlap.
void refuse_radii_short_of_cells(const FieldInput& input, const std::vector<size_t>& valued,
                                 const std::vector<uint8_t>& located, const DistanceFn& distance,
                                 const spatial::GridReach& reach, const std::string& unit, int64_t fewest_cells) {
  std::vector<double> x, y;
  std::vector<size_t> cell_of;
  for (size_t k : valued) {
    if (!std::isfinite(input.grid_x[k]) || !std::isfinite(input.grid_y[k])) continue;
    x.push_back(input.grid_x[k]);
    y.push_back(input.grid_y[k]);
    cell_of.push_back(k);
  }
  if (x.size() < 2) return;
  const gcf::CellIndex index = gcf::build_cell_index(x, y, 1);
  const double spacing = index.median_nn_distance();
  if (!(std::isfinite(spacing) && spacing > 0)) return;
  double farthest = 0;
  int64_t total = 0, among = 0;
  std::vector<size_t> among_samples;
  for (size_t i = 0; i < located.size(); ++i) {
    if (!located[i]) continue;
    ++total;
    const gcf::NearestPoint cell = index.nearest(input.sample_x[i], input.sample_y[i]);
    if (cell.index < 0 || !(cell.distance <= spacing)) continue;
    const auto k = static_cast<int64_t>(cell_of[static_cast<size_t>(cell.index)]);
    farthest = std::max(farthest, distance(static_cast<int64_t>(i), k));
    ++among;
    among_samples.push_back(i);
  }
  if (2 * among <= total || !(std::isfinite(farthest) && farthest > reach.radius)) return;
  const bool every = among == total;
  // A radius that reaches the nearest cell may still hold fewer cells than
  // the variables need: the one suggested holds that many around each sample.
  const double holding = fewest_cells > 1 ? radius_holding(input, among_samples, fewest_cells, distance) : NAN;
  const bool counted = std::isfinite(holding);
  const std::string n = std::to_string(total), some = std::to_string(among),
                    nearest = distance_text(rounded_past(farthest), unit),
                    needed = counted ? distance_text(holding, unit) : nearest, cells = std::to_string(fewest_cells);
  const size_t first = unit.find_first_not_of(' ');
  const std::string symbol = first == std::string::npos ? "" : unit.substr(first);
  throw_error(MORVEX_E_INVALID_INPUT,
              "None of the " + n + " samples has a grid cell with a value within " + reach.text + ", though " +
                  (every ? std::string("every one lies") : some + " of them lie") +
                  " among the grid’s cells: the buffer radii are too small for the grid’s cells, whose centres "
                  "lie up to " + nearest + " from " + (every ? "the" : "those") + " samples. Check that the radii are in " +
                  (symbol.empty() ? std::string("the coordinates’ unit") : "the unit the box asks for (" + symbol + ")") +
                  ", and give radii of at least " + needed +
                  (counted ? ", which hold the " + cells + " cells with a value that the statistics need around each of "
                             "these samples."
                           : std::string(".")),
              n + " 个样本的 " + reach.within_zh("范围内") + "都没有有值的格元，但" +
                  (every ? std::string("每个样本") : "其中 " + some + " 个样本") +
                  "都位于格网的格元之间：缓冲半径相对格元太小，格元中心离这些样本最远达 " + nearest + "。请检查半径的单位是否" +
                  (symbol.empty() ? std::string("与坐标单位一致") : "为输入框要求的单位（" + symbol + "）") + "，并给出至少 " +
                  needed + " 的半径" +
                  (counted ? "，这样的半径在这些样本周围都包含统计量所需的 " + cells + " 个有值的格元。" : std::string("。")));
}

}  // namespace

FieldReach samples_on_grid(const FieldInput& input, const NearestFn& nearest, const DistanceFn& distance,
                           const std::string& unit, const std::string& label, std::optional<int32_t> folds, bool fast,
                           int64_t fewest_cells, Context& ctx) {
  const std::vector<size_t> valued = gcf::locations_with_values(input.grid_values, input.grid_x.size());
  std::vector<double> any_value(input.grid_x.size(), r::na_real());
  for (size_t k : valued) any_value[k] = 0;
  std::vector<const std::vector<double>*> grids = {&any_value};
  for (const std::vector<double>& values : input.grid_values) grids.push_back(&values);
  const auto n = static_cast<int64_t>(input.sample_x.size());
  const double far = std::numeric_limits<double>::infinity();
  std::vector<double> to_grid(static_cast<size_t>(n), far);
  FieldReach out;
  out.to_covariate.assign(input.grid_values.size(), std::vector<double>(static_cast<size_t>(n), far));
  std::vector<uint8_t> located(static_cast<size_t>(n), 0);
  auto measure = [&](int64_t begin, int64_t end) {
    for (int64_t a = begin; a < end; ++a) {
      ctx.check_cancelled();
      const auto i = static_cast<size_t>(a);
      located[i] = std::isfinite(input.sample_x[i]) && std::isfinite(input.sample_y[i]);
      if (!located[i]) continue;
      std::vector<int64_t> cells(grids.size(), -1);
      nearest(a, grids, cells.data());
      if (cells[0] >= 0) to_grid[i] = distance(a, cells[0]);
      for (size_t c = 1; c < cells.size(); ++c) {
        if (cells[c] >= 0) out.to_covariate[c - 1][i] = distance(a, cells[c]);
      }
    }
  };
  if (fast) {
    parallel_for(ctx, n, 16, measure);
  } else {
    measure(0, n);
  }
  const spatial::GridReach reach = largest_buffer_reach(input.buffers, unit);
  out.on = spatial::on_grid(to_grid, located, reach);
  if (out.on.located > 0 && out.on.off.size() == static_cast<size_t>(out.on.located)) {
    refuse_radii_short_of_cells(input, valued, located, distance, reach, unit, fewest_cells);
  }
  spatial::report_off_grid(out.on, reach, label, ctx);
  refuse_few_on_grid(out.on, reach);
  if (const int64_t found = out.on.located; found < 10 && out.on.off.empty()) {
    // Every sample with a location lies on the grid, and still too few: the
    // later steps would refuse it after this one had said it was done.
    const std::string count = std::to_string(found);
    throw_error(MORVEX_E_INVALID_INPUT,
                "Only " + count + (found == 1 ? " sample has" : " samples have") +
                    " a location with a grid cell that has a value within " + reach.text +
                    ". The selection and the prediction need at least 10 samples on the grid.",
                "只有 " + count + " 个样本有位置且在 " + reach.within_zh() +
                    "有有值的格元。变量选择和预测至少需要格网上的 10 个样本。");
  }
  gcf::refuse_too_few_to_validate(out.on.located - static_cast<int64_t>(out.on.off.size()), folds);
  return out;
}

spatial::GridReach largest_buffer_reach(const std::vector<double>& buffers, const std::string& unit) {
  const double largest = buffers.empty() ? 0 : *std::max_element(buffers.begin(), buffers.end());
  // A unit is written by its symbol in Chinese too, as the form writes it.
  return spatial::GridReach{largest, distance_text(largest, unit), false, ""};
}

void refuse_few_on_grid(const spatial::OnGrid& on, const spatial::GridReach& reach) {
  const auto outside = static_cast<int64_t>(on.off.size());
  const int64_t found = on.located - outside;
  if (outside == 0 || found >= 10) return;
  const std::string total = std::to_string(on.located), off = std::to_string(outside), n = std::to_string(found),
                    records = spatial::record_numbers(on.off),
                    records_zh = spatial::record_numbers(on.off, spatial::Language::zh);
  throw_error(MORVEX_E_INVALID_INPUT,
              "Only " + n + " of " + total + (found == 1 ? " samples lies" : " samples lie") +
                  " on the grid, with a grid cell that has a value within " + reach.text + "; the other " + off +
                  (outside == 1 ? " has none within that reach (record " : " have none within that reach (records ") +
                  records + "). The selection and the prediction need at least 10 samples on the grid. Check that the "
                  "samples and the grid cover the same area, in the same coordinate system, or use a larger buffer "
                  "radius.",
              total + " 个样本中只有 " + n + " 个位于格网上（" + reach.within_zh() + "有有值的格元），其余 " + off +
                  " 个在该范围内没有有值的格元（记录 " + records_zh +
                  "）。变量选择和预测至少需要格网上的 10 个样本。请检查样本与格网是否覆盖同一区域、坐标系是否一致，或增大缓冲半径。");
}

void refuse_degrees(const Params& params, const std::string& table, const std::string& label) {
  spatial::refuse_degrees(params, table, label, "its radii, blocks and outliers", "半径、空间块和异常值");
}

}  // namespace morvex::sd
