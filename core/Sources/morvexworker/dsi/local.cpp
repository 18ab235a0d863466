#include "dsi/local.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>

#include "core/context.h"
#include "core/error.h"
#include "core/thread_pool.h"
#include "dsi/budget.h"
#include "dsi/model_row.h"
#include "dsi/model_statistics.h"
#include "dsi/neighbours.h"
#include "gd/q_statistic.h"
#include "spatial/distance.h"
#include "spatial/neighbour_index.h"
#include "stats/na.h"
#include "core/comparisons.h"
#include "stats/rmath.h"

namespace morvex::methods::dsi {
namespace {

constexpr int64_t kChunk = 64;
constexpr double kFlat = 1.4901161193847656e-8;  // 2^-26

// Members whose rows are read side by side: each member's lag is a sum of its
// own, so the additions of four rows overlap instead of waiting on one another.
constexpr size_t kLockstep = 4;
// Variables whose lags one pass over the rows sums at most.
constexpr size_t kVariablesPerPass = 4;

// Scratch, with its position map of n entries, lent to the chunks that run at
// one time: one per running thread instead of one per chunk, so the work of a
// point grows with its window, not with n.
class ScratchPool {
 public:
  explicit ScratchPool(size_t n) : n_(n) {}

  std::unique_ptr<WindowScratch> take() {
    {
      std::lock_guard<std::mutex> g(lock_);
      if (!free_.empty()) {
        auto m = std::move(free_.back());
        free_.pop_back();
        return m;
      }
    }
    return std::make_unique<WindowScratch>(n_);
  }
  void give(std::unique_ptr<WindowScratch> m) {
    std::lock_guard<std::mutex> g(lock_);
    free_.push_back(std::move(m));
  }

 private:
  size_t n_;
  std::mutex lock_;
  std::vector<std::unique_ptr<WindowScratch>> free_;
};

// Sets the window's entries of a position map and clears them again, also when
// the point's work is left by an exception, so a map goes back clean.
class WindowPositions {
 public:
  WindowPositions(std::vector<int32_t>& pos, std::span<const int32_t> window) : pos_(pos), window_(window) {
    for (size_t t = 0; t < window.size(); ++t) pos_[static_cast<size_t>(window[t])] = static_cast<int32_t>(t);
  }
  ~WindowPositions() {
    for (int32_t i : window_) pos_[static_cast<size_t>(i)] = -1;
  }
  WindowPositions(const WindowPositions&) = delete;
  WindowPositions& operator=(const WindowPositions&) = delete;
  int32_t operator[](int32_t i) const { return pos_[static_cast<size_t>(i)]; }

 private:
  std::vector<int32_t>& pos_;
  std::span<const int32_t> window_;
};

double window_mean(std::span<const double> v, std::span<const int32_t> window) {
  double sum = 0.0;
  for (int32_t i : window) sum += v[static_cast<size_t>(i)];
  return sum / static_cast<double>(window.size());
}

// The coefficients of V variables over a window from one pass over its
// members' rows; each lag, cross-product and square is summed in the order a
// pass per variable and member takes, so every value is the one that pass
// gives.
template <size_t V>
struct Coefficients {
  std::array<std::span<const double>, V> v;
  std::array<double, V> mean{};
  std::array<double, V> g{}, ss{};
  std::array<bool, V> flat{};

  // Members t0 .. t0 + B - 1: their lags side by side, then their shares of
  // the sums in member order.
  template <size_t B>
  void block(const spatial::KnnResult& nb, std::span<const int32_t> window, size_t t0) {
    const size_t k = static_cast<size_t>(nb.k);
    const int32_t* row[B];
    for (size_t b = 0; b < B; ++b) row[b] = nb.index.data() + static_cast<size_t>(window[t0 + b]) * k;
    double lag[B][V] = {};
    // Unrolled whole, so that the lags stay in registers.
    for (size_t e = 0; e < k; ++e) {
#pragma GCC unroll 8
      for (size_t b = 0; b < B; ++b) {
        const auto j = static_cast<size_t>(row[b][e]);
#pragma GCC unroll 8
        for (size_t x = 0; x < V; ++x) lag[b][x] += v[x][j] - mean[x];
      }
    }
    const double kd = static_cast<double>(nb.k);
    for (size_t b = 0; b < B; ++b) {
      const auto i = static_cast<size_t>(window[t0 + b]);
      for (size_t x = 0; x < V; ++x) {
        const double z = v[x][i] - mean[x];
        if (!(std::fabs(z) < kFlat)) flat[x] = false;
        const double l = lag[b][x] / kd;
        g[x] += z * l;
        ss[x] += z * z;
      }
    }
  }

