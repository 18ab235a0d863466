#pragma once
// The text of a number in every SD variable name, scale label, description and
// message: 15 significant digits, fixed or scientific whichever is shorter (a
// tie goes to fixed), independent of the host's locale.
#include <string>

namespace morvex::sd {

std::string number_label(double x);

}  // namespace morvex::sd
