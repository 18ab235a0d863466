#include "gcf/printf_fixed.h"

#include <charconv>
#include <cmath>

namespace morvex::gcf {

std::string printf_fixed(double x, int decimals, bool plus) {
  // A number that is not one reads as R's NA in every text, without a sign:
  // never printf's "nan", "-nan" or "inf".
  if (!std::isfinite(x)) return "NA";
  std::string out;
  if (plus && !std::signbit(x)) out += '+';
  // The largest double has 309 integer digits.
  char buf[360];
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, decimals);
  out.append(buf, r.ptr);
  return out;
}

}  // namespace morvex::gcf
