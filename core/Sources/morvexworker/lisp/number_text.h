#pragma once
// Numbers printed into LISP's messages and chart texts, independent of the
// host's locale.
#include <string>

namespace morvex::methods::lisp {

// printf "%.<decimals>f" in the C locale.
std::string fixed_text(double x, int decimals);
// Up to six decimals, without trailing zeros: a value said as it stands
// ("0.87376", "1").
std::string plain_text(double x);
// A distance as "<x> km" with the given decimals, or with as many more as show
// two significant digits of a shorter distance.
std::string km_text(double km, int decimals);
// The decimals of a parameter the variogram fit gave (its range, kappa from
// it), in the log, the chart and the report alike: one figure reads one way.
inline constexpr int kFittedKmDecimals = 2;
// The local extent as every text prints it: a kappa set by hand with the
// digits it was given ("1.4208 km", not "1.4 km"), a kappa from the fit with
// kFittedKmDecimals.
std::string kappa_km_text(double km, bool by_hand);
// The variogram's fitted range as every text prints it.
std::string range_km_text(double km);

}  // namespace morvex::methods::lisp
