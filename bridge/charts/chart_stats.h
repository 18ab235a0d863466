#pragma once
// The numeric summaries charts draw, in R's manner: pretty breakpoints,
// histogram bins, the five-number summary and box statistics, and the
// least-squares line. Pure functions; where they depart from R it is on purpose.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kestrow::charts {

// How an evenly spaced sequence treats a span that overflows to infinity.
enum class SpanOverflow {
  divideEach,  // the step is to / (count - 1) - from / (count - 1)
  quarter,     // the sequence of from / 4 to to / 4, each value times 4 (R's seq())
};

// Ascending with NaN last: operator< alone is no ordering once a NaN is in the list.
void sortAscending(std::vector<double>& values);

// R's seq(from, to, length.out = count): exact ends, value i = i * step + from.
std::vector<double> evenlySpaced(double from, double to, std::int64_t count, SpanOverflow overflow);

struct ChartStats {
  struct Histogram {
    std::vector<double> breaks;
    std::vector<std::int64_t> counts;
    std::vector<double> density;
    friend bool operator==(const Histogram&, const Histogram&) = default;
  };
  struct BoxStats {
    std::vector<double> stats;  // lower whisker, lower hinge, median, upper hinge, upper whisker
    std::vector<double> outliers;
    std::int64_t n = 0;
    friend bool operator==(const BoxStats&, const BoxStats&) = default;
  };
  struct LineFit {
    double intercept;
    double slope;
    double r2;
    std::int64_t n;
    friend bool operator==(const LineFit&, const LineFit&) = default;
  };

  // Empty for a non-finite end, and where the interval count would overflow.
  static std::vector<double> pretty(double lo, double up, std::int64_t n, std::optional<std::int64_t> minN = std::nullopt);
  static std::vector<double> pretty(std::span<const double> values, std::int64_t n,
                                    std::optional<std::int64_t> minN = std::nullopt);
  // Values outside given breaks are dropped, breaks are sorted but not
  // required to increase strictly, and densities divide by the values counted.
  static Histogram histogram(std::span<const double> values, const std::optional<std::vector<double>>& breaks,
                             std::optional<std::int64_t> bins, bool right);
  static std::vector<double> fivenum(std::span<const double> values);
  // coef <= 0: no outliers, whiskers at the extremes (R's answer for 0).
  static BoxStats boxplot(std::span<const double> values, double coef);
  static double rSquared(std::span<const double> observed, std::span<const double> predicted);
  static std::optional<LineFit> lm(std::span<const double> x, std::span<const double> y);
  static std::vector<double> seqLength(double from, double to, std::int64_t count) {
    return evenlySpaced(from, to, count, SpanOverflow::divideEach);
  }
};

}  // namespace kestrow::charts
