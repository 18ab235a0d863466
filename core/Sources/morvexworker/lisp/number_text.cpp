#include "lisp/number_text.h"

#include <charconv>

namespace morvex::methods::lisp {

std::string fixed_text(double x, int decimals) {
  // Room for the 309 integer digits of the largest double, sign, point and decimals.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, decimals);
  return std::string(buf, r.ptr);
}

}  // namespace morvex::methods::lisp
