#pragma once
// The covariate matrix of the GOS kernel: samples or locations by covariates,
// column-major, so that one covariate of every row is one contiguous run.
#include <cstdint>
#include <span>
#include <vector>

namespace morvex::methods::gos {

struct Matrix {
  int64_t rows = 0;
  int32_t cols = 0;
  std::vector<double> data;  // row r of column c at c * rows + r

  double at(int64_t r, int32_t c) const { return data[static_cast<size_t>(c * rows + r)]; }
  std::span<const double> column(int32_t c) const {
    return std::span<const double>(data).subspan(static_cast<size_t>(c * rows),
                                                 static_cast<size_t>(rows));
  }

  // Rows in the order given; the indices are trusted to be rows of this matrix.
  Matrix select_rows(std::span<const int64_t> idx) const;
};

}  // namespace morvex::methods::gos
