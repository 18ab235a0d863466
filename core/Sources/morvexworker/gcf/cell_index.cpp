/*
 * Buckets 2-D points into square grid cells and answers nearest, k-nearest and radius queries by
 * looking at cells close to the query first. Building validates the input, coarsens the cell side
 * when the grid would outgrow the point count, and lays the points out cell by cell with a
 * counting sort. The nearest searches walk square rings of cells outward until the remaining cells
 * cannot improve the result, while the radius query scans one rectangle of cells. Queries only
 * read the built arrays, so offsets, order and grid dimensions must stay consistent with each
 * other.
 */
#include "gcf/cell_index.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "core/error.h"
#include "gcf/arith.h"

namespace morvex::gcf {
namespace {

// Visits the cells of ring r around (c0, r0) that lie inside the grid, row by
// row and by ascending column; true when the ring touched the grid.
template <class F>
bool visit_ring(const CellIndex& g, int64_t c0, int64_t r0, int64_t r, F&& visit_cell) {
  bool touched = false;
  const int64_t row_lo = std::max<int64_t>(0, r0 - r);
  const int64_t row_hi = std::min<int64_t>(g.ny - 1, r0 + r);
  for (int64_t row = row_lo; row <= row_hi; ++row) {
    // The ring's top and bottom rows are visited in full, the rows between only at their two end
    // columns, so no cell comes up twice. With r = 0 both tests name the same row and the centre
    // cell is visited once.
    if (row == r0 - r || row == r0 + r) {
      const int64_t col_lo = std::max<int64_t>(0, c0 - r);
      const int64_t col_hi = std::min<int64_t>(g.nx - 1, c0 + r);
      for (int64_t col = col_lo; col <= col_hi; ++col) {
        visit_cell(row * g.nx + col);
        touched = true;
      }
    } else {
      if (c0 - r >= 0) {
        visit_cell(row * g.nx + (c0 - r));
        touched = true;
      }
      if (c0 + r <= g.nx - 1) {
        visit_cell(row * g.nx + (c0 + r));
        touched = true;
      }
    }
  }
  return touched;
}

// An empty cell has equal start and end offsets, so nothing is visited.
template <class F>
void visit_points(const CellIndex& g, int64_t cell, F&& visit_point) {
  const int32_t end = g.cell_start[static_cast<size_t>(cell + 1)];
  for (int32_t p = g.cell_start[static_cast<size_t>(cell)]; p < end; ++p) {
    visit_point(g.order[static_cast<size_t>(p)]);
  }
}

// Clamps floor(q) to 0..last before converting it: a quotient beyond the 64-bit
// range would make the conversion undefined. NaN gives 0.
int64_t clamp_position(double q, int64_t last) noexcept {
  const double f = std::floor(q);
  if (!(f > 0)) return 0;
  if (f >= static_cast<double>(last)) return last;
  return static_cast<int64_t>(f);
}

}  // namespace

// Positions outside the grid map to the nearest border column. With x0 = 0, cell = 10 and nx = 5,
// px = 37 gives column 3 and px = 80 gives 4.
int64_t CellIndex::column_of(double px) const noexcept { return clamp_position((px - x0) / cell, nx - 1); }

int64_t CellIndex::row_of(double py) const noexcept { return clamp_position((py - y0) / cell, ny - 1); }

// The length of x sets the point count; surplus y values are ignored. The side actually used may
// be larger than the one asked for, so queries read g.cell.
CellIndex build_cell_index(const std::vector<double>& x, const std::vector<double>& y, double cell) {
  const size_t count = x.size();
  if (y.size() < count) {
    throw_error(MORVEX_E_INTERNAL, "The cell index needs one y coordinate per x coordinate.",
                "单元索引需要每个 x 坐标对应一个 y 坐标。");
  }
  // Offsets and point indices are stored as int32_t; a count of 2,147,483,647 is already rejected.
  if (count >= static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    throw_error(MORVEX_E_INTERNAL, "The cell index holds fewer than 2^31 points.",
                "单元索引最多容纳 2^31 − 1 个点。");
  }
  // The negated comparison also catches NaN, which fails every ordering test.
  if (!(cell > 0) || !std::isfinite(cell)) {
    throw_error(MORVEX_E_INTERNAL, "The cell index needs a positive, finite cell side.",
                "单元索引需要正的有限单元边长。");
  }
  CellIndex g;
  g.x.assign(x.begin(), x.end());
  g.y.assign(y.begin(), y.begin() + static_cast<std::ptrdiff_t>(count));
  g.n = static_cast<int64_t>(count);
  double ex = 0.0;
  double ey = 0.0;
  if (count > 0) {
    double x_lo = g.x[0], x_hi = g.x[0], y_lo = g.y[0], y_hi = g.y[0];
    for (size_t i = 0; i < count; ++i) {
      if (!std::isfinite(g.x[i]) || !std::isfinite(g.y[i])) {
        throw_error(MORVEX_E_INTERNAL, "The cell index needs finite coordinates.",
                    "单元索引需要有限的坐标。");
      }
      x_lo = std::min(x_lo, g.x[i]);
      x_hi = std::max(x_hi, g.x[i]);
      y_lo = std::min(y_lo, g.y[i]);
      y_hi = std::max(y_hi, g.y[i]);
    }
    g.x0 = x_lo;
    g.y0 = y_lo;
    ex = x_hi - x_lo;
    ey = y_hi - y_lo;
  }
  // The floor keeps both extents positive for no points, one point or points on a line, so the
  // area below is never exactly zero for that reason.
  ex = std::max(ex, 1e-12);
  ey = std::max(ey, 1e-12);
  double side = std::max(cell, 1e-12);
  const double cap = std::max(4.0 * static_cast<double>(count), 1024.0);
  if ((ex / side + 1) * (ey / side + 1) > cap) {
    // Raises the side until the area alone needs slightly fewer than cap cells. For 20,000 points
    // over 1000 by 1000 and a side of 1, cap is 80,000 and the side becomes about 3.571, giving
    // 281 by 281 = 78,961 cells.
    side = std::max(side, 1.01 * std::sqrt(ex * ey / cap));
    // The area alone lets one long, thin extent ask for billions of cells; the
    // longer side also bounds each count by cap + 1. Queries are exact for any
    // side, so only the grid's size changes.
    side = std::max(side, std::max(ex, ey) / cap);
  }
  g.cell = side;
  // The extra cell takes the points on the upper edge: an extent of 10 with side 1 needs columns 0
  // to 10, that is 11.
  g.nx = static_cast<int64_t>(std::trunc(ex / side)) + 1;
  g.ny = static_cast<int64_t>(std::trunc(ey / side)) + 1;
  const int64_t cells = g.nx * g.ny;
  g.cell_start.assign(static_cast<size_t>(cells) + 1, 0);
  g.order.resize(count);
  auto cell_of = [&g](size_t i) { return g.row_of(g.y[i]) * g.nx + g.column_of(g.x[i]); };
  // Counts go one slot to the right of their cell. With 2, 0 and 1 points in three cells,
  // cell_start runs from {0, 2, 0, 1} through {0, 0, 2, 2} to {0, 2, 2, 3}.
  for (size_t i = 0; i < count; ++i) ++g.cell_start[static_cast<size_t>(cell_of(i)) + 1];
  // Entry c + 1 first holds the start of cell c and is advanced past each point
  // placed there, so it ends as the start of cell c + 1.
  int32_t running = 0;
  for (int64_t c = 0; c < cells; ++c) {
    const int32_t in_cell = g.cell_start[static_cast<size_t>(c) + 1];
    g.cell_start[static_cast<size_t>(c) + 1] = running;
    running += in_cell;
  }
  // Walking the points in index order is what makes the indices ascend within each cell.
  for (size_t i = 0; i < count; ++i) {
    int32_t& next = g.cell_start[static_cast<size_t>(cell_of(i)) + 1];
    g.order[static_cast<size_t>(next)] = static_cast<int32_t>(i);
    ++next;
  }
  return g;
}

// A position with a NaN coordinate compares false against every distance, so the search runs
// through the rings and returns index -1 with +infinity.
NearestPoint CellIndex::nearest(double px, double py) const {
  const double inf = std::numeric_limits<double>::infinity();
  if (n == 0) return {-1, inf};
  const int64_t c0 = column_of(px);
  const int64_t r0 = row_of(py);
  const bool inside = x0 <= px && y0 <= py;
  int64_t best = -1;
  double best_d = inf;
  const int64_t ring_limit = nx + ny + 2;
  for (int64_t r = 0;; ++r) {
    visit_ring(*this, c0, r0, r, [&](int64_t c) {
      visit_points(*this, c, [&](int32_t j) {
        const double d = fused_distance(x[static_cast<size_t>(j)] - px, y[static_cast<size_t>(j)] - py);
        // Cells are not visited in index order, so an equal distance must still compare indices.
        if (d < best_d || (d == best_d && j < best)) {
          best = j;
          best_d = d;
        }
      });
    });
    // Starting inside, the search may stop once r cell sides cover the best distance; starting
    // below x0 or y0 it goes one cell further. With cell 1 and a best distance of 5, that is after
    // ring 5 or ring 6. The ring limit lies past the whole grid and ends searches that find
    // nothing.
    const double reach = static_cast<double>(r) * cell;
    if (best < 0) {
      if (r > ring_limit) break;
    } else if ((inside && reach >= best_d) || reach >= best_d + cell || r > ring_limit) {
      break;
    }
  }
  return {best, best_d};
}

std::vector<int32_t> CellIndex::nearest_k(double px, double py, int32_t k) const {
  if (k < 1 || n < 1 || !std::isfinite(px) || !std::isfinite(py)) return {};
  const auto wanted = static_cast<size_t>(std::min<int64_t>(k, n));
  const int64_t c0 = column_of(px);
  const int64_t r0 = row_of(py);
  std::vector<std::pair<double, int32_t>> candidates;
  std::vector<double> selection;
  // After ring r every point not yet visited lies more than r cells away,
  // also from a position beyond the points' extent (the rings clamp toward it).
  for (int64_t r = 0;; ++r) {
    const bool touched = visit_ring(*this, c0, r0, r, [&](int64_t c) {
      visit_points(*this, c, [&](int32_t j) {
        candidates.emplace_back(squared_distance(x[static_cast<size_t>(j)] - px, y[static_cast<size_t>(j)] - py), j);
      });
    });
    if (candidates.size() >= wanted) {
      selection.clear();
      // nth_element reorders its input, so it works on a copy of the distances and leaves the
      // candidate pairs intact.
      for (const auto& c : candidates) selection.push_back(c.first);
      const auto kth = selection.begin() + static_cast<std::ptrdiff_t>(wanted - 1);
      std::nth_element(selection.begin(), kth, selection.end());
      // The strict comparison and the small margin keep the search going until rounding cannot
      // hide a closer or equally distant point in a later ring.
      if (static_cast<double>(r) * cell > 1.000000001 * std::sqrt(*kth)) break;
    }
    // Beyond ring nx + ny every cell has been seen, so candidates then holds all n points and
    // wanted cannot exceed its size.
    if (!touched && r > nx + ny) break;
  }
  std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(wanted), candidates.end());
  std::vector<int32_t> out(wanted);
  for (size_t p = 0; p < wanted; ++p) out[p] = candidates[p].second;
  std::sort(out.begin(), out.end());
  return out;
}

