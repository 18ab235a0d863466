#include "charts/map_scale.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "toolkit/num.h"

namespace kestrow::charts::MapScale {

bool holds(double least, double most) { return least > 0 && std::isfinite(most) && most <= 1.2 * least; }

std::pair<double, double> alongParallels(double lo, double hi) {
  constexpr double toRadians = std::numbers::pi / 180;
  const double nearest = lo <= 0 && hi >= 0 ? 0 : std::min(std::fabs(lo), std::fabs(hi));
  const double farthest = std::min(90.0, std::max(std::fabs(lo), std::fabs(hi)));
  return {std::cos(farthest * toRadians), std::cos(nearest * toRadians)};
}

std::optional<double> statedLatitude(double lo, double mid, double hi) {
  if (!(std::fabs(lo) < 90) || !(std::fabs(mid) < 90) || !(std::fabs(hi) < 90)) return std::nullopt;
  const auto [least, most] = alongParallels(std::min(lo, hi), std::max(lo, hi));
  // A fifth of the scale the bar states, either way: a bar true at 52° N
  // reads within a fifth at 45° (×1.148) and at 59.8° (×0.818), though the
  // two edges differ by more than a fifth from each other.
  const auto holdsAt = [&](double stated) {
    const double at = std::cos(stated * std::numbers::pi / 180);
    return least >= 0.8 * at && most <= 1.2 * at;
  };
  // The whole degrees of the map, nearest the middle first: a middle at
  // 52.47° N of a map reaching 60.54° N holds at 53° though not at 52°, and
  // a set lying inside one that gets a bar must get one too.
  // The whole degree each side of a map narrower than one counts: the bar
  // is stated to the degree.
  std::vector<double> degrees;
  for (double d = std::floor(std::min(lo, hi)); d <= std::ceil(std::max(lo, hi)); ++d) {
    if (std::fabs(d) < 90) degrees.push_back(d);
  }
  // Of two as near, the middle's own rounding (37.5° states 38°).
  const double own = std::round(mid);
  std::stable_sort(degrees.begin(), degrees.end(), [mid, own](double a, double b) {
    const double da = std::fabs(a - mid), db = std::fabs(b - mid);
    return da != db ? da < db : (a == own && b != own);
  });
  for (const double stated : degrees) {
    if (holdsAt(stated)) return stated;
  }
  return std::nullopt;
}

double parallelMetresPerDegree(double lat) {
  constexpr double a = 6378137, f = 1 / 298.257223563, e2 = f * (2 - f);
  const double phi = lat * std::numbers::pi / 180, s = std::sin(phi);
  return std::numbers::pi / 180 * a * std::cos(phi) / std::sqrt(1 - e2 * s * s);
}

std::string barLabel(const std::string& length, double latitude, const toolkit::Language& language) {
  const toolkit::TextArguments d{{"d", std::string(toolkit::Num::fixed(std::fabs(latitude), 0))}};
  const toolkit::LocalizedText named = latitude == 0 ? toolkit::LocalizedText::key("morvex.importer.degrees.6f3c92", d)
                                           : toolkit::LocalizedText::key(latitude < 0 ? "morvex.importer.degrees_south.d8b041"
                                                                : "morvex.importer.degrees_north.2a6d5e",
                                                   d);
  return toolkit::LocalizedText::key("morvex.layoutrenderer.bar_true_at.5e1c7a", {{"length", length}, {"latitude", named}})
      .render(language);
}

}  // namespace kestrow::charts::MapScale
