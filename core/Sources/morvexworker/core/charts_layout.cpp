/*
 * Works out layout figures for charts: panel proportions, column counts, widths of text and
 * panels, and whether points sit on a regular lattice. For the lattice, grid_levels turns each
 * axis into whole step numbers, and is_lattice pairs them into cells to look for duplicates and
 * measure how full the grid is.
 */
#include "core/charts_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace morvex::charts {
namespace {

// Smallest and largest value, NaN skipped; (inf, -inf) when there is none.
std::pair<double, double> value_range(std::span<const double> v) {
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
  // Both comparisons are false for NaN, so it never moves a bound.
  for (double a : v) {
    if (a < lo) lo = a;
    if (a > hi) hi = a;
  }
  return {lo, hi};
}

}  // namespace

double aspect_ratio(std::span<const double> x, std::span<const double> y) {
  if (x.empty() || y.empty()) return 0.5;
  const auto [x_lo, x_hi] = value_range(x);
  const auto [y_lo, y_hi] = value_range(y);
  // Also catches an x without usable values, whose range comes back as (inf, -inf).
  if (!(x_hi > x_lo)) return 0.5;
  const double r = (y_hi - y_lo) / (x_hi - x_lo);
  if (r < 0.15) return 0.15;
  return std::min(r, 1.5);
}

// Finds the smallest c with c * c >= n; the loops correct any rounding of the square root. For n =
// 5 the root truncates to 2, and 4 < 5 raises it to 3. The 64-bit type keeps c * c from
// overflowing near the top of int32_t.
int32_t grid_columns(int32_t n) {
  if (n < 4) return n;
  int64_t c = static_cast<int64_t>(std::sqrt(static_cast<double>(n)));
  while (c * c < n) ++c;
  while (c > 1 && (c - 1) * (c - 1) >= n) --c;
  return static_cast<int32_t>(c);
}

double panel_width(int32_t n, double width) {
  const int32_t count = n < 2 ? 1 : n;
  return std::min(width, 190.0 / count);
}

// Counts each UTF-8 character once, at its lead byte; continuation bytes (0x80 to 0xBF) add
// nothing. "X 坐标" gives two narrow and two wide characters, about 8.75.
double text_width(std::string_view text) {
  double w = 0.0;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      w += 1.5522222222222222;
    } else if (c >= 0xE3) {
      w += 2.822222222222222;
    } else if (c >= 0xC0) {
      w += 1.6933333333333331;
    }
  }
  return w;
}

std::optional<GridLevels> grid_levels(std::span<const double> values) {
  // A NaN or infinite value has no level (and would break the sort and the rounding).
  for (double v : values) {
    if (!std::isfinite(v)) return std::nullopt;
  }
  std::vector<double> distinct(values.begin(), values.end());
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  if (distinct.size() < 2) return std::nullopt;

  std::vector<double> gaps(distinct.size() - 1);
  for (size_t i = 0; i + 1 < distinct.size(); ++i) gaps[i] = distinct[i + 1] - distinct[i];
  std::sort(gaps.begin(), gaps.end());
  const double lo = distinct.front();
  const double hi = distinct.back();
  const double m = gaps[gaps.size() / 2];
  // Gaps up to this tolerance count as rounding noise, and the step is the smallest gap above it.
  // For {0, 10, 30} the gaps are 10 and 20, the tolerance 0.02 and the step 10, giving levels 0,
  // 1, 3 and a count of 4 that includes the unused level.
  const double t = std::max(0.001 * m, 1e-6 * (hi - lo));
  const auto above = std::upper_bound(gaps.begin(), gaps.end(), t);
  if (above == gaps.end()) return std::nullopt;
  const double step = *above;

  GridLevels out;
  out.levels.reserve(values.size());
  for (double v : values) {
    const double e = (v - lo) / step;
    const double k = std::round(e);
    if (std::fabs(e - k) > 0.01) return std::nullopt;
    out.levels.push_back(static_cast<int64_t>(k));
  }
  out.count = std::round((hi - lo) / step) + 1.0;
  return out;
}

bool is_lattice(std::span<const double> x, std::span<const double> y) {
  if (x.size() != y.size()) return false;
  const std::optional<GridLevels> gx = grid_levels(x);
  if (!gx) return false;
  const std::optional<GridLevels> gy = grid_levels(y);
  if (!gy) return false;
  std::vector<std::pair<int64_t, int64_t>> cells(x.size());
  for (size_t i = 0; i < x.size(); ++i) cells[i] = {gx->levels[i], gy->levels[i]};
  std::sort(cells.begin(), cells.end());
  if (std::adjacent_find(cells.begin(), cells.end()) != cells.end()) return false;
  const double n = static_cast<double>(x.size());
  // At least a quarter of the cells must be occupied: a 5 by 4 grid needs 5 points.
  return n >= (gx->count * 0.25) * gy->count;
}

std::string name_then_zh(const std::string& name, std::string_view zh) {
  // A multi-byte UTF-8 character ends in a byte of 0x80 or above, so only a name ending in ASCII
  // gets a space.
  const bool latin_end = !name.empty() && static_cast<unsigned char>(name.back()) < 0x80;
  return name + (latin_end ? " " : "") + std::string(zh);
}

}  // namespace morvex::charts
