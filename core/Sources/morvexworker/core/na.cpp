#include <bit>
#include <cstdint>

#include "core/morvex.h"

extern "C" double morvex_na_real(void) { return std::bit_cast<double>(UINT64_C(0x7FF00000000007A2)); }

// R's NA is the one NaN whose low word is 1954; every other NaN is a plain NaN.
extern "C" int morvex_is_na(double value) {
  if (value == value) return 0;
  return (std::bit_cast<uint64_t>(value) & 0xFFFFFFFFu) == 1954u ? 1 : 0;
}

namespace morvex {
const char* column_type_name(int32_t code) noexcept {
  switch (code) {
    case 0: return "double";
    case 1: return "integer";
    case 2: return "logical";
    case 3: return "categorical";
    case 4: return "string";
    default: return "?";
  }
}
}  // namespace morvex
