#include "app/tool_panel.h"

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
  std::size_t i = 0;
  const std::size_t n = text.size();
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i;
    return i - from;
  };
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  const std::size_t mantissaStart = i;
  std::size_t count = digits();
  if (i < n && text[i] == '.') {
    ++i;
    count += digits();
  }
  if (count == 0) return std::nullopt;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() == 0) return std::nullopt;
  }
  if (i != n) return std::nullopt;
  // from_chars takes no plus sign; the rest of the literal is its own syntax.
  const char* first = text.data() + mantissaStart;
  const bool negative = mantissaStart > 0 && text[0] == '-';
  double value = 0;
  auto r = std::from_chars(first, text.data() + n, value, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr != text.data() + n || !std::isfinite(value)) return std::nullopt;
  return negative ? -value : value;
}

}  // namespace kestrow::app
