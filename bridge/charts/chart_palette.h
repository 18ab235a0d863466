#pragma once
// Colours of charts: the named ColorBrewer schemes by class count and as
// continuous ramps interpolated in CIE L*a*b*, colours between hex text, sRGB
// channels and L*a*b*, and the grey inks of every neutral line and text.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "charts/brewer_palettes.h"

namespace kestrow::charts {

// A gamma-encoded sRGB colour, channels nominally 0 to 1; values outside come
// from L*a*b* arithmetic and are clamped only when written as hex.
struct RGB {
  RGB() : r(0), g(0), b(0) {}
  RGB(double r, double g, double b) : r(r), g(g), b(b) {}
  // "#RRGGBB" with any '#' trimmed from both ends; unreadable text is black.
  static RGB fromHex(std::string_view text);
  static RGB fromLab(const std::array<double, 3>& lab);

  // Each channel: 0 when v <= 0 (or NaN), else the integer part of
  // min(1, v) × 255 + 0.5.
  std::array<std::uint8_t, 3> bytes() const;
  // "#RRGGBB" of `bytes`, upper-case digits.
  std::string hex() const;
  std::array<double, 3> lab() const;

  double r, g, b;
  friend bool operator==(const RGB&, const RGB&) = default;
};

struct ChartPalette {
  using Category = BrewerPalette::Category;

  static std::vector<std::string> names();
  static bool exists(std::string_view name);
  static std::optional<Category> category(std::string_view name);
  // The scheme's largest class count; 0 for an unknown name.
  static std::int64_t maxClasses(std::string_view name);
  // The stored list for max(n, 3), capped at the largest class count.
  static std::vector<std::string> colors(std::string_view name, std::int64_t n);
  // n colours: the first n of a stored list, else sampled along the ramp.
  static std::vector<std::string> classColors(std::string_view name, std::int64_t n, bool reverse);
  // The colour at position t (0 to 1) along the scheme's largest list.
  static std::string ramp(std::string_view name, double t, bool reverse);
  static const BrewerPalette* find(std::string_view name);
};

struct Ink {
  // The nine greys of "Greys", white first; built once on first use.
  static const std::vector<std::string>& greys();
  // Whether a mark of this colour stands out from the white page by itself:
  // the palest steps of sequential schemes and the white middle of diverging
  // ones (CIE L* of 90 and above) do not.
  static bool showsOnWhite(const RGB& color);
  // The outline that makes a point of such a colour show: Greys 6, #737373.
  static const std::string& paleOutline();
  // The width of the outline of each of `marks` point symbols whose outline
  // alone is `full` wide: up to a thousand marks keep it; denser layers thin
  // it with the square root of their count, as their marks crowd, and where
  // it would fall below a fifth of `full` (about 25,000 marks) it is left
  // out (0), or the outlines are all one sees.
  static double outlineWidth(double full, std::size_t marks);
};

}  // namespace kestrow::charts
