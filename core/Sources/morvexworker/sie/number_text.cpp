/*
 * Settles NaN, the infinities and both zeros as fixed texts, then leaves every other value to
 * format_significant.
 */
#include "sie/number_text.h"

#include <cmath>

#include "core/number_text.h"

namespace morvex::methods::sie {

std::string number_text(double x) {
  if (std::isnan(x)) return "NA";
  if (std::isinf(x)) return x > 0 ? "Inf" : "-Inf";
  if (x == 0) return "0";
  return format_significant(x);
}

}  // namespace morvex::methods::sie
