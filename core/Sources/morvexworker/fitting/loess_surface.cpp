/*
 * Takes the loess surface through its phases on the workspace arrays iv and dv. Slots of iv hold
 * sizes, the phase code in slot 28 and the 1-based starts of other arrays. lowesb builds the tree
 * with its vertex values and sets the phase to 173, which lowese expects when it evaluates.
 * loess_rebuild_cells works on plain arrays instead and leaves the phase to its caller.
 */
#include "fitting/loess_surface.h"

#include <cmath>

#include "fitting/loess_interpolate.h"
#include "fitting/loess_kd_tree.h"
#include "fitting/loess_messages.h"

namespace morvex::r::loess_core {
namespace {

// The array that starts at the position held in slot of iv.
int32_t* ints_at(int32_t* iv, int32_t slot) { return iv + (iv[slot - 1] - 1); }
// The start is read from iv here too, but it counts positions in dv.
double* reals_at(int32_t* iv, double* dv, int32_t slot) { return dv + (iv[slot - 1] - 1); }

}  // namespace

void lowesb(const double* x, const double* y, const double* weights, double* diagonal,
            const int32_t& infl, int32_t* iv, double* dv) {
  const auto I = [&](int32_t slot) -> int32_t& { return iv[slot - 1]; };
  // A second call finds phase 173 and records both messages, because recording the first does not
  // end the call.
  if (I(28) == 173) loess_record_error(174);
  if (I(28) != 171 && I(28) != 172) loess_record_error(171);
  I(28) = 173;
  double trace = infl != 0 ? 1.0 : 0.0;
  const bool setLf = I(27) != I(25);
  // The observation count times dv[1], rounded down: 50 * 0.15 = 7.5 gives 7.
  const auto fc = static_cast<int32_t>(std::floor(static_cast<double>(I(3)) * dv[1]));
  ehg131(x, y, weights, trace, diagonal, I(20), I(29), I(3), I(2), I(5), I(17), I(4), I(6),
         I(14), I(19), dv[0], ints_at(iv, 7), ints_at(iv, 8), ints_at(iv, 9), ints_at(iv, 10),
         ints_at(iv, 22), ints_at(iv, 27), reals_at(iv, dv, 11), ints_at(iv, 23),
         reals_at(iv, dv, 13), reals_at(iv, dv, 12), reals_at(iv, dv, 15), reals_at(iv, dv, 16),
         reals_at(iv, dv, 18), fc, dv[2], reals_at(iv, dv, 26), reals_at(iv, dv, 24), dv[3],
         I(30), I(33), I(32), &iv[41 - 1], ints_at(iv, 25), reals_at(iv, dv, 34), setLf);
  // One more cut can add vc / 2 vertices and two cells, so these tests ask whether there was still
  // room for it: 299 cells with ncmax = 300 warn, since 300 < 301.
  if (static_cast<double>(I(14)) < static_cast<double>(I(6)) + static_cast<double>(I(4)) / 2.0) {
    record_int_warning("k-d tree limited by memory; nvmax=", &I(14), 1, 1);
  } else if (I(17) < I(5) + 2) {
    record_int_warning("k-d tree limited by memory. ncmax=", &I(17), 1, 1);
  }
}

void lowese(int32_t* iv, double* dv, const int32_t& m, const double* z, double* s) {
  const auto I = [&](int32_t slot) -> int32_t& { return iv[slot - 1]; };
  if (I(28) == 172) loess_record_error(172);
  if (I(28) != 173) loess_record_error(173);
  eval_many(m, z, s, I(2), I(17), I(4), ints_at(iv, 7), reals_at(iv, dv, 12), ints_at(iv, 10),
            ints_at(iv, 9), ints_at(iv, 8), reals_at(iv, dv, 11), I(14), reals_at(iv, dv, 13));
}

void loess_rebuild_cells(const int32_t& d, const int32_t& vc, const int32_t& nc,
                         const int32_t& ncmax, const int32_t& nv, const int32_t& nvmax,
                         double* vertex_coords, const int32_t* cut_dim, const double* cut_value,
                         int32_t* corners, int32_t* cell_hi, int32_t* cell_lo) {
  (void)ncmax;
  const auto V = [&](int32_t v, int32_t k) -> double& {
    return vertex_coords[static_cast<int64_t>(v - 1) + static_cast<int64_t>(k - 1) * nvmax];
  };
  // Bit k - 1 of i - 1 picks the upper or lower bound in dimension k: for d = 2, vertex 2 is high
  // in dimension 1 and low in dimension 2.
  for (int32_t i = 2; i <= vc - 1; ++i) {
    for (int32_t k = 1; k <= d; ++k) V(i, k) = ((i - 1) >> (k - 1)) & 1 ? V(vc, k) : V(1, k);
  }
  for (int32_t j = 1; j <= vc; ++j) corners[j - 1] = j;
  int32_t mv = vc;
  int32_t mc = 1;
  int32_t no_recording[1] = {-1};
  if (nc < 1) {
    loess_record_error(193);
  } else {
    // Children are numbered in the order the cuts are met, so a valid p reaches a cell after its
    // parent has created it.
    for (int32_t p = 1; p <= nc; ++p) {
      const int32_t k = cut_dim[p - 1];
      if (k == 0) continue;
      // Stored arrays that do not belong together must not lead past them.
      if (p > mc || mc + 2 > nc || k < 1 || k > d) {
        // nc is at least 1 here, so -1 makes the count test after the loop record the mismatch.
        mc = -1;
        break;
      }
      cell_lo[p - 1] = mc + 1;
      cell_hi[p - 1] = mc + 2;
      mc += 2;
      // r * s = vc / 2, half the corners of a cell.
      const int32_t r = 1 << (k - 1);
      const int32_t s = 1 << (d - k);
      cpvert(p, mv, vertex_coords, no_recording, nvmax, d, k, cut_value[p - 1], r, s,
             &corners[static_cast<int64_t>(p - 1) * vc],
             &corners[static_cast<int64_t>(cell_lo[p - 1] - 1) * vc],
             &corners[static_cast<int64_t>(cell_hi[p - 1] - 1) * vc]);
    }
    if (mc != nc) loess_record_error(193);
  }
  // In one dimension, 9 cuts turn 1 cell and 2 vertices into 19 cells and 11 vertices.
  if (mv != nv) loess_record_error(193);
}

}  // namespace morvex::r::loess_core
