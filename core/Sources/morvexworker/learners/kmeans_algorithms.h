#pragma once
// The three k-means algorithms of R's kmeans(): Hartigan-Wong (AS 136) with its
// optimal-transfer and quick-transfer stages, Lloyd, and MacQueen. Matrices are
// column-major (point i's coordinate j at i + m j; centre l's at l + k j) and
// cluster numbers 1-based. They hold no state outside their arguments.
#include <cstdint>

namespace morvex::r {

using KmeansCancelCallback = int32_t (*)(void* data);

// fault: 0 normal, 1 empty cluster, 2 iteration limit, 3 k <= 1 or k >= m,
// 4 quick-transfer step limit (transferred[0] on entry), 99 cancelled.
void kmeans_hartigan_wong(const double* a, int32_t m, int32_t p, double* centres, int32_t k, int32_t* closest,
                          int32_t* second, int32_t* sizes, double* leave_factor, double* join_factor,
                          int32_t* updated_at, double* own_cost, int32_t* transferred, int32_t* live_until,
                          int32_t& iterations, double* cluster_ss, int32_t& fault, KmeansCancelCallback cancel,
                          void* cancel_data);

// iterations: in the limit, out the iterations used (limit + 1 without convergence).
void kmeans_lloyd(const double* x, int32_t& m, int32_t& p, double* centres, int32_t& k, int32_t* cluster,
                  int32_t& iterations, int32_t* sizes, double* cluster_ss);
void kmeans_macqueen(const double* x, int32_t& m, int32_t& p, double* centres, int32_t& k, int32_t* cluster,
                     int32_t& iterations, int32_t* sizes, double* cluster_ss);

}  // namespace morvex::r
