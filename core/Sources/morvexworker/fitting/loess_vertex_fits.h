#pragma once
// The local fits at the vertices of the k-d tree, and on request the diagonal
// of the interpolated operator with its trace, and the vertex operator (the
// weights of each neighbour's response in a vertex's value and slopes).
#include <cstdint>

namespace morvex::r::loess_core {

inline constexpr int32_t kVleafPendingCapacity = 20;
inline constexpr int32_t kVleafLeafCapacity = 256;

// Observations whose share of the trace one pass over the design serves.
inline constexpr int32_t kLanes = 8;

// Q' (w e_i) of a q x k design factored by dqrdc2 (design and qraux), the
// product dqrsl (job 1000) forms for one observation, for kLanes of them
// side by side: row[b] is the observation's 0-based row, weight[b] its w (0
// for an unused lane). Each lane equals dqrsl's result to the bit. work holds
// q x kLanes values, row after row (all q rows, also when q < k).
void householder_qty_lanes(const double* design, int32_t q, int32_t k, const double* qraux,
                           const int32_t* row, const double* weight, double* work);

// Every leaf whose closed box holds z, lower before upper, into leaves
// (kVleafLeafCapacity entries); returns how many were stored. Overflows
// record 187 (pending) and 185 (leaves) and are dropped.
int32_t vleaf(const double* z, const int32_t* cut_dim, const double* cut_value,
              const int32_t* cell_lo, const int32_t* cell_hi, int32_t* leaves);

void l2tr(const int32_t& n, const int32_t& d, const int32_t& nv, const int32_t& nvmax,
          const int32_t& ncmax, const int32_t& vc, const double* vertex_coords,
          const int32_t* perm, const int32_t* cut_dim, const double* cut_value,
          const int32_t* cell_lo, const int32_t* cell_hi, const int32_t* corners,
          const int32_t& q, const double& span, const double* x, const double* y,
          const double* weights, double& trace, double* diagonal, const int32_t& kernel,
          int32_t& k, int32_t* order, double* dist, double* eta, double* design,
          double* root_weights, const int32_t& od, double* trace_work, double& rcond,
          int32_t& sing, const int32_t& dd, const int32_t& tdeg, const int32_t* cdeg,
          int32_t* op_index, double* op_rows, const bool& op_request, double* vertex_values);

}  // namespace morvex::r::loess_core
