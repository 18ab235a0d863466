#pragma once
// The map side's view of the chart model's palette table: colours as RGB for a
// class count, and a continuous ramp that keeps the L*a*b* round trip's
// unclamped colour at every position, stops included.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "charts/brewer_palettes.h"
#include "data/rgb.h"

namespace kestrow::data {

class BrewerPalette {
 public:
  // The first palette of the table with exactly this (case-sensitive) name.
  static std::optional<BrewerPalette> named(std::string_view name);

  const charts::BrewerPalette& scheme() const { return *scheme_; }
  // The largest class count, 0 when the scheme has none.
  std::int64_t maxClasses() const;
  // The list for min(max(n, 3), maxClasses); empty without class counts.
  std::vector<RGB> colors(std::int64_t n) const;
  // Position t (clamped to 0...1, NaN as 0) along the largest list.
  RGB ramp(double t) const;

 private:
  explicit BrewerPalette(const charts::BrewerPalette& scheme) : scheme_(&scheme) {}
  const charts::BrewerPalette* scheme_;
};

}  // namespace kestrow::data
