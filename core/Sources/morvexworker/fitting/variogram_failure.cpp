#include <charconv>

#include "core/error.h"
#include "fitting/variogram.h"
#include "fitting/variogram_detail.h"

namespace morvex::methods::lisp::vario {

namespace {

// A reason said within a sentence: without its closing full stop.
std::string without_stop(std::string text, const std::string& stop) {
  if (text.size() >= stop.size() && text.compare(text.size() - stop.size(), stop.size(), stop) == 0) {
    text.resize(text.size() - stop.size());
  }
  return text;
}

}  // namespace

void raise_automap_failure(const std::string& en, const std::string& zh) {
  raise_automap_failure(en, zh, without_stop(en, "."), without_stop(zh, "。"));
}

void raise_automap_failure(const std::string& en, const std::string& zh, const std::string& reason_en,
                           const std::string& reason_zh) {
  throw FitFailure("The automatic variogram fit (automap, exponential model) failed: " + en +
                       " The response may carry no spatial structure.",
                   "自动变异函数拟合（automap，指数模型）失败：" + zh + "因变量可能没有空间结构。", reason_en, reason_zh);
}

std::string format_g6(double x) {
  char buf[32];
  // to_chars with a precision in general format prints as printf "%.6g" in the C locale.
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 6);
  return std::string(buf, r.ptr);
}

}  // namespace morvex::methods::lisp::vario
