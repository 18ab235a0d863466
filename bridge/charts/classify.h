#pragma once
// Class breaks for graduated map colours: equal intervals, natural breaks,
// quantiles and standard deviations, the assignment of values to classes and
// their labels. R's conventions where R has one (quantile type 7, seq(), mean()).

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "charts/chart_json.h"
#include "toolkit/cancellation.h"
#include "toolkit/localized_text.h"

namespace kestrow::charts {

struct Classify {
  enum class Method { equal, natural, quantile, sd };

  struct Cut {
    std::vector<double> breaks;
    std::vector<std::optional<std::int64_t>> codes;
    std::vector<std::string> labels;
    friend bool operator==(const Cut&, const Cut&) = default;
  };

  class Failure : public toolkit::BilingualError {
   public:
    using BilingualError::BilingualError;
    friend bool operator==(const Failure& a, const Failure& b) { return a.message() == b.message(); }
  };

  // Answers true to stop; a stop throws toolkit::CancellationError.
  using Cancelled = std::function<bool()>;

  // Style documents carry the class count: above this it is refused before
  // anything is allocated.
  static constexpr std::int64_t maxClasses = 100'000;
  // The quantile refinement tries ever longer probability lists; past this
  // length it gives up with a failure of its own: the values are distinct
  // enough, but too unevenly spread for that many quantile classes.
  static constexpr std::int64_t maxQuantileProbabilities = 10'000;

  static std::vector<double> breaks(std::span<const double> values, std::int64_t classes, Method method,
                                    const Cancelled& cancelled = {});
  // The share of the work of natural breaks over `values` values done when
  // its callback is asked for the `asked`-th time (once per 16 rows; row l
  // costs l steps), from 0 to 1.
  static double naturalBreaksDone(std::int64_t asked, std::size_t values);
  static Cut cut(std::span<const double> values, std::span<const double> breaks);

  static const Failure& backtrack();
  static std::vector<double> jenks(std::span<const double> values, std::int64_t breakCount, const Cancelled& cancelled);
  static std::vector<double> quantileBreaks(std::span<const double> values, std::int64_t classes,
                                            const Cancelled& cancelled = {});
  static std::vector<double> sdBreaks(std::span<const double> values, std::int64_t classes);
  static std::vector<double> quantile7(std::span<const double> values, std::span<const double> probabilities);
  static std::vector<double> seqLengthOut(double from, double to, std::int64_t count);
  static double mean(std::span<const double> values);
  static double sd(std::span<const double> values);
  // First occurrences, equal as doubles (0 and -0 are one value; every NaN stays).
  static std::vector<double> unique(std::span<const double> values);
  static std::vector<std::string> labels(std::span<const double> breaks);
};

template <>
struct EnumTexts<Classify::Method> {
  static constexpr std::string_view name = "Method";
  static constexpr std::array<std::string_view, 4> texts = {"equal", "natural", "quantile", "sd"};
};

}  // namespace kestrow::charts
