/*
 * Finds colour schemes by name, hands out their stored lists and samples ramps between their
 * colours. Lookups by name go through find, and an unknown name gives an empty result, 0 or black
 * instead of an error. ramp parses the scheme's largest list with fromHex, mixes two neighbours in
 * L*a*b* and returns through fromLab and hex; classColors turns to it when more colours are wanted
 * than any list holds. Channels outside 0 to 1 travel through the arithmetic untouched until bytes
 * limits them.
 */
#include "charts/chart_palette.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrow::charts {

// ---- RGB -----------------------------------------------------------------------

RGB RGB::fromHex(std::string_view text) {
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  while (!text.empty() && text.back() == '#') text.remove_suffix(1);
  // The rest is read as a signed hexadecimal number, not as six fixed digits: "+ff" gives 0000FF
  // and "fff" gives 000FFF.
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  std::uint64_t v = 0;
  bool ok = !text.empty();
  for (char c : text) {
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      ok = false;
      break;
    }
    v = v * 16 + static_cast<std::uint64_t>(d);
    // Checked after each digit, so v is at most 32 bits wide before the next multiplication by 16
    // and cannot overflow 64 bits, however long the text is.
    if (v > 0xFFFFFFFFu) {
      ok = false;
      break;
    }
  }
  // Also drops what was read before a bad character: "12 34" stops at the blank with v at 0x12 and
  // still ends as black.
  if (!ok || (negative && v != 0)) v = 0;
  // Only the low 24 bits count, so FF123456 becomes 12, 34, 56.
  return RGB(static_cast<double>((v >> 16) & 0xFF) / 255, static_cast<double>((v >> 8) & 0xFF) / 255,
             static_cast<double>(v & 0xFF) / 255);
}

std::array<std::uint8_t, 3> RGB::bytes() const {
  auto channel = [](double v) -> std::uint8_t {
    // Written as a negated test so that NaN returns here too; converting NaN to an integer is
    // undefined.
    if (!(v > 0)) return 0;
    return static_cast<std::uint8_t>((v < 1 ? v : 1.0) * 255 + 0.5);
  };
  return {channel(r), channel(g), channel(b)};
}

std::string RGB::hex() const {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out = "#";
  for (const auto i : bytes()) {
    out.push_back(digits[i >> 4]);
    out.push_back(digits[i & 0xF]);
  }
  return out;
}

namespace {
// The CIE constants as exact fractions, at which both branches of labF meet: kKappa * kEpsilon is
// 8, and (8 + 16) / 116 is 6/29, the cube root of kEpsilon.
constexpr double kEpsilon = 216.0 / 24389.0;
constexpr double kKappa = 24389.0 / 27.0;

double linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
// Negative values, which fromLab can produce, take the straight branch; pow would give NaN for
// them.
double encoded(double v) { return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055; }
double labF(double v) { return v > kEpsilon ? std::cbrt(v) : (kKappa * v + 16) / 116; }
double labInverse(double f) {
  const double cube = f * f * f;
  return cube > kEpsilon ? cube : (116 * f - 16) / kKappa;
}
}  // namespace

