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
#include "stats/rmath.h"

namespace morvex::methods::dsi {
namespace {

constexpr int64_t kChunk = 64;
constexpr double kFlat = 1.4901161193847656e-8;  // 2^-26

// Members whose rows are read side by side: each member's lag is a sum of its
// own, so the additions of four rows overlap instead of waiting on one another.
constexpr size_t kLockstep = 4;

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

bool in_row(const spatial::KnnResult& nb, int32_t j, int32_t i) {
  const size_t k = static_cast<size_t>(nb.k);
  const int32_t* row = nb.index.data() + static_cast<size_t>(j) * k;
  for (size_t c = 0; c < k; ++c) {
    if (row[c] == i) return true;
  }
  return false;
}

double window_mean(std::span<const double> v, std::span<const int32_t> window) {
  double sum = 0.0;
  for (int32_t i : window) sum += v[static_cast<size_t>(i)];
  return sum / static_cast<double>(window.size());
}

// A window coefficient as it is summed: cross-products with the lags and
// squares, both in window order.
struct Coefficient {
  double g = 0.0, ss = 0.0;
  bool flat = true;
  double value() const {
    if (flat) return r::na_real();
    return ss > 0.0 ? g / ss : r::na_real();
  }
};

// One pass over the neighbour rows of a window's members for V variables at
// once (the first is the one the Moran test is of); every sum keeps the order
// of a pass per variable and per member, so each value is the one that pass
// gives.
template <size_t V>
struct WindowScan {
  std::array<std::span<const double>, V> v;
  std::array<double, V> mean{};
  std::array<Coefficient, V> coefficient{};
  // The Moran test's sums over the links that stay in the window.
  int64_t links = 0;
  double c = 0.0, s1 = 0.0;

  WindowScan(std::array<std::span<const double>, V> values, std::span<const int32_t> window) : v(values) {
    for (size_t x = 0; x < V; ++x) mean[x] = window_mean(v[x], window);
  }

  // Members t0 .. t0 + B - 1: their lags side by side, then each member's
  // share of the sums in member order. With positions, kept gets per member
  // the row places whose point lies in the window, in row order.
  template <size_t B, bool Test>
  void block(const spatial::KnnResult& nb, std::span<const int32_t> window, size_t t0, const int32_t* pos,
             int32_t* kept, size_t (&kept_count)[B]) {
    const size_t k = static_cast<size_t>(nb.k);
    const int32_t* row[B];
    for (size_t b = 0; b < B; ++b) row[b] = nb.index.data() + static_cast<size_t>(window[t0 + b]) * k;
    double lag[B][V] = {};
    size_t count[B] = {};
    // Unrolled whole, so that the lags stay in registers.
    for (size_t e = 0; e < k; ++e) {
#pragma GCC unroll 8
      for (size_t b = 0; b < B; ++b) {
        const auto j = static_cast<size_t>(row[b][e]);
#pragma GCC unroll 8
        for (size_t x = 0; x < V; ++x) lag[b][x] += v[x][j] - mean[x];
        if constexpr (Test) {
          kept[b * k + count[b]] = static_cast<int32_t>(e);
          count[b] += pos[j] >= 0 ? 1 : 0;
        }
      }
    }
    const double kd = static_cast<double>(nb.k);
    for (size_t b = 0; b < B; ++b) {
      const auto i = static_cast<size_t>(window[t0 + b]);
      for (size_t x = 0; x < V; ++x) {
        const double z = v[x][i] - mean[x];
        if (!(std::fabs(z) < kFlat)) coefficient[x].flat = false;
        const double l = lag[b][x] / kd;
        coefficient[x].g += z * l;
        coefficient[x].ss += z * z;
      }
      kept_count[b] = count[b];
    }
  }

  // The kept links of members t0 .. t0 + B - 1, in member and row order.
  template <size_t B>
  void links_of(const spatial::KnnResult& nb, std::span<const int32_t> window, size_t t0, const WindowPositions& pos,
                const int32_t* kept, const size_t (&kept_count)[B], const std::vector<uint8_t>* mutual,
                std::vector<double>& flow) {
    const size_t k = static_cast<size_t>(nb.k);
    const size_t w = window.size();
    const double d = 1.0 / static_cast<double>(nb.k);
    const std::span<const double> y = v[0];
    for (size_t b = 0; b < B; ++b) {
      const size_t t = t0 + b;
      const int32_t i = window[t];
      const double zi = y[static_cast<size_t>(i)] - mean[0];
      const int32_t* row = nb.index.data() + static_cast<size_t>(i) * k;
      for (size_t q = 0; q < kept_count[b]; ++q) {
        const auto e = static_cast<size_t>(kept[b * k + q]);
        const int32_t j = row[e];
        const int32_t u = pos[j];
        ++links;
        c += zi * (y[static_cast<size_t>(j)] - mean[0]);
        const bool reciprocal = mutual != nullptr ? (*mutual)[static_cast<size_t>(i) * k + e] != 0 : in_row(nb, j, i);
        const double back = reciprocal ? d : 0.0;
        s1 += d * (d + back);
        flow[t] += d;
        flow[w + static_cast<size_t>(u)] += d;
      }
    }
  }

