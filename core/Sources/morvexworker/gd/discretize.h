#pragma once
// The discretisation methods that cut a continuous variable into strata, with the
// rules of the published GD package. Where one of its rules would loop for ever
// or stop, the error text says so.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "gd/stratification.h"

namespace morvex {
class Context;
}

namespace morvex::gd {

struct JenksTable;

enum class DiscMethod : int32_t { equal = 0, natural = 1, quantile = 2, geometric = 3, sd = 4 };

std::optional<DiscMethod> parse_disc_method(std::string_view word);
// The parameter word, "?" for a value outside the enumeration.
const char* disc_method_name(DiscMethod method);

// A factor's non-missing values in row order with their extremes, taken once for
// all the candidates of a search; sorted ascending as well when asked.
struct FactorValues {
  std::vector<double> values;
  std::vector<double> sorted;  // empty unless asked for
  double min = 0.0;
  double max = 0.0;
  // Both zeros occur: their order in `sorted` may differ from the one a selection
  // leaves, so quantiles are selected as R selects them.
  bool mixed_zeros = false;
};
FactorValues factor_values(std::span<const double> x, bool sort);

// Breaks of the non-missing values of x for the given number of intervals. The
// table, when given, was built from the same values for at least that many
// intervals; only natural without a table uses the context (cancellation).
std::vector<double> discretize(const FactorValues& f, int32_t intervals, DiscMethod method,
                               const JenksTable* table, Context& context);
std::vector<double> discretize(std::span<const double> x, int32_t intervals, DiscMethod method,
                               const JenksTable* table, Context& context);

// Geometric spacing on the shifted scale x + 1, count breaks from `from` to `to`,
// the two ends exactly those (count >= 2).
std::vector<double> geometric_breaks(double from, double to, double count);

// Right-closed intervals of the distinct breaks, the lowest also closed below.
Stratification stratify(std::span<const double> x, std::span<const double> breaks);

}  // namespace morvex::gd