std::array<double, 3> RGB::lab() const {
  const double R = linear(r), G = linear(g), B = linear(b);
  const double X = 0.4124564 * R + 0.3575761 * G + 0.1804375 * B;
  const double Y = 0.2126729 * R + 0.7151522 * G + 0.072175 * B;
  const double Z = 0.0193339 * R + 0.119192 * G + 0.9503041 * B;
  // The divisors are the X and Z of white, equal to the sums of their matrix rows, so white has
  // fx, fy and fz near 1 and comes out as L* 100 with a* and b* near 0.
  const double fx = labF(X / 0.95047), fy = labF(Y), fz = labF(Z / 1.08883);
  return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

RGB RGB::fromLab(const std::array<double, 3>& lab) {
  const double fy = (lab[0] + 16) / 116;
  const double fx = fy + lab[1] / 500;
  const double fz = fy - lab[2] / 200;
  const double X = labInverse(fx) * 0.95047, Y = labInverse(fy), Z = labInverse(fz) * 1.08883;
  const double R = 3.2404542 * X - 1.5371385 * Y - 0.4985314 * Z;
  const double G = -0.969266 * X + 1.8760108 * Y + 0.041556 * Z;
  const double B = 0.0556434 * X - 0.2040259 * Y + 1.0572252 * Z;
  return RGB(encoded(R), encoded(G), encoded(B));
}

// ---- ChartPalette ----------------------------------------------------------------

const BrewerPalette* ChartPalette::find(std::string_view name) {
  for (const auto& p : brewerPalettes()) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

std::vector<std::string> ChartPalette::names() {
  std::vector<std::string> out;
  for (const auto& p : brewerPalettes()) out.push_back(p.name);
  return out;
}

bool ChartPalette::exists(std::string_view name) { return find(name) != nullptr; }

std::optional<ChartPalette::Category> ChartPalette::category(std::string_view name) {
  const BrewerPalette* p = find(name);
  if (!p) return std::nullopt;
  return p->category;
}

std::int64_t ChartPalette::maxClasses(std::string_view name) {
  const BrewerPalette* p = find(name);
  // The keys are ordered, so the last one is the largest class count; the emptiness test must come
  // first because rbegin has nothing to point at in an empty map.
  return p && !p->classes.empty() ? p->classes.rbegin()->first : 0;
}

std::vector<std::string> ChartPalette::colors(std::string_view name, std::int64_t n) {
  const BrewerPalette* p = find(name);
  if (!p || p->classes.empty()) return {};
  // For "Blues", n of 1 becomes 3 and n of 20 becomes 9.
  const std::int64_t key = std::min(std::max<std::int64_t>(n, 3), p->classes.rbegin()->first);
  auto it = p->classes.find(key);
  return it == p->classes.end() ? std::vector<std::string>() : it->second;
}

std::vector<std::string> ChartPalette::classColors(std::string_view name, std::int64_t n, bool reverse) {
  if (n <= 0 || !exists(name)) return {};
  std::vector<std::string> out;
  if (maxClasses(name) >= n) {
    out = colors(name, n);
    // colors never looks for fewer than three, so n of 1 or 2 is cut here. The min keeps resize
    // from padding a shorter list with empty strings.
    out.resize(static_cast<std::size_t>(std::min<std::int64_t>(n, static_cast<std::int64_t>(out.size()))));
  } else {
    out.reserve(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) {
      const double t = n == 1 ? 0 : static_cast<double>(i) / static_cast<double>(n - 1);
      out.push_back(ramp(name, t, false));
    }
  }
  // Reversing comes after the cut, so two reversed colours are the first two swapped, not the last
  // two. ramp was called unreversed above, or the order would flip twice.
  if (reverse) std::reverse(out.begin(), out.end());
  return out;
}

std::string ChartPalette::ramp(std::string_view name, double t, bool reverse) {
  std::vector<RGB> stops;
  for (const auto& c : colors(name, maxClasses(name))) stops.push_back(RGB::fromHex(c));
  if (stops.empty()) return "#000000";
  if (stops.size() == 1) return stops[0].hex();
  // NaN and both infinities count as 0, before reversal: a reversed NaN lands on the last colour.
  double p = std::isfinite(t) && t > 0 ? std::min(t, 1.0) : 0;
  if (reverse) p = 1 - p;
  const std::size_t n = stops.size();
  const double x = static_cast<double>(n - 1) * p;
  // At p = 1 with nine stops, x is 8; holding i at 7 keeps i + 1 inside the list and leaves f at
  // 1.
  const std::size_t i = std::min(static_cast<std::size_t>(x), n - 2);
  const double f = x - static_cast<double>(i);
  // A position exactly on a stop returns the stored colour without a trip through L*a*b*.
  if (f == 0) return stops[i].hex();
  if (f == 1) return stops[i + 1].hex();
  const auto a = stops[i].lab(), b = stops[i + 1].lab();
  return RGB::fromLab({(b[0] - a[0]) * f + a[0], (b[1] - a[1]) * f + a[1], (b[2] - a[2]) * f + a[2]}).hex();
}

const std::vector<std::string>& Ink::greys() {
  // A function-local static is initialised once even when several threads arrive together, and
  // later callers get the same list.
  static const std::vector<std::string> greys = ChartPalette::colors("Greys", 9);
  return greys;
}

bool Ink::showsOnWhite(const RGB& color) { return color.lab()[0] < 90; }

const std::string& Ink::paleOutline() { return greys()[5]; }

double Ink::outlineWidth(double full, std::size_t marks) {
  constexpr double few = 1000;
  if (static_cast<double>(marks) <= few) return full;
  // With 4000 marks the factor is sqrt(1000 / 4000), so the outline is half as wide.
  const double w = full * std::sqrt(few / static_cast<double>(marks));
  return w < 0.2 * full ? 0.0 : w;
}

}  // namespace kestrow::charts
