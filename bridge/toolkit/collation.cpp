#include "toolkit/collation.h"

#include <memory>
#include <vector>

#include <unicode/coll.h>
#include <unicode/unistr.h>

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
  const icu::Collator* coll = naturalCollator();
  if (!coll) return std::string(text);
  const icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  std::string out(64, '\0');
  auto* bytes = reinterpret_cast<std::uint8_t*>(out.data());
  std::int32_t n = coll->getSortKey(u, bytes, static_cast<std::int32_t>(out.size()));
  if (n > static_cast<std::int32_t>(out.size())) {
    out.resize(static_cast<std::size_t>(n));
    n = coll->getSortKey(u, reinterpret_cast<std::uint8_t*>(out.data()), n);
  }
  // The length counts the terminating zero byte, which every key ends with.
  out.resize(n > 0 ? static_cast<std::size_t>(n - 1) : 0);
  return out;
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