  // All members; with scratch, the Moran test of the first variable too,
  // whose p it returns (1 without the test).
  double run(const spatial::KnnResult& nb, std::span<const int32_t> window, WindowScratch* scratch,
             const std::vector<uint8_t>* mutual) {
    const size_t w = window.size();
    size_t counts[kLockstep];
    size_t one[1];
    if (scratch == nullptr) {
      size_t t = 0;
      for (; t + kLockstep <= w; t += kLockstep) block<kLockstep, false>(nb, window, t, nullptr, nullptr, counts);
      for (; t < w; ++t) block<1, false>(nb, window, t, nullptr, nullptr, one);
      return 1.0;
    }
    const WindowPositions pos(scratch->positions, window);
    scratch->flow.assign(2 * w, 0.0);  // out_t, then in_t
    scratch->kept.resize(kLockstep * static_cast<size_t>(nb.k));
    int32_t* kept = scratch->kept.data();
    size_t t = 0;
    for (; t + kLockstep <= w; t += kLockstep) {
      block<kLockstep, true>(nb, window, t, scratch->positions.data(), kept, counts);
      links_of<kLockstep>(nb, window, t, pos, kept, counts, mutual, scratch->flow);
    }
    for (; t < w; ++t) {
      block<1, true>(nb, window, t, scratch->positions.data(), kept, one);
      links_of<1>(nb, window, t, pos, kept, one, mutual, scratch->flow);
    }
    return moran_p(nb, w, scratch->flow);
  }

  double moran_p(const spatial::KnnResult& nb, size_t w, const std::vector<double>& flow) const {
    const double d = 1.0 / static_cast<double>(nb.k);
    const double ss = coefficient[0].ss;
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
    const double var = (3.0 * s0 * s0 + n * n * s1 - n * s2) / (s0 * s0 * (n * n - 1.0)) - e * e;
    if (!(var > 0.0)) return 1.0;
    return r::pnorm((moran - e) / std::sqrt(var), 0.0, 1.0, false, false);
  }
};

}  // namespace

WindowScratch::WindowScratch(size_t n) : positions(n, -1) {}

double window_coefficient(std::span<const double> v, const spatial::KnnResult& nb,
                          std::span<const int32_t> window) {
  WindowScan<1> scan({v}, window);
  scan.run(nb, window, nullptr, nullptr);
  return scan.coefficient[0].value();
}

double window_moran_p(std::span<const double> y, const spatial::KnnResult& nb, std::span<const int32_t> window,
                      WindowScratch& scratch, const std::vector<uint8_t>* mutual) {
  WindowScan<1> scan({y}, window);
  return scan.run(nb, window, &scratch, mutual);
}

bool autocorrelation_counts(size_t window_size, double moran_p) { return window_size >= 4 && moran_p < 0.05; }

double share_a(double i_r, double i_e) {
  if (std::isnan(i_r) || !(i_r > 1e-8) || std::isnan(i_e)) return r::na_real();
  return (i_r - i_e) / i_r;
}

bool heterogeneity_counts(double q_r) { return q_r > 0.05; }

double share_h(double q_r, double q_e) {
  if (!(q_r > 1e-8) || std::isnan(q_e)) return r::na_real();
  return (q_r - q_e) / q_r;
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

LocalDsi local_dsi(Context& ctx, std::span<const double> response, std::span<const double> residuals,
                   const spatial::KnnResult& neighbours, const Strata& zones, const Windows& windows) {
  const size_t n = windows.size();
  LocalDsi out;
  out.eta_a.assign(n, r::na_real());
  out.eta_h.assign(n, r::na_real());
  out.dsi.assign(n, r::na_real());
  ScratchPool pool(n);
  // Whether a link runs both ways is a property of the graph, not of the
  // window: found once instead of once per window member.
  const std::vector<uint8_t> mutual = reciprocal_links(neighbours, &ctx);
  parallel_for(ctx, static_cast<int64_t>(n), kChunk, [&](int64_t begin, int64_t end) {
    ctx.check_cancelled();
    std::unique_ptr<WindowScratch> scratch = pool.take();
    for (int64_t p = begin; p < end; ++p) {
      const std::vector<int32_t>& win = windows[static_cast<size_t>(p)];
      // The residuals' coefficient rides along on the response's pass over
      // the rows, needed or not: reading the rows costs more than the sums.
      WindowScan<2> scan({response, residuals}, win);
      const bool test = win.size() >= 4;
      const double moran_p = scan.run(neighbours, win, test ? scratch.get() : nullptr, &mutual);
      const double i_r = scan.coefficient[0].value();
      const double q_r = window_q(response, zones, win, scratch->values, scratch->codes);
      double eta_a = r::na_real();
      if (test && autocorrelation_counts(win.size(), moran_p)) eta_a = share_a(i_r, scan.coefficient[1].value());
      double eta_h = r::na_real();
      if (heterogeneity_counts(q_r)) {
        eta_h = share_h(q_r, window_q(residuals, zones, win, scratch->values, scratch->codes));
      }
      ModelRow theta;
      fill_theta(eta_a, eta_h, theta);
      out.eta_a[static_cast<size_t>(p)] = eta_a;
      out.eta_h[static_cast<size_t>(p)] = eta_h;
      out.dsi[static_cast<size_t>(p)] = theta.theta_probable;
    }
    pool.give(std::move(scratch));
    ctx.check_cancelled();
  });
  return out;
}

}  // namespace morvex::methods::dsi