// i must be a valid point index; it is not checked.
template <class A>
std::vector<int32_t> CellIndex::knn(int64_t i, int32_t k) const {
  if (k < 1 || n < 2) return {};
  const double px = x[static_cast<size_t>(i)];
  const double py = y[static_cast<size_t>(i)];
  const int64_t c0 = column_of(px);
  const int64_t r0 = row_of(py);
  std::vector<std::pair<double, int32_t>> candidates;
  std::vector<double> squared;
  std::vector<double> selection;
  const auto wanted = static_cast<size_t>(k);
  for (int64_t r = 0;; ++r) {
    const bool touched = visit_ring(*this, c0, r0, r, [&](int64_t c) {
      visit_points(*this, c, [&](int32_t j) {
        // Point i is skipped by index, not by position, so duplicates of it still count as
        // neighbours.
        if (j == i) return;
        const double dx = x[static_cast<size_t>(j)] - px;
        const double dy = y[static_cast<size_t>(j)] - py;
        candidates.emplace_back(knn_key<A>(dx, dy), j);
        // The flavour's key only ranks the candidates; the plain squared distance decides when to
        // stop, so both are collected.
        squared.push_back(squared_distance(dx, dy));
      });
    });
    if (squared.size() >= wanted) {
      selection.assign(squared.begin(), squared.end());
      const auto kth = selection.begin() + static_cast<std::ptrdiff_t>(wanted - 1);
      std::nth_element(selection.begin(), kth, selection.end());
      const double dk = std::sqrt(*kth);
      if (static_cast<double>(r) * cell > 1.000000001 * dk) break;
    }
    // When k exceeds n - 1 the stop test above is never reached, and the search ends here with
    // every other point collected.
    if (!(touched || r <= nx + ny)) break;
  }
  const size_t keep = std::min(wanted, candidates.size());
  // Keys with equal value fall back to the index, a total order, so the first
  // keep entries are those a full sort would give.
  std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(keep), candidates.end());
  std::vector<int32_t> out(keep);
  for (size_t p = 0; p < keep; ++p) out[p] = candidates[p].second;
  std::sort(out.begin(), out.end());
  return out;
}

