#pragma once
// Test support: point marks a reader cannot see on the white page. A circle
// whose fill is that pale (CIE L* of 90 or more, computed here from the sRGB
// definition, D65 white) needs an outline that is not; the readers count the
// circles of an SVG text that have none.
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace kestrow::host_testing {

// L* of "#rrggbb"; none for any other text ("none", a name, a short form).
inline std::optional<double> lightness(std::string_view hex) {
  if (hex.size() != 7 || hex[0] != '#') return std::nullopt;
  double linear[3];
  for (int i = 0; i < 3; ++i) {
    const std::string byte(hex.substr(1 + 2 * static_cast<std::size_t>(i), 2));
    char* end = nullptr;
    const long v = std::strtol(byte.c_str(), &end, 16);
    if (end != byte.c_str() + 2) return std::nullopt;
    const double c = static_cast<double>(v) / 255;
    linear[i] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  }
  const double y = 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2];
  const double f = y > 216.0 / 24389 ? std::cbrt(y) : (24389.0 / 27 * y + 16) / 116;
  return 116 * f - 16;
}

// The value of an attribute inside one element's text; empty when absent.
inline std::string attribute(std::string_view element, std::string_view name) {
  const std::string key = " " + std::string(name) + "=\"";
  const std::size_t at = element.find(key);
  if (at == std::string_view::npos) return "";
  const std::size_t start = at + key.size();
  return std::string(element.substr(start, element.find('"', start) - start));
}

struct PaleCircles {
  int pale = 0;          // circles filled with a colour too pale for the page
  int unoutlined = 0;    // of them, those without an outline that shows
};

inline PaleCircles paleCircles(std::string_view svg) {
  PaleCircles out;
  for (std::size_t at = svg.find("<circle"); at != std::string_view::npos; at = svg.find("<circle", at + 1)) {
    const std::string_view element = svg.substr(at, svg.find('>', at) - at);
    const std::optional<double> fill = lightness(attribute(element, "fill"));
    if (!fill || *fill < 90) continue;
    ++out.pale;
    const std::optional<double> stroke = lightness(attribute(element, "stroke"));
    const std::string width = attribute(element, "stroke-width");
    if (!stroke || *stroke >= 90 || width.empty() || !(std::atof(width.c_str()) > 0)) ++out.unoutlined;
  }
  return out;
}

}  // namespace kestrow::host_testing
