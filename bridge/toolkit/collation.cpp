#include "toolkit/collation.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include <unicode/coll.h>
#include <unicode/tblcoll.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

namespace kestrow::toolkit {
namespace {

// The Chinese tailoring's own rules without its leading settings: those add
// pinyin tone marks to Latin letters (café before cafe) and move Han before
// every other script. What stays orders Han characters by their reading on
// top of the root order. Built once, as it takes a while.
const icu::Collator* baseOrder() {
  static const std::unique_ptr<icu::Collator> base = []() -> std::unique_ptr<icu::Collator> {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> zh(icu::Collator::createInstance(icu::Locale("zh"), status));
    if (U_FAILURE(status) || !zh) return nullptr;
    if (const auto* rules = dynamic_cast<const icu::RuleBasedCollator*>(zh.get())) {
      const icu::UnicodeString all = rules->getRules();
      const std::int32_t first = all.indexOf(u'&');
      if (first >= 0) {
        auto han = std::make_unique<icu::RuleBasedCollator>(all.tempSubString(first), status);
        if (U_SUCCESS(status)) return han;
      }
    }
    // Without the rules, the tailoring with the root order of scripts.
    status = U_ZERO_ERROR;
    const std::int32_t rootScripts = UCOL_REORDER_CODE_NONE;
    zh->setReorderCodes(&rootScripts, 1, status);
    if (U_FAILURE(status)) return nullptr;
    return zh;
  }();
  return base.get();
}

std::unique_ptr<icu::Collator> shownOrder(bool numeric) {
  const icu::Collator* base = baseOrder();
  if (!base) return nullptr;
  std::unique_ptr<icu::Collator> c(base->clone());
  if (!c) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  c->setAttribute(UCOL_STRENGTH, UCOL_TERTIARY, status);
  c->setAttribute(UCOL_NUMERIC_COLLATION, numeric ? UCOL_ON : UCOL_OFF, status);
  if (U_FAILURE(status)) return nullptr;
  return c;
}

// Built once; getSortKey and compareUTF8 are const operations, safe from
// several threads.
const icu::Collator* naturalCollator() {
  static const std::unique_ptr<icu::Collator> collator = shownOrder(true);
  return collator.get();
}

const icu::Collator* labelCollator() {
  static const std::unique_ptr<icu::Collator> collator = shownOrder(false);
  return collator.get();
}

int compareWith(const icu::Collator* coll, std::string_view a, std::string_view b) {
  if (!coll) return a < b ? -1 : (b < a ? 1 : 0);
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult r =
      coll->compareUTF8(icu::StringPiece(a.data(), static_cast<std::int32_t>(a.size())),
                        icu::StringPiece(b.data(), static_cast<std::int32_t>(b.size())), status);
  return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

// The order between texts the collation holds equal: the shorter first, then
// by code point (the order of UTF-8 bytes).
int textTie(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  const int c = a.compare(b);
  return (c > 0) - (c < 0);
}

// Appended to a collation key, which holds no zero byte, after a zero byte:
// keys that differ in their collation part keep its order, and equal ones
// follow `textTie`.
void appendTie(std::string_view text, std::string& out) {
  out.push_back('\0');
  const auto size = static_cast<std::uint64_t>(text.size());
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>((size >> shift) & 0xFF));
  out.append(text);
}

}  // namespace

std::string NaturalOrder::key(std::string_view text) {
  std::string out;
  appendKey(text, out);
  return out;
}

void NaturalOrder::appendKey(std::string_view text, std::string& out) {
  const icu::Collator* coll = naturalCollator();
  if (!coll) {
    out.append(text);
    return;
  }
  // One UTF-16 buffer per thread, reused: most keys then cost no allocation.
  thread_local std::vector<UChar> units;
  if (units.size() < text.size() + 1) units.resize(text.size() + 1);
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t length = 0;
  u_strFromUTF8WithSub(units.data(), static_cast<std::int32_t>(units.size()), &length, text.data(),
                       static_cast<std::int32_t>(text.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) length = 0;
  const std::size_t at = out.size();
  std::size_t room = std::max<std::size_t>(32, 2 * text.size() + 8);
  for (;;) {
    out.resize(at + room);
    const std::int32_t n = coll->getSortKey(units.data(), length, reinterpret_cast<std::uint8_t*>(out.data() + at),
                                            static_cast<std::int32_t>(room));
    if (n <= 0) {
      out.resize(at);
      appendTie(text, out);
      return;
    }
    if (static_cast<std::size_t>(n) <= room) {
      // The length counts the terminating zero byte, which every key ends with.
      out.resize(at + static_cast<std::size_t>(n) - 1);
      appendTie(text, out);
      return;
    }
    room = static_cast<std::size_t>(n);
  }
}

int NaturalOrder::compare(std::string_view a, std::string_view b) {
  const int c = compareWith(naturalCollator(), a, b);
  return c != 0 ? c : textTie(a, b);
}

int LabelOrder::compare(std::string_view a, std::string_view b) { return compareWith(labelCollator(), a, b); }

}  // namespace kestrow::toolkit
