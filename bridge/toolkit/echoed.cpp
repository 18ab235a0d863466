#include "toolkit/echoed.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>

#include <unicode/uchar.h>

#include "toolkit/unicode.h"

namespace kestrow::toolkit {

namespace {

// "\\u" and the scalar's four hex digits, or "\\U" and eight above U+FFFF:
// "\\u0E0020" would read as U+0E00 and "20".
std::string hexEscape(char32_t c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = c > 0xFFFF ? "\\U" : "\\u";
  for (int shift = c > 0xFFFF ? 28 : 12; shift >= 0; shift -= 4) out.push_back(kHex[(c >> shift) & 0xF]);
  return out;
}

// A character whose glyph a variation selector or a joiner may choose or
// build: an emoji, an ideograph. The digits, "#" and "*" are emoji only as
// keycaps: in a name a selector after one chooses nothing.
bool takesVariation(char32_t scalar) {
  const auto c = static_cast<UChar32>(scalar);
  return c >= 0x80 && (u_hasBinaryProperty(c, UCHAR_EMOJI) || u_hasBinaryProperty(c, UCHAR_IDEOGRAPHIC));
}

// Whether `rest`, the text after a backslash, begins as the escape a sign
// is written in ("u" or "U" and four hex digits): a backslash typed there is
// itself shown by its sign, so that "\\u200B" is only ever U+200B.
bool readsAsEscape(std::string_view rest) {
  if (rest.size() < 5 || (rest[0] != 'u' && rest[0] != 'U')) return false;
  return std::all_of(rest.begin() + 1, rest.begin() + 5, [](char h) { return std::isxdigit(static_cast<unsigned char>(h)) != 0; });
}


// A scalar no font agrees on: a noncharacter, which stands for nothing, and
// a private-use one, whose glyph (a logo, a box, nothing) is the reader's
// font's. Either would read as something else to each reader.
bool hasNoAgreedGlyph(char32_t c) {
  const bool noncharacter = (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
  const bool privateUse = (c >= 0xE000 && c <= 0xF8FF) || (c >= 0xF0000 && c <= 0x10FFFF);
  return noncharacter || privateUse;
}

// A keycap: a digit, "#" or "*" with U+20E3 after it, which its selector
// makes the keycap emoji (1\uFE0F\u20E3).
bool isKeycap(std::string_view character) {
  const char first = character.empty() ? '\0' : character.front();
  return ((first >= '0' && first <= '9') || first == '#' || first == '*') &&
         character.find("\u20E3") != std::string_view::npos;
}

// The text with each control character written visibly, and each character
// that would read as a sign (a Control Picture, a backslash that begins an
// escape) written as its escape; every other byte as it is.
std::string visible(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const char32_t c = lead < 0x80 ? lead : firstScalar(text.substr(i, length));
    if (c == '\\' && readsAsEscape(text.substr(i + 1))) {
      out += hexEscape(c);
    } else if (isSignCharacter(c) || hasNoAgreedGlyph(c)) {
      out += hexEscape(c);
    } else if (!isControlCharacter(c)) {
      out.append(text.substr(i, length));
    } else if (c == '\t') {
      out += kTabSign;
    } else {
      // The Control Pictures (U+2400 and on) have a glyph in no font the
      // pictures are drawn in, and would draw as a box of their code: the
      // escape reads the same in a reply, a list and on a page.
      out += hexEscape(c);
    }
    i += std::min(length, text.size() - i);
  }
  return out;
}

// A path whole when it has at most kEchoedPathCharacters characters, else
// cut around "…" keeping its file name.
std::string cutPath(std::string_view path) {
  const auto starts = [&](std::size_t i) { return (static_cast<unsigned char>(path[i]) & 0xC0) != 0x80; };
  std::size_t characters = 0;
  for (std::size_t i = 0; i < path.size(); ++i) characters += starts(i) ? 1 : 0;
  if (characters <= kEchoedPathCharacters) return std::string(path);
  const std::size_t half = kEchoedPathCharacters / 2;
  std::size_t head = 0;
  for (std::size_t seen = 0; head < path.size(); ++head) {
    if (starts(head) && seen++ == half) break;
  }
  std::size_t tail = path.size();
  for (std::size_t seen = 0; tail > 0 && seen < half;) {
    if (starts(--tail)) ++seen;
  }
  // A panel shows a path by its file name: the name stays whole.
  constexpr std::size_t kLongestName = 255;
  const std::size_t slash = path.rfind('/');
  if (slash != std::string_view::npos && slash >= head && path.size() - slash - 1 <= kLongestName) {
    tail = std::min(tail, slash);
  }
  return std::string(path.substr(0, head)) + "…" + std::string(path.substr(tail));
}

}  // namespace

bool isSignCharacter(char32_t c) { return (c >= 0x2400 && c <= 0x2426) || c == 0x21E5; }

bool isControlCharacter(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F || c == 0x061C;
}

std::string cut(std::string_view text, std::size_t characters) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A character starts at every byte that does not continue one.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (seen++ == characters) return std::string(text.substr(0, i)) + "…";
  }
  return std::string(text);
}

