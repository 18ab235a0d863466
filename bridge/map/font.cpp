#include "map/font.h"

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

double NSFont::addEms(double sum, std::string_view text) {
  auto add = [&](char32_t c) { sum += ems(c); };
  if (isValidUTF8(text)) {
    forEachScalar(text, add);
  } else {
    forEachScalar(workerclient::utf8Repaired(text), add);
  }
  return sum;
}

double NSFont::width(std::string_view text) const { return text.empty() ? 0 : points(ems(text)); }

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
