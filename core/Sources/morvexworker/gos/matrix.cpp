/*
 * Copies chosen rows into a new column-major matrix, one covariate at a time; an index may repeat.
 */
#include "gos/matrix.h"

namespace morvex::methods::gos {

Matrix Matrix::select_rows(std::span<const int64_t> idx) const {
  Matrix out;
  out.rows = static_cast<int64_t>(idx.size());
  out.cols = cols;
  // A negative column count allocates nothing, and the loop below then does not run.
  out.data.resize(static_cast<size_t>(out.rows) * static_cast<size_t>(cols < 0 ? 0 : cols));
  for (int32_t c = 0; c < cols; ++c) {
    const double* src = data.data() + c * rows;
    double* dst = out.data.data() + c * out.rows;
    for (size_t r = 0; r < idx.size(); ++r) dst[r] = src[idx[r]];
  }
  return out;
}

}  // namespace morvex::methods::gos
