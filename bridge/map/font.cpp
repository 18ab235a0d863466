#include "map/font.h"

#include <algorithm>

#include "workerclient/utf8.h"

namespace kestrow::map {
namespace {

// Scalars of valid UTF-8.
template <class F>
void forEachScalar(std::string_view s, F&& f) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    const std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < len && i + k < s.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    f(c);
    i += len;
  }
}

bool isValidUTF8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    char32_t c;
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2, c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3, c = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4, c = b & 0x07;
    } else {
      return false;
    }
    if (i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      c = (c << 6) | (t & 0x3F);
    }
    if ((len == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) || (len == 4 && (c < 0x10000 || c > 0x10FFFF))) {
      return false;
    }
    i += len;
  }
  return true;
}

// Advances in ems of DejaVu Sans and DejaVu Sans Bold for U+0020 to U+007E,
// as librsvg lays each out between two others (never less).
constexpr double kFallbackRegular[95] = {
    0.318, 0.401, 0.460, 0.838, 0.636, 0.950, 0.780, 0.275, 0.390, 0.390, 0.500, 0.838, 0.318, 0.361, 0.318, 0.337,
    0.636, 0.636, 0.636, 0.636, 0.636, 0.636, 0.636, 0.636, 0.636, 0.636, 0.337, 0.337, 0.838, 0.838, 0.838, 0.531,
    1.000, 0.711, 0.686, 0.698, 0.770, 0.632, 0.575, 0.775, 0.752, 0.295, 0.295, 0.656, 0.557, 0.863, 0.748, 0.787,
    0.603, 0.787, 0.695, 0.635, 0.611, 0.732, 0.684, 0.989, 0.685, 0.611, 0.685, 0.390, 0.337, 0.390, 0.838, 0.500,
    0.500, 0.613, 0.635, 0.550, 0.635, 0.615, 0.352, 0.635, 0.634, 0.278, 0.278, 0.579, 0.278, 0.974, 0.634, 0.612,
    0.635, 0.635, 0.411, 0.521, 0.392, 0.634, 0.592, 0.818, 0.592, 0.592, 0.525, 0.636, 0.337, 0.636, 0.838,
};
constexpr double kFallbackBold[95] = {
    0.348, 0.456, 0.521, 0.838, 0.696, 1.002, 0.872, 0.306, 0.457, 0.457, 0.523, 0.838, 0.380, 0.415, 0.380, 0.365,
    0.696, 0.696, 0.696, 0.696, 0.696, 0.696, 0.696, 0.696, 0.696, 0.696, 0.400, 0.400, 0.838, 0.838, 0.838, 0.580,
    1.000, 0.774, 0.762, 0.734, 0.830, 0.683, 0.683, 0.821, 0.837, 0.372, 0.372, 0.775, 0.637, 0.995, 0.837, 0.850,
    0.733, 0.850, 0.770, 0.720, 0.705, 0.812, 0.774, 1.103, 0.771, 0.724, 0.725, 0.457, 0.365, 0.457, 0.838, 0.500,
    0.500, 0.675, 0.716, 0.593, 0.716, 0.678, 0.435, 0.716, 0.712, 0.343, 0.343, 0.665, 0.343, 1.042, 0.712, 0.687,
    0.716, 0.716, 0.493, 0.595, 0.478, 0.712, 0.652, 0.924, 0.645, 0.652, 0.582, 0.712, 0.365, 0.712, 0.838,
};

// Outside ASCII a full em bounds what the fallback draws: ideographs from the
// CJK face, the ellipsis, dashes and the Latin letters with marks.
double fallbackEms(char32_t c, bool bold) {
  if (c < 0x20 || c > 0x7E) return 1.0;
  return (bold ? kFallbackBold : kFallbackRegular)[c - 0x20];
}

bool drawnByTheCJKFace(char32_t c) { return c >= 0x2E80 && c != 0xFFFD; }

// Beside an ideograph a blank is the CJK face's own, half an em wide.
constexpr double kIdeographBlankEms = 0.5;
bool blankBesideIdeograph(const std::u32string& scalars, std::size_t i) {
  return scalars[i] == ' ' && ((i > 0 && drawnByTheCJKFace(scalars[i - 1])) ||
                               (i + 1 < scalars.size() && drawnByTheCJKFace(scalars[i + 1])));
}

