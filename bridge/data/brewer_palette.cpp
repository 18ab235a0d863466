#include "data/brewer_palette.h"

#include <algorithm>

namespace kestrow::data {

std::optional<BrewerPalette> BrewerPalette::named(std::string_view name) {
  for (const auto& p : charts::brewerPalettes())
    if (p.name == name) return BrewerPalette(p);
  return std::nullopt;
}

std::int64_t BrewerPalette::maxClasses() const { return scheme_->classes.empty() ? 0 : scheme_->classes.rbegin()->first; }

std::vector<RGB> BrewerPalette::colors(std::int64_t n) const {
  if (scheme_->classes.empty()) return {};
  const auto it = scheme_->classes.find(std::min(std::max<std::int64_t>(n, 3), maxClasses()));
  if (it == scheme_->classes.end()) return {};
  std::vector<RGB> out;
  out.reserve(it->second.size());
  for (const auto& hex : it->second) out.push_back(RGB::fromHex(hex));
  return out;
}

RGB BrewerPalette::ramp(double t) const {
  const auto cs = colors(maxClasses());
  if (cs.empty()) return RGB{};
  if (cs.size() == 1) return cs[0];
  const double p = t > 0 ? std::min(t, 1.0) : 0;
  const std::size_t n = cs.size();
  const double x = static_cast<double>(n - 1) * p;
  const std::size_t i = std::min(n - 2, static_cast<std::size_t>(x));
  const double f = x - static_cast<double>(i);
  const auto a = cs[i].lab(), b = cs[i + 1].lab();
  return RGB::fromLab({a[0] + (b[0] - a[0]) * f, a[1] + (b[1] - a[1]) * f, a[2] + (b[2] - a[2]) * f});
}

}  // namespace kestrow::data
