/*
 * Follows the cuts from the root cell to the leaf around a point, copies the values and slopes at
 * the leaf's corners, and halves that set once per dimension until a single value remains. With
 * two predictors, eval also keeps the cells it passed, and edge_interpolant uses that path to find
 * the leaf across each side. The tree and the vertex values are only read, so the same arrays
 * serve any number of points. A point outside its leaf is reported through recorded warnings and
 * an error, and the calculation continues.
 */
#include "fitting/loess_interpolate.h"

#include <cmath>

#include "fitting/loess_core_state.h"
#include "fitting/loess_messages.h"

namespace morvex::r::loess_core {
namespace {

constexpr int32_t kMaxD = 8;
// Equals 2 to the power kMaxD. eval sizes its corner buffer from both constants and does not check
// them, so d must be at most 8 and vc at most 256.
constexpr int32_t kMaxCorners = 256;

// Cubic weights for a position h that runs from 0 to 1 across an interval. phi0 and phi1 add up to
// 1 and carry the end values; psi0 and psi1 carry the end slopes and vanish at both ends. At h =
// 0.5 they are 0.5, 0.5, 0.125 and -0.125.
struct Hermite {
  double phi0, phi1, psi0, psi1;
  explicit Hermite(double h) {
    const double u = 1.0 - h;
    phi0 = (u * u) * std::fma(2.0, h, 1.0);
    phi1 = (h * h) * std::fma(-2.0, h, 3.0);
    psi0 = h * (u * u);
    psi1 = (h * h) * (h - 1.0);
  }
  // phi0 a + phi1 b + (psi0 da + psi1 db) width
  double value(double a, double b, double da, double db, double width) const {
    // Slopes are per unit of the predictor while h is a fraction, so their part is scaled by the
    // width. With h = 0.5, da = 3, db = 1 and width = 4 the slopes add 0.25 * 4 = 1.
    const double slope = std::fma(psi0, da, psi1 * db);
    return std::fma(slope, width, std::fma(phi0, a, phi1 * b));
  }
  // Used for slopes across the current dimension: the vertices store no derivative of those, so
  // only the two end weights apply.
  double blend(double a, double b) const { return std::fma(phi0, a, phi1 * b); }
};

struct Tree {
  int32_t d, vc, nvmax;
  const int32_t* cut_dim;
  const double* cut_value;
  const int32_t* cell_lo;
  const int32_t* cell_hi;
  const int32_t* corners;
  const double* vertex_coords;
  const double* values;
  int32_t dim(int32_t j) const { return cut_dim[j - 1]; }
  double cut(int32_t j) const { return cut_value[j - 1]; }
  // Bit k - 1 of i - 1 tells whether corner i lies on the upper side of dimension k. For two
  // dimensions, corners 1 to 4 are low-low, high-low, low-high and high-high.
  int32_t corner(int32_t i, int32_t j) const {
    return corners[static_cast<int64_t>(i - 1) + static_cast<int64_t>(j - 1) * vc];
  }
  double coord(int32_t v, int32_t i) const {
    return vertex_coords[static_cast<int64_t>(v - 1) + static_cast<int64_t>(i - 1) * nvmax];
  }
  double value(int32_t r, int32_t v) const {
    return values[static_cast<int64_t>(r) + static_cast<int64_t>(v - 1) * (d + 1)];
  }
  // The leaf below cell j that holds z.
  int32_t descend(int32_t j, const double* z) const {
    while (dim(j) != 0) j = z[dim(j) - 1] <= cut(j) ? cell_lo[j - 1] : cell_hi[j - 1];
    return j;
  }
};

// One edge of a d = 2 leaf: its value and its slope across.
struct Edge {
  double value, cross;
};

// Interpolates along one side of a leaf, in dimension e. xi is where that side lies in
// cut_dimension, upper tells on which side the neighbour is, and nb_start and nb_end are the
// neighbour's corners that touch the side.
Edge edge_interpolant(const Tree& t, const double* z, const int32_t* path, int32_t depth,
                      int32_t leaf, int32_t e, int32_t start, int32_t end, int32_t cut_dimension,
                      double xi, bool upper, int32_t nb_start, int32_t nb_end) {
  const int32_t o = 3 - e;
  int32_t g0 = t.corner(start, leaf);
  int32_t g1 = t.corner(end, leaf);
  double e_lo = t.coord(t.corner(1, leaf), e);
  double e_hi = t.coord(t.corner(4, leaf), e);
  for (int32_t p = depth - 1; p >= 1; --p) {  // from the leaf's parent upwards
    const int32_t c = path[p - 1];
    // Exact comparison works because cpvert copies the cut value unchanged into the new vertices.
    // If no ancestor matches, the side lies on the outer box and the leaf's own corners are kept.
    if (t.dim(c) != cut_dimension || t.cut(c) != xi) continue;
    // Descending with the same z picks the leaf that touches this side, since z lies beyond the
    // other child's cuts in that dimension.
    const int32_t nb = t.descend(upper ? t.cell_hi[c - 1] : t.cell_lo[c - 1], z);
    const int32_t s = t.corner(nb_start, nb);
    const int32_t f = t.corner(nb_end, nb);
    // The closer vertex wins, so both leaves interpolate over the same short stretch. If the leaf
    // spans 0 to 8 and the neighbour 4 to 8, a point at 5 uses 4 to 8 from either side. A larger
    // neighbour changes nothing.
    if (t.coord(s, e) > e_lo) {
      e_lo = t.coord(s, e);
      g0 = s;
    }
    if (t.coord(f, e) < e_hi) {
      e_hi = t.coord(f, e);
      g1 = f;
    }
    break;
  }
  const double width = e_hi - e_lo;
  const Hermite hb((z[e - 1] - e_lo) / width);
  return {hb.value(t.value(0, g0), t.value(0, g1), t.value(e, g0), t.value(e, g1), width),
          hb.blend(t.value(o, g0), t.value(o, g1))};
}

}  // namespace

double eval(const double* z, const int32_t& d, const int32_t& ncmax, const int32_t& vc,
            const int32_t* cut_dim, const double* cut_value, const int32_t* cell_lo,
            const int32_t* cell_hi, const int32_t* corners, const double* vertex_coords,
            const int32_t& nvmax, const double* values) {
  (void)ncmax;
  const Tree t{d, vc, nvmax, cut_dim, cut_value, cell_lo, cell_hi, corners, vertex_coords, values};
  int32_t path[kEvalPathCapacity];
  int32_t depth = 1;
  int32_t j = 1;
  path[0] = 1;
  while (t.dim(j) != 0) {
    j = z[t.dim(j) - 1] <= t.cut(j) ? cell_lo[j - 1] : cell_hi[j - 1];
    // Beyond the buffer the descent goes on; the blending search then sees
    // the path's first cells only.
    if (depth < kEvalPathCapacity) path[depth] = j;
    ++depth;
    if (depth >= kEvalPathCapacity) loess_record_error(181);
  }
  const int32_t stored = depth < kEvalPathCapacity ? depth : kEvalPathCapacity;

  // A working copy, because the folding below overwrites the lower half of the corners at each
  // step.
  double g[(kMaxD + 1) * kMaxCorners];
  const int32_t rows = d + 1;
  for (int32_t i = 1; i <= vc; ++i) {
    const int32_t v = t.corner(i, j);
    for (int32_t r = 0; r <= d; ++r) g[r + (i - 1) * rows] = t.value(r, v);
  }
  const int32_t ll = t.corner(1, j);
  const int32_t ur = t.corner(vc, j);
  int32_t lg = vc;
  // The last dimension goes first because corners c and c + lg then differ only in dimension i.
  // For d = 2, corners 1 and 2 absorb 3 and 4, and then corner 1 absorbs 2.
  for (int32_t i = d; i >= 1; --i) {
    const double width = t.coord(ur, i) - t.coord(ll, i);
    const double h = (z[i - 1] - t.coord(ll, i)) / width;
    if (h < -0.001) {
      record_real_warning("eval ", z, d, 1);
      record_real_warning("lowerlimit ", &vertex_coords[ll - 1], d, nvmax);
    } else if (h > 1.001) {
      record_real_warning("eval ", z, d, 1);
      record_real_warning("upperlimit ", &vertex_coords[ur - 1], d, nvmax);
    }
    // Written as a negated range so that a NaN position, which passes both comparisons above,
    // still records the error.
    if (!(h >= -0.001 && h <= 1.001)) loess_record_error(122);
    lg = lg / 2;
    const Hermite hb(h);
    for (int32_t c = 1; c <= lg; ++c) {
      double* lo = &g[(c - 1) * rows];
      const double* hi = &g[(c + lg - 1) * rows];
      lo[0] = hb.value(lo[0], hi[0], lo[i], hi[i], width);
      // Slopes in the lower dimensions are carried along because later steps use them; the slope
      // in dimension i has just been used up.
      for (int32_t k = 1; k <= i - 1; ++k) lo[k] = hb.blend(lo[k], hi[k]);
    }
  }
  const double s = g[0];
  if (d != 2) return s;

  const double xi2_hi = t.coord(ur, 2), xi2_lo = t.coord(ll, 2);
  const double xi1_hi = t.coord(ur, 1), xi1_lo = t.coord(ll, 1);
  // The upper side joins the leaf's corners 3 and 4, and the cell above touches it with its
  // corners 1 and 2. The other three calls mirror this pairing.
  const Edge north = edge_interpolant(t, z, path, stored, j, 1, 3, 4, 2, xi2_hi, true, 1, 2);
  const Edge south = edge_interpolant(t, z, path, stored, j, 1, 1, 2, 2, xi2_lo, false, 3, 4);
  const Edge east = edge_interpolant(t, z, path, stored, j, 2, 2, 4, 1, xi1_hi, true, 1, 3);
  const Edge west = edge_interpolant(t, z, path, stored, j, 2, 1, 3, 1, xi1_lo, false, 2, 4);
  const double w2 = xi2_hi - xi2_lo;
  const Hermite h2((z[1] - xi2_lo) / w2);
  const double s_ns = h2.value(south.value, north.value, south.cross, north.cross, w2);
  const double w1 = xi1_hi - xi1_lo;
  const Hermite h1((z[0] - xi1_lo) / w1);
  const double s_ew = h1.value(west.value, east.value, west.cross, east.cross, w1);
  // Each of the two blends matches one pair of opposite sides. Their sum counts the plain corner
  // surface twice, so it is subtracted once.
  return (s_ns + s_ew) - s;
}

void eval_many(const int32_t& m, const double* z, double* result, const int32_t& d,
               const int32_t& ncmax, const int32_t& vc, const int32_t* cut_dim,
               const double* cut_value, const int32_t* cell_lo, const int32_t* cell_hi,
               const int32_t* corners, const double* vertex_coords, const int32_t& nvmax,
               const double* values) {
  double point[kMaxD];
  for (int32_t i = 1; i <= m; ++i) {
    if (i % 4096 == 0) loess_core_check_cancel();
    // z is stored by column, so the row is gathered into consecutive doubles, the form eval
    // expects.
    for (int32_t k = 1; k <= d && k <= kMaxD; ++k) point[k - 1] = z[(i - 1) + static_cast<int64_t>(k - 1) * m];
    result[i - 1] = eval(point, d, ncmax, vc, cut_dim, cut_value, cell_lo, cell_hi, corners,
                         vertex_coords, nvmax, values);
  }
}

}  // namespace morvex::r::loess_core
