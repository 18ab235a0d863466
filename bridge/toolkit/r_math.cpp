#include "toolkit/r_math.h"

#include <cmath>
#include <limits>

namespace kestrow::toolkit {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace

double RMath::log(double x) {
  if (x > 0) return std::log(x);
  if (x == 0) return -kInf;
  return kNaN + x;
}

double RMath::log(double x, double base) {
  if (base == 10 || base == 2) {
    if (x > 0) return base == 10 ? std::log10(x) : std::log2(x);
    if (x == 0) return -kInf;
    return kNaN + x;
  }
  return log(x) / log(base);
}

double RMath::pow(double x, double y) {
  if (y == 2) return x * x;
  if (x == 1 || y == 0) return 1;
  if (x == 0) {
    if (y > 0) return 0;
    if (y < 0) return kInf;
    return y;
  }
  // Small cubes and fourth powers by plain multiplication, as R does; they
  // can differ from the library's pow in the last bit.
  if (std::fabs(x) <= 11) {
    if (y == 4) return x * x * x * x;
    if (y == 3) return x * x * x;
  }
  if (std::isfinite(x) && std::isfinite(y)) return std::pow(x, y);
  if (std::isnan(x) || std::isnan(y)) return x + y;
  if (!std::isfinite(x)) {
    if (x > 0) return y < 0 ? 0 : kInf;
    if (std::isfinite(y) && y == std::floor(y)) {
      if (y < 0) return 0;
      return std::fmod(y, 2) != 0 ? x : -x;
    }
  }
  if (!std::isfinite(y)) {
    if (x >= 0) {
      if (y > 0) return x >= 1 ? kInf : 0;
      return x < 1 ? kInf : 0;
    }
  }
  return kNaN;
}

double RMath::powDi(double x, std::int64_t n) {
  if (std::isnan(x)) return x;
  if (n == 0) return 1;
  if (!std::isfinite(x)) return pow(x, static_cast<double>(n));
  const bool negative = n < 0;
  // The magnitude as unsigned, so that the smallest n has one too.
  std::uint64_t m = negative ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  double result = 1;
  for (;;) {
    if (m & 1) result *= x;
    m >>= 1;
    if (m == 0) break;
    x *= x;
  }
  return negative ? 1 / result : result;
}

double RMath::round(double x, double digits) {
  if (std::isnan(x) || std::isnan(digits)) return x + digits;
  if (!std::isfinite(x) || x == 0) return x;
  if (digits > 323) return x;
  if (digits < -308) return 0;
  if (digits == 0) return std::nearbyint(x);
  const auto dig = static_cast<std::int64_t>(std::floor(digits + 0.5));
  const double sgn = x < 0 ? -1.0 : 1.0;
  x = std::fabs(x);
  // Past the digits a double carries, the value is its own rounding.
  if (static_cast<double>(dig) + (std::ilogb(x) + 0.5) * 0.301029995663981195 > 15) return sgn * x;
  double t, lower, upper;
  if (dig <= 308) {
    const double p = powDi(10, dig);
    t = p * x;
    lower = std::floor(t) / p;
    upper = std::ceil(t) / p;
  } else {
    // 10^dig itself would overflow: scale in two steps, with 10^308 by
    // repeated squaring (1.0000000000000006e308, not the nearest double).
    const double p = powDi(10, dig - 308);
    const double q = powDi(10, 308);
    t = (q * x) * p;
    lower = std::floor(t) / q / p;
    upper = std::ceil(t) / q / p;
  }
  const double du = upper - x;
  const double dd = x - lower;
  if (du < dd || (du == dd && std::fmod(std::floor(t), 2) != 0)) return sgn * upper;
  return sgn * lower;
}

}  // namespace kestrow::toolkit