// Full-width closing marks ink the first half of their em or less, so a line
// ending with one ends its ink that much before its advance.
bool inksItsFirstHalf(char32_t c) {
  switch (c) {
    case 0xFF09:  // ）
    case 0xFF0C:  // ，
    case 0x3002:  // 。
    case 0x3001:  // 、
    case 0x3011:  // 】
    case 0x300B:  // 》
    case 0x300D:  // 」
    case 0x300F:  // 』
      return true;
    default:
      return false;
  }
}

}  // namespace

NSFontRef NSFont::named(std::string_view name, double size) {
  std::size_t start = 0;
  while (start < name.size() && name[start] == '-') ++start;
  if (start == name.size()) return nullptr;
  const std::string_view rest = name.substr(start);
  const std::size_t hyphen = rest.find('-');
  const std::string_view family = rest.substr(0, hyphen);
  bool bold = false;
  if (hyphen != std::string_view::npos) {
    std::string lower(rest.substr(hyphen + 1));
    for (char& c : lower) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    bold = lower.find("bold") != std::string::npos;
  }
  return make(std::string(family), size, bold);
}

double NSFont::ems(char32_t c) {
  if (c >= '0' && c <= '9') return 0.556;
  if (c >= 'A' && c <= 'Z') return 0.667;
  if (c >= 'a' && c <= 'z') return 0.5;
  if (c == ' ' || c == '\'' || c == ',' || c == '.' || c == ':' || c == ';' || c == '|') return 0.278;
  if (c >= 0x21 && c <= 0x7E) return 0.45;
  if ((c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF)) return 1.0;
  return 0.6;
}

// Scalars of the text, ill-formed bytes as their repair.
template <class F>
void forEachScalarRepaired(std::string_view text, F&& f) {
  if (isValidUTF8(text)) {
    forEachScalar(text, f);
  } else {
    forEachScalar(workerclient::utf8Repaired(text), f);
  }
}

double NSFont::addEms(double sum, std::string_view text) {
  forEachScalarRepaired(text, [&](char32_t c) { sum += ems(c); });
  return sum;
}

double NSFont::width(std::string_view text) const { return text.empty() ? 0 : points(ems(text)); }

double NSFont::drawnWidth(std::string_view text) const {
  std::u32string scalars;
  forEachScalarRepaired(text, [&](char32_t c) { scalars.push_back(c); });
  double sum = 0;
  for (std::size_t i = 0; i < scalars.size(); ++i) {
    const char32_t c = scalars[i];
    double drawn = std::max(points(ems(c)), pointSize_ * fallbackEms(c, isBold_));
    // A line of mixed text is drawn wider than its scalars alone measure.
    if (blankBesideIdeograph(scalars, i)) drawn = std::max(drawn, kIdeographBlankEms * pointSize_);
    sum += drawn;
  }
  return sum;
}

double NSFont::laidOutWidth(std::string_view text) const {
  std::u32string scalars;
  forEachScalarRepaired(text, [&](char32_t c) { scalars.push_back(c); });
  double ems = 0;
  for (std::size_t i = 0; i < scalars.size(); ++i) {
    ems += blankBesideIdeograph(scalars, i) ? std::max(kIdeographBlankEms, fallbackEms(' ', isBold_))
                                            : fallbackEms(scalars[i], isBold_);
  }
  if (!scalars.empty() && inksItsFirstHalf(scalars.back())) ems -= 0.45;
  return ems * pointSize_;
}

const NSFontManager& NSFontManager::shared() {
  static const NSFontManager manager;
  return manager;
}

const AttributeKey& AttributeKey::font() {
  static const AttributeKey key{"NSFont"};
  return key;
}

const AttributeKey& AttributeKey::foregroundColor() {
  static const AttributeKey key{"NSColor"};
  return key;
}

CGSize textSize(std::string_view text, const std::optional<TextAttributes>& attributes) {
  NSFontRef font;
  if (attributes) {
    if (auto it = attributes->find(AttributeKey::font().rawValue); it != attributes->end()) {
      if (const auto* f = std::any_cast<NSFontRef>(&it->second); f && *f) font = *f;
    }
  }
  if (!font) font = NSFont::systemFont(12);
  return {font->width(text), font->lineHeight()};
}

}  // namespace kestrow::map