// The template bodies live in this file, so each flavour used elsewhere needs its own
// instantiation here or linking fails.
template std::vector<int32_t> CellIndex::knn<BuiltinArith>(int64_t, int32_t) const;
template std::vector<int32_t> CellIndex::knn<RLinuxArith>(int64_t, int32_t) const;
template std::vector<int32_t> CellIndex::knn<RArm64Arith>(int64_t, int32_t) const;

template <class A>
void CellIndex::within(int64_t i, double r, std::vector<int32_t>& indices, std::vector<double>& distances,
                       std::vector<IndexDistance>& scratch) const {
  indices.clear();
  distances.clear();
  scratch.clear();
  const double xi = x[static_cast<size_t>(i)];
  const double yi = y[static_cast<size_t>(i)];
  // The span is clamped in doubles first: a far radius would make the integer
  // conversion undefined.
  const double c_lo_f = std::floor((xi - r - x0) / cell);
  const double c_hi_f = std::floor((xi + r - x0) / cell);
  const double r_lo_f = std::floor((yi - r - y0) / cell);
  const double r_hi_f = std::floor((yi + r - y0) / cell);
  // A NaN radius fails these comparisons and leaves the outputs empty, as they were cleared first.
  // With x0 = 0, cell = 10, xi = 25 and r = 12 the columns run from 1 to 3.
  if (!(c_hi_f >= 0 && r_hi_f >= 0 && c_lo_f <= static_cast<double>(nx - 1) &&
        r_lo_f <= static_cast<double>(ny - 1) && c_lo_f <= c_hi_f && r_lo_f <= r_hi_f)) {
    return;
  }
  const int64_t c_lo = clamp_position(c_lo_f, nx - 1);
  const int64_t c_hi = clamp_position(c_hi_f, nx - 1);
  const int64_t r_lo = clamp_position(r_lo_f, ny - 1);
  const int64_t r_hi = clamp_position(r_hi_f, ny - 1);
  for (int64_t row = r_lo; row <= r_hi; ++row) {
    for (int64_t column = c_lo; column <= c_hi; ++column) {
      const auto c = static_cast<size_t>(row * nx + column);
      for (int32_t p = cell_start[c]; p < cell_start[c + 1]; ++p) {
        const int32_t j = order[static_cast<size_t>(p)];
        const double d = window_distance<A>(x[static_cast<size_t>(j)] - xi, y[static_cast<size_t>(j)] - yi);
        if (r >= d) scratch.push_back({j, d});
      }
    }
  }
  // Cells are scanned row by row, so the hits arrive out of index order. Sorting pairs keeps each
  // distance with its index when they are split into the two parallel lists.
  std::sort(scratch.begin(), scratch.end(),
            [](const IndexDistance& a, const IndexDistance& b) { return a.index < b.index; });
  indices.reserve(scratch.size());
  distances.reserve(scratch.size());
  for (const IndexDistance& e : scratch) {
    indices.push_back(e.index);
    distances.push_back(e.distance);
  }
}

