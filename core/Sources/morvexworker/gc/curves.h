#pragma once
// How a variable relates to its GC values: quantile bins of the variable with
// the mean GC of each bin and a 95 % t interval of that mean.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace morvex::gc {

// Parallel lists, one entry per non-empty bin in bin order.
struct QuantileBins {
  std::vector<int32_t> bin;  // 1-based interval between distinct breaks; gaps where empty
  std::vector<int32_t> n;    // defined GC values in the bin
  std::vector<double> x;     // mean of all the bin's values
  std::vector<double> gc;    // mean of its defined GC values, NA when n = 0
  std::vector<double> ci_half, lower, upper;  // NA when n < 2

  size_t size() const noexcept { return bin.size(); }
};

QuantileBins quantile_bins(std::span<const double> x, std::span<const double> y);

}  // namespace morvex::gc

namespace morvex::gc {

// R's lm(y ~ x) at new x values, through the pivoted columns as predict.lm does
// for a rank-deficient fit; the errors of the fit escape.
std::vector<double> line_predict(std::span<const double> x, std::span<const double> y,
                                 std::span<const double> new_x);

// The line with its 95 % confidence band, as predict.lm(interval = "confidence").
struct LineBand {
  std::vector<double> fit, lower, upper;
};
LineBand line_band(std::span<const double> x, std::span<const double> y,
                   std::span<const double> new_x);

}  // namespace morvex::gc

namespace morvex {
class Context;
}

namespace morvex::gc {

// The curve over all points on a grid of the variable's range.
struct CurveFit {
  std::vector<double> x, gc;
  std::string method;  // "loess", "lm" or "none"
  bool has_curve = false;
  std::vector<std::string> warnings;  // the fit's, then the prediction's
};

// The curve through the bins' means with its 95 % band.
struct BinCurve {
  std::vector<double> x, gc, lower, upper;
  std::string method = "none";
  bool has_curve = false;
  bool has_band = false;
  std::vector<std::string> warnings;
};

CurveFit fit_curve(std::span<const double> x, std::span<const double> y, bool exact_trace,
                   int grid_points, Context& ctx);
BinCurve fit_bin_curve(const QuantileBins& bins, int grid_points, Context& ctx);

}  // namespace morvex::gc
