#pragma once
// The direct loess surface (a local fit at every requested point) with, on
// request, the diagonal or the rows of the operator L; and the rows of L of
// an interpolated fit, built from the vertex operator the vertex fits keep.
#include <cstdint>

namespace morvex::r::loess_core {

// ihat 0: L untouched; 1: L (n) gets the diagonal (z must be the data);
// 2: L (m x n) gets the rows.
void lowesf(const double* x, const double* y, const double* weights, int32_t* iv, double* dv,
            const int32_t& m, const double* z, double* L, const int32_t& ihat, double* s);

// z is ldz x d with m points; od = 0, so s gets one value per point.
void ehg136(const double* z, const int32_t& ldz, const int32_t& m, const int32_t& n,
            const int32_t& d, const int32_t& q, const double& span, const double* x,
            int32_t* order, const double* y, const double* weights, const int32_t& kernel,
            int32_t& k, double* dist, double* eta, double* design, const int32_t& od, double* L,
            const int32_t& ihat, double* w, double& rcond, int32_t& sing, const int32_t& dd,
            const int32_t& tdeg, const int32_t* cdeg, double* s);

// L (m x n): the interpolated operator's rows at z. Without the operator
// arrays (setLf off) it records error 175 and touches nothing.
void lowesl(int32_t* iv, double* dv, const int32_t& m, const double* z, double* L);

void loess_vertex_operator(const int32_t& m, const double* z, double* L, const int32_t& d,
                           const int32_t& n, const int32_t& q, const int32_t& nv,
                           const int32_t& ncmax, const int32_t& vc, const int32_t* cut_dim,
                           const double* cut_value, const int32_t* cell_lo,
                           const int32_t* cell_hi, const int32_t* corners,
                           const double* vertex_coords, const int32_t& nvmax, double* value_work,
                           const double* op_rows, int32_t* op_index);

}  // namespace morvex::r::loess_core
