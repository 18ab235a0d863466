#pragma once
// The k-d tree of loess's interpolated surface: the widened bounding box,
// breadth-first splitting at tie-shifted medians until the leaf rule holds,
// and the vertices each cut creates, shared between neighbouring cells.
// ehg131 builds the tree and then fits its vertices. One-based,
// column-major, arguments by reference; the arrays are the workspace's.
#include <cstdint>

namespace morvex::r::loess_core {

// Fills vertices 1..vc with the corners of the data's box widened by 0.5%.
void kd_bounding_box(const int32_t& d, const int32_t& n, const int32_t& vc, const double* x,
                     double* vertex_coords, const int32_t& nvmax);

// Splits cells breadth-first from the root, whose points are perm(first..last).
void kd_split_cells(const int32_t& first, const int32_t& last, const int32_t& d,
                    const int32_t& n, int32_t& nv, int32_t& nc, const int32_t& ncmax,
                    const int32_t& vc, const double* x, int32_t* perm, int32_t* cut_dim,
                    double* cut_value, int32_t* cell_lo, int32_t* cell_hi, int32_t* corners,
                    double* vertex_coords, int32_t* vertex_cell, const int32_t& nvmax,
                    const int32_t& fc, const double& fd, const int32_t& dd);

// The vertices of the cut of cell at t in dimension k (r = 2^(k-1), s =
// 2^(d-k)), and the corner lists of its two children. Beyond nvmax no vertex
// is made: error 180 is recorded and the parent's corners stand in.
void cpvert(const int32_t& cell, int32_t& nv, double* vertex_coords, int32_t* vertex_cell,
            const int32_t& nvmax, const int32_t& d, const int32_t& k, const double& t,
            const int32_t& r, const int32_t& s, const int32_t* parent, int32_t* lower,
            int32_t* upper);

// Builds the tree and fits the vertices (l2tr). fd is a fraction on entry
// and a length on return; trace nonzero asks for the diagonal and returns
// the trace. d above 8 builds nothing (error 101, nc = nv = 0).
void ehg131(const double* x, const double* y, const double* w, double& trace, double* diagonal,
            const int32_t& kernel, int32_t& k, const int32_t& n, const int32_t& d, int32_t& nc,
            const int32_t& ncmax, const int32_t& vc, int32_t& nv, const int32_t& nvmax,
            const int32_t& q, const double& span, int32_t* cut_dim, int32_t* corners,
            int32_t* cell_hi, int32_t* cell_lo, int32_t* perm, int32_t* order,
            double* vertex_coords, int32_t* vertex_cell, double* vertex_values,
            double* cut_value, double* dist, double* eta, double* design, const int32_t& fc,
            double& fd, double* root_weights, double* trace_work, double& rcond, int32_t& sing,
            const int32_t& dd, const int32_t& tdeg, const int32_t* cdeg, int32_t* op_index,
            double* op_rows, const bool& op_request);

}  // namespace morvex::r::loess_core
