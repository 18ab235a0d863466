#pragma once
// printf's "%.<decimals>f" and "%+.<decimals>f" at any length and in the C
// locale whatever the host has set, with glibc's texts for values that are not
// finite ("nan", "-nan", "inf", "-inf", signed with "+" under the plus flag).
// The notes and change labels of the GCF outputs are written with it, so a
// long number is never cut.
#include <string>

namespace morvex::gcf {

std::string printf_fixed(double x, int decimals, bool plus);

}  // namespace morvex::gcf
