#include "gcf/printf_fixed.h"

#include <charconv>
#include <cmath>

namespace morvex::gcf {

std::string printf_fixed(double x, int decimals, bool plus) {
  std::string out;
  if (plus && !std::signbit(x)) out += '+';
  if (std::isnan(x)) {
    out += std::signbit(x) ? "-nan" : "nan";
    return out;
  }
  // The largest double has 309 integer digits.
  char buf[360];
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, decimals);
  out.append(buf, r.ptr);
  return out;
}

}  // namespace morvex::gcf
