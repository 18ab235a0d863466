#pragma once
// Whether a straight segment reaches into a box: the map marks' placement and
// the reader's check of labels struck by lines ask it alike.
#include <algorithm>

namespace kestrow::charts {

// Liang–Barsky: whether any part of the segment u–v lies in the box, touching included.
inline bool segmentMeets(double ux, double uy, double vx, double vy, double x0, double y0, double x1, double y1) {
  double t0 = 0, t1 = 1;
  const double dx = vx - ux, dy = vy - uy;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {ux - x0, x1 - ux, uy - y0, y1 - uy};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double r = q[i] / p[i];
    if (p[i] < 0) {
      if (r > t1) return false;
      t0 = std::max(t0, r);
    } else {
      if (r < t0) return false;
      t1 = std::min(t1, r);
    }
  }
  return t0 <= t1;
}

}  // namespace kestrow::charts
