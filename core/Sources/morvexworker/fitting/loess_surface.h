#pragma once
// The interpolated loess surface on the workspace: built once over the data
// (lowesb), evaluated at any points (lowese), and rebuilt from the compact
// form a fit stores (loess_rebuild_cells), so that a stored fit can be
// evaluated without its data.
#include <cstdint>

namespace morvex::r::loess_core {

// infl != 0 asks for the operator diagonal, written into diagonal.
void lowesb(const double* x, const double* y, const double* weights, double* diagonal,
            const int32_t& infl, int32_t* iv, double* dv);

// s(i) = the surface at row i of z (m x d).
void lowese(int32_t* iv, double* dv, const int32_t& m, const double* z, double* s);

// Recreates the corners, children and vertices of nc stored cells from the
// cut dimensions and values and the two outer corners (vertices 1 and vc).
void loess_rebuild_cells(const int32_t& d, const int32_t& vc, const int32_t& nc,
                         const int32_t& ncmax, const int32_t& nv, const int32_t& nvmax,
                         double* vertex_coords, const int32_t* cut_dim, const double* cut_value,
                         int32_t* corners, int32_t* cell_hi, int32_t* cell_lo);

}  // namespace morvex::r::loess_core
