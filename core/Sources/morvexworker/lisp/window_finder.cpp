#include "lisp/window_finder.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "lisp/space.h"

namespace morvex::methods::lisp {

void free_window_finder(WindowFinder* finder) noexcept {
  if (finder == nullptr) return;
  finder->index.reset();
  delete finder;
}

WindowFinderHandle make_window_finder(std::span<const double> lon, std::span<const double> lat,
                                      Context& ctx) {
  WindowFinderHandle finder(new WindowFinder{lon, lat, nullptr});
  finder->index = spatial::build_neighbour_index(lon, lat, spatial::Metric::GreatCircleFast, &ctx);
  return finder;
}

void local_window(const WindowFinder& finder, int64_t i, double radius, int32_t k,
                  std::vector<int32_t>& window) {
  // The index measures one way; the margins widen its answer so that it holds
  // every point the symmetric distance admits.
  thread_local std::vector<int32_t> near;
  thread_local std::vector<double> near_dist;
  thread_local std::vector<uint8_t> sure;
  thread_local std::vector<std::pair<double, int32_t>> ranked;
  const auto p = static_cast<size_t>(i);
  const double lon = finder.lon[p];
  const double lat = finder.lat[p];

  // Most candidates lie well inside the radius, where the unit vectors alone
  // prove their distance; only those near it are measured.
  window.clear();
  finder.index->candidates_within_of(i, radius, radius * 1.000001, near, sure);
  for (size_t t = 0; t < near.size(); ++t) {
    const auto j = static_cast<size_t>(near[t]);
    if (sure[t] != 0 || symmetric_gcdist(lon, lat, finder.lon[j], finder.lat[j]) <= radius) {
      window.push_back(near[t]);
    }
  }
  if (static_cast<int64_t>(window.size()) >= k) return;

  // The index measured the way from point i to each candidate with the same
  // function: that is the first half of the symmetric distance, added first.
  const auto distance_to = [&](size_t t) {
    const auto j = static_cast<size_t>(near[t]);
    return (near_dist[t] + spatial::gcdist_fast(finder.lon[j], finder.lat[j], lon, lat)) * 0.5;
  };
  const int64_t b = std::min<int64_t>(finder.index->size(), k);
  finder.index->knn_of(i, static_cast<int>(b), true, near, near_dist);
  const double reach = near_dist.empty() ? 1e-12 : near_dist.back() * 1.000001 + 1e-12;
  finder.index->within_radius_of(i, reach, near, near_dist);
  ranked.clear();
  for (size_t t = 0; t < near.size(); ++t) ranked.emplace_back(distance_to(t), near[t]);
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& c) { return a.first < c.first; });
  window.clear();
  const size_t take = std::min(static_cast<size_t>(std::max<int64_t>(b, 0)), ranked.size());
  for (size_t q = 0; q < take; ++q) window.push_back(ranked[q].second);
}

}  // namespace morvex::methods::lisp