template void CellIndex::within<BuiltinArith>(int64_t, double, std::vector<int32_t>&, std::vector<double>&,
                                              std::vector<IndexDistance>&) const;
template void CellIndex::within<RLinuxArith>(int64_t, double, std::vector<int32_t>&, std::vector<double>&,
                                             std::vector<IndexDistance>&) const;
template void CellIndex::within<RArm64Arith>(int64_t, double, std::vector<int32_t>&, std::vector<double>&,
                                             std::vector<IndexDistance>&) const;

double CellIndex::median_nn_distance() const {
  if (n < 2) return std::nan("");
  // Up to 9,999 points are all sampled; 10,000 give a step of 2 and 5,000 samples.
  const int64_t step = std::max<int64_t>(1, n / 5000);
  std::vector<double> distances;
  distances.reserve(static_cast<size_t>((n + step - 1) / step));
  for (int64_t i = 0; i < n; i += step) {
    const std::vector<int32_t> nearest_other = knn<BuiltinArith>(i, 1);
    // With n at least 2, knn for k = 1 returns exactly one index, so front() is valid.
    const auto j = static_cast<size_t>(nearest_other.front());
    const auto a = static_cast<size_t>(i);
    distances.push_back(fused_distance(x[j] - x[a], y[j] - y[a]));
  }
  return upper_median(std::move(distances));
}

// Takes the list by value because nth_element reorders it. NaN entries would break the ordering it
// relies on.
double upper_median(std::vector<double> values) {
  if (values.empty()) return std::nan("");
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

}  // namespace morvex::gcf
