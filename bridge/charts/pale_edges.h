#pragma once
// The outline a class too pale for the white page needs: only where its
// areas meet the page (no drawn area beside them), never along the edges
// two drawn areas share, so a dense lattice of pale cells is not striped grey.

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "charts/hundredths.h"

namespace kestrow::charts {

struct HundredthPoint {
  std::int64_t x, y;
  friend bool operator==(const HundredthPoint&, const HundredthPoint&) = default;
};

class PaleEdges {
 public:
  // A step from one point to the next, in the direction its ring runs.
  struct Edge {
    HundredthPoint a, b;
    friend bool operator==(const Edge&, const Edge&) = default;
  };
  struct Hash {
    std::size_t operator()(const Edge& e) const {
      std::uint64_t h = 1469598103934665603ULL;
      for (const std::int64_t v : {e.a.x, e.a.y, e.b.x, e.b.y}) {
        h ^= static_cast<std::uint64_t>(v) + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2);
      }
      return static_cast<std::size_t>(h);
    }
  };
  // A drawn ring in plot hundredths, oriented as every other ring of the
  // drawing (neighbours then run a shared edge in opposite directions).
  void ring(const std::vector<HundredthPoint>& points, bool pale) {
    const std::size_t n = points.size();
    for (std::size_t i = 0; i < n; ++i) {
      const Edge e{points[i], points[(i + 1) % n]};
      if (e.a == e.b) continue;
      drawn_.insert(e);
      if (pale) pale_.push_back(e);
    }
  }
  bool empty() const { return pale_.empty(); }
  // Path data of the pale edges no drawn area runs the other way.
  std::string path() const {
    std::string d;
    for (const Edge& e : pale_) {
      if (drawn_.contains(Edge{e.b, e.a})) continue;
      d += 'M';
      appendHundredths(d, e.a.x);
      d += ' ';
      appendHundredths(d, e.a.y);
      d += 'L';
      appendHundredths(d, e.b.x);
      d += ' ';
      appendHundredths(d, e.b.y);
    }
    return d;
  }

 private:
  std::unordered_set<Edge, Hash> drawn_;
  std::vector<Edge> pale_;
};

}  // namespace kestrow::charts
