#pragma once
// R's Cdqrls, lm.fit and lsfit for one response, and the matrix-vector product
// of fitted values. Matrices are column-major spans of n * p doubles.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace morvex::r {

struct QrResult {
  int32_t n = 0;
  int32_t p = 0;
  std::vector<double> qr;            // decomposed matrix, columns in pivoted order
  std::vector<double> coefficients;  // pivoted order, 0 after the rank
  std::vector<double> residuals;
  std::vector<double> effects;       // Q'y
  int32_t rank = 0;
  std::vector<int32_t> pivot;        // input column (from 1) in each place
  std::vector<double> qraux;
  double tol = 1e-7;
  bool pivoted = false;
};

struct LmFit {
  std::vector<double> coefficients;  // input column order, NA for aliased columns
  std::vector<double> residuals;
  std::vector<double> fitted_values;
  std::vector<double> effects;
  int32_t rank = 0;
  int32_t df_residual = 0;
  QrResult qr;
};

// A note for the caller to report; lsfit itself never logs.
struct Note {
  std::string en;
  std::string zh;
};

struct LsfitResult {
  std::vector<double> coefficients;  // as the decomposition returns them
  std::vector<double> residuals;     // one per input row, NA for deleted rows
  std::vector<double> wt;            // empty without weights
  bool intercept = false;
  QrResult qr;
  std::vector<Note> messages;
};

QrResult Cdqrls(std::span<const double> x, int32_t n, int32_t p, std::span<const double> y,
                double tol);
LmFit lm_fit(std::span<const double> x, int32_t n, int32_t p, std::span<const double> y,
             double tol);
// wt empty for an unweighted fit.
LsfitResult lsfit(std::span<const double> x, int32_t n, int32_t p, std::span<const double> y,
                  std::span<const double> wt, bool intercept, double tol);
std::vector<double> mat_vec(std::span<const double> x, int32_t n, int32_t p,
                            std::span<const double> b);

}  // namespace morvex::r
