#pragma once
// The edge of what a drawing's rings fill: the stretches of their sides that
// no other side runs back along. A side two drawn areas share, or two pieces
// of one area (a country a file stores either side of 180°, carried to one
// side of a map's seam), lies inside what is drawn wherever either ring's
// points fall along it, so it is stroked neither as an area's outline nor
// as a pale class's grey edge, and a dense lattice of pale cells is not
// striped grey.

#include <cstdint>
#include <string>
#include <vector>

namespace kestrow::charts {

struct HundredthPoint {
  std::int64_t x, y;
  friend bool operator==(const HundredthPoint&, const HundredthPoint&) = default;
};

// A stretch of a side, in the direction its ring runs.
struct Stretch {
  HundredthPoint a, b;
  friend bool operator==(const Stretch&, const Stretch&) = default;
};

// For each ring (in plot hundredths, oriented as every other ring of the
// drawing, so that neighbours run a shared side in opposite directions),
// each side (from a point to the next, the last back to the first) as the
// stretches of it, in order along it, that no side of any of the rings runs
// back along. A side of no length has none.
std::vector<std::vector<std::vector<Stretch>>> openStretches(const std::vector<std::vector<HundredthPoint>>& rings);

// The outline a class too pale for the white page needs: only where its
// areas meet the page (no drawn area beside them).
class PaleEdges {
 public:
  // A drawn ring, oriented as every other ring of the drawing.
  void ring(const std::vector<HundredthPoint>& points, bool pale) {
    rings_.push_back(points);
    pale_.push_back(pale);
    anyPale_ = anyPale_ || pale;
  }
  bool empty() const { return !anyPale_; }
  // Path data of the pale rings' open stretches, each a line of its own.
  std::string path() const;

 private:
  std::vector<std::vector<HundredthPoint>> rings_;
  std::vector<bool> pale_;
  bool anyPale_ = false;
};

}  // namespace kestrow::charts
