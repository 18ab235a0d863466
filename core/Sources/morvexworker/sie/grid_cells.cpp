/*
 * Lays a g x g grid over point coordinates and numbers the occupied cells, by two routes that must
 * agree. Each axis is first cut into codes on g + 1 breaks; the general route then sorts combined
 * keys, while the direct route marks a table indexed by the codes' ranks. Input the direct route
 * cannot code goes to the general one, which raises the error. The entry point picks the route and
 * rewords errors by their English text.
 */
#include "sie/grid_cells.h"

#include <algorithm>
#include <string>

#include "core/error.h"
#include "sie/cross_table.h"
#include "stats/cut.h"
#include "stats/interval.h"
#include "stats/na.h"
#include "stats/seq.h"

namespace morvex::methods::sie {
namespace {

// Only a NaN differs from itself, and a real NA is one too; infinities pass here and are left for
// seq to reject.
bool has_nan(std::span<const double> values) {
  return std::any_of(values.begin(), values.end(), [](double v) { return v != v; });
}

// Needs at least one value and no NaN, since both ends are read through minmax_element. With
// values 0, 4, 10 and g = 5 the breaks are 0, 2, 4, 6, 8, 10 and the codes 1, 2, 5.
std::vector<int32_t> codes_on_breaks(std::span<const double> values, int32_t g) {
  const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
  const std::vector<double> breaks = r::seq(*lo, *hi, static_cast<double>(g) + 1);
  // cut's own test and text: the coordinate message below is told from it.
  r::check_unique_breaks(breaks);
  return r::bincode(values, breaks, true, true);
}

}  // namespace

std::vector<int32_t> axis_codes(std::span<const double> values, int32_t g) {
  if (values.empty() || has_nan(values)) {
    throw_error(MORVEX_E_INVALID_INPUT, "'from' must be a finite number", "'from' 必须是有限数");
  }
  return codes_on_breaks(values, g);
}

std::vector<int32_t> axis_codes_direct(std::span<const double> values, int32_t g) {
  if (has_nan(values)) return {};
  return codes_on_breaks(values, g);
}

GridCells grid_cells_general(std::span<const double> coord_x, std::span<const double> coord_y,
                             int32_t g) {
  if (coord_x.size() != coord_y.size()) {
    throw_error(MORVEX_E_INVALID_INPUT, "The coordinates have different lengths.",
                "坐标长度不一致。");
  }
  GridCells out;
  out.x_code = axis_codes(coord_x, g);
  out.y_code = axis_codes(coord_y, g);
  const auto [x_levels, x_index] = code_levels(out.x_code);
  const auto [y_levels, y_index] = code_levels(out.y_code);
  const auto nx = static_cast<int64_t>(x_levels.size());
  const size_t n = coord_x.size();
  // -1 marks a point lacking a code on either axis: it stays out of the sorted keys and keeps NA
  // as its cell.
  std::vector<int64_t> key(n, -1);
  std::vector<int64_t> keys;
  keys.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    if (x_index[i] < 0 || y_index[i] < 0) continue;
    // Unique per cell and ordered by row, then column: with nx = 2, indices (1, 0) give key 1 and
    // (0, 1) give key 2.
    key[i] = x_index[i] + nx * y_index[i];
    keys.push_back(key[i]);
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  out.n_cells = static_cast<int32_t>(keys.size());
  out.cell.assign(n, r::kNaInteger);
  for (size_t i = 0; i < n; ++i) {
    if (key[i] < 0) continue;
    out.cell[i] =
        1 + static_cast<int32_t>(std::lower_bound(keys.begin(), keys.end(), key[i]) - keys.begin());
  }
  return out;
}

GridCells grid_cells_direct(std::span<const double> coord_x, std::span<const double> coord_y,
                            int32_t g) {
  if (coord_x.empty() || coord_x.size() != coord_y.size()) {
    return grid_cells_general(coord_x, coord_y, g);
  }
  GridCells out;
  out.x_code = axis_codes_direct(coord_x, g);
  // There is at least one point here, so empty codes can only mean a NaN; the general route starts
  // over and raises.
  if (out.x_code.empty()) return grid_cells_general(coord_x, coord_y, g);
  out.y_code = axis_codes_direct(coord_y, g);
  if (out.y_code.empty()) return grid_cells_general(coord_x, coord_y, g);
  const CodeRanks xr = code_ranks_direct(out.x_code, g);
  const CodeRanks yr = code_ranks_direct(out.y_code, g);
  const auto c = static_cast<size_t>(xr.count);
  std::vector<int32_t> flag(c * static_cast<size_t>(yr.count), 0);
  const size_t n = coord_x.size();
  for (size_t i = 0; i < n; ++i) {
    if (xr.rank[i] < 0 || yr.rank[i] < 0) continue;
    flag[c * static_cast<size_t>(yr.rank[i]) + static_cast<size_t>(xr.rank[i])] = 1;
  }
  int32_t next = 0;
  // The scan in table order turns marks into running numbers and leaves empty cells at 0: 1, 0, 1,
  // 1 becomes 1, 0, 2, 3. Rows are the outer index, so the order is that of the sorted keys.
  for (int32_t& f : flag) {
    if (f != 0) f = ++next;
  }
  out.n_cells = next;
  out.cell.assign(n, r::kNaInteger);
  for (size_t i = 0; i < n; ++i) {
    if (xr.rank[i] < 0 || yr.rank[i] < 0) continue;
    out.cell[i] = flag[c * static_cast<size_t>(yr.rank[i]) + static_cast<size_t>(xr.rank[i])];
  }
  return out;
}

GridCells grid_cells(std::span<const double> coord_x, std::span<const double> coord_y, int32_t g,
                     bool direct) {
  try {
    return direct ? grid_cells_direct(coord_x, coord_y, g)
                  : grid_cells_general(coord_x, coord_y, g);
  } catch (const Cancelled&) {
    throw;
  } catch (const Error& e) {
    // Depends on the wording of cut's English message; an error matching neither text below is
    // rethrown as it came.
    if (e.en().find("'breaks' are not unique") != std::string::npos) {
      const std::string gs = std::to_string(g);
      throw_error(MORVEX_E_INVALID_INPUT,
                  "The coordinates have no extent (or too little) in x or y, so no " + gs + " x " +
                      gs + " grid can be laid over them (R: 'breaks' are not unique).",
                  "坐标在 x 或 y 方向没有（或几乎没有）范围，无法铺设 " + gs + " × " + gs +
                      " 的格网（R:'breaks' are not unique）。");
    }
    if (e.en().find("must be a finite number") != std::string::npos) {
      throw_error(MORVEX_E_INVALID_INPUT, "A coordinate is infinite (R: " + e.en() + ")",
                  "坐标中有无穷大值（R:" + e.en() + "）");
    }
    throw;
  }
}

}  // namespace morvex::methods::sie
