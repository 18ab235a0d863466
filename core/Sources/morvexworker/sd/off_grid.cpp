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
  spatial::refuse_degrees(params, table, label, "its radii, blocks and outliers", "半径、空间块和异常值");
}

}  // namespace morvex::sd
