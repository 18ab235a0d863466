#include "gcf/variogram.h"

#include <algorithm>
#include <cmath>

#include "gcf/arith.h"

namespace morvex::gcf {

namespace {

// 0, t/4, t/2, 3t/4, t; a distance on a break falls into the lower bin.
uint8_t lag_bin(const std::array<double, 5>& breaks, double h) {
  int lo = 0;
  int hi = 4;
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    if (h > breaks[static_cast<size_t>(mid)]) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return static_cast<uint8_t>(lo + 1);
}

bool binnable(const std::array<double, 5>& breaks, double h) { return breaks[0] <= h && h <= breaks[4]; }

double semivariance(double later, double earlier) {
  const double d = later - earlier;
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

namespace {

// The breaks of every radius, formed once per call.
void prepare_radii(const std::vector<double>& radii, VariogramScratch& sc) {
  if (sc.breaks.size() == radii.size() && !radii.empty() && sc.breaks.back()[4] == radii.back() &&
      sc.breaks.front()[4] == radii.front()) {
    return;
  }
  sc.breaks.clear();
  for (double t : radii) {
    const std::vector<double> b = seq_length_out(0.0, t, 5);
    sc.breaks.push_back({b[0], b[1], b[2], b[3], b[4]});
  }
}

// The coordinates of the point list, contiguous for the pair loops.
void gather_coordinates(const CellIndex& g, VariogramScratch& sc) {
  sc.px.resize(sc.points.size());
  sc.py.resize(sc.points.size());
  for (size_t q = 0; q < sc.points.size(); ++q) {
    sc.px[q] = g.x[static_cast<size_t>(sc.points[q])];
    sc.py[q] = g.y[static_cast<size_t>(sc.points[q])];
  }
}

// f(i, j, h) for every pair of the point list, i before j, with a positive
// squared distance; h is the pair's distance.
template <class A, class F>
void for_each_pair(const VariogramScratch& sc, F&& f) {
  const size_t m = sc.points.size();
  for (size_t i = 0; i < m; ++i) {
    for (size_t j = i + 1; j < m; ++j) {
      const double s = pair_squared_distance<A>(sc.px[j] - sc.px[i], sc.py[j] - sc.py[i]);
      if (s > 0) f(i, j, std::sqrt(s));
    }
  }
}

// The semivariance of every recorded pair for one covariate, into pair_values.
void pair_semivariances(const std::vector<double>& col, VariogramScratch& sc) {
  sc.point_values.resize(sc.points.size());
  for (size_t q = 0; q < sc.points.size(); ++q) sc.point_values[q] = col[static_cast<size_t>(sc.points[q])];
  sc.pair_values.resize(sc.pairs.size());
  for (size_t e = 0; e < sc.pairs.size(); ++e) {
    const VariogramPair& pr = sc.pairs[e];
    sc.pair_values[e] = semivariance(sc.point_values[static_cast<size_t>(pr.later)],
                                     sc.point_values[static_cast<size_t>(pr.earlier)]);
  }
}

}  // namespace

// Only pairs binned at some radius are kept, each handed to its radii as it is
// formed: the per-location work after the distance loop is proportional to
// the binned pairs. The breaks of radius t run from 0 to t itself and the
// radii ascend, so a pair binned at one radius is binned at every larger one
// and its radii are found from the largest down. Every binned pair is also
// counted, so the count test (k >= 4) follows from the binned one.
template <class A>
void variogram_exponents(const WindowContext& wc, int64_t a, const std::vector<int32_t>& indices,
                         const std::vector<double>& distances, VariogramScratch& sc, double* local_fields) {
  const std::vector<double>& radii = *wc.vario_radii;
  const std::vector<std::vector<double>>& columns = *wc.columns;
  const int32_t S = wc.column_offsets[11];
  const int32_t first = 4 * wc.B + 2;
  const auto V = static_cast<size_t>(wc.V);
  prepare_radii(radii, sc);
  if (sc.radii.size() < V) sc.radii.resize(V);
  if (wc.parallel) {
    const double T = radii.back();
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
    sc.open.assign(V, 0);
    bool any_open = false;
    for (size_t v = 0; v < V; ++v) {
      VariogramRadius& rec = sc.radii[v];
      rec.positions.clear();
      rec.codes.clear();
      rec.valid = false;
      size_t inside = 0;
      for (double d : sc.reach) inside += d <= radii[v] ? 1u : 0u;
      sc.open[v] = inside >= 6 ? 1 : 0;
      any_open = any_open || sc.open[v] != 0;
    }
    sc.pairs.clear();
    sc.pair_values.clear();
    if (any_open) {
      gather_coordinates(*wc.cell_index, sc);
      for_each_pair<A>(sc, [&](size_t i, size_t j, double h) {
        const double reach = std::max(sc.reach[i], sc.reach[j]);
        const auto e = static_cast<int32_t>(sc.pairs.size());
        bool kept = false;
        auto bin = [&](size_t v) {
          if (!(reach <= radii[v] && binnable(sc.breaks[v], h))) return false;
          if (sc.open[v] != 0) {
            sc.radii[v].positions.push_back(e);
            sc.radii[v].codes.push_back(lag_bin(sc.breaks[v], h));
            kept = true;
          }
          return true;
        };
        for (size_t v = V; v-- > 0;) {
          if (!bin(v)) break;
        }
        if (kept) {
          sc.pairs.push_back({static_cast<int32_t>(j), static_cast<int32_t>(i)});
          sc.pair_values.push_back(h);
        }
      });
    }
    bool any_valid = false;
    for (size_t v = 0; v < V; ++v) {
      VariogramRadius& rec = sc.radii[v];
      if (sc.open[v] != 0 && rec.positions.size() >= 4) {
        rec.lags = bin_means(sc.pair_values.data(), rec.positions.data(), rec.codes.data(), rec.positions.size());
        rec.valid = true;
        any_valid = true;
      }
    }
    for (int64_t c = 0; c < wc.p; ++c) {
      if (any_valid) pair_semivariances(columns[static_cast<size_t>(c)], sc);
      for (size_t v = 0; v < V; ++v) {
        const VariogramRadius& rec = sc.radii[v];
        double out = 0.0;
        if (rec.valid) {
          const BinMeans gm =
              bin_means(sc.pair_values.data(), rec.positions.data(), rec.codes.data(), rec.positions.size());
          out = variogram_slope(gm.means, rec.lags.means, rec.lags.counts);
        }
        local_fields[c * S + first + static_cast<int64_t>(v)] = out;
      }
    }
    return;
  }
  VariogramRadius& rec = sc.radii[0];
  for (size_t v = 0; v < V; ++v) {
    const double t = radii[v];
    sc.points.clear();
    sc.pairs.clear();
    sc.pair_values.clear();
    rec.codes.clear();
    rec.valid = false;
    sc.points.push_back(static_cast<int32_t>(a));
    for (size_t q = 0; q < indices.size(); ++q) {
      if (distances[q] > 0 && distances[q] <= t) sc.points.push_back(indices[q]);
    }
    if (sc.points.size() >= 6) {
      gather_coordinates(*wc.cell_index, sc);
      const std::array<double, 5>& breaks = sc.breaks[v];
      for_each_pair<A>(sc, [&](size_t i, size_t j, double h) {
        if (!binnable(breaks, h)) return;
        sc.pairs.push_back({static_cast<int32_t>(j), static_cast<int32_t>(i)});
        sc.pair_values.push_back(h);
        rec.codes.push_back(lag_bin(breaks, h));
      });
      if (sc.pairs.size() >= 4) {
        rec.lags = bin_means(sc.pair_values.data(), nullptr, rec.codes.data(), rec.codes.size());
        rec.valid = true;
      }
    }
    for (int64_t c = 0; c < wc.p; ++c) {
      double out = 0.0;
      if (rec.valid) {
        pair_semivariances(columns[static_cast<size_t>(c)], sc);
        const BinMeans gm = bin_means(sc.pair_values.data(), nullptr, rec.codes.data(), rec.codes.size());
        out = variogram_slope(gm.means, rec.lags.means, rec.lags.counts);
      }
      local_fields[c * S + first + static_cast<int64_t>(v)] = out;
    }
  }
}

template void variogram_exponents<BuiltinArith>(const WindowContext&, int64_t, const std::vector<int32_t>&,
                                                const std::vector<double>&, VariogramScratch&, double*);
template void variogram_exponents<RLinuxArith>(const WindowContext&, int64_t, const std::vector<int32_t>&,
                                               const std::vector<double>&, VariogramScratch&, double*);
template void variogram_exponents<RArm64Arith>(const WindowContext&, int64_t, const std::vector<int32_t>&,
                                               const std::vector<double>&, VariogramScratch&, double*);

}  // namespace morvex::gcf
