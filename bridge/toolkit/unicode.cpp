#include "toolkit/unicode.h"

#include <memory>
#include <optional>

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "toolkit/library_lifetime.h"

namespace kestrow::toolkit {
namespace {

bool isAscii(std::string_view text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

icu::BreakIterator* characterIterator() {
  // Creating a break iterator loads rule data: it is done once for the
  // process, and each thread works on its own clone.
  static const icu::BreakIterator* prototype = [] {
    UErrorCode status = U_ZERO_ERROR;
    icu::BreakIterator* made = icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status);
    if (U_FAILURE(status)) {
      delete made;
      made = nullptr;
    }
    return LibraryLifetime::held(made);
  }();
  thread_local std::unique_ptr<icu::BreakIterator> it(prototype ? prototype->clone() : nullptr);
  return it.get();
}

// Ill-formed UTF-8 split one scalar (or one bad byte) at a time.
std::vector<std::string_view> scalarPieces(std::string_view text) {
  std::vector<std::string_view> out;
  int32_t i = 0;
  const auto n = static_cast<int32_t>(text.size());
  while (i < n) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, n, c);
    (void)c;
    out.push_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
  return out;
}

// The scalars of well-formed UTF-8 where each is a character of its own:
// where no scalar takes part in any rule that joins a cluster (every one of
// Grapheme_Cluster_Break Other and none pictographic), the rules break
// between every two, as the iterator would after reading its tables for
// each; none for any other text. Long names in ideographs are split this way
// many times over.
std::optional<std::vector<std::string_view>> loneScalars(std::string_view text) {
  std::vector<std::string_view> out;
  out.reserve(text.size() / 2);
  int32_t i = 0;
  const auto n = static_cast<int32_t>(text.size());
  while (i < n) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, n, c);
    const bool alone = c >= 0x80 ? u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK) == U_GCB_OTHER &&
                                       !u_hasBinaryProperty(c, UCHAR_EXTENDED_PICTOGRAPHIC)
                                 : c >= 0x20 && c < 0x7F;
    if (!alone) return std::nullopt;
    out.push_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
  return out;
}

}  // namespace

std::vector<std::string_view> graphemeClusters(std::string_view text) {
  std::vector<std::string_view> out;
  if (text.empty()) return out;
  if (isAscii(text)) {
    // In ASCII only CR LF forms a cluster of more than one byte.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
        out.push_back(text.substr(i, 2));
        ++i;
      } else {
        out.push_back(text.substr(i, 1));
      }
    }
    return out;
  }
  if (auto alone = loneScalars(text)) return std::move(*alone);
  icu::BreakIterator* it = characterIterator();
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = it ? utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status)
                 : nullptr;
  if (!it || U_FAILURE(status) || !ut) {
    if (ut) utext_close(ut);
    return scalarPieces(text);
  }
  it->setText(ut, status);
  if (U_FAILURE(status)) {
    utext_close(ut);
    return scalarPieces(text);
  }
  int32_t start = it->first();
  for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
    out.push_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
  }
  // Detach the iterator from the text before the text goes away.
  it->setText(icu::UnicodeString());
  utext_close(ut);
  return out;
}

std::size_t characterCount(std::string_view text) { return graphemeClusters(text).size(); }

char32_t firstScalar(std::string_view text) {
  if (text.empty()) return 0xFFFD;
  int32_t i = 0;
  UChar32 c;
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()), c);
  return c < 0 ? 0xFFFD : static_cast<char32_t>(c);
}

bool isWhitespaceCharacter(std::string_view character) {
  return !character.empty() && u_isUWhiteSpace(static_cast<UChar32>(firstScalar(character)));
}

bool isLetterScalar(char32_t c) { return u_isalpha(static_cast<UChar32>(c)); }

bool isDigitScalar(char32_t c) { return u_isdigit(static_cast<UChar32>(c)); }

std::string trimmedWhitespace(std::string_view text) {
  auto parts = graphemeClusters(text);
  std::size_t b = 0, e = parts.size();
  while (b < e && isWhitespaceCharacter(parts[b])) ++b;
  while (e > b && isWhitespaceCharacter(parts[e - 1])) --e;
  if (b == e) return {};
  const char* from = parts[b].data();
  const char* to = parts[e - 1].data() + parts[e - 1].size();
  return std::string(from, static_cast<std::size_t>(to - from));
}

bool isBlank(std::string_view text) { return trimmedWhitespace(text).empty(); }

bool isInvisibleScalar(char32_t scalar) {
  const auto c = static_cast<UChar32>(scalar);
  if (c == 0x2800 || u_isUWhiteSpace(c) || u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) return true;
  return u_charType(c) == U_FORMAT_CHAR && !u_hasBinaryProperty(c, UCHAR_PREPENDED_CONCATENATION_MARK);
}

bool isInvisible(std::string_view text) {
  for (int32_t i = 0, n = static_cast<int32_t>(text.size()); i < n;) {
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, n, c);
    if (c < 0 || !isInvisibleScalar(static_cast<char32_t>(c))) return false;
  }
  return true;
}

std::string canonicalComposition(std::string_view text) {
  for (int32_t i = 0, n = static_cast<int32_t>(text.size()); i < n;) {
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, n, c);
    if (c < 0) return std::string(text);
  }
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status) || !nfc) return std::string(text);
  icu::UnicodeString normal =
      nfc->normalize(icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))), status);
  if (U_FAILURE(status)) return std::string(text);
  std::string out;
  normal.toUTF8String(out);
  return out;
}

std::string lowercased(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string uppercased(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toUpper(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string firstUppercased(std::string_view text) {
  const auto clusters = graphemeClusters(text);
  if (clusters.empty()) return std::string(text);
  const std::string_view first = clusters.front();
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(first.data(), static_cast<int32_t>(first.size())));
  u.toUpper(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  out.append(text.substr(first.size()));
  return out;
}

}  // namespace kestrow::toolkit
