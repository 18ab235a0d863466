#pragma once
// The risk detector (Welch t tests between the strata of one factor) and the two
// ecological detectors (does one factor explain the response significantly
// better than another), by the rules of the GD and gdverse packages side by side.
#include <cstdint>
#include <span>
#include <vector>

namespace morvex::gd {

struct WelchTest {
  bool ok = false;
  double t = 0.0;
  double df = 0.0;
  double p = 0.0;
};

struct RiskPair {
  int32_t first = 0;
  int32_t second = 0;
  double t = 0.0;
  double df = 0.0;
  double p = 0.0;
  uint8_t significant = 0;  // 1 p < 0.05, 0 not, 255 p NaN or NA
  bool untested = false;
};

struct EcoTest {
  double F = 0.0;
  double p = 0.0;
  uint8_t significant = 255;
};

// R's t.test(x1, x2) with unequal variances, missing values dropped.
WelchTest welch_t_test(std::span<const double> x1, std::span<const double> x2);
std::vector<RiskPair> risk_detector(std::span<const double> y, std::span<const int32_t> codes,
                                    int32_t n_strata);
// A pair as tables and charts show it: one that could not be tested (a
// stratum of one row, constant strata) has no t, df or p and no verdict,
// rather than the detector's t 0 and p 1, which read as "no difference".
RiskPair as_reported(const RiskPair& pair);
// R's mean of each stratum 1 .. n_strata; NA for an empty one.
std::vector<double> stratum_means(std::span<const double> y, std::span<const int32_t> codes,
                                  int32_t n_strata);
// q as the gdverse ecological detector computes it.
double ecological_q(std::span<const double> y, std::span<const int32_t> codes, int32_t n_strata);
// 1 significant, 0 not, 255 undecided.
uint8_t ecological_gd(double q1, double q2, int64_t n);
// The ratio the GD rule weighs, the larger way round: max(q2/q1, q1/q2); NaN
// when both q are 0 or either is NaN.
double ecological_gd_ratio(double q1, double q2);
EcoTest ecological_gdverse(double q1, double q2, int64_t n, double level);

}  // namespace morvex::gd
