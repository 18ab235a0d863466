#include "app/tool_panel.h"

#include "toolkit/num.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <system_error>

namespace kestrow::app {

std::string ToolPanel::num(double x) {
  if (std::isfinite(x) && x == std::trunc(x) && std::fabs(x) < 1e15) {
    // A negative zero keeps its sign so that the text reads back as the
    // very same double.
    if (x == 0 && std::signbit(x)) return "-0";
    return std::to_string(static_cast<std::int64_t>(x));
  }
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, r.ptr);
}

std::optional<double> ToolPanel::decimal(std::string_view text) {
  const std::optional<double> value = toolkit::Num::literal(text);
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

}  // namespace kestrow::app
