#include "sd/off_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/error.h"
#include "core/thread_pool.h"
#include "gcf/tables.h"
#include "sd/number_label.h"
#include "stats/na.h"

namespace morvex::sd {

spatial::OnGrid samples_on_grid(const FieldInput& input, const NearestFn& nearest, const DistanceFn& distance,
                                const std::string& unit, const std::string& label, bool fast, Context& ctx) {
  const std::vector<size_t> valued = gcf::locations_with_values(input.grid_values, input.grid_x.size());
  std::vector<double> any_value(input.grid_x.size(), r::na_real());
  for (size_t k : valued) any_value[k] = 0;
  const std::vector<const std::vector<double>*> grids = {&any_value};
  const auto n = static_cast<int64_t>(input.sample_x.size());
  std::vector<double> to_grid(static_cast<size_t>(n), std::numeric_limits<double>::infinity());
  std::vector<uint8_t> located(static_cast<size_t>(n), 0);
  auto measure = [&](int64_t begin, int64_t end) {
    for (int64_t a = begin; a < end; ++a) {
      ctx.check_cancelled();
      const auto i = static_cast<size_t>(a);
      located[i] = std::isfinite(input.sample_x[i]) && std::isfinite(input.sample_y[i]);
      if (!located[i]) continue;
      int64_t cell = -1;
      nearest(a, grids, &cell);
      if (cell >= 0) to_grid[i] = distance(a, cell);
    }
  };
  if (fast) {
    parallel_for(ctx, n, 16, measure);
  } else {
    measure(0, n);
  }
  const double largest = *std::max_element(input.buffers.begin(), input.buffers.end());
  const spatial::GridReach reach{largest, number_label(largest) + unit, false, ""};
  spatial::OnGrid on = spatial::on_grid(to_grid, located, reach);
  spatial::report_off_grid(on, reach, label, false, ctx);
  return on;
}

void refuse_degrees(const Params& params, const std::string& table, const std::string& label) {
  if (!params.is_geographic(table)) return;
  throw_error(MORVEX_E_INVALID_INPUT,
              "Layer " + table + " is in longitude and latitude: " + label +
                  " measures its radii, blocks and outliers in the coordinates' own unit, which would be degrees, and "
                  "a degree of longitude is shorter than one of latitude away from the equator. Reproject the layers "
                  "to a projected coordinate system and run again.",
              "图层 " + table + " 使用经纬度:" + label +
                  " 以坐标自身的单位度量半径、空间块和异常值,这里会是度,而离开赤道后经度一度比纬度一度短。请先将图层重投影到投影坐标系,再重新运行。");
}

}  // namespace morvex::sd
