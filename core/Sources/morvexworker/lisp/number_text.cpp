#include "lisp/number_text.h"

#include <charconv>
#include <cmath>

namespace morvex::methods::lisp {

std::string fixed_text(double x, int decimals) {
  // Room for the 309 integer digits of the largest double, sign, point and decimals.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, decimals);
  return std::string(buf, r.ptr);
}

std::string plain_text(double x) {
  std::string text = fixed_text(x, 6);
  while (text.find('.') != std::string::npos && (text.back() == '0' || text.back() == '.')) text.pop_back();
  return text;
}

std::string km_text(double km, int decimals) {
  // A distance set by hand can be far below the decimals a text usually shows
  // (15 m is 0.015 km): those then grow until two significant digits show, so
  // no set distance prints as zero.
  const double a = std::fabs(km);
  if (!(std::isfinite(a) && a > 0.0 && a < std::pow(10.0, 1 - decimals))) return fixed_text(km, decimals) + " km";
  const int needed = 1 - static_cast<int>(std::floor(std::log10(a)));
  std::string text = fixed_text(km, needed < 15 ? needed : 15);
  // The added decimals show digits, not padding: 0.001 km, not 0.0010 km.
  const size_t keep = text.find('.') + 1 + static_cast<size_t>(decimals > 0 ? decimals : 0);
  while (text.size() > keep && text.back() == '0') text.pop_back();
  return text + " km";
}

std::string range_km_text(double km) { return km_text(km, kFittedKmDecimals); }

std::string kappa_km_text(double km, bool by_hand) {
  if (!by_hand || !std::isfinite(km)) return km_text(km, kFittedKmDecimals);
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, km, std::chars_format::fixed);
  return std::string(buf, r.ptr) + " km";
}

}  // namespace morvex::methods::lisp
