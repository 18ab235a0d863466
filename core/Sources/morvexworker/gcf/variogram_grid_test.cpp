// The lattice window and the local variogram's table on regular grids must
// give what the radius query and the pair walk give at every location they
// serve, bit for bit, serve the locations whose windows are cut by an edge or
// by absent cells, whole rows and columns among them, and be left out where
// the coordinates do not round alike; the whole field must keep the
// reference mode's bits.
#include "gcf/variogram_grid.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/context.h"
#include "gcf/arith.h"
#include "gcf/field.h"
#include "gcf/lattice.h"
#include "gcf/variogram.h"

namespace morvex::gcf {
namespace {

// Which locations the window and the table must serve.
enum class Served { any, some, all };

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
  Served served;
  // A column whose x is moved by one bit, or -1.
  int32_t nudged = -1;
  // A column left out whole, or -1.
  int32_t absent_column = -1;
  // Coordinates written as text with this many decimals and read back, or -1.
  int32_t decimals = -1;
  // Further cells left out, by column and row, or none.
  bool (*absent)(int32_t column, int32_t row) = nullptr;
};

// The shapes of the cells a table can leave out.
bool block_absent(int32_t column, int32_t row) { return column >= 8 && column < 15 && row >= 6 && row < 12; }
bool row_absent(int32_t, int32_t row) { return row == 9; }
// Cells within two of the border, one in three of them.
bool edge_holes(int32_t column, int32_t row) {
  const bool near_edge = column < 2 || row < 2 || column >= 24 || row >= 21;
  return near_edge && (column + 2 * row) % 3 == 0;
}
// Each row starts and ends at its own column, as a raster clipped to an
// irregular boundary does.
bool ragged_outline(int32_t column, int32_t row) { return column < (row * 5) % 7 || column > 25 - (row * 3) % 5; }
// Only cells within a circle, with a few holes inside it.
bool disc(int32_t column, int32_t row) {
  const int32_t dc = column - 13;
  const int32_t dr = row - 11;
  return dc * dc + dr * dr > 121 || (column * 5 + row) % 17 == 3;
}

struct Points {
  std::vector<double> x, y;
  std::vector<std::vector<double>> covariates;
  std::vector<std::string> names;
};

double as_text(double v, int32_t decimals) {
  if (decimals < 0) return v;
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return std::strtod(text, nullptr);
}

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
      if (col == l.absent_column) continue;
      if (l.absent != nullptr && l.absent(col, row)) continue;
      const double x = l.x0 + l.spacing * col;
      const double y = l.y0 + l.spacing * (l.rows - 1 - row);
      g.x.push_back(col == l.nudged ? std::nextafter(x, 1e300) : as_text(x, l.decimals));
      g.y.push_back(as_text(y, l.decimals));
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
    {"metres", 24, 21, 40.0, 178460.0, 329620.0, false, 0, Served::all},
    {"metres_column_major", 21, 24, 40.0, 178460.0, 329620.0, true, 0, Served::all},
    {"metres_with_holes", 26, 23, 40.0, 178460.0, 329620.0, false, 97, Served::all},
    // Every window has absent cells, none the same as the next one's.
    {"metres_5_percent_absent", 30, 27, 40.0, 178460.0, 329620.0, false, 20, Served::all},
    {"metres_absent_column", 26, 23, 40.0, 178460.0, 329620.0, true, 0, Served::all, -1, 11},
    {"metres_absent_row", 26, 23, 40.0, 178460.0, 329620.0, false, 0, Served::all, -1, -1, -1, row_absent},
    {"metres_absent_block", 26, 23, 40.0, 178460.0, 329620.0, false, 0, Served::all, -1, -1, -1, block_absent},
    {"metres_holes_at_edges", 26, 23, 40.0, 178460.0, 329620.0, false, 0, Served::all, -1, -1, -1, edge_holes},
    {"metres_ragged_outline", 26, 23, 40.0, 178460.0, 329620.0, false, 0, Served::all, -1, -1, -1, ragged_outline},
    {"metres_disc_with_holes", 26, 23, 40.0, 178460.0, 329620.0, true, 0, Served::all, -1, -1, -1, disc},
    {"metres_scattered_and_block", 30, 27, 40.0, 178460.0, 329620.0, false, 20, Served::all, -1, -1, -1,
     block_absent},
    {"quarters", 22, 22, 0.25, 1000.125, -3.875, false, 0, Served::all},
    {"tenths", 22, 20, 0.1, 0.0, 0.0, false, 0, Served::any},
    {"tenths_offset", 20, 22, 0.1, 40.0, 40.0, false, 0, Served::any},
    {"metres_one_bit_off", 26, 20, 40.0, 178460.0, 329620.0, false, 0, Served::some, 12},
    {"decimetres_as_text", 24, 22, 0.5, 640000.25, 5200000.75, false, 20, Served::all, -1, -1, 2},
    {"decimal_origin_as_text", 22, 22, 2.5, 500000.1, 4100000.3, false, 20, Served::all, -1, -1, 1},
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

// The part of the window stage the lattice window and the table read.
struct Stage {
  CellIndex index;
  Lattice lattice;
  LatticeWindow window;
  std::vector<double> radii;
  std::vector<std::array<double, 5>> breaks;
  WindowContext wc;
};

template <class A>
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
  if (recognise_lattice(g.x, g.y, s.lattice) && build_lattice_window<A>(s.lattice, s.wc.max_radius, s.window)) {
    s.wc.lattice = &s.lattice;
    s.wc.lattice_window = &s.window;
  }
}

