#include "toolkit/line_breaks.h"

#include "toolkit/unicode.h"

namespace kestrow::toolkit {

bool opensNoLine(char32_t c) {
  switch (c) {
    case ',': case '.': case ';': case ':': case '!': case '?': case ')': case ']': case '}': case '%':
    case 0x2019: case 0x201D: case 0x2026: case 0x2030: case 0x30FB:
    case 0x3001: case 0x3002: case 0x3009: case 0x300B: case 0x300D: case 0x300F: case 0x3011: case 0x3015:
    case 0x3017: case 0x3019: case 0x301B: case 0x301E: case 0x301F:
    case 0xFF01: case 0xFF05: case 0xFF09: case 0xFF0C: case 0xFF0E: case 0xFF1A: case 0xFF1B: case 0xFF1F:
    case 0xFF3D: case 0xFF5D: case 0xFF60: case 0xFF61: case 0xFF63: case 0xFF64:
      return true;
    default:
      return false;
  }
}

std::size_t lineCharacters(std::string_view text) {
  std::size_t n = 0;
  for (const std::string_view c : graphemeClusters(text)) n += isWhitespaceCharacter(c) || opensNoLine(firstScalar(c)) ? 0 : 1;
  return n;
}

void keepNoCharacterAlone(LineRanges& lines, const LoneLineRule& rule) {
  for (std::size_t j = 1; j < lines.size(); ++j) {
    auto& [from, to] = lines[j];
    if (rule.characters(from, to) != 1) continue;
    const std::size_t before = lines[j - 1].first;
    for (std::size_t k = from - 1; k > before; --k) {
      if (!rule.mayBeginAt(k, from)) continue;
      if (!rule.fits(k, to) || rule.characters(before, k) < 2) break;
      lines[j - 1].second = k;
      from = k;
      break;
    }
  }
}

}  // namespace kestrow::toolkit
