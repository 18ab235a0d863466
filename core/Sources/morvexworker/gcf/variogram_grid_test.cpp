// The local variogram's table on regular grids must give what the pair walk
// gives at every location it serves, bit for bit, and be left out wherever a
// window is cut by an edge or a missing cell or the coordinates do not round
// alike; the whole field must keep the reference mode's bits.
#include "gcf/variogram_grid.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/context.h"
#include "gcf/arith.h"
#include "gcf/field.h"
#include "gcf/variogram.h"

namespace morvex::gcf {
namespace {

struct Layout {
  std::string name;
  int32_t columns;
  int32_t rows;
  double spacing;
  double x0;
  double y0;
  bool column_major;
  // Cells left out: every cell whose (column * 7 + row * 3) % holes == 1, none at 0.
  int32_t holes;
  // Whether the table must serve some location.
  bool served;
  // A column whose x is moved by one bit, or -1.
  int32_t nudged = -1;
};

struct Points {
  std::vector<double> x, y;
  std::vector<std::vector<double>> covariates;
  std::vector<std::string> names;
};

// Coordinates as a raster's cell centres are written: origin plus spacing
// times the cell number, rows from the top.
Points make_points(const Layout& l, size_t covariates) {
  Points g;
  const int32_t outer = l.column_major ? l.columns : l.rows;
  const int32_t inner = l.column_major ? l.rows : l.columns;
  for (int32_t a = 0; a < outer; ++a) {
    for (int32_t b = 0; b < inner; ++b) {
      const int32_t col = l.column_major ? a : b;
      const int32_t row = l.column_major ? b : a;
      if (l.holes > 0 && (col * 7 + row * 3) % l.holes == 1) continue;
      const double x = l.x0 + l.spacing * col;
      g.x.push_back(col == l.nudged ? std::nextafter(x, 1e300) : x);
      g.y.push_back(l.y0 + l.spacing * (l.rows - 1 - row));
    }
  }
  uint64_t state = 17;
  auto next = [&] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  for (size_t c = 0; c < covariates; ++c) {
    std::vector<double> v;
    for (size_t i = 0; i < g.x.size(); ++i) {
      const double s = std::sin(g.x[i] / (l.spacing * (3.0 + c))) + std::cos(g.y[i] / (l.spacing * 5.0));
      // One covariate with a few classes, one so large its semivariances
      // overflow to infinity, the others smooth with noise.
      if (c == 1) {
        v.push_back(std::floor(3 * next()));
      } else if (c == 2) {
        v.push_back(1e160 * (s + next()));
      } else {
        v.push_back(s + 0.3 * next());
      }
    }
    g.covariates.push_back(std::move(v));
    g.names.push_back("c" + std::to_string(c));
  }
  return g;
}

const Layout kLayouts[] = {
    {"metres", 24, 21, 40.0, 178460.0, 329620.0, false, 0, true},
    {"metres_column_major", 21, 24, 40.0, 178460.0, 329620.0, true, 0, true},
    {"metres_with_holes", 26, 23, 40.0, 178460.0, 329620.0, false, 97, true},
    {"quarters", 22, 22, 0.25, 1000.125, -3.875, false, 0, true},
    {"tenths", 22, 20, 0.1, 0.0, 0.0, false, 0, false},
    {"tenths_offset", 20, 22, 0.1, 40.0, 40.0, false, 0, false},
    {"metres_one_bit_off", 26, 20, 40.0, 178460.0, 329620.0, false, 0, true, 12},
};

FieldParams grid_params(double spacing) {
  FieldParams p;
  for (int b : {1, 2, 3, 4}) p.buffers.push_back(b * spacing);
  p.probs = {0, 0.5, 1};
  p.d_norm = 3 * spacing;
  p.vario_exp = true;
  p.fine_band = {p.buffers.front()};
  p.broad_band = {p.buffers.back()};
  return p;
}

// The part of the window stage the table reads.
struct Stage {
  CellIndex index;
  std::vector<double> radii;
  std::vector<std::array<double, 5>> breaks;
  WindowContext wc;
};

void set_up(const Points& g, double spacing, Stage& s) {
  s.radii = {1.5 * spacing, 2 * spacing, 3.5 * spacing, 4 * spacing};
  s.breaks = variogram_breaks(s.radii);
  s.index = build_cell_index(g.x, g.y, 2 * spacing);
  s.wc.n = static_cast<int64_t>(g.x.size());
  s.wc.p = 1;
  s.wc.V = static_cast<int32_t>(s.radii.size());
  s.wc.cell_index = &s.index;
  s.wc.max_radius = s.radii.back();
  s.wc.vario_radii = &s.radii;
  s.wc.vario_breaks = &s.breaks;
  s.wc.parallel = true;
}

// The fast mode's point list of location a, as the window stage forms it.
struct Walk {
  std::vector<int32_t> indices;
  std::vector<double> distances;
  std::vector<IndexDistance> query;
  VariogramScratch sc;

