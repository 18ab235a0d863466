#include "gcf/local_fields.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/error.h"
#include "gcf/arith.h"
#include "gcf/assembly.h"
#include "gcf/lattice.h"

namespace morvex::gcf {

namespace {

// The median of the absolute deviations of an ascending list from its median,
// formed in ascending order by merging outward from the median.
template <class A>
double merged_mad(const double* s, size_t m, double med, double* deviations) {
  size_t right = static_cast<size_t>(std::lower_bound(s, s + m, med) - s);
  size_t left = right;  // the next left element is left - 1
  const double inf = std::numeric_limits<double>::infinity();
  for (size_t e = 0; e < m; ++e) {
    const double dl = left > 0 ? med - s[left - 1] : inf;
    const double dr = right < m ? s[right] - med : inf;
    if (dl <= dr) {
      deviations[e] = std::fabs(s[left - 1] - med);
      --left;
    } else {
      deviations[e] = std::fabs(s[right] - med);
      ++right;
    }
  }
  return 1.4826 * sorted_median<A>(deviations, m);
}

// Type-7 quantile of an ascending list.
double window_quantile(const double* s, size_t m, double p) {
  if (m == 0) return std::numeric_limits<double>::quiet_NaN();
  const double h = 1.0 + static_cast<double>(m - 1) * p;
  const double lo = std::floor(h);
  double q = s[static_cast<size_t>(lo) - 1];
  if (h > lo) {
    const double hi = s[static_cast<size_t>(std::ceil(h)) - 1];
    if (hi != q) q = q * (1.0 - (h - lo)) + (h - lo) * hi;
  }
  return q;
}

}  // namespace

template <class A>
void compute_local_fields(const WindowContext& wc, int64_t begin, int64_t end) {
  const int32_t B = wc.B;
  const int32_t Q = wc.Q;
  const int64_t p = wc.p;
  const int64_t n = wc.n;
  const auto& off = wc.column_offsets;
  const int64_t S = off[11];
  const std::vector<double>& buffers = wc.params->buffers;
  const std::vector<double>& probs = *wc.probs;
  std::vector<double> local_fields(static_cast<size_t>(p * S), 0.0);
  std::vector<double> window_quantiles(static_cast<size_t>(p * B * Q), std::numeric_limits<double>::quiet_NaN());
  WindowScratch sc;
  sc.incl.resize(static_cast<size_t>(B));
  sc.excl.resize(static_cast<size_t>(B));
  sc.histogram.assign(static_cast<size_t>(wc.bins) + 1, 0);
  const double log_bins = std::log(static_cast<double>(wc.bins));
  for (int64_t a = begin; a < end; ++a) {
    wc.context->check_cancelled();
    const bool served = wc.lattice_window != nullptr &&
                        serve_window(*wc.lattice, *wc.lattice_window, a, sc.indices, sc.distances, sc.entries);
    if (!served) wc.cell_index->within<A>(a, wc.max_radius, sc.indices, sc.distances, sc.query);
    const size_t k = sc.indices.size();
    if (sc.values.size() < k + 1) {
      sc.values.resize(2 * k + 2);
      sc.sorted.resize(2 * k + 2);
      sc.deviations.resize(4 * k + 4);
    }
    for (int32_t b = 0; b < B; ++b) {
      const double r = buffers[static_cast<size_t>(b)];
      auto& incl = sc.incl[static_cast<size_t>(b)];
      auto& excl = sc.excl[static_cast<size_t>(b)];
      incl.clear();
      excl.clear();
      for (size_t q = 0; q < k; ++q) {
        const double d = sc.distances[q];
        if (d <= r) {
          incl.push_back(static_cast<int32_t>(q));
          if (d > 0) excl.push_back(static_cast<int32_t>(q));
        }
      }
    }
    for (int64_t c = 0; c < p; ++c) {
      const std::vector<double>& x = (*wc.columns)[static_cast<size_t>(c)];
      const double* z = wc.local_z->data() + c * n;
      const std::vector<uint8_t>& codes = (*wc.bin_codes)[static_cast<size_t>(c)];
      const double variance = (*wc.variances)[static_cast<size_t>(c)];
      const double tolerance = (*wc.tolerances)[static_cast<size_t>(c)];
      double* block = local_fields.data() + c * S;
      const double xa = x[static_cast<size_t>(a)];
      if (wc.parallel) {
        sc.value_distance.clear();
        for (size_t q = 0; q < k; ++q) sc.value_distance.emplace_back(x[static_cast<size_t>(sc.indices[q])], sc.distances[q]);
        std::sort(sc.value_distance.begin(), sc.value_distance.end(),
                  [](const auto& u, const auto& v) { return value_order(u.first, v.first); });
      }
      for (int32_t b = 0; b < B; ++b) {
        const auto& incl = sc.incl[static_cast<size_t>(b)];
        const auto& excl = sc.excl[static_cast<size_t>(b)];
        const size_t m = excl.size();
        double* u = sc.values.data();
        for (size_t e = 0; e < m; ++e) u[e] = x[static_cast<size_t>(sc.indices[static_cast<size_t>(excl[e])])];
        double lisa = 0.0;
        double geary = 0.0;
        double lvar = 0.0;
        double qentropy = 0.0;
        double pz = 0.0;
        double nz = 0.0;
        double pmad = 0.0;
        double nmad = 0.0;
        const double r = buffers[static_cast<size_t>(b)];
        if (m > 0) {
          double* t = sc.sorted.data();
          for (size_t e = 0; e < m; ++e) t[e] = z[sc.indices[static_cast<size_t>(excl[e])]];
          lisa = z[a] * two_pass_mean({t, m});
          if (!std::isfinite(lisa)) lisa = 0.0;
          for (size_t e = 0; e < m; ++e) {
            const double diff = xa - u[e];
            t[e] = diff * diff;
          }
          const double g = two_pass_mean({t, m});
          geary = variance > 0 && std::isfinite(variance) ? g / variance : g;
        }
        // The window's values in value order, without and with the location.
        double* sorted_excl = sc.sorted.data();
        size_t sorted_excl_count = 0;
        sc.sorted_incl.clear();
        if (wc.parallel) {
          for (const auto& [value, d] : sc.value_distance) {
            if (d <= r) {
              sc.sorted_incl.push_back(value);
              if (d > 0) sorted_excl[sorted_excl_count++] = value;
            }
          }
        } else if (m > 1) {
          std::copy(u, u + m, sorted_excl);
          std::sort(sorted_excl, sorted_excl + m, value_order);
          sorted_excl_count = m;
        }
        if (m > 1) {
          const double mu = two_pass_mean({u, m});
          double ss = 0.0;
          for (size_t e = 0; e < m; ++e) ss = add_squared<A>(ss, u[e] - mu);
          double s2 = ss / static_cast<double>(m - 1);
          if (!std::isfinite(s2)) s2 = 0.0;
          lvar = log1p_variance<A>(s2);

          std::fill(sc.histogram.begin(), sc.histogram.end(), 0);
          for (size_t e = 0; e < m; ++e) sc.histogram[codes[static_cast<size_t>(sc.indices[static_cast<size_t>(excl[e])])]] += 1;
          double h = 0.0;
          const double md = static_cast<double>(m);
          for (int32_t bin = 1; bin <= wc.bins; ++bin) {
            const int32_t count = sc.histogram[static_cast<size_t>(bin)];
            if (count > 0) {
              const double f = static_cast<double>(count) / md;
              h += f * std::log(f);
            }
          }
          qentropy = (-h) / log_bins;
          if (!std::isfinite(qentropy)) qentropy = 0.0;

          const double sd = std::sqrt(ss / static_cast<double>(m - 1));
          if (sd > 0 && std::isfinite(sd)) {
            for (size_t e = 0; e < m; ++e) {
              const double zj = (u[e] - mu) / sd;
              if (zj > wc.theta) pz += std::fabs(zj);
              if (zj < -wc.theta) nz += std::fabs(zj);
            }
          }

          const double med = sorted_median<A>(sorted_excl, m);
          double scale_mad = 0.0;
          if (wc.parallel) {
            scale_mad = merged_mad<A>(sorted_excl, m, med, sc.deviations.data());
          } else {
            scale_mad = mad<A>(u, m, sc.deviations.data());
          }
          const double scale = tolerance > scale_mad ? tolerance : scale_mad;
          for (size_t e = 0; e < m; ++e) {
            const double rj = (u[e] - med) / scale;
            if (rj > wc.theta) pmad += std::fabs(rj);
            if (rj < -wc.theta) nmad += std::fabs(rj);
          }
        }
        const size_t mi = incl.size();
        const double* s = nullptr;
        if (wc.parallel) {
          if (sc.sorted_incl.size() != mi) {
            throw_error(7, "GCF: neighbour sets differ", "GCF：邻域集合不一致");
          }
          s = sc.sorted_incl.data();
        } else {
          sc.sorted_incl.resize(mi);
          for (size_t e = 0; e < mi; ++e) sc.sorted_incl[e] = x[static_cast<size_t>(sc.indices[static_cast<size_t>(incl[e])])];
          std::sort(sc.sorted_incl.begin(), sc.sorted_incl.end(), value_order);
          s = sc.sorted_incl.data();
        }
        double* wq = window_quantiles.data() + (c * B + b) * Q;
        for (int32_t t = 0; t < Q; ++t) wq[t] = window_quantile(s, mi, probs[static_cast<size_t>(t)]);
        block[off[0] + b] = lisa;
        block[off[1] + b] = geary;
        block[off[2] + b] = lvar;
        block[off[3] + b] = qentropy;
        block[off[7] + b] = pz;
        block[off[8] + b] = nz;
        block[off[9] + b] = pmad;
        block[off[10] + b] = nmad;
      }
      block[off[4]] = (*wc.geocomplexity)[static_cast<size_t>(c)][static_cast<size_t>(a)];
      block[off[5]] = (*wc.scale_variance)[static_cast<size_t>(c)][static_cast<size_t>(a)];
    }
    if (wc.V > 0) {
      variogram_exponents<A>(wc, a, sc.indices, sc.distances, served ? &sc.entries : nullptr, sc.variogram,
                             local_fields.data());
    }
    assemble_location(wc, a, local_fields.data(), window_quantiles.data(), sc.band);
  }
}

template void compute_local_fields<BuiltinArith>(const WindowContext&, int64_t, int64_t);
template void compute_local_fields<RLinuxArith>(const WindowContext&, int64_t, int64_t);
template void compute_local_fields<RArm64Arith>(const WindowContext&, int64_t, int64_t);

}  // namespace morvex::gcf
