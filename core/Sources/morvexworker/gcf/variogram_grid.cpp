/*
 * Runs the fast mode's pair walk once over the full lattice window, keeps the result as a table
 * and matches each location's query to it. The table and the match must select offsets by the same
 * test, 0 < d <= T with the location first, or positions would not line up. A location that keeps
 * only part of the window goes on to the cut step, which reads scratch.reach, so the point list
 * must be collected before it.
 */
#include "gcf/variogram_grid.h"

#include <algorithm>

#include "gcf/arith.h"
#include "gcf/lattice.h"

namespace morvex::gcf {

std::vector<int64_t> window_probes(const CellIndex& index) {
  const int64_t n = index.n;
  std::vector<int64_t> probes;
  const int64_t spread = std::min<int64_t>(n, 64);
  // Even steps through the list: with n = 200 and spread = 64, i = 1 gives 3 and i = 63 gives 196.
  // An empty index skips the loop, so spread = 0 never divides.
  for (int64_t i = 0; i < spread; ++i) probes.push_back(i * n / spread);
  const double cx = index.x0 + 0.5 * (static_cast<double>(index.nx) * index.cell);
  const double cy = index.y0 + 0.5 * (static_cast<double>(index.ny) * index.cell);
  const NearestPoint middle = index.nearest(cx, cy);
  if (middle.index >= 0) probes.push_back(middle.index);
  return probes;
}

template <class A>
bool build_variogram_grid(const WindowContext& wc, VariogramGrid& grid) {
  // Cleared first, so a false return leaves radii empty, which fit_variogram_grid reads as
  // GridFit::none.
  grid = VariogramGrid{};
  if (wc.V < 1 || wc.lattice_window == nullptr) return false;
  const LatticeWindow& window = *wc.lattice_window;
  const double T = wc.vario_radii->back();
  // The point list as collect_variogram_points forms it, of window offsets:
  // the location first, then the offsets within T in the window's order.
  VariogramScratch sc;
  grid.position_of_entry.assign(window.distances.size(), -1);
  for (size_t q = 0; q < window.distances.size(); ++q) {
    if (window.column_offsets[q] == 0 && window.row_offsets[q] == 0) {
      sc.points.insert(sc.points.begin(), static_cast<int32_t>(q));
      sc.reach.insert(sc.reach.begin(), 0.0);
    } else if (window.distances[q] > 0 && window.distances[q] <= T) {
      sc.points.push_back(static_cast<int32_t>(q));
      sc.reach.push_back(window.distances[q]);
    }
  }
  // 65536 points still pass, since their last position, 65535, fits uint16_t.
  if (sc.points.size() > size_t{1} << 16) {
    grid = VariogramGrid{};
    return false;
  }
  for (size_t e = 0; e < sc.points.size(); ++e) {
    grid.position_of_entry[static_cast<size_t>(sc.points[e])] = static_cast<int32_t>(e);
  }
  grid.points = sc.points.size();
  form_window_variogram_pairs<A>(wc, window, sc);
  grid.radii.resize(static_cast<size_t>(wc.V));
  grid.distances.resize(static_cast<size_t>(wc.V));
  for (size_t v = 0; v < grid.radii.size(); ++v) {
    const VariogramRadius& walked = sc.radii[v];
    GridRadius& rec = grid.radii[v];
    for (size_t k = 0; k < 4; ++k) {
      rec.bins[k].reserve(walked.bins[k].size());
      grid.distances[v][k].reserve(walked.bins[k].size());
      // e indexes both sc.pairs and sc.pair_values, which keeps rec.bins[k] and
      // grid.distances[v][k] parallel and in walk order.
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

GridFit fit_variogram_grid(const VariogramGrid& grid, const std::vector<int32_t>& entries,
                           const std::vector<double>& distances, double T, std::vector<int32_t>& positions) {
  positions.clear();
  if (grid.radii.empty()) return GridFit::none;
  positions.push_back(0);
  for (size_t q = 0; q < entries.size(); ++q) {
    if (distances[q] > 0 && distances[q] <= T) {
      positions.push_back(grid.position_of_entry[static_cast<size_t>(entries[q])]);
    }
  }
  // Each neighbour is a different window offset, so equal counts mean that none is absent. With a
  // table of 49 points, 48 positions make a cut window.
  return positions.size() == grid.points ? GridFit::whole : GridFit::cut;
}

void cut_variogram_grid(const VariogramGrid& grid, const std::vector<double>& radii, VariogramScratch& sc) {
  const size_t V = grid.radii.size();
  if (sc.cut.size() < V) sc.cut.resize(V);
  sc.open.assign(V, 0);
  for (size_t v = 0; v < V; ++v) {
    sc.cut[v].valid = false;
    size_t inside = 0;
    // reach counts the location itself at distance 0, so six points are it and five neighbours.
    for (double d : sc.reach) inside += d <= radii[v] ? 1u : 0u;
    sc.open[v] = inside >= 6 ? 1 : 0;
  }
}

template bool build_variogram_grid<BuiltinArith>(const WindowContext&, VariogramGrid&);
template bool build_variogram_grid<RLinuxArith>(const WindowContext&, VariogramGrid&);
template bool build_variogram_grid<RArm64Arith>(const WindowContext&, VariogramGrid&);

}  // namespace morvex::gcf