  void run(const spatial::KnnResult& nb, std::span<const int32_t> window, double* out) {
    for (size_t x = 0; x < V; ++x) {
      mean[x] = window_mean(v[x], window);
      flat[x] = true;
    }
    const size_t w = window.size();
    size_t t = 0;
    for (; t + kLockstep <= w; t += kLockstep) block<kLockstep>(nb, window, t);
    for (; t < w; ++t) block<1>(nb, window, t);
    for (size_t x = 0; x < V; ++x) {
      out[x] = flat[x] ? r::na_real() : ss[x] > 0.0 ? g[x] / ss[x] : r::na_real();
    }
  }
};

template <size_t V>
void coefficients_of(std::span<const std::span<const double>> vars, const spatial::KnnResult& nb,
                     std::span<const int32_t> window, double* out) {
  Coefficients<V> c;
  for (size_t x = 0; x < V; ++x) c.v[x] = vars[x];
  c.run(nb, window, out);
}

bool in_row(const spatial::KnnResult& nb, int32_t j, int32_t i) {
  const size_t k = static_cast<size_t>(nb.k);
  const int32_t* row = nb.index.data() + static_cast<size_t>(j) * k;
  for (size_t c = 0; c < k; ++c) {
    if (row[c] == i) return true;
  }
  return false;
}

}  // namespace

WindowScratch::WindowScratch(size_t n) : positions(n, -1) {}

void window_coefficients(std::span<const std::span<const double>> variables, const spatial::KnnResult& nb,
                         std::span<const int32_t> window, std::span<double> out) {
  for (size_t first = 0; first < variables.size(); first += kVariablesPerPass) {
    const auto group = variables.subspan(first, std::min(kVariablesPerPass, variables.size() - first));
    double* at = out.data() + first;
    switch (group.size()) {
      case 1:
        coefficients_of<1>(group, nb, window, at);
        break;
      case 2:
        coefficients_of<2>(group, nb, window, at);
        break;
      case 3:
        coefficients_of<3>(group, nb, window, at);
        break;
      default:
        coefficients_of<kVariablesPerPass>(group, nb, window, at);
        break;
    }
  }
}

double window_coefficient(std::span<const double> v, const spatial::KnnResult& nb,
                          std::span<const int32_t> window) {
  double c = 0.0;
  window_coefficients({&v, 1}, nb, window, {&c, 1});
  return c;
}

double window_moran_p(std::span<const double> y, const spatial::KnnResult& nb, std::span<const int32_t> window,
                      WindowScratch& scratch, const std::vector<uint8_t>* mutual) {
  const WindowPositions pos(scratch.positions, window);
  const size_t w = window.size();
  const size_t k = static_cast<size_t>(nb.k);
  const double d = 1.0 / static_cast<double>(nb.k);
  const double mean = window_mean(y, window);
  double ss = 0.0;
  for (int32_t i : window) {
    const double z = y[static_cast<size_t>(i)] - mean;
    ss += z * z;
  }
  std::vector<double>& flow = scratch.flow;
  flow.assign(2 * w, 0.0);  // out_t, then in_t
  int64_t links = 0;
  double c = 0.0, s1 = 0.0;
  for (size_t t = 0; t < w; ++t) {
    const int32_t i = window[t];
    const double zi = y[static_cast<size_t>(i)] - mean;
    const int32_t* row = nb.index.data() + static_cast<size_t>(i) * k;
    for (size_t e = 0; e < k; ++e) {
      const int32_t j = row[e];
      const int32_t u = pos[j];
      if (u < 0) continue;
      ++links;
      c += zi * (y[static_cast<size_t>(j)] - mean);
      const bool reciprocal = mutual != nullptr ? (*mutual)[static_cast<size_t>(i) * k + e] != 0 : in_row(nb, j, i);
      const double back = reciprocal ? d : 0.0;
      s1 += d * (d + back);
      flow[t] += d;
      flow[w + static_cast<size_t>(u)] += d;
    }
  }
  const double s0 = d * static_cast<double>(links);
  double s2 = 0.0;
  for (size_t t = 0; t < w; ++t) {
    const double a = flow[t] + flow[w + t];
    s2 += a * a;
  }
  const double n = static_cast<double>(w);
  if (!(s0 > 0.0) || !(ss > 0.0)) return 1.0;
  const double moran = (n / s0) * (d * c / ss);
  const double e = -1.0 / (n - 1.0);
  const double v = (3.0 * s0 * s0 + n * n * s1 - n * s2) / (s0 * s0 * (n * n - 1.0)) - e * e;
  if (!(v > 0.0)) return 1.0;
  return r::pnorm((moran - e) / std::sqrt(v), 0.0, 1.0, false, false);
}

bool autocorrelation_counts(size_t window_size, double moran_p) { return window_size >= 4 && moran_p < 0.05; }

double share_a(double i_r, double i_e) {
  if (std::isnan(i_r) || !(i_r > 1e-8) || std::isnan(i_e)) return r::na_real();
  return cmp::zero_within_rounding((i_r - i_e) / i_r, 1.0);
}

bool heterogeneity_counts(double q_r) { return q_r > 0.05; }

double share_h(double q_r, double q_e) {
  if (!(q_r > 1e-8) || std::isnan(q_e)) return r::na_real();
  return cmp::zero_within_rounding((q_r - q_e) / q_r, 1.0);
}

Windows local_windows(Context& ctx, std::span<const double> lon, std::span<const double> lat,
                      int32_t local_n, double kappa_km, Distance distance, bool reference, int64_t budget) {
  const int64_t n = static_cast<int64_t>(lon.size());
  const int64_t m = std::min<int64_t>(n, local_n);
  const int k = static_cast<int>(std::max<int64_t>(m - 1, 1));
  // Every window holds at least m points, so the budget is known to suffice
  // for nearest windows before anything is built.
  check_window_budget(n, local_n, budget);
  Windows windows(static_cast<size_t>(n));
  if (kappa_km > 0) {
    // Fast mode asks an index for the points within the radius: it decides on
    // the same great-circle distances and answers in ascending index with i
    // included, so each window is the one the scan of all points gives.
    spatial::NeighbourIndexHandle index;
    if (!reference) index = build_neighbour_index(lon, lat, spatial::Metric::GreatCircle, &ctx);
    std::atomic<int64_t> entries{0};
    parallel_for(ctx, n, kChunk, [&](int64_t begin, int64_t end) {
      ctx.check_cancelled();
      if (entries.load() > budget) window_budget_error(budget);
      std::vector<double> dist;
      int64_t added = 0;
      for (int64_t i = begin; i < end; ++i) {
        std::vector<int32_t>& win = windows[static_cast<size_t>(i)];
        if (index) {
          index->within_radius_of(i, kappa_km, win, dist);
          const auto at = std::lower_bound(win.begin(), win.end(), static_cast<int32_t>(i));
          if (at == win.end() || *at != i) win.insert(at, static_cast<int32_t>(i));
        } else {
          for (int64_t j = 0; j < n; ++j) {
            if (j == i ||
                spatial::gcdist(lon[static_cast<size_t>(i)], lat[static_cast<size_t>(i)],
                                lon[static_cast<size_t>(j)], lat[static_cast<size_t>(j)]) <= kappa_km) {
              win.push_back(static_cast<int32_t>(j));
            }
          }
        }
        if (static_cast<int64_t>(win.size()) < m) {
          std::vector<int32_t>().swap(win);
          added += k + 1;  // the nearest window it falls back to
        } else {
          added += static_cast<int64_t>(win.size());
        }
        // Checked inside the chunk too: one chunk of covering windows is already
        // 64 n indices.
        if (entries.load() + added > budget) window_budget_error(budget);
      }
      if (entries.fetch_add(added) + added > budget) window_budget_error(budget);
      ctx.check_cancelled();
    });
    if (std::none_of(windows.begin(), windows.end(), [](const std::vector<int32_t>& w) { return w.empty(); })) {
      return windows;
    }
  }
  // The nearest windows: i and its k nearest, written straight into the window
  // from the search, so no neighbour table (and no distance) is ever held.
  const NeighbourRows rows(ctx, lon, lat, k, distance, reference);
  const auto fill = [&](int64_t i, std::vector<int32_t>& row, std::vector<double>& dist) {
    std::vector<int32_t>& win = windows[static_cast<size_t>(i)];
    if (!win.empty()) return;
    rows.row(i, row, dist);
    win.reserve(static_cast<size_t>(k) + 1);
    win.push_back(static_cast<int32_t>(i));
    win.insert(win.end(), row.begin(), row.end());
  };
  if (rows.serial()) {
    // spdep's search compares all pairs on the calling thread: a few hundred
    // points between two reports however large n is.
    std::vector<int32_t> row;
    std::vector<double> dist;
    for (int64_t i = 0; i < n; ++i) {
      if (i % 256 == 0) {
        ctx.progress(0.96 + 0.02 * static_cast<double>(i) / static_cast<double>(n), "local DSI");
      } else {
        ctx.check_cancelled();
      }
      fill(i, row, dist);
    }
    return windows;
  }
  parallel_for(ctx, n, kChunk, [&](int64_t begin, int64_t end) {
    ctx.check_cancelled();
    std::vector<int32_t> row;
    std::vector<double> dist;
    row.reserve(static_cast<size_t>(k));
    dist.reserve(static_cast<size_t>(k));
    for (int64_t i = begin; i < end; ++i) fill(i, row, dist);
    ctx.check_cancelled();
  });
  return windows;
}

double window_q(std::span<const double> values, const Strata& zones, std::span<const int32_t> window,
                std::vector<double>& values_scratch, std::vector<int32_t>& codes_scratch) {
  values_scratch.clear();
  codes_scratch.clear();
  for (int32_t t : window) {
    values_scratch.push_back(values[static_cast<size_t>(t)]);
    codes_scratch.push_back(zones.codes[static_cast<size_t>(t)]);
  }
  return gd::q_value(values_scratch, codes_scratch, static_cast<int32_t>(zones.labels.size()));
}

std::vector<LocalDsi> local_dsi(Context& ctx, std::span<const double> response,
                                const std::vector<std::span<const double>>& residuals,
                                const spatial::KnnResult& neighbours, const Strata& zones, const Windows& windows) {
  const size_t n = windows.size();
  const size_t models = residuals.size();
  std::vector<LocalDsi> out(models);
  for (LocalDsi& l : out) {
    l.eta_a.assign(n, r::na_real());
    l.eta_h.assign(n, r::na_real());
    l.dsi.assign(n, r::na_real());
    l.overshoots.assign(n, 0);
  }
  // The response's test, coefficient and q are the same for every model, and
  // the rows are read once for all coefficients of a point.
  std::vector<std::span<const double>> variables{response};
  variables.insert(variables.end(), residuals.begin(), residuals.end());
  ScratchPool pool(n);
  // Whether a link runs both ways is a property of the graph, not of the
  // window: found once instead of once per window member.
  const std::vector<uint8_t> mutual = reciprocal_links(neighbours, &ctx);
  parallel_for(ctx, static_cast<int64_t>(n), kChunk, [&](int64_t begin, int64_t end) {
    ctx.check_cancelled();
    std::unique_ptr<WindowScratch> scratch = pool.take();
    std::vector<double> coefficient(variables.size());
    for (int64_t p = begin; p < end; ++p) {
      const auto d = static_cast<size_t>(p);
      const std::vector<int32_t>& win = windows[d];
      // The coefficients count only where the window's test finds
      // autocorrelation, so they are summed only there.
      const bool autocorrelated =
          win.size() >= 4 &&
          autocorrelation_counts(win.size(), window_moran_p(response, neighbours, win, *scratch, &mutual));
      if (autocorrelated) window_coefficients(variables, neighbours, win, coefficient);
      const double q_r = window_q(response, zones, win, scratch->values, scratch->codes);
      for (size_t m = 0; m < models; ++m) {
        double eta_a = r::na_real();
        if (autocorrelated) eta_a = share_a(coefficient[0], coefficient[m + 1]);
        double eta_h = r::na_real();
        if (heterogeneity_counts(q_r)) {
          eta_h = share_h(q_r, window_q(residuals[m], zones, win, scratch->values, scratch->codes));
        }
        ModelRow theta;
        fill_theta(eta_a, eta_h, theta);
        out[m].eta_a[d] = eta_a;
        out[m].eta_h[d] = eta_h;
        out[m].dsi[d] = theta.theta_probable;
        if (eta_a > 1) {
          const double p = window_moran_p(residuals[m], neighbours, win, *scratch, &mutual);
          out[m].overshoots[d] = cmp::significantly_negative(coefficient[m + 1], p) ? 1 : 0;
        }
      }
    }
    pool.give(std::move(scratch));
    ctx.check_cancelled();
  });
  return out;
}

}  // namespace morvex::methods::dsi
