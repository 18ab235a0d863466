#pragma once
// Numbers printed into LISP's messages and chart texts, independent of the
// host's locale.
#include <string>

namespace morvex::methods::lisp {

// printf "%.<decimals>f" in the C locale.
std::string fixed_text(double x, int decimals);

}  // namespace morvex::methods::lisp
