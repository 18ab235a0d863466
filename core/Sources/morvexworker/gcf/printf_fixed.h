#pragma once
// printf's "%.<decimals>f" and "%+.<decimals>f" at any length and in the C
// locale whatever the host has set; a value that is not finite is "NA", as a
// user must never read printf's "nan", "-nan" or "inf".
// The notes and change labels of the GCF outputs are written with it, so a
// long number is never cut.
#include <string>

namespace morvex::gcf {

std::string printf_fixed(double x, int decimals, bool plus);

}  // namespace morvex::gcf
