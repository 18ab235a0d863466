#pragma once
// The loess surface between the vertices of the k-d tree: cubic Hermite
// interpolation across the leaf that holds a point, folded one dimension at a
// time, and for two predictors a blend along the leaf's edges that borrows the
// nearer vertices of smaller neighbouring leaves so that the surface joins
// smoothly. One-based, column-major, arguments by reference; nothing allocates.
#include <cstdint>

namespace morvex::r::loess_core {

// Cells kept on the descent path; the tree stays far shallower through the
// drivers. Deeper descents record error 181 at every further level.
inline constexpr int32_t kEvalPathCapacity = 20;

// Surface value at z (d doubles). values is laid out like the vertex values:
// (d + 1) x nvmax, row 0 the value, rows 1..d the slopes.
double eval(const double* z, const int32_t& d, const int32_t& ncmax, const int32_t& vc,
            const int32_t* cut_dim, const double* cut_value, const int32_t* cell_lo,
            const int32_t* cell_hi, const int32_t* corners, const double* vertex_coords,
            const int32_t& nvmax, const double* values);

// result(i) = eval(row i of z), z m x d; cancellation is checked before every
// 4,096th point.
void eval_many(const int32_t& m, const double* z, double* result, const int32_t& d,
               const int32_t& ncmax, const int32_t& vc, const int32_t* cut_dim,
               const double* cut_value, const int32_t* cell_lo, const int32_t* cell_hi,
               const int32_t* corners, const double* vertex_coords, const int32_t& nvmax,
               const double* values);

}  // namespace morvex::r::loess_core