// Location a's radius query, as the window stage makes it where the lattice
// window does not serve it, and the fast mode's point list from it.
struct Walk {
  std::vector<int32_t> indices;
  std::vector<double> distances;
  std::vector<IndexDistance> query;
  VariogramScratch sc;

  template <class A>
  void query_at(const Stage& s, int64_t a) {
    s.index.within<A>(a, s.wc.max_radius, indices, distances, query);
    collect_variogram_points(a, indices, distances, s.radii.back(), sc);
  }
};

bool same_means(const BinMeans& a, const BinMeans& b) {
  return std::memcmp(a.means.data(), b.means.data(), sizeof a.means) == 0 && a.counts == b.counts;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

const Layout& layout(const std::string& name) {
  for (const Layout& l : kLayouts) {
    if (l.name == name) return l;
  }
  throw std::out_of_range(name);
}

template <class A>
class GridFlavour : public ::testing::Test {};
using Flavours = ::testing::Types<BuiltinArith, RLinuxArith, RArm64Arith>;
TYPED_TEST_SUITE(GridFlavour, Flavours);

// At every location the lattice window serves, its neighbours are the radius
// query's, in its order and with its distance bits, and where the table then
// serves the location, whole or cut, the pair walk forms the table's pairs of
// the points it keeps in the same order, the same lag-mean bits and validity.
// The window is laid over every grid, whatever cells it leaves out;
// on grids whose differences round alike it serves every location, the
// table's whole window every location whose 48 cells within 4 spacings are
// all present and a cut one the others.
TYPED_TEST(GridFlavour, WindowIsTheQueryAndTableIsThePairWalkWhereTheyServe) {
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE(l.name);
    const Points g = make_points(l, 1);
    Stage s;
    set_up<TypeParam>(g, l.spacing, s);
    ASSERT_NE(s.wc.lattice_window, nullptr);
    VariogramGrid grid;
    ASSERT_TRUE(build_variogram_grid<TypeParam>(s.wc, grid));
    s.wc.vario_grid = &grid;
    EXPECT_EQ(grid.points, 49u);  // 9 x 9 cells within 4 spacings, less 32 beyond
    Walk walk;
    VariogramScratch& sc = walk.sc;
    std::vector<int32_t> indices;
    std::vector<double> distances;
    std::vector<int32_t> entries;
    int64_t whole = 0;
    int64_t cut = 0;
    int64_t full_windows = 0;
    for (int64_t a = 0; a < s.wc.n; ++a) {
      walk.query_at<TypeParam>(s, a);
      full_windows += sc.points.size() == 49 ? 1 : 0;
      if (!serve_window(s.lattice, s.window, a, indices, distances, entries)) continue;
      EXPECT_EQ(indices, walk.indices) << a;
      EXPECT_TRUE(same_bits(distances, walk.distances)) << a;
      const GridFit fit = fit_variogram_grid(grid, entries, distances, s.radii.back(), sc.table_positions);
      ASSERT_NE(fit, GridFit::none);
      EXPECT_EQ(fit == GridFit::whole, sc.points.size() == 49) << a;
      ASSERT_EQ(sc.table_positions.size(), sc.points.size()) << a;
      ++(fit == GridFit::whole ? whole : cut);
      if (fit == GridFit::cut) cut_variogram_grid(grid, s.radii, sc);
      const std::vector<GridRadius>& served = fit == GridFit::whole ? grid.radii : sc.cut;
      // The table's pairs whose two points the list holds.
      std::vector<uint8_t> held(grid.points, 0);
      for (int32_t at : sc.table_positions) held[static_cast<size_t>(at)] = 1;
      const std::vector<uint8_t> cut_open = sc.open;
      form_variogram_pairs<TypeParam>(s.wc, sc);
      for (size_t v = 0; v < s.radii.size(); ++v) {
        const VariogramRadius& walked = sc.radii[v];
        // A radius with fewer than 6 points within it bins no pair.
        size_t inside = 0;
        for (double d : sc.reach) inside += d <= s.radii[v] ? 1u : 0u;
        if (fit == GridFit::cut) {
          EXPECT_EQ(cut_open[v] != 0, inside >= 6) << a << " " << v;
        }
        // The lag means of the table's distances of the pairs kept.
        std::vector<double> kept_distances;
        std::vector<uint8_t> kept_codes;
        for (size_t k = 0; k < 4; ++k) {
          for (size_t e = 0; e < grid.radii[v].bins[k].size(); ++e) {
            const PointPair16 pair = grid.radii[v].bins[k][e];
            if (inside < 6 || held[pair.later] == 0 || held[pair.earlier] == 0) continue;
            kept_distances.push_back(grid.distances[v][k][e]);
            kept_codes.push_back(static_cast<uint8_t>(k + 1));
          }
        }
        EXPECT_EQ(kept_distances.size() >= 4, walked.valid) << a << " " << v;
        if (fit == GridFit::whole) {
          EXPECT_EQ(served[v].valid, walked.valid) << a << " " << v;
        }
        if (walked.valid) {
          EXPECT_TRUE(same_means(bin_means(kept_distances.data(), nullptr, kept_codes.data(), kept_codes.size()),
                                 walked.lags))
              << a << " " << v;
          if (fit == GridFit::whole) {
            EXPECT_TRUE(same_means(served[v].lags, walked.lags)) << a << " " << v;
          }
        }
        for (size_t k = 0; k < 4; ++k) {
          std::vector<PointPair16> kept;
          for (const PointPair16& pair : grid.radii[v].bins[k]) {
            if (inside >= 6 && held[pair.later] != 0 && held[pair.earlier] != 0) kept.push_back(pair);
          }
          ASSERT_EQ(kept.size(), walked.bins[k].size()) << a << " " << v << " " << k;
          for (size_t e = 0; e < kept.size(); ++e) {
            const VariogramPair pair = sc.pairs[static_cast<size_t>(walked.bins[k][e])];
            EXPECT_EQ(kept[e].later, sc.table_positions[static_cast<size_t>(pair.later)]);
            EXPECT_EQ(kept[e].earlier, sc.table_positions[static_cast<size_t>(pair.earlier)]);
          }
        }
      }
    }
    if (l.served == Served::some) {
      EXPECT_GT(whole + cut, 0);
      EXPECT_LT(whole + cut, s.wc.n);
    }
    if (l.served == Served::all) {
      EXPECT_EQ(whole, full_windows);
      EXPECT_EQ(whole + cut, s.wc.n);
      EXPECT_GT(cut, 0);
    }
    if (l.served == Served::all && l.holes == 0 && l.absent_column < 0 && l.absent == nullptr) {
      EXPECT_EQ(whole, int64_t{l.columns - 8} * (l.rows - 8));
    }
  }
}

