/*
 * Builds the tree of cells on which the loess surface is interpolated, then starts the fits at its
 * vertices. ehg131 drives the steps: kd_bounding_box places the root's corners, kd_split_cells
 * cuts cells near the median, cpvert supplies the corners each cut creates, and l2tr receives the
 * finished tree. Cells, vertices and observations are numbered from 1, and nv and nc grow as the
 * cuts are made. Cells refer to corners by vertex number, so neighbours can share a vertex.
 */
#include "fitting/loess_kd_tree.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "fitting/loess_core_state.h"
#include "fitting/loess_messages.h"
#include "fitting/loess_select.h"
#include "fitting/loess_vertex_fits.h"
#include "stats/blas.h"

namespace morvex::r::loess_core {
namespace {

constexpr int32_t kMaxD = 8;

}  // namespace

void kd_bounding_box(const int32_t& d, const int32_t& n, const int32_t& vc, const double* x,
                     double* vertex_coords, const int32_t& nvmax) {
  const auto V = [&](int32_t v, int32_t k) -> double& {
    return vertex_coords[static_cast<int64_t>(v - 1) + static_cast<int64_t>(k - 1) * nvmax];
  };
  for (int32_t k = 1; k <= d; ++k) {
    double lo = DBL_MAX;
    double hi = -DBL_MAX;
    const double* col = x + static_cast<int64_t>(k - 1) * n;
    for (int32_t i = 0; i < n; ++i) {
      if (col[i] < lo) lo = col[i];
      if (hi < col[i]) hi = col[i];
    }
    // Gives a column without spread a box of non-zero width, which matters because eval divides by
    // the width. A column that is 5 throughout gets a floor of about 5e-10; the 1e-30 covers a
    // column of zeros.
    const double floor = std::fma(1e-10, std::max(std::fabs(lo), std::fabs(hi)), 1e-30);
    // Half a percent on each side keeps the data strictly inside the box: values from 4 to 25 give
    // a margin of 0.105 and a box from 3.895 to 25.105.
    const double margin = 0.005 * std::max(hi - lo, floor);
    V(1, k) = lo - margin;
    V(vc, k) = hi + margin;
  }
  for (int32_t i = 2; i <= vc - 1; ++i) {
    // The bits of i - 1 choose the side in each dimension, which is the corner numbering that eval
    // and cpvert rely on. Corner 2 has the upper side in dimension 1 and the lower side in all
    // others.
    for (int32_t k = 1; k <= d; ++k) V(i, k) = ((i - 1) >> (k - 1)) & 1 ? V(vc, k) : V(1, k);
  }
}

// Cuts a cell at t in dimension k and fills in the corners of both halves. The corner list is read
// as an r x 2 x s block whose middle index is the side in dimension k, so each pair (i, j) is one
// edge crossed by the cut and needs one vertex on it.
void cpvert(const int32_t& cell, int32_t& nv, double* vertex_coords, int32_t* vertex_cell,
            const int32_t& nvmax, const int32_t& d, const int32_t& k, const double& t,
            const int32_t& r, const int32_t& s, const int32_t* parent, int32_t* lower,
            int32_t* upper) {
  const auto V = [&](int32_t v, int32_t m) -> double& {
    return vertex_coords[static_cast<int64_t>(v - 1) + static_cast<int64_t>(m - 1) * nvmax];
  };
  // With d = 2 and k = 2, r is 2 and s is 1: at(1, 0, 1) is 0 and at(1, 1, 1) is 2, which are
  // corners 1 and 3, the two ends of an edge in dimension 2.
  const auto at = [&](int32_t i, int32_t b, int32_t j) { return i + r * b + 2 * r * (j - 1) - 1; };
  const int32_t nv0 = nv;
  int32_t used = nv;
  bool overflow = false;
  double row[kMaxD];
  const int32_t dims = std::min(d, kMaxD);
  for (int32_t i = 1; i <= r; ++i) {
    for (int32_t j = 1; j <= s; ++j) {
      const int32_t from = parent[at(i, 0, j)];
      for (int32_t m = 1; m <= dims; ++m) row[m - 1] = V(from, m);
      row[k - 1] = t;
      int32_t found = 0;
      // Reuses a vertex that an earlier cut put at the same place, so adjoining cells share its
      // fit. Vertices added by this cut need no search: they come from different edges and differ
      // in another coordinate.
      for (int32_t v = 1; v <= nv0 && found == 0; ++v) {
        int32_t m = 1;
        while (m <= dims && V(v, m) == row[m - 1]) ++m;
        if (m > dims) found = v;
      }
      if (found == 0) {
        if (used + 1 > nvmax) {
          // No row is left: the parent's corner stands in, so the children
          // stay within the tree's vertices.
          overflow = true;
          found = from;
        } else {
          found = ++used;
          for (int32_t m = 1; m <= dims; ++m) V(found, m) = row[m - 1];
          // A negative first entry switches off the record of which cell created a vertex. ehg131
          // sets that entry to 0, so there the record is kept.
          if (vertex_cell[0] >= 0) vertex_cell[found - 1] = cell;
        }
      }
      // The new vertices form the upper face of the lower child and the lower face of the upper
      // child; the outer faces come from the parent.
      lower[at(i, 0, j)] = parent[at(i, 0, j)];
      lower[at(i, 1, j)] = found;
      upper[at(i, 0, j)] = found;
      upper[at(i, 1, j)] = parent[at(i, 1, j)];
    }
  }
  nv = used;
  if (overflow) loess_record_error(180);
}

void kd_split_cells(const int32_t& first, const int32_t& last, const int32_t& d,
                    const int32_t& n, int32_t& nv, int32_t& nc, const int32_t& ncmax,
                    const int32_t& vc, const double* x, int32_t* perm, int32_t* cut_dim,
                    double* cut_value, int32_t* cell_lo, int32_t* cell_hi, int32_t* corners,
                    double* vertex_coords, int32_t* vertex_cell, const int32_t& nvmax,
                    const int32_t& fc, const double& fd, const int32_t& dd) {
  const auto V = [&](int32_t v, int32_t m) {
    return vertex_coords[static_cast<int64_t>(v - 1) + static_cast<int64_t>(m - 1) * nvmax];
  };
  const auto C = [&](int32_t i, int32_t j) -> int32_t& {
    return corners[static_cast<int64_t>(i - 1) + static_cast<int64_t>(j - 1) * vc];
  };
  const auto X = [&](int32_t i, int32_t m) {
    return x[static_cast<int64_t>(i - 1) + static_cast<int64_t>(m - 1) * n];
  };
  const int32_t dims = std::min(dd, kMaxD);
  cell_lo[0] = first;
  cell_hi[0] = last;
  // nc grows inside the loop, so the cell list doubles as a queue: children are appended at the
  // end and visited later by the same loop.
  for (int32_t p = 1; p <= nc; ++p) {
    const int32_t l = cell_lo[p - 1];
    const int32_t u = cell_hi[p - 1];
    double diag2 = 0.0;
    for (int32_t m = 1; m <= dims; ++m) {
      const double side = V(C(vc, p), m) - V(C(1, p), m);
      diag2 = std::fma(side, side, diag2);
    }
    const double diam = std::sqrt(diag2);
    // A cell stays whole if it holds few enough points, is small enough, or lacks room for two
    // more cells or for the vc / 2 vertices a cut may add. With vc = 4 and nvmax = 10, a cell can
    // still be cut at nv = 8 but not at nv = 9.
    bool leaf = u - l + 1 <= fc || diam <= fd || ncmax < nc + 2 ||
                static_cast<double>(nvmax) < static_cast<double>(nv) + static_cast<double>(vc) / 2.0;
    int32_t k = 0;
    int32_t m = 0;
    double t = 0.0;
    if (!leaf) {
      loess_core_check_cancel();
      double spread[kMaxD];
      for (int32_t dim = 1; dim <= dims; ++dim) {
        double alpha = DBL_MAX;
        double beta = -DBL_MAX;
        for (int32_t i = l; i <= u; ++i) {
          const double v = X(perm[i - 1], dim);
          if (v < alpha) alpha = v;
          if (beta < v) beta = v;
        }
        spread[dim - 1] = beta - alpha;
      }
      // The cut goes across the dimension in which the cell's own observations spread most, not
      // the one in which its box is longest.
      k = idamax(dims, spread, 1);
      const double* key = x + static_cast<int64_t>(k - 1) * n;
      m = (l + u) / 2;
      partial_select(l, u, m, 1, key, perm);
      // Ties at the median go to one side: the cut moves to the nearest
      // position whose neighbours differ, above before below.
      int32_t offset = 0;
      // While the values on both sides of the cut are equal, offset runs through 0, 1, -1, 2, -2
      // and so on, so that equal observations are not divided between the children.
      while (m + offset < u && m + offset >= l) {
        int32_t lower, check, upper;
        if (offset < 0) {
          lower = l;
          check = m + offset;
          upper = check;
        } else {
          // Positions above those already selected are not in order yet, so the next smallest
          // value is brought to m + offset + 1 before the comparison.
          lower = m + offset + 1;
          check = lower;
          upper = u;
        }
        partial_select(lower, upper, check, 1, key, perm);
        if (key[perm[m + offset - 1] - 1] == key[perm[m + offset] - 1]) {
          offset = -offset;
          if (offset >= 0) ++offset;
        } else {
          m = m + offset;
          break;
        }
      }
      // t is the value at the last position of the lower child, which agrees with eval sending a
      // point equal to the cut to the low side.
      t = X(perm[m - 1], k);
      // A cut on the cell's own face would create a child of zero width, so the cell becomes a
      // leaf instead.
      if (V(C(1, p), k) == t || V(C(vc, p), k) == t) leaf = true;
    }
    if (leaf) {
      cut_dim[p - 1] = 0;
      continue;
    }
    cut_dim[p - 1] = k;
    cut_value[p - 1] = t;
    cell_lo[nc] = l;
    cell_hi[nc] = m;
    cell_lo[nc + 1] = m + 1;
    cell_hi[nc + 1] = u;
    // The same two arrays change meaning here: for a leaf they hold its range in perm, for a cut
    // cell the numbers of its children. l and u were read beforehand, so the range can be
    // overwritten.
    cell_lo[p - 1] = nc + 1;
    cell_hi[p - 1] = nc + 2;
    nc += 2;
    // r * s is always half the corner count: d = 3 and k = 2 give 2 * 2 = 4 crossed edges.
    const int32_t r = 1 << (k - 1);
    const int32_t s = 1 << (d - k);
    // nc has already been raised by 2, so nc - 1 and nc are the lower and the upper child.
    cpvert(p, nv, vertex_coords, vertex_cell, nvmax, d, k, t, r, s, &C(1, p), &C(1, nc - 1),
           &C(1, nc));
  }
}

void ehg131(const double* x, const double* y, const double* w, double& trace, double* diagonal,
            const int32_t& kernel, int32_t& k, const int32_t& n, const int32_t& d, int32_t& nc,
            const int32_t& ncmax, const int32_t& vc, int32_t& nv, const int32_t& nvmax,
            const int32_t& q, const double& span, int32_t* cut_dim, int32_t* corners,
            int32_t* cell_hi, int32_t* cell_lo, int32_t* perm, int32_t* order,
            double* vertex_coords, int32_t* vertex_cell, double* vertex_values,
            double* cut_value, double* dist, double* eta, double* design, const int32_t& fc,
            double& fd, double* root_weights, double* trace_work, double& rcond, int32_t& sing,
            const int32_t& dd, const int32_t& tdeg, const int32_t* cdeg, int32_t* op_index,
            double* op_rows, const bool& op_request) {
  // The fixed arrays hold 8 dimensions. Beyond that the tree is reported as empty, with no cells
  // and no vertices, and no fits are run.
  if (d > kMaxD) {
    loess_record_error(101);
    nc = 0;
    nv = 0;
    return;
  }
  kd_bounding_box(d, n, vc, x, vertex_coords, nvmax);
  nv = vc;
  nc = 1;
  for (int32_t j = 1; j <= vc; ++j) {
    corners[j - 1] = j;
    vertex_cell[j - 1] = 0;
  }
  double diagonal_of_box[kMaxD];
  for (int32_t m = 1; m <= d; ++m) {
    const int64_t col = static_cast<int64_t>(m - 1) * nvmax;
    diagonal_of_box[m - 1] = vertex_coords[col + vc - 1] - vertex_coords[col];
  }
  // fd arrives as a fraction of the box diagonal and leaves as a length: 0.1 with a diagonal of 50
  // becomes 5. It changes in the caller's storage, so it must be set anew before another build or
  // it would be scaled twice.
  fd = fd * dnrm2(d, diagonal_of_box, 1);
  for (int32_t i = 1; i <= n; ++i) perm[i - 1] = i;
  kd_split_cells(1, n, d, n, nv, nc, ncmax, vc, x, perm, cut_dim, cut_value, cell_lo, cell_hi,
                 corners, vertex_coords, vertex_cell, nvmax, fc, fd, dd);
  // This has to follow the splitting, because only then is nv, and with it the length to clear,
  // final.
  if (trace != 0.0) {
    for (int64_t i = 0; i < static_cast<int64_t>(d + 1) * nv; ++i) trace_work[i] = 0.0;
  }
  l2tr(n, d, nv, nvmax, ncmax, vc, vertex_coords, perm, cut_dim, cut_value, cell_lo, cell_hi,
       corners, q, span, x, y, w, trace, diagonal, kernel, k, order, dist, eta, design,
       root_weights, d, trace_work, rcond, sing, dd, tdeg, cdeg, op_index, op_rows, op_request,
       vertex_values);
}

}  // namespace morvex::r::loess_core
