#include "app/tool_panel.h"

#include "toolkit/num.h"
#include "toolkit/value_checks.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <system_error>

namespace kestrow::app {

std::string ToolPanel::num(double x) {
  // A negative zero is 0, as the form's checks say it.
  if (std::isfinite(x) && x == std::trunc(x) && std::fabs(x) < 1e15) return std::to_string(static_cast<std::int64_t>(x));
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, r.ptr);
}

std::optional<double> ToolPanel::decimal(std::string_view text) {
  const std::optional<double> value = toolkit::Num::literal(text);
  if (!value || toolkit::unheldLiteral(text)) return std::nullopt;
  // "-0" is 0: the box shows it and the checks say it so.
  return *value == 0 ? 0.0 : *value;
}

}  // namespace kestrow::app
