#include <charconv>

#include "core/error.h"
#include "fitting/variogram_detail.h"

namespace morvex::methods::lisp::vario {

void raise_automap_failure(const std::string& en, const std::string& zh) {
  throw_error(MORVEX_E_INVALID_INPUT,
              "The automatic variogram fit (automap, exponential model) failed: " + en +
                  " The response may carry no spatial structure.",
              "自动变异函数拟合(automap,指数模型)失败:" + zh + "因变量可能没有空间结构。");
}

std::string format_g6(double x) {
  char buf[32];
  // to_chars with a precision in general format prints as printf "%.6g" in the C locale.
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 6);
  return std::string(buf, r.ptr);
}

}  // namespace morvex::methods::lisp::vario