namespace {

// A character one sees, with any scalar drawn as nothing that joined it
// (a tag, U+200B after a letter, which a character's bounds take in) shown
// by its sign; the joiners and variation selectors that build an emoji or
// choose an ideograph's glyph stay, and so do the tags of a flag. After a
// letter ("a\uFE0Fb") a selector chooses nothing and only makes another name.
std::string visibleScalars(std::string_view character) {
  std::string out;
  const char32_t base = firstScalar(character);
  const bool flag = base == 0x1F3F4;
  const bool chosen = takesVariation(base) || isKeycap(character);
  // A selector or joiner builds the glyph only straight after what it
  // builds on: after a sign it would choose nothing and read as unseen.
  bool joined = true;
  for (std::size_t i = 0; i < character.size();) {
    const auto lead = static_cast<unsigned char>(character[i]);
    const std::size_t length = std::min<std::size_t>(lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4, character.size() - i);
    const std::string_view scalar = character.substr(i, length);
    const char32_t c = firstScalar(scalar);
    const bool builds =
        joined && ((chosen && (c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF))) ||
                   (flag && c >= 0xE0020 && c <= 0xE007F));
    const bool signedHere = i > 0 && !builds && isInvisibleScalar(c);
    out += signedHere ? hexEscape(c) : visible(scalar);
    joined = !signedHere;
    i += length;
  }
  return out;
}

// The text with its blanks at its ends, and every character one cannot see
// but a space within it (U+200B, U+3164, a tag above U+FFFF), shown by its
// sign: a blank at an end shows as nothing, or as the one space a sentence
// puts there anyway ("File not found:  x.kestrow"), and one within a name
// ("trail\u200b.gpkg") makes another name look like it.
std::string signed_(std::string_view text) {
  const auto plain = [](unsigned char c) { return c < 0x80 && c != ' ' && (c < 0x09 || c > 0x0D); };
  if (text.empty() || (plain(text.front()) && plain(text.back()) &&
                       std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })))
    return visible(text);
  const std::vector<std::string_view> parts = graphemeClusters(text);
  std::size_t head = 0, tail = parts.size();
  while (head < tail && isInvisible(parts[head])) ++head;
  while (tail > head && isInvisible(parts[tail - 1])) --tail;
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool within = i >= head && i < tail;
    if (parts[i] == "\\") {
      const std::size_t after = static_cast<std::size_t>(parts[i].data() - text.data()) + 1;
      out += readsAsEscape(text.substr(after)) ? hexEscape('\\') : std::string("\\");
    } else if (isInvisible(parts[i])) {
      out += within && parts[i] == " " ? std::string(" ") : blankSign(parts[i]);
    } else {
      out += visibleScalars(parts[i]);
    }
  }
  return out;
}

}  // namespace

std::string echoedPath(std::string_view path) { return signed_(cutPath(path)); }

std::string echoed(std::string_view text, std::size_t characters) { return signed_(cut(text, characters)); }

std::string shownName(std::string_view name) { return signed_(name); }

std::string blankSign(std::string_view blank) {
  // Each of its scalars: a selector may join a space ("\u2423\uFE0F").
  std::string out;
  for (std::size_t i = 0; i < blank.size();) {
    const auto lead = static_cast<unsigned char>(blank[i]);
    const std::size_t length = std::min<std::size_t>(lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4, blank.size() - i);
    const std::string_view scalar = blank.substr(i, length);
    const char32_t c = firstScalar(scalar);
    out += scalar == " " ? std::string(kSpaceSign) : c < 0x80 || isControlCharacter(c) ? visible(scalar) : hexEscape(c);
    i += length;
  }
  return out;
}

std::vector<std::string> apart(std::vector<std::string> shown) {
  std::unordered_map<std::string, std::size_t> alike;
  for (const std::string& text : shown) ++alike[text];
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (alike[shown[i]] > 1) shown[i] += " #" + std::to_string(i + 1);
  }
  return shown;
}

std::vector<std::string> echoedApart(const std::vector<std::string>& names) {
  std::vector<std::string> shown;
  shown.reserve(names.size());
  for (const std::string& name : names) shown.push_back(echoed(name));
  return apart(std::move(shown));
}

}  // namespace kestrow::toolkit
