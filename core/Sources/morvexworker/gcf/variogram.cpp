#include "gcf/variogram.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "gcf/arith.h"
#include "gcf/lattice.h"
#include "gcf/variogram_grid.h"

namespace morvex::gcf {

namespace {

// 0, t/4, t/2, 3t/4, t; a distance on a break falls into the lower bin. The
// breaks ascend, so the binary search over them ends one past the number of
// inner breaks below h; that count is taken without branches.
uint8_t lag_bin(const std::array<double, 5>& breaks, double h) {
  return static_cast<uint8_t>(1 + (h > breaks[1] ? 1 : 0) + (h > breaks[2] ? 1 : 0) + (h > breaks[3] ? 1 : 0));
}

bool binnable(const std::array<double, 5>& breaks, double h) { return breaks[0] <= h && h <= breaks[4]; }

// Of one covariate, or of four lane by lane.
template <class T>
T semivariance(T later, T earlier) {
  const T d = later - earlier;
  return 0.5 * (d * d);
}

}  // namespace

BinMeans bin_means(const double* values, const int32_t* positions, const uint8_t* codes, size_t count) {
  BinMeans out;
  std::array<double, 4> sums{};
  auto value = [&](size_t e) { return positions ? values[positions[e]] : values[e]; };
  for (size_t e = 0; e < count; ++e) {
    const size_t k = codes[e] - 1u;
    out.counts[k] += 1;
    sums[k] += value(e);
  }
  for (size_t k = 0; k < 4; ++k) {
    out.means[k] = out.counts[k] > 0 ? sums[k] / static_cast<double>(out.counts[k]) : 0.0;
  }
  std::array<double, 4> corr{};
  for (size_t e = 0; e < count; ++e) {
    const size_t k = codes[e] - 1u;
    if (std::isfinite(out.means[k])) corr[k] += value(e) - out.means[k];
  }
  for (size_t k = 0; k < 4; ++k) {
    if (out.counts[k] >= 1 && std::isfinite(out.means[k])) {
      out.means[k] += corr[k] / static_cast<double>(out.counts[k]);
    }
  }
  return out;
}

namespace {

// Four doubles that are added, subtracted, multiplied and divided lane by
// lane, each lane rounding as the scalar operation does.
using Lanes4 = double __attribute__((vector_size(32)));
// What comparing two of them gives: -1 in a lane where it holds, else 0.
using Mask4 = decltype(Lanes4{} == Lanes4{});

// Lanes from N (at most 4) doubles at p, the others 0. A whole group is one
// load; a part is built lane by lane, as a copy through memory would stall.
template <size_t N = 4>
Lanes4 load_lanes(const double* p) {
  if constexpr (N == 4) {
    Lanes4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
  } else {
    Lanes4 v{};
    for (size_t i = 0; i < N; ++i) v[i] = p[i];
    return v;
  }
}

// bin_means of W columns over the four bins at once, four columns to a lane
// group: at(k, e, g) sets g[0 .. L) to the values of bin k's element e. Each
// column's sums take its bin's elements in element order; the four bins are
// only walked side by side, so that their additions overlap, and the sums
// stay in registers.
//
// Masked: an element whose lanes at() sets to NaN is one the bins leave out,
// and the bins' counts are those of the other elements. It adds +0 to the sum
// and to the correction, which keeps their bits: both start from +0, and a sum
// that starts from +0 is never -0. Values that are kept are never NaN here
// (semivariances of finite covariates, and distances).
template <size_t W, bool Masked = false, class At>
void bin_means_of(const std::array<size_t, 4>& count, At&& at, BinMeans* out) {
  constexpr size_t L = (W + 3) / 4;
  const size_t common = std::min(std::min(count[0], count[1]), std::min(count[2], count[3]));
  Lanes4 sum[4][L] = {};
  Lanes4 mean[4][L];
  Lanes4 corr[4][L] = {};
  // Minus the kept elements of each bin, in every lane.
  Mask4 kept[4] = {};
  std::array<int64_t, 4> n{};
  const auto add = [&](size_t k, Lanes4* g, Lanes4* acc) {
    if constexpr (Masked) {
      kept[k] += g[0] == g[0];
      for (size_t l = 0; l < L; ++l) acc[l] += g[l] == g[l] ? g[l] : Lanes4{};
    } else {
      for (size_t l = 0; l < L; ++l) acc[l] += g[l];
    }
  };
  for (size_t e = 0; e < common; ++e) {
#pragma GCC unroll 4
    for (size_t k = 0; k < 4; ++k) {
      Lanes4 g[L];
      at(k, e, g);
      add(k, g, sum[k]);
    }
  }
#pragma GCC unroll 4
  for (size_t k = 0; k < 4; ++k) {
    Lanes4 acc[L];
    for (size_t l = 0; l < L; ++l) acc[l] = sum[k][l];
    for (size_t e = common; e < count[k]; ++e) {
      Lanes4 g[L];
      at(k, e, g);
      add(k, g, acc);
    }
    n[k] = Masked ? -kept[k][0] : static_cast<int64_t>(count[k]);
    const double nk = static_cast<double>(n[k]);
    for (size_t l = 0; l < L; ++l) mean[k][l] = n[k] > 0 ? acc[l] / nk : Lanes4{};
  }
  const auto deviate = [&](Lanes4 g, Lanes4 m) {
    if constexpr (Masked) {
      return g == g ? g - m : Lanes4{};
    } else {
      return g - m;
    }
  };
  // A finite mean has only finite values behind it; the corrections of the
  // other columns are formed but not used.
  for (size_t e = 0; e < common; ++e) {
#pragma GCC unroll 4
    for (size_t k = 0; k < 4; ++k) {
      Lanes4 g[L];
      at(k, e, g);
      for (size_t l = 0; l < L; ++l) corr[k][l] += deviate(g[l], mean[k][l]);
    }
  }
#pragma GCC unroll 4
  for (size_t k = 0; k < 4; ++k) {
    Lanes4 acc[L];
    Lanes4 m[L];
    for (size_t l = 0; l < L; ++l) {
      acc[l] = corr[k][l];
      m[l] = mean[k][l];
    }
    for (size_t e = common; e < count[k]; ++e) {
      Lanes4 g[L];
      at(k, e, g);
      for (size_t l = 0; l < L; ++l) acc[l] += deviate(g[l], m[l]);
    }
    for (size_t l = 0; l < L; ++l) corr[k][l] = acc[l];
  }
  for (size_t k = 0; k < 4; ++k) {
    for (size_t c = 0; c < W; ++c) {
      double m = mean[k][c / 4][c % 4];
      if (n[k] >= 1 && std::isfinite(m)) m += corr[k][c / 4][c % 4] / static_cast<double>(n[k]);
      out[c].means[k] = m;
      out[c].counts[k] = n[k];
    }
  }
}

std::array<size_t, 4> bin_counts(const BinPositions& bins) {
  return {bins[0].size(), bins[1].size(), bins[2].size(), bins[3].size()};
}

template <size_t W>
void bin_means_fixed(const double* values, const BinPositions& bins, BinMeans* out) {
  bin_means_of<W>(bin_counts(bins), [&](size_t k, size_t e, Lanes4* g) {
    const double* row = values + static_cast<size_t>(bins[k][e]) * W;
    for (size_t l = 0; l < W / 4; ++l) g[l] = load_lanes(row + 4 * l);
    if constexpr (W % 4 != 0) g[W / 4] = load_lanes<W % 4>(row + W / 4 * 4);
  }, out);
}

// f.template operator()<W>() for the width W = width, 1 .. kVariogramColumns.
template <class F, size_t... W>
void with_width(size_t width, std::index_sequence<W...>, F&& f) {
  ((width == W + 1 ? f.template operator()<W + 1>() : void()), ...);
}

}  // namespace

void bin_means_columns(const double* values, size_t width, const BinPositions& bins, BinMeans* out) {
  with_width(width, std::make_index_sequence<kVariogramColumns>{},
             [&]<size_t W>() { bin_means_fixed<W>(values, bins, out); });
}

double variogram_slope(const std::array<double, 4>& gamma, const std::array<double, 4>& lag,
                       const std::array<int64_t, 4>& counts) {
  std::array<double, 4> g{};
  std::array<double, 4> l{};
  std::array<double, 4> w{};
  int usable = 0;
  for (size_t k = 0; k < 4; ++k) {
    if (counts[k] > 0 && gamma[k] > 0 && std::isfinite(gamma[k]) && lag[k] > 0 && std::isfinite(lag[k])) {
      g[static_cast<size_t>(usable)] = std::log(gamma[k] + 1e-9);
      l[static_cast<size_t>(usable)] = std::log(lag[k]);
      w[static_cast<size_t>(usable)] = static_cast<double>(counts[k]);
      ++usable;
    }
  }
  if (usable < 2) return 0.0;
  const auto u = static_cast<size_t>(usable);
  double n = 0.0;
  double sl = 0.0;
  double sg = 0.0;
  for (size_t k = 0; k < u; ++k) {
    n += w[k];
    sl += w[k] * l[k];
    sg += w[k] * g[k];
  }
  const double lbar = sl / n;
  const double gbar = sg / n;
  double sll = 0.0;
  double slg = 0.0;
  for (size_t k = 0; k < u; ++k) {
    const double dl = l[k] - lbar;
    sll += (dl * dl) * w[k];
    slg += (dl * w[k]) * (g[k] - gbar);
  }
  if (sll > 0 && std::isfinite(sll)) return slg / sll;
  return 0.0;
}

std::vector<std::array<double, 5>> variogram_breaks(const std::vector<double>& radii) {
  std::vector<std::array<double, 5>> out;
  out.reserve(radii.size());
  for (double t : radii) {
    const std::vector<double> b = seq_length_out(0.0, t, 5);
    out.push_back({b[0], b[1], b[2], b[3], b[4]});
  }
  return out;
}

namespace {

// The coordinates of the point list, contiguous for the pair loops.
void gather_coordinates(const CellIndex& g, VariogramScratch& sc) {
  sc.px.resize(sc.points.size());
  sc.py.resize(sc.points.size());
  for (size_t q = 0; q < sc.points.size(); ++q) {
    sc.px[q] = g.x[static_cast<size_t>(sc.points[q])];
    sc.py[q] = g.y[static_cast<size_t>(sc.points[q])];
  }
}

// The coordinate differences of two points of the gathered list; the pair
// walk only appends to other lists, so the coordinates stay where they are.
auto coordinate_differences(const VariogramScratch& sc) {
  const double* px = sc.px.data();
  const double* py = sc.py.data();
  return [px, py](size_t i, size_t j) { return std::pair<double, double>{px[j] - px[i], py[j] - py[i]}; };
}

// f(i, j, h) for every pair of the point list, i before j, with a positive
// squared distance of at most `limit`; h is the pair's distance and
// differences(i, j) the coordinate differences from i to j. The limit only
// spares the square roots of pairs surely beyond the largest lag.
template <class A, class D, class F>
void for_each_pair(size_t m, double limit, D&& differences, F&& f) {
  for (size_t i = 0; i < m; ++i) {
    for (size_t j = i + 1; j < m; ++j) {
      const auto [dx, dy] = differences(i, j);
      const double s = pair_squared_distance<A>(dx, dy);
      if (s > 0 && s <= limit) f(i, j, std::sqrt(s));
    }
  }
}

// A squared distance above this lies beyond t.
double pair_limit(double t) { return t * t * 1.000001; }

void clear_radius(VariogramRadius& rec) {
  for (std::vector<int32_t>& b : rec.bins) b.clear();
  rec.valid = false;
}

size_t binned_count(const VariogramRadius& rec) {
  return rec.bins[0].size() + rec.bins[1].size() + rec.bins[2].size() + rec.bins[3].size();
}

// The lag means of a radius whose bins hold at least 4 pairs; the distances
// are in pair_values.
void set_lags(VariogramScratch& sc, VariogramRadius& rec) {
  if (binned_count(rec) < 4) return;
  bin_means_columns(sc.pair_values.data(), 1, rec.bins, &rec.lags);
  rec.valid = true;
}

// Covariates c0 .. c0 + width - 1 at the points of the point list, side by
// side in rows of stride values: point q's row is row q, or row positions[q]
// when positions are given, among rows rows; the other values are fill.
void gather_point_values(const WindowContext& wc, VariogramScratch& sc, int64_t c0, size_t width, size_t stride,
                         size_t rows, const int32_t* positions, double fill = 0.0) {
  sc.point_values.assign(rows * stride, fill);
  for (size_t c = 0; c < width; ++c) {
    const std::vector<double>& col = (*wc.columns)[static_cast<size_t>(c0) + c];
    for (size_t q = 0; q < sc.points.size(); ++q) {
      const size_t row = positions != nullptr ? static_cast<size_t>(positions[q]) : q;
      sc.point_values[row * stride + c] = col[static_cast<size_t>(sc.points[q])];
    }
  }
}

// Column first + v + r of every covariate for the records recs[0 .. count):
// the semivariances of the pairs (positions in sc.points), kVariogramColumns
// covariates at a time side by side, then per valid record the slope of its
// bins.
void write_slopes(const WindowContext& wc, VariogramScratch& sc, const std::vector<VariogramPair>& pairs, size_t v,
                  size_t count, const VariogramRadius* recs, double* local_fields) {
  const int64_t S = wc.column_offsets[11];
  const int64_t first = 4 * wc.B + 2 + static_cast<int64_t>(v);
  bool any_valid = false;
  for (size_t r = 0; r < count; ++r) any_valid = any_valid || recs[r].valid;
  for (int64_t c0 = 0; c0 < wc.p; c0 += static_cast<int64_t>(kVariogramColumns)) {
    const size_t width = static_cast<size_t>(std::min<int64_t>(wc.p - c0, static_cast<int64_t>(kVariogramColumns)));
    if (any_valid) {
      gather_point_values(wc, sc, c0, width, width, sc.points.size(), nullptr);
      sc.pair_values.resize(pairs.size() * width);
      for (size_t e = 0; e < pairs.size(); ++e) {
        const double* later = sc.point_values.data() + static_cast<size_t>(pairs[e].later) * width;
        const double* earlier = sc.point_values.data() + static_cast<size_t>(pairs[e].earlier) * width;
        for (size_t c = 0; c < width; ++c) sc.pair_values[e * width + c] = semivariance(later[c], earlier[c]);
      }
    }
    for (size_t r = 0; r < count; ++r) {
      std::array<BinMeans, kVariogramColumns> gamma{};
      if (recs[r].valid) bin_means_columns(sc.pair_values.data(), width, recs[r].bins, gamma.data());
      for (size_t c = 0; c < width; ++c) {
        const double out =
            recs[r].valid ? variogram_slope(gamma[c].means, recs[r].lags.means, recs[r].lags.counts) : 0.0;
        local_fields[(c0 + static_cast<int64_t>(c)) * S + first + static_cast<int64_t>(r)] = out;
      }
    }
  }
}

// write_slopes for a location that the grid's table serves, with the table's
// records or, Masked, those of the location's cut window (sc.cut, after
// cut_variogram_grid). The point values stand at the points' positions in the
// table's list, and the semivariances are formed from them as each bin is
// walked. Masked, the positions the list does not hold are NaN, so every pair
// with an absent point drops out of the bins as the walk meets it: a cut
// window costs what the whole window does, and no location copies the table's
// pairs. Its lag means come from the first group's walk, in the lane after
// the covariates: that lane's values are 0 at the points held, so a pair's
// semivariance there is +0, NaN with an absent point, and the pair's distance
// added to it is the distance itself.
template <bool Masked>
void write_grid_slopes(const WindowContext& wc, VariogramScratch& sc, const VariogramGrid& grid,
                       double* local_fields) {
  const std::vector<GridRadius>& recs = Masked ? sc.cut : grid.radii;
  const int64_t S = wc.column_offsets[11];
  const int64_t first = 4 * wc.B + 2;
  const size_t V = grid.radii.size();
  bool any_walked = false;
  for (size_t v = 0; v < V; ++v) any_walked = any_walked || (Masked ? sc.open[v] != 0 : recs[v].valid);
  const size_t table_points = grid.points;
  const double absent = Masked ? std::numeric_limits<double>::quiet_NaN() : 0.0;
  for (int64_t c0 = 0; c0 < wc.p; c0 += static_cast<int64_t>(kVariogramColumns)) {
    const size_t width = static_cast<size_t>(std::min<int64_t>(wc.p - c0, static_cast<int64_t>(kVariogramColumns)));
    const bool lag_lane = Masked && c0 == 0;
    // Whole groups of four lanes, so that each step of the bin walk is one
    // vector operation; the padding lanes' means are not used.
    const size_t stride = (width + (lag_lane ? 1 : 0) + 3) / 4 * 4;
    if (any_walked) {
      gather_point_values(wc, sc, c0, width, stride, table_points, sc.table_positions.data(), absent);
      if (lag_lane) {
        for (int32_t at : sc.table_positions) sc.point_values[static_cast<size_t>(at) * stride + width] = 0.0;
      }
    }
    for (size_t v = 0; v < V; ++v) {
      const GridRadius& table = grid.radii[v];
      const bool walk = lag_lane ? sc.open[v] != 0 : recs[v].valid;
      std::array<BinMeans, kVariogramColumns + 4> gamma{};
      if (walk) {
        const double* values = sc.point_values.data();
        const std::array<size_t, 4> count = {table.bins[0].size(), table.bins[1].size(), table.bins[2].size(),
                                             table.bins[3].size()};
        with_width(stride, std::make_index_sequence<kVariogramColumns + 4>{}, [&]<size_t W>() {
          if constexpr (W % 4 == 0) {
            constexpr size_t L = W / 4;
            // 1 in the lag lane, 0 elsewhere: the distance times it adds +0 to
            // the covariates' lanes, which keeps their bits.
            Lanes4 lag_lanes[L] = {};
            const std::array<std::vector<double>, 4>& h = grid.distances[v];
            const auto semivariances = [&](size_t k, size_t e, Lanes4* g) {
              const PointPair16 pair = table.bins[k][e];
              const double* later = values + size_t{pair.later} * W;
              const double* earlier = values + size_t{pair.earlier} * W;
              for (size_t l = 0; l < L; ++l) g[l] = semivariance(load_lanes(later + 4 * l), load_lanes(earlier + 4 * l));
            };
            if (lag_lane) {
              lag_lanes[width / 4][width % 4] = 1.0;
              bin_means_of<W, Masked>(count, [&](size_t k, size_t e, Lanes4* g) {
                semivariances(k, e, g);
                const double d = h[k][e];
                for (size_t l = 0; l < L; ++l) g[l] += lag_lanes[l] * d;
              }, gamma.data());
            } else {
              bin_means_of<W, Masked>(count, semivariances, gamma.data());
            }
          }
        });
      }
      if (lag_lane) {
        GridRadius& cut = sc.cut[v];
        cut.lags = gamma[width];
        const std::array<int64_t, 4>& kept = cut.lags.counts;
        // As the walk's: at least 4 pairs binned.
        cut.valid = walk && kept[0] + kept[1] + kept[2] + kept[3] >= 4;
      }
      const GridRadius& rec = recs[v];
      for (size_t c = 0; c < width; ++c) {
        const double out = rec.valid ? variogram_slope(gamma[c].means, rec.lags.means, rec.lags.counts) : 0.0;
        local_fields[(c0 + static_cast<int64_t>(c)) * S + first + static_cast<int64_t>(v)] = out;
      }
    }
  }
}

}  // namespace

void collect_variogram_points(int64_t a, const std::vector<int32_t>& indices, const std::vector<double>& distances,
                              double T, VariogramScratch& sc) {
  sc.points.clear();
  sc.reach.clear();
  sc.points.push_back(static_cast<int32_t>(a));
  sc.reach.push_back(0.0);
  for (size_t q = 0; q < indices.size(); ++q) {
    if (distances[q] > 0 && distances[q] <= T) {
      sc.points.push_back(indices[q]);
      sc.reach.push_back(distances[q]);
    }
  }
}

namespace {

// Only pairs binned at some radius are kept, each handed to its radii as it is
// formed and filed by bin: the per-location work after the distance loop is
// proportional to the binned pairs. The breaks of radius t run from 0 to t
// itself and the radii ascend, so a pair binned at one radius is binned at
// every larger one and its radii are found from the largest down. Every
// binned pair is also counted, so the count test (k >= 4) follows from the
// binned one. Each bin keeps its pairs in pair order, so its sums are those of
// the pair walk.
template <class A, class D>
void walk_variogram_pairs(const WindowContext& wc, VariogramScratch& sc, D&& differences) {
  const std::vector<double>& radii = *wc.vario_radii;
  const auto V = static_cast<size_t>(wc.V);
  const std::vector<std::array<double, 5>>& breaks = *wc.vario_breaks;
  if (sc.radii.size() < V) sc.radii.resize(V);
  sc.open.assign(V, 0);
  bool any_open = false;
  for (size_t v = 0; v < V; ++v) {
    clear_radius(sc.radii[v]);
    size_t inside = 0;
    for (double d : sc.reach) inside += d <= radii[v] ? 1u : 0u;
    sc.open[v] = inside >= 6 ? 1 : 0;
    any_open = any_open || sc.open[v] != 0;
  }
  sc.pairs.clear();
  sc.pair_values.clear();
  if (any_open) {
    for_each_pair<A>(sc.points.size(), pair_limit(radii.back()), differences, [&](size_t i, size_t j, double h) {
      const double reach = std::max(sc.reach[i], sc.reach[j]);
      const auto e = static_cast<int32_t>(sc.pairs.size());
      bool kept = false;
      for (size_t v = V; v-- > 0;) {
        if (!(reach <= radii[v] && binnable(breaks[v], h))) break;
        if (sc.open[v] != 0) {
          sc.radii[v].bins[lag_bin(breaks[v], h) - 1u].push_back(e);
          kept = true;
        }
      }
      if (kept) {
        sc.pairs.push_back({static_cast<int32_t>(j), static_cast<int32_t>(i)});
        sc.pair_values.push_back(h);
      }
    });
  }
  for (size_t v = 0; v < V; ++v) {
    if (sc.open[v] != 0) set_lags(sc, sc.radii[v]);
  }
}

}  // namespace

template <class A>
void form_variogram_pairs(const WindowContext& wc, VariogramScratch& sc) {
  gather_coordinates(*wc.cell_index, sc);
  walk_variogram_pairs<A>(wc, sc, coordinate_differences(sc));
}

template <class A>
void form_window_variogram_pairs(const WindowContext& wc, const LatticeWindow& window, VariogramScratch& sc) {
  walk_variogram_pairs<A>(wc, sc, [&](size_t i, size_t j) {
    const auto from = static_cast<size_t>(sc.points[i]);
    const auto to = static_cast<size_t>(sc.points[j]);
    return std::pair<double, double>{window.dx(from, to), window.dy(from, to)};
  });
}

// On a regular grid the walk's pairs and records are those of the grid's
// table wherever the lattice window serves the location (variogram_grid.h).
template <class A>
void variogram_exponents(const WindowContext& wc, int64_t a, const std::vector<int32_t>& indices,
                         const std::vector<double>& distances, const std::vector<int32_t>* entries,
                         VariogramScratch& sc, double* local_fields) {
  const std::vector<double>& radii = *wc.vario_radii;
  const auto V = static_cast<size_t>(wc.V);
  const std::vector<std::array<double, 5>>& breaks = *wc.vario_breaks;
  if (sc.radii.size() < V) sc.radii.resize(V);
  if (wc.parallel) {
    collect_variogram_points(a, indices, distances, radii.back(), sc);
    const VariogramGrid* grid = wc.vario_grid;
    const GridFit fit = grid != nullptr && entries != nullptr
                            ? fit_variogram_grid(*grid, *entries, distances, radii.back(), sc.table_positions)
                            : GridFit::none;
    if (fit == GridFit::whole) {
      write_grid_slopes<false>(wc, sc, *grid, local_fields);
      return;
    }
    if (fit == GridFit::cut) {
      cut_variogram_grid(*grid, radii, sc);
      write_grid_slopes<true>(wc, sc, *grid, local_fields);
      return;
    }
    form_variogram_pairs<A>(wc, sc);
    write_slopes(wc, sc, sc.pairs, 0, V, sc.radii.data(), local_fields);
    return;
  }
  VariogramRadius& rec = sc.radii[0];
  for (size_t v = 0; v < V; ++v) {
    const double t = radii[v];
    sc.points.clear();
    sc.pairs.clear();
    sc.pair_values.clear();
    clear_radius(rec);
    sc.points.push_back(static_cast<int32_t>(a));
    for (size_t q = 0; q < indices.size(); ++q) {
      if (distances[q] > 0 && distances[q] <= t) sc.points.push_back(indices[q]);
    }
    if (sc.points.size() >= 6) {
      gather_coordinates(*wc.cell_index, sc);
      const std::array<double, 5>& b = breaks[v];
      for_each_pair<A>(sc.points.size(), pair_limit(t), coordinate_differences(sc), [&](size_t i, size_t j, double h) {
        if (!binnable(b, h)) return;
        rec.bins[lag_bin(b, h) - 1u].push_back(static_cast<int32_t>(sc.pairs.size()));
        sc.pairs.push_back({static_cast<int32_t>(j), static_cast<int32_t>(i)});
        sc.pair_values.push_back(h);
      });
      set_lags(sc, rec);
    }
    write_slopes(wc, sc, sc.pairs, v, 1, &rec, local_fields);
  }
}

template void form_variogram_pairs<BuiltinArith>(const WindowContext&, VariogramScratch&);
template void form_window_variogram_pairs<BuiltinArith>(const WindowContext&, const LatticeWindow&, VariogramScratch&);
template void form_variogram_pairs<RLinuxArith>(const WindowContext&, VariogramScratch&);
template void form_window_variogram_pairs<RLinuxArith>(const WindowContext&, const LatticeWindow&, VariogramScratch&);
template void form_variogram_pairs<RArm64Arith>(const WindowContext&, VariogramScratch&);
template void form_window_variogram_pairs<RArm64Arith>(const WindowContext&, const LatticeWindow&, VariogramScratch&);
template void variogram_exponents<BuiltinArith>(const WindowContext&, int64_t, const std::vector<int32_t>&,
                                                const std::vector<double>&, const std::vector<int32_t>*,
                                                VariogramScratch&, double*);
template void variogram_exponents<RLinuxArith>(const WindowContext&, int64_t, const std::vector<int32_t>&,
                                               const std::vector<double>&, const std::vector<int32_t>*,
                                                VariogramScratch&, double*);
template void variogram_exponents<RArm64Arith>(const WindowContext&, int64_t, const std::vector<int32_t>&,
                                               const std::vector<double>&, const std::vector<int32_t>*,
                                                VariogramScratch&, double*);

}  // namespace morvex::gcf
