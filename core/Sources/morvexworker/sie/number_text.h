#pragma once
// R-style text of a number, as fold labels show it.
#include <string>

namespace morvex::methods::sie {

// "NA" for any NaN, "Inf", "-Inf", "0" for either zero, otherwise at most 15
// significant digits in the shorter of fixed and scientific notation.
std::string number_text(double x);

}  // namespace morvex::methods::sie
