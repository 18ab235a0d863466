#pragma once
// R-compatible loess: the fit (loess() with loess.control()) over one to four
// predictors, with R's checks and statistics, driving the loess core.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace morvex {
class Context;
}

namespace morvex::r {

enum class LoessFamily : int32_t { gaussian = 0, symmetric = 1 };
enum class LoessSurface : int32_t { interpolate = 0, direct = 1 };
enum class LoessStatistics : int32_t { approximate = 0, exact = 1, none = 2 };
enum class LoessTraceHat : int32_t { exact = 0, approximate = 1 };

struct LoessOptions {
  double span = 0.75;
  int32_t degree = 2;
  LoessFamily family = LoessFamily::gaussian;
  bool normalize = true;
  std::vector<bool> parametric;
  std::vector<bool> drop_square;
  LoessSurface surface = LoessSurface::interpolate;
  LoessStatistics statistics = LoessStatistics::approximate;
  LoessTraceHat trace_hat = LoessTraceHat::exact;
  double cell = 0.2;
  int32_t iterations = 4;
};

struct LoessFit {
  int32_t n = 0;
  int32_t d = 0;
  std::vector<double> x;  // as passed: N x D, column-major
  std::vector<double> y;
  std::vector<double> weights;
  std::vector<double> fitted;
  std::vector<double> residuals;
  std::vector<double> robust;
  double enp = 0.0;
  double s = 0.0;
  double one_delta = 0.0;
  double two_delta = 0.0;
  double trace_hat = 0.0;
  std::vector<double> divisor;
  LoessOptions options;
  int32_t iterations = 1;
  std::vector<int32_t> kd_params;
  std::vector<int32_t> kd_cut_dims;
  std::vector<double> kd_cut_values;
  std::vector<double> kd_box;
  std::vector<double> kd_vertex_values;
  std::vector<std::string> warnings;
};

struct LoessPrediction {
  std::vector<double> fit;     // NA where no prediction
  std::vector<double> se_fit;  // NA where no prediction
  double residual_scale = 0.0;
  double df = 0.0;
};

// Fits y on the d predictors in x (column-major). weights may be empty.
LoessFit loess(std::span<const double> x, int32_t d, std::span<const double> y,
               std::span<const double> weights, const LoessOptions& options, Context* context);

// The fit at new points (M x d, column-major), R's NA where a coordinate is
// missing or, for an interpolated fit, outside the range of the fitted data.
// warnings, when given, receives the core's warnings of the prediction.
std::vector<double> predict_loess(const LoessFit& fit, std::span<const double> new_data,
                                  std::vector<std::string>* warnings, Context* context);

// The same with standard errors (interpolated fits only), the residual scale
// and the degrees of freedom; the standard-error step's warnings are appended.
LoessPrediction predict_loess_se(const LoessFit& fit, std::span<const double> new_data,
                                 std::vector<std::string>* warnings, Context* context);

// The Chinese text of a warning the loess core recorded (a text of
// LoessFit::warnings or of a prediction's warnings), its numbers kept as they
// were printed. A text the core does not record comes back unchanged.
std::string loess_warning_chinese(const std::string& warning);

}  // namespace morvex::r
