#include "toolkit/collation.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include <unicode/coll.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

namespace kestrow::toolkit {
namespace {

// Built once; getSortKey is a const operation, safe from several threads.
const icu::Collator* naturalCollator() {
  static const std::unique_ptr<icu::Collator> collator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(icu::Locale("en_US"), status));
    if (U_FAILURE(status)) return std::unique_ptr<icu::Collator>();
    c->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    c->setAttribute(UCOL_STRENGTH, UCOL_SECONDARY, status);
    if (U_FAILURE(status)) c.reset();
    return c;
  }();
  return collator.get();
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
      return;
    }
    if (static_cast<std::size_t>(n) <= room) {
      // The length counts the terminating zero byte, which every key ends with.
      out.resize(at + static_cast<std::size_t>(n) - 1);
      return;
    }
    room = static_cast<std::size_t>(n);
  }
}

int NaturalOrder::compare(std::string_view a, std::string_view b) {
  const icu::Collator* coll = naturalCollator();
  if (!coll) return a < b ? -1 : (b < a ? 1 : 0);
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult r =
      coll->compareUTF8(icu::StringPiece(a.data(), static_cast<std::int32_t>(a.size())),
                        icu::StringPiece(b.data(), static_cast<std::int32_t>(b.size())), status);
  return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

}  // namespace kestrow::toolkit