  template <class A>
  const std::vector<int32_t>& points(const Stage& s, int64_t a) {
    s.index.within<A>(a, s.wc.max_radius, indices, distances, query);
    collect_variogram_points(a, indices, distances, s.radii.back(), sc);
    return sc.points;
  }
};

bool same_means(const BinMeans& a, const BinMeans& b) {
  return std::memcmp(a.means.data(), b.means.data(), sizeof a.means) == 0 && a.counts == b.counts;
}

template <class A>
class GridFlavour : public ::testing::Test {};
using Flavours = ::testing::Types<BuiltinArith, RLinuxArith, RArm64Arith>;
TYPED_TEST_SUITE(GridFlavour, Flavours);

// At every location the table serves, whole or cut, the pair walk forms the
// table's pairs of the points it keeps in the same order, the same lag-mean
// bits and validity. The table is built on every grid whose differences round
// alike; its whole window serves every location at least 4 cells from each
// edge, and a cut one the locations nearer an edge.
TYPED_TEST(GridFlavour, TableIsThePairWalkWhereItApplies) {
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE(l.name);
    const Points g = make_points(l, 1);
    Stage s;
    set_up(g, l.spacing, s);
    VariogramGrid grid;
    const bool built = build_variogram_grid<TypeParam>(s.wc, grid);
    if (l.served) {
      ASSERT_TRUE(built);
    }
    if (!built) continue;
    EXPECT_EQ(grid.column_offsets.size(), 48u);  // 7 x 7 cells within 4 spacings, less the corners and the centre
    Walk walk;
    VariogramScratch& sc = walk.sc;
    int64_t whole = 0;
    int64_t cut = 0;
    for (int64_t a = 0; a < s.wc.n; ++a) {
      const GridFit fit = fit_variogram_grid(grid, walk.points<TypeParam>(s, a), sc.table_positions);
      if (fit == GridFit::none) continue;
      EXPECT_EQ(fit == GridFit::whole, sc.points.size() == 49) << a;
      ++(fit == GridFit::whole ? whole : cut);
      if (fit == GridFit::cut) cut_variogram_grid(grid, s.radii, sc);
      const std::vector<GridRadius>& served = fit == GridFit::whole ? grid.radii : sc.cut;
      form_variogram_pairs<TypeParam>(s.wc, sc);
      for (size_t v = 0; v < s.radii.size(); ++v) {
        const GridRadius& table = served[v];
        const VariogramRadius& walked = sc.radii[v];
        EXPECT_EQ(table.valid, walked.valid) << a << " " << v;
        if (walked.valid) {
          EXPECT_TRUE(same_means(table.lags, walked.lags)) << a << " " << v;
        }
        for (size_t k = 0; k < 4; ++k) {
          ASSERT_EQ(table.bins[k].size(), walked.bins[k].size()) << a << " " << v << " " << k;
          for (size_t e = 0; e < table.bins[k].size(); ++e) {
            const VariogramPair pair = sc.pairs[static_cast<size_t>(walked.bins[k][e])];
            EXPECT_EQ(table.bins[k][e].later, sc.table_positions[static_cast<size_t>(pair.later)]);
            EXPECT_EQ(table.bins[k][e].earlier, sc.table_positions[static_cast<size_t>(pair.earlier)]);
          }
        }
      }
    }
    if (l.served) {
      EXPECT_GT(whole, 0);
      EXPECT_GT(cut, 0);
    }
    if (l.holes == 0 && l.nudged < 0 && l.served) {
      EXPECT_EQ(whole, int64_t{l.columns - 8} * (l.rows - 8));
      EXPECT_EQ(whole + cut, s.wc.n);
    }
  }
}

// The whole field: the fast mode on 1 and 3 threads against the reference
// loops, every value and sweep bit, on every layout; nine covariates bin in
// two groups side by side.
TYPED_TEST(GridFlavour, FieldKeepsTheReferenceBits) {
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE(l.name);
    const Points g = make_points(l, 9);
    const FieldParams params = grid_params(l.spacing);
    Context reference_ctx(1, 1, nullptr);
    const FieldResult want =
        compute_field<TypeParam>(g.x, g.y, g.covariates, g.names, params, true, false, reference_ctx);
    for (int32_t threads : {1, 3}) {
      Context ctx(threads, 0, nullptr);
      const FieldResult got = compute_field<TypeParam>(g.x, g.y, g.covariates, g.names, params, true, true, ctx);
      ASSERT_EQ(got.values.size(), want.values.size());
      ASSERT_EQ(got.sweep_values.size(), want.sweep_values.size());
      EXPECT_EQ(0, std::memcmp(got.values.data(), want.values.data(), want.values.size() * sizeof(double)))
          << threads;
      EXPECT_EQ(0, std::memcmp(got.sweep_values.data(), want.sweep_values.data(),
                               want.sweep_values.size() * sizeof(double)))
          << threads;
    }
  }
}

// Coordinates that only look regular: no window that holds the column whose x
// is one bit off is served by the table, whole or cut, while windows clear of
// it are.
TEST(VariogramGrid, OneBitOffColumnIsLeftToThePairWalk) {
  const Layout& l = kLayouts[6];
  const Points g = make_points(l, 1);
  Stage s;
  set_up(g, l.spacing, s);
  VariogramGrid grid;
  ASSERT_TRUE(build_variogram_grid<BuiltinArith>(s.wc, grid));
  Walk walk;
  int64_t served = 0;
  for (int64_t a = 0; a < s.wc.n; ++a) {
    std::vector<int32_t> positions;
    if (fit_variogram_grid(grid, walk.points<BuiltinArith>(s, a), positions) == GridFit::none) continue;
    ++served;
    const double column = std::round((g.x[static_cast<size_t>(a)] - l.x0) / l.spacing);
    EXPECT_GT(std::fabs(column - l.nudged), 4) << a;
  }
  EXPECT_GT(served, 0);
}

}  // namespace
}  // namespace morvex::gcf
