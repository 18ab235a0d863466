#pragma once
// Hit tests of the map page in view points: containment by the even-odd rule,
// nearness to a line and a rectangle crossing a path. Pure functions, no state.

#include <vector>

#include "data/geometry.h"

namespace kestrow::app {

struct Geometry {
  using Parts = std::vector<std::vector<data::Point>>;

  // One inside flag over all rings, so holes and several outer rings need no
  // ring orientation; rings of fewer than 3 vertices are ignored.
  static bool evenOddContains(const Parts& rings, data::Point p);
  // Within `within` of a vertex of a single-vertex part or of a segment, the
  // nearest point clamped to the segment so a line's ends do not extend.
  // `closed` takes each part as a ring.
  static bool nearLine(const Parts& parts, data::Point p, double within, bool closed = false);
  // A segment with an end inside the rectangle or crossing one of its edges;
  // touching without crossing does not count. `closed` adds each part's
  // closing segment.
  static bool crosses(const Parts& parts, const data::Rect& rect, bool closed);
};

}  // namespace kestrow::app
