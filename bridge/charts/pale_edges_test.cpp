// The edge of what rings fill: the stretches of their sides no other side
// runs back along, wherever the rings' points fall along a shared side.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "charts/pale_edges.h"
#include "property.h"

namespace kestrow::charts {
namespace {

using Ring = std::vector<HundredthPoint>;

// A cell of `size` hundredths at column `i`, row `j`, anticlockwise, each
// side with extra points at the given distances from its start.
Ring cell(std::int64_t i, std::int64_t j, std::int64_t size, const std::vector<std::vector<std::int64_t>>& splits) {
  const std::int64_t x0 = i * size, y0 = j * size;
  const HundredthPoint corners[4] = {{x0, y0}, {x0 + size, y0}, {x0 + size, y0 + size}, {x0, y0 + size}};
  Ring ring;
  for (int k = 0; k < 4; ++k) {
    const HundredthPoint a = corners[k], b = corners[(k + 1) % 4];
    ring.push_back(a);
    for (const std::int64_t at : splits[static_cast<std::size_t>(k)]) {
      ring.push_back({a.x + (b.x - a.x) / size * at, a.y + (b.y - a.y) / size * at});
    }
  }
  return ring;
}

std::int64_t length(const Stretch& s) { return std::llabs(s.b.x - s.a.x) + std::llabs(s.b.y - s.a.y); }

// Two pieces of one area either side of a seam at x = 0 (as a map carries a
// country stored either side of 180°), their sides along it split at
// different points, or at the same ones: nothing of the seam is open, and
// every other side is open whole.
TEST(OpenStretchesTest, ASideTwoPiecesShareIsClosedWhereverTheirPointsFall) {
  struct Case {
    const char* name;
    Ring east, west;
  };
  const std::vector<Case> cases{
      {"same points", {{0, 0}, {200, 0}, {200, 1400}, {0, 1400}}, {{-200, 0}, {0, 0}, {0, 1400}, {-200, 1400}}},
      {"a point only one has", {{0, 0}, {200, 0}, {200, 1400}, {0, 1400}},
       {{-200, 0}, {0, 0}, {0, 700}, {0, 1400}, {-200, 1400}}},
      {"points apart", {{0, 0}, {200, 0}, {200, 1400}, {0, 1400}, {0, 300}},
       {{-200, 0}, {0, 0}, {0, 700}, {0, 1100}, {0, 1400}, {-200, 1400}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto open = openStretches({c.east, c.west});
    ASSERT_EQ(open.size(), 2u);
    std::int64_t total = 0;
    for (std::size_t r = 0; r < 2; ++r) {
      const Ring& ring = r == 0 ? c.east : c.west;
      for (std::size_t i = 0; i < ring.size(); ++i) {
        const HundredthPoint a = ring[i], b = ring[(i + 1) % ring.size()];
        if (a.x == 0 && b.x == 0) {
          EXPECT_TRUE(open[r][i].empty()) << r << " " << i;
        } else {
          ASSERT_EQ(open[r][i].size(), 1u) << r << " " << i;
          EXPECT_EQ(open[r][i][0], (Stretch{a, b}));
        }
        for (const Stretch& s : open[r][i]) total += length(s);
      }
    }
    EXPECT_EQ(total, 2 * (200 + 1400 + 200));
  }
}

// A side only partly shared keeps the rest of it open, in its own direction.
TEST(OpenStretchesTest, APartlySharedSideKeepsWhatNoNeighbourRunsAlong) {
  const Ring big{{0, 0}, {400, 0}, {400, 400}, {0, 400}};
  const Ring small{{400, 100}, {600, 100}, {600, 300}, {400, 300}};
  const auto open = openStretches({big, small});
  ASSERT_EQ(open[0][1].size(), 2u);
  EXPECT_EQ(open[0][1][0], (Stretch{{400, 0}, {400, 100}}));
  EXPECT_EQ(open[0][1][1], (Stretch{{400, 300}, {400, 400}}));
  EXPECT_TRUE(open[1][3].empty());
}

// Cells of a grid, some present, every side of each split at points of its
// own: the open stretches run only along a cell's side where no cell lies
// beyond it, in that side's direction, and together they are the whole edge
// of what the cells fill.
KESTROW_PROPERTY(OpenStretchesProperty, AreTheEdgeOfWhatTheCellsFillWhereverTheirPointsFall, 200, ()) {
  const int columns = *rc::gen::inRange(1, 6), rows = *rc::gen::inRange(1, 6);
  const std::int64_t size = 100 * *rc::gen::inRange(1, 7);
  const auto present = *rc::gen::container<std::vector<bool>>(static_cast<std::size_t>(columns * rows),
                                                              rc::gen::arbitrary<bool>());
  const auto at = [&](int i, int j) {
    return i >= 0 && j >= 0 && i < columns && j < rows && present[static_cast<std::size_t>(j * columns + i)];
  };
  std::vector<Ring> rings;
  std::vector<std::pair<int, int>> where;
  for (int j = 0; j < rows; ++j) {
    for (int i = 0; i < columns; ++i) {
      if (!at(i, j)) continue;
      std::vector<std::vector<std::int64_t>> splits(4);
      for (auto& side : splits) {
        const int count = *rc::gen::inRange(0, 3);
        std::int64_t from = 0;
        for (int k = 0; k < count && from + 1 < size; ++k) {
          from = *rc::gen::inRange<std::int64_t>(from + 1, size);
          side.push_back(from);
        }
      }
      rings.push_back(cell(i, j, size, splits));
      where.emplace_back(i, j);
    }
  }
  std::int64_t edge = 0;
  for (const auto& [i, j] : where) edge += size * (!at(i, j - 1) + !at(i + 1, j) + !at(i, j + 1) + !at(i - 1, j));
  const auto open = openStretches(rings);
  RC_ASSERT(open.size() == rings.size());
  std::int64_t total = 0;
  for (std::size_t r = 0; r < rings.size(); ++r) {
    const auto [i, j] = where[r];
    const Ring& ring = rings[r];
    RC_ASSERT(open[r].size() == ring.size());
    for (std::size_t k = 0; k < ring.size(); ++k) {
      const HundredthPoint a = ring[k], b = ring[(k + 1) % ring.size()];
      for (const Stretch& s : open[r][k]) {
        RC_ASSERT(length(s) > 0);
        // Along the side, in its direction, within it.
        RC_ASSERT((s.b.x - s.a.x) * (b.y - a.y) == (s.b.y - s.a.y) * (b.x - a.x));
        RC_ASSERT((s.b.x - s.a.x) * (b.x - a.x) + (s.b.y - s.a.y) * (b.y - a.y) > 0);
        RC_ASSERT(std::min(a.x, b.x) <= std::min(s.a.x, s.b.x) && std::max(s.a.x, s.b.x) <= std::max(a.x, b.x));
        RC_ASSERT(std::min(a.y, b.y) <= std::min(s.a.y, s.b.y) && std::max(s.a.y, s.b.y) <= std::max(a.y, b.y));
        // No cell beyond it: the side's outward neighbour is absent.
        const int di = b.y > a.y ? 1 : b.y < a.y ? -1 : 0, dj = b.x > a.x ? -1 : b.x < a.x ? 1 : 0;
        RC_ASSERT(!at(i + di, j + dj));
        total += length(s);
      }
    }
  }
  RC_ASSERT(total == edge);
}

}  // namespace
}  // namespace kestrow::charts