// The whole field: the fast mode on 1, 4 and 8 threads against the reference
// loops, every value and sweep bit, on every layout, whatever cells it leaves
// out; nine covariates bin in two groups side by side.
TYPED_TEST(GridFlavour, FieldKeepsTheReferenceBits) {
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE(l.name);
    const Points g = make_points(l, 9);
    const FieldParams params = grid_params(l.spacing);
    Context reference_ctx(1, 1, nullptr);
    const FieldResult want =
        compute_field<TypeParam>(g.x, g.y, g.covariates, g.names, params, true, false, reference_ctx);
    for (int32_t threads : {1, 4, 8}) {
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

// Coordinates that only look regular: no window that reaches the column
// whose x is one bit off is served, while windows clear of it are.
TEST(VariogramGrid, OneBitOffColumnIsLeftToThePairWalk) {
  const Layout& l = layout("metres_one_bit_off");
  const Points g = make_points(l, 1);
  Stage s;
  set_up<BuiltinArith>(g, l.spacing, s);
  ASSERT_NE(s.wc.lattice_window, nullptr);
  std::vector<int32_t> indices;
  std::vector<double> distances;
  std::vector<int32_t> entries;
  int64_t served = 0;
  for (int64_t a = 0; a < s.wc.n; ++a) {
    if (!serve_window(s.lattice, s.window, a, indices, distances, entries)) continue;
    ++served;
    const double column = std::round((g.x[static_cast<size_t>(a)] - l.x0) / l.spacing);
    EXPECT_GT(std::fabs(column - l.nudged), 4) << a;
  }
  EXPECT_GT(served, 0);
}

}  // namespace
}  // namespace morvex::gcf
