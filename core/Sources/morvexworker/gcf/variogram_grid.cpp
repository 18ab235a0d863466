#include "gcf/variogram_grid.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "gcf/arith.h"
#include "gcf/local_fields.h"

namespace morvex::gcf {

namespace {

bool same_bits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

// The distinct values ascending (-0 before +0), and each value's position
// among them.
std::vector<double> positions(const std::vector<double>& values, std::vector<int32_t>& position) {
  std::vector<double> distinct(values);
  std::sort(distinct.begin(), distinct.end(), value_order);
  distinct.erase(std::unique(distinct.begin(), distinct.end(), same_bits), distinct.end());
  position.resize(values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    const auto at = std::lower_bound(distinct.begin(), distinct.end(), values[i], value_order);
    position[i] = static_cast<int32_t>(at - distinct.begin());
  }
  return distinct;
}

// A position is odd when a difference to one of the next span positions, in
// either direction, does not round to the bits it has from the reference
// position ref. odd_before gets the running count; true when no position of
// [ref, ref + span] is odd.
bool count_odd(const std::vector<double>& distinct, int64_t ref, int64_t span, std::vector<int32_t>& odd_before) {
  const auto count = static_cast<int64_t>(distinct.size());
  std::vector<double> step(static_cast<size_t>(span) + 1);
  for (int64_t d = 1; d <= span; ++d) {
    step[static_cast<size_t>(d)] = distinct[static_cast<size_t>(ref + d)] - distinct[static_cast<size_t>(ref)];
  }
  odd_before.assign(static_cast<size_t>(count) + 1, 0);
  for (int64_t c = 0; c < count; ++c) {
    bool odd = false;
    for (int64_t d = 1; d <= span && c + d < count && !odd; ++d) {
      const double lo = distinct[static_cast<size_t>(c)];
      const double hi = distinct[static_cast<size_t>(c + d)];
      odd = !same_bits(hi - lo, step[static_cast<size_t>(d)]) || !same_bits(lo - hi, -step[static_cast<size_t>(d)]);
    }
    odd_before[static_cast<size_t>(c) + 1] = odd_before[static_cast<size_t>(c)] + (odd ? 1 : 0);
  }
  return odd_before[static_cast<size_t>(ref + span) + 1] == odd_before[static_cast<size_t>(ref)];
}

bool range_even(const std::vector<int32_t>& odd_before, int64_t lo, int64_t hi) {
  if (lo < 0 || hi + 1 >= static_cast<int64_t>(odd_before.size())) return false;
  return odd_before[static_cast<size_t>(hi) + 1] == odd_before[static_cast<size_t>(lo)];
}

}  // namespace

std::vector<int64_t> window_probes(const CellIndex& index) {
  const int64_t n = index.n;
  std::vector<int64_t> probes;
  const int64_t spread = std::min<int64_t>(n, 64);
  for (int64_t i = 0; i < spread; ++i) probes.push_back(i * n / spread);
  const double cx = index.x0 + 0.5 * (static_cast<double>(index.nx) * index.cell);
  const double cy = index.y0 + 0.5 * (static_cast<double>(index.ny) * index.cell);
  const NearestPoint middle = index.nearest(cx, cy);
  if (middle.index >= 0) probes.push_back(middle.index);
  return probes;
}

namespace {

// The table's point list from probe's, when the differences round alike
// around it.
bool take_offsets(const VariogramScratch& sc, const std::vector<double>& xs, const std::vector<double>& ys,
                  VariogramGrid& grid) {
  const auto probe = static_cast<size_t>(sc.points[0]);
  const int32_t c0 = grid.column[probe];
  const int32_t r0 = grid.row[probe];
  grid.column_offsets.clear();
  grid.row_offsets.clear();
  grid.column_lo = grid.column_hi = grid.row_lo = grid.row_hi = 0;
  for (size_t q = 1; q < sc.points.size(); ++q) {
    const auto j = static_cast<size_t>(sc.points[q]);
    const int32_t dc = grid.column[j] - c0;
    const int32_t dr = grid.row[j] - r0;
    grid.column_offsets.push_back(dc);
    grid.row_offsets.push_back(dr);
    grid.column_lo = std::min(grid.column_lo, dc);
    grid.column_hi = std::max(grid.column_hi, dc);
    grid.row_lo = std::min(grid.row_lo, dr);
    grid.row_hi = std::max(grid.row_hi, dr);
  }
  return count_odd(xs, c0 + grid.column_lo, grid.column_hi - grid.column_lo, grid.odd_columns_before) &&
         count_odd(ys, r0 + grid.row_lo, grid.row_hi - grid.row_lo, grid.odd_rows_before);
}

}  // namespace

template <class A>
bool build_variogram_grid(const WindowContext& wc, VariogramGrid& grid) {
  grid = VariogramGrid{};
  if (wc.V < 1 || wc.cell_index->n < 1) return false;
  const CellIndex& index = *wc.cell_index;
  const double T = wc.vario_radii->back();
  std::vector<int32_t> indices;
  std::vector<double> distances;
  std::vector<IndexDistance> query;
  VariogramScratch sc;
  // The longest point lists first, ties in probe order.
  std::vector<std::pair<size_t, int64_t>> probes;
  for (int64_t a : window_probes(index)) {
    index.within<A>(a, wc.max_radius, indices, distances, query);
    collect_variogram_points(a, indices, distances, T, sc);
    if (sc.points.size() <= size_t{1} << 16) probes.emplace_back(sc.points.size(), a);
  }
  std::stable_sort(probes.begin(), probes.end(), [](const auto& u, const auto& v) { return u.first > v.first; });
  // Each try checks every column's and row's differences: a few suffice.
  probes.resize(std::min<size_t>(probes.size(), 8));
  const std::vector<double> xs = positions(index.x, grid.column);
  const std::vector<double> ys = positions(index.y, grid.row);
  for (const auto& [length, probe] : probes) {
    index.within<A>(probe, wc.max_radius, indices, distances, query);
    collect_variogram_points(probe, indices, distances, T, sc);
    if (!take_offsets(sc, xs, ys, grid)) continue;
    const int32_t span = grid.column_hi - grid.column_lo + 1;
    grid.position_of_offset.assign(static_cast<size_t>(span) * static_cast<size_t>(grid.row_hi - grid.row_lo + 1), -1);
    grid.position_of_offset[static_cast<size_t>(-grid.row_lo * span - grid.column_lo)] = 0;
    for (size_t q = 0; q < grid.column_offsets.size(); ++q) {
      const int32_t at = (grid.row_offsets[q] - grid.row_lo) * span + grid.column_offsets[q] - grid.column_lo;
      grid.position_of_offset[static_cast<size_t>(at)] = static_cast<int32_t>(q + 1);
    }
    form_variogram_pairs<A>(wc, sc);
    grid.radii.resize(static_cast<size_t>(wc.V));
    grid.distances.resize(static_cast<size_t>(wc.V));
    for (size_t v = 0; v < grid.radii.size(); ++v) {
      const VariogramRadius& walked = sc.radii[v];
      GridRadius& rec = grid.radii[v];
      for (size_t k = 0; k < 4; ++k) {
        rec.bins[k].reserve(walked.bins[k].size());
        grid.distances[v][k].reserve(walked.bins[k].size());
        for (int32_t e : walked.bins[k]) {
          const VariogramPair pair = sc.pairs[static_cast<size_t>(e)];
          rec.bins[k].push_back({static_cast<uint16_t>(pair.later), static_cast<uint16_t>(pair.earlier)});
          grid.distances[v][k].push_back(sc.pair_values[static_cast<size_t>(e)]);
        }
      }
      rec.lags = walked.lags;
      rec.valid = walked.valid;
    }
    return true;
  }
  grid = VariogramGrid{};
  return false;
}

GridFit fit_variogram_grid(const VariogramGrid& grid, const std::vector<int32_t>& points,
                           std::vector<int32_t>& positions) {
  positions.clear();
  if (grid.radii.empty() || points.size() > grid.column_offsets.size() + 1) return GridFit::none;
  const auto a = static_cast<size_t>(points[0]);
  const int64_t ca = grid.column[a];
  const int64_t ra = grid.row[a];
  // The differences of every column and row the window can reach inside the
  // grid round as at the table's location.
  const auto columns = static_cast<int64_t>(grid.odd_columns_before.size()) - 1;
  const auto rows = static_cast<int64_t>(grid.odd_rows_before.size()) - 1;
  if (!range_even(grid.odd_columns_before, std::max<int64_t>(0, ca + grid.column_lo),
                  std::min<int64_t>(columns - 1, ca + grid.column_hi)) ||
      !range_even(grid.odd_rows_before, std::max<int64_t>(0, ra + grid.row_lo),
                  std::min<int64_t>(rows - 1, ra + grid.row_hi))) {
    return GridFit::none;
  }
  const int32_t span = grid.column_hi - grid.column_lo + 1;
  positions.push_back(0);
  for (size_t q = 1; q < points.size(); ++q) {
    const auto j = static_cast<size_t>(points[q]);
    const int64_t dc = grid.column[j] - ca;
    const int64_t dr = grid.row[j] - ra;
    if (dc < grid.column_lo || dc > grid.column_hi || dr < grid.row_lo || dr > grid.row_hi) return GridFit::none;
    const int32_t at = grid.position_of_offset[static_cast<size_t>((dr - grid.row_lo) * span + dc - grid.column_lo)];
    // The table's points in the table's order, each once.
    if (at <= positions.back()) return GridFit::none;
    positions.push_back(at);
  }
  return points.size() == grid.column_offsets.size() + 1 ? GridFit::whole : GridFit::cut;
}

void cut_variogram_grid(const VariogramGrid& grid, const std::vector<double>& radii, VariogramScratch& sc) {
  const size_t V = grid.radii.size();
  sc.present.assign(grid.column_offsets.size() + 1, 0);
  for (int32_t at : sc.table_positions) sc.present[static_cast<size_t>(at)] = 1;
  if (sc.cut.size() < V) sc.cut.resize(V);
  if (sc.radii.empty()) sc.radii.resize(1);
  VariogramRadius& lag_bins = sc.radii[0];
  for (size_t v = 0; v < V; ++v) {
    GridRadius& rec = sc.cut[v];
    for (auto& bin : rec.bins) bin.clear();
    rec.valid = false;
    size_t inside = 0;
    for (double d : sc.reach) inside += d <= radii[v] ? 1u : 0u;
    if (inside < 6) continue;
    sc.pair_values.clear();
    for (size_t k = 0; k < 4; ++k) {
      lag_bins.bins[k].clear();
      const std::vector<PointPair16>& pairs = grid.radii[v].bins[k];
      const std::vector<double>& h = grid.distances[v][k];
      for (size_t e = 0; e < pairs.size(); ++e) {
        if (sc.present[pairs[e].later] == 0 || sc.present[pairs[e].earlier] == 0) continue;
        rec.bins[k].push_back(pairs[e]);
        lag_bins.bins[k].push_back(static_cast<int32_t>(sc.pair_values.size()));
        sc.pair_values.push_back(h[e]);
      }
    }
    // As the walk's: the distances binned side by side with width 1.
    if (sc.pair_values.size() < 4) continue;
    bin_means_columns(sc.pair_values.data(), 1, lag_bins.bins, &rec.lags);
    rec.valid = true;
  }
}

template bool build_variogram_grid<BuiltinArith>(const WindowContext&, VariogramGrid&);
template bool build_variogram_grid<RLinuxArith>(const WindowContext&, VariogramGrid&);
template bool build_variogram_grid<RArm64Arith>(const WindowContext&, VariogramGrid&);

}  // namespace morvex::gcf
