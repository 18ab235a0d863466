/*
 * Prints the number twice to find its label. The scientific print settles the rounding and the
 * exponent. The digits left once trailing zeros are dropped set the decimals of the fixed print,
 * and the lengths decide.
 */
#include "sd/number_label.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace morvex::sd {

// std::to_chars with a precision prints exactly as printf's "%.14e", "%.*f" and
// "%.15g" do in the C locale.
std::string number_label(double x) {
  // Tiny values need the most room: 4.94065645841247e-324 takes 338 decimals in fixed form.
  char buf[400];
  // Infinity and NaN print without an exponent, so the split at 'e' below cannot take them.
  if (x == 0 || !std::isfinite(x)) {
    const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 15);
    return std::string(buf, r.ptr);
  }
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 14);
  const std::string_view text(buf, static_cast<size_t>(r.ptr - buf));
  const size_t e_pos = text.find('e');
  const int exponent = std::atoi(std::string(text.substr(e_pos + 1)).c_str());
  std::string mantissa(text.substr(0, e_pos));
  while (!mantissa.empty() && mantissa.back() == '0') mantissa.pop_back();
  if (!mantissa.empty() && mantissa.back() == '.') mantissa.pop_back();
  const bool has_point = mantissa.find('.') != std::string::npos;

  std::string scientific = mantissa;
  scientific += 'e';
  scientific += exponent < 0 ? '-' : '+';
  const int magnitude = std::abs(exponent);
  if (magnitude < 10) scientific += '0';
  scientific += std::to_string(magnitude);

  int significant = static_cast<int>(mantissa.size());
  if (x < 0) --significant;
  if (has_point) --significant;
  // For -0.00012 the mantissa -1.2 has 2 digits and the exponent is -4, giving 5 decimals; both
  // forms take 8 characters, so fixed wins.
  int decimals = significant - 1 - exponent;
  if (decimals < 0) decimals = 0;
  r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, decimals);
  std::string fixed(buf, r.ptr);
  return fixed.size() <= scientific.size() ? fixed : scientific;
}

}  // namespace morvex::sd
