#include "gcf/variogram.h"

#include <algorithm>
#include <cmath>

#include "gcf/arith.h"

namespace morvex::gcf {

namespace {

// 0, t/4, t/2, 3t/4, t; a distance on a break falls into the lower bin.
uint8_t lag_bin(const std::vector<double>& breaks, double h) {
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

bool binnable(const std::vector<double>& breaks, double h) { return breaks[0] <= h && h <= breaks[4]; }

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

template <class A>
void variogram_exponents(const WindowContext& wc, int64_t a, const std::vector<int32_t>& indices,
                         const std::vector<double>& distances, VariogramScratch& sc, double* local_fields) {
  const std::vector<double>& radii = *wc.vario_radii;
  const std::vector<std::vector<double>>& columns = *wc.columns;
  const CellIndex& g = *wc.cell_index;
  const int32_t S = wc.column_offsets[11];
  const int32_t first = 4 * wc.B + 2;
  const auto V = static_cast<size_t>(wc.V);
  auto make_pair = [&](size_t i, size_t j, double reach) {
    const auto later = static_cast<size_t>(sc.points[j]);
    const auto earlier = static_cast<size_t>(sc.points[i]);
    const double s = pair_squared_distance<A>(g.x[later] - g.x[earlier], g.y[later] - g.y[earlier]);
    if (!(s > 0)) return false;
    sc.pairs.push_back({sc.points[j], sc.points[i], std::sqrt(s), reach});
    return true;
  };
  sc.points.clear();
  sc.reach.clear();
  sc.pairs.clear();
  if (sc.radii.size() < V) sc.radii.resize(V);
  if (wc.parallel) {
    const double T = radii.back();
    sc.points.push_back(static_cast<int32_t>(a));
    sc.reach.push_back(0.0);
    for (size_t q = 0; q < indices.size(); ++q) {
      if (distances[q] > 0 && distances[q] <= T) {
        sc.points.push_back(indices[q]);
        sc.reach.push_back(distances[q]);
      }
    }
    for (size_t i = 0; i < sc.points.size(); ++i) {
      for (size_t j = i + 1; j < sc.points.size(); ++j) make_pair(i, j, std::max(sc.reach[i], sc.reach[j]));
    }
    sc.pair_values.clear();
    for (const VariogramPair& pr : sc.pairs) sc.pair_values.push_back(pr.distance);
    for (size_t v = 0; v < V; ++v) {
      VariogramRadius& rec = sc.radii[v];
      rec.positions.clear();
      rec.codes.clear();
      rec.valid = false;
      const double t = radii[v];
      size_t inside = 0;
      for (double d : sc.reach) inside += d <= t ? 1u : 0u;
      if (inside < 6) continue;
      const std::vector<double> breaks = seq_length_out(0.0, t, 5);
      int64_t k = 0;
      for (size_t e = 0; e < sc.pairs.size(); ++e) {
        const VariogramPair& pr = sc.pairs[e];
        if (pr.reach > t) continue;
        ++k;
        if (std::isnan(pr.distance)) continue;
        if (binnable(breaks, pr.distance)) {
          rec.positions.push_back(static_cast<int32_t>(e));
          rec.codes.push_back(lag_bin(breaks, pr.distance));
        }
      }
      if (k >= 4 && rec.positions.size() >= 4) {
        rec.lags = bin_means(sc.pair_values.data(), rec.positions.data(), rec.codes.data(), rec.positions.size());
        rec.valid = true;
      }
    }
    for (int64_t c = 0; c < wc.p; ++c) {
      const std::vector<double>& col = columns[static_cast<size_t>(c)];
      sc.pair_values.clear();
      for (const VariogramPair& pr : sc.pairs) {
        sc.pair_values.push_back(semivariance(col[static_cast<size_t>(pr.later)], col[static_cast<size_t>(pr.earlier)]));
      }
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
    rec.codes.clear();
    rec.valid = false;
    sc.points.push_back(static_cast<int32_t>(a));
    for (size_t q = 0; q < indices.size(); ++q) {
      if (distances[q] > 0 && distances[q] <= t) sc.points.push_back(indices[q]);
    }
    if (sc.points.size() >= 6) {
      const std::vector<double> breaks = seq_length_out(0.0, t, 5);
      int64_t k = 0;
      std::vector<VariogramPair>& binned = sc.pairs;
      for (size_t i = 0; i < sc.points.size(); ++i) {
        for (size_t j = i + 1; j < sc.points.size(); ++j) {
          const size_t before = binned.size();
          if (!make_pair(i, j, 0.0)) continue;
          ++k;
          const double h = binned.back().distance;
          if (binnable(breaks, h)) {
            rec.codes.push_back(lag_bin(breaks, h));
          } else {
            binned.resize(before);
          }
        }
      }
      if (k >= 4 && binned.size() >= 4) {
        sc.pair_values.clear();
        for (const VariogramPair& pr : binned) sc.pair_values.push_back(pr.distance);
        rec.lags = bin_means(sc.pair_values.data(), nullptr, rec.codes.data(), rec.codes.size());
        rec.valid = true;
      }
    }
    for (int64_t c = 0; c < wc.p; ++c) {
      double out = 0.0;
      if (rec.valid) {
        const std::vector<double>& col = columns[static_cast<size_t>(c)];
        sc.pair_values.clear();
        for (const VariogramPair& pr : sc.pairs) {
          sc.pair_values.push_back(
              semivariance(col[static_cast<size_t>(pr.later)], col[static_cast<size_t>(pr.earlier)]));
        }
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
